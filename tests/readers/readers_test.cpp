#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reader_fixtures.h"
#include "readers/chn_reader.h"
#include "readers/n42_reader.h"
#include "readers/read.h"
#include "readers/spe_reader.h"
#include "readers/text_reader.h"

namespace morvelt::readers {
namespace {

using Counts = std::vector<double>;

TEST(TextReader, OneColumnWithCommentsAndCrlf) {
  const Spectrum s = read_text("# exported\r\n5\r\n\r\n7 # a comment\r\n 0.5\r\n");
  EXPECT_EQ(s.counts, (Counts{5, 7, 0.5}));
  EXPECT_EQ(s.first_channel, 0);
  EXPECT_FALSE(s.energy);
}

TEST(TextReader, TwoColumnsCommaOrSpaceWithHeader) {
  const Spectrum comma = read_text("channel,count\n1,10\n2, 20\n3 ,30\n");
  EXPECT_EQ(comma.counts, (Counts{10, 20, 30}));
  EXPECT_EQ(comma.first_channel, 1);
  const Spectrum space = read_text("0\t4\n1  5\n");
  EXPECT_EQ(space.counts, (Counts{4, 5}));
  EXPECT_EQ(space.first_channel, 0);
}

// Windows editors start files with a byte-order mark; old Macs end lines
// with a lone CR. Neither may shift or lose a count.
TEST(TextReader, ByteOrderMarkAndEveryLineEnd) {
  struct Case {
    const char* content;
    Counts counts;
    int first_channel;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "5\n7\n",
       {5, 7},
       0},
      {"\xEF\xBB\xBF"
       "channel,count\r\n3,5\r\n4,7\r\n",
       {5, 7},
       3},
      {"5\r7\r\r9", {5, 7, 9}, 0},
      {"5\r\n7\n9\r", {5, 7, 9}, 0},
      {"# energy_calibration_kev: 0 1\r5\r", {5}, 0},
  };
  for (const Case& c : cases) {
    const Spectrum s = read_text(c.content);
    EXPECT_EQ(s.counts, c.counts) << c.content;
    EXPECT_EQ(s.first_channel, c.first_channel) << c.content;
  }
  EXPECT_TRUE(read_text("# energy_calibration_kev: 0 1\r5\r").energy);
}

std::string utf16(std::string_view ascii, bool little_endian, bool mark) {
  std::string out = mark ? (little_endian ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char c : ascii) {
    out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST(TextFormats, Utf16AndBinaryAreRefusedByName) {
  const std::string text = "1\n2\n3\n";
  const std::string spe = "$DATA:\n0 1\n1\n2\n";
  for (const std::string& content :
       {utf16(text, true, true), utf16(text, false, true), utf16(text, true, false),
        utf16(spe, true, true), utf16(spe, false, false)}) {
    const std::string e = error_of([&] { read_spectrum(content, "a.txt"); });
    EXPECT_NE(e.find("UTF-16 text is not supported"), std::string::npos) << e;
  }
  EXPECT_NE(error_of([&] { read_text(std::string("1\n\0\n", 4)); }).find("byte 2: a NUL byte"),
            std::string::npos);
  EXPECT_NE(error_of([&] {
              read_text(
                  std::string("\xEF\xBB\xBF"
                              "1\0",
                              5));
            }).find("byte 4: a NUL byte"),
            std::string::npos);
}

TEST(TextReader, WarningsAreCapped) {
  std::string content = "1\n";
  for (int i = 0; i < 1000; ++i) content += "# energy_calibration_kev: 0 x\n";
  const Spectrum s = read_text(content);
  ASSERT_EQ(s.warnings.size(), max_warnings + 1);
  EXPECT_EQ(s.warnings.back(), "further warnings not shown");
}

TEST(TextReader, CalibrationComment) {
  const Spectrum s = read_text("# energy_calibration_kev: 1.5 0.5\n1\n2\n");
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{1.5, 0.5}));
  const Spectrum zero = read_text("# energy_calibration_kev: 0 0\n1\n");
  EXPECT_FALSE(zero.energy);
  const Spectrum bad = read_text("1\n# energy_calibration_kev: 0 x\n");
  EXPECT_FALSE(bad.energy);
  ASSERT_EQ(bad.warnings.size(), 1u);
  EXPECT_NE(bad.warnings[0].find("line 2"), std::string::npos);
}

TEST(TextReader, ErrorsNameTheLine) {
  struct Case {
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {"", "file is empty"},
      {"# only a comment\n\n", "no counts found"},
      {"1\n2\nx3\n", "line 3: 'x3' is not a number"},
      {"1\nnan\n", "line 2: count 'nan' is not finite"},
      {"1\n-inf\n", "line 2: count '-inf' is not finite"},
      {"4\n-1\n", "line 2: count '-1' is negative"},
      {"1e400\n", "line 1: count '1e400' is out of range"},
      {"1\n2 3\n", "line 2: expected 1 value as on the first data line, found 2"},
      {"1 2 3\n", "line 1: expected one count or a channel and a count, found 3 values"},
      {"0 1\n2 1\n", "line 2: channel 2 where 1 was expected"},
      {"1.5 1\n", "line 1: channel '1.5' is not a whole number"},
      {"3000000000 1\n", "line 1: channel '3000000000' is not a whole number"},
      {"1\r2\rx\r", "line 3: 'x' is not a number"},
      {"1\r\n\r\n2\rx", "line 4: 'x' is not a number"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(error_of([&] { read_text(c.content); }).find(c.message), std::string::npos)
        << "input: " << c.content << "\nerror: " << error_of([&] { read_text(c.content); });
  }
}

const char* spe_text =
    "$SPEC_ID:\r\nsample\r\n$DATA:\r\n10 14\r\n       1\r\n       2\r\n3 4\r\n5\r\n"
    "$ROI:\r\n0\r\n$ENER_FIT:\r\n0.5 0.25\r\n$MCA_CAL:\r\n3\r\n1.0E+000 2.0E-001 1.0E-006 keV\r\n";

TEST(SpeReader, DataAndEnergyFit) {
  const Spectrum s = read_spe(spe_text);
  EXPECT_EQ(s.counts, (Counts{1, 2, 3, 4, 5}));
  EXPECT_EQ(s.first_channel, 10);
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{0.5, 0.25}));
  EXPECT_TRUE(s.warnings.empty());
}

