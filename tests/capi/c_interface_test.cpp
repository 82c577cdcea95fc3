// The C interface against the C++ layer it wraps: the same peaks, columns,
// width, flags and arrays, bit for bit; its errors as codes naming the
// argument; null pointers and struct sizes it does not know refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt_analysis.h"
#include "readers/read.h"
#include "reliability/synthetic_spectra.h"
#include "support/guarded.h"
#include "support/measured_spectra.h"
#include "support/same_bits.h"

namespace {

using morvelt_test::same_bits;

// Frees the handles at the end of a test, whatever fails first.
struct Result {
  morvelt_result* handle = nullptr;
  Result() = default;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { morvelt_result_free(handle); }
};

struct File {
  morvelt_file* handle = nullptr;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { morvelt_file_free(handle); }
};

morvelt_error new_error() {
  morvelt_error e;
  std::memset(&e, 0x55, sizeof e);
  e.struct_size = sizeof e;
  return e;
}

morvelt_spectrum c_spectrum(const std::vector<double>& counts) {
  morvelt_spectrum s;
  morvelt_spectrum_init(&s);
  s.counts = counts.data();
  s.length = static_cast<int32_t>(counts.size());
  return s;
}

void expect_same_array(const std::vector<double>& expected, const morvelt_result* r, int32_t which,
                       const char* name) {
  int32_t length = -1;
  morvelt_error e = new_error();
  const double* values = morvelt_result_array(r, which, &length, &e);
  ASSERT_EQ(e.code, MORVELT_OK) << e.message;
  ASSERT_EQ(length, static_cast<int32_t>(expected.size())) << name;
  for (int32_t i = 0; i < length; ++i) {
    ASSERT_PRED_FORMAT2(same_bits, expected[i], values[i]) << name << "[" << i << "]";
  }
}

// Every column of every peak, the summary and the arrays, as the layer has them.
void expect_same_as_layer(const morvelt::Analysis& a, const morvelt_result* r) {
  morvelt_summary s;
  s.struct_size = sizeof s;
  morvelt_error e = new_error();
  ASSERT_EQ(morvelt_result_summary(r, &s, &e), MORVELT_OK) << e.message;
  ASSERT_EQ(s.peak_count, static_cast<int32_t>(a.peaks.size()));
  EXPECT_EQ(s.flagged_edge, static_cast<int32_t>(a.flagged[1]));
  EXPECT_EQ(s.flagged_step, static_cast<int32_t>(a.flagged[2]));
  EXPECT_EQ(s.flagged_unsearched, static_cast<int32_t>(a.flagged[3]));
  EXPECT_EQ(s.flagged_total, static_cast<int32_t>(a.flagged_total()));
  EXPECT_EQ(s.width_source, static_cast<int32_t>(a.width.source));
  EXPECT_EQ(s.width_peaks_used, a.width.peaks_used);
  EXPECT_PRED_FORMAT2(same_bits, a.width.fwhm.k0, s.width_fwhm[0]);
  EXPECT_PRED_FORMAT2(same_bits, a.width.fwhm.k1, s.width_fwhm[1]);
  EXPECT_PRED_FORMAT2(same_bits, a.width.fwhm.k2, s.width_fwhm[2]);
  EXPECT_PRED_FORMAT2(same_bits, a.sigma, s.sigma);
  EXPECT_PRED_FORMAT2(same_bits, a.live_time_s, s.live_time_s);
  EXPECT_PRED_FORMAT2(same_bits, a.real_time_s, s.real_time_s);
  EXPECT_EQ(std::string(morvelt_result_width_description(r)), a.width.describe());
  EXPECT_STREQ(morvelt_width_source_name(s.width_source),
               morvelt::width_source_name(a.width.source));
  ASSERT_EQ(s.warning_count, static_cast<int32_t>(a.warnings.size()));
  for (int32_t i = 0; i < s.warning_count; ++i) {
    EXPECT_EQ(std::string(morvelt_result_warning(r, i)), a.warnings[i]);
  }
  EXPECT_EQ(morvelt_result_warning(r, s.warning_count), nullptr);
  ASSERT_EQ(s.unsearched_count, static_cast<int32_t>(a.unsearched.size()));
  for (int32_t i = 0; i < s.unsearched_count; ++i) {
    int32_t first = -1;
    int32_t last = -1;
    ASSERT_EQ(morvelt_result_unsearched(r, i, &first, &last, nullptr), MORVELT_OK);
    EXPECT_EQ(first, a.unsearched[i].first);
    EXPECT_EQ(last, a.unsearched[i].last);
  }

  std::vector<morvelt_peak> table(a.peaks.size() + 1);
  ASSERT_EQ(morvelt_result_peaks(r, 0, s.peak_count, table.data(), sizeof(morvelt_peak), &e),
            MORVELT_OK)
      << e.message;
  for (std::size_t i = 0; i < a.peaks.size(); ++i) {
    const morvelt::Peak& p = a.peaks[i];
    morvelt_peak one;
    one.struct_size = sizeof one;
    ASSERT_EQ(morvelt_result_peak(r, static_cast<int32_t>(i), &one, &e), MORVELT_OK) << e.message;
    EXPECT_EQ(std::memcmp(&one, &table[i], sizeof one), 0) << "peak " << i;
    EXPECT_EQ(one.struct_size, sizeof one);
    EXPECT_EQ(one.channel, p.channel);
    EXPECT_PRED_FORMAT2(same_bits, p.position, one.position);
    EXPECT_PRED_FORMAT2(same_bits, p.energy_kev, one.energy_kev);
    EXPECT_PRED_FORMAT2(same_bits, p.fwhm, one.fwhm);
    EXPECT_PRED_FORMAT2(same_bits, p.area, one.area);
    EXPECT_PRED_FORMAT2(same_bits, p.area_sd, one.area_sd);
    EXPECT_PRED_FORMAT2(same_bits, p.position_sd, one.position_sd);
    EXPECT_PRED_FORMAT2(same_bits, p.fwhm_sd, one.fwhm_sd);
    EXPECT_PRED_FORMAT2(same_bits, p.fwhm_kev, one.fwhm_kev);
    EXPECT_PRED_FORMAT2(same_bits, p.rate_cps, one.rate_cps);
    EXPECT_PRED_FORMAT2(same_bits, p.rate_cps_sd, one.rate_cps_sd);
    EXPECT_PRED_FORMAT2(same_bits, p.significance, one.significance);
    EXPECT_PRED_FORMAT2(same_bits, p.response_sd, one.response_sd);
    EXPECT_PRED_FORMAT2(same_bits, p.chi2_reduced, one.chi2_reduced);
    EXPECT_EQ(one.region, p.region);
    EXPECT_EQ(one.flag, static_cast<int32_t>(p.flag));
  }
  expect_same_array(a.filtered, r, MORVELT_ARRAY_FILTERED, "filtered");
  expect_same_array(a.threshold, r, MORVELT_ARRAY_THRESHOLD, "threshold");
  expect_same_array(a.response_sd, r, MORVELT_ARRAY_RESPONSE_SD, "response_sd");
  expect_same_array(a.fitted, r, MORVELT_ARRAY_FITTED, "fitted");
  EXPECT_EQ(s.width_fwhm_squared_terms, a.width.fwhm_squared_terms);
  EXPECT_PRED_FORMAT2(same_bits, a.width.fwhm_scale, s.width_fwhm_scale);
  for (int k = 0; k < 3; ++k) {
    EXPECT_PRED_FORMAT2(same_bits, a.width.fwhm_squared[k], s.width_fwhm_squared[k]);
  }
  ASSERT_EQ(s.region_count, static_cast<int32_t>(a.regions.size()));
  for (int32_t i = 0; i < s.region_count; ++i) {
    const morvelt::FitRegion& g = a.regions[static_cast<std::size_t>(i)];
    morvelt_region region;
    region.struct_size = sizeof region;
    ASSERT_EQ(morvelt_result_region(r, i, &region, &e), MORVELT_OK) << e.message;
    EXPECT_EQ(region.first, g.first);
    EXPECT_EQ(region.last, g.last);
    EXPECT_EQ(region.continuum_terms, g.continuum_terms);
    EXPECT_EQ(region.continuum_exponential != 0, g.continuum_exponential);
    EXPECT_EQ(region.dof, g.dof);
    EXPECT_PRED_FORMAT2(same_bits, g.centre, region.centre);
    EXPECT_PRED_FORMAT2(same_bits, g.chi2_reduced, region.chi2_reduced);
    for (int k = 0; k < 3; ++k) EXPECT_PRED_FORMAT2(same_bits, g.continuum[k], region.continuum[k]);
    ASSERT_EQ(region.peak_count, static_cast<int32_t>(g.peaks.size()));
    std::vector<int32_t> members(g.peaks.size() + 1, -7);
    ASSERT_EQ(morvelt_result_region_peaks(r, i, members.data(), region.peak_count, &e), MORVELT_OK);
    for (std::size_t m = 0; m < g.peaks.size(); ++m) EXPECT_EQ(members[m], g.peaks[m]);
    EXPECT_EQ(members.back(), -7);
  }
}

TEST(CInterface, ExampleFileAsTheLayerReadsAndSearchesIt) {
  File file;
  morvelt_error e = new_error();
  ASSERT_EQ(morvelt_read_file(MORVELT_EXAMPLE_SPECTRUM, nullptr, &file.handle, &e), MORVELT_OK)
      << e.message;
  morvelt_spectrum s;
  s.struct_size = sizeof s;
  ASSERT_EQ(morvelt_file_spectrum(file.handle, &s, &e), MORVELT_OK) << e.message;
  EXPECT_STREQ(morvelt_file_format(file.handle), "text");

  const morvelt::Spectrum spectrum = morvelt::readers::read_spectrum_file(MORVELT_EXAMPLE_SPECTRUM);
  ASSERT_EQ(s.length, static_cast<int32_t>(spectrum.counts.size()));
  EXPECT_EQ(std::memcmp(s.counts, spectrum.counts.data(), spectrum.counts.size() * sizeof(double)),
            0);
  ASSERT_EQ(s.energy_count, 2);

  for (const bool flagged : {false, true}) {
    morvelt_options o;
    morvelt_options_init(&o);
    o.include_flagged = flagged ? 1 : 0;
    Result r;
    ASSERT_EQ(morvelt_search(&s, &o, &r.handle, &e), MORVELT_OK) << e.message;
    morvelt::SearchOptions options;
    options.include_flagged = flagged;
    const morvelt::Analysis a = morvelt::find_peaks(spectrum, options);
    ASSERT_GT(a.peaks.size(), 5U);
    expect_same_as_layer(a, r.handle);
  }
}

// Every measured spectrum, read and searched through the interface, as the
// readers and the layer give it; a file they refuse, refused with the
// readers' message.
TEST(CInterface, MeasuredSpectraAsTheLayer) {
  REQUIRE_SPECTRA();
  int searched = 0;
  for (const char* folder : {"raw", "formats"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(morvelt_test::measured_spectra_dir() / folder)) {
      const std::string path = entry.path().string();
      SCOPED_TRACE(path);
      File file;
      morvelt_error e = new_error();
      const morvelt_status status = morvelt_read_file(path.c_str(), nullptr, &file.handle, &e);
      morvelt::Spectrum spectrum;
      try {
        spectrum = morvelt::readers::read_spectrum_file(path);
      } catch (const morvelt::readers::ReadError& error) {
        EXPECT_EQ(status, MORVELT_ERROR_READ);
        EXPECT_EQ(std::string(e.message), path + ": " + error.what());
        continue;
      }
      ASSERT_EQ(status, MORVELT_OK) << e.message;
      morvelt_spectrum s;
      s.struct_size = sizeof s;
      ASSERT_EQ(morvelt_file_spectrum(file.handle, &s, &e), MORVELT_OK) << e.message;
      EXPECT_EQ(std::string(morvelt_file_format(file.handle)), spectrum.format);
      ASSERT_EQ(morvelt_file_warning_count(file.handle),
                static_cast<int32_t>(spectrum.warnings.size()));
      morvelt_options o;
      morvelt_options_init(&o);
      o.include_flagged = 1;
      Result r;
      ASSERT_EQ(morvelt_search(&s, &o, &r.handle, &e), MORVELT_OK) << e.message;
      morvelt::SearchOptions options;
      options.include_flagged = true;
      expect_same_as_layer(morvelt::find_peaks(spectrum, options), r.handle);
      ++searched;
    }
  }
  EXPECT_GT(searched, 10);
}

// Each width choice of the options on synthetic spectra, calibrated in
// energy so that fwhm_kev applies too.
TEST(CInterface, EveryWidthChoiceAsTheLayer) {
  const double energy[] = {1.5, 0.37};
  struct Choice {
    const char* name;
    int32_t width;
    morvelt::SearchOptions options;
  };
  std::vector<Choice> choices(7);
  choices[0] = {"automatic", MORVELT_WIDTH_AUTOMATIC, {}};
  choices[1] = {"fwhm", MORVELT_WIDTH_FWHM, {}};
  choices[1].options.fwhm = 3.5;
  choices[2] = {"fwhm_kev", MORVELT_WIDTH_FWHM_KEV, {}};
  choices[2].options.fwhm_kev = 1.3;
  choices[3] = {"resolution", MORVELT_WIDTH_RESOLUTION, {}};
  choices[3].options.resolution = morvelt::Resolution{1.6, 0.04, 0.0002};
  choices[4] = {"kernel_width", MORVELT_WIDTH_KERNEL_WIDTH, {}};
  choices[4].options.kernel_width = 2.4;
  choices[5] = {"library_resolution", MORVELT_WIDTH_LIBRARY_RESOLUTION, {}};
  choices[5].options.library_resolution = morvelt::Resolution{1.6, 0.04, 0.0002};
  choices[6] = {"library_resolution, block_span", MORVELT_WIDTH_LIBRARY_RESOLUTION, {}};
  choices[6].options.library_resolution = morvelt::Resolution{1.6, 0.04, 0.0002};
  choices[6].options.block_span = 512;

  for (const std::uint32_t seed : {1U, 7U}) {
    const std::vector<double> counts = morvelt::testing::synthetic_spectrum(3000, seed);
    morvelt::EnergyCalibration calibration{{energy[0], energy[1]}};
    morvelt::SpectrumView view;
    view.counts = counts.data();
    view.length = counts.size();
    view.first_channel = 1;
    view.energy = &calibration;
    morvelt_spectrum s = c_spectrum(counts);
    s.first_channel = 1;
    s.energy = energy;
    s.energy_count = 2;
    for (Choice& c : choices) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      c.options.sigma = 2.5;
      c.options.include_flagged = true;
      morvelt_options o;
      morvelt_options_init(&o);
      o.sigma = 2.5;
      o.include_flagged = 1;
      o.width = c.width;
      o.fwhm = c.options.fwhm.value_or(0.0);
      o.fwhm_kev = c.options.fwhm_kev.value_or(0.0);
      o.kernel_width = c.options.kernel_width.value_or(0.0);
      const morvelt::Resolution m = c.options.resolution.value_or(
          c.options.library_resolution.value_or(morvelt::Resolution{}));
      const double k[3] = {m.k0, m.k1, m.k2};
      std::memcpy(o.resolution, k, sizeof k);
      std::memcpy(o.library_resolution, k, sizeof k);
      o.block_span = c.options.block_span.value_or(0);
      Result r;
      morvelt_error e = new_error();
      ASSERT_EQ(morvelt_search(&s, &o, &r.handle, &e), MORVELT_OK) << e.message;
      expect_same_as_layer(morvelt::find_peaks(view, c.options), r.handle);
    }
  }
}

