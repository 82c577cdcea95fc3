#include "analysis/fit/region_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace morvelt::analysis::fit {

namespace {

// Fixed largest sizes: the matrices live on the stack, nothing is allocated
// per iteration.
using Vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, max_parameters, 1>;
using Matrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, max_parameters, max_parameters>;

constexpr int max_iterations = 100;
// A step that lowers the deviance by less than this is the last: the
// parameters are then within about sqrt(converged_gain) s.d. of the optimum,
// so that the last printed digit of an area does not follow the math
// library's last bits.
constexpr double converged_gain = 1e-6;
constexpr double smallest_fwhm = 0.3;  // channels: narrower is no peak the counts can show

int width_index(const RegionModel& m) { return m.continuum_terms; }
int tail_index(const RegionModel& m) { return m.continuum_terms + 1; }
int tail_length_index(const RegionModel& m) { return m.continuum_terms + 2; }
int step_index(const RegionModel& m) { return m.continuum_terms + 1 + (m.tail ? 2 : 0); }
int step_place_index(const RegionModel& m) { return step_index(m) + 1; }
int step_terms(const RegionModel& m) { return m.step ? (m.step_on_member ? 1 : 2) : 0; }
int first_member(const RegionModel& m) { return step_index(m) + step_terms(m); }
int area_index(const RegionModel& m, int k) { return first_member(m) + 2 * k; }
int position_index(const RegionModel& m, int k) { return first_member(m) + 1 + 2 * k; }

// The continuum's step at channel x for a step of this place and sd, and
// its derivatives by the place and by the sd: a channel's value at its
// centre, as the continuum's.
struct StepShare {
  double value;
  double d_place;
  double d_sd;
};

StepShare step_at_channel(double x, double place, double sd) {
  constexpr double inverse_root_two_pi = 0.3989422804014327;
  const double u = (x - place) / sd;
  const double density = inverse_root_two_pi * std::exp(-0.5 * u * u) / sd;
  return {0.5 * std::erfc(u / std::sqrt(2.0)), density, u * density};
}

// The member whose start lies nearest the step's, -1 for none.
int member_under_step(const RegionModel& m, const std::vector<double>& anchors, int members) {
  int nearest = -1;
  for (int k = 0; k < members; ++k) {
    const double d = std::fabs(anchors[static_cast<std::size_t>(k)] - m.step_at);
    if (nearest < 0 || d < std::fabs(anchors[static_cast<std::size_t>(nearest)] - m.step_at)) {
      nearest = k;
    }
  }
  return nearest;
}

// The continuum at t, and its derivatives by its terms into d.
double continuum_at(const RegionModel& m, const double* b, double t, double* d) {
  d[0] = 1.0;
  d[1] = t;
  double sum = b[0] + b[1] * t;
  if (m.continuum_terms == 3) {
    d[2] = t * t;
    sum += b[2] * (t * t);
  }
  if (!m.exponential) return sum;
  const double value = std::exp(sum);
  for (int i = 0; i < m.continuum_terms; ++i) d[i] *= value;
  return value;
}

// The objective (deviance plus the prior's term) at theta, and, when asked,
// half its gradient and the expected information. False when the model is
// not positive in some channel or the parameters leave their range.
bool evaluate(const double* counts, const RegionModel& m, const Vector& theta, int members,
              FitScratch& scratch, bool derivatives, double& objective, Vector& gradient,
              Matrix& information) {
  std::vector<Edge>& edges = scratch.edges;
  const std::vector<double>& anchors = scratch.anchors;
  const bool every_channel = scratch.every_channel;
  const int p = static_cast<int>(theta.size());
  const double fwhm = theta(width_index(m));
  if (!(fwhm >= smallest_fwhm && fwhm <= 4.0 * m.count)) return false;
  const double eta = m.tail ? theta(tail_index(m)) : 0.0;
  if (!(eta >= 0.0 && eta <= max_tail_fraction)) return false;
  const double beta = m.tail ? theta(tail_length_index(m)) : 0.0;
  if (m.tail && !(beta >= min_tail_length * fwhm && beta <= max_tail_length * fwhm)) return false;
  const double lowest = m.first - 0.5;
  const double highest = m.first + m.count - 0.5;
  const double step_height = m.step ? theta(step_index(m)) : 0.0;
  // The member the step sits on, or -1 for a place of its own.
  const int step_member = m.step && m.step_on_member ? member_under_step(m, anchors, members) : -1;
  double step_place = m.step_at;
  if (step_member >= 0) {
    step_place = theta(position_index(m, step_member));
  } else if (m.step && m.step_on_member) {
    step_place = m.step_at;  // no member: held where it was seen
  } else if (m.step) {
    step_place = theta(step_place_index(m));
    if (!(step_place >= lowest && step_place <= highest &&
          std::fabs(step_place - m.step_at) <= step_place_reach * m.width_prior)) {
      return false;
    }
  }
  const double step_ratio = m.step ? m.width_ratio(step_place) : 1.0;
  const double step_sd = fwhm * step_ratio / fwhm_per_sd;
  const auto stride = static_cast<std::size_t>(m.count) + 1;
  double sd[max_members];
  double ratio[max_members];
  double ratio_slope[max_members];  // d ratio / d x
  // The derivatives only steer the steps: by products with reciprocals, not
  // by divisions per channel.
  double per_sd[max_members];
  double per_sd_fwhm[max_members];
  // The channels each member adds to. Outside them its share and its
  // derivatives are zeros, and adding zeros leaves every sum as it is, to
  // the bit: members are skipped there. A tail reaches every channel.
  int reach_from[max_members];
  int reach_to[max_members];
  for (int k = 0; k < members; ++k) {
    const double x = theta(position_index(m, k));
    if (!(x >= lowest && x <= highest)) return false;
    if (!(std::fabs(x - anchors[static_cast<std::size_t>(k)]) <= member_reach * m.width_prior)) {
      return false;
    }
    ratio[k] = m.width_ratio(x);
    ratio_slope[k] = ratio[k] > 0.2 ? m.width_slope : 0.0;
    sd[k] = fwhm * ratio[k] / fwhm_per_sd;
    per_sd[k] = 1.0 / sd[k];
    per_sd_fwhm[k] = per_sd[k] / fwhm_per_sd;
    // Beyond seven s.d. a channel holds nothing of the peak (below 1e-11).
    Edge* e = edges.data() + static_cast<std::size_t>(k) * stride;
    const double reach = 7.0 * sd[k];
    const int from = std::clamp(static_cast<int>(std::floor(x - reach - lowest)), 0, m.count);
    const int to = std::clamp(static_cast<int>(std::ceil(x + reach - lowest)), from, m.count);
    for (int j = 0; j < from; ++j) e[j] = {0.0, 0.0, 0.0};
    for (int j = from; j <= to; ++j) e[j] = edge_at(lowest + j, x, sd[k]);
    for (int j = to + 1; j <= m.count; ++j) e[j] = {1.0, 0.0, 0.0};
    // The member a step sits on moves the step wherever it reaches.
    const bool everywhere = every_channel || m.tail || k == step_member;
    reach_from[k] = everywhere ? 0 : std::max(from - 1, 0);
    reach_to[k] = everywhere ? m.count - 1 : std::min(to, m.count - 1);
  }
  objective = 0.0;
  // Plain arrays for the sums over channels: the lower triangle of the
  // information and the gradient, p of each at most max_parameters.
  double g[max_parameters] = {};
  double h[max_parameters * max_parameters];
  if (derivatives) std::fill(h, h + static_cast<std::ptrdiff_t>(p) * p, 0.0);
  double d[max_parameters] = {};
  const int w = width_index(m);
  for (int j = 0; j < m.count; ++j) {
    const double t = scratch.t[static_cast<std::size_t>(j)];
    double mu = continuum_at(m, theta.data(), t, d);
    d[w] = 0.0;
    if (m.tail) {
      d[tail_index(m)] = 0.0;
      d[tail_length_index(m)] = 0.0;
    }
    double step_slope = 0.0;  // d mu / d place
    if (m.step) {
      const StepShare st = step_at_channel(m.first + j, step_place, step_sd);
      mu += step_height * st.value;
      d[step_index(m)] = st.value;
      if (!m.step_on_member) d[step_place_index(m)] = step_height * st.d_place;
      d[w] = step_height * st.d_sd * step_ratio / fwhm_per_sd;
      step_slope = step_height * st.d_place;
    }
    int active[max_members];
    int actives = 0;
    for (int k = 0; k < members; ++k) {
      if (j < reach_from[k] || j > reach_to[k]) continue;
      active[actives++] = k;
      const Edge* e = edges.data() + static_cast<std::size_t>(k) * stride;
      ChannelShare s = share_between(e[j], e[j + 1], per_sd[k], per_sd_fwhm[k]);
      const double area = theta(area_index(m, k));
      if (m.tail) {
        const TailShare tail = tail_at(m.first + j, theta(position_index(m, k)), sd[k], beta);
        d[tail_index(m)] += area * (tail.value - s.value);
        d[tail_length_index(m)] += area * eta * tail.d_length;
        s = {(1.0 - eta) * s.value + eta * tail.value,
             (1.0 - eta) * s.d_position + eta * tail.d_position,
             (1.0 - eta) * s.d_fwhm + eta * tail.d_fwhm};
      }
      mu += area * s.value;
      // s.d_fwhm is by the member's own width, fwhm * ratio.
      d[area_index(m, k)] = s.value;
      d[position_index(m, k)] = area * (s.d_position + s.d_fwhm * fwhm * ratio_slope[k]);
      d[w] += area * s.d_fwhm * ratio[k];
    }
    if (step_member >= 0) d[position_index(m, step_member)] += step_slope;
    if (!(mu > 0.0)) return false;
    const double y = counts[m.first + j];
    objective += 2.0 * (mu - y + (y > 0.0 ? y * std::log(y / mu) : 0.0));
    scratch.mu[static_cast<std::size_t>(j)] = mu;
    if (derivatives) {
      const double weight = 1.0 / mu;
      const double residual = 1.0 - y * weight;
      if (actives == members) {
        for (int a = 0; a < p; ++a) {
          g[a] += residual * d[a];
          const double wa = weight * d[a];
          double* row = h + static_cast<std::ptrdiff_t>(a) * p;
          for (int b = 0; b <= a; ++b) row[b] += wa * d[b];
        }
      } else {
        // The parameters this channel moves, ascending: the continuum and
        // width, then each active member's area and position.
        int index[max_parameters];
        int n = 0;
        for (int a = 0; a < first_member(m); ++a) index[n++] = a;
        for (int i = 0; i < actives; ++i) {
          index[n++] = area_index(m, active[i]);
          index[n++] = position_index(m, active[i]);
        }
        for (int ia = 0; ia < n; ++ia) {
          const int a = index[ia];
          g[a] += residual * d[a];
          const double wa = weight * d[a];
          double* row = h + static_cast<std::ptrdiff_t>(a) * p;
          for (int ib = 0; ib <= ia; ++ib) row[index[ib]] += wa * d[index[ib]];
        }
      }
    }
  }
  const double pull = (fwhm - m.width_prior) / m.width_prior_sd;
  objective += pull * pull + m.tail_priors(eta, beta);
  if (derivatives) {
    g[w] += pull / m.width_prior_sd;
    h[w * p + w] += 1.0 / (m.width_prior_sd * m.width_prior_sd);
    if (m.tail && m.tail_prior_sd > 0.0) {
      const int t = tail_index(m);
      g[t] += (eta - m.tail_prior) / (m.tail_prior_sd * m.tail_prior_sd);
      h[t * p + t] += 1.0 / (m.tail_prior_sd * m.tail_prior_sd);
    }
    if (m.tail && m.tail_length_prior_sd > 0.0) {
      const int t = tail_length_index(m);
      g[t] += (beta - m.tail_length_prior) / (m.tail_length_prior_sd * m.tail_length_prior_sd);
      h[t * p + t] += 1.0 / (m.tail_length_prior_sd * m.tail_length_prior_sd);
    }
    gradient.resize(p);
    information.resize(p, p);
    for (int a = 0; a < p; ++a) {
      gradient(a) = g[a];
      for (int b = 0; b <= a; ++b) {
        information(a, b) = h[a * p + b];
        information(b, a) = h[a * p + b];
      }
    }
  }
  return std::isfinite(objective);
}

// Sum of (y - mu)^2 / mu over the region at the point whose expected counts
// `mu` holds.
double pearson_of(const double* counts, const RegionModel& m, const std::vector<double>& mu) {
  double chi2 = 0.0;
  for (int j = 0; j < m.count; ++j) {
    const double y = counts[m.first + j];
    const double e = mu[static_cast<std::size_t>(j)];
    chi2 += (y - e) * (y - e) / e;
  }
  return chi2;
}

// The Levenberg-Marquardt step: (information + lambda diag) step =
// -gradient, by Cholesky on plain arrays. The damped information is
// positive definite, and a region's system is small enough that a general
// solver's set-up cost more than its arithmetic. False where a pivot is
// not positive (more damping then).
bool damped_step(const Matrix& information, const Vector& gradient, double lambda, Vector& step) {
  const int p = static_cast<int>(gradient.size());
  double l[max_parameters * max_parameters];
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = information(i, j);
      if (i == j) sum += lambda * std::max(information(i, i), 1e-12);
      for (int k = 0; k < j; ++k) sum -= l[i * p + k] * l[j * p + k];
      if (i == j) {
        if (!(sum > 0.0)) return false;
        l[i * p + i] = std::sqrt(sum);
      } else {
        l[i * p + j] = sum / l[j * p + j];
      }
    }
  }
  for (int i = 0; i < p; ++i) {
    double sum = -gradient(i);
    for (int k = 0; k < i; ++k) sum -= l[i * p + k] * step(k);
    step(i) = sum / l[i * p + i];
  }
  for (int i = p - 1; i >= 0; --i) {
    double sum = step(i);
    for (int k = i + 1; k < p; ++k) sum -= l[k * p + i] * step(k);
    step(i) = sum / l[i * p + i];
  }
  return true;
}

