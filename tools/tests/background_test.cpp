// `morvelt peaks --background`: the correction's columns and the lines only
// the background shows, in every format, and what refuses it (the
// background before any file, a sample on its own).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace morvelt::tools {
namespace {

using testing::run_cli;
using testing::TempDir;

const std::vector<std::string> correction_names = {"background_area", "background_area_sd",
                                                   "net_area",        "net_area_sd",
                                                   "net_rate_cps",    "net_rate_cps_sd"};

struct Line {
  double channel;
  double area;
};

// An SPE file: a flat continuum and Gaussian lines of FWHM 4, counts
// rounded to whole numbers; live time and an energy calibration when given.
std::string spe(const std::vector<Line>& lines, std::size_t channels, double live,
                const std::string& calibration = "") {
  std::string text = "$DATA:\n0 " + std::to_string(channels - 1) + "\n";
  const double sigma = 4.0 / 2.3548200450309493;
  for (std::size_t k = 0; k < channels; ++k) {
    double counts = 20.0;
    for (const Line& l : lines) {
      const double z = (static_cast<double>(k) - l.channel) / sigma;
      counts += l.area / (sigma * std::sqrt(2.0 * 3.14159265358979323846)) * std::exp(-0.5 * z * z);
    }
    text += std::to_string(std::lround(counts)) + "\n";
  }
  if (live > 0.0) text += "$MEAS_TIM:\n" + std::to_string(live) + " " + std::to_string(live) + "\n";
  if (!calibration.empty()) text += "$ENER_FIT:\n" + calibration + "\n";
  return text;
}

// A line in both (100), one only in the sample (300), one only in the
// background (400); the background measured twice as long.
const std::string sample_spe = spe({{100.0, 4000.0}, {300.0, 2000.0}}, 512, 100.0);
const std::string background_spe = spe({{100.0, 1000.0}, {400.0, 1500.0}}, 512, 200.0);

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

TEST(Background, CorrectionColumnsAndBackgroundOnlyLinesInEveryFormat) {
  TempDir dir;
  const std::string sample = dir.write("sample.spe", sample_spe);
  const std::string again = dir.write("again.spe", sample_spe);
  const std::string bg = dir.write("bg.spe", background_spe);
  const std::vector<std::string> args = {"peaks", sample, again, "--fwhm", "4", "--background", bg};

  std::vector<std::string> json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  const testing::Run json = run_cli(dir, json_args);
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc["files"].size(), 2U);
  for (const nlohmann::json& file : doc["files"]) {
    const nlohmann::json& b = file["background"];
    EXPECT_EQ(b["file"], bg);
    EXPECT_EQ(b["live_time_ratio"], 0.5);
    ASSERT_EQ(b["background_only"].size(), 1U);
    EXPECT_NEAR(b["background_only"][0]["position"].get<double>(), 400.0, 0.1);
    EXPECT_NEAR(b["background_only"][0]["area"].get<double>(), 750.0, 60.0);
    EXPECT_TRUE(b["background_only"][0]["energy_kev"].is_null());
    ASSERT_EQ(file["peaks"].size(), 2U);
    for (const nlohmann::json& p : file["peaks"]) {
      for (const std::string& name : correction_names) ASSERT_TRUE(p[name].is_number()) << name;
      const double area_sd = p["area_sd"];
      const double bg_sd = p["background_area_sd"];
      EXPECT_EQ(p["net_area"].get<double>(),
                p["area"].get<double>() - p["background_area"].get<double>());
      EXPECT_EQ(p["net_area_sd"].get<double>(), std::sqrt(area_sd * area_sd + bg_sd * bg_sd));
      EXPECT_EQ(p["net_rate_cps"].get<double>(), p["net_area"].get<double>() / 100.0);
    }
    EXPECT_NEAR(file["peaks"][0]["background_area"].get<double>(), 500.0, 60.0);
    EXPECT_NEAR(file["peaks"][0]["net_area"].get<double>(), 3500.0, 150.0);
    EXPECT_NEAR(file["peaks"][1]["background_area"].get<double>(), 0.0,
                3.0 * file["peaks"][1]["background_area_sd"].get<double>());
  }