TEST(SpeReader, McaCalWhenEnergyFitIsZero) {
  const Spectrum s =
      read_spe("$DATA:\n0 1\n1\n2\n$ENER_FIT:\n0.000000 0.000000\n$MCA_CAL:\n3\n1 0.2 1e-6 keV\n");
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{1, 0.2, 1e-6}));
  const Spectrum none =
      read_spe("$DATA:\n0 1\n1\n2\n$ENER_FIT:\n0 0\n$MCA_CAL:\n3\n0.0E+000 0.0E+000 0.0E+000\n");
  EXPECT_FALSE(none.energy);
}

// Neither section is always the right one: the caller chooses, and the
// spectrum says which one it holds.
TEST(SpeReader, CalibrationChoice) {
  struct Case {
    EnergyChoice choice;
    const char* content;
    Counts coefficients;  // empty: no energy calibration
    const char* source;
    const char* warning;  // nullptr: none
  };
  const char* only_mca = "$DATA:\n0 1\n1\n2\n$MCA_CAL:\n2\n1 0.5\n";
  const char* zero_fit = "$DATA:\n0 1\n1\n2\n$ENER_FIT:\n0 0\n$MCA_CAL:\n2\n1 0.5\n";
  const Case cases[] = {
      {EnergyChoice::automatic, spe_text, {0.5, 0.25}, "$ENER_FIT", nullptr},
      {EnergyChoice::ener_fit, spe_text, {0.5, 0.25}, "$ENER_FIT", nullptr},
      {EnergyChoice::mca_cal, spe_text, {1, 0.2, 1e-6}, "$MCA_CAL", nullptr},
      {EnergyChoice::none, spe_text, {}, "", nullptr},
      {EnergyChoice::automatic, zero_fit, {1, 0.5}, "$MCA_CAL", nullptr},
      {EnergyChoice::ener_fit, zero_fit, {}, "", "ignoring $ENER_FIT: not a usable calibration"},
      {EnergyChoice::ener_fit, only_mca, {}, "", "no $ENER_FIT section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(energy_choice_name(c.choice)) + " on " + c.content);
    ReadOptions options;
    options.energy = c.choice;
    const Spectrum s = read_spectrum(c.content, "a.spe", options);
    EXPECT_EQ(s.energy ? s.energy->coefficients : Counts{}, c.coefficients);
    EXPECT_EQ(s.energy_source, c.source);
    if (c.warning) {
      ASSERT_EQ(s.warnings.size(), 1u);
      EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
    } else {
      EXPECT_TRUE(s.warnings.empty());
    }
  }
  for (const char* name : {"auto", "ener_fit", "mca_cal", "none"}) {
    ASSERT_TRUE(parse_energy_choice(name));
    EXPECT_STREQ(energy_choice_name(*parse_energy_choice(name)), name);
  }
  EXPECT_FALSE(parse_energy_choice("MCA_CAL"));
}

TEST(SpeReader, WidthCalibrationAndTimes) {
  const Spectrum s = read_spe(
      "$MEAS_TIM:\n437817 437903\n$DATA:\n0 15\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n"
      "$SHAPE_CAL:\n3\n4.714864E+000 1.056482E-003 -2.506160E-008\n");
  ASSERT_TRUE(s.fwhm);
  EXPECT_EQ(s.fwhm->coefficients, (Counts{4.714864, 1.056482e-3, -2.506160e-8}));
  EXPECT_FALSE(s.fwhm->in_kev);
  EXPECT_EQ(s.live_time, 437817.0);
  EXPECT_EQ(s.real_time, 437903.0);
  // All zeros is "not calibrated"; a time line of one number is a warning.
  const Spectrum bare = read_spe("$MEAS_TIM:\n600\n$DATA:\n0 0\n1\n$SHAPE_CAL:\n3\n0 0 0\n");
  EXPECT_FALSE(bare.fwhm);
  EXPECT_FALSE(bare.live_time);
  ASSERT_EQ(bare.warnings.size(), 1u);
  EXPECT_NE(bare.warnings[0].find("line 2: ignoring $MEAS_TIM"), std::string::npos);
  // Some files give something else under the name (here 44,939 channels at
  // channel 100): handed over as found, for the analysis layer to judge.
  std::string counts = "$DATA:\n0 16383\n";
  for (int i = 0; i < 16384; ++i) counts += "1\n";
  const Spectrum other = read_spe(counts + "$SHAPE_CAL:\n3\n0.0848 -2.0098 4.514\n");
  ASSERT_TRUE(other.fwhm);
  EXPECT_EQ(other.fwhm->coefficients, (Counts{0.0848, -2.0098, 4.514}));
  EXPECT_TRUE(other.warnings.empty());
}

TEST(SpeReader, ByteOrderMarkAndLoneCarriageReturns) {
  const Spectrum s = read_spe("\xEF\xBB\xBF$DATA:\r0 2\r1\r2 3\r$ENER_FIT:\r0 1\r");
  EXPECT_EQ(s.counts, (Counts{1, 2, 3}));
  EXPECT_EQ(s.energy_source, "$ENER_FIT");
}

TEST(SpeReader, MalformedCalibrationIsAWarningNotAnError) {
  const Spectrum s = read_spe("$DATA:\n0 1\n1\n2\n$MCA_CAL:\nthree\n1 2 3\n");
  EXPECT_FALSE(s.energy);
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_NE(s.warnings[0].find("$MCA_CAL"), std::string::npos);
}

TEST(SpeReader, Errors) {
  struct Case {
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {"$SPEC_ID:\nx\n", "no $DATA section"},
      {"$DATA:\n0 1\n1\ninf\n", "line 4: count 'inf' is not finite"},
      {"$DATA:\n0 3000000000\n1\n", "more than 16777216"},
      {"$DATA:\n5 2\n1\n", "channel range 5 to 2 is not valid"},
      {"$DATA:\nzero four\n", "expected the first and last channel"},
      {"$DATA:\n$ROI:\n", "is not followed by the first and last channel"},
  };
  for (const Case& c : cases) {
    const std::string e = error_of([&] { read_spe(c.content); });
    EXPECT_NE(e.find(c.message), std::string::npos) << c.content << "\nerror: " << e;
  }
}

TEST(ChnReader, CountsOffsetAndQuadraticCalibration) {
  const std::string bytes = chn_bytes({0, 7, 4000000000u, 3}, 2, -102, {1.5f, 0.25f, 1e-6f});
  const Spectrum s = read_chn(bytes);
  EXPECT_EQ(s.counts, (Counts{0, 7, 4000000000.0, 3}));
  EXPECT_EQ(s.first_channel, 2);
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{static_cast<double>(1.5f), static_cast<double>(0.25f),
                                            static_cast<double>(1e-6f)}));
  EXPECT_EQ(s.energy_source, "CHN trailer");
}

