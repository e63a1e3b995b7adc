// The Flame render filter: flames along polylines (one along the whole path, rows standing on it, or
// a candle with a halo), built from additive glow ellipses and lightened flame lines whose bending
// comes from one seeded random state, so equal parameters give equal primitive lists.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "algo/arc_polyline.hpp"
#include "algo/render_primitives.hpp"
#include "base/expected.hpp"
#include "geom/geom.hpp"

namespace qv::algo {

enum class FlameType : uint8_t {
  OneFlameAlongPath = 0,
  MultipleFlamesAlongPath = 1,
  MultipleFlamesPathDirections = 2,
  MultipleFlamesVariousLength = 3,
  CandleLight = 4,
  MultipleFlamesOneDirection = 5,
};
enum class FlameStyle : uint8_t { Normal = 0, Violent = 1, Flat = 2 };
enum class FlameShape : uint8_t { Parallel = 0, ToCenter = 1, Spread = 2, Oval = 3, Pointed = 4 };

struct FlameParams {
  FlameType type = FlameType::OneFlameAlongPath;
  float length = 150;
  bool randomize_length = false;
  float width = 40, angle = 0, interval = 60;
  bool adjust_interval_for_loops = true;
  bool use_custom_color = false;
  std::array<float, 4> color{1.0f, 0.5f, 0.0f, 1.0f};
  float turbulent = 25, jag = 25, opacity = 75, flame_lines = 20, bottom_alignment = 20;
  FlameStyle style = FlameStyle::Normal;
  FlameShape shape = FlameShape::Parallel;
  bool randomize_shapes = false;
  uint32_t seed = 0;
  uint8_t quality = 2;  // draft 0 .. fine 4
};

// At most this many primitives come out of one call (about 70 bytes each).
inline constexpr uint64_t kFlamePrimitiveBudget = 4'000'000;

// The flames of `params` along `polylines`. Flames whose extent misses `clip` are left out (their
// random draws still taken, so the flames inside are those of an unclipped run); more flames along a
// path than can be placed, or more primitives than the budget, are refused with the user's message.
base::expected<std::vector<RenderPrimitive>, std::string> generate_flames(
    const FlameParams& params, std::span<const std::vector<std::array<float, 2>>> polylines,
    const geom::Rect& clip);

// Appends one flame from the arc's start (base) to its end (tip).
void build_flame(std::vector<RenderPrimitive>& list, const ArcPolyline& arc, float width, const FlameParams& params,
                 RenderRandom& rng);

// Fire colour and brightness at relative height x (0 base, 1 tip).
std::array<float, 4> flame_color(float x, const FlameParams& params);

}  // namespace qv::algo
