// Selection edges refined into a matte, and a matte applied to alpha.
#include "edit/selection/refine_edge.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "algo/coverage.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "edit/pixels/row_pass.hpp"
#include "edit/selection/pixel_sources.hpp"
#include "edit/selection/selection.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using engine::CommandError;

namespace {

// Bytes a pixel of the refined area may take at once: the result byte and, for the brush, its weight,
// stroke, coverage, colour and matte planes.
constexpr uint64_t kRefineBytesPerPixel = 1 + 4 + 4 + 4 + 12 + 4;

}  // namespace

std::vector<float> SelectionCoverage::read_coverage(const geom::Rect& rect) const {
  return algo::mask_region_f32(&selection_, rect);
}

base::expected<std::optional<algo::RegionMask>, CommandError> refine_selection_region(
    const doc::Document& document, const raster::Surface* layer_pixels, const RefineParams& p, bool refine_hair,
    std::span<const RefineStroke> strokes) {
  if (!document.selection) return std::nullopt;
  const geom::Rect canvas = doc::canvas_rect(document);
  const geom::Rect region = raster::surface_content_bounds(*document.selection);
  // The tiles hold their halo planes one at a time per worker; the result buffer spans the region
  // grown by the settings' reach, at most the canvas.
  if (auto short_of = base::memory_shortfall("Select and Mask", geom::rect_intersect(geom::rect_grown(region, 64), canvas).area() * kRefineBytesPerPixel))
    return base::unexpected(CommandError::failed(*short_of));
  std::unique_ptr<algo::PixelSource> pixels;
  if (layer_pixels)
    pixels = std::make_unique<LayerPixelSource>(*layer_pixels);
  else
    pixels = std::make_unique<CompositePixelSource>(document);
  const SelectionCoverage coverage(*document.selection);
  std::optional<algo::RegionMask> refined = algo::refine_edge_mask(*pixels, coverage, region, canvas, p);
  if (!refine_hair && strokes.empty()) return refined;
  const algo::EdgeBandRequest band{refine_hair, region};
  auto brushed = algo::refine_brush_mask(*pixels, coverage, refined, strokes, band, canvas);
  if (!brushed) return base::unexpected(CommandError::failed(brushed.error()));
  return std::move(*brushed);
}

raster::Surface apply_mask_to_alpha(const raster::Surface& pixels, const algo::RegionMask* mask) {
  const raster::PixelFormat f{pixels.format.mode, pixels.format.sample, true};
  raster::Surface out = pixels.format.alpha ? pixels : color::convert_surface_format(pixels, f);
  const size_t spp = raster::samples_per_pixel(f);
  raster::for_each_tile_row_band(raster::surface_content_bounds(out), [&](const geom::Rect& band) {
    auto v = raster::read_region(out, band);
    if (!v) return;
    const std::vector<float> cov = mask ? algo::mask_rect_values(*mask, band) : std::vector<float>(band.area(), 0.0f);
    for (size_t i = 0; i < cov.size(); ++i) {
      float* px = v->data() + i * spp;
      px[spp - 1] *= cov[i];
      if (!(px[spp - 1] > 0.0f)) std::fill_n(px, spp, 0.0f);
    }
    (void)raster::write_region(out, band, *v);
  });
  raster::drop_default_tiles(out);
  return out;
}

}  // namespace qv::edit
