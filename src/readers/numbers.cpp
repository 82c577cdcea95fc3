#include "readers/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "readers/text_scan.h"

namespace morvelt::readers {

namespace {

std::string_view strip_plus(std::string_view token) {
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') {
    token.remove_prefix(1);
  }
  return token;
}

}  // namespace

NumberStatus parse_double(std::string_view token, double& value) {
  token = strip_plus(token);
  if (token.empty()) return NumberStatus::not_a_number;
  // Counts are mostly short whole numbers, which from_chars would round
  // the same way.
  if (parse_short_whole(token, value)) return NumberStatus::ok;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (ptr != end) return NumberStatus::not_a_number;
  if (ec == std::errc::result_out_of_range) return NumberStatus::out_of_range;
  if (ec != std::errc()) return NumberStatus::not_a_number;
  return NumberStatus::ok;
}

NumberStatus parse_integer(std::string_view token, std::int64_t& value) {
  token = strip_plus(token);
  if (token.empty()) return NumberStatus::not_a_number;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (ptr != end) {
    // "1e9" or "12.0" are numbers, just not integers.
    double d = 0.0;
    if (parse_double(token, d) == NumberStatus::ok) return NumberStatus::out_of_range;
    return NumberStatus::not_a_number;
  }
  if (ec == std::errc::result_out_of_range) return NumberStatus::out_of_range;
  if (ec != std::errc()) return NumberStatus::not_a_number;
  return NumberStatus::ok;
}

bool parse_count_in_full(std::string_view token, double& value) {
  return parse_double(token, value) == NumberStatus::ok && std::isfinite(value) && value >= 0.0;
}

std::string count_problem(std::string_view token) {
  double value = 0.0;
  switch (parse_double(token, value)) {
    case NumberStatus::not_a_number:
      return quoted(token) + " is not a number";
    case NumberStatus::out_of_range:
      return "count " + quoted(token) + " is out of range";
    case NumberStatus::ok:
      break;
  }
  if (!std::isfinite(value)) return "count " + quoted(token) + " is not finite";
  if (value < 0.0) return "count " + quoted(token) + " is negative";
  return {};
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  const ByteSet set(separators);
  Tokens tokens(text, set);
  std::vector<std::string_view> pieces;
  std::string_view piece;
  while (tokens.next(piece)) pieces.push_back(piece);
  return pieces;
}

std::string printable(std::string_view text) {
  constexpr std::size_t shown = 40;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (text.size() > shown) out += "...";
  return out;
}

std::string quoted(std::string_view token) { return "'" + printable(token) + "'"; }

}  // namespace morvelt::readers
