#include "readers/n42_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "readers/declared_size.h"
#include "readers/numbers.h"
#include "readers/start_time.h"
#include "readers/text_scan.h"
#include "readers/warn.h"
#include "readers/width_check.h"

namespace morvelt::readers {

namespace {

constexpr ByteSet xml_space(" \t\r\n");
constexpr ByteSet coefficient_separators(" \t\r\n,");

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
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local(c.name()) == name) return c;
  }
  return {};
}

std::string_view attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (local(a.name()) == name) return a.value();
  }
  return {};
}

std::string at(pugi::xml_node node) { return "byte " + std::to_string(node.offset_debug()); }

// Every element of the document in order, without recursion.
template <class Visit>
void for_each_element(const pugi::xml_document& doc, Visit visit) {
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) visit(node);
    if (pugi::xml_node down = node.first_child()) {
      node = down;
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
}

struct Candidate {
  pugi::xml_node spectrum;
  pugi::xml_node data;
  std::string name;
};

std::vector<Candidate> candidates(const pugi::xml_document& doc) {
  std::vector<Candidate> found;
  for_each_element(doc, [&](pugi::xml_node s) {
    if (local(s.name()) != "Spectrum") return;
    pugi::xml_node data = child(s, "ChannelData");
    if (!data) return;
    std::string_view name = attribute(s, "Detector");
    if (name.empty()) name = attribute(s, "radDetectorInformationReference");
    if (name.empty()) name = attribute(s, "id");
    found.push_back(
        {s, data,
         name.empty() ? "spectrum" + std::to_string(found.size() + 1) : std::string(name)});
  });
  return found;
}

bool matches(const Candidate& c, const std::string& wanted) {
  return c.name == wanted || attribute(c.spectrum, "Detector") == wanted ||
         attribute(c.spectrum, "radDetectorInformationReference") == wanted ||
         attribute(c.spectrum, "id") == wanted;
}

// Several measurements often repeat the same detectors; a file of many
// spectra gets the first few names and a count.
std::string names_of(const std::vector<Candidate>& found) {
  constexpr std::size_t shown = 20;
  std::unordered_set<std::string_view> seen;
  std::string names;
  for (const Candidate& c : found) {
    if (!seen.insert(c.name).second) continue;
    if (seen.size() <= shown) names += (names.empty() ? "" : ", ") + printable(c.name);
  }
  if (seen.size() > shown) {
    names += " and " + std::to_string(seen.size() - shown) + " more";
  }
  return names;
}

// Parses in place: the document's strings point into the buffer.
void load(pugi::xml_document& doc, std::string& buffer) {
  if (buffer.empty()) throw ReadError("file is empty");
  // The document tree costs tens of bytes per element and attribute,
  // whatever their size in the file; bound it before parsing.
  const auto tags = static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), '<'));
  if (tags > max_xml_markup) {
    throw ReadError("more than " + std::to_string(max_xml_markup) + " XML tags");
  }
  const auto attributes = static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), '='));
  if (attributes > max_xml_markup) {
    throw ReadError("more than " + std::to_string(max_xml_markup) + " XML attributes");
  }
  // In UTF-8 a NUL would end the text it sits in, and what follows it would
  // be lost without a word. UTF-16 and UTF-32 start with a mark or a zero.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
  const bool wide =
      buffer.size() >= 2 && (byte(0) == 0 || byte(1) == 0 || (byte(0) == 0xFF && byte(1) == 0xFE) ||
                             (byte(0) == 0xFE && byte(1) == 0xFF));
  if (!wide) {
    if (const std::size_t nul = buffer.find('\0'); nul != std::string::npos) {
      throw ReadError("byte " + std::to_string(nul) + ": a NUL byte in the XML");
    }
  }
  const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
      buffer.data(), buffer.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    throw ReadError("malformed XML at byte " + std::to_string(parsed.offset) + ": " +
                    parsed.description());
  }
}

