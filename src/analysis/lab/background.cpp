// Peak background correction: a sample's peak areas less the same lines'
// areas in a background measurement, scaled by the live times. Both spectra
// keep their raw counts; only the peaks' areas are corrected.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/arguments.h"
#include "analysis/lab/lab_tuning.h"
#include "analysis/lab/peak_window.h"
#include "morvelt/lab.hpp"

namespace morvelt {

namespace {

using namespace analysis::lab;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The live time a correction scales by, refused when missing.
double live_time_of(const SpectrumView& spectrum, const char* which) {
  const double live = spectrum.live_time.value_or(nan);
  if (!(live > 0.0) || !std::isfinite(live)) {
    throw ArgumentError("background", std::string("needs a live time in the ") + which +
                                          " (the background is scaled by the live times)");
  }
  return live;
}

bool calibrated(const SpectrumView& spectrum) {
  return spectrum.energy != nullptr && spectrum.energy->usable();
}

// keV per channel at `channel`: the calibration polynomial's derivative.
double slope_at(const EnergyCalibration& calibration, double channel) {
  const std::vector<double>& c = calibration.coefficients;
  double slope = 0.0;
  double power = 1.0;
  for (std::size_t k = 1; k < c.size(); ++k) {
    slope += static_cast<double>(k) * c[k] * power;
    power *= channel;
  }
  return slope;
}

// A peak on the axis the two spectra share: keV when both are calibrated,
// else the file's channel; and its FWHM on that axis.
struct AxisPoint {
  double at = nan;
  double fwhm = nan;
};

AxisPoint on_axis(const Peak& p, const SpectrumView& spectrum, bool by_energy) {
  if (!by_energy) return {p.position, p.fwhm};
  return {spectrum.energy->energy(p.position), p.fwhm * slope_at(*spectrum.energy, p.position)};
}

struct Pairing {
  double distance;
  int sample;
  int background;
};

// Each sample peak to the nearest reported background peak within
// background_reach of its FWHM, the closest pairs first, one to one.
std::vector<int> match_peaks(const SpectrumView& sample, const Analysis& sample_peaks,
                             const SpectrumView& background, const Analysis& background_peaks,
                             bool by_energy) {
  // The reported background peaks in order along the axis, so that each
  // sample peak looks only at those within its reach.
  struct Line {
    double at;
    int peak;
  };
  std::vector<Line> lines;
  lines.reserve(background_peaks.peaks.size());
  for (std::size_t j = 0; j < background_peaks.peaks.size(); ++j) {
    const Peak& b = background_peaks.peaks[j];
    const double at = on_axis(b, background, by_energy).at;
    if (b.flag == Flag::none && std::isfinite(at)) lines.push_back({at, static_cast<int>(j)});
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.at < b.at; });
  std::vector<Pairing> pairings;
  for (std::size_t i = 0; i < sample_peaks.peaks.size(); ++i) {
    const AxisPoint s = on_axis(sample_peaks.peaks[i], sample, by_energy);
    const double reach = background_reach * s.fwhm;
    if (!std::isfinite(s.at) || !(reach >= 0.0)) continue;
    auto it = std::lower_bound(lines.begin(), lines.end(), s.at - reach,
                               [](const Line& l, double at) { return l.at < at; });
    for (; it != lines.end() && it->at <= s.at + reach; ++it) {
      const double distance = std::fabs(it->at - s.at);
      if (distance <= reach) pairings.push_back({distance, static_cast<int>(i), it->peak});
    }
  }
  std::stable_sort(pairings.begin(), pairings.end(),
                   [](const Pairing& a, const Pairing& b) { return a.distance < b.distance; });
  std::vector<int> matched(sample_peaks.peaks.size(), -1);
  std::vector<bool> taken(background_peaks.peaks.size(), false);
  for (const Pairing& p : pairings) {
    if (matched[static_cast<std::size_t>(p.sample)] >= 0) continue;
    if (taken[static_cast<std::size_t>(p.background)]) continue;
    matched[static_cast<std::size_t>(p.sample)] = p.background;
    taken[static_cast<std::size_t>(p.background)] = true;
  }
  return matched;
}

struct Measured {
  double area = nan;
  double area_sd = nan;
};

// The background's net counts where the sample's peak sits, as a full-peak
// area: the window's counts less the side windows' continuum, over the
// fraction of a Gaussian the window holds. NaN where the sample's line lies
// outside the background's spectrum.
Measured window_area(const Peak& p, const SpectrumView& sample, const SpectrumView& background,
                     bool by_energy) {
  const double first = background.first_channel;
  const double last = first + static_cast<double>(background.length) - 1.0;
  double channel = p.position;
  double fwhm = p.fwhm;
  if (by_energy) {
    const AxisPoint s = on_axis(p, sample, true);
    channel = channel_at(*background.energy, s.at, first, last);
    if (!std::isfinite(channel)) return {};
    fwhm = s.fwhm / slope_at(*background.energy, channel);
  }
  if (!(channel >= first && channel <= last) || !(fwhm > 0.0) || !std::isfinite(fwhm)) return {};
  const PeakWindow w = peak_window(background, channel, fwhm);
  if (w.side_channels == 0 || !(w.fraction > 0.0)) return {};
  const double net = w.gross - w.continuum;
  const double variance = std::max(w.gross, 0.0) + w.continuum_variance;
  return {net / w.fraction, std::sqrt(variance) / w.fraction};
}

void check_background_counts(const SpectrumView& background) {
  try {
    check_counts(background.counts, background.length);
    analysis::check_first_channel(background.first_channel, background.length);
  } catch (const ArgumentError& e) {
    throw ArgumentError("background", e.what());
  }
}

}  // namespace

