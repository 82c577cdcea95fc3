// How the tool names and checks its inputs and outputs against each other
// before anything is read or written, that every failure the exit status
// counts is in the document, and that text from files cannot break a line.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "plot/plot_files.h"
#include "test_support.h"

namespace morvelt::tools {
namespace {

using testing::count_lines;
using testing::run_cli;
using testing::TempDir;

const std::string spectrum = "5\n5\n5\n5\n5\n5\n90\n5\n5\n5\n5\n5\n5\n";

// Each case is refused as a usage error: exit 2, one line, nothing on
// standard output, nothing written, every input as it was.
TEST(InputsOutputs, RefusedBeforeAnythingIsReadOrWritten) {
  TempDir dir;
  const std::string txt = dir.write("counts.txt", spectrum);
  const std::string svg_named = dir.write("counts.svg", spectrum);  // a spectrum under an .svg name
  const std::string other = dir.write("out-counts.svg", spectrum);
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_symlink(txt, dir.file("link.svg"));
  std::filesystem::create_hard_link(txt, dir.file("hard.svg"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stdin_from;  // empty: /dev/null
    const char* message;
  };
  const std::vector<Case> cases = {
      {"standard input twice", {"-", txt, "-"}, "", "standard input is named more than once"},
      {"both names of standard input", {"-", "/dev/stdin"}, "", "named more than once"},
      {"plot without an extension", {txt, "--plot", dir.file("plot")}, "", "ending in .svg"},
      {"plot as another format", {txt, "--plot", dir.file("plot.png")}, "", "ending in .svg"},
      {"plot is the input", {svg_named, "--plot", svg_named}, "", "would overwrite the input"},
      {"plot reaches the input through ..",
       {svg_named, "--plot", dir.file("sub/../counts.svg")},
       "",
       "would overwrite the input"},
      {"plot is a symbolic link to the input",
       {txt, "--plot", dir.file("link.svg")},
       "",
       "would overwrite the input"},
      {"plot is a hard link to the input",
       {txt, "--plot", dir.file("hard.svg")},
       "",
       "would overwrite the input"},
      {"a derived plot name is another input",
       {txt, other, "--plot", dir.file("out.svg")},
       "",
       "would overwrite the input"},
      {"standard input redirected from the plot",
       {"-", "--plot", svg_named},
       svg_named,
       "would overwrite the input -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"peaks"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--fwhm", "2", "--jobs", "2"});
    const std::string from = c.stdin_from.empty() ? "/dev/null" : c.stdin_from;
    const testing::Run r =
        testing::run_shell(dir, testing::cli_command(args) + " <" + testing::shell_quote(from));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& input : {txt, svg_named, other}) {
      EXPECT_EQ(testing::slurp(input), spectrum) << input;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("plot")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("plot.png")));
  }
}

TEST(InputsOutputs, EveryInputGetsAPlotOfItsOwn) {
  struct Case {
    std::vector<std::string> inputs;
    std::vector<std::string> plots;
  };
  const std::vector<Case> cases = {
      {{"a/x.txt"}, {"d/out.svg"}},
      {{"a/x.txt", "b/x.txt", "x-2.txt"}, {"d/out-x.svg", "d/out-x-3.svg", "d/out-x-2.svg"}},
      {{"x-2.txt", "x.txt", "x.txt"}, {"d/out-x-2.svg", "d/out-x.svg", "d/out-x-3.svg"}},
      {{"a.txt", "b.txt", "a.txt"}, {"d/out-a.svg", "d/out-b.svg", "d/out-a-2.svg"}},
      {{"X.txt", "x.spe"}, {"d/out-X.svg", "d/out-x-2.svg"}},
      {{"-", "stdin.txt"}, {"d/out-stdin.svg", "d/out-stdin-2.svg"}},
      {{"../up.txt", ".hidden"}, {"d/out-up.svg", "d/out-.hidden.svg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs[0] + " ...");
    EXPECT_EQ(plot_paths("d/out.svg", c.inputs), c.plots);
  }
}

// The same name in two folders and a file named like the second's plot
// once gave two plots for three files.
TEST(InputsOutputs, ThreePlotsForThreeFilesOnDisk) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("a"));
  std::filesystem::create_directory(dir.file("b"));
  const std::vector<std::string> inputs = {dir.write("a/x.txt", spectrum),
                                           dir.write("b/x.txt", spectrum),
                                           dir.write("x-2.txt", spectrum)};
  std::vector<std::string> args = {"peaks", "--fwhm", "2", "--plot", dir.file("out.svg")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const testing::Run r = run_cli(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"out-x.svg", "out-x-2.svg", "out-x-3.svg"}) {
    EXPECT_NE(testing::slurp(dir.file(name)).find("<svg"), std::string::npos) << name;
  }
}

