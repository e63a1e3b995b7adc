// Stroke and Clouds: a band of colour along the selection's outline (or the layer's own), and the cloud
// pattern rendered into the selected pixels. Both work strip by strip or tile by tile, so memory stays
// near one strip whatever the canvas, and refuse up front what the memory estimate says cannot fit.
#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "algo/clouds.hpp"
#include "algo/coverage.hpp"
#include "base/json.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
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
    const int32_t x1 =
        std::min<int64_t>(band.x1, ((int64_t{x0} >> raster::kTileShift) + 1) << raster::kTileShift);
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

// The coverage source as one word per tile over a range of tile keys: 0 where no tile is stored (the
// default value), the id of a tile whose pixels are all equal, or kStrokeMixedTile.
constexpr uint64_t kStrokeMixedTile = UINT64_MAX;

struct StrokeTileStates {
  raster::TileKey first;
  int64_t columns = 0, rows = 0;
  std::vector<uint64_t> states;  // row by row
  uint64_t at(int32_t tx, int32_t ty) const {
    return states[static_cast<size_t>((ty - first.ty) * columns + (tx - first.tx))];
  }
};

StrokeTileStates stroke_tile_states(const raster::Surface& source, const geom::Rect& area) {
  StrokeTileStates out;
  out.first = raster::tile_key_of(area.x0, area.y0);
  const raster::TileKey last = raster::tile_key_of(area.x1 - 1, area.y1 - 1);
  out.columns = int64_t{last.tx} - out.first.tx + 1;
  out.rows = int64_t{last.ty} - out.first.ty + 1;
  out.states.assign(static_cast<size_t>(out.columns * out.rows), 0);
  // Each distinct tile is measured once, however many keys share it.
  std::unordered_map<uint64_t, size_t> index;
  std::vector<const raster::SharedTile*> distinct;
  std::vector<std::pair<size_t, size_t>> placed;  // state slot, distinct tile
  for (const auto& [key, tile] : source.tiles) {
    if (!tile || key.tx < out.first.tx || key.tx > last.tx || key.ty < out.first.ty || key.ty > last.ty)
      continue;
    const auto [it, fresh] = index.emplace(raster::tile_id(tile), distinct.size());
    if (fresh) distinct.push_back(&tile);
    placed.emplace_back(static_cast<size_t>((key.ty - out.first.ty) * out.columns + (key.tx - out.first.tx)),
                        it->second);
  }
  const size_t bpp = raster::bytes_per_pixel(source.format);
  std::vector<uint64_t> state(distinct.size());
  tbb::parallel_for(size_t{0}, distinct.size(), [&](size_t k) {
    state[k] = raster::tile_is_uniform(*distinct[k], bpp) ? raster::tile_id(*distinct[k]) : kStrokeMixedTile;
  });
  for (const auto& [slot, k] : placed) out.states[slot] = state[k];
  return out;
}

// Where the stroke is worked out: the columns within reach of the stored tiles (beyond them the
// coverage is one default value, so no band lies further out), and those tile parts of them whose
// neighbourhood within reach is not one uniform value, which alone can hold some band.
struct StrokePlan {
  geom::Rect cols;
  std::vector<geom::Rect> parts;
};

StrokePlan stroke_plan(const raster::Surface& source, const geom::Rect& canvas, int32_t reach) {
  StrokePlan plan;
  const geom::Rect stored = raster::layer_tiles_bounds(source);
  plan.cols = {std::max(canvas.x0, geom::rect_grown(stored, reach).x0), canvas.y0,
               std::min(canvas.x1, geom::rect_grown(stored, reach).x1), canvas.y1};
  if (plan.cols.empty() || stored.empty()) return plan;
  const geom::Rect& cols = plan.cols;
  const StrokeTileStates states = stroke_tile_states(source, cols);
  std::vector<std::vector<geom::Rect>> by_row(static_cast<size_t>(states.rows));
  tbb::parallel_for(int64_t{0}, states.rows, [&](int64_t r) {
    const int32_t ty = static_cast<int32_t>(states.first.ty + r);
    for (int64_t c = 0; c < states.columns; ++c) {
      const int32_t tx = static_cast<int32_t>(states.first.tx + c);
      const geom::Rect part = geom::rect_intersect(raster::tile_area({tx, ty}), cols);
      if (part.empty()) continue;
      const geom::Rect near{std::max(cols.x0, part.x0 - reach), std::max(canvas.y0, part.y0 - reach),
                            std::min(cols.x1, part.x1 + reach), std::min(canvas.y1, part.y1 + reach)};
      const raster::TileKey a = raster::tile_key_of(near.x0, near.y0),
                            b = raster::tile_key_of(near.x1 - 1, near.y1 - 1);
      const uint64_t first = states.at(a.tx, a.ty);
      bool uniform = first != kStrokeMixedTile;
      for (int32_t y = a.ty; y <= b.ty && uniform; ++y)
        for (int32_t x = a.tx; x <= b.tx && uniform; ++x) uniform = states.at(x, y) == first;
      if (!uniform) by_row[static_cast<size_t>(r)].push_back(part);
    }
  });
  for (auto& row : by_row) plan.parts.insert(plan.parts.end(), row.begin(), row.end());
  return plan;
}

