// The search's passes run stretch by stretch give what the whole spectrum's
// passes give, bit for bit: every peak, flag, array and fit, at stretches
// from one channel (every channel a border) to longer than the spectrum, with
// borders on a peak, on a step, at the ends and at unsearched channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "analysis/extension.h"
#include "analysis/layer_search.h"
#include "analysis/search_pass.h"
#include "analysis/tuning.h"
#include "morvelt/analysis.hpp"
#include "support/gaussian_lines.h"
#include "support/poisson_counts.h"
#include "support/same_bits.h"

namespace {

using morvelt::Analysis;

void expect_same_analysis(const Analysis& whole, const Analysis& a) {
  ASSERT_EQ(whole.peaks.size(), a.peaks.size());
  for (std::size_t k = 0; k < whole.peaks.size(); ++k) {
    SCOPED_TRACE("peak " + std::to_string(k));
    const morvelt::Peak& p = whole.peaks[k];
    const morvelt::Peak& q = a.peaks[k];
    EXPECT_EQ(p.channel, q.channel);
    EXPECT_EQ(p.flag, q.flag);
    EXPECT_EQ(p.region, q.region);
    for (auto field : {&morvelt::Peak::position, &morvelt::Peak::position_sd, &morvelt::Peak::fwhm,
                       &morvelt::Peak::fwhm_sd, &morvelt::Peak::area, &morvelt::Peak::area_sd,
                       &morvelt::Peak::significance, &morvelt::Peak::response_sd,
                       &morvelt::Peak::chi2_reduced}) {
      EXPECT_SAME_BITS(p.*field, q.*field);
    }
  }
  for (int f = 0; f < morvelt::flag_count; ++f) EXPECT_EQ(whole.flagged[f], a.flagged[f]);
  EXPECT_TRUE(morvelt_test::same_bits(whole.filtered, a.filtered)) << "filtered";
  EXPECT_TRUE(morvelt_test::same_bits(whole.threshold, a.threshold)) << "threshold";
  EXPECT_TRUE(morvelt_test::same_bits(whole.response_sd, a.response_sd)) << "response_sd";
  EXPECT_TRUE(morvelt_test::same_bits(whole.fitted, a.fitted)) << "fitted";
  ASSERT_EQ(whole.regions.size(), a.regions.size());
  for (std::size_t r = 0; r < whole.regions.size(); ++r) {
    EXPECT_EQ(whole.regions[r].first, a.regions[r].first);
    EXPECT_EQ(whole.regions[r].last, a.regions[r].last);
    EXPECT_EQ(whole.regions[r].peaks, a.regions[r].peaks);
    EXPECT_SAME_BITS(whole.regions[r].chi2_reduced, a.regions[r].chi2_reduced);
  }
  ASSERT_EQ(whole.unsearched.size(), a.unsearched.size());
  for (std::size_t r = 0; r < whole.unsearched.size(); ++r) {
    EXPECT_EQ(whole.unsearched[r].first, a.unsearched[r].first);
    EXPECT_EQ(whole.unsearched[r].last, a.unsearched[r].last);
  }
  EXPECT_EQ(whole.width.describe(), a.width.describe());
  EXPECT_EQ(whole.warnings, a.warnings);
}

// Lines on a falling continuum, with a smoothed step below channel
// `step_at` if it is positive; Poisson counts.
std::vector<double> spectrum(int channels, double fwhm, double spacing, int step_at,
                             unsigned seed) {
  std::vector<double> expected(static_cast<std::size_t>(channels));
  const double s = fwhm / morvelt_test::fwhm_per_sigma * std::sqrt(2.0);
  for (int i = 0; i < channels; ++i) {
    double v = 30.0 + 400.0 * std::exp(-i / (0.3 * channels));
    if (step_at > 0) v += 300.0 * 0.5 * std::erfc((i - step_at) / s);
    expected[static_cast<std::size_t>(i)] = v;
  }
  for (int line = 0;; ++line) {
    const double centre = 2.0 * fwhm + line * spacing * fwhm;
    if (!(centre < channels - fwhm)) break;
    morvelt_test::add_line(expected, centre, fwhm, 400.0 + 3000.0 * (line % 5));
  }
  return morvelt_test::poisson_counts(expected, seed);
}

struct Scene {
  const char* name;
  std::vector<double> counts;
  morvelt::SearchOptions options;
  std::vector<int> borders;  // stretches whose border falls on a peak, a step or a range's end
};

morvelt::SearchOptions options_with(std::optional<double> fwhm,
                                    std::optional<morvelt::Resolution> resolution, bool fit) {
  morvelt::SearchOptions o;
  o.fwhm = fwhm;
  o.resolution = resolution;
  o.fit = fit;
  o.include_flagged = true;
  return o;
}

std::vector<Scene> scenes() {
  std::vector<Scene> out;
  // Lines 30 FWHM apart from channel 6: a line's centre at 96, 186, ...
  out.push_back(
      {"ordinary", spectrum(3000, 3.0, 30.0, 0, 1), options_with(3.0, {}, true), {96, 97, 186}});
  out.push_back({"ordinary, no fit",
                 spectrum(3000, 3.0, 30.0, 0, 2),
                 options_with(3.0, {}, false),
                 {96, 97}});
  out.push_back({"a line every 3 FWHM",
                 spectrum(1500, 3.0, 3.0, 0, 3),
                 options_with(3.0, {}, true),
                 {15, 16, 17}});
  out.push_back(
      {"a step", spectrum(2000, 4.0, 40.0, 700, 4), options_with(4.0, {}, true), {699, 700, 701}});
  // The width turns down to nothing: channels 640 on are unsearched.
  out.push_back({"a width law that turns down",
                 spectrum(1024, 4.0, 25.0, 0, 5),
                 options_with({}, morvelt::Resolution{4.0, 0.0, -0.005}, true),
                 {639, 640, 641}});
  // The width grows along the spectrum: a kernel per 128 channels or so.
  out.push_back({"a width that grows",
                 spectrum(6000, 2.0, 30.0, 0, 6),
                 options_with({}, morvelt::Resolution{1.5, 0.05, 0.0005}, true),
                 {128, 129, 256}});
  out.push_back(
      {"automatic width", spectrum(4000, 5.0, 20.0, 0, 7), options_with({}, {}, true), {101, 102}});
  out.push_back({"short", spectrum(40, 2.0, 6.0, 0, 8), options_with(2.0, {}, true), {}});
  return out;
}

TEST(Stretches, GiveTheWholeSpectrumsResult) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    morvelt::SpectrumView view;
    view.counts = scene.counts.data();
    view.length = scene.counts.size();
    const Analysis whole = morvelt::analysis::layer_search(view, scene.options, 0);
    ASSERT_FALSE(whole.peaks.empty());
    const int n = static_cast<int>(scene.counts.size());
    std::vector<int> stretches = {1, 2, 3, 64, 1000, n - 1, n, n + 5};
    stretches.insert(stretches.end(), scene.borders.begin(), scene.borders.end());
    for (int stretch : stretches) {
      if (stretch < 1) continue;
      SCOPED_TRACE("stretch " + std::to_string(stretch));
      expect_same_analysis(whole, morvelt::analysis::layer_search(view, scene.options, stretch));
    }
    // The default, as find_peaks runs it.
    expect_same_analysis(whole, morvelt::find_peaks(view, scene.options));
  }
}

