// Reading a result: its summary, its peak table, its strings and its
// per-channel arrays.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "capi/errors.h"
#include "capi/peak_row.h"
#include "capi/struct_size.h"
#include "capi/versions.h"
#include "handles.h"

namespace {

using morvelt::capi::CallError;
using morvelt::capi::guarded;
using morvelt::capi::required;

int32_t count_of(std::size_t n) { return static_cast<int32_t>(n); }

int32_t peak_count(const morvelt_result& r) { return count_of(r.analysis.peaks.size()); }

void check_index(int32_t index, int32_t count, const char* argument) {
  if (index < 0 || index >= count) {
    throw CallError(argument,
                    "is " + std::to_string(index) + ": not in 0 ... " + std::to_string(count - 1));
  }
}

}  // namespace

morvelt_status morvelt_result_summary(const morvelt_result* result, morvelt_summary* summary,
                                      morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt_result& r = required(result, "result");
    morvelt_summary& to = required(summary, "summary");
    const morvelt::Analysis& a = r.analysis;
    morvelt_summary s{};
    s.struct_size = sizeof(morvelt_summary);
    s.length = r.length;
    s.peak_count = peak_count(r);
    s.flagged_edge = count_of(a.flagged[static_cast<int>(morvelt::Flag::edge)]);
    s.flagged_step = count_of(a.flagged[static_cast<int>(morvelt::Flag::step)]);
    s.flagged_unsearched = count_of(a.flagged[static_cast<int>(morvelt::Flag::unsearched)]);
    s.flagged_total = count_of(a.flagged_total());
    s.warning_count = count_of(a.warnings.size());
    s.unsearched_count = count_of(a.unsearched.size());
    s.width_source = static_cast<int32_t>(a.width.source);
    s.width_peaks_used = a.width.peaks_used;
    s.region_count = count_of(a.regions.size());
    s.width_fwhm[0] = a.width.fwhm.k0;
    s.width_fwhm[1] = a.width.fwhm.k1;
    s.width_fwhm[2] = a.width.fwhm.k2;
    s.width_kev = a.width.kev;
    s.sigma = a.sigma;
    s.live_time_s = a.live_time_s;
    s.real_time_s = a.real_time_s;
    for (int k = 0; k < 3; ++k) s.width_fwhm_squared[k] = a.width.fwhm_squared[k];
    s.width_fwhm_scale = a.width.fwhm_scale;
    s.width_fwhm_squared_terms = a.width.fwhm_squared_terms;
    morvelt::capi::write_output(to, s, morvelt::capi::summary_v1, "summary");
  });
}

morvelt_status morvelt_result_peak(const morvelt_result* result, int32_t index, morvelt_peak* peak,
                                   morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt_result& r = required(result, "result");
    morvelt_peak& to = required(peak, "peak");
    check_index(index, peak_count(r), "index");
    const morvelt_peak row = morvelt::capi::peak_row(r.analysis.peaks[index]);
    morvelt::capi::write_output(to, row, morvelt::capi::peak_v1, "peak");
  });
}

morvelt_status morvelt_result_peaks(const morvelt_result* result, int32_t first, int32_t count,
                                    morvelt_peak* peaks, uint32_t peak_size, morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt_result& r = required(result, "result");
    const int32_t rows = peak_count(r);
    if (first < 0 || count < 0 || first > rows || count > rows - first) {
      throw CallError("count", "rows " + std::to_string(first) + " ... " +
                                   std::to_string(static_cast<long long>(first) + count - 1) +
                                   " are not all in the table's 0 ... " + std::to_string(rows - 1));
    }
    if (count == 0) return;
    required(peaks, "peaks");
    if (peak_size < morvelt::capi::peak_v1) {
      throw CallError("peak_size", "is " + std::to_string(peak_size) +
                                       ": this library writes at least " +
                                       std::to_string(morvelt::capi::peak_v1) + " bytes");
    }
    // The caller's elements are peak_size apart, whichever header it has.
    auto* bytes = reinterpret_cast<unsigned char*>(peaks);
    for (int32_t i = 0; i < count; ++i) {
      auto* element = reinterpret_cast<morvelt_peak*>(bytes + std::size_t{peak_size} * i);
      morvelt_peak row = morvelt::capi::peak_row(r.analysis.peaks[first + i]);
      const std::size_t known = peak_size < sizeof row ? peak_size : sizeof row;
      row.struct_size = peak_size;
      std::memcpy(element, &row, known);
    }
  });
}

