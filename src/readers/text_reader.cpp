#include "readers/text_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "readers/channel_range.h"
#include "readers/line_kind.h"
#include "readers/numbers.h"
#include "readers/polynomial_fit.h"
#include "readers/text_scan.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr ByteSet field_separators(" \t,;\f\v");

// Field bytes last, so that one comparison takes both kinds.
enum class ByteClass : unsigned char { separator, end_of_line, comment, field, high };

class ByteClasses {
 public:
  constexpr ByteClasses() : of_{} {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      of_[b] = b >= 0x80                      ? ByteClass::high
               : c == '\n' || c == '\r'       ? ByteClass::end_of_line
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
  const auto ignoring = [&](const std::string& why) {
    warn(spectrum, "line " + std::to_string(line) + ": ignoring the energy calibration: " + why);
  };
  EnergyCalibration cal;
  Fields fields(comment.substr(key.size()), coefficient_separators);
  for (std::string_view field; fields.next(field);) {
    double v = 0.0;
    if (parse_double(field, v) != NumberStatus::ok) {
      return ignoring(quoted(field) + " is not a number");
    }
    if (cal.coefficients.size() == max_coefficients) {
      return ignoring(list_too_long("the calibration comment", max_coefficients));
    }
    cal.coefficients.push_back(v);
  }
  if (cal.usable()) {
    spectrum.energy = std::move(cal);
    spectrum.energy_source = "energy_calibration_kev";
  }
}

bool contains_word(std::string_view text, std::string_view word) {
  const auto lower = [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return lower(a) == b; }) != text.end();
}

constexpr std::size_t none = 3;

// Which field holds the channel, the energy and the count; none for a
// column the file does not have.
struct Columns {
  std::size_t channel = none;
  std::size_t energy = none;
  std::size_t count = none;
};

// A header's names for its columns: the first naming an energy ("Energy",
// "keV"), the first naming a channel; with three columns the count is the
// one left.
Columns named_columns(std::string_view header) {
  Columns named;
  Fields words(header, field_separators);
  std::size_t n = 0;
  for (std::string_view word; n < 3 && words.next(word); ++n) {
    if (named.energy == none && (contains_word(word, "energy") || contains_word(word, "kev"))) {
      named.energy = n;
    } else if (named.channel == none && contains_word(word, "ch")) {
      named.channel = n;
    }
  }
  if (n == 3 && named.energy != none && named.channel != none) {
    named.count = 3 - named.energy - named.channel;
  }
  return named;
}

// The place value of a number's last written digit, as a power of ten:
// "-0.210000" gives -6, "1.5e3" gives 2.
int last_digit_place(std::string_view number) {
  int exponent = 0;
  const std::size_t e = number.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::int64_t written = 0;
    if (parse_integer(number.substr(e + 1), written) == NumberStatus::ok) {
      exponent = static_cast<int>(std::clamp<std::int64_t>(written, -400, 400));
    }
    number = number.substr(0, e);
  }
  const std::size_t dot = number.find('.');
  const auto decimals = dot == std::string_view::npos ? 0 : number.size() - dot - 1;
  return exponent - static_cast<int>(decimals);
}

// The energy column as a calibration: its energies are the values of a
// polynomial in the channel, written to the precision the file keeps.
void calibrate_from_energies(const std::vector<double>& energies, int finest_place,
                             Spectrum& spectrum) {
  const std::size_t n = energies.size();
  if (n < 2) {
    warn(spectrum, "one energy in the energy column gives no calibration");
    return;
  }
  double largest = 0.0;
  for (double e : energies) largest = std::max(largest, std::fabs(e));
  // A unit in the last written digit: a writer's own arithmetic (float
  // coefficients, say) leaves its energies up to half a unit off the
  // polynomial, and a least-squares fit a little more.
  const double tolerance = std::pow(10.0, finest_place) + 64.0 * 0x1p-52 * largest;
  const double first = spectrum.first_channel;
  const std::optional<PolynomialThrough> fit = polynomial_through(
      n, [&](std::size_t i) { return first + static_cast<double>(i); },
      [&](std::size_t i) { return energies[i]; }, max_energy_column_degree, tolerance);
  EnergyCalibration cal;
  if (fit) cal.coefficients = fit->coefficients;
  if (!fit || !cal.usable()) {
    warn(spectrum, "the energy column gives no usable calibration (it does not change)");
    return;
  }
  if (!fit->within) {
    warn(spectrum, "the energy column is not a polynomial of degree " +
                       std::to_string(max_energy_column_degree) +
                       " or less in the channel; the closest misses an energy by " +
                       std::to_string(fit->worst_miss * 1e3) + " eV");
  }
  spectrum.energy = std::move(cal);
  spectrum.energy_source = "energy column";
}

}  // namespace

