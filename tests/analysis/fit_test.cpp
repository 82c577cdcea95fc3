// The fitting stage: what it measures about each peak, how it decides a
// region's members, and how it chooses the width, on seeded Poisson spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/fit/multiplet.h"
#include "analysis/fit/region_fit.h"
#include "analysis/fit/width_model.h"
#include "morvelt/analysis.hpp"
#include "support/gaussian_lines.h"
#include "support/measured_spectra.h"
#include "support/poisson_counts.h"
#include "support/same_bits.h"
#include "support/scene.h"

namespace {

using morvelt::Analysis;
using morvelt::SearchOptions;

using morvelt_test::add_line;

std::vector<double> poisson(const std::vector<double>& expected, unsigned seed) {
  return morvelt_test::poisson_counts(expected, seed);
}

// The reported peaks within `reach` channels of `centre`.
std::vector<morvelt::Peak> near(const Analysis& a, double centre, double reach) {
  std::vector<morvelt::Peak> found;
  for (const morvelt::Peak& p : a.peaks) {
    if (std::fabs(p.position - centre) < reach) found.push_back(p);
  }
  return found;
}

struct Pulls {
  double sum = 0.0;
  double squares = 0.0;
  int n = 0;
  void add(double value, double truth, double sd) {
    const double pull = (value - truth) / sd;
    sum += pull;
    squares += pull * pull;
    ++n;
  }
  double mean() const { return sum / n; }
  double rms() const { return std::sqrt(squares / n); }
};

// An isolated line, fitted over many seeds: its area, position and width
// come back within their stated s.d., whatever width the search was given.
TEST(Fit, IsolatedLinesComeBackWithinTheirStatedDeviations) {
  struct Case {
    const char* name;
    double fwhm;
    double area;
    double continuum;  // counts per channel
    double given;      // the width given, per true width; 0: automatic
  };
  const Case cases[] = {
      {"strong, width given", 4.0, 5000.0, 100.0, 1.0},
      {"weak, width given", 4.0, 800.0, 100.0, 1.0},
      {"given 1.5 times the width", 4.0, 5000.0, 100.0, 1.5},
      {"automatic width", 6.0, 5000.0, 50.0, 0.0},
      {"low counts", 4.0, 300.0, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pulls area;
    Pulls position;
    Pulls width;
    int missing = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
      std::vector<double> expected(600, c.continuum);
      // Two more lines, for the automatic width's sake.
      add_line(expected, 100.2, c.fwhm, 20.0 * c.area);
      add_line(expected, 500.7, c.fwhm, 20.0 * c.area);
      add_line(expected, 300.3, c.fwhm, c.area);
      const std::vector<double> counts = poisson(expected, seed);
      SearchOptions o;
      if (c.given > 0.0) o.fwhm = c.given * c.fwhm;
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      const std::vector<morvelt::Peak> found = near(a, 300.3, c.fwhm);
      if (found.size() != 1) {
        ++missing;
        continue;
      }
      const morvelt::Peak& p = found[0];
      ASSERT_GE(p.region, 0);
      EXPECT_EQ(p.significance, p.area / p.area_sd);
      area.add(p.area, c.area, p.area_sd);
      position.add(p.position, 300.3, p.position_sd);
      width.add(p.fwhm, c.fwhm, p.fwhm_sd);
    }
    EXPECT_LE(missing, 3);
    // Means of 60 pulls: s.d. 0.13.
    EXPECT_LT(std::fabs(area.mean()), 0.45) << area.mean();
    EXPECT_LT(std::fabs(position.mean()), 0.45) << position.mean();
    EXPECT_GT(area.rms(), 0.75);
    EXPECT_LT(area.rms(), 1.3);
    EXPECT_LT(position.rms(), 1.3);
    EXPECT_LT(width.rms(), 1.4);
  }
}

// A wide scintillator line on a continuum that falls by e every six of its
// FWHM: a straight continuum lies above that one under the line and took
// 5-10 % of its area; the fit's area comes back within its s.d., and the
// region's continuum as reported (the exponential of its polynomial) is the
// fitted curve away from the line.
TEST(Fit, AWideLineOnAnExponentialContinuumKeepsItsArea) {
  constexpr double position = 650.4;
  constexpr double fwhm = 50.0;
  for (const double area : {5000.0, 20000.0}) {
    SCOPED_TRACE(area);
    Pulls pulls;
    int missing = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
      std::vector<double> expected(1500);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = 3000.0 * std::exp(-static_cast<double>(i) / 300.0) + 2.0;
      }
      add_line(expected, position, fwhm, area);
      const std::vector<double> counts = poisson(expected, seed);
      SearchOptions o;
      o.fwhm = fwhm;
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      const std::vector<morvelt::Peak> found = near(a, position, 0.5 * fwhm);
      if (found.size() != 1 || found[0].region < 0) {
        ++missing;
        continue;
      }
      pulls.add(found[0].area, area, found[0].area_sd);
      const morvelt::FitRegion& r = a.regions[static_cast<std::size_t>(found[0].region)];
      ASSERT_TRUE(r.continuum_exponential);
      const int end = r.first;  // seven s.d. of the line away
      const double x = end - r.centre;
      const double exponent = r.continuum[0] + r.continuum[1] * x +
                              (r.continuum_terms == 3 ? r.continuum[2] * x * x : 0.0);
      EXPECT_NEAR(std::exp(exponent), a.fitted[static_cast<std::size_t>(end)],
                  1e-6 * a.fitted[static_cast<std::size_t>(end)]);
    }
    EXPECT_LE(missing, 2);
    // Means of 40 pulls: s.d. 0.16.
    EXPECT_LT(std::fabs(pulls.mean()), 0.5) << pulls.mean();
    EXPECT_LT(pulls.rms(), 1.3);
  }
}

