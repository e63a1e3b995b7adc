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

constexpr std::string_view kCreate = "gradient.fill.create";
constexpr std::string_view kSet = "gradient.fill.set";
constexpr std::string_view kStop = "gradient.fill.stop";
constexpr std::string_view kGet = "gradient.fill.get";

bool ascii_iequal(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Stores `fill` as the content of layer `id` as one undo step "Edit Gradient Fill" (or merged into the
// last one under the same "coalesce" key); the active layer stays as it was.
CommandResult commit_gradient_fill(engine::Engine& engine, doc::LayerId id, Fill fill) {
  return engine::commit_edit(engine, [&](doc::Document& d) -> base::expected<engine::EditResult, CommandError> {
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
  auto found = find_gradient_fill_layer(engine, *layer_id, id);
  if (!found) return engine::command_error(found.error());
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  auto edited = edit(*slot->document, *doc::find_layer(*slot->document, *layer_id), found->fill);
  if (!edited) return engine::command_error(edited.error());
  Fill next(std::move(*edited));
  if (!vector::compare_fill(next, found->fill)) {
    auto done = commit_gradient_fill(engine, *layer_id, std::move(next));
    if (!done) return done;
  }
  return gradient_fill_reply(engine, *layer_id);
}

}  // namespace

base::expected<GradientFillLookup, CommandError> find_gradient_fill_layer(const engine::Engine& engine,
                                                                         doc::LayerId layer, std::string_view id) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const doc::Layer* found = doc::find_layer(*slot->document, layer);
  if (!found) return base::unexpected(CommandError::no_such_layer(layer));
  const auto* fill = std::get_if<Fill>(&found->content);
  if (!fill || !std::holds_alternative<Fill::Gradient>(fill->value))
    return base::unexpected(
        CommandError::invalid_params(id, fmt::format("layer \"{}\" is not a gradient fill layer", found->name)));
  return GradientFillLookup{vector::clone_fill(*fill),
                            compose::layer_visible_bounds(*found, doc::canvas_rect(*slot->document))};
}

CommandResult gradient_fill_reply(const engine::Engine& engine, doc::LayerId layer) {
  auto found = find_gradient_fill_layer(engine, layer, kGet);
  if (!found) return engine::command_error(found.error());
  json out = edit::gradient_fill_to_json(found->fill, found->box);
  out["layer"] = layer;
  return out;
}

engine::Availability gradient_fill_layer_available(const engine::Engine& engine) {
  auto layer = engine::active_layer(engine);
  if (!layer) return layer.error();
  const auto* fill = std::get_if<Fill>(&(*layer)->content);
  if (!fill || !std::holds_alternative<Fill::Gradient>(fill->value))
    return "the active layer is not a gradient fill layer";
  return std::nullopt;
}

base::expected<doc::GradientPreset, CommandError> gradient_source_from_params(const engine::Engine& engine,
                                                                             const json& params) {
  doc::GradientPreset preset = engine.current_gradient;
  if (const json* name = edit::param_member(params, "gradient"); name && name->is_string()) {
    const std::string& wanted = name->get_ref<const std::string&>();
    const doc::GradientPreset* match = nullptr;
    for (const auto& group : engine.gradient_library) {
      for (const auto& p : group.presets)
        if (ascii_iequal(p.name, wanted)) {
          match = &p;
          break;
        }
      if (match) break;
    }
    if (!match)
      return base::unexpected(CommandError::invalid_params(
          kCreate, fmt::format("no gradient preset \"{}\" (see gradient.presets.list)", wanted)));
    preset = *match;
  } else if (edit::param_member(params, "stops")) {
    return edit::gradient_from_params("Custom", params, kCreate);
  }
  return edit::apply_transparency_param(std::move(preset), params, kCreate);
}

base::expected<doc::Layer, CommandError> gradient_fill_layer_from_params(const engine::Engine& engine,
                                                                        const doc::Document& document,
                                                                        const json& params) {
  auto from = edit::read_point_param(params, kCreate, "from");
  if (!from) return base::unexpected(from.error());
  if (!*from) return base::unexpected(CommandError::invalid_params(kCreate, "missing `from` [x, y]"));
  auto to = edit::read_point_param(params, kCreate, "to");
  if (!to) return base::unexpected(to.error());
  if (!*to) return base::unexpected(CommandError::invalid_params(kCreate, "missing `to` [x, y]"));
  auto style = edit::parse_gradient_style(params, kCreate);
  if (!style) return base::unexpected(style.error());
  auto preset = gradient_source_from_params(engine, params);
  if (!preset) return base::unexpected(preset.error());
  edit::FillStops stops = edit::gradient_from_preset(*preset, engine.foreground_color, engine.background_color);

  Fill::Gradient g;
  g.stops = std::move(stops.stops);
  g.opacity_stops = std::move(stops.opacity_stops);
  g.style = style->value_or(vector::GradientStyle::Linear);
  const json* reverse = edit::param_member(params, "reverse");
  g.reverse = reverse && reverse->is_boolean() && reverse->get<bool>();
  const json* dither = edit::param_member(params, "dither");
  g.dither = !(dither && dither->is_boolean()) || dither->get<bool>();
  g.align = false;
  float opacity = 100.0f;
  if (const json* v = edit::param_member(params, "opacity"); v && v->is_number())
    if (const std::optional<float> f = base::to_finite_f32(v->get<double>())) opacity = *f;
  color::BlendMode mode = color::BlendMode::Normal;
  if (const json* v = edit::param_member(params, "mode"); v && v->is_string() && !v->get_ref<const std::string&>().empty()) {
    const std::optional<color::BlendMode> m = color::parse_blend_mode(v->get<std::string>());
    if (!m)
      return base::unexpected(CommandError::invalid_params(
          kCreate, fmt::format("unknown blend mode `{}`", v->get_ref<const std::string&>())));
    mode = *m;
  }
  if (document.width == 0 || document.height == 0)
    return base::unexpected(CommandError::invalid_params(kCreate, "the document is empty"));
  const auto p = compose::gradient_params_from_line(g.style, **from, **to, doc::canvas_rect(document), 0.0f);
  g.angle = p[0];
  g.scale = std::clamp(p[1], 0.1f, 1.5f);
  g.offset = {p[2], p[3]};

  // The plain name while no layer bears it; a numbered one after that.
  const bool taken = std::ranges::any_of(doc::collect_layer_paths(document),
                                         [](const doc::LayerEntry& e) { return e.layer->name == "Gradient Fill"; });
  doc::Layer layer = doc::new_layer(taken ? doc::unique_layer_name(document, "Gradient Fill") : "Gradient Fill",
                                    Fill(std::move(g)));
  layer.opacity = std::clamp(opacity, 0.0f, 100.0f) / 100.0f;
  layer.blend = mode;
  if (document.selection) {
    doc::Mask mask = doc::new_white_mask();
    mask.surface = *document.selection;
    layer.mask = std::move(mask);
  }
  return layer;
}

CommandResult run_gradient_fill_create(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  auto layer = gradient_fill_layer_from_params(engine, *slot->document, params);
  if (!layer) return engine::command_error(layer.error());
  return edit::add_layer_above_active(engine, std::move(*layer), "New Gradient Fill Layer");
}

CommandResult run_gradient_fill_set(engine::Engine& engine, const json& params) {
  return edit_gradient_fill(engine, params, kSet, [&](const doc::Document& d, const doc::Layer& layer, const Fill& fill) {
    return edit::apply_gradient_fill_params(layer, fill, doc::canvas_rect(d), params, engine.foreground_color,
                                            engine.background_color);
  });
}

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
