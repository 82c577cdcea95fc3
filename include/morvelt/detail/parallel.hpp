// for_each_index: a plain fork-join over indices, no pool kept between calls.
#ifndef MORVELT_DETAIL_PARALLEL_HPP
#define MORVELT_DETAIL_PARALLEL_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace morvelt {

namespace detail {

inline unsigned thread_count(std::size_t n, unsigned threads) {
  unsigned wanted = threads != 0 ? threads : std::max(1U, std::thread::hardware_concurrency());
  if (n < wanted) wanted = static_cast<unsigned>(n);
  return std::max(1U, wanted);
}

}  // namespace detail

template <class Task>
void for_each_index(std::size_t n, unsigned threads, Task&& task) {
  const unsigned workers = detail::thread_count(n, threads);
  std::atomic<std::size_t> next{0};
  std::exception_ptr first_error;
  std::mutex error_lock;
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> guard(error_lock);
        if (!first_error) first_error = std::current_exception();
      }
    }
  };
  if (workers == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
  }
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace morvelt

#endif  // MORVELT_DETAIL_PARALLEL_HPP
