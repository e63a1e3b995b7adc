// The marks over the canvas: ruler steps, labels and ticks, styled lines clipped before they are cut,
// the grid's levels and lines, guides under a point, the commands of guide drags and snapping.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/overlays/guides.hpp"
#include "ui/canvas/view/snap.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui::canvas_guides_test {
namespace {

using prefs::Units;

// Each expected step spans at least sixty screen points, found as step × unit_px × zoom. Pixels at
// zoom 4 need 60 / 4 = 15 and get 20, centimetres at 72 ppi need 60 / 28.35 ≈ 2.12 and get 2.5,
// and inches at 300 ppi need exactly 0.2 and get it.
TEST(Rulers, MajorStepsAimAtSixtyPoints) {
  struct Case { Units unit; double unit_px; double zoom; double step; };
  for (const Case c : {Case{Units::Pixels, 1, 1, 100}, Case{Units::Pixels, 1, 4, 20}, Case{Units::Pixels, 1, 100, 1},
                       Case{Units::Pixels, 1, 0.5, 200}, Case{Units::Inches, 300, 1, 0.2},
                       Case{Units::Inches, 72, 1, 1}, Case{Units::Cm, 72 * 0.39370078740157477, 1, 2.5},
                       Case{Units::Percent, 10, 1, 10}}) {
    const auto step = ruler_major_step(c.unit, c.unit_px, c.zoom);
    ASSERT_TRUE(step) << c.zoom;
    // The tolerance allows for fractional steps such as 0.2, which a double cannot hold exactly.
    EXPECT_NEAR(*step, c.step, 1e-12) << static_cast<int>(c.unit) << " at " << c.zoom;
  }
  // A zoom or unit that is no number has no step instead of a search that never ends.
  EXPECT_EQ(ruler_major_step(Units::Pixels, 1, NAN), std::nullopt);
  EXPECT_EQ(ruler_major_step(Units::Inches, NAN, 1), std::nullopt);
  // A resolution that is no number counts as 72 pixels per inch.
  EXPECT_EQ(ruler_unit_pixels(Units::Inches, prefs::PointSize::PostScript, NAN, 1), 72.0);
  // Half a pixel per inch is raised to 1, so an inch does not shrink below one pixel.
  EXPECT_EQ(ruler_unit_pixels(Units::Inches, prefs::PointSize::PostScript, 0.5f, 1), 1.0);
  // Traditional points run 72.27 to the inch and PostScript points 72, so at 72 ppi a traditional
  // point is slightly under one pixel.
  EXPECT_NEAR(ruler_unit_pixels(Units::Points, prefs::PointSize::Traditional, 72, 1), 72 / 72.27, 1e-12);
  // A percent is a hundredth of the extent in the last argument: 1000 / 100 = 10 pixels, whatever
  // the resolution.
  EXPECT_EQ(ruler_unit_pixels(Units::Percent, prefs::PointSize::PostScript, 72, 1000), 10.0);
}

TEST(Rulers, Labels) {
  struct Case { double v, step; Units unit; const char* text; };
  // Inch labels carry two decimals at most and drop trailing zeros, while pixel labels are whole
  // numbers with halves rounded away from zero, so -2.5 reads -3. A value that rounds to zero
  // loses its minus sign, and 1e300 stops at the largest 64-bit integer instead of overflowing the
  // conversion.
  for (const Case c : {Case{0.25, 0.05, Units::Inches, "0.25"}, Case{1.5, 0.5, Units::Inches, "1.5"},
                       Case{2, 0.5, Units::Inches, "2"}, Case{0.125, 0.025, Units::Inches, "0.13"},
                       Case{-0.2, 0.2, Units::Inches, "-0.2"}, Case{-0.001, 0.2, Units::Inches, "0"},
                       Case{12.5, 10, Units::Pixels, "13"}, Case{-2.5, 0.5, Units::Pixels, "-3"},
                       Case{NAN, 1, Units::Pixels, "0"}, Case{1e300, 1, Units::Pixels, "9223372036854775807"},
                       Case{NAN, 0.1, Units::Inches, "0"}})
    EXPECT_EQ(ruler_label(c.v, c.step, c.unit), c.text) << c.v;
}

TEST(Rulers, TicksFollowTheViewAndFlipMirrorsThem) {
  const CanvasRect rect{16, 16, 1016, 616};
  // The rectangle's middle, x = 516, shows document x = 500, so at zoom 1 document 0 falls on the
  // ruler's left end at 16 and 1000 on its right end at 1016.
  const CanvasMapping map{rect, 1.0f, {500, 300}, false};
  // One percent is 10 pixels here, so the major step is 10 percent, or 100 points on screen.
  const auto ticks = ruler_ticks(map, true, 16, 1016, Units::Percent, 10);  // 1000 pixels wide
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front().label, "0");
  EXPECT_DOUBLE_EQ(ticks.front().screen, 16);
  EXPECT_EQ(ticks.back().label, "100");
  EXPECT_DOUBLE_EQ(ticks.back().screen, 1016);
  // The minors leave out the major tick itself: index 4 is the fifth of ten parts, 16 + 5 × 10 =
  // 66.
  EXPECT_DOUBLE_EQ(ticks.front().minors[4], 66);  // the middle tenth
  const CanvasMapping flipped{rect, 1.0f, {500, 300}, true};
  const auto mirrored = ruler_ticks(flipped, true, 16, 1016, Units::Percent, 10);
  ASSERT_EQ(mirrored.size(), ticks.size());
  EXPECT_EQ(mirrored.front().label, "0");
  // With the flip, document 0 sits at 516 + 500 = 1016. The ticks still come in document order, so
  // the first one is now at the right end.
  EXPECT_DOUBLE_EQ(mirrored.front().screen, 1016);
  // Inches at 300 ppi read 0, 0.2, 0.4 …
  const CanvasMapping inches{rect, 1.0f, {500, 300}, false};
  const auto in = ruler_ticks(inches, true, 16, 1016, Units::Inches, 300);
  ASSERT_GE(in.size(), 3u);
  EXPECT_EQ(in[0].label, "0");
  EXPECT_EQ(in[1].label, "0.2");
  EXPECT_EQ(in[2].label, "0.4");
  // However far out the view is zoomed, the tick count stays bounded.
  const CanvasMapping tiny{rect, 1e-7f, {0, 0}, false};
  EXPECT_LE(ruler_ticks(tiny, true, 16, 1016, Units::Pixels, 1).size(), 4096u);
}

