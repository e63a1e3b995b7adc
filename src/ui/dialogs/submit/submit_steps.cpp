/*
 * Ties the commands of one confirmed dialog together with a shared key and a restore point taken
 * at construction. A caller constructs the object before its first command, passes each command
 * through run, and ends with fail after a refusal or with finish after success.
 */
#include "ui/dialogs/submit/submit_steps.hpp"

#include <cstdint>
#include <utility>

#include "engine/engine.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {
// One count for every dialog: a key is never given twice in a session, whichever dialog takes it.
uint64_t submissions = 0;
}  // namespace

DialogSubmitSteps::DialogSubmitSteps(AppState& state, std::string_view name)
    : state_(state), index_(state.engine.active_document) {
  if (const engine::DocumentSlot* slot = engine::active_slot(state.engine))
    before_ = engine::slot_restore_point(*slot);
  key_.assign(name);
  key_ += '.';
  key_ += std::to_string(++submissions);
}

base::expected<nlohmann::json, std::string> DialogSubmitSteps::run(std::string_view id,
                                                                   nlohmann::json params) {
  // Null parameters become an object here; an array or a text would make nlohmann::json throw.
  params["coalesce"] = key_;
  return run_ui_command(state_, id, std::move(params));
}

base::expected<nlohmann::json, std::string> DialogSubmitSteps::fail(std::string error) {
  // The commands may have closed or switched documents, so the noted index is checked before it is
  // used.
  if (before_ && index_ && *index_ < state_.engine.slots.size() && state_.engine.active_document == index_)
    engine::restore_slot(state_.engine.slots[*index_], std::move(*before_));
  before_.reset();
  return base::unexpected(std::move(error));
}

void DialogSubmitSteps::finish(std::string_view label) {
  if (!index_ || *index_ >= state_.engine.slots.size()) return;
  engine::DocumentSlot& slot = state_.engine.slots[*index_];
  if (before_ && slot.revision != before_->revision) slot.history.current_label = std::string(label);
  // Only this dialog's own key is cleared; one left by another command stays.
  if (slot.last_coalesce_key == key_) slot.last_coalesce_key.reset();
}

}  // namespace qv::ui
