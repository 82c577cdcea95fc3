#include "writers/spe_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace morvelt::writers {

namespace {

// The shortest text that reads back as the same double.
std::string shortest(double value) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

// One line of text whatever it holds: a line break in a name would start a
// section of its own.
std::string one_line(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return out;
}

std::string coefficients_line(const std::vector<double>& c) {
  std::string line;
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (k > 0) line += ' ';
    line += shortest(c[k]);
  }
  return line;
}

void check(const Spectrum& s) {
  if (s.counts.empty()) throw WriteError("the spectrum holds no counts");
  if (s.first_channel < 0) {
    throw WriteError("SPE numbers channels from 0; the first channel is " +
                     std::to_string(s.first_channel));
  }
  const std::int64_t last =
      std::int64_t{s.first_channel} + static_cast<std::int64_t>(s.counts.size()) - 1;
  if (last > INT32_MAX) throw WriteError("the last channel is past 2147483647");
  for (std::size_t i = 0; i < s.counts.size(); ++i) {
    if (!(std::isfinite(s.counts[i]) && s.counts[i] >= 0.0)) {
      throw WriteError(
          "channel " +
          std::to_string(std::int64_t{s.first_channel} + static_cast<std::int64_t>(i)) +
          ": SPE counts are finite and not negative");
    }
  }
}

// "2012-09-17T13:41:07[.f][zone]" as $DATE_MEA's "09/17/2012 13:41:07[.f]",
// and the zone; nullopt for text of another shape.
struct SpeDate {
  std::string text;
  std::string zone;
};

std::optional<SpeDate> spe_date(const std::string& iso) {
  const auto digit = [&iso](std::size_t k) {
    return k < iso.size() && iso[k] >= '0' && iso[k] <= '9';
  };
  constexpr std::size_t digits_at[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
  for (std::size_t k : digits_at) {
    if (!digit(k)) return std::nullopt;
  }
  if (iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' || iso[16] != ':') {
    return std::nullopt;
  }
  std::size_t end = 19;
  if (end < iso.size() && iso[end] == '.') {
    ++end;
    while (digit(end)) ++end;
  }
  const std::string zone = iso.substr(end);
  if (!(zone.empty() || zone == "Z" ||
        (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digit(end + 1) &&
         digit(end + 2) && zone[3] == ':' && digit(end + 4) && digit(end + 5)))) {
    return std::nullopt;
  }
  return SpeDate{iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4) + " " +
                     iso.substr(11, end - 11),
                 zone};
}

bool finite_coefficients(const std::vector<double>& c) {
  for (double v : c) {
    if (!std::isfinite(v)) return false;
  }
  return !c.empty();
}

}  // namespace

SpeText spe_text(const Spectrum& s, const SpeHeader& header) {
  check(s);
  SpeText out;
  std::string& t = out.text;
  t.reserve(s.counts.size() * 9 + 256);
  t += "$SPEC_ID:\n" + one_line(header.spec_id) + "\n";
  if (!s.start_time.empty()) {
    if (const std::optional<SpeDate> date = spe_date(s.start_time)) {
      t += "$DATE_MEA:\n" + date->text + "\n";
      if (!date->zone.empty()) {
        out.left_out.emplace_back("the start time's zone (" + date->zone +
                                  "): $DATE_MEA holds none");
      }
    } else {
      out.left_out.emplace_back("the start time: not ISO 8601 as the readers give it");
    }
  }
  const bool live = s.live_time.has_value() && std::isfinite(*s.live_time) && *s.live_time >= 0.0;
  const bool real = s.real_time.has_value() && std::isfinite(*s.real_time) && *s.real_time >= 0.0;
  if (live && real) {
    t += "$MEAS_TIM:\n" + shortest(*s.live_time) + " " + shortest(*s.real_time) + "\n";
  } else if (live || real) {
    out.left_out.emplace_back(std::string("$MEAS_TIM: the ") + (live ? "real" : "live") +
                              " time is unknown, so neither is written");
  }
  const std::int64_t last =
      std::int64_t{s.first_channel} + static_cast<std::int64_t>(s.counts.size()) - 1;
  t += "$DATA:\n" + std::to_string(s.first_channel) + " " + std::to_string(last) + "\n";
  for (const double count : s.counts) {
    const std::string text = shortest(count);
    // Right-aligned as instruments write them, for a reader's eye.
    if (text.size() < 8) t.append(8 - text.size(), ' ');
    t += text;
    t += '\n';
  }
  if (s.energy) {
    const std::vector<double>& c = s.energy->coefficients;
    if (!finite_coefficients(c)) {
      out.left_out.emplace_back("the energy calibration: a coefficient is not finite");
    } else {
      if (c.size() <= 2) {
        const double gain = c.size() == 2 ? c[1] : 0.0;
        t += "$ENER_FIT:\n" + shortest(c[0]) + " " + shortest(gain) + "\n";
      }
      t += "$MCA_CAL:\n" + std::to_string(c.size()) + "\n" + coefficients_line(c) + " keV\n";
    }
  }
  if (s.fwhm) {
    if (s.fwhm->in_kev) {
      out.left_out.emplace_back(
          "the width calibration: it is in keV and $SHAPE_CAL holds one in channels");
    } else if (!finite_coefficients(s.fwhm->coefficients)) {
      out.left_out.emplace_back("the width calibration: a coefficient is not finite");
    } else {
      t += "$SHAPE_CAL:\n" + std::to_string(s.fwhm->coefficients.size()) + "\n" +
           coefficients_line(s.fwhm->coefficients) + "\n";
    }
  }
  return out;
}

}  // namespace morvelt::writers
