// The rectangle marquee's outline: its record in the toolkit's memory, the snapped corners whichever way
// the drag went, and the canvas keeping the record while a rectangle marquee is dragged.
#include "ui/toolkit/marquee_outline.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <vector>

#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::marquee_outline_test {
namespace {

using Corners = std::vector<std::array<float, 2>>;

struct Recorder final : CanvasPainter {
  std::vector<Corners> outlines;
  void dashed_outline(std::span<const std::array<float, 2>> closed) override {
    outlines.emplace_back(closed.begin(), closed.end());
  }
};

TEST(MarqueeOutline, DrawsTheStoredActiveRectangleSnappedToPixelCentres) {
  testing::BareFrames f;
  Recorder none;
  draw_marquee_outline(none);
  EXPECT_TRUE(none.outlines.empty()) << "nothing stored yet";
  EXPECT_FALSE(stored_marquee_record());

  const Corners expected{{10.5f, 20.5f}, {41.5f, 20.5f}, {41.5f, 60.5f}, {10.5f, 60.5f}};
  // The same rectangle dragged each of the four ways draws one outline, from its top-left clockwise.
  const std::array<float, 4> drags[] = {{10.2f, 20.4f, 40.6f, 59.5f},
                                        {40.6f, 59.5f, 10.2f, 20.4f},
                                        {40.6f, 20.4f, 10.2f, 59.5f},
                                        {10.2f, 59.5f, 40.6f, 20.4f}};
  for (const auto& d : drags) {
    store_marquee_record({d[0], d[1], d[2], d[3], true});
    Recorder r;
    draw_marquee_outline(r);
    ASSERT_EQ(r.outlines.size(), 1u);
    EXPECT_EQ(r.outlines[0], expected) << d[0] << "," << d[1] << " to " << d[2] << "," << d[3];
  }
  EXPECT_EQ(stored_marquee_record(), (MarqueeRecord{10.2f, 59.5f, 40.6f, 20.4f, true}));

  // Once the drag is over the record stays, inactive, and nothing is drawn.
  store_marquee_record({1, 2, 3, 4, false});
  Recorder after;
  draw_marquee_outline(after);
  EXPECT_TRUE(after.outlines.empty());
  EXPECT_EQ(stored_marquee_record(), (MarqueeRecord{1, 2, 3, 4, false}));
}

TEST(MarqueeOutline, ANewContextStartsWithoutARecord) {
  {
    testing::BareFrames f;
    store_marquee_record({0, 0, 5, 5, true});
  }
  testing::BareFrames g;
  EXPECT_FALSE(stored_marquee_record());
  Recorder r;
  draw_marquee_outline(r);
  EXPECT_TRUE(r.outlines.empty());
}

// The canvas holds an active record only while a rectangle marquee is dragged on it.
TEST(MarqueeOutline, TheCanvasKeepsTheRecordOnlyWhileARectangleMarqueeIsDragged) {
  auto state = new_app_state(engine::new_engine(), PlatformServices{});
  state->background_jobs = false;
  engine::add_document(state->engine,
                       doc::new_document("m", 200, 200, raster::ColorMode::Rgb, raster::SampleType::U8));
  testing::HeadlessFrames f(std::move(state));
  AppState& s = *f.state;
  for (const Tool tool : {Tool::RectMarquee, Tool::EllipseMarquee}) {
    s.ui.active_tool = static_cast<uint8_t>(tool);
    handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Press, 1, 20, 30}, PointerModifiers{});
    handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Drag, 1, 120, 90}, PointerModifiers{});
    f.frame();
    const std::optional<MarqueeRecord> during = stored_marquee_record();
    ASSERT_TRUE(during);
    EXPECT_EQ(during->active, tool == Tool::RectMarquee) << "the ellipse draws its own outline";
    if (tool == Tool::RectMarquee) {
      // 100 × 60 document pixels at the view's zoom, left to right and top to bottom.
      EXPECT_GT(during->x1, during->x0);
      EXPECT_GT(during->y1, during->y0);
      EXPECT_NEAR((during->x1 - during->x0) / (during->y1 - during->y0), 100.0f / 60.0f, 0.01f);
    }
    handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Release, 1, 120, 90}, PointerModifiers{});
    f.frame();
    ASSERT_TRUE(stored_marquee_record());
    EXPECT_FALSE(stored_marquee_record()->active);
  }
}

}  // namespace
}  // namespace qv::ui::marquee_outline_test
