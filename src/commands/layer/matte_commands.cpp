// The Matting submenu: black and white matte removal, Defringe and Color Decontaminate.
#include "commands/layer/matte_commands.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "algo/matting/decontaminate.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/defringe.hpp"
#include "edit/pixels/job_control.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// Divides the matte out of every pixel of `rect` whose alpha lies strictly between 0 and 1. Only those
// pixels are converted through display RGBA; the others keep their stored bytes. Keys that share one
// stored tile and the same part of it are worked once and share the result, so a canvas of a few shared
// tiles costs a few tiles however large it is. Checked against the memory it needs before any tile is
// made; cancelled between tiles.
base::expected<void, CommandError> remove_matte_pixels(raster::Surface& surface, const geom::Rect& rect,
                                                       bool white,
                                                       const color::DisplayTransformRef& transform,
                                                       std::string_view what, JobProgress& progress) {
  const raster::PixelFormat format = surface.format;
  const size_t spp = raster::samples_per_pixel(format);
  const std::vector<raster::TilePartGroup> groups = raster::group_tile_parts(surface, rect);
  // At most one new tile per group, and a tile's samples in flight on each worker.
  const uint64_t in_flight = uint64_t(tbb::this_task_arena::max_concurrency()) * raster::kTileSize *
                             raster::kTileSize * spp * sizeof(float);
  const uint64_t bytes =
      base::checked_add(raster::group_result_bytes(groups, format), in_flight).value_or(UINT64_MAX);
  if (auto short_of = base::memory_shortfall(what, bytes))
    return base::unexpected(CommandError::failed(*short_of));
  std::vector<raster::SharedTile> made(groups.size());
  std::vector<uint8_t> changed(groups.size(), 0);
  std::atomic<size_t> done{0};
  std::atomic<bool> stopped{false};
  tbb::parallel_for(size_t{0}, groups.size(), [&](size_t k) {
    if (stopped.load(std::memory_order_relaxed) || progress.cancelled()) {
      stopped.store(true, std::memory_order_relaxed);
      return;
    }
    tbb::this_task_arena::isolate([&] {
      const color::DisplayTransformScope scope(transform);
      const raster::TilePartGroup& g = groups[k];
      raster::Surface one = raster::group_tile_surface(surface, g);
      auto read = raster::read_region(one, g.part);
      if (!read) return;
      std::vector<float>& v = *read;
      bool any = false;
      for (size_t j = 0; j < g.part.area(); ++j) {
        const std::span<float> px(v.data() + j * spp, spp);
        color::Rgba c = color::pixel_to_rgba(format, px);
        const float a = c[3];
        if (!(a > 0.0f && a < 1.0f)) continue;
        for (size_t i = 0; i < 3; ++i) c[i] = std::clamp(white ? (c[i] - (1.0f - a)) / a : c[i] / a, 0.0f, 1.0f);
        const color::PixelSamples out = color::rgba_to_pixel(format, c);
        std::copy_n(out.values.data(), spp, px.data());
        any = true;
      }
      if (!any || !raster::write_region(one, g.part, v)) return;
      raster::drop_default_tiles(one);
      const auto at = one.tiles.find(raster::TileKey{0, 0});
      if (at != one.tiles.end()) made[k] = at->second;
      changed[k] = 1;
    });
    report_job_progress(progress, float(done.fetch_add(1) + 1) / float(groups.size()), {});
  });
  if (stopped.load() || progress.cancelled()) return base::unexpected(CommandError::cancelled());
  for (size_t k = 0; k < groups.size(); ++k)
    if (changed[k]) raster::store_group_result(surface, groups[k], made[k]);
  return {};
}

// The pixels of layer `id` in an edit's copy, unlocked, that a matting command changes.
ParamResult<raster::Surface*> matting_pixels(doc::Document& d, doc::LayerId id) {
  doc::Layer* layer = doc::find_layer(d, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  return ensure_layer_unlocked(*layer, nlohmann::json::object());
}

}  // namespace

CommandResult remove_matte(Engine& engine, const std::string& label, bool white) {
  const nlohmann::json none = nlohmann::json::object();
  auto id = layer_arg_or_active(engine, none);
  if (!id) return command_error(id.error());
  // Every pixel of a layer as large as the canvas: a background job when the caller allows one.
  return commit_edit_in_background(
      engine, label,
      ProgressEditFn([id = *id, label, white](doc::Document& d, JobProgress& progress) -> EditOutcome {
        auto surface = matting_pixels(d, id);
        if (!surface) return edit_failure(surface.error());
        const geom::Rect rect =
            geom::rect_intersect(raster::surface_content_bounds(**surface), doc::canvas_rect(d));
        if (!rect.empty())
          if (auto done = remove_matte_pixels(**surface, rect, white, compose::document_display_transform(d),
                                              label, progress);
              !done)
            return edit_failure(done.error());
        return edit_result(label);
      }));
}

