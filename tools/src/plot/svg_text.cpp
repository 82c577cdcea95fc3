#include "plot/svg_text.h"

#include <cmath>
#include <cstdio>

#include "output/printable.h"

namespace morvelt::tools {

std::string svg_text(const std::string& bytes) {
  // printable leaves no character that XML 1.0 forbids in text.
  const std::string text = printable(bytes);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string fmt(double v, const char* format) {
  if (std::isnan(v)) return "nan";
  char buf[64];
  (void)std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string tick_label(double v) {
  if (std::fabs(v) < 1e-9) return "0";
  return fmt(v, "%g");
}

}  // namespace morvelt::tools
