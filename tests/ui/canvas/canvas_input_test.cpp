// The canvas's shared input rules: window fit, menu area, wheel and Zoom tool, Shift lines, view
// mapping, stylus values and timings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui::canvas_input_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(WindowFit, OversizedWindowsMaximizeOnceTheGeometryIsKnown) {
  // The caller keeps this flag for each window. It is set only once the geometry could be judged,
  // so a first frame without sizes does not use up the check.
  bool checked = false;
  WindowGeometry g;
  EXPECT_FALSE(maximize_oversized_window(checked, g));  // nothing reported yet: asked again later
  EXPECT_FALSE(checked);
  g.monitor = {1920, 1080};
  // The height limit is 1032, so 1040 is too high although the width fits.
  g.outer = CanvasRect{0, 0, 1900, 1040};  // higher than 1080 − 48
  EXPECT_TRUE(maximize_oversized_window(checked, g));
  EXPECT_FALSE(maximize_oversized_window(checked, g));  // once per window
  checked = false;
  // 1032 is exactly the height limit and still fits, and a width 0.4 over the monitor's is
  // accepted as rounding.
  g.outer = CanvasRect{0, 0, 1920.4f, 1032};
  EXPECT_FALSE(maximize_oversized_window(checked, g));
  checked = false;
  g.outer = CanvasRect{0, 0, 3000, 3000};
  // Far too large, but already maximized, so there is nothing left to ask for.
  g.maximized = true;
  EXPECT_FALSE(maximize_oversized_window(checked, g));
}

TEST(WindowFit, MenusStayOnTheWindowsMonitor) {
  WindowGeometry g;
  const CanvasRect screen{-5000, -5000, 5000, 5000};
  // With no monitor reported, the caller's rectangle comes back unchanged.
  EXPECT_EQ(menu_safe_area(g, screen), screen);
  g.monitor = {1920, 1080};
  g.inner = CanvasRect{2000, 100, 2800, 700};  // on the second monitor
  // The result is in the window's own coordinates. The second monitor starts at x = 1920, 80 left
  // of the window, which gives -80 to 1840; vertically it runs from -100 to 1080 - 48 - 100 = 932.
  EXPECT_EQ(menu_safe_area(g, screen), (CanvasRect{-80, -100, 1840, 932}));
  g.fullscreen = true;
  EXPECT_EQ(menu_safe_area(g, screen), screen);
  g.fullscreen = false;
  // Too little room left: the caller's rectangle.
  EXPECT_EQ(menu_safe_area(g, CanvasRect{1800, 0, 2000, 300}), (CanvasRect{1800, 0, 2000, 300}));
}

TEST(CanvasWheel, AltZoomsByLinesTouchpadsPanAndPinchWins) {
  // This flag outlives single calls: an event that reports Alt updates it, and a call without an
  // event (nullopt) uses the value last stored.
  bool alt = false;
  auto zoom = [](double f) { return WheelAction{WheelAction::Kind::Zoom, f, 0, 0}; };
  // Scrolling 40 with 40 to the line is one line, and one line zooms by 1.05; half a line below
  // gives 1.05 to the power 0.5.
  WheelAction a = canvas_wheel_action(alt, {true, 1, 0, 40, 40}, false);
  EXPECT_EQ(a.kind, WheelAction::Kind::Zoom);
  EXPECT_DOUBLE_EQ(a.factor, 1.05);
  // The smooth remainder of the same step still zooms after the event is gone.
  a = canvas_wheel_action(alt, {std::nullopt, 1, 0, 20, 40}, false);
  EXPECT_DOUBLE_EQ(a.factor, std::pow(1.05, 0.5));
  // This event reports Alt as up, which clears the remembered flag, so the same kind of scroll
  // pans by (3, 4).
  EXPECT_EQ(canvas_wheel_action(alt, {false, 1, 3, 4, 40}, false), (WheelAction{WheelAction::Kind::Pan, 1, 3, 4}));
  // With the last argument true, vertical scroll zooms as exp(dy / 200), so 200 gives e.
  // Horizontal scroll alone still pans, as the next case shows.
  a = canvas_wheel_action(alt, {std::nullopt, 1, 0, 200, 40}, true);
  EXPECT_DOUBLE_EQ(a.factor, std::numbers::e);
  EXPECT_EQ(canvas_wheel_action(alt, {std::nullopt, 1, 7, 0, 40}, true), (WheelAction{WheelAction::Kind::Pan, 1, 7, 0}));
  // A zoom factor other than 1 in the input is a pinch and is used as it stands.
  EXPECT_EQ(canvas_wheel_action(alt, {std::nullopt, 1.5f, 0, 0, 40}, false), zoom(1.5));
  EXPECT_EQ(canvas_wheel_action(alt, {std::nullopt, 1, 0, 0, 40}, false), WheelAction{});
  // One delta that is no number cancels the whole action, even though the other is a valid 3;
  // otherwise it would spoil the view's centre.
  EXPECT_EQ(canvas_wheel_action(alt, {std::nullopt, 1, kNaN, 3, 40}, false), WheelAction{});
}

