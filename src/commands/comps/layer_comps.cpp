// Layer comp apply and stepping.
#include "commands/comps/layer_comps.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <string>
#include <unordered_map>

#include "base/numeric.hpp"
#include "compose/content.hpp"
#include "doc/effects.hpp"
#include "doc/layer_comp.hpp"
#include "doc/tree.hpp"
#include "edit/layers/edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

namespace {

struct CompApply {
  struct Recorded {
    const doc::CompState* first;  // the first state recorded for the layer wins
    size_t states;                // how many states name the layer
  };
  const doc::Document& context;  // read for the canvas only, while its layers change
  const bool visibility, position, appearance;
  std::unordered_map<doc::LayerId, Recorded> state_of;
  size_t reached_states = 0;  // states whose layer the walk found
  // The position rectangles of the layers to place, in walk order, measured before anything moved.
  std::vector<geom::Rect> rects;
  size_t next_rect = 0;
  // Moves of layers without children, made together on the pool once the walk is done: nothing else
  // the walk reads depends on them. A group moves at once, since its children are measured after it.
  struct Move {
    doc::Layer* layer;
    int32_t dx, dy;
  };
  std::vector<Move> moves;

  CompApply(const doc::Document& document, const doc::LayerComp& comp, bool force_all)
      : context(document),
        visibility(comp.apply_visibility || force_all),
        position(comp.apply_position || force_all),
        appearance(comp.apply_appearance || force_all) {
    state_of.reserve(comp.states.size());
    for (const doc::CompState& s : comp.states)
      ++state_of.try_emplace(s.layer, Recorded{&s, 0}).first->second.states;
  }

  const doc::CompState* state_for(const doc::Layer& layer) const {
    auto found = state_of.find(layer.id);
    return found == state_of.end() ? nullptr : found->second.first;
  }
  bool places(const doc::CompState& state) const { return position && state.position.has_value(); }

  void list_placed(const std::vector<doc::Layer>& list, std::vector<const doc::Layer*>& out) const {
    for (const doc::Layer& layer : list) {
      if (const doc::CompState* s = state_for(layer); s && places(*s)) out.push_back(&layer);
      if (const doc::GroupContent* group = layer.group()) list_placed(group->children, out);
    }
  }

  // Measured before anything moves. Pixel layers go through the compositor's per-tile bounds cache
  // (the same bytes-against-default comparison): a switch between comps reads the pixels of tiles it
  // has met before again otherwise, from memory, since moves by whole tiles keep them.
  void measure(const std::vector<doc::Layer>& layers) {
    if (!position) return;
    std::vector<const doc::Layer*> placed;
    list_placed(layers, placed);
    rects.reserve(placed.size());
    for (const doc::Layer* layer : placed)
      if (const auto* pixels = std::get_if<raster::Surface>(&layer->content))
        rects.push_back(compose::nonzero_bounds(*pixels));
      else
        rects.push_back(doc::comp_position_rect(*layer));
  }

  // Pre-order: a group is placed before its children, so a child moved with its group moves on to
  // its own recorded point afterwards; such a child is measured again where the group left it.
  // Moving never changes the tree, only where layers sit.
  void walk(std::vector<doc::Layer>& list, bool moved_above) {
    for (doc::Layer& layer : list) {
      bool moved = false;
      if (auto found = state_of.find(layer.id); found != state_of.end()) {
        moved = restore(layer, *found->second.first, moved_above);
        reached_states += found->second.states;
        found->second.states = 0;  // a repeated id in the tree counts its states once
      }
      if (doc::GroupContent* group = layer.group()) walk(group->children, moved_above || moved);
    }
  }

  void move(doc::Layer& layer, int32_t dx, int32_t dy) const {
    translate_layer(layer, dx, dy);
    translate_layer_vectors(context, layer, dx, dy);
  }

  void make_moves() {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, moves.size(), 16),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i < r.end(); ++i)
                          move(*moves[i].layer, moves[i].dx, moves[i].dy);
                      });
  }

  // True when the layer moved.
  bool restore(doc::Layer& layer, const doc::CompState& state, bool moved_above) {
    bool moved = false;
    if (places(state)) {
      const geom::Rect measured = rects[next_rect++];
      const geom::Rect r = moved_above ? doc::comp_position_rect(layer) : measured;
      if (r.x0 < r.x1 && r.y0 < r.y1) {
        const int32_t dx = base::saturate_i32(int64_t{state.position->first} - r.x0);
        const int32_t dy = base::saturate_i32(int64_t{state.position->second} - r.y0);
        if (dx != 0 || dy != 0) {
          if (layer.is_group())
            move(layer, dx, dy);
          else
            moves.push_back({&layer, dx, dy});
          moved = true;
        }
      }
    }
    if (visibility && state.visible) layer.visible = *state.visible;
    if (appearance && state.appearance) {
      const doc::CompAppearance& a = *state.appearance;
      // An equal style is left as it is: switching comps that differ in other layers then costs no
      // copy of this layer's effects.
      if (!(layer.effects == a.effects)) layer.effects = doc::clone_effects(a.effects);
      layer.opacity = a.opacity;
      layer.fill_opacity = a.fill_opacity;
      layer.blend = a.blend;
    }
    return moved;
  }
};

// Applies the comp and answers how many of its states name no layer of the document.
size_t apply_and_count_missing(doc::Document& document, const doc::LayerComp& comp, bool force_all) {
  CompApply apply(document, comp, force_all);
  apply.measure(document.layers);
  apply.walk(document.layers, false);
  apply.make_moves();
  return comp.states.size() - apply.reached_states;
}

}  // namespace

void apply_layer_comp(doc::Document& document, const doc::LayerComp& comp, bool force_all) {
  apply_and_count_missing(document, comp, force_all);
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
    // The apply changes only layers, so the comp can be read in place.
    const doc::LayerComp& comp = *target;
    const size_t missing = apply_and_count_missing(d, comp, false);
    d.last_applied_comp = id;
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
    // Compared in 64 bits: cutting 4294967297 down to 32 bits would quietly name comp 1.
    const uint64_t id = comp->get<uint64_t>();
    for (const doc::LayerComp& c : comps)
      if (c.id == id) return c.id;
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

}  // namespace qv::commands
