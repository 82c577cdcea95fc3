// The layer's vector loops against the plain loops they stand for: the
// minima scans on responses with ties, NaN runs and values around the
// threshold, at every offset and length around the two-channel and
// 64-channel steps, the step test's table of erfc and its sums, and the exact calls'
// response over its s.d.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis/extension.h"
#include "analysis/minima_scan.h"
#include "analysis/search_pass.h"
#include "analysis/significance.h"
#include "analysis/step_border.h"
#include "analysis/step_model.h"
#include "analysis/step_profile.h"
#include "analysis/step_sums.h"
#include "support/poisson_counts.h"
#include "support/same_bits.h"

namespace {

using morvelt::analysis::highest_between;
using morvelt::analysis::minima_mask;
using morvelt::analysis::minima_mask_plain;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Small integers, so that ties are common, some NaN and some zero.
std::vector<double> awkward(std::size_t n, unsigned seed, double low, double high) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(static_cast<int>(low), static_cast<int>(high));
  std::uniform_int_distribution<int> pick(0, 19);
  std::vector<double> v(n);
  for (double& x : v) {
    const int p = pick(random);
    x = p == 0 ? nan : p == 1 ? 0.0 : p == 2 ? -0.0 : level(random);
  }
  return v;
}

using morvelt_test::same_bits;

TEST(Scans, MinimaMaskMatchesThePlainTest) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    const std::vector<double> r = awkward(200, seed, -6, 3);
    const std::vector<double> t = awkward(200, seed + 100, -4, 1);
    for (int first = 1; first < 70; ++first) {
      for (int count = 0; count <= 64 && first + count + 1 < 200; ++count) {
        ASSERT_EQ(minima_mask(r.data(), t.data(), first, count),
                  minima_mask_plain(r.data(), t.data(), first, count))
            << "seed " << seed << " first " << first << " count " << count;
      }
    }
  }
}

TEST(Scans, HighestBetweenIsTheLargestNotNaN) {
  const double none = -std::numeric_limits<double>::infinity();
  for (unsigned seed = 0; seed < 20; ++seed) {
    const std::vector<double> r = awkward(100, seed, -50, 50);
    for (int from = 0; from < 40; ++from) {
      for (int to = from; to <= 100; ++to) {
        double top = none;
        for (int k = from; k < to; ++k) top = top < r[k] ? r[k] : top;
        // Equal as numbers: of 0 and -0 either may come first.
        ASSERT_EQ(highest_between(r.data(), from, to), top) << "from " << from << " to " << to;
      }
    }
  }
  const std::vector<double> all_nan(9, nan);
  EXPECT_EQ(highest_between(all_nan.data(), 0, 9), none);
}

// Every channel's significance, as the output array holds it, is the one
// significance(i) gives: zero and negative thresholds, zero and NaN
// responses included, at odd and even lengths.
TEST(Scans, SignificanceArrayMatchesEachChannel) {
  for (int n : {0, 1, 2, 7, 64, 65}) {
    morvelt::analysis::Pass pass;
    pass.length = n;
    pass.sigma = 2.5;
    pass.origin = 3;
    pass.corrected = awkward(static_cast<std::size_t>(n) + 6, 7, -40, 40);
    pass.threshold = awkward(static_cast<std::size_t>(n) + 6, 8, -9, 2);
    std::vector<double> out(static_cast<std::size_t>(n));
    morvelt::analysis::significance_into(pass, out.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(same_bits(out[static_cast<std::size_t>(i)], pass.significance(i)))
          << "n " << n << " channel " << i;
    }
  }
}

// Places from far below to far above the channel, at the spacings the step
// test uses, so that the clamps at both ends and the last table interval
// are crossed; every start and length.
TEST(Scans, StepProfileMatchesThePlainLookup) {
  const auto& erfc = morvelt::analysis::erfc_table();
  for (double scale : {0.05, 0.3, 1.0 / (0.3 * std::sqrt(2.0)), 2.5}) {
    std::vector<double> places(41);
    for (int j = 0; j < 41; ++j)
      places[static_cast<std::size_t>(j)] = 100.0 + 0.53 * (j - 20) / scale;
    for (double k : {100.0, 97.0, 104.5, 100.0 + 6.0 / scale}) {
      for (std::size_t from = 0; from < 5; ++from) {
        for (std::size_t to = from; to <= places.size(); ++to) {
          std::vector<double> fast(places.size(), -1.0);
          std::vector<double> plain(places.size(), -1.0);
          morvelt::analysis::step_profile(erfc, k, places.data(), scale, from, to, fast.data());
          morvelt::analysis::step_profile_plain(erfc, k, places.data(), scale, from, to,
                                                plain.data());
          for (std::size_t j = 0; j < places.size(); ++j) {
            ASSERT_TRUE(same_bits(fast[j], plain[j])) << "scale " << scale << " place " << j;
          }
        }
      }
    }
  }
  EXPECT_EQ(0.5 * erfc(-7.0), 1.0);
  EXPECT_EQ(0.5 * erfc(6.0), 0.0);
}