morvelt_status morvelt_result_region(const morvelt_result* result, int32_t index,
                                     morvelt_region* region, morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt_result& r = required(result, "result");
    morvelt_region& to = required(region, "region");
    check_index(index, count_of(r.analysis.regions.size()), "index");
    const morvelt::FitRegion& g = r.analysis.regions[static_cast<std::size_t>(index)];
    morvelt_region row{};
    row.struct_size = sizeof row;
    row.first = g.first;
    row.last = g.last;
    row.continuum_terms = g.continuum_terms;
    row.centre = g.centre;
    for (int k = 0; k < 3; ++k) row.continuum[k] = g.continuum[k];
    row.chi2_reduced = g.chi2_reduced;
    row.dof = g.dof;
    row.peak_count = count_of(g.peaks.size());
    row.continuum_exponential = g.continuum_exponential ? 1 : 0;
    morvelt::capi::write_output(to, row, morvelt::capi::region_v1, "region");
  });
}

morvelt_status morvelt_result_region_peaks(const morvelt_result* result, int32_t index,
                                           int32_t* peaks, int32_t capacity, morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt_result& r = required(result, "result");
    check_index(index, count_of(r.analysis.regions.size()), "index");
    if (capacity < 0) throw CallError("capacity", "must not be negative");
    const std::vector<int>& members = r.analysis.regions[static_cast<std::size_t>(index)].peaks;
    const int32_t n = std::min(capacity, count_of(members.size()));
    if (n > 0) required(peaks, "peaks");
    for (int32_t i = 0; i < n; ++i) peaks[i] = members[static_cast<std::size_t>(i)];
  });
}

const char* morvelt_result_width_description(const morvelt_result* result) {
  if (result == nullptr) return nullptr;
  return result->width_text.c_str();
}

const char* morvelt_result_warning(const morvelt_result* result, int32_t index) {
  if (result == nullptr || index < 0 || index >= count_of(result->analysis.warnings.size())) {
    return nullptr;
  }
  return result->analysis.warnings[index].c_str();
}

morvelt_status morvelt_result_unsearched(const morvelt_result* result, int32_t index,
                                         int32_t* first, int32_t* last, morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt_result& r = required(result, "result");
    int32_t& from = required(first, "first");
    int32_t& to = required(last, "last");
    check_index(index, count_of(r.analysis.unsearched.size()), "index");
    from = r.analysis.unsearched[index].first;
    to = r.analysis.unsearched[index].last;
  });
}

const double* morvelt_result_array(const morvelt_result* result, int32_t which, int32_t* length,
                                   morvelt_error* error) {
  const double* values = nullptr;
  int32_t n = 0;
  const morvelt_status status = guarded(error, [&] {
    const morvelt_result& r = required(result, "result");
    required(length, "length");
    const std::vector<double>* array = nullptr;
    switch (which) {
      case MORVELT_ARRAY_FILTERED:
        array = &r.analysis.filtered;
        break;
      case MORVELT_ARRAY_THRESHOLD:
        array = &r.analysis.threshold;
        break;
      case MORVELT_ARRAY_RESPONSE_SD:
        array = &r.analysis.response_sd;
        break;
      case MORVELT_ARRAY_FITTED:
        array = &r.analysis.fitted;
        break;
      default:
        throw CallError("which",
                        "is " + std::to_string(which) + ": not one of the MORVELT_ARRAY_* arrays");
    }
    if (array != nullptr && !array->empty()) {
      values = array->data();
      n = count_of(array->size());
    }
  });
  if (length != nullptr) *length = status == MORVELT_OK ? n : 0;
  return status == MORVELT_OK ? values : nullptr;
}
