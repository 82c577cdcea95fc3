// Spectrum files through the readers that the tool and the Python package
// use, into the C interface's spectrum type.
#include <limits>
#include <memory>
#include <string>

#include "capi/errors.h"
#include "capi/struct_size.h"
#include "capi/versions.h"
#include "handles.h"
#include "readers/read.h"

void morvelt_read_options_init(morvelt_read_options* options) {
  if (options == nullptr) return;
  *options = morvelt_read_options{};
  options->struct_size = sizeof(morvelt_read_options);
  options->energy = MORVELT_ENERGY_AUTOMATIC;
  options->detector = nullptr;
}

namespace {

using morvelt::capi::CallError;
using morvelt::capi::guarded;
using morvelt::capi::required;
using morvelt::readers::EnergyChoice;

morvelt::readers::ReadOptions read_options(const morvelt_read_options* given) {
  morvelt::readers::ReadOptions options;
  if (given == nullptr) return options;
  morvelt_read_options defaults;
  morvelt_read_options_init(&defaults);
  const morvelt_read_options o =
      morvelt::capi::read_input(*given, defaults, morvelt::capi::read_options_v1, "options");
  switch (o.energy) {
    case MORVELT_ENERGY_AUTOMATIC:
      options.energy = EnergyChoice::automatic;
      break;
    case MORVELT_ENERGY_ENER_FIT:
      options.energy = EnergyChoice::ener_fit;
      break;
    case MORVELT_ENERGY_MCA_CAL:
      options.energy = EnergyChoice::mca_cal;
      break;
    case MORVELT_ENERGY_NONE:
      options.energy = EnergyChoice::none;
      break;
    default:
      throw CallError("options.energy", "is " + std::to_string(o.energy) +
                                            ": not one of the MORVELT_ENERGY_* choices");
  }
  if (o.detector != nullptr) options.detector = o.detector;
  return options;
}

int32_t count_of(std::size_t n) { return static_cast<int32_t>(n); }

}  // namespace

morvelt_status morvelt_read_file(const char* path, const morvelt_read_options* options,
                                 morvelt_file** file, morvelt_error* error) {
  if (file != nullptr) *file = nullptr;
  return guarded(error, [&] {
    morvelt_file*& out = required(file, "file");
    const std::string name(&required(path, "path"));
    const morvelt::readers::ReadOptions how = read_options(options);
    auto made = std::make_unique<morvelt_file>();
    try {
      made->spectrum = morvelt::readers::read_spectrum_file(name, how);
    } catch (const morvelt::readers::ReadError& e) {
      // The reader leaves the file's name to its caller.
      throw morvelt::readers::ReadError(name + ": " + e.what());
    }
    out = made.release();
  });
}

morvelt_status morvelt_file_spectrum(const morvelt_file* file, morvelt_spectrum* spectrum,
                                     morvelt_error* error) {
  return guarded(error, [&] {
    const morvelt::Spectrum& s = required(file, "file").spectrum;
    morvelt_spectrum& to = required(spectrum, "spectrum");
    morvelt_spectrum view;
    morvelt_spectrum_init(&view);
    view.length = count_of(s.counts.size());
    view.counts = s.counts.data();
    view.first_channel = s.first_channel;
    if (s.energy) {
      view.energy_count = count_of(s.energy->coefficients.size());
      view.energy = s.energy->coefficients.data();
    }
    if (s.fwhm) {
      view.fwhm_count = count_of(s.fwhm->coefficients.size());
      view.fwhm = s.fwhm->coefficients.data();
      view.fwhm_in_kev = s.fwhm->in_kev ? 1 : 0;
    }
    if (s.live_time) view.live_time_s = *s.live_time;
    if (s.real_time) view.real_time_s = *s.real_time;
    morvelt::capi::write_output(to, view, morvelt::capi::spectrum_v1, "spectrum");
  });
}

const char* morvelt_file_format(const morvelt_file* file) {
  return file == nullptr ? nullptr : file->spectrum.format.c_str();
}

const char* morvelt_file_detector(const morvelt_file* file) {
  return file == nullptr ? nullptr : file->spectrum.detector.c_str();
}

const char* morvelt_file_energy_source(const morvelt_file* file) {
  return file == nullptr ? nullptr : file->spectrum.energy_source.c_str();
}

int32_t morvelt_file_warning_count(const morvelt_file* file) {
  return file == nullptr ? 0 : count_of(file->spectrum.warnings.size());
}

const char* morvelt_file_warning(const morvelt_file* file, int32_t index) {
  if (file == nullptr || index < 0 || index >= morvelt_file_warning_count(file)) return nullptr;
  return file->spectrum.warnings[index].c_str();
}

void morvelt_file_free(morvelt_file* file) { delete file; }
