// morvelt_search and morvelt_result_free: the layer's find_peaks behind the
// C interface.
#include <memory>

#include "capi/errors.h"
#include "capi/options.h"
#include "capi/spectrum_input.h"
#include "handles.h"

morvelt_status morvelt_search(const morvelt_spectrum* spectrum, const morvelt_options* options,
                              morvelt_result** result, morvelt_error* error) {
  using namespace morvelt::capi;
  if (result != nullptr) *result = nullptr;
  return guarded(error, [&] {
    morvelt_result*& out = required(result, "result");
    SpectrumInput input;
    read_spectrum_input(required(spectrum, "spectrum"), input);
    const morvelt::SearchOptions search = search_options(options);
    auto made = std::make_unique<morvelt_result>();
    made->analysis = morvelt::find_peaks(input.view, search);
    made->width_text = made->analysis.width.describe();
    made->length = static_cast<int32_t>(input.view.length);
    out = made.release();
  });
}

void morvelt_result_free(morvelt_result* result) { delete result; }