// Every term count the step test has (and ones it has not, which take the
// plain loop), odd and even places, steps from sharp to wider than the
// window, and places from before the rows to past them, so that a pair's
// rows stop early, late or not at all.
TEST(Scans, StepSumsMatchThePlainSums) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  const auto& erfc = morvelt::analysis::erfc_table();
  for (std::size_t terms : {3, 5, 6, 7, 8, 9, 10, 11}) {
    for (std::size_t places : {1, 2, 7, 39}) {
      for (std::size_t rows : {0, 1, 13, 61}) {
        for (double scale : {0.05, 0.4, 1.0 / (0.3 * std::sqrt(2.0))}) {
          std::vector<double> weighted(rows * terms);
          for (double& w : weighted) w = value(random);
          if (!weighted.empty()) weighted[weighted.size() / 2] = 0.0;
          const double first = 200.0 + value(random);
          std::vector<double> step_at(places);
          for (std::size_t q = 0; q < places; ++q) {
            step_at[q] = first - 5.0 +
                         0.37 * static_cast<double>(q) * (1.0 + 0.1 * static_cast<double>(rows));
          }
          const morvelt::analysis::StepRows r{weighted.data(), terms, rows, std::floor(first)};
          std::vector<double> fast(terms * places, -1.0);
          std::vector<double> plain(terms * places, -2.0);
          morvelt::analysis::step_sums(erfc, r, step_at.data(), places, scale, fast.data());
          morvelt::analysis::step_sums_plain(erfc, r, step_at.data(), places, scale, plain.data());
          for (std::size_t j = 0; j < fast.size(); ++j) {
            ASSERT_TRUE(same_bits(fast[j], plain[j]))
                << terms << " terms, " << places << " places, " << rows << " rows, scale " << scale
                << ", sum " << j;
          }
        }
      }
    }
  }
}

// The ramp's sums and the values kept per row, over the same cases: the
// pairs stop where the step ends and keep zeros for the rows after.
TEST(Scans, RampSumsMatchThePlainSums) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  const auto& erfc = morvelt::analysis::erfc_table();
  for (std::size_t terms : {3, 5, 6, 7, 8, 9, 10, 11}) {
    for (std::size_t places : {1, 2, 7, 39}) {
      for (std::size_t rows : {0, 1, 13, 61}) {
        for (double width : {0.3, 1.7, 14.0}) {
          const double scale = 1.0 / (width * std::sqrt(2.0));
          const morvelt::analysis::RampShape shape{width, 4.0};
          std::vector<double> weighted(rows * terms);
          for (double& w : weighted) w = value(random);
          if (!weighted.empty()) weighted[weighted.size() / 2] = 0.0;
          const double first = 200.0 + value(random);
          std::vector<double> step_at(places);
          for (std::size_t q = 0; q < places; ++q) {
            step_at[q] = first - 5.0 +
                         0.37 * static_cast<double>(q) * (1.0 + 0.1 * static_cast<double>(rows));
          }
          const morvelt::analysis::StepRows r{weighted.data(), terms, rows, std::floor(first)};
          std::vector<double> fast((terms + 1) * places, -1.0);
          std::vector<double> plain(fast.size(), -2.0);
          std::vector<double> fast_values(places * rows * 2, -1.0);
          std::vector<double> plain_values(fast_values.size(), -2.0);
          morvelt::analysis::ramp_sums(erfc, r, step_at.data(), places, scale, shape, fast.data(),
                                       fast_values.data());
          morvelt::analysis::ramp_sums_plain(erfc, r, step_at.data(), places, scale, shape,
                                             plain.data(), plain_values.data());
          for (std::size_t j = 0; j < fast.size(); ++j) {
            ASSERT_TRUE(same_bits(fast[j], plain[j]))
                << terms << " terms, " << places << " places, " << rows << " rows, width " << width
                << ", sum " << j;
          }
          for (std::size_t j = 0; j < fast_values.size(); ++j) {
            ASSERT_TRUE(same_bits(fast_values[j], plain_values[j]))
                << terms << " terms, " << places << " places, " << rows << " rows, width " << width
                << ", value " << j;
          }
          // Both sums at once give the same bits as each alone.
          std::vector<double> step_plain(terms * places, -4.0);
          std::vector<double> step_both(step_plain.size(), -5.0);
          std::vector<double> ramp_both(fast.size(), -6.0);
          morvelt::analysis::step_sums_plain(erfc, r, step_at.data(), places, scale,
                                             step_plain.data());
          morvelt::analysis::edge_sums(erfc, r, step_at.data(), places, scale, shape,
                                       step_both.data(), ramp_both.data(), nullptr);
          for (std::size_t j = 0; j < step_plain.size(); ++j) {
            ASSERT_TRUE(same_bits(step_both[j], step_plain[j]))
                << terms << " terms, step sum " << j;
          }
          for (std::size_t j = 0; j < fast.size(); ++j) {
            ASSERT_TRUE(same_bits(ramp_both[j], plain[j])) << terms << " terms, ramp sum " << j;
          }
          std::vector<double> unkept(fast.size(), -3.0);
          morvelt::analysis::ramp_sums(erfc, r, step_at.data(), places, scale, shape, unkept.data(),
                                       nullptr);
          for (std::size_t j = 0; j < fast.size(); ++j) ASSERT_TRUE(same_bits(unkept[j], plain[j]));
        }
      }
    }
  }
}

