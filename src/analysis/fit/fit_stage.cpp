#include "analysis/fit/fit_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/fit/multiplet.h"
#include "analysis/fit/region_fit.h"
#include "analysis/fit/width_model.h"
#include "analysis/tuning.h"
#include "analysis/width_law_covariance.h"

namespace morvelt::analysis::fit {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

struct Span {
  int first;
  int last;
  std::vector<int> members;  // indices into located, ascending: the core and its guests
  int core_from;             // the core: located indices core_from ... core_to
  int core_to;
  int own_first;  // the channels this region reports (its fitted curve, added members)
  int own_last;
  bool continues = false;  // a cluster past the previous one's max_members

  bool guest(int k) const { return k < core_from || k > core_to; }
};

double fwhm_of(const Candidate& l, const WidthPlan& plan) {
  const double f = plan.fwhm_at(l.position);
  return std::isfinite(f) && f > 0.0 ? f : l.fwhm;
}

bool plannable(const Candidate& l, double f) {
  return std::isfinite(l.position) && std::isfinite(f) && f > 0.0;
}

// Clusters: windows of region_reach FWHM either side of each peak; touching
// windows make one cluster, up to max_members peaks. The width's first pass
// fits these: a line counts as isolated only where nothing else is within
// reach of its window.
std::vector<Span> plan_clusters(const std::vector<Candidate>& located, int length,
                                const WidthPlan& plan) {
  std::vector<Span> spans;
  for (std::size_t k = 0; k < located.size(); ++k) {
    const Candidate& l = located[k];
    const double f = fwhm_of(l, plan);
    if (!plannable(l, f)) continue;
    const double reach = std::clamp(region_reach * f, 3.0, static_cast<double>(length));
    const int first = std::max(0, static_cast<int>(std::floor(l.position - reach)));
    const int last = std::min(length - 1, static_cast<int>(std::ceil(l.position + reach)));
    const int at = static_cast<int>(k);
    // A step and a line beside it apart, as in plan_regions.
    const bool step_apart =
        !spans.empty() &&
        (l.flag == Flag::step) !=
            (located[static_cast<std::size_t>(spans.back().members.back())].flag == Flag::step) &&
        static_cast<double>(spans.back().last + 1) < l.position - f;
    // Peaks region_apart FWHM or more apart hardly share a count: fitted
    // apart, their windows split halfway. A chain of them in one region
    // holds a continuum no parabola follows and one width for all.
    const double previous =
        spans.empty() ? 0.0
                      : located[static_cast<std::size_t>(spans.back().members.back())].position;
    const bool far_apart = !spans.empty() && l.position - previous >= region_apart * f;
    if (step_apart && first <= spans.back().last) {
      spans.push_back({spans.back().last + 1, last, {at}, at, at, spans.back().last + 1, last});
    } else if (far_apart && first <= spans.back().last) {
      Span& back = spans.back();
      back.last = std::max(back.first, static_cast<int>(std::floor(0.5 * (previous + l.position))));
      back.own_last = back.last;
      const int from = back.last + 1;
      spans.push_back({from, last, {at}, at, at, from, last});
    } else if (!spans.empty() && first <= spans.back().last + 1) {
      Span& back = spans.back();
      if (static_cast<int>(back.members.size()) < max_members) {
        back.last = std::max(back.last, last);
        back.own_last = back.last;
        back.members.push_back(at);
        back.core_to = at;
      } else {
        spans.push_back({first, last, {at}, at, at, first, last, true});
      }
    } else {
      spans.push_back({first, last, {at}, at, at, first, last});
    }
  }
  return spans;
}

// Regions: a cluster of up to max_cluster_members peaks is one region. A
// longer one (a chain of lines a few FWHM apart, as in a dense spectrum) is
// split into cores: runs of peaks less than `chain_gap` FWHM apart, up to
// max_core_members, each with a window of region_reach FWHM beyond its
// outer peaks. A core takes as guests the cluster's neighbours whose bodies
// (`guest_reach` FWHM) reach into its window: they are fitted with it, so
// their counts are modelled, but their own core reports them. Regions so
// stay small, and the fit is linear in peaks.
std::vector<Span> plan_regions(const std::vector<Candidate>& located, int length,
                               const WidthPlan& plan, const std::vector<Span>& clusters) {
  std::vector<Span> spans;
  auto fwhm = [&](int k) { return fwhm_of(located[static_cast<std::size_t>(k)], plan); };
  auto position = [&](int k) { return located[static_cast<std::size_t>(k)].position; };
  for (std::size_t c0 = 0; c0 < clusters.size();) {
    // A chain: a cluster and those that continue it.
    std::size_t c1 = c0 + 1;
    while (c1 < clusters.size() && clusters[c1].continues) ++c1;
    const Span& head = clusters[c0];
    if (c1 == c0 + 1 && static_cast<int>(head.members.size()) <= max_cluster_members) {
      spans.push_back(head);
      ++c0;
      continue;
    }
    Span cluster = head;
    for (std::size_t c = c0 + 1; c < c1; ++c) {
      cluster.last = std::max(cluster.last, clusters[c].last);
      cluster.members.insert(cluster.members.end(), clusters[c].members.begin(),
                             clusters[c].members.end());
    }
    c0 = c1;
    const std::vector<int>& all = cluster.members;
    const auto begin = spans.size();
    std::vector<std::size_t> core_begin;  // per core, its first index into `all`
    for (std::size_t i = 0; i < all.size(); ++i) {
      const int k = all[i];
      const double f = fwhm(k);
      const double reach = std::clamp(region_reach * f, 3.0, static_cast<double>(length));
      const int first = std::max(cluster.first, static_cast<int>(std::floor(position(k) - reach)));
      const int last = std::min(cluster.last, static_cast<int>(std::ceil(position(k) + reach)));
      if (i > 0) {
        Span& back = spans.back();
        const bool chained = position(k) - position(all[i - 1]) < chain_gap * f;
        if (chained && back.core_to - back.core_from + 1 < max_core_members) {
          back.last = std::max(back.last, last);
          back.own_last = back.last;
          back.core_to = k;
          continue;
        }
      }
      spans.push_back({first, last, {}, k, k, first, last});
      core_begin.push_back(i);
    }
    for (std::size_t c = begin; c < spans.size(); ++c) {
      Span& s = spans[c];
      const std::size_t from = core_begin[c - begin];
      std::size_t to = from;
      while (to + 1 < all.size() && all[to + 1] <= s.core_to) ++to;
      // Guests on either side, nearest first, while the members fit.
      std::size_t left = from;
      std::size_t right = to;
      int members = static_cast<int>(to - from + 1);
      while (left > 0 && members < max_members &&
             position(all[left - 1]) + guest_reach * fwhm(all[left - 1]) >= s.first) {
        --left;
        ++members;
      }
      while (right + 1 < all.size() && members < max_members &&
             position(all[right + 1]) - guest_reach * fwhm(all[right + 1]) <= s.last) {
        ++right;
        ++members;
      }
      s.members.assign(all.begin() + static_cast<std::ptrdiff_t>(left),
                       all.begin() + static_cast<std::ptrdiff_t>(right) + 1);
      // A guest is fitted with the core, so the window holds its body: a
      // wide guest whose body only reaches in would otherwise sit outside
      // the window and fail the fit.
      for (std::size_t g = left; g <= right; ++g) {
        const int k = all[g];
        const double body = guest_reach * fwhm(k);
        s.first = std::min(
            s.first, std::max(cluster.first, static_cast<int>(std::floor(position(k) - body))));
        s.last = std::max(s.last,
                          std::min(cluster.last, static_cast<int>(std::ceil(position(k) + body))));
      }
      // The channels between a core and its neighbour are split at the
      // middle: each side reports its own half.
      if (from > 0) {
        const double mid = 0.5 * (position(all[from - 1]) + position(all[from]));
        s.own_first = std::max(s.first, static_cast<int>(std::floor(mid)) + 1);
      }
      if (to + 1 < all.size()) {
        const double mid = 0.5 * (position(all[to]) + position(all[to + 1]));
        s.own_last = std::min(s.last, static_cast<int>(std::floor(mid)));
      }
    }
  }
  return spans;
}

double member_start_area(const double* counts, const Candidate& l, double fwhm, int length) {
  if (std::isfinite(l.area) && l.area > 0.0) return l.area;
  const int at = std::clamp(static_cast<int>(std::lround(l.position)), 0, length - 1);
  // Height times FWHM is 94 % of a Gaussian's area.
  return std::max(1.0, 1.0645 * fwhm * 0.5 * counts[at]);
}

RegionModel model_for(const Span& s, double width, double width_sd,
                      const std::function<double(double)>& fwhm_at) {
  RegionModel m;
  m.first = s.first;
  m.count = s.last - s.first + 1;
  const double h = std::max(1.0, m.half());
  const double below = fwhm_at(m.centre() - h);
  const double above = fwhm_at(m.centre() + h);
  const double at = fwhm_at(m.centre());
  if (std::isfinite(below) && std::isfinite(above) && at > 0.0 && below > 0.0) {
    m.width_slope = (above - below) / (2.0 * h * at);
  }
  m.continuum_terms = m.count >= quadratic_region * width ? 3 : 2;
  m.width_prior = width;
  m.width_prior_sd = width_sd;
  return m;
}

// Counting statistics alone would give a chi-square per degree of freedom
// below this at three sigma.
double acceptable_chi2(int dof) { return 1.0 + 3.0 * std::sqrt(2.0 / dof); }

// A continuum whose straight line changes by steep_continuum of its level
// across the region's half (or that failed) is fitted as an exponential too,
// and of the two, of as many parameters, the lower deviance stands.
RegionFit choose_form(const double* counts, RegionModel& m, const std::vector<Member>& start,
                      FitScratch& scratch, const RegionFit& line) {
  if (m.exponential) return line;
  const bool steep =
      !line.ok || !(std::fabs(line.continuum[1]) < steep_continuum * line.continuum[0]);
  if (!steep) return line;
  RegionModel exponential = m;
  exponential.exponential = true;
  const RegionFit e =
      fit_region(counts, exponential, start.data(), static_cast<int>(start.size()), scratch);
  if (e.ok && (!line.ok || e.deviance < line.deviance)) {
    m = exponential;
    return e;
  }
  return line;
}

// An exponential region's areas averaged over its continuum with and
// without the curvature by their Akaike weights (the deviance plus 2 per
// parameter), their s.d. holding the spread between the two: where the
// counts hardly tell the forms apart, the choice of one is part of the
// areas' uncertainty (observed / stated area s.d. of NaI lines at 10 x Lc
// 1.21 with the chosen form alone, 1.03 so). Positions and the fitted curve
// stay the chosen form's.
void average_forms(const double* counts, const RegionModel& m, RegionFit& fit,
                   FitScratch& scratch) {
  RegionModel other = m;
  other.continuum_terms = m.continuum_terms == 3 ? 2 : 3;
  std::vector<Member> members(static_cast<std::size_t>(fit.members));
  for (int k = 0; k < fit.members; ++k) {
    members[static_cast<std::size_t>(k)] = {fit.member[k].area, fit.member[k].position};
  }
  const RegionFit alternative = fit_region(counts, other, members.data(), fit.members, scratch);
  if (!alternative.ok) return;
  // One parameter of the continuum more or less changes an area's s.d. a
  // little; an alternative that leaves an area undetermined (members that
  // trade their counts) describes other peaks, and is no alternative.
  for (int k = 0; k < fit.members; ++k) {
    if (!(alternative.member[k].area_sd <= 2.0 * fit.member[k].area_sd)) return;
  }
  const double criterion = (alternative.deviance + 2.0 * other.continuum_terms) -
                           (fit.deviance + 2.0 * m.continuum_terms);
  const double weight = 1.0 / (1.0 + std::exp(-0.5 * criterion));
  for (int k = 0; k < fit.members; ++k) {
    MemberFit& chosen = fit.member[k];
    const MemberFit& q = alternative.member[k];
    const double mean = weight * chosen.area + (1.0 - weight) * q.area;
    const double own = chosen.area - mean;
    const double its = q.area - mean;
    const double variance = weight * (chosen.area_sd * chosen.area_sd + own * own) +
                            (1.0 - weight) * (q.area_sd * q.area_sd + its * its);
    chosen.area = mean;
    chosen.area_sd = std::sqrt(variance);
  }
}

// What an exponential region's areas owe to where its window ends: the
// region fitted again with up to window_trim FWHM cut from one end (at
// least least_window_trim, every member staying window_keep of its FWHM
// inside). A line of at least window_line_significance s.d. whose area
// moves by more than window_spread_z s.d. of what the counts cut away give
// (nested fits: the difference of the two variances) owes that much to
// where the window ends: the move, squared (the larger of the two ends'),
// is added to its variance. On a scintillator's continuum a weak line the
// search did not find, just beyond a strong line's window, lifts one wing:
// the curved exponential bends under the peak and the strong line's area
// rises by a few of its counting s.d., with a chi-square counting
// statistics can give. The areas stay the whole window's: the shorter one
// knows less of the continuum, and a weak line's own scatter is larger
// than what its window's end moves it.
std::vector<double> window_moves(const double* counts, const RegionModel& m, const RegionFit& fit,
                                 FitScratch& scratch) {
  std::vector<double> moves(static_cast<std::size_t>(fit.members), 0.0);
  bool strong = false;
  for (int k = 0; k < fit.members; ++k) {
    strong = strong || fit.member[k].area >= window_line_significance * fit.member[k].area_sd;
  }
  if (!fit.ok || !strong) return moves;
  std::vector<Member> members(static_cast<std::size_t>(fit.members));
  for (int k = 0; k < fit.members; ++k) {
    members[static_cast<std::size_t>(k)] = {fit.member[k].area, fit.member[k].position};
  }
  // Room at either end: channels the window may lose with every member
  // still window_keep of its FWHM inside.
  double room_low = window_trim * fit.fwhm;
  double room_high = room_low;
  const int last = m.first + m.count - 1;
  for (int k = 0; k < fit.members; ++k) {
    const MemberFit& p = fit.member[k];
    room_low = std::min(room_low, p.position - window_keep * p.fwhm - m.first);
    room_high = std::min(room_high, last - (p.position + window_keep * p.fwhm));
  }
  for (const bool low : {true, false}) {
    const double room = low ? room_low : room_high;
    if (!(room >= least_window_trim * fit.fwhm)) continue;
    const auto cut = static_cast<int>(room);
    RegionModel t = m;
    t.count = m.count - cut;
    if (low) t.first = m.first + cut;
    if (cut < 1 || t.count < 3 * (2 * fit.members + 6)) continue;
    // The prior holds the width at the region's centre, which moved.
    t.width_prior = m.width_prior * m.width_ratio(t.centre());
    const RegionFit trimmed = fit_region(counts, t, members.data(), fit.members, scratch);
    if (!trimmed.ok || trimmed.members != fit.members) continue;
    // A shorter window that leaves an area undetermined (members that trade
    // their counts) describes other peaks, as in average_forms.
    bool same = true;
    for (int k = 0; k < fit.members; ++k) {
      same = same && trimmed.member[k].area_sd <= 2.0 * fit.member[k].area_sd;
    }
    if (!same) continue;
    for (int k = 0; k < fit.members; ++k) {
      const MemberFit& a = fit.member[k];
      const MemberFit& b = trimmed.member[k];
      if (!(a.area >= window_line_significance * a.area_sd)) continue;
      const double d = b.area - a.area;
      const double counted = std::max(0.0, b.area_sd * b.area_sd - a.area_sd * a.area_sd);
      double& w = moves[static_cast<std::size_t>(k)];
      if (std::isfinite(d) && d * d > window_spread_z * window_spread_z * counted) {
        w = std::max(w, d * d);
      }
    }
  }
  return moves;
}

// A straight continuum (or an exponential, choose_form) unless the counts
// call for a curved one: a straight fit whose chi-square is too high is tried
// again with a parabola, kept when the deviance falls by chi-square of one
// degree of freedom at three sigma.
RegionFit choose_continuum(const double* counts, RegionModel& m, const std::vector<Member>& start,
                           FitScratch& scratch) {
  const int members = static_cast<int>(start.size());
  const RegionFit line =
      choose_form(counts, m, start, scratch, fit_region(counts, m, start.data(), members, scratch));
  if (m.continuum_terms == 3) return line;
  // A continuum steep enough for the exponential spans much of an e-fold,
  // where floors and humps bend its logarithm by as much as a line's
  // curvature would bias the areas: its curvature is kept by the
  // information criterion, whatever the chi-square.
  if (!m.exponential && line.ok && line.dof > 0 &&
      line.chi2_reduced() <= acceptable_chi2(line.dof)) {
    return line;
  }
  RegionModel curved = m;
  curved.continuum_terms = 3;
  const RegionFit parabola = fit_region(counts, curved, start.data(), members, scratch);
  const double gain = m.exponential ? curved_exponential_deviance : 9.0;
  if (parabola.ok && (!line.ok || line.deviance - parabola.deviance >= gain)) {
    m = curved;
    return parabola;
  }
  return line;
}

// A step in the continuum, where the step test saw one beside a peak of the
// region (at `place`): on the nearest member where that is within
// step_beside FWHM, else at a place of its own; kept when it lowers the
// deviance by step_term_deviance for each of its parameters (the height, and
// the place where it has its own), so that a region with no step stays as
// it was.
RegionFit choose_step(const double* counts, RegionModel& m, const std::vector<Member>& start,
                      double place, const RegionFit& without, FitScratch& scratch) {
  RegionModel stepped = m;
  stepped.step = true;
  stepped.step_at = place;
  double nearest = std::numeric_limits<double>::infinity();
  for (const Member& s : start) nearest = std::min(nearest, std::fabs(s.position - place));
  stepped.step_on_member = nearest < step_beside * m.width_prior;
  const double terms = stepped.step_on_member ? 1.0 : 2.0;
  RegionFit with =
      fit_region(counts, stepped, start.data(), static_cast<int>(start.size()), scratch);
  // A step is what made the region's continuum look steep or curved: the
  // step on a straight continuum too, kept where it does as well.
  if (stepped.exponential || stepped.continuum_terms == 3) {
    RegionModel straight = stepped;
    straight.exponential = false;
    straight.continuum_terms = 2;
    const RegionFit plain =
        fit_region(counts, straight, start.data(), static_cast<int>(start.size()), scratch);
    if (plain.ok && (!with.ok || plain.deviance <= with.deviance)) {
      stepped = straight;
      with = plain;
    }
  }
  if (!with.ok || (without.ok && without.deviance - with.deviance < terms * step_term_deviance)) {
    return without;
  }
  m = stepped;
  return with;
}

// Where the step test put a step beside a peak of the region's core; NaN
// for none.
double step_place_of(const Span& s, const std::vector<Candidate>& located) {
  for (int k : s.members) {
    const double place = located[static_cast<std::size_t>(k)].step_place;
    if (!s.guest(k) && std::isfinite(place)) return place;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// The members of an isolated peak's region whose width it gives: those of
// width_peak_significance; with none, for an automatic width, those of
// weak_width_significance (`weak` then). Their count.
int strong_members(const RegionFit& r, bool automatic, bool* strong, bool& weak) {
  for (const double least : {width_peak_significance, weak_width_significance}) {
    weak = least < width_peak_significance;
    if (weak && !automatic) break;
    int count = 0;
    for (int k = 0; k < r.members; ++k) {
      const MemberFit& p = r.member[k];
      strong[k] = p.area_sd > 0.0 && p.area / p.area_sd >= least;
      count += strong[k] ? 1 : 0;
    }
    if (count > 0) return count;
  }
  return 0;
}

// Spans for the width of each line of the clusters pass 1 leaves out (more
// than width_cluster_members lines: a crowded spectrum's multiplets): the
// line's window of region_reach FWHM, with the neighbours whose bodies
// (guest_reach FWHM) reach into it as guests. Small regions, whatever the
// chain: over one as long as a chain's core the width changes more than
// the model's slope follows, and the continuum more than a parabola.
std::vector<Span> width_spans(const std::vector<Candidate>& located, int length,
                              const WidthPlan& plan, const std::vector<Span>& clusters) {
  std::vector<Span> spans;
  auto position = [&](int k) { return located[static_cast<std::size_t>(k)].position; };
  auto fwhm = [&](int k) { return fwhm_of(located[static_cast<std::size_t>(k)], plan); };
  for (const Span& cluster : clusters) {
    const std::vector<int>& all = cluster.members;
    if (static_cast<int>(all.size()) <= width_cluster_members) continue;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const int k = all[i];
      const double reach = std::clamp(region_reach * fwhm(k), 3.0, static_cast<double>(length));
      Span s{std::max(cluster.first, static_cast<int>(std::floor(position(k) - reach))),
             std::min(cluster.last, static_cast<int>(std::ceil(position(k) + reach))),
             {},
             k,
             k,
             0,
             0};
      std::size_t left = i;
      std::size_t right = i;
      while (left > 0 && position(all[left - 1]) + guest_reach * fwhm(all[left - 1]) >= s.first) {
        --left;
      }
      while (right + 1 < all.size() &&
             position(all[right + 1]) - guest_reach * fwhm(all[right + 1]) <= s.last) {
        ++right;
      }
      if (static_cast<int>(right - left + 1) > max_members) continue;
      s.members.assign(all.begin() + static_cast<std::ptrdiff_t>(left),
                       all.begin() + static_cast<std::ptrdiff_t>(right) + 1);
      for (int g : s.members) {
        const double body = guest_reach * fwhm(g);
        s.first = std::min(
            s.first, std::max(cluster.first, static_cast<int>(std::floor(position(g) - body))));
        s.last = std::max(s.last,
                          std::min(cluster.last, static_cast<int>(std::ceil(position(g) + body))));
      }
      s.own_first = s.first;
      s.own_last = s.last;
      spans.push_back(std::move(s));
    }
  }
  return spans;
}

// The width at each line of `spans` (width_spans), fitted with its guests'
// one shared width nearly free, for the law: where no isolated line is, the
// multiplets' members give it. A line counts when its region fits within
// width_peak_chi2 and it has width_peak_significance. A blend the search
// took for one line widens its region's width: the law's fit leaves such
// points out as outliers.
void shared_width_points(const double* counts, int length, const std::vector<Candidate>& located,
                         const WidthPlan& plan, const std::vector<Span>& spans, FitScratch& scratch,
                         std::vector<WidthPoint>& points) {
  std::vector<Member> start;
  // At most shared_width_fits of them, evenly over the spectrum: the law
  // needs a few points per stretch, and a dense spectrum has thousands.
  const std::size_t stride = (spans.size() + shared_width_fits - 1) / shared_width_fits;
  for (std::size_t i = 0; i < spans.size(); i += std::max<std::size_t>(stride, 1)) {
    const Span& s = spans[i];
    const double f0 = plan.fwhm_at(located[static_cast<std::size_t>(s.core_from)].position);
    if (!(std::isfinite(f0) && f0 > 0.0)) continue;
    RegionModel m = model_for(s, f0, free_width_sd * f0, plan.fwhm_at);
    start.clear();
    int core = -1;
    for (std::size_t j = 0; j < s.members.size(); ++j) {
      const Candidate& l = located[static_cast<std::size_t>(s.members[j])];
      start.push_back({member_start_area(counts, l, f0, length), l.position});
      if (s.members[j] == s.core_from) core = static_cast<int>(j);
    }
    const RegionFit r = choose_continuum(counts, m, start, scratch);
    if (!r.ok || r.dof < 1 || !(r.chi2_reduced() <= width_peak_chi2)) continue;
    if (!(r.fwhm_sd > 0.0 && r.fwhm_sd < 0.25 * r.fwhm)) continue;
    if (r.members != static_cast<int>(s.members.size()) || core < 0) continue;
    // Members closer than shared_width_clear are one line the search split
    // (its kernel cut for narrower peaks): their shared width is too narrow.
    bool apart = true;
    for (int k = 1; k < r.members && apart; ++k) {
      apart = r.member[k].position - r.member[k - 1].position >= shared_width_clear * r.fwhm;
    }
    const MemberFit& p = r.member[core];
    if (!apart || !(p.area_sd > 0.0 && p.area / p.area_sd >= width_peak_significance)) continue;
    if (!(p.position - 2.0 * p.fwhm > 0.0 && p.position + 2.0 * p.fwhm < length - 1)) continue;
    points.push_back({p.position, p.fwhm, r.fwhm_sd * p.fwhm / r.fwhm, false, true});
  }
}

// The weak lines' and the multiplets' widths only where there are
// least_points_of_a_kind of them: one or two of them may be a broad
// feature of the continuum (a backscatter peak) or a blend, and the law's
// fit can leave out a point only among several.
void drop_lone_points(std::vector<WidthPoint>& points) {
  const auto weak =
      std::count_if(points.begin(), points.end(), [](const WidthPoint& p) { return p.weak; });
  const auto shared =
      std::count_if(points.begin(), points.end(), [](const WidthPoint& p) { return p.shared; });
  points.erase(std::remove_if(points.begin(), points.end(),
                              [&](const WidthPoint& p) {
                                return (p.weak && weak < least_points_of_a_kind) ||
                                       (p.shared && shared < least_points_of_a_kind);
                              }),
               points.end());
}

bool external_width(WidthSource source) {
  return source == WidthSource::fwhm || source == WidthSource::fwhm_kev ||
         source == WidthSource::resolution || source == WidthSource::file_calibration;
}

std::string shown3(double v) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// The chi-square of `points` about `model`'s widths.
double chi2_about(const WidthModel& model, const std::vector<WidthPoint>& points) {
  double chi2 = 0.0;
  for (const WidthPoint& p : points) {
    const double r = (p.fwhm - model.fwhm(p.position)) / p.fwhm_sd;
    chi2 += r * r;
  }
  return chi2;
}

bool given_width(WidthSource source) {
  return source == WidthSource::fwhm || source == WidthSource::fwhm_kev ||
         source == WidthSource::resolution;
}

// The deviance of a region fitted with each of its `strong` members as two
// lines of the width the region was planned with (held to it), placed where
// a blend of the width fitted would have them.
double blend_deviance(const double* counts, const RegionModel& single, const RegionFit& fit,
                      const bool* strong, FitScratch& scratch) {
  RegionModel m = single;
  const double given = single.width_prior;
  m.width_prior_sd = least_width_sd * given;
  std::vector<Member> members;
  for (int k = 0; k < fit.members; ++k) {
    const MemberFit& p = fit.member[k];
    if (!strong[k]) {
      members.push_back({p.area, p.position});
      continue;
    }
    // Two equal lines of sd g, d apart, have the variance g^2 + (d / 2)^2.
    const double seen = p.fwhm / fwhm_per_sd;
    const double own = given * m.width_ratio(p.position) / fwhm_per_sd;
    const double half = std::sqrt(std::max(seen * seen - own * own, 0.01 * own * own));
    members.push_back({0.5 * p.area, p.position - half});
    members.push_back({0.5 * p.area, p.position + half});
  }
  if (static_cast<int>(members.size()) > max_members) return fit.deviance;
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.position < b.position; });
  const RegionFit b =
      fit_region(counts, m, members.data(), static_cast<int>(members.size()), scratch);
  return b.ok ? b.deviance : std::numeric_limits<double>::infinity();
}

