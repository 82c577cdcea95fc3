// The batch entry and the worker threads behind it: a batch is the single
// calls, bit for bit, whatever the threads; errors come back; and the kept
// workers survive what a host does to them (several batches at once, a batch
// inside a batch, fork() and a batch in the child).
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "morvelt/analysis.hpp"
#include "search_options.h"
#include "support/poisson_counts.h"
#include "support/same_bits.h"

#if defined(__SANITIZE_THREAD__)
#define MORVELT_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVELT_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVELT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVELT_UNDER_ASAN 1
#endif
#endif

namespace {

using morvelt::Analysis;
using morvelt::SearchOptions;
using morvelt::SpectrumView;
using morvelt_test::with_fwhm;

using morvelt_test::identical;
using morvelt_test::same_bits;

// Everything a result holds, compared bit for bit; empty when equal.
std::string difference(const Analysis& a, const Analysis& b) {
  if (a.peaks.size() != b.peaks.size()) return "peak count";
  for (std::size_t p = 0; p < a.peaks.size(); ++p) {
    const morvelt::Peak& x = a.peaks[p];
    const morvelt::Peak& y = b.peaks[p];
    if (x.channel != y.channel || x.flag != y.flag || !identical(x.position, y.position) ||
        !identical(x.energy_kev, y.energy_kev) || !identical(x.significance, y.significance) ||
        !identical(x.fwhm, y.fwhm) || !identical(x.area, y.area) ||
        !identical(x.area_sd, y.area_sd) || !identical(x.position_sd, y.position_sd) ||
        !identical(x.fwhm_sd, y.fwhm_sd) || !identical(x.fwhm_kev, y.fwhm_kev) ||
        !identical(x.rate_cps, y.rate_cps) || !identical(x.rate_cps_sd, y.rate_cps_sd) ||
        !identical(x.response_sd, y.response_sd) || !identical(x.chi2_reduced, y.chi2_reduced) ||
        x.region != y.region) {
      return "peak " + std::to_string(p);
    }
  }
  if (!same_bits(a.filtered, b.filtered)) return "filtered";
  if (!same_bits(a.threshold, b.threshold)) return "threshold";
  if (!same_bits(a.response_sd, b.response_sd)) return "response_sd";
  for (int f = 0; f < morvelt::flag_count; ++f) {
    if (a.flagged[f] != b.flagged[f]) return "flagged";
  }
  if (a.width.describe() != b.width.describe()) return "width";
  if (a.warnings != b.warnings) return "warnings";
  if (a.unsearched.size() != b.unsearched.size()) return "unsearched";
  return "";
}

// Poisson spectra of several lengths, each with a few lines on a continuum.
struct Spectra {
  std::vector<std::vector<double>> counts;
  std::vector<SpectrumView> views;

  explicit Spectra(unsigned count) {
    const std::size_t lengths[] = {1024, 2048, 777, 4096, 300};
    for (unsigned k = 0; k < count; ++k) {
      const std::size_t n = lengths[k % 5];
      std::vector<double> expected(n);
      for (std::size_t i = 0; i < n; ++i) {
        expected[i] = 60.0 + 300.0 * std::exp(-static_cast<double>(i) / 500.0);
        for (int line = 1; line <= 3; ++line) {
          const double d = (static_cast<double>(i) - static_cast<double>(n) * line / 4.0 - k) / 2.0;
          expected[i] += 800.0 * std::exp(-0.5 * d * d);
        }
      }
      counts.push_back(morvelt_test::poisson_counts(expected, k));
    }
    for (const auto& c : counts) views.push_back({c.data(), c.size(), 0, nullptr, nullptr, {}, {}});
  }

