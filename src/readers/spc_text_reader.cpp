#include "readers/spc_text_reader.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "readers/calibration_terms.h"
#include "readers/declared_size.h"
#include "readers/line_kind.h"
#include "readers/numbers.h"
#include "readers/text_scan.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr ByteSet count_separators(" \t,;");
constexpr ByteSet coefficient_separators(" \t");

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw ReadError("line " + std::to_string(line) + ": " + what);
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// "Key   : value"; nullopt for a line without a key of letters before ':'.
std::optional<KeyValue> key_value(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view key = trim(line.substr(0, colon));
  if (key.empty()) return std::nullopt;
  for (char c : key) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter) return std::nullopt;
  }
  return KeyValue{key, trim(line.substr(colon + 1))};
}

void take_time(std::string_view text, std::size_t line, std::string_view key,
               std::optional<double>& time, Spectrum& spectrum) {
  double v = 0.0;
  if (parse_double(text, v) == NumberStatus::ok && std::isfinite(v) && v >= 0.0) {
    time = v;
  } else {
    warn(spectrum, "line " + std::to_string(line) + ": ignoring " + std::string(key) + " " +
                       quoted(text) + ": not a time in seconds");
  }
}

// "a=0 b=0 c=0.719 d=-0.21": the cubic, highest term first.
void take_calibration(std::string_view text, std::size_t line, Spectrum& spectrum) {
  double terms[4] = {};  // a, b, c, d
  bool seen[4] = {};
  Fields fields(text, coefficient_separators);
  for (std::string_view field; fields.next(field);) {
    if (field.size() < 3 || field[1] != '=' || field[0] < 'a' || field[0] > 'd' ||
        parse_double(field.substr(2), terms[field[0] - 'a']) != NumberStatus::ok) {
      warn(spectrum, "line " + std::to_string(line) + ": ignoring CalibCoeff: " + quoted(field) +
                         " is not a=, b=, c= or d= and a number");
      return;
    }
    seen[field[0] - 'a'] = true;
  }
  if (!(seen[2] && seen[3])) return;
  EnergyCalibration cal{{terms[3], terms[2], terms[1], terms[0]}};
  drop_zero_terms(cal.coefficients);
  if (cal.usable()) {
    spectrum.energy = std::move(cal);
    spectrum.energy_source = "CalibCoeff";
  }
}

}  // namespace

bool looks_like_spc_text(std::string_view content) {
  const std::optional<KeyValue> first = key_value(trim(content.substr(0, 256)));
  return first && first->key == "SpectrumName";
}

Spectrum read_spc_text(std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  Spectrum spectrum;
  spectrum.format = "spc";
  Lines lines(text_body(content));
  std::optional<std::int64_t> declared;
  for (std::string_view raw; lines.next(raw);) {
    const std::size_t n = lines.number();
    const std::string_view line = trim(raw);
    if (spectrum.counts.empty()) {
      if (const std::optional<KeyValue> kv = key_value(line)) {
        if (kv->key == "Length") {
          std::int64_t v = 0;
          if (parse_integer(kv->value, v) == NumberStatus::ok && v >= 0) declared = v;
        } else if (kv->key == "Realtime") {
          take_time(kv->value, n, kv->key, spectrum.real_time, spectrum);
        } else if (kv->key == "Livetime") {
          take_time(kv->value, n, kv->key, spectrum.live_time, spectrum);
        } else if (kv->key == "CalibCoeff") {
          take_calibration(kv->value, n, spectrum);
        }
        continue;
      }
    }
    const LineFields kind = classify_line(line, count_separators);
    if (kind.kind == LineKind::blank) continue;
    if (kind.kind != LineKind::data) fail_at(n, line_problem(kind, !spectrum.counts.empty()));
    Fields counts(line, count_separators);
    for (std::string_view field; counts.next(field);) {
      double count = 0.0;
      if (!parse_count(field, count)) fail_at(n, count_problem(field));
      if (spectrum.counts.size() == max_channels) {
        fail_at(n, "more than " + std::to_string(max_channels) + " channels");
      }
      spectrum.counts.push_back(count);
    }
  }
  if (spectrum.counts.empty()) throw ReadError("no counts found");
  if (declared) {
    settle_declared_size(spectrum, "Length", static_cast<std::size_t>(*declared),
                         spectrum.counts.size());
  }
  return spectrum;
}

}  // namespace morvelt::readers
