#include "readers/text_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "readers/numbers.h"
#include "readers/text_scan.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr ByteSet field_separators(" \t,;\f\v");

enum class ByteClass : unsigned char { field, separator, end_of_line, comment };

class ByteClasses {
 public:
  constexpr ByteClasses() : of_{} {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      of_[b] = c == '\n' || c == '\r'         ? ByteClass::end_of_line
               : c == '#'                     ? ByteClass::comment
               : field_separators.contains(c) ? ByteClass::separator
                                              : ByteClass::field;
    }
  }
  constexpr ByteClass operator[](char c) const { return of_[static_cast<unsigned char>(c)]; }

 private:
  ByteClass of_[256];
};

constexpr ByteClasses byte_classes;

ByteClass byte_class(char c) { return byte_classes[c]; }

constexpr ByteSet coefficient_separators(" \t,");

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw ReadError("line " + std::to_string(line) + ": " + what);
}

// "# energy_calibration_kev: c0 c1 ..." gives the file an energy
// calibration (morvelt simulate writes one); the last such comment counts.
void read_calibration_comment(std::string_view comment, std::size_t line, Spectrum& spectrum) {
  constexpr std::string_view key = "energy_calibration_kev:";
  if (comment.substr(0, key.size()) != key) return;
  EnergyCalibration cal;
  Tokens fields(comment.substr(key.size()), coefficient_separators);
  std::string_view field;
  while (fields.next(field)) {
    double v = 0.0;
    if (parse_double(field, v) != NumberStatus::ok) {
      warn(spectrum, "line " + std::to_string(line) + ": ignoring the energy calibration: " +
                         quoted(field) + " is not a number");
      return;
    }
    cal.coefficients.push_back(v);
  }
  if (cal.usable()) {
    spectrum.energy = std::move(cal);
    spectrum.energy_source = "energy_calibration_kev";
  }
}

}  // namespace

Spectrum read_text(std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  const std::string_view body = text_body(content);
  Spectrum spectrum;
  spectrum.format = "text";
  const char* const data = body.data();
  const std::size_t size = body.size();
  std::size_t pos = 0;
  std::size_t line_number = 0;
  std::size_t columns = 0;  // fixed by the first data line
  bool header_allowed = true;
  std::int64_t next_channel = 0;
  // A count takes two bytes at least; growing from there costs copies.
  spectrum.counts.reserve(std::min<std::size_t>(size / 2, std::size_t{1} << 20));
  while (pos < size) {
    ++line_number;
    // The line's fields (one or two on a data line; more are only counted)
    // up to its end or a '#', one table look-up per byte.
    const std::size_t line_start = pos;
    std::string_view fields[2];
    std::size_t found = 0;
    ByteClass c = ByteClass::end_of_line;
    for (;;) {
      while (pos < size && (c = byte_class(data[pos])) == ByteClass::separator) ++pos;
      if (pos == size || c != ByteClass::field) break;
      const std::size_t start = pos;
      while (pos < size && byte_class(data[pos]) == ByteClass::field) ++pos;
      if (found < 2) fields[found] = body.substr(start, pos - start);
      ++found;
    }
    const std::size_t data_end = pos;
    if (pos < size && c == ByteClass::comment) {
      const std::size_t comment = pos + 1;
      while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
      read_calibration_comment(trim(body.substr(comment, pos - comment)), line_number, spectrum);
    }
    if (pos < size) pos += data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n' ? 2 : 1;

    if (found == 0) continue;
    if (header_allowed) {
      header_allowed = false;
      // One line of words (such as "channel,count") before the data.
      bool numeric = false;
      Tokens words(body.substr(line_start, data_end - line_start), field_separators);
      for (std::string_view word; !numeric && words.next(word);) {
        double v = 0.0;
        numeric = parse_double(word, v) != NumberStatus::not_a_number;
      }
      if (!numeric) continue;
    }
    if (columns == 0) {
      if (found > 2) {
        fail_at(line_number, "expected one count or a channel and a count, found " +
                                 std::to_string(found) + " values");
      }
      columns = found;
    } else if (found != columns) {
      fail_at(line_number, "expected " + std::to_string(columns) + " value" +
                               (columns == 1 ? "" : "s") + " as on the first data line, found " +
                               std::to_string(found));
    }
    if (columns == 2) {
      std::int64_t channel = 0;
      const NumberStatus status = parse_integer(fields[0], channel);
      if (status != NumberStatus::ok || channel < 0 || channel >= INT32_MAX) {
        fail_at(line_number,
                "channel " + quoted(fields[0]) + " is not a whole number from 0 to 2147483646");
      }
      if (spectrum.counts.empty()) {
        spectrum.first_channel = static_cast<int>(channel);
      } else if (channel != next_channel) {
        fail_at(line_number, "channel " + std::to_string(channel) + " where " +
                                 std::to_string(next_channel) +
                                 " was expected (channels must count up by one)");
      }
      next_channel = channel + 1;
    }
    double count = 0.0;
    const std::string_view token = fields[columns - 1];
    if (!parse_count(token, count)) fail_at(line_number, count_problem(token));
    if (spectrum.counts.size() == max_channels) {
      fail_at(line_number, "more than " + std::to_string(max_channels) + " channels");
    }
    spectrum.counts.push_back(count);
  }
  if (spectrum.counts.empty()) throw ReadError("no counts found");
  return spectrum;
}

}  // namespace morvelt::readers
