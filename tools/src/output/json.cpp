#include "output/json.h"

#include <cmath>

namespace morvelt::tools {

namespace {

// JSON has no NaN or infinity; such values become null.
nlohmann::ordered_json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace

nlohmann::ordered_json to_json(const FileResult& result) {
  const Spectrum& s = result.spectrum;
  nlohmann::ordered_json file;
  file["file"] = result.name;
  file["format"] = s.format;
  if (!s.detector.empty()) file["detector"] = s.detector;
  file["channels"] = s.counts.size();
  file["first_channel"] = s.first_channel;
  if (s.energy) {
    file["energy_calibration"] = s.energy->coefficients;
  } else {
    file["energy_calibration"] = nullptr;
  }
  const SearchSettings& settings = result.search_settings;
  nlohmann::ordered_json search;
  if (settings.resolution) {
    search["method"] = "calibrated";
    search["resolution"] = {settings.resolution->k0, settings.resolution->k1,
                            settings.resolution->k2};
    search["block_span"] = settings.block_span.value_or(static_cast<int>(s.counts.size()));
  } else {
    search["method"] = "fixed";
    search["fwhm"] = settings.fwhm.value_or(kDefaultFwhm);
  }
  search["sigma"] = settings.sigma;
  file["search"] = std::move(search);
  nlohmann::ordered_json peaks = nlohmann::ordered_json::array();
  for (const ReportedPeak& p : result.peaks) {
    nlohmann::ordered_json peak;
    peak["channel"] = p.channel;
    peak["position"] = number(p.position);
    peak["height"] = number(p.height);
    peak["significance"] = number(p.significance);
    if (p.energy_kev) peak["energy_kev"] = number(*p.energy_kev);
    peaks.push_back(std::move(peak));
  }
  file["peaks"] = std::move(peaks);
  return file;
}

void write_json(std::ostream& out, const std::vector<nlohmann::ordered_json>& files) {
  nlohmann::ordered_json doc;
  doc["files"] = files;
  out << doc.dump(2) << '\n';
}

}  // namespace morvelt::tools
