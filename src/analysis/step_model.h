// The models the step test compares, fitted to the counts within
// step_fit_reach FWHM of a candidate by weighted least squares (weights one
// over the counts): a quadratic continuum with a Gaussian for each
// neighbouring candidate, and on it
//
//   peak        the candidate's Gaussian (the local FWHM), no step
//   step        a smoothed step, no Gaussian for the candidate
//   both        the step and the candidate's Gaussian
//
// The step is 0.5 erfc((channel - place) / (sqrt 2 width)): as wide as the
// peaks (a Compton edge is the peaks' resolution over a sharp edge), three
// or six times as wide (an edge or a cut-off that rises over several
// widths), and sharp (a discriminator's cut-off: where asked, or where the
// counts demand it with the candidate's Gaussian beside it), at every place
// within step_reach FWHM of the candidate, half a standard deviation of the
// peaks apart. Each model keeps its best step.
#ifndef MORVELT_ANALYSIS_STEP_MODEL_H
#define MORVELT_ANALYSIS_STEP_MODEL_H

#include <cstddef>
#include <vector>

#include "analysis/extension.h"
#include "analysis/tuning.h"

namespace morvelt::analysis {

// Chi-square and the candidate's Gaussian (its area, since each Gaussian
// column is a unit area's channel integrals) of one fitted model.
struct ModelFit {
  bool ok = false;
  double chi2 = 0.0;
  double area = 0.0;
  double area_variance = 0.0;
  double place = 0.0;  // the step's, where the model has one
  double width = 0.0;
};

struct StepFits {
  ModelFit step;   // the best edge (step and shelf) alone
  ModelFit both;   // the best edge with the candidate's Gaussian
  ModelFit plain;  // the best plain step (no shelf, any width) with the Gaussian
};

// The columns of the models: the continuum's three, the candidate, the
// neighbours; a step is a shelf's level and its slope (EdgeSums).
// The columns of a solved fit: those, and room for the step and its ramp.
inline constexpr std::size_t step_max_columns = 6 + step_max_neighbours;

// A Compton edge is a shelf that rises towards its edge, smoothed by the
// resolution: with the step s (the shelf's level) goes the smoothed ramp
// r = u s - w phi(u / w) of the shelf's slope (u the distance from the
// place, w the step's width, phi the normal density; r in FWHM). The fits
// border both columns on; these are their sums with the rows.
struct EdgeSums {
  double cs[step_max_columns];  // X'Ws
  double cr[step_max_columns];  // X'Wr
  double ss;
  double sr;
  double rr;
  double sy;
  double ry;
};

// What one fitted model without its step column leaves for the step to be
// bordered on: the solution and the inverse of its normal equations.
struct BaseFit {
  bool ok = false;
  double chi2 = 0.0;
  double beta[step_max_columns] = {};
  double inverse[step_max_columns][step_max_columns] = {};
};

// The rows of the window, kept from one candidate to the next by whoever
// runs the test (one per thread): the columns per row, and the weighted
// columns with the weighted counts and the weight (what the step column is
// multiplied into); the step's sums per place.
struct StepScratch {
  std::vector<double> columns;
  std::vector<double> weighted;
  std::vector<double> sums;
  std::vector<double> step_at;
  std::vector<double> ramp;           // per place: the ramp's sums, as kept_ramp
  std::vector<double> peak_prefix;    // the candidate's weighted column's running sums
  std::vector<double> position_rows;  // best_position's weighted rows
  // The models of one window (step_verdict tries the candidate's Gaussian
  // at many places in it) share every sum of the steps but the candidate's
  // own: with `share` keep, fit_steps keeps them; with take, it takes them
  // where kept and sums the candidate's column alone, the same bits.
  enum class Share { none, keep, take };
  Share share = Share::none;
  bool kept = false;
  std::vector<double> kept_sums;  // per step width: the step's sums, as `sums`
  std::vector<double> kept_ramp;  // per width and place: the ramp's X'Wr, r'Wy, r'Wr, s'Wr
  std::vector<double> kept_rows;  // per width, place and row: the step's and the ramp's values
  ModelFit kept_step[2];          // the best steps alone, smooth and sharp
};

class StepModel {
 public:
  // The window about `position` (the candidate's) and its rows, with the
  // candidate's Gaussian at `peak_at`; of `others` (positions) those within
  // reach are the neighbours, the nearest step_max_neighbours of them.
  // usable() is false where the window is too short or a system singular.
  // Models of one window and other peak places have comparable chi-square.
  StepModel(const Extended& e, double position, double peak_at, double fwhm,
            const std::vector<double>& others, bool sharp, StepScratch& scratch);

  bool usable() const { return peak_.ok; }
  std::size_t neighbours() const { return columns_ > 4 ? columns_ - 4 : 0; }
  // Degrees of freedom of the model with both: the rows less its columns
  // (the continuum, the neighbours, the candidate, the step's level, slope
  // and place).
  double dof() const { return static_cast<double>(rows_) - static_cast<double>(columns_ + 3); }
  // The model without a step (cheap: the rows are summed already).
  const ModelFit& peak() const { return peak_; }
  // Every step place and width tried, for both models with a step.
  StepFits fit_steps() const;
  // The peak's place that fits best with the step of `both` held where it
  // is, within one FWHM of peak_at, to a tenth of a FWHM (then between the
  // grid's points by a parabola).
  double best_position(const ModelFit& both) const;

 private:
  // The step (and its shelf) on the continuum and neighbours alone.
  ModelFit step_alone(const EdgeSums& e) const;

  const Extended& e_;
  StepScratch& scratch_;
  double position_;
  double peak_at_;
  double fwhm_;
  double sigma_;
  bool sharp_;
  int first_ = 0;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;  // of the peak model: 4 and the neighbours
  double near_[step_max_neighbours] = {};
  BaseFit with_peak_;     // continuum, neighbours, the candidate
  BaseFit without_peak_;  // continuum, neighbours
  ModelFit peak_;
};

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_MODEL_H
