// Stroke and Clouds: a band of colour along the selection's outline (or the layer's own), and the cloud
// pattern rendered into the selected pixels. Both work strip by strip or tile by tile, so memory stays
// near one strip whatever the canvas, and refuse up front what the memory estimate says cannot fit.
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/clouds.hpp"
#include "algo/coverage.hpp"
#include "base/json.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "commands/extra/extra_commands.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "edit/pixels/color.hpp"
#include "edit/pixels/selected_pixels.hpp"
#include "edit/selection/selection.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

using Edit = base::expected<EditResult, CommandError>;

namespace {

// A band inside one tile row split at the tile columns: the parts tile work runs on in parallel.
std::vector<geom::Rect> tile_columns_of(const geom::Rect& band) {
  std::vector<geom::Rect> parts;
  for (int32_t x0 = band.x0; x0 < band.x1;) {
    const int32_t x1 = std::min<int64_t>(band.x1, ((int64_t{x0} >> raster::kTileShift) + 1) << raster::kTileShift);
    parts.push_back({x0, band.y0, x1, band.y1});
    x0 = x1;
  }
  return parts;
}

CommandError locked(const doc::Layer& layer) {
  return CommandError::failed(fmt::format(doc::kLayerLockedMessage, layer.name));
}

enum class Location : uint8_t { Inside, Center, Outside };

// The outline coverage over `rect`: the selection's values, or the alpha of the layer's pixels.
std::vector<float> outline_coverage(const raster::Surface* selection, const raster::Surface& pixels,
                                    const geom::Rect& rect) {
  if (selection) return algo::mask_region_f32(selection, rect);
  auto values = raster::read_region_parallel(pixels, rect);
  if (!values) return {};
  const size_t spp = raster::samples_per_pixel(pixels.format);
  std::vector<float> out(values->size() / spp, 1.0f);
  if (pixels.format.alpha)
    for (size_t i = 0; i < out.size(); ++i) out[i] = (*values)[i * spp + spp - 1];
  return out;
}

bool uniform_coverage(const std::vector<float>& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return v <= 0.0f; }) ||
         std::all_of(m.begin(), m.end(), [](float v) { return v >= 1.0f; });
}

// The stroke band as an 8-bit mask: outer - inner per pixel, computed one strip of tile rows at a time
// from the coverage of that strip and the rows within reach of the width above and below it. Only tiles
// that hold some band are kept.
raster::Surface stroke_band(const raster::Surface* selection, const raster::Surface& pixels, const geom::Rect& canvas,
                            float width, Location location) {
  raster::Surface band = edit::new_selection_surface();
  const int32_t reach = static_cast<int32_t>(std::ceil(width)) + 2;
  // Beyond the stored tiles the coverage is one default value, so the band can only lie within reach of
  // them: the columns further out are never read.
  const raster::Surface& source = selection ? *selection : pixels;
  const geom::Rect stored = raster::layer_tiles_bounds(source);
  const geom::Rect cols{std::max(canvas.x0, geom::rect_grown(stored, reach).x0), canvas.y0,
                        std::min(canvas.x1, geom::rect_grown(stored, reach).x1), canvas.y1};
  if (cols.empty()) return band;
  const auto w = static_cast<uint32_t>(cols.width());
  raster::for_each_tile_row_band(cols, [&](const geom::Rect& strip) {
    const geom::Rect block{cols.x0, std::max(canvas.y0, strip.y0 - reach), cols.x1,
                           std::min(canvas.y1, strip.y1 + reach)};
    // Without stored tiles the block holds the default value alone, and a uniform block has no outline.
    if (!raster::has_tiles_in_rect(source, block)) return;
    const std::vector<float> all = outline_coverage(selection, pixels, block);
    if (all.size() != block.area() || uniform_coverage(all)) return;
    // Tile by tile: a tile's band depends only on the coverage within reach of it, so each tile's
    // neighbourhood is measured on its own (in parallel) and tiles whose neighbourhood is uniform have
    // no band at all.
    const std::vector<geom::Rect> parts = tile_columns_of(strip);
    std::vector<std::vector<float>> results(parts.size());
    tbb::parallel_for(size_t{0}, parts.size(), [&](size_t k) {
      const geom::Rect& part = parts[k];
      const int32_t nx0 = std::max(block.x0, part.x0 - reach), nx1 = std::min(block.x1, part.x1 + reach);
      const auto nw = static_cast<uint32_t>(nx1 - nx0), nh = static_cast<uint32_t>(block.height());
      std::vector<float> m(size_t{nw} * nh);
      for (uint32_t y = 0; y < nh; ++y)
        std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(size_t{y} * w + size_t(nx0 - block.x0)), nw,
                    m.begin() + static_cast<std::ptrdiff_t>(size_t{y} * nw));
      if (uniform_coverage(m)) return;
      std::vector<float> outer, inner;
      switch (location) {
        case Location::Outside:
          outer = algo::expand_mask(m, nw, nh, width);
          inner = m;
          break;
        case Location::Inside:
          outer = m;
          inner = algo::contract_mask(m, nw, nh, width);
          break;
        case Location::Center:
          outer = algo::expand_mask(m, nw, nh, width / 2);
          inner = algo::contract_mask(m, nw, nh, width / 2);
          break;
      }
      std::vector<float> values;
      values.reserve(static_cast<size_t>(part.area()));
      bool any = false;
      for (int32_t y = part.y0; y < part.y1; ++y)
        for (int32_t x = part.x0; x < part.x1; ++x) {
          const size_t i = size_t(y - block.y0) * nw + size_t(x - nx0);
          const float v = std::clamp(outer[i] - inner[i], 0.0f, 1.0f);
          any = any || v > 0;
          values.push_back(v);
        }
      if (any) results[k] = std::move(values);
    });
    for (size_t k = 0; k < parts.size(); ++k)
      if (!results[k].empty()) (void)raster::write_region(band, parts[k], results[k]);
  });
  raster::drop_default_tiles(band);
  return band;
}

}  // namespace