// Its middle is (400, 300), so with that centre at zoom 1 screen and document coordinates are
// equal.
const CanvasRect kScreen{0, 0, 800, 600};

TEST(ZoomTool, ClicksStepThroughPresets) {
  struct Case { float from; bool alt; float to; };
  // A click goes to the next preset, and Alt to the previous one. Clicks stop at 32 and 0.01,
  // although a scrub can reach 64.
  for (const Case& c : {Case{1, false, 2}, Case{1, true, 0.6667f}, Case{32, false, 32}, Case{0.01f, true, 0.01f}}) {
    std::optional<ZoomDrag> drag;
    float zoom = c.from;
    std::pair<float, float> center{400, 300};
    ASSERT_TRUE(zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{500.0f, 300.0f}, DragPhase::Started, false, c.alt));
    // The pointer is released one point away on each axis, and this still counts as a click and
    // not as a rectangle.
    ASSERT_TRUE(zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{501.0f, 301.0f}, DragPhase::Released, false, c.alt));
    EXPECT_FLOAT_EQ(zoom, c.to) << c.from << (c.alt ? " alt" : "");
    // The release must clear the drag, or the next press would start from stale state.
    EXPECT_FALSE(drag);
  }
  // The point under the pointer stays put.
  std::optional<ZoomDrag> drag;
  float zoom = 1;
  std::pair<float, float> center{400, 300};
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{600.0f, 300.0f}, DragPhase::Started, false, false);
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{600.0f, 300.0f}, DragPhase::Released, false, false);
  // At zoom 2 the centre has to move to x = 500 for this: (600 - 500) × 2 + 400 = 600.
  EXPECT_FLOAT_EQ((CanvasMapping{kScreen, zoom, center, false}.doc_to_screen(600, 300)[0]), 600);
}

TEST(ZoomTool, DragsFillTheViewAndScrubsDouble) {
  std::optional<ZoomDrag> drag;
  float zoom = 1;
  std::pair<float, float> center{400, 300};
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{100.0f, 100.0f}, DragPhase::Started, false, false);
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{300.0f, 200.0f}, DragPhase::Dragging, false, false);
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::nullopt, DragPhase::Released, false, false);
  // The smaller ratio wins so that the whole rectangle fits: 800 / 200 = 4 against 600 / 100 = 6.
  // The release carries no pointer, so the last dragged position closes the rectangle.
  EXPECT_FLOAT_EQ(zoom, 4);  // 200 × 100 into 800 × 600
  EXPECT_EQ(center, (std::pair{200.0f, 150.0f}));

  // A scrub multiplies the zoom by 2 for each 100 points to the right, so -100 halves it, and 4000
  // stops at the limit of 64.
  for (auto [dx, expect] : {std::pair{100.0f, 2.0f}, {4000.0f, 64.0f}, {-100.0f, 0.5f}}) {
    zoom = 1;
    center = {400, 300};
    (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{400.0f, 300.0f}, DragPhase::Started, true, false);
    (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{400.0f + dx, 300.0f}, DragPhase::Dragging, true, false);
    EXPECT_FLOAT_EQ(zoom, expect) << dx;
    EXPECT_EQ(center, (std::pair{400.0f, 300.0f}));  // the start point stays under the start pointer
    (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::nullopt, DragPhase::Released, true, false);
    // The zoom was already applied while dragging; the release must not be taken for a click and
    // step it again.
    EXPECT_FLOAT_EQ(zoom, expect);
  }
}