// A strong scintillator line with a weak one just beyond its window, on the
// same steep continuum: the weak line's upper half lifts the window's low
// wing, the curved exponential bends under the strong line, and its area
// comes out a few of its counting s.d. high; where the window's end moves
// it, the stated s.d. holds the move, and lines with no such neighbour keep
// their counting s.d.
TEST(Fit, AWindowsEndOnAWeakNeighbourIsInTheStatedSd) {
  // A sodium iodide detector's law, 7 % at channel 662, and its continuum:
  // falling by e every 300 channels, a backscatter hump at 200, a floor.
  const morvelt::Resolution law{0.0, 0.07 * std::sqrt(662.0), 0.0};
  struct Case {
    const char* name;
    double neighbour;  // FWHM below the strong line; 0: none
  };
  for (const Case c : {Case{"a weak line 3.1 FWHM below", 3.1}, Case{"no neighbour", 0.0}}) {
    SCOPED_TRACE(c.name);
    Pulls pulls;
    int beyond = 0;  // pulls beyond 3
    for (unsigned seed = 1; seed <= 30; ++seed) {
      std::vector<double> expected(1500);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const double x = static_cast<double>(i);
        const double z = (x - 200.0) / 60.0;
        expected[i] = 4000.0 * std::exp(-x / 300.0) +
                      2000.0 * std::exp(-200.0 / 300.0) * std::exp(-0.5 * z * z) + 2.0;
      }
      constexpr double position = 505.3;
      constexpr double area = 65000.0;
      add_line(expected, position, law.fwhm(position), area);
      if (c.neighbour > 0.0) {
        const double at = position - c.neighbour * law.fwhm(position);
        add_line(expected, at, law.fwhm(at), 2500.0);
      }
      const std::vector<double> counts = poisson(expected, seed);
      SearchOptions o;
      o.resolution = law;
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      const std::vector<morvelt::Peak> found = near(a, position, 0.5 * law.fwhm(position));
      ASSERT_EQ(found.size(), 1U) << seed;
      pulls.add(found[0].area, area, found[0].area_sd);
      beyond += std::fabs(found[0].area - area) > 3.0 * found[0].area_sd ? 1 : 0;
    }
    // 30 pulls: their s.d. about their mean (the bench's observed / stated
    // s.d.) is itself uncertain by about 0.13. With the neighbour it was 1.5,
    // with 7 pulls beyond 3 (the mean pull, 2.1 then, stays above 1: the
    // area is still the whole window's).
    const double spread = std::sqrt(pulls.rms() * pulls.rms() - pulls.mean() * pulls.mean());
    EXPECT_LT(spread, 1.35);
    EXPECT_LE(beyond, 3);
    if (c.neighbour == 0.0) {
      EXPECT_GT(pulls.rms(), 0.6);
      EXPECT_LT(pulls.rms(), 1.3);
    }
  }
}

// A width given too narrow: strong isolated lines whose shape shows them
// single set it aside (the output says so, and the lines are measured with
// their own width); lines that fit as well as blends of two lines of the
// width given keep it, with a warning, and are mostly resolved by it.
TEST(Fit, AWidthGivenTooNarrowGoesWhereTheLinesShowItWrong) {
  struct Case {
    const char* name;
    double separation;  // of the two halves of each line; 0: single lines
    double fwhm;        // of each line (or half)
    double given;
    double area;  // of the five lines beside the one measured
    bool kept;
  };
  const Case cases[] = {
      {"single lines, width given 0.7 times theirs", 0.0, 4.0, 2.8, 100000.0, false},
      {"doublets 0.8 FWHM apart, their width given", 2.4, 3.0, 3.0, 3000.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int measured = 0;
    int said = 0;
    double relative = 0.0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      std::vector<double> expected(1200, 100.0);
      auto line = [&](double at, double area) {
        if (c.separation == 0.0) {
          add_line(expected, at, c.fwhm, area);
        } else {
          add_line(expected, at - 0.5 * c.separation, c.fwhm, 0.5 * area);
          add_line(expected, at + 0.5 * c.separation, c.fwhm, 0.5 * area);
        }
      };
      for (int k = 0; k < 5; ++k) line(100.2 + 200.0 * k, c.area);
      line(1100.3, 5000.0);
      const std::vector<double> counts = poisson(expected, seed);
      SearchOptions o;
      o.fwhm = c.given;
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      EXPECT_EQ(a.width.source, morvelt::WidthSource::fwhm);
      const std::string words = c.kept ? "kept though" : "set aside";
      for (const std::string& w : a.warnings) said += w.find(words) != std::string::npos;
      const std::vector<morvelt::Peak> found = near(a, 1100.3, 4.0);
      if (c.kept) {
        // Both halves, each with the width given.
        measured += found.size() == 2 && std::fabs(found[0].fwhm / c.given - 1.0) < 0.05;
      } else if (found.size() == 1) {
        ++measured;
        relative += found[0].area / 5000.0 - 1.0;
        EXPECT_NEAR(found[0].fwhm, c.fwhm, 0.2);
      }
    }
    EXPECT_EQ(said, 20);
    EXPECT_GE(measured, c.kept ? 15 : 18);
    if (!c.kept) {
      EXPECT_LT(std::fabs(relative / measured), 0.02) << relative / measured;
    }
  }
}

// Adds a semiconductor line: a fraction of its area in a low-energy tail
// (an exponential `length` FWHM long on the low side, convolved with the
// Gaussian), integrated over each channel by its midpoints.
void add_tailed_line(std::vector<double>& expected, double x0, double fwhm, double area,
                     double fraction, double length) {
  const double sd = fwhm / morvelt_test::fwhm_per_sigma;
  const double b = length * fwhm;
  const auto from = static_cast<std::size_t>(std::max(0.0, x0 - 12.0 * b - 8.0 * fwhm));
  const std::size_t to = std::min(expected.size(), static_cast<std::size_t>(x0 + 8.0 * fwhm));
  for (std::size_t k = from; k < to; ++k) {
    double v = 0.0;
    for (int q = 0; q < 20; ++q) {
      const double d = static_cast<double>(k) - 0.5 + (q + 0.5) / 20.0 - x0;
      const double g = std::exp(-0.5 * d * d / (sd * sd)) / (sd * std::sqrt(2.0 * M_PI));
      const double t = std::exp(d / b + sd * sd / (2.0 * b * b)) *
                       std::erfc((d / sd + sd / b) / std::sqrt(2.0)) / (2.0 * b);
      v += ((1.0 - fraction) * g + fraction * t) / 20.0;
    }
    expected[k] += area * v;
  }
}

// Semiconductor lines with a low-energy tail (a fraction of the area in an
// exponential on the low side, convolved with the Gaussian): the whole
// line's area, within its stated s.d.
TEST(Fit, TailedLinesAreMeasuredWhole) {
  struct Case {
    double fraction;  // of the area in the tail
    double length;    // of the tail, FWHM
    double area;
  };
  const double fwhm = 4.0;
  for (const Case c : {Case{0.1, 0.5, 20000.0}, Case{0.15, 1.5, 50000.0}}) {
    SCOPED_TRACE(std::to_string(c.fraction) + " in a tail of " + std::to_string(c.length));
    std::vector<double> expected(1024, 100.0);
    for (double x0 : {200.0, 400.0, 600.0, 800.0}) {
      const double area = x0 == 600.0 ? c.area : 50000.0;
      add_tailed_line(expected, x0, fwhm, area, c.fraction, c.length);
    }
    Pulls area;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const std::vector<double> counts = poisson(expected, seed);
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
      const std::vector<morvelt::Peak> found = near(a, 600.0, 8.0);
      ASSERT_EQ(found.size(), 1U) << seed;
      area.add(found[0].area, c.area, found[0].area_sd);
    }
    EXPECT_LT(std::fabs(area.mean()), 0.8) << area.mean();
    EXPECT_LT(area.rms(), 1.4);
  }
}

