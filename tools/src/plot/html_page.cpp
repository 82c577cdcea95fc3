#include "plot/html_page.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "output/document.h"
#include "plot/html_template.h"
#include "plot/plot_frame.h"

namespace morvelt::tools {

namespace {

constexpr const char* data_mark = "\"@MORVELT_DATA@\"";

// Six significant digits: the page draws, it does not measure, and this
// keeps a 16k-channel page well under its size goal.
void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.6g", v);
  out.append(buffer, static_cast<std::size_t>(n));
}

void append_array(std::string& out, const std::vector<double>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    append_number(out, values[i]);
  }
  out += ']';
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      (void)std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string html_path_problem(const std::string& path) {
  if (path.empty()) return "no file name";
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".html" || ext == ".htm") return "";
  return "pages are written as HTML; give a name ending in .html";
}

std::string html_data(const FileResult& result) {
  const PlotFrame frame = plot_frame(result, false);
  const std::vector<double>& counts = result.spectrum.counts;
  std::vector<double> x(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    x[i] = frame.x_value(frame.first_channel + static_cast<double>(i));
  }
  std::string out = "{\"result\":";
  out += render_json(result);
  out += ",\"kev\":";
  out += frame.in_kev ? "true" : "false";
  out += ",\"x\":";
  append_array(out, x);
  out += ",\"counts\":";
  append_array(out, counts);
  out += ",\"fitted\":";
  append_array(out, result.analysis.fitted);
  out += ",\"response_sd\":";
  append_array(out, result.analysis.response_sd);
  // Every candidate, flagged or not: the plot marks them all.
  out += ",\"marks\":[";
  bool first = true;
  for (const morvelt::Peak& p : result.analysis.peaks) {
    if (!first) out += ',';
    first = false;
    out += "{\"channel\":" + std::to_string(p.channel);
    const std::pair<const char*, double> numbers[] = {{"position", p.position},
                                                      {"energy_kev", p.energy_kev},
                                                      {"area", p.area},
                                                      {"area_sd", p.area_sd},
                                                      {"response_sd", p.response_sd}};
    for (const auto& [name, value] : numbers) {
      out += ",\"";
      out += name;
      out += "\":";
      append_number(out, value);
    }
    out += ",\"flag\":";
    out += p.flag == morvelt::Flag::none ? "null" : json_string(morvelt::flag_name(p.flag));
    out += ",\"flag_reason\":" + json_string(morvelt::flag_reason(p.flag)) + "}";
  }
  out += "]}";
  // No "</script>" or "<!--" can come of a file's text.
  std::string safe;
  safe.reserve(out.size());
  for (const char c : out) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string render_html(const FileResult& result) {
  std::string page(html_template);
  const std::size_t at = page.find(data_mark);
  if (at == std::string::npos) throw std::logic_error("the page template has no data mark");
  page.replace(at, std::strlen(data_mark), html_data(result));
  return page;
}

void write_html(const std::string& path, const FileResult& result) {
  const std::string problem = html_path_problem(path);
  if (!problem.empty()) throw std::runtime_error(path + ": " + problem);
  const std::string text = render_html(result);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(path + ": cannot write the page: " + std::strerror(errno));
  out << text;
  out.close();
  if (!out) throw std::runtime_error(path + ": cannot write the page");
}

}  // namespace morvelt::tools