// Each channel's place on the continuum's axis, the same at every step,
// and room for the expected counts.
void prepare_channels(const RegionModel& m, FitScratch& scratch) {
  const auto channels = static_cast<std::size_t>(m.count);
  scratch.t.resize(channels);
  scratch.mu.resize(channels);
  scratch.kept_mu.resize(channels);
  for (int j = 0; j < m.count; ++j) {
    scratch.t[static_cast<std::size_t>(j)] = (m.first + j - m.centre()) / m.half();
  }
}

}  // namespace

double RegionFit::chi2_reduced() const {
  return dof > 0 ? pearson / dof : std::numeric_limits<double>::quiet_NaN();
}

RegionFit fit_region(const double* counts, const RegionModel& m, const Member* start, int members,
                     FitScratch& scratch) {
  RegionFit out;
  out.members = members;
  const int p = first_member(m) + 2 * members;
  if (members < 0 || members > max_members || m.count < p + 1 || !(m.width_prior_sd > 0.0)) {
    return out;
  }
  scratch.edges.resize((static_cast<std::size_t>(m.count) + 1) * static_cast<std::size_t>(members));
  prepare_channels(m, scratch);
  // Start: the straight line through the means of three channels at each
  // end, kept above zero so that the likelihood is defined.
  const int ends = m.count >= 6 ? 3 : 1;
  double left = 0.0;
  double right = 0.0;
  for (int j = 0; j < ends; ++j) {
    left += counts[m.first + j];
    right += counts[m.first + m.count - 1 - j];
  }
  left /= ends;
  right /= ends;
  double floor = 0.0;
  for (int j = 0; j < m.count; ++j) floor += counts[m.first + j];
  if (!(floor > 0.0)) return out;  // no counts: nothing to measure
  floor = 0.05 * floor / m.count + 1e-3;
  Vector theta = Vector::Zero(p);
  if (m.exponential) {
    // The line through the ends' logarithms.
    const double low = std::log(std::max(left, floor));
    const double high = std::log(std::max(right, floor));
    theta(0) = 0.5 * (low + high);
    theta(1) = 0.5 * (high - low);
  } else {
    theta(0) = std::max(0.5 * (left + right), floor);
    theta(1) = std::abs(right - left) < theta(0) ? 0.5 * (right - left) : 0.0;
  }
  theta(width_index(m)) = m.width_prior;
  if (m.step) {
    // The step from one end's level to the other's, on a flat continuum.
    theta(0) = std::max(right, floor);
    theta(1) = 0.0;
    theta(step_index(m)) = left - right;
    if (!m.step_on_member) theta(step_place_index(m)) = m.step_at;
  }
  if (m.tail) {
    // A tail held by its prior starts there: far from it, the prior's
    // steep walls make a long way for the steps.
    theta(tail_index(m)) =
        m.tail_prior_sd > 0.0 ? std::clamp(m.tail_prior, 0.0, max_tail_fraction) : 0.05;
    theta(tail_length_index(m)) = m.tail_length;
  }
  scratch.anchors.resize(static_cast<std::size_t>(members));
  for (int k = 0; k < members; ++k)
    scratch.anchors[static_cast<std::size_t>(k)] = start[k].position;
  for (int k = 0; k < members; ++k) {
    theta(area_index(m, k)) = start[k].area;
    theta(position_index(m, k)) = start[k].position;
  }
  Vector gradient(p);
  Matrix information(p, p);
  double objective = 0.0;
  if (!evaluate(counts, m, theta, members, scratch, true, objective, gradient, information)) {
    // Areas that push the model below zero somewhere: start from none.
    for (int k = 0; k < members; ++k) theta(area_index(m, k)) = std::fabs(start[k].area);
    theta(1) = 0.0;
    if (!evaluate(counts, m, theta, members, scratch, true, objective, gradient, information)) {
      return out;
    }
  }
  // The expected counts of the point the fit stands on.
  scratch.mu.swap(scratch.kept_mu);
  double lambda = 1e-3;
  Vector trial_gradient(p);
  Matrix trial_information(p, p);
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    Vector step(p);
    if (!damped_step(information, gradient, lambda, step) || !step.allFinite()) {
      lambda *= 10.0;
      if (lambda > 1e10) break;
      continue;
    }
    const Vector trial = theta + step;
    double trial_objective = 0.0;
    if (evaluate(counts, m, trial, members, scratch, true, trial_objective, trial_gradient,
                 trial_information) &&
        trial_objective <= objective) {
      const double gain = objective - trial_objective;
      scratch.mu.swap(scratch.kept_mu);
      theta = trial;
      objective = trial_objective;
      gradient = trial_gradient;
      information = trial_information;
      lambda = std::max(lambda * 0.1, 1e-12);
      if (gain < converged_gain) break;
    } else {
      lambda *= 10.0;
      if (lambda > 1e10) break;
    }
  }
  // The information at the optimum is the last accepted point's.
  const Eigen::LDLT<Matrix> factor(information);
  if (factor.info() != Eigen::Success || !factor.isPositive()) return out;
  Matrix covariance = factor.solve(Matrix::Identity(p, p));
  out.pearson = pearson_of(counts, m, scratch.kept_mu);
  out.dof = m.count + 1 - p;
  // A region the model does not describe within counting statistics: the
  // spread of the residuals, not the counts alone, sets the uncertainties.
  // Within them (a chi-square per degree of freedom up to `misfit_sd` of its
  // s.d. above 1) the counts do: scaling by every chance excess made the
  // stated s.d. of well-fitted lines 5 % too large and weak lines less
  // significant than they are.
  const double chi2 = out.chi2_reduced();
  const double scale =
      out.dof > 0 && chi2 > 1.0 + misfit_sd * std::sqrt(2.0 / out.dof) ? chi2 : 1.0;
  if (std::isfinite(scale)) covariance *= scale;
  for (int i = 0; i < p; ++i) {
    if (!(covariance(i, i) >= 0.0) || !std::isfinite(covariance(i, i))) return out;
  }
  out.fwhm = theta(width_index(m));
  out.objective = objective;
  const double pull = (out.fwhm - m.width_prior) / m.width_prior_sd;
  out.deviance = objective - pull * pull -
                 (m.tail ? m.tail_priors(theta(tail_index(m)), theta(tail_length_index(m))) : 0.0);
  for (int i = 0; i < m.continuum_terms; ++i) out.continuum[i] = theta(i);
  {
    // Sums of the continuum over channels need its terms' covariance.
    int index[max_continuum_terms + 1] = {};
    for (int i = 0; i <= max_continuum_terms; ++i) index[i] = i < m.continuum_terms ? i : -1;
    if (m.step) index[max_continuum_terms] = step_index(m);
    for (int i = 0; i <= max_continuum_terms; ++i) {
      for (int j = 0; j <= max_continuum_terms; ++j) {
        if (index[i] >= 0 && index[j] >= 0) {
          out.continuum_covariance[i][j] = covariance(index[i], index[j]);
        }
      }
    }
  }
  out.fwhm_sd = std::sqrt(covariance(width_index(m), width_index(m)));
  if (m.step) {
    out.step_height = theta(step_index(m));
    out.step_height_sd = std::sqrt(covariance(step_index(m), step_index(m)));
    const int under = m.step_on_member ? member_under_step(m, scratch.anchors, members) : -1;
    out.step_place = !m.step_on_member ? theta(step_place_index(m))
                     : under >= 0      ? theta(position_index(m, under))
                                       : m.step_at;
  }
  if (m.tail) {
    out.tail_fraction = theta(tail_index(m));
    out.tail_fraction_sd = std::sqrt(covariance(tail_index(m), tail_index(m)));
    out.tail_length = theta(tail_length_index(m));
  }
  for (int k = 0; k < members; ++k) {
    MemberFit& f = out.member[k];
    f.fwhm = out.fwhm * m.width_ratio(theta(position_index(m, k)));
    f.area = theta(area_index(m, k));
    f.area_sd = std::sqrt(covariance(area_index(m, k), area_index(m, k)));
    f.position = theta(position_index(m, k));
    f.position_sd = std::sqrt(covariance(position_index(m, k), position_index(m, k)));
  }
  out.ok = true;
  return out;
}

