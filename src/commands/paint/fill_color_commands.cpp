// The four colour fill commands.
#include "commands/paint/fill_color_commands.hpp"

#include <cmath>
#include <string>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

// Fills with the engine's foreground or background colour by rewriting the parameters and running
// another registered command; no pixel is written here. Each command enters through its own
// `run_fill` instantiation, which hands an id, a swatch and a preserve flag to
// `run_fill_color_command`. That asks `targets_shape_layer` whether a shape is meant, then looks
// up and runs "shape.edit" or "edit.fill". Availability makes the same shape test with null
// parameters, so it answers for the active layer alone.
std::optional<doc::LayerId> targets_shape_layer(const engine::Engine& engine, const json& params) {
  if (params.is_object()) {
    auto it = params.find("target");
    if (it != params.end() && !it->is_null() && *it != "pixels") return std::nullopt;
  }
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return std::nullopt;
  std::optional<doc::LayerId> id;
  if (params.is_object() && params.contains("layer")) {
    if (auto n = engine::json_index(&params["layer"])) id = *n;
  }
  if (!id) id = slot->active_layer_id;
  if (!id) return std::nullopt;
  // An id that names no layer is not an error here: the result is none, and the caller goes on to
  // "edit.fill" with "layer" still in the parameters.
  const doc::Layer* layer = doc::find_layer(*slot->document, *id);
  if (!layer || doc::layer_kind(layer->content) != doc::LayerKind::Shape) return std::nullopt;
  return *id;
}

namespace {

// A colour component as JSON: null for one that is not finite, which no reader would take back.
json component(float v) { return std::isfinite(v) ? json(static_cast<double>(v)) : json(nullptr); }

}  // namespace

CommandResult run_fill_color_command(engine::Engine& engine, const json& params, std::string_view id,
                                     Swatch swatch, bool preserve) {
  if (!params.is_null() && !params.is_object())
    return engine::command_error(CommandError::invalid_params(id, "expected an object"));
  json copy = params.is_object() ? params : json::object();
  // Drops the keys that could compete with the swatch, so a caller's "opacity" or "pattern" has no
  // effect; "layer" and "target" pass through. Erasing an absent key does nothing.
  for (const char* key : {"color", "contents", "pattern", "preserveTransparency", "opacity"}) copy.erase(key);
  const std::array<float, 4>& c = swatch == Swatch::Foreground ? engine.foreground_color : engine.background_color;
  // Alpha is fixed at 1.0, whatever the fourth component of the swatch holds.
  const json rgba = json::array({component(c[0]), component(c[1]), component(c[2]), 1.0});

  if (auto shape = targets_shape_layer(engine, params)) {
    const engine::CommandSpec* spec = engine::find_command_spec(engine, "shape.edit");
    if (!spec) return engine::command_error(CommandError::failed("Shape editing is unavailable"));
    // Only the layer and the colour are sent, so `preserve` makes no difference on a shape: both
    // foreground commands recolour it alike.
    return spec->run(engine, json{{"layer", *shape}, {"fill", rgba}});
  }
  const engine::CommandSpec* spec = engine::find_command_spec(engine, "edit.fill");
  if (!spec) return engine::command_error(CommandError::failed("Fill is unavailable"));
  copy["color"] = rgba;
  copy["preserveTransparency"] = preserve;
  return spec->run(engine, copy);
}

engine::Availability fill_color_available(const engine::Engine& engine) {
  if (targets_shape_layer(engine, nullptr)) return std::nullopt;
  const engine::CommandSpec* spec = engine::find_command_spec(engine, "edit.fill");
  if (!spec) return "Fill is unavailable";
  return spec->available(engine);
}

namespace {

struct FillColorRow {
  const char* id;
  const char* label;
  const char* shortcut;
  engine::RunFn run;
};

// The order is fixed by the index sum in `run_fill`: foreground, background, then the same two
// preserving transparency.
constexpr const char* kFillIds[] = {"edit.fillForeground", "edit.fillBackground", "edit.fillForegroundPreserve",
                                    "edit.fillBackgroundPreserve"};

template <Swatch S, bool Preserve>
CommandResult run_fill(engine::Engine& engine, const json& params) {
  // Background (1) with Preserve adds 2 and gives 3, "edit.fillBackgroundPreserve"; Foreground
  // without it gives 0.
  constexpr size_t index = static_cast<size_t>(S) + (Preserve ? 2 : 0);
  return run_fill_color_command(engine, params, kFillIds[index], S, Preserve);
}

}  // namespace

std::vector<engine::CommandSpec> fill_color_command_specs() {
  const FillColorRow rows[] = {
      {kFillIds[0], "Fill with Foreground Color", "Alt+Backspace", run_fill<Swatch::Foreground, false>},
      {kFillIds[1], "Fill with Background Color", "Cmd+Backspace", run_fill<Swatch::Background, false>},
      {kFillIds[2], "Fill with Foreground Color, Preserve Transparency", "Alt+Shift+Backspace",
       run_fill<Swatch::Foreground, true>},
      {kFillIds[3], "Fill with Background Color, Preserve Transparency", "Cmd+Shift+Backspace",
       run_fill<Swatch::Background, true>},
  };
  std::vector<engine::CommandSpec> out;
  for (const FillColorRow& r : rows)
    out.push_back(engine::CommandSpec{r.id, r.label, {}, R"({"layer":id?,"target":"pixels"|{"channel":i}|"quickMask"?})",
                                      fill_color_available, r.run, r.shortcut, true});
  return out;
}

}  // namespace qv::commands
