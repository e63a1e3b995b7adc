// Work a panel hands off the window's thread: a picture or a reading made from immutable inputs (a
// document snapshot) on a thread of its own, one at a time, while the frames go on drawing the last
// result. The work runs in a pool arena of low priority, so the canvas's own work in the frame (which
// runs at the normal priority) takes the pool's threads first. Work that follows the edits (`want`) is
// paced: while the edits keep coming it waits, so the cores go to the frames that show them, and the
// work of a revision that a newer one replaced before it began is never done.
#pragma once

#include <algorithm>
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
// Lowers the calling thread's scheduling priority for the rest of its life: a job's own thread, so that
// on a machine busier than its cores the frames' threads are run before it.
void lower_this_thread_priority();

// What a finished job calls so that the window draws the frame that takes its result: the window loop
// installs its wake-up while it runs (none: nothing is called, as without a window). The frames need
// not poll for results, so a window at rest draws nothing while background work goes on.
void set_background_wake(void (*wake)());
void wake_for_background_result();

// How work that follows the edits waits for them: it starts once no new wish came for `quiet_ms`, or
// once the oldest wish not yet started has waited `max_wait_ms` (0: no such bound) while they keep
// coming. Both on the caller's clock, in milliseconds.
struct WorkPace {
  double quiet_ms = 0;
  double max_wait_ms = 0;
};

// The pace of the panels' summaries of the page (the Navigator's picture, the Channels' thumbnails, the
// Histogram's count): a pause in typing, or every 1.5 s while the edits go on.
inline constexpr WorkPace kPanelWorkPace{400, 1500};

// What `want` did: started the work, or left it waiting (for the pace: `due_ms` from now it may start,
// a frame then starts it; for the running job: its end wakes the frame that starts it).
struct WantAnswer {
  bool started = false;
  std::optional<double> due_ms;
  bool no_thread = false;  // it was due but no thread could be had: the caller makes it in the frame
};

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
        lower_this_thread_priority();
        try {
          run_in_background_arena([&] { job->value.emplace(make()); });
        } catch (const std::bad_alloc&) {
          job->value.reset();
        }
        job->done.store(true, std::memory_order_release);
        wake_for_background_result();
      });
    } catch (const std::system_error&) {
      return false;
    }
    job_ = std::move(job);
    return true;
  }

  // Asks for the result of `key` (a revision's), made by `make`, at `now_ms`: the newest wish replaces
  // an older one not yet started, whose work is then never done. It starts when no job runs and the
  // pace allows; a caller that asks in every frame until it is started passes the same key, which
  // keeps its place in the pace. Nothing is asked while the running job is for `key` already.
  WantAnswer want(uint64_t key, std::function<T()> make, double now_ms, WorkPace pace) {
    if (job_ && job_->key == key) return {};
    if (!wish_ || wish_->key != key) {
      if (!wish_) first_wish_ms_ = now_ms;
      wish_.emplace(Wish{key, {}});
      last_wish_ms_ = now_ms;
    }
    wish_->make = std::move(make);
    if (job_) return {};
    const double quiet_at = last_wish_ms_ + pace.quiet_ms;
    const double bound_at = pace.max_wait_ms > 0 ? first_wish_ms_ + pace.max_wait_ms : quiet_at;
    const double due_at = std::min(quiet_at, bound_at);
    if (now_ms < due_at) return {false, due_at - now_ms};
    Wish w = std::move(*wish_);
    wish_.reset();
    if (!start(w.key, std::move(w.make))) return {false, std::nullopt, true};
    return {true, std::nullopt, false};
  }

  // The key of the wish waiting for the pace or for the running job; none when none waits.
  std::optional<uint64_t> waiting_key() const { return wish_ ? std::optional(wish_->key) : std::nullopt; }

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
  struct Wish {
    uint64_t key = 0;
    std::function<T()> make;
  };
  struct Job {
    uint64_t key = 0;
    std::optional<T> value;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Job> job_;
  std::future<void> worker_;
  std::optional<Wish> wish_;
  double first_wish_ms_ = 0;  // when the oldest wish not yet started came
  double last_wish_ms_ = 0;   // when the newest key was first asked for

};

}  // namespace qv::ui
