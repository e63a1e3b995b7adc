// Rendering through a lens model's per-pixel answers: each destination pixel asks where its colour
// comes from (one position, or separate red and blue positions) and how its brightness changes, and is
// sampled bicubically from the source with the edge mode deciding what lies beyond the source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algo/lens_model.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// A destination point (pixel centre) to its lens answer. Called from several pool threads at once, so
// it must not change shared state.
struct LensMapping {
  LensSample (*map)(const void* context, double x, double y) = nullptr;
  const void* context = nullptr;
  LensSample operator()(double x, double y) const { return map(context, x, y); }
};

// The mapping of a built lens model (the caller keeps `lens` alive while the mapping is used).
LensMapping lens_model_mapping(const LensCorrection& lens);

inline constexpr size_t kMaxLensChannels = 8;

// Everything one render shares between its tiles; read-only while tiles run.
struct LensTileJob {
  std::vector<geom::Rect> tiles;
  LensMapping mapping;
  uint32_t out_channels = 0;  // colour channels plus alpha of the output
  bool out_alpha = false;
  geom::Rect source_rect;  // not empty
  const raster::Surface* source = nullptr;
  raster::SampleType source_sample = raster::SampleType::U8;
  bool source_alpha = false;
  uint32_t source_channels = 0;  // colour channels plus alpha
  std::array<float, kMaxLensChannels> fill{};  // per output channel
  LensEdgeMode edge = LensEdgeMode::Transparency;
  uint32_t color_channels = 0;
  bool chromatic_aberration = false;  // red and blue read at their own positions (Indexed, Rgb)
  bool inverted_vignette = false;     // the gain darkens ink (Cmyk)
  bool vignette_first_only = false;   // only the lightness channel (Lab)
};

// One tile's values: width x height x out_channels, rows top to bottom, channels interleaved.
struct LensTileResult {
  geom::Rect rect;
  std::vector<float> values;
};

// Samples of the source over `read` (row length `stride` pixels, `channels` per pixel) for taps clamped
// into `read`; positions are clamped into `source` first. Both rectangles must be non-empty.
struct LensSampleWindow {
  geom::Rect source;
  geom::Rect read;
  const float* samples = nullptr;
  size_t stride = 0;
  size_t channels = 0;
};

// One channel at the continuous position (x, y) (pixel centres at +0.5), Catmull-Rom in both axes.
float sample_channel_bicubic(const LensSampleWindow& window, size_t channel, double x, double y);

// Tile `index` (below job.tiles.size()). An answer with a non-finite position counts as invalid. In
// EdgeExtension the tile's read rectangle is made from positions clamped into the source, so a tile
// lying wholly beyond the source still repeats the edge pixels instead of turning black.
LensTileResult lens_resample_tile(const LensTileJob& job, size_t index);

// A new surface over `output` in the source's format (alpha added for Transparency when the source has
// none), default pixel all zeros: every pixel resampled from `source` within `source_area` through
// `mapping`. The output is cut into 128 x 128 tiles from its top-left corner (and at the surface's own
// tile edges), rendered on the pool; tiles that come out all default pixel are not stored. An empty
// area gives a surface with no tiles.
raster::Surface render_lens_mapped_surface(const raster::Surface& source, const geom::Rect& source_area,
                                           const geom::Rect& output, const LensEdgeOptions& edge,
                                           const LensMapping& mapping);

// The 128 x 128 cut of `output`: rows of tiles top to bottom, tiles left to right, the last clipped.
std::vector<geom::Rect> lens_tiles(const geom::Rect& output);

}  // namespace qv::algo
