// Byte coverage regions and what the erasing tools do with them: the colour region grown from a
// clicked pixel (tolerance per channel, contiguous or not, softened edge), and a layer's pixels erased
// (or pulled toward a replacement colour) through such a region, tile by tile on the task pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// One coverage byte per pixel of `rect` (255 = fully covered), row-major.
struct RegionMask {
  geom::Rect rect;
  std::vector<uint8_t> coverage;
  friend bool operator==(const RegionMask&, const RegionMask&) = default;
};

// One value per pixel of `rect`, row-major: the mask's byte / 255 inside its bounds, 0 outside them.
std::vector<float> mask_rect_values(const RegionMask& mask, const geom::Rect& rect);

// Every pixel of `rect` of `surface` as packed RGBA8 (display RGBA, red in the lowest byte, alpha in
// the highest), read in bands of 256 rows on the task pool; empty for an empty rectangle or one too
// large to hold.
std::vector<uint32_t> region_to_rgba8(const raster::Surface& surface, const geom::Rect& rect);

// The region of pixels matching the seed pixel of `pixels` (packed RGBA8, red in the lowest byte,
// row-major over `rect`): none when the seed lies outside `rect` or `pixels` is shorter than the
// rectangle. A pixel matches when each of R, G, B and A differs from the seed's by at most
// floor(tolerance + 0.001) (at least 0; NaN counts as 0). Contiguous grows through 4-connected
// matching pixels, otherwise every matching pixel counts. Bytes are 255 inside and 0 outside over the
// region's bounding box; with `anti_alias` the box grows by one pixel each side (within `rect`) and
// each pixel whose 3 x 3 neighbourhood is not uniform takes round(255 x (mean / 2 + 0.5 when inside)),
// neighbours beyond `rect` counting as the pixel itself.
std::optional<RegionMask> flood_fill_mask(std::span<const uint32_t> pixels, const geom::Rect& rect,
                                          int32_t seed_x, int32_t seed_y, float tolerance, bool contiguous,
                                          bool anti_alias);
// The same region over the display RGBA8 of `surface` (what region_to_rgba8 gives), read in bands on
// the task pool and kept only as match bytes, so the picture is never held whole. None when the seed
// lies outside `rect` or the rectangle is too large to hold.
std::optional<RegionMask> flood_fill_surface(const raster::Surface& surface, const geom::Rect& rect, int32_t seed_x,
                                             int32_t seed_y, float tolerance, bool contiguous, bool anti_alias);

// Softens the edge of a W x H byte mask in place: each byte whose 3 x 3 neighbourhood (positions beyond
// the mask counting as the byte itself) is not uniform becomes round(255 x (0.5 x S / 2295 + h)) in
// f32, S the sum of the nine bytes and h 0.5 for a byte of at least 128, else 0. All reads see the
// bytes as they were before the pass; rows run on the task pool. A mask shorter than W x H is left.
void soften_mask_edges(std::span<uint8_t> bytes, size_t width, size_t height);

// Erases `surface` through `mask`: each covered pixel's effect is e = coverage / 255 x strength x the
// selection's first channel (1 without one; strength clamped to 0..1, NaN or infinite as 0). Without
// `replacement` the alpha becomes (1 - e) x alpha, a pixel reaching 0 is cleared to all-zero bytes,
// and tiles left equal to the default pixel are dropped; with it (colour channels of the surface's
// mode, missing ones 0) each colour channel moves toward it by e and alpha stays. A surface without
// alpha and no replacement is left alone. Only tile parts with an affected pixel are rewritten, other
// pixels keep their stored bytes. Returns the union of the rewritten parts (empty when none).
geom::Rect erase_masked_region(raster::Surface& surface, const RegionMask& mask, float strength,
                               const raster::Surface* selection,
                               const std::optional<std::vector<float>>& replacement);

}  // namespace qv::algo
