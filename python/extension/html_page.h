// The tool's interactive page (tools/src/plot/html_page.h), written for a
// spectrum searched from Python: the same code, so the same bytes.
#ifndef MORVELT_PYTHON_HTML_PAGE_H
#define MORVELT_PYTHON_HTML_PAGE_H

#include <pybind11/pybind11.h>

namespace morvelt::python {

// html_page(spectrum, options, name, list_flagged, calibration_option, expected,
// background) -> bytes
// and html_path_problem(path) -> str.
void bind_html_page(pybind11::module_& module);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_HTML_PAGE_H
