// The report stage: the stages' candidates and arrays as the caller's
// result. The one place where the spectrum's index becomes the file's
// channel numbering (first_channel on).
#include <cstddef>
#include <limits>
#include <utility>

#include "analysis/search_pass.h"
#include "analysis/stages.h"
#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

double energy_at(const SpectrumView& s, double file_position) {
  return s.energy ? s.energy->energy(file_position) : std::numeric_limits<double>::quiet_NaN();
}

Analysis report(const SpectrumView& s, const SearchOptions& options, const Search& search) {
  Analysis a;
  a.sigma = options.sigma;
  a.width = search.plan.choice;
  if (!search.plan.note.empty()) a.warnings.push_back(search.plan.note);
  for (const ChannelRange& r : search.unsearched) {
    a.unsearched.push_back({r.first + s.first_channel, r.last + s.first_channel});
  }
  if (search.length == 0) return a;

  for (const Candidate& c : search.candidates) {
    if (c.flag != Flag::none) ++a.flagged[static_cast<int>(c.flag)];
    if (c.flag != Flag::none && !options.include_flagged) continue;
    const double position = c.position + s.first_channel;
    a.peaks.push_back(Peak{c.channel + s.first_channel, position, energy_at(s, position),
                           c.significance, c.fwhm, c.area, c.area_sd, c.flag});
  }

  const Pass& detect = search.detect;
  const auto n = static_cast<std::ptrdiff_t>(search.length);
  const auto from = detect.filtered.begin() + static_cast<std::ptrdiff_t>(detect.at(0));
  a.filtered.assign(from, from + n);
  const auto threshold_from = detect.threshold.begin() + static_cast<std::ptrdiff_t>(detect.at(0));
  a.threshold.assign(threshold_from, threshold_from + n);
  a.significance.resize(s.length);
  significance_into(detect, a.significance.data());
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
