// The measurement's start time, as each format spells it, read into one ISO
// 8601 form: the spellings the measured files use, and text that is no date.
#include "readers/start_time.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "readers/read.h"
#include "support/measured_spectra.h"

namespace {

using morvelt::readers::start_time_from_chn;
using morvelt::readers::start_time_from_iso;
using morvelt::readers::start_time_from_us_date;

TEST(StartTime, EachSpellingOrNothing) {
  const struct {
    const char* text;
    bool iso;          // xs:dateTime, else mm/dd/yyyy
    const char* read;  // "": not a date and time
  } cases[] = {
      {"09/13/2018 08:39:08", false, "2018-09-13T08:39:08"},
      {" 9/7/2012 13:41:07.0 ", false, "2012-09-07T13:41:07.0"},
      {"01/12/2014 3:12:28 PM", false, "2014-01-12T15:12:28"},
      {"01/12/2014 12:05:00 am", false, "2014-01-12T00:05:00"},
      {"02/29/2016 00:00:00", false, "2016-02-29T00:00:00"},
      {"02/29/2015 00:00:00", false, ""},
      {"13/01/2014 10:00:00", false, ""},
      {"01/12/14 10:00:00", false, ""},
      {"01/12/2014", false, ""},
      {"01/12/2014 24:00:00", false, ""},
      {"01/12/2014 13:00:00 PM", false, ""},
      {"01/12/2014 10:00:00 trailing", false, ""},
      {"", false, ""},
      {"2012-09-17T13:41:07.0", true, "2012-09-17T13:41:07.0"},
      {"2010-04-17T17:33:19.409Z", true, "2010-04-17T17:33:19.409Z"},
      {"2014-01-12T3:12:28 PM", true, "2014-01-12T15:12:28"},
      {"2014-01-12T03:12:28+0100", true, "2014-01-12T03:12:28+01:00"},
      {"2014-01-12T03:12:28-05:30", true, "2014-01-12T03:12:28-05:30"},
      {"2014-01-12", true, ""},
      {"2014-1-12T03:12:28", true, ""},
      {"2014-01-12T03:12:28+25:00", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = c.iso ? start_time_from_iso(c.text) : start_time_from_us_date(c.text);
    EXPECT_EQ(read.value_or(""), c.read);
  }
  EXPECT_EQ(start_time_from_chn("17Sep121", "1341", "07").value_or(""), "2012-09-17T13:41:07");
  EXPECT_EQ(start_time_from_chn("01jan990", "0000", "00").value_or(""), "1999-01-01T00:00:00");
  EXPECT_FALSE(start_time_from_chn("17Spt121", "1341", "07"));
  EXPECT_FALSE(start_time_from_chn("31Apr121", "1341", "07"));
  EXPECT_FALSE(start_time_from_chn(std::string_view("\0\0\0\0\0\0\0\0", 8), "1341", "07"));
}

// A $DATE_MEA that is no date is left out with a warning; the rest is read.
TEST(StartTime, SpeDateThatIsNoDateWarns) {
  const morvelt::Spectrum s =
      morvelt::readers::read_spectrum("$DATE_MEA:\nyesterday\n$DATA:\n0 1\n5\n6\n", "x.spe");
  EXPECT_TRUE(s.start_time.empty());
  ASSERT_EQ(s.warnings.size(), 1U);
  EXPECT_NE(s.warnings[0].find("$DATE_MEA 'yesterday'"), std::string::npos) << s.warnings[0];
  EXPECT_EQ(s.counts.size(), 2U);
}

// One measurement in several formats: every format that carries the start
// gives the same one (each keeping the fraction of a second it writes).
TEST(StartTime, OneMeasurementInEveryFormatThatCarriesIt) {
  REQUIRE_SPECTRA();
  const struct {
    const char* file;
    const char* start;
  } cases[] = {
      {"formats/Alcatraz14.spe", "2012-09-17T13:41:07.0"},
      {"formats/Alcatraz14.n42", "2012-09-17T13:41:07.0"},
      {"formats/Alcatraz14.chn", "2012-09-17T13:41:07"},
      {"formats/HalfMoonBay.spe", "2014-01-12T15:12:28"},
      {"formats/HalfMoonBay.n42", "2014-01-12T15:12:28"},
      {"formats/HalfMoonBay.chn", "2014-01-12T15:12:28"},
      {"raw/ba133_source_640s_20100317.n42", "2010-04-17T17:33:19.409Z"},
      {"raw/eu_calib_7cm.Spe", "2018-09-13T08:39:08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const morvelt::Spectrum s = morvelt::readers::read_spectrum_file(
        (morvelt_test::measured_spectra_dir() / c.file).string());
    EXPECT_EQ(s.start_time, c.start);
  }
}

}  // namespace
