// What a gamma lab does next with the peaks: an energy calibration from lines
// known to be in the spectrum, detection limits where a line is not found,
// and peak areas corrected by a background measurement. All work on a
// search's fitted peaks (find_peaks) and its width model (Analysis::width);
// none changes the search.
#ifndef MORVELT_LAB_HPP
#define MORVELT_LAB_HPP

#include <stdexcept>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt/spectrum.hpp"

namespace morvelt {

// One gamma or X-ray line: its energy and emission probability per decay,
// each with its standard uncertainty.
struct GammaLine {
  double energy_kev;
  double energy_sd_kev;
  double intensity;     // emission probability per decay of the parent, e.g. 0.8499
  double intensity_sd;  // its standard uncertainty
  std::string emitter;  // the decaying nuclide, e.g. "Tl-208" in the Th-232 chain
};

// A calibration source from the built-in table (src/analysis/lab/nuclides.cpp
// names the evaluation its values come from).
struct Nuclide {
  std::string name;              // "Cs-137", "Eu-152", "Th-232" (the chain), ...
  std::vector<GammaLine> lines;  // ascending energy
};

// The table's sources, in the table's order.
const std::vector<Nuclide>& calibration_nuclides();
// The source named `name` (case and the hyphen ignored: "cs137", "Cs-137");
// throws ArgumentError("source", ...) listing the known names otherwise.
const Nuclide& find_nuclide(const std::string& name);

// How to match lines to peaks and fit the calibration.
struct CalibrationOptions {
  // Polynomial terms: 0 chooses (a quadratic only with quadratic_min_lines
  // matched lines, a cubic only where the lines demand one: docs/lab.md),
  // 2 a straight line, 3 a quadratic.
  int terms = 0;
  // keV at channel 0, held where only one line of a named source can be
  // matched (a Cs-137 spectrum whose X-rays are below the threshold): the
  // gain then comes from that line alone. Zero, or the file's own offset.
  double offset_kev = 0.0;
};

// A known line and the peak it was matched to.
struct MatchedLine {
  GammaLine line;
  int peak = -1;  // index into the Analysis::peaks searched
  // Where the calibration places the peak: the maximum of its fitted shape
  // (with a low-energy tail, not the Gaussian part's centre, Peak::position),
  // the file's channel numbering; and its s.d.
  double position = 0.0;
  double position_sd = 0.0;
  double energy_kev = 0.0;    // the calibration at the peak's position
  double residual_kev = 0.0;  // energy_kev - line.energy_kev
};

// An energy calibration fitted to matched lines.
struct LineCalibration {
  EnergyCalibration energy;  // E(x) = c[0] + c[1] x (+ c[2] x^2 + c[3] x^3), x the file's channel
  // The coefficients' covariance, terms x terms, row major (keV^2, ...);
  // scaled by chi2_reduced where that is above one.
  std::vector<double> covariance;
  double chi2_reduced = 0.0;          // weighted residuals' chi-square per degree of freedom
  int dof = 0;                        // matched lines - terms
  std::vector<MatchedLine> matched;   // ascending energy
  std::vector<GammaLine> unmatched;   // lines in the calibrated range no peak was found for
  std::vector<std::string> warnings;  // what the caller should know, one line each

