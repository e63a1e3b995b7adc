/*
 * Makes a brush tip from the selected pixels of the active layer. The selection is clipped to the
 * canvas, the paint in it is measured in parallel over groups of identical tiles, and the results
 * are joined into one tight box. That box is then read once more as a whole to build the grey
 * tile. The resulting brush is both stored as a preset and made the current brush. Every refusal
 * comes before those two writes, so a failed command leaves presets and tool settings as they
 * were.
 */
#include "commands/tools/define_brush.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <variant>
#include <vector>

#include "base/fault.hpp"
#include "base/text.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/bounds.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_state.hpp"
#include "paint/gray_tile.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kDefine = "brush.defineFromSelection";
constexpr uint32_t kMaxTipSide = 2500;
// Paint at or below this value doesn't widen the tip's box, so near-invisible traces are trimmed
// from its border.
constexpr float kPaintFloor = 0.0001f;

// The reset brush with the sampled tip: full hardness, a quarter spacing, no pressure, black on white.
paint::BrushSettings sampled_brush(paint::GrayTile tile) {
  // Starts from the default state, not the brush in use, so settings not listed below don't carry
  // over from the current tool.
  paint::BrushSettings b = paint::default_brush_state().settings;
  // The size is the longer side of the tile: a 40 x 25 tip gives a brush of size 40.
  b.size = static_cast<float>(std::max(tile.width, tile.height));
  b.tip = paint::TipShape{};
  b.tip.sampled = std::make_shared<const paint::GrayTile>(std::move(tile));
  b.hardness = 1;
  b.spacing = 0.25f;
  b.spacing_enabled = true;
  b.opacity = b.flow = 1;
  b.angle = 0;
  b.roundness = 1;
  b.build_up_rate = 20;
  b.color = {0, 0, 0, 1};
  b.background = {1, 1, 1, 1};
  b.mode = color::BlendMode::Normal;
  b.pressure_size = b.pressure_opacity = b.erase = b.flip_x = b.flip_y = b.aliased = false;
  b.noise = b.wet_edges = b.build_up = b.protect_texture = false;
  return b;
}

// The paint each pixel of `rect` gives the tip: dark, opaque and selected counts, each value
// (1 - lum) x alpha x coverage clamped to 0..1, row by row.
std::vector<float> paint_values(const raster::Surface& selection, const raster::Surface& layer,
                                const geom::Rect& rect, const color::DisplayTransformRef& transform) {
  // Sets the caller's transform for the length of this call, because the function also runs on
  // worker threads and every read must convert colours alike.
  const color::DisplayTransformScope scope(transform);
  // A selection pixel may hold several samples; stepping by that count takes the first of each
  // pixel as its coverage.
  const size_t step = raster::samples_per_pixel(selection.format);
  auto coverage = raster::read_region(selection, rect);
  if (!coverage) base::raise_fault("brush tip read: the region does not fit");
  std::vector<float> rgba(rect.area() * 4);
  color::read_region_rgba(layer, rect, rgba);
  std::vector<float> out(rect.area());
  for (size_t i = 0; i < out.size(); ++i) {
    const float* c = rgba.data() + i * 4;
    // Weighted brightness of the pixel. Opaque black, fully selected, gives 1 and white gives 0; a
    // mid grey of 0.5 with alpha 1 and coverage 0.5 gives 0.5 x 1 x 0.5 = 0.25.
    const float lum = (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2];
    out[i] = std::clamp((1.0f - lum) * c[3] * (*coverage)[i * step], 0.0f, 1.0f);
  }
  return out;
}

}  // namespace

base::expected<std::string, CommandError> required_name_param(const json& params, std::string_view command_id) {
  if (params.is_object())
    if (auto it = params.find("name"); it != params.end() && it->is_string()) {
      // Trimmed before the test, so a name of spaces alone counts as missing, and the returned
      // name carries no outer spaces.
      const std::string_view name = base::trim_unicode_space(it->get_ref<const std::string&>());
      if (!name.empty()) return std::string(name);
    }
  return base::unexpected(CommandError::invalid_params(command_id, "missing `name`"));
}

Availability define_brush_available(const Engine& engine) {
  // The tests run from document to layer content, each relying on the one before it; the first
  // that fails gives the reason, and nullopt means the command can run.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document";
  if (!slot->document->selection) return "no selection";
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return "no active layer";
  if (!std::holds_alternative<raster::Surface>(layer->content)) return "active layer is not a pixel layer";
  return std::nullopt;
}

