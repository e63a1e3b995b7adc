// The single-channel rasters layer effects are built from, and their two basic kernels: the
// whole-map shift and the effect blur (a box of width s applied twice along each axis, values beyond
// the map counting as 0). The GPU compositor reproduces these formula for formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The effect kernels' lane loops: gcc at -O2 vectorises only loops its cheapest cost model accepts,
// which leaves out these; clang vectorises them as they are.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_FX_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define QV_FX_VECTORIZE
#endif

namespace qv::compose {

// A shape coverage at or below this counts as outside the layer everywhere in effect rendering.
inline constexpr float kInsideEps = 0.5f / 255.0f;

// Row-major f32 raster. Coverage maps hold 0..1, distance maps hold pixels.
struct Map {
  std::vector<float> values;
  size_t width = 0;
  size_t height = 0;

  Map() = default;
  // Large maps are faulted in on the pool before they are filled (prefault_plane, records.hpp).
  Map(size_t w, size_t h, float fill = 0.0f);
  Map(std::vector<float> v, size_t w, size_t h) : values(std::move(v)), width(w), height(h) {}
  Map(const Map& other);
  Map& operator=(const Map& other);
  Map(Map&&) noexcept = default;
  Map& operator=(Map&&) noexcept = default;

  size_t size() const { return values.size(); }
  float operator[](size_t i) const { return values[i]; }
  float& operator[](size_t i) { return values[i]; }
  // The value at column x, row y; 0 off the raster.
  float at(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || static_cast<size_t>(x) >= width || static_cast<size_t>(y) >= height) return 0.0f;
    return values[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
  }
};

// A copy moved by (dx, dy): out(x, y) = in(x - dx, y - dy), bilinear for fractional offsets, with
// `outside` read wherever the source falls off the map.
Map shifted(const Map& map, float dx, float dy, float outside);

// ---------------------------------------------------------------- effect blur

// The box radius of a blur of width `size`: ceil(max(size, 1) / 2 - 1/2); a NaN width counts as 1.
int64_t blur_box_radius(float size);

struct BlurKernel {
  int64_t radius = 0;           // of the tent, 2 × the box radius
  std::vector<double> weights;  // 4r + 1 tent weights adding up to 1
};
// The tent the blur of `size` convolves with: the box of width max(size, 1) convolved with itself.
BlurKernel blur_kernel(float size);

// n outputs of the box of width max(size, 1) over `src`, dst[i] centred on source position start + i;
// positions outside `src` read 0. The two end taps weigh clamp(w/2 - r + 1/2, 0, 1).
void box_filter_row(std::span<const double> src, int64_t start, std::span<double> dst, size_t n, float size);

// One line blurred by the tent of `size`: the line widened by r zeros each side is box-filtered, then
// filtered again back onto its own n positions (f64 inside, f32 out). Writes min(n, m) values.
void blur_line(float size, std::span<const float> src, std::span<float> dst);

// blur_line over every line of n values of `src` into the same line of `dst` (a last shorter run is a
// shorter line). Large rasters run their lines on the task pool; the result is the same either way.
void blur_lines(std::span<const float> src, std::span<float> dst, size_t n, float size);

// output[x · height + y] = input[y · width + x], copied in 32 × 32 blocks.
std::vector<float> transpose_map(std::span<const float> values, size_t width, size_t height);

// Blurs the map in place along rows, then columns. Sizes up to 1 leave it unchanged.
void blur(Map& map, float size);

}  // namespace qv::compose
