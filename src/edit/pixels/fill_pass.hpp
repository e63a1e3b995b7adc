// The pixel passes of "edit.fill" and "paint.bucket": one target surface painted under the selection
// with a solid colour or an RGBA image, composited by a blend mode and an opacity, and encoded back into
// the target's colour mode. Both run on the task pool, one tile or one tile-sized piece per task, and
// give the same result whatever the scheduling.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "algo/region_mask.hpp"
#include "color/blend.hpp"
#include "compose/records.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

using Rgba4 = std::array<float, 4>;

// A solid colour (straight RGBA, display RGB) or an image (pattern and history fills); an image pixel
// outside the image's rectangle is transparent.
using FillSource = std::variant<Rgba4, compose::RgbaBuffer>;

struct FillSettings {
  float opacity = 1.0f;  // 0..1
  color::BlendMode mode = color::BlendMode::Normal;
  bool preserve_transparency = false;
  bool restore = false;  // a history fill: interpolate towards the history pixel, transparency included
};

// Whether the caller may hand fill_tiles a solid tile: an opaque Normal solid colour at full opacity,
// and not a preserve-transparency fill of a target with alpha.
bool fill_can_share_solid_tile(raster::PixelFormat format, const FillSource& source,
                               const FillSettings& settings);

using FillTile = std::pair<raster::TileKey, raster::SharedTile>;

// Fills the part of `rect` each tile covers and returns one tile per input tile, in input order. A tile
// wholly inside `rect` and wholly selected becomes `solid` (shared, no pixel touched) when one is given;
// other tiles are written in place when the pass holds their only reference, else copied. Pixels the
// fill does not reach keep their stored bytes exactly. `selection` is a one-channel surface, or null for
// none. The input tiles are consumed.
std::vector<FillTile> fill_tiles(std::vector<FillTile> tiles, const geom::Rect& rect,
                                 const raster::Surface* selection, const raster::SharedTile& solid,
                                 raster::PixelFormat format, const FillSource& source,
                                 const FillSettings& settings);

// Fills `rect` of `surface` under `selection` (a one-channel surface, or null for none) as fill_tiles
// does, making only the tiles whose pixels change. Keys whose stored layer tile, selection tile and part
// of `rect` are the same are one group: a group the selection leaves out stays as it is, a whole tile
// wholly selected under an opaque Normal solid colour becomes one solid tile that all such keys share,
// and the others are computed once per group when the result depends only on the group's tiles (a solid
// colour in any mode but Dissolve), else once per key. The refusal ("`what` needs about …") when the
// new tiles cannot fit, with the surface unchanged.
std::optional<std::string> fill_surface(raster::Surface& surface, const geom::Rect& rect,
                                        const raster::Surface* selection, const FillSource& source,
                                        const FillSettings& settings, std::string_view what);

// The flood fill's coverage: one byte per pixel of `rect`, row-major (byte / 255).
using algo::RegionMask;

// RGBA pixels (straight alpha, display RGB) laid out from (x0, y0) with rows of `width` pixels.
struct FillImage {
  std::span<const float> pixels;  // four floats a pixel
  int32_t x0 = 0;
  int32_t y0 = 0;
  int64_t width = 0;
  std::optional<Rgba4> solid;  // one colour everywhere instead of the pixels
};

struct BucketPiece {
  geom::Rect rect;
  std::vector<float> values;  // the piece's normalised samples as read_region gives them, painted
};

// Paints each piece (a tile cell cut to the region's box) where region coverage x opacity x selection is
// above zero and returns, in piece order, only the pieces that were painted, for write_region. A piece
// nothing reaches is never read. `selection` is null for none.
std::vector<BucketPiece> apply_bucket_fill(std::span<const geom::Rect> pieces, const RegionMask& region,
                                           float opacity, const raster::Surface* selection,
                                           const raster::Surface& target, color::BlendMode mode,
                                           const FillImage& source, bool preserve_transparency);

// The same Normal fill of one solid colour without a selection, worked on the stored bytes of an RGBA8
// target tile by tile, writing the painted tiles into `target`: the bytes apply_bucket_fill and
// write_region give, without a float copy of the region. False (nothing changed) for another format.
bool paint_bucket_bytes(raster::Surface& target, const RegionMask& region, float opacity, const Rgba4& solid,
                        bool preserve_transparency);

}  // namespace qv::edit