TEST(ChnReader, RealAndLiveTimeInTicksOf20ms) {
  std::string bytes = chn_bytes({1, 2});
  put_u32(bytes, 8, 31996);   // real
  put_u32(bytes, 12, 31458);  // live
  const Spectrum s = read_chn(bytes);
  EXPECT_EQ(s.real_time, 639.92);
  EXPECT_EQ(s.live_time, 629.16);
}

TEST(ChnReader, LinearTrailerAndMissingTrailer) {
  const Spectrum linear = read_chn(chn_bytes({1, 2}, 0, -101, {0.0f, 0.5f, 99.0f}));
  ASSERT_TRUE(linear.energy);
  EXPECT_EQ(linear.energy->coefficients, (Counts{0.0, 0.5}));
  const Spectrum bare = read_chn(chn_bytes({1, 2}));
  EXPECT_FALSE(bare.energy);
  // A trailer cut short is not read.
  std::string cut = chn_bytes({1, 2}, 0, -102, {0.0f, 0.5f, 0.0f});
  cut.resize(32 + 8 + 10);
  EXPECT_FALSE(read_chn(cut).energy);
}

TEST(ChnReader, TruncatedOrForeignBytes) {
  EXPECT_NE(
      error_of([&] { read_chn(std::string("\xff\xff\x01", 3)); }).find("truncated CHN header"),
      std::string::npos);
  std::string foreign = chn_bytes({1});
  foreign[0] = 'x';
  EXPECT_NE(error_of([&] { read_chn(foreign); }).find("not a CHN file"), std::string::npos);
  EXPECT_NE(error_of([&] { read_chn(chn_bytes({})); }).find("no channels"), std::string::npos);
}