double model_counts(const RegionModel& m, const RegionFit& fit, int channel) {
  const double t = (channel - m.centre()) / m.half();
  double unused[max_continuum_terms] = {};
  double mu = continuum_at(m, fit.continuum, t, unused);
  if (m.step) {
    const double sd = fit.fwhm * m.width_ratio(fit.step_place) / fwhm_per_sd;
    mu += fit.step_height * step_at_channel(channel, fit.step_place, sd).value;
  }
  for (int k = 0; k < fit.members; ++k) {
    const double sd = fit.member[k].fwhm / fwhm_per_sd;
    const Edge lower = edge_at(channel - 0.5, fit.member[k].position, sd);
    const Edge upper = edge_at(channel + 0.5, fit.member[k].position, sd);
    double shape = share_between(lower, upper, sd).value;
    if (m.tail) {
      const double eta = fit.tail_fraction;
      shape = (1.0 - eta) * shape +
              eta * tail_at(channel, fit.member[k].position, sd, fit.tail_length).value;
    }
    mu += fit.member[k].area * shape;
  }
  return mu;
}

TailEvidence tail_evidence(const double* counts, const RegionModel& plain, const RegionFit& fit,
                           double length, double from, FitScratch& scratch) {
  TailEvidence out;
  if (!fit.ok || plain.tail || fit.members < 1) return out;
  RegionModel m = plain;
  m.tail = true;
  m.tail_length = length;
  m.tail_prior_sd = 0.0;
  m.tail_length_prior_sd = 0.0;
  const int p = first_member(m) + 2 * fit.members;
  if (m.count < p + 1) return out;
  Vector theta = Vector::Zero(p);
  for (int i = 0; i < m.continuum_terms; ++i) theta(i) = fit.continuum[i];
  theta(width_index(m)) = fit.fwhm;
  theta(tail_index(m)) = std::clamp(from, 0.0, max_tail_fraction);
  theta(tail_length_index(m)) = length;
  scratch.edges.resize((static_cast<std::size_t>(m.count) + 1) *
                       static_cast<std::size_t>(fit.members));
  scratch.anchors.resize(static_cast<std::size_t>(fit.members));
  for (int k = 0; k < fit.members; ++k) {
    theta(area_index(m, k)) = fit.member[k].area;
    theta(position_index(m, k)) = fit.member[k].position;
    scratch.anchors[static_cast<std::size_t>(k)] = fit.member[k].position;
  }
  double objective = 0.0;
  Vector gradient(p);
  Matrix information(p, p);
  prepare_channels(m, scratch);
  if (!evaluate(counts, m, theta, fit.members, scratch, true, objective, gradient, information)) {
    return out;
  }
  // The length held: its row and column out.
  const int held = tail_length_index(m);
  const int q = p - 1;
  Vector g(q);
  Matrix h(q, q);
  for (int a = 0, ra = 0; a < p; ++a) {
    if (a == held) continue;
    g(ra) = gradient(a);
    for (int b = 0, rb = 0; b < p; ++b) {
      if (b == held) continue;
      h(ra, rb) = information(a, b);
      ++rb;
    }
    ++ra;
  }
  const Eigen::LDLT<Matrix> factor(h);
  if (factor.info() != Eigen::Success || !factor.isPositive()) return out;
  const Vector minus_g = -g;
  const Vector step = factor.solve(minus_g);
  Vector unit = Vector::Zero(q);
  const int t = tail_index(m);  // before the held length, so its index stands
  unit(t) = 1.0;
  const Vector column = factor.solve(unit);
  const double variance = column(t);
  if (!step.allFinite() || !(variance > 0.0) || !std::isfinite(variance)) return out;
  out.ok = true;
  out.fraction = theta(tail_index(m)) + step(t);
  out.fraction_sd = std::sqrt(variance);
  return out;
}

}  // namespace morvelt::analysis::fit
