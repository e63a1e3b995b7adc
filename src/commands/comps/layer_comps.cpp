// Layer comp apply and stepping.
#include "commands/comps/layer_comps.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

#include "base/numeric.hpp"
#include "commands/comps/registrar.hpp"
#include "doc/effects.hpp"
#include "doc/layer_comp.hpp"
#include "doc/tree.hpp"
#include "edit/layer_edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "vector/shape_render.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

namespace {

void move_live_shape(vector::LiveShape& live, double dx, double dy) {
  std::visit(
      [&](auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, vector::LiveShape::Line>) {
          v.from = {v.from.x + dx, v.from.y + dy};
          v.to = {v.to.x + dx, v.to.y + dy};
        } else {
          v.rect[0] += dx;
          v.rect[1] += dy;
        }
      },
      live.value);
}

}  // namespace

void translate_layer_vectors(const doc::Document& context, doc::Layer& layer, double dx, double dy) {
  const geom::Affine by = geom::Affine::translate(dx, dy);
  if (layer.vector_mask && layer.vector_mask->linked)
    layer.vector_mask->path = vector::transform_path(layer.vector_mask->path, by);
  if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    shape->path = vector::transform_path(shape->path, by);
    if (shape->live) move_live_shape(*shape->live, dx, dy);
    // Rendered again rather than shifted: the stored pixels stop at the canvas edge, and a shape moved
    // in from beyond it must show the part that was outside.
    shape->cache = vector::rasterize_path_to_surface(
        *shape, doc::layer_format_for(context.mode, context.depth), doc::canvas_rect(context));
  } else if (doc::GroupContent* group = layer.group()) {
    for (doc::Layer& child : group->children) translate_layer_vectors(context, child, dx, dy);
  }
}

void apply_layer_comp(doc::Document& document, const doc::LayerComp& comp, bool force_all) {
  const bool visibility = comp.apply_visibility || force_all;
  const bool position = comp.apply_position || force_all;
  const bool appearance = comp.apply_appearance || force_all;

  // The first state recorded for each layer wins.
  std::unordered_map<doc::LayerId, const doc::CompState*> state_of;
  state_of.reserve(comp.states.size());
  for (const doc::CompState& s : comp.states) state_of.try_emplace(s.layer, &s);

  // The walk is taken first: moving a group changes its children's rectangles, never the tree, so
  // every path stays valid and each layer is reached without a search.
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document)) {
    auto found = state_of.find(e.layer->id);
    if (found == state_of.end()) continue;
    const doc::CompState& state = *found->second;
    doc::Layer* layer = doc::layer_at_path(document, e.path);
    if (!layer) continue;
    if (position && state.position) {
      const geom::Rect r = doc::comp_position_rect(*layer);
      if (r.x0 < r.x1 && r.y0 < r.y1) {
        const int64_t dx64 = int64_t{state.position->first} - r.x0;
        const int64_t dy64 = int64_t{state.position->second} - r.y0;
        const int32_t dx = base::saturate_i32(dx64), dy = base::saturate_i32(dy64);
        if (dx != 0 || dy != 0) {
          translate_layer(*layer, dx, dy);
          translate_layer_vectors(document, *layer, dx, dy);
        }
      }
    }
    if (visibility && state.visible) layer->visible = *state.visible;
    if (appearance && state.appearance) {
      const doc::CompAppearance& a = *state.appearance;
      layer->effects = doc::clone_effects(a.effects);
      layer->opacity = a.opacity;
      layer->fill_opacity = a.fill_opacity;
      layer->blend = a.blend;
    }
  }
}

