#include "cli/lab_arguments.h"

#include <charconv>
#include <climits>

#include "cli/usage_error.h"
#include "readers/numbers.h"

namespace morvelt::tools {

namespace {

[[noreturn]] void refuse(const std::string& option, const std::string& typed,
                         const std::string& why) {
  throw UsageError(option + " '" + typed + "': " + why);
}

// "E1,E2,...": numbers only; which energies are usable is the layer's rule.
std::vector<double> energies(const std::string& option, const std::string& typed) {
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = typed.find(',', start);
    const std::string part =
        typed.substr(start, comma == std::string::npos ? comma : comma - start);
    double v = 0.0;
    if (morvelt::readers::parse_double(part, v) != morvelt::readers::NumberStatus::ok) {
      refuse(option, typed, "expected energies in keV, E1,E2,...");
    }
    values.push_back(v);
    if (comma == std::string::npos) return values;
    start = comma + 1;
  }
}

// The layer's reason without its argument's name in front.
std::string reason(const morvelt::ArgumentError& e) {
  std::string why = e.what();
  const std::string& name = e.argument();
  if (why.compare(0, name.size() + 1, name + " ") == 0) why.erase(0, name.size() + 1);
  return why;
}

const char* option_of(const std::string& argument, const LabArguments& a) {
  if (argument == "lines") return a.source ? "--source" : a.lines_option;
  if (argument == "source") return "--source";
  if (argument == "terms") return "--terms";
  if (argument == "at") return "--at";
  return nullptr;
}

const std::optional<std::string>& typed_for(const std::string& argument, const LabArguments& a) {
  static const std::optional<std::string> none;
  if (argument == "lines") return a.source ? a.source : a.lines;
  if (argument == "source") return a.source;
  if (argument == "terms") return a.terms;
  if (argument == "at") return a.at;
  return none;
}

}  // namespace

std::string lab_option_terms(const morvelt::ArgumentError& error, const LabArguments& arguments) {
  const char* option = option_of(error.argument(), arguments);
  if (option == nullptr) return error.what();
  return std::string(option) + ": " + reason(error);
}

LabPlan plan_lab(const LabArguments& a) {
  LabPlan plan;
  if (a.lines && a.source) {
    throw UsageError(std::string(a.lines_option) + " and --source: give one of them");
  }
  if (a.terms && !a.lines && !a.source) {
    throw UsageError(std::string("--terms needs ") + a.lines_option + " or --source");
  }
  try {
    if (a.lines) {
      plan.lines = morvelt::lines_at(energies(a.lines_option, *a.lines));
      plan.lines_from = "the lines given";
    }
    if (a.source) {
      const morvelt::Nuclide& source = morvelt::find_nuclide(*a.source);
      plan.lines = source.lines;
      plan.lines_from = source.name + " lines";
      if (!a.at) {
        std::vector<double> at;
        for (const morvelt::GammaLine& l : source.lines) at.push_back(l.energy_kev);
        plan.at = std::move(at);
        plan.at_from_source = true;
      }
    }
    if (a.terms) {
      int terms = 0;
      const std::string& t = *a.terms;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), terms);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        refuse("--terms", t, "must be a whole number (2 a straight line, 3 a quadratic)");
      }
      plan.calibration.terms = terms;
    }
    if (plan.calibrates()) {
      // The layer checks the lines and the terms before it looks at a peak:
      // with none, a calibration it would accept fails for want of peaks.
      try {
        (void)morvelt::calibrate(morvelt::Analysis{}, plan.lines, plan.calibration);
      } catch (const morvelt::CalibrationError&) {
      }
    }
  } catch (const morvelt::ArgumentError& e) {
    const std::optional<std::string>& typed = typed_for(e.argument(), a);
    const char* option = option_of(e.argument(), a);
    if (!typed || option == nullptr) throw UsageError(e.what());
    const std::string why = reason(e);
    // The layer may quote the text itself (an unknown source).
    if (why.find("'" + *typed + "'") != std::string::npos) {
      throw UsageError(std::string(option) + ": " + why);
    }
    refuse(option, *typed, why);
  }
  if (a.at) plan.at = energies("--at", *a.at);
  return plan;
}

}  // namespace morvelt::tools
