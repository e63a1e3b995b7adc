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
  // Frames in a row that the toolkit alone may ask for: a window that never stops fitting its size
  // must not keep an idle window drawing.
  static constexpr int kToolkitFrames = 8;

  // A frame was drawn showing `stamp`: a change from the last one settles like input does. While the
  // toolkit is still settling a window of its own (`toolkit_settling`: one only measured in this frame,
  // still fitting its size, a pop-up opened or closed), one more frame follows, so the window is shown
  // whatever opened it, and however late in a frame.
  void drawn(uint64_t stamp, bool toolkit_settling = false) {
    if (stamp != stamp_) settle_ = kSettleFrames;
    toolkit_frames_ = toolkit_settling ? toolkit_frames_ + 1 : 0;
    if (toolkit_settling && toolkit_frames_ <= kToolkitFrames && settle_ < 1) settle_ = 1;
    stamp_ = stamp;
  }
  int settle() const { return settle_; }

 private:
  int settle_ = 0;
  int toolkit_frames_ = 0;
  uint64_t stamp_ = 0;
};

}  // namespace qv::ui
