// The Magic Eraser and Background Eraser commands.
#include "commands/paint/eraser_commands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

#include "algo/region_mask.hpp"
#include "commands/paint/stroke_params.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "paint/replace_color.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "paint/background_eraser.hpp"
#include "raster/pixel_format.hpp"

namespace qv::commands {

using namespace engine;

namespace {

constexpr std::string_view kMagicEraser = "paint.magicEraser";
constexpr std::string_view kBackgroundEraser = "paint.backgroundEraser";

// An option read by `read`, absent or null giving the default; a value that does not read is `error`,
// which names the accepted choices where the reader's text would not.
template <class E>
ParamResult<E> option(const CommandParams& p, std::string_view key, base::JsonResult<E> (*read)(const nlohmann::json&),
                      E def, std::string_view error) {
  const nlohmann::json* v = p.get(key);
  if (!v) return def;
  auto r = read(*v);
  if (!r) return base::unexpected(p.invalid(error));
  return *r;
}

// A click coordinate: a finite number below 1e9 in magnitude, floored.
ParamResult<int32_t> click_coordinate(const CommandParams& p, std::string_view key) {
  static const nlohmann::json kNone;
  const ParamResult<double> d = required_number_param(p.value ? *p.value : kNone, key, p.id);
  if (!d) return base::unexpected(d.error());
  return static_cast<int32_t>(std::floor(*d));
}

// The layer an eraser works on ("layer", else the active one) in the current document, and the refusal
// of a layer whose pixels are locked; the layer is null when the id names none.
struct EraserTarget {
  const doc::Document* document = nullptr;
  const doc::Layer* layer = nullptr;
  doc::LayerId id = 0;
};
base::expected<EraserTarget, CommandError> eraser_target(const Engine& engine, const nlohmann::json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return base::unexpected(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *id);
  if (layer && layer->locks.locks_pixels())
    return base::unexpected(CommandError::failed(fmt::format(fmt::runtime(doc::kLayerLockedMessage), layer->name)));
  return EraserTarget{slot->document.get(), layer, *id};
}

// The canvas as packed RGBA8, where the colour region is grown: the layer's own pixels (transparent for
// a layer without pixels, which the edit then refuses), or the composite of the document.
base::expected<std::vector<uint32_t>, CommandError> eraser_sample_image(const doc::Document& d,
                                                                        const doc::Layer* layer,
                                                                        bool all_layers) {
  const geom::Rect canvas = doc::canvas_rect(d);
  // The packed image, the region flags, the region's coverage and, at worst, a fill stack entry; the
  // composite adds four floats a pixel.
  const uint64_t per_pixel = 4 + 1 + 1 + 16 + (all_layers ? 16 : 0);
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
  doc::promote_background_layer(d.layers, id);
  doc::Layer* layer = doc::find_layer(d, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  if (!std::holds_alternative<raster::Surface>(layer->content))
    return base::unexpected(CommandError::invalid_params(command, "not a pixel layer"));
  return layer;
}

// A single-component target restricts the erased layer even when it is not the active one (the commit
// restricts only the active layer).
void restrict_erased_layer(const Engine& engine, const DocumentPtr& previous, doc::Document& edited,
                           doc::LayerId erased, std::optional<doc::LayerId> active) {
  if (engine.component_target && erased != active)
    restrict_edit_to_channel(*previous, edited, erased, *engine.component_target);
}

// {"erased", "damage": [x, y, width, height]}; a non-empty rectangle becomes the slot's dirty region.
nlohmann::json eraser_result(Engine& engine, const geom::Rect& rect, bool erased) {
  if (!rect.empty())
    if (DocumentSlot* slot = active_slot(engine)) slot->dirty_region = rect;
  return {{"erased", erased}, {"damage", {rect.x0, rect.y0, rect.width(), rect.height()}}};
}

// The erase as one undo step on the working copy: the selection copied, the target found (Background
// converted, raster required), `erase` run on its pixels, the written layer restricted to a component
// target; answers {"erased": true, "damage"}.
using EraseFn = std::function<geom::Rect(doc::Layer& layer, raster::Surface& pixels, const raster::Surface* selection)>;
CommandResult commit_erase(Engine& engine, doc::LayerId id, std::string_view command, const std::string& label,
                           const EraseFn& erase) {
  const DocumentSlot* slot = active_slot(engine);
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  const DocumentPtr previous = slot->document;
  geom::Rect damage;
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    std::optional<raster::Surface> selection;
    if (d.selection) selection = *d.selection;
    auto target = eraser_layer(d, id, command);
    if (!target) return base::unexpected(target.error());
    damage = erase(**target, std::get<raster::Surface>((*target)->content), selection ? &*selection : nullptr);
    restrict_erased_layer(engine, previous, d, id, active);
    return edit_result(label, active);
  });
  if (!done) return done;
  return CommandValue(eraser_result(engine, damage, true));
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
  bool anti_alias = true, contiguous = true, all_layers = false;
  if (auto refused = read_flags(
          p, {{"antiAlias", &anti_alias}, {"contiguous", &contiguous}, {"sampleAllLayers", &all_layers}}))
    return command_error(std::move(*refused));
  auto target = eraser_target(engine, params);
  if (!target) return command_error(target.error());
  const doc::Document& current = *target->document;
  const doc::Layer* layer = target->layer;
  const doc::LayerId id = target->id;
  if (!doc::canvas_rect(current).contains(*x, *y)) return CommandValue(eraser_result(engine, {}, false));

