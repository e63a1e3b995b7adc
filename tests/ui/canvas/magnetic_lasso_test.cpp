// The Magnetic Lasso on the canvas, headless: clicks place anchors on the edges of a dark square, the
// live segment follows the pointer along them, Enter, a double click or a click on the first anchor
// closes the outline as one "select.lasso" step, Escape and Backspace, the automatic anchors of the
// Frequency option, the Alt straight segment, the grey map's reduction of a large canvas, and the bad
// input that must leave the document as it was.
#include "ui/canvas/gestures/magnetic_lasso.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::magnetic_lasso_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A black square [60, 40) .. [140, 100) on white (a transparent layer shows as white to the lasso).
constexpr geom::Rect kSquare{60, 40, 140, 100};

std::unique_ptr<AppState> lasso_editor() {
  auto s = testing::painted_editor(200, 150, kSquare, {0, 0, 0, 1});
  s->ui.active_tool = static_cast<uint8_t>(Tool::MagneticLasso);
  s->views[0].zoom = 1;
  return s;
}

void press(AppState& s, double x, double y, PointerModifiers mods = {}) {
  handle_canvas_pointer(s, {Phase::Press, 1, x, y}, mods);
  handle_canvas_pointer(s, {Phase::Release, 1, x, y}, mods);
}

// Hover moves from `from` to `to` in steps of about two pixels, as a hand sweeps along an edge.
void sweep(AppState& s, std::array<double, 2> from, std::array<double, 2> to, bool alt = false) {
  const double len = std::hypot(to[0] - from[0], to[1] - from[1]);
  const int n = std::max(1, static_cast<int>(len / 2));
  for (int i = 1; i <= n; ++i)
    magnetic_lasso_move(s, from[0] + (to[0] - from[0]) * i / n, from[1] + (to[1] - from[1]) * i / n, alt);
}

bool key(AppState& s, Key k) {
  std::vector<KeyEvent> keys{{k, {}, true}};
  return magnetic_lasso_keys(s, keys);
}

size_t steps(const AppState& s) {
  return s.engine.slots[0].history.undo.size();
}
// The document snapshot: an edit swaps in a new one.
const doc::Document* revision(const AppState& s) {
  return s.engine.slots[0].document.get();
}
size_t anchors(const AppState& s) {
  return s.canvas.tools.magnetic ? s.canvas.tools.magnetic->anchors.size() : 0;
}

// Distance of a document point to the square's outline (its pixel edges).
double off_edge(double x, double y) {
  const double dx = std::max({double(kSquare.x0) - x, x - double(kSquare.x1), 0.0});
  const double dy = std::max({double(kSquare.y0) - y, y - double(kSquare.y1), 0.0});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  return std::min({x - kSquare.x0, kSquare.x1 - x, y - kSquare.y0, kSquare.y1 - y});
}

// Around the square: a corner, then along each side with a click at each further corner.
void trace_square(AppState& s, double wobble = 0) {
  press(s, 61, 41);
  sweep(s, {61, 41}, {100, 40 + wobble});
  sweep(s, {100, 40 + wobble}, {139, 41});
  press(s, 139, 41);
  sweep(s, {139, 41}, {140 - wobble, 70});
  sweep(s, {140 - wobble, 70}, {139, 99});
  press(s, 139, 99);
  sweep(s, {139, 99}, {100, 100 + wobble});
  sweep(s, {100, 100 + wobble}, {61, 99});
  press(s, 61, 99);
}

