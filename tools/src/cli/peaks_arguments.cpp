#include "cli/peaks_arguments.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "cli/file_check.h"
#include "cli/memory_budget.h"
#include "cli/usage_error.h"
#include "plot/html_page.h"
#include "plot/plot_files.h"
#include "readers/numbers.h"

namespace morvelt::tools {

namespace {

struct OptionName {
  const char* argument;  // the layer's name
  const char* option;    // the command line's
};

constexpr OptionName option_names[] = {
    {"sigma", "--sigma"},
    {"fwhm", "--fwhm"},
    {"fwhm_kev", "--fwhm-kev"},
    {"resolution", "--resolution"},
    {"kernel_width", "--kernel-width"},
    {"library_resolution", "--library-resolution"},
    {"block_span", "--block-span"},
    {"background", "--background"},
};

const char* option_of(const std::string& argument) {
  for (const OptionName& n : option_names) {
    if (argument == n.argument) return n.option;
  }
  return nullptr;
}

[[noreturn]] void refuse(const char* option, const std::string& typed, const std::string& why) {
  throw UsageError(std::string(option) + " '" + typed + "': " + why);
}

double number(const char* option, const std::string& typed) {
  double v = 0.0;
  if (morvelt::readers::parse_double(typed, v) != morvelt::readers::NumberStatus::ok) {
    refuse(option, typed, "not a number");
  }
  return v;
}

morvelt::Resolution model(const char* option, const std::string& typed) {
  double k[3] = {0.0, 0.0, 0.0};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = typed.find(',', start);
    const bool last = i == 2;
    if ((comma == std::string::npos) != last) {
      refuse(option, typed, "expected three numbers K0,K1,K2");
    }
    const std::string part = typed.substr(start, last ? std::string::npos : comma - start);
    if (morvelt::readers::parse_double(part, k[i]) != morvelt::readers::NumberStatus::ok) {
      refuse(option, typed, "expected three numbers K0,K1,K2");
    }
    start = comma + 1;
  }
  return {k[0], k[1], k[2]};
}

long long whole(const char* option, const std::string& typed, long long lo, long long hi) {
  long long v = 0;
  const char* end = typed.data() + typed.size();
  const auto r = std::from_chars(typed.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end || v < lo || v > hi) {
    refuse(option, typed,
           "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  return v;
}

// The layer's reason without the value it quotes back: that is the parsed
// number (0.1 shown as 0.10000000000000001), not what the user typed.
std::string reason(const morvelt::ArgumentError& e) {
  std::string why = e.what();
  const std::string& name = e.argument();
  if (why.compare(0, name.size() + 1, name + " ") == 0) why.erase(0, name.size() + 1);
  const std::size_t got = why.rfind(" (got ");
  if (got != std::string::npos && why.back() == ')') why.erase(got);
  return why;
}

const std::optional<std::string>& typed_for(const PeaksArguments& a, const std::string& argument) {
  static const std::optional<std::string> none;
  if (argument == "sigma") return a.sigma;
  if (argument == "fwhm") return a.fwhm;
  if (argument == "fwhm_kev") return a.fwhm_kev;
  if (argument == "resolution") return a.resolution;
  if (argument == "kernel_width") return a.kernel_width;
  if (argument == "library_resolution") return a.library_resolution;
  if (argument == "block_span") return a.block_span;
  if (argument == "background") return a.background;
  return none;
}

}  // namespace

std::string in_option_terms(const morvelt::ArgumentError& error, const PeaksPlan& plan) {
  const char* option = option_of(error.argument());
  std::string what = error.what();
  const std::string& name = error.argument();
  const bool given = std::find(plan.given.begin(), plan.given.end(), name) != plan.given.end();
  if (option == nullptr || !given || what.compare(0, name.size(), name) != 0) return what;
  return option + what.substr(name.size());
}

PeaksPlan plan_peaks(const PeaksArguments& a) {
  PeaksPlan plan;
  plan.files = a.files;
  morvelt::SearchOptions& s = plan.search;
  if (a.sigma) s.sigma = number("--sigma", *a.sigma);
  if (a.fwhm) s.fwhm = number("--fwhm", *a.fwhm);
  if (a.fwhm_kev) s.fwhm_kev = number("--fwhm-kev", *a.fwhm_kev);
  if (a.resolution) s.resolution = model("--resolution", *a.resolution);
  if (a.kernel_width) s.kernel_width = number("--kernel-width", *a.kernel_width);
  if (a.library_resolution) {
    s.library_resolution = model("--library-resolution", *a.library_resolution);
  }
  // Any int: which spans the search takes is the layer's rule (check_options).
  if (a.block_span)
    s.block_span = static_cast<int>(whole("--block-span", *a.block_span, INT_MIN, INT_MAX));
  try {
    morvelt::check_options(s);
  } catch (const morvelt::ArgumentError& e) {
    const std::optional<std::string>& typed = typed_for(a, e.argument());
    const char* option = option_of(e.argument());
    if (!typed || option == nullptr) throw UsageError(e.what());
    refuse(option, *typed, reason(e));
  }
  for (const OptionName& n : option_names) {
    if (typed_for(a, n.argument)) plan.given.emplace_back(n.argument);
  }
  plan.lab = plan_lab(a.lab);
  plan.lab_typed = a.lab;
  plan.list_flagged = a.all;
  s.fit = !a.no_fit;

  if (a.calibration) {
    const auto choice = morvelt::readers::parse_energy_choice(*a.calibration);
    if (!choice) refuse("--calibration", *a.calibration, "must be auto, ener_fit, mca_cal or none");
    plan.read.energy = *choice;
  }
  if (a.detector) plan.read.detector = *a.detector;
  if (a.format) {
    const auto format = parse_output_format(*a.format);
    if (!format) refuse("--format", *a.format, "must be table, csv or json");
    plan.format = *format;
  }
  plan.memory_budget = default_memory_budget();
  if (a.memory_budget) {
    const std::optional<std::size_t> bytes = parse_memory_size(*a.memory_budget);
    if (!bytes) {
      refuse("--memory-budget", *a.memory_budget,
             "must be a size such as 512M or 2G (bytes, or K, M, G, T: powers of 1024)");
    }
    plan.memory_budget = *bytes;
  }
  if (a.jobs) plan.jobs = static_cast<unsigned>(whole("--jobs", *a.jobs, 0, 1024));
  if (a.plot) {
    const std::string why = plot_path_problem(*a.plot);
    if (!why.empty()) refuse("--plot", *a.plot, why);
    plan.plots = plot_paths(*a.plot, a.files);
  }
  if (a.html) {
    const std::string why = html_path_problem(*a.html);
    if (!why.empty()) refuse("--html", *a.html, why);
    plan.pages = plot_paths(*a.html, a.files);
  }
  std::vector<OutputFile> outputs = outputs_of("--plot", plan.plots, plan.files);
  for (OutputFile& page : outputs_of("--html", plan.pages, plan.files)) outputs.push_back(page);
  plan.background = a.background;
  std::vector<std::string> inputs = plan.files;
  if (plan.background) inputs.push_back(*plan.background);
  check_files(inputs, outputs);
  return plan;
}

}  // namespace morvelt::tools