TEST(ZoomTool, WidePixelsKeepTheDocumentPointUnderThePointer) {
  // At 2:1 pixels a screen point left of the middle covers half as many document pixels across, so a
  // click, a scrub and a rectangle must all read the document through the stretched mapping.
  constexpr float kAspect = 2;
  // Document x under a screen x, read through the 2:1 mapping that the tool itself has to use.
  const auto doc_x = [](float zoom, std::pair<float, float> center, float x) {
    return CanvasMapping{kScreen, zoom, center, false, kAspect}.screen_to_doc(x, 300)[0];
  };
  for (const bool scrub : {false, true}) {
    std::optional<ZoomDrag> drag;
    float zoom = 1;
    std::pair<float, float> center{400, 300};
    // At zoom 1 a document pixel is 2 points wide, so screen 600 is 200 / 2 = 100 pixels right of
    // the centre, at 500.
    const double before = doc_x(zoom, center, 600);
    (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{600.0f, 300.0f}, DragPhase::Started, scrub, false, kAspect);
    if (scrub)
      (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{700.0f, 300.0f}, DragPhase::Dragging, true, false, kAspect);
    (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{600.0f, 300.0f}, DragPhase::Released, scrub, false, kAspect);
    // The scrub is released back at its start point, yet keeps the zoom of its last drag step.
    EXPECT_FLOAT_EQ(zoom, 2) << (scrub ? "scrub" : "click");
    // At zoom 2 a document pixel is 4 points wide, so x = 500 stays under 600 only if the centre
    // moves to 450.
    EXPECT_NEAR(doc_x(zoom, center, 600), before, 1e-3) << (scrub ? "the press point stays under the press" : "the clicked point stays put");
  }
  std::optional<ZoomDrag> drag;
  float zoom = 1;
  std::pair<float, float> center{400, 300};
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{500.0f, 100.0f}, DragPhase::Started, false, false, kAspect);
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::pair{700.0f, 200.0f}, DragPhase::Dragging, false, false, kAspect);
  (void)zoom_tool_drag(kScreen, false, drag, zoom, center, std::nullopt, DragPhase::Released, false, false, kAspect);
  // The rectangle is 200 points wide but covers only 100 document pixels, drawn 2 points wide
  // each: 800 / (100 × 2) = 4, which is less than 600 / 100 = 6.
  EXPECT_FLOAT_EQ(zoom, 4);
  EXPECT_FLOAT_EQ(center.first, 500) << "the rectangle's middle, 200 points right of the centre, is 100 pixels right at 2:1";
}

TEST(ShiftLines, PaintingLocksAfterThreePointsAndGradientsSnap) {
  LineConstraint lc;
  const DocPoint start{10, 10};
  // Only 2 points from the start, the direction is still uncertain, so the stroke is held at its
  // start.
  EXPECT_EQ(constrain_drag_angle(kToolBrush, lc, {}, start, {12, 10}, true, 1), start);
  EXPECT_EQ(lc.state, LineConstraint::State::Anchored);
  // The pointer is about 4.1 points away, past the threshold of 3. Its angle of about 14° is
  // nearest to horizontal, so the point keeps its x and takes the start's y.
  const DocPoint locked = constrain_drag_angle(kToolBrush, lc, {}, start, {14, 11}, true, 1);
  EXPECT_EQ(lc.state, LineConstraint::State::Locked);
  EXPECT_NEAR(locked.first, 14, 1e-9);
  EXPECT_NEAR(locked.second, 10, 1e-9);
  // Locked for the rest of the drag, however the pointer moves.
  const DocPoint later = constrain_drag_angle(kToolBrush, lc, {}, start, {15, 40}, true, 1);
  // The pointer now lies almost straight below the start; a fresh choice of direction would turn
  // the line vertical.
  EXPECT_NEAR(later.second, 10, 1e-9);
  // Releasing Shift forgets it; pressing it again anchors anew.
  EXPECT_EQ(constrain_drag_angle(kToolBrush, lc, {}, start, {15, 40}, false, 1), (DocPoint{15, 40}));
  EXPECT_EQ(lc.state, LineConstraint::State::Idle);
  // At zoom 0 the threshold is 3000 document units.
  EXPECT_EQ(constrain_drag_angle(kToolBrush, lc, {}, start, {2000, 10}, true, 0), start);

  LineConstraint g;
  // Gives the constrained end of a gradient drawn 100 units from the origin at this angle. The
  // calls share one constraint, so they also show that gradients do not lock: 30° snaps to 45°,
  // and 22° afterwards to 0°.
  const auto at = [&](double deg) {
    const double r = deg * std::numbers::pi / 180;
    return constrain_drag_angle(kToolGradient, g, {0, 0}, {0, 0}, {100 * std::cos(r), 100 * std::sin(r)}, true, 1);
  };
  const DocPoint p30 = at(30);
  EXPECT_NEAR(p30.first, p30.second, 1e-9);  // drawn at 45°
  EXPECT_NEAR(at(22).second, 0, 1e-9);
  // The Type tool is not constrained, so the point passes through even with Shift held.
  EXPECT_EQ(constrain_drag_angle(kToolType, g, {0, 0}, {0, 0}, {3, 4}, true, 1), (DocPoint{3, 4}));
}

