// The report stage: the stages' candidates and arrays as the caller's
// result. The one place where the spectrum's index becomes the file's
// channel numbering (first_channel on).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include "analysis/stages.h"
#include "analysis/width_law_covariance.h"
#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Times as the spectrum gives them; a rate needs a positive, finite live time.
double seconds_or_nan(const std::optional<double>& t) {
  return t && std::isfinite(*t) && *t > 0.0 ? *t : not_a_number;
}

}  // namespace

double energy_at(const SpectrumView& s, double file_position) {
  return s.energy ? s.energy->energy(file_position) : not_a_number;
}

Peak make_peak(const SpectrumView& s, int channel, double position, double response_sd, double fwhm,
               double area, double area_sd, Flag flag) {
  Peak p{};
  p.channel = channel;
  p.position = position;
  p.position_sd = not_a_number;
  p.energy_kev = energy_at(s, position);
  p.fwhm = fwhm;
  p.fwhm_sd = not_a_number;
  // The calibration's width across the peak, so a curved calibration is
  // read where the peak is.
  p.fwhm_kev = s.energy ? std::fabs(s.energy->energy(position + 0.5 * fwhm) -
                                    s.energy->energy(position - 0.5 * fwhm))
                        : not_a_number;
  p.area = area;
  p.area_sd = area_sd;
  const double live = seconds_or_nan(s.live_time);
  p.rate_cps = area / live;
  p.rate_cps_sd = area_sd / live;
  p.significance = -response_sd;
  p.response_sd = response_sd;
  p.chi2_reduced = not_a_number;
  p.region = -1;
  p.flag = flag;
  return p;
}

void set_times(Analysis& a, const SpectrumView& s) {
  a.live_time_s = seconds_or_nan(s.live_time);
  a.real_time_s = seconds_or_nan(s.real_time);
}

namespace {

// The fit's regions, curve and width law in the file's numbering, their
// members as indices among the reported peaks.
void report_fit(Search& search, const std::vector<int>& reported, int first_channel, Analysis& a) {
  for (FitRegion r : search.regions) {
    r.first += first_channel;
    r.last += first_channel;
    r.centre += first_channel;
    if (r.continuum_step) r.step_place += first_channel;
    std::vector<int> members;
    for (int p : r.peaks) {
      if (reported[static_cast<std::size_t>(p)] >= 0) {
        members.push_back(reported[static_cast<std::size_t>(p)]);
      }
    }
    r.peaks = std::move(members);
    a.regions.push_back(std::move(r));
  }
  a.fitted = std::move(search.fitted);
  for (const std::string& warning : search.warnings) a.warnings.push_back(warning);
}

// A fitted peak's channel is the one its fitted position lies in: members of
// a multiplet may change places in the fit, and the search's minimum they
// started from would then name a neighbour's channel.
int reported_channel(const Candidate& c, int length) {
  if (c.region < 0 || !std::isfinite(c.position)) return c.channel;
  const long nearest = std::lround(c.position);
  return static_cast<int>(std::clamp(nearest, 0L, static_cast<long>(length) - 1));
}

}  // namespace

Analysis report(const SpectrumView& s, const SearchOptions& options, Search& search) {
  Analysis a;
  a.first_channel = s.first_channel;
  a.sigma = options.sigma;
  set_times(a, s);
  a.width = search.plan.choice;
  if (a.width.fwhm_squared_terms > 0) {
    // From array index i to the file's channel x = i + first_channel.
    WidthChoice& w = a.width;
    const double o = s.first_channel;
    const double c0 = w.fwhm_squared[0];
    const double c1 = w.fwhm_squared[1];
    const double c2 = w.fwhm_squared[2];
    w.fwhm_squared[0] = c0 - c1 * o + c2 * (o * o);
    w.fwhm_squared[1] = c1 - 2.0 * c2 * o;
    const double shift[3][3] = {{1.0, -o, o * o}, {0.0, 1.0, -2.0 * o}, {0.0, 0.0, 1.0}};
    carry_covariance(shift, w.fwhm_squared_covariance);
  }
  if (!search.plan.note.empty()) a.warnings.push_back(search.plan.note);
  for (const ChannelRange& r : search.unsearched) {
    a.unsearched.push_back({r.first + s.first_channel, r.last + s.first_channel});
  }
  if (search.length == 0) return a;

  std::vector<int> reported(search.candidates.size(), -1);
  for (std::size_t k = 0; k < search.candidates.size(); ++k) {
    const Candidate& c = search.candidates[k];
    if (c.flag != Flag::none) ++a.flagged[static_cast<int>(c.flag)];
    if (c.flag != Flag::none && !options.include_flagged) continue;
    const double position = c.position + s.first_channel;
    reported[k] = static_cast<int>(a.peaks.size());
    a.peaks.push_back(make_peak(s, reported_channel(c, search.length) + s.first_channel, position,
                                c.response_sd, c.fwhm, c.area, c.area_sd, c.flag));
    if (c.region >= 0) {
      // Measured by the fit: its deviations, and a significance that agrees
      // with the area.
      Peak& p = a.peaks.back();
      p.position_sd = c.position_sd;
      p.fwhm_sd = c.fwhm_sd;
      p.significance = c.area_sd > 0.0 ? c.area / c.area_sd : p.significance;
      p.chi2_reduced = c.chi2_reduced;
      p.region = c.region;
    }
  }
  report_fit(search, reported, s.first_channel, a);

  // The passes fill the channel just past a run for the minima test of its
  // last channel; no run searched it, so the result says so, as for every
  // unsearched channel.
  for (const ChannelRange& r : search.unsearched) {
    for (std::vector<double>* v : {&search.filtered, &search.threshold, &search.response_sd}) {
      std::fill(v->begin() + r.first, v->begin() + r.last + 1, not_a_number);
    }
  }
  a.filtered = std::move(search.filtered);
  a.threshold = std::move(search.threshold);
  a.response_sd = std::move(search.response_sd);
  return a;
}

}  // namespace morvelt::analysis

namespace morvelt {

std::size_t Analysis::flagged_total() const {
  std::size_t total = 0;
  for (int f = 1; f < flag_count; ++f) total += flagged[f];
  return total;
}

}  // namespace morvelt