// The shortest spectra: every stretch is both ends at once.
TEST(Stretches, GiveTheWholeResultOfTheShortestSpectra) {
  const std::vector<double> counts = spectrum(24, 2.0, 5.0, 0, 12);
  for (std::size_t n = 1; n <= counts.size(); ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    morvelt::SpectrumView view;
    view.counts = counts.data();
    view.length = n;
    const morvelt::SearchOptions options = options_with(2.0, {}, true);
    const Analysis whole = morvelt::analysis::layer_search(view, options, 0);
    for (int stretch : {1, 2, 5}) {
      expect_same_analysis(whole, morvelt::analysis::layer_search(view, options, stretch));
    }
  }
}

// The width estimate's trial passes give their minima stretch by stretch
// too: the same as the whole pass's, at any stretch.
TEST(Stretches, MinimaAsTheWholePass) {
  const std::vector<double> counts = spectrum(2500, 3.0, 4.0, 900, 9);
  const std::vector<morvelt::analysis::Segment> one{{0, 2500, 3.0}};
  const morvelt::analysis::KernelRule rule = morvelt::analysis::detection;
  const int u = morvelt::analysis::kernel_half_width(rule.width(3.0));
  const morvelt::analysis::Extended e =
      morvelt::analysis::extend(counts.data(), 2500, u + 2, 17, 17);
  morvelt::analysis::Pass pass;
  morvelt::analysis::run_pass(e, one, rule, 3.0, pass);
  for (double prominence : {0.0, 2.0, 50.0}) {
    const std::vector<morvelt::analysis::Minimum> whole =
        morvelt::analysis::significant_minima(pass, prominence);
    ASSERT_GT(whole.size(), 10U);
    for (int stretch : {1, 5, 100, 2499, 2500}) {
      SCOPED_TRACE("prominence " + std::to_string(prominence) + ", stretch " +
                   std::to_string(stretch));
      morvelt::analysis::PassWindow window;
      morvelt::analysis::Pass stretched;
      const std::vector<morvelt::analysis::Minimum> got = morvelt::analysis::minima_in_stretches(
          e, one, rule, 3.0, prominence, stretch, window, stretched);
      ASSERT_EQ(got.size(), whole.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].channel, whole[k].channel);
        EXPECT_SAME_BITS(whole[k].position, got[k].position);
        EXPECT_SAME_BITS(whole[k].significance, got[k].significance);
      }
    }
  }
}

// The result's arrays are NaN over exactly the channels it reports
// unsearched: the passes fill the channel just past a run for the minima
// test, but no run searched it.
TEST(Stretches, UnsearchedChannelsAreNaNInTheArrays) {
  const std::vector<double> counts = spectrum(1024, 4.0, 25.0, 0, 10);
  const morvelt::Analysis a = morvelt::find_peaks(
      counts.data(), counts.size(), options_with({}, morvelt::Resolution{4.0, 0.0, -0.005}, false));
  ASSERT_EQ(a.unsearched.size(), 1U);
  EXPECT_EQ(a.unsearched[0].first, 640);
  EXPECT_EQ(a.unsearched[0].last, 1023);
  for (const std::vector<double>* v : {&a.filtered, &a.threshold, &a.response_sd}) {
    EXPECT_TRUE(std::isfinite((*v)[639]));
    for (int i = 640; i < 1024; ++i)
      ASSERT_TRUE(std::isnan((*v)[static_cast<std::size_t>(i)])) << i;
  }
}

}  // namespace
