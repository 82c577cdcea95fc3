// morvelt: peak search on spectrum files from the command line.
//
//   morvelt peaks FILE... [--fwhm W | --resolution K0,K1,K2 [--block-span N]]
//                 [--sigma S] [--format table|csv|json] [--plot OUT.svg] [--detector NAME]
//   morvelt simulate [--detector hpge|nai] [--channels N] [--seed S] [-o FILE]
//
// Exit status: 0 when every file was read and searched, 2 for a usage error
// or when any file failed (the other files are still processed).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/csv.h"
#include "output/json.h"
#include "output/table.h"
#include "plot/svg_plot.h"
#include "readers/numbers.h"
#include "readers/read.h"
#include "search.h"
#include "simulate/simulate.h"

namespace {

using namespace morvelt::tools;
using namespace morvelt::readers;

constexpr int kExitFailure = 2;

// Every message is one line on stderr.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void report(const std::string& where, const std::string& what) {
  std::cerr << "morvelt: " << one_line(where.empty() ? what : where + ": " + what) << '\n';
}

// The layer prefixes its messages with "morvelt: "; ours already do.
std::string layer_message(const std::exception& e) {
  std::string m = e.what();
  const std::string prefix = "morvelt: ";
  if (m.compare(0, prefix.size(), prefix) == 0) m.erase(0, prefix.size());
  return m;
}

morvelt::Resolution parse_resolution(const std::string& text) {
  const std::vector<std::string_view> parts = split(text, ",");
  double k[3] = {0.0, 0.0, 0.0};
  bool ok = parts.size() == 3;
  for (std::size_t i = 0; ok && i < 3; ++i) {
    ok = parse_double(parts[i], k[i]) == NumberStatus::ok && std::isfinite(k[i]);
  }
  if (!ok) {
    throw CLI::ValidationError("--resolution",
                               "expected three finite numbers K0,K1,K2, got '" + text + "'");
  }
  return {k[0], k[1], k[2]};
}

// With one input the plot goes to OUT; with several, input k's plot is
// OUT's stem, '-', the input's stem (plus -2, -3... when stems repeat).
std::vector<std::string> plot_paths(const std::string& out,
                                    const std::vector<std::string>& inputs) {
  if (inputs.size() == 1) return {out};
  const std::filesystem::path base(out);
  std::string extension = base.extension().string();
  if (extension.empty()) extension = ".svg";
  std::vector<std::string> paths;
  std::map<std::string, int> seen;
  for (const std::string& input : inputs) {
    std::string stem = std::filesystem::path(input).stem().string();
    if (stem.empty()) stem = "input";
    const int n = ++seen[stem];
    if (n > 1) stem += "-" + std::to_string(n);
    paths.push_back(
        (base.parent_path() / (base.stem().string() + "-" + stem + extension)).string());
  }
  return paths;
}

struct PeaksOptions {
  std::vector<std::string> files;
  std::optional<double> fwhm;
  std::string resolution;
  std::optional<int> block_span;
  double sigma = 3.0;
  std::string format = "table";
  std::string plot;
  std::string detector;
};

int run_peaks(const PeaksOptions& options) {
  SearchSettings settings;
  settings.fwhm = options.fwhm;
  settings.sigma = options.sigma;
  settings.block_span = options.block_span;
  if (!options.resolution.empty()) settings.resolution = parse_resolution(options.resolution);

  const std::vector<std::string> plots =
      options.plot.empty() ? std::vector<std::string>{} : plot_paths(options.plot, options.files);
  const bool several = options.files.size() > 1;
  const bool progress = several && isatty(STDERR_FILENO) == 1;
  std::vector<nlohmann::ordered_json> json_files;
  if (options.format == "csv") write_csv_header(std::cout);
  bool failed = false;

  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    if (progress) {
      std::cerr << "\r\033[K[" << i + 1 << '/' << options.files.size() << "] " << path
                << std::flush;
    }
    std::string error;
    try {
      ReadOptions read;
      read.detector = options.detector;
      morvelt::Spectrum spectrum = read_spectrum_file(path, read);
      if (progress) std::cerr << "\r\033[K";
      for (const std::string& w : spectrum.warnings) report(path, "warning: " + w);
      FileResult result = search_spectrum(path, std::move(spectrum), settings);
      if (options.format == "json") {
        json_files.push_back(to_json(result));
      } else if (options.format == "csv") {
        write_csv_rows(std::cout, result);
      } else {
        if (i > 0) std::cout << '\n';
        write_table(std::cout, result, several);
      }
      std::cout.flush();
      if (!plots.empty()) write_svg(plots[i], result);
    } catch (const ReadError& e) {
      error = path + ": " + e.what();
    } catch (const std::invalid_argument& e) {
      error = path + ": " + layer_message(e);
    } catch (const std::bad_alloc&) {
      error = path + ": out of memory";
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) {
      failed = true;
      if (progress) std::cerr << "\r\033[K";
      report("", error);
      if (options.format == "json") {
        nlohmann::ordered_json entry;
        entry["file"] = path;
        entry["error"] = one_line(error);
        json_files.push_back(std::move(entry));
      }
    }
  }
  if (progress) std::cerr << "\r\033[K" << std::flush;
  if (options.format == "json") write_json(std::cout, json_files);
  std::cout.flush();
  return failed ? kExitFailure : 0;
}

