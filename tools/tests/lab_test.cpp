// The lab's options end to end: calibration from known lines, detection
// limits, rates, and `morvelt calibrate` writing an SPE file, on the bundled
// example (whose true lines its comments list) and fixtures made from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "readers/read.h"
#include "test_support.h"

namespace morvelt::tools {
namespace {

using testing::count_lines;
using testing::run_cli;
using testing::TempDir;

const std::string example = MORVELT_EXAMPLE_SPECTRUM;

// The example's true lines' energies (keV), from its "# line" comments.
std::vector<double> true_energies() {
  std::vector<double> energies;
  std::istringstream in(testing::slurp(example));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# line ", 0) != 0) continue;
    std::istringstream fields(line.substr(7));
    double channel = 0.0;
    double fwhm = 0.0;
    double area = 0.0;
    double energy = 0.0;
    fields >> channel >> fwhm >> area >> energy;
    energies.push_back(energy);
  }
  return energies;
}

std::string joined(const std::vector<double>& values) {
  std::ostringstream out;
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

// The example's counts as an SPE file with times and its calibration.
std::string example_spe(const TempDir& dir) {
  const morvelt::Spectrum s = morvelt::readers::read_spectrum_file(example);
  std::string text = "$MEAS_TIM:\n300 310\n$DATA:\n0 " + std::to_string(s.counts.size() - 1) + "\n";
  for (double c : s.counts) text += std::to_string(static_cast<long long>(c)) + "\n";
  return dir.write("example.spe", text + "$ENER_FIT:\n0 0.5\n");
}

nlohmann::json json_of(const testing::Run& r) {
  EXPECT_FALSE(r.out.empty()) << r.err;
  return r.out.empty() ? nlohmann::json() : nlohmann::json::parse(r.out);
}

// Each is a usage error: exit 2, one line on stderr, nothing on standard
// output, nothing written.
TEST(LabOptions, RefusedBeforeAnyFileIsRead) {
  TempDir dir;
  const std::string spe = example_spe(dir);
  std::filesystem::create_symlink(spe, dir.file("link.spe"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown source", {"peaks", spe, "--source", "Xx-999"}, "--source: 'Xx-999' is not in"},
      {"a source of one line", {"peaks", spe, "--source", "K-40"}, "at least two lines"},
      {"an empty item", {"peaks", spe, "--calibrate-lines", "121.8,,344.3"}, "expected energies"},
      {"not a number", {"peaks", spe, "--calibrate-lines", "121.8,keV"}, "expected energies"},
      {"one line", {"peaks", spe, "--calibrate-lines", "121.8"}, "at least two lines"},
      {"a negative energy", {"peaks", spe, "--calibrate-lines", "-5,100"}, "positive and finite"},
      {"lines and a source",
       {"peaks", spe, "--calibrate-lines", "1,2", "--source", "Co-60"},
       "excludes"},
      {"terms the layer refuses",
       {"peaks", spe, "--source", "Co-60", "--terms", "4"},
       "--terms '4': must be 0 (choose), 2 or 3"},
      {"terms without lines", {"peaks", spe, "--terms", "2"}, "--terms needs"},
      {"a bad --at list", {"peaks", spe, "--at", "661.7,x"}, "--at '661.7,x': expected energies"},
      {"calibrate with no output", {"calibrate", spe, "--source", "Co-60"}, "-o OUT.spe"},
      {"calibrate with no lines", {"calibrate", spe, "-o", dir.file("out.spe")}, "give the lines"},
      {"calibrate unknown source",
       {"calibrate", spe, "--source", "nope", "-o", dir.file("out.spe")},
       "is not in the table"},
      {"calibrate onto its input",
       {"calibrate", spe, "--lines", "1,2", "-o", spe},
       "-o: the output " + spe + " would overwrite the input"},
      {"calibrate onto a link to its input",
       {"calibrate", spe, "--lines", "1,2", "-o", dir.file("link.spe")},
       "would overwrite the input"},
      {"calibrate to another format",
       {"calibrate", spe, "--lines", "1,2", "-o", dir.file("x.txt")},
       "ending in .spe"},
  };
  const std::string before = testing::slurp(spe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::Run r = run_cli(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::slurp(spe), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.spe")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.txt")));
  }
}

// Read without its calibration, the example is calibrated from its true
// lines; every peak then carries the energy of the line it is.
TEST(Lab, CalibratesFromKnownLinesAndReportsEnergiesWithIt) {
  TempDir dir;
  const std::vector<double> lines = true_energies();
  ASSERT_EQ(lines.size(), 8u);
  const std::vector<std::string> args = {
      "peaks", example, "--calibration", "none", "--calibrate-lines", joined(lines)};
  std::vector<std::string> json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  const testing::Run r = run_cli(dir, json_args);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json file = json_of(r)["files"][0];
  const nlohmann::json& c = file["calibration"];
  EXPECT_EQ(file["energy_calibration"]["source"], "fitted to the lines given");
  EXPECT_EQ(file["energy_calibration"]["coefficients"], c["coefficients"]);
  EXPECT_EQ(c["terms"], c["coefficients"].size());
  EXPECT_EQ(c["covariance"].size(), c["terms"]);
  EXPECT_NEAR(c["coefficients"][1].get<double>(), 0.5, 1e-4);
  EXPECT_GE(c["matched"].size(), 7u);
  for (const auto& m : c["matched"]) {
    EXPECT_LT(std::fabs(m["residual_kev"].get<double>()), 0.2) << m;
    EXPECT_TRUE(m["emitter"].is_null());
  }
  for (double line : lines) {
    double nearest = 1e300;
    for (const auto& p : file["peaks"]) {
      nearest = std::min(nearest, std::fabs(p["energy_kev"].get<double>() - line));
      EXPECT_TRUE(p["fwhm_kev"].is_number());
    }
    EXPECT_LT(nearest, 0.3) << line << " keV";
  }
  // The table and the CSV state it as '#' lines; the CSV's rows stay one
  // table under one header.
  const testing::Run table = run_cli(dir, args);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("# calibration: fitted to the lines given, "), std::string::npos);
  EXPECT_NE(table.out.find("#   matched 661.700 keV at channel 1323."), std::string::npos)
      << table.out;
  std::vector<std::string> csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const testing::Run csv = run_cli(dir, csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("\n#   c1 = 0.49"), std::string::npos) << csv.out;
  std::istringstream rows(csv.out);
  std::string line;
  std::getline(rows, line);
  const std::size_t columns = std::count(line.begin(), line.end(), ',');
  while (std::getline(rows, line)) {
    if (line[0] != '#') {
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), columns) << line;
    }
  }
}