  double energy_sd(double channel) const;  // s.d. of the calibration's energy at `channel`
  double max_abs_residual_kev() const;     // over the matched lines
};

// Matches the `given` lines to the reported peaks of `analysis` and fits E(channel) to
// them. The spectrum's own calibration is never used, so a wrong or missing
// one does not matter: pairings of two strong lines with two peaks propose a
// straight line, each is scored by how many other lines then land on a peak,
// and the best is refined by weighted fits (weights from the peaks' position
// s.d. and the lines' energy uncertainty). A named source whose pairings
// all fail may still calibrate from its strongest line alone, on the
// spectrum's largest peak, with CalibrationOptions::offset_kev held (a
// warning says so). Throws CalibrationError when the lines do not fit the
// peaks: too few peaks, a source's strong lines without a peak, the matched
// peaks' areas inconsistent with the lines' emission probabilities, a large
// peak left between the matched ones, or channels spread over more energy
// than a gamma spectrum covers (docs/lab.md states each rule).
LineCalibration calibrate(const Analysis& analysis, const std::vector<GammaLine>& given,
                          const CalibrationOptions& options = {});
// Lines named by energy alone (keV), all of equal weight.
std::vector<GammaLine> lines_at(const std::vector<double>& energies_kev);

// The lines do not match the peaks well enough to calibrate.
class CalibrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At one energy asked for: the peak found there, or Currie's limits.
struct DetectionLimit {
  double energy_kev = 0.0;  // as asked for
  double channel = 0.0;     // where the calibration puts it, the file's numbering
  double fwhm = 0.0;        // the width model's FWHM there, channels
  bool found = false;       // a reported peak within the match reach
  int peak = -1;            // its index into Analysis::peaks, when found
  double area = 0.0;        // found: its net area and s.d.; NaN otherwise
  double area_sd = 0.0;
  // The window the peak would occupy (the file's numbering, both included),
  // the continuum counts under it and their variance, from the side windows.
  int first = 0;
  int last = 0;
  double continuum = 0.0;
  double continuum_variance = 0.0;
  // Currie's critical limit and detection limit as full-peak areas (counts),
  // and per second of live time (NaN without one).
  double critical_limit = 0.0;
  double detection_limit = 0.0;
  double critical_limit_cps = 0.0;
  double detection_limit_cps = 0.0;
  double area_cps = 0.0;
  double area_cps_sd = 0.0;
};

// One row per energy (keV), for the spectrum that `analysis` was searched on.
// The energy calibration is the spectrum's (SpectrumView::energy), which must
// be usable; the critical limit is taken at the search's sigma, so a peak at
// it would just be reported. Throws ArgumentError for an energy outside the
// spectrum or without a calibration.
std::vector<DetectionLimit> detection_limits(const SpectrumView& spectrum, const Analysis& analysis,
                                             const std::vector<double>& energies_kev);

// One sample peak with the background's contribution taken off.
struct CorrectedPeak {
  int peak = -1;                     // index into the sample's Analysis::peaks
  int background_peak = -1;          // the background's peak matched to it, -1 when none
  double area = 0.0, area_sd = 0.0;  // the sample's
  double background_area = 0.0, background_area_sd = 0.0;  // scaled by the live-time ratio
  double net_area = 0.0, net_area_sd = 0.0;          // area - background_area, sds in quadrature
  double net_rate_cps = 0.0, net_rate_cps_sd = 0.0;  // over the sample's live time
};

// A background peak that no sample peak matches.
struct BackgroundLine {
  int background_peak = -1;
  double position = 0.0;             // the background's file numbering
  double energy_kev = 0.0;           // NaN when uncalibrated
  double area = 0.0, area_sd = 0.0;  // scaled by the live-time ratio
};

struct BackgroundCorrection {
  double live_time_ratio = 0.0;      // sample live time / background live time
  std::vector<CorrectedPeak> peaks;  // one per sample peak, in the sample's order
  std::vector<BackgroundLine> background_only;
  std::vector<std::string> warnings;
};

// Peak background correction: each peak of the sample loses the counts the
// same line gives in a background measured on the same detector, scaled by
// the ratio of live times. Both spectra hold raw counts (this is not a
// subtraction of spectra) and each was searched on its own (`*_peaks`). A
// sample peak is matched to the nearest reported background peak within
// background_reach of its FWHM, by energy when both spectra are calibrated,
// else by channel; with no background peak there, the background's counts
// in the window the peak occupies are measured instead (as detection_limits
// measures its continuum), so that a weak line is not taken as zero (NaN,
// with a warning, outside the background's spectrum). The live times'
// uncertainty is taken as zero. Throws ArgumentError("background",
// ...) when either spectrum has no live time, or when the channel counts
// differ and the lines cannot be matched by energy.
BackgroundCorrection correct_background(const SpectrumView& sample, const Analysis& sample_peaks,
                                        const SpectrumView& background,
                                        const Analysis& background_peaks);
// correct_background's refusals, for front ends to report before any search.
void check_background(const SpectrumView& sample, const SpectrumView& background);

}  // namespace morvelt

#endif  // MORVELT_LAB_HPP
