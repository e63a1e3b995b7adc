// The frame's preference step: once per frame, before the draw pass, the rest of the running interface
// is brought in line with the preferences and the frame's background duties run, in a fixed order,
// because a later step must see what an earlier one changed (a theme written back into the preferences
// is saved in the same frame, a saved change is not autosaved before it reaches the file). Each step
// compares what is in force with what the preferences say, so a frame in which nothing changed costs a
// few comparisons.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::ui {

struct AppState;
struct FrameInput;
struct FrameRequests;

// In order: the interface scale, the language and theme, the tooltips, the recent files, the saving of
// the preferences, the canvas's display settings, the autosave and the history log. Never fails.
void sync_preferences_frame(AppState& state, const FrameInput& input, FrameRequests& requests);

// The interface's zoom from the "uiScale" preference and the window's facts in `input`; a change asks
// for another frame, drawn at the new size.
void apply_ui_scale(AppState& state, const FrameInput& input, FrameRequests& requests);

// What a save attempt of the preferences file tells the user, from the count of consecutive failed
// saves before and after it and the last failure's text: the first failure puts "Couldn't save
// preferences: {error}. Retrying…" in the status line as an error; the third adds the notice
// "Preferences can't be saved" (the error, and that changes are lost at close until a save succeeds);
// the first success after failures says "Preferences saved" (no error) and takes that notice away.
// Other attempts say nothing.
void report_preferences_save(AppState& state, uint32_t failures_before, uint32_t failures_after,
                             std::string_view error);

// Tooltips show only while both "showTooltips" preferences (interface and tools) are on, and then once
// the pointer has rested on the item for the toolkit's delay (`kTooltipDelaySeconds`).
void apply_tooltip_delay(const AppState& state);

}  // namespace qv::ui
