// Energy calibration from known lines: pairings of two strong lines with two
// strong peaks propose straight lines, the one on which most lines land on
// peaks wins, and weighted fits refine it.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "analysis/lab/lab_tuning.h"
#include "analysis/lab/line_position.h"
#include "morvelt/lab.hpp"

namespace morvelt {

namespace {

using namespace analysis::lab;

struct Candidate {
  int index;  // into Analysis::peaks
  double position, position_sd, fwhm, area;
};

// The peaks a calibration may use: the reported ones, each placed at its
// fitted shape's maximum (line_position.h says why not the Gaussian's centre).
std::vector<Candidate> usable_peaks(const Analysis& a) {
  std::vector<Candidate> out;
  for (std::size_t k = 0; k < a.peaks.size(); ++k) {
    const Peak& p = a.peaks[k];
    if (p.flag != Flag::none || !std::isfinite(p.position) || !(p.fwhm > 0.0)) continue;
    const LinePosition at = peak_mode(a, k);
    double sd = at.sd;
    // Without a fit's s.d., the centroid's counting s.d.
    if (!(sd > 0.0) || !std::isfinite(sd))
      sd = p.fwhm / 2.3548200450309493 / std::sqrt(std::max(p.area, 1.0));
    out.push_back({static_cast<int>(k), at.position, sd, p.fwhm, p.area});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& x, const Candidate& y) { return x.position < y.position; });
  return out;
}

double evaluate(const std::vector<double>& c, double x) {
  double e = 0.0;
  for (std::size_t k = c.size(); k-- > 0;) e = e * x + c[k];
  return e;
}

double slope_at(const std::vector<double>& c, double x) {
  double d = 0.0;
  for (std::size_t k = c.size(); k-- > 1;) d = d * x + static_cast<double>(k) * c[k];
  return d;
}

// The channel where the calibration gives `energy`, by Newton's steps from
// the straight line's answer; NaN where it has none.
double channel_of(const std::vector<double>& c, double energy) {
  if (!(c.size() >= 2) || !(c[1] != 0.0)) return std::numeric_limits<double>::quiet_NaN();
  double x = (energy - c[0]) / c[1];
  for (int k = 0; k < 30 && c.size() > 2; ++k) {
    const double d = slope_at(c, x);
    if (!(d > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double step = (evaluate(c, x) - energy) / d;
    x -= step;
    if (std::fabs(step) < 1e-9 * (1.0 + std::fabs(x))) break;
  }
  return std::isfinite(x) ? x : std::numeric_limits<double>::quiet_NaN();
}

// For each line, the nearest peak within `reach` FWHM of where `c` puts it,
// each peak to one line only (the nearer); -1 where none.
std::vector<int> match(const std::vector<GammaLine>& lines, const std::vector<Candidate>& peaks,
                       const std::vector<double>& c, double reach) {
  std::vector<int> found(lines.size(), -1);
  std::vector<double> off(lines.size(), 0.0);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const double x = channel_of(c, lines[l].energy_kev);
    if (!std::isfinite(x)) continue;
    const auto it = std::lower_bound(peaks.begin(), peaks.end(), x,
                                     [](const Candidate& p, double v) { return p.position < v; });
    double best = std::numeric_limits<double>::infinity();
    for (auto j = it == peaks.begin() ? it : it - 1; j != peaks.end() && j <= it; ++j) {
      const double d = std::fabs(j->position - x) / j->fwhm;
      if (d <= reach && d < best) {
        best = d;
        found[l] = static_cast<int>(j - peaks.begin());
      }
    }
    off[l] = best;
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (std::size_t m = l + 1; m < lines.size(); ++m) {
      if (found[l] >= 0 && found[l] == found[m]) {
        if (off[l] <= off[m]) {
          found[m] = -1;
        } else {
          found[l] = -1;
        }
      }
    }
  }
  return found;
}

struct Fit {
  std::vector<double> c;
  std::vector<double> covariance;
  double chi2 = 0.0;
  int dof = 0;
  bool ok = false;
};

// Weighted least squares in a scaled channel u = (x - centre) / scale (the
// normal equations of raw channels up to 16k are too ill-conditioned), the
// coefficients and covariance then carried back to the file's channels.
Fit fit(const std::vector<double>& x, const std::vector<double>& e, const std::vector<double>& sd,
        int terms) {
  Fit f;
  const int n = static_cast<int>(x.size());
  if (n < terms) return f;
  double lo = x[0];
  double hi = x[0];
  for (double v : x) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const double centre = 0.5 * (lo + hi);
  const double scale = hi > lo ? 0.5 * (hi - lo) : 1.0;
  Eigen::MatrixXd a(n, terms);
  Eigen::VectorXd b(n);
  for (int i = 0; i < n; ++i) {
    const double u = (x[static_cast<std::size_t>(i)] - centre) / scale;
    const double w = 1.0 / sd[static_cast<std::size_t>(i)];
    double p = 1.0;
    for (int t = 0; t < terms; ++t) {
      a(i, t) = p * w;
      p *= u;
    }
    b(i) = e[static_cast<std::size_t>(i)] * w;
  }
  const Eigen::MatrixXd normal = a.transpose() * a;
  const Eigen::LDLT<Eigen::MatrixXd> factor(normal);
  if (factor.info() != Eigen::Success || !factor.isPositive()) return f;
  const Eigen::VectorXd coef = factor.solve(a.transpose() * b);
  const Eigen::MatrixXd cov_u = factor.solve(Eigen::MatrixXd::Identity(terms, terms));
  f.chi2 = (a * coef - b).squaredNorm();
  f.dof = n - terms;
  // E = sum a_t u^t with u = (x - m) / s, as a polynomial in x: c = J a.
  Eigen::MatrixXd jac = Eigen::MatrixXd::Zero(terms, terms);
  for (int t = 0; t < terms; ++t) {
    // (x - m)^t / s^t = sum_k binom(t, k) x^k (-m)^(t-k) / s^t
    double binom = 1.0;
    for (int k = 0; k <= t; ++k) {
      jac(k, t) = binom * std::pow(-centre, t - k) / std::pow(scale, t);
      binom = binom * (t - k) / (k + 1);
    }
  }
  const Eigen::VectorXd c = jac * coef;
  Eigen::MatrixXd cov = jac * cov_u * jac.transpose();
  if (f.dof > 0 && f.chi2 / f.dof > 1.0) cov *= f.chi2 / f.dof;
  f.c.assign(c.data(), c.data() + terms);
  const auto t = static_cast<std::size_t>(terms);
  f.covariance.assign(t * t, 0.0);
  for (int i = 0; i < terms; ++i) {
    for (int j = 0; j < terms; ++j)
      f.covariance[static_cast<std::size_t>(i) * t + static_cast<std::size_t>(j)] = cov(i, j);
  }
  f.ok = std::isfinite(f.chi2) && f.c[1] > 0.0;
  return f;
}

// The matched lines as a fit takes them: the energies' s.d. combine the
// peak's position s.d. through the slope with the line's own uncertainty.
struct FitInput {
  std::vector<double> x, e, sd;
};

FitInput fit_input(const std::vector<GammaLine>& lines, const std::vector<Candidate>& peaks,
                   const std::vector<int>& found, const std::vector<double>& previous) {
  FitInput in;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (found[l] < 0) continue;
    const Candidate& p = peaks[static_cast<std::size_t>(found[l])];
    const double slope = slope_at(previous, p.position);
    const double from_position = slope * p.position_sd;
    in.x.push_back(p.position);
    in.e.push_back(lines[l].energy_kev);
    in.sd.push_back(
        std::sqrt(from_position * from_position + lines[l].energy_sd_kev * lines[l].energy_sd_kev));
  }
  return in;
}

// The s.d. of every line widened by one common s.d. `extra`.
std::vector<double> widened(const std::vector<double>& sd, double extra) {
  std::vector<double> out(sd.size());
  for (std::size_t k = 0; k < sd.size(); ++k) out[k] = std::sqrt(sd[k] * sd[k] + extra * extra);
  return out;
}

// The common s.d. that brings the fit's chi-square per degree of freedom to
// one (0 where it is one or less already).
double common_sd(const FitInput& in, int terms) {
  const Fit f = fit(in.x, in.e, in.sd, terms);
  if (!f.ok || f.dof <= 0 || f.chi2 <= f.dof) return 0.0;
  double lo = 0.0;
  double hi = 0.0;
  for (double v : in.sd) hi = std::max(hi, v);
  hi = std::max(hi, 1e-6);
  const auto chi2_with = [&](double extra) {
    return fit(in.x, in.e, widened(in.sd, extra), terms).chi2;
  };
  while (chi2_with(hi) > f.dof && hi < 1e6) hi *= 2.0;
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    (chi2_with(mid) > f.dof ? lo : hi) = mid;
  }
  return hi;
}

