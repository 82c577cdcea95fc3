// The analysis layer against the library's exact calls, between its own
// width options, on the bundled example and in batches; what it makes of
// synthetic scenes is the table of layer_scenes_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/significance.h"
#include "morvelt.h"
#include "morvelt/analysis.hpp"
#include "search_options.h"
#include "support/gaussian_lines.h"
#include "support/poisson_counts.h"
#include "support/same_bits.h"

namespace {

using morvelt::Analysis;
using morvelt::SearchOptions;
using morvelt_test::strong;
using morvelt_test::with_fwhm;

using morvelt_test::add_line;
using morvelt_test::same_bits;

std::vector<double> poisson(const std::vector<double>& expected, unsigned seed) {
  return morvelt_test::poisson_counts(expected, seed);
}

TEST(ExactCalls, KernelWidthIsTheFixedWidthCallAsIs) {
  std::vector<double> counts(100, 10.0);
  add_line(counts, 50.3, 4.0, 1000.0);
  SearchOptions o;
  o.kernel_width = 4.0;
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
  std::vector<double> filtered(100);
  std::vector<double> threshold(100);
  std::vector<double> peaks(100, -2.0);
  morvelt_dll(counts.data(), filtered.data(), threshold.data(), peaks.data(), 3.0, 100, 4.0);
  for (std::size_t k = 0; k < 100; ++k) {
    EXPECT_TRUE(same_bits(a.filtered[k], filtered[k])) << k;
    EXPECT_TRUE(same_bits(a.threshold[k], threshold[k])) << k;
  }
  ASSERT_EQ(a.peaks.size(), 1U);
  EXPECT_TRUE(same_bits(a.peaks[0].position, peaks[0]));
  EXPECT_EQ(peaks[1], -2.0);
  EXPECT_EQ(a.width.source, morvelt::WidthSource::kernel_width);
  EXPECT_TRUE(a.warnings.empty());
}

// The exact call takes its arrays and ratios stretch by stretch from inside
// the library's search: every array, peak channel and significance is that
// of the whole call and the plain ratio, at lengths around the search's
// stretches, with lines on and beside their edges.
TEST(ExactCalls, KernelWidthTakenInStretchesIsTheWholeCall) {
  for (const int n : {1, 2, 3, 70, 3071, 3072, 3073, 6145, 9300}) {
    std::vector<double> expected(static_cast<std::size_t>(n), 20.0);
    for (const double at : {40.5, 3071.0, 3072.4, 6143.6, 6144.0, 9000.2}) {
      if (at < n) add_line(expected, at, 3.0, 3000.0);
    }
    const std::vector<double> counts = poisson(expected, static_cast<unsigned>(n));
    for (const double width : {1.2, 3.0, 40.0}) {
      SCOPED_TRACE(testing::Message() << n << " channels, kernel width " << width);
      SearchOptions o;
      o.kernel_width = width;
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      std::vector<double> in = counts;
      std::vector<double> filtered(in.size());
      std::vector<double> threshold(in.size());
      std::vector<double> peaks(in.size());
      morvelt_dll(in.data(), filtered.data(), threshold.data(), peaks.data(), o.sigma, n, width);
      std::vector<double> ratio(in.size());
      morvelt::analysis::response_over_sd_plain(filtered.data(), threshold.data(), o.sigma,
                                                ratio.data(), ratio.size());
      ASSERT_TRUE(same_bits(filtered, a.filtered));
      ASSERT_TRUE(same_bits(threshold, a.threshold));
      ASSERT_TRUE(same_bits(ratio, a.response_sd));
      std::vector<int> channels;  // the locator's tests, one channel at a time
      for (std::size_t i = 1; i + 1 < filtered.size(); ++i) {
        const double b = filtered[i];
        if (filtered[i - 1] >= b && filtered[i + 1] >= b && threshold[i] > b) {
          channels.push_back(static_cast<int>(i));
        }
      }
      ASSERT_EQ(a.peaks.size(), channels.size());
      for (std::size_t k = 0; k < channels.size(); ++k) {
        const auto ch = static_cast<std::size_t>(channels[k]);
        EXPECT_EQ(a.peaks[k].channel, channels[k]);
        EXPECT_TRUE(same_bits(peaks[k], a.peaks[k].position));
        EXPECT_TRUE(same_bits(ratio[ch], a.peaks[k].response_sd));
      }
    }
  }
}

TEST(ExactCalls, AKernelWhoseTapsDoNotSumToZeroIsNamed) {
  const std::vector<double> flat(256, 200.0);
  SearchOptions o;
  o.kernel_width = 1.2;
  const Analysis a = morvelt::find_peaks(flat.data(), flat.size(), o);
  ASSERT_EQ(a.warnings.size(), 1U);
  EXPECT_NE(a.warnings[0].find("-0.6"), std::string::npos) << a.warnings[0];
  o.kernel_width.reset();
  o.library_resolution = morvelt::Resolution{2.0, 0.0, 0.0};  // kernel 1.27 in every block
  EXPECT_EQ(morvelt::find_peaks(flat.data(), flat.size(), o).warnings.size(), 1U);
}

TEST(ExactCalls, LibraryResolutionIsTheCalibratedCallAndNamesWhatNoBlockSearched) {
  std::vector<double> counts(300, 5.0);
  add_line(counts, 100.4, 3.0, 2000.0);
  add_line(counts, 199.7, 3.5, 800.0);
  SearchOptions o;
  o.library_resolution = morvelt::Resolution{2.0, 0.1, 0.001};
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
  std::vector<double> filtered(300, 0.0);
  std::vector<double> threshold(300, 0.0);
  std::vector<double> positions(300);
  std::vector<int> heights(300);
  double model[3] = {2.0, 0.1, 0.001};
  const int n = morvelt_fwhm(counts.data(), filtered.data(), threshold.data(), positions.data(),
                             heights.data(), 3.0, 300, 0.0, model, 300);
  ASSERT_EQ(a.peaks.size(), static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) EXPECT_TRUE(same_bits(a.peaks[k].position, positions[k]));
  for (std::size_t k = 0; k < 300; ++k) EXPECT_TRUE(same_bits(a.filtered[k], filtered[k])) << k;
  // Two blocks cover channels 0 ... 254.
  ASSERT_EQ(a.unsearched.size(), 1U);
  EXPECT_EQ(a.unsearched[0].first, 255);
  EXPECT_EQ(a.unsearched[0].last, 299);
}

TEST(Layer, OneWidthAndAConstantModelReportTheSamePeaks) {
  std::vector<double> expected(2048, 300.0);
  for (double c : {300.3, 900.0, 1500.7}) add_line(expected, c, 5.0, 3000.0);
  const std::vector<double> counts = poisson(expected, 3);
  SearchOptions model;
  model.resolution = morvelt::Resolution{5.0, 0.0, 0.0};
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), with_fwhm(5.0));
  const Analysis b = morvelt::find_peaks(counts.data(), counts.size(), model);
  ASSERT_EQ(a.peaks.size(), b.peaks.size());
  for (std::size_t k = 0; k < a.peaks.size(); ++k) {
    EXPECT_TRUE(same_bits(a.peaks[k].position, b.peaks[k].position));
  }
  EXPECT_EQ(strong(a).size(), 3U);
}

