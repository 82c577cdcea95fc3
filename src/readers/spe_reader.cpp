#include "readers/spe_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "readers/channel_range.h"
#include "readers/declared_size.h"
#include "readers/line_kind.h"
#include "readers/numbers.h"
#include "readers/start_time.h"
#include "readers/text_scan.h"
#include "readers/warn.h"
#include "readers/width_check.h"

namespace morvelt::readers {

namespace {

constexpr ByteSet value_separators(" \t");
constexpr ByteSet coefficient_separators(" \t,");

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw ReadError("line " + std::to_string(line) + ": " + what);
}

bool is_section(std::string_view line) { return !line.empty() && line[0] == '$'; }

// Numbers at the start of a line, at most `most` and one more to show that
// there are more; parsing stops at the first word (MCA_CAL lines may end in
// a unit such as "keV").
std::vector<double> leading_numbers(std::string_view line, std::size_t most) {
  std::vector<double> values;
  Fields fields(line, coefficient_separators);
  for (std::string_view field; values.size() <= most && fields.next(field);) {
    double v = 0.0;
    if (parse_double(field, v) != NumberStatus::ok) break;
    values.push_back(v);
  }
  return values;
}

// Exactly n whole numbers on the line.
template <std::size_t n>
bool integers(std::string_view line, std::int64_t (&values)[n]) {
  Fields fields(line, value_separators);
  std::string_view field;
  for (std::int64_t& v : values) {
    if (!fields.next(field) || parse_integer(field, v) != NumberStatus::ok) return false;
  }
  return !fields.next(field);
}

// A section's values as read, or why they cannot be used.
struct SectionValues {
  std::size_t line = 0;
  std::vector<double> values;
  std::string problem;
};

// The sections this reader takes apart, line by line. Section headers end
// the lines of the section before them.
class SpeLines {
 public:
  explicit SpeLines(std::string_view body) : lines_(body) {}

  bool next(std::string_view& line) {
    if (pending_) {
      line = *pending_;
      pending_.reset();
      return true;
    }
    if (!lines_.next(line)) return false;
    line = trim(line);
    return true;
  }

  // The next line when it holds values; a section header is left for next().
  bool value_line(std::string_view& line) {
    if (!next(line)) return false;
    if (is_section(line)) {
      pending_ = line;
      return false;
    }
    return true;
  }

  std::size_t number() const { return lines_.number(); }

  // "n", then n coefficients on the next line ($MCA_CAL, $SHAPE_CAL).
  SectionValues counted_coefficients() {
    SectionValues s;
    std::string_view order_line;
    if (!value_line(order_line)) {
      s.line = number();
      s.problem = "no coefficients";
      return s;
    }
    s.line = number();
    std::int64_t n[1] = {0};
    if (!integers(order_line, n) || n[0] < 1 || static_cast<std::size_t>(n[0]) > max_coefficients) {
      s.problem = "expected the number of coefficients, found " + quoted(order_line);
      return s;
    }
    std::string_view values;
    if (!value_line(values)) {
      s.problem = "no coefficients";
      return s;
    }
    s.line = number();
    s.values = leading_numbers(values, static_cast<std::size_t>(n[0]));
    if (s.values.size() < static_cast<std::size_t>(n[0])) {
      s.problem = "expected " + std::to_string(n[0]) + " coefficients";
    }
    s.values.resize(static_cast<std::size_t>(n[0]));
    return s;
  }

  // One line of at least `least` numbers ($ENER_FIT, $MEAS_TIM), a list of
  // at most max_coefficients.
  SectionValues number_line(std::size_t least, const char* section, const char* expected) {
    SectionValues s;
    std::string_view values;
    const bool found = value_line(values);
    s.line = number();
    if (!found) {
      s.problem = "no values";
      return s;
    }
    s.values = leading_numbers(values, max_coefficients);
    if (s.values.size() < least) s.problem = std::string("expected ") + expected;
    if (s.values.size() > max_coefficients) s.problem = list_too_long(section, max_coefficients);
    return s;
  }

 private:
  Lines lines_;
  std::optional<std::string_view> pending_;
};

// The counts are what the lines hold up to the next section; the range
// gives the first channel, and a count of channels it disagrees with is a
// warning.
void read_data(SpeLines& lines, std::size_t content_size, Spectrum& spectrum) {
  const std::size_t header_line = lines.number();
  std::string_view range;
  if (!lines.value_line(range)) {
    fail_at(header_line, "$DATA: is not followed by the first and last channel");
  }
  const std::size_t range_line = lines.number();
  std::int64_t bounds[2] = {0, 0};
  if (!integers(range, bounds)) {
    fail_at(range_line, "expected the first and last channel of $DATA, found " + quoted(range));
  }
  const std::int64_t first = bounds[0];
  const std::int64_t last = bounds[1];
  if (first < 0 || last < first) {
    fail_at(range_line, "channel range " + std::to_string(first) + " to " + std::to_string(last) +
                            " is not valid");
  }
  const auto declared = static_cast<std::uint64_t>(last - first) + 1;
  if (declared > max_channels) {
    fail_at(range_line, "$DATA declares " + std::to_string(declared) + " channels, more than " +
                            std::to_string(max_channels));
  }
  if (first > INT32_MAX) {
    fail_at(range_line, "channel " + std::to_string(first) + " is past 2147483647");
  }
  spectrum.first_channel = static_cast<int>(first);
  // Each count takes at least two bytes, which bounds what to reserve.
  spectrum.counts.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(declared, content_size / 2)));
  std::string_view line;
  while (lines.value_line(line)) {
    Fields tokens(line, value_separators);
    for (std::string_view token; tokens.next(token);) {
      double count = 0.0;
      if (!parse_count(token, count)) fail_at(lines.number(), count_problem(token));
      if (spectrum.counts.size() == max_channels) {
        fail_at(lines.number(), "more counts than the " + std::to_string(max_channels) +
                                    " channels a spectrum may have");
      }
      spectrum.counts.push_back(count);
    }
  }
  if (spectrum.counts.empty()) return;
  try {
    check_channel_range(spectrum);
  } catch (const ReadError& e) {
    fail_at(range_line, e.what());
  }
  settle_declared_size(spectrum, "line " + std::to_string(range_line) + ": $DATA",
                       static_cast<std::size_t>(declared), spectrum.counts.size());
}

