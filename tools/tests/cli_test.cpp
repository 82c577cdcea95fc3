#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace morvelt::tools {
namespace {

using testing::count_lines;
using testing::run_cli;
using testing::TempDir;

struct TrueLine {
  double channel;
  double fwhm;
};

std::vector<TrueLine> true_lines(const std::string& simulated) {
  std::vector<TrueLine> lines;
  std::istringstream in(simulated);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# line ", 0) != 0) continue;
    std::istringstream fields(line.substr(7));
    TrueLine t{};
    fields >> t.channel >> t.fwhm;
    lines.push_back(t);
  }
  return lines;
}

std::string resolution_of(const std::string& simulated) {
  const std::size_t at = simulated.find("# resolution ");
  const std::size_t end = simulated.find(' ', at + 13);
  return simulated.substr(at + 13, end - at - 13);
}

nlohmann::json peaks_json(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "peaks");
  args.push_back("--format");
  args.push_back("json");
  const testing::Run r = run_cli(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

void expect_lines_found(const nlohmann::json& file, const std::vector<TrueLine>& lines) {
  ASSERT_FALSE(lines.empty());
  for (const TrueLine& t : lines) {
    double nearest = 1e300;
    for (const auto& p : file["peaks"]) {
      nearest = std::min(nearest, std::fabs(p["position"].get<double>() - t.channel));
    }
    EXPECT_LT(nearest, std::max(0.5, 0.15 * t.fwhm)) << "true line at " << t.channel;
  }
}

TEST(Cli, FindsTheSimulatedLinesWithEitherSearch) {
  TempDir dir;
  struct Case {
    const char* detector;
    const char* fwhm;
  };
  for (const Case c : {Case{"hpge", "4"}, Case{"nai", "14"}}) {
    const std::string path = dir.file(std::string(c.detector) + ".txt");
    ASSERT_EQ(
        run_cli(dir, {"simulate", "--detector", c.detector, "--seed", "11", "-o", path}).status, 0);
    const std::string text = testing::slurp(path);
    const std::vector<TrueLine> lines = true_lines(text);
    const nlohmann::json fixed = peaks_json(dir, {path, "--fwhm", c.fwhm});
    ASSERT_EQ(fixed["files"].size(), 1u);
    expect_lines_found(fixed["files"][0], lines);
    const nlohmann::json calibrated =
        peaks_json(dir, {path, "--resolution", resolution_of(text), "--block-span", "100000"});
    expect_lines_found(calibrated["files"][0], lines);
  }
}

TEST(Cli, SimulateIsDeterministicAndWritesToStdout) {
  TempDir dir;
  const testing::Run a = run_cli(dir, {"simulate", "--seed", "3", "--channels", "512"});
  const testing::Run b = run_cli(dir, {"simulate", "--seed", "3", "--channels", "512"});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(count_lines(a.out), 512u + 4u + true_lines(a.out).size());
}

TEST(Cli, JsonCarriesPeaksEnergiesAndErrors) {
  TempDir dir;
  const std::string spe = dir.write(
      "cal.spe", "$DATA:\n0 29\n" + std::string("10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n") +
                     "10\n10\n10\n20\n400\n20\n10\n10\n10\n10\n" +
                     "10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n$ENER_FIT:\n1.0 2.0\n");
  const std::string bad = dir.write("bad.txt", "1\n2\nthree\n");
  const testing::Run r = run_cli(dir, {"peaks", spe, bad, "--fwhm", "2", "--format", "json"});
  EXPECT_EQ(r.status, 2);
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["files"].size(), 2u);
  const auto& good = doc["files"][0];
  EXPECT_EQ(good["format"], "spe");
  EXPECT_EQ(good["channels"], 30);
  EXPECT_EQ(good["energy_calibration"], nlohmann::json::array({1.0, 2.0}));
  EXPECT_EQ(good["search"], nlohmann::json::parse(R"({"method":"fixed","fwhm":2.0,"sigma":3.0})"));
  ASSERT_EQ(good["peaks"].size(), 1u);
  const auto& peak = good["peaks"][0];
  EXPECT_EQ(peak["channel"], 14);
  EXPECT_NEAR(peak["position"].get<double>(), 14.0, 1e-9);
  EXPECT_EQ(peak["height"], 400.0);
  EXPECT_LT(peak["significance"].get<double>(), -3.0);
  EXPECT_NEAR(peak["energy_kev"].get<double>(), 1.0 + 2.0 * peak["position"].get<double>(), 1e-9);
  EXPECT_NE(doc["files"][1]["error"].get<std::string>().find("line 3"), std::string::npos);
}

TEST(Cli, SeveralFilesTablesCsvAndPlots) {
  TempDir dir;
  const std::string a = dir.file("a.txt");
  const std::string b = dir.file("b.txt");
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "1", "-o", a}).status, 0);
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "2", "--detector", "nai", "-o", b}).status, 0);

  const testing::Run table = run_cli(dir, {"peaks", a, b, "--fwhm", "4"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("== " + a + " =="), std::string::npos);
  EXPECT_NE(table.out.find("== " + b + " =="), std::string::npos);
  EXPECT_NE(table.out.find("significance"), std::string::npos);
  EXPECT_EQ(table.err, "");  // no progress line when stderr is not a terminal

  const testing::Run csv = run_cli(dir, {"peaks", a, "--fwhm", "4", "--format", "csv"});
  ASSERT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "file,channel,position,height,significance,energy_kev");
  const nlohmann::json j = peaks_json(dir, {a, "--fwhm", "4"});
  EXPECT_EQ(count_lines(csv.out), 1 + j["files"][0]["peaks"].size());

  const std::string plot = dir.file("out.svg");
  ASSERT_EQ(run_cli(dir, {"peaks", a, b, a, "--fwhm", "4", "--plot", plot}).status, 0);
  for (const char* name : {"out-a.svg", "out-b.svg", "out-a-2.svg"}) {
    EXPECT_NE(testing::slurp(dir.file(name)).find("<svg"), std::string::npos) << name;
  }
  ASSERT_EQ(run_cli(dir, {"peaks", a, "--fwhm", "4", "--plot", plot}).status, 0);
  EXPECT_NE(testing::slurp(plot).find("<svg"), std::string::npos);
}

