#include "readers/spe_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "readers/lines.h"
#include "readers/numbers.h"

namespace morvelt::readers {

namespace {

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw ReadError("line " + std::to_string(line) + ": " + what);
}

bool is_section(std::string_view line) { return !line.empty() && line[0] == '$'; }

// Numbers at the start of a line; parsing stops at the first word (MCA_CAL
// lines may end in a unit such as "keV").
std::vector<double> leading_numbers(std::string_view line) {
  std::vector<double> values;
  for (std::string_view field : split(line, " \t,")) {
    double v = 0.0;
    if (parse_double(field, v) != NumberStatus::ok) break;
    values.push_back(v);
  }
  return values;
}

struct CalibrationText {
  std::size_t line = 0;
  std::vector<double> coefficients;
  std::string problem;
};

}  // namespace

Spectrum read_spe(std::string_view content, EnergyChoice choice) {
  if (content.empty()) throw ReadError("file is empty");
  Spectrum spectrum;
  spectrum.format = "spe";
  Lines lines(content);
  bool have_data = false;
  std::optional<CalibrationText> mca_cal;
  std::optional<CalibrationText> ener_fit;
  // A line already read that opens the next section.
  std::optional<std::string_view> pending;

  auto next_line = [&](std::string_view& line) {
    if (pending) {
      line = *pending;
      pending.reset();
      return true;
    }
    if (!lines.next(line)) return false;
    line = trim(line);
    return true;
  };
  // The next line when it holds values; a section header is left pending.
  auto value_line = [&](std::string_view& line) {
    if (!next_line(line)) return false;
    if (is_section(line)) {
      pending = line;
      return false;
    }
    return true;
  };

  std::string_view line;
  while (next_line(line)) {
    if (!is_section(line)) continue;
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    if (name == "$DATA") {
      if (have_data) fail_at(lines.number(), "second $DATA section");
      have_data = true;
      const std::size_t header_line = lines.number();
      std::string_view range;
      if (!value_line(range)) {
        fail_at(header_line, "$DATA: is not followed by the first and last channel");
      }
      const auto fields = split(range, " \t");
      std::int64_t first = 0;
      std::int64_t last = 0;
      if (fields.size() != 2 || parse_integer(fields[0], first) != NumberStatus::ok ||
          parse_integer(fields[1], last) != NumberStatus::ok) {
        fail_at(lines.number(),
                "expected the first and last channel of $DATA, found " + quoted(range));
      }
      if (first < 0 || first > INT32_MAX || last < first) {
        fail_at(lines.number(), "channel range " + std::to_string(first) + " to " +
                                    std::to_string(last) + " is not valid");
      }
      const auto declared = static_cast<std::uint64_t>(last - first) + 1;
      if (declared > max_channels) {
        fail_at(lines.number(), "$DATA declares " + std::to_string(declared) +
                                    " channels, more than " + std::to_string(max_channels));
      }
      spectrum.first_channel = static_cast<int>(first);
      // Each count takes at least two bytes, which bounds what to reserve.
      spectrum.counts.reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(declared, content.size() / 2)));
      while (next_line(line)) {
        if (is_section(line)) {
          pending = line;
          break;
        }
        for (std::string_view token : split(line, " \t")) {
          double count = 0.0;
          const std::string problem = parse_count(token, count);
          if (!problem.empty()) fail_at(lines.number(), problem);
          if (spectrum.counts.size() == declared) {
            fail_at(lines.number(),
                    "more counts than the " + std::to_string(declared) + " that $DATA declares");
          }
          spectrum.counts.push_back(count);
        }
      }
      if (spectrum.counts.size() != declared) {
        fail_at(lines.number(), "$DATA declares " + std::to_string(declared) +
                                    " channels but the file holds " +
                                    std::to_string(spectrum.counts.size()));
      }
    } else if (name == "$ENER_FIT") {
      CalibrationText cal;
      std::string_view values;
      if (value_line(values)) {
        cal.line = lines.number();
        cal.coefficients = leading_numbers(values);
        if (cal.coefficients.size() < 2) cal.problem = "expected offset and gain";
      } else {
        cal.line = lines.number();
        cal.problem = "no coefficients";
      }
      ener_fit = cal;
    } else if (name == "$MCA_CAL") {
      CalibrationText cal;
      std::string_view order_line;
      if (value_line(order_line)) {
        cal.line = lines.number();
        std::int64_t n = 0;
        const auto fields = split(order_line, " \t");
        if (fields.size() != 1 || parse_integer(fields[0], n) != NumberStatus::ok || n < 1 ||
            n > 16) {
          cal.problem = "expected the number of coefficients, found " + quoted(order_line);
        } else if (std::string_view values; !value_line(values)) {
          cal.problem = "no coefficients";
        } else {
          cal.line = lines.number();
          cal.coefficients = leading_numbers(values);
          if (cal.coefficients.size() < static_cast<std::size_t>(n)) {
            cal.problem = "expected " + std::to_string(n) + " coefficients";
          }
          cal.coefficients.resize(static_cast<std::size_t>(n));
        }
      } else {
        cal.line = lines.number();
        cal.problem = "no coefficients";
      }
      mca_cal = cal;
    }
  }
  if (!have_data) throw ReadError("no $DATA section");
  if (spectrum.counts.empty()) throw ReadError("$DATA holds no counts");

  // Problems with a section the user did not rule out are worth a warning.
  const auto considered = [&](EnergyChoice only) {
    return choice == EnergyChoice::automatic || choice == only;
  };
  for (const auto& [cal, section, only] :
       {std::tuple{&ener_fit, "$ENER_FIT", EnergyChoice::ener_fit},
        std::tuple{&mca_cal, "$MCA_CAL", EnergyChoice::mca_cal}}) {
    if (!considered(only) || spectrum.energy) continue;
    if (!*cal) {
      if (choice == only) spectrum.warnings.push_back(std::string("no ") + section + " section");
      continue;
    }
    if (!(*cal)->problem.empty()) {
      spectrum.warnings.push_back("line " + std::to_string((*cal)->line) + ": ignoring " + section +
                                  ": " + (*cal)->problem);
      continue;
    }
    EnergyCalibration candidate{(*cal)->coefficients};
    if (candidate.usable()) {
      spectrum.energy = std::move(candidate);
      spectrum.energy_source = section;
    } else if (choice == only) {
      spectrum.warnings.push_back("line " + std::to_string((*cal)->line) + ": ignoring " + section +
                                  ": not a usable calibration (zero slope or not finite)");
    }
  }
  return spectrum;
}

}  // namespace morvelt::readers