// The refining fit over the matched lines. Where the scatter exceeds the
// peaks' counting s.d. (the peak shape's own systematics, a detector's
// non-linearity), one common s.d. is added to every line until chi2 per
// degree of freedom is one, so that the most precise peaks do not pin the
// curve while the others sit far off it.
Fit fit_matches(const std::vector<GammaLine>& lines, const std::vector<Candidate>& peaks,
                const std::vector<int>& found, const std::vector<double>& previous, int terms) {
  const FitInput in = fit_input(lines, peaks, found, previous);
  Fit f = fit(in.x, in.e, in.sd, terms);
  const double extra = common_sd(in, terms);
  if (!f.ok || !(extra > 0.0)) return f;
  const Fit widened_fit = fit(in.x, in.e, widened(in.sd, extra), terms);
  return widened_fit.ok ? widened_fit : f;
}

// Student's t at 97.5 % for 1 ... 30 degrees of freedom: its square is F's
// 95 % point for one added term.
constexpr double t975[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                           2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                           2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};

// Whether the matched lines demand a cubic term: with the quadratic's
// scatter as every line's s.d., the cubic lowers the chi-square by more than
// F's 95 % point for one added term allows (lab_tuning.h).
bool cubic_demanded(const std::vector<GammaLine>& lines, const std::vector<Candidate>& peaks,
                    const std::vector<int>& found, const std::vector<double>& previous) {
  FitInput in = fit_input(lines, peaks, found, previous);
  const auto n = static_cast<int>(in.x.size());
  if (n < cubic_min_lines) return false;
  in.sd = widened(in.sd, common_sd(in, 3));
  const Fit quadratic = fit(in.x, in.e, in.sd, 3);
  const Fit cubic = fit(in.x, in.e, in.sd, 4);
  if (!quadratic.ok || !cubic.ok || cubic.dof <= 0 || !(cubic.chi2 > 0.0)) return false;
  const double t = t975[std::min(cubic.dof, 30) - 1];
  return (quadratic.chi2 - cubic.chi2) / (cubic.chi2 / cubic.dof) > t * t;
}

