#include "search.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis_result.h"
#include "background.h"
#include "conversions.h"
#include "morvelt/analysis.hpp"
#include "spectrum_input.h"

namespace py = pybind11;

namespace morvelt::python {

namespace {

py::tuple search_one(py::handle spectrum, const SearchOptions& options) {
  const SpectrumInput input = spectrum_input(spectrum, "counts");
  Analysis analysis;
  {
    const py::gil_scoped_release unlocked;
    analysis = find_peaks(input.view(), options);
  }
  return to_python(std::move(analysis), input.first_channel);
}

// A batch's spectra: the arrays that hold their memory while the GIL is
// released, and the layer's views of them.
struct Batch {
  std::vector<SpectrumInput> inputs;  // one, the whole array, for a 2-D array
  std::vector<SpectrumView> views;
};

// Rows of a 2-D array (views into it, nothing copied when it is contiguous
// float64), or every item of a sequence of spectra, each converted before
// the GIL is released.
Batch batch_inputs(py::handle spectra) {
  Batch batch;
  if (py::isinstance<py::array>(spectra)) {
    SpectrumInput whole;
    whole.counts = as_counts(spectra, 2, "spectra");
    const py::ssize_t n = whole.counts.shape(0);
    const auto channels = static_cast<std::size_t>(whole.counts.shape(1));
    batch.views.resize(static_cast<std::size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) {
      SpectrumView& v = batch.views[static_cast<std::size_t>(i)];
      v.counts = whole.counts.data() + static_cast<std::size_t>(i) * channels;
      v.length = channels;
    }
    batch.inputs.push_back(std::move(whole));
    return batch;
  }
  if (PyUnicode_Check(spectra.ptr()) || !py::isinstance<py::iterable>(spectra)) {
    throw ArgumentError("spectra", "must be a 2-D array or a sequence of spectra");
  }
  std::size_t i = 0;
  for (py::handle item : spectra) {
    try {
      batch.inputs.push_back(spectrum_input(item, "counts"));
    } catch (const ArgumentError& error) {
      throw ArgumentError("spectra[" + std::to_string(i) + "]", error.what());
    }
    ++i;
  }
  batch.views.reserve(batch.inputs.size());
  for (const SpectrumInput& input : batch.inputs) batch.views.push_back(input.view());
  return batch;
}

// Searches on the layer's threads while this thread, holding the GIL only
// for that, turns each finished result into Python objects in input order:
// the conversion, which needs the GIL, overlaps the searches instead of
// following them.
//
// Python's signal handlers run on this thread only when it looks, so while it
// waits it looks every signal_poll: a Ctrl-C stops the searches between
// spectra (the ones running end) and raises KeyboardInterrupt here.
class Pipeline {
 public:
  Pipeline(const std::vector<SpectrumView>& views, const SearchOptions& options, unsigned threads)
      : analyses_(views.size()), done_(new std::atomic<bool>[views.size()]) {
    for (std::size_t i = 0; i < views.size(); ++i) done_[i] = false;
    searcher_ = std::thread([this, &views, &options, threads] {
      try {
        for_each_index(
            views.size(), threads,
            [&](std::size_t i) {
              analyses_[i] = find_peaks(views[i], options);
              {
                const std::lock_guard<std::mutex> guard(lock_);
                done_[i] = true;
              }
              ready_.notify_all();
            },
            &stop_);
      } catch (...) {
        error_ = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
      }
      ready_.notify_all();
    });
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The searches use this object's members: they must end before it does,
  // also when a conversion raised, and need not go on for a caller that left.
  ~Pipeline() {
    stop_ = true;
    try {
      join();
    } catch (...) {
      // Searches still running on this object's members cannot be left behind.
      std::terminate();
    }
  }

  // Result i once it is there (GIL held on entry and on return), or null
  // when the searches stopped with an error before reaching it.
  // Raises what a signal handler raised (KeyboardInterrupt) once the
  // searches have stopped.
  Analysis* wait_for(std::size_t i) {
    for (bool ready = done_[i]; !ready;) {
      {
        const py::gil_scoped_release unlocked;
        std::unique_lock<std::mutex> guard(lock_);
        ready = ready_.wait_for(guard, signal_poll, [&] { return done_[i] || finished_; });
      }
      if (!ready && PyErr_CheckSignals() != 0) {
        py::error_already_set raised;  // taken before the GIL is let go, put back after
        stop_ = true;
        join();
        raised.restore();
        throw py::error_already_set();
      }
    }
    return done_[i] ? &analyses_[i] : nullptr;
  }

  // Joins the searches and rethrows the first error one threw.
  void finish() {
    join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void join() {
    if (!searcher_.joinable()) return;
    const py::gil_scoped_release unlocked;
    searcher_.join();
  }

  // Well below the 0.2 s in which a Ctrl-C is to be honoured; a look costs
  // a few microseconds.
  static constexpr std::chrono::milliseconds signal_poll{20};

  std::vector<Analysis> analyses_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable ready_;
  bool finished_ = false;
  std::exception_ptr error_;
  std::thread searcher_;
};

py::list search_many(py::handle spectra, const SearchOptions& options, const py::object& threads,
                     const py::object& make_result, const py::object& background) {
  const int thread_count = threads.is_none() ? 0 : integer(threads, "threads");
  if (thread_count < 0) throw ArgumentError("threads", "must be 0 or more");
  // At most one per core, the tool's default for its jobs: more only add
  // threads (which the layer keeps for the next batch) and memory, not speed.
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const unsigned used =
      thread_count == 0 ? 0U : std::min(static_cast<unsigned>(thread_count), cores);
  const Batch batch = batch_inputs(spectra);
  const std::size_t n = batch.views.size();
  // Every spectrum is checked before any is searched, as find_peaks_many does.
  check_batch(batch.views, options);
  // One background for all: every spectrum checked against it, and it
  // searched once, before any spectrum is searched.
  std::optional<SpectrumInput> bg;
  Analysis bg_peaks;
  py::object bg_parts;
  if (!background.is_none()) {
    bg = background_input(background);
    for (std::size_t i = 0; i < n; ++i) {
      try {
        check_background(batch.views[i], bg->view());
      } catch (const ArgumentError& error) {
        throw ArgumentError("spectra[" + std::to_string(i) + "]", error.what());
      }
    }
    bg_peaks = search_background(*bg, options);
    Analysis kept = bg_peaks;
    bg_parts = to_python(std::move(kept), bg->first_channel);
  }
  py::list results(n);
  Pipeline pipeline(batch.views, options, used);
  for (std::size_t i = 0; i < n; ++i) {
    Analysis* analysis = pipeline.wait_for(i);
    if (analysis == nullptr) break;
    if (bg) {
      const py::tuple correction =
          correction_to_python(correct_background(batch.views[i], *analysis, bg->view(), bg_peaks));
      py::tuple parts = to_python(std::move(*analysis), batch.views[i].first_channel);
      results[i] = make_result.is_none() ? py::object(py::make_tuple(parts, correction, bg_parts))
                                         : make_result(parts, correction, bg_parts);
      continue;
    }
    py::tuple parts = to_python(std::move(*analysis), batch.views[i].first_channel);
    results[i] = make_result.is_none() ? py::object(parts) : make_result(parts);
  }
  pipeline.finish();
  return results;
}

using Channels = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::array_t<double> energies(py::handle calibration, const Channels& channels) {
  const EnergyCalibration c{numbers(calibration, "calibration")};
  py::array_t<double> out(
      std::vector<py::ssize_t>(channels.shape(), channels.shape() + channels.ndim()));
  const double* x = channels.data();
  double* e = out.mutable_data();
  for (py::ssize_t i = 0; i < channels.size(); ++i) e[i] = c.energy(x[i]);
  return out;
}

}  // namespace

void bind_search(py::module_& module) {
  module.def("find_peaks", &search_one, py::arg("spectrum"), py::arg("options"),
             "One spectrum: a tuple of the result's parts (see analysis_result.h).");
  module.def("find_peaks_many", &search_many, py::arg("spectra"), py::arg("options"),
             py::arg("threads") = py::none(), py::arg("make_result") = py::none(),
             py::arg("background") = py::none(),
             "Many spectra on `threads` threads (None or 0: one per core), GIL released; "
             "make_result(parts) turns each result's tuple into the object returned. With a "
             "background, each is corrected by it: make_result(parts, correction, background "
             "parts).");
  module.def("energies", &energies, py::arg("calibration"), py::arg("channels"),
             "keV at each channel number by the calibration's polynomial.");
  module.def(
      "calibration_usable",
      [](py::handle calibration) {
        const std::optional<EnergyCalibration> c = energy_calibration(calibration, "calibration");
        return c && c->usable();
      },
      py::arg("calibration"));
  module.attr("peak_dtype") = peak_dtype();
}

}  // namespace morvelt::python