const char* n42_2006 = R"(<?xml version="1.0"?>
<N42InstrumentData xmlns="http://physics.nist.gov/N42/2006/N42">
<Measurement><DetectorData><DetectorMeasurement><SpectrumMeasurement>
<Spectrum Detector="A1"><Calibration Type="Energy"><Equation Model="Polynomial">
<Coefficients>0.5 0.25 0</Coefficients></Equation></Calibration>
<ChannelData Compression="CountedZeroes"> 0 3 5 6 0 1 7 </ChannelData></Spectrum>
<Spectrum Detector="B1"><ChannelData>1 2
3</ChannelData></Spectrum>
</SpectrumMeasurement></DetectorMeasurement></DetectorData></Measurement>
</N42InstrumentData>)";

const char* n42_2011 = R"(<?xml version="1.0"?>
<RadInstrumentData xmlns="http://physics.nist.gov/N42/2011/N42">
<RadDetectorInformation id="Det1"/>
<EnergyCalibration id="EC1"><CoefficientValues>0 2 0</CoefficientValues></EnergyCalibration>
<RadMeasurement id="M1">
<Spectrum id="S1" radDetectorInformationReference="Det1" energyCalibrationReference="EC1">
<ChannelData compressionCode="CountedZeroes">9 0 2 1</ChannelData></Spectrum>
<Spectrum id="S2"><ChannelData>4 4</ChannelData></Spectrum>
</RadMeasurement></RadInstrumentData>)";