void ignoring(Spectrum& spectrum, const SectionValues& s, const char* section,
              const std::string& why) {
  warn(spectrum, "line " + std::to_string(s.line) + ": ignoring " + section + ": " + why);
}

void choose_energy(const std::optional<SectionValues>& ener_fit,
                   const std::optional<SectionValues>& mca_cal, EnergyChoice choice,
                   Spectrum& spectrum) {
  if (choice == EnergyChoice::none) return;
  for (const auto& [cal, section, only] :
       {std::tuple{&ener_fit, "$ENER_FIT", EnergyChoice::ener_fit},
        std::tuple{&mca_cal, "$MCA_CAL", EnergyChoice::mca_cal}}) {
    const bool wanted = choice == only;
    if (spectrum.energy || !(wanted || choice == EnergyChoice::automatic)) continue;
    if (!*cal) {
      if (wanted) warn(spectrum, std::string("no ") + section + " section; energies not given");
      continue;
    }
    if (!(*cal)->problem.empty()) {
      ignoring(spectrum, **cal, section, (*cal)->problem);
      continue;
    }
    EnergyCalibration candidate{(*cal)->values};
    if (candidate.usable()) {
      spectrum.energy = std::move(candidate);
      spectrum.energy_source = section;
    } else if (wanted) {
      ignoring(spectrum, **cal, section, "not a usable calibration (no slope, or not finite)");
    }
  }
}

void take_shape(const SectionValues& s, Spectrum& spectrum) {
  if (!s.problem.empty()) return ignoring(spectrum, s, "$SHAPE_CAL", s.problem);
  // All zeros is how files say "not calibrated".
  if (std::all_of(s.values.begin(), s.values.end(), [](double c) { return c == 0.0; })) return;
  FwhmCalibration fwhm{s.values, false};
  if (const std::string problem = width_problem(fwhm); !problem.empty()) {
    return ignoring(spectrum, s, "$SHAPE_CAL", problem);
  }
  spectrum.fwhm = std::move(fwhm);
}

void take_times(const SectionValues& s, Spectrum& spectrum) {
  if (!s.problem.empty()) return ignoring(spectrum, s, "$MEAS_TIM", s.problem);
  const double live = s.values[0];
  const double real = s.values[1];
  if (!(std::isfinite(live) && std::isfinite(real) && live >= 0.0 && real >= 0.0)) {
    return ignoring(spectrum, s, "$MEAS_TIM", "times must be finite and not negative");
  }
  spectrum.live_time = live;
  spectrum.real_time = real;
}

// $DATE_MEA: "mm/dd/yyyy hh:mm:ss", kept as ISO 8601; a line that is no
// date is left out, with a warning.
void take_date(SpeLines& lines, Spectrum& spectrum) {
  std::string_view line;
  if (!lines.value_line(line)) {
    warn(spectrum, "line " + std::to_string(lines.number()) + ": ignoring $DATE_MEA: no date");
    return;
  }
  if (const std::optional<std::string> iso = start_time_from_us_date(line)) {
    spectrum.start_time = *iso;
  } else {
    warn(spectrum, "line " + std::to_string(lines.number()) + ": ignoring $DATE_MEA " +
                       quoted(line) + ": not a date and time as mm/dd/yyyy hh:mm:ss");
  }
}

}  // namespace

Spectrum read_spe(std::string_view content, EnergyChoice choice) {
  if (content.empty()) throw ReadError("file is empty");
  Spectrum spectrum;
  spectrum.format = "spe";
  SpeLines lines(text_body(content));
  bool have_data = false;
  std::optional<SectionValues> ener_fit;
  std::optional<SectionValues> mca_cal;
  std::optional<SectionValues> shape_cal;
  std::optional<SectionValues> meas_tim;

  std::string_view line;
  while (lines.next(line)) {
    if (!is_section(line)) continue;
    const std::string_view name = line.substr(0, line.find(':'));
    if (name == "$DATA") {
      if (have_data) fail_at(lines.number(), "second $DATA section");
      have_data = true;
      read_data(lines, content.size(), spectrum);
    } else if (name == "$ENER_FIT") {
      ener_fit = lines.number_line(2, "$ENER_FIT", "offset and gain");
    } else if (name == "$MCA_CAL") {
      mca_cal = lines.counted_coefficients();
    } else if (name == "$SHAPE_CAL") {
      shape_cal = lines.counted_coefficients();
    } else if (name == "$MEAS_TIM") {
      meas_tim = lines.number_line(2, "$MEAS_TIM", "live and real time");
    } else if (name == "$DATE_MEA") {
      take_date(lines, spectrum);
    }
  }
  if (!have_data) throw ReadError("no $DATA section");
  if (spectrum.counts.empty()) throw ReadError("$DATA holds no counts");
  choose_energy(ener_fit, mca_cal, choice, spectrum);
  if (shape_cal) take_shape(*shape_cal, spectrum);
  if (meas_tim) take_times(*meas_tim, spectrum);
  return spectrum;
}

}  // namespace morvelt::readers