TEST(MagneticLasso, AnOutlineAlongTheEdgesClosesWithEnterAsOneSelectionStep) {
  for (const double wobble : {0.0, 3.0}) {  // the pointer on the edge, then 3 pixels off it
    auto s = lasso_editor();
    const size_t before = steps(*s);
    trace_square(*s, wobble);
    ASSERT_TRUE(s->canvas.tools.magnetic) << s->ui.status_message;
    EXPECT_GE(anchors(*s), 4u);
    EXPECT_FALSE(s->engine.slots[0].document->selection) << "nothing reaches the document before the close";
    const json shown = magnetic_lasso_json(*s);
    for (const json& a : shown["anchors"])
      EXPECT_LE(off_edge(a[0].get<double>(), a[1].get<double>()), 2.0) << a << " wobble " << wobble;

    EXPECT_TRUE(key(*s, Key::Enter));
    EXPECT_FALSE(s->canvas.tools.magnetic);
    ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
    EXPECT_EQ(steps(*s), before + 1) << "one undo step";
    const auto& log = s->engine.command_log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().id, "select.lasso");
    const json& pts = log.back().params["points"];
    ASSERT_GE(pts.size(), 4u);
    for (const json& p : pts) EXPECT_LE(off_edge(p[0].get<double>(), p[1].get<double>()), 2.0) << p;

    // The selection is the square: full well inside, empty well outside.
    const auto& sel = s->engine.slots[0].document->selection;
    ASSERT_TRUE(sel);
    const auto at = [&](int32_t x, int32_t y) {
      float v[1] = {0};
      raster::sample_pixel(*sel, x, y, v);
      return v[0];
    };
    for (int32_t y = 0; y < 150; y += 3)
      for (int32_t x = 0; x < 200; x += 3) {
        const bool inside =
            x > kSquare.x0 + 2 && x < kSquare.x1 - 3 && y > kSquare.y0 + 2 && y < kSquare.y1 - 3;
        const bool outside =
            x < kSquare.x0 - 3 || x > kSquare.x1 + 2 || y < kSquare.y0 - 3 || y > kSquare.y1 + 2;
        if (inside) {
          EXPECT_GT(at(x, y), 0.99f) << x << "," << y;
        }
        if (outside) {
          EXPECT_LT(at(x, y), 0.01f) << x << "," << y;
        }
      }
  }
}

TEST(MagneticLasso, ADoubleClickOrAClickOnTheFirstAnchorCloses) {
  for (const bool double_click : {true, false}) {
    auto s = lasso_editor();
    trace_square(*s);
    if (double_click) {
      EXPECT_TRUE(magnetic_lasso_double_click(*s));
    } else {
      sweep(*s, {61, 99}, {61, 60});
      press(*s, 63, 44);  // within 8 screen points of the first anchor
    }
    EXPECT_FALSE(s->canvas.tools.magnetic) << double_click;
    EXPECT_EQ(s->engine.command_log.back().id, "select.lasso") << double_click;
  }
  // With two fixed points a click by the start only fixes the live segment.
  auto s = lasso_editor();
  press(*s, 61, 41);
  PointerModifiers alt;
  alt.alt = true;
  magnetic_lasso_move(*s, 70, 41, true);
  press(*s, 70, 41, alt);  // a straight segment: one point more
  ASSERT_TRUE(s->canvas.tools.magnetic);
  ASSERT_EQ(s->canvas.tools.magnetic->points.size(), 2u);
  press(*s, 61, 42);
  EXPECT_TRUE(s->canvas.tools.magnetic) << "two points do not close";
}

TEST(MagneticLasso, BackspaceTakesBackSegmentsAndPastTheFirstAnchorEndsWithoutAnEdit) {
  auto s = lasso_editor();
  s->ui.tool_options.magnetic_frequency = 0;  // anchors only where clicked
  const doc::Document* rev = revision(*s);
  const size_t logged = s->engine.command_log.size();
  trace_square(*s);
  ASSERT_EQ(anchors(*s), 4u);
  const auto second_end = s->canvas.tools.magnetic->points[s->canvas.tools.magnetic->anchors[1]];
  EXPECT_TRUE(key(*s, Key::Backspace));
  EXPECT_TRUE(key(*s, Key::Delete));
  ASSERT_EQ(anchors(*s), 2u);
  EXPECT_EQ(s->canvas.tools.magnetic->points.back(), second_end);
  EXPECT_EQ(s->canvas.tools.magnetic->live, std::vector<algo::ScissorsPoint>{second_end});
  EXPECT_TRUE(key(*s, Key::Backspace));
  EXPECT_TRUE(key(*s, Key::Backspace));  // the first anchor alone: the outline ends
  EXPECT_FALSE(s->canvas.tools.magnetic);
  EXPECT_EQ(s->ui.status_message, "Magnetic Lasso outline cancelled: there was no anchor left to take back");
  EXPECT_FALSE(key(*s, Key::Backspace)) << "with no outline the key is not the lasso's";
  EXPECT_EQ(revision(*s), rev);
  EXPECT_EQ(s->engine.command_log.size(), logged) << "nothing sent";
}

TEST(MagneticLasso, EscapeAnotherToolOrAnotherDocumentDropTheOutlineUnsent) {
  for (int how = 0; how < 3; ++how) {
    auto s = lasso_editor();
    const size_t logged = s->engine.command_log.size();
    trace_square(*s);
    ASSERT_TRUE(s->canvas.tools.magnetic);
    if (how == 0) {
      EXPECT_TRUE(key(*s, Key::Escape));
    } else if (how == 1) {
      s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
      end_magnetic_lasso_off_tool(*s);
    } else {
      engine::add_document(
          s->engine, doc::new_document("other", 50, 50, raster::ColorMode::Rgb, raster::SampleType::U8));
      end_magnetic_lasso_off_tool(*s);
    }
    EXPECT_FALSE(s->canvas.tools.magnetic) << how;
    EXPECT_EQ(s->engine.command_log.size(), logged) << how;
  }
}

