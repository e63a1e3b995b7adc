// Choosing another tool under a canvas session applies the session first: the two ways the canvas could
// answer (the session's overlay and handles, the new tool's gestures) never both stand.
#include "ui/tools/tool_change.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "algo/puppet_solver.hpp"
#include "engine/dispatch.hpp"
#include "ui/canvas/gestures/magnetic_lasso.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/free_transform.hpp"
#include "ui/tools/perspective.hpp"
#include "ui/tools/puppet.hpp"

namespace qv::ui {

void apply_session_for_tool_change(AppState& state) {
  const uint8_t chosen = state.ui.active_tool;
  const uint8_t before = std::exchange(state.tool_under_sessions, chosen);
  if (chosen == before) return;
  const auto keep_tool = [&] { state.ui.active_tool = state.tool_under_sessions = before; };
  if (state.transform_edit && !commit_transform(state)) return keep_tool();
  if (state.modal_sessions.perspective && !commit_perspective_warp(state)) return keep_tool();
  if (state.modal_sessions.puppet && !commit_puppet_warp(state)) return keep_tool();
  // A box the crop refuses stays for the person to mend, with the Crop tool.
  if (const auto box = state.canvas.tools.pending_crop; box && before == static_cast<uint8_t>(Tool::Crop))
    if (!commit_crop(state)) {
      state.canvas.tools.pending_crop = box;
      return keep_tool();
    }
  // An outline half drawn with a lasso becomes the selection, as Return would close it, rather than
  // staying on the canvas under another tool or going unasked.
  if (before == static_cast<uint8_t>(Tool::PolygonLasso) && !state.canvas.tools.polygon.empty())
    close_polygon_lasso(state, {});
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (const auto& lasso = state.canvas.tools.magnetic; lasso && slot && slot->document &&
                                                       slot->document->id == lasso->document_id)
    magnetic_lasso_commit(state);
}

std::optional<base::expected<nlohmann::json, std::string>> warp_session_before_command(AppState& state,
                                                                                         std::string_view id) {
  const bool puppet = state.modal_sessions.puppet.has_value();
  if (!puppet && !state.modal_sessions.perspective) return std::nullopt;
  if (id == "edit.puppetWarp" || id == "layer.smartObjects.puppetWarp" || id == "edit.perspectiveWarp" ||
      id == "layer.smartObjects.perspectiveWarp")
    return std::nullopt;
  if (id == "edit.undo") {
    const bool edited = puppet ? !algo::puppet_pins_at_rest(state.modal_sessions.puppet->pins)
                               : perspective_warp_edited(*state.modal_sessions.perspective);
    (void)(puppet ? cancel_puppet_warp(state) : cancel_perspective_warp(state));
    if (edited) return nlohmann::json(true);
    return std::nullopt;
  }
  if (id.starts_with("tools.") || id.starts_with("view.") || id.starts_with("window.") || id.starts_with("help."))
    return std::nullopt;
  const engine::CommandSpec* spec = engine::find_command_spec(state.engine, id);
  if (!spec || !spec->changes_document) return std::nullopt;
  if (auto applied = puppet ? commit_puppet_warp(state) : commit_perspective_warp(state); !applied)
    return base::unexpected(std::move(applied.error()));
  return std::nullopt;
}

}  // namespace qv::ui
