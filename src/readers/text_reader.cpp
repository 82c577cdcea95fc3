#include "readers/text_reader.h"

#include <cstdint>
#include <string>

#include "readers/lines.h"
#include "readers/numbers.h"

namespace morvelt::readers {

namespace {

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw ReadError("line " + std::to_string(line) + ": " + what);
}

bool has_number(const std::vector<std::string_view>& fields) {
  for (std::string_view f : fields) {
    double v = 0.0;
    if (parse_double(f, v) != NumberStatus::not_a_number) return true;
  }
  return false;
}

// "# energy_calibration_kev: c0 c1 ..." gives the file an energy
// calibration (morvelt simulate writes one).
void read_calibration_comment(std::string_view comment, std::size_t line, Spectrum& spectrum) {
  const std::string_view key = "energy_calibration_kev:";
  if (comment.substr(0, key.size()) != key) return;
  EnergyCalibration cal;
  for (std::string_view field : split(comment.substr(key.size()), " \t,")) {
    double v = 0.0;
    if (parse_double(field, v) != NumberStatus::ok) {
      spectrum.warnings.push_back("line " + std::to_string(line) +
                                  ": ignoring the energy calibration: " + quoted(field) +
                                  " is not a number");
      return;
    }
    cal.coefficients.push_back(v);
  }
  if (cal.usable()) {
    spectrum.energy = cal;
    spectrum.energy_source = "energy_calibration_kev";
  }
}

}  // namespace

Spectrum read_text(std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  Spectrum spectrum;
  spectrum.format = "text";
  Lines lines(content);
  std::string_view line;
  std::size_t columns = 0;  // fixed by the first data line
  bool header_allowed = true;
  std::int64_t next_channel = 0;
  while (lines.next(line)) {
    const std::size_t comment = line.find('#');
    if (comment != std::string_view::npos) {
      read_calibration_comment(trim(line.substr(comment + 1)), lines.number(), spectrum);
      line = line.substr(0, comment);
    }
    const std::vector<std::string_view> fields = split(line, " \t,;\f\v");
    if (fields.empty()) continue;
    if (header_allowed) {
      header_allowed = false;
      if (!has_number(fields)) continue;
    }
    if (columns == 0) {
      if (fields.size() > 2) {
        fail_at(lines.number(), "expected one count or a channel and a count, found " +
                                    std::to_string(fields.size()) + " values");
      }
      columns = fields.size();
    } else if (fields.size() != columns) {
      fail_at(lines.number(), "expected " + std::to_string(columns) + " value" +
                                  (columns == 1 ? "" : "s") + " as on the first data line, found " +
                                  std::to_string(fields.size()));
    }
    if (columns == 2) {
      std::int64_t channel = 0;
      const NumberStatus status = parse_integer(fields[0], channel);
      if (status != NumberStatus::ok || channel < 0 || channel >= INT32_MAX) {
        fail_at(lines.number(),
                "channel " + quoted(fields[0]) + " is not a whole number from 0 to 2147483646");
      }
      if (spectrum.counts.empty()) {
        spectrum.first_channel = static_cast<int>(channel);
      } else if (channel != next_channel) {
        fail_at(lines.number(), "channel " + std::to_string(channel) + " where " +
                                    std::to_string(next_channel) +
                                    " was expected (channels must count up by one)");
      }
      next_channel = channel + 1;
    }
    double count = 0.0;
    const std::string_view token = fields[columns - 1];
    const std::string problem = parse_count(token, count);
    if (!problem.empty()) fail_at(lines.number(), problem);
    if (spectrum.counts.size() >= max_channels) {
      fail_at(lines.number(), "more than " + std::to_string(max_channels) + " channels");
    }
    spectrum.counts.push_back(count);
  }
  if (spectrum.counts.empty()) throw ReadError("no counts found");
  return spectrum;
}

}  // namespace morvelt::readers
