// The pieces the retouching brushes share. They read the pixels under a whole stroke once into a working
// copy (a PixelRegion), change the copy dab by dab and write it back once through the selection and the
// stroke's opacity (commit_region); the clone, healing and history brushes instead lay a prepared source
// down through the stroke's coverage (stamp_region). All of it runs on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "geom/geom.hpp"
#include "paint/stroke_engine.hpp"
#include "raster/pixel_region.hpp"
#include "raster/surface.hpp"

namespace qv::paint {

using raster::PixelRegion;

// `rect` of `surface` as normalised samples (the default pixel where no tile exists).
PixelRegion read_pixel_region(const raster::Surface& surface, const geom::Rect& rect);

// The part of `region` inside `rect`, with the intersection as its rectangle; (0, 0, 0, 0) and no data
// when they do not overlap.
PixelRegion crop_region(const PixelRegion& region, const geom::Rect& rect);

// The first channel of `selection` at (x, y), normalised; 1 without a selection.
float selection_coverage(const raster::Surface* selection, int32_t x, int32_t y);
// The same for every pixel of `rect`, row-major, read once.
std::vector<float> selection_coverage(const raster::Surface* selection, const geom::Rect& rect);

// Blends `edited` over `unedited` (both over the same rectangle) by selection x opacity (clamped to 0..1)
// and stores the result: straight per channel without alpha or with the transparency lock (which keeps
// the unedited alpha), premultiplied otherwise.
void commit_region(raster::Surface& surface, const PixelRegion& unedited, const PixelRegion& edited,
                   const raster::Surface* selection, float opacity, bool preserve_transparency);

// One "Normal" composite with straight alpha: `paint` over `dst` by `weight` (times the paint's alpha when
// the pixel has one); the transparency lock keeps the destination alpha.
void composite_normal(float* dst, const float* paint, float weight, uint32_t color_channels, bool has_alpha,
                      bool preserve_transparency);

// The smudge tool's state for one stroke.
struct SmudgeState {
  bool has_alpha = false;
  uint32_t alpha_index = 0;                        // colour channels of the mode
  std::optional<std::vector<float>> finger_color;  // channel values of the target format
  std::optional<std::vector<float>> pickup;        // (2P + 1)^2 pixels, colour premultiplied with alpha
  float strength = 0.5f;                           // 0..1
  int32_t pickup_radius = 2;                       // P
};
// A state for a brush `size` pixels across: P = ceil(size / 2) + 2 (saturating, NaN as 0).
SmudgeState new_smudge_state(bool has_alpha, uint32_t alpha_index, float size, float strength,
                             std::optional<std::vector<float>> finger_color = std::nullopt);

// One dab of the smudge: its mask (one value per pixel of `dab_rect`, row-major) lays the carried window
// down on `region`, then the window picks the result up again.
void smudge_dab(SmudgeState& state, PixelRegion& region, const Dab& dab, const geom::Rect& dab_rect,
                std::span<const float> mask);

// Composites `source` (covering `rect`, with the surface's channels) into `surface` through `mask` (one
// weight per pixel of `rect`), the opacity and the selection, by `mode`; the transparency lock leaves
// transparent pixels and every alpha alone. Pixels no weight reaches keep their stored samples. Returns
// `rect`, or (0, 0, 0, 0) when it is empty and nothing was written.
geom::Rect stamp_region(raster::Surface& surface, const geom::Rect& rect, std::span<const float> mask,
                        float opacity, const raster::Surface* selection, bool preserve_transparency,
                        const PixelRegion& source, color::BlendMode mode);

// Zeroes every match over `rect` (row-major) not connected to the seed (clamped into `rect`) through
// 4-connected positive matches; a seed without a match zeroes all. `visited` and `stack` are scratch.
void keep_connected_matches(std::vector<float>& match, const geom::Rect& rect, double seed_x, double seed_y,
                            std::vector<uint8_t>& visited, std::vector<std::pair<int32_t, int32_t>>& stack);

}  // namespace qv::paint
