#include "synthetic.h"

#include <algorithm>
#include <cmath>

#include "support/gaussian_lines.h"

namespace quality {

namespace {

using morvelt_test::fwhm_per_sigma;
constexpr double kev_per_channel = 0.4;  // for the Compton kinematics only
constexpr double electron_rest_kev = 510.99895;

int clamp_channel(double x, std::size_t length = spectrum_channels) {
  return static_cast<int>(std::clamp(x, 0.0, static_cast<double>(length) - 1.0));
}

double uniform(std::mt19937_64& rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Peaks stay this far from either end, so that the end zones score artefacts
// only; well beyond the reach of any kernel tried.
double end_margin(const Width& width) {
  return std::max(40.0, 12.0 * std::max(width.at(0.0), width.at(spectrum_channels - 1.0)));
}

// Spreads `mass` at position t over the channels with a Gaussian of this
// sigma, integrated over each channel as morvelt_test::add_line does, but
// only within 8 sigma: a spectrum here holds hundreds of lines. Channels
// below `from` are left as they are.
void spread(std::vector<double>& expected, double t, double sigma, double mass, int from = 0) {
  const double scale = 1.0 / (sigma * std::sqrt(2.0));
  const int lo = std::max(from, clamp_channel(std::floor(t - 8.0 * sigma), expected.size()));
  const int hi = clamp_channel(std::ceil(t + 8.0 * sigma), expected.size());
  for (int i = lo; i <= hi; ++i) {
    const double upper = std::erf((i + 0.5 - t) * scale);
    const double lower = std::erf((i - 0.5 - t) * scale);
    expected[static_cast<std::size_t>(i)] += mass * 0.5 * (upper - lower);
  }
}

// Klein-Nishina: electron energies T = s E0 per unit s, up to the edge.
double klein_nishina(double s, double epsilon) {
  const double rest = 1.0 - s;
  return 2.0 + s * s / (epsilon * epsilon * rest * rest) + s / rest * (s - 2.0 / epsilon);
}

}  // namespace

double Width::largest() const { return std::max(at(0.0), at(spectrum_channels - 1.0)); }

std::vector<Width> widths() {
  return {{"3", {3.0, 0.0, 0.0}},
          {"6", {6.0, 0.0, 0.0}},
          {"12", {12.0, 0.0, 0.0}},
          {"1.5 + 0.0004 x", {1.5, 0.0, 0.0004}}};
}

const char* continuum_name(Continuum kind) {
  switch (kind) {
    case Continuum::flat100:
      return "flat 100";
    case Continuum::flat1000:
      return "flat 1000";
    case Continuum::flat10000:
      return "flat 10000";
    case Continuum::falling:
      return "falling";
  }
  return "";
}

std::vector<double> continuum(Continuum kind) {
  std::vector<double> b(spectrum_channels);
  for (int i = 0; i < spectrum_channels; ++i) {
    double level = 0.0;
    switch (kind) {
      case Continuum::flat100:
        level = 100.0;
        break;
      case Continuum::flat1000:
        level = 1000.0;
        break;
      case Continuum::flat10000:
        level = 10000.0;
        break;
      case Continuum::falling:  // 10,000 down to 100 over the spectrum
        level = 10000.0 * std::exp(std::log(0.01) * i / (spectrum_channels - 1.0));
        break;
    }
    b[static_cast<std::size_t>(i)] = level;
  }
  return b;
}

double critical_limit(const std::vector<double>& background, double position, double fwhm) {
  const double lo = position - 1.25 * fwhm;
  const double hi = position + 1.25 * fwhm;
  double sum = 0.0;
  const std::size_t n = background.size();
  for (int i = clamp_channel(std::floor(lo), n); i <= clamp_channel(std::ceil(hi), n); ++i) {
    const double overlap = std::min(hi, i + 0.5) - std::max(lo, i - 0.5);
    if (overlap > 0.0) sum += overlap * background[static_cast<std::size_t>(i)];
  }
  return 2.33 * std::sqrt(sum);
}

void add_peak(std::vector<double>& expected, double position, double fwhm, double area) {
  spread(expected, position, fwhm / fwhm_per_sigma, area);
}

void add_tailed_peak(std::vector<double>& expected, double position, double fwhm, double area,
                     double tail_fraction, double tail_slope) {
  const double sigma = fwhm / fwhm_per_sigma;
  add_peak(expected, position, fwhm, (1.0 - tail_fraction) * area);
  // The exponentially modified Gaussian, sampled at 8 points per channel and
  // scaled so that the channels hold exactly the tail's share.
  const auto density = [&](double x) {
    const double z = (x - position) / sigma + sigma / tail_slope;
    return std::exp((x - position) / tail_slope +
                    0.5 * (sigma / tail_slope) * (sigma / tail_slope)) *
           std::erfc(z / std::sqrt(2.0));
  };
  const std::size_t n = expected.size();
  const int lo = clamp_channel(std::floor(position - 30.0 * tail_slope - 8.0 * sigma), n);
  const int hi = clamp_channel(std::ceil(position + 8.0 * sigma), n);
  std::vector<double> mass(static_cast<std::size_t>(hi - lo + 1));
  double total = 0.0;
  for (int i = lo; i <= hi; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 8; ++k) sum += density(i - 0.5 + (k + 0.5) / 8.0);
    mass[static_cast<std::size_t>(i - lo)] = sum;
    total += sum;
  }
  if (!(total > 0.0)) return;
  for (int i = lo; i <= hi; ++i) {
    expected[static_cast<std::size_t>(i)] +=
        tail_fraction * area * mass[static_cast<std::size_t>(i - lo)] / total;
  }
}

void add_step(std::vector<double>& expected, double position, double fwhm, double height) {
  const double scale = fwhm_per_sigma / (fwhm * std::sqrt(2.0));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
      sum += std::erfc((static_cast<double>(i) - 0.5 + (k + 0.5) / 4.0 - position) * scale);
    }
    expected[i] += height * 0.5 * sum / 4.0;
  }
}