TEST(StyledLines, DashesAndDotsKeepTheirPlaceWhenClipped) {
  const CanvasRect wide{-1000, -1000, 1000, 1000};
  StyledLine dots;
  styled_line(dots, {0, 0}, {10, 0}, prefs::LineStyle::Dots, wide);
  // Dots fall every 3 points from the line's start: 0, 3, 6 and 9 on a line of 10.
  ASSERT_EQ(dots.dots.size(), 4u);
  EXPECT_EQ(dots.dots[3], (std::array<float, 2>{9, 0}));
  StyledLine dashes;
  styled_line(dashes, {0, 0}, {20, 0}, prefs::LineStyle::DashedLines, wide);
  // A dash is 4 points and its gap 3, so dashes start at 0, 7 and 14; the next would start at 21,
  // past the end at 20.
  ASSERT_EQ(dashes.segments.size(), 3u);
  EXPECT_EQ(dashes.segments[1], (ScreenSegment{{7, 0}, {11, 0}}));
  EXPECT_EQ(dashes.segments[2], (ScreenSegment{{14, 0}, {18, 0}}));
  // A line millions of points long is cut only where the clip shows it, in the same places.
  const CanvasRect clip{0, 100, 800, 700};
  StyledLine far;
  // The pattern counts from the line's start at -3e6, not from the clip. At y = 100 the distance
  // is 3,000,100, which leaves 5 modulo 7 and so lies in a gap; the first visible dash starts at
  // 102.
  styled_line(far, {50, -3e6}, {50, 3e6}, prefs::LineStyle::DashedLines, clip);
  // The clip is 600 points high and the pattern repeats every 7, so about 85 dashes fit, with up
  // to two more for partial periods at the ends.
  EXPECT_LE(far.segments.size(), 600u / 7 + 2);
  EXPECT_GE(far.segments.size(), 600u / 7);
  for (const ScreenSegment& g : far.segments) {
    EXPECT_GE(g.a[1], 100);
    EXPECT_LE(g.b[1], 700);
    // Distance from the line's start within one 7-point period. A segment must begin inside the
    // 4-point dash, unless the clip's top edge cut it there.
    const double phase = std::fmod(static_cast<double>(g.a[1]) + 3e6, 7.0);
    EXPECT_TRUE(phase < 4.001 || g.a[1] == 100) << g.a[1];
  }
  StyledLine outside;
  // The line runs at x = 900, right of the clip's edge at 800, so it must vanish before its
  // billion points are divided into pieces.
  styled_line(outside, {900, 0}, {900, 1e9}, prefs::LineStyle::Lines, clip);
  EXPECT_TRUE(outside.segments.empty());
  // One coordinate that is no number drops the whole line. The same output object is reused, but
  // dots go to a different list from the segments checked above.
  styled_line(outside, {NAN, 0}, {900, 1e9}, prefs::LineStyle::Dots, clip);
  EXPECT_TRUE(outside.dots.empty());
}

