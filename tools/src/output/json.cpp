// JSON: {"files": [...]}, each file an object rendered on its own. A file
// counts as failed exactly when its object holds "error"; text from files
// keeps its control characters as JSON escapes them.
#include <cmath>
#include <nlohmann/json.hpp>

#include "output/columns.h"
#include "output/document.h"
#include "output/json_number.h"
#include "output/lab_output.h"
#include "output/summary.h"

namespace morvelt::tools {

namespace {

using Json = nlohmann::ordered_json;

// An element of the files array, indented to sit inside it. Bytes that are
// not UTF-8 (a file or detector name, a message quoting the file) become
// U+FFFD instead of failing the whole output.
std::string element(const Json& j) {
  const std::string text = j.dump(2, ' ', false, Json::error_handler_t::replace);
  std::string out = "    ";
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

std::string render_json(const FileResult& result) {
  const morvelt::Spectrum& s = result.spectrum;
  const morvelt::Analysis& a = result.analysis;
  Json file;
  file["file"] = result.name;
  file["format"] = s.format;
  if (!s.detector.empty()) file["detector"] = s.detector;
  file["channels"] = s.counts.size();
  file["first_channel"] = s.first_channel;
  file["calibration_option"] = morvelt::readers::energy_choice_name(result.calibration);
  if (s.energy) {
    Json energy;
    Json coefficients = Json::array();
    for (double c : s.energy->coefficients) coefficients.push_back(json_number(c));
    energy["coefficients"] = std::move(coefficients);
    energy["source"] = s.energy_source;
    file["energy_calibration"] = std::move(energy);
  } else {
    file["energy_calibration"] = nullptr;
  }
  file["live_time_s"] = json_number(a.live_time_s);
  file["real_time_s"] = json_number(a.real_time_s);
  file["dead_time_percent"] = json_number(dead_time_percent(a));
  Json width;
  width["source"] = morvelt::width_source_name(a.width.source);
  width["fwhm"] = {json_number(a.width.fwhm.k0), json_number(a.width.fwhm.k1),
                   json_number(a.width.fwhm.k2)};
  if (a.width.source == morvelt::WidthSource::estimated) width["peaks_used"] = a.width.peaks_used;
  if (a.width.source == morvelt::WidthSource::fwhm_kev) width["kev"] = json_number(a.width.kev);
  if (a.width.source == morvelt::WidthSource::fitted || a.width.fwhm_squared_terms > 0) {
    Json law = Json::array();
    for (int k = 0; k < a.width.fwhm_squared_terms && k < 3; ++k) {
      law.push_back(json_number(a.width.fwhm_squared[k]));
    }
    width["fwhm_squared"] = std::move(law);
  }
  if (a.width.fwhm_squared_kev_terms > 0) {
    Json law = Json::array();
    for (int k = 0; k < a.width.fwhm_squared_kev_terms && k < 3; ++k) {
      law.push_back(json_number(a.width.fwhm_squared_kev[k]));
    }
    width["fwhm_squared_kev"] = std::move(law);
  }
  if (!a.width.fit_note.empty()) width["fit_note"] = a.width.fit_note;
  if (!a.width.set_aside.empty()) width["set_aside"] = a.width.set_aside;
  width["description"] = a.width.describe();
  file["width"] = std::move(width);
  file["sigma"] = json_number(a.sigma);
  Json flagged = Json::object();
  for (int f = 1; f < morvelt::flag_count; ++f) {
    flagged[morvelt::flag_name(static_cast<morvelt::Flag>(f))] = a.flagged[f];
  }
  file["flagged"] = std::move(flagged);
  Json unsearched = Json::array();
  for (const morvelt::ChannelRange& r : a.unsearched) unsearched.push_back({r.first, r.last});
  file["unsearched"] = std::move(unsearched);
  // A peak's `region` indexes this list; members are named by channel.
  Json regions = Json::array();
  for (const morvelt::FitRegion& r : a.regions) {
    Json region;
    region["first"] = r.first;
    region["last"] = r.last;
    region["centre"] = json_number(r.centre);
    Json continuum = Json::array();
    for (int k = 0; k < r.continuum_terms && k < 3; ++k)
      continuum.push_back(json_number(r.continuum[k]));
    region["continuum"] = std::move(continuum);
    region["continuum_exponential"] = r.continuum_exponential;
    Json step(nullptr);
    if (r.continuum_step) {
      step = Json::object();
      step["height"] = json_number(r.step_height);
      step["height_sd"] = json_number(r.step_height_sd);
      step["place"] = json_number(r.step_place);
      step["fwhm"] = json_number(r.step_fwhm);
    }
    region["continuum_step"] = std::move(step);
    Json tail(nullptr);
    if (r.tail_fraction != 0.0) {
      tail = Json::object();
      tail["fraction"] = json_number(r.tail_fraction);
      tail["length"] = json_number(r.tail_length);
    }
    region["tail"] = std::move(tail);
    region["chi2_reduced"] = json_number(r.chi2_reduced);
    region["dof"] = r.dof;
    Json members = Json::array();
    for (int k : r.peaks) {
      if (k >= 0 && static_cast<std::size_t>(k) < a.peaks.size()) {
        members.push_back(a.peaks[static_cast<std::size_t>(k)].channel);
      }
    }
    region["peak_channels"] = std::move(members);
    regions.push_back(std::move(region));
  }
  file["regions"] = std::move(regions);
  // The reader's and the search's, as stderr shows them.
  std::vector<std::string> warnings = s.warnings;
  warnings.insert(warnings.end(), a.warnings.begin(), a.warnings.end());
  if (result.background) {
    const std::vector<std::string>& more = result.background->warnings;
    warnings.insert(warnings.end(), more.begin(), more.end());
  }
  if (!warnings.empty()) file["warnings"] = std::move(warnings);
  Json peaks = Json::array();
  for (const morvelt::Peak* p : listed_peaks(result)) {
    Json peak;
    peak["channel"] = p->channel;
    for (const NumberColumn& c : number_columns) peak[c.name] = json_number(p->*c.field);
    peak["region"] = p->region >= 0 ? Json(p->region) : Json(nullptr);
    peak["flag"] = p->flag == morvelt::Flag::none ? Json(nullptr) : Json(flag_name(p->flag));
    if (const morvelt::CorrectedPeak* k = corrected_peak(result, p)) {
      for (const CorrectionColumn& c : correction_columns) peak[c.name] = json_number(k->*c.field);
    }
    peaks.push_back(std::move(peak));
  }
  file["peaks"] = std::move(peaks);
  if (result.line_calibration) file["calibration"] = calibration_json(*result.line_calibration);
  if (result.limits) file["limits"] = limits_json(result);
  if (result.background) {
    Json background;
    background["file"] = result.background_name;
    background["live_time_ratio"] = json_number(result.background->live_time_ratio);
    Json only = Json::array();
    for (const morvelt::BackgroundLine& l : result.background->background_only) {
      only.push_back({{"background_peak", l.background_peak},
                      {"position", json_number(l.position)},
                      {"energy_kev", json_number(l.energy_kev)},
                      {"area", json_number(l.area)},
                      {"area_sd", json_number(l.area_sd)}});
    }
    background["background_only"] = std::move(only);
    file["background"] = std::move(background);
  }
  if (!result.plot.empty()) file["plot"] = result.plot;
  if (!result.error.empty()) file["error"] = result.error;
  return element(file);
}

std::string render_json_failure(const std::string& name, const std::string& message) {
  Json file;
  file["file"] = name;
  file["error"] = message;
  return element(file);
}

}  // namespace morvelt::tools
