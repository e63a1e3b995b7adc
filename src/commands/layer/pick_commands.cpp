/*
 * Finds the layers with pixels under a document point and, unless told otherwise, selects the
 * topmost. The handler checks the coordinates, the document and the flags first; `list` then
 * answers with every hit and stops there. Otherwise the front hit may be swapped for its top-level
 * group, and the selection change is handed to the "layer.select" command instead of being made
 * here, so that command's selection rules apply.
 */
#include "commands/layer/pick_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/numeric.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

namespace {

using namespace engine;
using nlohmann::json;

constexpr std::string_view kId = "layer.pickAt";

Availability pick_available(const Engine& engine) {
  if (!active_slot(engine)) return "no document";
  return std::nullopt;
}

// A coordinate: integers as they are, fractions floored, held within the 32-bit range.
std::optional<int32_t> coordinate(const CommandParams& p, std::string_view key) {
  // Any other type, or a missing key, gives nullopt. Fractions round down, so -0.5 becomes -1 and
  // a point just left of the canvas does not land in column 0.
  const json* v = p.get(key);
  if (!v || !v->is_number()) return std::nullopt;
  // is_number_integer is true for unsigned values too, so these are split off first: read as
  // int64_t, a huge unsigned number would turn negative and clamp to the wrong end.
  if (v->is_number_integer())
    return v->is_number_unsigned() ? base::saturate_cast<int32_t>(static_cast<double>(v->get<uint64_t>()))
                                   : static_cast<int32_t>(std::clamp<int64_t>(v->get<int64_t>(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  return base::saturate_cast<int32_t>(std::floor(v->get<double>()));
}

// The top-level layer that holds `id` (a top-level layer is its own); an unknown id stays as it is.
doc::LayerId top_level_ancestor(const doc::Document& d, doc::LayerId id) {
  const auto path = doc::find_layer_path(d, id);
  if (!path || path->empty()) return id;
  return d.layers[path->front()].id;
}

// A replace pick inside a selection of several layers keeps that selection: the picked layer is the
// active one, or both are among the selected.
bool picked_layer_in_multi_selection(const DocumentSlot& slot, doc::LayerId picked) {
  const std::vector<doc::LayerId> selected = selected_layers_in_order(slot);
  if (selected.size() <= 1) return false;
  if (slot.active_layer_id == picked) return true;
  const auto has = [&](doc::LayerId id) { return std::find(selected.begin(), selected.end(), id) != selected.end(); };
  return slot.active_layer_id && has(picked) && has(*slot.active_layer_id);
}

CommandResult pick_layer_at(Engine& engine, const json& params) {
  const CommandParams p{kId, &params};
  const auto x = coordinate(p, "x");
  if (!x) return command_error(p.invalid("missing `x`"));
  const auto y = coordinate(p, "y");
  if (!y) return command_error(p.invalid("missing `y`"));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->document) return command_error(CommandError::no_active_document());
  bool list = false, select = true;
  if (auto refused = read_flags(p, {{"list", &list}, {"select", &select}})) return command_error(std::move(*refused));
  const doc::Document& d = *slot->document;
  const std::vector<doc::LayerId> hits = doc::layers_at_point(d, *x, *y);
  // Listing never touches the selection and ignores `target` and `mode`; no hits give an empty
  // array, not null.
  if (list) {
    json layers = json::array();
    for (doc::LayerId id : hits) {
      const doc::Layer* l = doc::find_layer(d, id);
      layers.push_back({{"layer", id}, {"name", l ? l->name : std::string()}});
    }
    return json{{"layers", std::move(layers)}};
  }
  // A miss is a success with a null layer, and the selection stays as it was.
  if (hits.empty()) return json{{"layer", nullptr}};
  doc::LayerId picked = hits.front();
  const json* target = p.get("target");
  if (target && target->is_string() && target->get<std::string>() == "group") picked = top_level_ancestor(d, picked);
  if (select) {
    const json* m = p.get("mode");
    const std::string mode = m && m->is_string() ? m->get<std::string>() : "replace";
    // With A and B selected and A active, a replace pick of B skips the call: both layers stay
    // selected, A stays active, and the answer is still B. Toggle and add always go through.
    if (mode != "replace" || !picked_layer_in_multi_selection(*slot, picked)) {
      CommandResult selected = execute_command_and_wait(engine, "layer.select", json{{"layer", picked}, {"mode", mode}});
      if (!selected) return command_error(selected.error());
    }
  }
  return json{{"layer", picked}};
}

}  // namespace

std::vector<CommandSpec> pick_command_specs() {
  return {CommandSpec{std::string(kId), "Auto-Select Layer", {},
                      R"({"x":px,"y":px,"target":"layer|group"="layer","select":bool=true,"mode":"replace|toggle|add"="replace","list":bool=false (return every layer with pixels there, topmost first)} → {layer} | {layers})",
                      pick_available, pick_layer_at, std::nullopt, false}};
}

}  // namespace qv::commands
