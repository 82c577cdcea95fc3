// Synthetic spectra with known truth: continua, Compton edges, single peaks
// and doublets, and Poisson counts drawn around them.
#ifndef MORVELT_BENCH_QUALITY_SYNTHETIC_H
#define MORVELT_BENCH_QUALITY_SYNTHETIC_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"

namespace quality {

inline constexpr int spectrum_channels = 8192;

// Peak areas tried, in multiples of the critical limit Lc = 2.33 sqrt(B), B
// the continuum under 2.5 FWHM around the peak.
inline constexpr double area_multiples[] = {0.5, 1.0, 2.0, 3.0, 5.0, 10.0};
inline constexpr int multiple_count = 6;
inline constexpr int twice_lc = 2;         // index of 2 x Lc
inline constexpr int strong_multiple = 5;  // index of 10 x Lc

// Doublets: separations in FWHM and area ratios (stronger : weaker).
inline constexpr double separations_fwhm[] = {1.0, 1.5, 2.0, 2.5, 3.0};
inline constexpr int separation_count = 5;
inline constexpr double area_ratios[] = {1.0, 10.0};
inline constexpr int ratio_count = 2;
inline constexpr double doublet_weak_multiple = 10.0;  // the weaker member, x Lc

// The peaks' FWHM per channel: one width or a model.
struct Width {
  std::string name;
  morvelt::Resolution model;

  bool fixed() const { return model.k1 == 0.0 && model.k2 == 0.0; }
  double at(double channel) const { return model.fwhm(channel); }
  double largest() const;  // over the spectrum
};

std::vector<Width> widths();  // 3, 6, 12 and 1.5 + 0.0004 x

enum class Continuum { flat100, flat1000, flat10000, falling };
inline constexpr Continuum all_continua[] = {Continuum::flat100, Continuum::flat1000,
                                             Continuum::flat10000, Continuum::falling};
inline constexpr int continuum_count = 4;
const char* continuum_name(Continuum kind);

struct TruePeak {
  double position;
  double fwhm;
  double area;
  int multiple;  // index into area_multiples; -1 for doublet members
};

struct Doublet {
  TruePeak first;
  TruePeak second;
};

struct ComptonEdge {
  double channel;
  double fwhm;  // the peaks' FWHM there
};

// Expected counts per channel and what is in them.
struct Scene {
  std::vector<double> expected;
  std::vector<TruePeak> peaks;
  std::vector<Doublet> doublets;
  std::vector<ComptonEdge> edges;
};

std::vector<double> continuum(Continuum kind);

// Lc for a peak of this FWHM at this position on these expected counts.
double critical_limit(const std::vector<double>& background, double position, double fwhm);

// Adds a Gaussian of this area, integrated over each channel.
void add_peak(std::vector<double>& expected, double position, double fwhm, double area);

// A peak whose low-energy side carries an exponential tail (slope `tail_slope`
// channels, convolved with the Gaussian) holding `tail_fraction` of `area`.
void add_tailed_peak(std::vector<double>& expected, double position, double fwhm, double area,
                     double tail_fraction, double tail_slope);

// A step down of `height` counts per channel at `position`, smoothed by the
// detector's resolution there (a continuum that ends, as under a Compton edge).
void add_step(std::vector<double>& expected, double position, double fwhm, double height);

// Isolated peaks cycling through area_multiples, spaced well apart, at random
// positions that stay clear of the ends.
Scene single_peaks(const Width& width, Continuum kind, std::mt19937_64& rng);

// Doublets of one separation and ratio, spaced well apart.
Scene doublets(const Width& width, Continuum kind, double separation, double ratio,
               std::mt19937_64& rng);

// Four lines with their Compton continua (Klein-Nishina, broadened with the
// detector's resolution), the density just below each edge `step` times the
// continuum there. Deterministic: sample it many times.
Scene compton_edges(const Width& width, Continuum kind, double step);

// A generator of its own for every spectrum, so that results do not depend
// on the order or the thread the spectra run in.
std::mt19937_64 spectrum_rng(std::uint64_t seed, std::uint64_t scenario, std::uint64_t index);

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_SYNTHETIC_H
