/*
 * Turns JSON parameters into changes to a layer's optional vector mask, or into a JSON description
 * of it. The four installing commands meet in one function and differ in a flag and a preset
 * `hide`, while the two toggles work out the new value and hand it to the general edit. Paths are
 * parsed and the layer id is resolved first; the document is then changed inside a callback, which
 * looks the layer up in the document it is given. Installing, editing and describing share one
 * JSON form, so a caller sees the same fields from each. Rasterizing multiplies the mask's
 * coverage into the pixel mask and leaves the layer without a vector mask.
 */
#include "commands/vector/vector_mask_commands.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/memory.hpp"
#include "base/messages.hpp"
#include "commands/vector/combine_commands.hpp"
#include "commands/vector/layer_edit.hpp"
#include "commands/vector/path_commands.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "raster/surface.hpp"
#include "vector/coverage.hpp"
#include "vector/path_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

constexpr std::string_view kAdd = "layer.vectorMask.add";
constexpr std::string_view kEdit = "layer.vectorMask.edit";

// A missing name, or one that is not a string, counts as the work path. A false result therefore
// proves that `name` is non-null and holds a string, which the caller relies on when it
// dereferences it.
bool names_work(const json* name) {
  return !name || !name->is_string() || names_work_path(name->get_ref<const std::string&>());
}

// Hands back a copy, so the caller may invert or move the path while the document keeps its own.
// Having no active document gives the same error as having no work path.
base::expected<vector::Path, CommandError> work_path_of(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->document->work_path) return base::unexpected(CommandError::failed("no work path"));
  return *slot->document->work_path;
}

CommandError no_vector_mask() { return CommandError::failed("layer has no vector mask"); }

// The mask's path comes from the first source that applies: `path` in the parameters, then `name`,
// then the work path if `from_work_path` is set. With none of them the path stays as
// default-constructed, which is how a mask is made without any outline.
CommandResult run_vector_mask_command(engine::Engine& engine, const json& params, bool from_work_path) {
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  vector::Path source;
  // Empty or non-object parameters can hold neither a path nor `hide`, so they skip straight to
  // the choice between the work path and a default path.
  if (params.is_object() && !params.empty()) {
    if (const json* p = base::json_member(params, "path")) {
      auto read = vector::path_from_json(*p);
      if (!read) return engine::command_error(CommandError::invalid_params(kAdd, read.error()));
      source = std::move(*read);
    } else if (const json* name = base::json_member(params, "name"); name || from_work_path) {
      // With no name this branch is entered through `from_work_path`, and `names_work` sends the
      // null pointer to the work path, so the dereference below happens for string names alone.
      auto resolved = names_work(name) ? work_path_of(engine)
                                       : resolve_path_arg(engine, name->get_ref<const std::string&>());
      if (!resolved) return engine::command_error(std::move(resolved.error()));
      source = std::move(*resolved);
    }
    bool hide = false;
    if (auto refused = engine::read_flags({kAdd, &params}, {{"hide", &hide}}))
      return engine::command_error(std::move(*refused));
    // `hide` flips the path's own flag instead of setting it. A path that arrives inverted and is
    // installed with `hide: true` ends up as true ^ true = false, that is, not inverted.
    source.inverted ^= hide;
  } else if (from_work_path) {
    auto work = work_path_of(engine);
    if (!work) return engine::command_error(std::move(work.error()));
    source = std::move(*work);
  }
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  const doc::LayerId id = *target;
  // The layer is found again by id because the pointer must lead into the document passed to the
  // callback. `source` is moved out below, so the callback can do its work a single time.
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(id));
    if (std::holds_alternative<vector::ShapeContent>(layer->content))
      return engine::edit_failure(CommandError::failed("a shape layer's path is already its vector mask"));
    // The full lock alone is tested here; a layer with some narrower lock still accepts a vector
    // mask.
    if (layer->locks.all)
      return engine::edit_failure(
          CommandError::failed(base::compose(base::msg::kLayerLocked, {{"name", layer->name}})));
    // Replaces any mask already on the layer together with its settings, so nothing of the old
    // flags, density or feather carries over. The values are positional: reordering the fields of
    // `VectorMask` would change what they mean here.
    layer->vector_mask = vector::VectorMask{std::move(source), true, true, 1.0f, 0.0f};
    // Described from `d`, the document being edited, so the reply shows the mask just installed.
    auto info = vector_mask_info_json(d, id);
    if (!info) return engine::edit_failure(std::move(info.error()));
    return engine::edit_result("Add Vector Mask", std::nullopt, std::move(*info));
  });
}

