// The program end to end: what each option means, what every output says,
// and the exit status.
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

// Lines of a run's standard error that are a file's warnings, not errors.
std::size_t count_warnings(const std::string& err) {
  // Works on the marker with a colon on both sides, so a file merely named "warning.txt" is not
  // counted. A line adds one however often the marker occurs in it. Callers subtract the result
  // from count_lines() to get the number of lines that are not warnings.
  std::size_t n = 0;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) n += line.find(": warning: ") != std::string::npos ? 1 : 0;
  return n;
}

// One entry of the truth the simulator writes into its own output. Both values are in channels:
// expect_lines_found() compares a share of fwhm directly with a distance between positions.
struct TrueLine {
  double channel;
  double fwhm;
};

// Collects the truth from the "# line " header entries and skips everything else, counts included.
// The order is that of the text, and text without such entries gives an empty vector, which
// expect_lines_found() treats as a failure.
std::vector<TrueLine> true_lines(const std::string& simulated) {
  std::vector<TrueLine> lines;
  std::istringstream in(simulated);
  std::string line;
  while (std::getline(in, line)) {
    // rfind() with start position 0 can match at the beginning of the line only, so it acts as a
    // prefix test.
    if (line.rfind("# line ", 0) != 0) continue;
    // The prefix "# line " is 7 characters long. Only the first two fields after it are read;
    // whatever follows them on the line is ignored.
    std::istringstream fields(line.substr(7));
    TrueLine t{};
    fields >> t.channel >> t.fwhm;
    lines.push_back(t);
  }
  return lines;
}

// The simulator's resolution model, from its header comment.
std::string resolution_of(const std::string& simulated) {
  // The text must hold the "# resolution " entry, since a failed find() is not handled here. The
  // marker is 13 characters long and the value runs to the next space. With the marker at 0 and
  // "1,2,3 " after it, end is 18 and substr(13, 5) gives "1,2,3".
  const std::size_t at = simulated.find("# resolution ");
  const std::size_t end = simulated.find(' ', at + 13);
  return simulated.substr(at + 13, end - at - 13);
}

