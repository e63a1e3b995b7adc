// Toggle Last State, Delete State, Transform Again and the guide commands.
#include "edit/repeat_commands.hpp"

#include "edit/params/points.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "geom/project_quad.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

// The redo list alone picks the direction. With nothing to redo, the first call undoes and the
// second redoes that step. With two steps waiting to be redone, two calls in a row both go
// forward.
CommandResult toggle_last_state(Engine& engine) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const bool moved = slot->history.redo.empty() ? undo(engine) : redo(engine);
  return CommandValue(json(moved));
}

// Tests the same undo list as delete_current_state and gives the same text, so the reason shown
// beforehand matches the error of running it. An empty result means the command is available.
Availability require_state_before(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (slot->history.undo.empty()) return std::string(kNoStateBefore);
  return std::nullopt;
}

// The undo has to come before the drop, since it is what moves the current state onto the redo
// list. With states A, B, C and B current, the undo makes A current and leaves B and C to redo;
// dropping both leaves A alone.
CommandResult delete_current_state(Engine& engine) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (slot->history.undo.empty()) return command_error(CommandError::failed(std::string(kNoStateBefore)));
  // The undo refuses only while a job runs on the document (the dispatcher asks first): nothing moved then.
  if (!undo(engine)) return command_error(CommandError::failed("the state cannot be deleted now"));
  // What the undo put on the redo list is the deleted state and the ones after it: they go for good.
  (void)drop_redo_states(slot->history);
  return CommandValue(json(nullptr));
}

// Only reads the engine, so a failure here has changed nothing. A logged rect and quad are turned
// into a projective map and applied to the active layer's present bounds; a logged matrix is
// passed on as it stands.
base::expected<json, CommandError> transform_again_params(const Engine& engine) {
  const CommandLogEntry* last = nullptr;
  // Walks from the back because the newest entry is last; other commands run since the transform
  // are passed over.
  for (auto it = engine.command_log.rbegin(); it != engine.command_log.rend(); ++it)
    if (it->id == "edit.transform") {
      last = &*it;
      break;
    }
  if (!last) return base::unexpected(CommandError::failed("there is no transform to repeat"));
  // Gives a pointer into the log entry, or null when the key is absent or the parameters are no
  // object. The values are copied into the result before any command runs, as running one could
  // change the log.
  const auto logged = [&](const char* key) -> const json* {
    if (!last->params.is_object()) return nullptr;
    auto it = last->params.find(key);
    return it != last->params.end() ? &*it : nullptr;
  };
  const CommandError cannot = CommandError::failed("the last transform can't be repeated");

  json out = json::object();
  const json* interpolation = logged("interpolation");
  out["interpolation"] = interpolation ? *interpolation : json("bicubic");
  const json *rect = logged("rect"), *quad = logged("quad"), *matrix = logged("matrix");
  // Rect and quad win when both are present; with just one of them the matrix is still tried. The
  // matrix branch returns before the document is looked at, so a missing layer is not reported
  // from here.
  if (!rect || !quad) {
    if (!matrix) return base::unexpected(cannot);
    out["matrix"] = *matrix;
    return out;
  }

  const std::vector<double> frame = rect->is_array() ? json_numbers_to_vec(*rect) : std::vector<double>{};
  std::array<geom::Point, 4> points{};
  if (frame.size() != 4 || !quad->is_array() || quad->size() != 4) return base::unexpected(cannot);
  for (size_t i = 0; i < 4; ++i) {
    const json& p = (*quad)[i];
    const std::vector<double> xy = p.is_array() ? json_numbers_to_vec(p) : std::vector<double>{};
    // A point needs at least two numbers; further ones are ignored.
    if (xy.size() < 2) return base::unexpected(cannot);
    points[i] = {xy[0], xy[1]};
  }
  const auto h = geom::rect_to_quad_homography({frame[0], frame[1], frame[2], frame[3]}, points);
  if (!h) return base::unexpected(cannot);

  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return base::unexpected(CommandError::failed("no active layer"));
  const geom::Rect r = layer_bounds_in_selection(*slot->document, *layer);
  if (r.empty()) return base::unexpected(CommandError::failed("nothing to transform"));

  // The corners go round from (x0, y0) by way of (x1, y0), and the projected points keep that
  // order in the new quad. Bounds 10..30 by 20..60 give (10,20), (30,20), (30,60), (10,60).
  const std::array<geom::Point, 4> corners{geom::Point{double(r.x0), double(r.y0)}, geom::Point{double(r.x1), double(r.y0)},
                                           geom::Point{double(r.x1), double(r.y1)}, geom::Point{double(r.x0), double(r.y1)}};
  // The map acts on canvas positions, not relative to the layer. If the logged transform stretched
  // x 0..100 to 0..200, a layer now at x 50..60 lands on 100..120: it moves as well as doubles.
  const std::array<geom::Point, 4> moved = geom::project_quad(corners, *h);
  json quad_out = json::array();
  for (const geom::Point& p : moved) quad_out.push_back(json::array({p.x, p.y}));
  out["rect"] = rect_to_json_array(r);
  out["quad"] = std::move(quad_out);
  return out;
}

