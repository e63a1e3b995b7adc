// Keeping the pool's idle workers awake through a short serial stretch of the calling thread. A worker
// that finds nothing to do soon sleeps, and the pool wakes sleeping workers one after another, so the
// parallel work after a stretch of a few tens of microseconds starts on one thread and takes a good
// part of its length to reach them all. Spinning tasks keep them running until the work is there.
#pragma once

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo::detail {

// A short wait in a polling loop.
inline void pause() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

// One spinning task for every worker but `busy` (left for tasks spawned before), each polling until
// release() or until `limit` after construction, whichever comes first. release() must come before
// the calling thread waits on parallel work or starts any, and nothing may wait on parallel work
// meanwhile: a thread waiting in the pool may pick up a spinner, which returns at once after a release.
// The limit bounds how long a spinner can hold a thread whatever happens on the calling thread, so a
// late or missing release costs time, never progress. With one thread allowed it does nothing.
class AwakeWorkers {
 public:
  explicit AwakeWorkers(std::chrono::microseconds limit = std::chrono::microseconds(150), size_t busy = 0)
      : deadline_(std::chrono::steady_clock::now() + limit) {
    const auto allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const auto threads =
        std::min<size_t>(size_t(std::max(tbb::this_task_arena::max_concurrency(), 1)), allowed);
    spinners_ = threads > busy + 1 ? threads - busy - 1 : 0;
    for (size_t k = 0; k < spinners_; ++k) group_.run([this] { spin(); });
  }
  AwakeWorkers(const AwakeWorkers&) = delete;
  AwakeWorkers& operator=(const AwakeWorkers&) = delete;
  ~AwakeWorkers() {
    release();
    group_.wait();
  }

  // Lets every spinner return; those not yet started return as soon as they start.
  void release() { released_.store(true, std::memory_order_relaxed); }
  size_t spinners() const { return spinners_; }

 private:
  void spin() const {
    while (!released_.load(std::memory_order_relaxed)) {
      // A clock read costs about as much as a few pauses; a pause is tens of nanoseconds.
      for (int k = 0; k < 16; ++k) pause();
      if (std::chrono::steady_clock::now() >= deadline_) return;
    }
  }

  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> released_ = false;
  size_t spinners_ = 0;
  tbb::task_group group_;
};

}  // namespace qv::algo::detail