// Calls take(token, node) for each number in the element's text: its text
// and CDATA children in order. A comment or processing instruction ends a
// number as white space would; an element inside is refused.
template <class Take>
void for_each_number(pugi::xml_node element, const ByteSet& separators, Take take) {
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      throw ReadError(at(c) + ": unexpected element <" + std::string(local(c.name())) +
                      "> inside <" + std::string(local(element.name())) + ">");
    }
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
    Tokens tokens(c.value(), separators);
    for (std::string_view token; tokens.next(token);) take(token);
  }
}

// The values of a coefficients element; a problem comes back as a warning.
std::optional<std::vector<double>> numbers_of(pugi::xml_node node, const char* what,
                                              Spectrum& spectrum) {
  std::vector<double> values;
  std::string problem;
  try {
    for_each_number(node, coefficient_separators, [&](std::string_view token) {
      double v = 0.0;
      if (problem.empty() && parse_double(token, v) != NumberStatus::ok) {
        problem = quoted(token) + " is not a number";
      }
      if (problem.empty() && values.size() == max_coefficients) {
        problem = "more than " + std::to_string(max_coefficients) + " values";
      }
      if (problem.empty()) values.push_back(v);
    });
  } catch (const ReadError& e) {
    problem = e.what();
  }
  if (!problem.empty()) {
    warn(spectrum, at(node) + ": ignoring the " + what + ": " + problem);
    return std::nullopt;
  }
  return values;
}

// A Calibration element's polynomial (2006 layout).
std::optional<std::vector<double>> polynomial(pugi::xml_node calibration, const char* what,
                                              Spectrum& spectrum) {
  pugi::xml_node equation = child(calibration, "Equation");
  pugi::xml_node coefficients = child(equation ? equation : calibration, "Coefficients");
  if (!coefficients) return std::nullopt;
  const std::string_view model = attribute(equation, "Model");
  if (!model.empty() && !iequals(model, "Polynomial")) {
    warn(spectrum, at(equation) + ": ignoring the " + what + ": model " + quoted(model) +
                       " is not supported");
    return std::nullopt;
  }
  return numbers_of(coefficients, what, spectrum);
}

// The spectrum's Calibration of the type, inside it or named by its
// CalibrationIDs (2006 layout); the first in document order.
pugi::xml_node calibration_of_type(const pugi::xml_document& doc, pugi::xml_node s,
                                   std::string_view type) {
  for (pugi::xml_node c = s.first_child(); c; c = c.next_sibling()) {
    if (local(c.name()) == "Calibration" && iequals(attribute(c, "Type"), type)) return c;
  }
  const std::string_view ids = attribute(s, "CalibrationIDs");
  if (ids.empty()) return {};
  // The calibrations of the type by ID, in document order; then one pass
  // over the list of IDs, which may be far longer.
  std::vector<pugi::xml_node> in_order;
  std::unordered_map<std::string_view, std::size_t> by_id;
  for_each_element(doc, [&](pugi::xml_node c) {
    if (local(c.name()) != "Calibration" || !iequals(attribute(c, "Type"), type)) return;
    const std::string_view id = attribute(c, "ID");
    if (!id.empty() && by_id.emplace(id, in_order.size()).second) in_order.push_back(c);
  });
  std::size_t first = in_order.size();
  Tokens refs(ids, xml_space);
  for (std::string_view ref; refs.next(ref);) {
    if (const auto hit = by_id.find(ref); hit != by_id.end()) first = std::min(first, hit->second);
  }
  return first < in_order.size() ? in_order[first] : pugi::xml_node();
}

// The spectrum's element of that name (2011 layout), inside it or named by
// its reference attribute.
pugi::xml_node referenced(const pugi::xml_document& doc, pugi::xml_node s, std::string_view name,
                          std::string_view reference) {
  if (pugi::xml_node inside = child(s, name)) return inside;
  const std::string_view ref = attribute(s, reference);
  if (ref.empty()) return {};
  pugi::xml_node found;
  for_each_element(doc, [&](pugi::xml_node c) {
    if (!found && local(c.name()) == name && attribute(c, "id") == ref) found = c;
  });
  return found;
}

