// The canvas scrollbars and the view clamp: when the bars show, the thumb's length and place, paging
// with track clicks up to the document's edge, the mirrored drag, and the clamp's no-change cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/canvas/view/scrollbars.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui::scrollbars_test {
namespace {

// Feeds canvas_scrollbars one simulated frame at a time and checks the bars it returns and the
// view centre it moves. The view and the ScrollbarMemory are passed in by reference and carry a
// press over to the frames after it, so a click or drag takes several calls in order with the same
// two objects. Every bar is measured on one canvas of 1000 by 600 points, where a view at zoom 1
// shows 1000 by 600 document pixels. The last test calls clamp_view_center directly, for views
// where there is nothing to clamp or the centre is no number.
CanvasView view_of(uint32_t w, uint32_t h, float zoom, float cx, float cy) {
  CanvasView v;
  v.zoom = zoom;
  v.center = {cx, cy};
  v.doc_size = {w, h};
  v.fit_pending = false;
  return v;
}

const CanvasRect kCanvas{0, 0, 1000, 600};

// One call is one frame. With the default pointer nothing is hovered or pressed. The three flags
// after a position are given as true, true, false for a press, false, true, false while held and
// false, false, true for the release.
ScrollbarFrame frame(CanvasView& v, ScrollbarMemory& m, ScrollbarPointer p = {}, bool flip = false) {
  return canvas_scrollbars(p, m, kCanvas, v, flip, canvas_id(1));
}

TEST(CanvasScrollbars, ShowOnlyForTheAxesTheViewCuts) {
  // The same memory serves all four views, since none of these frames touches a bar.
  ScrollbarMemory m;
  CanvasView fits = view_of(800, 400, 1, 400, 200);
  EXPECT_TRUE(frame(fits, m).bars.empty());
  CanvasView wide = view_of(1200, 400, 1, 600, 200);
  const ScrollbarFrame one = frame(wide, m);
  // 1200 pixels do not fit in 1000 points, but 400 fit in 600, so only the horizontal axis gets a
  // bar.
  ASSERT_EQ(one.bars.size(), 1u);
  EXPECT_EQ(one.bars[0].axis, 0);
  EXPECT_EQ(one.bars[0].track, (CanvasRect{0, 588, 1000, 600})) << "the whole width without a vertical bar";
  EXPECT_FALSE(one.corner);
  CanvasView both = view_of(1200, 700, 1, 600, 350);
  const ScrollbarFrame two = frame(both, m);
  ASSERT_EQ(two.bars.size(), 2u);
  // Bars are 12 points thick. With both shown each track ends 12 points early, at 988 and 588, and
  // the square left between them is the corner.
  EXPECT_EQ(two.bars[0].track, (CanvasRect{0, 588, 988, 600}));
  EXPECT_EQ(two.bars[1].track, (CanvasRect{988, 0, 1000, 588}));
  EXPECT_EQ(two.corner, (CanvasRect{988, 588, 1000, 600}));
  // A zoom that is no number gives no bars, although this document would need both at zoom 1.
  CanvasView broken = view_of(1200, 700, std::numeric_limits<float>::quiet_NaN(), 600, 350);
  EXPECT_TRUE(frame(broken, m).bars.empty());
}

TEST(CanvasScrollbars, WidePixelsMeasureTheHorizontalBarInScreenPoints) {
  // 800 × 400 at 100 % fits 1000 × 600 with square pixels; at 2:1 it is 1600 points wide, so only the
  // horizontal bar shows, its thumb 500 of 800 pixels of the track, and a track click pages by 500.
  ScrollbarMemory m;
  CanvasView v = view_of(800, 400, 1, 400, 200);
  EXPECT_TRUE(frame(v, m).bars.empty());
  EXPECT_TRUE(canvas_scrollbars({}, m, kCanvas, v, false, canvas_id(1), std::numeric_limits<float>::quiet_NaN()).bars.empty())
      << "a broken aspect counts as square";
  v.center.first = 250;  // the left edge at the canvas's left edge at 2:1
  const auto wide = [&](ScrollbarPointer p = {}) { return canvas_scrollbars(p, m, kCanvas, v, false, canvas_id(1), 2.0f); };
  const ScrollbarFrame f = wide();
  ASSERT_EQ(f.bars.size(), 1u);
  EXPECT_EQ(f.bars[0].axis, 0);
  // The painted thumb is inset by 3 points on each side, so 6 is added back before comparing: 500
  // of 800 pixels on a 1000 point track is 625.
  EXPECT_FLOAT_EQ(f.bars[0].thumb.width() + 6, 625);
  EXPECT_FLOAT_EQ(f.bars[0].thumb.left - 3, 0) << "the view starts at the left edge";
  // y = 594 is the middle of the bar, which runs from 588 to 600, and x = 990 lies past the thumb,
  // which ends at 625. A full page would put the centre at 750, but the right edge stops it at 800
  // - 250 = 550.
  wide({std::array<float, 2>{990, 594}, true, true, false});
  wide({std::array<float, 2>{990, 594}, false, false, true});
  EXPECT_FLOAT_EQ(v.center.first, 550) << "one page is the 500 pixels shown, up to the right edge";
}

TEST(CanvasScrollbars, LongDocumentGetsTheMinimumThumb) {
  ScrollbarMemory m;
  CanvasView v = view_of(30000, 100, 2, 15000, 50);
  const ScrollbarFrame f = frame(v, m);
  ASSERT_FALSE(f.bars.empty());
  const ScrollbarPaint& h = f.bars[0];
  // At zoom 2 the document is 60000 points wide, so 1000 / 60000 of the track is about 16.7
  // points, and the minimum of 24 takes over.
  EXPECT_FLOAT_EQ(h.thumb.width() + 6, 24) << "the proportional length would be about 17";
  EXPECT_FLOAT_EQ(h.thumb.height() + 6, 12);
  EXPECT_FLOAT_EQ(h.radius, 3);
}

TEST(CanvasScrollbars, TrackClicksPageByTheCanvasUpToTheEdge) {
  ScrollbarMemory m;
  CanvasView v = view_of(2500, 600, 1, 500, 300);
  // A click is a press frame and then a release frame at the same place; together they move the
  // view by one page.
  const auto click = [&](float x) {
    frame(v, m, {std::array<float, 2>{x, 594}, true, true, false});
    return frame(v, m, {std::array<float, 2>{x, 594}, false, false, true});
  };
  click(990);
  // A page is the 1000 pixels shown, so 500 becomes 1500. The next would be 2500 but stops at 2500
  // - 500 = 2000, and a click left of the thumb goes back to 1000.
  EXPECT_FLOAT_EQ(v.center.first, 1500);
  click(990);
  EXPECT_FLOAT_EQ(v.center.first, 2000) << "the last step stops with the right edges together";
  click(990);
  EXPECT_FLOAT_EQ(v.center.first, 2000);
  click(5);
  EXPECT_FLOAT_EQ(v.center.first, 1000);
  // No button is down, so hovering alone makes the bar hot. The state is kept in the memory under
  // the canvas's id as well as in the frame.
  const ScrollbarFrame hovered = frame(v, m, {std::array<float, 2>{500, 594}});
  EXPECT_TRUE(hovered.hot);
  EXPECT_TRUE(m.hot[canvas_id(1)]);
  EXPECT_FALSE(frame(v, m, {std::array<float, 2>{500, 300}}).hot);
}

TEST(CanvasScrollbars, ThumbDragFollowsThePictureMirroredToo) {
  for (const bool flip : {false, true}) {
    ScrollbarMemory m;
    CanvasView v = view_of(4000, 600, 1, 500, 300);
    // Mirrored, the document's left and right change places on screen, so the centre that gives
    // the same view is 4000 - 500 = 3500.
    const float stored = flip ? 3500.0f : 500.0f;
    v.center.first = stored;  // the same picture on screen: the left end of the document shown
    ScrollbarFrame f = frame(v, m, {}, flip);
    ASSERT_FALSE(f.bars.empty());
    // The middle of the thumb is the same with or without the inset, so the press surely lands on
    // it.
    const float x = (f.bars[0].thumb.left + f.bars[0].thumb.right) / 2;
    frame(v, m, {std::array<float, 2>{x, 594}, true, true, false}, flip);
    f = frame(v, m, {std::array<float, 2>{x + 100, 594}, false, true, false}, flip);
    EXPECT_TRUE(f.hot);
    EXPECT_TRUE(f.bars[0].thumb_lit);
    if (flip)
      EXPECT_LT(v.center.first, stored) << "dragging right shows more of the mirrored right side";
    else
      EXPECT_GT(v.center.first, stored);
    // The thumb is 250 points long and has 750 points of travel for the 3000 pixels that can
    // scroll, so 100 points of drag move the view by 400 pixels, in either direction.
    EXPECT_NEAR(std::abs(v.center.first - stored), 100 * (4000 - 1000) / (1000 - 250.0), 1e-2);
    frame(v, m, {std::array<float, 2>{x + 100, 594}, false, false, true}, flip);
    // The release has to remove the drag from the memory, or later frames would still find one
    // under way.
    EXPECT_TRUE(m.drags.empty());
  }
}

TEST(ViewClamp, NoChangeCasesAndTheMiddleForANaNCentre) {
  CanvasView empty = view_of(0, 0, 1, 5, 5);
  // An empty document and, below, a zoom of 0 leave nothing to clamp against: the result is false
  // and the centre stays as it was.
  EXPECT_FALSE(clamp_view_center(empty, 100, 100));
  CanvasView zero = view_of(1000, 1000, 0, 5, 5);
  EXPECT_FALSE(clamp_view_center(zero, 100, 100));
  EXPECT_EQ(zero.center, (std::pair<float, float>{5, 5}));
  CanvasView nan = view_of(1000, 500, 1, std::numeric_limits<float>::quiet_NaN(), 100);
  EXPECT_TRUE(clamp_view_center(nan, 100, 100));
  // Half of the 1000 pixel width. The height's centre, 100, is a valid number and is not what
  // causes the change.
  EXPECT_FLOAT_EQ(nan.center.first, 500);
  CanvasView near = view_of(1000, 1000, 1, 50.0005f, 500);
  EXPECT_FALSE(clamp_view_center(near, 100, 100));
  EXPECT_FLOAT_EQ(near.center.first, 50.0005f) << "within 0.001 of its clamped value: not rewritten";
}

}  // namespace
}  // namespace qv::ui::scrollbars_test