TEST(N42Reader, CountedZeroesAndDetectors) {
  const Spectrum a1 = read_n42(n42_2006);
  EXPECT_EQ(a1.detector, "A1");
  EXPECT_EQ(a1.counts, (Counts{0, 0, 0, 5, 6, 0, 7}));
  ASSERT_TRUE(a1.energy);
  EXPECT_EQ(a1.energy->coefficients, (Counts{0.5, 0.25, 0}));
  const Spectrum b1 = read_n42(n42_2006, "B1");
  EXPECT_EQ(b1.counts, (Counts{1, 2, 3}));
  EXPECT_FALSE(b1.energy);
  EXPECT_EQ(n42_spectrum_names(n42_2006), (std::vector<std::string>{"A1", "B1"}));
}

TEST(N42Reader, Layout2011ByDetectorOrId) {
  const Spectrum s = read_n42(n42_2011);
  EXPECT_EQ(s.detector, "Det1");
  EXPECT_EQ(s.counts, (Counts{9, 0, 0, 1}));
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{0, 2, 0}));
  EXPECT_EQ(read_n42(n42_2011, "S1").counts, s.counts);
  EXPECT_EQ(read_n42(n42_2011, "S2").counts, (Counts{4, 4}));
}

// Comments, processing instructions and CDATA may sit inside ChannelData;
// every number around them is read. An element there is refused.
TEST(N42Reader, MixedContentInChannelData) {
  struct Case {
    const char* attributes;
    const char* data;
    Counts counts;
  };
  const Case cases[] = {
      {"", "1 2 <!-- 100 counts above --> 3 4", {1, 2, 3, 4}},
      {"", "1 2<!--x-->3<!--y--> <!--z-->4", {1, 2, 3, 4}},
      {"", "1 2 <![CDATA[3 4]]> 5", {1, 2, 3, 4, 5}},
      {"", "1<?instrument gain=2?>2 3", {1, 2, 3}},
      {"", "<!-- leading -->\n1\n<![CDATA[2]]><![CDATA[3]]>", {1, 2, 3}},
      {"Compression=\"CountedZeroes\"", "5 0 <!-- run --> 3 6", {5, 0, 0, 0, 6}},
  };
  for (const Case& c : cases) {
    const std::string content = std::string("<N42><Spectrum><ChannelData ") + c.attributes + ">" +
                                c.data + "</ChannelData></Spectrum></N42>";
    EXPECT_EQ(read_n42(content).counts, c.counts) << content;
  }
  const std::string element = error_of([] {
    read_n42(
        "<N42><Spectrum><ChannelData>1 2<b>3</b> 4</ChannelData>"
        "</Spectrum></N42>");
  });
  EXPECT_NE(element.find("unexpected element <b> inside <ChannelData>"), std::string::npos)
      << element;
}