std::string source_of(pugi::xml_node calibration) {
  std::string source = "N42 " + std::string(local(calibration.name()));
  std::string_view id = attribute(calibration, "ID");
  if (id.empty()) id = attribute(calibration, "id");
  if (!id.empty()) source += " " + quoted(id);
  return source;
}

void read_energy(const pugi::xml_document& doc, pugi::xml_node s, Spectrum& spectrum) {
  constexpr const char* what = "energy calibration";
  pugi::xml_node source;
  std::optional<std::vector<double>> values;
  if (pugi::xml_node c = calibration_of_type(doc, s, "Energy")) {
    source = c;
    values = polynomial(c, what, spectrum);
  } else if (pugi::xml_node e =
                 referenced(doc, s, "EnergyCalibration", "energyCalibrationReference")) {
    source = e;
    pugi::xml_node coefficients = child(e, "CoefficientValues");
    if (!coefficients) coefficients = child(e, "Coefficients");
    if (coefficients) values = numbers_of(coefficients, what, spectrum);
  }
  if (!values) return;
  EnergyCalibration cal{std::move(*values)};
  if (!cal.usable()) return;
  spectrum.energy = std::move(cal);
  spectrum.energy_source = source_of(source);
}

// Least squares through (x, y) points, of degree one less than the number
// of points and at most two: exact through one or two points.
std::optional<std::vector<double>> fit_polynomial(const std::vector<double>& x,
                                                  const std::vector<double>& y) {
  const std::size_t terms = std::min<std::size_t>(x.size(), 3);
  if (terms == 0) return std::nullopt;
  // Normal equations, solved by elimination with partial pivoting.
  double a[3][4] = {};
  for (std::size_t k = 0; k < x.size(); ++k) {
    double power[5] = {1.0, x[k], x[k] * x[k], x[k] * x[k] * x[k], x[k] * x[k] * x[k] * x[k]};
    for (std::size_t i = 0; i < terms; ++i) {
      for (std::size_t j = 0; j < terms; ++j) a[i][j] += power[i + j];
      a[i][3] += power[i] * y[k];
    }
  }
  for (std::size_t col = 0; col < terms; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < terms; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (a[pivot][col] == 0.0) return std::nullopt;
    std::swap(a[pivot], a[col]);
    for (std::size_t r = 0; r < terms; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (std::size_t j = col; j < 4; ++j) a[r][j] -= f * a[col][j];
    }
  }
  std::vector<double> c(terms);
  for (std::size_t i = 0; i < terms; ++i) c[i] = a[i][3] / a[i][i];
  return c;
}

void read_fwhm(const pugi::xml_document& doc, pugi::xml_node s, Spectrum& spectrum) {
  constexpr const char* what = "FWHM calibration";
  FwhmCalibration fwhm;
  pugi::xml_node source;
  if (pugi::xml_node c = calibration_of_type(doc, s, "FWHM")) {
    source = c;
    std::optional<std::vector<double>> values = polynomial(c, what, spectrum);
    if (!values) return;
    fwhm.coefficients = std::move(*values);
    fwhm.in_kev = !iequals(attribute(c, "FWHMUnits"), "Channels");
  } else if (pugi::xml_node f = referenced(doc, s, "FWHMCalibration", "FWHMCalibrationReference")) {
    source = f;
    // FWHM in keV at a list of energies.
    pugi::xml_node energies = child(f, "EnergyValues");
    pugi::xml_node widths = child(f, "FWHMValues");
    if (!energies || !widths) return;
    const auto x = numbers_of(energies, what, spectrum);
    const auto y = x ? numbers_of(widths, what, spectrum) : std::nullopt;
    if (!y) return;
    if (x->size() != y->size()) {
      warn(spectrum, at(f) + ": ignoring the " + what + ": " + std::to_string(x->size()) +
                         " energies but " + std::to_string(y->size()) + " widths");
      return;
    }
    std::optional<std::vector<double>> fitted = fit_polynomial(*x, *y);
    if (!fitted) return;
    fwhm.coefficients = std::move(*fitted);
    fwhm.in_kev = true;
  } else {
    return;
  }
  if (std::all_of(fwhm.coefficients.begin(), fwhm.coefficients.end(),
                  [](double c) { return c == 0.0; })) {
    return;
  }
  if (const std::string problem = width_problem(fwhm); !problem.empty()) {
    warn(spectrum, at(source) + ": ignoring the " + what + ": " + problem);
    return;
  }
  spectrum.fwhm = std::move(fwhm);
}

