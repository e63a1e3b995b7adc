// The Magic Eraser and Background Eraser commands.
#include "commands/paint/eraser_commands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "algo/region_mask.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/layer_edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/pixel_format.hpp"

namespace qv::commands {

using namespace engine;

namespace {

constexpr std::string_view kMagicEraser = "paint.magicEraser";

// A click coordinate: a finite number below 1e9 in magnitude, floored.
ParamResult<int32_t> click_coordinate(const CommandParams& p, std::string_view key) {
  const nlohmann::json* v = p.get(key);
  const std::optional<double> d = json_number(v);
  if (!d || !std::isfinite(*d) || std::abs(*d) >= 1e9)
    return base::unexpected(p.invalid(fmt::format("missing or invalid `{}`", key)));
  return static_cast<int32_t>(std::floor(*d));
}

// The canvas as packed RGBA8, where the colour region is grown: the layer's own pixels (transparent for
// a layer without pixels, which the edit then refuses), or the composite of the document.
base::expected<std::vector<uint32_t>, CommandError> eraser_sample_image(const doc::Document& d,
                                                                        const doc::Layer* layer,
                                                                        bool all_layers) {
  const geom::Rect canvas = doc::canvas_rect(d);
  // The packed image, the region flags and the region's coverage; the composite adds four floats a pixel.
  const uint64_t per_pixel = 4 + 1 + 1 + (all_layers ? 16 : 0);
  if (auto short_of = base::memory_shortfall("Magic Eraser", canvas.area() * per_pixel))
    return base::unexpected(CommandError::failed(*short_of));
  std::vector<uint32_t> pixels(canvas.area(), 0);
  if (all_layers) {
    const compose::RgbaBuffer composite = compose::composite_region(d, canvas);
    for (size_t j = 0; j < pixels.size(); ++j) {
      const float* px = composite.px(j);
      pixels[j] = uint32_t{raster::encode_u8(px[0])} | uint32_t{raster::encode_u8(px[1])} << 8 |
                  uint32_t{raster::encode_u8(px[2])} << 16 | uint32_t{raster::encode_u8(px[3])} << 24;
    }
  } else if (const auto* s = layer ? std::get_if<raster::Surface>(&layer->content) : nullptr) {
    color::read_region_rgba8(*s, canvas, pixels);
  }
  return pixels;
}

// The erase target inside the working copy: found by id, a Background layer turned into an ordinary
// one, and raster content required.
base::expected<doc::Layer*, CommandError> eraser_layer(doc::Document& d, doc::LayerId id, std::string_view command) {
  doc::Layer* layer = doc::find_layer(d, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  edit::convert_background_layer(*layer);
  if (!std::holds_alternative<raster::Surface>(layer->content))
    return base::unexpected(CommandError::invalid_params(command, "not a pixel layer"));
  return layer;
}

// {"erased", "damage": [x, y, width, height]}; a non-empty rectangle becomes the slot's dirty region.
nlohmann::json eraser_result(Engine& engine, const geom::Rect& rect, bool erased) {
  if (!rect.empty())
    if (DocumentSlot* slot = active_slot(engine)) slot->dirty_region = rect;
  return {{"erased", erased}, {"damage", {rect.x0, rect.y0, rect.width(), rect.height()}}};
}

}  // namespace

CommandResult run_magic_eraser(Engine& engine, const nlohmann::json& params) {
  const CommandParams p{kMagicEraser, &params};
  auto x = click_coordinate(p, "x");
  if (!x) return command_error(x.error());
  auto y = click_coordinate(p, "y");
  if (!y) return command_error(y.error());
  auto tolerance = read_clamped_f32(p, "tolerance", 32, 0, 255);
  if (!tolerance) return command_error(tolerance.error());
  auto opacity = read_clamped_f32(p, "opacity", 100, 1, 100);
  if (!opacity) return command_error(opacity.error());
  const bool anti_alias = bool_or(p, "antiAlias", true);
  const bool contiguous = bool_or(p, "contiguous", true);
  const bool all_layers = bool_or(p, "sampleAllLayers", false);
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& current = *slot->document;
  const doc::Layer* layer = doc::find_layer(current, *id);
  if (layer && layer->locks.locks_pixels())
    return command_error(CommandError::failed(fmt::format(fmt::runtime(doc::kLayerLockedMessage), layer->name)));
  if (!doc::canvas_rect(current).contains(*x, *y)) return CommandValue(eraser_result(engine, {}, false));

  auto pixels = eraser_sample_image(current, layer, all_layers);
  if (!pixels) return command_error(pixels.error());
  std::optional<algo::RegionMask> region =
      algo::flood_fill_mask(*pixels, doc::canvas_rect(current), *x, *y, *tolerance, contiguous, anti_alias);
  pixels->clear();
  pixels->shrink_to_fit();
  if (!region) return CommandValue(eraser_result(engine, {}, false));

  const std::array<float, 4> background = engine.background_color;
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  geom::Rect damage;
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    std::optional<raster::Surface> selection;
    if (d.selection) selection = *d.selection;
    auto target = eraser_layer(d, *id, kMagicEraser);
    if (!target) return base::unexpected(target.error());
    auto& surface = std::get<raster::Surface>((*target)->content);
    // A transparency-locked layer keeps its alpha: the region is painted with the background colour.
    std::optional<std::vector<float>> replacement;
    if ((*target)->locks.transparency) {
      const color::PixelSamples px =
          color::rgba_to_pixel(surface.format, {background[0], background[1], background[2], 1.0f});
      replacement = std::vector<float>(px.values.begin(), px.values.begin() + raster::channel_count(surface.format.mode));
    }
    damage = algo::erase_masked_region(surface, *region, *opacity / 100.0f, selection ? &*selection : nullptr,
                                       replacement);
    return edit_result("Magic Eraser", active);
  });
  if (!done) return done;
  return CommandValue(eraser_result(engine, damage, true));
}

}  // namespace qv::commands
