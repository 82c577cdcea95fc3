#include <gtest/gtest.h>

#include <cmath>
#include <pugixml.hpp>
#include <string>

#include "plot/svg_plot.h"
#include "search.h"
#include "simulate/simulate.h"
#include "test_support.h"

namespace morvelt::tools {
namespace {

FileResult searched(const std::string& name, bool calibrated) {
  Spectrum s;
  s.format = "text";
  s.counts = simulate(Detector::hpge, 1024, 2).counts;
  if (calibrated) s.energy = EnergyCalibration{{1.0, 2.0}};
  SearchSettings settings;
  settings.fwhm = 3.0;
  return search_spectrum(name, std::move(s), settings);
}

std::size_t count_peak_marks(const pugi::xml_document& doc) {
  std::size_t n = 0;
  for (const pugi::xpath_node& node : doc.select_nodes("//g[@class='peak-mark']")) {
    (void)node;
    ++n;
  }
  return n;
}

TEST(SvgPlot, WellFormedWithOneMarkPerPeak) {
  const FileResult r = searched("a&b <c>.txt", false);
  ASSERT_FALSE(r.peaks.empty());
  pugi::xml_document doc;
  const std::string svg = render_svg(r);
  ASSERT_TRUE(doc.load_string(svg.c_str())) << svg.substr(0, 200);
  EXPECT_STREQ(doc.document_element().name(), "svg");
  EXPECT_EQ(count_peak_marks(doc), r.peaks.size());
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

// On a flat stretch the locator reports peaks without a vertex (NaN
// positions); they are drawn at their channel, never at NaN coordinates.
TEST(SvgPlot, PeaksWithoutPositionStayDrawable) {
  Spectrum s;
  s.counts.assign(200, 1000.0);
  SearchSettings settings;
  settings.fwhm = 1.0;
  const FileResult r = search_spectrum("flat.txt", std::move(s), settings);
  ASSERT_FALSE(r.peaks.empty());
  ASSERT_TRUE(std::isnan(r.peaks[0].position));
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
