#include "ui/state/off_thread.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::ui {

namespace {

std::atomic<void (*)()> g_background_wake{nullptr};

// The wishes left waiting for their pace; only the window's thread asks and starts them, the lock
// keeps tests that run windows one after the other apart.
std::mutex g_paced_mutex;
std::vector<std::weak_ptr<PacedWish>> g_paced;

}  // namespace

void set_background_wake(void (*wake)()) { g_background_wake.store(wake, std::memory_order_release); }

void wake_for_background_result() {
  if (void (*wake)() = g_background_wake.load(std::memory_order_acquire)) wake();
}

void note_paced_wish(const std::shared_ptr<PacedWish>& wish) {
  const std::lock_guard lock(g_paced_mutex);
  g_paced.push_back(wish);
}

DueWishes start_due_paced_wishes(double now_ms) {
  std::vector<std::shared_ptr<PacedWish>> noted;
  {
    const std::lock_guard lock(g_paced_mutex);
    for (const std::weak_ptr<PacedWish>& w : g_paced)
      if (auto wish = w.lock()) noted.push_back(std::move(wish));
    g_paced.clear();
  }
  DueWishes out;
  std::vector<std::weak_ptr<PacedWish>> still;
  for (const std::shared_ptr<PacedWish>& wish : noted) {
    const PacedWish::Poke poke = wish->start_if_due(now_ms);
    if (poke.waiting_ms) {
      still.push_back(wish);
      out.next_due_ms = std::min(out.next_due_ms.value_or(*poke.waiting_ms), *poke.waiting_ms);
    } else if (poke.in_frame) {
      out.in_frame = true;
    } else if (poke.started) {
      ++out.started;
    }
  }
  const std::lock_guard lock(g_paced_mutex);
  g_paced.insert(g_paced.end(), still.begin(), still.end());
  return out;
}

void run_in_background_arena(const std::function<void()>& work) {
  // One arena for every background picture: its threads leave it for the frame's work, which runs in
  // the normal priority, whenever that has tasks to give. A pool thread leaves only between tasks, so
  // the arena holds a quarter of the cores at most: the frame that starts meanwhile finds the rest free.
  static const int limit = std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 4));
  static tbb::task_arena arena(limit, 0, tbb::task_arena::priority::low);
  arena.execute(work);
}

}  // namespace qv::ui
