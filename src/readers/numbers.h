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

// Up to 15 decimal digits and nothing else: the common count, converted
// exactly (below 2^53) without a call. False leaves value alone.
inline bool parse_short_whole(std::string_view token, double& value) {
  if (token.empty() || token.size() > 15) return false;
  std::uint64_t whole = 0;
  for (const char c : token) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9) return false;
    whole = whole * 10 + digit;
  }
  value = static_cast<double>(whole);
  return true;
}

// Parses a count read from a file; false when it is refused, and then
// count_problem says why. Counts must be finite and not negative: the
// search's significance rests on counting statistics.
bool parse_count_in_full(std::string_view token, double& value);
inline bool parse_count(std::string_view token, double& value) {
  return parse_short_whole(token, value) || parse_count_in_full(token, value);
}
std::string count_problem(std::string_view token);

// Splits on any of the separator characters, dropping empty pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separators);

// For messages, which are one line: the text cut short and with control
// characters replaced; quoted() puts it in single quotes.
std::string printable(std::string_view text);
std::string quoted(std::string_view token);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_NUMBERS_H
