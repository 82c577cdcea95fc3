#include "readers/iec_reader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/calibration_terms.h"
#include "readers/declared_size.h"
#include "readers/line_kind.h"
#include "readers/numbers.h"
#include "readers/text_scan.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr std::size_t tag_width = 4;
constexpr std::size_t channel_width = 6;
constexpr std::size_t count_width = 10;
constexpr std::size_t counts_per_line = 5;
constexpr std::size_t coefficient_width = 15;
constexpr std::size_t energy_terms = 4;
constexpr ByteSet space(" \t");

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw ReadError("line " + std::to_string(line) + ": " + what);
}

bool is_tag(std::string_view line) {
  if (line.size() < tag_width || line[0] != 'A') return false;
  for (std::size_t i = 1; i < tag_width; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

// The field at [at, at + width) of a card, trimmed; empty past the end.
std::string_view field(std::string_view card, std::size_t at, std::size_t width) {
  if (at >= card.size()) return {};
  return trim(card.substr(at, width));
}

// A data card: in its fixed fields a channel number and counts, each a
// whole number.
bool is_data_card(std::string_view card) {
  std::int64_t v = 0;
  if (parse_integer(field(card, 0, channel_width), v) != NumberStatus::ok) return false;
  std::size_t counts = 0;
  for (std::size_t k = 0; k < counts_per_line; ++k) {
    const std::string_view text = field(card, channel_width + k * count_width, count_width);
    if (text.empty()) break;
    if (parse_integer(text, v) != NumberStatus::ok) return false;
    ++counts;
  }
  return counts > 0 && field(card, channel_width + counts_per_line * count_width, 1).empty();
}

}  // namespace

bool looks_like_iec(std::string_view content) {
  Lines lines(content.substr(0, 1024));
  std::string_view first;
  std::string_view line;
  int tagged = 0;
  while (tagged < 3 && lines.next(line)) {
    if (!is_tag(line)) return false;
    if (tagged == 0) first = line.substr(0, tag_width);
    if (line.substr(0, tag_width) != first) return false;
    ++tagged;
  }
  return tagged >= 2;
}

Spectrum read_iec(std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  Spectrum spectrum;
  spectrum.format = "iec";
  Lines lines(text_body(content));
  std::size_t declared = 0;
  bool have_declared = false;
  bool in_data = false;
  for (std::string_view line; lines.next(line);) {
    const std::size_t n = lines.number();
    if (trim(line).empty()) continue;
    if (!is_tag(line)) fail_at(n, "does not start with a card tag such as A004");
    const std::string_view card = line.substr(tag_width);
    if (n == 2) {
      // Live time, real time, channels.
      const LineFields f = classify_line(card, space);
      double live = 0.0;
      double real = 0.0;
      std::int64_t channels = 0;
      Fields values(card, space);
      std::string_view v[3];
      for (auto& x : v) values.next(x);
      if (f.kind == LineKind::data && f.count >= 3 &&
          parse_double(v[0], live) == NumberStatus::ok &&
          parse_double(v[1], real) == NumberStatus::ok &&
          parse_integer(v[2], channels) == NumberStatus::ok && channels >= 0) {
        if (std::isfinite(live) && live >= 0.0) spectrum.live_time = live;
        if (std::isfinite(real) && real >= 0.0) spectrum.real_time = real;
        declared = static_cast<std::size_t>(channels);
        have_declared = true;
      } else {
        warn(spectrum, "line 2: ignoring the times and channel count: expected three numbers");
      }
      continue;
    }
    if (n == 4) {
      EnergyCalibration cal;
      bool read = true;
      for (std::size_t k = 0; k < energy_terms && read; ++k) {
        const std::string_view text = field(card, k * coefficient_width, coefficient_width);
        double c = 0.0;
        read = text.empty() || parse_double(text, c) == NumberStatus::ok;
        cal.coefficients.push_back(c);
      }
      drop_zero_terms(cal.coefficients);
      if (!read) {
        warn(spectrum, "line 4: ignoring the energy calibration: not four numbers");
      } else if (cal.usable()) {
        spectrum.energy = std::move(cal);
        spectrum.energy_source = "IEC energy card";
      }
      continue;
    }
    if (n < 5) continue;
    // The counts start at the first card of whole numbers numbered 0; the
    // cards before them (descriptions, calibration points) are skipped.
    if (!in_data) {
      if (!is_data_card(card) || field(card, 0, channel_width) != "0") continue;
      in_data = true;
    }
    std::int64_t channel = -1;
    if (parse_integer(field(card, 0, channel_width), channel) != NumberStatus::ok ||
        channel != static_cast<std::int64_t>(spectrum.counts.size())) {
      fail_at(n, "expected a card of counts from channel " +
                     std::to_string(spectrum.counts.size()) + ", found " + quoted(trim(card)));
    }
    for (std::size_t k = 0; k < counts_per_line; ++k) {
      const std::string_view text = field(card, channel_width + k * count_width, count_width);
      if (text.empty()) break;
      double count = 0.0;
      if (!parse_count(text, count)) fail_at(n, count_problem(text));
      if (spectrum.counts.size() == max_channels) {
        fail_at(n, "more than " + std::to_string(max_channels) + " channels");
      }
      spectrum.counts.push_back(count);
    }
  }
  if (spectrum.counts.empty())
    throw ReadError("no counts found (no card of counts from channel 0)");
  if (have_declared) {
    // The last card is filled up with zeros past the last channel.
    std::vector<double>& counts = spectrum.counts;
    if (declared > 0 && declared < counts.size() && counts.size() - declared < counts_per_line &&
        std::all_of(counts.begin() + static_cast<std::ptrdiff_t>(declared), counts.end(),
                    [](double c) { return c == 0.0; })) {
      counts.resize(declared);
    }
    settle_declared_size(spectrum, "line 2", declared, counts.size());
  }
  return spectrum;
}

}  // namespace morvelt::readers