// An isolated peak's region as the tail's measure needs it: its model and
// fit without a tail, its members there, and its width point.
struct TailPoint {
  RegionModel model;  // without a tail
  RegionFit plain;
  std::vector<Member> members;
  int point;      // index into the width points
  int strong;     // its one strong member, or -1: the point is the region's
  bool own_tail;  // the point is from the line's own tail fit already
};

TailPoint tail_point(const RegionModel& model, const RegionFit& plain, int point, int strong,
                     bool own_tail) {
  TailPoint t{model, plain, {}, point, strong, own_tail};
  for (int k = 0; k < plain.members; ++k) {
    t.members.push_back({plain.member[k].area, plain.member[k].position});
  }
  return t;
}

// One line's evidence for a tail `length_fwhm` of its FWHM long: a step
// from its fit without one, the fraction at `from`, and where that step
// says there is a tail, the fit with the length held (a step is one of a
// curved path there).
TailEvidence line_evidence(const double* counts, const TailPoint& t, double length_fwhm,
                           double from, FitScratch& scratch) {
  const double length = length_fwhm * t.plain.fwhm;
  TailEvidence e = tail_evidence(counts, t.model, t.plain, length, from, scratch);
  if (!e.ok || !(e.fraction > tail_refit_sd * e.fraction_sd)) return e;
  RegionModel held = t.model;
  held.tail = true;
  held.tail_length = length;
  held.tail_length_prior = length;
  held.tail_length_prior_sd = 1e-3 * length;
  const RegionFit f =
      fit_region(counts, held, t.members.data(), static_cast<int>(t.members.size()), scratch);
  if (f.ok && f.tail_fraction_sd > 0.0) e = {true, f.tail_fraction, f.tail_fraction_sd};
  return e;
}

