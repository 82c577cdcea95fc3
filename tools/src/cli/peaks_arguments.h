// `morvelt peaks` arguments as typed, and what they become: the layer's
// options, the readers' options and the run's own settings. The text is
// turned into numbers here and the layer's check_options judges them, once,
// before any file is read; the run's files are checked against each other
// (cli/file_check.h) at the same time.
#ifndef MORVELT_TOOLS_PEAKS_ARGUMENTS_H
#define MORVELT_TOOLS_PEAKS_ARGUMENTS_H

#include <optional>
#include <string>
#include <vector>

#include "cli/lab_arguments.h"
#include "morvelt/analysis.hpp"
#include "output/document.h"
#include "readers/read.h"

namespace morvelt::tools {

// The text of every option the user gave; nullopt for those not given.
struct PeaksArguments {
  std::vector<std::string> files;
  std::optional<std::string> fwhm;
  std::optional<std::string> fwhm_kev;
  std::optional<std::string> resolution;
  std::optional<std::string> kernel_width;
  std::optional<std::string> library_resolution;
  std::optional<std::string> block_span;
  std::optional<std::string> sigma;
  std::optional<std::string> calibration;
  std::optional<std::string> detector;
  std::optional<std::string> format;
  std::optional<std::string> plot;
  std::optional<std::string> html;
  std::optional<std::string> jobs;
  std::optional<std::string> memory_budget;
  std::optional<std::string> background;
  bool all = false;
  bool no_fit = false;
  // Calibration from known lines and detection limits.
  LabArguments lab;
};

struct PeaksPlan {
  std::vector<std::string> files;
  morvelt::SearchOptions search;
  morvelt::readers::ReadOptions read;
  OutputFormat format = OutputFormat::table;
  bool list_flagged = false;
  std::vector<std::string> plots;  // one per file, or empty
  std::vector<std::string> pages;  // interactive pages, one per file, or empty
  unsigned jobs = 0;               // 0: one per core
  std::size_t memory_budget = 0;   // bytes the files' reading and searching may take at once
  // The background spectrum's file (--background), read before any file.
  std::optional<std::string> background;
  // The layer's names of the width and sigma arguments the user gave.
  std::vector<std::string> given;
  // Calibration from known lines and detection limits, and the text typed.
  LabPlan lab;
  LabArguments lab_typed;
};

// Throws UsageError quoting the option and the text the user typed, with
// the layer's reason where the layer refuses it.
PeaksPlan plan_peaks(const PeaksArguments& arguments);

// A refusal of the layer's in the user's terms: its argument name replaced
// by the option's ("fwhm_kev needs ..." becomes "--fwhm-kev needs ...") when
// the user gave that option; a refusal of the automatic width stays as the
// layer words it.
std::string in_option_terms(const morvelt::ArgumentError& error, const PeaksPlan& plan);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_PEAKS_ARGUMENTS_H
