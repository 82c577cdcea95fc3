// The search on measured spectra from the shared folder.
// Every test skips itself when that folder is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "readers/read.h"
#include "support/measured_spectra.h"
#include "test_support.h"

namespace morvelt::tools {
namespace {

namespace fs = std::filesystem;

const fs::path spectra_dir = morvelt_test::measured_spectra_dir();

// Strong lines of the sources, found within a keV of their energies, with
// the automatic width and with the peaks' FWHM given.
TEST(MeasuredSpectra, KnownLinesAreFound) {
  REQUIRE_SPECTRA();
  struct Case {
    const char* file;
    const char* fwhm;
    std::vector<double> lines_kev;
  };
  const Case cases[] = {
      {"eu_calib_7cm.Spe", "6", {121.78, 344.28, 778.90, 964.08, 1408.01}},
      {"ba133_source_640s_20100317.n42", "7", {80.998, 276.40, 302.85, 356.01, 383.85}},
      {"1110C NAA cave background May 2017.spe", "6", {238.63, 609.31, 1460.82}},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    for (const bool automatic : {true, false}) {
      SCOPED_TRACE(std::string(c.file) + (automatic ? ", automatic width" : ", --fwhm"));
      std::vector<std::string> args = {"peaks", (spectra_dir / "raw" / c.file).string(), "--format",
                                       "json"};
      if (!automatic) args.insert(args.end(), {"--fwhm", c.fwhm});
      const testing::Run r = testing::run_cli(dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
      const nlohmann::json file = nlohmann::json::parse(r.out)["files"][0];
      for (double line : c.lines_kev) {
        double nearest = 1e300;
        for (const auto& p : file["peaks"]) {
          nearest = std::min(nearest, std::fabs(p["energy_kev"].get<double>() - line));
        }
        EXPECT_LT(nearest, 1.0) << line << " keV";
      }
    }
  }
}

TEST(MeasuredSpectra, EveryFileSearchesWithEveryWidthChoice) {
  REQUIRE_SPECTRA();
  testing::TempDir dir;
  for (const fs::directory_entry& entry : fs::directory_iterator(spectra_dir / "raw")) {
    SCOPED_TRACE(entry.path().filename().string());
    const testing::Run automatic = testing::run_cli(
        dir, {"peaks", entry.path().string(), "--all", "--plot", dir.file("plot.svg")});
    EXPECT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_NE(automatic.out.find("# width: "), std::string::npos);
    const testing::Run fixed =
        testing::run_cli(dir, {"peaks", entry.path().string(), "--fwhm", "4"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_NE(fixed.out.find("significance"), std::string::npos);
    const testing::Run calibrated =
        testing::run_cli(dir, {"peaks", entry.path().string(), "--resolution", "4,0.05,0.0002"});
    EXPECT_EQ(calibrated.status, 0) << calibrated.err;
  }
}

nlohmann::json run_json(const testing::TempDir& dir, std::vector<std::string> args,
                        int status = 0) {
  args.insert(args.end(), {"--format", "json"});
  const testing::Run r = testing::run_cli(dir, args);
  EXPECT_EQ(r.status, status) << r.err;
  return nlohmann::json::parse(r.out)["files"][0];
}

// The four NaI spectra carry an all-zero calibration: each is calibrated
// from its source's lines; Cs-137 shows one line, so its
// gain comes from that line with the offset held, and a warning says so. The spectrum written by
// `calibrate` holds the same counts, times and the fit.
TEST(MeasuredSpectra, UncalibratedNaiSpectraFromTheirSources) {
  REQUIRE_SPECTRA();
  struct Case {
    const char* file;
    const char* source;
    std::size_t matched;  // at least
  };
  const Case cases[] = {{"Ba133LowResNoCalib.spe", "Ba-133", 2},
                        {"Co60LowResNoCalib.spe", "Co-60", 2},
                        {"Th232LowResNoCalib.spe", "Th-232", 2},
                        {"Cs137LowResNoCalib.spe", "Cs-137", 1}};
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (spectra_dir / "raw" / c.file).string();
    const std::string out = dir.file("calibrated.spe");
    std::filesystem::remove(out);
    const nlohmann::json file = run_json(dir, {"peaks", path, "--source", c.source});
    const testing::Run written =
        testing::run_cli(dir, {"calibrate", path, "--source", c.source, "-o", out});
    if (c.matched == 1) {
      EXPECT_NE(file["calibration"]["warnings"].dump().find("one line matched"), std::string::npos);
    }
    EXPECT_FALSE(file.contains("error"));
    EXPECT_GE(file["calibration"]["matched"].size(), c.matched);
    for (const auto& m : file["calibration"]["matched"]) EXPECT_FALSE(m["emitter"].is_null());
    for (const auto& p : file["peaks"]) EXPECT_TRUE(p["energy_kev"].is_number());
    EXPECT_FALSE(file["limits"].empty());
    ASSERT_EQ(written.status, 0) << written.err;
    const morvelt::Spectrum in = morvelt::readers::read_spectrum_file(path);
    const morvelt::Spectrum back = morvelt::readers::read_spectrum_file(out);
    EXPECT_EQ(back.counts, in.counts);
    EXPECT_EQ(back.live_time, in.live_time);
    EXPECT_EQ(back.real_time, in.real_time);
    ASSERT_TRUE(back.energy);
    EXPECT_EQ(nlohmann::json(back.energy->coefficients), file["calibration"]["coefficients"]);
  }
}

// An N42 file holds eight detectors: calibrate writes the one --detector
// names, and an unknown one writes nothing.
TEST(MeasuredSpectra, CalibrateTakesTheDetectorNamed) {
  REQUIRE_SPECTRA();
  testing::TempDir dir;
  const std::string path = (spectra_dir / "raw" / "ba133_source_640s_20100317.n42").string();
  const std::string out = dir.file("a2.spe");
  const testing::Run r = testing::run_cli(
      dir, {"calibrate", path, "--detector", "A2", "--source", "Ba-133", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  morvelt::readers::ReadOptions a2;
  a2.detector = "A2";
  const morvelt::Spectrum in = morvelt::readers::read_spectrum_file(path, a2);
  const morvelt::Spectrum back = morvelt::readers::read_spectrum_file(out);
  EXPECT_EQ(back.counts, in.counts);
  EXPECT_NE(back.counts, morvelt::readers::read_spectrum_file(path).counts);
  EXPECT_EQ(back.live_time, in.live_time);
  const std::string none = dir.file("none.spe");
  const testing::Run unknown = testing::run_cli(
      dir, {"calibrate", path, "--detector", "Z9", "--source", "Ba-133", "-o", none});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown detector 'Z9'"), std::string::npos) << unknown.err;
  EXPECT_FALSE(std::filesystem::exists(none));
}

// Read without its own calibrations, the Eu-152 spectrum from the Eu-152
// lines: the residuals docs/lab.md states (the goal is 0.15 keV).
TEST(MeasuredSpectra, EuropiumFromItsLinesAlone) {
  REQUIRE_SPECTRA();
  testing::TempDir dir;
  const nlohmann::json file =
      run_json(dir, {"peaks", (spectra_dir / "raw" / "eu_calib_7cm.Spe").string(), "--calibration",
                     "none", "--source", "eu152"});
  const nlohmann::json& c = file["calibration"];
  EXPECT_EQ(c["matched"].size(), 13u);
  for (const auto& m : c["matched"]) {
    EXPECT_LE(std::fabs(m["residual_kev"].get<double>()), 0.35) << m;
  }
  // Limits at every line, each found, rates over the file's live time.
  ASSERT_EQ(file["limits"].size(), 13u);
  const double live = file["live_time_s"].get<double>();
  for (const auto& l : file["limits"]) {
    EXPECT_TRUE(l["found"].get<bool>()) << l["energy_kev"];
    EXPECT_EQ(l["detection_limit_cps"].get<double>(), l["detection_limit"].get<double>() / live);
  }
}

}  // namespace
}  // namespace morvelt::tools
