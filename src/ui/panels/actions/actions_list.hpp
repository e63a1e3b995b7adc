// The Actions panel: the list of recorded actions (a row per action with its steps under it while it is
// expanded) and the panel's frame, which plays the action a double click asked for after the list.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalogue.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

inline constexpr float kActionRowHeight = 26, kActionStepHeight = 20;

// The palette roles the list paints with.
struct ActionListColours {
  Rgba8 item_fill, text_primary, text_secondary, text_faint, icon_color, list_selected_fill;
};
ActionListColours action_list_colours(const ThemePalette& palette);

// What a step line shows: the command's menu label with every trailing "…" taken off, or the id itself
// when the catalogue has no such command.
std::string action_step_label(const engine::Catalogue& catalogue, std::string_view command);

// The count a row shows: its steps, and while a recording into it runs, the commands recorded so far.
size_t action_step_count(const RecordedAction& action, bool recording_here, size_t recorded_so_far);

// The list in the current window: the hint when there are no actions, else a row per action (triangle,
// "play" icon, name, "{n} steps" ("1 step") with the commands recorded so far while a recording into it runs,
// and a red dot then). A click selects the row, a click in its triangle column also flips its expanded flag,
// and a double click asks for it to be played. An expanded row (as it was when the frame began) lists its
// steps. Rows are noted as "qv-action-row.{i}", step lines as "qv-action-step.{i}.{j}".
void actions_list(std::span<RecordedAction> actions, std::optional<size_t>& selected,
                  const std::optional<ActionRecording>& recording, size_t recorded_so_far,
                  const ActionListColours& colours, const engine::Catalogue& catalogue,
                  std::optional<size_t>& play_request);

// Plays the action: its steps in order through the interface's command entry. A step that starts a job
// is waited for (`advance_action_playback`, every frame) before the next runs, so the window goes on
// drawing meanwhile. The status line then says "Played {n} steps" ("Played 1 step"), or "Step {n} ({id})
// failed: {error}" for the first step that fails (the steps before it stay applied). An index outside the
// list says "no such action".
void play_action(AppState& state, size_t index);
// Goes on with the playing action: once the job its last step started has ended, the next steps run,
// up to one that starts a job again or the end. True while the playback waits on a job.
bool advance_action_playback(AppState& state);
// Stops the playing action: the job it waits on is asked to stop and no further step runs.
void stop_action_playback(AppState& state);

// Ends the recording, if one runs: the commands the engine logged since it began become steps of the
// recorded action (while it still exists), leaving out the queries and undo steps that are no edits.
void stop_action_recording(AppState& state);

// The row under the list, left to right: stop ("qv-actions-stop"), the record dot ("qv-actions-record",
// red while recording), play the selection ("qv-actions-play"), new action ("qv-actions-new") and delete
// ("qv-actions-delete"). The dot and the plus start "Action {n + 1}" (selected, expanded) and record
// into it; neither they nor delete act while a recording runs. Play only asks: `play_request`. A button
// with nothing to act on (stop with nothing running, play and delete with no action chosen, new and
// delete while recording) is drawn unavailable with the reason.
void actions_button_bar(AppState& state, std::optional<size_t>& play_request);

// The panel body in the current window.
void actions_panel(AppState& state);

}  // namespace qv::ui
