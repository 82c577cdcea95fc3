// The readers of the formats labs' instruments write, on inputs built in
// code: what each takes from its file, its warnings and its errors, and
// how read_spectrum tells the formats apart.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reader_fixtures.h"
#include "readers/read.h"

namespace morvelt::readers {
namespace {

using Counts = std::vector<double>;

const std::string amptek =
    "<<PMCA SPECTRUM>>\r\nTAG - live_data\r\nGAIN - 2\r\nLIVE_TIME - 21.5\r\n"
    "REAL_TIME - 23.25\r\nSTART_TIME - 08/26/2014 14:16:23\r\n<<CALIBRATION>>\r\n"
    "LABEL - keV\r\n10 20\r\n30 60\r\n<<DATA>>\r\n5\r\n0\r\n7\r\n9\r\n<<END>>\r\n"
    "<<DP5 CONFIGURATION>>\r\nMCAC=4;    MCA/MCS channels\r\n<<DP5 CONFIGURATION END>>\r\n";

TEST(AmptekReader, TimesCalibrationAndCounts) {
  const Spectrum s = read_spectrum(amptek, "a.mca");
  EXPECT_EQ(s.format, "mca");
  EXPECT_EQ(s.counts, (Counts{5, 0, 7, 9}));
  EXPECT_EQ(s.live_time, 21.5);
  EXPECT_EQ(s.real_time, 23.25);
  EXPECT_EQ(s.start_time, "2014-08-26T14:16:23");
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy_source, "<<CALIBRATION>>");
  ASSERT_EQ(s.energy->coefficients.size(), 2u);
  EXPECT_NEAR(s.energy->coefficients[0], 0.0, 1e-12);
  EXPECT_NEAR(s.energy->coefficients[1], 2.0, 1e-12);
  EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
  // Recognised by its content whatever the name; it once was taken for XML.
  EXPECT_EQ(read_spectrum(amptek, "spectrum.txt").counts, s.counts);
}

TEST(AmptekReader, WarningsAndErrors) {
  const auto with = [](const std::string& from, const std::string& to) {
    std::string s = amptek;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string content;
    const char* message;  // a warning when the file is read, else the error
  };
  const Case cases[] = {
      {with("MCAC=4", "MCAC=8"), "MCAC in <<DP5 CONFIGURATION>> declares 8 channels"},
      {with("<<END>>\r\n", ""), "<<DATA>> ends without <<END>>"},
      {with("LABEL - keV\r\n10 20\r\n", "LABEL - keV\r\n"), "one point gives no slope"},
      {with("LIVE_TIME - 21.5", "LIVE_TIME - soon"), "line 4: ignoring LIVE_TIME 'soon'"},
      {with("7\r\n", "seven\r\n"), "line 14: 'seven' is not a number"},
      {with("7\r\n", "7 8\r\n"), "line 14: expected one count, found 2"},
      {with("7\r\n", "-7\r\n"), "line 14: count '-7' is negative"},
      {with("<<DATA>>\r\n5\r\n0\r\n7\r\n9\r\n<<END>>\r\n", ""), "no <<DATA>> section"},
      {with("<<DATA>>\r\n5\r\n0\r\n7\r\n9\r\n", "<<DATA>>\r\n"), "<<DATA>> holds no counts"},
      {with("MCAC=4", "MCAC=5").insert(0, "\r\n"), "declares 5 channels"},
      {"spectrum\r\n" + amptek, "line 1: not an Amptek MCA file: text before <<PMCA SPECTRUM>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string message;
    try {
      const Spectrum s = read_spectrum(c.content, "a.mca");
      for (const std::string& w : s.warnings) message += w + "\n";
    } catch (const ReadError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

std::string iec_card(const std::string& text) { return "A004" + text + "\r\n"; }

std::string iec_file(const std::string& channels, const std::vector<std::string>& data) {
  std::string s = iec_card("NUCICA   HPGE   0   0     0") +
                  iec_card("     3564.00     3600.00  " + channels) +
                  iec_card("09/12/21 10:54:31 08/25/21 11:34:36") +
                  iec_card("-1.55656000E-02 8.00000000E-01-2.97939000E-08 0.00000000E+00") +
                  iec_card(" 1.00000000E-01 2.00000000E-02 3.00000000E-03 4.00000000E-04") +
                  iec_card("                                              Test case") +
                  iec_card(" 0.000000000E+00 0.000000000E+00 0.000000000E+00 0.000000000E+00");
  for (const std::string& card : data) s += iec_card(card);
  return s;
}

TEST(IecReader, CardsOfCounts) {
  const std::string file =
      iec_file("   7", {"     0         1         2         3         4         5",
                        "     5        16        17         0         0         0"});
  const Spectrum s = read_spectrum(file, "x.dat");
  EXPECT_EQ(s.format, "iec");
  // The last card's zeros past the seventh channel are its filling.
  EXPECT_EQ(s.counts, (Counts{1, 2, 3, 4, 5, 16, 17}));
  EXPECT_EQ(s.live_time, 3564.0);
  EXPECT_EQ(s.real_time, 3600.0);
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{-1.55656e-2, 0.8, -2.97939e-8}));
  EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
  // Counts that fill their fields still split by position.
  const Spectrum wide = read_spectrum(
      iec_file("   2", {"     0" + std::string("1234567890") + "        17"}), "a.iec");
  EXPECT_EQ(wide.counts, (Counts{1234567890, 17}));
}

TEST(IecReader, DeclaredCountAndErrors) {
  // A count of no channels does not cut the data.
  EXPECT_EQ(read_spectrum(iec_file("   0", {"     0         0"}), "a.iec").counts, (Counts{0}));
  const Spectrum more = read_spectrum(
      iec_file("   3", {"     0         1         2         3         4         5"}), "a.iec");
  EXPECT_EQ(more.counts.size(), 5u);
  ASSERT_EQ(more.warnings.size(), 1u);
  EXPECT_NE(more.warnings[0].find("line 2 declares 3 channels but the file holds 5"),
            std::string::npos);
  struct Case {
    std::string content;
    const char* error;
  };
  const Case cases[] = {
      {iec_file("   10", {"     0         1", "     7         2"}),
       "line 9: expected a card of counts from channel 1"},
      {iec_file("   2", {"     0         1        -2"}), "line 8: count '-2' is negative"},
      {iec_file("   2", {}), "no counts found"},
      {iec_file("   2", {"     0         1"}) + "B004 x\r\n",
       "line 9: does not start with a card tag"},
  };
  for (const Case& c : cases) {
    const std::string e = error_of([&] { read_spectrum(c.content, "a.iec"); });
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
  }
}

TEST(SpcReader, IntegerAndRealSpectra) {
  const std::string b = spc_bytes({0, 7, 4000, 3}, 2, {1.5f, 0.25f, 1e-6f}, 905.42f, 900.0f);
  const Spectrum s = read_spectrum(b, "a.bin");
  EXPECT_EQ(s.format, "spc");
  EXPECT_EQ(s.counts, (Counts{0, 7, 4000, 3}));
  EXPECT_EQ(s.first_channel, 2);
  EXPECT_EQ(s.real_time, static_cast<double>(905.42f));
  EXPECT_EQ(s.live_time, 900.0);
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{1.5, 0.25, static_cast<double>(1e-6f)}));
  std::string real = spc_bytes({0, 0});
  put_u16(real, 2, 5);
  put_f32(real, 256, 2.5f);
  EXPECT_EQ(read_spectrum(real, "a.spc").counts, (Counts{2.5, 0}));
  put_f32(real, 260, -1.0f);
  EXPECT_NE(error_of([&] { read_spectrum(real, "a.spc"); }).find("negative or not finite"),
            std::string::npos);
  std::string cut = spc_bytes({1, 2, 3, 4});
  cut.resize(256 + 8);
  const Spectrum short_data = read_spectrum(cut, "a.spc");
  EXPECT_EQ(short_data.counts, (Counts{1, 2}));
  ASSERT_EQ(short_data.warnings.size(), 1u);
  EXPECT_NE(short_data.warnings[0].find("the SPC header declares 4 channels but the file holds 2"),
            std::string::npos);
  std::string nowhere = spc_bytes({1});
  put_u16(nowhere, 60, 999);
  EXPECT_NE(error_of([&] { read_spectrum(nowhere, "a.spc"); }).find("is not in the file"),
            std::string::npos);
}

TEST(SpcTextReader, KeysAndCounts) {
  const std::string text =
      "SpectrumName          : x.spc\r\nLength                : 10\r\n"
      "Realtime              : 849.510\r\nLivetime              : 841.420\r\n"
      "CalibCoeff            : a=0.000000000e+000 b=1.0e-006 c=7.189930000e-001 "
      "d=-2.100000000e-001\r\n0,0,1,756\r\n2190,2041\r\n";
  const Spectrum s = read_spectrum(text, "a.spc");
  EXPECT_EQ(s.format, "spc");
  EXPECT_EQ(s.counts, (Counts{0, 0, 1, 756, 2190, 2041}));
  EXPECT_EQ(s.real_time, 849.51);
  EXPECT_EQ(s.live_time, 841.42);
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients, (Counts{-0.21, 0.718993, 1e-6}));
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_NE(s.warnings[0].find("Length declares 10 channels but the file holds 6"),
            std::string::npos);
  EXPECT_NE(error_of([&] {
              read_spectrum(text + "7,x\r\n", "a.spc");
            }).find("line 8: 'x' is not a number"),
            std::string::npos);
}

