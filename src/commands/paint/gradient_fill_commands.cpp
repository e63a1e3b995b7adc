// The gradient fill layer commands.
#include "commands/paint/gradient_fill_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/numeric.hpp"
#include "color/blend.hpp"
#include "compose/bounds.hpp"
#include "compose/gradient.hpp"
#include "doc/tree.hpp"
#include "edit/gradients/gradient_fill_edit.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "edit/layers/edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;
using vector::Fill;

namespace {

// Creates, edits and reports layers whose content is a live gradient, changing the stored fill and
// not painted pixels. Set and stop share `edit_gradient_fill`: it finds the layer, lets a callback
// build a new gradient from a copy of the current fill, commits that only if it differs, and
// replies with the stored settings. Get goes straight to the same reply. Create takes another
// path, building a whole layer and adding it above the active one. The ids below serve both
// registration and error messages.
constexpr std::string_view kCreate = "gradient.fill.create";
constexpr std::string_view kSet = "gradient.fill.set";
constexpr std::string_view kStop = "gradient.fill.stop";
constexpr std::string_view kGet = "gradient.fill.get";

// Stores `fill` as the content of layer `id` as one undo step "Edit Gradient Fill" (or merged into the
// last one under the same "coalesce" key); the active layer stays as it was.
CommandResult commit_gradient_fill(engine::Engine& engine, doc::LayerId id, Fill fill) {
  return engine::commit_edit(engine, [&](doc::Document& d) -> base::expected<engine::EditResult, CommandError> {
    // Looked up again by id, because the edit must change the document that `commit_edit` passes
    // in, while the callers' earlier lookup was through a const engine.
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    layer->content = std::move(fill);
    return engine::edit_result("Edit Gradient Fill");
  });
}

// set and stop: the new gradient from the current one, committed only when it differs.
template <typename Edit>
CommandResult edit_gradient_fill(engine::Engine& engine, const json& params, std::string_view id, const Edit& edit) {
  auto layer_id = engine::layer_arg_or_active(engine, params);
  if (!layer_id) return engine::command_error(layer_id.error());
  // `id` is the running command's, so a layer of the wrong kind is reported under the name the
  // user called.
  auto found = find_gradient_fill_layer(engine, *layer_id, id);
  if (!found) return engine::command_error(found.error());
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  // Neither the slot nor the layer is tested for null again: the lookup above has just succeeded,
  // and it refuses when either is missing. The callback gets the copied fill, so a failed edit
  // leaves the layer untouched.
  auto edited = edit(*slot->document, *doc::find_layer(*slot->document, *layer_id), found->fill);
  if (!edited) return engine::command_error(edited.error());
  Fill next(std::move(*edited));
  // Equal fills skip the commit, so setting "reverse" to true on a gradient already reversed adds
  // no undo step. The caller still gets the full settings back.
  if (!vector::compare_fill(next, found->fill)) {
    auto done = commit_gradient_fill(engine, *layer_id, std::move(next));
    if (!done) return done;
  }
  // Reads the layer afresh after the commit, so the answer shows what the document now holds and
  // not the local value, which was moved away.
  return gradient_fill_reply(engine, *layer_id);
}

}  // namespace

base::expected<GradientFillLookup, CommandError> find_gradient_fill_layer(const engine::Engine& engine,
                                                                         doc::LayerId layer, std::string_view id) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const doc::Layer* found = doc::find_layer(*slot->document, layer);
  if (!found) return base::unexpected(CommandError::no_such_layer(layer));
  // Two variants are tested in turn: the layer's content must be a fill, and that fill must hold a
  // gradient. A fill of another kind passes the first test and fails the second, with the same
  // message.
  const auto* fill = std::get_if<Fill>(&found->content);
  if (!fill || !std::holds_alternative<Fill::Gradient>(fill->value))
    return base::unexpected(
        CommandError::invalid_params(id, fmt::format("layer \"{}\" is not a gradient fill layer", found->name)));
  // The clone lets callers keep and compare the old fill after the layer's content has been
  // replaced.
  return GradientFillLookup{vector::clone_fill(*fill),
                            compose::layer_visible_bounds(*found, doc::canvas_rect(*slot->document))};
}

// Fails as the lookup does, under the "gradient.fill.get" id even when set or stop asked for the
// reply.
CommandResult gradient_fill_reply(const engine::Engine& engine, doc::LayerId layer) {
  auto found = find_gradient_fill_layer(engine, layer, kGet);
  if (!found) return engine::command_error(found.error());
  json out = edit::gradient_fill_to_json(found->fill, found->box);
  out["layer"] = layer;
  return out;
}