  std::vector<Analysis> one_by_one(const SearchOptions& options) const {
    std::vector<Analysis> out;
    for (const SpectrumView& v : views) out.push_back(morvelt::find_peaks(v, options));
    return out;
  }
};

// A batch's results against the single calls; "" when all are equal.
std::string batch_difference(const std::vector<Analysis>& many, const std::vector<Analysis>& one) {
  if (many.size() != one.size()) return "result count";
  for (std::size_t k = 0; k < one.size(); ++k) {
    const std::string d = difference(many[k], one[k]);
    if (!d.empty()) return "spectrum " + std::to_string(k) + ": " + d;
  }
  return "";
}

SearchOptions exact_call(double kernel_width) {
  SearchOptions o;
  o.kernel_width = kernel_width;
  return o;
}

TEST(Batch, EqualsTheSingleCallsBitForBitOnAnyThreads) {
  const Spectra spectra(23);
  const struct {
    const char* name;
    SearchOptions options;
  } searches[] = {{"fwhm 4", with_fwhm(4.0)},
                  {"automatic width", SearchOptions{}},
                  {"exact call, kernel 3", exact_call(3.0)}};
  for (const auto& s : searches) {
    const std::vector<Analysis> one = spectra.one_by_one(s.options);
    for (unsigned threads : {1U, 2U, 3U, 8U, 64U, 0U}) {
      EXPECT_EQ(batch_difference(morvelt::find_peaks_many(spectra.views, s.options, threads), one),
                "")
          << s.name << ", " << threads << " threads";
    }
  }
}

TEST(Batch, EmptyBatchAndSingleSpectrum) {
  EXPECT_TRUE(morvelt::find_peaks_many({}, with_fwhm(4.0), 8).empty());
  const Spectra spectra(1);
  EXPECT_EQ(batch_difference(morvelt::find_peaks_many(spectra.views, with_fwhm(4.0), 8),
                             spectra.one_by_one(with_fwhm(4.0))),
            "");
}

// Every index runs once even when some throw; one of their errors comes back,
// and the workers are fit for the next batch.
TEST(Batch, ForEachIndexRunsAllAndRethrowsAnError) {
  for (unsigned threads : {1U, 4U, 15U}) {
    std::vector<std::atomic<int>> runs(200);
    try {
      morvelt::for_each_index(runs.size(), threads, [&](std::size_t i) {
        ++runs[i];
        if (i % 50 == 7) throw std::runtime_error("index " + std::to_string(i));
      });
      ADD_FAILURE() << "no error, " << threads << " threads";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_TRUE(what == "index 7" || what == "index 57" || what == "index 107" ||
                  what == "index 157")
          << what;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    std::atomic<std::size_t> sum{0};
    morvelt::for_each_index(100, threads, [&](std::size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950U);
  }
}

// A stop flag ends a batch between items: none starts once it is set, the
// running ones finish, and the workers are fit for the next batch.
TEST(Batch, StopFlagEndsTheBatchBetweenItems) {
  for (unsigned threads : {1U, 4U}) {
    std::atomic<bool> stop{false};
    std::atomic<unsigned> ran{0};
    std::atomic<unsigned> began_stopped{0};  // past 20: began before they saw the flag
    morvelt::for_each_index(
        500, threads,
        [&](std::size_t i) {
          ++ran;
          // The later ones wait for the flag, so that a slow thread 20 stops as much.
          while (i > 20 && !stop) std::this_thread::yield();
          if (i > 20) ++began_stopped;
          if (i == 20) stop = true;
        },
        &stop);
    EXPECT_GE(ran.load(), 21U) << threads << " threads";
    EXPECT_LT(ran.load(), 500U) << threads << " threads";
    EXPECT_LT(began_stopped.load(), threads) << threads << " threads";
  }
  const Spectra spectra(6);
  const std::atomic<bool> stopped{true};
  EXPECT_THROW((void)morvelt::find_peaks_many(spectra.views, with_fwhm(4.0), 3, &stopped),
               morvelt::Stopped);
  EXPECT_TRUE(morvelt::find_peaks_many({}, with_fwhm(4.0), 3, &stopped).empty());
  const std::atomic<bool> go{false};
  EXPECT_EQ(batch_difference(morvelt::find_peaks_many(spectra.views, with_fwhm(4.0), 3, &go),
                             spectra.one_by_one(with_fwhm(4.0))),
            "");
}

// A task that runs a batch of its own, on the caller's thread and on the
// workers: it must not wait for the workers it is running on.
TEST(Batch, BatchInsideABatch) {
  std::vector<std::atomic<std::size_t>> sums(16);
  morvelt::for_each_index(sums.size(), 4, [&](std::size_t outer) {
    morvelt::for_each_index(100, 4, [&](std::size_t i) { sums[outer] += i + outer; });
  });
  for (std::size_t k = 0; k < sums.size(); ++k) EXPECT_EQ(sums[k].load(), 4950U + 100U * k);
}

TEST(Batch, SeveralBatchesAtOnce) {
  const Spectra spectra(20);
  const std::vector<Analysis> one = spectra.one_by_one(with_fwhm(4.0));
  std::vector<std::string> found(4);
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < found.size(); ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 5 && found[c].empty(); ++round) {
        found[c] = batch_difference(
            morvelt::find_peaks_many(spectra.views, with_fwhm(4.0), 3 + static_cast<unsigned>(c)),
            one);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t c = 0; c < found.size(); ++c) EXPECT_EQ(found[c], "") << "caller " << c;
}

#ifndef MORVELT_UNDER_TSAN
// The child's exit status, or -1 if it had not ended after `limit` (then it
// is killed): a child waiting on its parent's threads would hang.
int wait_for(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

#endif

// fork() copies the parent's pool but none of its threads, and may copy its
// locks held: the child must search with threads of its own, and exit.
TEST(Batch, BatchInAChildAfterFork) {
#ifdef MORVELT_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a multi-threaded fork";
#else
  const Spectra spectra(12);
  const std::vector<Analysis> one = spectra.one_by_one(with_fwhm(4.0));
  // The parent's workers exist, and one of its threads is inside a batch
  // (holding the pool) while it forks. Not under AddressSanitizer, whose
  // allocator and thread registry (clang 14) can be copied locked into the
  // child by a thread allocating, or ending, at the fork: there no second
  // thread is started at all.
#ifdef MORVELT_UNDER_ASAN
  constexpr bool parent_busy = false;
#else
  constexpr bool parent_busy = true;
#endif
  ASSERT_EQ(batch_difference(morvelt::find_peaks_many(spectra.views, with_fwhm(4.0), 4), one), "");
  std::atomic<bool> stop{false};
  std::thread busy;
  if (parent_busy) {
    busy = std::thread([&] {
      while (!stop) (void)morvelt::find_peaks_many(spectra.views, with_fwhm(4.0), 4);
    });
  }
  for (int round = 0; round < 3; ++round) {
    (void)std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool same = true;
      for (unsigned threads : {4U, 2U}) {
        same = same && batch_difference(
                           morvelt::find_peaks_many(spectra.views, with_fwhm(4.0), threads), one)
                           .empty();
      }
#ifdef MORVELT_UNDER_ASAN
      // The parent's workers' memory, reachable only from threads the child
      // does not have, would count as leaked at exit().
      _exit(same ? 0 : 3);
#else
      std::exit(same ? 0 : 3);  // exit(), not _exit(): the child's own workers are alive
#endif
    }
    EXPECT_EQ(wait_for(child, std::chrono::seconds(120)), 0) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  stop = true;
  if (busy.joinable()) busy.join();
#endif
}

}  // namespace