// ISO 8601 durations as N42 writes them ("PT629.17S", "P1DT2H"), or plain
// seconds.
std::optional<double> parse_duration(std::string_view text) {
  text = trim(text);
  double v = 0.0;
  if (parse_double(text, v) == NumberStatus::ok) {
    return std::isfinite(v) && v >= 0.0 ? std::optional<double>(v) : std::nullopt;
  }
  if (text.size() < 3 || text[0] != 'P') return std::nullopt;
  text.remove_prefix(1);
  double seconds = 0.0;
  bool in_time = false;
  bool any = false;
  while (!text.empty()) {
    if (text[0] == 'T') {
      if (in_time) return std::nullopt;
      in_time = true;
      text.remove_prefix(1);
      continue;
    }
    std::size_t n = 0;
    while (n < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '.')) {
      ++n;
    }
    if (n == 0 || n == text.size() || parse_double(text.substr(0, n), v) != NumberStatus::ok) {
      return std::nullopt;
    }
    const char unit = text[n];
    double scale = 0.0;
    if (!in_time && unit == 'D') scale = 86400.0;
    if (in_time && unit == 'H') scale = 3600.0;
    if (in_time && unit == 'M') scale = 60.0;
    if (in_time && unit == 'S') scale = 1.0;
    if (scale == 0.0) return std::nullopt;
    seconds += v * scale;
    any = true;
    text.remove_prefix(n + 1);
  }
  if (!any || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// The first of the names among the spectrum's children, else among those
// of its ancestors (2011 keeps the real time on the measurement).
std::optional<double> read_time(pugi::xml_node s, std::string_view name, std::string_view name_2011,
                                Spectrum& spectrum) {
  for (pugi::xml_node level = s; level && level.type() == pugi::node_element;
       level = level.parent()) {
    pugi::xml_node t = child(level, name);
    if (!t) t = child(level, name_2011);
    if (!t) continue;
    const std::optional<double> seconds = parse_duration(t.child_value());
    if (!seconds) {
      warn(spectrum, at(t) + ": ignoring " + std::string(local(t.name())) + " " +
                         quoted(t.child_value()) + ": not a duration");
    }
    return seconds;
  }
  return std::nullopt;
}

// The measurement's start, named as read_time finds the times: 2011's
// StartDateTime (on the measurement), 2006's StartTime.
void read_start(pugi::xml_node s, Spectrum& spectrum) {
  for (pugi::xml_node level = s; level && level.type() == pugi::node_element;
       level = level.parent()) {
    pugi::xml_node t = child(level, "StartDateTime");
    if (!t) t = child(level, "StartTime");
    if (!t) continue;
    if (const std::optional<std::string> start = start_time_from_iso(t.child_value())) {
      spectrum.start_time = *start;
    } else {
      warn(spectrum, at(t) + ": ignoring " + std::string(local(t.name())) + " " +
                         quoted(t.child_value()) + ": not a date and time");
    }
    return;
  }
}

void read_counts(pugi::xml_node data, Spectrum& spectrum) {
  std::string_view compression = attribute(data, "compressionCode");
  if (compression.empty()) compression = attribute(data, "Compression");
  const bool counted_zeroes = iequals(compression, "CountedZeroes");
  if (!counted_zeroes && !compression.empty() && !iequals(compression, "None")) {
    throw ReadError(at(data) + ": unsupported ChannelData compression " + quoted(compression));
  }
  std::vector<double>& counts = spectrum.counts;
  std::size_t index = 0;
  bool run_follows = false;  // CountedZeroes: 0, n stands for n zero channels
  const auto fail = [&](const std::string& what) {
    throw ReadError(at(data) + ": " + (counted_zeroes ? "CountedZeroes: " : "") + what);
  };
  for_each_number(data, xml_space, [&](std::string_view token) {
    ++index;
    double v = 0.0;
    if (!parse_count(token, v)) {
      fail("ChannelData value " + std::to_string(index) + ": " + count_problem(token));
    }
    std::size_t add = 1;
    if (run_follows) {
      run_follows = false;
      if (std::floor(v) != v) {
        fail("value " + std::to_string(index) + " is not a whole number of zero channels");
      }
      if (v > static_cast<double>(max_channels - counts.size())) {
        fail("the data expand to more than " + std::to_string(max_channels) + " channels");
      }
      add = static_cast<std::size_t>(v);
      v = 0.0;
    } else if (counted_zeroes && v == 0.0) {
      run_follows = true;
      return;
    }
    if (add > max_channels - counts.size()) {
      fail("ChannelData holds more than " + std::to_string(max_channels) + " channels");
    }
    counts.insert(counts.end(), add, v);
  });
  if (run_follows) fail("the last value is a 0 without a run length");
  if (counts.empty()) throw ReadError(at(data) + ": ChannelData holds no counts");
  // Some writers state the length, on the data or on their spectrum, which
  // the data may not have (a CountedZeroes run overshooting it, say): the
  // data decide, as in every reader, and a length that is no number is said
  // to be ignored rather than passed over.
  for (pugi::xml_node holder : {data, data.parent()}) {
    for (pugi::xml_attribute a = holder.first_attribute(); a; a = a.next_attribute()) {
      if (!iequals(local(a.name()), "numberOfChannels")) continue;
      const std::string where = at(holder) + ": " + std::string(local(a.name()));
      std::int64_t declared = 0;
      if (parse_integer(trim(a.value()), declared) == NumberStatus::ok && declared >= 0) {
        settle_declared_size(spectrum, where, static_cast<std::size_t>(declared), counts.size());
      } else {
        warn(spectrum, where + ": ignoring " + quoted(a.value()) +
                           ", not a number of channels; the " + std::to_string(counts.size()) +
                           " are read");
      }
      return;
    }
  }
}

}  // namespace

