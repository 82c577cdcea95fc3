// morvelt._morvelt: the analysis layer for Python. Every rule (arguments,
// widths, significance, areas, flags) is the layer's; this module only
// converts between Python values and the layer's types.
#include <dlfcn.h>
#include <pybind11/pybind11.h>

#include <string>

#include "argument_error.h"
#include "background.h"
#include "html_page.h"
#include "lab.h"
#include "morvelt.h"
#include "options.h"
#include "read.h"
#include "search.h"

namespace {

// The file of the shared library this module is linked against, as the
// loader found it.
std::string library_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&morvelt_dll), &info) == 0 || info.dli_fname == nullptr) {
    throw std::runtime_error("cannot tell where the morvelt library was loaded from");
  }
  return info.dli_fname;
}

}  // namespace

PYBIND11_MODULE(_morvelt, module) {
  module.doc() = "The morvelt analysis layer; use the morvelt package, not this module.";
  morvelt::python::bind_argument_error(module);
  morvelt::python::bind_options(module);
  morvelt::python::bind_search(module);
  morvelt::python::bind_lab(module);
  morvelt::python::bind_background(module);
#ifdef MORVELT_PYTHON_READERS
  morvelt::python::bind_read(module);
  morvelt::python::bind_html_page(module);
#endif
  module.def("library_path", &library_path);
  module.attr("version") = std::to_string(MORVELT_VERSION_MAJOR) + "." +
                           std::to_string(MORVELT_VERSION_MINOR) + "." +
                           std::to_string(MORVELT_VERSION_PATCH);
}
