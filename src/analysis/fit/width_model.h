// The peaks' width from the fits: FWHM^2 = a + b x + c x^2 (x an array
// index, widths in channels) fitted by weighted least squares to the widths
// of the spectrum's own well-fitted isolated peaks, and the test of a width
// that came from elsewhere (the caller, the file) against those peaks.
#ifndef MORVELT_ANALYSIS_FIT_WIDTH_MODEL_H
#define MORVELT_ANALYSIS_FIT_WIDTH_MODEL_H

#include <functional>
#include <string>
#include <vector>

namespace morvelt::analysis::fit {

// One isolated peak's fitted width.
struct WidthPoint {
  double position;  // array index
  double fwhm;
  double fwhm_sd;
  bool weak = false;    // a weak line's (below the strong lines' significance)
  bool shared = false;  // a multiplet member's, the width shared with its neighbours
};

// A width that no peak could check is trusted to this fraction (s.d.).
inline constexpr double unchecked_width_sd = 0.1;
// Never narrower than this fraction: the model is a smooth law, real peaks
// scatter about it a little.
inline constexpr double least_width_sd = 0.01;
// Peaks needed for a straight line in FWHM^2 (two give the line through
// them, trusted to few_peaks_sd at least), and for a quadratic (which also
// needs them spread over `quadratic_spread` of the spectrum).
inline constexpr int line_peaks = 2;
inline constexpr double few_peaks_sd = 0.05;
inline constexpr int quadratic_peaks = 6;
inline constexpr double quadratic_spread = 0.3;
// ... and lowers the points' chi-square below the straight line's by this
// (one degree of freedom at three sigma).
inline constexpr double quadratic_deviance = 9.0;
// The narrowest width a law may give anywhere (channels): the search's own
// floor. A straight line in FWHM^2 that falls below it is fitted through it
// at channel 0 instead.
inline constexpr double least_law_fwhm = 0.5;

struct WidthModel {
  // FWHM^2 = c[0] + c[1] x + c[2] x^2 when `polynomial`, else FWHM =
  // scale * base(x) (base: the width the search was planned with).
  bool polynomial = false;
  int terms = 0;
  int unknowns = 0;  // of the terms, those fitted (a law through the floor fixes c[0])
  double c[3] = {};
  double covariance[3][3] = {};
  double scale = 1.0;
  double scale_sd = unchecked_width_sd;
  // The least relative s.d. of a scaled law: its shape is only as good as
  // where it came from (a file's calibration that the peaks confirmed, or
  // the search's estimate scaled to one or two peaks).
  double least_sd = unchecked_width_sd;
  std::function<double(double)> base;
  int peaks_used = 0;
  double least_polynomial_sd = least_width_sd;

  double fwhm(double x) const;
  double fwhm_sd(double x) const;
};

// FWHM^2 polynomial from `points`: false when fewer than line_peaks agree
// on one (then `model` is untouched). Points that disagree with the others
// by more than 3.5 s.d. are left out, one at a time.
bool fit_width_polynomial(std::vector<WidthPoint> points, int length, WidthModel& model);

// `base` scaled by the factor that fits `points` best (1 without points).
WidthModel scaled_width(std::function<double(double)> base, const std::vector<WidthPoint>& points);

// `points` without those that disagree with the rest about `base` scaled:
// while more than two remain, the one furthest from the scaled law, if more
// than 3.5 s.d. (its own and the scale's) away, is left out. A blend of
// unresolved lines is such a point.
std::vector<WidthPoint> consistent_points(const std::function<double(double)>& base,
                                          std::vector<WidthPoint> points);

// Whether `points` agree among themselves on one scale of `base`: their
// chi-square about `base` scaled is one the points can give (three sigma).
// One point always does.
bool one_scale(const std::function<double(double)>& base, const std::vector<WidthPoint>& points);

// Whether `points` agree with `base` within their uncertainties: the scale
// within three of its s.d. of 1 and a chi-square the points can give.
// Empty when they do, else why not, for a warning.
std::string width_disagreement(const std::function<double(double)>& base,
                               const std::vector<WidthPoint>& points);

}  // namespace morvelt::analysis::fit

#endif  // MORVELT_ANALYSIS_FIT_WIDTH_MODEL_H