TEST(MagneticLasso, FrequencyPlacesAnchorsAndAltDrawsStraightWithoutThem) {
  struct Case {
    float frequency;
    bool alt;
    size_t min_anchors, max_anchors;  // after one sweep of 76 pixels along the top edge
  } cases[] = {{0, false, 1, 1}, {57, false, 2, 4}, {100, false, 6, 14}, {100, true, 1, 1}};
  for (const Case& c : cases) {
    auto s = lasso_editor();
    s->ui.tool_options.magnetic_frequency = c.frequency;
    press(*s, 62, 41);
    sweep(*s, {62, 41}, {138, 41}, c.alt);
    ASSERT_TRUE(s->canvas.tools.magnetic);
    EXPECT_GE(anchors(*s), c.min_anchors) << c.frequency << " alt " << c.alt;
    EXPECT_LE(anchors(*s), c.max_anchors) << c.frequency << " alt " << c.alt;
    const auto& live = s->canvas.tools.magnetic->live;
    if (c.alt) {
      ASSERT_EQ(live.size(), 2u) << "a straight segment";
      EXPECT_EQ(live[1], (algo::ScissorsPoint{138, 41})) << "to the rounded pointer";
    } else {
      EXPECT_EQ(live.front(), s->canvas.tools.magnetic->points.back())
          << "the live segment starts at the last fix";
    }
  }
}

TEST(MagneticLasso, BadPositionsAndClicksOffTheCanvasStartNothingAndEditNothing) {
  auto s = lasso_editor();
  const doc::Document* rev = revision(*s);
  press(*s, -40, 20);  // beside the canvas
  EXPECT_FALSE(s->canvas.tools.magnetic);
  EXPECT_EQ(s->ui.status_message, "Start the Magnetic Lasso on the image: the click was outside the canvas");
  for (const std::array<double, 2> bad : {std::array<double, 2>{kNan, 10}, {1e30, 1e30}, {10, -1e30}}) {
    press(*s, bad[0], bad[1]);
    EXPECT_FALSE(s->canvas.tools.magnetic);
    EXPECT_TRUE(s->ui.status_error);
  }
  // With an outline in progress: hover and clicks at such positions change nothing of it.
  press(*s, 61, 41);
  sweep(*s, {61, 41}, {100, 41});
  const MagneticLassoSession kept = *s->canvas.tools.magnetic;
  for (const std::array<double, 2> bad : {std::array<double, 2>{kNan, kNan}, {1e30, 5}, {-1e30, 1e30}}) {
    magnetic_lasso_move(*s, bad[0], bad[1], false);
    press(*s, bad[0], bad[1]);
  }
  ASSERT_TRUE(s->canvas.tools.magnetic);
  EXPECT_EQ(s->canvas.tools.magnetic->points, kept.points);
  EXPECT_EQ(s->canvas.tools.magnetic->live, kept.live);
  // A click far outside the canvas (but within range) fixes a segment held to the image.
  press(*s, 5000, -3000);
  ASSERT_TRUE(s->canvas.tools.magnetic);
  for (const algo::ScissorsPoint& p : s->canvas.tools.magnetic->points) {
    EXPECT_GE(p.x, 0);
    EXPECT_LT(p.x, 200);
    EXPECT_GE(p.y, 0);
    EXPECT_LT(p.y, 150);
  }
  // Closing an outline of two points sends nothing and says why.
  auto t = lasso_editor();
  const doc::Document* t_rev = revision(*t);
  press(*t, 61, 41);
  EXPECT_TRUE(key(*t, Key::Enter));
  EXPECT_FALSE(t->canvas.tools.magnetic);
  EXPECT_EQ(t->ui.status_message,
            "The Magnetic Lasso outline needs at least three points: nothing was selected");
  EXPECT_EQ(revision(*s), rev);
  EXPECT_EQ(revision(*t), t_rev);
}