// The deviance of a line's region with one member more, a neighbour
// started `neighbour_offset` FWHM below or above its strongest member (the
// better of the two): what an unresolved neighbour explains of its shape.
double neighbour_deviance(const double* counts, const TailPoint& t, FitScratch& scratch) {
  double best = t.plain.deviance;
  if (t.plain.members >= max_members) return best;
  int top = 0;
  for (int k = 1; k < t.plain.members; ++k) {
    if (t.plain.member[k].area > t.plain.member[top].area) top = k;
  }
  const MemberFit& line = t.plain.member[top];
  for (const double side : {-1.0, 1.0}) {
    std::vector<Member> more = t.members;
    more[static_cast<std::size_t>(top)].area = (1.0 - neighbour_share) * line.area;
    more.push_back(
        {neighbour_share * line.area, line.position + side * neighbour_offset * t.plain.fwhm});
    std::sort(more.begin(), more.end(),
              [](const Member& a, const Member& b) { return a.position < b.position; });
    const RegionFit f =
        fit_region(counts, t.model, more.data(), static_cast<int>(more.size()), scratch);
    if (f.ok) best = std::min(best, f.deviance);
  }
  return best;
}

struct TailLaw {
  bool found = false;
  int peaks = 0;
  double fraction = 0.0;
  double fraction_sd = 0.0;  // of the lines' tails about it, at least least_tail_sd
  double length_fwhm = 0.0;
};