// Runs the peaks command and returns its parsed JSON. The arguments are taken by value because the
// subcommand is put in front and the format at the end. The status check is an EXPECT, as ASSERT
// cannot be used in a function that returns a value; output that is not JSON then makes parse()
// throw, which fails the test as well.
nlohmann::json peaks_json(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "peaks");
  args.push_back("--format");
  args.push_back("json");
  const testing::Run r = run_cli(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

// Checks both directions: every true line has a peak close to it, and there are fewer than twice
// as many peaks as lines, so 8 lines allow at most 15 peaks. The ASSERT guards against a pass on
// an empty truth; it leaves this helper only, and the calling test goes on.
void expect_lines_found(const nlohmann::json& file, const std::vector<TrueLine>& lines) {
  ASSERT_FALSE(lines.empty());
  for (const TrueLine& t : lines) {
    // Starts far above any channel distance, so a file without peaks fails for every line instead
    // of passing.
    double nearest = 1e300;
    for (const auto& p : file["peaks"]) {
      nearest = std::min(nearest, std::fabs(p["position"].get<double>() - t.channel));
    }
    // The tolerance grows with the line but does not drop below half a channel. For a FWHM of 10
    // it is 2.5 channels; for a FWHM of 1.2 a quarter would be 0.3, so 0.5 applies.
    EXPECT_LT(nearest, std::max(0.5, 0.25 * t.fwhm)) << "true line at " << t.channel;
  }
  // The simulator's model once gave 56 peaks for 8 lines when --resolution
  // meant something else than the peaks' FWHM.
  EXPECT_LT(file["peaks"].size(), 2 * lines.size()) << file["width"]["description"];
}

// --fwhm and --resolution are the peaks' own FWHM, so the simulator's model
// goes to --resolution as its header says; no width at all is automatic.
TEST(Cli, FindsTheSimulatedLinesWithEveryWidthChoice) {
  TempDir dir;
  struct Case {
    const char* detector;
    const char* fwhm;
  };
  // The fixed width goes with the detector: 3 channels for one, 10 for the other. Each detector is
  // then searched three times on the same spectrum, with automatic width, fixed width and the
  // simulator's model.
  for (const Case c : {Case{"hpge", "3"}, Case{"nai", "10"}}) {
    SCOPED_TRACE(c.detector);
    const std::string path = dir.file(std::string(c.detector) + ".txt");
    ASSERT_EQ(
        run_cli(dir, {"simulate", "--detector", c.detector, "--seed", "11", "-o", path}).status, 0);
    // Truth and resolution model are read back from the file that is searched, so they cannot
    // belong to a different spectrum.
    const std::string text = testing::slurp(path);
    const std::vector<TrueLine> lines = true_lines(text);
    const nlohmann::json automatic = peaks_json(dir, {path});
    ASSERT_EQ(automatic["files"].size(), 1u);
    // Only the user's own choice is excluded here. Which automatic source was taken is left open,
    // so a different automatic method does not break the test.
    EXPECT_NE(automatic["files"][0]["width"]["source"], "fwhm");
    expect_lines_found(automatic["files"][0], lines);
    const nlohmann::json fixed = peaks_json(dir, {path, "--fwhm", c.fwhm});
    EXPECT_EQ(fixed["files"][0]["width"]["source"], "fwhm");
    expect_lines_found(fixed["files"][0], lines);
    // Joining with "=" keeps option and value one argument, whatever sign the first coefficient
    // has.
    const nlohmann::json model = peaks_json(dir, {path, "--resolution=" + resolution_of(text)});
    EXPECT_EQ(model["files"][0]["width"]["source"], "resolution");
    expect_lines_found(model["files"][0], lines);
  }
}

TEST(Cli, SimulateIsDeterministicAndWritesToStdout) {
  TempDir dir;
  const testing::Run a = run_cli(dir, {"simulate", "--seed", "3", "--channels", "512"});
  const testing::Run b = run_cli(dir, {"simulate", "--seed", "3", "--channels", "512"});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  // One line per channel, four other lines, and one "# line " entry per true line. With 8 lines
  // that is 512 + 4 + 8 = 524.
  EXPECT_EQ(count_lines(a.out), 512u + 4u + true_lines(a.out).size());
  EXPECT_NE(a.out.find("give it to morvelt peaks --resolution as is"), std::string::npos);
}

// Thirty channels, 0 to 29, flat at 10 except 20, 400, 20 in channels 13 to 15, so the one peak
// sits at channel 14. The text ends with a newline so that tests can append further $ blocks. The
// part before the counts is 12 characters long, which a later test relies on to cut it off.
const std::string peak_spe =
    "$DATA:\n0 29\n" + std::string("10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n") +
    "10\n10\n10\n20\n400\n20\n10\n10\n10\n10\n" + "10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n";

TEST(Cli, JsonCarriesEveryFactOfAFileAndItsErrors) {
  TempDir dir;
  const std::string spe = dir.write("cal.spe", peak_spe + "$ENER_FIT:\n1.0 2.0\n");
  // The third line is not a number. One good and one bad file in the same run must give status 2
  // and still a complete document with an entry for each.
  const std::string bad = dir.write("bad.txt", "1\n2\nthree\n");
  const testing::Run r = run_cli(dir, {"peaks", spe, bad, "--fwhm", "2", "--format", "json"});
  EXPECT_EQ(r.status, 2);
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["files"].size(), 2u);
  const auto& good = doc["files"][0];
  EXPECT_EQ(good["file"], spe);
  EXPECT_EQ(good["format"], "spe");
  EXPECT_EQ(good["channels"], 30);
  // Objects compare by content, so the order of the keys does not matter. The coefficients start
  // with the constant term: channel 14 is 1 + 2 * 14 = 29 keV.
  EXPECT_EQ(good["energy_calibration"],
            nlohmann::json::parse(R"({"coefficients":[1.0,2.0],"source":"$ENER_FIT"})"));
  EXPECT_EQ(good["calibration_option"], "auto");
  EXPECT_EQ(good["width"]["source"], "fwhm");
  // A fixed width is reported as a full three-term model, constant + sqrt(x) term + x term, with
  // the last two zero. "--fwhm 2" therefore reads as [2, 0, 0].
  EXPECT_EQ(good["width"]["fwhm"], nlohmann::json::array({2.0, 0.0, 0.0}));
  EXPECT_NE(good["width"]["description"].get<std::string>().find("fwhm 2 channels"),
            std::string::npos);
  EXPECT_EQ(good["sigma"], 3.0);
  EXPECT_TRUE(good["flagged"].contains("edge"));
  EXPECT_TRUE(good["flagged"].contains("step"));
  EXPECT_TRUE(good["unsearched"].is_array());
  ASSERT_EQ(good["peaks"].size(), 1u);
  const auto& peak = good["peaks"][0];
  EXPECT_EQ(peak["channel"], 14);
  EXPECT_NEAR(peak["position"].get<double>(), 14.0, 1e-3);
  EXPECT_GT(peak["significance"].get<double>(), 3.0);
  // Computed from the fitted position, not from the integer channel, so the two must agree to
  // rounding even when the fit moves off 14.
  EXPECT_NEAR(peak["energy_kev"].get<double>(), 1.0 + 2.0 * peak["position"].get<double>(), 1e-9);
  EXPECT_LT(peak["fwhm"].get<double>(), 2.0);  // the fit measures the one-channel spike
  EXPECT_GT(peak["area"].get<double>(), 0.0);
  EXPECT_GT(peak["area_sd"].get<double>(), 0.0);
  EXPECT_TRUE(peak["flag"].is_null());
  // The failed file keeps its place in input order and carries "error" where the other entry has
  // its results.
  EXPECT_EQ(doc["files"][1]["file"], bad);
  EXPECT_NE(doc["files"][1]["error"].get<std::string>().find("line 3"), std::string::npos);
}

