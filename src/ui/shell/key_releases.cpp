// The window system's key releases (kept out of unity batches: the X headers' macros).
#include "ui/shell/key_releases.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <string_view>

namespace qv::ui {

std::optional<KeyNote> key_note(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type != KeyPress && x.type != KeyRelease) return std::nullopt;
  return KeyNote{x.type == KeyPress, x.xkey.keycode};
#else
  (void)e;
  return std::nullopt;
#endif
}

std::optional<ButtonNote> button_press_note(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  // The server's buttons 1 to 3 are SDL's left, middle and right; 4 and up are wheel notches and more.
  if (x.type != ButtonPress || x.xbutton.button < 1 || x.xbutton.button > 3) return std::nullopt;
  return ButtonNote{static_cast<uint8_t>(x.xbutton.button), static_cast<double>(x.xbutton.time) / 1000.0};
#else
  (void)e;
  return std::nullopt;
#endif
}

namespace {

// Every other window-system message stays out of the queue: each would wake an idle window for a frame.
int keep_key_notes(void*, SDL_Event* e) {
  return e->type != SDL_SYSWMEVENT || key_note(*e).has_value() || button_press_note(*e).has_value();
}

}  // namespace

void hear_key_releases() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return;
  SDL_SetEventFilter(keep_key_notes, nullptr);
  (void)SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

std::optional<int32_t> KeyReleaseMend::name(uint32_t code) const {
  const auto at = std::ranges::find(names_, code, &std::pair<uint32_t, int32_t>::first);
  return at == names_.end() ? std::nullopt : std::optional(at->second);
}

void KeyReleaseMend::note(const KeyNote& note) {
  // SDL's event for a release comes straight after its note; another note first means it dropped it.
  if (release_) dropped_.push_back(*std::exchange(release_, std::nullopt));
  if (note.pressed)
    press_ = note.code;
  else
    release_ = note.code;
}

void KeyReleaseMend::key(WindowKeyEvent k, std::vector<InputEvent>& out) {
  if (release_) {
    const std::optional<int32_t> released = name(*release_);
    if (k.pressed || (released && *released != k.key)) dropped_.push_back(*release_);
    release_.reset();
  }
  for (const uint32_t code : std::exchange(dropped_, {}))
    if (const std::optional<int32_t> key = name(code); key && std::ranges::find(let_go_, *key) == let_go_.end()) {
      out.emplace_back(std::in_place_type<WindowKeyEvent>, WindowKeyEvent{*key, false, k.mods, false});
      let_go_.push_back(*key);
    }
  if (k.pressed && press_) {
    const uint32_t code = *std::exchange(press_, std::nullopt);
    std::erase_if(names_, [&](const auto& n) { return n.first == code || n.second == k.key; });
    names_.emplace_back(code, k.key);
  }
  const auto let_go = std::ranges::find(let_go_, k.key);
  if (let_go != let_go_.end()) {
    let_go_.erase(let_go);
    if (!k.pressed) return;  // it went up already
    k.repeat = false;
  }
  out.emplace_back(std::in_place_type<WindowKeyEvent>, k);
}

}  // namespace qv::ui