// The lines' evidence for one tail length (in each line's FWHM): the
// weighted mean of their fractions, its s.d., the lines' chi-square about
// it, and the summed deviance the mean would save (to second order: the
// mean over its s.d., squared).
struct TailMean {
  int lines = 0;
  double fraction = 0.0;
  double fraction_sd = 0.0;
  double chi2 = 0.0;
  double gain = 0.0;
};

TailMean tail_mean(const double* counts, const std::vector<TailPoint>& tails, double length_fwhm,
                   double from, FitScratch& scratch) {
  TailMean out;
  double sw = 0.0;
  double swf = 0.0;
  double swff = 0.0;
  for (const TailPoint& t : tails) {
    const TailEvidence e = line_evidence(counts, t, length_fwhm, from, scratch);
    if (!e.ok) continue;
    const double w = 1.0 / (e.fraction_sd * e.fraction_sd);
    sw += w;
    swf += w * e.fraction;
    swff += w * e.fraction * e.fraction;
    ++out.lines;
  }
  if (out.lines == 0) return out;
  out.fraction = swf / sw;
  out.fraction_sd = 1.0 / std::sqrt(sw);
  out.chi2 = std::max(0.0, swff - swf * swf / sw);
  out.gain = swf * swf / sw;
  return out;
}

// The tail the isolated peaks share, if they do. Every isolated line says
// something, the weak ones together: each line's evidence for a tail of
// each length of a ladder (line_evidence; below zero too, so that lines
// without a tail cancel rather than add up), their weighted mean at the
// length where it saves most deviance, refined between the rungs. The rule
// for a tail at all, each part against a look-alike:
// - the best length lies inside the ladder, neither end saving
//   ladder_end_margin more: at its short end what the lines show is a
//   shift and a widening, which an unresolved neighbour gives as well; at
//   its long end a step in the continuum;
// - the mean holds least_shared_tail of the area or more and at most
//   max_shared_tail (more is a neighbour's or a step's counts);
// - holding the lines to it in their fits saves tail_law_deviance;
// - and with its two parameters it explains their shapes better, by the
//   information criterion (deviance plus 2 per parameter), than a
//   neighbour of its own beside each line does with two each: a spectrum
//   of unresolved unequal pairs is as consistent about its shape as one of
//   tailed lines.
TailLaw shared_tail(const double* counts, const std::vector<TailPoint>& tails,
                    FitScratch& scratch) {
  static_assert(min_tail_length * (1 << (tail_ladder - 1)) == max_tail_length,
                "the ladder spans the tail lengths a region can fit");
  TailLaw law;
  if (static_cast<int>(tails.size()) < tail_law_peaks) return law;
  const auto rung_length = [](int j) { return min_tail_length * std::ldexp(1.0, j); };
  TailMean rung[tail_ladder];
  int best = -1;  // inside the ladder
  for (int j = 1; j + 1 < tail_ladder; ++j) {
    rung[j] = tail_mean(counts, tails, rung_length(j), 0.0, scratch);
    if (rung[j].fraction > 0.0 && (best < 0 || rung[j].gain > rung[best].gain)) best = j;
  }
  // Lines that save less than half of tail_law_deviance at every length
  // inside the ladder have no tail to refine between them (the ends, which
  // only refuse one, are not measured then: most spectra stop here).
  if (best < 0 || !(rung[best].gain >= 0.5 * tail_law_deviance)) return law;
  rung[0] = tail_mean(counts, tails, rung_length(0), 0.0, scratch);
  rung[tail_ladder - 1] = tail_mean(counts, tails, rung_length(tail_ladder - 1), 0.0, scratch);
  for (const int end : {0, tail_ladder - 1}) {
    if (rung[end].gain > rung[best].gain + ladder_end_margin) return law;
  }
  // The gain's parabola in log2 of the length through the best rung and its
  // neighbours.
  double at = best;
  const double below = rung[best - 1].gain;
  const double here = rung[best].gain;
  const double above = rung[best + 1].gain;
  const double curve = below - 2.0 * here + above;
  if (curve < 0.0) at = best + std::clamp(0.5 * (below - above) / curve, -0.5, 0.5);
  const double length_fwhm = min_tail_length * std::exp2(at);
  // Steps again from the mean: a step from no tail overshoots a strong one.
  TailMean mean = at == best ? rung[best] : tail_mean(counts, tails, length_fwhm, 0.0, scratch);
  for (int k = 0; k < tail_steps && mean.fraction > 0.0; ++k) {
    const TailMean again = tail_mean(counts, tails, length_fwhm, mean.fraction, scratch);
    if (again.lines < mean.lines) break;
    mean.fraction = again.fraction;
    mean.fraction_sd = again.fraction_sd;
    mean.chi2 = again.chi2;
  }
  if (mean.lines < tail_law_peaks || !(mean.fraction >= least_shared_tail) ||
      !(mean.fraction <= max_shared_tail) || !(mean.gain >= tail_law_deviance)) {
    return law;
  }
  // Lines' tails differ with the energy: the prior is the mean's s.d. and
  // the lines' own scatter about it beyond their s.d., where their
  // chi-square about the mean shows one at three sigma (a chance excess of
  // a hundred lines' chi-square would loosen the prior by several times the
  // mean's s.d.), never narrower than least_tail_sd.
  const int n = mean.lines;
  const double dof = n - 1.0;
  const bool differ = mean.chi2 > dof + 3.0 * std::sqrt(2.0 * dof);
  const double excess = differ ? mean.chi2 / dof - 1.0 : 0.0;
  const double scatter = mean.fraction_sd * std::sqrt(static_cast<double>(n) * excess);
  law.fraction = mean.fraction;
  law.fraction_sd = std::max(std::hypot(mean.fraction_sd, scatter), least_tail_sd);
  law.length_fwhm = length_fwhm;
  law.peaks = n;
  double gain = 0.0;
  double over_neighbours = 0.0;  // the tail's information criterion less the neighbours'
  for (const TailPoint& t : tails) {
    RegionModel held = t.model;
    held.tail = true;
    held.tail_length = length_fwhm * t.plain.fwhm;
    held.tail_prior = law.fraction;
    held.tail_prior_sd = 1e-3 * law.fraction;
    held.tail_length_prior = held.tail_length;
    held.tail_length_prior_sd = 1e-3 * held.tail_length;
    const RegionFit f =
        fit_region(counts, held, t.members.data(), static_cast<int>(t.members.size()), scratch);
    if (!f.ok) continue;
    gain += t.plain.deviance - f.deviance;
    over_neighbours += f.deviance - neighbour_deviance(counts, t, scratch) - 4.0;
  }
  over_neighbours += 4.0;
  law.found = gain >= tail_law_deviance && over_neighbours <= -tail_law_deviance;
  return law;
}

