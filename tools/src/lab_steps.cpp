#include "lab_steps.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "output/summary.h"

namespace morvelt::tools {

std::string fitted_source(const std::string& lines_from) { return "fitted to " + lines_from; }

void run_lab_steps(const LabPlan& plan, const LabArguments& typed,
                   const morvelt::SearchOptions& options, FileResult& result) {
  try {
    if (plan.calibrates()) {
      morvelt::LineCalibration fitted;
      try {
        fitted = morvelt::calibrate(result.analysis, plan.lines, plan.calibration);
      } catch (const morvelt::CalibrationError& e) {
        throw morvelt::CalibrationError("cannot calibrate from " + plan.lines_from + ": " +
                                        e.what());
      }
      // The first search's arrays go before the second search takes its
      // own, so that the file stays within what the memory budget reserved.
      result.analysis = morvelt::Analysis{};
      morvelt::Spectrum spectrum = std::move(result.spectrum);
      spectrum.energy = fitted.energy;
      spectrum.energy_source = fitted_source(plan.lines_from);
      FileResult again = search_spectrum(std::move(result.name), std::move(spectrum), options,
                                         result.list_flagged, result.calibration);
      again.line_calibration = std::move(fitted);
      again.lines_from = plan.lines_from;
      result = std::move(again);
    }
    if (plan.at && !plan.at_from_source) {
      result.limits =
          morvelt::detection_limits(morvelt::view(result.spectrum), result.analysis, *plan.at);
    } else if (plan.at) {
      std::vector<morvelt::DetectionLimit> limits;
      for (const double energy : *plan.at) {
        try {
          const std::vector<morvelt::DetectionLimit> one =
              morvelt::detection_limits(morvelt::view(result.spectrum), result.analysis, {energy});
          limits.insert(limits.end(), one.begin(), one.end());
        } catch (const morvelt::ArgumentError& e) {
          std::string why = e.what();
          if (why.compare(0, e.argument().size() + 1, e.argument() + " ") == 0) {
            why.erase(0, e.argument().size() + 1);
          }
          result.analysis.warnings.push_back("no detection limit at the source's line at " +
                                             shortest(energy) + " keV: " + why);
        }
      }
      result.limits = std::move(limits);
    }
  } catch (const morvelt::ArgumentError& e) {
    throw std::runtime_error(lab_option_terms(e, typed));
  }
}

}  // namespace morvelt::tools
