// Files share a memory budget: what the run holds at once stays within it,
// a file larger than the budget still runs (alone), and no set of requests
// leaves every job waiting.
#include "cli/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace morvelt::tools {
namespace {

TEST(MemoryBudget, SizesAsTyped) {
  struct Case {
    const char* text;
    std::optional<std::size_t> bytes;
  };
  const Case cases[] = {
      {"100000", 100000},
      {"512M", std::size_t{512} << 20},
      {"2g", std::size_t{2} << 30},
      {"1.5GiB", std::size_t{3} << 29},
      {"4KB", 4096},
      {"1T", std::size_t{1} << 40},
      {"0", std::nullopt},
      {"0.1", std::nullopt},  // less than a byte
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-1G", std::nullopt},
      {"12X", std::nullopt},
      {"1 G", std::nullopt},
      {"nan", std::nullopt},
      {"1e30", std::nullopt},
      {"99999999999T", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_memory_size(c.text), c.bytes) << c.text;
  }
  EXPECT_GT(default_memory_budget(), 0u);
  EXPECT_EQ(jobs_within(std::size_t{1} << 20, 16), 1u);  // less than a job's kept memory
  EXPECT_EQ(jobs_within(std::size_t{1} << 40, 16), 16u);
  EXPECT_EQ(jobs_within(4 * bytes_per_job, 16), 2u);
  // Before reading: room to search as many channels as the file can hold.
  EXPECT_EQ(file_estimate(1000), search_estimate(501));
  EXPECT_GE(file_estimate(std::uint64_t{1} << 40), search_estimate(std::size_t{1} << 24));
}

struct Request {
  std::size_t first;  // while reading
  std::size_t then;   // while searching
};

// Runs every request on `threads` threads, each a reservation that takes
// `first`, then `then`, holds it a moment and ends.
void run_all(MemoryBudget& budget, const std::vector<Request>& requests, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < requests.size();) {
        MemoryBudget::Reservation r(budget);
        r.resize(requests[i].first);
        std::this_thread::yield();
        r.resize(requests[i].then);
        std::this_thread::yield();
      }
    });
  }
  for (std::thread& t : pool) t.join();
}

// Files that need no more after reading than before (every format but N42
// zero runs) never take the run past its budget.
TEST(MemoryBudget, WhatIsHeldAtOnceStaysWithinTheBudget) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> size(1, 100);
  std::vector<Request> requests(2000);
  for (Request& r : requests) {
    r.first = size(random);
    r.then = std::uniform_int_distribution<std::size_t>(1, r.first)(random);
  }
  MemoryBudget budget(100);
  run_all(budget, requests, 8);
  EXPECT_LE(budget.peak(), 100u);
  EXPECT_GT(budget.peak(), 90u);  // the jobs did run side by side
}

// When every holder waits to grow, the first in line goes ahead: at most
// its own growth beyond the budget, never a run that stops.
TEST(MemoryBudget, NoRequestsLeaveEveryJobWaiting) {
  struct Case {
    const char* what;
    std::vector<Request> requests;
    std::size_t most;  // the most that may be held at once
  };
  const std::vector<Case> cases = {
      {"all grow past the budget together", std::vector<Request>(64, Request{30, 90}), 90 + 3 * 30},
      {"one file larger than the budget",
       {{10, 20}, {10, 250}, {10, 20}, {10, 20}, {300, 40}},
       300 + 3 * 20},
      {"one that shrinks after reading", std::vector<Request>(64, Request{80, 10}), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBudget budget(100);
    run_all(budget, c.requests, 4);
    EXPECT_LE(budget.peak(), c.most);
  }
}

// End to end with a budget far below one file's need: the files run one
// after the other, with the same document as one job gives.
TEST(MemoryBudget, ASmallBudgetChangesNothingButTheOrderOfWork) {
  testing::TempDir dir;
  std::vector<std::string> args = {"peaks", "--format", "json", "--fwhm", "3"};
  for (int k = 0; k < 6; ++k) {
    const std::string path = dir.file("s" + std::to_string(k) + ".txt");
    ASSERT_EQ(testing::run_cli(dir, {"simulate", "--seed", std::to_string(k), "-o", path}).status,
              0);
    args.push_back(path);
  }
  std::vector<std::string> one = args;
  one.insert(one.end(), {"--jobs", "1"});
  std::vector<std::string> small = args;
  small.insert(small.end(), {"--jobs", "4", "--memory-budget", "64K"});
  const testing::Run a = testing::run_cli(dir, one);
  const testing::Run b = testing::run_cli(dir, small);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  const testing::Run bad = testing::run_cli(dir, {"peaks", args.back(), "--memory-budget", "lots"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--memory-budget 'lots'"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace morvelt::tools
