#include "cli/background_file.h"

#include <cmath>
#include <new>

#include "cli/usage_error.h"
#include "output/printable.h"

namespace morvelt::tools {

FileResult load_background(const std::string& path, const PeaksPlan& plan) {
  const std::string where = "--background '" + printable(path) + "': ";
  try {
    morvelt::Spectrum spectrum = morvelt::readers::read_spectrum_file(path, plan.read);
    const std::optional<double> live = spectrum.live_time;
    if (!live || !(*live > 0.0) || !std::isfinite(*live)) {
      throw UsageError(where + "no live time in the file to scale the background by");
    }
    return search_spectrum(path, std::move(spectrum), plan.search, false, plan.read.energy);
  } catch (const morvelt::readers::ReadError& e) {
    throw UsageError(where + e.what());
  } catch (const morvelt::ArgumentError& e) {
    throw UsageError(where + in_option_terms(e, plan));
  } catch (const std::bad_alloc&) {
    throw UsageError(where + "out of memory");
  }
}

void correct_by_background(FileResult& result, const FileResult& background) {
  result.background =
      morvelt::correct_background(morvelt::view(result.spectrum), result.analysis,
                                  morvelt::view(background.spectrum), background.analysis);
  result.background_name = background.name;
}

}  // namespace morvelt::tools
