// The scene table's spectra and their scoring: a fault in either would move
// every figure of docs/quality.md with no search changing.
#include "scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "scene_scoring.h"
#include "synthetic.h"

namespace quality {
namespace {

const Case& find_case(const std::vector<Case>& table, const std::string& label) {
  for (const Case& c : table) {
    if (c.label == label) return c;
  }
  ADD_FAILURE() << "no scene " << label;
  return table.front();
}

// Spectrum 0 of a case, drawn as the benchmark draws it (or as another case's).
SceneSpectrum build(const Case& c, std::uint64_t id) {
  std::mt19937_64 rng = spectrum_rng(12, id, 0);
  return build_scene(c, rng);
}
SceneSpectrum build(const Case& c) { return build(c, scene_id(c)); }

// What a search that finds every line exactly would report.
morvelt::Analysis truth_of(const SceneSpectrum& scene) {
  morvelt::Analysis a;
  a.width.source = morvelt::WidthSource::fwhm;
  for (const SceneLine& line : scene.lines) {
    morvelt::Peak p{};
    p.position = line.position;
    p.area = line.area;
    p.area_sd = std::sqrt(line.area);
    p.significance = 10.0;
    p.flag = morvelt::Flag::none;
    a.peaks.push_back(p);
  }
  return a;
}

morvelt::Peak peak_at(double position, double area) {
  morvelt::Peak p{};
  p.position = position;
  p.area = area;
  p.area_sd = std::sqrt(area);
  p.significance = 10.0;
  p.flag = morvelt::Flag::none;
  return p;
}

// The counts a scene adds over its continuum are its lines' areas: the same
// scene with every area zero draws the same positions.
TEST(Scenes, ExpectedCountsHoldExactlyTheLines) {
  for (const Case& c : scene_table()) {
    if (c.layout == Layout::compton || c.layout == Layout::steps || c.anchors > 0) continue;
    Case empty = c;
    for (double& level : empty.levels) level = 0.0;
    const SceneSpectrum scene = build(c);
    const SceneSpectrum background = build(empty, scene_id(c));
    ASSERT_EQ(scene.lines.size(), background.lines.size()) << c.label;
    double added = 0.0;
    for (std::size_t i = 0; i < scene.expected.size(); ++i) {
      added += scene.expected[i] - background.expected[i];
    }
    double areas = 0.0;
    for (std::size_t k = 0; k < scene.lines.size(); ++k) {
      areas += scene.lines[k].area;
      EXPECT_EQ(scene.lines[k].position, background.lines[k].position) << c.label;
      EXPECT_GE(scene.lines[k].position, 0.0) << c.label;
      EXPECT_LE(scene.lines[k].position, c.channels - 1.0) << c.label;
    }
    EXPECT_NEAR(added, areas, 1e-6 * areas) << c.label;
  }
}

TEST(Scenes, MultipletMembersSitTheirSeparationApart) {
  const std::vector<Case> table = scene_table();
  for (const char* label : {"1:1 @ 0.8, FWHM 3", "10:1 @ 1.5, FWHM 6", "1:1:1 @ 1.5, FWHM 3"}) {
    const Case& c = find_case(table, label);
    const SceneSpectrum scene = build(c);
    int members = 0;
    for (std::size_t k = 1; k < scene.lines.size(); ++k) {
      if (scene.lines[k].group != scene.lines[k - 1].group) continue;
      ++members;
      EXPECT_NEAR(scene.lines[k].position - scene.lines[k - 1].position,
                  c.separation * scene.lines[k - 1].fwhm, 1e-9)
          << label;
    }
    EXPECT_GT(members, 10) << label;
  }
}

// The wrong-width goals compare areas peak by peak: the width given must not
// change the spectra a scene draws.
TEST(Scenes, TheWidthGivenDrawsTheSameSpectra) {
  const std::vector<Case> table = scene_table();
  const Case& right = find_case(table, "singles, FWHM 3, 1.0 x the width given");
  const Case& wrong = find_case(table, "singles, FWHM 3, 0.7 x the width given");
  const Case& automatic = find_case(table, "singles, FWHM 3, automatic width");
  EXPECT_EQ(scene_id(right), scene_id(wrong));
  EXPECT_EQ(scene_id(right), scene_id(automatic));
  EXPECT_NE(scene_id(right), scene_id(find_case(table, "singles, FWHM 6, 1.0 x the width given")));
}

TEST(SceneScoring, TheTruthScoresPerfectly) {
  const std::vector<Case> table = scene_table();
  for (const char* label :
       {"1:1 @ 0.8, FWHM 3", "3:1 @ 2.5, FWHM 6", "1:1:1 @ 1.5, FWHM 3", "tail 20 %, 1000 x Lc",
        "2 FWHM from the ends, FWHM 3", "Compton edge 1, FWHM 6", "HPGe, 10 strong peaks"}) {
    const Case& c = find_case(table, label);
    const SceneSpectrum scene = build(c);
    CaseScores s;
    score_case(truth_of(scene), c, scene, false, s);
    const int top = static_cast<int>(c.levels.size()) - 1;
    EXPECT_EQ(s.found[top].hits, s.found[top].trials) << label;
    EXPECT_GT(s.found[top].trials, 0) << label;
    EXPECT_EQ(s.resolved.hits, s.resolved.trials) << label;
    EXPECT_EQ(s.split.hits, 0) << label;
    EXPECT_EQ(s.false_peaks.events, 0) << label;
    EXPECT_EQ(s.area_error.mean(), 0.0) << label;
    EXPECT_EQ(s.position_error.rms(), 0.0) << label;
    EXPECT_EQ(s.position_error.n, s.found[top].trials) << label;
  }
}

TEST(SceneScoring, AMergedPairIsOneMemberFound) {
  const std::vector<Case> table = scene_table();
  const Case& c = find_case(table, "1:1 @ 0.8, FWHM 3");
  SceneSpectrum scene = build(c);
  scene.lines.resize(2);  // the first pair alone
  ASSERT_EQ(scene.lines[0].group, scene.lines[1].group);
  morvelt::Analysis a;
  a.width.source = morvelt::WidthSource::fwhm;
  const double centre = 0.5 * (scene.lines[0].position + scene.lines[1].position);
  a.peaks.push_back(peak_at(centre, scene.lines[0].area + scene.lines[1].area));
  CaseScores s;
  score_case(a, c, scene, false, s);
  EXPECT_EQ(s.resolved.hits, 0);
  EXPECT_EQ(s.resolved.trials, 1);
  EXPECT_EQ(s.found[0].hits, 1);
  EXPECT_EQ(s.false_peaks.events, 0);
  EXPECT_NEAR(s.area_error.mean(), 1.0, 1e-12);  // twice the member's area
}

TEST(SceneScoring, ASecondPeakOnALineIsASplitAFarOneIsFalse) {
  const std::vector<Case> table = scene_table();
  const Case& c = find_case(table, "singles, FWHM 3, 1.0 x the width given");
  SceneSpectrum scene = build(c);
  std::vector<SceneLine> strong;
  for (const SceneLine& line : scene.lines) {
    if (line.level == static_cast<int>(c.levels.size()) - 1) strong.push_back(line);
  }
  ASSERT_FALSE(strong.empty());
  scene.lines = {strong.front()};
  const SceneLine& line = scene.lines.front();
  morvelt::Analysis a = truth_of(scene);
  a.peaks.push_back(peak_at(line.position + 0.7 * line.fwhm, 100.0));
  a.peaks.push_back(peak_at(line.position + 5.0 * line.fwhm, 100.0));
  // One reported peak too weak to count is left out.
  a.peaks.push_back(peak_at(line.position - 5.0 * line.fwhm, 100.0));
  a.peaks.back().significance = 2.0;
  a.sigma = 3.0;
  std::sort(a.peaks.begin(), a.peaks.end(),
            [](const morvelt::Peak& x, const morvelt::Peak& y) { return x.position < y.position; });
  CaseScores s;
  score_case(a, c, scene, false, s);
  EXPECT_EQ(s.split.hits, 1);
  EXPECT_EQ(s.false_peaks.events, 1);
  EXPECT_EQ(s.found[c.levels.size() - 1].hits, 1);
}

}  // namespace
}  // namespace quality
