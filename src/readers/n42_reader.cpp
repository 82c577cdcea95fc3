#include "readers/n42_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "readers/numbers.h"

namespace morvelt::readers {

namespace {

std::string_view local(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x | 0x20) != (y | 0x20)) return false;
  }
  return true;
}

pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && local(c.name()) == name) return c;
  }
  return {};
}

std::string attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (local(a.name()) == name) return a.value();
  }
  return {};
}

std::vector<pugi::xml_node> elements(pugi::xml_node root, std::string_view name) {
  struct Collector : pugi::xml_tree_walker {
    std::string_view wanted;
    std::vector<pugi::xml_node> found;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_element && local(node.name()) == wanted) found.push_back(node);
      return true;
    }
  } collector;
  collector.wanted = name;
  root.traverse(collector);
  return collector.found;
}

struct Candidate {
  pugi::xml_node spectrum;
  pugi::xml_node data;
  std::string name;
};

std::vector<Candidate> candidates(const pugi::xml_document& doc) {
  std::vector<Candidate> found;
  for (pugi::xml_node s : elements(doc, "Spectrum")) {
    pugi::xml_node data = child(s, "ChannelData");
    if (!data) continue;
    std::string name = attribute(s, "Detector");
    if (name.empty()) name = attribute(s, "radDetectorInformationReference");
    if (name.empty()) name = attribute(s, "id");
    if (name.empty()) name = "spectrum" + std::to_string(found.size() + 1);
    found.push_back({s, data, name});
  }
  return found;
}

bool matches(const Candidate& c, const std::string& wanted) {
  return c.name == wanted || attribute(c.spectrum, "Detector") == wanted ||
         attribute(c.spectrum, "radDetectorInformationReference") == wanted ||
         attribute(c.spectrum, "id") == wanted;
}

std::string at(pugi::xml_node node) { return "byte " + std::to_string(node.offset_debug()); }

void load(pugi::xml_document& doc, std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  const pugi::xml_parse_result parsed =
      doc.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    throw ReadError("malformed XML at byte " + std::to_string(parsed.offset) + ": " +
                    parsed.description());
  }
}

// Coefficients text as numbers; a problem comes back as a warning.
std::optional<EnergyCalibration> parse_coefficients(pugi::xml_node node, Spectrum& spectrum) {
  EnergyCalibration cal;
  for (std::string_view token : split(node.text().get(), " \t\r\n,")) {
    double v = 0.0;
    if (parse_double(token, v) != NumberStatus::ok) {
      spectrum.warnings.push_back(at(node) + ": ignoring the energy calibration: " + quoted(token) +
                                  " is not a number");
      return std::nullopt;
    }
    cal.coefficients.push_back(v);
  }
  if (!cal.usable()) return std::nullopt;
  return cal;
}

std::optional<EnergyCalibration> polynomial(pugi::xml_node calibration, Spectrum& spectrum) {
  pugi::xml_node equation = child(calibration, "Equation");
  pugi::xml_node coefficients = child(equation ? equation : calibration, "Coefficients");
  if (!coefficients) return std::nullopt;
  const std::string model = attribute(equation, "Model");
  if (!model.empty() && !iequals(model, "Polynomial")) {
    spectrum.warnings.push_back(at(equation) + ": ignoring the energy calibration: model '" +
                                model + "' is not supported");
    return std::nullopt;
  }
  return parse_coefficients(coefficients, spectrum);
}

std::optional<EnergyCalibration> energy_calibration(const pugi::xml_document& doc, pugi::xml_node s,
                                                    Spectrum& spectrum) {
  // 2006 layout: a Calibration of type Energy inside the spectrum or named by
  // its CalibrationIDs.
  for (pugi::xml_node c : s.children()) {
    if (local(c.name()) == "Calibration" && iequals(attribute(c, "Type"), "Energy")) {
      return polynomial(c, spectrum);
    }
  }
  const std::string ids = attribute(s, "CalibrationIDs");
  if (!ids.empty()) {
    for (pugi::xml_node c : elements(doc, "Calibration")) {
      if (!iequals(attribute(c, "Type"), "Energy")) continue;
      const std::string id = attribute(c, "ID");
      for (std::string_view ref : split(ids, " \t\r\n")) {
        if (!id.empty() && ref == id) return polynomial(c, spectrum);
      }
    }
  }
  // 2011 layout: an EnergyCalibration referenced by id, or inside the spectrum.
  pugi::xml_node energy = child(s, "EnergyCalibration");
  const std::string ref = attribute(s, "energyCalibrationReference");
  if (!energy && !ref.empty()) {
    for (pugi::xml_node c : elements(doc, "EnergyCalibration")) {
      if (attribute(c, "id") == ref) {
        energy = c;
        break;
      }
    }
  }
  if (energy) {
    pugi::xml_node values = child(energy, "CoefficientValues");
    if (!values) values = child(energy, "Coefficients");
    if (values) return parse_coefficients(values, spectrum);
  }
  return std::nullopt;
}

}  // namespace

