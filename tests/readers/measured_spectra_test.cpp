// The readers on measured spectra from the shared folder. Every test skips
// itself when that folder is absent.
#include "support/measured_spectra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "readers/n42_reader.h"
#include "readers/read.h"
#include "support/scratch_dir.h"

namespace morvelt::readers {
namespace {

namespace fs = std::filesystem;

const fs::path spectra_dir = morvelt_test::measured_spectra_dir();

using morvelt_test::slurp;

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
  for (const fs::directory_entry& entry : fs::directory_iterator(spectra_dir / "raw")) {
    const fs::path counts = spectra_dir / (entry.path().stem().string() + ".counts");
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
  const Spectrum nocal = read_spectrum_file((spectra_dir / "raw/Cs137LowResNoCalib.spe").string());
  EXPECT_FALSE(nocal.energy);  // all zeros in the file
  const Spectrum eu = read_spectrum_file((spectra_dir / "raw/eu_calib_7cm.Spe").string());
  ASSERT_TRUE(eu.energy);
  EXPECT_EQ(eu.energy->coefficients, (std::vector<double>{-0.136701072876, 0.182920552715}));

  const std::string n42 = slurp((spectra_dir / "raw/ba133_source_640s_20100317.n42").string());
  EXPECT_EQ(n42_spectrum_names(n42),
            (std::vector<std::string>{"A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4"}));
  const Spectrum b4 = read_n42(n42, "B4");
  EXPECT_EQ(b4.counts.size(), 16384u);
  EXPECT_NE(b4.counts, read_n42(n42).counts);
  ASSERT_TRUE(b4.energy);
  EXPECT_EQ(b4.energy->coefficients.size(), 3u);
}

// The calibration choice, widths and times, as the files give them.
TEST(MeasuredSpectra, ChoiceWidthsAndTimes) {
  REQUIRE_SPECTRA();
  ReadOptions mca;
  mca.energy = EnergyChoice::mca_cal;
  const Spectrum eu = read_spectrum_file((spectra_dir / "raw/eu_calib_7cm.Spe").string(), mca);
  ASSERT_TRUE(eu.energy);
  EXPECT_EQ(eu.energy_source, "$MCA_CAL");
  EXPECT_EQ(eu.energy->coefficients, (std::vector<double>{3.397300e-1, 1.829700e-1, 5.568300e-9}));
  EXPECT_EQ(eu.live_time, 2289.0);
  EXPECT_EQ(eu.real_time, 2454.0);
  // Its $SHAPE_CAL is not FWHM in channels; the readers hand it over as
  // found and the analysis layer sets it aside.
  ASSERT_TRUE(eu.fwhm);
  EXPECT_FALSE(eu.fwhm->in_kev);

  const Spectrum cave =
      read_spectrum_file((spectra_dir / "raw/1110C NAA cave background May 2017.spe").string());
  EXPECT_EQ(cave.energy_source, "$ENER_FIT");
  ASSERT_TRUE(cave.fwhm);
  EXPECT_EQ(cave.fwhm->coefficients,
            (std::vector<double>{4.714864e+000, 1.056482e-003, -2.506160e-008}));
  EXPECT_FALSE(cave.fwhm->in_kev);

  const Spectrum a1 =
      read_spectrum_file((spectra_dir / "raw/ba133_source_640s_20100317.n42").string());
  EXPECT_EQ(a1.detector, "A1");
  EXPECT_EQ(a1.energy_source.rfind("N42 Calibration", 0), 0u) << a1.energy_source;
  EXPECT_EQ(a1.real_time, 639.92);
  EXPECT_EQ(a1.live_time, 629.17);
  ASSERT_TRUE(a1.fwhm);
  EXPECT_EQ(a1.fwhm->coefficients, (std::vector<double>{6.220468, 0.0005996688, -1.25688e-10}));
  EXPECT_FALSE(a1.fwhm->in_kev);
}

}  // namespace
}  // namespace morvelt::readers