CommandResult transform_again(Engine& engine) {
  auto params = transform_again_params(engine);
  if (!params) return command_error(std::move(params.error()));
  return execute_command_and_wait(engine, "edit.transform", std::move(*params));
}

// The parameters are worked out before the duplicate is made, so when there is nothing to repeat
// no copy appears and no history step is added.
CommandResult transform_again_on_copy(Engine& engine) {
  auto params = transform_again_params(engine);
  if (!params) return command_error(std::move(params.error()));
  DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::LayerId source = *slot->active_layer_id;
  if (auto dup = execute_command_and_wait(engine, "layer.duplicate", {{"layer", source}}); !dup) return dup;
  // These parameters name no layer, so the transform relies on the duplicate having become the
  // active layer.
  CommandResult moved = execute_command_and_wait(engine, "edit.transform", std::move(*params));
  // Two commands have run since the slot was looked up, so the old pointer is not relied on.
  slot = active_slot(engine);
  if (!slot) return moved;
  if (!moved) {
    // Take the copy away again; nothing of the attempt stays to be redone.
    undo(engine);
    slot->history.redo.clear();
    return moved;
  }
  // Duplicate and transform each left an undo step. Dropping the newer one keeps the step from
  // before the duplicate, so one undo takes back both, under the new label.
  pop_last_history_state(slot->history);
  relabel_transform_again(*slot);
  return moved;
}

// Parameters are read leniently into optionals first; a missing one becomes an error only in the
// branch that needs it. In each branch the checks come before the list is changed.
CommandResult guide_command(Engine& engine, const json& params, std::string_view op) {
  // The contains test must come first: indexing a const JSON object with an absent key is
  // undefined. The same holds for the two reads below.
  const json* orientation = params.is_object() && params.contains("orientation") ? &params["orientation"] : nullptr;
  // Anything but the string "vertical", a missing orientation included, means the horizontal list.
  const bool vertical = orientation && orientation->is_string() && *orientation == "vertical";
  const std::optional<uint64_t> index = params.is_object() && params.contains("index") ? json_index(&params["index"]) : std::nullopt;
  const std::optional<double> position =
      params.is_object() && params.contains("position") ? json_number(&params["position"]) : std::nullopt;
  // A guide is stored as a 32-bit float: a position beyond its range would become infinite and the
  // saved document would not open again.
  const auto stored = [&]() -> base::expected<float, CommandError> {
    if (!position) return base::unexpected(CommandError::failed("missing `position`"));
    // Written as a negated comparison so that NaN, which compares false, is refused too. 1e39 is a
    // valid double but exceeds the float limit of about 3.4e38.
    if (!(std::abs(*position) <= std::numeric_limits<float>::max()))
      return base::unexpected(CommandError::invalid_params(op == "new" ? "view.newGuide" : "view.moveGuide",
                                                           "`position` is beyond the range of a guide position"));
    return static_cast<float>(*position);
  };

  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    std::vector<float>& list = vertical ? copy.guides.vertical : copy.guides.horizontal;
    // With three guides, index 2 passes and 3 does not.
    const bool indexed = index && *index < list.size();
    if (op == "new") {
      auto value = stored();
      if (!value) return base::unexpected(std::move(value.error()));
      list.push_back(*value);
      return edit_result("New Guide");
    }
    if (op == "move") {
      if (!indexed) return base::unexpected(CommandError::failed("no such guide"));
      auto value = stored();
      if (!value) return base::unexpected(std::move(value.error()));
      list[*index] = *value;
      return edit_result("Move Guide");
    }
    if (op == "delete") {
      if (!indexed) return base::unexpected(CommandError::failed("no such guide"));
      // Later guides move down by one, so indexes a caller noted before the delete no longer
      // match.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
      return edit_result("Delete Guide");
    }
    // Every op word not matched above ends here and empties both lists, whatever the orientation;
    // a new op needs its own branch before this point.
    copy.guides.horizontal.clear();
    copy.guides.vertical.clear();
    return edit_result("Clear Guides");
  });
}

CommandResult run_toggle_last_state(Engine& engine, const json&) { return toggle_last_state(engine); }
CommandResult run_delete_current_state(Engine& engine, const json&) {
  return delete_current_state(engine);
}
CommandResult run_transform_again(Engine& engine, const json&) { return transform_again(engine); }
CommandResult run_transform_again_on_copy(Engine& engine, const json&) { return transform_again_on_copy(engine); }
// The op words passed by these handlers must match the ones guide_command compares with.
CommandResult run_new_guide(Engine& engine, const json& params) { return guide_command(engine, params, "new"); }
CommandResult run_move_guide(Engine& engine, const json& params) { return guide_command(engine, params, "move"); }
CommandResult run_delete_guide(Engine& engine, const json& params) {
  return guide_command(engine, params, "delete");
}
CommandResult run_clear_guides(Engine& engine, const json& params) {
  return guide_command(engine, params, "clear");
}

}  // namespace qv::edit
