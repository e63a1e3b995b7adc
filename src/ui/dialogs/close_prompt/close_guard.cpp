#include "ui/dialogs/close_prompt/close_guard.hpp"

#include <algorithm>

#include "ui/canvas/central.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

bool guarded(std::string_view id) {
  return id == "file.exit" || id == "file.close" || id == "file.revert" || id == "file.closeAll" ||
         id == "file.closeOthers";
}

// The unsaved documents the command would close or revert, by id.
std::vector<uint64_t> affected_unsaved(const engine::Engine& e, std::string_view id) {
  std::vector<uint64_t> ids;
  const bool has_active = e.active_document && *e.active_document < e.slots.size();
  const size_t active = has_active ? *e.active_document : 0;
  for (size_t i = 0; i < e.slots.size(); ++i) {
    const bool hit = id == "file.exit" || id == "file.closeAll" ? true
                     : id == "file.closeOthers"                ? has_active && i != active
                                                               : has_active && i == active;
    if (hit && e.slots[i].modified() && e.slots[i].document) ids.push_back(e.slots[i].document->id);
  }
  return ids;
}

std::optional<size_t> slot_of(const engine::Engine& e, uint64_t document) {
  for (size_t i = 0; i < e.slots.size(); ++i)
    if (e.slots[i].document && e.slots[i].document->id == document) return i;
  return std::nullopt;
}

void show_error(UiState& ui, std::string text) {
  ui.status_message = std::move(text);
  ui.status_error = true;
}

}  // namespace

bool intercept_close_command(AppState& state, std::string_view id, const json& params) {
  if (!guarded(id) || state.close_confirmed) return false;
  std::vector<uint64_t> docs = affected_unsaved(state.engine, id);
  if (docs.empty()) return false;
  state.pending_close = PendingClose{std::string(id), params, std::move(docs)};
  return true;
}

bool window_close_requested(AppState& state) {
  if (state.close_confirmed || !intercept_close_command(state, "file.exit", json::object())) return true;
  return false;
}

void resolve_pending_close(AppState& state, CloseChoice choice) {
  if (!state.pending_close) return;
  PendingClose pending = std::move(*state.pending_close);
  state.pending_close.reset();
  if (choice == CloseChoice::Cancel) return;
  engine::Engine& e = state.engine;
  if (choice == CloseChoice::Save) {
    const std::optional<size_t> was_active = e.active_document;
    for (uint64_t doc : pending.documents) {
      const std::optional<size_t> slot = slot_of(e, doc);
      if (!slot || !e.slots[*slot].modified()) continue;
      e.active_document = *slot;
      // The same route as a menu save: an automation frame's write check applies to it too.
      CommandAnswer saved = state.hooks.activate_menu(state, "file.save", json::object());
      const std::optional<size_t> now = slot_of(e, doc);
      if (!saved || (now && e.slots[*now].modified())) {
        show_error(state.ui, saved ? "the document was not saved: nothing was closed" : std::move(saved.error()));
        return;
      }
    }
    if (was_active && *was_active < e.slots.size()) e.active_document = was_active;
  }
  // The user has decided for these documents: the command runs without asking again.
  const bool exit = pending.command == "file.exit";
  if (exit) state.close_confirmed = true;
  CommandAnswer ran = state.hooks.run_menu(state, pending.command, std::move(pending.params));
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

}  // namespace qv::ui