TEST(Grid, LevelsShowByTheirSpacingOnScreen) {
  prefs::GuidesGridAndSlices g;
  g.grid_unit = Units::Pixels;
  g.gridline_every = 100;
  g.subdivisions = 4;
  // The document is 1000 wide at 72 ppi; only the zoom varies, and the result is how many levels
  // are dense enough to read on screen.
  auto count = [&](double zoom) { return grid_levels(g, prefs::PointSize::PostScript, 72, 1000, zoom).size(); };
  // The main lines are 100 × 0.05 = 5 points apart, too close to show. At 0.1 they reach 10 and
  // show while the subdivisions, 2.5 apart, do not; at 0.24 the subdivisions are 6 apart and join
  // them.
  EXPECT_EQ(count(0.05), 0u);
  EXPECT_EQ(count(0.1), 1u);
  EXPECT_EQ(count(0.24), 2u);
  EXPECT_EQ(count(NAN), 0u);
  const auto both = grid_levels(g, prefs::PointSize::PostScript, 72, 1000, 1);
  // The subdivision level comes first, 100 / 4 = 25 pixels apart, and the main level second.
  EXPECT_EQ(both[0].spacing, 25);
  // The colour is premultiplied by its opacity: 140 × 0.45 = 63 and 255 × 0.45 rounds to 115.
  EXPECT_EQ(both[0].color, (std::array<uint8_t, 4>{63, 63, 63, 115}));  // #8c8c8c at 0.45
  EXPECT_EQ(both[1].color, (std::array<uint8_t, 4>{140, 140, 140, 255}));
  g.grid_unit = Units::Inches;
  g.gridline_every = 1;
  EXPECT_EQ(grid_major_spacing(g, prefs::PointSize::PostScript, 300, 1000), 300);
  EXPECT_EQ(grid_major_spacing(g, prefs::PointSize::PostScript, NAN, 1000), 72);
}

TEST(Grid, LinesStopShortOfTheDocumentEdgesAndOutsideTheClip) {
  const GridLevel level{100, {255, 255, 255, 255}};
  const CanvasRect rect{0, 0, 800, 600};
  const CanvasMapping map{rect, 1.0f, {125, 50}, false};
  const StyledLine lines = grid_level_lines(level, prefs::LineStyle::Lines, map, 250, 100, rect);
  ASSERT_EQ(lines.segments.size(), 2u);  // x = 100 and 200; no horizontal line inside 100 rows
  // The middle of the canvas, x = 400, shows document x = 125, so document 0 is at 275 and the
  // line at 100 lands on 375 + 0 + 100 - 0 = 475 less nothing else.
  EXPECT_FLOAT_EQ(lines.segments[0].a[0], 400 - 125 + 100);
  EXPECT_FLOAT_EQ(lines.segments[1].a[0], 400 - 125 + 200);
  // A fine grid over a huge document at a high zoom visits only what the clip shows.
  const CanvasMapping zoomed{rect, 64.0f, {150000, 150000}, false};
  const StyledLine dense =
      grid_level_lines({1, {0, 0, 0, 255}}, prefs::LineStyle::Dots, zoomed, 300000, 300000, rect);
  // At 64:1 the clip shows about 12.5 × 9.4 document pixels, so some 13 vertical and 9 horizontal
  // lines. At one dot per 3 points that makes roughly 5000 dots, far under the bound, where
  // visiting the whole document would mean 300000 lines each way.
  EXPECT_LE(dense.dots.size(), 30000u);
  EXPECT_FALSE(dense.dots.empty());
}

// ---------------------------------------------------------------- guides

