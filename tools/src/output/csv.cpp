#include "output/csv.h"

#include <charconv>
#include <string>

namespace morvelt::tools {

namespace {

// Shortest text that reads back as the same double.
std::string number(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void write_csv_header(std::ostream& out) {
  out << "file,channel,position,height,significance,energy_kev\n";
}

void write_csv_rows(std::ostream& out, const FileResult& result) {
  const std::string name = field(result.name);
  for (const ReportedPeak& p : result.peaks) {
    out << name << ',' << p.channel << ',' << number(p.position) << ',' << number(p.height) << ','
        << number(p.significance) << ',';
    if (p.energy_kev) out << number(*p.energy_kev);
    out << '\n';
  }
}

}  // namespace morvelt::tools