// One set of columns: CSV carries every column of the peak table under the
// same names as JSON, with the same values (a value that is not a number
// empty in one, null in the other); every format states the times.
TEST(Cli, EveryFormatCarriesTheSameColumnsAndTheTimes) {
  TempDir dir;
  const std::string spe =
      dir.write("timed.spe", peak_spe + "$ENER_FIT:\n1.0 2.0\n$MEAS_TIM:\n100 125\n");
  // --all is given to the JSON and the CSV run alike. Without it on both, the rows could not be
  // matched one to one.
  const nlohmann::json file = peaks_json(dir, {spe, "--fwhm", "2", "--all"})["files"][0];
  EXPECT_EQ(file["live_time_s"], 100.0);
  EXPECT_EQ(file["real_time_s"], 125.0);
  // Dead time is the share of real time that was not live: (125 - 100) / 125 = 20 %.
  EXPECT_EQ(file["dead_time_percent"], 20.0);
  const testing::Run csv = run_cli(dir, {"peaks", spe, "--fwhm", "2", "--all", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> names;
  std::istringstream header(line);
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  // The order counts as well as the names, because the rows below are read by walking through this
  // list. The CSV has one more column, "file", in front; in JSON that is a member of the file and
  // not of each peak.
  const std::vector<std::string> contract = {
      "channel",     "position",     "position_sd", "energy_kev", "fwhm",        "fwhm_sd",
      "fwhm_kev",    "area",         "area_sd",     "rate_cps",   "rate_cps_sd", "significance",
      "response_sd", "chi2_reduced", "region",      "flag"};
  ASSERT_EQ(names.size(), contract.size() + 1);
  EXPECT_EQ(names[0], "file");
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), contract);
  // Counts data rows only, and so is also the index of the JSON peak that belongs to the current
  // row. Both outputs must list the peaks in the same order.
  std::size_t row = 0;
  bool times_stated = false;
  while (std::getline(lines, line)) {
    // Comment lines may stand anywhere among the rows, so they are filtered here and only noted
    // when they state the times.
    if (line[0] == '#') {
      times_stated = times_stated || line == "# live time 100 s, real time 125 s, dead time 20 %";
      continue;
    }
    ASSERT_LT(row, file["peaks"].size());
    const nlohmann::json& peak = file["peaks"][row++];
    // Equal size here, together with contains() for every name below, proves that the peak has
    // exactly the contract's keys, with none extra.
    ASSERT_EQ(peak.size(), contract.size());
    std::istringstream fields(line);
    std::string value;
    // Fields are split at bare commas without any handling of quotes, so this relies on a path and
    // values that contain neither.
    std::getline(fields, value, ',');
    EXPECT_EQ(value, spe);
    for (const std::string& name : contract) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(peak.contains(name));
      // Each call takes the next column. An empty last column works too: getline() clears the
      // string before it meets the end of the line, so value becomes "" and does not keep the
      // previous field.
      std::getline(fields, value, ',');
      if (peak[name].is_null()) {
        EXPECT_EQ(value, "");
      } else if (peak[name].is_string()) {
        EXPECT_EQ(value, peak[name].get<std::string>());
      } else {
        // Exact equality is intended: both formats must print enough digits to read back as the
        // same double.
        EXPECT_EQ(std::stod(value), peak[name].get<double>());
      }
    }
  }
  // Catches rows missing at the end, which the bound check inside the loop cannot see.
  EXPECT_EQ(row, file["peaks"].size());
  EXPECT_TRUE(times_stated) << csv.out;
  const nlohmann::json& peak = file["peaks"][0];
  EXPECT_GT(peak["significance"].get<double>(), 0.0);
  EXPECT_LT(peak["response_sd"].get<double>(), -3.0);
  // The rate uses the live time of 100 s, not the real time of 125 s. An area of 420 gives 4.2
  // counts per second.
  EXPECT_NEAR(peak["rate_cps"].get<double>(), peak["area"].get<double>() / 100.0, 1e-9);
  // A width scales with the slope alone; the calibration's offset of 1 keV drops out. A FWHM of
  // 1.5 channels is 3 keV.
  EXPECT_NEAR(peak["fwhm_kev"].get<double>(), 2.0 * peak["fwhm"].get<double>(), 1e-9);

  // The table: keV and rates only where they are known.
  const testing::Run timed = run_cli(dir, {"peaks", spe, "--fwhm", "2"});
  // substr(12) removes "$DATA:" and the channel range, leaving the same 30 counts as plain text
  // with neither calibration nor times.
  const testing::Run plain =
      run_cli(dir, {"peaks", dir.write("plain.txt", peak_spe.substr(12)), "--fwhm", "2"});
  for (const char* column : {"energy_kev", "fwhm_kev", "rate_cps", "rate_cps_sd", "significance"}) {
    EXPECT_NE(timed.out.find(column), std::string::npos) << column << "\n" << timed.out;
  }
  EXPECT_NE(timed.out.find("# live time 100 s, real time 125 s, dead time 20 %\n"),
            std::string::npos);
  EXPECT_EQ(plain.out.find("rate_cps"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("_kev"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("# live time unknown, real time unknown, dead time unknown\n"),
            std::string::npos);
}

// The fit in every format: JSON lists the regions a peak's `region`
// indexes, the table and the CSV count them; --no-fit leaves the search's
// own estimates and no regions.
TEST(Cli, FitRegionsAreStatedAndCanBeSwitchedOff) {
  TempDir dir;
  const std::string example = dir.file("example.txt");
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "1", "-o", example}).status, 0);
  const nlohmann::json fitted = peaks_json(dir, {example})["files"][0];
  const nlohmann::json& regions = fitted["regions"];
  ASSERT_FALSE(regions.empty());
  for (const auto& p : fitted["peaks"]) {
    ASSERT_TRUE(p["region"].is_number()) << p;
    // The peak's region is an index into this file's own list. at() throws on an index past the
    // end, so a wrong one fails the test.
    const auto& r = regions.at(p["region"].get<std::size_t>());
    // Both ends of a region belong to it, hence a peak may sit on either of them.
    EXPECT_LE(r["first"].get<int>(), p["channel"].get<int>());
    EXPECT_GE(r["last"].get<int>(), p["channel"].get<int>());
    // The fit is judged per region, so peaks that share one repeat the same value.
    EXPECT_EQ(r["chi2_reduced"], p["chi2_reduced"]);
    const auto& members = r["peak_channels"];
    EXPECT_NE(std::find(members.begin(), members.end(), p["channel"]), members.end());
    EXPECT_TRUE(p["position_sd"].is_number());
  }
  for (const auto& r : regions) {
    // The null test has to come first, since a region without a step or tail has no members to
    // look into.
    EXPECT_TRUE(r["continuum_step"].is_null() || r["continuum_step"]["place"].is_number()) << r;
    EXPECT_TRUE(r["tail"].is_null() || r["tail"]["length"].get<double>() > 0.0) << r;
  }
  const testing::Run table = run_cli(dir, {"peaks", example});
  EXPECT_NE(table.out.find("# fit: " + std::to_string(regions.size()) + " regions\n"),
            std::string::npos)
      << table.out;
  // The same spectrum without the fit. Peaks must still be found, or the loop below would pass
  // with nothing to check.
  const nlohmann::json plain = peaks_json(dir, {example, "--no-fit"})["files"][0];
  EXPECT_TRUE(plain["regions"].empty());
  ASSERT_FALSE(plain["peaks"].empty());
  for (const auto& p : plain["peaks"]) {
    EXPECT_TRUE(p["region"].is_null());
    EXPECT_TRUE(p["chi2_reduced"].is_null());
  }
  const testing::Run csv = run_cli(dir, {"peaks", example, "--no-fit", "--format", "csv"});
  EXPECT_NE(csv.out.find("# fit: none\n"), std::string::npos) << csv.out;
}