TEST(N42Reader, WidthCalibrationAndTimes2006) {
  const Spectrum s = read_n42(R"(<N42InstrumentData><Measurement><Spectrum Detector="A1">
<RealTime>PT639.920S</RealTime><LiveTime>PT10M29.17S</LiveTime>
<Calibration Type="FWHM" FWHMUnits="Channels"><Equation Model="Polynomial">
<Coefficients>6.220468 0.0005996688 -1.25688e-10</Coefficients></Equation></Calibration>
<ChannelData>1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16</ChannelData></Spectrum></Measurement>
</N42InstrumentData>)");
  ASSERT_TRUE(s.fwhm);
  EXPECT_EQ(s.fwhm->coefficients, (Counts{6.220468, 0.0005996688, -1.25688e-10}));
  EXPECT_FALSE(s.fwhm->in_kev);
  EXPECT_EQ(s.real_time, 639.92);
  EXPECT_EQ(s.live_time, 600.0 + 29.17);
}

TEST(N42Reader, WidthCalibrationAndTimes2011) {
  const Spectrum s = read_n42(R"(<RadInstrumentData>
<FWHMCalibration id="F1"><EnergyValues>100 1000</EnergyValues>
<FWHMValues>1 2</FWHMValues></FWHMCalibration>
<RadMeasurement id="M1"><RealTimeDuration>PT1M0.5S</RealTimeDuration>
<Spectrum id="S1" FWHMCalibrationReference="F1"><LiveTimeDuration>P1DT1S</LiveTimeDuration>
<ChannelData>1 2</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>)");
  ASSERT_TRUE(s.fwhm);
  EXPECT_TRUE(s.fwhm->in_kev);
  ASSERT_EQ(s.fwhm->coefficients.size(), 2u);
  // The line through both points.
  EXPECT_NEAR(s.fwhm->coefficients[0], 1.0 - 100.0 / 900.0, 1e-12);
  EXPECT_NEAR(s.fwhm->coefficients[1], 1.0 / 900.0, 1e-15);
  EXPECT_EQ(s.real_time, 60.5);
  EXPECT_EQ(s.live_time, 86401.0);
  const Spectrum bad = read_n42(
      "<N42><Spectrum><LiveTime>ten minutes</LiveTime><ChannelData>1</ChannelData>"
      "</Spectrum></N42>");
  EXPECT_FALSE(bad.live_time);
  ASSERT_EQ(bad.warnings.size(), 1u);
  EXPECT_NE(bad.warnings[0].find("ignoring LiveTime 'ten minutes'"), std::string::npos);
}

// The spectrum names its calibration among many by CalibrationIDs.
TEST(N42Reader, CalibrationNamedAmongMany) {
  std::string content = "<N42>";
  std::string ids;
  for (int i = 0; i < 300; ++i) {
    content += "<Calibration Type=\"Energy\" ID=\"c" + std::to_string(i) + "\"><Coefficients>0 " +
               std::to_string(i + 1) + "</Coefficients></Calibration>";
    ids += " x" + std::to_string(i);
  }
  content += "<Spectrum CalibrationIDs=\"" + ids + " c250 c7\"><ChannelData>1</ChannelData>";
  content += "</Spectrum></N42>";
  const Spectrum s = read_n42(content);
  ASSERT_TRUE(s.energy);
  // The first named in document order.
  EXPECT_EQ(s.energy->coefficients, (Counts{0, 8}));
  EXPECT_EQ(s.energy_source, "N42 Calibration 'c7'");
}

TEST(N42Reader, UnknownDetectorListsAFewNames) {
  std::string content = "<N42>";
  for (int i = 0; i < 1000; ++i) {
    content += "<Spectrum Detector=\"D" + std::to_string(i % 30) +
               "\"><ChannelData>1</ChannelData></Spectrum>";
  }
  content += "</N42>";
  const std::string e = error_of([&] { read_n42(content, "Z"); });
  EXPECT_NE(e.find("unknown detector 'Z'; the file has: D0, D1, "), std::string::npos) << e;
  EXPECT_NE(e.find(", D19 and 10 more"), std::string::npos) << e;
}