Spectrum read_text(std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  const std::string_view body = text_body(content);
  Spectrum spectrum;
  spectrum.format = "text";
  std::size_t columns = 0;  // fixed by the first data line
  Columns named;            // what the last header line calls its columns
  Columns roles;            // what each column of the data is
  bool energy_column = false;
  std::vector<double> energies;
  int finest_place = 400;
  std::int64_t next_channel = 0;
  // A count takes two bytes at least; growing from there costs copies.
  spectrum.counts.reserve(std::min<std::size_t>(body.size() / 2, std::size_t{1} << 20));
  const char* const data = body.data();
  const std::size_t size = body.size();
  std::size_t pos = 0;
  std::size_t line_number = 0;
  while (pos < size) {
    ++line_number;
    // The line's fields (the first two; more are only counted) up to its
    // end or a '#', one table look-up per byte. A line with bytes beyond
    // ASCII is split again by the rule for invisible characters.
    const std::size_t line_start = pos;
    std::string_view fields[3];
    std::size_t found = 0;
    bool beyond_ascii = false;
    ByteClass c = ByteClass::end_of_line;
    for (;;) {
      while (pos < size && (c = byte_class(data[pos])) == ByteClass::separator) ++pos;
      if (pos == size || (c != ByteClass::field && c != ByteClass::high)) break;
      const std::size_t start = pos;
      while (pos < size && (c = byte_class(data[pos])) >= ByteClass::field) {
        beyond_ascii = beyond_ascii || c == ByteClass::high;
        ++pos;
      }
      if (found < 3) fields[found] = body.substr(start, pos - start);
      ++found;
    }
    const std::string_view line = body.substr(line_start, pos - line_start);
    if (pos < size && c == ByteClass::comment) {
      const std::size_t comment = pos + 1;
      while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
      read_calibration_comment(trim(body.substr(comment, pos - comment)), line_number, spectrum);
    }
    if (pos < size) pos += data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n' ? 2 : 1;
    if (beyond_ascii) {
      found = 0;
      Fields split(line, field_separators);
      for (std::string_view field; found <= 3 && split.next(field);) {
        if (found < 3) fields[found] = field;
        ++found;
      }
    }
    if (found == 0) continue;
    double count = 0.0;
    const bool plain = found <= 2 && (columns == 0 || found == columns) &&
                       parse_count(fields[found - 1], count) &&
                       (found == 1 || is_number(fields[0]));
    if (!plain) {
      const LineFields kind = classify_line(line, field_separators);
      if (kind.kind == LineKind::words && columns == 0) {
        // A header: the last one before the data names the columns.
        named = named_columns(line);
        continue;
      }
      if (kind.kind != LineKind::data) fail_at(line_number, line_problem(kind, columns != 0));
      found = kind.count;
    }
    if (columns == 0) {
      const bool three = found == 3 && named.count != none;
      if (found > 2 && !three) {
        fail_at(line_number, "expected one count or a channel and a count, found " +
                                 std::to_string(found) +
                                 " values (three need a header naming the channel, energy and "
                                 "count columns)");
      }
      columns = found;
      if (columns == 1) {
        roles = Columns{none, none, 0};
      } else if (columns == 2) {
        roles = named.energy == 0 ? Columns{none, 0, 1} : Columns{0, none, 1};
      } else {
        roles = named;
      }
      energy_column = roles.energy != none;
    } else if (found != columns) {
      fail_at(line_number, "expected " + std::to_string(columns) + " value" +
                               (columns == 1 ? "" : "s") + " as on the first data line, found " +
                               std::to_string(found));
    }
    if (energy_column) {
      const std::string_view text = fields[roles.energy];
      double energy = 0.0;
      if (parse_double(text, energy) != NumberStatus::ok || !std::isfinite(energy)) {
        fail_at(line_number, "energy " + quoted(text) + " is not a finite number");
      }
      finest_place = std::min(finest_place, last_digit_place(text));
      energies.push_back(energy);
    }
    if (roles.channel != none) {
      const std::string_view text = fields[roles.channel];
      std::int64_t channel = 0;
      const NumberStatus status = parse_integer(text, channel);
      if (status != NumberStatus::ok || channel < 0 || channel >= INT32_MAX) {
        // An energy column under no header, or one that does not say so.
        double energy = 0.0;
        const bool could_be_energy = columns == 2 && parse_double(text, energy) == NumberStatus::ok;
        fail_at(line_number,
                "channel " + quoted(text) + " is not a whole number from 0 to 2147483646" +
                    (could_be_energy ? "; a header such as 'Energy, Counts' reads the first "
                                       "column as energies"
                                     : ""));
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
    const std::string_view token = fields[roles.count];
    if (!plain && !parse_count(token, count)) fail_at(line_number, count_problem(token));
    if (spectrum.counts.size() == max_channels) {
      fail_at(line_number, "more than " + std::to_string(max_channels) + " channels");
    }
    spectrum.counts.push_back(count);
  }
  if (spectrum.counts.empty()) throw ReadError("no counts found");
  check_channel_range(spectrum);
  if (energy_column) {
    // The column's energies are the file's calibration; a comment's, if
    // any, gives way to them.
    calibrate_from_energies(energies, finest_place, spectrum);
  }
  return spectrum;
}

}  // namespace morvelt::readers
