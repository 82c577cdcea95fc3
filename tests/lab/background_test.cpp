// Peak background correction: a synthetic pair whose lines are known (matched
// by channel, and by energy at another gain and length), the refusals, and
// the measured Ba-133 source and background of the shared folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"
#include "readers/read.h"
#include "support/gaussian_lines.h"
#include "support/measured_spectra.h"
#include "support/same_bits.h"

namespace {

using morvelt::Analysis;
using morvelt::BackgroundCorrection;
using morvelt::CorrectedPeak;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A line at `channel` (the sample's numbering) with its full-peak area in
// each measurement.
struct TrueLine {
  double channel;
  double sample_area;
  double background_area;  // over the background's live time
};

// A: in both. B: the sample's only. D: too weak for the background's search,
// so its window is measured. C: the background's only. E: the sample's only,
// high up (outside a background that covers less).
constexpr TrueLine lines[] = {{400.0, 20000.0, 6000.0},
                              {800.0, 8000.0, 0.0},
                              {1200.0, 10000.0, 60.0},
                              {1400.0, 0.0, 4000.0},
                              {1700.0, 6000.0, 0.0}};
constexpr double sample_fwhm = 6.0;
constexpr double sample_live = 1000.0;
constexpr double background_live = 2000.0;

// Expected counts, without noise: the areas are then known to the fits'
// precision.
std::vector<double> spectrum(std::size_t channels, double continuum, double gain_factor,
                             bool background) {
  std::vector<double> counts(channels, continuum);
  for (const TrueLine& l : lines) {
    const double area = background ? l.background_area : l.sample_area;
    if (area > 0.0) {
      morvelt_test::add_line(counts, l.channel * gain_factor, sample_fwhm * gain_factor, area);
    }
  }
  return counts;
}

Analysis search(const morvelt::SpectrumView& v, double fwhm) {
  morvelt::SearchOptions options;
  options.fwhm = fwhm;
  return morvelt::find_peaks(v, options);
}

// The corrected peak nearest `channel` of the sample.
const CorrectedPeak& at(const BackgroundCorrection& c, const Analysis& a, double channel) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < a.peaks.size(); ++k) {
    if (std::fabs(a.peaks[k].position - channel) < std::fabs(a.peaks[best].position - channel)) {
      best = k;
    }
  }
  EXPECT_NEAR(a.peaks[best].position, channel, 0.5);
  return c.peaks[best];
}

