/*
 * Holds the helpers that keep messages, mask targets, widget rectangles, job lookups and dialogs
 * consistent inside one shared AppState. Most of the work concerns the status line: a message is
 * stored as text, and where possible together with the phrase it came from, so it can be said
 * again when the interface language changes. Other code may write the status text directly, so a
 * phrase counts only while its remembered text still equals the line. Comparing the line with its
 * settled copy also tells which document a message belongs to when the active document changes.
 */
#include "ui/state/app_state.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "automation/requests.hpp"
#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

// The origin is fixed by the first call, so that call returns about 0 and later ones the
// milliseconds since. The steady clock keeps the value from jumping back when the system time is
// changed.
double ui_clock_ms() {
  static const auto origin = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin).count();
}

namespace {
// One flag per thread: a scope opened on one thread leaves the answer on the others unchanged.
thread_local bool t_lent = false;
}

bool lent_to_this_thread() { return t_lent; }
// Stores the old value while raising the flag, and the destructor puts that value back rather than
// false. Nested scopes therefore work: leaving the inner one keeps the thread marked until the
// outer one ends.
LentStateScope::LentStateScope() : previous_(std::exchange(t_lent, true)) {}
LentStateScope::~LentStateScope() { t_lent = previous_; }

bool layer_mask_targeted(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && engine::active_layer_mask_target(*slot);
}

// At most one of the two mask targets is on after either setter turns one on. Passing false leaves
// the vector flag alone, so the call from set_vector_mask_target does not undo the flag it has
// just raised.
void set_layer_mask_target(AppState& state, bool on) {
  if (engine::DocumentSlot* slot = engine::active_slot(state.engine))
    engine::set_layer_mask_edit_target(*slot, on);
  if (on) state.vector_mask_target = false;
}

void set_vector_mask_target(AppState& state, bool on) {
  state.vector_mask_target = on;
  if (on) set_layer_mask_target(state, false);
}

void add_notice(UiState& ui, std::string title, std::vector<std::string> detail, bool error) {
  ui.notices.push_back(Notice{std::move(title), std::move(detail), ui.next_id++, error});
  // Keeps the newest three: with four notices, end() - 3 is the second one, so only the oldest is
  // erased.
  if (ui.notices.size() > 3) ui.notices.erase(ui.notices.begin(), ui.notices.end() - 3);
}

// Trimming removes notices from the front only, so back() is still the one just added. Its phrase
// is attached there so that restate_status can rebuild the title in another language.
void add_notice(UiState& ui, i18n::Phrase title, std::vector<std::string> detail, bool error) {
  add_notice(ui, i18n::shown(title), std::move(detail), error);
  ui.notices.back().said = std::move(title);
}

// A path with no last component is shown whole, so the name is empty only for an empty path.
std::string path_display_name(std::string_view path) {
  std::string name = automation::last_component(path);
  return name.empty() ? std::string(path) : name;
}

void report_open_failure(AppState& state, std::string_view name, std::string_view error) {
  const std::string logged = "Couldn't open " + std::string(name) + ": " + std::string(error);
  std::fprintf(stderr, "quorvane: file-open: %s\n", logged.c_str());
  // The error is the reader's English message: its words read in the interface's language, the file's
  // name as it is.
  i18n::Phrase said = i18n::phrase("Couldn't open {name}: {error}",
                                   {{"name", i18n::name_phrase(name)}, {"error", i18n::message_phrase(error)}});
  // The status line takes a copy of the phrase and the notice then takes the original by move, so
  // these two calls cannot change places.
  say_status(state.ui, said, true);
  add_notice(state.ui, std::move(said), {}, true);
}

bool key_pressed_this_frame(const AppState& state, Key key) {
  return std::any_of(state.frame_keys.begin(), state.frame_keys.end(),
                     [&](const KeyEvent& k) { return k.pressed && k.key == key; });
}

std::array<uint8_t, 3> canvas_color(const prefs::Interface& prefs, std::string_view screen_mode,
                                    std::array<uint8_t, 3> theme_canvas) {
  // Full screen mode comes before the preference: the surround is black even when a custom colour
  // is set.
  if (screen_mode == "fullScreen") return {0, 0, 0};
  switch (prefs.canvas_color) {
    case prefs::CanvasColor::Default: return theme_canvas;
    case prefs::CanvasColor::Black: return {0, 0, 0};
    case prefs::CanvasColor::DarkGray: return {40, 40, 40};
    case prefs::CanvasColor::MediumGray: return {83, 83, 83};
    case prefs::CanvasColor::LightGray: return {184, 184, 184};
    case prefs::CanvasColor::Custom: return prefs::parse_hex_color(prefs.canvas_custom_color).value_or(
                                         std::array<uint8_t, 3>{160, 160, 160});
  }
  // Reached only when the preference holds a value that none of the cases names.
  return theme_canvas;
}

