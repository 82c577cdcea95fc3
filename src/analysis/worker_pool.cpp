// The threads behind for_each_index. Measured on 960 spectra of 4,096
// channels: threads started afresh for every batch spend a third more time
// per batch than threads kept between batches, which reuse their memory
// (their malloc arenas stay warm, their search workspaces stay built) and
// fault in fewer new pages. So the workers are kept, and these rules keep
// that safe:
//   - One batch at a time uses the pool. A second one, from another thread
//     or from inside a task, starts threads of its own, as every batch once
//     did, rather than wait (which could deadlock).
//   - A child process after fork() has none of the parent's threads: the
//     child forgets the pool (without touching its locks, which a parent's
//     thread may have held) and builds its own at its first batch.
//   - The pool is never destroyed: its workers wait for work until the
//     process ends, so exit() never joins, or waits on, a thread.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "morvelt/detail/parallel.hpp"

namespace morvelt::detail {

namespace {

// One call's indices, taken in order by whichever thread is free.
class Job {
 public:
  Job(std::size_t n, void (*run)(void*, std::size_t), void* task, const std::atomic<bool>* stop)
      : n_(n), run_(run), task_(task), stop_(stop) {}

  void work() noexcept {
    for (;;) {
      // Checked between items only: a task, once started, runs to its end.
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return;
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= n_) return;
      try {
        run_(task_, i);
      } catch (...) {
        const std::lock_guard<std::mutex> guard(error_lock_);
        if (!first_error_) first_error_ = std::current_exception();
      }
    }
  }

  void rethrow() const {
    if (first_error_) std::rethrow_exception(first_error_);
  }

 private:
  std::size_t n_;
  void (*run_)(void*, std::size_t);
  void* task_;
  const std::atomic<bool>* stop_;
  std::atomic<std::size_t> next_{0};
  std::mutex error_lock_;
  std::exception_ptr first_error_;
};

// Fresh threads, joined before returning: for a batch that finds the pool
// in use.
void fork_join(Job& job, unsigned helpers) {
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  try {
    for (unsigned t = 0; t < helpers; ++t) threads.emplace_back([&job] { job.work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones there (and the caller) do it all.
  }
  job.work();
  for (std::thread& t : threads) t.join();
}

class Pool {
 public:
  // Takes the pool for one batch; false while another batch has it.
  bool acquire() { return !in_use_.exchange(true, std::memory_order_acquire); }
  void release() { in_use_.store(false, std::memory_order_release); }

  Pool* forgotten_before = nullptr;  // see forget_pool

  // The caller works on the job too; `helpers` workers join it.
  void run(Job& job, unsigned helpers) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      try {
        while (workers_ < helpers) {
          std::thread(&Pool::serve, this, workers_, generation_).detach();
          ++workers_;
        }
      } catch (const std::system_error&) {
        // As many workers as the system gives.
      }
      job_ = &job;
      taking_part_ = std::min(helpers, workers_);
      busy_ = taking_part_;
      ++generation_;
    }
    wake_.notify_all();
    job.work();
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [this] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  void serve(unsigned index, std::uint64_t seen) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return generation_ != seen; });
      seen = generation_;
      if (index >= taking_part_) continue;
      Job* job = job_;
      guard.unlock();
      job->work();
      guard.lock();
      if (--busy_ == 0) idle_.notify_one();
    }
  }

  std::atomic<bool> in_use_{false};
  std::mutex lock_;
  std::condition_variable wake_;  // a new job (generation_ moved on)
  std::condition_variable idle_;  // busy_ reached zero
  unsigned workers_ = 0;
  Job* job_ = nullptr;
  unsigned taking_part_ = 0;  // workers 0 .. taking_part_ - 1 work on job_
  unsigned busy_ = 0;         // of those, the ones not yet done
  std::uint64_t generation_ = 0;
};

std::atomic<Pool*> the_pool{nullptr};

// In a child after fork(): the parent's pools, whose threads are not there,
// stay behind unused, linked from here so that they are not leaks.
#ifndef _WIN32
Pool* forgotten = nullptr;

void forget_pool() {
  Pool* parents = the_pool.exchange(nullptr, std::memory_order_relaxed);
  if (parents == nullptr) return;
  parents->forgotten_before = forgotten;  // the child's only thread: no lock
  forgotten = parents;
}
#endif

// The process's pool, null if the child-after-fork hook cannot be set (then
// every batch starts threads of its own).
Pool* pool() {
#ifdef _WIN32
  static const bool fork_safe = true;  // no fork(), no child to forget the pool in
#else
  static const bool fork_safe = pthread_atfork(nullptr, nullptr, &forget_pool) == 0;
#endif
  if (!fork_safe) return nullptr;
  Pool* p = the_pool.load(std::memory_order_acquire);
  if (p != nullptr) return p;
  Pool* fresh = new Pool;  // never freed, see above
  if (the_pool.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;  // another thread made one first (no workers yet)
  return p;
}

class PoolUse {
 public:
  explicit PoolUse(Pool* p) : pool_(p != nullptr && p->acquire() ? p : nullptr) {}
  PoolUse(const PoolUse&) = delete;
  PoolUse& operator=(const PoolUse&) = delete;
  ~PoolUse() {
    if (pool_ != nullptr) pool_->release();
  }
  Pool* get() const { return pool_; }

 private:
  Pool* pool_;
};

}  // namespace

void run_indices(std::size_t n, unsigned threads, void (*run)(void*, std::size_t), void* task,
                 const std::atomic<bool>* stop) {
  unsigned wanted = threads != 0 ? threads : std::max(1U, std::thread::hardware_concurrency());
  if (n < wanted) wanted = static_cast<unsigned>(n);
  Job job(n, run, task, stop);
  if (wanted <= 1) {
    job.work();
  } else {
    const PoolUse use(pool());
    if (use.get() != nullptr) {
      use.get()->run(job, wanted - 1);
    } else {
      fork_join(job, wanted - 1);
    }
  }
  job.rethrow();
}

}  // namespace morvelt::detail
