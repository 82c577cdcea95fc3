// The interactive page: one self-contained HTML file (scripts and data
// inline, no network) showing what docs/plots.md describes, zoomable, with
// the peak table. The template is tools/html/peaks_page.html, built into
// morvelt_plot, which the tool and the Python extension both link.
#ifndef MORVELT_TOOLS_HTML_PAGE_H
#define MORVELT_TOOLS_HTML_PAGE_H

#include <string>

#include "search.h"

namespace morvelt::tools {

// Why a page cannot be written under this name, or "" when it can: the
// name must end in .html or .htm.
std::string html_path_problem(const std::string& path);

// The page's data: the file's JSON object as --format json writes it, the
// arrays the panels draw and every candidate the plot marks. Every '<' is
// written as \u003c, so no text from a file can close the script.
std::string html_data(const FileResult& result);

std::string render_html(const FileResult& result);

// Throws std::runtime_error naming the file when it cannot be written.
void write_html(const std::string& path, const FileResult& result);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_HTML_PAGE_H
