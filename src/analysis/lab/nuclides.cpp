// The built-in calibration sources.
//
// Energies, emission probabilities and their standard uncertainties are the
// recommended values of the Decay Data Evaluation Project (DDEP) as LNHB's
// Laraweb publishes them (http://www.lnhb.fr/Laraweb/, one "NAME.lara.txt"
// emission list per nuclide, read in the public copy at
// https://github.com/hasanmoudud/laradata_read). Checked row by row against
// those lists: Eu-152 (evaluation USP, LBNL 2004), Ba-133 (KRI 2015) and the
// Ra-226 chain ("Ra-226D", CEA/LNE-LNHB 2008), uncertainties included; the
// energies and probabilities of Am-241, Co-60 and Cs-137, whose lists in that
// copy carry no uncertainties. Not checked (no list at hand): Co-57, Na-22,
// K-40, the Th-232 chain, and the uncertainties of Am-241, Co-60 and Cs-137;
// docs/lab.md says so. Uncertainties are in the last digits as the lists give
// them. For the Th-232 and Ra-226 chains the probabilities are per decay of
// the daughter that emits the line; the chain's branching (Tl-208 is reached
// in 35.94 % of Bi-212 decays) is applied, so that the probabilities compare
// along the chain in equilibrium.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "morvelt/lab.hpp"