TEST(CInterface, WidthCalibrationAndTimesOfTheSpectrum) {
  const std::vector<double> counts = morvelt::testing::synthetic_spectrum(2000, 3);
  const double fwhm[] = {2.0, 0.001};
  morvelt_spectrum s = c_spectrum(counts);
  s.fwhm = fwhm;
  s.fwhm_count = 2;
  s.live_time_s = 100.0;
  // Without fitting, which would calibrate the width on the fits instead.
  morvelt_options o;
  morvelt_options_init(&o);
  o.fit = 0;
  Result r;
  ASSERT_EQ(morvelt_search(&s, &o, &r.handle, nullptr), MORVELT_OK);
  morvelt::FwhmCalibration calibration{{2.0, 0.001}, false};
  morvelt::SpectrumView view;
  view.counts = counts.data();
  view.length = counts.size();
  view.fwhm = &calibration;
  view.live_time = 100.0;
  morvelt::SearchOptions options;
  options.fit = false;
  const morvelt::Analysis a = morvelt::find_peaks(view, options);
  EXPECT_EQ(a.width.source, morvelt::WidthSource::file_calibration);
  expect_same_as_layer(a, r.handle);
  morvelt_summary summary;
  summary.struct_size = sizeof summary;
  ASSERT_EQ(morvelt_result_summary(r.handle, &summary, nullptr), MORVELT_OK);
  EXPECT_EQ(summary.live_time_s, 100.0);
  EXPECT_TRUE(std::isnan(summary.real_time_s));
  ASSERT_GT(summary.peak_count, 0);
  morvelt_peak p;
  p.struct_size = sizeof p;
  ASSERT_EQ(morvelt_result_peak(r.handle, 0, &p, nullptr), MORVELT_OK);
  EXPECT_EQ(p.rate_cps, p.area / 100.0);
}

