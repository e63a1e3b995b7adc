// Warp (a preset or a mesh over a box) and Split Warp. Pixels are carried through the one mesh
// resampler of raster, with the grid laid over the box's content only: the warp is a function of the
// box, but the work follows what is there to move, so a box far larger than the layer stays cheap.
#include "commands/correct/warp_commands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "base/memory.hpp"
#include "base/messages.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/layers/walk.hpp"
#include "edit/layers/warp_steps.hpp"
#include "edit/params/points.hpp"
#include "edit/pixels/selected_pixels.hpp"
#include "edit/smart/warp.hpp"
#include "edit/warp_params.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "format/content_m.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

// The point count follows from the patches: one patch needs 4 × 4 = 16 points, and two columns by
// one row need 7 × 4 = 28, because neighbouring patches share their border points.
constexpr std::string_view kWarpSynopsis =
    "{\"layer\":id?,\"rect\":[x0,y0,x1,y1]? (warp box; default = layer content \u2229 selection),\"style\":\"custom|none|arc|arcLower|arcUpper|arch|bulge|shellLower|shellUpper|flag|wave|fish|rise|fisheye|inflate|squeeze|twist\",\"bend\":%=50,\"hDistort\":%,\"vDistort\":%,\"vertical\":bool,\"mesh\":{\"us\":[0,\u2026,1],\"vs\":[0,\u2026,1],\"points\":[[x,y]\u2026]} ((3c+1)\u00d7(3r+1) control points, row-major, document px),\"grid\":[cols,rows]?,\"warp\":{full warp object}?,\"interpolation\":\"bicubic|bilinear|nearest\"}";
constexpr std::string_view kSplitSynopsis =
    "{\"warp\":{\u2026}? (the warp being edited; returned split),\"rect\":[x0,y0,x1,y1]?,\"at\":[x,y]? (document point; default = middle of the patch)} \u2014 without `warp`, edits the active smart object's warp";