int count(const std::vector<int>& found) {
  return static_cast<int>(std::count_if(found.begin(), found.end(), [](int f) { return f >= 0; }));
}

std::string kev(double e) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.2f", e);
  return text;
}

// Lines of one source that differ in strength name a source; lines given by
// energy alone (all of one weight) do not, and say nothing of areas.
bool is_named_source(const std::vector<GammaLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [&lines](const GammaLine& l) {
    return l.intensity != lines.front().intensity;
  });
}

// The decaying nuclide of a line: "Ba-137m (K alpha X-rays)" is Ba-137m's.
std::string emitter_of(const GammaLine& l) { return l.emitter.substr(0, l.emitter.find(' ')); }

struct Judged {
  const GammaLine* line;
  const Candidate* peak;
  bool strong;
};

// Why the matched peaks' areas cannot come from these lines on any detector
// (lab_tuning.h: the efficiency a smooth curve of energy), or "" when they can.
std::string efficiency_misfit(const std::vector<Judged>& matched, const Analysis& analysis) {
  for (std::size_t i = 0; i < matched.size(); ++i) {
    for (std::size_t j = i + 1; j < matched.size(); ++j) {
      const Judged& low = matched[i];
      const Judged& high = matched[j];
      if (!(low.strong || high.strong) || emitter_of(*low.line) != emitter_of(*high.line)) continue;
      const Peak& a = analysis.peaks[static_cast<std::size_t>(low.peak->index)];
      const Peak& b = analysis.peaks[static_cast<std::size_t>(high.peak->index)];
      if (!(a.area > 0.0 && b.area > 0.0 && low.line->intensity > 0.0 &&
            high.line->intensity > 0.0)) {
        continue;
      }
      const double ratio = (b.area / high.line->intensity) / (a.area / low.line->intensity);
      // The ratio's relative counting s.d., its deviations taken on a log scale.
      const double ra = std::isfinite(a.area_sd) ? a.area_sd / a.area : 0.0;
      const double rb = std::isfinite(b.area_sd) ? b.area_sd / b.area : 0.0;
      const double spread = std::exp(efficiency_sds * std::sqrt(ra * ra + rb * rb));
      const double e_ratio = high.line->energy_kev / low.line->energy_kev;
      const std::string pair =
          kev(low.line->energy_kev) + " and " + kev(high.line->energy_kev) + " keV";
      if (ratio * spread < std::pow(e_ratio, -max_efficiency_fall)) {
        return "the peaks of " + pair + " hold areas per emission probability " + kev(1.0 / ratio) +
               " times apart, a fall with energy no detector has";
      }
      if (low.line->energy_kev >= rise_checked_from_kev && ratio / spread > max_efficiency_rise) {
        return "the peak of " + kev(high.line->energy_kev) + " keV holds " + kev(ratio) +
               " times the area per emission probability of " + kev(low.line->energy_kev) +
               " keV's, a rise with energy no detector has";
      }
    }
  }
  return "";
}