// The same pair matched by channel (same channels, no calibrations), and by
// energy with the background at twice the channels per keV and covering
// less, so that line E lies outside it.
TEST(BackgroundCorrection, KnownLinesMatchedByChannelAndByEnergy) {
  const morvelt::EnergyCalibration sample_energy{{0.0, 0.5}};
  const morvelt::EnergyCalibration background_energy{{0.0, 0.25}};
  const struct {
    const char* name;
    bool calibrated;
    std::size_t background_channels;
    double gain_factor;  // background channels per sample channel
  } scenes[] = {{"by channel", false, 2048, 1.0}, {"by energy", true, 3000, 2.0}};
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const std::vector<double> s = spectrum(2048, 60.0, 1.0, false);
    const std::vector<double> b =
        spectrum(scene.background_channels, 40.0 / scene.gain_factor, scene.gain_factor, true);
    morvelt::SpectrumView sv{s.data(), s.size(), 0, nullptr, nullptr, sample_live, {}};
    morvelt::SpectrumView bv{b.data(), b.size(), 0, nullptr, nullptr, background_live, {}};
    if (scene.calibrated) {
      sv.energy = &sample_energy;
      bv.energy = &background_energy;
    }
    const Analysis sa = search(sv, sample_fwhm);
    const Analysis ba = search(bv, sample_fwhm * scene.gain_factor);
    const BackgroundCorrection c = morvelt::correct_background(sv, sa, bv, ba);

    EXPECT_EQ(c.live_time_ratio, 0.5);
    ASSERT_EQ(c.peaks.size(), sa.peaks.size());
    ASSERT_EQ(sa.peaks.size(), 4U);  // A, B, D, E
    for (std::size_t k = 0; k < c.peaks.size(); ++k) {
      const CorrectedPeak& p = c.peaks[k];
      EXPECT_EQ(p.peak, static_cast<int>(k));
      EXPECT_EQ(p.area, sa.peaks[k].area);
      EXPECT_EQ(p.area_sd, sa.peaks[k].area_sd);
      if (p.background_peak >= 0) {
        const morvelt::Peak& q = ba.peaks[static_cast<std::size_t>(p.background_peak)];
        EXPECT_EQ(p.background_area, 0.5 * q.area);
        EXPECT_EQ(p.background_area_sd, 0.5 * q.area_sd);
      }
      EXPECT_SAME_BITS(p.area - p.background_area, p.net_area);
      EXPECT_SAME_BITS(
          std::sqrt(p.area_sd * p.area_sd + p.background_area_sd * p.background_area_sd),
          p.net_area_sd);
      EXPECT_SAME_BITS(p.net_area / sample_live, p.net_rate_cps);
      EXPECT_SAME_BITS(p.net_area_sd / sample_live, p.net_rate_cps_sd);
    }

    const CorrectedPeak& a = at(c, sa, 400.0);
    EXPECT_GE(a.background_peak, 0);
    EXPECT_NEAR(a.background_area, 3000.0, 30.0);
    EXPECT_NEAR(a.net_area, 17000.0, 170.0);
    // Measured in the background's window: nothing for B, D's weak line
    // (which the search did not report) at its scaled area, not zero.
    const CorrectedPeak& bp = at(c, sa, 800.0);
    EXPECT_EQ(bp.background_peak, -1);
    EXPECT_NEAR(bp.background_area, 0.0, 1.0);
    EXPECT_GT(bp.background_area_sd, 0.0);
    EXPECT_NEAR(bp.net_area, 8000.0, 80.0);
    const CorrectedPeak& d = at(c, sa, 1200.0);
    ASSERT_EQ(d.background_peak, -1);
    EXPECT_NEAR(d.background_area, 30.0, 1.0);
    const CorrectedPeak& e = at(c, sa, 1700.0);
    if (scene.calibrated) {
      EXPECT_TRUE(std::isnan(e.background_area));
      EXPECT_TRUE(std::isnan(e.net_area));
      ASSERT_EQ(c.warnings.size(), 1U);
      EXPECT_NE(c.warnings[0].find("outside the background"), std::string::npos);
    } else {
      EXPECT_NEAR(e.background_area, 0.0, 1.0);
      EXPECT_TRUE(c.warnings.empty());
    }

    // C, only in the background, is listed as such and scaled.
    ASSERT_EQ(c.background_only.size(), 1U);
    const morvelt::BackgroundLine& only = c.background_only[0];
    EXPECT_NEAR(only.position, 1400.0 * scene.gain_factor, 0.1);
    EXPECT_NEAR(only.area, 2000.0, 20.0);
    EXPECT_EQ(only.area_sd, 0.5 * ba.peaks[static_cast<std::size_t>(only.background_peak)].area_sd);
    if (scene.calibrated) {
      EXPECT_NEAR(only.energy_kev, 700.0, 0.05);
    } else {
      EXPECT_TRUE(std::isnan(only.energy_kev));
    }
  }
}

