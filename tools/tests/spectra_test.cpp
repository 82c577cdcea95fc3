// The readers and the search on measured spectra from the shared folder.
// Every test skips itself when that folder is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "readers/detect.h"
#include "readers/n42_reader.h"
#include "test_support.h"

namespace morvelt::tools {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = MORVELT_SPECTRA_DIR;

#define REQUIRE_SPECTRA()                                             \
  if (!fs::is_directory(kDir / "raw")) {                              \
    GTEST_SKIP() << "measured spectra not found at " << kDir.string() \
                 << " (set MORVELT_SPECTRA_DIR)";                     \
  }

std::vector<double> counts_file(const fs::path& path) {
  std::ifstream in(path);
  std::vector<double> counts;
  double v = 0.0;
  while (in >> v) counts.push_back(v);
  return counts;
}

// Every raw file with a .counts sibling: SPE files in full, N42 files for
// their first detector.
TEST(MeasuredSpectra, ReadersGiveTheConvertedCounts) {
  REQUIRE_SPECTRA();
  int compared = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kDir / "raw")) {
    const fs::path counts = kDir / (entry.path().stem().string() + ".counts");
    if (!fs::exists(counts)) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Spectrum s = read_spectrum_file(entry.path().string());
    const std::string ext = entry.path().extension().string();
    EXPECT_EQ(s.format, ext == ".n42" ? "n42" : "spe");
    EXPECT_EQ(s.counts, counts_file(counts));
    EXPECT_EQ(s.first_channel, 0);
    ++compared;
  }
  EXPECT_GE(compared, 12);
}

TEST(MeasuredSpectra, CalibrationsAndDetectors) {
  REQUIRE_SPECTRA();
  const Spectrum nocal = read_spectrum_file((kDir / "raw/Cs137LowResNoCalib.spe").string());
  EXPECT_FALSE(nocal.calibration);  // all zeros in the file
  const Spectrum eu = read_spectrum_file((kDir / "raw/eu_calib_7cm.Spe").string());
  ASSERT_TRUE(eu.calibration);
  EXPECT_EQ(eu.calibration->coefficients, (std::vector<double>{-0.136701072876, 0.182920552715}));

  const std::string n42 = testing::slurp((kDir / "raw/ba133_source_640s_20100317.n42").string());
  EXPECT_EQ(n42_spectrum_names(n42),
            (std::vector<std::string>{"A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4"}));
  const Spectrum b4 = read_n42(n42, "B4");
  EXPECT_EQ(b4.counts.size(), 16384u);
  EXPECT_NE(b4.counts, read_n42(n42).counts);
  ASSERT_TRUE(b4.calibration);
  EXPECT_EQ(b4.calibration->coefficients.size(), 3u);
}

// Strong lines of the sources, found within a keV of their energies.
TEST(MeasuredSpectra, KnownLinesAreFound) {
  REQUIRE_SPECTRA();
  struct Case {
    const char* file;
    const char* fwhm;
    std::vector<double> lines_kev;
  };
  const Case cases[] = {
      {"eu_calib_7cm.Spe", "8", {121.78, 344.28, 778.90, 964.08, 1408.01}},
      {"ba133_source_640s_20100317.n42", "7", {80.998, 276.40, 302.85, 356.01, 383.85}},
      {"1110C NAA cave background May 2017.spe", "8", {238.63, 609.31, 1460.82}},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const testing::Run r = testing::run_cli(
        dir, {"peaks", (kDir / "raw" / c.file).string(), "--fwhm", c.fwhm, "--format", "json"});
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

TEST(MeasuredSpectra, EveryFileSearchesWithBothSearches) {
  REQUIRE_SPECTRA();
  testing::TempDir dir;
  for (const fs::directory_entry& entry : fs::directory_iterator(kDir / "raw")) {
    SCOPED_TRACE(entry.path().filename().string());
    const testing::Run fixed = testing::run_cli(
        dir, {"peaks", entry.path().string(), "--fwhm", "6", "--plot", dir.file("plot.svg")});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_NE(fixed.out.find("significance"), std::string::npos);
    const testing::Run calibrated =
        testing::run_cli(dir, {"peaks", entry.path().string(), "--resolution", "4,0.05,0.0002"});
    EXPECT_EQ(calibrated.status, 0) << calibrated.err;
  }
}

}  // namespace
}  // namespace morvelt::tools
