// The layer's stages from the inside: the per-candidate loops that look at
// their neighbours through a window held to their plain statements (every
// candidate against every one) bit for bit, on ordinary and peak-dense
// spectra and on candidate lists with NaN in them; and the flag rule for
// unsearched channels, which the detection alone never meets.
#include "analysis/stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/position_window.h"
#include "support/gaussian_lines.h"
#include "support/poisson_counts.h"
#include "support/same_bits.h"

namespace {

using morvelt::analysis::Candidate;
using morvelt::analysis::Search;
using morvelt::analysis::Workspace;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Lines `spacing` FWHM apart on a flat continuum, Poisson counts.
std::vector<double> lines_every(double spacing, double fwhm, int channels, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> area(200.0, 20000.0);
  std::vector<double> expected(static_cast<std::size_t>(channels), 50.0);
  for (int line = 0;; ++line) {
    const double centre = 3.0 * fwhm + line * spacing * fwhm;
    if (!(centre < channels - 3.0 * fwhm)) break;
    const double a = area(random);
    for (int i = 0; i < channels; ++i) {
      expected[static_cast<std::size_t>(i)] += morvelt_test::gaussian(i, a, centre, fwhm);
    }
  }
  return morvelt_test::poisson_counts(expected, seed);
}

void expect_same(const std::vector<Candidate>& a, const std::vector<Candidate>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("candidate " + std::to_string(i));
    EXPECT_EQ(a[i].channel, b[i].channel);
    EXPECT_EQ(a[i].pass, b[i].pass);
    EXPECT_SAME_BITS(a[i].position, b[i].position);
    EXPECT_SAME_BITS(a[i].fwhm, b[i].fwhm);
    EXPECT_SAME_BITS(a[i].area, b[i].area);
    EXPECT_SAME_BITS(a[i].area_sd, b[i].area_sd);
    EXPECT_EQ(a[i].flag, b[i].flag);
  }
}

// Every candidate's flag with all the others as its neighbours.
std::vector<Candidate> classified_plain(const Search& search) {
  std::vector<Candidate> out = search.candidates;
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::vector<double> others;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i != k) others.push_back(out[i].position);
    }
    out[k].flag = morvelt::analysis::flag_of(search, out[k], others);
  }
  return out;
}

// Some positions and widths NaN, one width infinite: the windows must then
// decide as the whole list does.
std::vector<Candidate> spoiled(std::vector<Candidate> c) {
  for (std::size_t i = 0; i < c.size(); i += 7) c[i].position = nan;
  for (std::size_t i = 3; i < c.size(); i += 11) c[i].fwhm = nan;
  if (c.size() > 5) c[5].fwhm = std::numeric_limits<double>::infinity();
  return c;
}

TEST(Stages, WindowsDecideAsEveryCandidateAgainstEveryOne) {
  struct Scene {
    const char* name;
    double spacing;  // FWHM between lines
    double fwhm;
    int channels;
  };
  const Scene scenes[] = {
      {"dense, narrow", 3.0, 2.5, 4096}, {"dense, wide", 3.0, 12.0, 8192},
      {"doublets", 1.3, 4.0, 4096},      {"ordinary", 25.0, 3.0, 4096},
      {"sparse, wide", 40.0, 9.0, 8192},
  };
  for (const Scene& scene : scenes) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(scene.name) + ", seed " + std::to_string(seed));
      const std::vector<double> counts =
          lines_every(scene.spacing, scene.fwhm, scene.channels, seed);
      morvelt::SpectrumView view;
      view.counts = counts.data();
      view.length = counts.size();
      morvelt::SearchOptions options;
      options.fwhm = scene.fwhm;
      Workspace arrays;
      Search search(arrays);
      morvelt::analysis::plan(view, options, search);
      morvelt::analysis::extend(view, search);
      morvelt::analysis::detect(search);
      ASSERT_TRUE(search.resolving);
      const std::vector<Candidate> detected = search.candidates;
      morvelt::analysis::resolve(search);
      const std::vector<Candidate> minima = morvelt::analysis::minima_of(search, search.resolve);
      ASSERT_GT(minima.size(), 5U);
      expect_same(search.candidates, morvelt::analysis::resolve_candidates_plain(detected, minima));
      expect_same(morvelt::analysis::resolve_candidates(spoiled(detected), spoiled(minima)),
                  morvelt::analysis::resolve_candidates_plain(spoiled(detected), spoiled(minima)));

      for (const std::vector<Candidate>& list : {search.candidates, spoiled(search.candidates)}) {
        std::vector<Candidate> windowed = list;
        std::vector<Candidate> plain = list;
        morvelt::analysis::estimate_areas(windowed);
        morvelt::analysis::estimate_areas_plain(plain);
        expect_same(windowed, plain);
      }

      morvelt::analysis::measure(search);
      const std::vector<Candidate> plain = classified_plain(search);
      morvelt::analysis::classify(search);
      expect_same(search.candidates, plain);
    }
  }
}

// Asked in any order, the window hands back, in list order, exactly the
// positions within its reach (the radius and a channel each side).
TEST(Stages, WindowsAnswerInAnyOrder) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> where(0.0, 500.0);
  std::vector<double> positions(300);
  for (double& p : positions) p = where(random);
  for (std::size_t i = 0; i < positions.size(); i += 13) positions[i] = nan;
  positions[5] = positions[6];  // equal positions
  const morvelt::analysis::PositionWindow window(positions.size(),
                                                 [&](std::size_t i) { return positions[i]; });
  std::vector<double> centres;
  centres.reserve(200);
  for (int q = 0; q < 200; ++q) centres.push_back(where(random));
  std::sort(centres.begin(), centres.begin() + 100);  // ascending, then at random
  std::vector<std::size_t> got;
  for (const double centre : centres) {
    const double radius = std::uniform_real_distribution<double>(0.0, 30.0)(random);
    window.within(centre, radius, got);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if (positions[i] >= centre - (radius + 1.0) && positions[i] <= centre + (radius + 1.0)) {
        expected.push_back(i);
      }
    }
    EXPECT_EQ(got, expected) << centre << " " << radius;
  }
  window.within(nan, 1.0, got);
  EXPECT_EQ(got.size(), positions.size());
}

TEST(Stages, UnsearchedChannelsFlagTheCandidatesInThem) {
  Workspace arrays;
  Search search(arrays);
  search.length = 1000;
  search.unsearched = {{100, 199}, {640, 999}};
  struct Case {
    double position;
    morvelt::Flag flag;
  };
  // Nearest channel in a range: unsearched; elsewhere near an end: edge.
  const Case cases[] = {{150.0, morvelt::Flag::unsearched}, {99.6, morvelt::Flag::unsearched},
                        {199.4, morvelt::Flag::unsearched}, {700.0, morvelt::Flag::unsearched},
                        {0.4, morvelt::Flag::edge},         {nan, morvelt::Flag::edge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const int channel = std::isnan(c.position) ? 0 : static_cast<int>(c.position);
    const Candidate candidate{channel, c.position, -10.0, 3.0, nullptr};
    EXPECT_EQ(morvelt::analysis::flag_of(search, candidate, {}), c.flag);
  }
}

}  // namespace
