/*
 * Draws the list of recorded actions with its button bar, turns stretches of the engine's command
 * log into action steps, and replays them. A recording is just an action index and a log position;
 * the steps are copied from the log when it stops. A playback holds its own copy of the steps and
 * is a small state machine: it runs steps in a loop, leaves when a dialog or a job must be waited
 * for, and picks up from the saved position on a later call. The widgets only report clicks, which
 * are acted on after drawing. Changes to the actions raise actions_revision, except for expanding
 * a row.
 */
#include "ui/panels/actions/actions_list.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>
#include <charconv>
#include <cmath>

#include "edit/files/recorded_saves.hpp"
#include "engine/dispatch.hpp"
#include "engine/file_parameters.hpp"
#include "engine/jobs.hpp"
#include "i18n/i18n.hpp"
#include "i18n/phrase.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

constexpr float kTriangleColumn = 20, kPlayCentre = 30, kPlaySide = 11, kNameLeft = 44, kCountRight = 8;
constexpr float kNameSize = 12, kCountSize = 11, kStepSize = 11.5f, kHintSize = 11.5f;
constexpr float kDotRight = 64, kDotRadius = 4;
constexpr Rgba8 kRecordingRed = {230, 60, 60, 255};

// "{prefix}{i}" or "{prefix}{i}.{j}" in a text that lives until the next call and keeps its capacity.
std::string_view salted(std::string_view prefix, size_t i, std::optional<size_t> j = {}) {
  // 24 characters are enough for a 64-bit index, which has at most 20 digits, so to_chars cannot
  // run out of room.
  static std::string salt;
  char digits[24];
  salt.assign(prefix);
  salt.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
  if (j) salt.append(".").append(digits, std::to_chars(digits, digits + sizeof digits, *j).ptr);
  return salt;
}

void text_at(ImDrawList* dl, float size, ImVec2 at, Rgba8 colour, std::string_view text) {
  dl->AddText(interface_font(InterfaceFont::Proportional), size, at, toolkit_colour(colour), text.data(),
              text.data() + text.size());
}

float text_width(float size, std::string_view text) {
  return interface_font(InterfaceFont::Proportional)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

}  // namespace

ActionListColours action_list_colours(const ThemePalette& p) {
  // The colours are matched by position to fields of one type, so reordering either side still
  // compiles and paints the wrong roles.
  return {p.hover_fill, p.text, p.text_secondary, p.text_faint, p.text_muted, p.chrome_highlight};
}

// The sum stops at SIZE_MAX instead of wrapping round. An action with 3 steps and 2 commands
// recorded so far gives 5, or 3 when the recording goes elsewhere.
size_t action_step_count(const RecordedAction& action, bool recording_here, size_t recorded_so_far) {
  const size_t extra = recording_here ? recorded_so_far : 0;
  return action.steps.size() > SIZE_MAX - extra ? SIZE_MAX : action.steps.size() + extra;
}

std::string action_step_label(const engine::Catalogue& catalogue, std::string_view command) {
  const engine::CommandSpec* spec = engine::find_command_spec(catalogue, command);
  if (!spec) return std::string(command);
  std::string_view label = spec->label;
  constexpr std::string_view kEllipsis = "\u2026";
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return std::string(label);
}

