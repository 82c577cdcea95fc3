// morvelt: peak search on spectrum files from the command line.
//
//   morvelt peaks FILE... [width] [--sigma S] [--all] [--no-fit] [--calibration C] [--detector
//   NAME]
//                 [--format table|csv|json] [--plot OUT.svg] [--jobs N] [--memory-budget SIZE]
//                 [--background BG]
//     width: none (automatic) | --fwhm F | --fwhm-kev E | --resolution K0,K1,K2
//            | --kernel-width W | --library-resolution K0,K1,K2 [--block-span N]
//                 [--calibrate-lines E1,E2,... | --source NAME] [--terms 2|3] [--at E1,E2,...]
//   morvelt calibrate FILE (--lines E1,E2,... | --source NAME) [--terms 2|3] -o OUT.spe
//   morvelt simulate [--detector hpge|nai] [--channels N] [--seed S] [-o FILE]
//
// The rules (arguments, widths, significance, flags, areas) are the analysis
// layer's; this file only maps the command line onto it.
// Exit status: 0 when every file was read, searched and written, 2 for a
// usage error or when any file failed (the other files are still processed).
#if __has_include(<malloc.h>)
#include <malloc.h>  // mallopt, where the C library has it
#endif

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/peaks_arguments.h"
#include "cli/run_calibrate.h"
#include "cli/run_peaks.h"
#include "cli/run_simulate.h"
#include "cli/usage_error.h"
#include "morvelt/lab.hpp"
#include "output/printable.h"
#include "simulate/simulate.h"

namespace {

using namespace morvelt::tools;

int usage_error(const std::string& what) {
  std::cerr << "morvelt: " << printable(what) << " (see morvelt --help)\n";
  return exit_failure;
}

// The text as typed, or nullopt when the option was not given.
std::optional<std::string> given(const CLI::Option* option, const std::string& text) {
  if (option->count() == 0) return std::nullopt;
  return text;
}

int run(int argc, char** argv) {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // Every file's search allocates and frees the same few arrays of a few
  // hundred KiB; by default glibc maps and unmaps each one and the kernel
  // clears fresh pages every time. Kept in the heap, they are reused.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  CLI::App app{"morvelt: peak search in gamma-ray spectra", "morvelt"};
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 when every file was read and searched; 2 for a usage error or when any\n"
      "file failed (one line on stderr each; the other files are still processed).");
  app.set_version_flag("--version", std::to_string(MORVELT_VERSION_MAJOR) + "." +
                                        std::to_string(MORVELT_VERSION_MINOR) + "." +
                                        std::to_string(MORVELT_VERSION_PATCH));