namespace morvelt {

namespace {

// Energy (keV) and its s.d., probability (%) and its s.d., emitter.
struct Row {
  double e, e_sd, p_percent, p_sd_percent;
  const char* emitter;
};

Nuclide make(const char* name, std::initializer_list<Row> rows) {
  Nuclide n{name, {}};
  for (const Row& r : rows) {
    n.lines.push_back({r.e, r.e_sd, r.p_percent / 100.0, r.p_sd_percent / 100.0, r.emitter});
  }
  std::sort(n.lines.begin(), n.lines.end(),
            [](const GammaLine& a, const GammaLine& b) { return a.energy_kev < b.energy_kev; });
  return n;
}

// Tl-208 is reached in this fraction of Bi-212 decays (the Th-232 chain).
constexpr double tl208_branch = 0.3594;

std::vector<Nuclide> build() {
  std::vector<Nuclide> t;
  t.push_back(make("Am-241", {{59.5409, 0.0001, 35.92, 0.17, "Am-241"},
                              {26.3446, 0.0002, 2.31, 0.08, "Am-241"}}));
  t.push_back(make("Ba-133", {{53.1622, 0.0018, 2.14, 0.06, "Ba-133"},
                              {80.9979, 0.0011, 33.31, 0.30, "Ba-133"},
                              {276.3989, 0.0012, 7.13, 0.06, "Ba-133"},
                              {302.8508, 0.0005, 18.31, 0.11, "Ba-133"},
                              {356.0129, 0.0007, 62.05, 0.19, "Ba-133"},
                              {383.8485, 0.0012, 8.94, 0.06, "Ba-133"}}));
  t.push_back(make("Co-57", {{122.06065, 0.00012, 85.49, 0.14, "Co-57"},
                             {136.47356, 0.00029, 10.71, 0.15, "Co-57"}}));
  t.push_back(make("Co-60", {{1173.228, 0.003, 99.85, 0.03, "Co-60"},
                             {1332.492, 0.004, 99.9826, 0.0006, "Co-60"}}));
  // Ba-137m's K X-rays: Ka1 and Ka2 (32.194 keV, 3.59 %; 31.817 keV,
  // 1.95 %) are one peak on every detector this is used with, so they stand
  // as their weighted mean and summed probability, with an energy s.d. that
  // covers both.
  t.push_back(make("Cs-137", {{32.061, 0.19, 5.54, 0.04, "Ba-137m (K alpha X-rays)"},
                              {661.657, 0.003, 84.99, 0.20, "Ba-137m"}}));
  t.push_back(make("Eu-152", {{121.7817, 0.0003, 28.41, 0.13, "Eu-152"},
                              {244.6974, 0.0008, 7.55, 0.04, "Eu-152"},
                              {344.2785, 0.0012, 26.59, 0.12, "Eu-152"},
                              {411.1165, 0.0012, 2.238, 0.010, "Eu-152"},
                              // Two lines 4 eV apart, listed as one.
                              {443.965, 0.003, 3.120, 0.028, "Eu-152"},
                              {778.9045, 0.0024, 12.97, 0.06, "Eu-152"},
                              {867.380, 0.003, 4.243, 0.023, "Eu-152"},
                              {964.079, 0.018, 14.50, 0.06, "Eu-152"},
                              {1085.837, 0.010, 10.13, 0.06, "Eu-152"},
                              {1112.076, 0.003, 13.41, 0.06, "Eu-152"},
                              {1212.948, 0.011, 1.416, 0.009, "Eu-152"},
                              {1299.142, 0.008, 1.633, 0.011, "Eu-152"},
                              {1408.013, 0.003, 20.85, 0.08, "Eu-152"}}));
  t.push_back(make("Na-22", {{511.0, 0.0, 180.7, 0.2, "Na-22 (annihilation)"},
                             {1274.537, 0.007, 99.94, 0.13, "Na-22"}}));
  t.push_back(make("K-40", {{1460.822, 0.006, 10.66, 0.18, "K-40"}}));
  t.push_back(
      make("Th-232", {{238.632, 0.002, 43.6, 0.5, "Pb-212"},
                      {338.320, 0.003, 11.27, 0.19, "Ac-228"},
                      {583.187, 0.002, 85.0 * tl208_branch, 0.3 * tl208_branch, "Tl-208"},
                      {727.330, 0.009, 6.67, 0.09, "Bi-212"},
                      {911.204, 0.004, 25.8, 0.4, "Ac-228"},
                      {968.971, 0.017, 15.8, 0.3, "Ac-228"},
                      {2614.511, 0.010, 99.755 * tl208_branch, 0.004 * tl208_branch, "Tl-208"}}));
  t.push_back(make("Ra-226", {{186.211, 0.013, 3.555, 0.019, "Ra-226"},
                              {241.997, 0.003, 7.268, 0.022, "Pb-214"},
                              {295.224, 0.002, 18.414, 0.036, "Pb-214"},
                              {351.932, 0.002, 35.60, 0.07, "Pb-214"},
                              {609.312, 0.007, 45.49, 0.19, "Bi-214"},
                              {1120.287, 0.010, 14.91, 0.03, "Bi-214"},
                              {1238.111, 0.012, 5.831, 0.014, "Bi-214"},
                              {1764.494, 0.014, 15.31, 0.05, "Bi-214"},
                              {2204.21, 0.04, 4.913, 0.023, "Bi-214"}}));
  return t;
}

// "Cs-137", "cs137" and "CS 137" are the same source.
std::string key(const std::string& name) {
  std::string k;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return k;
}

}  // namespace

const std::vector<Nuclide>& calibration_nuclides() {
  static const std::vector<Nuclide> table = build();
  return table;
}

const Nuclide& find_nuclide(const std::string& name) {
  const std::string wanted = key(name);
  std::string known;
  for (const Nuclide& n : calibration_nuclides()) {
    if (key(n.name) == wanted) return n;
    known += (known.empty() ? "" : ", ") + n.name;
  }
  throw ArgumentError("source", "'" + name + "' is not in the table of sources (" + known + ")");
}

std::vector<GammaLine> lines_at(const std::vector<double>& energies_kev) {
  std::vector<GammaLine> lines;
  lines.reserve(energies_kev.size());
  for (double e : energies_kev) lines.push_back({e, 0.0, 1.0, 0.0, ""});
  std::sort(lines.begin(), lines.end(),
            [](const GammaLine& a, const GammaLine& b) { return a.energy_kev < b.energy_kev; });
  return lines;
}

}  // namespace morvelt
