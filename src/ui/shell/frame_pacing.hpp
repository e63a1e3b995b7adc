// When the window draws: the frames after input, and the frames after anything the interface shows
// changed on its own (a dialog a click opened, a menu, a notice, a document), so that an idle window
// goes to sleep only once what it shows has settled, never one step short of it.
#pragma once

#include <cstdint>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// A fingerprint of what the interface shows that a frame's own work can change without new input:
// the open dialogs, menus, prompts and windows, the notices and status line, the documents and their
// snapshots. Equal stamps mean nothing of that changed.
uint64_t interface_stamp(const AppState& state);

class FramePacer {
 public:
  // Frames drawn after the one that took input or changed the interface: the toolkit settles what
  // began a frame late (a window fitted to its contents, measured in one frame and shown in the next).
  static constexpr int kSettleFrames = 2;

  // Whether the loop should draw without waiting: a frame asked to be drawn again, the toolkit is still
  // settling, or input is waiting.
  bool busy(bool repaint_now, bool input_waiting) const {
    return repaint_now || settle_ > 0 || input_waiting;
  }
  // A frame is about to be drawn; `woken` when input or a request came for it.
  void begin(bool woken) { settle_ = woken ? kSettleFrames : (settle_ > 0 ? settle_ - 1 : 0); }
  // A frame was drawn showing `stamp`: a change from the last one settles like input does.
  void drawn(uint64_t stamp) {
    if (stamp != stamp_) settle_ = kSettleFrames;
    stamp_ = stamp;
  }
  int settle() const { return settle_; }

 private:
  int settle_ = 0;
  uint64_t stamp_ = 0;
};

}  // namespace qv::ui