TEST(PcfReader, CountsTimesAndTheCalibrationAtChannelCentres) {
  // 4096 channels, energies at lower edges: -0.5695 + 2944.99 f.
  std::vector<float> counts(4096, 0.0f);
  counts[6] = 1.0f;
  counts[7] = 756.0f;
  const std::string b = pcf_bytes(counts, {-0.5695f, 2944.99f, 0, 0, 0}, 841.42f, 849.51f);
  const Spectrum s = read_spectrum(b, "a.bin");
  EXPECT_EQ(s.format, "pcf");
  EXPECT_EQ(s.counts.size(), 4096u);
  EXPECT_EQ(s.counts[7], 756.0);
  EXPECT_EQ(s.live_time, static_cast<double>(841.42f));
  EXPECT_EQ(s.real_time, static_cast<double>(849.51f));
  ASSERT_TRUE(s.energy);
  // The centre of channel x is half a channel above its lower edge.
  const double offset = static_cast<double>(-0.5695f);
  const double gain = static_cast<double>(2944.99f);
  EXPECT_NEAR(s.energy->energy(0.0), offset + gain * 0.5 / 4096, 1e-12);
  EXPECT_NEAR(s.energy->energy(100.0), offset + gain * 100.5 / 4096, 1e-9);
  EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];

  const Spectrum two = read_spectrum(pcf_bytes({1, 2}, {0, 10, 0, 0, 0}, 1, 1, 2), "a.pcf");
  EXPECT_EQ(two.counts, (Counts{1, 2}));
  ASSERT_EQ(two.warnings.size(), 1u);
  EXPECT_NE(two.warnings[0].find("the file holds 2 spectra; the first is read"), std::string::npos);
  // Each spectrum by its number.
  std::string three = pcf_bytes({1, 2}, {0, 10, 0, 0, 0}, 1, 1, 3);
  put_f32(three, 256 + 2 * 512 + 256, 7.0f);  // the third spectrum's first count
  ReadOptions third;
  third.detector = "3";
  const Spectrum picked = read_spectrum(three, "a.pcf", third);
  EXPECT_EQ(picked.counts, (Counts{7, 2}));
  EXPECT_TRUE(picked.warnings.empty());
  third.detector = "4";
  EXPECT_NE(error_of([&] {
              read_spectrum(three, "a.pcf", third);
            }).find("unknown spectrum '4'; the file holds spectra 1 to 3"),
            std::string::npos);
  const Spectrum low = read_spectrum(pcf_bytes({1, 2}, {0, 10, 0, 0, 3}), "a.pcf");
  EXPECT_FALSE(low.energy);
  ASSERT_EQ(low.warnings.size(), 1u);
  EXPECT_NE(low.warnings[0].find("low-energy term"), std::string::npos);
  std::string negative = pcf_bytes({1, -2}, {0, 10, 0, 0, 0});
  EXPECT_NE(error_of([&] { read_spectrum(negative, "a.pcf"); }).find("negative or not finite"),
            std::string::npos);
}

