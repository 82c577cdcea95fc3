#include "readers/amptek_reader.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readers/declared_size.h"
#include "readers/line_kind.h"
#include "readers/numbers.h"
#include "readers/polynomial_fit.h"
#include "readers/start_time.h"
#include "readers/text_scan.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr ByteSet pair_separators(" \t,;");
constexpr std::string_view signature = "<<PMCA SPECTRUM>>";

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw ReadError("line " + std::to_string(line) + ": " + what);
}

// "<<NAME>>" gives NAME; anything else an empty view.
std::string_view section_name(std::string_view line) {
  if (line.size() < 4 || line.substr(0, 2) != "<<" || line.substr(line.size() - 2) != ">>") {
    return {};
  }
  return line.substr(2, line.size() - 4);
}

// "KEY - value": the value when the key matches.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key) return std::nullopt;
  std::string_view rest = trim(line.substr(key.size()));
  if (rest.empty() || rest[0] != '-') return std::nullopt;
  return trim(rest.substr(1));
}

// START_TIME - 08/26/2014 14:16:23, kept as ISO 8601.
void take_start(std::string_view text, std::size_t line, Spectrum& spectrum) {
  if (const std::optional<std::string> start = start_time_from_us_date(text)) {
    spectrum.start_time = *start;
  } else {
    warn(spectrum, "line " + std::to_string(line) + ": ignoring START_TIME " + quoted(text) +
                       ": not a date and time as mm/dd/yyyy hh:mm:ss");
  }
}

void take_time(std::string_view text, std::size_t line, const char* key,
               std::optional<double>& time, Spectrum& spectrum) {
  double v = 0.0;
  if (parse_double(text, v) == NumberStatus::ok && std::isfinite(v) && v >= 0.0) {
    time = v;
  } else {
    warn(spectrum, "line " + std::to_string(line) + ": ignoring " + key + " " + quoted(text) +
                       ": not a time in seconds");
  }
}

struct CalibrationPoints {
  std::size_t line = 0;
  double scale = 0.0;  // to keV; zero: not energies
  std::vector<double> channels;
  std::vector<double> energies;
  std::string problem;
};

void take_calibration(const CalibrationPoints& points, Spectrum& spectrum) {
  const auto ignoring = [&](const std::string& why) {
    warn(spectrum, "line " + std::to_string(points.line) + ": ignoring <<CALIBRATION>>: " + why);
  };
  if (!points.problem.empty()) return ignoring(points.problem);
  if (points.scale == 0.0 || points.channels.empty()) return;
  if (points.channels.size() < 2) return ignoring("one point gives no slope");
  const std::optional<std::vector<double>> line = fit_polynomial(
      points.channels.size(), [&](std::size_t i) { return points.channels[i]; },
      [&](std::size_t i) { return points.energies[i] * points.scale; }, 1);
  EnergyCalibration cal;
  if (line) cal.coefficients = *line;
  if (!line || !cal.usable()) return ignoring("the points give no usable line");
  spectrum.energy = std::move(cal);
  spectrum.energy_source = "<<CALIBRATION>>";
}

}  // namespace

bool looks_like_amptek(std::string_view content) {
  return trim(content.substr(0, 256)).substr(0, signature.size()) == signature;
}

Spectrum read_amptek(std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  Spectrum spectrum;
  spectrum.format = "mca";
  Lines lines(text_body(content));
  enum class Section { none, header, calibration, data, configuration, other };
  Section section = Section::none;
  bool have_data = false;
  bool data_ended = false;
  std::optional<std::int64_t> declared;
  CalibrationPoints points;
  for (std::string_view raw; lines.next(raw);) {
    const std::size_t n = lines.number();
    const std::string_view line = trim(raw);
    if (const std::string_view name = section_name(line); !name.empty()) {
      if (section == Section::data && name == "END") data_ended = true;
      if (name == "PMCA SPECTRUM") {
        section = Section::header;
      } else if (name == "CALIBRATION") {
        section = Section::calibration;
        points = CalibrationPoints{};
        points.line = n;
      } else if (name == "DATA") {
        if (have_data) fail_at(n, "second <<DATA>> section");
        have_data = true;
        section = Section::data;
      } else if (name == "DP5 CONFIGURATION" || name == "DP5X CONFIGURATION") {
        section = Section::configuration;
      } else {
        section = Section::other;
      }
      continue;
    }
    if (section == Section::none && !line.empty()) {
      fail_at(n, "not an Amptek MCA file: text before <<PMCA SPECTRUM>>");
    }
    switch (section) {
      case Section::header:
        if (auto v = value_of(line, "LIVE_TIME"))
          take_time(*v, n, "LIVE_TIME", spectrum.live_time, spectrum);
        if (auto v = value_of(line, "REAL_TIME"))
          take_time(*v, n, "REAL_TIME", spectrum.real_time, spectrum);
        if (auto v = value_of(line, "START_TIME")) take_start(*v, n, spectrum);
        break;
      case Section::calibration: {
        if (auto unit = value_of(line, "LABEL")) {
          points.scale = *unit == "keV" ? 1.0 : *unit == "eV" ? 1e-3 : *unit == "MeV" ? 1e3 : 0.0;
          break;
        }
        const LineFields f = classify_line(line, pair_separators);
        if (f.kind == LineKind::blank || !points.problem.empty()) break;
        double channel = 0.0;
        double energy = 0.0;
        if (f.kind != LineKind::data || f.count != 2 ||
            parse_double(f.first[0], channel) != NumberStatus::ok ||
            parse_double(f.first[1], energy) != NumberStatus::ok) {
          points.problem = "line " + std::to_string(n) + " is not a channel and an energy";
        } else if (points.channels.size() == max_calibration_points) {
          points.problem = list_too_long("<<CALIBRATION>>", max_calibration_points);
        } else {
          points.channels.push_back(channel);
          points.energies.push_back(energy);
        }
        break;
      }
      case Section::data: {
        if (data_ended) break;
        const LineFields f = classify_line(line, pair_separators);
        if (f.kind == LineKind::blank) break;
        if (f.kind != LineKind::data) fail_at(n, line_problem(f, !spectrum.counts.empty()));
        if (f.count != 1) fail_at(n, "expected one count, found " + std::to_string(f.count));
        double count = 0.0;
        if (!parse_count(f.first[0], count)) fail_at(n, count_problem(f.first[0]));
        if (spectrum.counts.size() == max_channels) {
          fail_at(n, "more than " + std::to_string(max_channels) + " channels");
        }
        spectrum.counts.push_back(count);
        break;
      }
      case Section::configuration: {
        // "MCAC=1024;    MCA/MCS channels"
        if (line.substr(0, 5) != "MCAC=") break;
        const std::string_view value = line.substr(5, line.find(';') - 5);
        std::int64_t v = 0;
        if (parse_integer(trim(value), v) == NumberStatus::ok && v >= 0) declared = v;
        break;
      }
      case Section::none:
      case Section::other:
        break;
    }
  }
  if (!have_data) throw ReadError("no <<DATA>> section");
  if (spectrum.counts.empty()) throw ReadError("<<DATA>> holds no counts");
  if (!data_ended)
    warn(spectrum, "<<DATA>> ends without <<END>>; the counts before the next section are read");
  if (declared) {
    settle_declared_size(spectrum, "MCAC in <<DP5 CONFIGURATION>>",
                         static_cast<std::size_t>(*declared), spectrum.counts.size());
  }
  take_calibration(points, spectrum);
  return spectrum;
}

}  // namespace morvelt::readers
