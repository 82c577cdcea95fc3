// The extend, detect and resolve stages stretch by stretch: both passes
// over a stretch of the spectrum and the passes' reach beside it, their
// minima scanned with what the scan carries from the stretch before, the
// result's arrays written in place. Every sum, response and minimum is the
// one the whole spectrum's passes give (tests/analysis/stretch_test.cpp).
#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "analysis/search_pass.h"
#include "analysis/significance.h"
#include "analysis/stages.h"
#include "analysis/tuning.h"

namespace morvelt::analysis {

namespace {

// A minimum's values on both passes (Candidate::pass_r, pass_sd).
struct PassValues {
  double r[2] = {std::numeric_limits<double>::quiet_NaN(),
                 std::numeric_limits<double>::quiet_NaN()};
  double sd[2] = {std::numeric_limits<double>::quiet_NaN(),
                  std::numeric_limits<double>::quiet_NaN()};
};

// A pass, its minima so far, and those minima's values on both passes.
struct PassScan {
  Pass& pass;
  MinimaScan minima;
  std::vector<PassValues> values;  // per minimum
};

// The values on `pass` of the minima of `scan` found in channels from
// `first` on.
void take_values(const Pass& pass, int first, PassScan& scan) {
  const std::vector<Minimum>& minima = scan.minima.minima;
  scan.values.resize(minima.size());
  for (std::size_t k = minima.size(); k-- > 0 && minima[k].channel >= first;) {
    scan.values[k].r[pass.slot] = pass.r(minima[k].channel);
    scan.values[k].sd[pass.slot] = pass.sd_at(minima[k].channel);
  }
}

// The minima of `scan` as candidates; the scan's own lists are given back.
std::vector<Candidate> candidates_from(const Search& search, PassScan& scan) {
  std::vector<Candidate> out = candidates_of(search, scan.pass, scan.minima.minima);
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (int p = 0; p < 2; ++p) {
      out[k].pass_r[p] = scan.values[k].r[p];
      out[k].pass_sd[p] = scan.values[k].sd[p];
    }
  }
  scan.minima = MinimaScan{};
  scan.values = std::vector<PassValues>{};
  return out;
}

}  // namespace

void scan(const SpectrumView& s, Search& search, int stretch) {
  extend(s, search);
  const Extended& e = search.extended;
  const int n = search.length;
  const int m = e.margin;
  search.detect.slot = 0;
  search.resolve.slot = 1;
  prepare_pass(search.segments, detection, search.sigma, n, search.detect);
  if (search.resolving)
    prepare_pass(search.segments, resolving_rule, search.sigma, n, search.resolve);
  PassScan detected{search.detect, {}, {}};
  PassScan resolving{search.resolve, {}, {}};
  // The result's arrays grow a stretch at a time into room made first, so
  // that each channel is written once, while the stretch is in cache (made
  // whole-length at once, a vector would zero every page first).
  const auto length = static_cast<std::size_t>(n);
  for (std::vector<double>* v : {&search.filtered, &search.threshold, &search.response_sd}) {
    v->clear();
    v->reserve(length);
  }
  PassWindow& window = search.extended_window;
  for (int a = 0; a < n; a += std::min(stretch, n - a)) {
    const int b = a + std::min(stretch, n - a);
    // Channels a - 1 ... b for the minima test, and the kernels' reach and
    // the continuum's one channel more beside them.
    window.move_to(e, std::max(-m, a - 1 - m), std::min(n + m, b + 1 + m));
    fill_pass(window, a - 1, b + 1, search.detect);
    const Pass& d = search.detect;
    search.filtered.insert(search.filtered.end(),
                           d.filtered.begin() + static_cast<std::ptrdiff_t>(d.at(a)),
                           d.filtered.begin() + static_cast<std::ptrdiff_t>(d.at(b)));
    search.threshold.insert(search.threshold.end(),
                            d.threshold.begin() + static_cast<std::ptrdiff_t>(d.at(a)),
                            d.threshold.begin() + static_cast<std::ptrdiff_t>(d.at(b)));
    search.response_sd.resize(static_cast<std::size_t>(b));
    response_over_sd(d.corrected.data() + d.at(a), d.threshold.data() + d.at(a), d.sigma,
                     search.response_sd.data() + a, static_cast<std::size_t>(b - a));
    scan_minima(d, a, b, prominence_sd, detected.minima);
    if (search.resolving) {
      fill_pass(window, a - 1, b + 1, search.resolve);
      scan_minima(search.resolve, a, b, prominence_sd, resolving.minima);
      take_values(search.resolve, a, detected);
      take_values(search.detect, a, resolving);
      take_values(search.resolve, a, resolving);
    }
    take_values(search.detect, a, detected);
    search.detect.forget_kernels(kept_kernels);
    search.resolve.forget_kernels(kept_kernels);
  }
  search.candidates = candidates_from(search, detected);
  if (search.resolving) {
    search.candidates = resolve_candidates(search.candidates, candidates_from(search, resolving));
  }
}

}  // namespace morvelt::analysis
