// Frame from Layers: the selected layers grouped, the group masked to the rectangle of its content, as
// one undo step.
#include "commands/edit/registrar.hpp"

#include <array>
#include <utility>
#include <variant>

#include "doc/tree.hpp"
#include "edit/smart/convert.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/params.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Takes the grouping step back without leaving it to redo.
CommandResult undo_grouping(Engine& engine, CommandError error) {
  // The undo restores the document, but the undone grouping could still be redone into a bare
  // group without its mask, so the redo list is emptied. The original error is passed on, so the
  // caller learns why framing failed.
  undo(engine);
  if (DocumentSlot* slot = active_slot(engine)) slot->history.redo.clear();
  return command_error(std::move(error));
}

// Works in two steps: the existing grouping command runs first, then a second edit adds the mask.
// Failures after the grouping go through undo_grouping while a document is active, so a
// half-finished frame is not left behind.
CommandResult frame_from_layers(Engine& engine, const json& params) {
  // Only the name is handed on; other parameters do not reach the grouping command.
  json group_params = json::object();
  if (params.is_object())
    if (auto it = params.find("name"); it != params.end()) group_params["name"] = *it;
  auto grouped = execute_command_and_wait(engine, "layer.new.groupFromLayers", std::move(group_params));
  if (!grouped) return grouped;

  const json* value = std::get_if<json>(&*grouped);
  // The new group is known only through the "layer" id in the reply, so each level of that reply
  // is checked before it is read.
  const json* layer_value = value && value->is_object() && value->contains("layer") ? &(*value)["layer"] : nullptr;
  const std::optional<uint64_t> id = json_index(layer_value);
  if (!id) return undo_grouping(engine, CommandError::failed("grouping did not return a layer"));
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* group = doc::find_layer(*slot->document, *id);
  if (!group) return undo_grouping(engine, CommandError::no_such_layer(*id));

  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  geom::Rect frame = edit::layer_kind_bounds(*group, canvas);
  // A group without content bounds is framed to the canvas instead.
  if (frame.empty()) frame = canvas;

  auto committed = commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // Looked up again by id, because the edit must change the document it is handed and not the
    // one read above.
    doc::Layer* g = doc::find_layer(d, *id);
    if (!g) return base::unexpected(CommandError::no_such_layer(*id));
    // Starts from a mask that hides everything and then opens the frame rectangle at full value
    // 1.0, so only the inside shows.
    doc::Mask mask = doc::new_hide_all_mask();
    if (!frame.empty()) {
      constexpr std::array<float, 1> kShow{1.0f};
      if (!raster::fill_region(mask.surface, frame, kShow))
        return base::unexpected(CommandError::failed("the frame could not be drawn"));
      raster::drop_default_tiles(mask.surface);
    }
    g->mask = std::move(mask);
    // Corners become position and size: a frame from (10, 20) to (110, 70) is reported as [10, 20,
    // 100, 50].
    const json result{{"frame", json::array({frame.x0, frame.y0, std::max(0, frame.x1 - frame.x0),
                                             std::max(0, frame.y1 - frame.y0)})},
                      {"layer", *id}};
    return edit_result("Frame from Layers", std::nullopt, result);
  });
  if (!committed) return undo_grouping(engine, std::move(committed.error()));
  // The grouped but unmasked state is no step of its own: one undo goes back to before the grouping.
  pop_last_history_state(active_slot(engine)->history);
  return committed;
}

}  // namespace

std::vector<CommandSpec> frame_command_specs() {
  std::vector<CommandSpec> out;
  // Needs a layer selection to be available, since the grouping step works on the selected layers.
  out.push_back(CommandSpec{"layer.new.frameFromLayers",
                            "Frame from Layers",
                            {"Layer", "New"},
                            R"({"name":str?} → {layer, frame:[x,y,w,h]}: groups the selected layers and clips them to a frame rect)",
                            require_layer_selection,
                            frame_from_layers,
                            std::nullopt,
                            true});
  return out;
}

}  // namespace qv::commands