// A region held to the spectrum's shared tail.
void hold_tail(const TailLaw& tail, double fwhm, RegionModel& m) {
  m.tail = true;
  m.tail_length = tail.length_fwhm * fwhm;
  m.tail_prior = tail.fraction;
  m.tail_prior_sd = tail.fraction_sd;
  m.tail_length_prior = m.tail_length;
  m.tail_length_prior_sd = tail_length_sd * m.tail_length;
}

// The width points of lines fitted as Gaussians, measured again with the
// shared tail held: a Gaussian laid over a tailed line is wider than the
// line's own Gaussian part, and the law from such widths would widen every
// line's Gaussian in the second pass, where the tail is held.
void remeasure_widths(const double* counts, const TailLaw& tail,
                      const std::vector<TailPoint>& tails, std::vector<WidthPoint>& points,
                      FitScratch& scratch) {
  for (const TailPoint& t : tails) {
    if (t.own_tail) continue;
    RegionModel held = t.model;
    hold_tail(tail, held.width_prior, held);
    const RegionFit f =
        fit_region(counts, held, t.members.data(), static_cast<int>(t.members.size()), scratch);
    if (!f.ok || !(f.fwhm_sd > 0.0 && f.fwhm_sd < 0.25 * f.fwhm)) continue;
    WidthPoint& p = points[static_cast<std::size_t>(t.point)];
    // A weak line's width keeps its floor (weak_width_sd) and its kind.
    const double floor = p.weak ? weak_width_sd : 0.0;
    if (t.strong >= 0 && t.strong < f.members) {
      const MemberFit& s = f.member[t.strong];
      p.position = s.position;
      p.fwhm = s.fwhm;
      p.fwhm_sd = f.fwhm_sd * s.fwhm / f.fwhm;
    } else {
      p.position = held.centre();
      p.fwhm = f.fwhm;
      p.fwhm_sd = f.fwhm_sd;
    }
    if (floor > 0.0) p.fwhm_sd = std::hypot(p.fwhm_sd, floor * p.fwhm);
  }
}

// The width of the second pass, and what the output says about it. A width
// given or found in the file is used as it is unless the isolated peaks
// contradict it; the automatic path ends on the fitted law. A given width
// keeps its name (the search used it) with the fitted law beside it.
WidthModel choose_width(const WidthPlan& plan, const std::vector<WidthPoint>& all_points,
                        const std::function<double()>& single_over_blend, int length,
                        WidthChoice& choice, std::vector<std::string>& warnings) {
  const std::function<double(double)> base = plan.fwhm_at;
  const std::vector<WidthPoint> points = consistent_points(base, all_points);
  const int n = static_cast<int>(points.size());
  const std::string plural = n == 1 ? "" : "s";
  const std::string name = width_source_name(plan.choice.source);
  const bool outside = external_width(plan.choice.source);
  if (outside) {
    const std::string why = width_disagreement(base, points);
    if (why.empty()) {
      WidthModel m = scaled_width(base, {});
      if (n > 0) {
        // Used as given, trusted as far as the peaks checked it.
        m.scale_sd = scaled_width(base, points).scale_sd;
        m.least_sd = least_width_sd;
        choice.fit_note = "checked against " + std::to_string(n) + " isolated peak" + plural;
      } else {
        choice.fit_note = "not checked: no isolated peak fitted well";
      }
      m.peaks_used = n;
      return m;
    }
    // Blends of unresolved peaks look wider than one peak, never narrower,
    // and never all by the same factor: peaks wider than a width the caller
    // gave that scatter about it may be doublets that width resolves, so it
    // is kept, with a warning. Peaks that agree on one factor, narrower or
    // wider, are lines of another width than the one given (the counts
    // measure it: the width given is a prior, not a constraint), and a
    // file's calibration (often out of date) goes the same way.
    if (given_width(plan.choice.source) && scaled_width(base, points).scale > 1.0 &&
        (!one_scale(base, points) || single_over_blend() < blend_deviance_margin)) {
      WidthModel m = scaled_width(base, {});
      m.peaks_used = n;
      choice.fit_note = "kept though " + why;
      warnings.push_back("the width given is kept though " + why +
                         ": blends of peaks, or a width given too narrow");
      return m;
    }
    choice.set_aside = name + " set aside: " + why;
    warnings.push_back("the width from " + name + " is set aside: " + why +
                       "; the peaks are measured with the width fitted to them");
  }
  // The law itself: every point, the polynomial fit leaves out its own.
  const int all = static_cast<int>(all_points.size());
  const std::string all_plural = all == 1 ? "" : "s";
  const bool rename = !given_width(plan.choice.source);
  const bool automatic = plan.choice.source == WidthSource::estimated ||
                         plan.choice.source == WidthSource::fallback ||
                         plan.choice.source == WidthSource::fitted;
  WidthModel m;
  const bool law = fit_width_polynomial(all_points, length, m);
  if (automatic && all > 0 &&
      std::none_of(all_points.begin(), all_points.end(),
                   [](const WidthPoint& p) { return !p.weak; })) {
    warnings.push_back("no strong line to fit the width to: it rests on " + std::to_string(all) +
                       " weak isolated line" + all_plural +
                       ", its uncertainty carried into every area");
  }
  // Its shape is measured from two peaks or more, and a scintillator's
  // square root through zero is its physics; one semiconductor line's split
  // of FWHM^2 is a guess, which the fits' own law replaces wherever it has one.
  const bool shape_known = plan.choice.peaks_used >= 2 || (plan.choice.fwhm_squared_terms > 0 &&
                                                           plan.choice.fwhm_squared[0] == 0.0);
  if (plan.choice.source == WidthSource::estimated && n > 0 && shape_known) {
    // The estimate measured the strong peaks on the counts; where the fits
    // do not call for more than its law scaled, the law with fewer
    // parameters stands (each parameter more must lower the chi-square by 2).
    // Its shape is checked as far as the fits reach: by one peak, not at all.
    WidthModel scaled = scaled_width(base, points);
    scaled.least_sd = n >= 3 ? least_width_sd : n == 2 ? few_peaks_sd : unchecked_width_sd;
    const int extra = law ? m.unknowns - 1 : 0;
    if (!law || chi2_about(scaled, points) <= chi2_about(m, points) + 2.0 * extra) {
      choice.source = WidthSource::fitted;
      choice.peaks_used = n;
      for (double& c : choice.fwhm_squared) c *= scaled.scale * scaled.scale;
      scaled_law_covariance(choice.fwhm_squared, choice.fwhm_squared_terms,
                            std::max(scaled.scale_sd / scaled.scale, scaled.least_sd),
                            choice.fwhm_squared_covariance);
      choice.fit_note = "the estimate's law scaled by " + shown3(scaled.scale) + " to fit them";
      if (n < 3) {
        warnings.push_back("only " + std::to_string(n) + " isolated peak" + plural +
                           " to check the estimated width's shape: its uncertainty (" +
                           shown3(100.0 * scaled.least_sd) + " %) is carried into every area");
      }
      return scaled;
    }
  }
  if (law) {
    if (rename) {
      choice.source = WidthSource::fitted;
      choice.peaks_used = m.peaks_used;
    }
    choice.fwhm_squared_terms = m.terms;
    for (int i = 0; i < 3; ++i) choice.fwhm_squared[i] = m.c[i];
    std::copy(&m.covariance[0][0], &m.covariance[0][0] + 9, &choice.fwhm_squared_covariance[0][0]);
    if (!rename) {
      choice.fit_note = "fitted to " + std::to_string(m.peaks_used) + " isolated peaks";
    }
    return m;
  }
  m = scaled_width(base, all_points);
  if (all > 0) {
    if (rename) {
      choice.source = WidthSource::fitted;
      choice.peaks_used = all;
    } else {
      choice.fit_note = "scaled by " + shown3(m.scale) + " to " + std::to_string(all) +
                        " isolated peak" + all_plural;
    }
    if (choice.fwhm_squared_terms > 0) {
      // The search's width was a law already: the law scaled.
      for (double& c : choice.fwhm_squared) c *= m.scale * m.scale;
      scaled_law_covariance(choice.fwhm_squared, choice.fwhm_squared_terms,
                            std::max(m.scale_sd / m.scale, m.least_sd),
                            choice.fwhm_squared_covariance);
    } else {
      choice.fwhm_scale = m.scale;
    }
    if (!outside) {
      warnings.push_back("only " + std::to_string(all) + " isolated peak" + all_plural +
                         " to fit the width to: the search's width scaled by " + shown3(m.scale) +
                         " to fit them, its uncertainty carried into every area");
    }
  } else {
    choice.fit_note = "not checked: no isolated peak fitted well";
    warnings.push_back(
        "no isolated peak to fit the width to: the search's width is used with "
        "an uncertainty of " +
        shown3(100.0 * unchecked_width_sd) + " %, carried into every area");
  }
  return m;
}