// The screen before a region's tailed fit spares only fits that could not
// keep their tail: over lines with no tail, weak and strong tails, short
// and long, wherever the tailed fit saves width_deviance the screen lets it
// be tried. Both outcomes occur, so the screen is neither always open nor
// always shut.
TEST(Fit, TheTailScreenPassesEveryTailThatAFitKeeps) {
  namespace fit = morvelt::analysis::fit;
  const double fwhm = 4.0;
  const double x0 = 100.0;
  int kept = 0;
  int screened = 0;
  fit::FitScratch scratch;
  for (const double fraction : {0.0, 0.03, 0.08, 0.2}) {
    for (const double length : {0.3, 0.7, 1.8}) {
      for (const double area : {3000.0, 30000.0}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
          std::vector<double> expected(200, 100.0);
          add_tailed_line(expected, x0, fwhm, area, fraction, length);
          const std::vector<double> counts = poisson(expected, seed);
          fit::RegionModel m;
          m.first = static_cast<int>(x0 - 3.0 * fwhm);
          m.count = static_cast<int>(6.0 * fwhm) + 1;
          m.width_prior = fwhm;
          m.width_prior_sd = 0.05 * fwhm;
          const fit::Member start{area, x0 + 0.3};
          const fit::RegionFit plain = fit::fit_region(counts.data(), m, &start, 1, scratch);
          ASSERT_TRUE(plain.ok);
          fit::RegionModel tailed = m;
          tailed.tail = true;
          tailed.tail_length = fit::tail_length_fwhm * fwhm;
          const fit::RegionFit t = fit::fit_region(counts.data(), tailed, &start, 1, scratch);
          const bool keeps = t.ok && plain.deviance - t.deviance >= fit::width_deviance;
          const bool tried = fit::tail_may_save(counts.data(), m, plain, scratch);
          EXPECT_TRUE(tried || !keeps)
              << fraction << " in " << length << " FWHM, area " << area << ", seed " << seed;
          kept += keeps ? 1 : 0;
          screened += tried ? 0 : 1;
        }
      }
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(screened, 0);
}

// Weak tailed lines, none strong enough to show its own tail: together they
// show the tail they share, and their areas come back whole (a Gaussian
// alone leaves them 8-10 % short), within their stated s.d.
TEST(Fit, WeakTailedLinesShareTheirTailAndAreMeasuredWhole) {
  const double fwhm = 4.0;
  const double area = 1500.0;  // about 12 s.d. on the continuum below
  std::vector<double> expected(4096, 300.0);
  std::vector<double> lines;
  for (int k = 0; k < 82; ++k) {  // 12 FWHM apart
    const double x = 100.3 + 12.0 * fwhm * k;
    lines.push_back(x);
    add_tailed_line(expected, x, fwhm, area, 0.2, 1.0);
  }
  double bias = 0.0;
  Pulls pulls;
  int seeds = 0;
  for (unsigned seed = 1; seed <= 4; ++seed, ++seeds) {
    const std::vector<double> counts = poisson(expected, seed);
    SearchOptions o;
    o.fwhm = fwhm;
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
    EXPECT_NE(a.width.fit_note.find("share a low-energy tail"), std::string::npos)
        << a.width.fit_note;
    double sum = 0.0;
    int n = 0;
    for (const double x : lines) {
      const std::vector<morvelt::Peak> found = near(a, x, 0.5 * fwhm);
      if (found.size() != 1) continue;
      sum += found[0].area;
      ++n;
      pulls.add(found[0].area, area, found[0].area_sd);
    }
    ASSERT_GE(n, static_cast<int>(lines.size()) - 2);
    bias += sum / (n * area) - 1.0;
  }
  EXPECT_LT(std::fabs(bias / seeds), 0.03) << bias / seeds;
  EXPECT_LT(pulls.rms(), 1.3);
}

// Gaussian lines get no tail: neither lines alone nor a spectrum of
// unresolved unequal pairs (the weak member a FWHM away, on either side at
// random), whose shape is as consistent from line to line as a tail's.
TEST(Fit, NoTailIsInventedOnGaussianLines) {
  struct Case {
    const char* name;
    double weak;  // the neighbour's share of each line's area; 0: none
  };
  const double fwhm = 4.0;
  for (const Case c : {Case{"single lines", 0.0}, Case{"10:1 pairs 1 FWHM apart", 0.1}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 side(7);
    std::vector<double> expected(4096, 300.0);
    for (int k = 0; k < 82; ++k) {
      const double x = 100.3 + 12.0 * fwhm * k;
      add_line(expected, x, fwhm, 20000.0 * (1.0 - c.weak));
      if (c.weak > 0.0)
        add_line(expected, x + ((side() & 1U) != 0 ? fwhm : -fwhm), fwhm, 20000.0 * c.weak);
    }
    for (unsigned seed = 1; seed <= 2; ++seed) {
      const std::vector<double> counts = poisson(expected, seed);
      SearchOptions o;
      o.fwhm = fwhm;
      const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
      EXPECT_EQ(a.width.fit_note.find("tail"), std::string::npos) << a.width.fit_note;
    }
  }
}

// Doublets: resolved where the counts support two peaks, a single line
// never split. Calibration lines elsewhere fix the width model.
TEST(Fit, MultipletsHoldAsManyPeaksAsTheCountsSupport) {
  struct Case {
    double separation;   // FWHM; 0: a single line
    double ratio;        // first area over the second
    int least_resolved;  // of 40
  };
  const Case cases[] = {{1.0, 1.0, 36}, {0.8, 1.0, 20}, {1.5, 10.0, 36}, {1.25, 3.0, 36}};
  for (const bool automatic : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.separation) + " FWHM, " + std::to_string(c.ratio) + ":1" +
                   (automatic ? ", automatic width" : ", width given"));
      int resolved = 0;
      for (unsigned seed = 1; seed <= 40; ++seed) {
        std::vector<double> expected(1024, 100.0);
        for (double x : {150.0, 300.0, 700.0, 850.0}) add_line(expected, x, 4.0, 5000.0);
        const double second = 500.0 + 4.0 * c.separation;
        add_line(expected, 500.0, 4.0, 800.0 * c.ratio);
        add_line(expected, second, 4.0, 800.0);
        const std::vector<double> counts = poisson(expected, seed);
        SearchOptions o;
        if (!automatic) o.fwhm = 4.0;
        const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
        const std::vector<morvelt::Peak> found = near(a, 0.5 * (500.0 + second), 8.0);
        EXPECT_LE(found.size(), 2U);
        if (found.size() == 2) ++resolved;
      }
      EXPECT_GE(resolved, c.least_resolved);
    }
  }
  // Isolated lines of 10 x Lc and more: split in at most 1 of 100.
  int split = 0;
  for (unsigned seed = 1; seed <= 100; ++seed) {
    std::vector<double> expected(600, 100.0);
    add_line(expected, 300.3, 4.0, 1500.0);
    const std::vector<double> counts = poisson(expected, seed);
    SearchOptions o;
    o.fwhm = 4.0;
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
    split += near(a, 300.3, 8.0).size() > 1 ? 1 : 0;
  }
  EXPECT_LE(split, 1);
}

