/*
 * Builds, draws and settles the prompts that ask how a newly opened document's colour profile
 * should be treated. A report becomes a field map on the dialog stack, and that map is the
 * prompt's whole state: each frame the drawing reads "action" from it and writes a clicked choice
 * back. "applied" keeps the treatment already in force, so submitting can tell a real change from
 * none. Only a changed choice runs a command; otherwise the slot's as_opened state is simply
 * released. Prompts refer to their document by id, not by pointer or index, and look it up again
 * whenever it is needed.
 */
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"

#include <imgui.h>

#include "edit/documents/open.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/focus_walk.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr const char* kTitle = "Embedded Profile Mismatch";

// A missing or non-text entry reads as "?", so the message can be built from an incomplete report.
std::string report_name(const json& report, const char* key) {
  auto it = report.find(key);
  return it != report.end() && it->is_string() ? it->get<std::string>() : std::string("?");
}

// The fallback is "preserve" for every key. If "action" and "applied" are both absent they
// therefore compare equal, and submitting counts as no change.
std::string string_field(const json& fields, const char* key) {
  auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string("preserve");
}

// The slot the prompt asks about; null when it has been closed.
engine::DocumentSlot* prompt_slot(AppState& state, const json& fields) {
  // Only an unsigned number is accepted as the id; a signed or textual one gives null, just like a
  // closed document.
  auto id = fields.find("__document");
  if (id == fields.end() || !id->is_number_unsigned()) return nullptr;
  for (engine::DocumentSlot& slot : state.engine.slots)
    if (slot.document->id == id->get<uint64_t>()) return &slot;
  return nullptr;
}

// The policy's treatment stays: the file's own state is not needed any more.
void keep_policy_result(AppState& state, const json& fields) {
  // Does nothing when the document has been closed, so a late Cancel or an unchanged OK needs no
  // check of its own.
  if (engine::DocumentSlot* slot = prompt_slot(state, fields)) slot->as_opened.reset();
}

CanvasRect item_canvas_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return CanvasRect{a.x, a.y, b.x, b.y};
}

}  // namespace

json profile_prompt_fields(const json& report) {
  // (find answers nothing on a value that is not an object, so every name reads as "?" then.)
  const bool missing = report.is_object() && report.contains("missing");
  const std::string done = report_name(report, "action");
  // The report speaks in past tense, the choices in commands: "converted" becomes "convert",
  // "discarded" becomes "discard", and anything else, including the "?" of a missing action,
  // becomes "preserve".
  const char* action = done == "converted" ? "convert" : done == "discarded" ? "discard" : "preserve";
  std::string message =
      missing ? "The document does not have an embedded colour profile. Working space: " +
                    report_name(report, "working") + "."
              : "The document has an embedded colour profile that does not match the working space.\nEmbedded: " +
                    report_name(report, "embedded") + "\nWorking: " + report_name(report, "working");
  // "action" and "applied" start out equal. The drawing changes only "action", so a later
  // difference between them means the user picked another treatment.
  return json{{"message", std::move(message)}, {"action", action}, {"applied", action}, {"missing", missing}};
}

