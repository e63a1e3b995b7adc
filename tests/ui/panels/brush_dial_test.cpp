// The angle and roundness dial of the tip pages, and the Texture page's pattern choice.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "ui/headless_frames.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"

namespace qv::ui::brush_dial_test {
namespace {

using testing::BareFrames;

TEST(AngleDial, ThePointerSetsTheAngleOrTheRoundness) {
  EXPECT_EQ(dial_angle(0, 30), std::optional<float>(90));
  EXPECT_EQ(dial_angle(0, -30), std::optional<float>(-90));
  EXPECT_EQ(dial_angle(-30, 0), std::optional<float>(180));
  EXPECT_EQ(dial_angle(20, 20.5f), std::optional<float>(46)) << "whole degrees";
  EXPECT_EQ(dial_angle(0.5f, 0.5f), std::nullopt) << "too near the centre";
  EXPECT_EQ(dial_angle(NAN, 3), std::nullopt);
  // Roundness: the distance from the long axis over 34, never 0.
  EXPECT_FLOAT_EQ(dial_roundness(0, 17, 0), 0.5f);
  EXPECT_FLOAT_EQ(dial_roundness(17, 0, 90), 0.5f);
  EXPECT_FLOAT_EQ(dial_roundness(0, 0, 0), 0.01f);
  EXPECT_FLOAT_EQ(dial_roundness(0, 100, 0), 1.0f);
  // The dots sit 34 × roundness from the centre across the angle.
  EXPECT_TRUE(dial_on_dot(0, 17, 0, 0.5f));
  EXPECT_TRUE(dial_on_dot(3, -20, 0, 0.5f));
  EXPECT_FALSE(dial_on_dot(30, 0, 0, 0.5f));
  EXPECT_TRUE(dial_on_dot(-17, 0, 90, 0.5f));
}

struct Dial {
  float angle = 0, roundness = 0.5f;
  void operator()() { angle_roundness_editor(angle, roundness); }
};

// Pressed at `from`, moved through `via`, let go at the last point.
template <class Body>
void drag(BareFrames& h, ImVec2 from, std::initializer_list<ImVec2> via, Body& body) {
  h.frame(from, false, body);
  h.frame(from, true, body);
  ImVec2 last = from;
  for (ImVec2 p : via) {
    h.frame(p, true, body);
    last = p;
  }
  h.frame(last, false, body);
}

TEST(AngleDial, ADragKeepsEditingWhatItStartedOn) {
  BareFrames h;
  Dial d;
  h.frame(-100, -100, false, d);
  const RectF r = BareFrames::rect("qv-brush-angle-dial");
  ASSERT_GT(r.x1, r.x0);
  const ImVec2 c = BareFrames::middle(r);
  // Away from the dots: straight up is 90; passing over a dot keeps editing the angle.
  drag(h, ImVec2(c.x + 30, c.y), {ImVec2(c.x, c.y - 30), ImVec2(c.x, c.y - 17)}, d);
  EXPECT_FLOAT_EQ(d.angle, 90);
  EXPECT_FLOAT_EQ(d.roundness, 0.5f);
  drag(h, ImVec2(c.x + 30, c.y), {ImVec2(c.x, c.y + 30)}, d);
  EXPECT_FLOAT_EQ(d.angle, -90);
  // On a dot (at angle −90 the short axis is horizontal): only the roundness changes, down to 0.01 at
  // the centre.
  drag(h, ImVec2(c.x + 17, c.y), {ImVec2(c.x + 30, c.y + 12), ImVec2(c.x, c.y)}, d);
  EXPECT_FLOAT_EQ(d.angle, -90);
  EXPECT_FLOAT_EQ(d.roundness, 0.01f);
}

// A roundness that is no number (a broken preset) is put right by a drag on a dot, whatever the angle.
TEST(AngleDial, ADotDragRepairsARoundnessThatIsNoNumber) {
  BareFrames h;
  Dial d;
  d.roundness = std::numeric_limits<float>::quiet_NaN();
  h.frame(-100, -100, false, d);
  const ImVec2 c = BareFrames::middle(BareFrames::rect("qv-brush-angle-dial"));
  // At angle 0 the dots of a full roundness sit 34 points above and below the centre.
  drag(h, ImVec2(c.x, c.y - 34), {ImVec2(c.x, c.y - 20), ImVec2(c.x, c.y - 17)}, d);
  EXPECT_FLOAT_EQ(d.roundness, 0.5f);
  EXPECT_FLOAT_EQ(d.angle, 0);
}

TEST(TexturePattern, ATileBecomesProceduralWithItsSizeKeptOrMade) {
  paint::Pattern tile_pattern;
  tile_pattern.tile = std::make_shared<const paint::GrayTile>(paint::GrayTile{2, 1, {0, 65535}});
  paint::Texture t;
  t.pattern = tile_pattern;
  pick_texture_source(t, 1);  // Canvas
  EXPECT_FALSE(t.pattern.tile);
  EXPECT_EQ(t.pattern.procedural, (paint::ProceduralPattern{"canvas", 128, 1}));
  t.pattern.procedural.seed = 5;
  pick_texture_source(t, 3);  // Dots
  EXPECT_EQ(t.pattern.procedural, (paint::ProceduralPattern{"dots", 128, 1}));
}

}  // namespace
}  // namespace qv::ui::brush_dial_test