void mark_widget_rect(AppState& state, std::string_view id, CanvasRect rect) {
  mark_named_rect(state.widget_rects, state.spare_widget_rects, id, rect);
}

// Gives null for a widget with no recorded rectangle, otherwise left, top, right, bottom.
nlohmann::json widget_rect_json(const AppState& state, std::string_view id) {
  const auto it = state.widget_rects.find(id);
  if (it == state.widget_rects.end()) return nullptr;
  const CanvasRect& r = it->second;
  return nlohmann::json::array({r.left, r.top, r.right, r.bottom});
}

void forget_widget_rects(AppState& state, std::string_view prefix) {
  forget_named_rects_if(state.widget_rects, state.spare_widget_rects,
                        [&](const std::string& id) { return id.starts_with(prefix); });
}

void forget_all_widget_rects(AppState& state) {
  forget_named_rects_if(state.widget_rects, state.spare_widget_rects, [](const std::string&) { return true; });
}

// Extracting moves the map node itself into the spares, without freeing it, and mark_widget_rect
// hands those spares on when it records a rectangle. An unknown id changes nothing.
void forget_widget_rect(AppState& state, std::string_view id) {
  if (const auto it = state.widget_rects.find(id); it != state.widget_rects.end())
    state.spare_widget_rects.push_back(state.widget_rects.extract(it));
}

bool request_job_cancel(AppState& state, uint64_t job) {
  const auto& running = state.engine.jobs.running_jobs;
  auto it = std::find_if(running.begin(), running.end(), [&](const engine::Job& j) { return j.id == job; });
  if (it == running.end()) return false;
  // The label is copied before finish_job runs, because the iterator points into the list of
  // running jobs that the call may change.
  const std::string label = it->label.empty() ? it->command : it->label;
  if (!engine::finish_job(state.engine, job)) return false;
  // The engine's job labels are English texts ("Import Brushes"): shown in the interface's language.
  say_status(state.ui, i18n::phrase("Cancelled {label}", {{"label", i18n::phrase(label)}}));
  return true;
}

// Returns the first running job of the active document. The pointer leads into the engine's job
// list, so use it before that list changes.
const engine::Job* active_document_job(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return nullptr;
  for (const engine::Job& j : state.engine.jobs.running_jobs)
    if (j.document == slot->document->id) return &j;
  return nullptr;
}

// Prefers the job the canvas is showing, then one of the active document, then the last in the
// list. A shown job that is no longer running falls through to the next choice.
std::optional<engine::JobRecord> current_job_snapshot(const AppState& state) {
  const auto& running = state.engine.jobs.running_jobs;
  if (running.empty()) return std::nullopt;
  if (state.canvas.showing_job)
    for (const engine::Job& j : running)
      if (j.id == state.canvas.shown_job) return engine::snapshot_job(j);
  if (const engine::Job* j = active_document_job(state)) return engine::snapshot_job(*j);
  return engine::snapshot_job(running.back());
}

void show_tool_hint(AppState& state, std::string_view text, bool error) {
  state.ui.hint_text.assign(text);
  state.ui.hint_tool = state.ui.active_tool;
  state.ui.status_message.assign(text);
  state.ui.status_error = error;
}

// The hint text is copied after say_status has written the line, since drop_stale_tool_hint
// recognises a hint by the two being equal.
void show_tool_hint(AppState& state, i18n::Phrase said, bool error) {
  say_status(state.ui, std::move(said), error);
  state.ui.hint_text = state.ui.status_message;
  state.ui.hint_tool = state.ui.active_tool;
}

// Clears the line only if it still holds the hint and the active tool has changed. If something
// else was said since, just the hint's mark is dropped and the newer message stays.
void drop_stale_tool_hint(UiState& ui) {
  if (!ui.hint_tool) return;
  if (ui.status_message != ui.hint_text) {
    ui.hint_tool.reset();  // the line speaks of something else now
    return;
  }
  if (*ui.hint_tool == ui.active_tool) return;
  ui.status_message.clear();
  ui.status_error = false;
  ui.hint_tool.reset();
}