CommandResult define_brush_command(Engine& engine, const json& params) {
  auto name = required_name_param(params, kDefine);
  if (!name) return command_error(std::move(name.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  if (!d.selection) return command_error(CommandError::invalid_params(kDefine, "no selection"));
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::Layer* layer = doc::find_layer(d, *slot->active_layer_id);
  const raster::Surface* pixels = layer ? compose::layer_surface(*layer) : nullptr;
  if (!pixels) return command_error(CommandError::invalid_params(kDefine, "not a pixel layer"));

  const geom::Rect bounds = raster::surface_content_bounds(*d.selection);
  // The selection may reach past the canvas, so its bounds are cut to it; a selection lying wholly
  // outside ends as an empty area and is refused.
  const geom::Rect area{std::max(bounds.x0, 0), std::max(bounds.y0, 0),
                        std::min(bounds.x1, static_cast<int32_t>(d.width)),
                        std::min(bounds.y1, static_cast<int32_t>(d.height))};
  if (area.x1 <= area.x0 || area.y1 <= area.y0)
    return command_error(CommandError::invalid_params(kDefine, "the selection is empty"));
  // Taken once on the calling thread, so that all workers and the final read use the same
  // transform.
  const color::DisplayTransformRef transform = color::current_display_transform();
  const auto values_of = [&](const raster::Surface& selection, const raster::Surface& layer,
                             const geom::Rect& rect) {
    return paint_values(selection, layer, rect, transform);
  };

  // The tight box of what counts, found tile by tile. Keys whose selection tile, layer tile and part of
  // the area are the same give the same values, so each such group is read once: a selection of a
  // canvas of the largest size over a layer of a few shared tiles is answered from those tiles.
  const raster::Surface* inputs[] = {&*d.selection, pixels};
  const std::vector<raster::TilePartGroup> groups = raster::group_tile_parts(inputs, area);
  std::vector<geom::Rect> boxes(groups.size());  // what counts inside each group's part, in tile pixels
  tbb::parallel_for(size_t{0}, groups.size(), [&](size_t k) {
    const raster::TilePartGroup& g = groups[k];
    const std::vector<float> v = values_of(raster::group_tile_surface(*d.selection, g, 0),
                                           raster::group_tile_surface(*pixels, g, 1), g.part);
    const size_t w = size_t(g.part.width());
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (size_t i = 0; i < v.size(); ++i) {
      // Written as a negated comparison so that a NaN value is skipped too.
      if (!(v[i] > kPaintFloor)) continue;
      const int32_t x = g.part.x0 + int32_t(i % w), y = g.part.y0 + int32_t(i / w);
      // The far edges are exclusive, hence the + 1: a single painted pixel at (5, 7) gives the box
      // {5, 7, 6, 8}.
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
    // Each task writes only its own element, so no lock is needed. A group without paint keeps its
    // default empty box and is skipped when the boxes are joined.
    if (x1 > x0) boxes[k] = {x0, y0, x1, y1};
  });
  geom::Rect box{};
  for (size_t k = 0; k < groups.size(); ++k) {
    const geom::Rect& b = boxes[k];
    if (b.empty()) continue;
    for (const raster::TileKey key : groups[k].keys) {
      const geom::Rect tile = raster::tile_area(key);
      // Group boxes are relative to a tile, so each key's tile origin is added: the box {5, 7, 6,
      // 8} in a tile starting at (512, 256) lands at {517, 263, 518, 264}. One measured box thus
      // serves every key of its group.
      const geom::Rect at{tile.x0 + b.x0, tile.y0 + b.y0, tile.x0 + b.x1, tile.y0 + b.y1};
      box = box.empty() ? at : geom::rect_union(box, at);
    }
  }
  if (box.empty())
    return command_error(
        CommandError::invalid_params(kDefine, "the selected pixels contain no paint (all white or transparent)"));
  const size_t tw = size_t(box.width()), th = size_t(box.height());
  // The limit applies to the trimmed paint box, not the selection: a larger selection passes if
  // its paint fits in 2500 x 2500.
  if (std::max(tw, th) > kMaxTipSide)
    return command_error(CommandError::invalid_params(
        kDefine, "selection too large for a brush tip (" + std::to_string(tw) + "\u00d7" + std::to_string(th) +
                     "; max 2500 px)"));
  // Read again in one piece, since the tile needs its values row by row across the whole box,
  // while the parallel pass kept only the boxes.
  const std::vector<float> box_values = values_of(*d.selection, *pixels, box);
  paint::BrushSettings brush =
      sampled_brush(paint::gray_tile_from_f32(uint32_t(tw), uint32_t(th), box_values));

  // The preset gets a copy of the brush, because the next line moves the original into the tool
  // settings.
  paint::upsert_brush_preset(engine.brush_presets, paint::BrushPreset{*name, "", brush, false});
  engine.tool_settings.settings = std::move(brush);
  return CommandValue(json{{"name", std::move(*name)}, {"width", tw}, {"height", th}});
}

}  // namespace qv::commands
