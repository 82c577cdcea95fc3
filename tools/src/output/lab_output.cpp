#include "output/lab_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "output/json_number.h"
#include "output/summary.h"

namespace morvelt::tools {

namespace {

using Json = nlohmann::ordered_json;

// A limit's `peak` as the outputs number their peaks: the index among the
// peaks listed (the search keeps flagged ones too); -1 when none.
int listed_index(const FileResult& result, int peak) {
  if (peak < 0 || static_cast<std::size_t>(peak) >= result.analysis.peaks.size()) return -1;
  const morvelt::Peak* wanted = &result.analysis.peaks[static_cast<std::size_t>(peak)];
  const std::vector<const morvelt::Peak*> listed = listed_peaks(result);
  for (std::size_t k = 0; k < listed.size(); ++k) {
    if (listed[k] == wanted) return static_cast<int>(k);
  }
  return -1;
}

// DetectionLimit's fields under their C++ names, in declaration order.
struct LimitColumn {
  const char* name;
  double morvelt::DetectionLimit::*number;
  int morvelt::DetectionLimit::*whole;
};

using DL = morvelt::DetectionLimit;
constexpr LimitColumn limit_columns[] = {
    {"energy_kev", &DL::energy_kev, nullptr},
    {"channel", &DL::channel, nullptr},
    {"fwhm", &DL::fwhm, nullptr},
    {"found", nullptr, nullptr},
    {"peak", nullptr, &DL::peak},
    {"area", &DL::area, nullptr},
    {"area_sd", &DL::area_sd, nullptr},
    {"first", nullptr, &DL::first},
    {"last", nullptr, &DL::last},
    {"continuum", &DL::continuum, nullptr},
    {"continuum_variance", &DL::continuum_variance, nullptr},
    {"critical_limit", &DL::critical_limit, nullptr},
    {"detection_limit", &DL::detection_limit, nullptr},
    {"critical_limit_cps", &DL::critical_limit_cps, nullptr},
    {"detection_limit_cps", &DL::detection_limit_cps, nullptr},
    {"area_cps", &DL::area_cps, nullptr},
    {"area_cps_sd", &DL::area_cps_sd, nullptr},
};

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

const char* order_name(std::size_t terms) {
  if (terms == 2) return "straight line";
  if (terms == 3) return "quadratic";
  if (terms == 4) return "cubic";
  return "polynomial";
}

}  // namespace

std::vector<std::string> calibration_facts(const morvelt::LineCalibration& c,
                                           const std::string& lines_from) {
  std::vector<std::string> lines;
  const std::vector<double>& k = c.energy.coefficients;
  lines.push_back("calibration: fitted to " + lines_from + ", " + order_name(k.size()) + ", " +
                  std::to_string(c.matched.size()) + " lines matched, chi2_reduced " +
                  formatted("%.4g", c.chi2_reduced) + " (dof " + std::to_string(c.dof) + ")");
  const char* units[] = {"keV", "keV/channel", "keV/channel^2"};
  for (std::size_t i = 0; i < k.size(); ++i) {
    const std::size_t at = i * k.size() + i;
    const double sd = at < c.covariance.size() ? std::sqrt(c.covariance[at]) : std::nan("");
    lines.push_back("  c" + std::to_string(i) + " = " + formatted("%.9g", k[i]) + " +- " +
                    formatted("%.3g", sd) + " " + (i < 3 ? units[i] : "keV"));
  }
  for (const morvelt::MatchedLine& m : c.matched) {
    std::string line = "  matched " + formatted("%.3f", m.line.energy_kev) + " keV";
    if (!m.line.emitter.empty()) line += " (" + m.line.emitter + ")";
    line += " at channel " + formatted("%.3f", m.position) + " +- " +
            formatted("%.2g", m.position_sd) + ", residual " +
            formatted("%+.3f", std::fabs(m.residual_kev) < 5e-4 ? 0.0 : m.residual_kev) + " keV";
    lines.push_back(line);
  }
  if (!c.unmatched.empty()) {
    std::string line = "  unmatched:";
    for (std::size_t i = 0; i < c.unmatched.size(); ++i) {
      line += (i == 0 ? " " : ", ") + formatted("%.3f", c.unmatched[i].energy_kev);
    }
    lines.push_back(line + " keV");
  }
  for (const std::string& w : c.warnings) lines.push_back("  calibration warning: " + w);
  return lines;
}

std::string limits_table(const FileResult& result) {
  if (!result.limits) return {};
  const bool timed = std::isfinite(result.analysis.live_time_s);
  struct Shown {
    const char* name;
    double DL::*field;
    const char* format;
  };
  std::vector<Shown> shown = {{"energy_kev", &DL::energy_kev, "%.3f"},
                              {"channel", &DL::channel, "%.2f"},
                              {"fwhm", &DL::fwhm, "%.3f"},
                              {"area", &DL::area, "%.1f"},
                              {"area_sd", &DL::area_sd, "%.1f"},
                              {"critical_limit", &DL::critical_limit, "%.1f"},
                              {"detection_limit", &DL::detection_limit, "%.1f"}};
  if (timed) {
    shown.push_back({"area_cps", &DL::area_cps, "%.4g"});
    shown.push_back({"critical_limit_cps", &DL::critical_limit_cps, "%.4g"});
    shown.push_back({"detection_limit_cps", &DL::detection_limit_cps, "%.4g"});
  }
  std::string out = "# detection limits (counts" +
                    std::string(timed ? "; _cps per second of live time" : "") +
                    "; a peak found there gives its area):\n";
  const std::size_t width = 13;
  out += padded("found", 6);
  for (const Shown& s : shown) out += " " + padded(s.name, std::max(width, std::strlen(s.name)));
  out += '\n';
  for (const DL& d : *result.limits) {
    out += padded(d.found ? "yes" : "no", 6);
    for (const Shown& s : shown) {
      out += " " + padded(formatted(s.format, d.*s.field), std::max(width, std::strlen(s.name)));
    }
    out += '\n';
  }
  return out;
}

std::string limits_csv(const FileResult& result) {
  if (!result.limits) return {};
  std::string header = "# limits:";
  for (const LimitColumn& c : limit_columns) {
    header += header.back() == ':' ? " " : ",";
    header += c.name;
  }
  std::string out = header + "\n";
  for (const DL& d : *result.limits) {
    std::string row = "# limit: ";
    for (std::size_t i = 0; i < std::size(limit_columns); ++i) {
      const LimitColumn& c = limit_columns[i];
      if (i > 0) row += ',';
      if (c.number != nullptr) {
        const double v = d.*c.number;
        if (std::isfinite(v)) row += shortest(v);
      } else if (c.whole == &DL::peak) {
        const int k = listed_index(result, d.peak);
        if (k >= 0) row += std::to_string(k);
      } else if (c.whole != nullptr) {
        row += std::to_string(d.*c.whole);
      } else {
        row += d.found ? "true" : "false";
      }
    }
    out += row + "\n";
  }
  return out;
}

Json calibration_json(const morvelt::LineCalibration& c) {
  Json j;
  const std::size_t terms = c.energy.coefficients.size();
  j["terms"] = terms;
  Json coefficients = Json::array();
  for (double v : c.energy.coefficients) coefficients.push_back(json_number(v));
  j["coefficients"] = std::move(coefficients);
  Json covariance = Json::array();
  for (std::size_t r = 0; r < terms; ++r) {
    Json row = Json::array();
    for (std::size_t k = 0; k < terms; ++k) {
      const std::size_t at = r * terms + k;
      row.push_back(at < c.covariance.size() ? json_number(c.covariance[at]) : Json(nullptr));
    }
    covariance.push_back(std::move(row));
  }
  j["covariance"] = std::move(covariance);
  j["chi2_reduced"] = json_number(c.chi2_reduced);
  j["dof"] = c.dof;
  Json matched = Json::array();
  for (const morvelt::MatchedLine& m : c.matched) {
    Json line;
    line["energy_kev"] = json_number(m.line.energy_kev);
    line["emitter"] = m.line.emitter.empty() ? Json(nullptr) : Json(m.line.emitter);
    line["position"] = json_number(m.position);
    line["position_sd"] = json_number(m.position_sd);
    line["residual_kev"] = json_number(m.residual_kev);
    matched.push_back(std::move(line));
  }
  j["matched"] = std::move(matched);
  Json unmatched = Json::array();
  for (const morvelt::GammaLine& l : c.unmatched) unmatched.push_back(json_number(l.energy_kev));
  j["unmatched"] = std::move(unmatched);
  j["warnings"] = c.warnings;
  return j;
}

Json limits_json(const FileResult& result) {
  Json all = Json::array();
  if (!result.limits) return all;
  for (const DL& d : *result.limits) {
    Json limit;
    for (const LimitColumn& c : limit_columns) {
      if (c.number != nullptr) {
        limit[c.name] = json_number(d.*c.number);
      } else if (c.whole == &DL::peak) {
        const int k = listed_index(result, d.peak);
        limit[c.name] = k >= 0 ? Json(k) : Json(nullptr);
      } else if (c.whole != nullptr) {
        limit[c.name] = d.*c.whole;
      } else {
        limit[c.name] = d.found;
      }
    }
    all.push_back(std::move(limit));
  }
  return all;
}

}  // namespace morvelt::tools
