// The fixed turns and mirrors of the active layer: each runs "edit.transform" with a matrix about the
// centre of the layer's content (within the selection), so it is one undo step "Free Transform". The
// transform runs as this command's own step, in its context: when the caller allows a background job,
// the transform's job is this command's job.
#include <cmath>

#include "commands/extra/extra_commands.hpp"
#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

CommandResult rotate_or_flip_layer(Engine& engine, const json& params, std::string_view op) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::LayerId id = *slot->active_layer_id;
  const doc::Layer* layer = doc::find_layer(*slot->document, id);
  if (!layer) return command_error(CommandError::no_such_layer(id));
  const geom::Rect b = edit::layer_bounds_in_selection(*slot->document, *layer);
  if (b.empty()) return command_error(CommandError::failed("nothing to transform"));
  const double cx = (double(b.x0) + b.x1) / 2, cy = (double(b.y0) + b.y1) / 2;
  const double sx = double(b.x0) + b.x1, sy = double(b.y0) + b.y1;
  // std::round goes halves away from zero, as the turns need.
  json matrix;
  if (op == "rotate180")
    matrix = {-1, 0, 0, -1, sx, sy};
  else if (op == "rotate90Cw")
    matrix = {0, 1, -1, 0, std::round(cx + cy), std::round(cy - cx)};
  else if (op == "rotate90Ccw")
    matrix = {0, -1, 1, 0, std::round(cx - cy), std::round(cx + cy)};
  else if (op == "flipHorizontal")
    matrix = {-1, 0, 0, 1, sx, 0};
  else
    matrix = {1, 0, 0, -1, 0, sy};
  json transform{{"layer", id}, {"matrix", matrix}, {"interpolation", "nearest"}};
  // The channel or mask the dispatcher chose for this command is the one the transform changes.
  if (params.is_object())
    if (auto target = params.find("target"); target != params.end()) transform["target"] = *target;
  return run_command_by_id(engine, "edit.transform", std::move(transform));
}

}  // namespace qv::commands