CommandResult run_stroke(Engine& engine, const json& params) {
  float width = 1;
  if (const json* v = base::json_member(params, "width"); v && v->is_number())
    width = static_cast<float>(std::clamp(v->get<double>(), 1.0, 250.0));
  std::array<float, 4> colour = color_arg(params, "color", engine.foreground_color);
  float opacity = 1;
  if (const json* v = base::json_member(params, "opacity"); v && v->is_number())
    opacity = static_cast<float>(std::clamp(v->get<double>() / 100.0, 0.0, 1.0));
  colour[3] = std::clamp(colour[3], 0.0f, 1.0f) * opacity;
  Location location = Location::Center;
  if (const json* v = base::json_member(params, "location"); v && v->is_string())
    location = *v == "inside" ? Location::Inside : *v == "outside" ? Location::Outside : Location::Center;
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());

  // A stroke reads and writes every tile the selection reaches: on a large document it runs as a job.
  return commit_edit_in_background(
      engine, "Stroke", [width, colour, location, layer_id = *id](doc::Document& d) -> Edit {
        const geom::Rect canvas = doc::canvas_rect(d);
        doc::Layer* layer = doc::find_layer(d, layer_id);
        const raster::Surface* selection = d.selection ? &*d.selection : nullptr;
        const raster::Surface* outline = nullptr;
        if (!selection) {
          if (!layer) return base::unexpected(CommandError::no_such_layer(layer_id));
          outline = edit::layer_pixel_surface(*layer);
          if (!outline) return base::unexpected(CommandError::failed("not a pixel layer"));
        }
        // A strip holds its rows and the reach above and below, as coverage, outer and inner values.
        const uint64_t strip_bytes =
            (raster::kTileSize + 2 * (uint64_t(width) + 2)) * uint64_t(canvas.width()) * 4 * 4;
        if (auto shortfall = base::memory_shortfall("the stroke", strip_bytes))
          return base::unexpected(CommandError::failed(*shortfall));
        const raster::Surface band =
            stroke_band(selection, outline ? *outline : *selection, canvas, width, location);

        if (!layer) return base::unexpected(CommandError::no_such_layer(layer_id));
        if (layer->locks.locks_pixels()) return base::unexpected(locked(*layer));
        auto* pixels = std::get_if<raster::Surface>(&layer->content);
        if (!pixels) return base::unexpected(CommandError::failed("not a pixel layer"));
        const geom::Rect area = geom::rect_intersect(raster::surface_content_bounds(band), canvas);
        if (!area.empty()) {
          raster::Surface edited = *pixels;
          if (auto r = edit::fill_selected_pixels(edited, area, colour, &band, d, layer->locks.transparency);
              !r)
            return base::unexpected(r.error());
          raster::drop_default_tiles(edited);
          *pixels = std::move(edited);
        }
        return edit_result("Stroke");
      });
}

