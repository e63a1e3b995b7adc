#include "commands/tools/define_brush.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "color/display_convert.hpp"
#include "compose/bounds.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_state.hpp"
#include "paint/gray_tile.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kDefine = "brush.defineFromSelection";
constexpr uint32_t kMaxTipSide = 2500;
constexpr float kPaintFloor = 0.0001f;

// The reset brush with the sampled tip: full hardness, a quarter spacing, no pressure, black on white.
paint::BrushSettings sampled_brush(paint::GrayTile tile) {
  paint::BrushSettings b = paint::default_brush_state().settings;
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

}  // namespace

base::expected<std::string, CommandError> required_name_param(const json& params, std::string_view command_id) {
  if (params.is_object())
    if (auto it = params.find("name"); it != params.end() && it->is_string()) {
      const std::string_view name = base::trim_unicode_space(it->get_ref<const std::string&>());
      if (!name.empty()) return std::string(name);
    }
  return base::unexpected(CommandError::invalid_params(command_id, "missing `name`"));
}

Availability define_brush_available(const Engine& engine) {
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
  const geom::Rect area{std::max(bounds.x0, 0), std::max(bounds.y0, 0),
                        std::min(bounds.x1, static_cast<int32_t>(d.width)),
                        std::min(bounds.y1, static_cast<int32_t>(d.height))};
  if (area.x1 <= area.x0 || area.y1 <= area.y0)
    return command_error(CommandError::invalid_params(kDefine, "the selection is empty"));
  const size_t step = raster::samples_per_pixel(d.selection->format);
  const size_t w = size_t(area.x1 - area.x0), h = size_t(area.y1 - area.y0);

  // Dark, opaque, selected paint counts. One row at a time, so a selection over a huge canvas needs
  // no buffer of its size: a first pass finds the tight box of what counts, a second takes the box's
  // values again (the same arithmetic, so the same values).
  std::vector<float> row(w);
  const auto row_values = [&](size_t y) -> base::expected<void, std::string> {
    const int32_t py = area.y0 + int32_t(y);
    auto coverage = raster::read_region(*d.selection, {area.x0, py, area.x1, py + 1});
    if (!coverage) return base::unexpected(std::move(coverage.error().message));
    for (size_t x = 0; x < w; ++x) {
      const color::Rgba c = color::pixel_rgba_at(*pixels, area.x0 + int32_t(x), py);
      const float lum = (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2];
      row[x] = std::clamp((1.0f - lum) * c[3] * (*coverage)[x * step], 0.0f, 1.0f);
    }
    return {};
  };
  size_t bx0 = w, by0 = h, bx1 = 0, by1 = 0;
  for (size_t y = 0; y < h; ++y) {
    if (auto r = row_values(y); !r) return command_error(CommandError::failed(std::move(r.error())));
    for (size_t x = 0; x < w; ++x)
      if (row[x] > kPaintFloor) {
        bx0 = std::min(bx0, x), bx1 = std::max(bx1, x + 1);
        by0 = std::min(by0, y), by1 = y + 1;
      }
  }
  if (bx1 <= bx0)
    return command_error(
        CommandError::invalid_params(kDefine, "the selected pixels contain no paint (all white or transparent)"));
  const size_t tw = bx1 - bx0, th = by1 - by0;
  if (std::max(tw, th) > kMaxTipSide)
    return command_error(CommandError::invalid_params(
        kDefine, "selection too large for a brush tip (" + std::to_string(tw) + "\u00d7" + std::to_string(th) +
                     "; max 2500 px)"));
  std::vector<float> box(tw * th);
  for (size_t y = 0; y < th; ++y) {
    if (auto r = row_values(by0 + y); !r) return command_error(CommandError::failed(std::move(r.error())));
    std::copy_n(row.begin() + std::ptrdiff_t(bx0), tw, box.begin() + std::ptrdiff_t(y * tw));
  }
  paint::BrushSettings brush = sampled_brush(paint::gray_tile_from_f32(uint32_t(tw), uint32_t(th), box));

  paint::upsert_brush_preset(engine.brush_presets, paint::BrushPreset{*name, "", brush, false});
  engine.tool_settings.settings = std::move(brush);
  return CommandValue(json{{"name", std::move(*name)}, {"width", tw}, {"height", th}});
}

}  // namespace qv::commands