// Parts worked on at once: their band values are held until written.
constexpr size_t kStrokeBatch = 64;

// Bytes a stroke over the plan holds beyond the document: a band tile and a layer tile for each part,
// and a batch of parts' neighbourhoods as coverage, outer and inner values with their band values.
uint64_t stroke_bytes(const StrokePlan& plan, raster::PixelFormat layer_format, int32_t reach) {
  const uint64_t side = raster::kTileSize + 2 * uint64_t(reach);
  const uint64_t per_part = raster::kTilePixels + raster::tile_byte_size(layer_format);
  const uint64_t working =
      std::min<uint64_t>(plan.parts.size(), kStrokeBatch) * (side * side * 4 * 4 + raster::kTilePixels * 4);
  return uint64_t(plan.parts.size()) * per_part + working;
}

// The stroke band as an 8-bit mask: outer - inner per pixel, each planned part measured on its own from
// the coverage within reach of it, a batch of parts in parallel. Only tiles that hold some band are kept.
raster::Surface stroke_band(const raster::Surface* selection, const raster::Surface& pixels,
                            const geom::Rect& canvas, const StrokePlan& plan, float width, Location location,
                            int32_t reach) {
  raster::Surface band = edit::new_selection_surface();
  const geom::Rect& cols = plan.cols;
  for (size_t start = 0; start < plan.parts.size(); start += kStrokeBatch) {
    const size_t count = std::min(kStrokeBatch, plan.parts.size() - start);
    std::vector<std::vector<float>> results(count);
    tbb::parallel_for(size_t{0}, count, [&](size_t k) {
      const geom::Rect& part = plan.parts[start + k];
      const geom::Rect near{std::max(cols.x0, part.x0 - reach), std::max(canvas.y0, part.y0 - reach),
                            std::min(cols.x1, part.x1 + reach), std::min(canvas.y1, part.y1 + reach)};
      const auto nw = static_cast<uint32_t>(near.width()), nh = static_cast<uint32_t>(near.height());
      const std::vector<float> m = outline_coverage(selection, pixels, near);
      if (m.size() != near.area() || uniform_coverage(m)) return;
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
          const size_t i = size_t(y - near.y0) * nw + size_t(x - near.x0);
          const float v = std::clamp(outer[i] - inner[i], 0.0f, 1.0f);
          any = any || v > 0;
          values.push_back(v);
        }
      if (any) results[k] = std::move(values);
    });
    for (size_t k = 0; k < count; ++k)
      if (!results[k].empty()) (void)raster::write_region(band, plan.parts[start + k], results[k]);
  }
  raster::drop_default_tiles(band);
  return band;
}

}  // namespace