// The width law in keV: with a straight energy calibration the channels'
// law carried over; with a curved one, the law FWHM^2 = a + b E + c E^2
// fitted to the isolated peaks' widths in keV at their energies as in
// channels. Nothing without an energy calibration or a law.
void kev_law(const SpectrumView& s, const std::vector<WidthPoint>& points, WidthChoice& choice) {
  choice.fwhm_squared_kev_terms = 0;
  if (s.energy == nullptr || !s.energy->usable()) return;
  const EnergyCalibration& e = *s.energy;
  bool linear = e.coefficients.size() >= 2;
  for (std::size_t k = 2; k < e.coefficients.size(); ++k)
    linear = linear && e.coefficients[k] == 0.0;
  if (linear && choice.fwhm_squared_terms > 0) {
    // E = e0 + g i at array index i: the channels' law itself, in keV.
    const double g = e.coefficients[1];
    const double e0 = e.coefficients[0] + g * s.first_channel;
    const double a = choice.fwhm_squared[0];
    const double b = choice.fwhm_squared_terms > 1 ? choice.fwhm_squared[1] : 0.0;
    const double c = choice.fwhm_squared_terms > 2 ? choice.fwhm_squared[2] : 0.0;
    choice.fwhm_squared_kev[0] = g * g * a - g * b * e0 + c * e0 * e0;
    choice.fwhm_squared_kev[1] = g * b - 2.0 * c * e0;
    choice.fwhm_squared_kev[2] = c;
    choice.fwhm_squared_kev_terms = std::max(choice.fwhm_squared_terms, 2);
    const double to_kev[3][3] = {{g * g, -g * e0, e0 * e0}, {0.0, g, -2.0 * e0}, {0.0, 0.0, 1.0}};
    std::copy(&choice.fwhm_squared_covariance[0][0], &choice.fwhm_squared_covariance[0][0] + 9,
              &choice.fwhm_squared_kev_covariance[0][0]);
    carry_covariance(to_kev, choice.fwhm_squared_kev_covariance);
    return;
  }
  if (points.empty()) return;
  std::vector<WidthPoint> in_kev;
  double highest = 0.0;
  for (const WidthPoint& p : points) {
    const double x = p.position + s.first_channel;
    // keV per channel across the peak, as the peak rows read it.
    const double per_channel =
        std::fabs(e.energy(x + 0.5 * p.fwhm) - e.energy(x - 0.5 * p.fwhm)) / p.fwhm;
    const double energy = e.energy(x);
    if (!(std::isfinite(energy) && per_channel > 0.0 && std::isfinite(per_channel))) return;
    in_kev.push_back({energy, p.fwhm * per_channel, p.fwhm_sd * per_channel});
    highest = std::max(highest, energy);
  }
  const double last =
      e.energy(static_cast<double>(s.first_channel) + static_cast<double>(s.length) - 1.0);
  highest = std::max(highest, std::isfinite(last) ? last : 0.0);
  WidthModel m;
  // fit_width_polynomial checks the law from 0 to its `length`: here keV.
  if (!fit_width_polynomial(in_kev, static_cast<int>(std::ceil(highest)) + 1, m)) return;
  choice.fwhm_squared_kev_terms = m.terms;
  for (int i = 0; i < 3; ++i) choice.fwhm_squared_kev[i] = m.c[i];
  std::copy(&m.covariance[0][0], &m.covariance[0][0] + 9,
            &choice.fwhm_squared_kev_covariance[0][0]);
}

}  // namespace

