// The Ruler, Count and Note tools on the canvas over the engine's own analysis and note commands: what a
// press, drag and release change in the document, and what the canvas paints of the ruler, the count
// markers and the notes.
#include "ui/canvas/gestures/analysis_marks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::analysis_marks_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;

struct Fixture {
  std::unique_ptr<AppState> s;
  explicit Fixture(Tool tool, bool with_document = true) {
    s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    if (with_document) {
      engine::add_document(s->engine,
                           doc::new_document("t", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8));
      s->views.resize(1);
      s->views[0].zoom = 1;
    }
    s->ui.active_tool = static_cast<uint8_t>(tool);
  }
  const doc::Document& document() const { return *s->engine.slots[0].document; }
  bool event(Phase phase, double x, double y, PointerModifiers mods = {}) {
    return analysis_tool_pointer(*s, {phase, 1, x, y}, mods);
  }
  void gesture(std::array<double, 2> from, std::array<double, 2> to, PointerModifiers mods = {}) {
    event(Phase::Press, from[0], from[1], mods);
    if (from != to) event(Phase::Drag, to[0], to[1], mods);
    event(Phase::Release, to[0], to[1], mods);
  }
  void edit(const std::function<void(doc::Document&)>& change) {
    doc::Document d = document();
    change(d);
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
};

PointerModifiers alt() {
  PointerModifiers m;
  m.alt = true;
  return m;
}
PointerModifiers shift() {
  PointerModifiers m;
  m.shift = true;
  return m;
}

TEST(AnalysisTools, OnlyTheThreeToolsTakeTheEventAndWithoutADocumentNothingHappens) {
  for (Tool t : {Tool::Ruler, Tool::Note, Tool::Count}) {
    Fixture f(t, false);
    EXPECT_TRUE(f.event(Phase::Press, 5, 5));
    EXPECT_TRUE(f.event(Phase::Release, 5, 5));
    EXPECT_FALSE(f.s->canvas.tools.analysis_drag);
  }
  Fixture brush(Tool::Brush);
  EXPECT_FALSE(brush.event(Phase::Press, 5, 5));
}

TEST(AnalysisTools, ARulerFollowsTheDragSnapsWithShiftAndAClickClearsIt) {
  Fixture f(Tool::Ruler);
  f.gesture({0, 0}, {10, 3}, shift());
  ASSERT_TRUE(f.document().measurement.ruler);
  const doc::Ruler r = *f.document().measurement.ruler;
  EXPECT_NEAR(r.end[0], std::hypot(10.0, 3.0), 1e-9);
  EXPECT_NEAR(r.end[1], 0, 1e-9);
  EXPECT_FALSE(f.s->canvas.tools.analysis_drag);
  // A press far from both ends starts a new line; 0.4 pixels of drag clears it, 0.5 keeps it.
  f.gesture({100, 50}, {100.4, 50});
  EXPECT_FALSE(f.document().measurement.ruler);
  f.gesture({100, 50}, {100.5, 50});
  ASSERT_TRUE(f.document().measurement.ruler);
  EXPECT_DOUBLE_EQ(f.document().measurement.ruler->end[0], 100.5);
}

TEST(AnalysisTools, RulerHandlesMoveTheirPointAndAltNearAnEndStartsAProtractorThere) {
  Fixture f(Tool::Ruler);
  f.gesture({10, 10}, {60, 10});
  // Within 7 points of the end at zoom 1: the end moves, the start stays.
  f.gesture({58, 12}, {80, 40});
  ASSERT_TRUE(f.document().measurement.ruler);
  EXPECT_EQ(f.document().measurement.ruler->start, (doc::PointF64{10, 10}));
  EXPECT_EQ(f.document().measurement.ruler->end, (doc::PointF64{80, 40}));
  // Alt near the end only: the ends swap so the clicked one is the vertex, and the pointer drags the arm.
  f.gesture({80, 40}, {80, 90}, alt());
  const doc::Ruler r = *f.document().measurement.ruler;
  EXPECT_EQ(r.start, (doc::PointF64{80, 40}));
  EXPECT_EQ(r.end, (doc::PointF64{10, 10}));
  ASSERT_TRUE(r.protractor);
  EXPECT_EQ(*r.protractor, (doc::PointF64{80, 90}));
  // At zoom 2 the reach is 3.5 pixels: 4 pixels from the start misses and starts a new line.
  f.s->views[0].zoom = 2;
  f.gesture({84, 40}, {150, 40});
  EXPECT_EQ(f.document().measurement.ruler->start, (doc::PointF64{84, 40}));
  EXPECT_FALSE(f.document().measurement.ruler->protractor);
}

TEST(AnalysisTools, CountMarkersAreAddedMovedPastHalfAPixelAndRemovedWithAlt) {
  Fixture f(Tool::Count);
  f.gesture({20.25, 30.75}, {20.25, 30.75});
  f.gesture({50, 50}, {50, 50});
  ASSERT_EQ(f.document().measurement.count_groups.size(), 1u);
  const auto points = [&] { return f.document().measurement.count_groups[0].points; };
  ASSERT_EQ(points().size(), 2u);
  EXPECT_EQ(points()[0], (doc::PointF64{20.25, 30.75}));  // kept unrounded
  // A drag of 0.5 pixels leaves the marker; one of 10 moves it at the release.
  f.gesture({50, 50}, {50.5, 50});
  EXPECT_EQ(points()[1], (doc::PointF64{50, 50}));
  f.gesture({50, 50}, {60, 50});
  EXPECT_EQ(points()[1], (doc::PointF64{60, 50}));
  // Alt on empty canvas does nothing; Alt on a marker removes it.
  f.gesture({150, 90}, {150, 90}, alt());
  EXPECT_EQ(points().size(), 2u);
  f.gesture({21, 31}, {21, 31}, alt());
  ASSERT_EQ(points().size(), 1u);
  EXPECT_EQ(points()[0], (doc::PointF64{60, 50}));
  // A marker of a hidden group cannot be hit: the click adds a new one instead.
  f.edit([](doc::Document& d) { d.measurement.count_groups[0].visible = false; });
  f.gesture({60, 50}, {60, 50});
  size_t total = 0;
  for (const doc::CountGroup& g : f.document().measurement.count_groups) total += g.points.size();
  EXPECT_EQ(total, 2u);
}

TEST(AnalysisTools, ANewNoteHasWholeCoordinatesOpensTheNotesWindowAndMovesAtLeastAPixel) {
  Fixture f(Tool::Note);
  f.s->ui.note_author = "ann";
  f.gesture({10.5, -10.5}, {10.5, -10.5});
  f.gesture({100.4, 40.6}, {100.4, 40.6});
  ASSERT_EQ(f.document().notes.size(), 2u);
  EXPECT_EQ(f.document().notes[0].position, (doc::PointF64{11, -11}));
  EXPECT_EQ(f.document().notes[1].position, (doc::PointF64{100, 41}));
  EXPECT_EQ(f.document().notes[0].author, "ann");
  EXPECT_EQ(f.s->ui.selected_note, 1u);
  EXPECT_TRUE(f.s->ui.extra.notes);
  // A press on the first icon selects it; a drag of half a pixel leaves it, one of five moves it.
  f.s->ui.extra.notes = false;
  f.gesture({12, -8}, {12.4, -8});
  EXPECT_EQ(f.s->ui.selected_note, 0u);
  EXPECT_TRUE(f.s->ui.extra.notes);
  EXPECT_EQ(f.document().notes[0].position, (doc::PointF64{11, -11}));
  f.gesture({12, -8}, {17, -3});
  EXPECT_EQ(f.document().notes[0].position, (doc::PointF64{16, -6}));
}

TEST(AnalysisTools, ShiftSnapsToTheNearest45Degrees) {
  struct Case {
    std::array<double, 2> pointer, want;
  };
  const double d = std::hypot(10.0, 3.0);
  for (const Case& c : {Case{{10, 3}, {d, 0}}, Case{{10, 9}, {std::hypot(10.0, 9.0) / std::sqrt(2.0), std::hypot(10.0, 9.0) / std::sqrt(2.0)}},
                        Case{{-3, -10}, {0, -d}}}) {
    const auto p = constrain_to_45_degrees({0, 0}, c.pointer, true);
    EXPECT_NEAR(p[0], c.want[0], 1e-9);
    EXPECT_NEAR(p[1], c.want[1], 1e-9);
  }
  EXPECT_EQ(constrain_to_45_degrees({0, 0}, {10, 3}, false), (std::array<double, 2>{10, 3}));
}

CanvasMapping centred(bool flip = false) { return CanvasMapping{{0, 0, 400, 200}, 1, {100, 50}, flip}; }

TEST(AnalysisOverlay, TheRulerShowsOnlyWithItsToolAndMarksAndNotesOnlyUnderExtras) {
  Fixture f(Tool::Ruler);
  f.edit([](doc::Document& d) {
    d.measurement.ruler = doc::Ruler{{10, 20}, {50, 20}, doc::PointF64{10, 60}};
    doc::CountGroup hidden, shown;
    hidden.visible = false;
    hidden.points = {{1, 1}};
    shown.marker_size = 4;
    shown.label_size = 12;
    shown.points = {{100, 50}, {110, 50}};
    d.measurement.count_groups = {hidden, shown};
    d.notes.resize(2);
    d.notes[1].position = {30, 40};
  });
  f.s->ui.selected_note = 1;
  AnalysisOverlay o;
  analysis_overlay(*f.s, centred(), o);
  // Two arms of a dark and a light line and a cross each, and the cross at the vertex; two discs.
  ASSERT_EQ(o.shapes.size(), 2u * 6u + 4u + 2u);
  EXPECT_EQ(o.shapes[0].points[0], (ScreenPoint{110, 70}));
  EXPECT_EQ(o.shapes[0].width, 3);
  const OverlayShape& disc = o.shapes[16];
  EXPECT_EQ(disc.kind, OverlayShape::Kind::Disc);
  EXPECT_EQ(disc.radius, 5);
  EXPECT_EQ(disc.points[0], (ScreenPoint{200, 100}));
  // The hidden group does not count: the shown group's numbers start at 1, 6 right of and 1 above.
  ASSERT_EQ(o.labels_used, 2u);
  EXPECT_EQ(o.labels[0].view(), "1");
  EXPECT_EQ(o.labels[1].view(), "2");
  EXPECT_EQ(o.labels[0].at, (ScreenPoint{206, 99}));
  EXPECT_EQ(o.labels[0].size, 12);
  ASSERT_EQ(o.notes_used, 2u);
  EXPECT_FALSE(o.notes[0].selected);
  EXPECT_TRUE(o.notes[1].selected);
  EXPECT_EQ(o.notes[1].at, (ScreenPoint{130, 90}));

  // Another tool: no ruler. Extras off: only the ruler. A flipped view mirrors the anchors.
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  analysis_overlay(*f.s, centred(true), o);
  EXPECT_EQ(o.shapes.size(), 2u);
  EXPECT_EQ(o.shapes[0].points[0], (ScreenPoint{200, 100}));
  EXPECT_EQ(o.notes[1].at, (ScreenPoint{270, 90}));
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::Ruler);
  f.s->ui.menu_choice.show_extras = false;
  analysis_overlay(*f.s, centred(), o);
  EXPECT_EQ(o.shapes.size(), 16u);
  EXPECT_EQ(o.labels_used + o.notes_used, 0u);
}

TEST(AnalysisOverlay, ColoursAreClampedAndTruncated) {
  EXPECT_EQ(analysis_mark_colour({1.5f, -0.2f, 0.5f}), (Rgba8{255, 0, 127, 255}));
  EXPECT_EQ(analysis_mark_colour({NAN, 1.0f, 0.999f}), (Rgba8{0, 255, 254, 255}));
}

}  // namespace
}  // namespace qv::ui::analysis_marks_test