// A byte that is not UTF-8 in a file name or in a message quoting the file
// once made the serializer throw at the end: no output at all, exit 2
// without a word about which file.
TEST(Cli, JsonSurvivesBytesThatAreNotUtf8) {
  TempDir dir;
  // The byte 0xFF cannot occur in UTF-8. Here it is in the name of a file that is otherwise good;
  // in the next file such bytes are in the content, where the error message would quote them.
  const std::string odd = dir.write("odd\xff.txt", "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n");
  const std::string bad = dir.write("bad.txt", "1\n2\n\xfe\xff\n");
  const std::string good = dir.write("good.txt", "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n");
  const testing::Run r = run_cli(dir, {"peaks", odd, bad, good, "--fwhm", "2", "--format", "json"});
  EXPECT_EQ(r.status, 2);
  // Position 0 makes this a prefix test: the first thing on stderr is the error of the second
  // file, so the odd name of the first caused none.
  EXPECT_EQ(r.err.rfind("morvelt: " + bad + ": line 3", 0), 0u) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);  // throws on invalid UTF-8
  ASSERT_EQ(doc["files"].size(), 3u);
  // The three bytes EF BF BD are U+FFFD, the replacement character, which stands in the JSON for
  // the one bad byte. The name in the output thus differs from the one on disk.
  EXPECT_EQ(doc["files"][0]["file"], dir.file("odd\xEF\xBF\xBD.txt"));
  EXPECT_EQ(doc["files"][0]["peaks"].size(), 1u);
  EXPECT_TRUE(doc["files"][1].contains("error"));
  EXPECT_EQ(doc["files"][2]["file"], good);
}

