// An SPE file written from a spectrum reads back, through the project's own
// SPE reader, to the same counts, times and calibrations, bit for bit.
#include "writers/spe_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "readers/read.h"
#include "support/measured_spectra.h"

namespace {

using morvelt::Spectrum;
using morvelt::readers::EnergyChoice;
using morvelt::writers::spe_text;

Spectrum read_back(const std::string& text, EnergyChoice choice = EnergyChoice::automatic) {
  morvelt::readers::ReadOptions options;
  options.energy = choice;
  return morvelt::readers::read_spectrum(text, "written.spe", options);
}

// The start time as SPE holds it: without a zone.
std::string without_zone(const std::string& iso) {
  return iso.substr(0, std::min(iso.size(), iso.find_first_of("Z+-", 19)));
}

// What SPE holds of a spectrum, compared exactly.
void expect_same(const Spectrum& written, const Spectrum& back) {
  EXPECT_EQ(back.format, "spe");
  EXPECT_EQ(back.start_time, without_zone(written.start_time));
  EXPECT_EQ(back.counts, written.counts);
  EXPECT_EQ(back.first_channel, written.first_channel);
  EXPECT_EQ(back.live_time, written.live_time);
  EXPECT_EQ(back.real_time, written.real_time);
  ASSERT_EQ(back.energy.has_value(), written.energy.has_value());
  if (written.energy) {
    EXPECT_EQ(back.energy->coefficients, written.energy->coefficients);
  }
  const bool channel_width = written.fwhm && !written.fwhm->in_kev;
  ASSERT_EQ(back.fwhm.has_value(), channel_width);
  if (channel_width) {
    EXPECT_EQ(back.fwhm->coefficients, written.fwhm->coefficients);
  }
  EXPECT_TRUE(back.warnings.empty()) << (back.warnings.empty() ? "" : back.warnings.front());
}

Spectrum fixture() {
  Spectrum s;
  // Whole counts, one that is not, one past 2^53's digits and a zero.
  s.counts = {0.0, 12.0, 2.5, 1e17, 7.0, 0.1};
  s.first_channel = 3;
  s.live_time = 299.875;
  s.real_time = 310.0;
  s.energy = morvelt::EnergyCalibration{{0.1 + 0.2, 0.182920552715}};
  s.fwhm = morvelt::FwhmCalibration{{1.25, 0.001}, false};
  s.start_time = "2018-09-13T08:39:08";
  return s;
}

TEST(SpeWriter, ReadsBackTheSameUnderEveryCalibrationChoice) {
  Spectrum straight = fixture();
  Spectrum quadratic = fixture();
  quadratic.energy->coefficients.push_back(5.568300e-9);
  Spectrum bare = fixture();
  bare.energy.reset();
  bare.fwhm.reset();
  bare.live_time.reset();
  bare.real_time.reset();
  bare.start_time.clear();
  for (const Spectrum* s : {&straight, &quadratic, &bare}) {
    SCOPED_TRACE(s->energy ? std::to_string(s->energy->coefficients.size()) + " terms" : "bare");
    const morvelt::writers::SpeText t = spe_text(*s, {"a test"});
    EXPECT_TRUE(t.left_out.empty());
    expect_same(*s, read_back(t.text));
    // $MCA_CAL always holds the calibration; $ENER_FIT, two numbers, only a
    // straight line.
    if (s->energy) {
      EXPECT_EQ(read_back(t.text, EnergyChoice::mca_cal).energy->coefficients,
                s->energy->coefficients);
      EXPECT_EQ(read_back(t.text, EnergyChoice::ener_fit).energy.has_value(), s == &straight);
    }
    EXPECT_EQ(t.text.find("$DATE_MEA:\n09/13/2018 08:39:08\n") != std::string::npos, s != &bare);
  }
}

TEST(SpeWriter, SaysWhatItCannotHoldAndKeepsToOneLineOfText) {
  Spectrum kev_width = fixture();
  kev_width.fwhm->in_kev = true;
  Spectrum lone_time = fixture();
  lone_time.real_time.reset();
  Spectrum zoned = fixture();
  zoned.start_time = "2010-04-17T17:33:19.409Z";
  Spectrum no_date = fixture();
  no_date.start_time = "17 April 2010";
  struct Case {
    const char* name;
    const Spectrum* spectrum;
    const char* left_out;
  };
  for (const Case& c : {Case{"a width in keV", &kev_width, "width calibration"},
                        Case{"a live time alone", &lone_time, "$MEAS_TIM"},
                        Case{"a start time's zone", &zoned, "zone (Z)"},
                        Case{"a start time of another form", &no_date, "ISO 8601"}}) {
    SCOPED_TRACE(c.name);
    const morvelt::writers::SpeText t = spe_text(*c.spectrum, {});
    ASSERT_EQ(t.left_out.size(), 1u);
    EXPECT_NE(t.left_out[0].find(c.left_out), std::string::npos) << t.left_out[0];
    const Spectrum back = read_back(t.text);
    EXPECT_EQ(back.counts, c.spectrum->counts);
    EXPECT_TRUE(back.warnings.empty());
  }
  EXPECT_FALSE(read_back(spe_text(kev_width, {}).text).fwhm);
  EXPECT_FALSE(read_back(spe_text(lone_time, {}).text).live_time);
  // The fraction of a second is kept, the zone is not.
  EXPECT_NE(spe_text(zoned, {}).text.find("$DATE_MEA:\n04/17/2010 17:33:19.409\n"),
            std::string::npos);
  EXPECT_EQ(read_back(spe_text(zoned, {}).text).start_time, "2010-04-17T17:33:19.409");
  EXPECT_TRUE(read_back(spe_text(no_date, {}).text).start_time.empty());
  // A name with a line break would otherwise start a section of its own.
  const std::string text = spe_text(fixture(), {"x\n$DATA:\n0 0\n9"}).text;
  EXPECT_NE(text.find("$SPEC_ID:\nx $DATA: 0 0 9\n$DATE_MEA:\n"), std::string::npos);
  expect_same(fixture(), read_back(text));
}

TEST(SpeWriter, RefusesWhatSpeCannotHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> counts;
    int first_channel;
    const char* message;
  };
  const Case cases[] = {
      {"no counts", {}, 0, "no counts"},
      {"a negative count", {1, -1}, 0, "channel 1:"},
      {"a count that is no number", {1, 2, nan}, 5, "channel 7:"},
      {"an infinite count", {std::numeric_limits<double>::infinity()}, 0, "channel 0:"},
      {"a negative first channel", {1}, -1, "first channel is -1"},
      {"past the last int", {1, 2}, std::numeric_limits<int>::max(), "past 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spectrum s;
    s.counts = c.counts;
    s.first_channel = c.first_channel;
    try {
      (void)spe_text(s, {});
      ADD_FAILURE() << "written";
    } catch (const morvelt::writers::WriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Every measured spectrum, whatever its format, written as SPE and read back.
TEST(SpeWriter, MeasuredSpectraReadBackTheSame) {
  REQUIRE_SPECTRA();
  namespace fs = std::filesystem;
  int files = 0;
  for (const char* folder : {"raw", "formats"}) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(morvelt_test::measured_spectra_dir() / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
      SCOPED_TRACE(entry.path().filename().string());
      const Spectrum s = morvelt::readers::read_spectrum_file(entry.path().string());
      const morvelt::writers::SpeText t = spe_text(s, {entry.path().filename().string()});
      expect_same(s, read_back(t.text));
      ++files;
    }
  }
  EXPECT_GE(files, 20);
}

}  // namespace