// Peak tables written by hand: the closest pair is matched first, one
// background peak to one sample peak, and a flagged background candidate is
// neither matched nor listed; by energy the reach is the sample's FWHM in keV.
TEST(BackgroundCorrection, ClosestPairsFirstOneToOneFlaggedIgnored) {
  auto peak = [](double position, double fwhm, morvelt::Flag flag = morvelt::Flag::none) {
    morvelt::Peak p{};
    p.position = position;
    p.fwhm = fwhm;
    p.area = 100.0;
    p.area_sd = 10.0;
    p.flag = flag;
    return p;
  };
  const std::vector<double> flat(600, 10.0);
  const morvelt::EnergyCalibration one_kev{{0.0, 1.0}};
  const morvelt::EnergyCalibration half_kev{{0.0, 2.0}};
  const struct {
    const char* name;
    const morvelt::EnergyCalibration* sample_energy;
    const morvelt::EnergyCalibration* background_energy;
    double scale;  // background channels per sample channel
  } scenes[] = {{"by channel", nullptr, nullptr, 1.0}, {"by energy", &one_kev, &half_kev, 0.5}};
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.name);
    Analysis s;
    s.peaks = {peak(100.0, 8.0), peak(103.0, 8.0), peak(300.0, 8.0)};
    Analysis b;
    // 102.6: 2.6 from the first sample peak, 0.4 from the second; 300: a
    // step the search flagged; 450: the background's own line.
    b.peaks = {peak(102.6 * scene.scale, 8.0 * scene.scale),
               peak(300.0 * scene.scale, 8.0 * scene.scale, morvelt::Flag::step),
               peak(450.0 * scene.scale, 8.0 * scene.scale)};
    const morvelt::SpectrumView sv{flat.data(), flat.size(), 0, scene.sample_energy,
                                   nullptr,     100.0,       {}};
    const morvelt::SpectrumView bv{flat.data(), flat.size(), 0, scene.background_energy,
                                   nullptr,     100.0,       {}};
    const BackgroundCorrection c = morvelt::correct_background(sv, s, bv, b);
    ASSERT_EQ(c.peaks.size(), 3U);
    EXPECT_EQ(c.peaks[0].background_peak, -1);
    EXPECT_EQ(c.peaks[1].background_peak, 0);
    EXPECT_EQ(c.peaks[2].background_peak, -1);
    EXPECT_EQ(c.peaks[1].background_area, 100.0);
    // On a flat background the window holds no net counts.
    EXPECT_NEAR(c.peaks[0].background_area, 0.0, 1e-9);
    ASSERT_EQ(c.background_only.size(), 1U);
    EXPECT_EQ(c.background_only[0].background_peak, 2);
  }
}