// A gamma spectrum's channels cover at most max_span_kev: a calibration
// that stretches them further is a coincidence of ratios.
void check_span(const Analysis& analysis, const EnergyCalibration& energy) {
  const double channels = static_cast<double>(analysis.response_sd.size());
  const double span = std::fabs(energy.energy(channels) - energy.energy(0.0));
  if (!(span <= max_span_kev)) {
    throw CalibrationError("the calibration would spread the spectrum's channels over " +
                           kev(span / 1000.0) + " MeV: the lines are not this spectrum's");
  }
}

// Channel 0 no further than max_offset_kev from 0 keV.
void check_offset(const EnergyCalibration& energy) {
  const double offset = energy.energy(0.0);
  if (!(std::fabs(offset) <= max_offset_kev)) {
    throw CalibrationError("the calibration would put channel 0 at " + kev(offset) +
                           " keV: the lines are not this spectrum's");
  }
}

// No matched peak narrower than a germanium detector's statistics allow.
void check_widths(const std::vector<MatchedLine>& matched, const Analysis& analysis,
                  const std::vector<double>& c) {
  for (const MatchedLine& m : matched) {
    const double e = std::max(m.line.energy_kev, 0.0);
    const double narrowest =
        2.3548200450309493 * std::sqrt(narrowest_fano * narrowest_pair_kev * e);
    const double fwhm_kev =
        analysis.peaks[static_cast<std::size_t>(m.peak)].fwhm * slope_at(c, m.position);
    if (fwhm_kev < narrowest) {
      throw CalibrationError("the peak of " + kev(m.line.energy_kev) + " keV would be " +
                             kev(fwhm_kev) + " keV wide, narrower than any detector's " +
                             kev(narrowest) + " keV: the lines are not this spectrum's");
    }
  }
}

