// The scene table: every kind of synthetic spectrum beyond the per-width
// runs of single peaks and doublets, one row each (multiplets, tails,
// scintillators, steps, ends, thin continua, wrong and automatic widths),
// and the spectra each row draws.
#ifndef MORVELT_BENCH_QUALITY_SCENES_H
#define MORVELT_BENCH_QUALITY_SCENES_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"

namespace quality {

// The peaks' FWHM per channel of a detector.
struct Detector {
  enum class Law : std::uint8_t {
    fixed,     // `value` channels everywhere
    hpge,      // sqrt(1.44 + 14.56 x / 8191)
    sqrt_law,  // value * sqrt(x): a scintillator
  };
  Law law = Law::fixed;
  double value = 3.0;

  double at(double channel) const;
  std::string name() const;
  // The layer's and the library's own form, where it holds the law exactly;
  // otherwise the least-squares fit of that form to the law over `channels`.
  morvelt::Resolution resolution(int channels) const;
};

enum class Background : std::uint8_t {
  flat,        // `level` counts per channel
  falling,     // 1,000 down to 10 over the spectrum
  steep_hump,  // a scintillator's: steeply falling, with a backscatter hump
};

enum class Layout : std::uint8_t {
  singles,    // isolated peaks 12 FWHM apart, cycling through the levels
  multiplet,  // groups of `members`, `separation` FWHM apart, the first `ratio` times the rest
  tailed,     // isolated peaks with a low-energy tail of `tail` of their area
  ends,       // one peak `end_distance` FWHM from either end
  compton,    // a peak on each of four Compton edges (`step` times the continuum)
  steps,      // a peak on each of eight steps down of `step` times the continuum
  strong,     // `strong` peaks of strong_level x Lc over the range, weak ones between
};

// How the searches are told the width.
enum class Given : std::uint8_t {
  truth,      // the detector's law (times `scale`)
  automatic,  // no width: the layer finds it; the library still gets the truth
};

inline constexpr double strong_level = 100.0;  // x Lc: a strong peak, for the width and anchors
inline constexpr int max_levels = 3;

struct Case {
  std::string group;  // the table it is listed in
  std::string label;  // its row there
  std::string key;    // for the goals; empty when no goal reads it
  Detector detector;
  int channels = 8192;
  Background background = Background::flat;
  double level = 1000.0;
  Layout layout = Layout::singles;
  std::vector<double> levels;  // peak areas in multiples of Lc (at most max_levels)
  double separation = 0.0;     // multiplets, FWHM
  double ratio = 1.0;          // multiplets: the first member's area over each other's
  int members = 1;
  double tail = 0.0;          // tailed: fraction of the area in the tail
  double end_distance = 0.0;  // ends: FWHM from the first and last channel
  double step = 0.0;          // compton, steps: height below the edge over the continuum
  int strong = 0;             // strong: how many
  int anchors = 0;            // strong isolated peaks added for the automatic width
  Given given = Given::truth;
  double scale = 1.0;  // the width given over the true one
  int spectra = 0;     // per full run
};

std::vector<Case> scene_table();

// The tables the cases are listed in, in order, and what their scenes are.
struct SceneGroup {
  std::string group;  // Case::group
  std::string title;
  std::string text;
};
std::vector<SceneGroup> scene_groups();

// One true line of a scene.
struct SceneLine {
  double position;
  double fwhm;
  double area;  // the whole peak, tail included
  int level;    // index into Case::levels; -1 for anchors and the Compton lines
  int group;    // lines of one multiplet share it; -1 for isolated ones
  bool weak;    // the smallest member of its multiplet (every member when equal)
};

struct SceneSpectrum {
  std::vector<double> expected;
  std::vector<SceneLine> lines;  // ascending position
  // The channels the peaks were placed in: where a width found is judged.
  double range_first = 0.0;
  double range_last = 0.0;
};

// The expected counts of spectrum `index` of a case, drawn with `rng`.
SceneSpectrum build_scene(const Case& c, std::mt19937_64& rng);

// One number per case for its spectra: the same scene given another width
// draws the same spectra, so that areas compare peak by peak.
std::uint64_t scene_id(const Case& c);

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_SCENES_H