// Reads the flag first and then sends an explicit value through `edit_vector_mask`, so the change
// itself is made in one place. The layer and its mask must exist before there is a flag to flip.
CommandResult toggle_vector_mask_flag(engine::Engine& engine, const json& params, const char* key) {
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *target);
  if (!layer) return engine::command_error(CommandError::no_such_layer(*target));
  if (!layer->vector_mask) return engine::command_error(no_vector_mask());
  // Any key other than "enabled" reads the linked flag, so a third flag would need its own case
  // here.
  const bool current = std::string_view(key) == "enabled" ? layer->vector_mask->enabled : layer->vector_mask->linked;
  const json* given = base::json_member(params, key);
  // A boolean given by the caller wins; a missing or non-boolean value means flip. With `enabled`
  // now true, parameters without that key send false, while `enabled: true` leaves it true.
  const bool value = given && given->is_boolean() ? given->get<bool>() : !current;
  // Builds new parameters with the resolved layer id, so the edit reaches the layer whose flag was
  // read. Other keys the caller sent, such as `density`, are not passed on.
  return edit_vector_mask(engine, json{{"layer", *target}, {key, value}});
}

}  // namespace

base::expected<json, CommandError> vector_mask_info_json(const doc::Document& d, doc::LayerId id) {
  const doc::Layer* layer = doc::find_layer(d, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  // Having no mask is a valid answer here, not an error, unlike in the edit, toggle, delete and
  // rasterize commands.
  if (!layer->vector_mask) return json{{"layer", id}, {"vectorMask", nullptr}};
  const vector::VectorMask& m = *layer->vector_mask;
  // Density is stored as a fraction and reported as a percentage, the unit `edit_vector_mask`
  // takes: 0.25 reads as 25, and sending 25 back stores 0.25. Feather is reported as stored.
  return json{{"layer", id},
              {"path", vector::path_to_json(m.path)},
              {"enabled", m.enabled},
              {"linked", m.linked},
              {"density", base::json_f32(m.density * 100.0f)},
              {"feather", base::json_f32(m.feather)}};
}

// Without a path or name this installs a default path; it does not fall back to the work path.
CommandResult run_vector_mask_add(engine::Engine& engine, const json& params) {
  return run_vector_mask_command(engine, params, false);
}
// The flag matters when the parameters give neither `path` nor `name`; either of those still takes
// precedence over the work path.
CommandResult run_vector_mask_from_path(engine::Engine& engine, const json& params) {
  return run_vector_mask_command(engine, params, true);
}
// A false `hide` leaves the path's own inverted flag as it is, because the flag is combined by
// exclusive or.
CommandResult run_vector_mask_reveal_all(engine::Engine& engine, const json& params) {
  return run_vector_mask_command(engine, params_with_key(params, "hide", false), false);
}
CommandResult run_vector_mask_hide_all(engine::Engine& engine, const json& params) {
  return run_vector_mask_command(engine, params_with_key(params, "hide", true), false);
}

// Changes just the settings that are given and keeps the rest. A replacement path is parsed before
// the edit starts, so malformed path data is refused without touching the layer.
CommandResult edit_vector_mask(engine::Engine& engine, const json& params) {
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  std::optional<vector::Path> path;
  if (const json* p = base::json_member(params, "path")) {
    auto read = vector::path_from_json(*p);
    if (!read) return engine::command_error(CommandError::invalid_params(kEdit, read.error()));
    path = std::move(*read);
  }
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  const doc::LayerId id = *target;
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(id));
    if (!layer->vector_mask) return engine::edit_failure(no_vector_mask());
    vector::VectorMask& m = *layer->vector_mask;
    // The new path goes in before `invert` is applied further down, so a call with both flips the
    // new path's flag and not that of the path being replaced.
    if (path) m.path = std::move(*path);
    bool invert = false;
    // `enabled` and `linked` are read straight into the mask, while `invert` goes to a local
    // because it asks for an action and is not a stored setting.
    if (auto refused = engine::read_flags(
            {kEdit, &params}, {{"enabled", &m.enabled}, {"linked", &m.linked}, {"invert", &invert}}))
      return engine::edit_failure(std::move(*refused));
    // Clamped in double so 1e39 percent is full density rather than an infinity narrowed to f32.
    if (const auto v = engine::number_param(params, "density")) m.density = static_cast<float>(std::clamp(*v / 100.0, 0.0, 1.0));
    // Limited while still a double, so a huge number becomes 1.0e6 before it is narrowed to float,
    // and -5 becomes 0.
    if (const auto v = engine::number_param(params, "feather")) {
      const float f = static_cast<float>(std::clamp(*v, 0.0, 1.0e6));
      m.feather = f;
    }
    // Relative to the current state: sending `invert: true` twice brings the mask back to where it
    // was.
    if (invert) m.path.inverted = !m.path.inverted;
    auto info = vector_mask_info_json(d, id);
    if (!info) return engine::edit_failure(std::move(info.error()));
    return engine::edit_result("Edit Vector Mask", std::nullopt, std::move(*info));
  });
}