struct SimulateOptions {
  std::string detector = "hpge";
  int channels = 0;  // 0: the detector's default
  std::uint64_t seed = 1;
  std::string output;
};

int run_simulate(const SimulateOptions& options) {
  const Detector detector = options.detector == "nai" ? Detector::nai : Detector::hpge;
  const int channels =
      options.channels != 0 ? options.channels : (detector == Detector::nai ? 1024 : 4096);
  const Simulation sim = simulate(detector, channels, options.seed);
  if (options.output.empty() || options.output == "-") {
    write_simulation(std::cout, sim);
    std::cout.flush();
    return std::cout ? 0 : kExitFailure;
  }
  std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
  if (out) write_simulation(out, sim);
  out.close();
  if (!out) {
    report(options.output, "cannot write the spectrum");
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"morvelt: peak search in gamma-ray spectra", "morvelt"};
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 when every file was read and searched; 2 for a usage error or when any\n"
      "file failed (one line on stderr each; the other files are still processed).");
  app.set_version_flag("--version", std::to_string(MORVELT_VERSION_MAJOR) + "." +
                                        std::to_string(MORVELT_VERSION_MINOR) + "." +
                                        std::to_string(MORVELT_VERSION_PATCH));

  PeaksOptions peaks;
  CLI::App* peaks_cmd = app.add_subcommand(
      "peaks", "Search each spectrum file (plain text, SPE, CHN or N42) for peaks and print them.");
  peaks_cmd->add_option("FILE", peaks.files, "Spectrum files")->required();
  CLI::Option* fwhm = peaks_cmd->add_option(
      "--fwhm", peaks.fwhm,
      "Peak full width at half maximum in channels, for the whole spectrum (default 5 when "
      "--resolution is not given)");
  CLI::Option* resolution = peaks_cmd->add_option(
      "--resolution", peaks.resolution,
      "Resolution model K0,K1,K2: FWHM(x) = K0 + K1 sqrt(x) + K2 x channels (write "
      "--resolution=-1,2,3 when K0 is negative)");
  fwhm->excludes(resolution);
  peaks_cmd
      ->add_option("--block-span", peaks.block_span,
                   "Channels covered by 128-channel blocks of the calibrated search (default: "
                   "the spectrum length)")
      ->needs(resolution);
  peaks_cmd
      ->add_option("--sigma", peaks.sigma,
                   "How many standard deviations below zero the response must reach")
      ->capture_default_str();
  peaks_cmd->add_option("--format", peaks.format, "Output format")
      ->check(CLI::IsMember({"table", "csv", "json"}))
      ->capture_default_str();
  peaks_cmd->add_option("--plot", peaks.plot,
                        "Write an SVG plot; with several files, OUT-<file stem>.svg per file");
  peaks_cmd->add_option("--detector", peaks.detector,
                        "N42 files: the detector (or spectrum id) to read; default the first");

  SimulateOptions sim;
  CLI::App* sim_cmd = app.add_subcommand(
      "simulate", "Write a synthetic spectrum in the plain text format, true lines in comments.");
  sim_cmd->add_option("--detector", sim.detector, "Detector type")
      ->check(CLI::IsMember({"hpge", "nai"}))
      ->capture_default_str();
  sim_cmd
      ->add_option("--channels", sim.channels,
                   "Number of channels (default 4096 for hpge, 1024 for nai)")
      ->check(CLI::Range(kMinSimulatedChannels, kMaxSimulatedChannels));
  sim_cmd->add_option("--seed", sim.seed, "Seed of the random numbers")->capture_default_str();
  sim_cmd->add_option("-o,--output", sim.output, "Output file (default standard output)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    report("", std::string(e.what()) + " (see morvelt --help)");
    return kExitFailure;
  }

  try {
    if (peaks_cmd->parsed()) return run_peaks(peaks);
    return run_simulate(sim);
  } catch (const CLI::ValidationError& e) {
    report("", std::string(e.what()) + " (see morvelt --help)");
  } catch (const std::exception& e) {
    report("", e.what());
  }
  return kExitFailure;
}
