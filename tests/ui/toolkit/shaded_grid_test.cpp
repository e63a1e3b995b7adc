// The shaded corner grid: one vertex per corner at its place and colour, two triangles per cell over
// those shared vertices, and nothing drawn for counts that do not match.
#include "ui/toolkit/shaded_grid.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <vector>

#include "ui/headless_frames.hpp"

namespace qv::ui::shaded_grid_test {
namespace {

using testing::BareFrames;

struct Drawn {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;  // relative to the first new vertex
};

Drawn draw(RectF rect, int columns, int rows, std::span<const uint32_t> corners) {
  BareFrames h;
  Drawn out;
  h.frame(-10, -10, false, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
    const unsigned first = dl->_VtxCurrentIdx;
    paint_shaded_grid(rect, columns, rows, corners);
    for (int i = v0; i < dl->VtxBuffer.Size; ++i) out.vertices.push_back(dl->VtxBuffer[i]);
    for (int i = i0; i < dl->IdxBuffer.Size; ++i) out.indices.push_back(static_cast<ImDrawIdx>(dl->IdxBuffer[i] - first));
  });
  return out;
}

TEST(ShadedGrid, CornersAreSharedVerticesAndCellsSplitIntoTwoTriangles) {
  // Two cells across, one down: corners top 0 1 2, bottom 3 4 5.
  const std::array<uint32_t, 6> colours{0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xff000000u, 0xffffffffu, 0xff808080u};
  const Drawn d = draw({10, 20, 110, 70}, 2, 1, colours);
  ASSERT_EQ(d.vertices.size(), 6u);
  const std::array<ImVec2, 6> at{ImVec2(10, 20), ImVec2(60, 20), ImVec2(110, 20),
                                 ImVec2(10, 70), ImVec2(60, 70), ImVec2(110, 70)};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(d.vertices[i].pos.x, at[i].x) << i;
    EXPECT_FLOAT_EQ(d.vertices[i].pos.y, at[i].y) << i;
    EXPECT_EQ(d.vertices[i].col, colours[i]) << i;
  }
  const std::vector<ImDrawIdx> cells{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
  EXPECT_EQ(d.indices, cells);
}

TEST(ShadedGrid, MismatchedOrEmptyCountsDrawNothing) {
  const std::array<uint32_t, 6> six{};
  struct Case {
    int columns, rows;
  };
  for (const Case c : {Case{2, 2}, Case{0, 5}, Case{5, 0}, Case{-1, -4}, Case{3, 1}}) {
    const Drawn d = draw({0, 0, 10, 10}, c.columns, c.rows, six);
    EXPECT_TRUE(d.vertices.empty()) << c.columns << " x " << c.rows;
    EXPECT_TRUE(d.indices.empty()) << c.columns << " x " << c.rows;
  }
}

}  // namespace
}  // namespace qv::ui::shaded_grid_test