// Every format says which width was used and where the energy calibration
// came from, counts the flagged candidates, and lists them with --all.
TEST(Cli, TableAndCsvSayWhatTheSearchRestedOn) {
  TempDir dir;
  const std::string example = dir.file("example.txt");
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "1", "-o", example}).status, 0);
  const testing::Run table = run_cli(dir, {"peaks", example, "--fwhm", "3.5"});
  ASSERT_EQ(table.status, 0) << table.err;
  for (const char* part :
       {"# width: fwhm 3.5 channels", ", sigma 3\n", "energy calibration: E = 0 + 0.5 x keV",
        "energy_calibration_kev", "flagged candidates: ", "(--all lists them)", "energy_kev",
        "significance", "area_sd"}) {
    EXPECT_NE(table.out.find(part), std::string::npos) << part << "\n" << table.out;
  }
  // The JSON run uses --all and the table and CSV runs around it do not. Its flagged rows are the
  // difference that the counts below work with.
  const nlohmann::json j = peaks_json(dir, {example, "--fwhm", "3.5", "--all"});
  const auto& file = j["files"][0];
  std::size_t flagged = 0;
  for (const auto& p : file["peaks"]) flagged += p["flag"].is_null() ? 0 : 1;
  std::size_t counted = 0;
  // Adds up the counts of all reasons. The sum must equal the number of flagged rows, so a
  // candidate is counted under one reason only.
  for (const auto& [reason, n] : file["flagged"].items()) counted += n.get<std::size_t>();
  ASSERT_GT(counted, 0u) << "the example has an edge and steps";
  EXPECT_EQ(flagged, counted);
  const testing::Run all = run_cli(dir, {"peaks", example, "--fwhm", "3.5", "--all"});
  // --all adds one line per flagged candidate and changes no other line count. With 5 flagged
  // candidates the output is 5 lines longer.
  EXPECT_EQ(count_lines(all.out), count_lines(table.out) + counted);
  EXPECT_NE(all.out.find("  flag\n"), std::string::npos);

  const testing::Run csv = run_cli(dir, {"peaks", example, "--fwhm", "3.5", "--format", "csv"});
  ASSERT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "file,channel,position,position_sd,energy_kev,fwhm,fwhm_sd,fwhm_kev,area,area_sd,"
            "rate_cps,rate_cps_sd,significance,response_sd,chi2_reduced,region,flag");
  std::size_t rows = 0;
  std::size_t comments = 0;
  std::istringstream lines(csv.out);
  std::string line;
  // Takes the header off first, so it is not counted as a row.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line[0] == '#') {
      ++comments;
    } else {
      ++rows;
      // Seventeen columns give 16 commas, also when some fields are empty.
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), 16) << line;
    }
  }
  // The CSV run has no --all, so the flagged rows contained in the JSON have to be subtracted.
  EXPECT_EQ(rows, file["peaks"].size() - counted);
  EXPECT_EQ(comments, 7u);
  EXPECT_NE(csv.out.find("# width: fwhm 3.5 channels"), std::string::npos);
}

// SPE files may carry two energy calibrations; neither is always right.
TEST(Cli, CalibrationChoiceIsTheUsersAndIsStated) {
  TempDir dir;
  // The two blocks give different energies on purpose. Channel 14 is 29 keV by the first and 0.5 +
  // 42 + 1.96 = 44.46 keV by the second, so a mix-up cannot go unnoticed.
  const std::string spe =
      dir.write("two.spe", peak_spe + "$ENER_FIT:\n1.0 2.0\n$MCA_CAL:\n3\n0.5 3.0 0.01 keV\n");
  struct Case {
    const char* choice;
    nlohmann::json coefficients;
    const char* source;
  };
  // With both blocks present, "auto" takes $ENER_FIT. A null in place of coefficients marks the
  // case where no calibration may appear, neither for the file nor for its peaks.
  const Case cases[] = {{"auto", {1.0, 2.0}, "$ENER_FIT"},
                        {"ener_fit", {1.0, 2.0}, "$ENER_FIT"},
                        {"mca_cal", {0.5, 3.0, 0.01}, "$MCA_CAL"},
                        {"none", nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    const nlohmann::json j = peaks_json(dir, {spe, "--fwhm", "2", "--calibration", c.choice});
    const auto& file = j["files"][0];
    EXPECT_EQ(file["calibration_option"], c.choice);
    if (c.coefficients.is_null()) {
      EXPECT_TRUE(file["energy_calibration"].is_null());
      EXPECT_TRUE(file["peaks"][0]["energy_kev"].is_null());
    } else {
      EXPECT_EQ(file["energy_calibration"]["coefficients"], c.coefficients);
      EXPECT_EQ(file["energy_calibration"]["source"], c.source);
    }
    const testing::Run table =
        run_cli(dir, {"peaks", spe, "--fwhm", "2", "--calibration", c.choice});
    // The text is left open after the choice, without a closing bracket, so that the table may add
    // to it there.
    const std::string stated = c.coefficients.is_null()
                                   ? std::string("none (--calibration none)")
                                   : std::string("(") + c.source + "; --calibration " + c.choice;
    EXPECT_NE(table.out.find(stated), std::string::npos) << table.out;
  }
}

// Files are searched in parallel; the output is the same, in input order,
// whatever the number of jobs.
TEST(Cli, SeveralFilesInInputOrderWithAnyNumberOfJobs) {
  TempDir dir;
  std::vector<std::string> files;
  for (int k = 0; k < 7; ++k) {
    files.push_back(dir.file("s" + std::to_string(k) + ".txt"));
    const char* detector = k % 2 == 0 ? "hpge" : "nai";
    ASSERT_EQ(run_cli(dir, {"simulate", "--detector", detector, "--seed", std::to_string(k), "-o",
                            files.back()})
                  .status,
              0);
  }
  // Inserted at index 3, so the failing file has good ones on both sides. An error that stopped
  // the run or shifted the order would show in the files after it.
  files.insert(files.begin() + 3, dir.write("broken.txt", "1\nx\n"));
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"peaks", "--format", format};
    args.insert(args.end(), files.begin(), files.end());
    args.push_back("--jobs");
    args.push_back("1");
    const testing::Run one = run_cli(dir, args);
    // The job count is the last argument, so replacing it leaves the two runs otherwise identical.
    args.back() = "3";
    const testing::Run three = run_cli(dir, args);
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(three.status, 2);
    EXPECT_EQ(one.out, three.out);
    EXPECT_EQ(one.err, three.err);
    // Warnings of the fit are allowed in any number; what remains must be the one error of the
    // broken file.
    EXPECT_EQ(count_lines(one.err) - count_warnings(one.err), 1u) << one.err;
    // The search position only moves forward, so each name must be found at or after the one
    // before. That turns a check for presence into a check of order.
    std::size_t at = 0;
    for (const std::string& f : files) {
      // In the table the broken file is not looked for; CSV and JSON must name it at its place.
      if (std::string(format) == "table" && f.find("broken") != std::string::npos) continue;
      const std::size_t next = one.out.find(f, at);
      ASSERT_NE(next, std::string::npos) << f;
      at = next;
    }
  }
  const testing::Run table = run_cli(dir, {"peaks", files[0], files[1]});
  EXPECT_NE(table.out.find("== " + files[0] + " =="), std::string::npos);
  // No progress line when stderr is not a terminal; the fit's warnings only.
  EXPECT_EQ(count_lines(table.err), count_warnings(table.err)) << table.err;
}