TEST(Layer, TheBundledExampleShowsItsLinesAndNotItsDiscriminator) {
  // The main job's spectrum: the counts rise over some 20 channels from the
  // discriminator, and the wide detection kernel sees the bend at the top.
  std::ifstream in(MORVELT_EXAMPLE_SPECTRUM);
  ASSERT_TRUE(in) << MORVELT_EXAMPLE_SPECTRUM;
  std::vector<double> counts;
  std::vector<double> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# line ", 0) == 0) lines.push_back(std::strtod(line.c_str() + 7, nullptr));
    if (!line.empty() && line[0] != '#') counts.push_back(std::strtod(line.c_str(), nullptr));
  }
  ASSERT_EQ(lines.size(), 8U);
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
  for (double centre : lines) {
    bool found = false;
    for (const morvelt::Peak& p : a.peaks) found = found || std::fabs(p.position - centre) < 0.5;
    EXPECT_TRUE(found) << centre;
  }
  for (const morvelt::Peak& p : a.peaks) EXPECT_GT(p.position, 200.0) << p.significance;
}

TEST(Layer, WidthInKevFollowsTheCalibration) {
  std::vector<double> counts(1024, 100.0);
  add_line(counts, 400.0, 4.0, 3000.0);
  morvelt::EnergyCalibration kev{{10.0, 0.5}};
  morvelt::SpectrumView s{counts.data(), counts.size(), 0, &kev, nullptr, {}, {}};
  SearchOptions o;
  o.fwhm_kev = 2.0;
  const Analysis a = morvelt::find_peaks(s, o);
  const Analysis b = morvelt::find_peaks(s, with_fwhm(4.0));
  ASSERT_EQ(a.peaks.size(), 1U);
  EXPECT_EQ(a.peaks[0].position, b.peaks[0].position);
  EXPECT_NEAR(a.peaks[0].energy_kev, 210.0, 0.1);
  EXPECT_EQ(a.width.source, morvelt::WidthSource::fwhm_kev);
  EXPECT_NE(a.width.describe().find("(2 keV)"), std::string::npos) << a.width.describe();
}