TEST(N42Reader, Utf16DocumentsAreRead) {
  std::string le = "\xFF\xFE";
  for (const char* p = n42_2011; *p; ++p) le += std::string{*p, '\0'};
  EXPECT_EQ(detect_format(le, "a.txt"), Format::n42);
  EXPECT_EQ(read_spectrum(le, "a.txt").counts, (Counts{9, 0, 0, 1}));
}

TEST(N42Reader, Errors) {
  struct Case {
    std::string content;
    std::string detector;
    const char* message;
  };
  auto channel_data = [](const std::string& attrs, const std::string& data) {
    return "<N42><Spectrum Detector=\"A1\"><ChannelData " + attrs + ">" + data +
           "</ChannelData></Spectrum></N42>";
  };
  const Case cases[] = {
      {n42_2006, "C9", "unknown detector 'C9'; the file has: A1, B1"},
      {"<N42><Spectrum Detector=\"a&#10;b\"><ChannelData>1</ChannelData></Spectrum></N42>", "c",
       "unknown detector 'c'; the file has: a?b"},
      {"<N42><Spectrum>", "", "malformed XML at byte"},
      {"<N42/>", "", "no Spectrum element with ChannelData"},
      {channel_data("", "1 x 3"), "", "ChannelData value 2: 'x' is not a number"},
      {channel_data("", "1 NaN"), "", "count 'NaN' is not finite"},
      {channel_data("", ""), "", "ChannelData holds no counts"},
      {channel_data("Compression=\"CountedZeroes\"", "5 0"), "", "without a run length"},
      {channel_data("Compression=\"CountedZeroes\"", "0 2.5"), "", "not a whole number"},
      {channel_data("Compression=\"CountedZeroes\"", "1 0 1e12"), "",
       "more than 16777216 channels"},
      {channel_data("Compression=\"CountedZeroes\"", "0 100000000"), "", "more than 16777216"},
      {channel_data("compressionCode=\"Zip\"", "1"), "", "unsupported ChannelData compression"},
      {channel_data("", std::string("1 2\0 3", 6)), "", "byte 46: a NUL byte in the XML"},
      {"<N42>" + std::string(max_xml_markup, '<'), "", "more than 2097152 XML tags"},
      {"<N42 " + std::string(max_xml_markup + 1, '='), "", "more than 2097152 XML attributes"},
  };
  for (const Case& c : cases) {
    const std::string e = error_of([&] { read_n42(c.content, c.detector); });
    EXPECT_NE(e.find(c.message), std::string::npos) << c.content << "\nerror: " << e;
  }
}

TEST(Detection, ContentFirstThenExtension) {
  struct Case {
    std::string content;
    const char* path;
    Format format;
  };
  const Case cases[] = {
      {chn_bytes({1}), "a.txt", Format::chn},
      {"\xEF\xBB\xBF  <?xml version=\"1.0\"?><N42/>", "a.spe", Format::n42},
      {"\r\n$SPEC_ID:\r\n", "a.n42", Format::spe},
      {"1\n2\n", "a.SPE", Format::spe},
      {"1\n2\n", "a.Chn", Format::chn},
      {"1\n2\n", "a.xml", Format::n42},
      {"1\n2\n", "dir.spe/a", Format::text},
      {"1\n2\n", "a.csv", Format::text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_format(c.content, c.path), c.format) << c.path;
  }
}

TEST(Calibration, UsableNeedsAFiniteSlope) {
  EXPECT_FALSE((EnergyCalibration{{0.0, 0.0, 0.0}}.usable()));
  EXPECT_FALSE((EnergyCalibration{{5.0}}.usable()));
  EXPECT_FALSE((EnergyCalibration{{0.0, 1.0, std::nan("")}}.usable()));
  EXPECT_TRUE((EnergyCalibration{{0.0, 0.0, 1e-9}}.usable()));
  EXPECT_EQ((EnergyCalibration{{1.0, 2.0, 3.0}}.energy(2.0)), 1.0 + 4.0 + 12.0);
}

}  // namespace
}  // namespace morvelt::readers
