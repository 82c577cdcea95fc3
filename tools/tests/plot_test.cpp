#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "plot/html_page.h"
#include "plot/residuals_panel.h"
#include "plot/svg_plot.h"
#include "search.h"
#include "simulate/simulate.h"
#include "test_support.h"

namespace morvelt::tools {
namespace {

FileResult searched(const std::string& name, bool calibrated, std::size_t channels = 1024) {
  Spectrum s;
  s.format = "text";
  s.counts = simulate(Detector::hpge, static_cast<int>(channels), 2).counts;
  if (calibrated) s.energy = EnergyCalibration{{1.0, 2.0}};
  SearchOptions options;
  options.fwhm = 3.0;
  return search_spectrum(name, std::move(s), options, false);
}

std::size_t count_nodes(const pugi::xml_document& doc, const char* query) {
  std::size_t n = 0;
  for (const pugi::xpath_node& node : doc.select_nodes(query)) {
    (void)node;
    ++n;
  }
  return n;
}

// Reported peaks and flagged candidates are told apart: each has its own
// mark, and a flagged one carries its reason.
TEST(SvgPlot, WellFormedWithOneMarkPerPeakAndFlaggedApart) {
  const FileResult r = searched("a&b <c>.txt", false, 4096);
  std::size_t reported = 0;
  for (const Peak& p : r.analysis.peaks) reported += p.flag == Flag::none ? 1 : 0;
  ASSERT_GT(reported, 0u);
  ASSERT_GT(r.analysis.flagged_total(), 0u) << "the simulated spectrum starts with a cut-off";
  pugi::xml_document doc;
  const std::string svg = render_svg(r);
  ASSERT_TRUE(doc.load_string(svg.c_str())) << svg.substr(0, 200);
  EXPECT_STREQ(doc.document_element().name(), "svg");
  EXPECT_EQ(count_nodes(doc, "//g[@class='peak-mark']"), reported);
  EXPECT_EQ(count_nodes(doc, "//g[@class='flagged-mark']"), r.analysis.flagged_total());
  for (const pugi::xpath_node& node : doc.select_nodes("//g[@class='flagged-mark']")) {
    const std::string flag = node.node().attribute("data-flag").value();
    EXPECT_TRUE(flag == "edge" || flag == "step" || flag == "unsearched") << flag;
    EXPECT_NE(std::string(node.node().child("title").text().get()).find("flagged: " + flag),
              std::string::npos);
  }
  EXPECT_NE(svg.find("a&amp;b &lt;c&gt;.txt"), std::string::npos);
  EXPECT_NE(svg.find(">channel</text>"), std::string::npos);
  EXPECT_NE(svg.find(">counts per channel</text>"), std::string::npos);
}

TEST(SvgPlot, CalibratedAxisInKev) {
  const std::string svg = render_svg(searched("x.txt", true));
  EXPECT_NE(svg.find(">energy (keV)</text>"), std::string::npos);
  // A calibration that falls keeps the channel axis.
  FileResult falling = searched("x.txt", false);
  falling.spectrum.energy = EnergyCalibration{{1000.0, -1.0}};
  EXPECT_NE(render_svg(falling).find(">channel</text>"), std::string::npos);
}

// A name that is not UTF-8 must not make the document unreadable.
TEST(SvgPlot, NamesThatAreNotUtf8StayReadable) {
  pugi::xml_document doc;
  const std::string svg = render_svg(searched("odd\xff\xc3.txt", false));
  ASSERT_TRUE(doc.load_string(svg.c_str()));
  EXPECT_NE(svg.find("odd\xEF\xBF\xBD\xEF\xBF\xBD.txt"), std::string::npos);
}

// On a flat stretch the library's locator reports minima without a vertex
// (NaN positions); they are drawn at their channel, never at NaN
// coordinates.
TEST(SvgPlot, PeaksWithoutPositionStayDrawable) {
  Spectrum s;
  s.counts.assign(200, 1000.0);
  s.counts[100] = 3000.0;
  s.counts[101] = 3000.0;
  SearchOptions options;
  options.kernel_width = 1.0;
  const FileResult r = search_spectrum("flat.txt", std::move(s), options, false);
  bool without_position = false;
  for (const Peak& p : r.analysis.peaks)
    without_position = without_position || std::isnan(p.position);
  if (!without_position) GTEST_SKIP() << "no peak without a vertex in this build";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(render_svg(r).c_str()));
  std::size_t attributes = 0;
  for (const pugi::xpath_node& node : doc.select_nodes("//*[@class='peak-mark']//*")) {
    for (const pugi::xml_attribute a : node.node().attributes()) {
      EXPECT_EQ(std::string(a.value()).find("nan"), std::string::npos) << a.name();
      ++attributes;
    }
  }
  EXPECT_GT(attributes, 0u);
}

// A fit adds its curves over the counts and a residuals panel between the
// others; without one neither appears.
TEST(SvgPlot, FittedCurvesAndResidualsOnlyWithAFit) {
  const FileResult r = searched("x.txt", false);
  const std::vector<double>& counts = r.spectrum.counts;
  std::vector<double> fitted(counts.size(), std::nan(""));
  for (const Peak& p : r.analysis.peaks) {  // one region of 11 channels per peak
    for (int k = -5; k <= 5; ++k) {
      const auto i = static_cast<std::size_t>(std::max(0, p.channel + k));
      if (i < counts.size()) fitted[i] = std::max(counts[i], 1.0) * 1.01;
    }
  }
  const std::string plain = render_svg(r, {});
  const std::string with_fit = render_svg(r, fitted);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(with_fit.c_str()));
  EXPECT_EQ(count_nodes(doc, "//*[@class='fitted']"), 1u);
  EXPECT_EQ(count_nodes(doc, "//*[@class='residuals']"), 1u);
  EXPECT_NE(with_fit.find(">residual (sd)</text>"), std::string::npos);
  EXPECT_GT(doc.document_element().attribute("height").as_double(), 780.0);
  const std::string d = doc.select_node("//*[@class='fitted']").node().attribute("d").value();
  EXPECT_EQ(d.find("nan"), std::string::npos);
  long regions = 0;  // runs of channels inside a region
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    regions += !std::isnan(fitted[i]) && (i == 0 || std::isnan(fitted[i - 1])) ? 1 : 0;
  }
  ASSERT_GT(regions, 1);
  EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), regions) << "one curve per region";
  for (const char* part : {"class=\"fitted\"", "class=\"residuals\"", "residual (sd)"}) {
    EXPECT_EQ(plain.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(render_svg(r, std::vector<double>(3, 1.0)), plain);  // not the spectrum's length
  // The analysis' own fit is drawn when it has one.
  ASSERT_FALSE(r.analysis.fitted.empty());
  EXPECT_NE(render_svg(r).find("class=\"fitted\""), std::string::npos);
  FileResult unfitted = r;
  unfitted.analysis.fitted.clear();
  EXPECT_EQ(render_svg(unfitted), plain);
  struct Case {
    double counts;
    double fitted;
    double residual;
  };
  for (const Case c : {Case{10, 4, 3}, Case{4, 4, 0}, Case{0, 9, -3}, Case{1, 0, std::nan("")},
                       Case{1, -1, std::nan("")}, Case{1, std::nan(""), std::nan("")}}) {
    const double got = residual(c.counts, c.fitted);
    if (std::isnan(c.residual)) {
      EXPECT_TRUE(std::isnan(got)) << c.counts << " " << c.fitted;
    } else {
      EXPECT_EQ(got, c.residual) << c.counts << " " << c.fitted;
    }
  }
}

TEST(SvgPlot, WritesOnlySvgNames) {
  testing::TempDir dir;
  const FileResult r = searched("x.txt", false);
  EXPECT_THROW(write_svg(dir.file("x.png"), r), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
  write_svg(dir.file("x.SVG"), r);
  EXPECT_NE(testing::slurp(dir.file("x.SVG")).find("<svg"), std::string::npos);
}

// Text from a file cannot close the page's script, and the data is the
// JSON document's own object, the arrays beside it.
TEST(HtmlPage, DataCannotLeaveItsScript) {
  const FileResult r = searched("x</script><script>alert(1)</script><!--.txt", true);
  const std::string data = html_data(r);
  EXPECT_EQ(data.find('<'), std::string::npos);
  EXPECT_NE(data.find("\\u003c/script>"), std::string::npos);
  const std::string page = render_html(r);
  std::size_t closes = 0;
  for (std::size_t at = page.find("</script>"); at != std::string::npos;
       at = page.find("</script>", at + 1)) {
    ++closes;
  }
  EXPECT_EQ(closes, 2u);                           // the data's and the program's own
  EXPECT_EQ(page.find("://"), std::string::npos);  // nothing fetched
  EXPECT_NE(page.find("\"channels\": " + std::to_string(r.spectrum.counts.size())),
            std::string::npos);
}

TEST(HtmlPage, WritesOnlyHtmlNames) {
  EXPECT_EQ(html_path_problem("a.html"), "");
  EXPECT_EQ(html_path_problem("a.HTM"), "");
  for (const char* name : {"", "a", "a.svg", "a.html.txt"}) {
    EXPECT_NE(html_path_problem(name), "") << name;
  }
}

TEST(SvgPlot, RendersWithRsvg) {
  const std::string rsvg = MORVELT_RSVG_CONVERT;
  if (rsvg.empty() || rsvg.find("NOTFOUND") != std::string::npos) {
    GTEST_SKIP() << "rsvg-convert not found (Debian package librsvg2-bin)";
  }
  testing::TempDir dir;
  const std::string svg = dir.file("plot.svg");
  const std::string png = dir.file("plot.png");
  write_svg(svg, searched("x.txt", true));
  const std::string command = testing::shell_quote(rsvg) + " " + testing::shell_quote(svg) +
                              " -o " + testing::shell_quote(png) + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing::slurp(png).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace morvelt::tools
