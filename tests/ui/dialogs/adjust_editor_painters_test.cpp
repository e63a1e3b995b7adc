// The adjustment editor's painters: the Hue/Saturation band's pieces around the wrap at 360° and the
// Curves line's samples.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "ui/dialogs/adjustments/adjust_painters.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::adjust_editor_painters_test {
namespace {

using nlohmann::json;

TEST(HueRangeBand, OnePieceOrTwoAroundTheWrap) {
  const RectF bar{10, 0, 370, 20};
  const auto pieces = [&](float a, float b) { return hue_band_pieces(10, 360, bar, a, b); };
  HueBandPieces p = pieces(30, 90);
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(p.piece[0], (std::array<float, 2>{40, 100}));
  for (const auto& [a, b] : {std::pair{330.0f, 30.0f}, std::pair{-30.0f, 30.0f}, std::pair{690.0f, 390.0f}}) {
    p = pieces(a, b);
    ASSERT_EQ(p.count, 2) << a << " " << b;
    EXPECT_EQ(p.piece[0], (std::array<float, 2>{340, 370})) << a;
    EXPECT_EQ(p.piece[1], (std::array<float, 2>{10, 40})) << a;
  }
  EXPECT_EQ(pieces(std::numeric_limits<float>::quiet_NaN(), 10).count, 1);

  // Painted: six points high, in the colour, one rectangle per piece.
  testing::BareFrames h;
  h.frame(ImVec2(-1, -1), false, [&] {
    paint_hue_range_band(ImGui::GetWindowDrawList(), 10, 360, 50, bar, 330, 30, rgb(0xff0000));
  });
  float top = 1e9f, bottom = -1e9f;
  int red = 0;
  for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[0]->VtxBuffer)
    if (v.col == IM_COL32(255, 0, 0, 255)) {
      ++red;
      top = std::min(top, v.pos.y);
      bottom = std::max(bottom, v.pos.y);
    }
  EXPECT_EQ(red, 8);
  EXPECT_EQ(bottom - top, 6.0f);
}

TEST(CurveLine, SamplesTheTableAtMostAbout256Times) {
  const RectF plot{0, 0, 4095, 100};
  std::vector<float> table(4096);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 4095.0f;
  const auto points = curve_line_points(plot, table);
  ASSERT_EQ(points.size(), 256u);
  EXPECT_FLOAT_EQ(points[1][0], 16.0f);
  EXPECT_FLOAT_EQ(points.back()[0], 4080.0f);
  EXPECT_NEAR(points.back()[1], 100 - 100 * 4080.0f / 4095.0f, 1e-3);
  EXPECT_FLOAT_EQ(points.front()[1], 100.0f);  // output 0 at the bottom
  // A short table is sampled entry by entry; one of one entry or none spans two places.
  EXPECT_EQ(curve_line_points(plot, std::vector<float>(10, 0.5f)).size(), 10u);
  const auto one = curve_line_points(plot, std::vector<float>{1.0f});
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], (std::array<float, 2>{0, 0}));
  EXPECT_EQ(one[1], (std::array<float, 2>{4095, 100}));  // past the table reads 0

  // Painted through the compositor's table of the curve: the identity runs corner to corner.
  testing::BareFrames h;
  const std::array<std::array<float, 2>, 2> identity{{{0, 0}, {255, 255}}};
  h.frame(ImVec2(-1, -1), false, [&] {
    paint_curve_line(ImGui::GetWindowDrawList(), {0, 0, 255, 255}, identity, rgb(0x00ff00), 1.5f);
  });
  int green = 0;
  for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[0]->VtxBuffer) green += v.col == IM_COL32(0, 255, 0, 255);
  EXPECT_GT(green, 500);
}

}  // namespace
}  // namespace qv::ui::adjust_editor_painters_test