// Must run before a line is attributed to a document, as status_document is brought up to date
// here. Document id 0 stands for no active document, and no line is kept for it.
void follow_active_document_status(AppState& state) {
  UiState& ui = state.ui;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const uint64_t active = slot && slot->document ? slot->document->id : 0;
  if (active != ui.status_document) {
    // A line that differs from the settled one was said together with the switch and belongs to
    // the new document. Say document 1 settled on "Saved" and 2 becomes active: if the line still
    // reads "Saved", it is stored under 1 and 2 gets its own line back or an empty one; if it
    // already reads "Opened", that stays for 2 and the settled "Saved" is stored under 1.
    const bool said_with_change =
        ui.status_message != ui.status_settled.message || ui.status_error != ui.status_settled.error;
    // What the document that was shown said last: the line now, or the one before this change's.
    StatusLine kept = said_with_change ? std::move(ui.status_settled) : current_status_line(ui);
    if (ui.status_document != 0 && !kept.message.empty())
      ui.document_status[ui.status_document] = std::move(kept);
    else
      ui.document_status.erase(ui.status_document);
    const auto own = ui.document_status.find(active);
    if (!said_with_change) {
      ui.status_message.clear();
      ui.status_error = false;
      if (own != ui.document_status.end()) {
        // The source takes a copy of the text here, before the next statement moves that text into
        // the line.
        if (own->second.said) ui.status_source = StatusSource{std::move(*own->second.said), own->second.message};
        ui.status_message = std::move(own->second.message);
        ui.status_error = own->second.error;
      }
    }
    // The stored line is used up either way: it was just put back, or a message said with the
    // switch has replaced it.
    if (own != ui.document_status.end()) ui.document_status.erase(own);
    ui.status_document = active;
  }
  if (ui.status_settled.message != ui.status_message) ui.status_settled = current_status_line(ui);
  // Copied separately because the line above renews the settled copy only when the text differs,
  // and the error flag can change under the same text.
  ui.status_settled.error = ui.status_error;
  // A closed document's line goes with it.
  std::erase_if(ui.document_status, [&](const auto& entry) {
    return std::none_of(state.engine.slots.begin(), state.engine.slots.end(), [&](const engine::DocumentSlot& s) {
      return s.document && s.document->id == entry.first;
    });
  });
}

namespace {

// Following first settles which document is shown, so the comparison below uses the current one.
// Document 0 means the shown document. A line for another document is only stored, and appears
// when that document becomes active.
void set_document_line(AppState& state, uint64_t document, StatusLine line) {
  follow_active_document_status(state);
  UiState& ui = state.ui;
  if (document == 0 || document == ui.status_document) {
    ui.status_message = line.message;
    ui.status_error = line.error;
    if (line.said) ui.status_source = StatusSource{*line.said, line.message};
    // Said of this document by name: settled as its own, whatever document is shown next.
    ui.status_settled = std::move(line);
    return;
  }
  ui.document_status[document] = std::move(line);
}

}  // namespace

void set_document_status(AppState& state, uint64_t document, std::string text, bool error) {
  set_document_line(state, document, StatusLine{std::move(text), error, std::nullopt});
}

void set_document_status(AppState& state, uint64_t document, i18n::Phrase said, bool error) {
  std::string text = i18n::shown(said);
  set_document_line(state, document, StatusLine{std::move(text), error, std::move(said)});
}

// The shown text is remembered beside the phrase. Once other code overwrites the status message
// the two differ, and the phrase is no longer taken for the line's source.
void say_status(UiState& ui, i18n::Phrase said, bool error) {
  ui.status_message = i18n::shown(said);
  ui.status_error = error;
  ui.status_source = StatusSource{std::move(said), ui.status_message};
}

StatusLine current_status_line(const UiState& ui) {
  StatusLine line{ui.status_message, ui.status_error, std::nullopt};
  if (ui.status_source && ui.status_source->text == ui.status_message && !ui.status_message.empty())
    line.said = ui.status_source->phrase;
  return line;
}

// Says the kept phrases again in the current language. The settled line and the hint are compared
// with the old text, so both must be updated before status_message is replaced.
void restate_status(UiState& ui) {
  if (ui.status_source && ui.status_source->text == ui.status_message && !ui.status_message.empty()) {
    std::string now = i18n::shown(ui.status_source->phrase);
    // The settled line and a tool's hint that are this very message follow it, so that neither reads
    // as something said since.
    if (ui.status_settled.message == ui.status_message) ui.status_settled.message = now;
    if (ui.hint_tool && ui.hint_text == ui.status_message) ui.hint_text = now;
    ui.status_source->text = now;
    ui.status_message = std::move(now);
  } else {
    ui.status_source.reset();
  }
  if (ui.status_settled.said) ui.status_settled.message = i18n::shown(*ui.status_settled.said);
  for (auto& [document, line] : ui.document_status)
    if (line.said) line.message = i18n::shown(*line.said);
  for (Notice& n : ui.notices)
    if (n.said) n.title = i18n::shown(*n.said);
}

