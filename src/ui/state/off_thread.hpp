// Work a panel hands off the window's thread: a picture or a reading made from immutable inputs (a
// document snapshot) on a thread of its own, one at a time, while the frames go on drawing the last
// result. The work runs in a pool arena of low priority, so the canvas's own work in the frame (which
// runs at the normal priority) takes the pool's threads first. Work that follows the edits (`want`) is
// paced: while the edits keep coming it waits, so the cores go to the frames that show them, and the
// work of a revision that a newer one replaced before it began is never done.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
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

// A wish left waiting for its pace, as the window loop sees it: the loop starts the due ones itself
// when it wakes for nothing else, so a wish coming due costs no frame when nothing on the screen
// changes (its result, once made, wakes the frame that shows it).
class PacedWish {
 public:
  virtual ~PacedWish() = default;
  // What starting the wish due by `now_ms` did: `waiting_ms` when it is not due yet (from now); with
  // `in_frame` it was due but no thread could be had, and the frame must ask for it again.
  struct Poke {
    std::optional<double> waiting_ms;
    bool in_frame = false;
    bool started = false;
  };
  virtual Poke start_if_due(double now_ms) = 0;
};

// Notes a wish that waits for its pace (once per wish; the note goes with the wish's owner).
void note_paced_wish(const std::shared_ptr<PacedWish>& wish);

// What the window loop's start of the due wishes did.
struct DueWishes {
  size_t started = 0;
  bool in_frame = false;                // one was due with no thread to be had: a frame must make it
  std::optional<double> next_due_ms;    // from now, the soonest of the wishes still waiting
};
// Starts every noted wish that is due by `now_ms` (on the clock the wishes were paced on) and forgets
// those no longer waiting.
DueWishes start_due_paced_wishes(double now_ms);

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
  bool start(uint64_t key, std::function<T()> make) { return core().start(key, std::move(make)); }

  // Asks for the result of `key` (a revision's), made by `make`, at `now_ms`: the newest wish replaces
  // an older one not yet started, whose work is then never done. It starts when no job runs and the
  // pace allows; a caller that asks in every frame until it is started passes the same key, which
  // keeps its place in the pace. Nothing is asked while the running job is for `key` already. A wish
  // left waiting for the pace is noted for the window loop, which starts it once due without a frame.
  WantAnswer want(uint64_t key, std::function<T()> make, double now_ms, WorkPace pace) {
    Core& c = core();
    if (c.job && c.job->key == key) return {};
    if (!c.wish || c.wish->key != key) {
      if (!c.wish) c.first_wish_ms = now_ms;
      c.wish.emplace(Wish{key, {}});
      c.last_wish_ms = now_ms;
    }
    c.wish->make = std::move(make);
    c.pace = pace;
    if (c.job) return {};
    const double due_at = c.due_at();
    if (now_ms < due_at) {
      if (!c.noted) {
        c.noted = true;
        note_paced_wish(core_);
      }
      return {false, due_at - now_ms};
    }
    if (!c.start_wish()) return {false, std::nullopt, true};
    return {true, std::nullopt, false};
  }

  // Drops the wish waiting for the pace or for the running job (its work is never done); the running
  // job goes on.
  void forget_wish() {
    if (core_) core_->wish.reset();
  }

  // The key of the wish waiting for the pace or for the running job; none when none waits.
  std::optional<uint64_t> waiting_key() const {
    return core_ && core_->wish ? std::optional(core_->wish->key) : std::nullopt;
  }

  bool running() const { return core_ && core_->job != nullptr; }
  // The key of the running job; none while none runs.
  std::optional<uint64_t> running_key() const {
    return running() ? std::optional(core_->job->key) : std::nullopt;
  }

  // The finished job's result, once; none while it runs or when none was started.
  std::optional<Finished> take() {
    if (!running() || !core_->job->done.load(std::memory_order_acquire)) return std::nullopt;
    Core& c = *core_;
    if (c.worker.valid()) c.worker.get();
    std::optional<Finished> out(std::in_place);
    out->key = c.job->key;
    out->value.swap(c.job->value);
    c.job.reset();
    return out;
  }

  // Waits for the running job to finish (tests and benchmarks; the frames never wait).
  void wait() const {
    if (core_ && core_->worker.valid()) core_->worker.wait();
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
  // Held apart from the record so that the loop's note of a waiting wish outlives no move of it.
  struct Core final : PacedWish {
    std::shared_ptr<Job> job;
    std::future<void> worker;
    std::optional<Wish> wish;
    WorkPace pace;
    double first_wish_ms = 0;  // when the oldest wish not yet started came
    double last_wish_ms = 0;   // when the newest key was first asked for
    bool noted = false;        // the window loop knows of the waiting wish

    double due_at() const {
      const double quiet_at = last_wish_ms + pace.quiet_ms;
      const double bound_at = pace.max_wait_ms > 0 ? first_wish_ms + pace.max_wait_ms : quiet_at;
      return std::min(quiet_at, bound_at);
    }
    bool start(uint64_t key, std::function<T()> make) {
      if (job) return false;
      auto next = std::make_shared<Job>();
      next->key = key;
      try {
        worker = std::async(std::launch::async, [next, make = std::move(make)] {
          // The job's own thread keeps the window's priority: a frame may wait for what a job holds,
          // and a thread niced below the frames held a key's picture back for seconds on a machine
          // busier than its cores. The arena of low priority already gives the frames' work the cores.
          try {
            run_in_background_arena([&] { next->value.emplace(make()); });
          } catch (const std::bad_alloc&) {
            next->value.reset();
          }
          next->done.store(true, std::memory_order_release);
          wake_for_background_result();
        });
      } catch (const std::system_error&) {
        return false;
      }
      job = std::move(next);
      return true;
    }
    bool start_wish() {
      Wish w = std::move(*wish);
      wish.reset();
      return start(w.key, std::move(w.make));
    }
    Poke start_if_due(double now_ms) override {
      // A wish behind a running job is started by the frame its result wakes.
      if (!wish || job) {
        noted = false;
        return {};
      }
      const double at = due_at();
      if (now_ms < at) return {at - now_ms, false};
      noted = false;
      if (start_wish()) return {std::nullopt, false, true};
      return {std::nullopt, true, false};
    }
  };
  Core& core() {
    if (!core_) core_ = std::make_shared<Core>();
    return *core_;
  }
  std::shared_ptr<Core> core_;
};

}  // namespace qv::ui