Scene single_peaks(const Width& width, Continuum kind, std::mt19937_64& rng) {
  Scene scene;
  scene.expected = continuum(kind);
  const std::vector<double> background = scene.expected;
  const double slot = std::ceil(12.0 * width.largest());
  const double margin = end_margin(width);
  int multiple = static_cast<int>(rng() % multiple_count);
  for (int k = 0; margin + (k + 1) * slot <= spectrum_channels - margin; ++k) {
    const double centre = margin + slot / 2 + k * slot;
    const double f0 = width.at(centre);
    const double position = centre + uniform(rng, -f0, f0);
    const double f = width.at(position);
    const double area = area_multiples[multiple] * critical_limit(background, position, f);
    add_peak(scene.expected, position, f, area);
    scene.peaks.push_back({position, f, area, multiple});
    multiple = (multiple + 1) % multiple_count;
  }
  return scene;
}

Scene doublets(const Width& width, Continuum kind, double separation, double ratio,
               std::mt19937_64& rng) {
  Scene scene;
  scene.expected = continuum(kind);
  const std::vector<double> background = scene.expected;
  const double slot = std::ceil((14.0 + separation) * width.largest());
  const double margin = end_margin(width);
  for (int k = 0; margin + (k + 1) * slot <= spectrum_channels - margin; ++k) {
    const double centre = margin + slot / 2 + k * slot;
    const double f0 = width.at(centre);
    const double p1 = centre - 0.5 * separation * f0 + uniform(rng, -0.5, 0.5);
    const double f1 = width.at(p1);
    const double p2 = p1 + separation * f1;
    const double f2 = width.at(p2);
    const bool weak_first = (rng() & 1u) != 0;
    const double weak_position = weak_first ? p1 : p2;
    const double weak_fwhm = weak_first ? f1 : f2;
    const double weak =
        doublet_weak_multiple * critical_limit(background, weak_position, weak_fwhm);
    const double a1 = weak_first ? weak : ratio * weak;
    const double a2 = weak_first ? ratio * weak : weak;
    add_peak(scene.expected, p1, f1, a1);
    add_peak(scene.expected, p2, f2, a2);
    scene.doublets.push_back({{p1, f1, a1, -1}, {p2, f2, a2, -1}});
  }
  return scene;
}

Scene compton_edges(const Width& width, Continuum kind, double step) {
  Scene scene;
  scene.expected = continuum(kind);
  const std::vector<double> background = scene.expected;
  const double lines[] = {1000.0, 2250.0, 3750.0, 6500.0};  // photopeak channels
  const double h = 0.1;                                     // integration step, channels
  for (const double line : lines) {
    const double epsilon = line * kev_per_channel / electron_rest_kev;
    const double edge = line * (2.0 * epsilon / (1.0 + 2.0 * epsilon));
    const double edge_fwhm = width.at(edge);
    const double sigma = edge_fwhm / fwhm_per_sigma;
    const double amplitude = step * background[static_cast<std::size_t>(clamp_channel(edge))] /
                             klein_nishina(edge / line, epsilon);
    // Far below the edge the density is smooth, and the resolution leaves
    // it as it is: there each channel holds its own masses. From
    // `smoothed` up every channel takes its share of each mass within reach,
    // those below `smoothed` too; spreading only the masses above it leaked
    // a part of them downwards with nothing coming back, a false bump and
    // dip (about 10 % of the shelf) 10 sigma below every edge.
    const int smoothed = clamp_channel(std::ceil(edge - 10.0 * sigma));
    double compton_area = 0.0;
    for (int k = 0; h / 2 + k * h < edge; ++k) {
      const double t = h / 2 + k * h;
      const double mass = amplitude * klein_nishina(t / line, epsilon) * h;
      compton_area += mass;
      const int own = clamp_channel(t + 0.5);
      if (own < smoothed) scene.expected[static_cast<std::size_t>(own)] += mass;
      if (t > smoothed - 0.5 - 8.0 * sigma) spread(scene.expected, t, sigma, mass, smoothed);
    }
    // A peak-to-Compton ratio of about 1:3, as in a mid-size HPGe detector.
    const double line_fwhm = width.at(line);
    const double line_area = compton_area / 3.0;
    add_peak(scene.expected, line, line_fwhm, line_area);
    scene.peaks.push_back({line, line_fwhm, line_area, -1});
    scene.edges.push_back({edge, edge_fwhm});
  }
  return scene;
}

std::mt19937_64 spectrum_rng(std::uint64_t seed, std::uint64_t scenario, std::uint64_t index) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(scenario), static_cast<std::uint32_t>(index),
                         static_cast<std::uint32_t>(index >> 32)};
  return std::mt19937_64(sequence);
}

}  // namespace quality
