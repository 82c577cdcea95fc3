// The lab functions' own tuning, with the reason beside each value (kept apart
// from the search's tuning.h: nothing here changes a search).
#ifndef MORVELT_ANALYSIS_LAB_TUNING_H
#define MORVELT_ANALYSIS_LAB_TUNING_H

namespace morvelt::analysis::lab {

// --- calibrate ------------------------------------------------------------

// The strongest lines and peaks tried as pairings: the lines a source is
// known by and the peaks they make are among these on every spectrum tried,
// and 8 lines by 30 peaks stay a few thousand straight lines.
inline constexpr int pairing_lines = 8;
inline constexpr int pairing_peaks = 30;
// A pairing's line may put channel 0 at most this fraction of the highest
// line's energy from zero (amplifiers' offsets are a few keV; a pairing that
// needs more is a coincidence of ratios).
inline constexpr double max_offset_fraction = 0.1;
// keV: and never more than this from zero, in the pairings and in the fitted
// calibration: an amplifier's offset is a few keV, and a NaI detector's
// non-linearity puts a straight line's channel 0 a few tens of keV off
// (Co60LowResNoCalib.spe: -23 keV); a wrong source's lines put it at 95 keV
// and beyond on the measured spectra.
inline constexpr double max_offset_kev = 50.0;
// FWHM: a line lands on a peak this close to where a pairing puts it (a
// straight line through two lines is off elsewhere by a detector's
// non-linearity, a fraction of the width), and after refining this close.
inline constexpr double pairing_reach = 1.0;
inline constexpr double refined_reach = 0.5;
// Refining fits: match again with each fit until the matches stay.
inline constexpr int refine_rounds = 6;
// A quadratic term only with this many matched lines: two degrees of freedom
// left to tell curvature from one misplaced peak.
inline constexpr int quadratic_min_lines = 5;
// A cubic term only with this many matched lines (four degrees of freedom
// left), and only where it lowers the quadratic's chi-square, each line's
// s.d. widened by the quadratic's scatter, by more than F's 95 % point for
// one term: a detector's non-linearity is no polynomial, and a measured
// one (eu_calib_7cm.Spe's gain 0.4 % lower between 121.78 and 244.70 keV
// than above) is followed only where the lines show it beyond their scatter.
inline constexpr int cubic_min_lines = 8;
// A named source's lines at least this fraction of its strongest line in the
// peaks' range, of which at least half must be matched; and the matched
// peaks must hold this share of the reported peaks' counts (a calibration
// source's spectrum is mostly its lines; a wrong source's lines land on
// small peaks by chance).
inline constexpr double strong_line_fraction = 0.2;
inline constexpr double min_explained_area = 0.25;
// A detector's full-energy efficiency, seen as a matched peak's area per
// emission probability, is a smooth curve: above its maximum (below about
// 100 keV, where windows and dead layers absorb) it falls with energy, at
// most as E^-max_efficiency_fall (HPGe and NaI fall about as E^-0.5 to
// E^-1); and from a line at rise_checked_from_kev or above it rises to a
// higher one by at most max_efficiency_rise (a blend or a coincidence
// summing, never the detector). Lines of one emitter only (a chain's
// daughters need not be in equilibrium), pairs with one strong line at
// least, each ratio given efficiency_sds of its counting s.d.
inline constexpr double max_efficiency_fall = 2.5;
inline constexpr double rise_checked_from_kev = 100.0;
inline constexpr double max_efficiency_rise = 1.5;
inline constexpr double efficiency_sds = 3.0;
// With one line of a named source matched (its others outside the peaks'
// range or below the threshold), the gain is fixed by it with the offset
// held: only where that line's peak is the largest one and holds at least
// this share of the reported peaks' counts (one line explains the spectrum).
inline constexpr double one_line_min_area = 0.5;
// Above the lowest matched line, a peak that no line matched holds less
// than this share of the largest matched peak's counts (a source's spectrum
// is its lines'; a wrong source leaves large peaks between and above the
// ones it happened to land on; below them a spectrum holds X-rays and
// backscatter of any source).
inline constexpr double max_unmatched_share = 0.5;
// keV: the most a spectrum's channels cover (high-energy gamma work ends
// near 10 MeV; twice that leaves room).
inline constexpr double max_span_kev = 20000.0;
// The narrowest peak any detector gives: germanium's statistical limit,
// FWHM = 2.3548 sqrt(F w E), with its pair energy w = 2.96 eV and a Fano
// factor F = 0.05 below every one measured; electronic noise only widens it.
// A calibration that makes a matched peak narrower is no detector's.
inline constexpr double narrowest_fano = 0.05;
inline constexpr double narrowest_pair_kev = 2.96e-3;
// FWHM: a strong line of the source this far from every matched line would
// be a peak of its own; closer, it may be a blend the search left as one.
inline constexpr double resolved_fwhm = 2.0;

// --- detection limits -----------------------------------------------------

// FWHM: a reported peak this close to the channel asked for is the line.
inline constexpr double found_reach = 0.5;
// FWHM either side of the channel: the window the peak would occupy
// (+-2.94 sigma, 99.7 % of a Gaussian's area).
inline constexpr double limit_half_window = 1.25;
// Each side window, as wide as the peak's window, gives the continuum.
inline constexpr double side_window_ratio = 1.0;
// Currie's k for the detection limit: a peak at L_D is found 95 % of the time.
inline constexpr double detection_k = 1.645;

// --- background correction -----------------------------------------------

// FWHM of the sample's peak: a background peak this close is the same line.
// The two measurements' positions differ by their fits' s.d. and any gain
// drift between them, a fraction of the width; two lines this close would
// not be resolved as two.
inline constexpr double background_reach = 0.5;

}  // namespace morvelt::analysis::lab

#endif  // MORVELT_ANALYSIS_LAB_TUNING_H