  PeaksArguments peaks;
  struct Typed {
    std::string fwhm, fwhm_kev, resolution, kernel_width, library_resolution, block_span, sigma,
        calibration, detector, format, plot, html, jobs, memory_budget, background;
    std::string calibrate_lines, source, terms, at;
  } typed;
  CLI::App* peaks_cmd = app.add_subcommand(
      "peaks",
      "Search each spectrum file (any format the readers know; '-' is standard input) for peaks "
      "and print them. Without a width option the width is automatic: the file's FWHM "
      "calibration, else estimated from the spectrum's own peaks (the output says which).");
  peaks_cmd->add_option("FILE", peaks.files, "Spectrum files")->required();
  CLI::Option* fwhm = peaks_cmd->add_option("--fwhm", typed.fwhm,
                                            "The peaks' full width at half maximum, in channels");
  CLI::Option* fwhm_kev = peaks_cmd->add_option("--fwhm-kev", typed.fwhm_kev,
                                                "The peaks' FWHM in keV (calibrated spectra)");
  CLI::Option* resolution =
      peaks_cmd->add_option("--resolution", typed.resolution,
                            "The peaks' FWHM per channel x: K0 + K1 sqrt(x) + K2 x channels (write "
                            "--resolution=-1,2,3 when K0 is negative)");
  CLI::Option* kernel_width = peaks_cmd->add_option(
      "--kernel-width", typed.kernel_width,
      "The library's exact fixed-width call with this kernel width (no edge, continuum or step "
      "handling)");
  CLI::Option* library_resolution =
      peaks_cmd->add_option("--library-resolution", typed.library_resolution,
                            "The library's exact calibrated call with these coefficients K0,K1,K2");
  CLI::Option* block_span = peaks_cmd->add_option(
      "--block-span", typed.block_span,
      "With --library-resolution: channels covered by 128-channel blocks (default: the "
      "spectrum length)");
  block_span->needs(library_resolution);
  const std::vector<CLI::Option*> widths = {fwhm, fwhm_kev, resolution, kernel_width,
                                            library_resolution};
  for (CLI::Option* w : widths) {
    for (CLI::Option* other : widths) {
      if (other != w) w->excludes(other);
    }
  }
  CLI::Option* sigma = peaks_cmd->add_option(
      "--sigma", typed.sigma,
      "How many standard deviations below zero a peak's significance must reach (default 3)");
  peaks_cmd->add_flag("--all", peaks.all,
                      "List flagged candidates too, each with its reason (the summary always "
                      "counts them)");
  peaks_cmd->add_flag("--no-fit", peaks.no_fit,
                      "Report the search's own estimates of area, position and width instead of "
                      "fitting each peak's region");
  CLI::Option* calibration = peaks_cmd->add_option(
      "--calibration", typed.calibration,
      "Which energy calibration of the file to use: auto, ener_fit, mca_cal (SPE files carry "
      "both) or none (default auto)");
  CLI::Option* detector =
      peaks_cmd->add_option("--detector", typed.detector,
                            "N42 files: the detector (or spectrum id) to read; default the first");
  CLI::Option* format = peaks_cmd->add_option(
      "--format", typed.format,
      "table, csv (a row per peak, each file's summary in '#' lines) or json (default table)");
  CLI::Option* plot = peaks_cmd->add_option(
      "--plot", typed.plot, "Write an SVG plot; with several files, OUT-<file stem>.svg per file");
  CLI::Option* html = peaks_cmd->add_option(
      "--html", typed.html,
      "Write an interactive page (one self-contained HTML file); with several files, "
      "OUT-<file stem>.html per file");
  CLI::Option* jobs = peaks_cmd->add_option(
      "--jobs", typed.jobs,
      "Files read and searched at once (default 0: one per core); output stays in input order");
  CLI::Option* memory_budget = peaks_cmd->add_option(
      "--memory-budget", typed.memory_budget,
      "Memory the files being read and searched may take together, e.g. 512M or 4G (default a "
      "quarter of the machine's memory); files wait for room, one larger than the budget runs "
      "alone");
  // Calibration from known lines and detection limits.
  CLI::Option* calibrate_lines = peaks_cmd->add_option(
      "--calibrate-lines", typed.calibrate_lines,
      "Calibrate from lines known to be in the spectrum (keV), then report energies with that "
      "calibration");
  std::string sources;
  for (const morvelt::Nuclide& n : morvelt::calibration_nuclides()) {
    sources += (sources.empty() ? "" : ", ") + n.name;
  }
  CLI::Option* source =
      peaks_cmd->add_option("--source", typed.source,
                            "Calibrate from the lines of a source of the built-in table (" +
                                sources + "); detection limits at its lines unless --at is given");
  source->excludes(calibrate_lines);
  CLI::Option* terms =
      peaks_cmd->add_option("--terms", typed.terms,
                            "The calibration's terms: 2 a straight line, 3 a quadratic "
                            "(default: a quadratic only with enough lines matched)");
  CLI::Option* at = peaks_cmd->add_option(
      "--at", typed.at,
      "Detection limits at these energies (keV): the peak found there, else Currie's critical "
      "and detection limits, in counts and per second of live time");
  CLI::Option* background = peaks_cmd->add_option(
      "--background", typed.background,
      "A background spectrum (raw counts, with a live time) measured on the same detector: it is "
      "searched once with the same options, and each peak's area is corrected by the same line's "
      "area in it, scaled by the live times; lines only in the background are listed too");
  background->type_name("BG");
  for (const auto& [option, kind] :
       std::vector<std::pair<CLI::Option*, const char*>>{{calibrate_lines, "E1,E2,..."},
                                                         {source, "NAME"},
                                                         {terms, "2|3"},
                                                         {at, "E1,E2,..."},
                                                         {fwhm, "F"},
                                                         {fwhm_kev, "E"},
                                                         {resolution, "K0,K1,K2"},
                                                         {kernel_width, "W"},
                                                         {library_resolution, "K0,K1,K2"},
                                                         {block_span, "N"},
                                                         {sigma, "S"},
                                                         {calibration, "C"},
                                                         {detector, "NAME"},
                                                         {format, "F"},
                                                         {plot, "OUT.svg"},
                                                         {html, "OUT.html"},
                                                         {jobs, "N"},
                                                         {memory_budget, "SIZE"}}) {
    option->type_name(kind);
  }