  auto pixels = eraser_sample_image(current, layer, all_layers);
  if (!pixels) return command_error(pixels.error());
  std::optional<algo::RegionMask> region =
      algo::flood_fill_mask(*pixels, doc::canvas_rect(current), *x, *y, *tolerance, contiguous, anti_alias);
  pixels->clear();
  pixels->shrink_to_fit();
  if (!region) return CommandValue(eraser_result(engine, {}, false));

  const std::array<float, 4> background = engine.background_color;
  const float strength = *opacity / 100.0f;
  return commit_erase(engine, id, kMagicEraser, "Magic Eraser",
                      [&](doc::Layer& layer, raster::Surface& surface, const raster::Surface* selection) {
                        // A transparency-locked layer keeps its alpha: the region takes the background colour.
                        std::optional<std::vector<float>> replacement;
                        if (layer.locks.transparency) {
                          const color::PixelSamples px = color::rgba_to_pixel(
                              surface.format, {background[0], background[1], background[2], 1.0f});
                          replacement = std::vector<float>(
                              px.values.begin(), px.values.begin() + raster::channel_count(surface.format.mode));
                        }
                        return algo::erase_masked_region(surface, *region, strength, selection, replacement);
                      });
}

CommandResult run_background_eraser(Engine& engine, const nlohmann::json& params) {
  const CommandParams p{kBackgroundEraser, &params};
  auto points = read_stroke_points(params, kBackgroundEraser);
  if (!points) return command_error(points.error());
  auto brush = resolve_stroke_brush(engine, params, kBackgroundEraser);
  if (!brush) return command_error(brush.error());
  auto sampling = option(p, "sampling", paint::eraser_sampling_from_value, paint::SamplingMode::Continuous,
                         "`sampling` must be one of continuous|once|backgroundSwatch");
  if (!sampling) return command_error(sampling.error());
  auto limits = option(p, "limits", paint::eraser_limits_from_value, paint::SamplingLimits::Contiguous,
                       "`limits` must be one of discontiguous|contiguous|findEdges");
  if (!limits) return command_error(limits.error());
  auto tolerance = read_clamped_f32(p, "tolerance", 50, 0, 100);
  if (!tolerance) return command_error(tolerance.error());
  paint::BackgroundEraserParams settings;
  settings.foreground = engine.foreground_color;
  settings.background = engine.background_color;
  settings.tolerance = *tolerance / 100.0f;
  settings.sampling = *sampling;
  settings.limits = *limits;
  const auto protect = read_bool(p, "protectForegroundColor", false);
  if (!protect) return command_error(protect.error());
  settings.protect_foreground = *protect;

  auto target = eraser_target(engine, params);
  if (!target) return command_error(target.error());
  const doc::Document& current = *target->document;
  const doc::Layer* layer = target->layer;
  const doc::LayerId id = target->id;
  if (!layer) return command_error(CommandError::no_such_layer(id));
  if (layer->locks.transparency && !doc::is_background_layer(current.layers, *layer))
    return command_error(CommandError::failed(fmt::format(
        "Could not use the Background Eraser because the transparency of layer \"{}\" is locked", layer->name)));
  // Points stay on the canvas, so the stroke's rectangle stays within the canvas and one brush size.
  const geom::Rect canvas = doc::canvas_rect(current);
  for (const paint::StrokePoint& pt : *points)
    if (!(pt.x >= canvas.x0 && pt.x <= canvas.x1 && pt.y >= canvas.y0 && pt.y <= canvas.y1))
      return command_error(p.invalid("`points` must be finite canvas coordinates"));
  const geom::Rect reach = paint::background_erase_rect(*points, *brush);
  if (auto short_of = base::memory_shortfall("Background Eraser", reach.area() * 5 * sizeof(float) * 3))
    return command_error(CommandError::failed(*short_of));

  return commit_erase(engine, id, kBackgroundEraser, "Background Eraser",
                      [&](doc::Layer&, raster::Surface& surface, const raster::Surface* selection) {
                        return paint::background_erase_stroke(surface, *points, *brush, settings, selection);
                      });
}

}  // namespace qv::commands
