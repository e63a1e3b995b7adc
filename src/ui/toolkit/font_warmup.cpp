#include "ui/toolkit/font_warmup.hpp"

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <thread>

#include "base/thread.hpp"
#include "text/font_collection.hpp"

namespace qv::ui {

FontWarmupState& font_warmup_state() {
  static FontWarmupState state;
  return state;
}

// The process's font collection, with the system's fonts, is what the type pickers and text layout use:
// built here, the first text a user types never waits for the font folders to be read.
void warm_fonts() {
  (void)FcInit();
  (void)text::global_fonts();
}

void start_font_warmup(FontWarmupState& state, std::function<void()> warm, ThreadSpawner spawn) {
  if (state.started.exchange(true)) return;
  if (!spawn) spawn = base::spawn_detached_thread;
  const bool ok = spawn("veska-fonts", base::thread_stack_size(), [&state, warm = std::move(warm)] {
    if (warm) warm();
    state.done.store(true);
    state.generation.fetch_add(1);
  });
  if (!ok) state.done.store(true);
}

void wait_for_font_warmup(const FontWarmupState& state) {
  while (state.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void release_font_configuration() {
  wait_for_font_warmup();
  FcFini();
}

}  // namespace qv::ui
