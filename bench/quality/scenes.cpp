#include "scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "synthetic.h"
#include "text.h"

namespace quality {

namespace {

constexpr double multiplet_weak = 10.0;  // x Lc: the weaker member of a multiplet
constexpr double single_gap = 12.0;      // FWHM between isolated peaks
constexpr double multiplet_gap = 14.0;   // FWHM between multiplets, beyond their own span
constexpr double tail_slope_fwhm = 1.0;  // FWHM: the tail's exponential slope
constexpr int anchor_count = 5;          // strong peaks among multiplets for the automatic width
constexpr int weak_count = 8;            // weak peaks among the strong ones of a detector law
constexpr double weak_clearance = 3.0;   // FWHM a weak peak keeps from every strong one
constexpr int step_count = 8;            // steps per spectrum
constexpr int short_channels = 1024;     // the spectra with peaks near their ends
constexpr int scintillator_channels = 4096;

// A scintillator's continuum: falling by e every steep_fall channels from
// steep_start, a backscatter hump (hump_height times the continuum there) at
// hump_at, a floor; peaks from scintillator_first, above the hump, to
// scintillator_last.
constexpr double steep_start = 4000.0;
constexpr double steep_fall = 300.0;
constexpr double hump_at = 200.0;
constexpr double hump_sigma = 60.0;
constexpr double hump_height = 0.5;
constexpr double steep_floor = 2.0;
constexpr double scintillator_first = 300.0;
constexpr double scintillator_last = 3000.0;
// The HPGe law's continuum: falling from falling_start to falling_end.
constexpr double falling_start = 1000.0;
constexpr double falling_end = 10.0;

double uniform(std::mt19937_64& rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

std::vector<double> background_of(const Case& c) {
  std::vector<double> b(static_cast<std::size_t>(c.channels));
  const double last = c.channels - 1.0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double x = static_cast<double>(i);
    switch (c.background) {
      case Background::flat:
        b[i] = c.level;
        break;
      case Background::falling:
        b[i] = falling_start * std::exp(std::log(falling_end / falling_start) * x / last);
        break;
      case Background::steep_hump: {
        const double z = (x - hump_at) / hump_sigma;
        const double hump =
            hump_height * steep_start * std::exp(-hump_at / steep_fall) * std::exp(-0.5 * z * z);
        b[i] = steep_start * std::exp(-x / steep_fall) + hump + steep_floor;
        break;
      }
    }
  }
  return b;
}

// Where peaks may sit: clear of the ends by 12 FWHM (40 channels at least),
// and on a scintillator's continuum above its backscatter hump.
void placement_range(const Case& c, double& first, double& last) {
  const double n = c.channels - 1.0;
  first = std::max(40.0, 12.0 * c.detector.at(0.0));
  last = n - std::max(40.0, 12.0 * c.detector.at(n));
  if (c.background == Background::steep_hump) {
    first = std::max(first, scintillator_first);
    last = std::min(last, scintillator_last);
  }
}

// Channels at equal steps of the local FWHM between first and last: the
// position `fraction` of the way there, counted in FWHM.
struct FwhmScale {
  std::vector<double> u;  // FWHM units from `first`, per channel step
  double first;

  FwhmScale(const Detector& d, double from, double to) : first(from) {
    u.push_back(0.0);
    for (int i = 0; from + i < to; ++i) u.push_back(u.back() + 1.0 / d.at(from + i + 0.5));
  }
  double span() const { return u.back(); }
  double channel(double units) const {
    const auto it = std::lower_bound(u.begin(), u.end(), units);
    if (it == u.begin()) return first;
    if (it == u.end()) return first + static_cast<double>(u.size() - 1);
    const auto k = static_cast<double>(it - u.begin());
    const double lo = *(it - 1);
    const double hi = *it;
    return first + k - 1.0 + (units - lo) / (hi - lo);
  }
};

struct Builder {
  const Case& c;
  std::mt19937_64& rng;
  std::vector<double> background;
  SceneSpectrum scene;