// The products that border a step and its ramp, over every column count
// the step test has, with the column asked for at each place and past the
// last, and with values of every scale and sign, zeros among them.
TEST(Scans, EdgeProductsMatchThePlainLoop) {
  std::mt19937 random(13);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  const auto draw = [&] {
    const double m = mantissa(random);
    return m > 0.9 ? 0.0 : std::ldexp(m, exponent(random));
  };
  for (std::size_t n = 1; n <= morvelt::analysis::step_max_columns; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      morvelt::analysis::BaseFit base;
      double cs[morvelt::analysis::step_max_columns] = {};
      double cr[morvelt::analysis::step_max_columns] = {};
      for (std::size_t i = 0; i < n; ++i) {
        cs[i] = draw();
        cr[i] = draw();
        base.beta[i] = draw();
        for (std::size_t j = 0; j < n; ++j) base.inverse[i][j] = draw();
      }
      for (std::size_t asked = 0; asked <= n; ++asked) {
        const auto fast = morvelt::analysis::edge_products(base, cs, cr, n, asked);
        const auto plain = morvelt::analysis::edge_products_plain(base, cs, cr, n, asked);
        const double f[] = {fast.us_asked, fast.ur_asked, fast.css, fast.csr,
                            fast.crr,      fast.csb,      fast.crb};
        const double p[] = {plain.us_asked, plain.ur_asked, plain.css, plain.csr,
                            plain.crr,      plain.csb,      plain.crb};
        for (std::size_t k = 0; k < 7; ++k) {
          ASSERT_TRUE(same_bits(f[k], p[k]))
              << n << " columns, asked " << asked << ", product " << k;
        }
      }
    }
  }
}

// The step test's models of one window share every step sum but the
// candidate's: a model that takes them fits as one that sums all its own,
// bit for bit, with and without neighbours, smooth steps and sharp.
TEST(Scans, StepModelsOfOneWindowShareTheirSumsBitForBit) {
  using morvelt::analysis::ModelFit;
  using morvelt::analysis::StepModel;
  using morvelt::analysis::StepScratch;
  const double fwhm = 5.0;
  const double sigma = fwhm / 2.3548200450309493;
  std::vector<double> expected(512);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const double x = static_cast<double>(k);
    const double u = (x - 251.0) / sigma;
    expected[k] = 300.0 + 400.0 * 0.5 * std::erfc((x - 248.0) / (sigma * std::sqrt(2.0))) +
                  600.0 * std::exp(-0.5 * u * u);
  }
  const std::vector<double> counts = morvelt_test::poisson_counts(expected, 3);
  const morvelt::analysis::Extended e =
      morvelt::analysis::extend(counts.data(), static_cast<int>(counts.size()), 0, 8, 8);
  const auto same = [](const ModelFit& a, const ModelFit& b) {
    return a.ok == b.ok && same_bits(a.chi2, b.chi2) && same_bits(a.area, b.area) &&
           same_bits(a.area_variance, b.area_variance) && same_bits(a.place, b.place) &&
           same_bits(a.width, b.width);
  };
  const std::vector<std::vector<double>> neighbours = {{}, {262.0}, {232.0, 266.0}};
  for (const std::vector<double>& others : neighbours) {
    for (const bool sharp : {false, true}) {
      StepScratch scratch;
      scratch.share = StepScratch::Share::keep;
      const StepModel first(e, 250.0, 250.0, fwhm, others, sharp, scratch);
      ASSERT_TRUE(first.usable());
      (void)first.fit_steps();
      for (const double at : {245.0, 250.6, 254.25}) {
        scratch.share = StepScratch::Share::take;
        const StepModel taking(e, 250.0, at, fwhm, others, sharp, scratch);
        const morvelt::analysis::StepFits shared = taking.fit_steps();
        scratch.share = StepScratch::Share::none;
        const StepModel own(e, 250.0, at, fwhm, others, sharp, scratch);
        const morvelt::analysis::StepFits summed = own.fit_steps();
        EXPECT_TRUE(same(shared.step, summed.step)) << others.size() << sharp << at;
        EXPECT_TRUE(same(shared.both, summed.both)) << others.size() << sharp << at;
        EXPECT_TRUE(same(shared.plain, summed.plain)) << others.size() << sharp << at;
        EXPECT_TRUE(summed.both.ok);
      }
    }
  }
}

