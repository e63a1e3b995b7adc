#include "ui/state/off_thread.hpp"

#include <tbb/task_arena.h>

namespace qv::ui {

void run_in_background_arena(const std::function<void()>& work) {
  // One arena for every background picture: its threads leave it for the frame's work, which runs in
  // the normal priority, whenever that has tasks to give.
  static tbb::task_arena arena(tbb::task_arena::automatic, 0, tbb::task_arena::priority::low);
  arena.execute(work);
}

}  // namespace qv::ui
