// for_each_index: the layer's one way of spreading work over threads. The
// work runs on worker threads kept from one call to the next (see
// src/analysis/worker_pool.cpp); the template only erases the task's type.
#ifndef MORVELT_DETAIL_PARALLEL_HPP
#define MORVELT_DETAIL_PARALLEL_HPP

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace morvelt {

namespace detail {

// Calls run(task, i) for every i in [0, n) on up to `threads` threads (0: one
// per core), the calling thread one of them; rethrows the first exception.
// Once *stop (when given) is true, no further index is started.
void run_indices(std::size_t n, unsigned threads, void (*run)(void*, std::size_t), void* task,
                 const std::atomic<bool>* stop);

}  // namespace detail

template <class Task>
void for_each_index(std::size_t n, unsigned threads, Task&& task, const std::atomic<bool>* stop) {
  using Stored = std::remove_reference_t<Task>;
  detail::run_indices(
      n, threads, [](void* t, std::size_t i) { (*static_cast<Stored*>(t))(i); },
      const_cast<void*>(static_cast<const void*>(std::addressof(task))), stop);
}

}  // namespace morvelt

#endif  // MORVELT_DETAIL_PARALLEL_HPP