// The order x0, y0, x1, y1 is the one parse_warp_params is given; 32-bit coordinates fit a double
// exactly.
std::array<double, 4> box_bounds(const geom::Rect& r) {
  return {double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

// Half away from zero, saturated to 32 bits, NaN 0.
int32_t whole_pixel(double v) { return base::saturate_cast<int32_t>(std::round(v)); }

// One "rect" entry: integers as they are, floats rounded, both saturated to 32 bits; anything else 0.
int32_t rect_entry(const json& v) {
  // Unsigned values are tested first because is_number_integer is true for them too. The cap at
  // INT64_MAX keeps a huge one from turning negative in the cast; 3000000000 then saturates to
  // 2147483647.
  if (v.is_number_unsigned()) return base::saturate_i32(int64_t(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX)));
  if (v.is_number_integer()) return base::saturate_i32(v.get<int64_t>());
  if (v.is_number_float()) return whole_pixel(v.get<double>());
  return 0;
}

CommandError failed_locked(const doc::Layer& layer) {
  return CommandError::failed(base::compose(base::msg::kLayerLocked, {{"name", layer.name}}));
}

// `surface`'s pixels inside `box` carried through the warp, over a copy with the box's old content
// erased; with `selection` only the lifted, selected part moves and lands over the rest. Either way the
// result has alpha.
base::expected<raster::Surface, CommandError> warp_pixels(const raster::Surface& surface,
                                                          const raster::Surface* selection, const geom::Warp& warp,
                                                          const geom::Rect& box, raster::Interpolation interpolation) {
  // The format of the result, with alpha even when the layer had none, since a warp can uncover
  // places inside the box.
  const raster::PixelFormat with_alpha{surface.format.mode, surface.format.sample, true};
  std::optional<edit::LiftedPixels> lifted;
  if (selection) lifted = edit::extract_masked_pixels(surface, *selection);
  // Only the remainder is moved out of `lifted`; its lifted part stays valid and is what moves.
  // Without a selection `moving` is `base` itself, which makes the order of the steps below
  // matter.
  raster::Surface base = lifted ? std::move(lifted->remainder)
                                : (surface.format.alpha ? surface : color::convert_surface_format(surface, with_alpha));
  const raster::Surface& moving = lifted ? lifted->lifted : base;
  // Where the default pixel itself shows (a layer without alpha), the whole box moves; otherwise only
  // what the layer holds.
  const bool clear_default = raster::default_pixel_values(moving).back() <= 0.0f;
  // With a box 1000 wide and content from 100 to 300, only 100..300 is read. An empty intersection
  // leaves nothing to carry.
  const geom::Rect read = clear_default ? geom::rect_intersect(box, raster::surface_content_bounds(moving)) : box;
  // The grid covers only `read`, but the point map comes from the whole warp, so a pixel goes to
  // the same place as it would with a grid over the full box.
  const raster::WarpMesh mesh = raster::mapped_grid(read, edit::grid_warp_point_map(warp));
  const auto dest = raster::mapped_warp_bounds(mesh);
  const uint64_t px = dest ? dest->area() : 0;
  const uint64_t bpp = raster::bytes_per_pixel(with_alpha);
  // Allows for two buffers of the destination's size: 1,000,000 pixels at 4 bytes count as
  // 8,000,000 bytes. The division test saturates the product instead of letting it wrap to a small
  // number that would pass the check.
  const uint64_t bytes = px > UINT64_MAX / (2 * bpp) ? UINT64_MAX : px * 2 * bpp;
  // Clearing a box whose default pixel shows touches the whole box, so its bytes are added.
  // Otherwise only existing content is cleared and nothing extra is counted.
  const uint64_t cleared = clear_default ? 0 : (box.area() > UINT64_MAX / bpp ? UINT64_MAX : box.area() * bpp);
  if (auto short_of = base::memory_shortfall("Warp", bytes > UINT64_MAX - cleared ? UINT64_MAX : bytes + cleared))
    return base::unexpected(CommandError::failed(*short_of));
  // Must run before the clearing: without a selection the source is `base`, and clearing first
  // would leave nothing to warp.
  const raster::Surface warped = raster::render_mapped_warp(moving, read, mesh, interpolation);
  // Lifted pixels have already left the remainder, so only the case without a selection needs its
  // old content erased. The area cleared is the area that was read, or the whole box when the
  // default pixel shows.
  if (!lifted)
    if (auto cleared_box = edit::clear_selected_pixels(base, clear_default ? read : box, nullptr); !cleared_box)
      return base::unexpected(std::move(cleared_box.error()));
  // Blending, not replacing, keeps whatever lies outside the box or was not selected wherever the
  // warped pixels do not cover it.
  edit::blend_surface_over(base, warped);
  raster::drop_default_tiles(base);
  return base;
}

// The warp in the object's own space, as it is stored: none for style none or when it moves nothing.
std::optional<geom::Warp> stored_warp_of(const geom::Warp& warp, const geom::Affine& to_object) {
  // A custom warp is stored as a mesh with each control point mapped into object space. A preset
  // keeps its style and parameters and has only its bounds mapped. The identity test comes last,
  // on the warp as it would be stored.
  if (warp.style == geom::WarpStyle::None) return std::nullopt;
  geom::Warp stored;
  if (warp.style == geom::WarpStyle::Custom) {
    geom::Warp flat = warp;
    // An invalid mesh is dropped so that warp_mesh_grid starts from the warp without it, asked for
    // a grid of one by one.
    if (flat.mesh && !geom::is_valid_mesh(*flat.mesh)) flat.mesh.reset();
    stored.style = geom::WarpStyle::Custom;
    stored.mesh = edit::transform_bezier_mesh(geom::warp_mesh_grid(flat, 1, 1), to_object);
  } else {
    stored = warp;
    stored.mesh.reset();
  }
  stored.bounds = edit::map_warp_bounds(warp.bounds, to_object);
  if (geom::warp_is_identity(stored)) return std::nullopt;
  return stored;
}

// Two spaces meet here: the stored warp goes into the object's space, while the cached rendering
// and the filter mask are bent with the warp and box as given, in document pixels.
base::expected<void, CommandError> warp_smart_object(doc::SmartObject& smart, const geom::Warp& warp,
                                                     const geom::Rect& box, raster::Interpolation interpolation) {
  // Needed before anything changes: with no inverse the warp cannot be expressed in the object's
  // space, and the object is left as it was.
  const auto to_object = edit::inverse_placement(smart.transform);
  if (!to_object) return base::unexpected(CommandError::failed("the smart object's transform is degenerate"));
  // Replaces the old warp rather than adding to it: the canvas edits the stored warp itself.
  smart.warp = stored_warp_of(warp, *to_object);
  if (smart.cache) {
    auto warped = warp_pixels(*smart.cache, nullptr, warp, box, interpolation);
    if (!warped) return base::unexpected(std::move(warped.error()));
    smart.cache = std::move(*warped);
  }
  if (smart.filter_mask)
    smart.filter_mask->surface = raster::warp_surface_mapped(smart.filter_mask->surface, edit::grid_warp_point_map(warp), interpolation);
  return {};
}

// The layer's tree after a warp: stored warps and laid-out content rendered again from their source.
void refresh_layer_rendering(const doc::Document& document, doc::Layer& layer) {
  // A span of one layer limits the refresh to the warped layer and what it contains.
  edit::refresh_live_layers(document, std::span<doc::Layer>(&layer, 1), true);
}

// The catalogue takes a plain function of engine and parameters, so each command has a wrapper
// that adds its id. The id only goes into error reports; both warp commands do the same work.
CommandResult run_warp_command(engine::Engine& e, const json& p) { return run_transform_warp(e, p, "edit.transform.warp"); }
CommandResult run_smart_warp_command(engine::Engine& e, const json& p) {
  return run_transform_warp(e, p, "layer.smartObjects.warp");
}
// The four split wrappers differ in the id for error reports and in the mode handed to the mesh
// split.
CommandResult run_split_crosswise(engine::Engine& e, const json& p) {
  return run_split_warp(e, p, "edit.transform.splitWarpCrosswise", geom::SplitMode::Crosswise);
}
CommandResult run_split_horizontally(engine::Engine& e, const json& p) {
  return run_split_warp(e, p, "edit.transform.splitWarpHorizontally", geom::SplitMode::Horizontally);
}
CommandResult run_split_vertically(engine::Engine& e, const json& p) {
  return run_split_warp(e, p, "edit.transform.splitWarpVertically", geom::SplitMode::Vertically);
}
CommandResult run_remove_split(engine::Engine& e, const json& p) {
  return run_split_warp(e, p, "edit.transform.removeWarpSplit", geom::SplitMode::Remove);
}

}  // namespace