std::vector<double> expand_counted_zeroes(const std::vector<double>& values) {
  std::vector<double> counts;
  counts.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] != 0.0) {
      counts.push_back(values[i]);
      continue;
    }
    if (i + 1 == values.size()) {
      throw ReadError("CountedZeroes: the last value is a 0 without a run length");
    }
    const double run = values[++i];
    if (!(run >= 0.0) || std::floor(run) != run) {
      throw ReadError("CountedZeroes: value " + std::to_string(i + 1) +
                      " is not a whole number of zero channels");
    }
    if (run > static_cast<double>(max_channels - counts.size())) {
      throw ReadError("CountedZeroes: the data expand to more than " +
                      std::to_string(max_channels) + " channels");
    }
    const auto n = static_cast<std::size_t>(run);
    counts.insert(counts.end(), n, 0.0);
  }
  return counts;
}

std::vector<std::string> n42_spectrum_names(std::string_view content) {
  pugi::xml_document doc;
  load(doc, content);
  std::vector<std::string> names;
  for (const Candidate& c : candidates(doc)) names.push_back(c.name);
  return names;
}

Spectrum read_n42(std::string_view content, const std::string& detector) {
  pugi::xml_document doc;
  load(doc, content);
  const std::vector<Candidate> found = candidates(doc);
  if (found.empty()) throw ReadError("no Spectrum element with ChannelData");
  const Candidate* chosen = &found.front();
  if (!detector.empty()) {
    chosen = nullptr;
    for (const Candidate& c : found) {
      if (matches(c, detector)) {
        chosen = &c;
        break;
      }
    }
    if (!chosen) {
      // Several measurements often repeat the same detectors.
      std::string names;
      std::vector<std::string> listed;
      for (const Candidate& c : found) {
        if (std::find(listed.begin(), listed.end(), c.name) != listed.end()) continue;
        listed.push_back(c.name);
        names += (names.empty() ? "" : ", ") + c.name;
      }
      throw ReadError("unknown detector '" + detector + "'; the file has: " + names);
    }
  }

  Spectrum spectrum;
  spectrum.format = "n42";
  spectrum.detector = chosen->name;
  std::string compression = attribute(chosen->data, "compressionCode");
  if (compression.empty()) compression = attribute(chosen->data, "Compression");
  const bool counted_zeroes = iequals(compression, "CountedZeroes");
  if (!counted_zeroes && !compression.empty() && !iequals(compression, "None")) {
    throw ReadError(at(chosen->data) + ": unsupported ChannelData compression '" + compression +
                    "'");
  }
  std::vector<double> values;
  std::size_t index = 0;
  for (std::string_view token : split(chosen->data.text().get(), " \t\r\n")) {
    ++index;
    double v = 0.0;
    const std::string problem = parse_count(token, v);
    if (!problem.empty()) {
      throw ReadError(at(chosen->data) + ": ChannelData value " + std::to_string(index) + ": " +
                      problem);
    }
    if (values.size() >= max_channels) {
      throw ReadError(at(chosen->data) + ": ChannelData holds more than " +
                      std::to_string(max_channels) + " channels");
    }
    values.push_back(v);
  }
  if (counted_zeroes) {
    try {
      spectrum.counts = expand_counted_zeroes(values);
    } catch (const ReadError& e) {
      throw ReadError(at(chosen->data) + ": " + e.what());
    }
  } else {
    spectrum.counts = std::move(values);
  }
  if (spectrum.counts.empty()) throw ReadError(at(chosen->data) + ": ChannelData holds no counts");
  spectrum.energy = energy_calibration(doc, chosen->spectrum, spectrum);
  if (spectrum.energy) spectrum.energy_source = "N42";
  return spectrum;
}

}  // namespace morvelt::readers