// At an energy with a peak the limit row is that peak; at one without,
// Currie's limits; both in counts and per second of the live time, in
// every format. Rates and times come with the peaks.
TEST(Lab, DetectionLimitsAndRatesInEveryFormat) {
  TempDir dir;
  const std::string spe = example_spe(dir);
  const testing::Run r = run_cli(dir, {"peaks", spe, "--at", "661.7,900", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json file = json_of(r)["files"][0];
  EXPECT_EQ(file["live_time_s"], 300.0);
  const nlohmann::json& peaks = file["peaks"];
  for (const auto& p : peaks) {
    EXPECT_EQ(p["rate_cps"].get<double>(), p["area"].get<double>() / 300.0);
  }
  const nlohmann::json& limits = file["limits"];
  ASSERT_EQ(limits.size(), 2u);
  const nlohmann::json& found = limits[0];
  EXPECT_TRUE(found["found"].get<bool>());
  const nlohmann::json& peak = peaks.at(found["peak"].get<std::size_t>());
  EXPECT_NEAR(peak["energy_kev"].get<double>(), 661.7, 0.3);
  EXPECT_EQ(found["area"], peak["area"]);
  EXPECT_EQ(found["area_cps"].get<double>(), peak["area"].get<double>() / 300.0);
  const nlohmann::json& none = limits[1];
  EXPECT_FALSE(none["found"].get<bool>());
  EXPECT_TRUE(none["peak"].is_null());
  EXPECT_TRUE(none["area"].is_null());
  EXPECT_NEAR(none["channel"].get<double>(), 1800.0, 1e-6);
  const double lc = none["critical_limit"].get<double>();
  const double ld = none["detection_limit"].get<double>();
  EXPECT_GT(lc, 0.0);
  EXPECT_GT(ld, lc);
  EXPECT_EQ(none["detection_limit_cps"].get<double>(), ld / 300.0);
  EXPECT_LE(none["first"].get<int>(), 1800);
  EXPECT_GE(none["last"].get<int>(), 1800);

  const testing::Run table = run_cli(dir, {"peaks", spe, "--at", "661.7,900"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("# live time 300 s, real time 310 s, dead time 3.23 %"),
            std::string::npos);
  EXPECT_NE(table.out.find("rate_cps"), std::string::npos);
  const std::size_t block = table.out.find("# detection limits");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(table.out.find("detection_limit_cps", block), std::string::npos);
  EXPECT_EQ(count_lines(table.out.substr(block)), 4u);
  const testing::Run csv = run_cli(dir, {"peaks", spe, "--at", "661.7,900", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("# limits: energy_kev,channel,fwhm,found,peak,"), std::string::npos);
  EXPECT_NE(csv.out.find("# limit: 900,1800"), std::string::npos) << csv.out;
}

// A calibration that fails, or limits the layer refuses in a file, fail
// that file alone: a message, exit 2, and its JSON entry holds the error.
TEST(Lab, AFailureIsTheFilesAlone) {
  TempDir dir;
  const std::string spe = example_spe(dir);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"--at without a calibration",
       {"--calibration", "none", "--at", "661.7"},
       "--at: needs an energy calibration"},
      {"--at outside the spectrum", {"--at", "5000"}, "--at: an energy outside"},
      {"a wrong source",
       {"--calibration", "none", "--source", "Eu-152"},
       "cannot calibrate from Eu-152 lines: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"peaks", spe, example, "--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::Run r = run_cli(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    const nlohmann::json files = json_of(r)["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0]["error"].get<std::string>().find(c.message), std::string::npos);
  }
  // The other file of the run is still searched.
  std::string counts;
  for (double c : morvelt::readers::read_spectrum_file(spe).counts) {
    counts += std::to_string(static_cast<long long>(c)) + "\n";
  }
  const std::string uncalibrated = dir.write("uncalibrated.txt", counts);
  const testing::Run mixed = run_cli(dir, {"peaks", spe, uncalibrated, "--at", "661.7"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.out.find("# detection limits"), std::string::npos) << mixed.out;
  EXPECT_NE(mixed.out.find("# error: --at: needs an energy calibration"), std::string::npos);
}

// The SPE file written holds the counts, the times and the fitted
// calibration, as `peaks --calibrate-lines` fits it on the same file.
TEST(Lab, CalibrateWritesTheSpectrumWithTheFit) {
  TempDir dir;
  const std::string spe = example_spe(dir);
  const std::string lines = joined(true_energies());
  const std::string out = dir.file("calibrated.SPE");
  const testing::Run r = run_cli(dir, {"calibrate", spe, "--lines", lines, "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("# calibration: fitted to the lines given"), std::string::npos);
  EXPECT_NE(r.out.find("# written: " + out), std::string::npos);
  const morvelt::Spectrum in = morvelt::readers::read_spectrum_file(spe);
  const morvelt::Spectrum back = morvelt::readers::read_spectrum_file(out);
  EXPECT_EQ(back.counts, in.counts);
  EXPECT_EQ(back.live_time, in.live_time);
  EXPECT_EQ(back.real_time, in.real_time);
  EXPECT_TRUE(back.warnings.empty());
  const nlohmann::json fitted = json_of(
      run_cli(dir, {"peaks", spe, "--calibrate-lines", lines, "--format", "json"}))["files"][0];
  ASSERT_TRUE(back.energy);
  EXPECT_EQ(nlohmann::json(back.energy->coefficients), fitted["calibration"]["coefficients"]);
  // A straight line asked for is one.
  const testing::Run straight =
      run_cli(dir, {"calibrate", spe, "--lines", lines, "--terms", "2", "-o", out});
  ASSERT_EQ(straight.status, 0) << straight.err;
  EXPECT_EQ(morvelt::readers::read_spectrum_file(out).energy->coefficients.size(), 2u);
  // A calibration that fails writes nothing.
  const std::string none = dir.file("none.spe");
  const testing::Run wrong = run_cli(dir, {"calibrate", spe, "--source", "Eu-152", "-o", none});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("cannot calibrate from Eu-152 lines"), std::string::npos) << wrong.err;
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace morvelt::tools
