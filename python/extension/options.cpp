#include "options.h"

#include <optional>
#include <string>

#include "conversions.h"

namespace py = pybind11;

namespace morvelt::python {

namespace {

std::optional<double> optional_number(py::handle object, const char* argument) {
  if (object.is_none()) return std::nullopt;
  return number(object, argument);
}

std::optional<Resolution> optional_resolution(py::handle object, const char* argument) {
  if (object.is_none()) return std::nullopt;
  return resolution(object, argument);
}

SearchOptions make_options(const py::object& sigma, const py::object& fwhm,
                           const py::object& fwhm_kev, const py::object& resolution_model,
                           const py::object& kernel_width, const py::object& library_resolution,
                           const py::object& block_span, const py::object& include_flagged,
                           const py::object& fit) {
  SearchOptions options;
  options.sigma = number(sigma, "sigma");
  options.fwhm = optional_number(fwhm, "fwhm");
  options.fwhm_kev = optional_number(fwhm_kev, "fwhm_kev");
  options.resolution = optional_resolution(resolution_model, "resolution");
  options.kernel_width = optional_number(kernel_width, "kernel_width");
  options.library_resolution = optional_resolution(library_resolution, "library_resolution");
  if (!block_span.is_none()) options.block_span = integer(block_span, "block_span");
  options.include_flagged = truth_value(include_flagged, "include_flagged");
  options.fit = truth_value(fit, "fit");
  check_options(options);
  return options;
}

}  // namespace

void bind_options(py::module_& module) {
  py::class_<SearchOptions>(module, "Options",
                            "Search options that have passed the layer's argument rules.")
      .def(py::init(&make_options), py::kw_only(), py::arg("sigma") = 3.0,
           py::arg("fwhm") = py::none(), py::arg("fwhm_kev") = py::none(),
           py::arg("resolution") = py::none(), py::arg("kernel_width") = py::none(),
           py::arg("library_resolution") = py::none(), py::arg("block_span") = py::none(),
           py::arg("include_flagged") = false, py::arg("fit") = true);
}

}  // namespace morvelt::python