// --- Errors -------------------------------------------------------------------

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<double> numbers(const std::string& list) {
  std::vector<double> v;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::strtod(item.c_str(), nullptr));
  return v;
}

void set_model(double (&to)[3], const std::string& list) {
  const std::vector<double> k = numbers(list);
  for (int i = 0; i < 3; ++i) to[i] = k.at(static_cast<std::size_t>(i));
}

// The layer's shared table of argument cases (tests/data/analysis_arguments.txt),
// with the C names: the options' fields and the spectrum's counts.
TEST(CInterface, ArgumentTableWithTheInterfacesNames) {
  std::ifstream in(MORVELT_TEST_DATA "/analysis_arguments.txt");
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const auto a = line.find('|');
    const auto b = line.find('|', a + 1);
    const std::string name = trim(line.substr(0, a));
    std::string expected = trim(line.substr(b + 1));
    if (expected.rfind("error ", 0) == 0) expected = trim(expected.substr(6));
    std::stringstream items(trim(line.substr(a + 1, b - a - 1)));
    morvelt_options o;
    morvelt_options_init(&o);
    std::vector<double> counts(300, 50.0);
    std::vector<double> calibration;
    int32_t first_channel = 0;
    int widths = 0;
    std::string item;
    while (items >> item) {
      const auto eq = item.find('=');
      const std::string key = item.substr(0, eq);
      const std::string value = item.substr(eq + 1);
      const double number = std::strtod(value.c_str(), nullptr);
      if (key == "sigma") {
        o.sigma = number;
      } else if (key == "fwhm") {
        o.width = MORVELT_WIDTH_FWHM, o.fwhm = number, ++widths;
      } else if (key == "fwhm_kev") {
        o.width = MORVELT_WIDTH_FWHM_KEV, o.fwhm_kev = number, ++widths;
      } else if (key == "kernel_width") {
        o.width = MORVELT_WIDTH_KERNEL_WIDTH, o.kernel_width = number, ++widths;
      } else if (key == "resolution") {
        o.width = MORVELT_WIDTH_RESOLUTION, set_model(o.resolution, value), ++widths;
      } else if (key == "library_resolution") {
        o.width = MORVELT_WIDTH_LIBRARY_RESOLUTION, set_model(o.library_resolution, value);
        ++widths;
      } else if (key == "block_span") {
        o.block_span = static_cast<int32_t>(number);
      } else if (key == "counts") {
        counts = numbers(value);
      } else if (key == "calibration") {
        calibration = numbers(value);
      } else if (key == "first_channel") {
        first_channel = static_cast<int32_t>(std::strtoll(value.c_str(), nullptr, 10));
      } else {
        ADD_FAILURE() << "unknown key " << key << " in case " << name;
      }
    }
    // One width field by construction: two widths cannot be asked for.
    if (widths > 1) continue;
    morvelt_spectrum s = c_spectrum(counts);
    s.first_channel = first_channel;
    s.energy = calibration.data();
    s.energy_count = static_cast<int32_t>(calibration.size());
    Result r;
    morvelt_error e = new_error();
    const morvelt_status status = morvelt_search(&s, &o, &r.handle, &e);
    ++cases;
    if (expected == "ok") {
      EXPECT_EQ(status, MORVELT_OK) << name << ": " << e.message;
      EXPECT_NE(r.handle, nullptr) << name;
      continue;
    }
    const bool of_spectrum = expected == "counts" || expected == "first_channel";
    const std::string c_name = (of_spectrum ? "spectrum." : "options.") + expected;
    EXPECT_EQ(status, MORVELT_ERROR_ARGUMENT) << name;
    EXPECT_EQ(e.code, MORVELT_ERROR_ARGUMENT) << name;
    EXPECT_EQ(r.handle, nullptr) << name;
    EXPECT_EQ(std::string(e.argument), c_name) << name;
    EXPECT_EQ(std::string(e.message).rfind(c_name + " ", 0), 0U) << name << ": " << e.message;
  }
  EXPECT_GT(cases, 20);
}

