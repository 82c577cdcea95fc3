// The analysis layer's behaviour as a table of scenes: each a synthetic
// spectrum, the options it is searched with and what the search must make of
// it. Every scene is also held to the rules that hold for any search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "morvelt/analysis.hpp"
#include "search_options.h"
#include "support/scene.h"

namespace {

using morvelt::Analysis;
using morvelt::Flag;
using morvelt::SearchOptions;
using morvelt_test::flat;
using morvelt_test::Scene;
using morvelt_test::strong;
using morvelt_test::with_fwhm;

struct Near {
  double position;
  double tolerance;
};

struct Case {
  std::string name;
  Scene scene;
  SearchOptions options;
  // What the search must give; unset fields are not checked.
  std::optional<std::vector<Near>> peaks;   // every reported peak, in order
  std::optional<std::vector<Near>> strong;  // the peaks well above the noise
  std::optional<std::size_t> fewer_peaks_than;
  // Of every reported peak: its area and FWHM (within a tolerance), how
  // significant it is, and whether that is the search's response itself.
  std::optional<double> area;
  double area_tolerance = 0.0;
  std::optional<double> fwhm;
  double fwhm_tolerance = 0.0;
  std::optional<double> significance_above;
  bool significance_is_the_response = false;
  bool significance_is_the_area = false;  // fitted: area over its s.d.
  std::optional<std::size_t> flagged_total;
  std::size_t steps_at_least = 0;
  std::optional<int> step_listed_below;  // a step candidate listed below this channel
  std::vector<morvelt::ChannelRange> unsearched;
  std::vector<std::size_t> no_response_at;  // channels whose response_sd is NaN
};

Case make(std::string name, Scene scene, SearchOptions options) {
  Case c;
  c.name = std::move(name);
  c.scene = std::move(scene);
  c.options = options;
  return c;
}

SearchOptions with_model(morvelt::Resolution model) {
  SearchOptions o;
  o.resolution = model;
  return o;
}

void expect_near(const std::vector<morvelt::Peak>& found, const std::vector<Near>& wanted) {
  ASSERT_EQ(found.size(), wanted.size());
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    EXPECT_NEAR(found[k].position, wanted[k].position, wanted[k].tolerance) << "peak " << k;
  }
}

std::vector<Case> cases() {
  std::vector<Case> out;
  // The cut-off kernel made a flat spectrum's two ends the strongest peaks of
  // its list.
  for (const auto& [name, fwhm] :
       {std::pair{"flat_fwhm_1_2", 1.2}, std::pair{"flat_fwhm_2", 2.0},
        std::pair{"flat_fwhm_4", 4.0}, std::pair{"flat_fwhm_20", 20.0}}) {
    Case c = make(name, {1024, flat(1000.0), {}, {}}, with_fwhm(fwhm));
    c.peaks = std::vector<Near>{};
    c.flagged_total = 0;
    out.push_back(c);
  }
  {
    // Poisson noise of mean 200 at fwhm 1.2 gave 1,962 peaks in 16,384
    // channels, as the narrow kernel's taps do not sum to zero.
    Case c = make("narrow_peaks_on_noise", {16384, flat(200.0), {}, 7}, with_fwhm(1.2));
    c.fewer_peaks_than = 33;
    out.push_back(c);
  }
  {
    Case c = make("lines_on_a_sloping_continuum",
                  {4096,
                   morvelt_test::sloped(400.0, 0.05),
                   {{400.25, 6.0, 5000.0},
                    {1200.5, 6.0, 5000.0},
                    {2000.75, 6.0, 5000.0},
                    {2800.0, 6.0, 5000.0},
                    {3600.4, 6.0, 5000.0}},
                   {}},
                  with_fwhm(6.0));
    c.peaks = {{{400.25, 0.05}, {1200.5, 0.05}, {2000.75, 0.05}, {2800.0, 0.05}, {3600.4, 0.05}}};
    c.area = 5000.0;
    c.area_tolerance = 50.0;
    c.fwhm = 6.0;
    c.fwhm_tolerance = 0.05;  // fitted
    c.significance_above = 3.0;
    c.significance_is_the_area = true;
    out.push_back(c);
  }
  {
    // A discriminator cut-off (nothing below channel 100), then a falling
    // continuum and one line.
    Case c = make(
        "discriminator_step_and_a_line",
        {2048, morvelt_test::falling_from(100.0, 20.0, 400.0, 300.0), {{1000.0, 4.0, 4000.0}}, 11},
        with_fwhm(4.0));
    c.strong = {{{1000.0, 0.3}}};
    c.steps_at_least = 1;
    c.step_listed_below = 110;
    out.push_back(c);
  }
  for (const std::uint64_t seed : {1, 2, 3}) {
    // A step down as high as the continuum, smoothed as the peaks are (a
    // Compton edge), and a line a third of a FWHM below its middle, where the
    // step's counts bend down: the step test took the line for the step.
    // The search's own result (the fit's continuum has no step).
    SearchOptions o = with_fwhm(4.0);
    o.fit = false;
    Case c = make(
        "peak_on_a_step_" + std::to_string(seed),
        {2048, morvelt_test::stepped(1000.0, 1000.0, 1000.0, 4.0), {{1001.3, 4.0, 5000.0}}, seed},
        o);
    c.strong = {{{1001.3, 1.0}}};
    out.push_back(c);
  }
  {
    // The same step alone: flagged, and no strong peak.
    Case c = make("step_alone", {2048, morvelt_test::stepped(1000.0, 1000.0, 1000.0, 4.0), {}, 1},
                  with_fwhm(4.0));
    c.strong = std::vector<Near>{};
    c.steps_at_least = 1;
    out.push_back(c);
  }
  {
    // Two FWHM away, a tenth of the area.
    Case c =
        make("small_peak_beside_a_big_one",
             {1024, flat(500.0), {{500.0, 4.0, 40000.0}, {508.0, 4.0, 4000.0}}, 5}, with_fwhm(4.0));
    c.strong = {{{500.0, 0.3}, {508.0, 1.0}}};
    out.push_back(c);
  }
  for (const int seed : {8, 9, 12}) {
    const std::string name = "triplet_1_5_fwhm_apart_seed_" + std::to_string(seed);
    // Three equal lines of 10 x Lc: inside the blend the search places the
    // outer member a third of a FWHM off, and judges it a step there.
    Case c = make(name,
                  {1024,
                   flat(1000.0),
                   {{400.6, 3.0, 2018.0}, {405.1, 3.0, 2018.0}, {409.6, 3.0, 2018.0}},
                   static_cast<std::uint64_t>(seed)},
                  with_fwhm(3.0));
    c.strong = {{{400.6, 0.5}, {405.1, 0.5}, {409.6, 0.5}}};
    out.push_back(c);
  }
  {
    // FWHM = 0.5 sqrt(x) is zero at channel 0; the layer evaluates each run
    // of channels at its centre, so a line in the first 128 channels is found.
    Case c = make("square_root_model_searches_the_first_block",
                  {1024,
                   flat(100.0),
                   {{60.0, 0.5 * std::sqrt(60.0), 5000.0}, {700.0, 0.5 * std::sqrt(700.0), 5000.0}},
                   {}},
                  with_model({0.0, 0.5, 0.0}));
    c.peaks = {{{60.0, 0.2}, {700.0, 0.5}}};
    out.push_back(c);
  }
  {
    // Below half a channel from channel 700 on: the run 640 ... 767,
    // evaluated at its centre, is the first without a width.
    Case c = make("model_without_a_width_somewhere", {1024, flat(100.0), {}, {}},
                  with_model({4.0, 0.0, -0.005}));
    c.unsearched = {{640, 1023}};
    c.no_response_at = {900};
    out.push_back(c);
  }
  return out;
}

