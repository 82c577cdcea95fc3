// The search on measured spectra from the shared folder.
// Every test skips itself when that folder is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace morvelt::tools
