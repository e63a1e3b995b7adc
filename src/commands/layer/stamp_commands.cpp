// Stamp Visible and Stamp Down. Each composites a scratch layer list over the canvas in the document's
// layer pixel format and commits one undo step; the composite is checked against the memory the system
// can give before any pixel is made, so a canvas near the side limit fails with a message, not halfway.
#include "commands/layer/stamp_commands.hpp"

#include "commands/layer/registrar.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/memory.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "edit/layers/align.hpp"
#include "edit/layers/composite.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

using engine::EditOutcome;
using engine::edit_failure;


// Null and objects pass; the dispatcher already refuses other values, but a direct call must not
// read a list or a number as "no parameters".
std::optional<CommandError> require_object_params(const json& params, std::string_view id) {
  if (params.is_null() || params.is_object()) return std::nullopt;
  return CommandError::invalid_params(id, "expected an object");
}

// A new pixel layer holding the composite of the whole document as it stands.
base::expected<doc::Layer, CommandError> layer_from_composite(doc::Document& d, std::string name) {
  auto pixels = compose::composite_to_surface_within(d, doc::layer_pixel_format(d), {},
                                                     base::available_memory_bytes());
  if (!pixels) return base::unexpected(CommandError::failed(pixels.error()));
  return doc::new_layer(std::move(name), std::move(*pixels));
}

// Whether some non-group layer is shown through every group around it.
bool any_visible_leaf(std::span<const doc::Layer> layers) {
  for (const doc::Layer& l : layers) {
    if (!l.visible) continue;
    if (const doc::GroupContent* g = l.group()) {
      if (any_visible_leaf(g->children)) return true;
    } else {
      return true;
    }
  }
  return false;
}

// The new layer becomes the active layer, the only selected one and the range anchor.
void select_new_layer(Engine& engine, doc::LayerId id) {
  (void)make_layer_active(engine, id);
}

CommandResult stamp_selected_layers(Engine& engine, const std::vector<doc::LayerId>& selected) {
  doc::LayerId made = 0;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const std::vector<doc::LayerId> roots = edit::selection_roots(d, selected);
    if (roots.empty()) return edit_failure(CommandError::failed("no layers selected"));
    const doc::LayerId top = roots.back();
    doc::LayerList copies;
    for (doc::LayerId id : roots)
      if (const doc::Layer* l = doc::find_layer(d, id); l && l->visible) copies.push_back(engine::clone_layer(*l));
    if (copies.empty()) return edit_failure(CommandError::failed("the selected layers are all hidden"));
    const doc::Layer* t = doc::find_layer(d, top);
    const std::string name = fmt::format("{} (merged)", t ? t->name : std::string("Layer"));
    auto pixels = edit::composite_layer_list(d, std::move(copies));
    if (!pixels) return edit_failure(std::move(pixels.error()));
    made = doc::insert_layer(d, top, doc::new_layer(name, std::move(*pixels)));
    return edit_result("Stamp Layers", made, json{{"layer", made}});
  });
  if (r) select_new_layer(engine, made);
  return r;
}

CommandResult stamp_active_layer_down(Engine& engine, doc::LayerId active) {
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const std::optional<doc::LayerPath> path = doc::find_layer_path(d, active);
    if (!path) return edit_failure(CommandError::no_such_layer(active));
    if (path->back() == 0) return edit_failure(CommandError::failed("there is no layer below to stamp into"));
    doc::LayerPath below = *path;
    --below.back();
    const doc::Layer& a = *doc::layer_at_path(d, *path);
    const doc::Layer& l = *doc::layer_at_path(d, below);
    if (!std::holds_alternative<raster::Surface>(l.content))
      return edit_failure(CommandError::failed("the layer below is not a pixel layer"));
    if (l.locks.pixels || l.locks.all) return edit_failure(CommandError::failed("the layer below is locked"));
    if (!a.visible) return edit_failure(CommandError::failed("the layer is hidden"));

    doc::LayerList pair;
    pair.push_back(engine::clone_layer(l));
    pair.back().visible = true;
    pair.push_back(engine::clone_layer(a));
    auto pixels = edit::composite_layer_list(d, std::move(pair));
    if (!pixels) return edit_failure(std::move(pixels.error()));

    // The lower layer's look is baked in: it keeps who it is (id, name, visibility, locks, blend
    // mode) and drops what the pixels now hold (opacity, mask, effects, clipping).
    doc::Layer merged = doc::new_layer(l.name, std::move(*pixels));
    merged.id = l.id;
    merged.visible = l.visible;
    merged.locks = l.locks;
    merged.blend = l.blend;
    *doc::layer_at_path(d, below) = std::move(merged);
    return edit_result("Stamp Down", std::nullopt, json{{"layer", active}});
  });
}

Availability stamp_document_open(const Engine& engine) {
  if (!active_slot(engine)) return "no document";
  return std::nullopt;
}

Availability stamp_active_layer(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document";
  if (!slot->active_layer_id || !doc::find_layer(*slot->document, *slot->active_layer_id))
    return "no active layer";
  return std::nullopt;
}

}  // namespace

CommandResult stamp_visible(Engine& engine, const json& params) {
  if (auto e = require_object_params(params, "layer.stampVisible")) return command_error(std::move(*e));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  doc::LayerId made = 0;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (!any_visible_leaf(d.layers)) return edit_failure(CommandError::failed("there are no visible layers to stamp"));
    // Composited before the new layer joins, so it holds exactly what the canvas showed.
    auto layer = layer_from_composite(d, doc::unique_layer_name(d, "Layer"));
    if (!layer) return edit_failure(std::move(layer.error()));
    made = doc::insert_layer(d, anchor, std::move(*layer));
    return edit_result("Stamp Visible", made, json{{"layer", made}});
  });
  if (r) select_new_layer(engine, made);
  return r;
}

CommandResult stamp_down(Engine& engine, const json& params) {
  if (auto e = require_object_params(params, "layer.stampDown")) return command_error(std::move(*e));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::vector<doc::LayerId> selected = selected_layers_in_order(*slot);
  if (selected.size() >= 2) return stamp_selected_layers(engine, selected);
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  return stamp_active_layer_down(engine, *slot->active_layer_id);
}

std::vector<CommandSpec> stamp_command_specs() {
  return {
      CommandSpec{"layer.stampVisible", "Stamp Visible", {},
                  "{} → {layer} (every visible layer merged into a new layer above the active one; the originals stay)",
                  stamp_document_open, stamp_visible, "Cmd+Alt+Shift+E", true},
      CommandSpec{"layer.stampDown", "Stamp Down", {},
                  "{} → {layer} (a copy of the active layer merged into the pixel layer below; several selected: into a new layer above them)",
                  stamp_active_layer, stamp_down, "Cmd+Alt+E", true},
  };
}

}  // namespace qv::commands