CommandResult apply_layer_comp_by_id(Engine& engine, uint32_t id) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    auto named = [&](std::optional<uint32_t> want) {
      return want ? std::find_if(d.layer_comps.begin(), d.layer_comps.end(),
                                 [&](const doc::LayerComp& c) { return c.id == *want; })
                  : d.layer_comps.end();
    };
    auto target = named(id);
    if (target == d.layer_comps.end())
      return base::unexpected(CommandError::failed("no layer comp with id " + std::to_string(id)));
    // The snapshot keeps the state from before the first of a run of comp switches.
    if (named(d.last_applied_comp) == d.layer_comps.end())
      d.last_document_state =
          doc::LayerComp{0, "Last Document State", "", true, true, true, doc::capture_layer_states(d)};
    const doc::LayerComp comp = *target;  // the apply below changes the document holding it
    apply_layer_comp(d, comp, false);
    d.last_applied_comp = id;
    const size_t missing = doc::missing_layer_ids(d, comp).size();
    return edit_result("Apply Layer Comp", std::nullopt, {{"comp", id}, {"missingLayers", missing}});
  });
}

base::expected<uint32_t, CommandError> resolve_comp_param(const doc::Document& document,
                                                          const nlohmann::json& params,
                                                          std::string_view command_id) {
  const auto fail = [&](const std::string& message) -> base::expected<uint32_t, CommandError> {
    return base::unexpected(CommandError::invalid_params(command_id, message));
  };
  const auto& comps = document.layer_comps;
  const nlohmann::json* comp = nullptr;
  if (params.is_object())
    if (auto it = params.find("comp"); it != params.end()) comp = &*it;
  if (!comp) {
    if (comps.empty()) return fail("the document has no layer comps");
    if (document.last_applied_comp)
      for (const doc::LayerComp& c : comps)
        if (c.id == *document.last_applied_comp) return c.id;
    return comps.front().id;
  }
  // An integer held signed (as C++ callers build it) counts when it is not negative.
  if (comp->is_number_unsigned() || (comp->is_number_integer() && comp->get<int64_t>() >= 0)) {
    const auto id = static_cast<uint32_t>(comp->get<uint64_t>());
    for (const doc::LayerComp& c : comps)
      if (c.id == id) return id;
    return fail("no layer comp with id " + std::to_string(id));
  }
  if (comp->is_string()) {
    const std::string& name = comp->get_ref<const std::string&>();
    for (const doc::LayerComp& c : comps)
      if (c.name == name) return c.id;
    return fail("no layer comp named \"" + name + "\"");
  }
  return fail("\"comp\" must be a comp id or name");
}

CommandResult layer_comp_apply(Engine& engine, const nlohmann::json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  auto id = resolve_comp_param(*slot->document, params, "layerComp.apply");
  if (!id) return command_error(id.error());
  return apply_layer_comp_by_id(engine, *id);
}

CommandResult step_layer_comp(Engine& engine, const nlohmann::json&, int step) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  const size_t n = d.layer_comps.size();
  if (n == 0) return command_error(CommandError::failed("the document has no layer comps"));
  size_t target = step < 0 ? n - 1 : 0;
  if (d.last_applied_comp) {
    for (size_t i = 0; i < n; ++i) {
      if (d.layer_comps[i].id != *d.last_applied_comp) continue;
      const auto count = static_cast<int64_t>(n);
      target = static_cast<size_t>(((static_cast<int64_t>(i) + step) % count + count) % count);
      break;
    }
  }
  return apply_layer_comp_by_id(engine, d.layer_comps[target].id);
}

CommandResult previous_layer_comp(Engine& engine, const nlohmann::json& params) {
  return step_layer_comp(engine, params, -1);
}

CommandResult next_layer_comp(Engine& engine, const nlohmann::json& params) {
  return step_layer_comp(engine, params, +1);
}

Availability require_layer_comps(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (slot->document->layer_comps.empty()) return "the document has no layer comps";
  return std::nullopt;
}

std::vector<CommandSpec> layer_comp_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"layerComp.apply",
                            "Apply Layer Comp",
                            {},
                            R"({"comp":id|name? (default: last applied)} → {comp, missingLayers})",
                            require_layer_comps,
                            layer_comp_apply,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"layerComp.previous",
                            "Apply Previous Layer Comp",
                            {},
                            "{}",
                            require_layer_comps,
                            previous_layer_comp,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"layerComp.next",
                            "Apply Next Layer Comp",
                            {},
                            "{}",
                            require_layer_comps,
                            next_layer_comp,
                            std::nullopt,
                            true});
  return out;
}

}  // namespace qv::commands
