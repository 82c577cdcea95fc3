// Locale-independent number parsing shared by the text-based readers.
#ifndef MORVELT_READERS_NUMBERS_H
#define MORVELT_READERS_NUMBERS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvelt::readers {

enum class NumberStatus { ok, not_a_number, out_of_range };

// The whole token must be a decimal number; one leading '+' is allowed.
// "nan" and "inf" parse (as non-finite values) so that callers can say so.
NumberStatus parse_double(std::string_view token, double& value);
NumberStatus parse_integer(std::string_view token, std::int64_t& value);

// Parses a count read from a file; false when it is refused, and then
// count_problem says why. Counts must be finite and not negative: the
// search's significance rests on counting statistics.
bool parse_count(std::string_view token, double& value);
std::string count_problem(std::string_view token);

// Splits on any of the separator characters, dropping empty pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separators);

// For messages: the token, cut short and with control characters replaced.
std::string quoted(std::string_view token);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_NUMBERS_H