// A smart object that is already warped gets its stored box back in document pixels, so editing it
// again starts from the same box and not from the bent content's bounds. Corners are rounded half
// away from zero: 10.5 gives 11 and -10.5 gives -11.
geom::Rect layer_warp_box(const doc::Document& document, const doc::Layer& layer) {
  if (const auto* smart = std::get_if<doc::SmartObject>(&layer.content); smart && smart->warp) {
    const auto b = edit::map_warp_bounds(smart->warp->bounds, smart->transform);
    return {whole_pixel(b[0]), whole_pixel(b[1]), whole_pixel(b[2]), whole_pixel(b[3])};
  }
  return edit::layer_bounds_in_selection(document, layer);
}

// Changes the layer in place and calls itself for a group's children. A failure can come after
// some children, or the name and locks, have already changed, so call it on a document copy that
// is given up on error.
base::expected<void, CommandError> apply_warp_to_layer(doc::Layer& layer, const raster::Surface* selection,
                                                       const geom::Warp& warp, const geom::Rect& box,
                                                       raster::Interpolation interpolation) {
  // Comes before the lock test so that the background's own position lock does not refuse the
  // warp. The `all` lock is not lifted and still does.
  if (layer.name == "Background") {
    layer.name = "Layer 0";
    layer.locks.position = false;
    layer.locks.transparency = false;
  }
  // Bending moves pixels, so the position lock holds; the pixels lock does not stop a warp.
  if (layer.locks.position || layer.locks.all) return base::unexpected(failed_locked(layer));
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Raster: {
      // A video layer's pixels are left alone, but a linked mask is still warped below.
      if (layer.video) break;
      auto& pixels = std::get<raster::Surface>(layer.content);
      // The result is built apart and assigned only on success, so a failed warp leaves this
      // layer's pixels whole.
      auto warped = warp_pixels(pixels, selection, warp, box, interpolation);
      if (!warped) return base::unexpected(std::move(warped.error()));
      pixels = std::move(*warped);
      break;
    }
    case doc::LayerKind::Group:
      // Children get the same warp and box, so the group bends as one picture and not layer by
      // layer. They get no selection. The first child that refuses, such as a locked or a type
      // layer, ends the whole warp.
      for (doc::Layer& child : std::get<doc::GroupContent>(layer.content).children)
        if (auto done = apply_warp_to_layer(child, nullptr, warp, box, interpolation); !done) return done;
      break;
    case doc::LayerKind::Text:
      return base::unexpected(CommandError::failed("Warp needs rasterized type (or use Type \u203a Warp Text)"));
    case doc::LayerKind::Shape:
      return base::unexpected(CommandError::failed("Warp needs a rasterized shape (Layer \u203a Rasterize \u203a Shape)"));
    case doc::LayerKind::Smart:
      if (auto done = warp_smart_object(std::get<doc::SmartObject>(layer.content), warp, box, interpolation); !done)
        return done;
      break;
    case doc::LayerKind::Adjustment:
    case doc::LayerKind::Fill:
      // Nothing of theirs has a place to move; only a linked mask does.
      break;
  }
  // Reached by each kind that did not return above, groups included. A linked mask goes through
  // the same point map and so stays in register with the pixels; an unlinked one stays where it
  // is.
  if (layer.mask && layer.mask->linked)
    layer.mask->surface = raster::warp_surface_mapped(layer.mask->surface, edit::grid_warp_point_map(warp), interpolation);
  return {};
}