namespace {

// A JSON integer of at least 0 taken modulo 2^32; anything else 0.
uint32_t seed_param(const json& params) {
  const json* v = base::json_member(params, "seed");
  if (v && v->is_number_unsigned()) return static_cast<uint32_t>(v->get<uint64_t>());
  if (v && v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint32_t>(v->get<int64_t>());
  return 0;
}

}  // namespace

CommandResult render_clouds(Engine& engine, const json& params, bool difference) {
  const uint32_t seed = seed_param(params);
  const DocumentSlot* slot = active_slot(engine);
  float scale = 64.0f;
  if (slot)
    scale = std::clamp(static_cast<float>(std::max(slot->document->width, slot->document->height)) * 0.25f, 16.0f, 512.0f);
  auto id = layer_arg_or_active(engine, json::object());
  if (!id) return command_error(id.error());
  const std::array<float, 4> fg = engine.foreground_color, bg = engine.background_color;

  return commit_edit(engine, [&](doc::Document& d) -> Edit {
    geom::Rect area = doc::canvas_rect(d);
    const raster::Surface* selection = d.selection ? &*d.selection : nullptr;
    if (selection) area = geom::rect_intersect(raster::surface_content_bounds(*selection), area);
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    if (layer->locks.locks_pixels()) return base::unexpected(locked(*layer));
    auto* pixels = std::get_if<raster::Surface>(&layer->content);
    if (!pixels) return base::unexpected(CommandError::failed("not a pixel layer"));
    const std::string label = difference ? "Difference Clouds" : "Clouds";
    if (area.empty()) return edit_result(label);

    const raster::PixelFormat fmt = pixels->format;
    if (auto shortfall = base::memory_shortfall(label, area.area() * raster::bytes_per_pixel(fmt)))
      return base::unexpected(CommandError::failed(*shortfall));
    const size_t spp = raster::samples_per_pixel(fmt), colours = raster::channel_count(fmt.mode);
    const bool keep_alpha = layer->locks.transparency;
    const color::DisplayTransformRef transform = compose::document_display_transform(d);
    raster::Surface edited = *pixels;
    // Tile by tile: every tile of the area is computed on the pool, then written on this thread, a band
    // of tile rows at a time so that memory stays near one band.
    raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
      const std::vector<geom::Rect> parts = tile_columns_of(band);
      std::vector<std::vector<float>> results(parts.size());
      tbb::parallel_for(size_t{0}, parts.size(), [&](size_t k) {
        const color::DisplayTransformScope scope(transform);
        const geom::Rect& part = parts[k];
        const std::vector<float> cover =
            selection ? algo::mask_region_f32(selection, part) : std::vector<float>(size_t(part.area()), 1.0f);
        if (std::none_of(cover.begin(), cover.end(), [](float u) { return u > 0; })) return;
        auto samples = raster::read_region(edited, part);
        if (!samples) return;
        std::vector<float> old(cover.size() * 4);
        for (size_t i = 0; i < cover.size(); ++i) {
          const color::Rgba c = color::pixel_to_rgba(fmt, std::span<const float>(samples->data() + i * spp, spp));
          std::copy(c.begin(), c.end(), old.begin() + i * 4);
        }
        std::vector<float> fresh = old;
        algo::clouds_noise(part, fresh, scale, seed, fg, bg, difference);
        for (size_t i = 0; i < cover.size(); ++i) {
          const float u = cover[i];
          if (!(u > 0)) continue;
          float mixed[4];
          for (int c = 0; c < 4; ++c) mixed[c] = old[i * 4 + c] + u * (fresh[i * 4 + c] - old[i * 4 + c]);
          if (keep_alpha) mixed[3] = old[i * 4 + 3];
          float* out = samples->data() + i * spp;
          const float old_alpha = fmt.alpha ? out[colours] : 1.0f;
          edit::encode_color_for_mode(fmt.alpha, fmt.mode, mixed[0], mixed[1], mixed[2], mixed[3], std::span<float>(out, spp));
          if (fmt.alpha && keep_alpha) out[colours] = old_alpha;
        }
        results[k] = std::move(*samples);
      });
      for (size_t k = 0; k < parts.size(); ++k)
        if (!results[k].empty()) (void)raster::write_region(edited, parts[k], results[k]);
    });
    raster::drop_default_tiles(edited);
    *pixels = std::move(edited);
    return edit_result(label);
  });
}

}  // namespace qv::commands
