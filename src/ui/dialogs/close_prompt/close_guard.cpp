#include "ui/dialogs/close_prompt/close_guard.hpp"

#include <algorithm>

#include "i18n/i18n.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

bool guarded(std::string_view id) {
  return id == "file.exit" || id == "file.close" || id == "file.revert" || id == "file.closeAll" ||
         id == "file.closeOthers";
}

// The document a command names: "document" as an index of an open one, else the active one.
std::optional<size_t> target_of(const engine::Engine& e, const json& params) {
  if (params.is_object())
    if (auto it = params.find("document"); it != params.end() && it->is_number_integer() && *it >= 0)
      return it->get<uint64_t>() < e.slots.size() ? std::optional<size_t>(it->get<uint64_t>()) : std::nullopt;
  if (e.active_document && *e.active_document < e.slots.size()) return *e.active_document;
  return std::nullopt;
}

// The unsaved documents the command would close or revert, by id, in the documents' order.
std::vector<uint64_t> affected_unsaved(const engine::Engine& e, std::string_view id,
                                       std::optional<size_t> target) {
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < e.slots.size(); ++i) {
    const bool hit = id == "file.exit" || id == "file.closeAll" ? true
                     : id == "file.closeOthers"                 ? !target || i != *target
                                                                : target && i == *target;
    if (hit && e.slots[i].modified() && e.slots[i].document) ids.push_back(e.slots[i].document->id);
  }
  return ids;
}

std::optional<size_t> slot_of(const engine::Engine& e, uint64_t document) {
  for (size_t i = 0; i < e.slots.size(); ++i)
    if (e.slots[i].document && e.slots[i].document->id == document) return i;
  return std::nullopt;
}

void show_error(UiState& ui, i18n::Phrase text) { say_status(ui, std::move(text), true); }
// An engine error: its English words, which the status bar shows translated.
void show_error(UiState& ui, std::string text) {
  ui.status_message = std::move(text);
  ui.status_error = true;
}

}  // namespace

bool intercept_close_command(AppState& state, std::string_view id, const json& params) {
  if (!guarded(id) || state.close_confirmed) return false;
  const std::optional<size_t> target = target_of(state.engine, params);
  std::vector<uint64_t> docs = affected_unsaved(state.engine, id, target);
  if (docs.empty()) return false;
  if (state.pending_close && state.pending_close->command != id && !(id == "file.exit")) {
    // One question at a time: the prompt on screen is answered first.
    show_error(state.ui, i18n::phrase("Answer the unsaved-changes prompt first"));
    return true;
  }
  // Quitting takes over from a close being asked about; the same command again changes nothing.
  if (state.pending_close && state.pending_close->command == id) return true;
  std::optional<uint64_t> target_id;
  if (target && state.engine.slots[*target].document) target_id = state.engine.slots[*target].document->id;
  state.pending_close = PendingClose{std::string(id), params, std::move(docs), target_id};
  return true;
}

bool window_close_requested(AppState& state) {
  if (state.close_confirmed || !intercept_close_command(state, "file.exit", json::object())) return true;
  return false;
}

namespace {

// The document asked about is settled: the question about the next one opens as the first did, with
// the keys on its emphasised button, so the Space that discarded one document does not discard the next.
void settle_first_document(PendingClose& pending) {
  pending.documents.erase(pending.documents.begin());
  pending.button_focus = PendingClose{}.button_focus;
}

}  // namespace

std::optional<size_t> pending_close_document(AppState& state) {
  while (state.pending_close) {
    std::vector<uint64_t>& docs = state.pending_close->documents;
    if (docs.empty()) {
      run_settled_close(state);
      return std::nullopt;
    }
    // A document closed or saved meanwhile (the Save dialog's answer among them) needs no question.
    const std::optional<size_t> slot = slot_of(state.engine, docs.front());
    if (slot && state.engine.slots[*slot].modified()) return slot;
    settle_first_document(*state.pending_close);
  }
  return std::nullopt;
}

void resolve_pending_close(AppState& state, CloseChoice choice) {
  if (!state.pending_close) return;
  if (choice == CloseChoice::Cancel) {
    state.pending_close.reset();
    return;
  }
  const std::optional<size_t> slot = pending_close_document(state);
  if (!slot) return;
  engine::Engine& e = state.engine;
  if (choice == CloseChoice::Save) {
    const uint64_t doc = state.pending_close->documents.front();
    e.active_document = *slot;
    // The same route as a menu save: an automation frame's write check applies to it too.
    CommandAnswer saved = state.hooks.activate_menu(state, "file.save", json::object());
    if (!saved) {
      // A save the user cancelled asks again in silence; a failed one says why. Either way this
      // document is asked about again.
      if (saved.error() != "cancelled")
        show_error(state.ui, i18n::phrase("Couldn't save: {error}", {{"error", i18n::message_phrase(saved.error())}}));
      return;
    }
    // The Save dialog took the question: the prompt waits until it is answered, then moves on if the
    // document was saved.
    const std::optional<size_t> now = slot_of(e, doc);
    if (now && e.slots[*now].modified()) return;
  }
  settle_first_document(*state.pending_close);
  (void)pending_close_document(state);
}

void run_settled_close(AppState& state) {
  if (!state.pending_close) return;
  PendingClose pending = std::move(*state.pending_close);
  state.pending_close.reset();
  engine::Engine& e = state.engine;
  json params = std::move(pending.params);
  if (pending.target && pending.command != "file.exit" && pending.command != "file.closeAll") {
    // The command acts on the document it was asked for, wherever that stands now; gone, nothing runs.
    const std::optional<size_t> slot = slot_of(e, *pending.target);
    if (!slot) return;
    params = json{{"document", *slot}};
  }
  // The user has decided for these documents: the command runs without asking again.
  const bool exit = pending.command == "file.exit";
  if (exit) state.close_confirmed = true;
  CommandAnswer ran = state.hooks.run_menu(state, pending.command, std::move(params));
  if (!ran) {
    if (exit) state.close_confirmed = false;
    show_error(state.ui, std::move(ran.error()));
  }
}

std::vector<std::string> pending_close_names(const AppState& state) {
  std::vector<std::string> names;
  if (!state.pending_close) return names;
  for (uint64_t doc : state.pending_close->documents)
    if (auto slot = slot_of(state.engine, doc)) names.push_back(document_shown_name(state.engine.slots[*slot]));
  return names;
}

std::string pending_close_question(const AppState& state, std::string_view name) {
  if (!state.pending_close) return {};
  const std::string& command = state.pending_close->command;
  const std::string_view text =
      command == "file.revert"
          ? "Revert \u201c{name}\u201d to the last saved version? Your changes will be lost."
      : command == "file.exit"
          ? "Do you want to save the changes you made to \u201c{name}\u201d before quitting?"
          : "Do you want to save the changes you made to \u201c{name}\u201d before closing?";
  return i18n::tr_format(text, {{"name", std::string(name)}});
}

}  // namespace qv::ui