uint64_t open_profile_prompt(AppState& state, const json& report, uint64_t document) {
  // "__prefsui" set to "mismatch" is the mark is_profile_prompt looks for; without it the dialog
  // would not be drawn or recognised here.
  json fields = {{"__prefsui", "mismatch"}, {"__label", std::string(i18n::tr(kTitle))}, {"__document", document}};
  json shown = profile_prompt_fields(report);
  for (auto& [key, value] : shown.items()) fields[key] = std::move(value);
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

// The values are stored as "action" and sent to the command unchanged, so they must match the
// names profile_prompt_fields produces. "preserve" is offered in both lists.
std::vector<std::pair<std::string, std::string>> profile_prompt_choices(bool missing) {
  if (missing) return {{"preserve", "Leave as is (don't color manage)"}, {"assignWorking", "Assign working space"}};
  return {{"preserve", "Use the embedded profile (instead of the working space)"},
          {"convert", "Convert document's colors to the working space"},
          {"discard", "Discard the embedded profile (don't color manage)"}};
}

bool is_profile_prompt(const OpenDialog& dialog) {
  if (dialog.kind != DialogKind::Command || !dialog.fields.is_object()) return false;
  auto it = dialog.fields.find("__prefsui");
  return it != dialog.fields.end() && it->is_string() && it->get_ref<const std::string&>() == "mismatch";
}

base::expected<json, std::string> submit_profile_prompt(AppState& state, const json& fields) {
  const std::string action = string_field(fields, "action");
  // Comes before the lookup of the document, so an unchanged answer succeeds even when the
  // document has been closed.
  if (action == string_field(fields, "applied")) {
    keep_policy_result(state, fields);
    return json{{"action", action}};
  }
  if (fields.contains("__document")) {
    const engine::DocumentSlot* slot = prompt_slot(state, fields);
    if (!slot) return base::unexpected(std::string("the document is no longer open"));
    // The slots are contiguous, so the pointer difference is the slot's index. It is set before
    // the command runs, because the command is given the action but no document. Fields without
    // "__document" leave the active document as it is.
    state.engine.active_document = size_t(slot - state.engine.slots.data());
  }
  return run_ui_command(state, "color.profileMismatch", json{{"action", action}});
}

std::optional<ProfilePromptLayout> draw_profile_prompts(AppState& state, bool escape) {
  std::optional<ProfilePromptLayout> top;
  std::optional<uint64_t> confirm, cancel;
  for (OpenDialog& d : state.dialogs) {
    if (!is_profile_prompt(d)) continue;
    ProfilePromptLayout layout;
    layout.dialog = d.id;
    bool open = true;
    // The part after "###" alone forms the window's identity, so a translated title does not alter
    // it and two prompts with the same title stay apart, as "###profilePrompt.7" and
    // "###profilePrompt.8".
    if (begin_dialog_window(std::string(i18n::tr(dialog_title(d))) + "###profilePrompt." + std::to_string(d.id), 480, &open)) {
      // Tab walks the choices and the buttons of the prompt in front; Space picks or presses the ringed one.
      focus_walk_begin(window_walk_keys(state.frame_keys, top_modal(state) == ModalMark{ModalKind::Dialog, d.id}));
      const auto message = d.fields.find("message");
      if (message != d.fields.end() && message->is_string()) ImGui::TextWrapped("%s", message->get_ref<const std::string&>().c_str());
      ImGui::Spacing();
      const auto missing = d.fields.find("missing");
      const bool untagged = missing != d.fields.end() && missing->is_boolean() && missing->get<bool>();
      const std::string chosen = string_field(d.fields, "action");
      for (const auto& [value, label] : profile_prompt_choices(untagged)) {
        if (ImGui::RadioButton((std::string(i18n::tr(label)) + "###" + value).c_str(), chosen == value))
          d.fields["action"] = value;
        // item_canvas_rect reads the item drawn last, so each rectangle must be taken before the
        // next widget is drawn.
        layout.choices.emplace_back(value, item_canvas_rect());
      }
      ImGui::Spacing();
      // Return presses the button the ring is on, as Space does.
      const bool ok = ImGui::Button((std::string(i18n::tr("OK")) + "###ok").c_str());
      // The ring is asked about first, so that call is made every frame and is not skipped when
      // the button was clicked.
      if (ringed_item_takes_enter() || ok) confirm = d.id;
      layout.ok = item_canvas_rect();
      ImGui::SameLine();
      const bool cancelled = ImGui::Button((std::string(i18n::tr("Cancel")) + "###cancel").c_str());
      if (ringed_item_takes_enter() || cancelled) cancel = d.id;
      layout.cancel = item_canvas_rect();
      (void)focus_walk_end();
    }
    // End is called even when the begin returned false and the contents were skipped, as Dear
    // ImGui requires.
    ImGui::End();
    if (!open) cancel = d.id;
    top = std::move(layout);
  }
  // Escape reaches only the last prompt drawn, and gives way to a button or a closed window
  // answered in the same frame.
  if (escape && top && !cancel && !confirm) cancel = top->dialog;
  // Runs before settle_dialogs, while the cancelled prompt's fields can still be found on the
  // stack.
  if (cancel)
    for (const OpenDialog& d : state.dialogs)
      if (d.id == *cancel) keep_policy_result(state, d.fields);
  settle_dialogs(state, confirm, cancel);
  return top;
}

}  // namespace qv::ui
