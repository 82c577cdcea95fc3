#include "analysis/lab/line_position.h"

#include <cmath>
#include <cstdint>

namespace morvelt::analysis::lab {

namespace {

// FWHM: a neighbour farther than this adds to the peak's top a slope below
// 2e-4 of its own height per FWHM, which leaves the maximum where it is.
constexpr double blend_reach = 2.0;
// FWHM: the most a tail moves a peak's maximum from its Gaussian part's
// centre (eu_calib_7cm.Spe: 0.03 FWHM at 1408 keV; 0.11 in an earlier fit).
constexpr double mode_reach = 0.25;

struct Shape {
  const Analysis& analysis;
  const FitRegion& region;

  bool covers(std::int64_t channel) const {
    const std::int64_t index = channel - analysis.first_channel;
    return channel >= region.first && channel <= region.last && index >= 0 &&
           static_cast<std::uint64_t>(index) < analysis.fitted.size();
  }
  // The model's counts at `channel` (the file's numbering), continuum included.
  double model(std::int64_t channel) const {
    return analysis.fitted[static_cast<std::size_t>(channel - analysis.first_channel)];
  }
  // The peaks' part of them: the region's continuum taken off.
  double peaks(std::int64_t channel) const {
    const double t = static_cast<double>(channel) - region.centre;
    double continuum = region.continuum[0] + region.continuum[1] * t;
    if (region.continuum_terms == 3) continuum += region.continuum[2] * (t * t);
    return model(channel) - continuum;
  }
};

}  // namespace

LinePosition peak_mode(const Analysis& analysis, std::size_t peak) {
  const Peak& p = analysis.peaks[peak];
  const LinePosition searched{p.position, p.position_sd};
  if (p.region < 0 || static_cast<std::size_t>(p.region) >= analysis.regions.size() ||
      !std::isfinite(p.position) || !(p.fwhm > 0.0)) {
    return searched;
  }
  // Another reported peak within blend_reach FWHM shares the maximum: it is
  // the blend's, not this peak's. (Flagged candidates, listed or not, do not
  // count, so that the answer does not hang on include_flagged.)
  for (std::size_t k = 0; k < analysis.peaks.size(); ++k) {
    const Peak& other = analysis.peaks[k];
    if (k != peak && other.flag == Flag::none &&
        std::fabs(other.position - p.position) < blend_reach * p.fwhm) {
      return searched;
    }
  }
  const Shape shape{analysis, analysis.regions[static_cast<std::size_t>(p.region)]};
  // The highest channel within half a FWHM of the position: a tail moves
  // the maximum by a small part of the width.
  const auto lo = static_cast<std::int64_t>(std::ceil(p.position - 0.5 * p.fwhm));
  const auto hi = static_cast<std::int64_t>(std::floor(p.position + 0.5 * p.fwhm));
  std::int64_t top = -1;
  double highest = 0.0;
  for (std::int64_t c = lo; c <= hi; ++c) {
    if (!shape.covers(c)) continue;
    const double y = shape.peaks(c);
    if (std::isfinite(y) && y > highest) {
      highest = y;
      top = c;
    }
  }
  if (top < 0 || top == lo || top == hi || !shape.covers(top - 1) || !shape.covers(top + 1)) {
    return searched;
  }
  const double below = shape.peaks(top - 1);
  const double above = shape.peaks(top + 1);
  if (!(below > 0.0 && above > 0.0)) return searched;
  // The vertex of the parabola through the logarithms of the three highest
  // channels: a Gaussian's maximum to 1e-4 channel from a FWHM of 3 channels up.
  const double lb = std::log(below);
  const double l0 = std::log(highest);
  const double la = std::log(above);
  const double curvature = lb - 2.0 * l0 + la;
  if (!(curvature < 0.0)) return searched;
  const double mode = static_cast<double>(top) + 0.5 * (lb - la) / curvature;
  // Farther from the Gaussian's centre, the maximum is not this peak's (a
  // neighbour's flank, a continuum the region's polynomial does not follow).
  if (!(std::fabs(mode - p.position) <= mode_reach * p.fwhm)) return searched;

  // The shape's information about a shift, summed over the channels within
  // two FWHM as Poisson counts see it (farther, a neighbour's slope is not
  // this peak's): its inverse is the variance of the shape's location.
  double information = 0.0;
  const auto from = static_cast<std::int64_t>(std::ceil(mode - 2.0 * p.fwhm));
  const auto to = static_cast<std::int64_t>(std::floor(mode + 2.0 * p.fwhm));
  for (std::int64_t c = from; c <= to; ++c) {
    if (!shape.covers(c - 1) || !shape.covers(c + 1)) continue;
    const double mu = shape.model(c);
    const double slope = 0.5 * (shape.peaks(c + 1) - shape.peaks(c - 1));
    if (mu > 0.0 && std::isfinite(slope)) information += slope * slope / mu;
  }
  if (!(information > 0.0)) return searched;
  // The region's misfit widens it as it widens the fit's own s.d.
  const double misfit = shape.region.chi2_reduced > 1.0 ? shape.region.chi2_reduced : 1.0;
  return {mode, std::sqrt(misfit / information)};
}

}  // namespace morvelt::analysis::lab