// Wide scintillator lines low on a steeply falling continuum: the detection
// kernel (2.5 FWHM) sees the continuum's curve and misses the first line,
// which a kernel as wide as the lines finds at over 10 s.d.
// A NaI detector's spectrum: 7 % at 662 keV at one keV per channel, on a
// continuum falling by e every 300 channels with a backscatter hump.
const double nai_k1 = 0.07 * std::sqrt(662.0);

std::vector<double> steep_continuum() {
  std::vector<double> expected(4096);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double x = static_cast<double>(i);
    const double z = (x - 200.0) / 60.0;
    expected[i] = 4000.0 * std::exp(-x / 300.0) +
                  2000.0 * std::exp(-200.0 / 300.0) * std::exp(-0.5 * z * z) + 2.0;
  }
  return expected;
}

// Adds a NaI line of `multiple` x Lc at `at`: Lc = 2.33 sqrt(B), B the
// continuum under 2.5 FWHM.
void add_nai_line(std::vector<double>& expected, const std::vector<double>& continuum, double at,
                  double multiple) {
  const double fwhm = nai_k1 * std::sqrt(at);
  double under = 0.0;
  for (int i = static_cast<int>(at - 1.25 * fwhm); i <= static_cast<int>(at + 1.25 * fwhm); ++i) {
    under += continuum[static_cast<std::size_t>(i)];
  }
  add_line(expected, at, fwhm, multiple * 2.33 * std::sqrt(under));
}

TEST(Layer, AWideLineOnASteepContinuumIsACandidate) {
  const double k1 = nai_k1;
  std::vector<double> expected = steep_continuum();
  const double at = 360.0;
  const double fwhm = k1 * std::sqrt(at);
  add_nai_line(expected, steep_continuum(), at, 10.0);
  SearchOptions o;
  o.resolution = morvelt::Resolution{0.0, k1, 0.0};
  // Found by the search, and kept by the fit beside the hump's flagged step.
  for (const bool fit : {false, true}) {
    o.fit = fit;
    for (const std::uint64_t seed : {1U, 3U, 4U, 5U}) {
      const std::vector<double> counts = morvelt_test::poisson_counts(expected, seed);
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      int found = 0;
      for (const morvelt::Peak& p : a.peaks) found += std::fabs(p.position - at) < 0.5 * fwhm;
      EXPECT_EQ(found, 1) << "seed " << seed << (fit ? ", fitted" : "");
    }
  }
}

// Lines of 2, 5, 10 and 2 x Lc: only the 10 x Lc one is strong. Measured
// against a straight chord under it, the continuum's curve took most of its
// height, and these seeds fell back to 4 channels and lost it.
TEST(AutomaticWidth, AWideLineOnASteepContinuumGivesTheWidth) {
  const std::vector<double> continuum = steep_continuum();
  std::vector<double> expected = continuum;
  const double strong_at = 1650.0;
  for (const auto& [at, multiple] :
       {std::pair{480.0, 2.0}, {985.0, 5.0}, {strong_at, 10.0}, {2540.0, 2.0}}) {
    add_nai_line(expected, continuum, at, multiple);
  }
  const double fwhm = nai_k1 * std::sqrt(strong_at);
  for (const unsigned seed : {5U, 13U, 19U, 29U, 30U}) {
    const std::vector<double> counts = poisson(expected, seed);
    for (const bool fit : {false, true}) {
      SearchOptions o;
      o.fit = fit;
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      if (!fit) {
        EXPECT_EQ(a.width.source, morvelt::WidthSource::estimated) << "seed " << seed;
        EXPECT_NEAR(a.width.fwhm.fwhm(strong_at), fwhm, 0.25 * fwhm) << "seed " << seed;
      }
      int found = 0;
      for (const morvelt::Peak& p : a.peaks)
        found += std::fabs(p.position - strong_at) < 0.5 * fwhm;
      EXPECT_EQ(found, 1) << "seed " << seed << (fit ? ", fitted" : "");
    }
  }
}

