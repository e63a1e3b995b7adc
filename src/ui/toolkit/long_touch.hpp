// Touches held still: a finger kept down without moving becomes the secondary click of what it was
// pressed on, and the readings every control that takes a secondary click uses, so one that takes a
// right button's click takes a long touch as well.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qv::ui {

inline constexpr double kLongTouchSeconds = 0.5;  // how long a touch is held before it counts
inline constexpr float kLongTouchSlop = 8.0f;     // how far (points) it may wander meanwhile

// What the shell does with a touch's primary press, which it holds back from the toolkit until the
// touch is decided: released before its time it is a primary click (the press goes out with its
// release), moved beyond the slop it is an ordinary drag (the press goes out where it was made, then
// the moves), held for its time it is a long touch (reported once, at the press's place; the press never
// reaches the toolkit and neither does its release).
class TouchHold {
 public:
  enum class Step {
    Pass,           // not the held touch's: the event goes on as it came
    Swallow,        // kept back (a move within the slop, or the release after a long touch)
    PressThenThis,  // the held press goes out first, at its place, then this event
  };
  // A touch's primary press at (x, y) in a frame of time `time_s`: held from now on. `series` is the
  // press's place in a series of clicks (0 unknown), handed back with the press when it goes out.
  void press(float x, float y, double time_s, uint8_t series = 0);
  Step move(float x, float y);
  // The release of the touch's button.
  Step release();
  // Any other button's press or release: a held press goes out before it.
  Step other_button();
  // The frame of time `time_s` begins: true once, in the frame the held touch becomes a long touch.
  bool tick(double time_s);
  // How long after `time_s` the held touch is decided if it stays, for the frame that must come then
  // (an idle window draws none otherwise); none unless a touch is held.
  std::optional<double> due_in_s(double time_s) const;
  // Where the press was made.
  std::array<float, 2> origin() const { return {x_, y_}; }
  uint8_t series() const { return series_; }
  bool holding() const { return phase_ == Phase::Holding; }

 private:
  enum class Phase { Idle, Holding, LongTouched };
  Phase phase_ = Phase::Idle;
  float x_ = 0, y_ = 0;
  double since_s_ = 0;
  uint8_t series_ = 0;
};

// The shell notes the long touch of the frame about to begin (at its press's place), before the
// toolkit's frame starts; the readings below see it in that frame only.
void note_frame_long_touch(std::array<float, 2> at);
// The long touch of this frame, at its press's place; none in nearly every frame.
std::optional<std::array<float, 2>> frame_long_touch();

// The shell notes, before the toolkit's frame starts, how long the primary button was held before its
// release in that frame, by the times the window system gave the press and the release. A slow window
// may draw no frame while the button is down: a press read alone and its release read a frame later
// show the toolkit no hold however long the hand held it, or one as long as the frame, however short.
void note_frame_primary_release_hold(float held_s);
// The hold this frame's primary release ended; none in other frames and for the control port's releases.
std::optional<float> frame_primary_release_hold();
// Whether the primary button has been held longer than `seconds`: held down so long by the toolkit's
// count, or let go this frame after such a hold by the window system's times.
bool held_past(float seconds);

// Whether a secondary click or a long touch came this frame: of the last item drawn (the secondary
// button pressed on it, or with `on_release` let go over it, as context menus open; the long touch began
// on it), or, from the `pointer_` form, anywhere (the caller tests its own area, at the press's place).
bool secondary_clicked_or_long_touched(bool on_release = false);
bool pointer_secondary_clicked_or_long_touched(bool on_release = false);

// The pop-up `id` of the last item drawn, opened by its secondary click or a long touch on it (the
// toolkit's own context pop-ups open on the secondary button alone); ended with ImGui::EndPopup when true.
bool begin_item_context_popup(const char* id);

}  // namespace qv::ui
