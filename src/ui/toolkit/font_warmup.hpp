// The system font list is built once per process, on a thread of its own while the window opens, so
// that the first frames never wait for it. Font menus look at the state: while the warm-up runs they
// show what they have; when the generation changes they refresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace qv::ui {

struct FontWarmupState {
  std::atomic<bool> started{false};
  // Written by the warm-up thread and read by the UI thread: atomic, so a reader that sees "done" also
  // sees the finished font list.
  std::atomic<bool> done{false};
  std::atomic<uint64_t> generation{0};
  // Started and not done: the font list must not be touched yet.
  bool running() const { return started.load() && !done.load(); }
};

FontWarmupState& font_warmup_state();

// Loads the system's font configuration and builds the process's font collection (text::global_fonts).
void warm_fonts();

using ThreadSpawner = std::function<bool(const std::string& name, size_t stack, std::function<void()> body)>;
// At most one warm-up per state; a thread that cannot start marks the warm-up done at once (the list is
// then built on first use).
void start_font_warmup(FontWarmupState& state, std::function<void()> warm = warm_fonts, ThreadSpawner spawn = {});
inline void start_font_warmup() { start_font_warmup(font_warmup_state()); }

// Returns once no warm-up runs. The font library reads the process environment while it loads, and
// glibc's environment may not be changed while another thread reads it: whoever sets a variable after
// the warm-up started waits here first.
void wait_for_font_warmup(const FontWarmupState& state);
inline void wait_for_font_warmup() { wait_for_font_warmup(font_warmup_state()); }

// At the window's end: once no warm-up runs, gives back the font library's default configuration that
// warm_fonts loaded, with its caches (the font collection keeps nothing of it, and nothing else in the
// process uses the library's default). Called when nothing will read fonts again.
void release_font_configuration();

}  // namespace qv::ui