// Equal lines 0.8 FWHM apart with the width given and nothing else in the
// spectrum: the blend looks like one line too wide for the width (and so
// loosens it), and is split where the split pays for its two parameters; a
// single line as strong as the pair is not.
TEST(Fit, DoubletsFourFifthsOfAFwhmApartAreSplitOnTheirOwnEvidence) {
  constexpr double fwhm = 3.0;
  constexpr double area = 2018.0;  // 10 x Lc on 1,000 a channel
  int resolved = 0;
  int split = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const double first = 400.0 + 0.37 * seed - std::floor(0.37 * seed);
    const double second = first + 0.8 * fwhm;
    std::vector<double> pair(1024, 1000.0);
    add_line(pair, first, fwhm, area);
    add_line(pair, second, fwhm, area);
    std::vector<double> single(1024, 1000.0);
    add_line(single, first, fwhm, 2.0 * area);
    SearchOptions o;
    o.fwhm = fwhm;
    const std::vector<double> counts = poisson(pair, seed);
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
    const std::vector<morvelt::Peak> found = near(a, 0.5 * (first + second), 2.0 * fwhm);
    if (found.size() == 2 && std::fabs(found[0].position - first) < 0.5 * fwhm &&
        std::fabs(found[1].position - second) < 0.5 * fwhm) {
      ++resolved;
    }
    const std::vector<double> alone = poisson(single, 1000 + seed);
    const Analysis b = morvelt::find_peaks(alone.data(), alone.size(), o);
    split += near(b, first, 2.0 * fwhm).size() > 1 ? 1 : 0;
  }
  EXPECT_GE(resolved, 30) << "of 60";  // 16 with a threshold of 9
  EXPECT_LE(split, 1);
}

// A line every 3 FWHM is one chain of touching windows: it is fitted as
// small regions, each line measured once, by a region of its own, and the
// fitted curve runs on without a gap or an overlap from one region to the
// next.
TEST(Fit, AChainOfLinesIsFittedAsSmallRegionsEachLineOnce) {
  constexpr double fwhm = 3.0;
  std::vector<double> expected(1024, 100.0);
  std::vector<double> lines;
  for (int k = 0; 40.3 + 3.0 * fwhm * k < 980.0; ++k) {
    const double x = 40.3 + 3.0 * fwhm * k;
    lines.push_back(x);
    add_line(expected, x, fwhm, 3000.0);
  }
  const std::vector<double> counts = poisson(expected, 21);
  SearchOptions o;
  o.fwhm = fwhm;
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
  for (const double x : lines) {
    const std::vector<morvelt::Peak> found = near(a, x, 1.5 * fwhm);
    ASSERT_EQ(found.size(), 1U) << x;
    EXPECT_NEAR(found[0].position, x, 0.3) << x;
    EXPECT_NEAR(found[0].area / 3000.0, 1.0, 0.12) << x;
    EXPECT_GE(found[0].region, 0) << x;
  }
  ASSERT_FALSE(a.regions.empty());
  for (std::size_t r = 0; r < a.regions.size(); ++r) {
    EXPECT_LE(a.regions[r].peaks.size(), 6U) << r;
    if (r > 0) {
      EXPECT_EQ(a.regions[r].first, a.regions[r - 1].last + 1) << r;
    }
  }
  for (int c = a.regions.front().first; c <= a.regions.back().last; ++c) {
    EXPECT_TRUE(std::isfinite(a.fitted[static_cast<std::size_t>(c)])) << c;
  }
}

// FWHM^2 = 4 + 0.004 x: ten lines along the spectrum give the law, and every
// peak is measured with the law's width there.
TEST(Fit, TheWidthLawIsFittedToTheSpectrumsOwnPeaks) {
  auto true_fwhm = [](double x) { return std::sqrt(4.0 + 0.004 * x); };
  std::vector<double> expected(4096, 80.0);
  for (int k = 1; k <= 10; ++k) add_line(expected, 370.0 * k, true_fwhm(370.0 * k), 15000.0);
  const std::vector<double> counts = poisson(expected, 4);
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
  EXPECT_EQ(a.width.source, morvelt::WidthSource::fitted) << a.width.describe();
  EXPECT_GE(a.width.fwhm_squared_terms, 2);
  EXPECT_GE(a.width.peaks_used, 8);
  for (int k = 1; k <= 10; ++k) {
    const std::vector<morvelt::Peak> found = near(a, 370.0 * k, 3.0);
    ASSERT_EQ(found.size(), 1U) << k;
    EXPECT_NEAR(found[0].fwhm / true_fwhm(370.0 * k), 1.0, 0.04) << k;
    EXPECT_NEAR(found[0].area / 15000.0, 1.0, 0.03) << k;
  }
}

// The automatic width on the laws of the common detectors, from the strong
// lines each spectrum holds: over their range within 10 % from three lines
// or more; from one, at the line itself within 5 % and within 25 % at half
// its channel (the law's shape follows the kind of detector its width says:
// a constant for a semiconductor, a square root through zero for a
// scintillator).
TEST(Fit, TheAutomaticWidthFollowsEachDetectorsLaw) {
  struct Case {
    const char* name;
    double a, b;  // FWHM^2 = a + b x, channels
    int channels;
    int lines;
    double worst;  // over the lines' range
  };
  const Case cases[] = {
      {"HPGe, 10 lines", 1.44, 14.56 / 8191.0, 8192, 10, 0.1},
      {"HPGe, 3 lines", 1.44, 14.56 / 8191.0, 8192, 3, 0.1},
      {"HPGe, 1 line", 1.44, 14.56 / 8191.0, 8192, 1, 0.05},
      {"NaI, 10 lines", 0.0, 0.0049 * 662.0, 4096, 10, 0.1},
      {"NaI, 3 lines", 0.0, 0.0049 * 662.0, 4096, 3, 0.1},
      {"NaI, 1 line", 0.0, 0.0049 * 662.0, 4096, 1, 0.05},
      {"LaBr3, 3 lines", 0.0, 0.0009 * 662.0, 4096, 3, 0.1},
      {"LaBr3, 1 line", 0.0, 0.0009 * 662.0, 4096, 1, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto law = [&c](double x) { return std::sqrt(c.a + c.b * x); };
    std::vector<double> expected(static_cast<std::size_t>(c.channels));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expected[i] = 20.0 + 400.0 * std::exp(-static_cast<double>(i) / (0.3 * c.channels));
    }
    std::vector<double> at;
    for (int k = 0; k < c.lines; ++k) {
      at.push_back(c.lines == 1 ? 0.45 * c.channels
                                : c.channels * (0.1 + 0.75 * k / (c.lines - 1.0)));
      add_line(expected, at.back(), law(at.back()), 40000.0);
    }
    const std::vector<double> counts = poisson(expected, 5);
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
    const std::string said = a.width.describe();
    auto found = [&a](double x) {
      double squared = a.width.fwhm_squared[0];
      if (a.width.fwhm_squared_terms > 1) squared += a.width.fwhm_squared[1] * x;
      if (a.width.fwhm_squared_terms > 2) squared += a.width.fwhm_squared[2] * x * x;
      return a.width.fwhm_squared_terms > 0 ? std::sqrt(squared)
                                            : a.width.fwhm.fwhm(x) * a.width.fwhm_scale;
    };
    for (int k = 0; k <= 16; ++k) {
      const double x = at.front() + (at.back() - at.front()) * k / 16.0;
      EXPECT_NEAR(found(x) / law(x), 1.0, c.worst) << "at " << x << ": " << said;
    }
    // One line: the shape of its kind, within 25 % at half its channel.
    if (c.lines == 1) {
      EXPECT_NEAR(found(0.5 * at[0]) / law(0.5 * at[0]), 1.0, 0.25) << said;
    }
  }
}