// Each row is an invisible button that takes the mouse and reserves the space; the fill, triangle,
// icon and texts are then painted over its rectangle through the draw list, which does not move
// the cursor.
void actions_list(std::span<RecordedAction> actions, std::optional<size_t>& selected,
                  const std::optional<ActionRecording>& recording, size_t recorded_so_far,
                  const ActionListColours& c, const engine::Catalogue& catalogue, std::optional<size_t>& play_request) {
  if (actions.empty()) {
    const std::string_view hint = i18n::tr("Record \u25cf a sequence of edits, then play \u25b6 it on any document.");
    ImFont* font = interface_font(InterfaceFont::Proportional);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Dear ImGui takes a wrap width of 0 as no wrapping, so the width is held to at least 1.
    const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 extent = font->CalcTextSizeA(kHintSize, FLT_MAX, wrap, hint.data(), hint.data() + hint.size());
    // AddText reserves no space, so the dummy item claims the hint's measured height and gives the
    // next line an item whose rectangle can be noted.
    ImGui::Dummy(ImVec2(wrap, extent.y));
    note_last_item_rect("qv-action-hint");
    ImGui::GetWindowDrawList()->AddText(font, kHintSize, at, toolkit_colour(c.text_faint), hint.data(),
                                        hint.data() + hint.size(), wrap);
    return;
  }
  // With no vertical spacing the rows and step lines touch, so their heights alone place them. The
  // early return above comes before this push and so needs no pop.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiIO& io = ImGui::GetIO();
  std::string count;
  for (size_t i = 0; i < actions.size(); ++i) {
    RecordedAction& action = actions[i];
    const bool expanded = action.expanded;  // as the frame found it: a click shows the steps from the next
    const bool recording_here = recording && recording->action == i;
    // InvisibleButton asserts on a zero width, which a collapsed panel could otherwise hand it.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // The row's index is its ImGui id, so rows whose actions share a name still get separate
    // buttons.
    ImGui::PushID(static_cast<int>(std::min<size_t>(i, INT32_MAX)));
    const bool clicked = ImGui::InvisibleButton("##action-row", ImVec2(width, kActionRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 b(a.x + width, a.y + kActionRowHeight);
    note_shown_rect(salted("qv-action-row.", i), {a.x, a.y, b.x, b.y});
    const float x0 = a.x, x1 = b.x, cy = a.y + kActionRowHeight / 2;
    // Selection wins over hover, and an empty selection equals no index.
    if (selected == i) dl->AddRectFilled(a, b, toolkit_colour(c.list_selected_fill));
    else if (hovered) dl->AddRectFilled(a, b, toolkit_colour(scale_color(c.item_fill, 0.5f)));
    const uint32_t tri = toolkit_colour(c.text_secondary);
    if (expanded) dl->AddTriangleFilled(ImVec2(x0 + 8, cy - 4), ImVec2(x0 + 16, cy - 4), ImVec2(x0 + 12, cy + 4), tri);
    else dl->AddTriangleFilled(ImVec2(x0 + 8, cy - 4), ImVec2(x0 + 16, cy), ImVec2(x0 + 8, cy + 4), tri);
    paint_icon("play", x0 + kPlayCentre - kPlaySide / 2, cy - kPlaySide / 2, kPlaySide, c.icon_color);
    text_at(dl, kNameSize, ImVec2(x0 + kNameLeft, cy - kNameSize / 2), c.text_primary, action.name);
    const size_t steps = action_step_count(action, recording_here, recorded_so_far);
    count = i18n::tr_plural(i18n::current_language(), steps, "{n} step", "{n} steps");
    // The count is right-aligned by its measured width: in a row ending at x 300, a text 40 wide
    // starts at 300 - 8 - 40 = 252.
    text_at(dl, kCountSize, ImVec2(x1 - kCountRight - text_width(kCountSize, count), cy - kCountSize / 2), c.text_faint,
            count);
    if (recording_here) dl->AddCircleFilled(ImVec2(x1 - kDotRight, cy), kDotRadius, toolkit_colour(kRecordingRed));
    // The button reports a click on release. Its own bounds already limit the left side, so the
    // triangle column needs only the check on its right edge, 20 points in.
    if (clicked) {
      selected = i;
      if (io.MousePos.x < x0 + kTriangleColumn) action.expanded = !action.expanded;
    }
    // The request is made when the second press is released. A third quick click has a count of 3
    // by then, so it does not ask again.
    if (hovered && io.MouseReleased[ImGuiMouseButton_Left] && io.MouseClickedLastCount[ImGuiMouseButton_Left] == 2)
      play_request = i;
    if (!expanded) continue;
    for (size_t j = 0; j < action.steps.size(); ++j) {
      const ImVec2 s = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(width, kActionStepHeight));
      note_shown_rect(salted("qv-action-step.", i, j), {s.x, s.y, s.x + width, s.y + kActionStepHeight});
      text_at(dl, kStepSize, ImVec2(s.x + kNameLeft, s.y + (kActionStepHeight - kStepSize) / 2), c.text_secondary,
              action_step_label(catalogue, action.steps[j].first));
    }
  }
  ImGui::PopStyleVar();
}

// The first steps run within this call, up to the first wait, and not in the next frame.
void play_action(AppState& state, size_t index) {
  if (index >= state.actions.size()) {
    say_status(state.ui, i18n::phrase("no such action"), true);
    return;
  }
  // One playback at a time: a new one ends the one still waiting (its job keeps running).
  ActionPlayback playback;
  // Name and steps are copied, so deleting the action or recording a new one during the playback
  // changes nothing in what is played.
  playback.name = state.actions[index].name;
  playback.steps = state.actions[index].steps;
  // A client's gesture started it: its later steps, run in frames of the window's own, are the client's too.
  playback.client = state.injected_input_frame || state.client_gestures || state.client_commands;
  state.action_playback = std::move(playback);
  (void)advance_action_playback(state);
}

namespace {

// The run's last word, kept as a phrase so that it reads in the language chosen after it.
void end_playback(AppState& state, i18n::Phrase message, bool error) {
  // The reset destroys the playback, so references into it, such as p and id in
  // advance_action_playback, are dead afterwards. That is why its callers there return straight
  // away.
  state.action_playback.reset();
  say_status(state.ui, std::move(message), error);
}

// The number counts from 1. Callers pass p.next after it has moved past the failing step, so the
// step at index 2 is reported as step 3.
void fail_step(AppState& state, size_t number, const std::string& id, std::string_view error) {
  end_playback(state,
               i18n::phrase("Step {number} ({id}) failed: {error}",
                            {{"number", i18n::name_phrase(std::to_string(number))},
                             {"id", i18n::name_phrase(id)},
                             {"error", i18n::name_phrase(error)}}),
               true);
}

// A job can be waiting or running; only when it is found in neither place does the playback take
// it as ended.
bool job_running(const engine::Engine& engine, uint64_t job) {
  if (engine.jobs.pending_job && engine.jobs.pending_job->id == job) return true;
  return std::ranges::any_of(engine.jobs.running_jobs, [&](const engine::Job& j) { return j.id == job; });
}

bool dialog_open(const AppState& state, uint64_t id) {
  return std::ranges::any_of(state.dialogs, [&](const OpenDialog& d) { return d.id == id; });
}

// The files a save step of a playback would replace, each asked about before it runs: for a client's
// playback the ones its path names beneath the write root, as the port resolves it (none when the port
// refuses the path: the step's run says why).
std::vector<std::string> replaced_by_step(const AppState& state, bool client, std::string_view id,
                                          const nlohmann::json& params) {
  if (!client) return engine::replaced_files(state.engine, id, params);
  if (!state.services.automation_admit_method) return {};
  auto resolved = state.services.automation_admit_method(id, params);
  return resolved ? engine::replaced_files(state.engine, id, *resolved) : std::vector<std::string>{};
}

// While a client's playback runs its steps, they are judged as the client's injected gestures are.
class ClientPlayback {
 public:
  // The earlier flag is remembered before it is set. A playback that is not a client's leaves the
  // flag as it found it, even if it is already true.
  ClientPlayback(AppState& state, bool client) : state_(state), was_(state.injected_input_frame) {
    if (client) state.injected_input_frame = true;
  }
  // Restoring in the destructor covers the several returns inside the step loop. Copying is
  // deleted because a copy would restore the flag a second time.
  ~ClientPlayback() { state_.injected_input_frame = was_; }
  ClientPlayback(const ClientPlayback&) = delete;
  ClientPlayback& operator=(const ClientPlayback&) = delete;

 private:
  AppState& state_;
  bool was_;
};

}  // namespace

// Passes two gates before running steps: an open replace question, then a running job. The result
// is true while either holds the playback back, and false when there is none or it has just ended.
bool advance_action_playback(AppState& state) {
  if (!state.action_playback) return false;
  ActionPlayback& p = *state.action_playback;
  // The question is asked before p.next moves on, so the step concerned is p.steps[p.next] and its
  // number is p.next + 1. A dialog that closes without replace_agreed being set counts as a
  // refusal and ends the run.
  if (p.question) {
    if (dialog_open(state, *p.question)) return true;
    p.question.reset();
    if (!p.replace_agreed) {
      end_playback(state,
                   i18n::phrase("Playback stopped at step {number} ({id}): cancelled",
                                {{"number", i18n::name_phrase(std::to_string(p.next + 1))},
                                 {"id", i18n::name_phrase(p.steps[p.next].first)}}),
                   false);
      return false;
    }
  }
  // Here p.next has already passed the step that started the job, so that step is at p.next - 1
  // and its number is p.next itself.
  if (p.job) {
    if (job_running(state.engine, *p.job)) return true;
    const auto& records = state.engine.jobs.job_records;
    const auto record =
        std::find_if(records.begin(), records.end(), [&](const engine::JobRecord& r) { return r.id == *p.job; });
    const std::string& id = p.steps[p.next - 1].first;
    // Only a record saying "failed" or "cancelled" ends the run. A job that left no record, or one
    // with another state, lets the next step go ahead.
    if (record != records.end() && std::string_view(record->state) == "failed") {
      fail_step(state, p.next, id, record->error.value_or(record->message));
      return false;
    }
    if (record != records.end() && std::string_view(record->state) == "cancelled") {
      end_playback(state,
                   i18n::phrase("Playback stopped at step {number} ({id}): cancelled",
                                {{"number", i18n::name_phrase(std::to_string(p.next))}, {"id", i18n::name_phrase(id)}}),
                   false);
      return false;
    }
    p.job.reset();
  }
  // Made after the gates and kept until the function returns, so the flag is set only while steps
  // are prepared and run, not between frames.
  const ClientPlayback judged(state, p.client);
  while (p.next < p.steps.size()) {
    const auto& [id, recorded] = p.steps[p.next];
    // Changes are made to a copy. A step that stops for a question is prepared afresh from its
    // recorded parameters on the later call.
    nlohmann::json params = recorded;
    // A recorded save writes after the document it is played on, and asks before it replaces a file.
    const bool save = edit::is_document_save_command(id);
    // The order matters: the path is settled first, then the files it would replace are looked up,
    // so the question is about the files this run would write.
    if (save) {
      if (const engine::DocumentSlot* slot = engine::active_slot(state.engine))
        params = edit::replayed_save_params(recorded, *slot);
      // A client's save names its file as the client would, beneath the write root.
      if (p.client && params.is_object() && params.contains("path") && params["path"].is_string())
        params["path"] = client_write_path(state, params["path"].get<std::string>());
      // The exchange spends the agreement on this one save; a later save that would replace files
      // asks again. On the call after a yes, this branch sets "overwrite" and skips the question.
      if (std::exchange(p.replace_agreed, false)) {
        if (params.is_object()) params["overwrite"] = true;
      } else if (std::vector<std::string> replaced = replaced_by_step(state, p.client, id, params);
                 !replaced.empty()) {
        const engine::CommandSpec* spec = engine::find_command_spec(state.engine, id);
        // Returning before ++p.next keeps this step the current one, so the same save is taken up
        // again once the dialog closes.
        p.question = open_playback_replace_question(state, id, spec ? spec->label : id, std::move(replaced));
        return true;
      }
    }
    // Moved on before the run, so from here p.next is this step's number counted from 1, as the
    // failure message and the job gate expect.
    ++p.next;
    UiCommandOutcome r;
    if (save && p.client) {
      // A client's save runs as its own command would: its path resolved beneath the write root, and
      // what follows is app.save's (no save event, no image assets beside the file, no recent file).
      const ClientCommands own(state);
      r = run_ui_command(state, id, std::move(params));
    } else if (id == "file.saveAs" && state.hooks.activate_menu) {
      // Save As goes through the window's own save, which also does what follows a save there (the
      // recent files, the save event, the image assets).
      r = state.hooks.activate_menu(state, id, std::move(params));
    } else {
      r = run_ui_command(state, id, std::move(params));
    }
    if (!r) {
      fail_step(state, p.next, id, r.error());
      return false;
    }
    // A step that started a job is waited for: the next one runs once it has ended.
    if (r->is_object() && r->value("pending", false))
      if (const auto job = r->find("job"); job != r->end() && job->is_number_unsigned()) {
        p.job = job->get<uint64_t>();
        return true;
      }
  }
  // An action without steps skips the loop and ends at once with a count of 0.
  const size_t played = p.steps.size();
  end_playback(state, i18n::plural_phrase(played, "Played {n} step", "Played {n} steps"), false);
  return false;
}

void stop_action_playback(AppState& state) {
  if (!state.action_playback) return;
  // Moved out so that the steps outlive the reset and are still there for the message, and so that
  // no playback is active when the cancel request goes out.
  const ActionPlayback p = std::move(*state.action_playback);
  state.action_playback.reset();
  if (p.job) (void)request_job_cancel(state, *p.job);
  // p.next counts the steps already started: waiting on the second step's job reports step 2.
  // Stopped at a question on the very first step, it is 0 and there is no step to name.
  const std::string id = p.next ? p.steps[p.next - 1].first : std::string();
  end_playback(state,
               i18n::phrase("Playback stopped after step {number} ({id})",
                            {{"number", i18n::name_phrase(std::to_string(p.next))}, {"id", i18n::name_phrase(id)}}),
               false);
}

void actions_panel(AppState& state) {
  const size_t log = state.engine.command_log.size();
  // With the recording begun at log position 40 and 43 entries now, 3 are shown. A log no longer
  // than its starting position gives 0 instead of wrapping below zero.
  const size_t so_far = state.action_recording && log > state.action_recording->log_start
                            ? log - state.action_recording->log_start
                            : 0;
  // The list may have shrunk since the last frame, so a stale index is dropped before the list and
  // the bar read it.
  if (state.selected_action && *state.selected_action >= state.actions.size()) state.selected_action.reset();
  std::optional<size_t> play;
  // The button bar stays pinned under the list, the list scrolling in what is left: 4 points of space,
  // the 24-point buttons and the spacing before and after them.
  const float bar = 4 + 24 + 2 * ImGui::GetStyle().ItemSpacing.y;
  const float list = list_height_over_footer(ImGui::GetContentRegionAvail().y, bar);
  if (ImGui::BeginChild("##actions.list", ImVec2(0, list)))
    actions_list(state.actions, state.selected_action, state.action_recording, so_far,
                 action_list_colours(theme_palette()), *state.engine.catalogue, play);
  // EndChild must follow BeginChild even when that returned false and the list was not drawn.
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 4));
  actions_button_bar(state, play);
  // A double click and the play button share this request, and it is served after both have been
  // drawn.
  if (play) play_action(state, *play);
}