std::unique_ptr<AppState> editor_with_guides() {
  // A full command catalogue is needed because finishing a guide drag runs a command through the
  // engine.
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("g", 1000, 800, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The two vertical guides are only 3 pixels apart, so one point can be within reach of both.
  d.guides.vertical = {100, 103};
  d.guides.horizontal = {101, 300};
  engine::add_document(s->engine, std::move(d));
  // The document was added straight to the engine; the views must be brought in line before a test
  // uses views[0].
  sync_document_views(*s);
  return s;
}

TEST(Guides, HitTestTolerancePrecedenceAndLocks) {
  auto s = editor_with_guides();
  s->views[0].zoom = 2;  // 2 document pixels
  // Both vertical guides are 1.5 pixels away, inside the reach of 4 screen points / zoom 2, and
  // the tie goes to the lower index. The horizontal guide at 101 is hit exactly and still loses.
  auto hit = guide_hit_test(*s, 101.5, 101);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->orientation, GuideOrientation::Vertical);  // vertical first, even with a horizontal one closer
  EXPECT_EQ(hit->index, 0u);
  // x = 106 is 3 pixels from the nearest vertical guide, so only the horizontal one at 300 counts:
  // 2.1 away misses, and exactly 2 hits.
  EXPECT_FALSE(guide_hit_test(*s, 106, 297.9));
  EXPECT_TRUE(guide_hit_test(*s, 106, 298));
  s->views[0].zoom = 0.001f;  // counts as 0.01: 400 pixels
  EXPECT_TRUE(guide_hit_test(*s, 500, 700));
  s->ui.view_flags.guides_locked = true;
  // The point lies right on the vertical guide at 100, so only the lock, and below only the hidden
  // state, can explain the miss.
  EXPECT_FALSE(guide_hit_test(*s, 100, 0));
  s->ui.view_flags.guides_locked = false;
  s->ui.view_flags.guides = false;
  EXPECT_FALSE(guide_hit_test(*s, 100, 0));
}

TEST(Guides, DragCommands) {
  using K = GuideDrag::Kind;
  using O = GuideOrientation;
  // A null id means the drag yields no command, and a null position means the command's position
  // is not checked.
  struct Case { GuideDrag drag; const char* id; nlohmann::json position; };
  const Case cases[] = {
      {{K::New, 0, 0, O::Horizontal}, "view.newGuide", 0.0},
      {{K::New, 0, 800, O::Horizontal}, "view.newGuide", 800.0},
      {{K::New, 0, 800.001, O::Horizontal}, nullptr, nullptr},
      {{K::New, 0, 900, O::Vertical}, "view.newGuide", 900.0},
      {{K::New, 0, 10.12345, O::Vertical}, "view.newGuide", 10.123},
      {{K::New, 0, 10.12351, O::Vertical}, "view.newGuide", 10.124},
      {{K::Moving, 3, -0.001, O::Vertical}, "view.deleteGuide", nullptr},
      {{K::Moving, 3, NAN, O::Vertical}, "view.deleteGuide", nullptr},
      {{K::Moving, 3, 1000, O::Vertical}, "view.moveGuide", 1000.0},
      {{K::None, 3, 10, O::Vertical}, nullptr, nullptr},
  };
  // Both edges count as inside, and positions are rounded to three decimals. Off the document a
  // new guide is dropped without a command, while a guide being moved is deleted, as it also is
  // when its position is no number.
  for (const Case& c : cases) {
    const auto command = guide_drag_command(c.drag, 1000, 800);
    if (!c.id) {
      EXPECT_FALSE(command) << c.drag.position;
      continue;
    }
    ASSERT_TRUE(command) << c.drag.position;
    EXPECT_EQ(command->first, c.id);
    if (!c.position.is_null()) {
      EXPECT_EQ(command->second["position"], c.position);
    }
    if (c.drag.kind == K::Moving) {
      EXPECT_EQ(command->second["index"], 3);
    }
  }
}

TEST(Guides, ANewGuideDroppedOnTheDocumentIsAddedAndGuidesShow) {
  auto s = editor_with_guides();
  s->ui.view_flags.guides = false;
  // 250.5 has an exact float value, so the stored guide can be found by plain equality below.
  finish_guide_drag(*s, {GuideDrag::Kind::New, 0, 250.5, GuideOrientation::Horizontal});
  EXPECT_TRUE(s->ui.view_flags.guides);
  const auto& h = s->engine.slots[0].document->guides.horizontal;
  EXPECT_NE(std::find(h.begin(), h.end(), 250.5f), h.end()) << s->ui.status_message;
  // The guide being moved is drawn at its drag position only; hidden guides still show the dragged one.
  const CanvasRect rect{0, 0, 800, 600};
  // The canvas middle shows document (400, 300) at zoom 1, so screen and document coordinates are
  // equal here.
  const CanvasMapping map{rect, 1.0f, {400, 300}, false};
  doc::Guides guides;
  guides.vertical = {10, 20};
  const StyledLine moving = guide_overlay_lines(guides, true, {GuideDrag::Kind::Moving, 1, 30, GuideOrientation::Vertical},
                                                prefs::LineStyle::Lines, map, rect);
  // The guides at 10 and 30: index 1 has left its stored place at 20.
  ASSERT_EQ(moving.segments.size(), 2u);
  EXPECT_FLOAT_EQ(moving.segments[1].a[0], 30);
  const StyledLine hidden = guide_overlay_lines(guides, false, {GuideDrag::Kind::New, 0, 40, GuideOrientation::Vertical},
                                                prefs::LineStyle::Lines, map, rect);
  // The two stored guides stay hidden, leaving only the dragged one at 40.
  EXPECT_EQ(hidden.segments.size(), 1u);
}