// A stretch too large for one search (swept far from the last anchor, or a width made huge) is drawn
// straight to the pointer, and the status says why; the next stretch near the anchor follows the edge.
TEST(MagneticLasso, AStretchTooLargeToSearchIsStraightAndSaysSo) {
  struct Case {
    float width;
    std::array<double, 2> to;
  } cases[] = {{10, {590, 590}}, {1e30f, {100, 41}}, {std::numeric_limits<float>::quiet_NaN(), {139, 41}}};
  for (const Case& c : cases) {
    auto s = testing::painted_editor(600, 600, kSquare, {0, 0, 0, 1});
    s->ui.active_tool = static_cast<uint8_t>(Tool::MagneticLasso);
    s->views[0].zoom = 1;
    s->ui.tool_options.magnetic_frequency = 0;
    s->ui.tool_options.magnetic_width = c.width;
    press(*s, 61, 41);
    magnetic_lasso_move(*s, c.to[0], c.to[1], false);
    ASSERT_TRUE(s->canvas.tools.magnetic);
    const auto& live = s->canvas.tools.magnetic->live;
    if (std::isnan(c.width)) {  // a width that is no number counts as one pixel: searched
      EXPECT_GT(live.size(), 2u);
      continue;
    }
    ASSERT_EQ(live.size(), 2u) << c.width;
    EXPECT_EQ(live[1], (algo::ScissorsPoint{int32_t(c.to[0]), int32_t(c.to[1])})) << c.width;
    EXPECT_EQ(s->ui.status_message,
              "Too far from the last anchor to follow the edge: click to place anchors closer");
  }
}

// Fixing a segment: all of the live segment, or its first `upto` points; nothing with a single live
// point, a count of 0, or past the outline's cap.
TEST(MagneticLasso, FixingASegmentKeepsTheOutlineWithinItsCap) {
  const auto session = [](size_t points) {
    MagneticLassoSession l;
    l.points.assign(points, algo::ScissorsPoint{1, 1});
    l.anchors = {0};
    l.live = {{1, 1}, {2, 1}, {3, 1}, {4, 2}};
    l.trail = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    return l;
  };
  MagneticLassoSession all = session(1);
  magnetic_lasso_fix_segment(all, false, 0);
  EXPECT_EQ(all.points.size(), 4u);
  EXPECT_EQ(all.anchors, (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(all.live, (std::vector<algo::ScissorsPoint>{{4, 2}}));
  EXPECT_EQ(all.trail.size(), 3u) << "the trail keeps its last three points";
  MagneticLassoSession part = session(1);
  magnetic_lasso_fix_segment(part, true, 2);
  EXPECT_EQ(part.points.back(), (algo::ScissorsPoint{3, 1}));
  EXPECT_EQ(part.live, (std::vector<algo::ScissorsPoint>{{3, 1}}));
  MagneticLassoSession none = session(1);
  magnetic_lasso_fix_segment(none, true, 0);
  EXPECT_EQ(none.points.size(), 1u);
  MagneticLassoSession full = session(kMaxMagneticOutlinePoints - 2);
  magnetic_lasso_fix_segment(full, false, 0);
  EXPECT_EQ(full.points.size(), kMaxMagneticOutlinePoints - 2) << "three more would pass the cap";
  EXPECT_EQ(full.anchors.size(), 1u);
}

TEST(MagneticLasso, TheGreyMapOfALargeCanvasIsReducedByAWholeFactor) {
  // 8200 wide: reduced by 3 to 2734 x 4, each map pixel the mean of the pixels it covers.
  doc::Document d = doc::new_document("wide", 8200, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  ASSERT_TRUE(raster::fill_region(px, {0, 0, 8200, 10}, std::vector<float>{1, 1, 1, 1}));
  ASSERT_TRUE(raster::fill_region(px, {0, 0, 4, 10}, std::vector<float>{0, 0, 0, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  const auto map = magnetic_gray_map(d);
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->scale, 3.0f);
  ASSERT_EQ(map->image->width, 2734u);
  ASSERT_EQ(map->image->height, 4u);
  EXPECT_NEAR(map->image->values[0], 0.0f, 0.01f);            // columns 0..2 black
  EXPECT_NEAR(map->image->values[1], 255.0f * 2 / 3, 0.01f);  // column 3 black, 4 and 5 white
  EXPECT_NEAR(map->image->values[2], 255.0f, 0.01f);
  EXPECT_NEAR(map->image->values[2733], 255.0f, 0.01f);    // the last, over 8199 alone
  EXPECT_NEAR(map->image->values[3 * 2734], 0.0f, 0.01f);  // the last row covers row 9 alone

  const doc::Document empty = doc::new_document("e", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  const auto white = magnetic_gray_map(empty);
  ASSERT_TRUE(white);
  EXPECT_NEAR(white->image->values[0], 255.0f, 0.01f) << "transparency reads as white";
}

}  // namespace
}  // namespace qv::ui::magnetic_lasso_test
