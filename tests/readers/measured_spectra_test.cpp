// The readers on measured spectra from the shared folder. Every test skips
// itself when that folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "readers/n42_reader.h"
#include "readers/read.h"

namespace morvelt::readers {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = MORVELT_SPECTRA_DIR;

#define REQUIRE_SPECTRA()                                             \
  if (!fs::is_directory(kDir / "raw")) {                              \
    GTEST_SKIP() << "measured spectra not found at " << kDir.string() \
                 << " (set MORVELT_SPECTRA_DIR)";                     \
  }

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  EXPECT_FALSE(nocal.energy);  // all zeros in the file
  const Spectrum eu = read_spectrum_file((kDir / "raw/eu_calib_7cm.Spe").string());
  ASSERT_TRUE(eu.energy);
  EXPECT_EQ(eu.energy->coefficients, (std::vector<double>{-0.136701072876, 0.182920552715}));

  const std::string n42 = slurp((kDir / "raw/ba133_source_640s_20100317.n42").string());
  EXPECT_EQ(n42_spectrum_names(n42),
            (std::vector<std::string>{"A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4"}));
  const Spectrum b4 = read_n42(n42, "B4");
  EXPECT_EQ(b4.counts.size(), 16384u);
  EXPECT_NE(b4.counts, read_n42(n42).counts);
  ASSERT_TRUE(b4.energy);
  EXPECT_EQ(b4.energy->coefficients.size(), 3u);
}

}  // namespace
}  // namespace morvelt::readers
