// The rules every reader shares, each with a table of cases: how a line of
// text is classified, what happens when a declared size and the data
// disagree, the cap on every list taken from a file, and the range of
// channel numbers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "reader_fixtures.h"
#include "readers/line_kind.h"
#include "readers/n42_reader.h"
#include "readers/read.h"
#include "readers/text_reader.h"

namespace morvelt::readers {
namespace {

using Counts = std::vector<double>;

// UTF-8 of characters that editors and spreadsheets leave in files.
const std::string nbsp = "\xC2\xA0";             // U+00A0 no-break space
const std::string zwsp = "\xE2\x80\x8B";         // U+200B zero-width space
const std::string bom = "\xEF\xBB\xBF";          // U+FEFF byte-order mark
const std::string ideographic = "\xE3\x80\x80";  // U+3000 ideographic space
const std::string lrm = "\xE2\x80\x8E";          // U+200E left-to-right mark
const std::string soft_hyphen = "\xC2\xAD";      // U+00AD
const std::string narrow_nbsp = "\xE2\x80\xAF";  // U+202F

struct TextCase {
  const char* name;
  std::string content;
  Counts counts;      // empty: an error is expected
  int first_channel;  // when read
  const char* error;  // the message holds this, when counts is empty
};

void expect_text_case(const TextCase& c, const std::string& path) {
  SCOPED_TRACE(std::string(c.name) + " via " + path);
  if (c.counts.empty()) {
    const std::string e = error_of([&] { read_spectrum(c.content, path); });
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
    return;
  }
  const Spectrum s = read_spectrum(c.content, path);
  EXPECT_EQ(s.counts, c.counts);
  EXPECT_EQ(s.first_channel, c.first_channel);
}

// One rule decides what a line is, whatever invisible characters sit
// around its numbers: none of them may shift a channel.
TEST(LineRule, InvisibleCharactersNeverTurnDataIntoAHeader) {
  const TextCase cases[] = {
      {"no-break space before the first count", nbsp + "5\n7\n", {5, 7}, 0, nullptr},
      {"zero-width space before the first count", zwsp + "5\n7\n", {5, 7}, 0, nullptr},
      {"zero-width space after a count", "5" + zwsp + "\n7\n", {5, 7}, 0, nullptr},
      {"byte-order mark, then a no-break space", bom + nbsp + "5\n7\n", {5, 7}, 0, nullptr},
      {"byte-order mark on a later line", "5\n" + bom + "7\n", {5, 7}, 0, nullptr},
      {"direction mark and soft hyphen", lrm + "5" + soft_hyphen + "\n7\n", {5, 7}, 0, nullptr},
      {"ideographic space between columns",
       "3" + ideographic + "5\n4" + ideographic + "7\n",
       {5, 7},
       3,
       nullptr},
      {"narrow no-break space before a channel", narrow_nbsp + "3,5\n4,7\n", {5, 7}, 3, nullptr},
      {"no-break spaces in a header",
       "channel" + nbsp + "count\n" + nbsp + "0 5\n1 7\n",
       {5, 7},
       0,
       nullptr},
      {"tabs and a CR LF mix", "\t5\t\r\n7\r\r\n9\n", {5, 7, 9}, 0, nullptr},
      {"a line of invisible characters is blank",
       "5\n" + nbsp + zwsp + "\n7\n",
       {5, 7},
       0,
       nullptr},
      {"two header lines",
       "exported by a program\nchannel, count\n0, 5\n1, 7\n",
       {5, 7},
       0,
       nullptr},
      {"a header after data",
       "5\n7\ncounts\n9\n",
       {},
       0,
       "line 3: 'counts' is not a number (a line of words after the data)"},
      {"a line that mixes numbers and words",
       "5 counts\n7\n",
       {},
       0,
       "line 1: 'counts' is not a number (the line mixes numbers and words)"},
      {"a format character inside a number", "5\n1" + zwsp + "2\n", {}, 0, "line 2: '1"},
      {"bytes that are not UTF-8", "5\n7\xFF\n", {}, 0, "' is not a number (a line of words"},
  };
  for (const TextCase& c : cases) expect_text_case(c, "a.txt");
}

TEST(LineRule, KindOfALine) {
  const ByteSet separators(" \t,;");
  struct Case {
    std::string line;
    LineKind kind;
    std::size_t count;
  };
  const Case cases[] = {
      {"", LineKind::blank, 0},
      {nbsp + zwsp + " \t", LineKind::blank, 0},
      {"1", LineKind::data, 1},
      {"-0.21, 0", LineKind::data, 2},
      {"1e400 nan inf", LineKind::data, 3},
      {"Energy, Data", LineKind::words, 2},
      {"Energy" + nbsp + "(keV);" + ideographic + "Counts", LineKind::words, 3},
      {"channel 1", LineKind::mixed, 2},
  };
  for (const Case& c : cases) {
    const LineFields f = classify_line(c.line, separators);
    EXPECT_EQ(f.kind, c.kind) << c.line;
    EXPECT_EQ(f.count, c.count) << c.line;
  }
}

// Energy and counts, as other programs export them: the counts are read
// and the energies become the calibration that gives them back.
TEST(LineRule, EnergyColumnBecomesTheCalibration) {
  struct Case {
    std::string content;
    Counts coefficients;  // expected, to 1e-9 relative
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"Energy, Data\n-0.210000, 0\n0.508993, 4\n1.227986, 9\n", {-0.21, 0.718993}, nullptr},
      {"  Energy (keV)\tCounts\n1.5\t1\n2.0\t2\n2.5\t3\n3.0\t4\n", {1.5, 0.5}, nullptr},
      {"kev;counts\n0;1\n1;1\n4;1\n9;1\n16;1\n", {0, 0, 1}, nullptr},
      {"energy,counts\n0,1\n1,1\n8,1\n27,1\n64,1\n125,1\n", {0, 0, 0, 1}, nullptr},
      {"energy,counts\n0,1\n1,1\n16,1\n81,1\n256,1\n625,1\n", {}, "not a polynomial of degree 3"},
      {"energy,counts\n5,1\n5,1\n", {}, "no usable calibration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const Spectrum s = read_spectrum(c.content, "a.csv");
    EXPECT_EQ(s.first_channel, 0);
    if (c.warning) {
      ASSERT_EQ(s.warnings.size(), 1u);
      EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
      continue;
    }
    EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
    ASSERT_TRUE(s.energy);
    EXPECT_EQ(s.energy_source, "energy column");
    ASSERT_EQ(s.energy->coefficients.size(), c.coefficients.size());
    for (std::size_t k = 0; k < c.coefficients.size(); ++k) {
      EXPECT_NEAR(s.energy->coefficients[k], c.coefficients[k], 1e-9) << k;
    }
  }
  EXPECT_EQ(read_text("Energy, Data\n-0.21, 0\n0.51, 4\n").counts, (Counts{0, 4}));
  // Channel, energy and count, in the order the header gives them.
  for (const char* content : {"Channel, Energy (keV), Counts\n5, 1.0, 7\n6, 1.5, 8\n7, 2.0, 9\n",
                              "counts;ch;keV\n7;5;1.0\n8;6;1.5\n9;7;2.0\n"}) {
    SCOPED_TRACE(content);
    const Spectrum s = read_text(content);
    EXPECT_EQ(s.counts, (Counts{7, 8, 9}));
    EXPECT_EQ(s.first_channel, 5);
    ASSERT_TRUE(s.energy);
    ASSERT_EQ(s.energy->coefficients.size(), 2u);
    EXPECT_NEAR(s.energy->coefficients[0], -1.5, 1e-12);
    EXPECT_NEAR(s.energy->coefficients[1], 0.5, 1e-12);
  }
  // A header of two names does not name three columns.
  EXPECT_NE(error_of([] { read_text("channel, energy\n0, 57, 0\n"); }).find("found 3 values"),
            std::string::npos);
  EXPECT_NE(error_of([] {
              read_text("a, b, c\n1, 2, 3\n");
            }).find("found 3 values (three need a header naming the channel, energy and count"),
            std::string::npos);
  // Without such a header the first column is a channel, and the error says how to read it.
  EXPECT_NE(error_of([] {
              read_text("-0.21, 0\n0.51, 4\n");
            }).find("a header such as 'Energy, Counts' reads the first column as energies"),
            std::string::npos);
  EXPECT_NE(error_of([] {
              read_text("Energy, Data\n1, 2\nnan, 3\n");
            }).find("line 3: energy 'nan' is not a finite number"),
            std::string::npos);
}

// The data decide; the spectrum says what the file declared.
TEST(DeclaredSize, TheDataDecideWithAWarning) {
  std::string chn_short_header = chn_bytes({1, 2, 3, 4});
  chn_short_header[30] = 2;  // claims two of the four
  std::string chn_truncated = chn_bytes({1, 2, 3, 4});
  chn_truncated.resize(32 + 10);
  std::string chn_trailer_moved = chn_bytes({1, 2, 3}, 0, -101, {0.0f, 0.5f, 0.0f});
  chn_trailer_moved[30] = 1;
  struct Case {
    const char* name;
    std::string content;
    const char* path;
    Counts counts;
    const char* warning;
  };
  const Case cases[] = {
      {"SPE range longer than the lines",
       "$DATA:\n0 4\n1\n2\n$ROI:\n",
       "a.spe",
       {1, 2},
       "line 2: $DATA declares 5 channels but the file holds 2; the 2 are read"},
      {"SPE lines past the range",
       "$DATA:\n0 1\n1\n2\n3\n",
       "a.spe",
       {1, 2, 3},
       "line 2: $DATA declares 2 channels but the file holds 3"},
      {"CHN header claiming fewer channels",
       chn_short_header,
       "a.chn",
       {1, 2, 3, 4},
       "the CHN header declares 2 channels but the file holds 4"},
      {"CHN data cut short",
       chn_truncated,
       "a.chn",
       {1, 2},
       "the CHN header declares 4 channels but the file holds 2"},
      {"CHN header short of a trailer that ends the file",
       chn_trailer_moved,
       "a.chn",
       {1, 2, 3},
       "declares 1 channels but the file holds 3"},
      {"N42 zero runs past the stated length",
       "<N42><Spectrum><ChannelData Compression=\"CountedZeroes\" numberOfChannels=\"3\">"
       "1 0 4</ChannelData></Spectrum></N42>",
       "a.n42",
       {1, 0, 0, 0, 0},
       "numberOfChannels declares 3 channels but the file holds 5"},
      {"N42 length on the spectrum, longer than the data",
       "<N42><Spectrum numberOfChannels=\"4\"><ChannelData>1 2</ChannelData></Spectrum></N42>",
       "a.n42",
       {1, 2},
       "numberOfChannels declares 4 channels but the file holds 2; the 2 are read"},
      {"N42 length that is no number",
       "<N42><Spectrum><ChannelData numberOfChannels=\"-3\">1 2</ChannelData></Spectrum></N42>",
       "a.n42",
       {1, 2},
       "numberOfChannels: ignoring '-3', not a number of channels; the 2 are read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Spectrum s = read_spectrum(c.content, c.path);
    EXPECT_EQ(s.counts, c.counts);
    ASSERT_FALSE(s.warnings.empty());
    EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
  }
  // The CHN trailer is still read where the counts end.
  EXPECT_TRUE(read_spectrum(chn_trailer_moved, "a.chn").energy);
}

std::string numbers(std::size_t n, const char* separator = " ") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? separator : "") + std::to_string(i + 1);
  return out;
}

// A list past its cap is not read on and the warning names it.
TEST(ListCaps, EveryListFromAFileHasOne) {
  const std::size_t over = max_coefficients + 1;
  struct Case {
    const char* name;
    std::string content;
    const char* path;
    const char* warning;
  };
  const Case cases[] = {
      {"$ENER_FIT", "$DATA:\n0 0\n1\n$ENER_FIT:\n" + numbers(over) + "\n", "a.spe",
       "$ENER_FIT has more than 16 values"},
      {"$MCA_CAL",
       "$DATA:\n0 0\n1\n$MCA_CAL:\n" + std::to_string(over) + "\n" + numbers(over) + "\n", "a.spe",
       "ignoring $MCA_CAL"},
      {"the calibration comment", "# energy_calibration_kev: " + numbers(over) + "\n1\n", "a.txt",
       "the calibration comment has more than 16 values"},
      {"N42 coefficients",
       "<N42><Spectrum><Calibration Type=\"Energy\"><Coefficients>" + numbers(over) +
           "</Coefficients></Calibration><ChannelData>1</ChannelData></Spectrum></N42>",
       "a.n42", "more than 16 values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Spectrum s = read_spectrum(c.content, c.path);
    EXPECT_FALSE(s.energy);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
  }
  // At the cap the list is read.
  EXPECT_EQ(read_text("# energy_calibration_kev: " + numbers(max_coefficients) + "\n1\n")
                .energy->coefficients.size(),
            max_coefficients);
}

// first_channel + length never passes INT_MAX: an error, never negative
// channel numbers.
TEST(ChannelRange, NoReaderNumbersPastTheLastInt) {
  struct Case {
    const char* name;
    std::string content;
    const char* path;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {"text, the last channel", "2147483646 1\n", "a.txt", nullptr},
      {"text, one past", "2147483646 1\n2147483647 1\n", "a.txt", "line 2: channel '2147483647'"},
      {"SPE range at the top", "$DATA:\n2147483646 2147483646\n1\n", "a.spe", nullptr},
      {"SPE range past the top", "$DATA:\n2147483647 2147483647\n1\n", "a.spe",
       "line 2: channels 2147483647 to 2147483647 run past 2147483647"},
      {"SPE counts past the top", "$DATA:\n2147483645 2147483646\n1\n2\n3\n", "a.spe",
       "run past 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string e = error_of([&] { read_spectrum(c.content, c.path); });
    if (c.error) {
      EXPECT_NE(e.find(c.error), std::string::npos) << e;
    } else {
      EXPECT_EQ(e, "(no error)");
    }
  }
}

}  // namespace
}  // namespace morvelt::readers