TEST(Snapping, RulerGuidesSnapToEverythingButGuides) {
  auto s = editor_with_guides();
  EXPECT_DOUBLE_EQ(snap_guide_coordinate(*s, GuideOrientation::Vertical, 4), 0);     // the document's edge
  EXPECT_DOUBLE_EQ(snap_guide_coordinate(*s, GuideOrientation::Vertical, 497), 500);  // its centre
  // The guide at 300 is as near as the edge was above, yet the coordinate comes back unchanged.
  EXPECT_DOUBLE_EQ(snap_guide_coordinate(*s, GuideOrientation::Horizontal, 303), 303);  // a guide does not attract
  EXPECT_DOUBLE_EQ(snap_guide_coordinate(*s, GuideOrientation::Horizontal, 797), 800);
  s->ui.view_flags.snap = false;
  EXPECT_DOUBLE_EQ(snap_guide_coordinate(*s, GuideOrientation::Vertical, 4), 4);
  s->ui.view_flags.snap = true;
  s->views[0].zoom = 4;  // 2 document pixels now
  // The reach is measured on screen: 8 points are 2 document pixels at zoom 4, so the edge 4
  // pixels away no longer attracts.
  EXPECT_DOUBLE_EQ(snap_guide_coordinate(*s, GuideOrientation::Vertical, 4), 4);
}

TEST(Snapping, GridStepAndBoxDrags) {
  auto s = editor_with_guides();
  s->ui.view_flags.grid = true;
  // This is a reference into the engine's preferences, so each later change to it reaches the next
  // collect_snap_targets call.
  prefs::GuidesGridAndSlices& g = s->engine.preferences.guides_grid_and_slices;
  g.grid_unit = Units::Inches;
  g.gridline_every = 1;
  g.subdivisions = 4;
  doc::Document d = *s->engine.slots[0].document;
  d.resolution_dpi = 300;
  // The slot holds a shared const document, so the resolution is changed on a copy that then
  // replaces it.
  s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  // One inch is 300 pixels, and four subdivisions give a step of 75.
  EXPECT_EQ(collect_snap_targets(*s, {}, false).grid, 75.0);
  g.grid_unit = Units::Percent;
  g.gridline_every = 10;
  g.subdivisions = 0;
  // Ten percent of the width of 1000 is 100, and zero subdivisions count as one, which avoids
  // dividing by zero.
  EXPECT_EQ(collect_snap_targets(*s, {}, false).grid, 100.0);
  s->ui.view_flags.grid = false;
  EXPECT_EQ(collect_snap_targets(*s, {}, false).grid, std::nullopt);

  // A box dragged near the document centre lands its centre on it; with Snap off the smart set serves.
  SnapContext box = begin_snap(*s, SnapContext::Kind::Box, {50, 50}, std::array<double, 4>{0, 0, 100, 100}, {});
  // The pointer has moved by (447, 347), which puts the box's centre at (497, 397). That is 3
  // pixels from the document centre on each axis, within the reach of 8, so the pointer is shifted
  // by the same 3.
  const auto moved = snap_point(box, 8, {50 + 447, 50 + 347});
  EXPECT_DOUBLE_EQ(moved[0], 500);
  EXPECT_DOUBLE_EQ(moved[1], 400);
  s->ui.view_flags.snap = false;
  SnapContext smart = begin_snap(*s, SnapContext::Kind::Box, {50, 50}, std::array<double, 4>{0, 0, 100, 100}, {});
  EXPECT_DOUBLE_EQ(snap_point(smart, 8, {497, 397})[0], 500);
  smart.suspended = true;  // Ctrl held
  EXPECT_DOUBLE_EQ(snap_point(smart, 8, {497, 397})[0], 497);
  // The same context snapped just before, so its earlier matches must not outlast the suspended
  // call.
  EXPECT_TRUE(smart.last_matches.empty());
}

}  // namespace
}  // namespace qv::ui::canvas_guides_test