TEST(BackgroundCorrection, RefusesWhatCannotBeCorrectedNamingTheBackground) {
  const morvelt::EnergyCalibration half_kev{{0.0, 0.5}};
  const std::vector<double> s = spectrum(2048, 60.0, 1.0, false);
  const std::vector<double> longer = spectrum(4096, 20.0, 2.0, true);
  std::vector<double> negative = spectrum(2048, 40.0, 1.0, true);
  negative[10] = -1.0;
  const morvelt::SpectrumView sample{s.data(), s.size(), 0, &half_kev, nullptr, sample_live, {}};
  const Analysis sa = search(sample, sample_fwhm);
  const Analysis none;
  auto with = [&](const std::vector<double>& counts, const morvelt::EnergyCalibration* energy,
                  std::optional<double> live) {
    return morvelt::SpectrumView{counts.data(), counts.size(), 0, energy, nullptr, live, {}};
  };
  morvelt::SpectrumView sample_untimed = sample;
  sample_untimed.live_time.reset();
  const std::vector<double> b = spectrum(2048, 40.0, 1.0, true);
  const struct {
    const char* why;
    morvelt::SpectrumView sample;
    morvelt::SpectrumView background;
  } cases[] = {
      {"sample without a live time", sample_untimed, with(b, &half_kev, background_live)},
      {"background without a live time", sample, with(b, &half_kev, std::nullopt)},
      {"background live time zero", sample, with(b, &half_kev, 0.0)},
      {"background live time NaN", sample, with(b, &half_kev, nan)},
      {"other length, background uncalibrated", sample, with(longer, nullptr, background_live)},
      {"negative background counts", sample, with(negative, &half_kev, background_live)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    try {
      (void)morvelt::correct_background(k.sample, sa, k.background, none);
      ADD_FAILURE() << "not refused";
    } catch (const morvelt::ArgumentError& e) {
      EXPECT_EQ(e.argument(), "background") << e.what();
    }
  }
  // The same length without calibrations is matched by channel, with a word
  // that the sample's calibration was not used.
  const BackgroundCorrection c =
      morvelt::correct_background(sample, sa, with(b, nullptr, background_live), none);
  ASSERT_EQ(c.warnings.size(), 1U);
  EXPECT_NE(c.warnings[0].find("matched by channel"), std::string::npos);
}

std::string raw_path(const std::string& name) {
  return (morvelt_test::measured_spectra_dir() / "raw" / name).string();
}

// The measured pair: every corrected area's s.d. is the quadrature sum, the
// background's own lines (K-40, Tl-208) leave nothing significant in the
// source spectrum, Ba-133's strong lines keep nearly all their area, and
// the lines only the background shows are listed as such.
TEST(BackgroundCorrection, MeasuredBariumSourceAndBackground) {
  REQUIRE_SPECTRA();
  const morvelt::Spectrum s = morvelt::readers::read_spectrum_file(
      raw_path("ba133_source_640s_20100317.n42"), morvelt::readers::ReadOptions{});
  const morvelt::Spectrum b = morvelt::readers::read_spectrum_file(
      raw_path("background_20100317.n42"), morvelt::readers::ReadOptions{});
  const Analysis sa = morvelt::find_peaks(s);
  const Analysis ba = morvelt::find_peaks(b);
  const BackgroundCorrection c =
      morvelt::correct_background(morvelt::view(s), sa, morvelt::view(b), ba);
  EXPECT_EQ(c.live_time_ratio, *s.live_time / *b.live_time);
  std::printf("live-time ratio %.6f\n", c.live_time_ratio);
  std::printf("%10s %10s %8s %10s %8s %10s %8s %4s\n", "keV", "area", "sd", "bg area", "sd", "net",
              "sd", "bg");
  ASSERT_EQ(c.peaks.size(), sa.peaks.size());
  for (const CorrectedPeak& p : c.peaks) {
    const morvelt::Peak& peak = sa.peaks[static_cast<std::size_t>(p.peak)];
    std::printf("%10.3f %10.1f %8.1f %10.1f %8.1f %10.1f %8.1f %4s\n", peak.energy_kev, p.area,
                p.area_sd, p.background_area, p.background_area_sd, p.net_area, p.net_area_sd,
                p.background_peak >= 0 ? "peak" : "win");
    EXPECT_EQ(p.net_area_sd,
              std::sqrt(p.area_sd * p.area_sd + p.background_area_sd * p.background_area_sd));
    EXPECT_EQ(p.net_area, p.area - p.background_area);
    const bool background_line =
        std::fabs(peak.energy_kev - 1460.82) < 2.0 || std::fabs(peak.energy_kev - 2614.51) < 2.0;
    const bool barium = std::fabs(peak.energy_kev - 80.99) < 1.0 ||
                        std::fabs(peak.energy_kev - 302.85) < 1.0 ||
                        std::fabs(peak.energy_kev - 356.01) < 1.0;
    if (background_line) {
      SCOPED_TRACE(peak.energy_kev);
      EXPECT_GE(p.background_peak, 0);
      EXPECT_LT(std::fabs(p.net_area), 3.0 * p.net_area_sd);
    }
    if (barium) {
      SCOPED_TRACE(peak.energy_kev);
      EXPECT_GT(p.net_area, 0.97 * p.area);
    }
  }
  std::printf("background only:\n");
  for (const morvelt::BackgroundLine& l : c.background_only) {
    std::printf("%10.3f keV at %10.3f: %8.1f (sd %.1f)\n", l.energy_kev, l.position, l.area,
                l.area_sd);
  }
  // Pb-214 at 295.2 keV and Bi-214 at 934.1 keV: radon daughters of the
  // room, absent from the source's spectrum.
  for (double energy : {295.22, 934.06}) {
    SCOPED_TRACE(energy);
    int found = 0;
    for (const morvelt::BackgroundLine& l : c.background_only) {
      found += std::fabs(l.energy_kev - energy) < 1.5 ? 1 : 0;
    }
    EXPECT_EQ(found, 1);
  }
}

}  // namespace