TEST(Cli, PlotsOnePerFileAndOnlyAsSvg) {
  TempDir dir;
  const std::string a = dir.file("a.txt");
  const std::string b = dir.file("b.txt");
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "1", "-o", a}).status, 0);
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "2", "--detector", "nai", "-o", b}).status, 0);
  const std::string plot = dir.file("out.svg");
  // The first file is given twice. Each plot is named after its input, "out-a.svg" and
  // "out-b.svg", and the repeat gets "-2" so that it does not replace the first.
  ASSERT_EQ(run_cli(dir, {"peaks", a, b, a, "--plot", plot}).status, 0);
  for (const char* name : {"out-a.svg", "out-b.svg", "out-a-2.svg"}) {
    EXPECT_NE(testing::slurp(dir.file(name)).find("<svg"), std::string::npos) << name;
  }
  // With a single input the plot goes to the path exactly as given, with nothing added to the
  // name.
  ASSERT_EQ(run_cli(dir, {"peaks", a, "--plot", plot}).status, 0);
  EXPECT_NE(testing::slurp(plot).find("<svg"), std::string::npos);
  // SVG under a .png name once: refused before anything is read or written.
  const testing::Run png = run_cli(dir, {"peaks", a, "--plot", dir.file("x.png")});
  EXPECT_EQ(png.status, 2);
  EXPECT_NE(png.err.find("--plot '" + dir.file("x.png") + "'"), std::string::npos) << png.err;
  EXPECT_EQ(png.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
}

