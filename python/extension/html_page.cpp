#include "html_page.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"
#include "plot/html_page.h"
#include "readers/energy_choice.h"
#include "search_again.h"
#include "spectrum_input.h"

namespace py = pybind11;

namespace morvelt::python {

namespace {

// Text as the file gave it: read() decoded it with backslashreplace, a name
// came through os.fsencode.
std::string utf8(py::handle text) {
  if (PyBytes_Check(text.ptr())) return text.cast<std::string>();
  return py::str(text).attr("encode")("utf-8", "surrogateescape").cast<std::string>();
}

std::string text_attribute(py::handle object, const char* name) {
  const py::object value = py::getattr(object, name, py::none());
  return value.is_none() ? std::string() : utf8(value);
}

// The spectrum as the tool holds one it read: the counts and calibrations
// the search uses, and what the page's JSON says about the file.
Spectrum owned_spectrum(py::handle object, const SpectrumInput& input) {
  Spectrum s;
  s.counts.assign(input.counts.data(), input.counts.data() + input.counts.size());
  s.first_channel = input.first_channel;
  s.energy = input.energy;
  s.fwhm = input.fwhm;
  s.live_time = input.live_time;
  s.real_time = input.real_time;
  if (py::hasattr(object, "counts")) {
    s.energy_source = text_attribute(object, "calibration_source");
    s.detector = text_attribute(object, "detector");
    s.format = text_attribute(object, "format");
    s.start_time = text_attribute(object, "start_time");
    const py::object warnings = py::getattr(object, "warnings", py::none());
    if (!warnings.is_none()) {
      for (py::handle w : warnings) s.warnings.push_back(utf8(w));
    }
  }
  return s;
}

readers::EnergyChoice energy_choice(const std::string& option) {
  const std::optional<readers::EnergyChoice> choice = readers::parse_energy_choice(option);
  if (!choice) {
    throw ArgumentError("energy",
                        "must be one of auto, ener_fit, mca_cal and none (got '" + option + "')");
  }
  return *choice;
}

// background: None, or (spectrum, name as the page shows it, its
// calibration_option); corrected as the tool's --background does.
py::bytes html_page(py::handle spectrum, const SearchOptions& options, py::handle name,
                    bool list_flagged, const std::string& calibration_option, py::handle expected,
                    py::handle background) {
  const readers::EnergyChoice choice = energy_choice(calibration_option);
  const SpectrumInput input = spectrum_input(spectrum, "counts");
  Spectrum owned = owned_spectrum(spectrum, input);
  std::string file = utf8(name);
  std::optional<SpectrumInput> background_input;
  Spectrum background_owned;
  std::string background_name;
  readers::EnergyChoice background_choice = readers::EnergyChoice::automatic;
  if (!background.is_none()) {
    const py::tuple given = py::reinterpret_borrow<py::tuple>(background);
    background_input = spectrum_input(given[0], "background");
    background_owned = owned_spectrum(given[0], *background_input);
    background_name = utf8(given[1]);
    background_choice = energy_choice(given[2].cast<std::string>());
  }
  tools::FileResult result;
  {
    const py::gil_scoped_release unlocked;
    // As the tool searches: flagged candidates kept for the marks, the
    // listing deciding whether the table shows them.
    result =
        tools::search_spectrum(std::move(file), std::move(owned), options, list_flagged, choice);
    if (background_input) {
      const tools::FileResult b = tools::search_spectrum(
          background_name, std::move(background_owned), options, false, background_choice);
      result.background =
          correct_background(view(result.spectrum), result.analysis, view(b.spectrum), b.analysis);
      result.background_name = b.name;
    }
  }
  check_same_search(result.analysis.response_sd, expected);
  std::string page;
  {
    const py::gil_scoped_release unlocked;
    page = tools::render_html(result);
  }
  return py::bytes(page);
}

}  // namespace

void bind_html_page(py::module_& module) {
  module.def("html_page", &html_page, py::arg("spectrum"), py::arg("options"), py::arg("name"),
             py::arg("list_flagged"), py::arg("calibration_option"), py::arg("expected"),
             py::arg("background"),
             "The tool's interactive page for this spectrum searched with these options "
             "(checked as for calibrate).");
  module.def(
      "html_path_problem", [](py::handle path) { return tools::html_path_problem(utf8(path)); },
      py::arg("path"), "Why a page cannot be written under this name, or \"\" when it can.");
}

}  // namespace morvelt::python
