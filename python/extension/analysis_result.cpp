#include "analysis_result.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace morvelt::python {

namespace {

constexpr int flag_length = 10;  // characters of the flag column

// The peak table's columns, in order: the C++ Peak's fields.
constexpr const char* number_columns[] = {
    "position", "position_sd", "energy_kev",  "fwhm",         "fwhm_sd",     "fwhm_kev",    "area",
    "area_sd",  "rate_cps",    "rate_cps_sd", "significance", "response_sd", "chi2_reduced"};
constexpr std::size_t number_count = sizeof number_columns / sizeof number_columns[0];

double number_of(const Peak& p, std::size_t column) {
  const double values[number_count] = {p.position,    p.position_sd, p.energy_kev,   p.fwhm,
                                       p.fwhm_sd,     p.fwhm_kev,    p.area,         p.area_sd,
                                       p.rate_cps,    p.rate_cps_sd, p.significance, p.response_sd,
                                       p.chi2_reduced};
  return values[column];
}

// Where each column sits in a record, read from the dtype once.
struct RecordLayout {
  py::dtype dtype;
  py::ssize_t channel;
  py::ssize_t numbers[number_count];
  py::ssize_t region;
  py::ssize_t flag;
};

const RecordLayout& layout() {
  // Left to the process's end on purpose: destroying a Python object after
  // the interpreter has gone would crash.
  static const RecordLayout* const the_layout = [] {
    const py::module_ numpy = py::module_::import("numpy");
    py::list fields;
    fields.append(py::make_tuple("channel", "<i4"));
    for (const char* name : number_columns) fields.append(py::make_tuple(name, "<f8"));
    fields.append(py::make_tuple("region", "<i4"));
    fields.append(py::make_tuple("flag", "<U" + std::to_string(flag_length)));
    py::dtype dtype(numpy.attr("dtype")(fields, py::arg("align") = true));
    const py::dict columns = dtype.attr("fields");
    auto offset = [&](const char* name) {
      return columns[name].cast<py::tuple>()[1].cast<py::ssize_t>();
    };
    auto* l = new RecordLayout{dtype, offset("channel"), {}, offset("region"), offset("flag")};
    for (std::size_t c = 0; c < number_count; ++c) l->numbers[c] = offset(number_columns[c]);
    return l;
  }();
  return *the_layout;
}

template <class T>
void put(char* record, py::ssize_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

py::array peak_records(const std::vector<Peak>& peaks) {
  const RecordLayout& l = layout();
  py::array records(l.dtype, std::vector<py::ssize_t>{static_cast<py::ssize_t>(peaks.size())});
  auto* bytes = static_cast<char*>(records.mutable_data());
  const auto size = static_cast<std::size_t>(l.dtype.itemsize());
  std::memset(bytes, 0, size * peaks.size());
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const Peak& p = peaks[i];
    char* record = bytes + i * size;
    put(record, l.channel, static_cast<std::int32_t>(p.channel));
    for (std::size_t c = 0; c < number_count; ++c) put(record, l.numbers[c], number_of(p, c));
    put(record, l.region, static_cast<std::int32_t>(p.region));
    // NumPy's strings are UCS-4; the flag names are ASCII.
    const char* name = flag_name(p.flag);
    for (int c = 0; c < flag_length && name[c] != '\0'; ++c) {
      put(record, l.flag + py::ssize_t{4} * c, static_cast<char32_t>(name[c]));
    }
  }
  return records;
}

// The three per-channel vectors, owned by one capsule that every array
// keeps alive.
struct ChannelArrays {
  std::vector<double> filtered;
  std::vector<double> threshold;
  std::vector<double> response_sd;
  std::vector<double> fitted;
};

py::array_t<double> over(std::vector<double>& values, const py::capsule& owner) {
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data(), owner);
}

// A law's first `terms` terms, and their covariance (None when not measured).
py::tuple law_terms(const double (&c)[3], int terms) {
  py::list out;
  for (int k = 0; k < terms && k < 3; ++k) out.append(c[k]);
  return py::tuple(out);
}

py::object law_covariance(const double (&covariance)[3][3], int terms) {
  if (terms == 0 || std::isnan(covariance[0][0])) return py::none();
  py::list rows;
  for (int i = 0; i < terms && i < 3; ++i) rows.append(law_terms(covariance[i], terms));
  return py::tuple(rows);
}

}  // namespace

py::dtype peak_dtype() { return layout().dtype; }

py::tuple to_python(Analysis&& analysis, int first_channel) {
  auto arrays = std::make_unique<ChannelArrays>(
      ChannelArrays{std::move(analysis.filtered), std::move(analysis.threshold),
                    std::move(analysis.response_sd), std::move(analysis.fitted)});
  ChannelArrays& owned = *arrays;
  const py::capsule owner(arrays.release(), [](void* p) { delete static_cast<ChannelArrays*>(p); });

  const WidthChoice& w = analysis.width;
  const py::tuple width = py::make_tuple(
      width_source_name(w.source), py::make_tuple(w.fwhm.k0, w.fwhm.k1, w.fwhm.k2), w.peaks_used,
      w.describe(), law_terms(w.fwhm_squared, w.fwhm_squared_terms),
      law_covariance(w.fwhm_squared_covariance, w.fwhm_squared_terms),
      law_terms(w.fwhm_squared_kev, w.fwhm_squared_kev_terms),
      law_covariance(w.fwhm_squared_kev_covariance, w.fwhm_squared_kev_terms), w.fwhm_scale);
  py::dict flagged;
  for (int f = 1; f < flag_count; ++f) {
    flagged[flag_name(static_cast<Flag>(f))] = analysis.flagged[f];
  }
  py::list unsearched;
  for (const ChannelRange& range : analysis.unsearched) {
    unsearched.append(py::make_tuple(range.first, range.last));
  }
  py::list warnings;
  for (const std::string& warning : analysis.warnings) warnings.append(warning);
  py::list regions;
  for (const FitRegion& r : analysis.regions) {
    py::list continuum;
    for (int k = 0; k < r.continuum_terms && k < 3; ++k) continuum.append(r.continuum[k]);
    regions.append(py::make_tuple(r.first, r.last, r.centre, py::tuple(continuum), r.chi2_reduced,
                                  r.dof, py::tuple(py::cast(r.peaks)), r.added, r.removed,
                                  r.continuum_exponential));
  }
  const py::object fitted =
      owned.fitted.empty() ? py::object(py::none()) : py::object(over(owned.fitted, owner));
  return py::make_tuple(peak_records(analysis.peaks), over(owned.filtered, owner),
                        over(owned.threshold, owner), over(owned.response_sd, owner), width,
                        analysis.sigma, flagged, unsearched, first_channel, warnings,
                        analysis.live_time_s, analysis.real_time_s, regions, fitted);
}

}  // namespace morvelt::python
