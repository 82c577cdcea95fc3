// One measurement in many formats (the shared folder's formats/): every
// reader must give the counts of the SPE file channel for channel, its
// energies to the precision the files keep, and its live and real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "readers/read.h"
#include "support/measured_spectra.h"

namespace morvelt::readers {
namespace {

namespace fs = std::filesystem;

const fs::path formats_dir = morvelt_test::measured_spectra_dir() / "formats";

#define REQUIRE_FORMATS()                                                            \
  if (!fs::is_directory(formats_dir)) {                                              \
    GTEST_SKIP() << "measured spectra in many formats not found at " << formats_dir; \
  }

// The count of a channel by its number, zero outside the spectrum.
double count_at(const Spectrum& s, std::int64_t channel) {
  const std::int64_t i = channel - s.first_channel;
  return i >= 0 && i < static_cast<std::int64_t>(s.counts.size())
             ? s.counts[static_cast<std::size_t>(i)]
             : 0.0;
}

void expect_same_measurement(const Spectrum& reference, const Spectrum& s) {
  const std::int64_t low = std::min(reference.first_channel, s.first_channel);
  const std::int64_t high =
      std::max(reference.first_channel + static_cast<std::int64_t>(reference.counts.size()),
               s.first_channel + static_cast<std::int64_t>(s.counts.size()));
  int differ = 0;
  for (std::int64_t c = low; c < high; ++c) {
    if (count_at(reference, c) != count_at(s, c) && ++differ <= 5) {
      ADD_FAILURE() << "channel " << c << ": " << count_at(s, c) << " where the SPE file has "
                    << count_at(reference, c);
    }
  }
  EXPECT_EQ(differ, 0);
  // Energies agree to the precision of the least precise file (a few
  // digits in SPE, float32 in the binary formats): 1 eV.
  ASSERT_TRUE(s.energy) << s.format;
  for (const double channel :
       {1.0, 100.0, 1000.0, static_cast<double>(reference.counts.size() - 1)}) {
    EXPECT_NEAR(s.energy->energy(channel), reference.energy->energy(channel), 1e-3)
        << "channel " << channel << ", " << s.energy_source;
  }
  // Times as precise as each file keeps them: CHN in ticks of 20 ms, the
  // others to float32 at least.
  const double tick = s.format == "chn" ? 0.02 : 0.0;
  for (const auto& [time, expected] :
       {std::pair{s.live_time, reference.live_time}, std::pair{s.real_time, reference.real_time}}) {
    if (!time) continue;  // the two-column text keeps none
    ASSERT_TRUE(expected);
    EXPECT_NEAR(*time, *expected, std::max(tick, 1e-6 * *expected));
  }
}

TEST(FormatsAgree, EveryFormatOfAMeasurementGivesTheSameSpectrum) {
  REQUIRE_FORMATS();
  struct Case {
    const char* stem;
    std::vector<const char*> formats;
  };
  const Case cases[] = {
      {"HalfMoonBay", {"cnf", "spc", "csv", "txt", "pcf", "n42", "chn"}},
      {"Alcatraz14", {"spc", "chn", "csv", "txt", "pcf", "n42"}},
  };
  const std::vector<std::string> timed = {"cnf", "spc", "pcf", "n42", "chn"};
  for (const Case& c : cases) {
    const Spectrum reference =
        read_spectrum_file((formats_dir / (std::string(c.stem) + ".spe")).string());
    ASSERT_TRUE(reference.energy);
    ASSERT_TRUE(reference.live_time && reference.real_time);
    for (const char* format : c.formats) {
      const fs::path path = formats_dir / (std::string(c.stem) + "." + format);
      SCOPED_TRACE(path.filename().string());
      const Spectrum s = read_spectrum_file(path.string());
      expect_same_measurement(reference, s);
      if (std::find(timed.begin(), timed.end(), format) != timed.end()) {
        EXPECT_TRUE(s.live_time && s.real_time);
      }
      for (const std::string& w : s.warnings) ADD_FAILURE() << "warning: " << w;
    }
  }
}

TEST(FormatsAgree, IecFile) {
  REQUIRE_FORMATS();
  const Spectrum s = read_spectrum_file((formats_dir / "hpge_dummy_test_01.iec").string());
  EXPECT_EQ(s.format, "iec");
  ASSERT_EQ(s.counts.size(), 2048u);
  EXPECT_EQ(s.first_channel, 0);
  EXPECT_EQ((std::vector<double>(s.counts.begin(), s.counts.begin() + 6)),
            (std::vector<double>{40680, 41390, 41100, 40900, 41720, 41790}));
  EXPECT_EQ(s.counts[2040], 2.0);
  EXPECT_EQ(s.live_time, 3564.0);
  EXPECT_EQ(s.real_time, 3600.0);
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (std::vector<double>{-1.55656e-2, 0.8, -2.97939e-8}));
  EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
}

// Its calibrations are all zeros: no energies, and no warning either.
TEST(FormatsAgree, SpeWithoutACalibration) {
  REQUIRE_FORMATS();
  const Spectrum s = read_spectrum_file((formats_dir / "digibase_5min_30_1.spe").string());
  EXPECT_EQ(s.counts.size(), 1024u);
  EXPECT_FALSE(s.energy);
  EXPECT_EQ(s.live_time, 296.0);
  EXPECT_EQ(s.real_time, 300.0);
}

}  // namespace
}  // namespace morvelt::readers
