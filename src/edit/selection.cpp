// Selection coverage: building, reading, feathering and combining selection surfaces.
#include "edit/selection.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "compose/mask_blur.hpp"
#include "engine/engine.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

namespace {

// One 8-bit sample per pixel and no alpha, so stored coverage has steps of 1/255.
constexpr raster::PixelFormat kSelectionFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

}  // namespace

// Takes the surface over and hands it back, or gives nullopt, so "no selection" has one form and
// an empty surface need not be stored.
std::optional<raster::Surface> nonempty_selection(raster::Surface s) {
  raster::drop_default_tiles(s);
  if (raster::surface_content_bounds(s).empty()) return std::nullopt;
  return s;
}

raster::Surface new_selection_surface() {
  return raster::new_surface(kSelectionFormat);
}

void fill_rect_shared(raster::Surface& surface, const geom::Rect& rect, float value) {
  if (rect.empty()) return;
  // Room for up to five samples per pixel, all set alike.
  const float values[5] = {value, value, value, value, value};
  raster::SharedTile solid;
  for (const raster::TileKey key : raster::tile_keys_of(rect)) {
    const geom::Rect area = raster::tile_area(key);
    const geom::Rect part = geom::rect_intersect(area, rect);
    if (part == area) {
      // Built when the first whole tile turns up, then reused: nine whole tiles cost one. Partly
      // covered tiles are filled separately, as their other pixels must stay.
      if (!solid) solid = raster::new_filled_tile(surface, values);
      raster::insert_tile(surface, key, solid);
    } else {
      (void)raster::fill_region(surface, part, values);
    }
  }
}

// The result is empty when the rectangle is too large or the read fails, so check its size before
// indexing.
std::vector<float> mask_region_f32(const raster::Surface* surface, const geom::Rect& rect) {
  // Callers size their rectangles; one that cannot be held reads as nothing rather than ending the
  // process.
  if (!base::buffer_bytes(rect.area(), sizeof(float))) return {};
  if (!surface) return std::vector<float>(static_cast<size_t>(rect.area()), 0.0f);
  auto values = raster::read_region_parallel(*surface, rect);
  if (!values) return {};
  const size_t spp = raster::samples_per_pixel(surface->format);
  if (spp == 1) return std::move(*values);
  std::vector<float> out(values->size() / spp);
  // Keeps the first sample of each pixel: with two per pixel, 0.2, 1, 0.7, 1 becomes 0.2, 0.7.
  for (size_t i = 0; i < out.size(); ++i) out[i] = (*values)[i * spp];
  return out;
}

uint32_t feather_box_radius(float radius) {
  const double sigma = static_cast<double>(radius) / 2.0;
  // The negated test also sends NaN to 0.
  if (!(sigma >= 0.1)) return 0;
  // Solves (w² - 1) / 4 = sigma² for the width, then takes w = 2r + 1. Radius 10 gives sigma 5, w
  // about 10.05 and r = 5; radius 1 would round to 0 and is raised to 1.
  const double w = std::sqrt(4.0 * sigma * sigma + 1.0);
  return static_cast<uint32_t>(std::max(1.0, std::round((w - 1.0) / 2.0)));
}

// Expects width * height values, row after row without gaps. Rows are finished before columns
// start, since the second pass reads what the first wrote.
void feather_mask(std::span<float> values, uint32_t width, uint32_t height, float radius) {
  const uint32_t r = feather_box_radius(radius);
  if (r == 0 || width == 0 || height == 0) return;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 64), [&](const tbb::blocked_range<size_t>& b) {
    std::vector<float> scratch;
    compose::box_blur_lines(scratch, r, values.subspan(b.begin() * width, b.size() * width), width, b.size(),
                            width, compose::LineIndex::Row);
  });
  // These spans overlap in memory, but each task steps by whole rows and touches just its own
  // columns; scratch is per task for the same reason.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, width, 64), [&](const tbb::blocked_range<size_t>& b) {
    std::vector<float> scratch;
    compose::box_blur_lines(scratch, r, values.subspan(b.begin()), height, b.size(), width,
                            compose::LineIndex::Column);
  });
}

// Only `rect` is written, to a fresh surface, so existing coverage outside it is lost. For Add and
// Subtract the rectangle must therefore cover the old selection too.
std::optional<raster::Surface> combine_selection(const raster::Surface* existing,
                                                 std::span<const float> values, const geom::Rect& rect,
                                                 SelectionMode mode) {
  raster::Surface out = new_selection_surface();
  if (rect.empty()) return std::nullopt;
  std::vector<float> old;
  if (mode != SelectionMode::Replace) old = mask_region_f32(existing, rect);
  // Covers Replace, which reads nothing, and a failed read: both count as no old coverage, and
  // old[i] stays in range.
  if (old.size() != values.size()) old.assign(values.size(), 0.0f);
  std::vector<float> result(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const float n = values[i];
    // With old 0.75 and new 0.5: Replace 0.5, Add 0.75, Subtract 0.25, Intersect 0.5.
    switch (mode) {
      case SelectionMode::Replace:
        result[i] = n;
        break;
      case SelectionMode::Add:
        result[i] = std::max(old[i], n);
        break;
      case SelectionMode::Subtract:
        result[i] = std::max(old[i] - n, 0.0f);
        break;
      case SelectionMode::Intersect:
        result[i] = std::min(old[i], n);
        break;
    }
  }
  (void)raster::write_region_parallel(out, rect, result);
  return nonempty_selection(std::move(out));
}

std::optional<raster::Surface> last_selection_in_history(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || slot->document->selection) return std::nullopt;
  // The newest undo state is at the back; entries holding no document are skipped.
  for (auto it = slot->history.undo.rbegin(); it != slot->history.undo.rend(); ++it)
    if (it->document && it->document->selection) return *it->document->selection;
  return std::nullopt;
}

}  // namespace qv::edit