// Box, warp and interpolation are settled against the current document, then applied in one
// commit. `id` names the calling command in parameter errors.
CommandResult run_transform_warp(engine::Engine& engine, const json& raw, std::string_view id) {
  // Anything but an object is treated as no parameters, so the lookups below are valid and the
  // defaults apply.
  const json params = raw.is_object() ? raw : json::object();
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(target.error());
  const doc::LayerId layer_id = *target;
  const doc::Layer* layer = doc::find_layer(*slot->document, layer_id);
  if (!layer) return engine::command_error(CommandError::no_such_layer(layer_id));

  geom::Rect box;
  if (auto it = params.find("rect"); it != params.end() && it->is_array() && it->size() == 4)
    box = {rect_entry((*it)[0]), rect_entry((*it)[1]), rect_entry((*it)[2]), rect_entry((*it)[3])};
  else
    box = layer_warp_box(*slot->document, *layer);
  // Refuses empty and reversed boxes alike: x from 10 to 10 and x from 50 to 10 both fail. A layer
  // without content in the selection ends here too.
  if (!(box.x0 < box.x1) || !(box.y0 < box.y1))
    return engine::command_error(CommandError::invalid_params(id, "nothing to warp"));

  auto warp = edit::parse_warp_params(id, params, box_bounds(box));
  if (!warp) return engine::command_error(std::move(warp.error()));
  const bool smart = std::holds_alternative<doc::SmartObject>(layer->content);
  // A smart object goes on even so: an identity warp takes its stored warp away.
  if (!smart && geom::warp_is_identity(*warp)) return json{{"layer", layer_id}, {"changed", false}};

  // Bicubic stands when the member is missing or is not text.
  raster::Interpolation interpolation = raster::Interpolation::Bicubic;
  if (auto it = params.find("interpolation"); it != params.end() && it->is_string())
    interpolation = edit::parse_interpolation(it->get_ref<const std::string&>());
  const bool group = std::holds_alternative<doc::GroupContent>(layer->content);
  const geom::Warp& w = *warp;

  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    doc::Layer* target_layer = doc::find_layer(d, layer_id);
    if (!target_layer) return engine::edit_failure(CommandError::no_such_layer(layer_id));
    // A group moves whole even when there is a selection. The pointer refers into the document's
    // selection, so the layer has to be finished before the selection is replaced below.
    const raster::Surface* mask = d.selection && !group ? &*d.selection : nullptr;
    if (auto done = apply_warp_to_layer(*target_layer, mask, w, box, interpolation); !done)
      return engine::edit_failure(std::move(done.error()));
    // Comes after the warp because live content is rendered from what was just stored in the
    // layer.
    refresh_layer_rendering(d, *target_layer);
    if (d.selection) {
      // The selection follows the pixels through the same map, for groups as well, and is
      // resampled bilinearly whatever interpolation the pixels use.
      raster::Surface moved = raster::warp_surface_mapped(*d.selection, edit::grid_warp_point_map(w), raster::Interpolation::Bilinear);
      // A selection warped to nothing is removed, because an empty one left in place would count
      // as a selection in which no pixel is selected.
      if (raster::surface_content_bounds(moved).empty())
        d.selection.reset();
      else
        d.selection = std::move(moved);
    }
    return engine::edit_result(
        "Warp", std::nullopt,
        json{{"layer", layer_id}, {"changed", true}, {"rect", edit::rect_to_json_array(box)}});
  });
}