TEST(CInterface, NullArgumentsAreNamedNeverFollowed) {
  const std::vector<double> counts(100, 5.0);
  const morvelt_spectrum s = c_spectrum(counts);
  morvelt_result* r = nullptr;
  morvelt_error e = new_error();
  morvelt_summary summary;
  summary.struct_size = sizeof summary;
  morvelt_peak peak;
  peak.struct_size = sizeof peak;
  int32_t n = 0;
  morvelt_file* file = nullptr;
  auto expect_refused = [&e](morvelt_status status, const char* argument) {
    EXPECT_EQ(status, MORVELT_ERROR_ARGUMENT) << argument;
    EXPECT_EQ(e.code, MORVELT_ERROR_ARGUMENT) << argument;
    EXPECT_STREQ(e.argument, argument);
  };
  expect_refused(morvelt_search(nullptr, nullptr, &r, &e), "spectrum");
  expect_refused(morvelt_search(&s, nullptr, nullptr, &e), "result");
  expect_refused(morvelt_result_summary(nullptr, &summary, &e), "result");
  expect_refused(morvelt_result_peak(nullptr, 0, &peak, &e), "result");
  expect_refused(morvelt_result_peaks(nullptr, 0, 0, nullptr, sizeof peak, &e), "result");
  expect_refused(morvelt_result_unsearched(nullptr, 0, &n, &n, &e), "result");
  expect_refused(morvelt_read_file(nullptr, nullptr, &file, &e), "path");
  expect_refused(morvelt_read_file(MORVELT_EXAMPLE_SPECTRUM, nullptr, nullptr, &e), "file");
  expect_refused(morvelt_file_spectrum(nullptr, nullptr, &e), "file");
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(file, nullptr);
  // The error is optional, and so are the handles to free.
  EXPECT_EQ(morvelt_search(nullptr, nullptr, &r, nullptr), MORVELT_ERROR_ARGUMENT);
  EXPECT_EQ(morvelt_search(nullptr, nullptr, &r, &e), MORVELT_ERROR_ARGUMENT);
  EXPECT_STREQ(e.argument, "spectrum");
  EXPECT_STREQ(e.message, "spectrum is null");
  morvelt_result_free(nullptr);
  morvelt_file_free(nullptr);
  EXPECT_EQ(morvelt_result_width_description(nullptr), nullptr);
  EXPECT_EQ(morvelt_result_warning(nullptr, 0), nullptr);
  EXPECT_EQ(morvelt_result_array(nullptr, MORVELT_ARRAY_FILTERED, &n, &e), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(morvelt_file_format(nullptr), nullptr);
  EXPECT_EQ(morvelt_file_warning_count(nullptr), 0);
  morvelt_options_init(nullptr);
  morvelt_spectrum_init(nullptr);
  morvelt_read_options_init(nullptr);

  const morvelt_spectrum no_counts = c_spectrum(std::vector<double>{});
  morvelt_spectrum counted_but_null = no_counts;
  counted_but_null.length = 10;
  EXPECT_EQ(morvelt_search(&counted_but_null, nullptr, &r, &e), MORVELT_ERROR_ARGUMENT);
  EXPECT_STREQ(e.argument, "spectrum.counts");
  morvelt_spectrum null_energy = s;
  null_energy.energy_count = 2;
  EXPECT_EQ(morvelt_search(&null_energy, nullptr, &r, &e), MORVELT_ERROR_ARGUMENT);
  EXPECT_STREQ(e.argument, "spectrum.energy");
  EXPECT_EQ(r, nullptr);
}

TEST(CInterface, IndicesChoicesAndStructSizesOutsideWhatItKnows) {
  const std::vector<double> counts = morvelt::testing::synthetic_spectrum(1000, 5);
  morvelt_spectrum s = c_spectrum(counts);
  Result r;
  ASSERT_EQ(morvelt_search(&s, nullptr, &r.handle, nullptr), MORVELT_OK);
  morvelt_error e = new_error();
  morvelt_options wide;
  morvelt_options_init(&wide);
  wide.struct_size += 8;
  morvelt_options small;
  morvelt_options_init(&small);
  small.struct_size = 8;
  morvelt_options unknown;
  morvelt_options_init(&unknown);
  unknown.width = 6;
  morvelt_spectrum old = s;
  old.struct_size = 4;
  morvelt_spectrum negative = s;
  negative.length = -1;
  morvelt_read_options read;
  morvelt_read_options_init(&read);
  read.energy = 9;
  morvelt_peak peak;
  peak.struct_size = 16;
  morvelt_peak table[2];
  int32_t n = 0;
  morvelt_result* unused = nullptr;
  morvelt_file* file = nullptr;
  auto expect_refused = [&e](morvelt_status status, const char* argument) {
    EXPECT_EQ(status, MORVELT_ERROR_ARGUMENT) << argument;
    EXPECT_STREQ(e.argument, argument);
    EXPECT_EQ(std::string(e.message).rfind(std::string(argument) + " ", 0), 0U) << e.message;
  };
  expect_refused(morvelt_search(&s, &wide, &unused, &e), "options.struct_size");
  expect_refused(morvelt_search(&s, &small, &unused, &e), "options.struct_size");
  expect_refused(morvelt_search(&s, &unknown, &unused, &e), "options.width");
  expect_refused(morvelt_search(&old, nullptr, &unused, &e), "spectrum.struct_size");
  expect_refused(morvelt_search(&negative, nullptr, &unused, &e), "spectrum.length");
  expect_refused(morvelt_read_file(MORVELT_EXAMPLE_SPECTRUM, &read, &file, &e), "options.energy");
  expect_refused(morvelt_result_peak(r.handle, 0, &peak, &e), "peak.struct_size");
  expect_refused(morvelt_result_peak(r.handle, -1, &peak, &e), "index");
  expect_refused(morvelt_result_peaks(r.handle, 0, 1000, table, sizeof *table, &e), "count");
  expect_refused(morvelt_result_peaks(r.handle, 0, 1, table, 8, &e), "peak_size");
  expect_refused(morvelt_result_unsearched(r.handle, 0, &n, &n, &e), "index");
  EXPECT_EQ(unused, nullptr);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(morvelt_result_array(r.handle, 9, &n, &e), nullptr);
  EXPECT_STREQ(e.argument, "which");
  EXPECT_EQ(morvelt_flag_name(4), nullptr);
  EXPECT_STREQ(morvelt_flag_name(MORVELT_FLAG_STEP), "step");
  EXPECT_EQ(morvelt_width_source_name(9), nullptr);
  EXPECT_STREQ(morvelt_width_source_name(MORVELT_SOURCE_FITTED), "fitted");
  EXPECT_EQ(morvelt_analysis_version(), MORVELT_ANALYSIS_VERSION);

  // A later header's larger peak: the fields known here, the rest untouched.
  struct Later {
    morvelt_peak peak;
    double appended;
  } later;
  later.peak.struct_size = sizeof later;
  later.appended = 42.0;
  ASSERT_EQ(morvelt_result_peak(r.handle, 0, &later.peak, &e), MORVELT_OK) << e.message;
  EXPECT_EQ(later.peak.struct_size, sizeof later);
  EXPECT_EQ(later.appended, 42.0);
  // Without fitting no fitted model: an empty array, not an error.
  morvelt_options no_fit;
  morvelt_options_init(&no_fit);
  no_fit.fit = 0;
  Result unfitted;
  ASSERT_EQ(morvelt_search(&s, &no_fit, &unfitted.handle, &e), MORVELT_OK) << e.message;
  EXPECT_EQ(morvelt_result_array(unfitted.handle, MORVELT_ARRAY_FITTED, &n, &e), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(e.code, MORVELT_OK);
  morvelt::SearchOptions unfitted_options;
  unfitted_options.fit = false;
  expect_same_as_layer(morvelt::find_peaks(counts.data(), counts.size(), unfitted_options),
                       unfitted.handle);
  expect_refused(morvelt_result_region(unfitted.handle, 0, nullptr, &e), "region");
}

TEST(CInterface, ReadErrorsNameTheFile) {
  File file;
  morvelt_error e = new_error();
  const std::string missing = std::string(MORVELT_TEST_DATA) + "/no_such_spectrum.spe";
  EXPECT_EQ(morvelt_read_file(missing.c_str(), nullptr, &file.handle, &e), MORVELT_ERROR_READ);
  EXPECT_EQ(file.handle, nullptr);
  EXPECT_STREQ(e.argument, "path");
  EXPECT_EQ(std::string(e.message).rfind(missing + ": ", 0), 0U) << e.message;
  // A message longer than the struct holds is cut, still terminated.
  morvelt_error old = new_error();
  old.struct_size = offsetof(morvelt_error, argument);
  EXPECT_EQ(morvelt_read_file(missing.c_str(), nullptr, &file.handle, &old), MORVELT_ERROR_READ);
  EXPECT_EQ(old.code, MORVELT_ERROR_READ);
}

TEST(CInterface, ConcurrentSearchesShareNothing) {
  const std::vector<double> counts = morvelt::testing::synthetic_spectrum(4096, 11);
  const morvelt::Analysis expected = morvelt::find_peaks(counts.data(), counts.size());
  const morvelt_spectrum s = c_spectrum(counts);
  std::vector<morvelt_result*> results(4, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(results.size());
  for (morvelt_result*& r : results) {
    threads.emplace_back([&s, &r] {
      for (int i = 0; i < 5; ++i) {
        morvelt_result_free(r);
        r = nullptr;
        (void)morvelt_search(&s, nullptr, &r, nullptr);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (morvelt_result* r : results) {
    ASSERT_NE(r, nullptr);
    expect_same_as_layer(expected, r);
    morvelt_result_free(r);
  }
}

}  // namespace