TEST(ShiftLines, ThePreviewBelongsToTheDocumentThatWasPainted) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  engine::add_document(s->engine, doc::new_document("A", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8));
  // The id ties the last stroke to its document, since a stroke's end means nothing in another
  // one.
  const uint64_t a = s->engine.slots[0].document->id;
  const CanvasMapping v{CanvasRect{0, 0, 200, 200}, 2, {50, 50}, false};
  const std::optional<ToolPointerState::LastStrokeEnd> last = ToolPointerState::LastStrokeEnd{a, {60, 50}};
  auto p = paint_line_preview(*s, v, {10, 10}, kToolBrush, true, false, last, true);
  ASSERT_TRUE(p);
  // The stroke's end, document (60, 50), is 10 pixels right of the centre: 100 + 10 × 2 = 120 on
  // screen.
  EXPECT_EQ(p->from, (std::pair{120.0f, 100.0f}));
  EXPECT_EQ(p->to, (std::pair{10.0f, 10.0f}));
  ASSERT_TRUE(p->brush_radius);
  // Half the brush size, scaled by the view's zoom of 2.
  EXPECT_FLOAT_EQ(*p->brush_radius, 2 * s->engine.tool_settings.settings.size * 0.5f);
  EXPECT_FALSE(paint_line_preview(*s, v, {10, 10}, kToolBrush, true, true, last, true));  // painting now
  EXPECT_FALSE(paint_line_preview(*s, v, {10, 10}, kToolType, true, false, last, true));
  // The added document becomes the active one, so the stroke remembered for the first no longer
  // matches.
  engine::add_document(s->engine, doc::new_document("B", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8));
  EXPECT_FALSE(paint_line_preview(*s, v, {10, 10}, kToolBrush, true, false, last, true));
}

TEST(Stylus, ValuesAreBroughtIntoRange) {
  StylusCell cell;
  write_stylus_state(cell, StylusState{kNaN, 120, -200, -90});
  // A pressure that is no number counts as full pressure, tilts are limited to ±90, and the
  // rotation wraps into 0 to 360, so -90 becomes 270.
  EXPECT_EQ(read_stylus_state(cell), (StylusState{1, 90, -90, 270}));
  write_stylus_state(cell, StylusState{-0.2f, kNaN, 0, 720});
  // Here pressure is raised to 0, a tilt that is no number becomes 0, and two full turns wrap to
  // 0.
  EXPECT_EQ(read_stylus_state(cell), (StylusState{0, 0, 0, 0}));
  write_stylus_state(cell, StylusState{0.5f, 0, 0, -0.5f});
  EXPECT_FLOAT_EQ(read_stylus_state(cell)->rotation, 359.5f);
  // Writing nothing empties the cell, so old pen values do not linger.
  write_stylus_state(cell, std::nullopt);
  EXPECT_FALSE(read_stylus_state(cell));
}

TEST(Timings, SpansKeepTwoDecimalsAndRefreshesTrackTheGpu) {
  PerfTiming t;
  record_timing_span(t, "outline", 1.234);
  record_timing_span(t, "histogram", 0.125);
  EXPECT_EQ(t.spans["outline"], 1.23);
  // The half rounds up: 0.125 is stored as 0.13.
  EXPECT_EQ(t.spans["histogram"], 0.13);
  // The same name replaces its span instead of adding another.
  record_timing_span(t, "outline", 2);
  EXPECT_EQ(t.spans.size(), 2u);
  EXPECT_EQ(t.spans.begin()->first, "histogram");
  t.gpu_uploads = 5;
  t.gpu_fallback = "lost";
  set_refresh_status(t, "proxy", 10, 1, 2);
  // A refresh that did not use the GPU resets the upload count but keeps the reason for the
  // fallback; the GPU refresh below does the reverse.
  EXPECT_EQ(t.gpu_uploads, 0u);
  EXPECT_EQ(t.gpu_fallback, "lost");
  t.gpu_uploads = 3;
  set_refresh_status(t, "gpu-full", 20, 1, 2);
  EXPECT_EQ(t.gpu_uploads, 3u);
  EXPECT_FALSE(t.gpu_fallback);
  EXPECT_EQ(t.last_refresh_px, 20u);
}

TEST(Themes, SwitchingAppliesThePalette) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  set_theme(*s, 4);
  EXPECT_EQ(s->ui.theme, 4u);
  // The palette is read without the state, so set_theme must update this shared palette as well as
  // the stored theme number.
  EXPECT_EQ(theme_palette(), palette_for_theme(4));
}

}  // namespace
}  // namespace qv::ui::canvas_input_test