FitOutput fit_peaks(const double* counts, int length, const std::vector<Candidate>& located,
                    const WidthPlan& plan, const std::function<double(int)>& response_sd) {
  FitOutput out;
  out.width = plan.choice;
  out.fitted.assign(static_cast<std::size_t>(length), not_a_number);
  const std::vector<Span> clusters = plan_clusters(located, length, plan);
  const std::vector<Span> spans = plan_regions(located, length, plan, clusters);
  FitScratch scratch;
  std::vector<Member> start;
  auto start_members = [&](const Span& s, double width) {
    start.clear();
    for (int k : s.members) {
      const Candidate& l = located[static_cast<std::size_t>(k)];
      start.push_back({member_start_area(counts, l, width, length), l.position});
    }
  };

  // An automatic width takes the weak isolated lines' widths and the
  // multiplets' too; a width given or from the file is checked by the
  // strong isolated peaks alone.
  const bool automatic_width = plan.choice.source == WidthSource::estimated ||
                               plan.choice.source == WidthSource::fallback ||
                               plan.choice.source == WidthSource::fitted;
  // Pass 1: the isolated peaks' own widths. A region counts when its strong
  // members lie at least `width_peak_clear` FWHM from every other member:
  // the region's one width is then theirs.
  std::vector<WidthPoint> points;
  // The fits of the isolated peaks wider than a width given, kept for the
  // test of them as blends, which only a width that they contradict needs.
  struct Wider {
    RegionModel model;
    RegionFit fit;
    bool strong[max_members];
    int strong_count;
  };
  std::vector<Wider> wider;
  // The same regions' tails: each fitted free, and the fit without it.
  std::vector<TailPoint> tails;
  // What the first pass found, the second's start: the continuum's terms
  // and the members' areas and positions.
  struct FirstPass {
    bool ok = false;
    int terms = 2;
    bool exponential = false;
    std::vector<Member> members;
  };
  std::vector<FirstPass> first_pass(clusters.size());
  std::vector<int> cluster_of(located.size(), -1);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const Span& s = clusters[i];
    for (int k : s.members) cluster_of[static_cast<std::size_t>(k)] = static_cast<int>(i);
    if (static_cast<int>(s.members.size()) > width_cluster_members) continue;
    const double x = located[static_cast<std::size_t>(s.core_from)].position;
    const double f0 = plan.fwhm_at(x);
    if (!(std::isfinite(f0) && f0 > 0.0)) continue;
    RegionModel m = model_for(s, f0, free_width_sd * f0, plan.fwhm_at);
    start_members(s, f0);
    RegionFit r = choose_continuum(counts, m, start, scratch);
    const RegionFit plain = r;
    // A tailed line is an isolated peak too: its Gaussian part gives the width.
    if (r.ok && r.dof > 0 && r.chi2_reduced() > width_peak_chi2) {
      RegionModel tailed = m;
      tailed.tail = true;
      tailed.tail_length = tail_length_fwhm * m.width_prior;
      const RegionFit t =
          fit_region(counts, tailed, start.data(), static_cast<int>(start.size()), scratch);
      if (t.ok && r.deviance - t.deviance >= width_deviance) {
        r = t;
        m = tailed;
      }
    }
    if (r.ok) {
      first_pass[i].ok = true;
      first_pass[i].terms = m.continuum_terms;
      first_pass[i].exponential = m.exponential;
      for (int k = 0; k < r.members; ++k) {
        first_pass[i].members.push_back({r.member[k].area, r.member[k].position});
      }
    }
    if (!r.ok || r.dof < 1 || !(r.chi2_reduced() <= width_peak_chi2)) continue;
    // The strong members, each clear of every other member: the region's
    // one width is theirs.
    bool strong[max_members] = {};
    bool weak = false;
    const int strong_count = strong_members(r, automatic_width, strong, weak);
    if (strong_count == 0) continue;
    bool clear = true;
    bool inside = true;
    for (int k = 0; k < r.members; ++k) {
      if (!strong[k]) continue;
      const MemberFit& p = r.member[k];
      for (int j = 0; j < r.members; ++j) {
        clear = clear && (j == k || std::fabs(r.member[j].position - p.position) >=
                                        width_peak_clear * p.fwhm);
      }
      inside = inside && p.position - 2.0 * p.fwhm > 0.0 && p.position + 2.0 * p.fwhm < length - 1;
    }
    if (!clear || !inside || !(r.fwhm_sd > 0.0 && r.fwhm_sd < 0.25 * r.fwhm)) continue;
    WidthPoint point{m.centre(), r.fwhm, r.fwhm_sd};
    if (strong_count == 1) {
      for (int k = 0; k < r.members; ++k) {
        if (strong[k])
          point = {r.member[k].position, r.member[k].fwhm, r.fwhm_sd * r.member[k].fwhm / r.fwhm};
      }
    }
    if (weak) {
      point.fwhm_sd = std::hypot(point.fwhm_sd, weak_width_sd * point.fwhm);
      point.weak = true;
    }
    points.push_back(point);
    // Every isolated line's fit without a tail, for the tail they may share.
    if (plain.ok) {
      RegionModel untailed = m;
      untailed.tail = false;
      int one = -1;
      for (int k = 0; k < r.members && strong_count == 1; ++k) one = strong[k] ? k : one;
      tails.push_back(
          tail_point(untailed, plain, static_cast<int>(points.size()) - 1, one, m.tail));
    }
    if (given_width(plan.choice.source) && r.fwhm > m.width_prior) {
      wider.push_back({m, r, {}, strong_count});
      std::copy(strong, strong + max_members, wider.back().strong);
    }
  }
  // Over them: the information criterion of each as blends of two lines of
  // the width given less its own as single lines. Each line split has one
  // parameter more (two areas and positions, no width): 2.
  const auto single_over_blend = [&]() {
    double sum = 0.0;
    for (const Wider& w : wider) {
      sum += blend_deviance(counts, w.model, w.fit, w.strong, scratch) - w.fit.deviance +
             2.0 * w.strong_count;
    }
    return sum;
  };
  const TailLaw tail = shared_tail(counts, tails, scratch);
  if (tail.found) remeasure_widths(counts, tail, tails, points, scratch);
  if (automatic_width) {
    shared_width_points(counts, length, located, plan, width_spans(located, length, plan, clusters),
                        scratch, points);
  }
  drop_lone_points(points);
  std::sort(points.begin(), points.end(),
            [](const WidthPoint& a, const WidthPoint& b) { return a.position < b.position; });
  const WidthModel width =
      choose_width(plan, points, single_over_blend, length, out.width, out.warnings);
  if (tail.found) {
    char text[160];
    (void)std::snprintf(text, sizeof text,
                        "%d isolated peaks share a low-energy tail of %.3g +- %.2g of the area, "
                        "%.3g FWHM long: every region is fitted with it",
                        tail.peaks, tail.fraction, tail.fraction_sd, tail.length_fwhm);
    out.width.fit_note = out.width.fit_note.empty() ? text : out.width.fit_note + "; " + text;
  }
  out.width_points = points;
  out.law = [width](double x) { return width.fwhm(x); };
  out.law_sd = [width](double x) { return width.fwhm_sd(x); };

  // Pass 2: every region, its members decided.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    const double x = 0.5 * (s.first + s.last);
    const double f = width.fwhm(x);
    const double sd = width.fwhm_sd(x);
    const int region = static_cast<int>(out.regions.size());
    const bool usable = std::isfinite(f) && f > 0.0 && sd > 0.0;
    RegionModel m = model_for(s, f, sd, [&width](double at) { return width.fwhm(at); });
    if (tail.found) hold_tail(tail, f, m);
    start_members(s, f);
    MultipletFit mf;
    if (usable) {
      RegionFit first;
      // The first pass's fit starts this one where it fitted the same members.
      const int c = cluster_of[static_cast<std::size_t>(s.core_from)];
      const bool same = c >= 0 && clusters[static_cast<std::size_t>(c)].members == s.members;
      const RegionModel planned = m;
      const bool resumed = same && first_pass[static_cast<std::size_t>(c)].ok;
      if (resumed) {
        m.continuum_terms = first_pass[static_cast<std::size_t>(c)].terms;
        m.exponential = first_pass[static_cast<std::size_t>(c)].exponential;
        start = first_pass[static_cast<std::size_t>(c)].members;
        first = fit_region(counts, m, start.data(), static_cast<int>(start.size()), scratch);
      }
      if (!first.ok) {
        // Held to the law, two members the free width kept apart can merge
        // into one peak and leave no covariance: from the search's start.
        m = planned;
        if (resumed) start_members(s, f);
        first = choose_continuum(counts, m, start, scratch);
      }
      const double place = step_place_of(s, located);
      if (std::isfinite(place)) first = choose_step(counts, m, start, place, first, scratch);
      // Over a step the search flagged, the misfit is the step's.
      bool over_step = false;
      for (int k : s.members) {
        over_step = over_step || located[static_cast<std::size_t>(k)].flag == Flag::step;
      }
      mf = fit_multiplet(counts, m, start.data(), static_cast<int>(start.size()), true, scratch,
                         &first, !over_step);
    }
    if (!mf.fit.ok) {
      for (int k : s.members) {
        if (s.guest(k)) continue;
        const Candidate& l = located[static_cast<std::size_t>(k)];
        out.peaks.push_back({l.channel, l.position, not_a_number, f, sd, l.area, l.area_sd,
                             l.response_sd, not_a_number, -1, l.position, l.fwhm, k});
      }
      continue;
    }
    if (mf.tail) {
      m.tail = true;
      m.tail_length = mf.tail_length;
    }
    if (m.exponential) {
      const std::vector<double> moves = window_moves(counts, m, mf.fit, scratch);
      average_forms(counts, m, mf.fit, scratch);
      for (int k = 0; k < mf.fit.members; ++k) {
        MemberFit& p = mf.fit.member[k];
        p.area_sd = std::sqrt(p.area_sd * p.area_sd + moves[static_cast<std::size_t>(k)]);
      }
    }
    const RegionFit& r = mf.fit;
    FitRegion fr;
    fr.first = s.own_first;
    fr.last = s.own_last;
    fr.centre = m.centre();
    // b0 + b1 t + b2 t^2 with t = (x - centre) / half, in powers of x - centre.
    const double h = m.half();
    fr.continuum[0] = r.continuum[0];
    fr.continuum[1] = r.continuum[1] / h;
    fr.continuum[2] = r.continuum[2] / (h * h);
    fr.continuum_terms = m.continuum_terms;
    static_assert(max_continuum_terms == 3, "FitRegion::continuum_covariance is 4 x 4");
    const double power[4] = {1.0, h, h * h, 1.0};  // the step's height has no power of h
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
        fr.continuum_covariance[a][b] = r.continuum_covariance[a][b] / (power[a] * power[b]);
      }
    }
    fr.continuum_exponential = m.exponential;
    if (m.step) {
      fr.continuum_step = true;
      fr.step_height = r.step_height;
      fr.step_height_sd = r.step_height_sd;
      fr.step_place = r.step_place;
      fr.step_fwhm = r.fwhm * m.width_ratio(r.step_place);
    }
    if (m.tail) {
      fr.tail_fraction = r.tail_fraction;
      fr.tail_length = r.tail_length;
    }
    fr.chi2_reduced = r.chi2_reduced();
    fr.dof = r.dof;
    fr.added = mf.added;
    fr.removed = mf.removed;
    for (int k = 0; k < r.members; ++k) {
      const MemberFit& p = r.member[k];
      const int origin = mf.origin[k];
      const double member_fwhm_sd = r.fwhm > 0.0 ? r.fwhm_sd * p.fwhm / r.fwhm : not_a_number;
      // Guests, and members added in a guest's half, are their own core's.
      if (origin >= 0 ? s.guest(s.members[static_cast<std::size_t>(origin)])
                      : !(p.position >= s.own_first - 0.5 && p.position < s.own_last + 0.5)) {
        continue;
      }
      fr.peaks.push_back(static_cast<int>(out.peaks.size()));
      if (origin >= 0) {
        const Candidate& l =
            located[static_cast<std::size_t>(s.members[static_cast<std::size_t>(origin)])];
        out.peaks.push_back({l.channel, p.position, p.position_sd, p.fwhm, member_fwhm_sd, p.area,
                             p.area_sd, l.response_sd, fr.chi2_reduced, region, l.position, l.fwhm,
                             s.members[static_cast<std::size_t>(origin)], m.step});
      } else {
        const int channel = std::clamp(static_cast<int>(std::lround(p.position)), 0, length - 1);
        out.peaks.push_back({channel, p.position, p.position_sd, p.fwhm, member_fwhm_sd, p.area,
                             p.area_sd, response_sd(channel), fr.chi2_reduced, region, p.position,
                             p.fwhm, -1});
      }
    }
    for (int c = s.own_first; c <= s.own_last; ++c) {
      out.fitted[static_cast<std::size_t>(c)] = model_counts(m, r, c);
    }
    out.regions.push_back(std::move(fr));
  }
  // Peaks no region could take (no finite position or width) as the search
  // gave them.
  std::vector<bool> taken(located.size(), false);
  for (const Span& s : spans) {
    for (int k : s.members)
      taken[static_cast<std::size_t>(k)] = taken[static_cast<std::size_t>(k)] || !s.guest(k);
  }
  for (std::size_t k = 0; k < located.size(); ++k) {
    if (taken[k]) continue;
    const Candidate& l = located[k];
    out.peaks.push_back({l.channel, l.position, not_a_number, l.fwhm, not_a_number, l.area,
                         l.area_sd, l.response_sd, not_a_number, -1, l.position, l.fwhm,
                         static_cast<int>(k)});
  }
  // Regions in order; peaks by position, region member lists follow.
  std::vector<int> order(out.peaks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return out.peaks[static_cast<std::size_t>(a)].position <
           out.peaks[static_cast<std::size_t>(b)].position;
  });
  std::vector<int> new_index(order.size());
  std::vector<FittedPeak> sorted;
  sorted.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    new_index[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(out.peaks[static_cast<std::size_t>(order[i])]);
  }
  out.peaks = std::move(sorted);
  for (FitRegion& r : out.regions) {
    for (int& p : r.peaks) p = new_index[static_cast<std::size_t>(p)];
    std::sort(r.peaks.begin(), r.peaks.end());
  }
  return out;
}

