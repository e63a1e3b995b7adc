// "view.layerMask": shows a layer's mask alone (gray) or over the composite (overlay). The view lives in
// the slot's channel view as its mask target, so while it applies pixel commands edit the mask; it is
// view state, never an undo step, and the commit's normalisation clears it once the layer is no longer
// active or loses its mask.
#include <nlohmann/json.hpp>

#include "commands/channel/channel_commands.hpp"
#include "doc/tree.hpp"
#include "edit/channels/view_edits.hpp"
#include "engine/dispatch.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using engine::Engine;
using nlohmann::json;

namespace {

// Resolves a mode and a layer from the parameters, turns toggles into a definite state by
// comparing them with what is shown now, and writes the outcome to the slot's channel view.
// Switching off only clears the target, while switching on needs a layer with a mask and makes
// that layer active first. The reply is read back from the view state and not copied from the
// request.
constexpr std::string_view kId = "view.layerMask";

// Answers for one layer: a mask view that belongs to a different layer, or that does not currently
// apply, counts as "off".
const char* shown_mode(const engine::DocumentSlot& slot, doc::LayerId id) {
  if (!engine::active_layer_mask_view(slot) || slot.channel_view.mask_target_layer != id) return "off";
  return *slot.channel_view.mask_target == engine::kMaskViewOverlay ? "overlay" : "gray";
}

// Validates everything before changing state, so a bad mode, an unknown layer or a missing mask
// leaves the view as it was.
CommandResult set_layer_mask_view(Engine& engine, const json& params) {
  std::string mode = "toggleGray";
  if (params.is_object())
    if (auto it = params.find("mode"); it != params.end() && !it->is_null()) {
      if (!it->is_string()) return engine::command_error(CommandError::invalid_params(kId, "`mode` must be a string"));
      mode = it->get<std::string>();
    }
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  doc::LayerId id = 0;
  const json* layer = params.is_object() && params.contains("layer") && !params["layer"].is_null() ? &params["layer"] : nullptr;
  if (!layer) {
    if (!slot->active_layer_id)
      return engine::command_error(CommandError::invalid_params(kId, "no layer given and no active layer"));
    id = *slot->active_layer_id;
  } else {
    auto n = engine::json_index(layer);
    if (!n) return engine::command_error(CommandError::invalid_params(kId, "`layer` must be a layer id"));
    id = *n;
  }
  const doc::Layer* found = doc::find_layer(*slot->document, id);
  if (!found) return engine::command_error(CommandError::no_such_layer(id));
  // Taken before any change, as the toggles depend on it.
  const std::string current = shown_mode(*slot, id);
  std::optional<bool> wanted;  // absent: off
  // A toggle switches off only when its own style is showing: "toggleGray" during an overlay
  // changes to gray, and a second one then switches off.
  if (mode == "gray") wanted = engine::kMaskViewGray;
  else if (mode == "overlay") wanted = engine::kMaskViewOverlay;
  else if (mode == "toggleGray") wanted = current == "gray" ? std::nullopt : std::optional(engine::kMaskViewGray);
  else if (mode == "toggleOverlay") wanted = current == "overlay" ? std::nullopt : std::optional(engine::kMaskViewOverlay);
  else if (mode != "off")
    return engine::command_error(CommandError::invalid_params(
        kId, "unknown mode `" + mode + "` (off|gray|overlay|toggleGray|toggleOverlay)"));

  engine::ChannelViewState& view = slot->channel_view;
  if (!wanted) {
    // Tests the stored target and not the shown mode, so a target kept for this layer is cleared
    // even while it does not apply. The view of another layer is left alone.
    if (view.mask_target && view.mask_target_layer == id) {
      view.mask_target.reset();
      edit::view_state_changed(*slot);
    }
    return json{{"layer", id}, {"mode", shown_mode(*slot, id)}};
  }
  // Only switching on requires a mask; "off" has already returned above and is accepted for a
  // layer without one.
  if (!found->mask)
    return engine::command_error(
        CommandError::invalid_params(kId, "layer \"" + found->name + "\" has no layer mask"));
  // The view applies only to the active layer, so activation comes before the target is stored.
  if (slot->active_layer_id != id) {
    if (auto made = engine::make_layer_active(engine, id); !made) return engine::command_error(std::move(made.error()));
    slot = engine::active_slot(engine);
  }
  // Shown, the mask is the edit target, and stays it once the view is switched off again.
  slot->channel_view.mask_edit = true;
  // Repeating the state already stored reports no change.
  if (!(view.mask_target == wanted && view.mask_target_layer == id)) {
    slot->channel_view.mask_target_layer = id;
    slot->channel_view.mask_target = wanted;
    edit::view_state_changed(*slot);
  }
  return json{{"layer", id}, {"mode", shown_mode(*slot, id)}};
}

}  // namespace

// The default mode in the parameter text has to agree with the one set_layer_mask_view starts
// from.
std::vector<engine::CommandSpec> mask_view_command_specs() {
  std::vector<engine::CommandSpec> out;
  out.push_back(engine::CommandSpec{
      "view.layerMask",
      "View Layer Mask",
      {},
      "{\"layer\":id?,\"mode\":\"off\"|\"gray\"|\"overlay\"|\"toggleGray\"|\"toggleOverlay\"=\"toggleGray\"} "
      "(gray: the "
      "mask alone, \u2325-click its thumbnail; overlay: red rubylith over the composite, \u21e7\u2325-click; "
      "view state, "
      "not an undo step; painting while shown, and after until another target is chosen, paints the mask)",
      engine::require_document,
      set_layer_mask_view,
      std::nullopt,
      false});
  return out;
}

}  // namespace qv::commands
