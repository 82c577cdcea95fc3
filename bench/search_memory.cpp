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

// A flat continuum of 80 counts with 40 lines of FWHM 3, Poisson counts.
std::vector<double> spectrum_of(long n) {
  std::vector<double> expected(static_cast<std::size_t>(n), 80.0);
  for (int line = 1; line <= 40; ++line) {
    morvelt_test::add_line(expected, static_cast<double>(n) * line / 41.0, 3.0, 5000.0);
  }
  return morvelt_test::poisson_counts(expected, 26);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "nofit") != 0)) {
    (void)std::fprintf(stderr, "usage: %s CHANNELS given|auto|exact [nofit]\n", argv[0]);
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  if (n <= 0) return 2;
  morvelt::SearchOptions options;
  if (std::strcmp(argv[2], "given") == 0) options.fwhm = 3.0;
  if (std::strcmp(argv[2], "exact") == 0) options.kernel_width = 3.0;
  options.fit = argc == 3;
  // A short search first, of the same kind: the code it runs and what a
  // thread keeps whatever the length (a stretch's arrays) are then resident,
  // and what is measured is what grows with the channels.
  {
    const std::vector<double> warm = spectrum_of(4096);
    (void)morvelt::find_peaks(warm.data(), warm.size(), options);
  }
  const std::vector<double> counts = spectrum_of(n);
  const double before = resident_bytes();
  const morvelt::Analysis a = morvelt::find_peaks(counts.data(), counts.size(), options);
  const double after = peak_resident_bytes();
  const double per_channel = (after - before) / static_cast<double>(n);
  const double results = static_cast<double>(a.filtered.size() + a.threshold.size() +
                                             a.response_sd.size() + a.fitted.size()) *
                         sizeof(double) / static_cast<double>(n);
  std::printf(
      "%ld channels, %s%s: %.1f bytes per channel beyond the counts (%.1f of them the "
      "result's arrays), %zu peaks\n",
      n, argv[2], options.fit ? "" : ", no fit", per_channel, results, a.peaks.size());
  return 0;
}
