// The layer's argument table (tests/data/analysis_arguments.txt), which the
// Python tests read too: every front end meets the same rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"

namespace {

struct Case {
  std::string name;
  std::string options;
  std::string expected;  // "ok" or the argument's name
  int line;
};

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<Case> read_cases() {
  std::ifstream in(MORVELT_TEST_DATA "/analysis_arguments.txt");
  std::vector<Case> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const auto a = line.find('|');
    const auto b = line.find('|', a + 1);
    std::string expected = trim(line.substr(b + 1));
    if (expected.rfind("error ", 0) == 0) expected = trim(expected.substr(6));
    cases.push_back(
        {trim(line.substr(0, a)), trim(line.substr(a + 1, b - a - 1)), expected, number});
  }
  return cases;
}

std::vector<double> numbers(const std::string& list) {
  std::vector<double> v;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::strtod(item.c_str(), nullptr));
  return v;
}

morvelt::Resolution model(const std::string& list) {
  const std::vector<double> k = numbers(list);
  return {k.at(0), k.at(1), k.at(2)};
}

// Returns "ok" or the name the layer's error gives.
std::string run(const Case& c) {
  morvelt::SearchOptions options;
  std::vector<double> counts(300, 50.0);
  morvelt::EnergyCalibration calibration;
  int first_channel = 0;
  std::stringstream in(c.options);
  std::string item;
  while (in >> item) {
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    const double number = std::strtod(value.c_str(), nullptr);
    if (key == "sigma")
      options.sigma = number;
    else if (key == "fwhm")
      options.fwhm = number;
    else if (key == "fwhm_kev")
      options.fwhm_kev = number;
    else if (key == "kernel_width")
      options.kernel_width = number;
    else if (key == "block_span")
      options.block_span = static_cast<int>(number);
    else if (key == "resolution")
      options.resolution = model(value);
    else if (key == "library_resolution")
      options.library_resolution = model(value);
    else if (key == "counts")
      counts = numbers(value);
    else if (key == "calibration")
      calibration.coefficients = numbers(value);
    else if (key == "first_channel")
      first_channel = static_cast<int>(std::strtoll(value.c_str(), nullptr, 10));
    else
      ADD_FAILURE() << "unknown key " << key << " in case " << c.name;
  }
  morvelt::SpectrumView spectrum;
  spectrum.counts = counts.data();
  spectrum.length = counts.size();
  spectrum.first_channel = first_channel;
  if (!calibration.coefficients.empty()) spectrum.energy = &calibration;
  try {
    morvelt::find_peaks(spectrum, options);
  } catch (const morvelt::ArgumentError& e) {
    // The message starts with the argument's name, for every front end.
    EXPECT_EQ(std::string(e.what()).rfind(e.argument(), 0), 0U) << e.what();
    return e.argument();
  }
  return "ok";
}

TEST(Arguments, EveryCaseOfTheSharedTable) {
  const std::vector<Case> cases = read_cases();
  ASSERT_GT(cases.size(), 20U) << "tests/data/analysis_arguments.txt not read";
  for (const Case& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.name << " (line " << c.line << ")";
  }
}

TEST(Arguments, BatchNamesTheSpectrumAndChecksAllFirst) {
  const std::vector<double> good(64, 10.0);
  const std::vector<double> bad{1.0, -1.0};
  const std::vector<morvelt::SpectrumView> spectra{
      {good.data(), good.size(), 0, nullptr, nullptr, {}, {}},
      {bad.data(), bad.size(), 0, nullptr, nullptr, {}, {}}};
  try {
    morvelt::find_peaks_many(spectra);
    FAIL() << "no error";
  } catch (const morvelt::ArgumentError& e) {
    EXPECT_EQ(e.argument(), "spectra[1]");
  }
}

}  // namespace

namespace {

// Counts are checked a block at a time, eight channels a step: a bad
// channel anywhere, in any lane of a step, at either end of a block or in
// an odd tail, is still the one named.
TEST(Arguments, BadCountIsNamedWhereverItStands) {
  const double bad[] = {-1.0, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN(), -1e-300};
  for (std::size_t length : {1U, 2U, 255U, 256U, 257U, 601U}) {
    std::vector<std::size_t> places = {length / 2, length - 1};
    for (std::size_t at = 0; at < 9 && at < length; ++at) places.push_back(at);
    for (std::size_t at : places) {
      for (double value : bad) {
        std::vector<double> counts(length, 3.0);
        counts[at] = value;
        try {
          (void)morvelt::find_peaks(counts.data(), counts.size(), morvelt::SearchOptions{});
          ADD_FAILURE() << "no error for channel " << at << " of " << length;
        } catch (const morvelt::ArgumentError& e) {
          EXPECT_NE(std::string(e.what()).find("(channel " + std::to_string(at) + " "),
                    std::string::npos)
              << e.what();
        }
      }
    }
  }
}

}  // namespace