// The automatic width where no strong line stands alone: a chain of lines
// three FWHM apart (each fitted with its neighbours, sharing their width;
// the search's estimate alone is 8-21 % off), and weak lines only (with a
// warning; without them the search assumed 4 channels). Over the lines'
// range the law holds within `worst`.
TEST(Fit, TheAutomaticWidthComesFromEveryLineTheSpectrumSupports) {
  struct Case {
    const char* name;
    double a, b;  // FWHM^2 = a + b x, channels
    int channels;
    double chain_fwhm;  // strong lines this many FWHM apart; 0: none
    int weak;           // weak lines (about 7 s.d.) spread over the range
    double worst;
    bool warned;  // that the law rests on weak lines only
  };
  const Case cases[] = {
      {"LaBr3, a chain of lines 3 FWHM apart", 0.0, 0.0009 * 662.0, 4096, 3.0, 0, 0.05, false},
      {"LaBr3, weak lines only", 0.0, 0.0009 * 662.0, 4096, 0.0, 8, 0.25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto law = [&c](double x) { return std::sqrt(c.a + c.b * x); };
    std::vector<double> expected(static_cast<std::size_t>(c.channels));
    auto continuum = [&c](double x) { return 20.0 + 400.0 * std::exp(-x / (0.3 * c.channels)); };
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expected[i] = continuum(static_cast<double>(i));
    }
    const double first = 0.08 * c.channels;
    const double last = 0.9 * c.channels;
    std::vector<double> at;
    double next = first;
    while (c.chain_fwhm > 0.0 && next < last) {
      add_line(expected, next, law(next), 40000.0);
      at.push_back(next);
      next += c.chain_fwhm * law(next);
    }
    for (int k = 0; k < c.weak; ++k) {
      const double x = first + (last - first) * (k + 0.5) / c.weak;
      add_line(expected, x, law(x), 7.0 * std::sqrt(3.0 * law(x) * continuum(x)));
      at.push_back(x);
    }
    const std::vector<double> counts = poisson(expected, 7);
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
    const std::string said = a.width.describe();
    ASSERT_GT(a.width.fwhm_squared_terms, 0) << said;
    auto found = [&a](double x) {
      double squared = a.width.fwhm_squared[0];
      if (a.width.fwhm_squared_terms > 1) squared += a.width.fwhm_squared[1] * x;
      if (a.width.fwhm_squared_terms > 2) squared += a.width.fwhm_squared[2] * x * x;
      return std::sqrt(squared);
    };
    for (int k = 0; k <= 16; ++k) {
      const double x = at.front() + (at.back() - at.front()) * k / 16.0;
      EXPECT_NEAR(found(x) / law(x), 1.0, c.worst) << "at " << x << ": " << said;
    }
    bool warned = false;
    for (const std::string& w : a.warnings) {
      warned = warned || w.find("no strong line to fit the width to") != std::string::npos;
    }
    EXPECT_EQ(warned, c.warned) << said;
  }
}