TEST(CnfReader, ChannelsFromOneTimesAndCalibration) {
  const std::string b = cnf_bytes({0, 5, 9, 2}, {-0.20971f, 0.718993f}, 841.42, 849.51);
  const Spectrum s = read_spectrum(b, "a.bin");
  EXPECT_EQ(s.format, "cnf");
  EXPECT_EQ(s.counts, (Counts{0, 5, 9, 2}));
  EXPECT_EQ(s.first_channel, 1);
  EXPECT_EQ(s.live_time, 841.42);
  EXPECT_EQ(s.real_time, 849.51);
  ASSERT_TRUE(s.energy);
  EXPECT_EQ(s.energy->coefficients,
            (Counts{static_cast<double>(-0.20971f), static_cast<double>(0.718993f)}));
  std::string cut = b;
  cut.resize(0xA00 + 8);
  const Spectrum short_data = read_spectrum(cut, "a.cnf");
  EXPECT_EQ(short_data.counts, (Counts{0, 5}));
  ASSERT_EQ(short_data.warnings.size(), 1u);
  EXPECT_NE(short_data.warnings[0].find("declares 4 channels but the file holds 2"),
            std::string::npos);
  std::string no_spectrum = b;
  put_u32(no_spectrum, 0xA0, 0x12001);
  EXPECT_NE(error_of([&] { read_spectrum(no_spectrum, "a.cnf"); }).find("no spectrum block"),
            std::string::npos);
  std::string far = b;
  put_u32(far, 0xA0 + 10, 0x7FFFFFF0);
  EXPECT_NE(error_of([&] { read_spectrum(far, "a.cnf"); }).find("past the end of the file"),
            std::string::npos);
}