// GoogleTest names a failing case by this, not by its bytes (hence its name).
void PrintTo(const Case& c, std::ostream* out) {  // NOLINT(readability-identifier-naming)
  *out << c.name;
}

class Scenes : public testing::TestWithParam<Case> {};

TEST_P(Scenes, SearchGivesWhatTheSceneHolds) {
  const Case& c = GetParam();
  const std::vector<double> counts = c.scene.counts();
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), c.options);

  if (c.peaks) {
    expect_near(a.peaks, *c.peaks);
  }
  if (c.strong) {
    expect_near(strong(a), *c.strong);
  }
  if (c.fewer_peaks_than) {
    EXPECT_LT(a.peaks.size(), *c.fewer_peaks_than);
  }
  if (c.flagged_total) {
    EXPECT_EQ(a.flagged_total(), *c.flagged_total);
  }
  EXPECT_GE(a.flagged[static_cast<int>(Flag::step)], c.steps_at_least);

  ASSERT_EQ(a.unsearched.size(), c.unsearched.size());
  for (std::size_t r = 0; r < c.unsearched.size(); ++r) {
    EXPECT_EQ(a.unsearched[r].first, c.unsearched[r].first);
    EXPECT_EQ(a.unsearched[r].last, c.unsearched[r].last);
  }

  for (std::size_t k : c.no_response_at) EXPECT_TRUE(std::isnan(a.response_sd[k])) << k;

  for (const morvelt::Peak& p : a.peaks) {
    // What holds for every reported peak of any search.
    EXPECT_EQ(p.flag, Flag::none);
    EXPECT_LT(p.response_sd, -c.options.sigma) << p.position;
    EXPECT_GT(p.area_sd, 0.0) << p.position;
    // And what the scene asks of its peaks.
    if (c.area) {
      EXPECT_NEAR(p.area, *c.area, c.area_tolerance) << p.position;
    }
    if (c.fwhm) {
      EXPECT_NEAR(p.fwhm, *c.fwhm, c.fwhm_tolerance) << p.position;
    }
    if (c.significance_above) {
      EXPECT_GT(p.significance, *c.significance_above) << p.position;
    }
    if (c.significance_is_the_response) {
      EXPECT_EQ(p.response_sd, -p.significance) << p.position;
    }
    if (c.significance_is_the_area) {
      EXPECT_EQ(p.significance, p.area / p.area_sd) << p.position;
    }
  }

  // Listing the flagged candidates adds them and changes nothing else.
  SearchOptions listing = c.options;
  listing.include_flagged = true;
  const Analysis all = morvelt::find_peaks(counts.data(), counts.size(), listing);
  EXPECT_EQ(all.peaks.size(), a.peaks.size() + a.flagged_total());
  if (c.step_listed_below) {
    bool listed = false;
    for (const morvelt::Peak& p : all.peaks) {
      listed = listed || (p.flag == Flag::step && p.channel < *c.step_listed_below);
    }
    EXPECT_TRUE(listed);
  }
}

INSTANTIATE_TEST_SUITE_P(Layer, Scenes, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& scene) {
                           return scene.param.name;
                         });

}  // namespace
