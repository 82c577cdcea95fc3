// A search's peak working memory beyond the counts, as the process's largest
// resident set: one search of CHANNELS channels with the width given
// ("given", FWHM 3), estimated ("auto") or the exact call ("exact"), each in
// a fresh process, so that nothing of an earlier search is resident (Linux:
// the resident set before the search is read from /proc).
//   morvelt_search_memory CHANNELS given|auto|exact [nofit]
// prints bytes per channel beyond the counts, and how many of them are the
// result's own per-channel arrays (the fitted curve included).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "morvelt/analysis.hpp"
#include "support/gaussian_lines.h"
#include "support/poisson_counts.h"

namespace {

// The largest resident set so far.
double peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// The resident set now (the expected counts, freed, were resident at the
// peak before the search).
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  if (!(statm >> pages >> resident)) resident = 0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// add_line over the channels within 8 FWHM of the centre only.
void add_line_near(std::vector<double>& counts, double centre, double fwhm, double area) {
  const double s = fwhm / morvelt_test::fwhm_per_sigma * std::sqrt(2.0);
  const long first = std::max(0L, static_cast<long>(centre - 8.0 * fwhm));
  const long end =
      std::min(static_cast<long>(counts.size()), static_cast<long>(centre + 8.0 * fwhm));
  for (long k = first; k < end; ++k) {
    const double lo = (static_cast<double>(k) - 0.5 - centre) / s;
    counts[static_cast<std::size_t>(k)] += area * 0.5 * (std::erf(lo + 1.0 / s) - std::erf(lo));
  }
}

// A flat continuum of 80 counts with 40 lines of FWHM 3 (dense: a line
// every 3 FWHM), Poisson counts.
std::vector<double> spectrum_of(long n, bool dense) {
  std::vector<double> expected(static_cast<std::size_t>(n), 80.0);
  const long lines = dense ? n / 9 - 1 : 40;
  for (long line = 1; line <= lines; ++line) {
    const double centre =
        static_cast<double>(n) * static_cast<double>(line) / static_cast<double>(lines + 1);
    add_line_near(expected, centre, 3.0, 5000.0);
  }
  return morvelt_test::poisson_counts(expected, 26);
}

}  // namespace

int main(int argc, char** argv) {
  bool fit = true;
  bool dense = false;
  bool usage = argc < 3;
  for (int k = 3; k < argc; ++k) {
    if (std::strcmp(argv[k], "nofit") == 0) {
      fit = false;
    } else if (std::strcmp(argv[k], "dense") == 0) {
      dense = true;
    } else {
      usage = true;
    }
  }
  if (usage) {
    (void)std::fprintf(stderr, "usage: %s CHANNELS given|auto|exact [nofit] [dense]\n", argv[0]);
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  if (n <= 0) return 2;
  morvelt::SearchOptions options;
  if (std::strcmp(argv[2], "given") == 0) options.fwhm = 3.0;
  if (std::strcmp(argv[2], "exact") == 0) options.kernel_width = 3.0;
  options.fit = fit;
  // A short search first, of the same kind: the code it runs and what a
  // thread keeps whatever the length (a stretch's arrays) are then resident,
  // and what is measured is what grows with the channels.
  {
    const std::vector<double> warm = spectrum_of(4096, dense);
    (void)morvelt::find_peaks(warm.data(), warm.size(), options);
  }
  const std::vector<double> counts = spectrum_of(n, dense);
  const double before = resident_bytes();
  const morvelt::Analysis a = morvelt::find_peaks(counts.data(), counts.size(), options);
  const double after = peak_resident_bytes();
  const double per_channel = (after - before) / static_cast<double>(n);
  const double results = static_cast<double>(a.filtered.size() + a.threshold.size() +
                                             a.response_sd.size() + a.fitted.size()) *
                         sizeof(double) / static_cast<double>(n);
  std::printf(
      "%ld channels, %s%s%s: %.1f bytes per channel beyond the counts (%.1f of them the "
      "result's arrays), %zu peaks\n",
      n, argv[2], fit ? "" : ", no fit", dense ? ", a line every 3 FWHM" : "", per_channel, results,
      a.peaks.size());
  return 0;
}