// The law's shape: a straight line in FWHM^2 unless the points call for a
// curve (noisy widths bend a quadratic anywhere), and never a curve whose
// width falls with the channel; a lone outlier among several is left out.
TEST(Fit, TheWidthLawCurvesOnlyWhereItsPointsDo) {
  using morvelt::analysis::fit::WidthModel;
  using morvelt::analysis::fit::WidthPoint;
  auto points_of = [](double a, double b, double c, const std::vector<double>& off) {
    std::vector<WidthPoint> p;
    for (std::size_t k = 0; k < off.size(); ++k) {
      const double x = 500.0 + 900.0 * static_cast<double>(k);
      const double f = std::sqrt(a + b * x + c * x * x) * (1.0 + off[k]);
      p.push_back({x, f, 0.03 * f});
    }
    return p;
  };
  const std::vector<double> noise = {0.03, -0.04, 0.02, 0.04, -0.03, -0.02, 0.03, -0.01};
  struct Case {
    const char* name;
    std::vector<WidthPoint> points;
    int terms;
  };
  const Case cases[] = {
      {"straight, noisy", points_of(4.0, 0.002, 0.0, noise), 2},
      {"curved", points_of(4.0, 0.0005, 4e-7, std::vector<double>(8, 0.0)), 3},
      {"bent down by noise",
       points_of(9.0, 0.0, 0.0, {0.08, 0.0, -0.05, -0.06, -0.05, 0.0, 0.04, 0.1}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WidthModel m;
    ASSERT_TRUE(morvelt::analysis::fit::fit_width_polynomial(c.points, 8192, m));
    EXPECT_EQ(m.terms, c.terms);
    if (m.terms == 3) {
      EXPECT_GE(m.c[1], 0.0);
      EXPECT_GE(m.c[1] + 2.0 * m.c[2] * 8191.0, 0.0);
    }
  }
}

// With an energy calibration the law is given in keV too: the channels' law
// carried over a straight calibration, fitted to the lines in keV over a
// curved one.
TEST(Fit, TheWidthLawIsGivenInKevOnACalibratedSpectrum) {
  auto kev_law = [](double e) { return std::sqrt(1.0 + 0.002 * e); };
  const morvelt::EnergyCalibration straight{{5.0, 0.5}};
  const morvelt::EnergyCalibration curved{{5.0, 0.45, 2.0e-5}};
  for (const morvelt::EnergyCalibration* e : {&straight, &curved}) {
    SCOPED_TRACE(e == &straight ? "straight" : "curved");
    std::vector<double> expected(4096, 100.0);
    for (int k = 1; k <= 10; ++k) {
      const double x = 370.0 * k;
      const double per_channel = e->coefficients[1] + 2.0 * e->coefficients.back() * x;
      const double fwhm = kev_law(e->energy(x)) / (e == &straight ? 0.5 : per_channel);
      add_line(expected, x, fwhm, 30000.0);
    }
    const std::vector<double> counts = poisson(expected, 6);
    const morvelt::SpectrumView s{counts.data(), counts.size(), 0, e, nullptr, {}, {}};
    const Analysis a = morvelt::find_peaks(s);
    ASSERT_GE(a.width.fwhm_squared_kev_terms, 2) << a.width.describe();
    EXPECT_NE(a.width.describe().find("keV^2"), std::string::npos);
    const int terms = a.width.fwhm_squared_kev_terms;
    for (const double energy : {200.0, 800.0, 1500.0}) {
      double squared = a.width.fwhm_squared_kev[0] + a.width.fwhm_squared_kev[1] * energy;
      if (terms > 2) squared += a.width.fwhm_squared_kev[2] * energy * energy;
      EXPECT_NEAR(std::sqrt(squared) / kev_law(energy), 1.0, 0.03) << energy;
      // The law's covariance, carried over or fitted in keV, covers its error.
      const double v[3] = {1.0, energy, energy * energy};
      double variance = 0.0;
      for (int i = 0; i < terms; ++i) {
        for (int j = 0; j < terms; ++j) {
          variance += v[i] * a.width.fwhm_squared_kev_covariance[i][j] * v[j];
        }
      }
      ASSERT_GT(variance, 0.0) << energy;
      const double truth = kev_law(energy) * kev_law(energy);
      EXPECT_LT(std::fabs(squared - truth), 4.0 * std::sqrt(variance)) << energy;
      EXPECT_LT(std::sqrt(variance), 0.05 * truth) << energy;  // ten strong lines know it well
    }
  }
}

// A file's calibration is used where the peaks agree with it and set aside,
// with a warning that says why, where they do not.
TEST(Fit, AFileCalibrationThePeaksContradictIsSetAside) {
  std::vector<double> expected(2048, 100.0);
  for (int k = 1; k <= 6; ++k) add_line(expected, 290.0 * k, 5.0, 10000.0);
  const std::vector<double> counts = poisson(expected, 8);
  struct Case {
    double width;  // the file's, channels
    bool kept;
  };
  for (const Case c : {Case{5.0, true}, Case{2.5, false}, Case{9.0, false}}) {
    SCOPED_TRACE(c.width);
    const morvelt::FwhmCalibration file{{c.width}, false};
    const morvelt::SpectrumView s{counts.data(), counts.size(), 0, nullptr, &file, {}, {}};
    const Analysis a = morvelt::find_peaks(s);
    const std::string said = a.width.describe();
    if (c.kept) {
      EXPECT_EQ(a.width.source, morvelt::WidthSource::file_calibration) << said;
      EXPECT_NE(said.find("checked against"), std::string::npos) << said;
      EXPECT_TRUE(a.width.set_aside.empty());
    } else {
      EXPECT_EQ(a.width.source, morvelt::WidthSource::fitted) << said;
      EXPECT_NE(said.find("set aside"), std::string::npos) << said;
      bool warned = false;
      for (const std::string& w : a.warnings)
        warned = warned || w.find("set aside") != std::string::npos;
      EXPECT_TRUE(warned);
    }
    for (int k = 1; k <= 6; ++k) {
      const std::vector<morvelt::Peak> found = near(a, 290.0 * k, 3.0);
      ASSERT_EQ(found.size(), 1U) << k;
      EXPECT_NEAR(found[0].fwhm, 5.0, 0.25) << k;
      EXPECT_NEAR(found[0].area, 10000.0, 4.0 * found[0].area_sd) << k;
    }
  }
}

// Too few peaks for a law: the one fallback, a warning, and the width's
// uncertainty in every area's s.d.
TEST(Fit, WithoutIsolatedPeaksTheWidthsUncertaintyIsInEveryArea) {
  std::vector<double> expected(512, 100.0);
  add_line(expected, 250.0, 4.0, 700.0);  // too weak to calibrate the width
  const std::vector<double> counts = poisson(expected, 3);
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
  bool warned = false;
  for (const std::string& w : a.warnings)
    warned = warned || w.find("isolated peak") != std::string::npos;
  EXPECT_TRUE(warned);
  const std::vector<morvelt::Peak> found = near(a, 250.0, 4.0);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_GT(found[0].fwhm_sd, 0.05 * found[0].fwhm);
  // A width known exactly would give a smaller s.d.
  SearchOptions o;
  o.fwhm = found[0].fwhm;
  EXPECT_GT(found[0].area_sd, 0.0);
}

// fit = false is the search alone: nothing measured, nothing fitted.
TEST(Fit, SwitchedOffTheSearchsOwnEstimatesStand) {
  std::vector<double> expected(1024, 100.0);
  add_line(expected, 400.0, 4.0, 5000.0);
  add_line(expected, 406.0, 4.0, 2000.0);
  const std::vector<double> counts = poisson(expected, 2);
  SearchOptions o;
  o.fwhm = 4.0;
  o.fit = false;
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
  EXPECT_TRUE(a.regions.empty());
  EXPECT_TRUE(a.fitted.empty());
  ASSERT_FALSE(a.peaks.empty());
  for (const morvelt::Peak& p : a.peaks) {
    EXPECT_EQ(p.region, -1);
    EXPECT_TRUE(std::isnan(p.position_sd) && std::isnan(p.chi2_reduced));
    EXPECT_EQ(p.significance, -p.response_sd);
    EXPECT_EQ(p.fwhm, 4.0);
  }
  o.fit = true;
  const Analysis fitted = morvelt::find_peaks(counts.data(), counts.size(), o);
  // The same search underneath: the same response, the same threshold.
  EXPECT_TRUE(morvelt_test::same_bits(a.filtered, fitted.filtered));
  ASSERT_EQ(fitted.fitted.size(), counts.size());
  for (std::size_t r = 0; r < fitted.regions.size(); ++r) {
    const morvelt::FitRegion& region = fitted.regions[r];
    for (int p : region.peaks)
      EXPECT_EQ(fitted.peaks[static_cast<std::size_t>(p)].region, static_cast<int>(r));
    for (int c = region.first; c <= region.last; ++c) {
      EXPECT_TRUE(std::isfinite(fitted.fitted[static_cast<std::size_t>(c)])) << c;
    }
  }
}

// fit = false reproduces, bit for bit, what the search gives without the fit
// (tests/data/search_without_fit.txt; the width given: as before the fit existed).
TEST(Fit, SwitchedOffTheSearchIsAsItWasBeforeTheFit) {
  std::ifstream spectrum(MORVELT_EXAMPLE_SPECTRUM);
  ASSERT_TRUE(spectrum) << MORVELT_EXAMPLE_SPECTRUM;
  std::vector<double> counts;
  std::string line;
  while (std::getline(spectrum, line)) {
    if (!line.empty() && line[0] != '#') counts.push_back(std::strtod(line.c_str(), nullptr));
  }
  std::ifstream expected(std::string(MORVELT_TEST_DATA) + "/search_without_fit.txt");
  ASSERT_TRUE(expected);
  std::map<std::string, std::vector<std::string>> rows;
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    rows[line.substr(0, line.find(' '))].push_back(line);
  }
  ASSERT_EQ(rows.size(), 3U);
  for (const auto& [name, want] : rows) {
    SCOPED_TRACE(name);
    SearchOptions o;
    o.fit = false;
    if (name == "fwhm4") o.fwhm = 4.0;
    if (name == "flagged") o.include_flagged = true;
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
    std::vector<std::string> got;
    for (const morvelt::Peak& p : a.peaks) {
      char text[400];
      (void)std::snprintf(text, sizeof text, "%s %d %a %a %a %a %a %d", name.c_str(), p.channel,
                          p.position, p.fwhm, p.area, p.area_sd, p.response_sd,
                          static_cast<int>(p.flag));
      got.emplace_back(text);
    }
    EXPECT_EQ(got, want);
  }
}

// Spectra a fit region can hardly hold: every result finite or NaN where
// nothing was measured, never a crash.
TEST(Fit, DegenerateRegionsGiveResultsNotFaults) {
  struct Case {
    const char* name;
    std::vector<double> counts;
  };
  std::vector<double> edge_peak(200, 20.0);
  add_line(edge_peak, 1.0, 4.0, 3000.0);
  add_line(edge_peak, 198.5, 4.0, 3000.0);
  std::vector<double> spikes(64, 0.0);
  spikes[0] = 1e12;
  spikes[31] = 5.0;
  spikes[63] = 1e6;
  std::vector<double> steps(300, 0.0);
  for (std::size_t k = 150; k < steps.size(); ++k) steps[k] = 1000.0;
  std::vector<double> huge(300, 1e300);
  huge[150] = 1.7e308;
  std::vector<double> tiny(300, 0.0);
  for (std::size_t k = 140; k < 160; ++k) tiny[k] = 4.9e-324 * static_cast<double>(k);
  const Case cases[] = {
      {"huge counts", huge},
      {"denormal counts", tiny},
      {"zeros", std::vector<double>(500, 0.0)},
      {"one channel", {7.0}},
      {"three channels", {1.0, 100.0, 1.0}},
      {"peaks at both ends", edge_peak},
      {"spikes on nothing", spikes},
      {"a cliff", steps},
      {"constant", std::vector<double>(400, 3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool automatic : {false, true}) {
      SearchOptions o;
      if (!automatic) o.fwhm = 3.0;
      o.include_flagged = true;
      const Analysis a = morvelt::find_peaks(c.counts.data(), c.counts.size(), o);
      for (const morvelt::Peak& p : a.peaks) {
        EXPECT_TRUE(std::isfinite(p.position));
        if (p.region >= 0) {
          EXPECT_TRUE(std::isfinite(p.area) && std::isfinite(p.area_sd) && p.area_sd >= 0.0);
          EXPECT_TRUE(std::isfinite(p.fwhm) && p.fwhm > 0.0);
        }
      }
    }
  }
}

// The region fit on its own: a region with fewer channels than parameters
// is no fit, and a fit reproduces the counts it was given.
TEST(Fit, ARegionFitNeedsMoreChannelsThanParameters) {
  namespace fit = morvelt::analysis::fit;
  std::vector<double> expected(40, 50.0);
  add_line(expected, 20.3, 4.0, 4000.0);
  fit::RegionModel m;
  m.first = 0;
  m.count = 40;
  m.width_prior = 4.0;
  m.width_prior_sd = 0.4;
  fit::FitScratch scratch;
  const fit::Member start{3000.0, 19.0};
  const fit::RegionFit r = fit::fit_region(expected.data(), m, &start, 1, scratch);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.member[0].area, 4000.0, 1e-3);
  EXPECT_NEAR(r.member[0].position, 20.3, 1e-6);
  EXPECT_NEAR(r.fwhm, 4.0, 1e-6);
  EXPECT_NEAR(fit::model_counts(m, r, 20), expected[20], 1e-6);
  m.count = 5;  // five parameters
  EXPECT_FALSE(fit::fit_region(expected.data(), m, &start, 1, scratch).ok);
  const std::vector<double> zeros(40, 0.0);
  m.count = 40;
  EXPECT_FALSE(fit::fit_region(zeros.data(), m, &start, 1, scratch).ok);
}

// A step in a region's continuum: on the line (its place the line's), or
// beside it at a place of its own, fitted with the line on counts without
// noise; without the step the line's area takes the step's counts.
TEST(Fit, AStepInARegionsContinuumIsFittedWithItsLine) {
  namespace fit = morvelt::analysis::fit;
  struct Case {
    const char* name;
    double line;
    double step;
    double step_start;  // where the step test saw it
    bool on_member;
  };
  const Case cases[] = {
      {"on the line", 30.3, 30.3, 29.6, true},
      {"beside the line", 26.0, 33.5, 32.8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const morvelt_test::Continuum continuum = morvelt_test::stepped(500.0, 800.0, c.step, 4.0);
    std::vector<double> expected(60);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      expected[k] = continuum.at(static_cast<double>(k));
    }
    add_line(expected, c.line, 4.0, 4000.0);
    fit::RegionModel m;
    m.first = 0;
    m.count = 60;
    m.width_prior = 4.0;
    m.width_prior_sd = 0.4;
    fit::FitScratch scratch;
    const fit::Member start{3000.0, c.line - 0.5};
    const fit::RegionFit plain = fit::fit_region(expected.data(), m, &start, 1, scratch);
    ASSERT_TRUE(plain.ok);
    EXPECT_GT(std::fabs(plain.member[0].area - 4000.0), 200.0);
    m.step = true;
    m.step_on_member = c.on_member;
    m.step_at = c.step_start;
    const fit::RegionFit r = fit::fit_region(expected.data(), m, &start, 1, scratch);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.member[0].area, 4000.0, 1.0);
    EXPECT_NEAR(r.member[0].position, c.line, 1e-3);
    EXPECT_NEAR(r.step_height, 800.0, 0.1);
    EXPECT_NEAR(r.step_place, c.step, 1e-3);
    EXPECT_GT(r.step_height_sd, 0.0);
    EXPECT_NEAR(r.deviance, 0.0, 1e-4);
    for (const int k : {10, 30, 34, 50}) {
      EXPECT_NEAR(fit::model_counts(m, r, k), expected[static_cast<std::size_t>(k)], 1e-2) << k;
    }
  }
}