void fit(const SpectrumView& spectrum, Search& search) {
  FitOutput out =
      fit_peaks(spectrum.counts, search.length, search.candidates, search.plan,
                [&search](int i) { return search.response_sd[static_cast<std::size_t>(i)]; });
  std::vector<Candidate> fitted;
  fitted.reserve(out.peaks.size());
  std::vector<double> positions;
  positions.reserve(out.peaks.size());
  for (const FittedPeak& p : out.peaks) {
    Candidate c = p.origin >= 0
                      ? search.candidates[static_cast<std::size_t>(p.origin)]
                      : Candidate{p.channel, p.position, p.response_sd, p.fwhm, &search.detect};
    c.position = p.position;
    c.fwhm = p.fwhm;
    c.area = p.area;
    c.area_sd = p.area_sd;
    c.position_sd = p.position_sd;
    c.fwhm_sd = p.fwhm_sd;
    c.chi2_reduced = p.chi2_reduced;
    c.region = p.region;
    fitted.push_back(c);
    positions.push_back(p.search_position);
  }
  // Members the fit added have not been classified: by the same rules, with
  // the search's positions of the others.
  // So are the search's candidates that the fit moved by `moved_reclassify`
  // FWHM or more: where the fit put them may be a step's shoulder, and
  // there they are judged again (a flag can only be added).
  // A member of a multiplet that the search judged a step where it placed
  // it, and that the fit moved, is judged again where the fit put it and its
  // neighbours: the search's position inside a blend can be off by a third
  // of a FWHM, and a Gaussian there fits worse than a step.
  std::vector<double> others;
  std::vector<double> fitted_positions(fitted.size());
  for (std::size_t k = 0; k < fitted.size(); ++k) fitted_positions[k] = fitted[k].position;
  // The neighbours within the step test's reach (positions within a FWHM
  // of where the fit put them, so a little further in fitted positions).
  auto near = [&](std::size_t k, const std::vector<double>& from) {
    others.clear();
    const double reach = (step_fit_reach + 2.0) * fitted[k].fwhm;
    for (std::size_t i = k; i-- > 0 && fitted[k].position - fitted[i].position <= reach;) {
      others.push_back(from[i]);
    }
    for (std::size_t i = k + 1;
         i < fitted.size() && fitted[i].position - fitted[k].position <= reach; ++i) {
      others.push_back(from[i]);
    }
  };
  // Strong, beside a strong member of its region that the search took for a
  // peak (at a Compton edge, the members beside a step are weak ones).
  auto strong = [&](std::size_t i) {
    return fitted[i].area_sd > 0.0 && fitted[i].area / fitted[i].area_sd >= rejudge_significance;
  };
  auto in_multiplet = [&](std::size_t k) {
    const double reach = rejudge_members * fitted[k].fwhm;
    // And fitted within counting statistics: a Gaussian laid over an edge is not.
    const int dof = out.regions[static_cast<std::size_t>(fitted[k].region)].dof;
    if (!strong(k) || dof < 1 || !(fitted[k].chi2_reduced <= acceptable_chi2(dof))) return false;
    auto beside = [&](std::size_t i) {
      return fitted[i].region == fitted[k].region && out.peaks[i].origin >= 0 && strong(i) &&
             search.candidates[static_cast<std::size_t>(out.peaks[i].origin)].flag == Flag::none &&
             std::fabs(fitted[i].position - fitted[k].position) <= reach;
    };
    return (k > 0 && beside(k - 1)) || (k + 1 < fitted.size() && beside(k + 1));
  };
  for (std::size_t k = 0; k < fitted.size(); ++k) {
    const FittedPeak& p = out.peaks[k];
    const bool moved =
        p.origin >= 0 && std::fabs(p.position - p.search_position) >= moved_reclassify * p.fwhm;
    if (moved && fitted[k].flag == Flag::step && p.region >= 0 && in_multiplet(k)) {
      near(k, fitted_positions);
      if (flag_of(search, fitted[k], others) == Flag::none) fitted[k].flag = Flag::none;
      continue;
    }
    if (p.origin >= 0 && !(moved && fitted[k].flag == Flag::none)) continue;
    near(k, positions);
    fitted[k].flag = flag_of(search, fitted[k], others);
  }
  // A line the step test put on a step that the fit over the step does not
  // measure at step_peak_z s.d. is the step: the two have one shape to
  // first order, and the fit gave the counts to the step.
  for (std::size_t k = 0; k < fitted.size(); ++k) {
    const FittedPeak& p = out.peaks[k];
    if (p.over_step && p.origin >= 0 && fitted[k].flag == Flag::none &&
        !(p.area > step_peak_z * p.area_sd)) {
      fitted[k].flag = Flag::step;
    }
  }
  search.candidates = std::move(fitted);
  search.regions = std::move(out.regions);
  search.fitted = std::move(out.fitted);
  search.plan.choice = out.width;
  kev_law(spectrum, out.width_points, search.plan.choice);
  search.fitted_law = std::move(out.law);
  search.fitted_law_sd = std::move(out.law_sd);
  for (std::string& w : out.warnings) search.warnings.push_back(std::move(w));
}

bool research_plan(const Search& search, WidthPlan& plan) {
  const WidthSource planned = search.searched_width;
  if (planned != WidthSource::estimated && planned != WidthSource::fallback) return false;
  if (search.plan.choice.source != WidthSource::fitted || !search.fitted_law) return false;
  if (search.candidates.empty()) return false;
  const double first = search.candidates.front().position;
  const double last = search.candidates.back().position;
  bool moved = false;
  constexpr int samples = 32;
  for (int k = 0; k <= samples && !moved; ++k) {
    const double x = first + (last - first) * k / samples;
    const double was = search.plan.fwhm_at(x);
    const double now = search.fitted_law(x);
    const double sd = search.fitted_law_sd(x);
    if (!(std::isfinite(was) && std::isfinite(now) && now > 0.0)) continue;
    const double off = std::fabs(was - now);
    moved = off > research_moved * now && off > research_moved_sd * sd;
  }
  if (!moved) return false;
  plan = WidthPlan{};
  plan.choice = search.plan.choice;
  plan.note = search.plan.note;
  if (plan.choice.fwhm_squared_terms == 0) {
    // The search's width scaled: the scale into the width itself, so that
    // the second fit's scale is all there is to add.
    const double k = plan.choice.fwhm_scale;
    plan.choice.fwhm = {k * plan.choice.fwhm.k0, k * plan.choice.fwhm.k1, k * plan.choice.fwhm.k2};
    plan.choice.fwhm_scale = 1.0;
  }
  set_law(plan);
  return true;
}

}  // namespace morvelt::analysis::fit