std::vector<std::string> n42_spectrum_names(std::string_view content) {
  pugi::xml_document doc;
  std::string buffer(content);
  load(doc, buffer);
  std::vector<std::string> names;
  for (Candidate& c : candidates(doc)) names.push_back(std::move(c.name));
  return names;
}

Spectrum read_n42(std::string_view content, const std::string& detector) {
  std::string buffer(content);
  return read_n42_in_place(buffer, detector);
}

Spectrum read_n42_in_place(std::string& buffer, const std::string& detector) {
  pugi::xml_document doc;
  load(doc, buffer);
  const std::vector<Candidate> found = candidates(doc);
  if (found.empty()) throw ReadError("no Spectrum element with ChannelData");
  const Candidate* chosen = &found.front();
  if (!detector.empty()) {
    const auto match = std::find_if(found.begin(), found.end(),
                                    [&](const Candidate& c) { return matches(c, detector); });
    if (match == found.end()) {
      throw ReadError("unknown detector " + quoted(detector) +
                      "; the file has: " + names_of(found));
    }
    chosen = &*match;
  }
  Spectrum spectrum;
  spectrum.format = "n42";
  spectrum.detector = chosen->name;
  read_counts(chosen->data, spectrum);
  read_energy(doc, chosen->spectrum, spectrum);
  read_fwhm(doc, chosen->spectrum, spectrum);
  spectrum.live_time = read_time(chosen->spectrum, "LiveTime", "LiveTimeDuration", spectrum);
  spectrum.real_time = read_time(chosen->spectrum, "RealTime", "RealTimeDuration", spectrum);
  read_start(chosen->spectrum, spectrum);
  return spectrum;
}

}  // namespace morvelt::readers