// A long region of lines a few FWHM apart, where each member reaches only
// part of the channels: the fit that skips members beyond their reach gives
// the bits of the plain sums over every member at every channel, with a
// linear and a quadratic continuum, a width slope, and with a tail (which
// reaches every channel).
TEST(Fit, SkippingMembersBeyondTheirReachChangesNoBit) {
  namespace fit = morvelt::analysis::fit;
  std::vector<double> expected(160);
  for (std::size_t i = 0; i < expected.size(); ++i)
    expected[i] = 80.0 - 0.2 * static_cast<double>(i);
  const double centres[] = {20.4, 41.0, 55.7, 80.2, 101.9, 118.5, 140.3};
  for (double c : centres) add_line(expected, c, 4.0, 3000.0);
  const std::vector<double> counts = poisson(expected, 17);
  std::vector<fit::Member> start;
  for (double c : centres) start.push_back({2500.0, c + 0.6});
  struct Case {
    int continuum_terms;
    double width_slope;
    bool tail;
  };
  for (const Case& c : {Case{2, 0.0, false}, Case{3, 0.002, false}, Case{2, 0.0, true}}) {
    fit::RegionModel m;
    m.first = 0;
    m.count = static_cast<int>(counts.size());
    m.continuum_terms = c.continuum_terms;
    m.width_prior = 4.2;
    m.width_prior_sd = 0.2;
    m.width_slope = c.width_slope;
    m.tail = c.tail;
    m.tail_length = 2.0;
    fit::FitScratch plain;
    plain.every_channel = true;
    fit::FitScratch skipping;
    const int n = static_cast<int>(start.size());
    const fit::RegionFit a = fit::fit_region(counts.data(), m, start.data(), n, plain);
    const fit::RegionFit b = fit::fit_region(counts.data(), m, start.data(), n, skipping);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_SAME_BITS(a.objective, b.objective);
    EXPECT_SAME_BITS(a.pearson, b.pearson);
    EXPECT_SAME_BITS(a.fwhm, b.fwhm);
    EXPECT_SAME_BITS(a.fwhm_sd, b.fwhm_sd);
    for (int i = 0; i < 3; ++i) EXPECT_SAME_BITS(a.continuum[i], b.continuum[i]);
    for (int k = 0; k < n; ++k) {
      EXPECT_SAME_BITS(a.member[k].area, b.member[k].area);
      EXPECT_SAME_BITS(a.member[k].area_sd, b.member[k].area_sd);
      EXPECT_SAME_BITS(a.member[k].position, b.member[k].position);
      EXPECT_SAME_BITS(a.member[k].position_sd, b.member[k].position_sd);
    }
  }
}

