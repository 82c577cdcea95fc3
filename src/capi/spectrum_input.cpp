#include "capi/spectrum_input.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "capi/errors.h"
#include "capi/struct_size.h"
#include "capi/versions.h"

void morvelt_spectrum_init(morvelt_spectrum* spectrum) {
  if (spectrum == nullptr) return;
  *spectrum = morvelt_spectrum{};
  spectrum->struct_size = sizeof(morvelt_spectrum);
  spectrum->live_time_s = std::numeric_limits<double>::quiet_NaN();
  spectrum->real_time_s = std::numeric_limits<double>::quiet_NaN();
}

namespace morvelt::capi {

namespace {

std::vector<double> coefficients(const double* values, int32_t count, const char* array,
                                 const char* count_name) {
  if (count < 0) {
    throw CallError(count_name, "is " + std::to_string(count) + ": must not be negative");
  }
  if (count > 0 && values == nullptr) {
    throw CallError(array,
                    "is null but " + std::string(count_name) + " is " + std::to_string(count));
  }
  return std::vector<double>(values, values + count);
}

// NaN: unknown. Any other value goes to the layer, whose rule for a time
// too short to take a rate over holds for every front end.
std::optional<double> seconds(double value) {
  if (std::isnan(value)) return std::nullopt;
  return value;
}

}  // namespace

void read_spectrum_input(const morvelt_spectrum& given, SpectrumInput& input) {
  morvelt_spectrum defaults;
  morvelt_spectrum_init(&defaults);
  const morvelt_spectrum s = read_input(given, defaults, spectrum_v1, "spectrum");
  if (s.length < 0) {
    throw CallError("spectrum.length", "is " + std::to_string(s.length) + ": must not be negative");
  }
  input.view = SpectrumView{};
  input.view.counts = s.counts;
  input.view.length = static_cast<std::size_t>(s.length);
  input.view.first_channel = s.first_channel;
  if (s.energy_count > 0 || s.energy != nullptr) {
    input.energy = EnergyCalibration{
        coefficients(s.energy, s.energy_count, "spectrum.energy", "spectrum.energy_count")};
    if (!input.energy->coefficients.empty()) input.view.energy = &*input.energy;
  }
  if (s.fwhm_count > 0 || s.fwhm != nullptr) {
    input.fwhm =
        FwhmCalibration{coefficients(s.fwhm, s.fwhm_count, "spectrum.fwhm", "spectrum.fwhm_count"),
                        s.fwhm_in_kev != 0};
    if (!input.fwhm->coefficients.empty()) input.view.fwhm = &*input.fwhm;
  }
  input.view.live_time = seconds(s.live_time_s);
  input.view.real_time = seconds(s.real_time_s);
}

}  // namespace morvelt::capi