  SimulateArguments sim;
  std::string seed;
  CLI::App* sim_cmd = app.add_subcommand(
      "simulate", "Write a synthetic spectrum in the plain text format, true lines in comments.");
  sim_cmd->add_option("--detector", sim.detector, "Detector type")
      ->check(CLI::IsMember({"hpge", "nai"}))
      ->capture_default_str();
  sim_cmd
      ->add_option("--channels", sim.channels,
                   "Number of channels (default 4096 for hpge, 1024 for nai)")
      ->check(CLI::Range(min_simulated_channels, max_simulated_channels));
  CLI::Option* seed_option =
      sim_cmd->add_option("--seed", seed, "Seed of the random numbers, 0 to 2^64-1 (default 1)");
  sim_cmd->add_option("-o,--output", sim.output, "Output file (default standard output)");

  CalibrateArguments cal;
  struct {
    std::string lines, source, terms, output, detector;
  } cal_typed;
  CLI::App* cal_cmd = app.add_subcommand(
      "calibrate",
      "Search a spectrum file, fit an energy calibration to lines known to be in it, and write "
      "the spectrum with that calibration as an SPE file; the calibration goes to standard "
      "output.");
  cal_cmd->add_option("FILE", cal.file, "Spectrum file ('-' is standard input)")->required();
  CLI::Option* cal_lines =
      cal_cmd->add_option("--lines", cal_typed.lines, "The lines' energies (keV)")
          ->type_name("E1,E2,...");
  CLI::Option* cal_source = cal_cmd
                                ->add_option("--source", cal_typed.source,
                                             "A source of the built-in table (" + sources + ")")
                                ->type_name("NAME");
  cal_source->excludes(cal_lines);
  CLI::Option* cal_terms =
      cal_cmd
          ->add_option("--terms", cal_typed.terms,
                       "2 a straight line, 3 a quadratic (default: chosen by the lines matched)")
          ->type_name("2|3");
  CLI::Option* cal_output =
      cal_cmd->add_option("-o,--output", cal_typed.output, "The SPE file to write")
          ->type_name("OUT.spe");
  CLI::Option* cal_detector =
      cal_cmd
          ->add_option("--detector", cal_typed.detector,
                       "N42 files: the detector (or spectrum id) to read; default the first")
          ->type_name("NAME");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  try {
    if (peaks_cmd->parsed()) {
      peaks.fwhm = given(fwhm, typed.fwhm);
      peaks.fwhm_kev = given(fwhm_kev, typed.fwhm_kev);
      peaks.resolution = given(resolution, typed.resolution);
      peaks.kernel_width = given(kernel_width, typed.kernel_width);
      peaks.library_resolution = given(library_resolution, typed.library_resolution);
      peaks.block_span = given(block_span, typed.block_span);
      peaks.sigma = given(sigma, typed.sigma);
      peaks.calibration = given(calibration, typed.calibration);
      peaks.detector = given(detector, typed.detector);
      peaks.format = given(format, typed.format);
      peaks.plot = given(plot, typed.plot);
      peaks.html = given(html, typed.html);
      peaks.jobs = given(jobs, typed.jobs);
      peaks.memory_budget = given(memory_budget, typed.memory_budget);
      peaks.lab.lines = given(calibrate_lines, typed.calibrate_lines);
      peaks.lab.source = given(source, typed.source);
      peaks.lab.terms = given(terms, typed.terms);
      peaks.lab.at = given(at, typed.at);
      peaks.background = given(background, typed.background);
      return run_peaks(plan_peaks(peaks));
    }
    if (cal_cmd->parsed()) {
      cal.lab.lines_option = "--lines";
      cal.lab.lines = given(cal_lines, cal_typed.lines);
      cal.lab.source = given(cal_source, cal_typed.source);
      cal.lab.terms = given(cal_terms, cal_typed.terms);
      cal.output = given(cal_output, cal_typed.output);
      cal.detector = given(cal_detector, cal_typed.detector);
      return run_calibrate(cal);
    }
    sim.seed = given(seed_option, seed);
    return run_simulate(sim);
  } catch (const UsageError& e) {
    return usage_error(e.what());
  } catch (const std::exception& e) {
    std::cerr << "morvelt: " << e.what() << '\n';
  }
  return exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
  // What run() does not turn into a message itself (the option table's
  // construction, say) still ends in one line and exit status 2.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "morvelt: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "morvelt: unexpected error\n";
  }
  return exit_failure;
}
