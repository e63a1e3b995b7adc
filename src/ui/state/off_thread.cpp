#include "ui/state/off_thread.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qv::ui {

namespace {

std::atomic<void (*)()> g_background_wake{nullptr};

}  // namespace

void set_background_wake(void (*wake)()) { g_background_wake.store(wake, std::memory_order_release); }

void wake_for_background_result() {
  if (void (*wake)() = g_background_wake.load(std::memory_order_acquire)) wake();
}

void run_in_background_arena(const std::function<void()>& work) {
  // One arena for every background picture: its threads leave it for the frame's work, which runs in
  // the normal priority, whenever that has tasks to give. A pool thread leaves only between tasks, so
  // the arena holds a quarter of the cores at most: the frame that starts meanwhile finds the rest free.
  static const int limit = std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 4));
  static tbb::task_arena arena(limit, 0, tbb::task_arena::priority::low);
  arena.execute(work);
}

void lower_this_thread_priority() {
#if defined(__linux__)
  // Per thread on Linux (the thread's own id); raising the nice value needs no privilege, and the
  // thread ends with its job, so nothing has to lower it again.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

}  // namespace qv::ui
