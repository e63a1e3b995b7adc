// The magnetic lasso's live wire: a luminance image, the edge a point snaps to, and the cheapest
// 8-connected path from the last anchor to the pointer along edges, kept to a corridor around the
// pointer's trail; with the two small steps of the path search (3 x 3 means, predecessor tracing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qv::algo {

// One luminance value 0..255 per pixel, row-major.
struct LumaImage {
  std::vector<float> values;
  uint64_t width = 0;
  uint64_t height = 0;
};

struct ScissorsPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const ScissorsPoint&, const ScissorsPoint&) = default;
};

// The result of a path search over a window of the image: per window pixel the window index of its
// predecessor on the cheapest path from the seed (kNoPredecessor for the seed and unvisited pixels).
struct ScissorsPathMap {
  static constexpr uint32_t kNoPredecessor = UINT32_MAX;
  std::vector<uint32_t> predecessor;
  size_t width = 0;
  int32_t height = 0;
  int32_t origin_x = 0, origin_y = 0;
  int32_t seed_x = 0, seed_y = 0;
};

// The luma (0.299 R + 0.587 G) + 0.114 B of the first three of `channels` 8-bit samples per pixel, or
// the first sample itself for one or two channels. `pixels` must hold width x height x channels bytes.
LumaImage build_luma_image(std::span<const uint8_t> pixels, uint64_t width, uint64_t height, uint32_t channels);

// The mean of the 3 x 3 neighbourhood centred on (x + dx, y + dy) of a non-empty grid, reads clamped
// into the grid.
float box_mean3(std::span<const float> grid, size_t width, size_t height, int32_t x, int32_t y, int32_t dx,
                int32_t dy);

// The path from the seed to (x, y), seed first: [seed, target] for a target outside the window,
// [target] alone for the seed itself or a pixel the search never reached.
std::vector<ScissorsPoint> trace_scissors_path(const ScissorsPathMap& map, int32_t x, int32_t y);

// The pixel within `radius` of (x, y) whose Sobel magnitude (at least contrast x 1020) less twice its
// distance is greatest (the first in scan order among equals); the point rounded and clamped into
// the image when none qualifies. The image must not be empty.
ScissorsPoint snap_to_edge(const LumaImage& image, float x, float y, float radius, float contrast);

// The live segment from the anchor (start) to the edge pixel snapped near the cursor, both included,
// consecutive points 8-neighbours: the cheapest path by gradient, zero crossings of the Laplacian,
// edge direction and closeness to the guide (anchor, trail, cursor, end) through a corridor of
// radius max(width, 1) around it. The end alone when the corridor does not connect them.
std::vector<ScissorsPoint> magnetic_lasso_path(const LumaImage& image, int32_t start_x, int32_t start_y,
                                               std::span<const std::pair<float, float>> trail, float cursor_x,
                                               float cursor_y, float width, float contrast);

}  // namespace qv::algo