CommandResult run_stroke(Engine& engine, const json& params) {
  float width = 1;
  if (const json* v = base::json_member(params, "width"); v && v->is_number())
    width = static_cast<float>(std::clamp(v->get<double>(), 1.0, 250.0));
  auto read = read_color_arg({"edit.stroke", &params}, "color", engine.foreground_color);
  if (!read) return command_error(std::move(read.error()));
  std::array<float, 4> colour = *read;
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
        const raster::Surface& source = selection ? *selection : *outline;
        const int32_t reach = static_cast<int32_t>(std::ceil(width)) + 2;
        const StrokePlan plan = stroke_plan(source, canvas, reach);
        const raster::Surface* target = layer ? edit::layer_pixel_surface(*layer) : nullptr;
        const raster::PixelFormat layer_format = target ? target->format : source.format;
        if (auto shortfall = base::memory_shortfall("Stroke", stroke_bytes(plan, layer_format, reach)))
          return base::unexpected(CommandError::failed(*shortfall));
        const raster::Surface band = stroke_band(selection, source, canvas, plan, width, location, reach);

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

// What Clouds over `area` of a layer of `format` holds at its peak: a new tile for each tile the area
// touches; the f32 samples of one band of tile rows, which wait until the band is written; and on each
// worker its coverage and the two RGBA planes of the old and the fresh pixels. None past 64 bits.
std::optional<uint64_t> clouds_bytes(const geom::Rect& area, const raster::PixelFormat& format) {
  const uint64_t tile_pixels = uint64_t{raster::kTileSize} * raster::kTileSize;
  const uint64_t across = static_cast<uint64_t>(((int64_t{area.x1} - 1) >> raster::kTileShift) -
                                                (int64_t{area.x0} >> raster::kTileShift) + 1);
  const uint64_t workers = static_cast<uint64_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  const auto tiles = raster::touched_tile_bytes(format, area);
  const auto band = base::checked_product(across, tile_pixels, uint64_t{raster::samples_per_pixel(format)},
                                          uint64_t{sizeof(float)});
  const auto running = base::checked_product(std::min(across, workers), tile_pixels, uint64_t{1 + 4 + 4},
                                             uint64_t{sizeof(float)});
  const auto held = tiles && band ? base::checked_add(*tiles, *band) : std::nullopt;
  return held && running ? base::checked_add(*held, *running) : std::nullopt;
}

CommandResult render_clouds(Engine& engine, const json& params, bool difference) {
  const uint32_t seed = seed_param(params);
  const DocumentSlot* slot = active_slot(engine);
  float scale = 64.0f;
  if (slot)
    scale = std::clamp(static_cast<float>(std::max(slot->document->width, slot->document->height)) * 0.25f,
                       16.0f, 512.0f);
  auto id = layer_arg_or_active(engine, json::object());
  if (!id) return command_error(id.error());
  const std::array<float, 4> fg = engine.foreground_color, bg = engine.background_color;

  const std::string label = difference ? "Difference Clouds" : "Clouds";
  // Noise over every pixel of the layer, seconds on a large canvas: a background job when the caller
  // allows one.
  return commit_edit_in_background(engine, label, [=, id = *id](doc::Document& d) -> Edit {
    geom::Rect area = doc::canvas_rect(d);
    const raster::Surface* selection = d.selection ? &*d.selection : nullptr;
    if (selection) area = geom::rect_intersect(raster::surface_content_bounds(*selection), area);
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    if (layer->locks.locks_pixels()) return base::unexpected(locked(*layer));
    auto* pixels = std::get_if<raster::Surface>(&layer->content);
    if (!pixels) return base::unexpected(CommandError::failed("not a pixel layer"));
    if (area.empty()) return edit_result(label);

    const raster::PixelFormat fmt = pixels->format;
    const size_t spp = raster::samples_per_pixel(fmt), colours = raster::channel_count(fmt.mode);
    if (auto shortfall = base::memory_shortfall(label, clouds_bytes(area, fmt).value_or(UINT64_MAX)))
      return base::unexpected(CommandError::failed(*shortfall));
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
        const std::vector<float> cover = selection ? algo::mask_region_f32(selection, part)
                                                   : std::vector<float>(size_t(part.area()), 1.0f);
        if (std::none_of(cover.begin(), cover.end(), [](float u) { return u > 0; })) return;
        auto samples = raster::read_region(edited, part);
        if (!samples) return;
        std::vector<float> old(cover.size() * 4);
        for (size_t i = 0; i < cover.size(); ++i) {
          const color::Rgba c =
              color::pixel_to_rgba(fmt, std::span<const float>(samples->data() + i * spp, spp));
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
          edit::encode_color_for_mode(fmt.alpha, fmt.mode, mixed[0], mixed[1], mixed[2], mixed[3],
                                      std::span<float>(out, spp));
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
