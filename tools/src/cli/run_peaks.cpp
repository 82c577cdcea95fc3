#include "cli/run_peaks.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "cli/ordered_output.h"
#include "cli/usage_error.h"
#include "output/printable.h"
#include "plot/svg_plot.h"
#include "search.h"

namespace morvelt::tools {

namespace {

// Every message is one line on stderr, text from files escaped.
std::string message_line(const std::string& where, const std::string& what) {
  return "morvelt: " + printable(where.empty() ? what : where + ": " + what) + "\n";
}

struct Outcome {
  FileOutput output;
  bool failed = false;
};

Outcome process(const PeaksPlan& plan, std::size_t i) {
  const std::string& path = plan.files[i];
  Outcome o;
  o.output.name = path;
  std::string error;
  try {
    morvelt::Spectrum spectrum = morvelt::readers::read_spectrum_file(path, plan.read);
    for (const std::string& w : spectrum.warnings) {
      o.output.messages += message_line(path, "warning: " + w);
    }
    FileResult result = search_spectrum(path, std::move(spectrum), plan.search, plan.list_flagged,
                                        plan.read.energy);
    for (const std::string& w : result.analysis.warnings) {
      o.output.messages += message_line(path, "warning: " + w);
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
  const bool progress = plan.files.size() > 1 && isatty(STDERR_FILENO) == 1;
  OrderedOutput output(stdout, stderr, plan.files.size(), document_parts(plan.format), progress);
  std::atomic<bool> any_failed{false};
  output.start();
  morvelt::for_each_index(plan.files.size(), plan.jobs, [&](std::size_t i) {
    if (output.failed()) {
      output.put(i, {});
      return;
    }
    Outcome o = process(plan, i);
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