// The recording is copied and cleared first, so a second call does nothing and cannot add the same
// steps twice.
void stop_action_recording(AppState& state) {
  if (!state.action_recording) return;
  const ActionRecording r = *state.action_recording;
  state.action_recording.reset();
  if (r.action >= state.actions.size()) return;
  // Reads and undo steps are not edits a replay should repeat.
  static constexpr std::array<std::string_view, 8> kSkipped = {"type.info",      "edit.undo",      "edit.redo",
                                                               "type.fonts",     "command.list",   "document.pixel",
                                                               "session.inspect", "document.inspect"};
  const auto& log = state.engine.command_log;
  RecordedAction& action = state.actions[r.action];
  // The min keeps the start inside a log that has become shorter. With a start of 40 and three new
  // entries, the middle one an undo, two steps are added.
  for (size_t i = std::min(r.log_start, log.size()); i < log.size(); ++i) {
    if (std::find(kSkipped.begin(), kSkipped.end(), log[i].id) != kSkipped.end()) continue;
    action.steps.emplace_back(log[i].id, log[i].params);
    // Raised per step added, so a recording that caught no edits leaves the revision alone.
    ++state.actions_revision;
  }
}

void actions_button_bar(AppState& state, std::optional<size_t>& play_request) {
  const ThemePalette& p = theme_palette();
  // Read once: a click that starts a recording is not seen by a later button of the same frame.
  const bool recording = state.action_recording.has_value();
  // The size before the push is also the new action's index: with 2 actions present, "Action 3"
  // goes to index 2. The log's current size becomes the start, so earlier commands stay out.
  const auto start_new_action = [&] {
    const size_t n = state.actions.size();
    RecordedAction a;
    a.name = "Action " + std::to_string(n + 1);
    a.expanded = true;
    state.actions.push_back(std::move(a));
    state.selected_action = n;
    state.action_recording = ActionRecording{n, state.engine.command_log.size()};
    ++state.actions_revision;
  };
  // Only the horizontal spacing changes; actions_panel works out the bar's height from the style's
  // vertical spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  // Buttons with nothing to act on now are drawn unavailable, saying why, rather than ignoring the click.
  const bool playing = state.action_playback.has_value();
  // An empty reason means the button can be used; any other text draws it unavailable with that
  // text.
  const auto button = [](std::string_view icon, std::string_view tooltip, std::string_view why) {
    return why.empty() ? icon_toggle_button(icon, 24, false, tooltip)
                       : unavailable_icon_button(icon, 24, tooltip, why);
  };
  const std::string_view none_chosen =
      state.selected_action ? std::string_view() : i18n::tr("choose an action in the list first");
  const std::string_view while_recording = recording ? i18n::tr("stop the recording first") : std::string_view();
  const Response stop = button("square", "Stop playing/recording",
                               recording || playing ? std::string_view() : i18n::tr("nothing is playing or recording"));
  note_widget_rect("qv-actions-stop", stop.rect);
  ImGui::SameLine();

  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool record = ImGui::InvisibleButton("##actions-record", ImVec2(24, 24));
  const bool over = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (over) dl->AddRectFilled(at, ImVec2(at.x + 24, at.y + 24), toolkit_colour(p.hover_fill), 3);
  dl->AddCircleFilled(ImVec2(at.x + 12, at.y + 12), 5.5f, toolkit_colour(recording ? kRecordingRed : p.accent));
  if (over) {
    const std::string_view tip = i18n::tr("Begin recording");
    // The text is a string_view, so it is printed with an explicit length, and through a format so
    // that a percent sign in a translation is harmless.
    ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  }
  note_widget_rect("qv-actions-record", {at.x, at.y, at.x + 24, at.y + 24});
  ImGui::SameLine();

  const Response play = button("play", "Play selection", none_chosen);
  note_widget_rect("qv-actions-play", play.rect);
  ImGui::SameLine();
  const Response create = button("plus", "Create new action", while_recording);
  note_widget_rect("qv-actions-new", create.rect);
  ImGui::SameLine();
  // While recording, that reason is shown first, even if no action is chosen either.
  const Response remove = button("trash", "Delete", recording ? while_recording : none_chosen);
  note_widget_rect("qv-actions-delete", remove.rect);
  ImGui::PopStyleVar();

  // Both calls return at once when there is nothing of theirs to stop, so one button serves either
  // case or both together.
  if (stop.clicked) {
    stop_action_recording(state);
    stop_action_playback(state);
  }
  if (record && !recording) start_new_action();
  if (play.clicked && state.selected_action) play_request = state.selected_action;
  if (create.clicked && !recording) start_new_action();
  if (remove.clicked && !recording) {
    // The selection is cleared along with the erase, since the index would then name the next
    // action: removing index 1 of three moves the old index 2 into its place.
    const std::optional<size_t> selected = std::exchange(state.selected_action, std::nullopt);
    if (selected && *selected < state.actions.size()) {
      state.actions.erase(state.actions.begin() + static_cast<std::ptrdiff_t>(*selected));
      ++state.actions_revision;
    }
  }
}

}  // namespace qv::ui