std::string keep_said(UiState& ui, i18n::Phrase said) {
  // A handful is plenty: the dialogs open at once each show one or two.
  constexpr size_t kKept = 16;
  std::string text = i18n::shown(said);
  // A text said again is removed and added at the back, so it occurs once and counts as recent.
  // When 16 others are already kept, the front entry, the oldest, makes room.
  std::erase_if(ui.dialog_said, [&](const StatusSource& k) { return k.text == text; });
  if (ui.dialog_said.size() >= kKept) ui.dialog_said.erase(ui.dialog_said.begin());
  ui.dialog_said.push_back({std::move(said), text});
  return text;
}

std::string keep_said_refusal(UiState& ui, std::string text) {
  // Said already in the current language through its own phrase: that phrase says it again.
  if (std::ranges::any_of(ui.dialog_said, [&](const StatusSource& k) { return k.text == text; })) return text;
  return keep_said(ui, i18n::message_phrase(text));
}

// Finds texts in open dialogs by exact match with the last shown wording, so k.text is renewed
// only after the dialogs and the status line were compared. The status line is touched only when
// no source is set; restate_status drops a stale source, so it belongs before this call.
void restate_dialog_texts(AppState& state) {
  static constexpr std::array<std::string_view, 2> kShown{"__error", "message"};
  for (StatusSource& k : state.ui.dialog_said) {
    std::string now = i18n::shown(k.phrase);
    for (OpenDialog& d : state.dialogs) {
      if (!d.fields.is_object()) continue;
      for (const std::string_view key : kShown)
        if (const auto it = d.fields.find(key); it != d.fields.end() && it->is_string() && *it == k.text) *it = now;
    }
    // A refusal that reached the status line as plain text (a command's error) follows it there too.
    if (!state.ui.status_source && state.ui.status_message == k.text) state.ui.status_message = now;
    k.text = std::move(now);
  }
}

void show_command_failure(AppState& state, std::string text) {
  // This exact text marks a command that was called off, which leaves the current line as it is.
  if (text == "cancelled") return;
  state.ui.status_message = std::move(text);
  state.ui.status_error = true;
}

uint64_t push_dialog(AppState& s, DialogKind kind, nlohmann::json fields) {
  OpenDialog d;
  d.id = s.next_dialog_id++;
  d.kind = kind;
  // Anything but an object becomes an empty one, so later key lookups have an object to work on.
  // The target is bound afterwards because it works on these stored fields.
  d.fields = fields.is_object() ? std::move(fields) : nlohmann::json::object();
  // What the dialog was opened on is what its preview and OK act on, whatever is activated meanwhile.
  if (kind == DialogKind::Command || kind == DialogKind::LayerStyle) bind_dialog_target(s.engine, d.fields);
  s.dialogs.push_back(std::move(d));
  return s.dialogs.back().id;
}

namespace {

// The presence of this key, not its value, marks a dialog as the playback question.
constexpr std::string_view kPlaybackQuestion = "__playbackQuestion";

}  // namespace

uint64_t open_playback_replace_question(AppState& s, std::string_view command, std::string_view label,
                                        std::vector<std::string> replaced) {
  nlohmann::json fields = {{"__command", command},
                           {"__label", label},
                           {"__form", true},
                           {"__choices", nlohmann::json::object()},
                           {std::string(kBatchReplace), std::move(replaced)},
                           {std::string(kPlaybackQuestion), true}};
  return push_dialog(s, DialogKind::Command, std::move(fields));
}

bool is_playback_replace_question(const nlohmann::json& fields) {
  return fields.is_object() && fields.contains(kPlaybackQuestion);
}

// Closes the dialog first, then records the agreement only if the current playback is waiting on
// this very dialog. An answer to an older question leaves the playback untouched, though the
// returned value is the same.
nlohmann::json answer_playback_replace_question(AppState& s, uint64_t dialog) {
  std::erase_if(s.dialogs, [&](const OpenDialog& d) { return d.id == dialog; });
  if (s.action_playback && s.action_playback->question == dialog) s.action_playback->replace_agreed = true;
  return nlohmann::json{{"replace", true}};
}

}  // namespace qv::ui
