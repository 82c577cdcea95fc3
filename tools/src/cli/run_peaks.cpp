#include "cli/run_peaks.h"

#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<malloc.h>)
#include <malloc.h>  // malloc_trim, where the C library has it
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <thread>

#include "cli/background_file.h"
#include "cli/file_check.h"
#include "cli/memory_budget.h"
#include "cli/ordered_output.h"
#include "cli/usage_error.h"
#include "lab_steps.h"
#include "output/printable.h"
#include "plot/html_page.h"
#include "plot/svg_plot.h"
#include "search.h"

namespace morvelt::tools {

namespace {

// Every message is one line on stderr, text from files escaped.
std::string message_line(const std::string& where, const std::string& what) {
  return "morvelt: " + printable(where.empty() ? what : where + ": " + what) + "\n";
}

// Past this a search's memory is handed back to the system once it is done:
// freed, it would stay with the thread's heap while another thread's file
// takes its own.
constexpr std::size_t trim_after_bytes = std::size_t{32} << 20;

struct Outcome {
  FileOutput output;
  bool failed = false;
  bool large = false;  // its search needed more than trim_after_bytes
};

// The bytes the reader will hold of the file; standard input from a pipe
// may bring as much as the readers take.
std::uint64_t input_bytes(const std::string& path) {
  struct stat info {};
  const int status =
      names_standard_input(path) ? ::fstat(STDIN_FILENO, &info) : ::stat(path.c_str(), &info);
  if (status != 0) return 0;  // the reader says why
  if (!S_ISREG(info.st_mode)) {
    return names_standard_input(path) ? morvelt::readers::max_file_bytes : 0;
  }
  // The readers refuse a larger file before they read it.
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size),
                                 morvelt::readers::max_file_bytes);
}

Outcome process(const PeaksPlan& plan, std::size_t i, MemoryBudget& budget,
                const FileResult* background) {
  const std::string& path = plan.files[i];
  Outcome o;
  o.output.name = printable(path);
  std::string error;
  // Before the spectrum and the result, so that it is released after them.
  MemoryBudget::Reservation memory(budget);
  try {
    memory.resize(file_estimate(input_bytes(path)));
    morvelt::Spectrum spectrum = morvelt::readers::read_spectrum_file(path, plan.read);
    // Now the channels are known: what was kept beyond the search's need
    // goes back; a file that needs more (zero runs) holds only its counts
    // while it waits.
    const std::size_t channels = spectrum.counts.size();
    const std::size_t need = search_estimate(channels);
    if (need > memory.held()) memory.resize(std::min(memory.held(), channels * sizeof(double)));
    memory.resize(need);
    o.large = need > trim_after_bytes;
    for (const std::string& w : spectrum.warnings) {
      o.output.messages += message_line(path, "warning: " + w);
    }
    FileResult result = search_spectrum(path, std::move(spectrum), plan.search, plan.list_flagged,
                                        plan.read.energy);
    run_lab_steps(plan.lab, plan.lab_typed, plan.search, result);
    if (result.line_calibration) {
      for (const std::string& w : result.line_calibration->warnings) {
        o.output.messages += message_line(path, "warning: calibration: " + w);
      }
    }
    for (const std::string& w : result.analysis.warnings) {
      o.output.messages += message_line(path, "warning: " + w);
    }
    if (background != nullptr) {
      correct_by_background(result, *background);
      for (const std::string& w : result.background->warnings) {
        o.output.messages += message_line(path, "warning: background: " + w);
      }
    }
    // The plot first, so that the file's part of the document can say
    // whether it was written.
    if (!plan.plots.empty()) {
      try {
        write_svg(plan.plots[i], result);
        result.plot = plan.plots[i];
      } catch (const std::exception& e) {
        result.error = e.what();
        o.output.messages += message_line(path, result.error);
        o.failed = true;
      }
    }
    if (!plan.pages.empty()) {
      try {
        write_html(plan.pages[i], result);
      } catch (const std::exception& e) {
        result.error = e.what();
        o.output.messages += message_line(path, result.error);
        o.failed = true;
      }
    }
    o.output.out = render_file(plan.format, result, plan.files.size() > 1);
    return o;
  } catch (const morvelt::readers::ReadError& e) {
    error = e.what();
  } catch (const morvelt::ArgumentError& e) {
    error = in_option_terms(e, plan);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::exception& e) {
    error = e.what();
  }
  o.failed = true;
  o.output.messages += message_line(path, error);
  o.output.out = render_failure(plan.format, path, error, plan.files.size() > 1);
  return o;
}

}  // namespace

int run_peaks(const PeaksPlan& plan) {
  // Read and searched before any file: a background that fails is the
  // command line's fault (UsageError), not every file's.
  std::optional<FileResult> background;
  if (plan.background) {
    background = load_background(*plan.background, plan);
    std::string messages;
    for (const std::string& w : background->spectrum.warnings) {
      messages += message_line(*plan.background, "warning: " + w);
    }
    for (const std::string& w : background->analysis.warnings) {
      messages += message_line(*plan.background, "warning: " + w);
    }
    (void)std::fputs(messages.c_str(), stderr);
  }
  const bool progress = plan.files.size() > 1 && isatty(STDERR_FILENO) == 1;
  OrderedOutput output(stdout, stderr, plan.files.size(),
                       document_parts(plan.format, plan.background.has_value()), progress);
  std::atomic<bool> any_failed{false};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs = jobs_within(plan.memory_budget, plan.jobs == 0 ? cores : plan.jobs);
  const std::size_t kept = static_cast<std::size_t>(jobs) * bytes_per_job;
  MemoryBudget budget(plan.memory_budget > kept ? plan.memory_budget - kept : 0);
  output.start();
  morvelt::for_each_index(plan.files.size(), jobs, [&](std::size_t i) {
    if (output.failed()) {
      output.put(i, {});
      return;
    }
    Outcome o = process(plan, i, budget, background ? &*background : nullptr);
#if __has_include(<malloc.h>) && defined(__GLIBC__)
    if (o.large) (void)malloc_trim(0);
#endif
    if (o.failed) any_failed = true;
    output.put(i, std::move(o.output));
  });
  output.finish();
  if (output.failed()) {
    (void)std::fputs(message_line("", "cannot write the output: " + output.failure()).c_str(),
                     stderr);
    return exit_failure;
  }
  return any_failed ? exit_failure : 0;
}

}  // namespace morvelt::tools