// Each bad input: exit status 2 and one line on stderr naming the file and
// saying what is wrong. The other files of the run are still searched.
TEST(Cli, MalformedInputsGiveOneLineAndStatusTwo) {
  TempDir dir;
  const std::string good = dir.write("good.txt", "5\n5\n5\n50\n5\n5\n5\n");
  std::string truncated_chn = testing::chn_bytes({1, 2, 3, 4, 5});
  truncated_chn.resize(40);
  const std::string two_detectors =
      "<N42><Spectrum Detector=\"A1\"><ChannelData>1 2</ChannelData></Spectrum>"
      "<Spectrum Detector=\"B1\"><ChannelData>1 2</ChannelData></Spectrum></N42>";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty.txt", "", {}, "file is empty"},
      {"words.txt", "1\n2\nlots\n", {}, "line 3: 'lots' is not a number"},
      {"nan.txt", "1\nnan\n", {}, "line 2: count 'nan' is not finite"},
      {"inf.spe", "$DATA:\n0 1\n1\n-inf\n", {}, "line 4: count '-inf' is not finite"},
      {"negative.csv", "0,1\n1,-4\n", {}, "line 2: count '-4' is negative"},
      {"truncated.chn", truncated_chn, {}, "truncated CHN data"},
      {"malformed.n42", "<N42><Spectrum><ChannelData>1 2</Spectrum>", {}, "malformed XML at byte"},
      {"detectors.n42",
       two_detectors,
       {"--detector", "C3"},
       "unknown detector 'C3'; the file has: A1, B1"},
      {"runs.n42",
       "<N42><Spectrum><ChannelData Compression=\"CountedZeroes\">1 0 4294967296"
       "</ChannelData></Spectrum></N42>",
       {},
       "more than 16777216 channels"},
      {"declared.spe", "$DATA:\n0 2147483647\n1\n", {}, "more than 16777216"},
      {"wide.txt", "1\n2\n3\n", {"--fwhm", "170"}, "fwhm must be positive and finite"},
      {"zero.txt", "1\n2\n3\n", {"--fwhm", "0"}, "fwhm must be positive and finite"},
      {"model.txt", "1\n2\n3\n", {"--resolution", "300,0,0"}, "resolution must be positive"},
      {"directory.d", "", {}, "is a directory"},
  };
  for (const Case& c : cases) {
    std::string path;
    if (std::string(c.name) == "directory.d") {
      path = dir.file(c.name);
      std::filesystem::create_directory(path);
    } else {
      path = dir.write(c.name, c.content);
    }
    std::vector<std::string> args = {"peaks", path, good};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.empty() || c.args[0] == "--detector") {
      args.push_back("--fwhm");
      args.push_back("2");
    }
    const testing::Run r = run_cli(dir, args);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.err.rfind("morvelt: " + path + ": ", 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    const bool good_fails_too = std::string(c.name) == "wide.txt" ||
                                std::string(c.name) == "zero.txt" ||
                                std::string(c.name) == "model.txt";
    EXPECT_EQ(count_lines(r.err), good_fails_too ? 2u : 1u) << c.name << ": " << r.err;
    if (!good_fails_too) {
      EXPECT_NE(r.out.find("== " + good + " =="), std::string::npos) << c.name;
    }
  }
}

TEST(Cli, UsageErrorsGiveOneLineAndStatusTwo) {
  TempDir dir;
  const std::string good = dir.write("good.txt", "1\n2\n3\n");
  const std::vector<std::vector<std::string>> cases = {
      {"peaks", good, "--bogus"},
      {"peaks"},
      {},
      {"frobnicate"},
      {"peaks", good, "--fwhm", "abc"},
      {"peaks", good, "--fwhm", "3", "--resolution", "1,2,3"},
      {"peaks", good, "--block-span", "256"},
      {"peaks", good, "--resolution", "1,2"},
      {"peaks", good, "--format", "xml"},
      {"simulate", "--channels", "10"},
      {"simulate", "--detector", "ge"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const testing::Run r = run_cli(dir, args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(count_lines(r.err), 1u) << shown << ": " << r.err;
    EXPECT_EQ(r.err.rfind("morvelt: ", 0), 0u) << shown << ": " << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
  EXPECT_NE(run_cli(dir, {"peaks", good, "--bogus"}).err.find("--bogus"), std::string::npos);
  const testing::Run help = run_cli(dir, {"peaks", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--resolution"), std::string::npos);
}

TEST(Cli, DefaultWidthAndNonNumericTokensInCounts) {
  TempDir dir;
  const std::string good = dir.write("good.txt", "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n");
  const testing::Run r = run_cli(dir, {"peaks", good});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("fwhm 5"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace morvelt::tools
