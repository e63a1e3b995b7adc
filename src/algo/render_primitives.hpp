// The drawing primitives of the procedural render filters (tapered segments and rotated ellipses with
// a two-colour gradient, a soft edge and a combine operation), their renderer in parallel 128-pixel
// tiles, and the random source and value noise the generators share so a seed always gives the same
// picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

enum class PrimitiveShape : uint32_t { Segment = 0, Ellipse = 1 };
// How a primitive combines with what the list drew before it: over, add (glows), lighten (maximum).
enum class PrimitiveOp : uint8_t { Over = 0, Add = 1, Lighten = 2 };

struct RenderPrimitive {
  PrimitiveShape shape = PrimitiveShape::Segment;
  // Segment: r0, r1 radii at (x0, y0) and (x1, y1). Ellipse: rx = r0, ry = r1, angle, centre (x0, y0).
  float r0 = 0, r1 = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0, angle = 0;
  std::array<float, 3> color0{}, color1{};
  float alpha0 = 1, alpha1 = 1;
  float softness = 1;
  PrimitiveOp op = PrimitiveOp::Over;

  static RenderPrimitive segment(float r0, float r1, float ax, float ay, float bx, float by);
  static RenderPrimitive ellipse(float rx, float ry, float angle, float cx, float cy);
};

// The primitive's pixel box grown by its radius or semi-axes and max(softness, 1) + 1, min edges
// floored and max edges ceiled within +-1e8; the empty rectangle when any edge is not finite.
geom::Rect primitive_bounds(const RenderPrimitive& p);

// One tile of the renderer: the primitives of `indices` accumulated in order on transparent black over
// `rect`, then composited once over the surface's pixels there through the selection. Returns the
// rectangle's new samples in the surface's layout.
std::vector<float> rasterize_primitive_tile(const geom::Rect& rect, std::span<const uint32_t> indices,
                                            std::span<const RenderPrimitive> primitives,
                                            const raster::Surface& surface, const raster::Surface* selection);

// The new memory render_primitives takes for the same list and clip: the surface tiles its bins lie in,
// written afresh, the lists of its 128-pixel bins and each worker's buffers. None past 64 bits.
std::optional<uint64_t> render_primitives_bytes(const raster::Surface& surface,
                                                std::span<const RenderPrimitive> primitives,
                                                const geom::Rect& clip);

// Draws the list into `surface` inside `clip` in 128-pixel tiles on the pool and returns the union of
// the primitives' clipped bounds (empty when nothing lies inside the clip).
geom::Rect render_primitives(raster::Surface& surface, std::span<const RenderPrimitive> primitives,
                             const geom::Rect& clip, const raster::Surface* selection);

// SplitMix64 on one state, advanced once per draw.
struct RenderRandom {
  uint64_t state = 0;
  uint64_t next_u64();
  float next_unit();  // [0, 1), 24 bits
};
float lattice(int64_t i, uint64_t key);
float value_noise(float x, uint64_t key);
float fractal_noise(float x, uint64_t key1, uint64_t key2);

// A stroke of the render-stroke commands: its size within 1..15000 and finite, each point two or three
// finite numbers. The user's message otherwise.
std::optional<std::string> validate_stroke(double size, std::span<const std::vector<double>> points);

}  // namespace qv::algo