// Each bad input: exit status 2 and one line on stderr naming the file and
// saying what is wrong. The other files of the run are still searched.
TEST(Cli, MalformedInputsGiveOneLineAndStatusTwo) {
  TempDir dir;
  const std::string good = dir.write("good.txt", "5\n5\n5\n50\n5\n5\n5\n");
  // A header that declares more channels than the file holds is a warning
  // now (the data decide); a CHN without a count is still refused.
  std::string truncated_chn = readers::chn_bytes({1, 2, 3, 4, 5});
  // Cut so short that no whole count is left, while the header still declares 5 channels.
  truncated_chn.resize(34);
  // Both spectra are well formed, so the only thing that can fail is the request for a detector
  // that is not there.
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
      {"negative.csv", "0,1\n1,-4\n", {}, "line 2: count '-4' is negative"},
      {"truncated.chn", truncated_chn, {}, "no channels: the header declares 5"},
      {"malformed.n42", "<N42><Spectrum><ChannelData>1 2</Spectrum>", {}, "malformed XML at byte"},
      {"detectors.n42", two_detectors, {"--detector", "C3"}, "unknown detector 'C3'"},
      {"declared.spe", "$DATA:\n0 2147483647\n1\n", {}, "more than 16777216"},
      {"uncalibrated.txt", "1\n2\n3\n", {"--fwhm-kev", "2"}, "--fwhm-kev needs"},
      {"directory.d", "", {}, "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    if (std::string(c.name) == "directory.d") {
      path = dir.file(c.name);
      std::filesystem::create_directory(path);
    } else {
      path = dir.write(c.name, c.content);
    }
    std::vector<std::string> args = {"peaks", path, good};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Fixes the width for the tiny good file, which keeps stderr to the one expected line. The
    // --fwhm-kev case brings its own width and must not get a second one.
    if (c.args.empty() || c.args[0] == "--detector") {
      args.push_back("--fwhm");
      args.push_back("2");
    }
    const testing::Run r = run_cli(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("morvelt: " + path + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The good file has no calibration either, so --fwhm-kev fails for both: two error lines, and
    // no section for it in the table.
    const bool good_fails_too = std::string(c.name) == "uncalibrated.txt";
    EXPECT_EQ(count_lines(r.err), good_fails_too ? 2u : 1u) << r.err;
    if (!good_fails_too) {
      EXPECT_NE(r.out.find("== " + good + " =="), std::string::npos);
    }
  }
}

// Bad arguments are one usage error, before any file is read (so a missing
// file is never mentioned), quoting what the user typed.
TEST(Cli, UsageErrorsOnceBeforeAnyFileQuotingTheUser) {
  TempDir dir;
  const std::string missing = dir.file("missing.txt");
  struct Case {
    std::vector<std::string> args;
    const char* quoted;  // must appear in the message; "" for none
  };
  // Several cases name the missing file twice to show that the error is not repeated per file. The
  // last seed, 18446744073709551616, is 2^64, one more than an unsigned 64-bit integer can hold.
  const std::vector<Case> cases = {
      {{"peaks", missing, "--bogus"}, "--bogus"},
      {{"peaks"}, ""},
      {{}, ""},
      {{"frobnicate"}, ""},
      {{"peaks", missing, missing, "--sigma", "-3"}, "--sigma '-3'"},
      {{"peaks", missing, missing, "--sigma", "nan"}, "--sigma 'nan'"},
      {{"peaks", missing, "--sigma", "0"}, "--sigma '0'"},
      {{"peaks", missing, "--fwhm", "abc"}, "--fwhm 'abc'"},
      {{"peaks", missing, "--fwhm", "0"}, "--fwhm '0'"},
      {{"peaks", missing, missing, "--fwhm", "170.1"}, "--fwhm '170.1'"},
      {{"peaks", missing, "--fwhm-kev", "-1"}, "--fwhm-kev '-1'"},
      {{"peaks", missing, "--kernel-width", "0.1e9"}, "--kernel-width '0.1e9'"},
      {{"peaks", missing, "--resolution=1,2"}, "--resolution '1,2'"},
      {{"peaks", missing, "--resolution=1,inf,2"}, "--resolution '1,inf,2'"},
      {{"peaks", missing, "--library-resolution=1,2,3,4"}, "--library-resolution '1,2,3,4'"},
      {{"peaks", missing, "--fwhm", "3", "--resolution", "1,2,3"}, "--fwhm"},
      {{"peaks", missing, "--block-span", "256"}, "--block-span"},
      {{"peaks", missing, "--library-resolution=3,0,0", "--block-span", "2.5"},
       "--block-span '2.5'"},
      {{"peaks", missing, "--format", "xml"}, "--format 'xml'"},
      {{"peaks", missing, "--calibration", "best"}, "--calibration 'best'"},
      {{"peaks", missing, "--jobs", "-1"}, "--jobs '-1'"},
      {{"simulate", "--channels", "10"}, "--channels"},
      {{"simulate", "--detector", "ge"}, "ge"},
      {{"simulate", "--seed", "-1"}, "--seed '-1'"},
      {{"simulate", "--seed", "18446744073709551616"}, "--seed '18446744073709551616'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const testing::Run r = run_cli(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("morvelt: ", 0), 0u) << r.err;
    // find() of an empty string returns 0, so cases without a quoted part pass here and rest on
    // the other checks.
    EXPECT_NE(r.err.find(c.quoted), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("missing.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The layer's own rendering of a number the user typed is not quoted back.
  EXPECT_EQ(run_cli(dir, {"peaks", missing, "--fwhm", "170.1"}).err.find("170.09"),
            std::string::npos);
  const testing::Run help = run_cli(dir, {"peaks", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--fwhm-kev", "--resolution", "--kernel-width", "--library-resolution",
                             "--all", "--calibration", "--jobs"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// A kernel whose taps do not sum to zero is never used silently, even in
// the library's exact call.
TEST(Cli, NarrowKernelsOfTheExactCallAreWarnedAbout) {
  TempDir dir;
  const std::string good = dir.write("good.txt", "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n");
  // A warning does not change the status: it stays 0, and the text appears on stderr as well as in
  // the file's "warnings".
  const testing::Run r = run_cli(dir, {"peaks", good, "--kernel-width", "1.2", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("morvelt: " + good + ": warning: kernel width 1.2", 0), 0u) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["files"][0]["warnings"].size(), 1u);
  EXPECT_EQ(doc["files"][0]["width"]["source"], "kernel_width");
}

// Which block spans the exact call takes is the layer's rule, as in every
// front end: a span below 128 is one block, as the library counts it.
TEST(Cli, BlockSpansAreTheLayersToJudge) {
  TempDir dir;
  const std::string example = dir.file("example.txt");
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "1", "-o", example}).status, 0);
  for (const char* span : {"0", "-7", "127"}) {
    SCOPED_TRACE(span);
    // --block-span goes with --library-resolution; given alone it is a usage error. The joined
    // form keeps the option and its value together.
    const nlohmann::json j =
        peaks_json(dir, {example, "--library-resolution=3,0,0", "--block-span", span});
    // The first unsearched range has the same number for all three spans, which shows that zero,
    // negative and just-too-small values are treated alike.
    EXPECT_EQ(j["files"][0]["unsearched"][0][0], 127);
  }
}

// A model the layer cannot use in this spectrum is the file's error, worded
// without a value the user never typed (it once quoted a derived kernel
// width).
TEST(Cli, RefusedModelsQuoteNothingDerived) {
  TempDir dir;
  const std::string example = dir.file("example.txt");
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "1", "-o", example}).status, 0);
  const testing::Run r = run_cli(dir, {"peaks", example, "--resolution=-1,2,3"});
  // Either outcome is allowed. The model -1 + 2 sqrt(x) + 3 x is negative at x = 0 but 4 at x = 1,
  // so whether it is usable depends on where it is evaluated. If accepted, it must be stated as
  // typed; if refused, the message must name the option.
  if (r.status == 0) {
    EXPECT_NE(r.out.find("# width: fwhm -1 + 2 sqrt(x) + 3 x"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.err.rfind("morvelt: " + example + ": --resolution ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("kernel"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("got"), std::string::npos) << r.err;
  }
}

// Output that cannot be written is a failure, in every format, with the
// reason; once it exited 0 with nothing written.
TEST(Cli, FailedWritesExitTwoWithTheReason) {
  // On Linux, every write to /dev/full fails with "No space left on device". Systems without it
  // skip the whole test, including the directory case at the end.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string good = dir.write("good.txt", "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n");
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    // The redirection needs a shell, so the command line is built as text and run through one.
    const testing::Run r = testing::run_shell(
        dir, testing::cli_command({"peaks", good, good, "--fwhm", "2", "--format", format}) +
                 " >/dev/full");
    EXPECT_EQ(r.status, 2);
    // Compared in full: two input files still give a single line, and no other message may join
    // it.
    EXPECT_EQ(r.err, "morvelt: cannot write the output: No space left on device\n");
  }
  const testing::Run sim =
      testing::run_shell(dir, testing::cli_command({"simulate"}) + " >/dev/full");
  EXPECT_EQ(sim.status, 2);
  EXPECT_NE(sim.err.find("No space left on device"), std::string::npos) << sim.err;
  // A directory as output: the reason, not only that it failed.
  const testing::Run to_dir = run_cli(dir, {"simulate", "-o", "/tmp"});
  EXPECT_EQ(to_dir.status, 2);
  EXPECT_EQ(to_dir.err, "morvelt: /tmp: cannot write the spectrum: Is a directory\n");
}

TEST(Cli, ReadsStandardInput) {
  TempDir dir;
  const std::string direct = dir.file("direct.txt");
  ASSERT_EQ(run_cli(dir, {"simulate", "--seed", "4", "-o", direct}).status, 0);
  const testing::Run file = run_cli(dir, {"peaks", direct, "--format", "csv"});
  for (const char* name : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(name);
    // The same seed gives the same spectrum, so the piped run must match the run on the file apart
    // from the name.
    const testing::Run piped =
        testing::run_shell(dir, testing::cli_command({"simulate", "--seed", "4"}) + " | " +
                                    testing::cli_command({"peaks", name, "--format", "csv"}));
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string expected = file.out;
    // Replaces every occurrence of the path by the name typed for standard input. The loop ends
    // because neither "-" nor "/dev/stdin" contains the path.
    for (std::size_t at; (at = expected.find(direct)) != std::string::npos;) {
      expected.replace(at, direct.size(), name);
    }
    EXPECT_EQ(piped.out, expected);
  }
}

// JSON is written file by file: the first file's part is out while the
// second (standard input here) is still being read. It was once built for
// all files and written at the end.
TEST(Cli, JsonStreamsFileByFile) {
  TempDir dir;
  const std::string good = dir.write("good.txt", "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n");
  const std::string out = dir.file("out.json");
  const std::string command =
      testing::cli_command({"peaks", good, "-", "--jobs", "1", "--format", "json"}) + " >" +
      testing::shell_quote(out);
  // While this end of the pipe is open, the program cannot reach the end of its standard input, so
  // the second file cannot be finished.
  std::FILE* input = popen(command.c_str(), "w");
  ASSERT_NE(input, nullptr);
  bool streamed = false;
  // Polls for at most 600 * 50 ms = 30 s, and stops as soon as the first file's entry is in the
  // output.
  for (int wait = 0; wait < 600 && !streamed; ++wait) {
    streamed = testing::slurp(out).find("\"file\": \"" + good + "\"") != std::string::npos;
    if (!streamed) usleep(50 * 1000);
  }
  EXPECT_TRUE(streamed) << "nothing written while standard input was open";
  EXPECT_GE(std::fputs("5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n", input), 0);
  // pclose() flushes the buffered counts, closes the pipe so that the program sees the end of
  // input, and waits for it to exit. The output is complete only after this, so it must come
  // before the parse.
  const int raw = pclose(input);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  const nlohmann::json doc = nlohmann::json::parse(testing::slurp(out));
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_EQ(doc["files"][1]["file"], "-");
  // Both inputs hold the same counts, so their peaks must be equal although one came through the
  // pipe.
  EXPECT_EQ(doc["files"][1]["peaks"], doc["files"][0]["peaks"]);
}

TEST(Cli, AutomaticWidthIsTheDefaultAndIsStated) {
  TempDir dir;
  const std::string good = dir.write("good.txt", "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n");
  const testing::Run r = run_cli(dir, {"peaks", good});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("# width: fwhm "), std::string::npos) << r.out;
  // The line above would also pass with a constant default; this rules out a fixed width of 5
  // channels.
  EXPECT_EQ(r.out.find("# width: fwhm 5 channels,"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace morvelt::tools