// Responses and thresholds of every sign and scale, with zeros of both
// signs, NaN, infinities and subnormals, so that every branch of the ratio
// and every rounding of both divisions is met, at every length and offset
// around the two- and four-lane steps.
TEST(ResponseOverSd, LanesGiveThePlainLoopsBits) {
  std::mt19937_64 random(26);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-1074, 60);
  std::uniform_int_distribution<int> pick(0, 15);
  const double specials[] = {0.0,
                             -0.0,
                             nan,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min()};
  const auto draw = [&] {
    const int p = pick(random);
    if (p < 6) return specials[p];
    return std::ldexp(mantissa(random), p < 10 ? exponent(random) : exponent(random) / 40);
  };
  std::vector<double> filtered(80);
  std::vector<double> threshold(80);
  for (double& x : filtered) x = draw();
  for (double& x : threshold) x = draw();
  for (const double sigma : {3.0, 2.5, 1e-300, 7.0e300}) {
    for (std::size_t offset = 0; offset < 5; ++offset) {
      for (std::size_t n = 0; offset + n <= filtered.size(); ++n) {
        std::vector<double> plain(n);
        std::vector<double> lanes(n);
        morvelt::analysis::response_over_sd_plain(
            filtered.data() + offset, threshold.data() + offset, sigma, plain.data(), n);
        morvelt::analysis::response_over_sd(filtered.data() + offset, threshold.data() + offset,
                                            sigma, lanes.data(), n);
        ASSERT_TRUE(same_bits(plain, lanes)) << "sigma " << sigma << ", offset " << offset;
      }
    }
  }
}

// Where the CPU has FMA the threshold's division by -sigma is taken without
// a divider: every rounding of it must still be the division's. Thresholds
// of every exponent, a fifth of them next to a power of two, for sigmas next
// to powers of two, thirds and random ones.
TEST(ResponseOverSd, TheDivisionBySigmaRoundsAsTheDivisionDoes) {
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1000, 1000);
  std::uniform_int_distribution<int> scale(-30, 30);
  std::vector<double> sigmas = {
      3.0, 2.5, 1.0 / 3.0, std::nextafter(1.0, 2.0), std::nextafter(2.0, 0.0), 0x1p-600, 0x1p600};
  while (sigmas.size() < 48) sigmas.push_back(std::ldexp(mantissa(random), scale(random)));
  std::vector<double> filtered(4096);
  std::vector<double> threshold(filtered.size());
  std::vector<double> plain(filtered.size());
  std::vector<double> lanes(filtered.size());
  for (const double sigma : sigmas) {
    for (std::size_t i = 0; i < threshold.size(); ++i) {
      const double power = std::ldexp(1.0, exponent(random));
      threshold[i] = -(i % 5 == 0 ? std::nextafter(power, i % 2 ? 0.0 : 4.0)
                                  : std::ldexp(mantissa(random), exponent(random)));
      filtered[i] = -std::ldexp(mantissa(random), exponent(random) / 8);
    }
    morvelt::analysis::response_over_sd_plain(filtered.data(), threshold.data(), sigma,
                                              plain.data(), plain.size());
    morvelt::analysis::response_over_sd(filtered.data(), threshold.data(), sigma, lanes.data(),
                                        lanes.size());
    ASSERT_TRUE(same_bits(plain, lanes)) << "sigma " << sigma;
  }
}

}  // namespace