CommandResult run_vector_mask_enabled(engine::Engine& engine, const json& params) {
  return toggle_vector_mask_flag(engine, params, "enabled");
}
CommandResult run_vector_mask_linked(engine::Engine& engine, const json& params) {
  return toggle_vector_mask_flag(engine, params, "linked");
}

// A layer without a vector mask is a failure, not a silent success, so no empty delete step is
// reported.
CommandResult delete_vector_mask(engine::Engine& engine, const json& params) {
  return edit_param_layer(engine, params, [](doc::Document&, doc::Layer& layer, doc::LayerId) -> engine::EditOutcome {
    if (!layer.vector_mask) return engine::edit_failure(no_vector_mask());
    layer.vector_mask.reset();
    return engine::edit_result("Delete Vector Mask");
  });
}

// Reads the active document directly and starts no edit.
CommandResult run_vector_mask_info(engine::Engine& engine, const json& params) {
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  auto info = vector_mask_info_json(*slot->document, *target);
  if (!info) return engine::command_error(std::move(info.error()));
  return CommandResult{std::move(*info)};
}

CommandResult rasterize_vector_mask(engine::Engine& engine, const json& params) {
  return edit_param_layer(engine, params, [](doc::Document& d, doc::Layer& target, doc::LayerId id) -> engine::EditOutcome {
    doc::Layer* layer = &target;
    if (!layer->vector_mask) return engine::edit_failure(no_vector_mask());
    // Moving the value out leaves the optional engaged with a moved-from mask, so the reset that
    // follows is what really removes it. The local copy then supplies the coverage.
    const vector::VectorMask vm = std::move(*layer->vector_mask);
    layer->vector_mask.reset();
    const geom::Rect canvas = doc::canvas_rect(d);
    // The coverage and the mask's values over the canvas, f32 each.
    if (auto shortfall = base::memory_shortfall("Rasterize Vector Mask", canvas.area() * 8))
      return engine::edit_failure(CommandError::failed(*shortfall));
    const vector::CoverageBuffer coverage = vector::vector_mask_coverage(vm, canvas);
    // A layer without a pixel mask gets one whose default is white, the neutral value for the
    // multiplication below: 1.0 × 0.25 keeps a coverage of 0.25. A default of 0 would turn every
    // product into 0.
    if (!layer->mask) {
      doc::Mask m;
      const float white = 1.0f;
      m.surface = raster::new_surface_with_default({raster::ColorMode::Grayscale, d.depth, false}, std::span<const float>(&white, 1));
      layer->mask = std::move(m);
    }
    raster::Surface& surface = layer->mask->surface;
    // Works on the canvas rectangle alone; mask pixels outside it keep the values they had.
    auto values = raster::read_region(surface, canvas);
    if (!values) return engine::edit_failure(CommandError::failed("Rasterize Vector Mask could not read the layer mask"));
    // Bounds the loop by the shorter buffer, so a difference in size cannot index past either end.
    const size_t n = std::min(values->size(), coverage.size());
    // Multiplying lets both masks count: a pixel mask value of 0.5 under a coverage of 0.5 becomes
    // 0.25, and a zero in either one stays zero.
    for (size_t i = 0; i < n; ++i) (*values)[i] *= coverage[i];
    if (!raster::write_region(surface, canvas, *values))
      return engine::edit_failure(CommandError::failed("Rasterize Vector Mask could not write the layer mask"));
    raster::drop_default_tiles(surface);
    return engine::edit_result("Rasterize Vector Mask", std::nullopt, json{{"layer", id}});
  });
}

}  // namespace qv::commands
