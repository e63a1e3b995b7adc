// The Picture Frame render filter: sixteen ornament styles walked clockwise round a rectangle inset
// from the document edge (vines with leaves and flowers, bamboo, lines and motifs), from one seeded
// random state.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "algo/render_primitives.hpp"
#include "geom/geom.hpp"

namespace qv::algo {

struct FrameParams {
  uint32_t frame = 1;  // 1 "vineWithFlowers" .. 16 "hearts"
  float margin = 4, size = 50, arrangement = 50;
  uint32_t lines = 1;
  float thickness = 30, fade = 0;
  std::array<float, 4> vine_color{0.25f, 0.4f, 0.15f, 1}, flower_color{0.9f, 0.3f, 0.45f, 1},
      leaf_color{0.3f, 0.6f, 0.2f, 1};
  uint32_t seed = 0;
};

std::vector<RenderPrimitive> generate_picture_frame(const FrameParams& params, const geom::Rect& canvas);
void add_frame_leaf(std::vector<RenderPrimitive>& list, float x, float y, float angle, float length,
                    const std::array<float, 4>& color);
void add_frame_flower(std::vector<RenderPrimitive>& list, float x, float y, float size, int petals, float rotation,
                      const std::array<float, 4>& petal, const std::array<float, 4>& centre);

}  // namespace qv::algo
