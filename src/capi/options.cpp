#include "capi/options.h"

#include <string>

#include "capi/errors.h"
#include "capi/struct_size.h"
#include "capi/versions.h"

void morvelt_options_init(morvelt_options* options) {
  if (options == nullptr) return;
  *options = morvelt_options{};
  options->struct_size = sizeof(morvelt_options);
  options->width = MORVELT_WIDTH_AUTOMATIC;
  options->sigma = morvelt::SearchOptions{}.sigma;
  options->fit = morvelt::SearchOptions{}.fit ? 1 : 0;
}

namespace morvelt::capi {

namespace {

Resolution model(const double (&k)[3]) { return Resolution{k[0], k[1], k[2]}; }

}  // namespace

SearchOptions search_options(const morvelt_options* given) {
  SearchOptions options;
  if (given == nullptr) return options;
  morvelt_options defaults;
  morvelt_options_init(&defaults);
  const morvelt_options o = read_input(*given, defaults, options_v1, "options");
  options.sigma = o.sigma;
  switch (o.width) {
    case MORVELT_WIDTH_AUTOMATIC:
      break;
    case MORVELT_WIDTH_FWHM:
      options.fwhm = o.fwhm;
      break;
    case MORVELT_WIDTH_FWHM_KEV:
      options.fwhm_kev = o.fwhm_kev;
      break;
    case MORVELT_WIDTH_RESOLUTION:
      options.resolution = model(o.resolution);
      break;
    case MORVELT_WIDTH_KERNEL_WIDTH:
      options.kernel_width = o.kernel_width;
      break;
    case MORVELT_WIDTH_LIBRARY_RESOLUTION:
      options.library_resolution = model(o.library_resolution);
      break;
    default:
      throw CallError("options.width",
                      "is " + std::to_string(o.width) + ": not one of the MORVELT_WIDTH_* choices");
  }
  if (o.block_span != 0) options.block_span = o.block_span;
  options.include_flagged = o.include_flagged != 0;
  options.fit = o.fit != 0;
  return options;
}

}  // namespace morvelt::capi