  double lc(double position, double fwhm) const {
    return critical_limit(background, position, fwhm);
  }
  void add(double position, double area, int level, int group, bool weak) {
    const double f = c.detector.at(position);
    if (c.layout == Layout::tailed) {
      add_tailed_peak(scene.expected, position, f, area, c.tail, tail_slope_fwhm * f);
    } else {
      add_peak(scene.expected, position, f, area);
    }
    scene.lines.push_back({position, f, area, level, group, weak});
  }
  void add_level(double position, int level) {
    add(position, c.levels[static_cast<std::size_t>(level)] * lc(position, c.detector.at(position)),
        level, -1, true);
  }
};

void isolated(Builder& b) {
  const auto levels = static_cast<int>(b.c.levels.size());
  int level = static_cast<int>(b.rng() % static_cast<unsigned>(levels));
  double x = b.scene.range_first + 0.5 * single_gap * b.c.detector.at(b.scene.range_first);
  while (x <= b.scene.range_last) {
    const double f = b.c.detector.at(x);
    b.add_level(x + uniform(b.rng, -0.5 * f, 0.5 * f), level);
    level = (level + 1) % levels;
    x += single_gap * f;
  }
}

void multiplets(Builder& b) {
  const Case& c = b.c;
  std::vector<double> slots;
  for (double x = b.scene.range_first;;) {
    const double span = (multiplet_gap + (c.members - 1) * c.separation) * c.detector.at(x);
    if (x + span > b.scene.range_last) break;
    slots.push_back(x + 0.5 * span);
    x += span;
  }
  const std::size_t count = slots.size();
  for (std::size_t s = 0; s < count; ++s) {
    const double centre = slots[s];
    // Anchors: strong single peaks spread evenly among the slots.
    bool anchor = false;
    for (int a = 0; a < c.anchors; ++a) {
      anchor = anchor || s == (2 * static_cast<std::size_t>(a) + 1) * count /
                                  (2 * static_cast<std::size_t>(c.anchors));
    }
    if (anchor) {
      b.add(centre, strong_level * b.lc(centre, c.detector.at(centre)), -1, -1, false);
      continue;
    }
    const double f0 = c.detector.at(centre);
    double p = centre - 0.5 * (c.members - 1) * c.separation * f0 + uniform(b.rng, -0.5, 0.5);
    std::vector<double> positions;
    for (int m = 0; m < c.members; ++m) {
      positions.push_back(p);
      p += c.separation * c.detector.at(p);
    }
    // The strong member of an unequal pair on either side at random.
    const int strong =
        c.ratio > 1.0 ? static_cast<int>(b.rng() % static_cast<unsigned>(c.members)) : -1;
    for (int m = 0; m < c.members; ++m) {
      const double x = positions[static_cast<std::size_t>(m)];
      const double weak = c.levels[0] * b.lc(x, c.detector.at(x));
      b.add(x, m == strong ? c.ratio * weak : weak, 0, static_cast<int>(s), m != strong);
    }
  }
}

void ends(Builder& b) {
  const double n = b.c.channels - 1.0;
  b.add_level(b.c.end_distance * b.c.detector.at(0.0) + uniform(b.rng, -0.25, 0.25), 0);
  b.add_level(n - b.c.end_distance * b.c.detector.at(n) + uniform(b.rng, -0.25, 0.25), 0);
}

// Peaks on edges: each at the edge within half a FWHM, cycling through the levels.
void on_edges(Builder& b, const std::vector<double>& edges) {
  const auto levels = static_cast<int>(b.c.levels.size());
  int level = static_cast<int>(b.rng() % static_cast<unsigned>(levels));
  for (const double edge : edges) {
    const double f = b.c.detector.at(edge);
    b.add_level(edge + uniform(b.rng, -0.5 * f, 0.5 * f), level);
    level = (level + 1) % levels;
  }
}

void compton(Builder& b) {
  const Width width{b.c.detector.name(), b.c.detector.resolution(b.c.channels)};
  const Scene edges = compton_edges(width, Continuum::flat1000, b.c.step);
  b.scene.expected = edges.expected;
  b.background = edges.expected;  // Lc counts the Compton continuum under the peak
  for (const TruePeak& line : edges.peaks) {
    b.scene.lines.push_back({line.position, line.fwhm, line.area, -1, -1, false});
  }
  std::vector<double> at;
  for (const ComptonEdge& e : edges.edges) at.push_back(e.channel);
  on_edges(b, at);
}

void steps(Builder& b) {
  std::vector<double> at;
  const double spacing = (b.scene.range_last - b.scene.range_first) / step_count;
  for (int k = 0; k < step_count; ++k) {
    const double x = b.scene.range_first + (k + 0.5) * spacing;
    add_step(b.scene.expected, x, b.c.detector.at(x), b.c.step * b.c.level);
    at.push_back(x);
  }
  b.background = b.scene.expected;
  on_edges(b, at);
}

// Strong peaks at equal steps in FWHM over the range, jittered by a tenth
// of a step; weak ones half-way between where they keep 3 FWHM clear.
void strong_and_weak(Builder& b) {
  const FwhmScale scale(b.c.detector, b.scene.range_first, b.scene.range_last);
  const int strong = b.c.strong;
  std::vector<double> strong_at;
  for (int k = 0; k < strong; ++k) {
    const double step = scale.span() / strong;
    strong_at.push_back(scale.channel((k + 0.5 + uniform(b.rng, -0.1, 0.1)) * step));
  }
  for (int k = 0; k < weak_count; ++k) {
    const double x =
        scale.channel((k + 0.5 + uniform(b.rng, -0.1, 0.1)) * scale.span() / weak_count);
    const bool clear = std::all_of(strong_at.begin(), strong_at.end(), [&](double s) {
      return std::fabs(s - x) >= weak_clearance * b.c.detector.at(x);
    });
    if (clear) b.add_level(x, 0);
  }
  for (const double x : strong_at) b.add_level(x, 1);
}

}  // namespace

double Detector::at(double channel) const {
  switch (law) {
    case Law::fixed:
      return value;
    case Law::hpge:
      return std::sqrt(1.44 + 14.56 * channel / 8191.0);
    case Law::sqrt_law:
      return value * std::sqrt(std::max(channel, 1.0));
  }
  return value;
}

std::string Detector::name() const {
  switch (law) {
    case Law::fixed:
      return formatted("FWHM %g", value);
    case Law::hpge:
      return "HPGe, sqrt(1.44 + 14.56 x / 8191)";
    case Law::sqrt_law:
      return formatted("%g sqrt(x)", value);
  }
  return {};
}

morvelt::Resolution Detector::resolution(int channels) const {
  if (law == Law::fixed) return {value, 0.0, 0.0};
  if (law == Law::sqrt_law) return {0.0, value, 0.0};
  // Normal equations of k0 + k1 sqrt(x) + k2 x over the channels, solved by
  // Cramer's rule (3 x 3, well conditioned at this scale).
  double m[3][3] = {};
  double r[3] = {};
  for (int i = 0; i < channels; i += 8) {
    const double x = i;
    const double basis[3] = {1.0, std::sqrt(x), x};
    const double y = at(x);
    for (int a = 0; a < 3; ++a) {
      r[a] += basis[a] * y;
      for (int k = 0; k < 3; ++k) m[a][k] += basis[a] * basis[k];
    }
  }
  const auto det = [](const double q[3][3]) {
    return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
           q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
           q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  };
  const double d = det(m);
  double k[3];
  for (int col = 0; col < 3; ++col) {
    double q[3][3];
    for (int a = 0; a < 3; ++a) {
      for (int e = 0; e < 3; ++e) q[a][e] = e == col ? r[a] : m[a][e];
    }
    k[col] = det(q) / d;
  }
  return {k[0], k[1], k[2]};
}

SceneSpectrum build_scene(const Case& c, std::mt19937_64& rng) {
  Builder b{c, rng, background_of(c), {}};
  b.scene.expected = b.background;
  placement_range(c, b.scene.range_first, b.scene.range_last);
  switch (c.layout) {
    case Layout::singles:
    case Layout::tailed:
      isolated(b);
      break;
    case Layout::multiplet:
      multiplets(b);
      break;
    case Layout::ends:
      ends(b);
      b.scene.range_first = 0.0;
      b.scene.range_last = c.channels - 1.0;
      break;
    case Layout::compton:
      compton(b);
      break;
    case Layout::steps:
      steps(b);
      break;
    case Layout::strong:
      strong_and_weak(b);
      break;
  }
  std::sort(b.scene.lines.begin(), b.scene.lines.end(),
            [](const SceneLine& x, const SceneLine& y) { return x.position < y.position; });
  return b.scene;
}

std::uint64_t scene_id(const Case& c) {
  std::string text =
      formatted("%d %.17g %d %d %.17g %d", static_cast<int>(c.detector.law), c.detector.value,
                c.channels, static_cast<int>(c.background), c.level, static_cast<int>(c.layout));
  for (const double l : c.levels) text += formatted(" %.17g", l);
  text += formatted(" %.17g %.17g %d %.17g %.17g %.17g %d %d", c.separation, c.ratio, c.members,
                    c.tail, c.end_distance, c.step, c.strong, c.anchors);
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a: the same on every platform
  for (const char ch : text) {
    hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
  }
  return hash;
}

std::vector<SceneGroup> scene_groups() {
  const double nai_low = 0.07 * std::sqrt(662.0) * std::sqrt(scintillator_first);
  const double flat = Case{}.level;
  return {
      {"doublets", "Doublets",
       formatted("Pairs on a flat %g, the weaker member %g x Lc, the "
                 "stronger `ratio` times it on either side at random; pairs (%g + separation) "
                 "FWHM apart. Resolved: each member found by a peak of its own. Areas and "
                 "positions over every member found; pushed apart: the mean shift away from the "
                 "pair's centre, and the same for the weaker members of unequal pairs. Rows with "
                 "the automatic width carry %d isolated peaks of %g x Lc for the width.",
                 flat, multiplet_weak, multiplet_gap, anchor_count, strong_level)},
      {"triplets", "Triplets",
       formatted("Three equal members, %g x Lc each, on a flat %g.", multiplet_weak, flat)},
      {"tailed", "Peaks with a low-energy tail",
       formatted("A Gaussian plus an exponential tail (slope %g FWHM, convolved with the "
                 "Gaussian) holding the stated share of the area; isolated, %g FWHM apart, on a "
                 "flat %g. Areas against the whole peak.",
                 tail_slope_fwhm, single_gap, flat)},
      {"scintillator", "Wide scintillator peaks",
       formatted("FWHM = 0.07 sqrt(662) sqrt(x) (7 %% at 662 keV at one keV per channel; %.0f "
                 "channels at the first peaks), %d channels, a continuum falling by e every %g "
                 "channels from %g with a backscatter hump at channel %g (%g times the "
                 "continuum there) over a floor of %g; peaks from channel %g, %g FWHM apart, "
                 "cycling through the areas.",
                 nai_low, scintillator_channels, steep_fall, steep_start, hump_at, hump_height,
                 steep_floor, scintillator_first, single_gap)},
      {"steps", "Photopeaks on Compton edges and steps",
       formatted("A peak within half a FWHM of each of the four Compton edges of the per-width "
                 "runs (on their flat 1,000) or of %d steps down of the stated height over a "
                 "flat %g; Lc counts the continuum under the peak, edge included. The "
                 "Compton edges' own photopeaks count as lines, not as false peaks.",
                 step_count, flat)},
      {"ends", "Peaks near the ends",
       formatted("%d channels on a flat %g, one peak the stated distance from either end.",
                 short_channels, flat)},
      {"continua", "Thin continua", "Isolated peaks on flat continua of a few counts per channel."},
      {"width given", "The width given wrong, and automatic",
       formatted(
           "The same spectra (flat %g) searched with the width given 0.7, 1 and 1.5 times the "
           "true one, and with none.",
           flat)},
      {"automatic width", "The automatic width on detector laws",
       formatted("No width given. HPGe: FWHM = sqrt(1.44 + 14.56 x / 8191) on %d channels, a "
                 "continuum falling from %g to %g; NaI (7 %% at 662 keV) and LaBr3 (3 %%): a sqrt "
                 "law on the scintillator continuum above. Strong peaks of %g x Lc at equal "
                 "steps in FWHM over the range (closer than %g FWHM where many: then "
                 "multiplets), %d weak ones between them where %g FWHM clear. Width error: the "
                 "worst |found / true - 1| over the range of the peaks, per spectrum; at the "
                 "peaks: the worst at the strong peaks' own positions. The library gets the true "
                 "law (HPGe: its least-squares fit in the library's form).",
                 spectrum_channels, falling_start, falling_end, strong_level, weak_clearance,
                 weak_count, weak_clearance)},
  };
}

std::vector<Case> scene_table() {
  std::vector<Case> t;
  const Detector fwhm3{Detector::Law::fixed, 3.0};
  const Detector fwhm6{Detector::Law::fixed, 6.0};
  const Detector hpge{Detector::Law::hpge, 0.0};
  // 7 % and 3 % at 662 keV, one keV per channel.
  const Detector nai{Detector::Law::sqrt_law, 0.07 * std::sqrt(662.0)};
  const Detector labr{Detector::Law::sqrt_law, 0.03 * std::sqrt(662.0)};
  const auto row = [&](const char* group, std::string label, const Detector& d, Layout layout,
                       std::vector<double> levels, int spectra) -> Case& {
    Case c;
    c.group = group;
    c.label = std::move(label);
    c.detector = d;
    c.layout = layout;
    c.levels = std::move(levels);
    c.spectra = spectra;
    t.push_back(c);
    return t.back();
  };
  std::string label;

  struct Pair {
    double separation;
    double ratio;
  };
  const Pair pairs[] = {{0.8, 1.0},   {0.8, 3.0},  {0.8, 10.0}, {1.0, 1.0},
                        {1.0, 3.0},   {1.0, 10.0}, {1.25, 1.0}, {1.25, 3.0},
                        {1.25, 10.0}, {1.5, 10.0}, {2.5, 1.0},  {2.5, 3.0}};
  for (const Detector& d : {fwhm3, fwhm6}) {
    for (const Pair& p : pairs) {
      label = formatted("%g:1 @ %g, FWHM %g", p.ratio, p.separation, d.value);
      Case& c =
          row("doublets", label, d, Layout::multiplet, {multiplet_weak}, d.value < 4.0 ? 24 : 40);
      c.members = 2;
      c.separation = p.separation;
      c.ratio = p.ratio;
      label = formatted("d %g:1 @ %g / %g", p.ratio, p.separation, d.value);
      c.key = label;
    }
  }
  for (const Pair& p : {Pair{1.25, 3.0}, Pair{2.5, 1.0}, Pair{2.5, 3.0}}) {
    label = formatted("%g:1 @ %g, FWHM 3, automatic width", p.ratio, p.separation);
    Case& c = row("doublets", label, fwhm3, Layout::multiplet, {multiplet_weak}, 24);
    c.members = 2;
    c.separation = p.separation;
    c.ratio = p.ratio;
    c.anchors = anchor_count;
    c.given = Given::automatic;
    c.key = "auto doublets";
  }
  for (const Detector& d : {fwhm3, fwhm6}) {
    label = formatted("1:1:1 @ 1.5, FWHM %g", d.value);
    Case& c = row("triplets", label, d, Layout::multiplet, {multiplet_weak}, 24);
    c.members = 3;
    c.separation = 1.5;
    c.key = "triplets";
  }
  for (const double tail : {0.05, 0.1, 0.2}) {
    for (const double area : {10.0, 100.0, 1000.0}) {
      label = formatted("tail %g %%, %g x Lc", 100.0 * tail, area);
      Case& c = row("tailed", label, fwhm3, Layout::tailed, {area}, 16);
      c.tail = tail;
      c.key = "tailed";
    }
  }
  for (const Given g : {Given::truth, Given::automatic}) {
    Case& c = row("scintillator",
                  std::string("NaI 7 % at 662, steep continuum, ") +
                      (g == Given::truth ? "width given" : "automatic width"),
                  nai, Layout::singles, {2.0, 5.0, 10.0}, 200);
    c.channels = scintillator_channels;
    c.background = Background::steep_hump;
    c.given = g;
    c.key = "wide";
  }
  for (const Detector& d : {fwhm3, fwhm6}) {
    for (const double step : {0.3, 1.0}) {
      label = formatted("Compton edge %g, FWHM %g", step, d.value);
      Case& e = row("steps", label, d, Layout::compton, {5.0, 10.0}, 150);
      e.step = step;
      e.key = "step";
      label = formatted("step %g, FWHM %g", step, d.value);
      Case& s = row("steps", label, d, Layout::steps, {5.0, 10.0}, 80);
      s.step = step;
      s.key = "step";
    }
  }
  for (const Detector& d : {fwhm3, fwhm6}) {
    for (const double distance : {2.0, 3.0, 5.0}) {
      label = formatted("%g FWHM from the ends, FWHM %g", distance, d.value);
      Case& c = row("ends", label, d, Layout::ends, {10.0}, 400);
      c.channels = short_channels;
      c.end_distance = distance;
      if (distance == 2.0) c.key = "ends 2";
    }
  }
  for (const Given g : {Given::truth, Given::automatic}) {
    for (const double level : {0.5, 2.0, 5.0, 30.0}) {
      label = formatted("flat %g, FWHM 6, %s", level,
                        g == Given::truth ? "width given" : "automatic width");
      Case& c = row("continua", label, fwhm6, Layout::singles, {2.0, 5.0, 10.0}, 24);
      c.level = level;
      c.given = g;
    }
  }
  for (const Detector& d : {fwhm3, fwhm6}) {
    for (const double scale : {1.0, 0.7, 1.5, 0.0}) {
      const bool automatic = scale == 0.0;
      label = formatted("singles, FWHM %g, %s", d.value,
                        automatic
                            ? "automatic width"
                            : (std::to_string(scale).substr(0, 3) + " x the width given").c_str());
      Case& c = row("width given", label, d, Layout::singles, {2.0, 5.0, 10.0}, 24);
      c.given = automatic ? Given::automatic : Given::truth;
      c.scale = automatic ? 1.0 : scale;
      label = formatted("singles %g / %g", automatic ? 0.0 : scale, d.value);
      c.key = label;
    }
    for (const double scale : {1.0, 0.7, 1.5}) {
      label = formatted("1:1 @ 2.5, FWHM %g, %s x the width given", d.value,
                        std::to_string(scale).substr(0, 3).c_str());
      Case& c = row("width given", label, d, Layout::multiplet, {multiplet_weak}, 24);
      c.members = 2;
      c.separation = 2.5;
      c.given = Given::truth;
      c.scale = scale;
      label = formatted("doublets %g / %g", scale, d.value);
      c.key = label;
    }
  }
  struct Law {
    const char* name;
    Detector detector;
    int channels;
    Background background;
  };
  const Law laws[] = {{"HPGe", hpge, spectrum_channels, Background::falling},
                      {"NaI", nai, scintillator_channels, Background::steep_hump},
                      {"LaBr3", labr, scintillator_channels, Background::steep_hump}};
  for (const Law& law : laws) {
    for (const int strong : {0, 1, 3, 10, 30}) {
      label = formatted("%s, %d strong peak%s", law.name, strong, strong == 1 ? "" : "s");
      Case& c =
          row("automatic width", label, law.detector, Layout::strong, {5.0, strong_level}, 60);
      c.channels = law.channels;
      c.background = law.background;
      c.strong = strong;
      c.given = Given::automatic;
      // Strong peaks closer than 3 FWHM are multiplets, not isolated peaks.
      double first = 0.0;
      double last = 0.0;
      placement_range(c, first, last);
      const bool crowded = strong * 3.0 > FwhmScale(c.detector, first, last).span();
      c.key = strong >= 3   ? (crowded ? "auto 3+ crowded" : "auto 3+ isolated")
              : strong >= 1 ? "auto 1-2"
                            : "auto 0";
    }
  }
  return t;
}

}  // namespace quality
