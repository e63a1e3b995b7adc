// Black and white matte removal.
#include "commands/layer/matte_commands.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <vector>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;

namespace {

struct MattePart {
  geom::Rect rect;
  std::vector<float> values;  // normalised samples; empty when no pixel of the part changed
};

// Divides the matte out of every pixel of `rect` whose alpha lies strictly between 0 and 1, a tile part
// per task. Only those pixels are converted through display RGBA; the others keep their stored bytes.
void remove_matte_pixels(raster::Surface& surface, const geom::Rect& rect, bool white,
                         const color::DisplayTransformRef& transform) {
  const raster::PixelFormat format = surface.format;
  const size_t spp = raster::samples_per_pixel(format);
  std::vector<MattePart> parts;
  for (const raster::TileKey key : raster::tile_keys_of(rect))
    parts.push_back({geom::rect_intersect(raster::tile_area(key), rect), {}});
  tbb::parallel_for(size_t{0}, parts.size(), [&](size_t k) {
    tbb::this_task_arena::isolate([&] {
      const color::DisplayTransformScope scope(transform);
      MattePart& part = parts[k];
      auto read = raster::read_region(surface, part.rect);
      if (!read) return;
      std::vector<float>& v = *read;
      bool changed = false;
      for (size_t j = 0; j < part.rect.area(); ++j) {
        const std::span<float> px(v.data() + j * spp, spp);
        color::Rgba c = color::pixel_to_rgba(format, px);
        const float a = c[3];
        if (!(a > 0.0f && a < 1.0f)) continue;
        for (size_t i = 0; i < 3; ++i) c[i] = std::clamp(white ? (c[i] - (1.0f - a)) / a : c[i] / a, 0.0f, 1.0f);
        const color::PixelSamples out = color::rgba_to_pixel(format, c);
        std::copy_n(out.values.data(), spp, px.data());
        changed = true;
      }
      if (changed) part.values = std::move(v);
    });
  });
  for (const MattePart& part : parts)
    if (!part.values.empty()) (void)raster::write_region(surface, part.rect, part.values);
  raster::drop_default_tiles(surface);
}

}  // namespace

CommandResult remove_matte(Engine& engine, const std::string& label, bool white) {
  const nlohmann::json none = nlohmann::json::object();
  auto id = layer_arg_or_active(engine, none);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    auto surface = ensure_layer_unlocked(*layer, none);
    if (!surface) return base::unexpected(surface.error());
    const geom::Rect rect = geom::rect_intersect(raster::surface_content_bounds(**surface), doc::canvas_rect(d));
    if (!rect.empty()) remove_matte_pixels(**surface, rect, white, compose::document_display_transform(d));
    return edit_result(label);
  });
}

CommandResult run_remove_black_matte(Engine& engine, const nlohmann::json&) {
  return remove_matte(engine, "Remove Black Matte", false);
}

CommandResult run_remove_white_matte(Engine& engine, const nlohmann::json&) {
  return remove_matte(engine, "Remove White Matte", true);
}

}  // namespace qv::commands