// Looks only at the active layer, though set, stop and get also accept a "layer" parameter; their
// own lookup checks the layer actually named. None means available, and a string is the reason for
// refusal.
engine::Availability gradient_fill_layer_available(const engine::Engine& engine) {
  auto layer = engine::active_layer(engine);
  if (!layer) return std::move(layer.error());
  const auto* fill = std::get_if<Fill>(&(*layer)->content);
  if (!fill || !std::holds_alternative<Fill::Gradient>(fill->value))
    return "the active layer is not a gradient fill layer";
  return std::nullopt;
}

CommandResult run_gradient_fill_create(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  // The layer is built completely before anything is added, so bad parameters leave the document
  // and its history alone.
  auto layer = edit::new_gradient_fill_layer(engine, *slot->document, params);
  if (!layer) return engine::command_error(layer.error());
  return edit::add_layer_above_active(engine, std::move(*layer), "New Gradient Fill Layer");
}

// The canvas and the layer are passed along with the fill, since "from" and "to" are positions
// while the stored gradient is expressed by settings such as angle, scale and offset.
CommandResult run_gradient_fill_set(engine::Engine& engine, const json& params) {
  return edit_gradient_fill(engine, params, kSet, [&](const doc::Document& d, const doc::Layer& layer, const Fill& fill) {
    return edit::apply_gradient_fill_params(layer, fill, doc::canvas_rect(d), params, engine.foreground_color,
                                            engine.background_color);
  });
}

// A stop action needs only the fill and the two swatches, so the callback ignores the document and
// the layer.
CommandResult run_gradient_fill_stop(engine::Engine& engine, const json& params) {
  return edit_gradient_fill(engine, params, kStop, [&](const doc::Document&, const doc::Layer&, const Fill& fill) {
    return edit::apply_gradient_stop_action(fill, params, engine.foreground_color, engine.background_color);
  });
}

CommandResult run_gradient_fill_get(engine::Engine& engine, const json& params) {
  auto layer_id = engine::layer_arg_or_active(engine, params);
  if (!layer_id) return engine::command_error(layer_id.error());
  return gradient_fill_reply(engine, *layer_id);
}

// Create asks just for an open document, while the other three need an active gradient fill layer.
// The last field is false for get alone, the one command here that changes nothing.
std::vector<engine::CommandSpec> gradient_fill_command_specs() {
  std::vector<engine::CommandSpec> out;
  out.push_back({std::string(kCreate), "Gradient (Live)", {},
                 R"({"from":[x,y],"to":[x,y],"style":"linear|radial|angle|reflected|diamond"="linear","gradient":preset name?,"stops":[[t,"#rrggbb"|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]? (default: the current gradient),"reverse":bool=false,"dither":bool=true,"opacity":0..100=100,"mode":"normal|multiply|…"="normal"} → {"layer":id}; a Gradient Fill layer above the active layer, masked by the selection)",
                 engine::require_document, run_gradient_fill_create, std::nullopt, true});
  out.push_back({std::string(kSet), "Edit Gradient Fill", {},
                 R"({"layer":id?,"from":[x,y]?,"to":[x,y]?,"style":"linear|radial|angle|reflected|diamond"?,"angle":deg?,"scale":%?,"offset":[x%,y%]?,"reverse":bool?,"dither":bool?,"align":bool?,"stops":[[t,"#rrggbb"|"#rrggbbaa"|[r,g,b,a]|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]?,"midpoints":[0.05..0.95 per segment]?} → the gradient (see gradient.fill.get))",
                 gradient_fill_layer_available, run_gradient_fill_set, std::nullopt, true});
  out.push_back({std::string(kStop), "Edit Gradient Stop", {},
                 R"({"layer":id?,"action":"add|move|delete|color|opacity|midpoint","kind":"color|opacity"="color","index":stop (midpoint: segment) number,"location":0..1 (midpoint: of the segment),"color":"#rrggbb"|[r,g,b,a]|"foreground"|"background" (add: default the colour there),"opacity":0..100} → the gradient)",
                 gradient_fill_layer_available, run_gradient_fill_stop, std::nullopt, true});
  out.push_back({std::string(kGet), "Gradient Fill Settings", {},
                 R"({"layer":id?} → {"style","angle","scale":%,"offset":[%,%],"reverse","dither","align","from":[x,y],"to":[x,y],"stops":[[t,"#hex"]],"transparency":[[t,%]],"midpoints":[…]})",
                 gradient_fill_layer_available, run_gradient_fill_get, std::nullopt, false});
  return out;
}

}  // namespace qv::commands