void check_background(const SpectrumView& sample, const SpectrumView& background) {
  check_counts(sample.counts, sample.length);
  analysis::check_first_channel(sample.first_channel, sample.length);
  check_background_counts(background);
  (void)live_time_of(sample, "sample");
  (void)live_time_of(background, "background");
  if (!(calibrated(sample) && calibrated(background)) && sample.length != background.length) {
    throw ArgumentError("background", "has " + std::to_string(background.length) +
                                          " channels, the sample " + std::to_string(sample.length) +
                                          ": lines can be matched only by energy, and both "
                                          "spectra need an energy calibration for that");
  }
}

BackgroundCorrection correct_background(const SpectrumView& sample, const Analysis& sample_peaks,
                                        const SpectrumView& background,
                                        const Analysis& background_peaks) {
  check_background(sample, background);
  const double sample_live = live_time_of(sample, "sample");
  const double background_live = live_time_of(background, "background");
  const bool by_energy = calibrated(sample) && calibrated(background);

  BackgroundCorrection out;
  const double ratio = sample_live / background_live;
  out.live_time_ratio = ratio;
  if (!by_energy && (calibrated(sample) || calibrated(background))) {
    out.warnings.emplace_back(std::string("lines matched by channel: the ") +
                              (calibrated(sample) ? "background" : "sample") +
                              " has no energy calibration");
  }
  const std::vector<int> matched =
      match_peaks(sample, sample_peaks, background, background_peaks, by_energy);
  std::size_t unmeasured = 0;
  out.peaks.reserve(sample_peaks.peaks.size());
  for (std::size_t i = 0; i < sample_peaks.peaks.size(); ++i) {
    const Peak& p = sample_peaks.peaks[i];
    CorrectedPeak c;
    c.peak = static_cast<int>(i);
    c.background_peak = matched[i];
    c.area = p.area;
    c.area_sd = p.area_sd;
    Measured b;
    if (c.background_peak >= 0) {
      const Peak& q = background_peaks.peaks[static_cast<std::size_t>(c.background_peak)];
      b = {q.area, q.area_sd};
    } else {
      b = window_area(p, sample, background, by_energy);
      if (!std::isfinite(b.area)) ++unmeasured;
    }
    c.background_area = ratio * b.area;
    c.background_area_sd = ratio * b.area_sd;
    c.net_area = c.area - c.background_area;
    c.net_area_sd = std::sqrt(c.area_sd * c.area_sd + c.background_area_sd * c.background_area_sd);
    c.net_rate_cps = c.net_area / sample_live;
    c.net_rate_cps_sd = c.net_area_sd / sample_live;
    out.peaks.push_back(c);
  }
  if (unmeasured > 0) {
    out.warnings.push_back(std::to_string(unmeasured) +
                           (unmeasured == 1 ? " peak lies" : " peaks lie") +
                           " outside the background's spectrum: no background is known there");
  }

  std::vector<bool> taken(background_peaks.peaks.size(), false);
  for (int j : matched) {
    if (j >= 0) taken[static_cast<std::size_t>(j)] = true;
  }
  for (std::size_t j = 0; j < background_peaks.peaks.size(); ++j) {
    const Peak& q = background_peaks.peaks[j];
    if (taken[j] || q.flag != Flag::none) continue;
    BackgroundLine line;
    line.background_peak = static_cast<int>(j);
    line.position = q.position;
    line.energy_kev = calibrated(background) ? background.energy->energy(q.position) : nan;
    line.area = ratio * q.area;
    line.area_sd = ratio * q.area_sd;
    out.background_only.push_back(line);
  }
  return out;
}

}  // namespace morvelt
