// Calibration from known lines and detection limits: the measured spectra the
// goals name, a wrong source, and Currie's formulas worked out here apart
// from the layer's code.
#include "morvelt/lab.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "analysis/lab/line_position.h"
#include "morvelt/analysis.hpp"
#include "readers/read.h"
#include "support/gaussian_lines.h"
#include "support/measured_spectra.h"
#include "support/poisson_counts.h"

namespace {

using morvelt::Analysis;
using morvelt::LineCalibration;

std::string spectrum_path(const std::string& name) {
  return (morvelt_test::measured_spectra_dir() / "raw" / name).string();
}

morvelt::Spectrum read_uncalibrated(const std::string& name) {
  morvelt::readers::ReadOptions options;
  options.energy = morvelt::readers::EnergyChoice::none;
  return morvelt::readers::read_spectrum_file(spectrum_path(name), options);
}

void print_matches(const std::string& name, const LineCalibration& c) {
  std::printf("%s: %zu lines matched, chi2/dof %.3g\n", name.c_str(), c.matched.size(),
              c.chi2_reduced);
  for (const morvelt::MatchedLine& m : c.matched) {
    std::printf("  %10.4f keV at channel %9.3f (s.d. %.3f): %+.4f keV\n", m.line.energy_kev,
                m.position, m.position_sd, m.residual_kev);
  }
}

TEST(Calibration, EuropiumLinesPutEveryMatchedLineWithinTheGoal) {
  REQUIRE_SPECTRA();
  const morvelt::Spectrum s = read_uncalibrated("eu_calib_7cm.Spe");
  ASSERT_FALSE(s.energy.has_value());
  const Analysis a = morvelt::find_peaks(s);
  const LineCalibration c = morvelt::calibrate(a, morvelt::find_nuclide("Eu-152").lines);
  print_matches("eu_calib_7cm.Spe", c);
  EXPECT_EQ(c.matched.size(), 13U);
  // The goal. Two things reach it: each line placed at its peak's maximum
  // (1408 keV's fit gives a third of its area to the tail, and its Gaussian
  // part's centre moves with that share), and a cubic term, which the lines
  // demand (the detector's gain is 0.4 % lower between 121.78 and 244.70 keV
  // than above).
  EXPECT_EQ(c.energy.coefficients.size(), 4U);
  EXPECT_LE(c.max_abs_residual_kev(), 0.15);
  // A later search with the fitted calibration gives the lines' energies.
  morvelt::Spectrum calibrated = s;
  calibrated.energy = c.energy;
  const Analysis again = morvelt::find_peaks(calibrated);
  const morvelt::Peak& p = again.peaks[static_cast<std::size_t>(c.matched.back().peak)];
  EXPECT_NEAR(p.energy_kev, c.matched.back().line.energy_kev, 0.35);
}

TEST(Calibration, EachUncalibratedNaiSpectrumFromItsSource) {
  REQUIRE_SPECTRA();
  const struct {
    const char* file;
    const char* source;
    std::size_t at_least;
  } cases[] = {{"Ba133LowResNoCalib.spe", "Ba-133", 2},
               {"Co60LowResNoCalib.spe", "Co-60", 2},
               {"Th232LowResNoCalib.spe", "Th-232", 3},
               // 661.66 keV alone: its K X-rays are below the spectrum's threshold.
               {"Cs137LowResNoCalib.spe", "Cs-137", 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    const morvelt::Spectrum s = read_uncalibrated(k.file);
    const Analysis a = morvelt::find_peaks(s);
    const LineCalibration c = morvelt::calibrate(a, morvelt::find_nuclide(k.source).lines);
    print_matches(k.file, c);
    EXPECT_GE(c.matched.size(), k.at_least);
    EXPECT_GT(c.energy.coefficients[1], 0.0);
    for (const morvelt::MatchedLine& m : c.matched) {
      // Within a NaI peak's width of the line.
      EXPECT_LT(std::fabs(m.residual_kev), 0.05 * m.line.energy_kev + 5.0);
    }
  }
}

// One line calibrates only with the offset held, and says so; the peak it
// lands on then reads as the line.
TEST(Calibration, OneLineHoldsTheOffsetWithAWarning) {
  REQUIRE_SPECTRA();
  const morvelt::Spectrum s = read_uncalibrated("Cs137LowResNoCalib.spe");
  const Analysis a = morvelt::find_peaks(s);
  morvelt::CalibrationOptions options;
  options.offset_kev = 5.0;
  const LineCalibration c = morvelt::calibrate(a, morvelt::find_nuclide("Cs-137").lines, options);
  ASSERT_EQ(c.matched.size(), 1U);
  EXPECT_EQ(c.matched[0].line.energy_kev, 661.657);
  EXPECT_EQ(c.energy.coefficients[0], 5.0);
  EXPECT_EQ(c.dof, 0);
  EXPECT_GT(c.energy_sd(1000.0), 0.0);
  ASSERT_EQ(c.warnings.size(), 1U);
  EXPECT_NE(c.warnings[0].find("offset held"), std::string::npos);
  morvelt::Spectrum calibrated = s;
  calibrated.energy = c.energy;
  EXPECT_NEAR(c.energy.energy(c.matched[0].position), 661.657, 1e-9);
  // The peak's own energy is its Gaussian part's, off the maximum by its tail.
  const Analysis again = morvelt::find_peaks(calibrated);
  const morvelt::Peak& p = again.peaks[static_cast<std::size_t>(c.matched[0].peak)];
  EXPECT_NEAR(p.energy_kev, 661.657, 0.05 * p.fwhm_kev);
}

// The position a calibration takes: a tailed line's maximum, found on the
// fitted shape; its s.d. that of the maximum's scatter from spectrum to
// spectrum.
TEST(Calibration, ALineIsPlacedAtItsPeaksMaximum) {
  const double centre = 1000.3;
  const double sd = 6.0 / morvelt_test::fwhm_per_sigma;
  const double eta = 0.35;  // the tail's share, 1 FWHM long
  const double length = 6.0;
  std::vector<double> expected(2048, 50.0);
  std::vector<double> peak(expected.size(), 0.0);
  for (std::size_t c = 900; c < 1100; ++c) {
    const int n = 200;
    for (int k = 0; k < n; ++k) {
      const double d = static_cast<double>(c) - 0.5 + (k + 0.5) / n - centre;
      const double g = std::exp(-0.5 * d * d / (sd * sd)) / (sd * 2.5066282746310002);
      const double tail = 0.5 / length * std::exp(d / length + sd * sd / (2.0 * length * length)) *
                          std::erfc((d / sd + sd / length) / std::sqrt(2.0));
      peak[c] += 200000.0 * ((1.0 - eta) * g + eta * tail) / n;
    }
    expected[c] += peak[c];
  }
  // The maximum of what the detector records, as the layer finds it on a fit.
  std::size_t top = 900;
  for (std::size_t c = 900; c < 1100; ++c) top = peak[c] > peak[top] ? c : top;
  const double lb = std::log(peak[top - 1]);
  const double l0 = std::log(peak[top]);
  const double la = std::log(peak[top + 1]);
  const double mode = static_cast<double>(top) + 0.5 * (lb - la) / (lb - 2.0 * l0 + la);
  ASSERT_LT(mode, centre - 0.3);
  double sum = 0.0;
  double square = 0.0;
  const int seeds = 8;
  for (int seed = 1; seed <= seeds; ++seed) {
    const std::vector<double> counts =
        morvelt_test::poisson_counts(expected, static_cast<std::uint64_t>(seed));
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
    std::size_t k = 0;
    while (k < a.peaks.size() && std::fabs(a.peaks[k].position - centre) > 3.0) ++k;
    ASSERT_LT(k, a.peaks.size());
    const morvelt::analysis::lab::LinePosition at = morvelt::analysis::lab::peak_mode(a, k);
    EXPECT_NEAR(at.position, mode, 4.0 * at.sd) << seed;
    // Not the Gaussian part's centre, which the fit puts near the line's.
    EXPECT_GT(a.peaks[k].position - at.position, 0.2) << seed;
    sum += at.position - mode;
    square += (at.position - mode) * (at.position - mode);
  }
  // The s.d. stated is about the scatter seen.
  const morvelt::Analysis one =
      morvelt::find_peaks(morvelt_test::poisson_counts(expected, 1).data(), expected.size());
  const double stated = morvelt::analysis::lab::peak_mode(one, 0).sd;
  const double seen = std::sqrt(square / seeds);
  EXPECT_GT(seen, 0.3 * stated);
  EXPECT_LT(seen, 3.0 * stated);
  EXPECT_LT(std::fabs(sum / seeds), 2.0 * stated);
}

// Each rule that says "not this spectrum's source" (docs/lab.md) on a
// measured spectrum it catches.
TEST(Calibration, AWrongSourceFailsRatherThanFits) {
  REQUIRE_SPECTRA();
  const struct {
    const char* file;
    const char* source;
    const char* why;  // a word of the error
  } cases[] = {
      {"Co60LowResNoCalib.spe", "Eu-152", "strong lines"},
      {"eu_calib_7cm.Spe", "Ba-133", "strong lines"},
      {"Cs137LowResNoCalib.spe", "Co-60", "no two of the lines"},
      {"Cs137LowResNoCalib.spe", "Eu-152", "no two of the lines"},
      {"Co60LowResNoCalib.spe", "Ba-133", "has no peak"},
      {"eu_calib_7cm.Spe", "Co-60", "no detector has"},
      {"eu_calib_7cm.Spe", "Cs-137", "largest matched peak"},
      {"Ba133LowResNoCalib.spe", "Cs-137", "fall with energy"},
      {"Co60LowResNoCalib.spe", "Cs-137", "holds most"},
      {"Ba133LowResNoCalib.spe", "Am-241", "fall with energy"},
      {"eu_calib_7cm.Spe", "Na-22", "fall with energy"},
      {"nai_detector.spe", "Ba-133", "fall with energy"},
      {"ba133_source_640s_20100317.n42", "Am-241", "largest matched peak"},
      {"background_20100317.n42", "Am-241", "narrower than any detector"},
      {"Cs137LowResNoCalib.spe", "Ra-226", "no two of the lines"},
      {"SGM102432.spe", "Th-232", "strong lines"},
      {"Ba133LowResNoCalib.spe", "Ra-226", "channel 0 at"},
      {"eu_calib_7cm.Spe", "Th-232", "MeV"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " as " + k.source);
    const Analysis a = morvelt::find_peaks(read_uncalibrated(k.file));
    try {
      (void)morvelt::calibrate(a, morvelt::find_nuclide(k.source).lines);
      ADD_FAILURE() << "calibrated";
    } catch (const morvelt::CalibrationError& e) {
      EXPECT_NE(std::string(e.what()).find(k.why), std::string::npos) << e.what();
    }
  }
}

// The areas judged on a fixture: Co-60's two lines of equal probability on
// peaks of equal area calibrate; with the higher one at a quarter or four
// times the area no detector could have measured them. Lines given by
// energy carry no probabilities to judge by.
TEST(Calibration, AreasMustSuitTheEmissionProbabilities) {
  const double gain = 0.5;
  const struct {
    double high_area;
    const char* why;  // nullptr: calibrates
  } cases[] = {{20000.0, nullptr}, {5000.0, "fall with energy"}, {80000.0, "rise with energy"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.high_area);
    std::vector<double> expected(4096, 30.0);
    morvelt_test::add_line(expected, 1173.228 / gain, 6.0, 20000.0);
    morvelt_test::add_line(expected, 1332.492 / gain, 6.0, k.high_area);
    const std::vector<double> counts = morvelt_test::poisson_counts(expected, 11);
    const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
    const std::vector<morvelt::GammaLine>& co60 = morvelt::find_nuclide("Co-60").lines;
    if (k.why == nullptr) {
      EXPECT_NEAR(morvelt::calibrate(a, co60).energy.coefficients[1], gain, 1e-3);
    } else {
      try {
        (void)morvelt::calibrate(a, co60);
        ADD_FAILURE() << "calibrated";
      } catch (const morvelt::CalibrationError& e) {
        EXPECT_NE(std::string(e.what()).find(k.why), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(morvelt::calibrate(a, morvelt::lines_at({1173.228, 1332.492})).matched.size(), 2U);
  }
}

// Nine lines on a straight line: a quadratic is fitted (enough lines), and
// no cubic, which nothing in the positions demands.
TEST(Calibration, NoCubicWhereTheLinesDoNotDemandOne) {
  const double gain = 0.5;
  std::vector<double> energies;
  std::vector<double> expected(4096, 40.0);
  for (int k = 0; k < 9; ++k) {
    energies.push_back(150.0 + 200.0 * k);
    morvelt_test::add_line(expected, energies.back() / gain, 6.0, 8000.0);
  }
  const std::vector<double> counts = morvelt_test::poisson_counts(expected, 5);
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
  const LineCalibration c = morvelt::calibrate(a, morvelt::lines_at(energies));
  ASSERT_EQ(c.matched.size(), energies.size());
  EXPECT_EQ(c.energy.coefficients.size(), 3U);
  EXPECT_LT(c.max_abs_residual_kev(), 0.05);
}

// Three lines of a synthetic spectrum at known channels: the energies given by
// value calibrate it; the source names are checked.
TEST(Calibration, LinesGivenByEnergyAndTheTableOfSources) {
  const double gain = 0.5;
  const double offset = 1.5;
  const std::vector<double> energies = {121.78, 344.28, 778.90, 1408.01};
  std::vector<double> expected(4096, 40.0);
  for (double e : energies) {
    morvelt_test::add_line(expected, (e - offset) / gain, 6.0, 5000.0);
  }
  const std::vector<double> counts = morvelt_test::poisson_counts(expected, 7);
  const Analysis a = morvelt::find_peaks(counts.data(), counts.size());
  const LineCalibration c = morvelt::calibrate(a, morvelt::lines_at(energies));
  ASSERT_EQ(c.matched.size(), energies.size());
  EXPECT_EQ(c.energy.coefficients.size(), 2U);
  EXPECT_NEAR(c.energy.coefficients[1], gain, 1e-3);
  EXPECT_NEAR(c.energy.coefficients[0], offset, 0.3);
  EXPECT_GT(c.energy_sd(2000.0), 0.0);
  // The same peaks 80 keV up: no amplifier puts channel 0 there.
  std::vector<double> shifted = energies;
  for (double& e : shifted) e += 80.0;
  EXPECT_THROW((void)morvelt::calibrate(a, morvelt::lines_at(shifted)), morvelt::CalibrationError);

  EXPECT_EQ(morvelt::find_nuclide("cs137").name, "Cs-137");
  EXPECT_THROW((void)morvelt::find_nuclide("Xx-999"), morvelt::ArgumentError);
  EXPECT_THROW((void)morvelt::calibrate(a, morvelt::lines_at({661.66})), morvelt::ArgumentError);
  morvelt::CalibrationOptions no_offset;
  no_offset.offset_kev = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW((void)morvelt::calibrate(a, morvelt::lines_at(energies), no_offset),
               morvelt::ArgumentError);
  for (const morvelt::Nuclide& n : morvelt::calibration_nuclides()) {
    for (const morvelt::GammaLine& l : n.lines) {
      EXPECT_GT(l.energy_kev, 0.0) << n.name;
      EXPECT_GT(l.intensity, 0.0) << n.name;
      EXPECT_LE(l.intensity, 2.0) << n.name;  // annihilation: two photons per decay
    }
  }
}

// Currie's limits on a flat continuum of b counts per channel, worked out
// here: window n channels, side windows of n either side, k_alpha = sigma,
// k_beta = 1.645.
TEST(DetectionLimits, CurriesFormulasOnAFlatContinuumAndAFoundPeak) {
  const double b = 100.0;
  std::vector<double> counts(2048, b);
  morvelt::EnergyCalibration cal{{0.0, 1.0}};
  morvelt::FwhmCalibration width{{8.0}, false};
  morvelt::SpectrumView view{counts.data(), counts.size(), 0, &cal, &width, 1000.0, 1100.0};
  morvelt::SearchOptions options;
  options.fwhm = 8.0;
  const Analysis a = morvelt::find_peaks(view, options);
  const std::vector<morvelt::DetectionLimit> rows =
      morvelt::detection_limits(view, a, {1000.0, 3000.0 / 2.0});
  ASSERT_EQ(rows.size(), 2U);
  const morvelt::DetectionLimit& d = rows[0];
  EXPECT_FALSE(d.found);
  EXPECT_NEAR(d.fwhm, 8.0, 1e-9);
  // +-1.25 FWHM = +-10 channels: 990 ... 1010.
  EXPECT_EQ(d.first, 990);
  EXPECT_EQ(d.last, 1010);
  const double n = 21.0;
  const double continuum = n * b;
  const double sigma0 = std::sqrt(continuum + continuum * n / (2.0 * n));
  const double lc = a.sigma * sigma0;
  const double kb = 1.645;
  const double ld = lc + kb * kb / 2.0 + kb * std::sqrt(kb * kb / 4.0 + sigma0 * sigma0 + lc);
  const double s = 8.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  const double fraction = std::erf(10.5 / (s * std::sqrt(2.0)));
  EXPECT_NEAR(d.continuum, continuum, 1e-9);
  EXPECT_NEAR(d.critical_limit, lc / fraction, 1e-9 * lc);
  EXPECT_NEAR(d.detection_limit, ld / fraction, 1e-9 * ld);
  EXPECT_NEAR(d.detection_limit_cps, d.detection_limit / 1000.0, 1e-12 * ld);
  EXPECT_TRUE(std::isnan(d.area));
  // Searched at sigma = k_beta, Currie's closed form L_D = k^2 + 2 k sigma0.
  morvelt::SearchOptions at_k = options;
  at_k.sigma = kb;
  const morvelt::DetectionLimit dk =
      morvelt::detection_limits(view, morvelt::find_peaks(view, at_k), {1000.0})[0];
  EXPECT_NEAR(dk.detection_limit * fraction, kb * kb + 2.0 * kb * sigma0, 1e-9 * ld);

  EXPECT_THROW((void)morvelt::detection_limits(view, a, {5000.0}), morvelt::ArgumentError);
  morvelt::SpectrumView uncalibrated = view;
  uncalibrated.energy = nullptr;
  EXPECT_THROW((void)morvelt::detection_limits(uncalibrated, a, {1000.0}), morvelt::ArgumentError);

  // A line well above the limit is found, with its area.
  std::vector<double> expected(2048, b);
  morvelt_test::add_line(expected, 1000.0, 8.0, 20000.0);
  const std::vector<double> with_line = morvelt_test::poisson_counts(expected, 3);
  morvelt::SpectrumView v2 = view;
  v2.counts = with_line.data();
  const Analysis a2 = morvelt::find_peaks(v2, options);
  const morvelt::DetectionLimit f = morvelt::detection_limits(v2, a2, {1000.0})[0];
  ASSERT_TRUE(f.found);
  EXPECT_NEAR(f.area, 20000.0, 5.0 * f.area_sd);
  EXPECT_NEAR(f.area_cps, f.area / 1000.0, 1e-9);
}

// How often the search finds a peak of the reported detection limit's area
// (the goal: 95 %), on flat continua of three heights and widths, L_D taken
// on each seed's peak-free spectrum: printed, and held at the goal.
TEST(DetectionLimits, APeakOfTheDetectionLimitIsUsuallyFound) {
  const double centre = 1000.0;
  morvelt::EnergyCalibration cal{{0.0, 1.0}};
  const struct {
    double b;  // counts per channel
    double fwhm;
  } scenes[] = {{10.0, 4.0}, {100.0, 8.0}, {1000.0, 16.0}};
  for (const auto& k : scenes) {
    SCOPED_TRACE(k.b);
    morvelt::SearchOptions options;
    options.fwhm = k.fwhm;
    const int spectra = 200;
    int found = 0;
    double limit_sum = 0.0;
    for (int seed = 0; seed < spectra; ++seed) {
      const std::vector<double> flat(2048, k.b);
      const std::vector<double> background =
          morvelt_test::poisson_counts(flat, 1000U + static_cast<std::uint64_t>(seed));
      morvelt::SpectrumView bg{background.data(), background.size(), 0, &cal, nullptr, {}, {}};
      const double ld = morvelt::detection_limits(bg, morvelt::find_peaks(bg, options), {centre})[0]
                            .detection_limit;
      limit_sum += ld;
      std::vector<double> expected(2048, k.b);
      morvelt_test::add_line(expected, centre, k.fwhm, ld);
      const std::vector<double> counts =
          morvelt_test::poisson_counts(expected, 5000U + static_cast<std::uint64_t>(seed));
      morvelt::SpectrumView v{counts.data(), counts.size(), 0, &cal, nullptr, {}, {}};
      const morvelt::Analysis a = morvelt::find_peaks(v, options);
      found += morvelt::detection_limits(v, a, {centre})[0].found ? 1 : 0;
    }
    std::printf(
        "a peak of L_D (mean %.1f counts on %.0f per channel, FWHM %.0f) found in %d of %d\n",
        limit_sum / spectra, k.b, k.fwhm, found, spectra);
    EXPECT_GE(found, spectra * 95 / 100);
  }
}

}  // namespace
