#include "search_again.h"

#include <pybind11/numpy.h>

#include <cstring>

namespace py = pybind11;

namespace morvelt::python {

void check_same_search(const std::vector<double>& response_sd, py::handle expected) {
  if (expected.is_none()) return;
  using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
  const Doubles own = Doubles::ensure(expected);
  const bool same =
      own && own.ndim() == 1 && static_cast<std::size_t>(own.size()) == response_sd.size() &&
      (response_sd.empty() ||
       std::memcmp(own.data(), response_sd.data(), response_sd.size() * sizeof(double)) == 0);
  if (!same) {
    throw ArgumentError("result",
                        "no longer matches its spectrum (its counts were changed after the "
                        "search): search the spectrum again");
  }
}

Analysis search_again(const SpectrumInput& input, const SearchOptions& options,
                      py::handle expected) {
  Analysis analysis;
  {
    const py::gil_scoped_release unlocked;
    analysis = find_peaks(input.view(), options);
  }
  check_same_search(analysis.response_sd, expected);
  return analysis;
}

}  // namespace morvelt::python