// A failure the exit status counts is in every format: a plot that cannot
// be written once gave exit 2 while the JSON showed success.
TEST(InputsOutputs, EveryCountedFailureIsInTheDocument) {
  TempDir dir;
  const std::string good = dir.write("good.txt", spectrum);
  const std::string bad = dir.write("bad.txt", "1\nx\n");
  const std::string plot = dir.file("missing-folder/out.svg");
  const testing::Run json =
      run_cli(dir, {"peaks", good, bad, "--fwhm", "2", "--plot", plot, "--format", "json"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(count_lines(json.err), 2u) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_NE(doc["files"][0]["error"].get<std::string>().find("cannot write the plot"),
            std::string::npos);
  EXPECT_EQ(doc["files"][0]["peaks"].size(), 1u);  // the search itself held
  EXPECT_FALSE(doc["files"][0].contains("plot"));
  EXPECT_TRUE(doc["files"][1].contains("error"));
  for (const char* format : {"table", "csv"}) {
    SCOPED_TRACE(format);
    const testing::Run r =
        run_cli(dir, {"peaks", good, bad, "--fwhm", "2", "--plot", plot, "--format", format});
    EXPECT_EQ(r.status, 2);
    std::size_t errors = 0;
    for (std::size_t at = 0; (at = r.out.find("# error: ", at)) != std::string::npos; ++at) {
      ++errors;
    }
    EXPECT_EQ(errors, 2u) << r.out;
  }
  // Written plots are named in the document.
  const testing::Run written =
      run_cli(dir, {"peaks", good, "--fwhm", "2", "--plot", dir.file("p.svg"), "--format", "json"});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(nlohmann::json::parse(written.out)["files"][0]["plot"], dir.file("p.svg"));
}

// Control characters in text from a file (a detector name) or in a file
// name are escaped in the table, the CSV and on stderr, kept exactly in
// JSON, and never break a line.
TEST(InputsOutputs, ControlCharactersAreEscapedInEveryFormat) {
  TempDir dir;
  const std::string n42 =
      dir.write("det.n42", "<N42><Spectrum Detector=\"A&#10;# B&#27;[2J\"><ChannelData>" +
                               spectrum + "</ChannelData></Spectrum></N42>");
  const std::string odd_name = dir.write("odd\nname\r.txt", spectrum);
  const std::string broken = dir.write("broken\n.txt", "1\nx\n");
  const testing::Run table = run_cli(dir, {"peaks", n42, odd_name, "--fwhm", "2"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("detector A\\n# B\\x1b[2J"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("odd\\nname\\r.txt =="), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(table.out.find('\r'), std::string::npos);
  const testing::Run csv = run_cli(dir, {"peaks", odd_name, "--fwhm", "2", "--format", "csv"});
  std::size_t rows = 0;  // the header and the peak; the facts are '#' lines
  std::istringstream lines(csv.out);
  for (std::string line; std::getline(lines, line);) rows += line.rfind('#', 0) == 0 ? 0 : 1;
  EXPECT_EQ(rows, 2u) << csv.out;
  const testing::Run json = run_cli(dir, {"peaks", n42, "--fwhm", "2", "--format", "json"});
  EXPECT_EQ(nlohmann::json::parse(json.out)["files"][0]["detector"], "A\n# B\x1b[2J");
  const testing::Run failed = run_cli(dir, {"peaks", broken, "--fwhm", "2"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(count_lines(failed.err), 1u) << failed.err;
  EXPECT_EQ(failed.err.rfind("morvelt: " + dir.file("broken\\n.txt") + ": line 2", 0), 0u)
      << failed.err;
}

}  // namespace
}  // namespace morvelt::tools