CommandResult run_remove_black_matte(Engine& engine, const nlohmann::json&) {
  return remove_matte(engine, "Remove Black Matte", false);
}

CommandResult run_remove_white_matte(Engine& engine, const nlohmann::json&) {
  return remove_matte(engine, "Remove White Matte", true);
}

namespace {

// A number parameter clamped to low..high; missing or not a number gives the default.
float number_param(const nlohmann::json& params, const char* key, float def, float low, float high) {
  const nlohmann::json* v = params.is_object() && params.contains(key) ? &params.at(key) : nullptr;
  const std::optional<double> n = json_number(v);
  if (!n || !std::isfinite(*n)) return def;
  return static_cast<float>(std::clamp(*n, double(low), double(high)));
}

int32_t saturating(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The alpha of every pixel of `rect` as a byte, a band of tile rows at a time.
algo::RegionMask alpha_matte(const raster::Surface& surface, const geom::Rect& rect) {
  algo::RegionMask m{rect, std::vector<uint8_t>(rect.area())};
  const size_t spp = raster::samples_per_pixel(surface.format), w = size_t(rect.width());
  raster::for_each_tile_row_band(rect, [&](const geom::Rect& band) {
    auto v = raster::read_region(surface, band);
    if (!v) return;
    uint8_t* out = m.coverage.data() + size_t(band.y0 - rect.y0) * w;
    for (size_t i = 0; i < band.area(); ++i)
      out[i] = static_cast<uint8_t>(std::lround(std::clamp((*v)[i * spp + spp - 1], 0.0f, 1.0f) * 255.0f));
  });
  return m;
}

}  // namespace

CommandResult defringe_layer(Engine& engine, const nlohmann::json& params) {
  const int32_t width = static_cast<int32_t>(std::lround(number_param(params, "width", 1.0f, 1.0f, 200.0f)));
  const nlohmann::json none = nlohmann::json::object();
  auto id = layer_arg_or_active(engine, none);
  if (!id) return command_error(id.error());
  // Passes over the edge of everything a canvas-sized layer holds: a background job when the caller
  // allows one, so other clients are served meanwhile.
  return commit_edit_in_background(
      engine, "Defringe",
      ProgressEditFn([id = *id, width](doc::Document& d, JobProgress& progress) -> EditOutcome {
        auto unlocked = matting_pixels(d, id);
        if (!unlocked) return edit_failure(unlocked.error());
        raster::Surface& surface = **unlocked;
        const geom::Rect b = raster::surface_content_bounds(surface);
        if (!b.empty()) {
          // The content grown by one pixel, so a transparent ring surrounds it, but no further than one
          // pixel past the canvas.
          const geom::Rect region{std::max(saturating(int64_t{b.x0} - 1), -1),
                                  std::max(saturating(int64_t{b.y0} - 1), -1),
                                  std::min(saturating(int64_t{b.x1} + 1), saturating(int64_t{d.width} + 1)),
                                  std::min(saturating(int64_t{b.y1} + 1), saturating(int64_t{d.height} + 1))};
          auto done = edit::defringe_surface(surface, region, width, compose::document_display_transform(d));
          if (progress.cancelled()) return edit_failure(CommandError::cancelled());
          if (!done) return edit_failure(CommandError::failed(done.error()));
          raster::drop_default_tiles(surface);
        }
        return edit_result("Defringe");
      }));
}

CommandResult color_decontaminate_layer(Engine& engine, const nlohmann::json& params) {
  const float amount = number_param(params, "amount", 100.0f, 0.0f, 100.0f);
  const float radius = number_param(params, "radius", 4.0f, 1.0f, 100.0f);
  const nlohmann::json none = nlohmann::json::object();
  auto id = layer_arg_or_active(engine, none);
  if (!id) return command_error(id.error());
  // Seconds on a layer as large as a big canvas: a background job when the caller allows one.
  return commit_edit_in_background(
      engine, "Color Decontaminate",
      ProgressEditFn([id = *id, amount, radius](doc::Document& d, JobProgress& progress) -> EditOutcome {
        auto surface = matting_pixels(d, id);
        if (!surface) return edit_failure(surface.error());
        raster::Surface& pixels = **surface;
        const geom::Rect rect = raster::surface_content_bounds(pixels);
        if (!rect.empty() && pixels.format.alpha) {
          if (auto short_of = base::memory_shortfall("Color Decontaminate", rect.area()))
            return edit_failure(CommandError::failed(*short_of));
          auto clean = algo::decontaminate_colors(pixels, alpha_matte(pixels, rect), radius, amount,
                                                  edit::job_filter_control(progress));
          if (progress.cancelled()) return edit_failure(CommandError::cancelled());
          if (!clean) return edit_failure(CommandError::failed(clean.error()));
          pixels = std::move(*clean);
        }
        return edit_result("Color Decontaminate");
      }));
}

}  // namespace qv::commands
