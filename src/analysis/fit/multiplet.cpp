#include "analysis/fit/multiplet.h"

#include <algorithm>
#include <cmath>

namespace morvelt::analysis::fit {

namespace {

struct Trial {
  Member member[max_members];
  int origin[max_members];
  int count = 0;

  void remove(int k) {
    for (int i = k; i + 1 < count; ++i) {
      member[i] = member[i + 1];
      origin[i] = origin[i + 1];
    }
    --count;
  }
  void add(const Member& m) {
    // Kept in position order.
    int at = count;
    while (at > 0 && member[at - 1].position > m.position) {
      member[at] = member[at - 1];
      origin[at] = origin[at - 1];
      --at;
    }
    member[at] = m;
    origin[at] = -1;
    ++count;
  }
};

// The fitted members as the next fit's start.
Trial from_fit(const RegionFit& fit, const Trial& before) {
  Trial t = before;
  for (int k = 0; k < t.count; ++k) t.member[k] = {fit.member[k].area, fit.member[k].position};
  return t;
}

double significance_of(const MemberFit& m) { return m.area_sd > 0.0 ? m.area / m.area_sd : 0.0; }

// The member to drop without a test: one whose area is not even one
// standard deviation, or that sits on another (the weaker of the two); -1
// for none.
int unsupported_member(const RegionFit& fit) {
  int weakest = -1;
  for (int k = 0; k < fit.members; ++k) {
    if (significance_of(fit.member[k]) < 1.0 &&
        (weakest < 0 || fit.member[k].area < fit.member[weakest].area)) {
      weakest = k;
    }
  }
  if (weakest >= 0) return weakest;
  for (int k = 0; k + 1 < fit.members; ++k) {
    if (std::fabs(fit.member[k + 1].position - fit.member[k].position) <
        merged_members * fit.member[k].fwhm) {
      return fit.member[k].area < fit.member[k + 1].area ? k : k + 1;
    }
  }
  return -1;
}

// Where the residuals over a window of about one FWHM are most positive, in
// standard deviations of the model there; false when nowhere above
// residual_trigger.
bool residual_peak(const double* counts, const RegionModel& m, const RegionFit& fit,
                   FitScratch& scratch, Member& candidate) {
  const int half = std::max(1, static_cast<int>(std::lround(0.5 * fit.member[0].fwhm)));
  std::vector<double>& mu = scratch.model;
  mu.resize(static_cast<std::size_t>(m.count));
  for (int j = 0; j < m.count; ++j)
    mu[static_cast<std::size_t>(j)] = model_counts(m, fit, m.first + j);
  double best = residual_trigger;
  bool found = false;
  for (int c = m.first + half; c + half < m.first + m.count; ++c) {
    double excess = 0.0;
    double expected = 0.0;
    for (int i = c - half; i <= c + half; ++i) {
      const double model = mu[static_cast<std::size_t>(i - m.first)];
      excess += counts[i] - model;
      expected += model;
    }
    if (!(expected > 0.0)) continue;
    const double z = excess / std::sqrt(expected);
    bool clear = true;
    for (int k = 0; k < fit.members; ++k) {
      clear = clear && std::fabs(fit.member[k].position - c) >= merged_members * fit.member[k].fwhm;
    }
    if (clear && z > best) {
      best = z;
      // A Gaussian holds about 76 % of its area within one FWHM.
      candidate = {excess / 0.76, static_cast<double>(c)};
      found = true;
    }
  }
  return found;
}

}  // namespace

// The score test of a tail at each length a fit can reach
// (min_tail_length to max_tail_length FWHM, doubling), one Newton step from
// no tail, predicts a saving of (fraction / s.d.)^2 there. A tailed fit
// costs a dozen plain ones, and most regions that misfit (a chain of lines,
// a neighbour outside the window) have no tail at all. Where the test
// cannot tell (a tail held already, a step in the continuum, no step
// solved) the trial is made.
bool tail_may_save(const double* counts, const RegionModel& model, const RegionFit& fit,
                   FitScratch& scratch) {
  if (model.tail || model.step) return true;
  for (int j = 0; min_tail_length * std::ldexp(1.0, j) <= max_tail_length; ++j) {
    const double length = min_tail_length * std::ldexp(1.0, j) * fit.fwhm;
    const TailEvidence e = tail_evidence(counts, model, fit, length, 0.0, scratch);
    if (!e.ok) return true;
    if (e.fraction > 0.0 &&
        (e.fraction / e.fraction_sd) * (e.fraction / e.fraction_sd) >= tail_screen_deviance) {
      return true;
    }
  }
  return false;
}

MultipletFit fit_multiplet(const double* counts, const RegionModel& model, const Member* start,
                           int members, bool decide, FitScratch& scratch, const RegionFit* first,
                           bool may_add) {
  MultipletFit out;
  Trial trial;
  trial.count = std::min(members, max_members);
  for (int k = 0; k < trial.count; ++k) {
    trial.member[k] = start[k];
    trial.origin[k] = k;
  }
  RegionFit fit =
      first != nullptr ? *first : fit_region(counts, model, trial.member, trial.count, scratch);
  if (decide) {
    // Unsupported members first, then the close ones the counts do not need.
    for (;;) {
      if (!fit.ok || trial.count < 2) break;
      const int drop = unsupported_member(fit);
      if (drop >= 0) {
        Trial fewer = from_fit(fit, trial);
        fewer.remove(drop);
        const RegionFit refit = fit_region(counts, model, fewer.member, fewer.count, scratch);
        if (!refit.ok) break;
        trial = fewer;
        fit = refit;
        ++out.removed;
        continue;
      }
      int best = -1;
      RegionFit best_fit;
      double best_rise = located_member_deviance;
      for (int k = 0; k < fit.members; ++k) {
        const bool close =
            (k > 0 && fit.member[k].position - fit.member[k - 1].position <
                          close_members * fit.member[k].fwhm) ||
            (k + 1 < fit.members && fit.member[k + 1].position - fit.member[k].position <
                                        close_members * fit.member[k].fwhm);
        if (!close) continue;
        Trial fewer = from_fit(fit, trial);
        fewer.remove(k);
        const RegionFit refit = fit_region(counts, model, fewer.member, fewer.count, scratch);
        if (refit.ok && refit.objective - fit.objective < best_rise) {
          best_rise = refit.objective - fit.objective;
          best = k;
          best_fit = refit;
        }
      }
      if (best < 0) break;
      trial = from_fit(fit, trial);
      trial.remove(best);
      fit = best_fit;
      ++out.removed;
    }
    // A tail before any member is added: otherwise the tail is taken for a
    // small peak on the low side.
    RegionModel current = model;
    // Strength by counting statistics alone: a misfit's chi-square widens
    // the stated s.d., and a tail is such a misfit.
    const double unscaled = fit.ok ? std::sqrt(std::max(1.0, fit.chi2_reduced())) : 1.0;
    double strongest = 0.0;
    for (int k = 0; k < fit.members; ++k) {
      strongest = std::max(strongest, unscaled * significance_of(fit.member[k]));
    }
    // Only where the residuals say so: a chi-square two s.d. above what
    // counting statistics give.
    const bool misfit =
        fit.ok && fit.dof > 0 && fit.chi2_reduced() > 1.0 + 2.0 * std::sqrt(2.0 / fit.dof);
    if (misfit && strongest >= tail_significance) {
      RegionModel tailed = model;
      tailed.tail = true;
      tailed.tail_length = tail_length_fwhm * model.width_prior;
      const Trial same = from_fit(fit, trial);
      RegionFit refit;  // not ok: no tail where the score test rules one out
      if (tail_may_save(counts, model, fit, scratch)) {
        refit = fit_region(counts, tailed, same.member, same.count, scratch);
      }
      // A weak line just below a strong one is a misfit too, which a tail
      // can mimic: the tail stays unless one member more (two parameters,
      // as the tail's) fits better by width_deviance.
      bool blend = false;
      if (refit.ok && fit.deviance - refit.deviance >= width_deviance) {
        Member candidate{};
        if (residual_peak(counts, model, fit, scratch, candidate) && same.count < max_members) {
          Trial more = same;
          more.add(candidate);
          const RegionFit other = fit_region(counts, model, more.member, more.count, scratch);
          blend = other.ok && other.deviance + width_deviance < refit.deviance;
        }
      }
      if (refit.ok && !blend && fit.deviance - refit.deviance >= width_deviance) {
        fit = refit;
        current = tailed;
        out.tail = true;
        out.tail_length = tailed.tail_length;
      }
    }
    // The search may have taken the tail for peaks already: weaker members
    // within close_members FWHM below a strong one. The tail instead of
    // them when the information criterion prefers it (two parameters
    // against two per member).
    int strong_member = -1;
    for (int k = 0; k < fit.members; ++k) {
      if (unscaled * significance_of(fit.member[k]) >= tail_significance &&
          (strong_member < 0 || fit.member[k].area > fit.member[strong_member].area)) {
        strong_member = k;
      }
    }
    if (fit.ok && !out.tail && strong_member >= 0) {
      const MemberFit& top = fit.member[strong_member];
      Trial fewer = from_fit(fit, trial);
      int dropped = 0;
      for (int k = fit.members - 1; k >= 0; --k) {
        const MemberFit& q = fit.member[k];
        if (k != strong_member && q.position < top.position &&
            top.position - q.position < close_members * top.fwhm &&
            q.area < tail_share * top.area) {
          fewer.remove(k);
          ++dropped;
        }
      }
      if (dropped > 0) {
        RegionModel tailed = model;
        tailed.tail = true;
        tailed.tail_length = tail_length_fwhm * model.width_prior;
        const RegionFit refit = fit_region(counts, tailed, fewer.member, fewer.count, scratch);
        if (refit.ok && refit.deviance + 4.0 <= fit.deviance + 4.0 * dropped) {
          trial = fewer;
          fit = refit;
          current = tailed;
          out.tail = true;
          out.tail_length = tailed.tail_length;
          out.removed += dropped;
        }
      }
    }
    RegionModel free_model = current;
    free_model.width_prior_sd = free_width_sd * current.width_prior;
    RegionFit free_fit;
    for (int a = 0; may_add && a < max_additions && fit.ok && trial.count < max_members; ++a) {
      Member candidate{};
      Trial more = from_fit(fit, trial);
      bool split = false;
      if (residual_peak(counts, current, fit, scratch, candidate)) {
        more.add(candidate);
      } else if (fit.fwhm - current.width_prior > own_width_pull * current.width_prior_sd) {
        // A blend the width stretched over leaves no residual: the widest
        // stretch is split, the strongest member into two a third of the
        // width either side of it.
        int strong = 0;
        for (int k = 1; k < fit.members; ++k) {
          if (fit.member[k].area > fit.member[strong].area) strong = k;
        }
        const MemberFit& top = fit.member[strong];
        more.member[strong] = {0.5 * top.area, top.position - split_offset * current.width_prior};
        more.add({0.5 * top.area, top.position + split_offset * current.width_prior});
        split = true;
      } else {
        break;
      }
      const RegionFit refit = fit_region(counts, current, more.member, more.count, scratch);
      if (!refit.ok || fit.objective - refit.objective < member_deviance) break;
      int added = 0;
      while (more.origin[added] >= 0) ++added;
      if (significance_of(refit.member[added]) < member_significance ||
          unsupported_member(refit) >= 0) {
        break;
      }
      if (split && current.width_prior_sd >= loose_width * current.width_prior) {
        // A line wider than the law fits as well as a blend does: the
        // blend must fit better than the same members with the width left
        // free, by the information criterion's price of its two parameters.
        const Trial same = from_fit(fit, trial);
        const RegionFit wide = fit_region(counts, free_model, same.member, same.count, scratch);
        if (wide.ok && wide.deviance - refit.deviance < split_deviance) break;
      }
      trial = more;
      fit = refit;
      ++out.added;
    }
    // Only a width the prior pulled hard can be one the data demand.
    const bool pulled =
        fit.ok && std::fabs(fit.fwhm - model.width_prior) > own_width_pull * model.width_prior_sd;
    if (out.added == 0 && pulled) {
      const Trial same = from_fit(fit, trial);
      free_fit = fit_region(counts, free_model, same.member, same.count, scratch);
      if (free_fit.ok && fit.deviance - free_fit.deviance >= width_deviance) {
        fit = free_fit;
        out.own_width = true;
      }
    }
  }
  out.fit = fit;
  for (int k = 0; k < trial.count; ++k) out.origin[k] = trial.origin[k];
  return out;
}

}  // namespace morvelt::analysis::fit