// Works in two ways. Given a warp, it returns the split warp in the reply and starts no edit;
// without one, it splits the active smart object's warp and stores it. In both, a split that
// yields no result is reported as an error.
CommandResult run_split_warp(engine::Engine& engine, const json& raw, std::string_view id, geom::SplitMode mode) {
  const json params = raw.is_object() ? raw : json::object();
  std::optional<geom::Point> at;
  if (auto p = engine::point_param(params, "at")) at = geom::Point{(*p)[0], (*p)[1]};
  const auto nothing_there = [&] {
    return engine::command_error(CommandError::invalid_params(id, "nothing to split or remove there"));
  };

  // Any one of the three members selects the way without an edit, so a bare `mesh` or `style`
  // counts as a warp being edited.
  if (params.contains("warp") || params.contains("mesh") || params.contains("style")) {
    // The canvas's warp: split and handed back; the document is not touched.
    std::array<double, 4> bounds{0, 0, 1, 1};
    // Entries that are missing keep their default: [5, 5] gives the bounds 5, 5, 1, 1. Unlike in
    // run_transform_warp, fractions are kept.
    if (auto it = params.find("rect"); it != params.end() && it->is_array())
      for (size_t i = 0; i < 4 && i < it->size(); ++i) {
        const json& v = (*it)[i];
        // Not a number, or one a reply could not print back: 0.
        bounds[i] = v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : 0.0;
      }
    auto warp = edit::parse_warp_params(id, params, bounds);
    if (!warp) return engine::command_error(std::move(warp.error()));
    auto split = geom::split_warp_mesh(*warp, at, mode);
    if (!split) return nothing_there();
    return json{{"warp", format::warp_to_value(*split)}};
  }

  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  if (!slot->active_layer_id) return engine::command_error(CommandError::failed("no active layer"));
  const doc::LayerId layer_id = *slot->active_layer_id;
  const doc::Layer* layer = doc::find_layer(*slot->document, layer_id);
  if (!layer) return engine::command_error(CommandError::no_such_layer(layer_id));
  const auto* smart = std::get_if<doc::SmartObject>(&layer->content);
  if (!smart)
    return engine::command_error(
        CommandError::invalid_params(id, "pass the warp being edited (`warp`), or select a warped smart object"));
  // An object not warped yet starts from its default warp, so it can be split without bending it
  // first.
  const geom::Warp stored = smart->warp ? *smart->warp : edit::default_smart_object_warp(*smart);
  std::optional<geom::Point> in_object;
  // The stored warp is in the object's space and `at` is a document point, so the point is brought
  // over before the split looks for its patch.
  if (at) in_object = edit::document_point_to_smart_object(smart->transform, *at);
  auto split = geom::split_warp_mesh(stored, in_object, mode);
  if (!split) return nothing_there();
  const std::string label = mode == geom::SplitMode::Remove ? "Remove Warp Split" : "Split Warp";
  // The reply is built before the call because set_smart_object_warp takes it along with the split
  // warp.
  json value{{"layer", layer_id}, {"warp", format::warp_to_value(*split)}};
  return edit::set_smart_object_warp(engine, label, layer_id, *split, std::move(value));
}

// The ids here must match those the wrappers pass on, or errors would name another command.
std::vector<engine::CommandSpec> warp_command_specs() {
  const std::vector<std::string> transform{"Edit", "Transform"};
  std::vector<engine::CommandSpec> out;
  out.push_back({"edit.transform.warp", "Warp", transform, std::string(kWarpSynopsis), engine::require_active_layer,
                 run_warp_command, std::nullopt, true});
  // Same synopsis and work as the entry above, but offered only with an active smart object and
  // listed under the Layer menu.
  out.push_back({"layer.smartObjects.warp", "Warp", {"Layer", "Smart Objects"}, std::string(kWarpSynopsis),
                 edit::require_active_smart_object, run_smart_warp_command, std::nullopt, true});
  // The split entries ask only for an active layer, not a smart object, because a warp passed in
  // the parameters can be split whatever that layer is.
  out.push_back({"edit.transform.splitWarpCrosswise", "Split Warp Crosswise", transform, std::string(kSplitSynopsis),
                 engine::require_active_layer, run_split_crosswise, std::nullopt, true});
  out.push_back({"edit.transform.splitWarpHorizontally", "Split Warp Horizontally", transform,
                 std::string(kSplitSynopsis), engine::require_active_layer, run_split_horizontally, std::nullopt, true});
  out.push_back({"edit.transform.splitWarpVertically", "Split Warp Vertically", transform, std::string(kSplitSynopsis),
                 engine::require_active_layer, run_split_vertically, std::nullopt, true});
  out.push_back({"edit.transform.removeWarpSplit", "Remove Warp Split", transform, std::string(kSplitSynopsis),
                 engine::require_active_layer, run_remove_split, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