// The matched lines into `out` (and the lines in the peaks' range that no
// peak was found for), judged by how many of a source's strong lines
// matched; the matched ones are returned for the other judgements.
std::vector<Judged> collect(const std::vector<GammaLine>& lines,
                            const std::vector<Candidate>& peaks, const std::vector<int>& found,
                            const std::vector<double>& c, LineCalibration& out) {
  const double lo = peaks.front().position;
  const double hi = peaks.back().position;
  double strongest = 0.0;
  for (const GammaLine& l : lines) {
    const double x = channel_of(c, l.energy_kev);
    if (x >= lo && x <= hi) strongest = std::max(strongest, l.intensity);
  }
  int strong = 0;
  int strong_matched = 0;
  std::vector<Judged> judged;
  std::vector<double> missed;  // channels of the strong lines no peak was found for
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const double x = channel_of(c, lines[l].energy_kev);
    const bool in_range = x >= lo && x <= hi;
    const bool is_strong = in_range && lines[l].intensity >= strong_line_fraction * strongest;
    strong += is_strong ? 1 : 0;
    if (found[l] < 0) {
      if (in_range) out.unmatched.push_back(lines[l]);
      if (is_strong) missed.push_back(x);
      continue;
    }
    strong_matched += is_strong ? 1 : 0;
    const Candidate& p = peaks[static_cast<std::size_t>(found[l])];
    judged.push_back({&lines[l], &p, is_strong});
    MatchedLine m;
    m.line = lines[l];
    m.peak = p.index;
    m.position = p.position;
    m.position_sd = p.position_sd;
    m.energy_kev = out.energy.energy(p.position);
    m.residual_kev = m.energy_kev - lines[l].energy_kev;
    out.matched.push_back(m);
  }
  if (2 * strong_matched < strong) {
    throw CalibrationError("only " + std::to_string(strong_matched) + " of the " +
                           std::to_string(strong) +
                           " strong lines match a peak: the lines are not this spectrum's");
  }
  // A strong line is missed only inside a matched line's peak (a blend the
  // search did not resolve): clear of them, its peak would have been found.
  for (double x : missed) {
    const auto near =
        std::min_element(peaks.begin(), peaks.end(), [x](const Candidate& a, const Candidate& b) {
          return std::fabs(a.position - x) < std::fabs(b.position - x);
        });
    bool inside = false;
    for (const Judged& j : judged) {
      inside = inside || std::fabs(j.peak->position - x) < resolved_fwhm * near->fwhm;
    }
    if (!inside) {
      throw CalibrationError("a strong line at " + kev(out.energy.energy(x)) + " keV (channel " +
                             kev(x) + ") has no peak, clear of the matched ones: the lines are " +
                             "not this spectrum's");
    }
  }
  return judged;
}

// No two lines match two peaks: a named source may still be calibrated from
// its strongest line on the spectrum's largest peak, the offset held, where
// that peak holds most of the peaks' counts (lab_tuning.h).
LineCalibration calibrate_one_line(const Analysis& analysis, const std::vector<GammaLine>& lines,
                                   const std::vector<Candidate>& peaks,
                                   const std::vector<std::size_t>& by_area, double total_area,
                                   const CalibrationOptions& options) {
  const std::string none = "no two of the lines match two peaks at a plausible gain and offset";
  if (!is_named_source(lines) || options.terms == 3) throw CalibrationError(none);
  std::size_t top = 0;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    if (lines[l].intensity > lines[top].intensity) top = l;
  }
  // Only a source known by one line: with two strong ones, one alone is no
  // evidence of the source.
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (l != top && lines[l].intensity >= strong_line_fraction * lines[top].intensity) {
      throw CalibrationError(none);
    }
  }
  const Candidate& p = peaks[by_area.front()];
  if (!(total_area > 0.0 && p.area >= one_line_min_area * total_area)) {
    throw CalibrationError(none + ", and no one peak holds most of the peaks' counts");
  }
  const double gain = (lines[top].energy_kev - options.offset_kev) / p.position;
  if (!(gain > 0.0) || !std::isfinite(gain)) throw CalibrationError(none);
  LineCalibration out;
  out.energy.coefficients = {options.offset_kev, gain};
  check_span(analysis, out.energy);
  // The gain's variance from the peak's position and the line's energy; the
  // offset is held, without variance.
  const double rel_x = p.position_sd / p.position;
  const double rel_e = lines[top].energy_sd_kev / (lines[top].energy_kev - options.offset_kev);
  out.covariance = {0.0, 0.0, 0.0, gain * gain * (rel_x * rel_x + rel_e * rel_e)};
  std::vector<int> found(lines.size(), -1);
  found[top] = static_cast<int>(by_area.front());
  (void)collect(lines, peaks, found, out.energy.coefficients, out);
  check_widths(out.matched, analysis, out.energy.coefficients);
  // One line explains the spectrum only where the source has no other
  // strong line in the peaks' range to be found.
  for (const GammaLine& l : out.unmatched) {
    if (l.intensity >= strong_line_fraction * lines[top].intensity) {
      throw CalibrationError(none + ", and with " + kev(lines[top].energy_kev) +
                             " keV on the largest peak its line at " + kev(l.energy_kev) +
                             " keV has no peak");
    }
  }
  out.warnings.push_back("one line matched (" + kev(lines[top].energy_kev) +
                         " keV): the gain is fixed by it with the offset held at " +
                         kev(options.offset_kev) +
                         " keV, energies away from it only as good as that offset");
  return out;
}

}  // namespace

