// morvelt_correct_background and reading its correction: the layer's
// correct_background behind the C interface.
#include <memory>
#include <string>

#include "capi/errors.h"
#include "capi/spectrum_input.h"
#include "capi/struct_size.h"
#include "capi/versions.h"
#include "handles.h"

namespace {

using morvelt::capi::CallError;
using morvelt::capi::guarded;
using morvelt::capi::required;

int32_t count_of(std::size_t n) { return static_cast<int32_t>(n); }

void check_index(int32_t index, std::size_t count, const char* argument) {
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    throw CallError(argument, "is " + std::to_string(index) + ": not in 0 ... " +
                                  std::to_string(static_cast<long long>(count) - 1));
  }
}

}  // namespace

morvelt_status morvelt_correct_background(const morvelt_spectrum* sample,
                                          const morvelt_result* sample_result,
                                          const morvelt_spectrum* background,
                                          const morvelt_result* background_result,
                                          morvelt_correction** correction, morvelt_error* error) {
  using namespace morvelt::capi;
  if (correction != nullptr) *correction = nullptr;
  return guarded(error, [&] {
    morvelt_correction*& out = required(correction, "correction");
    SpectrumInput s;
    read_spectrum_input(required(sample, "sample"), s);
    SpectrumInput b;
    read_spectrum_input(required(background, "background"), b);
    const morvelt_result& sr = required(sample_result, "sample_result");
    const morvelt_result& br = required(background_result, "background_result");
    try {
      morvelt::check_background(s.view, b.view);
    } catch (const morvelt::ArgumentError& e) {
      // The sample's own counts, which the layer names as any spectrum's.
      if (e.argument() == "counts") throw CallError("sample.counts", e.what());
      throw;
    }
    auto made = std::make_unique<morvelt_correction>();
    made->correction = morvelt::correct_background(s.view, sr.analysis, b.view, br.analysis);
    out = made.release();
  });
}

void morvelt_correction_free(morvelt_correction* correction) { delete correction; }

morvelt_status morvelt_correction_summary_of(const morvelt_correction* correction,
                                             morvelt_correction_summary* summary,
                                             morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt::BackgroundCorrection& c = required(correction, "correction").correction;
    morvelt_correction_summary& to = required(summary, "summary");
    morvelt_correction_summary s{};
    s.struct_size = sizeof(morvelt_correction_summary);
    s.peak_count = count_of(c.peaks.size());
    s.background_only_count = count_of(c.background_only.size());
    s.warning_count = count_of(c.warnings.size());
    s.live_time_ratio = c.live_time_ratio;
    morvelt::capi::write_output(to, s, morvelt::capi::correction_summary_v1, "summary");
  });
}

morvelt_status morvelt_correction_peak(const morvelt_correction* correction, int32_t index,
                                       morvelt_corrected_peak* peak, morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt::BackgroundCorrection& c = required(correction, "correction").correction;
    morvelt_corrected_peak& to = required(peak, "peak");
    check_index(index, c.peaks.size(), "index");
    const morvelt::CorrectedPeak& p = c.peaks[static_cast<std::size_t>(index)];
    morvelt_corrected_peak row{};
    row.struct_size = sizeof(morvelt_corrected_peak);
    row.peak = p.peak;
    row.background_peak = p.background_peak;
    row.area = p.area;
    row.area_sd = p.area_sd;
    row.background_area = p.background_area;
    row.background_area_sd = p.background_area_sd;
    row.net_area = p.net_area;
    row.net_area_sd = p.net_area_sd;
    row.net_rate_cps = p.net_rate_cps;
    row.net_rate_cps_sd = p.net_rate_cps_sd;
    morvelt::capi::write_output(to, row, morvelt::capi::corrected_peak_v1, "peak");
  });
}

morvelt_status morvelt_correction_background_line(const morvelt_correction* correction,
                                                  int32_t index, morvelt_background_line* line,
                                                  morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt::BackgroundCorrection& c = required(correction, "correction").correction;
    morvelt_background_line& to = required(line, "line");
    check_index(index, c.background_only.size(), "index");
    const morvelt::BackgroundLine& l = c.background_only[static_cast<std::size_t>(index)];
    morvelt_background_line row{};
    row.struct_size = sizeof(morvelt_background_line);
    row.background_peak = l.background_peak;
    row.position = l.position;
    row.energy_kev = l.energy_kev;
    row.area = l.area;
    row.area_sd = l.area_sd;
    morvelt::capi::write_output(to, row, morvelt::capi::background_line_v1, "line");
  });
}

const char* morvelt_correction_warning(const morvelt_correction* correction, int32_t index) {
  if (correction == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= correction->correction.warnings.size()) {
    return nullptr;
  }
  return correction->correction.warnings[static_cast<std::size_t>(index)].c_str();
}