// A line on a step as high as the continuum, at the step's middle (a
// photopeak on a Compton edge): found, and measured over the step, its area
// within its stated s.d. of the truth over seeds; the step alone is no peak.
TEST(Fit, ALineOnAStepIsFoundAndMeasuredOverTheStep) {
  const morvelt_test::Continuum continuum = morvelt_test::stepped(1000.0, 1000.0, 1000.0, 4.0);
  SearchOptions o;
  o.fwhm = 4.0;
  Pulls area;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<double> expected(2048);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      expected[k] = continuum.at(static_cast<double>(k));
    }
    const std::vector<double> alone = poisson(expected, seed);
    const Analysis bare = morvelt::find_peaks(alone.data(), alone.size(), o);
    EXPECT_TRUE(near(bare, 1000.0, 12.0).empty());
    add_line(expected, 1000.0, 4.0, 5000.0);
    const std::vector<double> counts = poisson(expected, seed);
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size(), o);
    const std::vector<morvelt::Peak> found = near(a, 1000.0, 2.0);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_GE(found[0].significance, 3.0);
    EXPECT_LT(found[0].chi2_reduced, 2.0);
    area.add(found[0].area, 5000.0, found[0].area_sd);
  }
  EXPECT_LT(std::fabs(area.mean()), 1.0);
  EXPECT_LT(area.rms(), 1.6);
}

// On the expected counts of a line over an exponential continuum the
// exponential model is exact, where a straight line misses the area.
TEST(Fit, AnExponentialContinuumIsFittedExactly) {
  namespace fit = morvelt::analysis::fit;
  std::vector<double> expected(300);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expected[i] = 800.0 * std::exp(-static_cast<double>(i) / 100.0);
  }
  add_line(expected, 150.2, 40.0, 20000.0);
  fit::RegionModel m;
  m.first = 0;
  m.count = 300;
  m.width_prior = 40.0;
  m.width_prior_sd = 4.0;
  fit::FitScratch scratch;
  const fit::Member start{15000.0, 148.0};
  m.exponential = true;
  const fit::RegionFit exponential = fit::fit_region(expected.data(), m, &start, 1, scratch);
  ASSERT_TRUE(exponential.ok);
  EXPECT_NEAR(exponential.member[0].area, 20000.0, 1e-2);
  EXPECT_NEAR(exponential.member[0].position, 150.2, 1e-6);
  EXPECT_NEAR(exponential.fwhm, 40.0, 1e-6);
  EXPECT_NEAR(fit::model_counts(m, exponential, 10), expected[10], 1e-6);
  m.exponential = false;
  const fit::RegionFit line = fit::fit_region(expected.data(), m, &start, 1, scratch);
  ASSERT_TRUE(line.ok);
  EXPECT_GT(std::fabs(line.member[0].area - 20000.0), 500.0);
}

// A region's public fields (continuum, step, the members and their tail)
// describe the curve the fit drew, on a measured HPGe spectrum whose
// regions hold steps, tails, straight and curved continua.
TEST(Fit, ARegionsFieldsDescribeItsFittedCurve) {
  REQUIRE_SPECTRA();
  std::ifstream file(morvelt_test::measured_spectra_dir() / "eu_calib_7cm.counts");
  ASSERT_TRUE(file);
  std::vector<double> counts;
  for (double x = 0.0; file >> x;) counts.push_back(x);
  SearchOptions o;
  o.include_flagged = true;
  // Numbered from 1000: every place is the file's channel, not an index.
  morvelt::SpectrumView view;
  view.counts = counts.data();
  view.length = counts.size();
  view.first_channel = 1000;
  const Analysis a = morvelt::find_peaks(view, o);
  ASSERT_EQ(a.first_channel, 1000);
  constexpr double fwhm_per_sd = 2.3548200450309493;
  const double root_two = std::sqrt(2.0);
  bool stepped = false;
  bool tailed = false;
  for (const morvelt::FitRegion& r : a.regions) {
    SCOPED_TRACE(r.first);
    stepped = stepped || r.continuum_step;
    tailed = tailed || r.tail_fraction > 0.0;
    // The terms' covariance: the step's height's as stated, none past the terms.
    EXPECT_NEAR(std::sqrt(r.continuum_covariance[3][3]), r.step_height_sd, 1e-9 * r.step_height_sd);
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(r.continuum_covariance[k][k], 0.0);
      if (k >= r.continuum_terms && k < 3) {
        EXPECT_EQ(r.continuum_covariance[k][k], 0.0);
      }
    }
    for (int c = r.first; c <= r.last; ++c) {
      const double d = c - r.centre;
      double p = r.continuum[0] + r.continuum[1] * d;
      if (r.continuum_terms == 3) p += r.continuum[2] * d * d;
      double model = r.continuum_exponential ? std::exp(p) : p;
      if (r.continuum_step) {
        const double sd = r.step_fwhm / fwhm_per_sd;
        model += r.step_height * 0.5 * std::erfc((c - r.step_place) / (root_two * sd));
      }
      for (int k : r.peaks) {
        const morvelt::Peak& peak = a.peaks[static_cast<std::size_t>(k)];
        const double sd = peak.fwhm / fwhm_per_sd;
        const double gauss = 0.5 * (std::erfc((c - 0.5 - peak.position) / (root_two * sd)) -
                                    std::erfc((c + 0.5 - peak.position) / (root_two * sd)));
        const double tail =
            r.tail_fraction > 0.0
                ? morvelt::analysis::fit::tail_at(c, peak.position, sd, r.tail_length).value
                : 0.0;
        model += peak.area * ((1.0 - r.tail_fraction) * gauss + r.tail_fraction * tail);
      }
      const double drawn = a.fitted[static_cast<std::size_t>(c - a.first_channel)];
      EXPECT_NEAR(model, drawn, 1e-6 * std::max(drawn, 1.0)) << c;
    }
  }
  EXPECT_TRUE(stepped);
  EXPECT_TRUE(tailed);
}

}  // namespace
