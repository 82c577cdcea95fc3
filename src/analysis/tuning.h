// The layer's own tuning: every value its stages chose (rather than took from
// the library), with the reason beside it. The library's rules (block layout,
// kernel validity, the block kernels' width) stay in src/core and are
// included from there, never restated.
#ifndef MORVELT_ANALYSIS_TUNING_H
#define MORVELT_ANALYSIS_TUNING_H

#include <cstddef>

#include "analysis/library_core.h"

namespace morvelt::analysis {

// --- Widths the search accepts -------------------------------------------

// Narrower kernels do not sum to zero (-0.60 at width 1.2), so the layer
// never uses one; the tap-sum correction takes care of what remains above.
inline constexpr double min_kernel_width = 1.7;
// The widest kernel the library builds whole: 3 * w below the first half-width
// it caps (core::max_half_width + 1).
inline constexpr double max_kernel_width = 166.5;
static_assert(3.0 * max_kernel_width < core::max_half_width + 1, "a capped kernel");
// Peaks narrower than half a channel are not peaks the counts can show.
inline constexpr double min_peak_fwhm = 0.5;

// --- The two passes' kernels (plan, detect, resolve) ----------------------

// A kernel width per FWHM of the peaks, never below a floor and never past
// max_kernel_width.
struct KernelRule {
  double factor;  // kernel width per FWHM of the peaks
  double floor;   // the narrowest kernel used

  double width(double peak_fwhm) const {
    const double w = factor * peak_fwhm > floor ? factor * peak_fwhm : floor;
    return w < max_kernel_width ? w : max_kernel_width;
  }
};
// Detection runs a kernel 2.5 times as wide as the peaks, and never narrower
// than 6 channels: on the seeded synthetic spectra of bench/quality it finds
// 96 % of peaks of twice the critical limit at under one false peak per
// 1,000 channels for every width, where a kernel as wide as the peaks finds
// 62-74 % (narrow kernels see more noise minima per channel, hence the
// floor).
inline constexpr KernelRule detection{2.5, 6.0};
// The resolving pass, as wide as the peaks, separates what the wide kernel
// merges: doublets, and a small peak beside a big one.
inline constexpr KernelRule resolving_rule{1.0, min_kernel_width};

// --- extend ---------------------------------------------------------------

// Channels continued past each end, at most: the widest kernel's reach with
// room to spare, and the bound that keeps an extended count an int.
inline constexpr int extension_limit = 1024;
// The straight line each end continues rests on 3 FWHM of counts (at most
// 200 channels, so that a wide model does not reach into the next peak) and
// 8 more, so that a narrow one still averages out the noise.
inline constexpr double extension_fit_fwhm = 3.0;
inline constexpr double extension_fit_most = 200.0;
inline constexpr int extension_fit_extra = 8;

// --- detect and resolve ---------------------------------------------------

// Of two minima without a maximum at least this many standard deviations
// above the shallower one between them, only the deeper is a peak: noise on
// a peak's flank makes shallow second minima.
inline constexpr double prominence_sd = 2.0;
// FWHM: a resolving minimum closer than this to a detected peak is that
// peak (the two kernels place one peak a fraction of a width apart).
inline constexpr double satellite_near = 1.2;
// FWHM: a resolving minimum apart from every detected peak but this close
// to one is a small peak the wide kernel merged into its neighbour's flank;
// further out it is noise the detection pass rightly left out.
inline constexpr double satellite_reach = 3.5;
// Standard deviations a resolving minimum needs to stand as a candidate far
// from every detected one: on a steeply curved continuum (a scintillator's,
// peaks 30-100 channels wide) the detection kernel's 2.5 FWHM reach sees the
// curve and misses peaks a kernel as wide as the peaks finds at 15 s.d.; noise
// seldom reaches this depth, so it adds no false peaks the sigma would.
inline constexpr double lone_resolving_sd = 8.0;

// --- measure --------------------------------------------------------------

// At most this many peaks solved together for one area: a peak-dense
// spectrum otherwise makes one system of every line it holds.
inline constexpr int max_cluster = 16;
// A peak's channel integrals are kept over this many FWHM either side: past
// 4 FWHM (9.4 sigma) a Gaussian adds nothing a double can hold.
inline constexpr double shape_reach_fwhm = 4.0;
// A neighbour's counts reach the target's kernel from this many of its own
// FWHM beyond the kernel's half-width.
inline constexpr double cluster_reach_fwhm = 3.0;

// --- classify -------------------------------------------------------------

// Standard deviations a candidate needs while the detection kernel still
// reaches past an end of the spectrum: its response rests partly on the
// continuation there, a guess.
inline constexpr double edge_significance = 5.0;

// The step test (step_test.cpp, step_model.h): weighted fits of the counts
// around the candidate with and without a smoothed step, and with and
// without the candidate's Gaussian on it.
inline constexpr double step_fit_reach = 5.0;  // FWHM either side: the continuum's curve and the
                                               // neighbours that share it
inline constexpr std::size_t step_max_neighbours = 4;  // neighbours' Gaussians in the fits
inline constexpr double step_chi2 = 9.0;  // the step term's significance, squared (3 s.d.)
// What the candidate's Gaussian must take off chi-square on the best edge
// alone to be a peak on it, times the fit's chi-square per degree of freedom
// where that is above one. A line on a step and the step moved by the
// line's area over its height have the same shape to first order, so the
// gain is small even for strong lines. On the seeded Compton edges of
// bench/quality (--quick, seeds 12 and 13) 36 found 7-9 % of the 5 x Lc
// lines on steps and edges as high as the continuum at the worst, 25 finds
// 19-20 % (10 x Lc: 47-57 % and 57-67 % with the fit) with 0.035-0.043
// artefacts per bare edge without the fit; 20 left 0.043-0.055, 16 0.059-0.066.
inline constexpr double step_peak_chi2 = 25.0;
inline constexpr double step_peak_z = 3.0;      // a peak term this significant on the step,
inline constexpr double step_shrink = 0.5;      // keeping this share of its area, stays a peak
inline constexpr double step_bend_z = 2.0;      // without a step, a peak term below this is a bend
inline constexpr double step_reach = 4.0;       // FWHM from the candidate to the step: the filter's
                                                // minimum can sit on the curve up to an edge
inline constexpr double step_sharp = 0.3;       // channels: a discriminator's step
inline constexpr double step_ramp_share = 0.5;  // a Compton shelf rises by at most this share of
                                                // its edge per FWHM
inline constexpr double step_empty_share = 0.05;    // counts under this share of the higher
                                                    // side: a discriminator cut them off
inline constexpr double step_cut_off_share = 0.25;  // the lower side at most this share of the
                                                    // upper: a cut-off, which may be sharp
inline constexpr double step_side_z = 3.0;          // the sides differ by this many s.d.: a step is
                                                    // possible at all
inline constexpr double step_standing_out = 2.0;    // a peak this high over the sides' difference
                                                    // is a peak on a step, not the step
inline constexpr double step_valley = 1.5;   // FWHM to the side levels a clear peak stands above
inline constexpr double step_clear_z = 5.0;  // s.d. above both: a peak, whatever the step
// Where a step is significant, the candidate's Gaussian is tried at places
// this many FWHM apart, step_peak_places either side (to one FWHM), then
// between them.
inline constexpr double step_peak_spacing = 0.25;
inline constexpr int step_peak_places = 4;

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_TUNING_H
