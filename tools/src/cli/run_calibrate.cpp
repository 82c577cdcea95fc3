#include "cli/run_calibrate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/file_check.h"
#include "cli/usage_error.h"
#include "lab_steps.h"
#include "output/lab_output.h"
#include "output/printable.h"
#include "readers/read.h"
#include "writers/spe_writer.h"

namespace morvelt::tools {

namespace {

int failure(const std::string& where, const std::string& what) {
  std::cerr << "morvelt: " << printable(where + ": " + what) << '\n';
  return exit_failure;
}

bool ends_in_spe(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".spe";
}

// Written beside the output and renamed over it, so that a failure halfway
// leaves no cut-short spectrum under the name asked for.
std::string write_whole(const std::string& path, const std::string& text) {
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
#ifndef _WIN32
  // mkstemp makes it private; the output gets the mode a new file would.
  const mode_t mask = ::umask(0);
  (void)::umask(mask);
  (void)::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
#endif
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = std::strerror(n < 0 ? errno : EIO);
      (void)::close(fd);
      (void)std::remove(temporary.c_str());
      return why;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    std::string why = std::strerror(errno);
    (void)std::remove(temporary.c_str());
    return why;
  }
  // std::filesystem's rename replaces an existing output on every system.
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    (void)std::remove(temporary.c_str());
    return error.message();
  }
  return {};
}

}  // namespace

int run_calibrate(const CalibrateArguments& a) {
  if (!a.lab.lines && !a.lab.source) {
    throw UsageError("calibrate: give the lines, --lines E1,E2,... (keV) or --source NAME");
  }
  const LabPlan plan = plan_lab(a.lab);
  if (!a.output) throw UsageError("calibrate: -o OUT.spe names the file to write");
  const std::string& out = *a.output;
  if (!ends_in_spe(out)) {
    throw UsageError("-o '" + out + "': the output is an SPE file, its name ending in .spe");
  }
  check_files({a.file}, outputs_of("-o", {out}, {a.file}));

  morvelt::readers::ReadOptions read;
  if (a.detector) read.detector = *a.detector;
  morvelt::Spectrum spectrum;
  morvelt::LineCalibration fitted;
  try {
    spectrum = morvelt::readers::read_spectrum_file(a.file, read);
    for (const std::string& w : spectrum.warnings) failure(a.file, "warning: " + w);
    const morvelt::Analysis analysis = morvelt::find_peaks(spectrum);
    fitted = morvelt::calibrate(analysis, plan.lines, plan.calibration);
  } catch (const morvelt::CalibrationError& e) {
    return failure(a.file, "cannot calibrate from " + plan.lines_from + ": " + e.what());
  } catch (const morvelt::ArgumentError& e) {
    return failure(a.file, lab_option_terms(e, a.lab));
  } catch (const std::bad_alloc&) {
    return failure(a.file, "out of memory");
  } catch (const std::exception& e) {
    return failure(a.file, e.what());
  }
  spectrum.energy = fitted.energy;
  spectrum.energy_source = fitted_source(plan.lines_from);
  morvelt::writers::SpeText text;
  try {
    const std::string name = std::filesystem::path(a.file).filename().string();
    text = morvelt::writers::spe_text(
        spectrum, {"calibrated by morvelt from " + name + " (" + spectrum.energy_source + ")"});
  } catch (const morvelt::writers::WriteError& e) {
    return failure(out, e.what());
  }
  for (const std::string& w : text.left_out) failure(out, "warning: not written: " + w);
  if (const std::string why = write_whole(out, text.text); !why.empty()) {
    return failure(out, "cannot write the spectrum: " + why);
  }
  std::string report =
      "# " + printable(a.file) + ": " + std::to_string(spectrum.counts.size()) + " channels\n";
  for (const std::string& line : calibration_facts(fitted, plan.lines_from)) {
    report += "# " + printable(line) + "\n";
  }
  report += "# written: " + printable(out) + "\n";
  std::cout << report << std::flush;
  if (!std::cout) return failure("standard output", "cannot write");
  return 0;
}

}  // namespace morvelt::tools
