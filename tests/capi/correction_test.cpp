// The C interface's background correction against the layer's, bit for bit,
// and its refusals as codes naming the argument.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"
#include "morvelt_analysis.h"
#include "reliability/synthetic_spectra.h"
#include "support/same_bits.h"

namespace {

using morvelt_test::same_bits;

struct Handles {
  morvelt_result* sample = nullptr;
  morvelt_result* background = nullptr;
  morvelt_correction* correction = nullptr;
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    morvelt_correction_free(correction);
    morvelt_result_free(background);
    morvelt_result_free(sample);
  }
};

morvelt_spectrum c_spectrum(const std::vector<double>& counts, double live_time) {
  morvelt_spectrum s;
  morvelt_spectrum_init(&s);
  s.counts = counts.data();
  s.length = static_cast<int32_t>(counts.size());
  s.live_time_s = live_time;
  return s;
}

morvelt_error new_error() {
  morvelt_error e;
  std::memset(&e, 0x55, sizeof e);
  e.struct_size = sizeof e;
  return e;
}

TEST(CInterfaceCorrection, AsTheLayerCorrects) {
  // Two spectra with peaks partly at the same channels: seed 3's lines and
  // seed 3's again beside seed 4's.
  const std::vector<double> sample = morvelt::testing::synthetic_spectrum(2048, 3);
  std::vector<double> background = morvelt::testing::synthetic_spectrum(2048, 4);
  for (std::size_t k = 0; k < background.size(); ++k) background[k] += 0.25 * sample[k];
  const morvelt_spectrum s = c_spectrum(sample, 300.0);
  const morvelt_spectrum b = c_spectrum(background, 1200.0);
  Handles h;
  morvelt_error e = new_error();
  ASSERT_EQ(morvelt_search(&s, nullptr, &h.sample, &e), MORVELT_OK) << e.message;
  ASSERT_EQ(morvelt_search(&b, nullptr, &h.background, &e), MORVELT_OK) << e.message;
  ASSERT_EQ(morvelt_correct_background(&s, h.sample, &b, h.background, &h.correction, &e),
            MORVELT_OK)
      << e.message;

  morvelt::SpectrumView sv{sample.data(), sample.size(), 0, nullptr, nullptr, 300.0, {}};
  morvelt::SpectrumView bv{background.data(), background.size(), 0, nullptr, nullptr, 1200.0, {}};
  const morvelt::BackgroundCorrection c =
      morvelt::correct_background(sv, morvelt::find_peaks(sv), bv, morvelt::find_peaks(bv));
  morvelt_correction_summary summary;
  summary.struct_size = sizeof summary;
  ASSERT_EQ(morvelt_correction_summary_of(h.correction, &summary, &e), MORVELT_OK) << e.message;
  EXPECT_PRED_FORMAT2(same_bits, c.live_time_ratio, summary.live_time_ratio);
  ASSERT_EQ(summary.peak_count, static_cast<int32_t>(c.peaks.size()));
  ASSERT_EQ(summary.background_only_count, static_cast<int32_t>(c.background_only.size()));
  ASSERT_EQ(summary.warning_count, static_cast<int32_t>(c.warnings.size()));
  ASSERT_GT(summary.peak_count, 0);
  int matched = 0;
  for (int32_t i = 0; i < summary.peak_count; ++i) {
    morvelt_corrected_peak p;
    p.struct_size = sizeof p;
    ASSERT_EQ(morvelt_correction_peak(h.correction, i, &p, &e), MORVELT_OK) << e.message;
    const morvelt::CorrectedPeak& q = c.peaks[static_cast<std::size_t>(i)];
    EXPECT_EQ(p.peak, q.peak);
    EXPECT_EQ(p.background_peak, q.background_peak);
    matched += p.background_peak >= 0 ? 1 : 0;
    EXPECT_PRED_FORMAT2(same_bits, q.area, p.area);
    EXPECT_PRED_FORMAT2(same_bits, q.area_sd, p.area_sd);
    EXPECT_PRED_FORMAT2(same_bits, q.background_area, p.background_area);
    EXPECT_PRED_FORMAT2(same_bits, q.background_area_sd, p.background_area_sd);
    EXPECT_PRED_FORMAT2(same_bits, q.net_area, p.net_area);
    EXPECT_PRED_FORMAT2(same_bits, q.net_area_sd, p.net_area_sd);
    EXPECT_PRED_FORMAT2(same_bits, q.net_rate_cps, p.net_rate_cps);
    EXPECT_PRED_FORMAT2(same_bits, q.net_rate_cps_sd, p.net_rate_cps_sd);
  }
  EXPECT_GT(matched, 0);
  for (int32_t i = 0; i < summary.background_only_count; ++i) {
    morvelt_background_line l;
    l.struct_size = sizeof l;
    ASSERT_EQ(morvelt_correction_background_line(h.correction, i, &l, &e), MORVELT_OK) << e.message;
    const morvelt::BackgroundLine& q = c.background_only[static_cast<std::size_t>(i)];
    EXPECT_EQ(l.background_peak, q.background_peak);
    EXPECT_PRED_FORMAT2(same_bits, q.position, l.position);
    EXPECT_PRED_FORMAT2(same_bits, q.energy_kev, l.energy_kev);
    EXPECT_PRED_FORMAT2(same_bits, q.area, l.area);
    EXPECT_PRED_FORMAT2(same_bits, q.area_sd, l.area_sd);
  }
  EXPECT_EQ(morvelt_correction_warning(h.correction, summary.warning_count), nullptr);
  morvelt_corrected_peak p;
  p.struct_size = sizeof p;
  EXPECT_EQ(morvelt_correction_peak(h.correction, summary.peak_count, &p, &e),
            MORVELT_ERROR_ARGUMENT);
  EXPECT_STREQ(e.argument, "index");
}

TEST(CInterfaceCorrection, RefusalsNameTheArgument) {
  const std::vector<double> counts = morvelt::testing::synthetic_spectrum(1024, 5);
  const std::vector<double> longer = morvelt::testing::synthetic_spectrum(2048, 5);
  const morvelt_spectrum timed = c_spectrum(counts, 100.0);
  const morvelt_spectrum untimed = c_spectrum(counts, std::numeric_limits<double>::quiet_NaN());
  const morvelt_spectrum other_length = c_spectrum(longer, 100.0);
  Handles h;
  morvelt_error e = new_error();
  ASSERT_EQ(morvelt_search(&timed, nullptr, &h.sample, &e), MORVELT_OK) << e.message;
  const struct {
    const char* why;
    const morvelt_spectrum* sample;
    const morvelt_result* result;
    const morvelt_spectrum* background;
    const char* argument;
  } cases[] = {
      {"background without a live time", &timed, h.sample, &untimed, "background"},
      {"sample without a live time", &untimed, h.sample, &timed, "background"},
      {"other length, uncalibrated", &timed, h.sample, &other_length, "background"},
      {"null background", &timed, h.sample, nullptr, "background"},
      {"null result", &timed, nullptr, &timed, "sample_result"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    morvelt_correction* made = nullptr;
    EXPECT_EQ(morvelt_correct_background(k.sample, k.result, k.background, h.sample, &made, &e),
              MORVELT_ERROR_ARGUMENT);
    EXPECT_EQ(made, nullptr);
    EXPECT_STREQ(e.argument, k.argument) << e.message;
  }
  EXPECT_EQ(morvelt_correct_background(&timed, h.sample, &timed, h.sample, nullptr, &e),
            MORVELT_ERROR_ARGUMENT);
  EXPECT_STREQ(e.argument, "correction");
}

}  // namespace
