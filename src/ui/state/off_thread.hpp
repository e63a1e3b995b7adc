// Work a panel hands off the window's thread: a picture or a reading made from immutable inputs (a
// document snapshot) on a thread of its own, one at a time, while the frames go on drawing the last
// result. The work runs in a pool arena of low priority, so the canvas's own work in the frame (which
// runs at the normal priority) takes the pool's threads first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace qv::ui {

// Runs `work` in the arena of low priority that the interface's background pictures share.
void run_in_background_arena(const std::function<void()>& work);

template <class T>
class OffThreadWork {
 public:
  struct Finished {
    uint64_t key = 0;
    std::optional<T> value;  // none when the work ran out of memory
  };

  OffThreadWork() = default;
  OffThreadWork(const OffThreadWork&) = delete;
  OffThreadWork& operator=(const OffThreadWork&) = delete;
  OffThreadWork(OffThreadWork&&) noexcept = default;
  OffThreadWork& operator=(OffThreadWork&&) noexcept = default;
  // The future of a running job waits for its thread: a record that goes never leaves it behind.
  ~OffThreadWork() = default;

  // Starts `make` for `key` on a thread of its own. False when a job is still running (one at a time:
  // the newest wish is started once it is taken) or no thread could be had; the caller then keeps
  // what it shows, or makes the result in the frame.
  bool start(uint64_t key, std::function<T()> make) {
    if (job_) return false;
    auto job = std::make_shared<Job>();
    job->key = key;
    try {
      worker_ = std::async(std::launch::async, [job, make = std::move(make)] {
        try {
          run_in_background_arena([&] { job->value.emplace(make()); });
        } catch (const std::bad_alloc&) {
          job->value.reset();
        }
        job->done.store(true, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      return false;
    }
    job_ = std::move(job);
    return true;
  }

  bool running() const { return job_ != nullptr; }
  // The key of the running job; none while none runs.
  std::optional<uint64_t> running_key() const { return job_ ? std::optional(job_->key) : std::nullopt; }

  // The finished job's result, once; none while it runs or when none was started.
  std::optional<Finished> take() {
    if (!job_ || !job_->done.load(std::memory_order_acquire)) return std::nullopt;
    if (worker_.valid()) worker_.get();
    std::optional<Finished> out(std::in_place);
    out->key = job_->key;
    out->value.swap(job_->value);
    job_.reset();
    return out;
  }

  // Waits for the running job to finish (tests and benchmarks; the frames never wait).
  void wait() const {
    if (worker_.valid()) worker_.wait();
  }

 private:
  struct Job {
    uint64_t key = 0;
    std::optional<T> value;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Job> job_;
  std::future<void> worker_;
};

}  // namespace qv::ui
