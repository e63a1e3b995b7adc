// The keyboard's walk through the controls of a window that holds the keys: Tab and Shift+Tab move the
// focus to the next or the previous control in the order the window draws them (its reading order), round
// at the ends; Space presses or toggles the focused control, and Return presses it when it is a button;
// a ring in the accent colour shows which one has the keys. The walk keeps only which window the ring was
// put up in; the toolkit keeps the focus.
#pragma once

#include <optional>

struct ImDrawList;

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// What a frame's keys ask of the walk.
struct FocusWalkKeys {
  int step = 0;        // +1 for each Tab (a held one's repeats too), -1 for each Shift+Tab
  bool press = false;  // Space
  bool enter = false;  // Return or keypad Enter: the ringed button's, else the window's own (its OK)
  bool operator==(const FocusWalkKeys&) const = default;
};

// Opens the walk over the controls the current window draws after it, up to `focus_walk_end`. Every
// control drawn in between is a stop (a field, a drop-down, a check box, a button, a list row) unless it
// is unavailable or drawn inside `begin_tab_pass`/`end_tab_pass`. `keys` are acted on here: a step moves
// the focus from the focused control of this window (from before the first control when none of it has
// the focus), and it shows from the next frame on; several steps are taken one a frame; a press acts on the control the ring is shown on,
// when a control of this window has it and no click has taken the keys since. A field the step reaches
// takes the caret. Any click ends the ring.
void focus_walk_begin(const FocusWalkKeys& keys);
// Called by a button as it is drawn: true when the frame's Return is its own, the ring being on it (the
// user who put the ring on Cancel and pressed Return cancels). The Return is then taken.
bool ringed_button_takes_enter(unsigned int id);  // the toolkit's id of the button
// The same for a push button drawn by the toolkit's own calls, asked straight after it is drawn.
bool ringed_item_takes_enter();
// Asked by a window that confirms on Return, after its buttons are drawn: a ringed button took this
// frame's Return, so the window does not confirm on it too.
bool focus_walk_enter_taken();
// Called by a field whose typing a Return ended and that acts on it itself (a rename it commits, a
// value it refuses and says why): the window does not confirm on the same press.
void keep_enter_from_window();
// Where the ring stands as the walk closes.
struct FocusRing {
  std::optional<RectF> rect;  // the focused control's place, its ring drawn round it
  bool moving = false;        // a step of this frame moves it in the next one: `rect` is where it was
};
// Closes the walk: the ring round the focused control while the keys put the focus there and it is
// drawn in this window.
FocusRing focus_walk_end();

// Asked before a frame: whether the focus moves in it (a step of the last frame lands, or steps wait).
// What is typed meanwhile is meant for where it lands: a field that Tab reaches takes the digits typed
// right after the Tab.
bool focus_walk_moving();

// A window that holds the keys only while one of its controls has the focus (a dock panel): a click into
// one of its controls puts the focus there, a Tab keeps it there, and a click elsewhere (the canvas) or
// `give_keys_to_window` takes it away. Made before the window's controls are drawn, it opens the walk over
// them (as `focus_walk_begin`) when the focus lies in the current window or a child of it and holds the
// keys there (`focused_window_keys`), and closes the walk as it goes; either way it notes the window for
// `focused_window_keys`.
class FocusedWalk {
 public:
  explicit FocusedWalk(const FocusWalkKeys& keys);
  ~FocusedWalk();
  FocusedWalk(const FocusedWalk&) = delete;
  FocusedWalk& operator=(const FocusedWalk&) = delete;
  bool walks() const { return walks_; }

 private:
  bool walks_ = false;
};
// Asked between frames: whether a control of a window drawn under a `FocusedWalk` in the last frame holds
// the keys (`held`: its Tabs are its walk's, not the window's), and whether the ring is up in it
// (`ringed`: a Tab has put it there since the last click, so the arrows are its slider's).
struct FocusedWindowKeys {
  bool held = false;
  bool ringed = false;
  bool operator==(const FocusedWindowKeys&) const = default;
};
// Only a field or a slider holds the keys by a click (`note_key_taking_item`); a button or a row clicked
// leaves them to the window until a Tab rings the window's controls.
FocusedWindowKeys focused_window_keys();
// Called by a control that takes keys once it has the focus (a slider, a number field) as it is drawn.
void note_key_taking_item(unsigned int id);  // the toolkit's id of the control
// Escape in such a window: no control keeps the focus or the ring, and the keys are the window's again.
void give_keys_to_window();

// The arrow keys of the frame, handed to the walk before the frame begins: the steps they ask of the
// control the ring is on, a slider (+1 for each press or repeat of Right or Up, -1 of Left or Down, ten
// with Shift). Every press of a slow frame counts. The window leaves the toolkit's keyboard navigation off,
// so nothing else moves a ringed control by them.
void take_ring_arrow_steps(int steps);
// Called right after a control that steps by the arrow keys is drawn: the frame's steps when the ring
// is on it (they are then its alone), else 0. None while a pop-up over the walked window holds the keys.
int ringed_item_arrow_steps();

// The controls drawn between these are passed by (a title's drag area, a picture that takes drags).
void begin_tab_pass();
void end_tab_pass();

// A control drawn inside a box of its own (a number field's frame): its ring goes round the box.
void ring_last_item_round(RectF box);

// The ring in the accent colour just outside the last item, or round `rect` in `list`: the control the
// keys have, as Space would press it.
void paint_focus_ring();
void paint_focus_ring_round(ImDrawList* list, RectF rect);

}  // namespace qv::ui
