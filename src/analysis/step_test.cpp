#include "analysis/step_test.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/step_model.h"
#include "analysis/tuning.h"

namespace morvelt::analysis {

namespace {

// Mean count and channels of centre - half ... centre + half; no channels
// where any is outside the spectrum.
struct Level {
  double mean = 0.0;
  int channels = 0;
};

Level level_at(const Extended& e, int centre, int half) {
  Level l;
  if (centre - half < 0 || centre + half >= e.length) return l;
  double sum = 0.0;
  for (int k = centre - half; k <= centre + half; ++k) sum += e.at(k);
  l.channels = 2 * half + 1;
  l.mean = sum / l.channels;
  return l;
}

// The candidate's counts stand step_clear_z s.d. above the counts
// step_valley FWHM to either side, and by more than those two differ. A
// step's counts, smoothed or not, lie between its two levels, so this is a
// peak whatever the step. Neighbours
// three FWHM away or more leave the valleys between them at the continuum,
// so this decides for the candidates of a peak-dense spectrum too.
bool stands_clear(const Extended& e, double position, double fwhm) {
  const int half = std::max(1, static_cast<int>(std::lround(0.5 * fwhm)));
  const int middle = static_cast<int>(std::lround(position));
  const int reach = static_cast<int>(std::lround(step_valley * fwhm));
  const Level centre = level_at(e, middle, half);
  const Level left = level_at(e, middle - reach, half);
  const Level right = level_at(e, middle + reach, half);
  if (centre.channels == 0 || left.channels == 0 || right.channels == 0) return false;
  const Level& side = left.mean > right.mean ? left : right;
  const double above = centre.mean - side.mean;
  const double variance =
      std::max(centre.mean, 1.0) / centre.channels + std::max(side.mean, 1.0) / side.channels;
  // And higher above them than they differ: the shelf below a Compton edge
  // rises towards the edge, so the edge's top can stand above a near side.
  return above > std::fabs(left.mean - right.mean) &&
         above * above > step_clear_z * step_clear_z * variance;
}

// Some channel within step_fit_reach FWHM holds under step_empty_share of
// the higher side's counts: the counts fall to (almost) nothing there.
bool reaches_cut_off(const Extended& e, double position, double fwhm, double higher_side) {
  const int first = std::max(0, static_cast<int>(std::floor(position - step_fit_reach * fwhm)));
  const int last =
      std::min(e.length - 1, static_cast<int>(std::ceil(position + step_fit_reach * fwhm)));
  for (int k = first; k <= last; ++k) {
    if (e.at(k) < step_empty_share * higher_side) return true;
  }
  return false;
}

// The counts 1.5 to 4 FWHM either side. A step leaves them at different
// levels, which most peaks do not, and a peak stands above them; sides
// holding another candidate are not compared (they may differ: `differ` is
// true), but their levels still bound the continuum there from above.
struct Sides {
  double left = 0.0;
  double right = 0.0;
  bool differ = true;
};

Sides side_levels(const Extended& e, double position, double fwhm,
                  const std::vector<double>& others) {
  Sides out;
  double sum[2] = {0.0, 0.0};
  int count[2] = {0, 0};
  bool neighbour = false;
  for (int side = 0; side < 2; ++side) {
    const double direction = side == 0 ? -1.0 : 1.0;
    for (double o : others) {
      const double d = (o - position) * direction;
      neighbour = neighbour || (d > 0.0 && d < 5.0 * fwhm);
    }
    const int a = static_cast<int>(std::lround(position + direction * 1.5 * fwhm));
    const int b = static_cast<int>(std::lround(position + direction * 4.0 * fwhm));
    for (int k = std::min(a, b); k <= std::max(a, b); ++k) {
      if (k < 0 || k >= e.length) continue;
      sum[side] += e.at(k);
      ++count[side];
    }
  }
  if (count[0] == 0 || count[1] == 0) return out;
  out.left = sum[0] / count[0];
  out.right = sum[1] / count[1];
  if (neighbour) return out;
  const double variance = std::max(sum[0], 1.0) / (static_cast<double>(count[0]) * count[0]) +
                          std::max(sum[1], 1.0) / (static_cast<double>(count[1]) * count[1]);
  const double difference = out.left - out.right;
  out.differ = difference * difference > step_side_z * step_side_z * variance;
  if (!out.differ) return out;
  // A peak standing far above both sides is no step, whatever the slope.
  const int half = std::max(1, static_cast<int>(std::lround(0.5 * fwhm)));
  const Level centre = level_at(e, static_cast<int>(std::lround(position)), half);
  if (centre.channels == 0) return out;
  out.differ =
      centre.mean - 0.5 * (out.left + out.right) < step_standing_out * std::fabs(difference);
  return out;
}

// The verdict of the fits at one position (every rule after the cheap ones);
// `significant` tells whether a step lowered chi-square significantly. By a
// cut-off the comparison of the two models is left out: the threshold's
// own shape is no smoothed step, and it leaves bumps the Gaussian takes.
StepVerdict judge(const StepModel& model, bool near_cut_off, StepFits& fits, bool& significant) {
  StepVerdict v;
  significant = false;
  const ModelFit& peak = model.peak();
  // Where the sides differ, a candidate the counts do not show as a peak
  // even without a step is the bend of the continuum that the wider kernel
  // saw, not a peak.
  if (!(peak.area > step_bend_z * std::sqrt(std::max(peak.area_variance, 0.0)))) {
    v.step = true;
    return v;
  }
  fits = model.fit_steps();
  // Two judgements. First, the plain step of any width: where it lowers
  // chi-square significantly and the Gaussian beside it falls below
  // step_peak_z s.d. or under step_shrink of what it had, the candidate
  // looks like the step.
  const bool plain_step = fits.plain.ok && peak.chi2 - fits.plain.chi2 > step_chi2;
  const bool kept =
      !plain_step ||
      (fits.plain.area > step_peak_z * std::sqrt(std::max(fits.plain.area_variance, 0.0)) &&
       !(peak.area > 0.0 && fits.plain.area < step_shrink * peak.area));
  const bool edge = fits.both.ok && peak.chi2 - fits.both.chi2 > step_chi2;
  significant = plain_step || edge;
  if (!significant) return v;
  // Second, the models of the edge (step and shelf) with and without the
  // Gaussian: it is a peak on the edge where the Gaussian's share of
  // chi-square is step_peak_chi2, weighed against the fit's own chi-square
  // per degree of freedom where that is above one (at high counts the few
  // step shapes tried never fit an edge exactly).
  const double dof = model.dof();
  const double misfit = dof > 0.0 ? std::max(1.0, fits.both.chi2 / dof) : 1.0;
  const bool peak_needed = edge && !near_cut_off && fits.step.ok && fits.both.area > 0.0 &&
                           fits.step.chi2 - fits.both.chi2 > step_peak_chi2 * misfit;
  if (!peak_needed) {
    v.step = !kept;
    if (!v.step) v.step_place = fits.both.ok ? fits.both.place : fits.plain.place;
    return v;
  }
  v.on_step = true;
  v.step_place = fits.both.place;
  v.area = fits.both.area;
  v.area_sd = std::sqrt(std::max(fits.both.area_variance, 0.0));
  return v;
}

}  // namespace

StepVerdict step_verdict(const Extended& e, double position, double fwhm,
                         const std::vector<double>& others) {
  if (!std::isfinite(position) || !(fwhm > 0.0)) return {};
  // A discriminator's cut-off within reach: its threshold rises and falls as
  // the electronics make it, so a bump on it need not be a peak, and the
  // step there may be sharp.
  const Sides sides = side_levels(e, position, fwhm, others);
  const bool near_cut_off = reaches_cut_off(e, position, fwhm, std::max(sides.left, sides.right));
  if (!near_cut_off && stands_clear(e, position, fwhm)) return {};
  if (!sides.differ) return {};
  // A step sharper than the peaks is a discriminator's cut-off, down to
  // (almost) no counts; elsewhere an edge is smoothed by the resolution at
  // least, and a sharp step beside a misplaced Gaussian would pass for one
  // under a peak.
  const bool cut_off = near_cut_off || std::min(sides.left, sides.right) <=
                                           step_cut_off_share * std::max(sides.left, sides.right);
  // The rows' arrays, kept per thread from one candidate to the next.
  thread_local StepScratch scratch;
  // Every model below has the first one's window: it keeps the sums of the
  // steps that do not hold the candidate's Gaussian, the others take them.
  struct Sharing {
    StepScratch& s;
    explicit Sharing(StepScratch& scratch) : s(scratch) { s.share = StepScratch::Share::keep; }
    Sharing(const Sharing&) = delete;
    Sharing& operator=(const Sharing&) = delete;
    ~Sharing() {
      s.share = StepScratch::Share::none;
      s.kept = false;
    }
  } sharing(scratch);
  StepVerdict v;
  bool grid = true;
  ModelFit best_both;
  double best_at = position;
  {
    const StepModel model(e, position, position, fwhm, others, cut_off, scratch);
    if (!model.usable()) return {};
    // Beside neighbours no other model of this window follows (below), so
    // there is nothing to keep.
    if (model.neighbours() > 0) scratch.share = StepScratch::Share::none;
    StepFits fits;
    bool significant = false;
    v = judge(model, near_cut_off, fits, significant);
    // The peak is sought further only with no neighbour in reach: beside
    // neighbours their Gaussians, held where the search put them, share the
    // misfit.
    if (!significant || model.neighbours() > 0) return v;
    // A candidate judged a peak is placed with the edge from where it is; a
    // step is sought over the whole grid.
    grid = v.step;
    best_both = fits.both;
  }
  scratch.share = StepScratch::Share::take;
  if (grid) {
    // A significant step: the filter's minimum may sit on its shoulder, off
    // a peak on it, and a sharp step beside a misplaced Gaussian can mimic a
    // smooth one under a peak. The peak is sought over the window's grid of
    // places (each with every step), then between them with the best step
    // held, and judged where it fits best.
    double best_chi2 = std::numeric_limits<double>::infinity();
    best_both = ModelFit{};
    for (int m = -step_peak_places; m <= step_peak_places; ++m) {
      const double at = position + m * step_peak_spacing * fwhm;
      const StepModel model(e, position, at, fwhm, others, cut_off, scratch);
      if (!model.usable()) continue;
      const StepFits fits = model.fit_steps();
      if (fits.both.ok && fits.both.area > 0.0 && fits.both.chi2 < best_chi2) {
        best_chi2 = fits.both.chi2;
        best_at = at;
        best_both = fits.both;
      }
    }
  }
  if (!best_both.ok) return v;
  double refined = best_at;
  {
    const StepModel model(e, position, best_at, fwhm, others, cut_off, scratch);
    if (model.usable()) refined = model.best_position(best_both);
  }
  const StepModel model(e, position, refined, fwhm, others, cut_off, scratch);
  if (!model.usable()) return v;
  StepFits fits;
  bool significant = false;
  StepVerdict moved = judge(model, near_cut_off, fits, significant);
  if (!moved.on_step) return v;
  moved.position = refined;
  return moved;
}

}  // namespace morvelt::analysis