TEST(Detection, EveryFormatByContentThenExtension) {
  struct Case {
    std::string content;
    const char* path;
    Format format;
  };
  const Case cases[] = {
      {amptek, "a.n42", Format::mca},
      {"\xEF\xBB\xBF  <<PMCA SPECTRUM>>\n", "a", Format::mca},
      {iec_file("   1", {}), "a.txt", Format::iec},
      {spc_bytes({1}), "a.chn", Format::spc},
      {pcf_bytes({1}, {0, 1, 0, 0, 0}), "a.spe", Format::pcf},
      {cnf_bytes({1}, {0, 1}, 1, 1), "a.txt", Format::cnf},
      {"SpectrumName : x\n1,2\n", "a.txt", Format::spc_text},
      {"1\n2\n", "a.MCA", Format::mca},
      {"1\n2\n", "a.iec", Format::iec},
      {"1\n2\n", "a.pcf", Format::pcf},
      {"1\n2\n", "a.spc", Format::spc},
      {"1\n2\n", "a.cnf", Format::cnf},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "a.png", Format::unknown},
      {"<<NOT A FORMAT>>\n1\n", "a.txt", Format::unknown},
      {"Energy, Data\n-0.21, 0\n", "a.csv", Format::text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_name(detect_format(c.content, c.path)), std::string(format_name(c.format)))
        << c.path << ": " << c.content.substr(0, 20);
    EXPECT_EQ(detect_format(c.content, c.path), c.format) << c.path;
  }
  // What no reader takes says so, and lists what is read.
  const std::string e = error_of([] { read_spectrum(std::string("GIF89a\0\0", 8), "a.gif"); });
  EXPECT_NE(e.find("not a spectrum format that is read; the formats read are plain text"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("Amptek MCA, IEC 61455, Sandia PCF"), std::string::npos) << e;
}

}  // namespace
}  // namespace morvelt::readers