double LineCalibration::energy_sd(double channel) const {
  const std::size_t t = energy.coefficients.size();
  if (covariance.size() != t * t) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> g(t, 1.0);
  for (std::size_t k = 1; k < t; ++k) g[k] = g[k - 1] * channel;
  double v = 0.0;
  for (std::size_t i = 0; i < t; ++i) {
    for (std::size_t j = 0; j < t; ++j) v += g[i] * covariance[i * t + j] * g[j];
  }
  return std::sqrt(std::max(v, 0.0));
}

double LineCalibration::max_abs_residual_kev() const {
  double worst = 0.0;
  for (const MatchedLine& m : matched) worst = std::max(worst, std::fabs(m.residual_kev));
  return worst;
}

LineCalibration calibrate(const Analysis& analysis, const std::vector<GammaLine>& given,
                          const CalibrationOptions& options) {
  if (options.terms != 0 && options.terms != 2 && options.terms != 3) {
    throw ArgumentError("terms", "must be 0 (choose), 2 or 3");
  }
  std::vector<GammaLine> lines;
  for (const GammaLine& l : given) {
    if (!(l.energy_kev > 0.0) || !std::isfinite(l.energy_kev)) {
      throw ArgumentError("lines", "energies must be positive and finite");
    }
    lines.push_back(l);
  }
  std::sort(lines.begin(), lines.end(),
            [](const GammaLine& a, const GammaLine& b) { return a.energy_kev < b.energy_kev; });
  if (lines.size() < 2) throw ArgumentError("lines", "a calibration needs at least two lines");
  const std::vector<Candidate> peaks = usable_peaks(analysis);
  if (!std::isfinite(options.offset_kev)) throw ArgumentError("offset_kev", "must be finite");
  if (peaks.empty()) throw CalibrationError("the search found no peak to match");

  // Anchors: the strongest lines, and the strongest peaks.
  std::vector<std::size_t> anchor_lines(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) anchor_lines[k] = k;
  std::stable_sort(anchor_lines.begin(), anchor_lines.end(), [&](std::size_t a, std::size_t b) {
    return lines[a].intensity > lines[b].intensity;
  });
  if (anchor_lines.size() > static_cast<std::size_t>(pairing_lines))
    anchor_lines.resize(pairing_lines);
  std::vector<std::size_t> by_area(peaks.size());
  for (std::size_t k = 0; k < peaks.size(); ++k) by_area[k] = k;
  std::stable_sort(by_area.begin(), by_area.end(),
                   [&](std::size_t a, std::size_t b) { return peaks[a].area > peaks[b].area; });
  std::vector<std::size_t> anchor_peaks = by_area;
  if (anchor_peaks.size() > static_cast<std::size_t>(pairing_peaks))
    anchor_peaks.resize(pairing_peaks);
  double total_area = 0.0;
  for (const Candidate& p : peaks) total_area += std::max(p.area, 0.0);
  const double max_offset = std::min(max_offset_fraction * lines.back().energy_kev, max_offset_kev);
  double total_intensity = 0.0;
  for (const GammaLine& l : lines) total_intensity += l.intensity;

  double best_score = -1.0;
  std::vector<double> best;
  for (std::size_t i : anchor_lines) {
    for (std::size_t j : anchor_lines) {
      if (lines[j].energy_kev <= lines[i].energy_kev) continue;
      for (std::size_t a : anchor_peaks) {
        for (std::size_t b : anchor_peaks) {
          if (peaks[b].position <= peaks[a].position) continue;
          const double gain =
              (lines[j].energy_kev - lines[i].energy_kev) / (peaks[b].position - peaks[a].position);
          const double offset = lines[i].energy_kev - gain * peaks[a].position;
          if (!(gain > 0.0) || std::fabs(offset) > max_offset) continue;
          const std::vector<double> c = {offset, gain};
          const std::vector<int> found = match(lines, peaks, c, pairing_reach);
          // The landed lines' share of the lines' intensity (equal lines:
          // how many landed) times the share of the peaks' counts their peaks
          // hold: strong lines must land on strong peaks, not on the small
          // ones (sum peaks, pile-up) that a wide-peaked spectrum is full of.
          double matched_area = 0.0;
          double matched_intensity = 0.0;
          for (std::size_t l = 0; l < lines.size(); ++l) {
            if (found[l] < 0) continue;
            matched_area += std::max(peaks[static_cast<std::size_t>(found[l])].area, 0.0);
            matched_intensity += lines[l].intensity;
          }
          if (count(found) < 2) continue;
          const double score = matched_intensity / total_intensity *
                               (total_area > 0.0 ? matched_area / total_area : 1.0);
          if (score > best_score) {
            best_score = score;
            best = c;
          }
        }
      }
    }
  }
  const bool named_source = is_named_source(lines);
  if (best.empty()) return calibrate_one_line(analysis, lines, peaks, by_area, total_area, options);

  std::vector<double> c = best;
  std::vector<int> found = match(lines, peaks, c, pairing_reach);
  Fit f;
  std::vector<int> fitted_found = found;
  for (int round = 0; round < refine_rounds; ++round) {
    const int n = count(found);
    int terms = options.terms != 0 ? options.terms : (n >= quadratic_min_lines ? 3 : 2);
    if (terms > n) terms = n;
    if (terms < 2) break;
    const Fit next = fit_matches(lines, peaks, found, c, terms);
    if (!next.ok) break;
    f = next;
    fitted_found = found;
    c = f.c;
    const std::vector<int> again = match(lines, peaks, c, refined_reach);
    if (again == found || count(again) < 2) break;
    found = again;
  }
  if (!f.ok) throw CalibrationError("the matched lines do not give an increasing calibration");
  found = fitted_found;
  if (options.terms == 3 && f.c.size() < 3) {
    throw CalibrationError("a quadratic calibration needs three matched lines");
  }
  // A cubic term only where the lines prove the quadratic wrong.
  if (options.terms == 0 && f.c.size() == 3 && cubic_demanded(lines, peaks, found, c)) {
    const Fit cubic = fit_matches(lines, peaks, found, c, 4);
    if (cubic.ok) f = cubic;
  }

  LineCalibration out;
  out.energy.coefficients = f.c;
  out.covariance = f.covariance;
  out.dof = f.dof;
  out.chi2_reduced = f.dof > 0 ? f.chi2 / f.dof : 0.0;
  check_span(analysis, out.energy);
  check_offset(out.energy);
  const std::vector<Judged> judged = collect(lines, peaks, found, c, out);
  check_widths(out.matched, analysis, out.energy.coefficients);
  if (named_source) {
    const std::string misfit = efficiency_misfit(judged, analysis);
    if (!misfit.empty()) throw CalibrationError(misfit + ": the source is not this spectrum's");
    // A source's spectrum is its lines': no peak above the lowest matched
    // line holds max_unmatched_share of the counts of the largest matched one.
    double lowest = judged.front().peak->position;
    double largest_matched = 0.0;
    for (const Judged& j : judged) {
      lowest = std::min(lowest, j.peak->position);
      largest_matched = std::max(largest_matched, j.peak->area);
    }
    for (const Candidate& p : peaks) {
      const bool matched =
          std::any_of(judged.begin(), judged.end(), [&p](const Judged& j) { return j.peak == &p; });
      if (!matched && p.position > lowest && p.area >= max_unmatched_share * largest_matched) {
        throw CalibrationError("the peak at channel " + kev(p.position) + " holds " +
                               kev(p.area / largest_matched) +
                               " of the largest matched peak's counts and is none of the " +
                               "lines: the source is not this spectrum's");
      }
    }
  }
  // A named source (lines of different strength) must explain a good part
  // of the spectrum's peak counts: a wrong source's lines land on peaks by
  // chance, but on small ones.
  double explained = 0.0;
  for (int fl : found) {
    if (fl >= 0) explained += std::max(peaks[static_cast<std::size_t>(fl)].area, 0.0);
  }
  if (named_source && total_area > 0.0 && explained < min_explained_area * total_area) {
    throw CalibrationError("the matched lines hold " + kev(100.0 * explained / total_area) +
                           " % of the peaks' counts: the source is not this spectrum's");
  }
  if (out.dof == 0) {
    out.warnings.push_back(
        "as many lines as terms: the calibration passes through them, no residuals to judge it by");
  }
  return out;
}

}  // namespace morvelt