TEST(AutomaticWidth, FileCalibrationFirstThenTheSpectrumsOwnPeaks) {
  std::vector<double> expected(4096, 200.0);
  for (int k = 1; k <= 7; ++k) add_line(expected, 500.0 * k, 6.0, 20000.0);
  const std::vector<double> counts = poisson(expected, 9);

  // The search's own choice, before the fit checks it (fit_test.cpp).
  SearchOptions search_only;
  search_only.fit = false;
  const Analysis estimated = morvelt::find_peaks(counts.data(), counts.size(), search_only);
  EXPECT_EQ(estimated.width.source, morvelt::WidthSource::estimated);
  EXPECT_NEAR(estimated.width.fwhm.fwhm(2000.0), 6.0, 0.6);
  EXPECT_EQ(strong(estimated).size(), 7U);

  morvelt::FwhmCalibration file{{6.0}, false};
  const morvelt::SpectrumView s{counts.data(), counts.size(), 0, nullptr, &file, {}, {}};
  const Analysis calibrated = morvelt::find_peaks(s, search_only);
  EXPECT_EQ(calibrated.width.source, morvelt::WidthSource::file_calibration);
  EXPECT_EQ(strong(calibrated).size(), 7U);
  EXPECT_NE(calibrated.width.describe().find("calibration"), std::string::npos);

  // A calibration of another convention (widths of thousands of channels)
  // is set aside, and the output says so.
  morvelt::FwhmCalibration foreign{{0.08, -2.0, 4.5}, false};
  const morvelt::SpectrumView f{counts.data(), counts.size(), 0, nullptr, &foreign, {}, {}};
  const Analysis fallback = morvelt::find_peaks(f, search_only);
  EXPECT_EQ(fallback.width.source, morvelt::WidthSource::estimated);
  ASSERT_EQ(fallback.warnings.size(), 1U);
  EXPECT_NE(fallback.warnings[0].find("FWHM calibration"), std::string::npos);
}

// The estimate keeps its working arrays on the thread from call to call;
// nothing of an earlier spectrum, longer or with other widths, may show in
// a later one's estimate.
TEST(AutomaticWidth, AnEstimateDoesNotDependOnTheSpectraBeforeIt) {
  struct Case {
    int channels;
    double fwhm;
    double rise;  // FWHM per channel
  };
  const Case cases[] = {
      {4096, 6.0, 0.0}, {16384, 8.0, 0.0006}, {1500, 2.5, 0.0}, {1024, 20.0, 0.0}};
  std::vector<std::vector<double>> spectra;
  for (const Case& c : cases) {
    std::vector<double> expected(static_cast<std::size_t>(c.channels), 150.0);
    for (int k = 1; k <= 6; ++k) {
      const double centre = c.channels * k / 7.0;
      add_line(expected, centre, c.fwhm + c.rise * centre, 30000.0);
    }
    spectra.push_back(poisson(expected, static_cast<unsigned>(c.channels)));
  }
  auto estimate = [](const std::vector<double>& counts) {
    SearchOptions search_only;
    search_only.fit = false;
    return morvelt::find_peaks(counts.data(), counts.size(), search_only).width;
  };
  // Each on a thread of its own, then all on one thread, twice over.
  std::vector<morvelt::WidthChoice> alone(spectra.size());
  for (std::size_t k = 0; k < spectra.size(); ++k) {
    std::thread([&, k] { alone[k] = estimate(spectra[k]); }).join();
    ASSERT_EQ(alone[k].source, morvelt::WidthSource::estimated) << k;
  }
  std::vector<morvelt::WidthChoice> after;
  std::thread([&] {
    for (int round = 0; round < 2; ++round) {
      for (std::size_t k = spectra.size(); k-- > 0;) after.push_back(estimate(spectra[k]));
    }
  }).join();
  for (std::size_t k = 0; k < after.size(); ++k) {
    const morvelt::WidthChoice& a = alone[spectra.size() - 1 - k % spectra.size()];
    const morvelt::WidthChoice& b = after[k];
    EXPECT_TRUE(same_bits(a.fwhm.k0, b.fwhm.k0) && same_bits(a.fwhm.k1, b.fwhm.k1) &&
                same_bits(a.fwhm.k2, b.fwhm.k2))
        << k << ": " << a.describe() << " / " << b.describe();
    EXPECT_EQ(a.peaks_used, b.peaks_used) << k;
  }
}

TEST(Batch, ManySpectraGiveTheSerialResults) {
  std::vector<std::vector<double>> spectra;
  std::vector<morvelt::SpectrumView> views;
  for (unsigned k = 0; k < 12; ++k) {
    std::vector<double> expected(1024, 100.0);
    add_line(expected, 200.0 + 50.0 * k, 4.0, 3000.0);
    spectra.push_back(poisson(expected, k));
  }
  views.reserve(spectra.size());
  for (const auto& s : spectra) views.push_back({s.data(), s.size(), 0, nullptr, nullptr, {}, {}});
  const std::vector<Analysis> many = morvelt::find_peaks_many(views, with_fwhm(4.0), 4);
  ASSERT_EQ(many.size(), spectra.size());
  for (std::size_t k = 0; k < spectra.size(); ++k) {
    const Analysis one = morvelt::find_peaks(views[k], with_fwhm(4.0));
    ASSERT_EQ(many[k].peaks.size(), one.peaks.size());
    for (std::size_t p = 0; p < one.peaks.size(); ++p) {
      EXPECT_TRUE(same_bits(many[k].peaks[p].position, one.peaks[p].position));
    }
  }
}

}  // namespace