  // The CSV: the same six columns after the peak's own, with the JSON's
  // values; the background-only line as a comment.
  std::vector<std::string> csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const testing::Run csv = run_cli(dir, csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> header = split(line);
  ASSERT_GE(header.size(), correction_names.size());
  EXPECT_EQ(std::vector<std::string>(header.end() - 6, header.end()), correction_names);
  std::size_t row = 0;
  std::size_t only_lines = 0;
  while (std::getline(lines, line)) {
    if (line[0] == '#') {
      only_lines += line.find("# only in the background: position 400") == 0 ? 1 : 0;
      continue;
    }
    const std::vector<std::string> fields = split(line);
    ASSERT_EQ(fields.size(), header.size()) << line;
    const nlohmann::json& peak = doc["files"][row / 2]["peaks"][row % 2];
    for (std::size_t k = header.size() - 6; k < header.size(); ++k) {
      EXPECT_EQ(std::stod(fields[k]), peak[header[k]].get<double>()) << header[k];
    }
    ++row;
  }
  EXPECT_EQ(row, 4U);
  EXPECT_EQ(only_lines, 2U) << csv.out;

  // The table names the background and lists its own line after the peaks.
  const testing::Run table = run_cli(dir, args);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("# background: " + bg + ", live-time ratio 0.5"), std::string::npos)
      << table.out;
  for (const std::string& name : correction_names) {
    EXPECT_NE(table.out.find(name), std::string::npos) << name;
  }
  EXPECT_NE(table.out.find("# only in the background:\n"), std::string::npos) << table.out;
}

TEST(Background, RefusedBeforeAnyFileOrForTheFileItCannotCorrect) {
  TempDir dir;
  const std::string sample = dir.write("sample.spe", sample_spe);
  const std::string untimed_bg = dir.write("untimed.spe", spe({{100.0, 1000.0}}, 512, 0.0));
  const std::string calibrated = dir.write("cal.spe", sample_spe + "$ENER_FIT:\n0 0.5\n");
  const std::string bg = dir.write("bg.spe", background_spe);
  // Whatever the background's fault, nothing of any file is written.
  const struct {
    const char* why;
    std::vector<std::string> args;
    const char* said;
  } refused[] = {
      {"no such file", {sample, "--background", dir.file("none.spe")}, "--background '"},
      {"no live time", {sample, "--background", untimed_bg}, "no live time"},
      {"cannot be searched", {calibrated, "--fwhm-kev", "2", "--background", bg}, "--fwhm-kev"},
      {"standard input twice", {"-", "--background", "-"}, "standard input"},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.why);
    std::vector<std::string> args = {"peaks"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    const testing::Run r = run_cli(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::count_lines(r.err), 1U) << r.err;
    EXPECT_NE(r.err.find(k.said), std::string::npos) << r.err;
  }

  // A sample it cannot correct fails alone; the others are corrected.
  const std::string untimed = dir.write("untimed_sample.spe", spe({{100.0, 4000.0}}, 512, 0.0));
  const std::string longer = dir.write("longer.spe", spe({{100.0, 4000.0}}, 1024, 100.0));
  const testing::Run r = run_cli(dir, {"peaks", untimed, longer, sample, "--fwhm", "4",
                                       "--background", bg, "--format", "json"});
  EXPECT_EQ(r.status, 2);
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["files"].size(), 3U);
  EXPECT_NE(doc["files"][0]["error"].get<std::string>().find("--background needs a live time"),
            std::string::npos);
  EXPECT_NE(doc["files"][1]["error"].get<std::string>().find("--background has 512 channels"),
            std::string::npos);
  EXPECT_TRUE(doc["files"][2].contains("background"));
  EXPECT_FALSE(doc["files"][2].contains("error"));
}

}  // namespace
}  // namespace morvelt::tools
