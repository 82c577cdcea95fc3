// The resolve stage: the resolving pass's minima against the detected
// candidates. A detected candidate that the resolving pass shows as two or
// more minima within its reach is those minima; a resolving minimum near a
// detected candidate but clearly apart from every one is a candidate of its
// own (a small peak that the wide kernel merged into its neighbour's flank),
// and so is a deep resolving minimum far from every one (a peak the wide
// kernel lost on a curved continuum).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "analysis/position_window.h"
#include "analysis/stages.h"
#include "analysis/tuning.h"

namespace morvelt::analysis {

namespace {

// What the pairing decided: the detected candidate each minimum belongs to,
// and whether it is a satellite.
struct Pairing {
  std::vector<int> owner;  // -1: none
  std::vector<bool> satellite;
};

// The nearest detected candidate decides for minimum m, over the detected
// candidates `near` (ascending; all of them in the plain statement). Of
// equally near ones the first counts.
void pair_minimum(const std::vector<Candidate>& detected, const Candidate& minimum,
                  const std::vector<std::size_t>& near, int& owner, bool& satellite) {
  const double f = minimum.fwhm;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t d : near) {
    const double distance = std::fabs(detected[d].position - minimum.position);
    if (distance < nearest) {
      nearest = distance;
      if (distance < satellite_near * f) owner = static_cast<int>(d);
    }
  }
  satellite =
      owner < 0 && (nearest <= satellite_reach * f || minimum.response_sd <= -lone_resolving_sd);
}

std::vector<Candidate> assemble(const std::vector<Candidate>& detected,
                                const std::vector<Candidate>& minima, const Pairing& pairing) {
  // The minima of each detected candidate, ascending, by counting.
  std::vector<std::size_t> starts(detected.size() + 1, 0);
  for (int o : pairing.owner) {
    if (o >= 0) ++starts[static_cast<std::size_t>(o) + 1];
  }
  for (std::size_t d = 0; d < detected.size(); ++d) starts[d + 1] += starts[d];
  std::vector<std::size_t> parts(starts.back());
  std::vector<std::size_t> filled(starts.begin(), starts.end() - 1);
  for (std::size_t m = 0; m < minima.size(); ++m) {
    const int o = pairing.owner[m];
    if (o >= 0) parts[filled[static_cast<std::size_t>(o)]++] = m;
  }

  // Sized first: a list grown by doubling holds up to three times the
  // candidates while it moves, which a spectrum dense with peaks feels.
  std::size_t count = 0;
  for (std::size_t d = 0; d < detected.size(); ++d) {
    count += starts[d + 1] - starts[d] < 2 ? 1 : starts[d + 1] - starts[d];
  }
  for (std::size_t m = 0; m < minima.size(); ++m) count += pairing.satellite[m] ? 1 : 0;
  std::vector<Candidate> out;
  out.reserve(count);
  for (std::size_t d = 0; d < detected.size(); ++d) {
    if (starts[d + 1] - starts[d] < 2) {
      out.push_back(detected[d]);
      continue;
    }
    for (std::size_t k = starts[d]; k < starts[d + 1]; ++k) out.push_back(minima[parts[k]]);
  }
  for (std::size_t m = 0; m < minima.size(); ++m) {
    if (pairing.satellite[m]) out.push_back(minima[m]);
  }
  std::sort(out.begin(), out.end(),
            [](const Candidate& x, const Candidate& y) { return x.channel < y.channel; });
  // Two parts of neighbouring detected candidates can be one minimum.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Candidate& x, const Candidate& y) {
                          return x.pass == y.pass && x.channel == y.channel;
                        }),
            out.end());
  return out;
}

}  // namespace

std::vector<Candidate> resolve_candidates_plain(const std::vector<Candidate>& detected,
                                                const std::vector<Candidate>& minima) {
  Pairing pairing{std::vector<int>(minima.size(), -1), std::vector<bool>(minima.size(), false)};
  std::vector<std::size_t> all(detected.size());
  for (std::size_t d = 0; d < detected.size(); ++d) all[d] = d;
  for (std::size_t m = 0; m < minima.size(); ++m) {
    bool satellite = false;
    pair_minimum(detected, minima[m], all, pairing.owner[m], satellite);
    pairing.satellite[m] = satellite;
  }
  return assemble(detected, minima, pairing);
}

std::vector<Candidate> resolve_candidates(const std::vector<Candidate>& detected,
                                          const std::vector<Candidate>& minima) {
  Pairing pairing{std::vector<int>(minima.size(), -1), std::vector<bool>(minima.size(), false)};
  const PositionWindow window(detected.size(), [&](std::size_t d) { return detected[d].position; });
  std::vector<std::size_t> near;
  constexpr double widest = satellite_reach > satellite_near ? satellite_reach : satellite_near;
  for (std::size_t m = 0; m < minima.size(); ++m) {
    window.within(minima[m].position, widest * minima[m].fwhm, near);
    bool satellite = false;
    pair_minimum(detected, minima[m], near, pairing.owner[m], satellite);
    pairing.satellite[m] = satellite;
  }
  return assemble(detected, minima, pairing);
}

}  // namespace morvelt::analysis
