// The Puppet Warp and Perspective Warp sessions without a window: opened from their menu rows, pins and
// planes placed and dragged through the canvas's pointer handling, the preview the canvas shows, the one
// command a commit sends (none when nothing moved), cancel, the port's side and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/tree.hpp"
#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/distort.hpp"

namespace qv::ui::warp_sessions_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;

// Looked up afresh on each call, because a commit puts another document into the slot.
engine::DocumentSlot& slot(AppState& s) { return s.engine.slots[0]; }
// Needs a pixel layer at the end of the list; std::get throws on other content, such as a smart
// object.
const raster::Surface& pixels(const doc::Document& d) { return std::get<raster::Surface>(d.layers.back().content); }

// Offers the press to the puppet session first and to the perspective session only if that one
// declines, so the same helper serves both. The modifiers reach the puppet session alone. The
// gesture stays open until drag_to releases it.
void press(AppState& s, double x, double y, PointerModifiers mods = {}) {
  ASSERT_TRUE(puppet_warp_pointer(s, {Phase::Press, 1, x, y}, mods) || perspective_warp_pointer(s, {Phase::Press, 1, x, y}));
}
// Ends a gesture begun by press: one drag and one release at the same point, both of which must be
// taken. Passing the press's own point makes a plain click.
void drag_to(AppState& s, double x, double y) {
  for (const Phase p : {Phase::Drag, Phase::Release})
    ASSERT_TRUE(puppet_warp_pointer(s, {p, 1, x, y}, {}) || perspective_warp_pointer(s, {p, 1, x, y}));
}

// The tests read index 3, the alpha, to tell whether content covers a pixel.
std::array<float, 4> pixel(const doc::Document& d, int32_t x, int32_t y) {
  std::array<float, 4> out{};
  raster::sample_pixel(pixels(d), x, y, out);
  return out;
}

TEST(PuppetSession, PinsDragPreviewAndOneStepCommit) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  // Kept to show later whether the slot still holds this very document, and to read the old pixels
  // for comparison.
  const engine::DocumentPtr before = slot(*s).document;
  auto opened = run_menu_command(*s, "edit.puppetWarp", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(s->modal_sessions.puppet);
  EXPECT_GT((*opened)["puppet"]["triangles"].get<size_t>(), 0u);
  EXPECT_EQ((*opened)["puppet"]["pins"], json::array());

  // Two pins on the content, then the second dragged: the first holds its place.
  press(*s, 30, 40);
  drag_to(*s, 30, 40);
  press(*s, 90, 40);
  // The content starts at y 20, so a target at y 10 pulls it into rows that were empty.
  drag_to(*s, 90, 10);
  const PuppetWarpSession& p = *s->modal_sessions.puppet;
  ASSERT_EQ(p.pins.size(), 2u);
  EXPECT_EQ(p.pins[1].src, (std::array<double, 2>{90, 40})) << "a pin on the resting mesh rests exactly";
  EXPECT_EQ(p.pins[1].dst, (std::array<double, 2>{90, 10}));
  // The pin placed last is the selected one.
  EXPECT_EQ(p.selected, 1u);
  EXPECT_EQ(slot(*s).document, before) << "the session never changes the document";

  // The canvas shows the preview, where the dragged end went up.
  const DisplayedDocument shown = displayed_document(*s, 0);
  ASSERT_NE(shown.document, before);
  EXPECT_GE(shown.key, kWarpPreviewKeyBase);
  // Row 12 lies just below the pin's target at y 10, so it now shows content from around the pin's
  // source at y 40. In the untouched document the same pixel is empty.
  EXPECT_GT(pixel(*shown.document, 90, 12)[3], 0.5f) << "content moved to the pin's target";
  EXPECT_EQ(pixel(*before, 90, 12)[3], 0.0f);

  // Enter's commit: one step, the pixels as the preview showed them.
  ASSERT_TRUE(warp_session_key(*s, WarpKey::Commit));
  EXPECT_FALSE(s->modal_sessions.puppet);
  ASSERT_EQ(slot(*s).history.undo.size(), 1u) << s->ui.status_message;
  EXPECT_GT(pixel(*slot(*s).document, 90, 12)[3], 0.5f);
  // With the session over, the canvas goes back to showing the slot's own document.
  EXPECT_EQ(displayed_document(*s, 0).document, slot(*s).document);
}

TEST(PuppetSession, CancelAndRestingPinsChangeNothing) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  const engine::DocumentPtr before = slot(*s).document;
  // The revision is checked beside the document, so that a change counted by the slot shows up as
  // well.
  const uint64_t revision = slot(*s).revision;
  ASSERT_TRUE(run_menu_command(*s, "edit.puppetWarp", json::object()));
  press(*s, 50, 40);
  drag_to(*s, 70, 50);
  // There must be a preview first, or the cancel would have nothing to throw away.
  ASSERT_TRUE(s->modal_sessions.puppet->preview);
  ASSERT_TRUE(warp_session_key(*s, WarpKey::Cancel));
  EXPECT_FALSE(s->modal_sessions.puppet);
  EXPECT_EQ(slot(*s).document, before);
  EXPECT_EQ(slot(*s).revision, revision);

  // Pins placed but not moved: the commit sends nothing.
  ASSERT_TRUE(run_menu_command(*s, "edit.puppetWarp", json::object()));
  press(*s, 50, 40);
  drag_to(*s, 50, 40);
  EXPECT_FALSE(s->modal_sessions.puppet->preview) << "resting pins show the document itself";
  commit_puppet_warp(*s);
  EXPECT_TRUE(slot(*s).history.undo.empty());
  EXPECT_EQ(slot(*s).document, before);
}

TEST(PuppetSession, AltRemovesAPinOffTheMeshAddsNoneAndDeleteRemovesTheSelected) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  ASSERT_TRUE(run_menu_command(*s, "edit.puppetWarp", json::object()));
  // The session stays open to the end of this test, so the reference keeps following its changes.
  PuppetWarpSession& p = *s->modal_sessions.puppet;
  // The session takes this press, as the helper requires, even though no pin comes of it.
  press(*s, 5, 75);  // far outside the content and its expansion
  EXPECT_TRUE(p.pins.empty()) << "pins go on the mesh only";
  press(*s, 40, 40);
  drag_to(*s, 40, 40);
  press(*s, 80, 40);
  drag_to(*s, 80, 40);
  ASSERT_EQ(p.pins.size(), 2u);
  PointerModifiers alt;
  alt.alt = true;
  // About 1.4 pixels from the pin at (40, 40), so a near hit counts. The pin at (80, 40) then
  // moves down to index 0.
  press(*s, 41, 41, alt);  // within reach of the first pin
  ASSERT_EQ(p.pins.size(), 1u);
  EXPECT_EQ(p.pins[0].src, (std::array<double, 2>{80, 40}));
  EXPECT_EQ(p.solved.solver.bindings.size(), 1u) << "the solver follows the pin set";
  // A press on an existing pin selects it, which the Remove key below depends on.
  press(*s, 80, 40);
  drag_to(*s, 80, 40);
  EXPECT_EQ(p.selected, 0u);
  EXPECT_TRUE(warp_session_key(*s, WarpKey::Remove));
  EXPECT_TRUE(p.pins.empty());
  EXPECT_FALSE(warp_session_key(*s, WarpKey::Remove)) << "nothing selected";
}

TEST(PuppetSession, PortSideSetsOptionsAndRefusesBadValuesWholly) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  // Parameters under "ui" address a session that is already open; they do not open one.
  auto idle = run_menu_command(*s, "edit.puppetWarp", json{{"ui", {{"mode", "rigid"}}}});
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error(), "Puppet Warp is not active");
  ASSERT_TRUE(run_menu_command(*s, "edit.puppetWarp", json::object()));
  // Counted at the normal density, before the change, to compare with the rebuilt mesh.
  const size_t normal_vertices = s->modal_sessions.puppet->mesh.vertices.size();

  auto set = run_menu_command(*s, "edit.puppetWarp", json{{"ui", {{"density", "more"}, {"mode", "distort"}, {"showMesh", false}}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["density"], "more");
  EXPECT_EQ((*set)["mode"], "distort");
  EXPECT_GT(s->modal_sessions.puppet->mesh.vertices.size(), normal_vertices) << "more points rebuild the mesh";
  EXPECT_FALSE(s->modal_sessions.puppet->show_mesh);

  // One refused request with the exact text it must answer.
  struct Bad {
    json ui;
    const char* error;
  };
  // The first case pairs a bad mode with a valid density. Had the valid part been applied before
  // the refusal, the density would read Fewer and no longer More.
  for (const Bad& b : {Bad{{{"mode", "floppy"}, {"density", "fewer"}}, "mode: rigid|normal|distort"},
                       Bad{{{"density", 3}}, "density: fewer|normal|more"},
                       Bad{{{"expansion", "wide"}}, "expansion: a number"},
                       Bad{{{"showMesh", 1}}, "showMesh: true or false"}}) {
    auto r = run_menu_command(*s, "edit.puppetWarp", json{{"ui", b.ui}});
    ASSERT_FALSE(r) << b.ui;
    EXPECT_EQ(r.error(), b.error);
    EXPECT_EQ(s->modal_sessions.puppet->density, algo::PuppetDensity::More) << "a refusal sets nothing: " << b.ui;
  }
  auto cancelled = run_menu_command(*s, "edit.puppetWarp", json{{"ui", {{"cancel", true}}}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, (json{{"cancelled", true}}));
  EXPECT_FALSE(s->modal_sessions.puppet);
}

// The port hears the engine's answer: a commit the engine refuses is an error (the session stays with its
// pins or planes, the document as it was), and ending a session that is not open is an error too.
TEST(WarpSessions, ThePortsCommitAnswersTheEnginesRefusalAndKeepsTheSession) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  // Neither session is open yet, so all four pairs of command and ending must be refused.
  for (const char* id : {"edit.puppetWarp", "edit.perspectiveWarp"}) {
    for (const char* end : {"commit", "cancel"}) {
      auto idle = run_menu_command(*s, id, json{{"ui", {{end, true}}}});
      // The message is built only when the assertion fails, and then idle does hold a value to
      // dump.
      ASSERT_FALSE(idle) << id << " " << end << " answered " << idle->dump();
      // Only the common part is compared, since the text begins with the session's own name.
      EXPECT_NE(idle.error().find("is not active"), std::string::npos) << idle.error();
    }
  }
  const engine::DocumentPtr before = slot(*s).document;

  ASSERT_TRUE(run_menu_command(*s, "edit.puppetWarp", json::object()));
  press(*s, 30, 40);
  drag_to(*s, 30, 40);
  press(*s, 90, 40);
  drag_to(*s, 90, 10);
  // The second pin has moved, so the commit does send a command, and the unknown layer makes the
  // engine refuse it.
  s->modal_sessions.puppet->layer = 987654;  // a layer the engine cannot find
  auto refused = run_menu_command(*s, "edit.puppetWarp", json{{"ui", {{"commit", true}}}});
  ASSERT_FALSE(refused) << "a refused warp is not reported as committed";
  ASSERT_TRUE(s->modal_sessions.puppet) << "the pins are kept to try again or cancel";
  EXPECT_EQ(s->modal_sessions.puppet->pins.size(), 2u);
  EXPECT_EQ(slot(*s).document, before);
  EXPECT_TRUE(slot(*s).history.undo.empty());
  EXPECT_TRUE(s->ui.status_error);
  // A refusal leaves the session able to cancel, which also clears the way for the perspective
  // half.
  auto cancelled = run_menu_command(*s, "edit.puppetWarp", json{{"ui", {{"cancel", true}}}});
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, (json{{"cancelled", true}}));

  ASSERT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json::object()));
  const json quad = {{20, 20}, {100, 20}, {100, 60}, {20, 60}};
  // Only the third corner differs, going from (100, 60) to (80, 45); with equal quads the commit
  // would send nothing and could not be refused.
  const json moved = {{20, 20}, {100, 20}, {80, 45}, {20, 60}};
  ASSERT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json{{"ui", {{"planes", {{{"src", quad}, {"dst", moved}}}}}}}));
  s->modal_sessions.perspective->layer = 987654;
  refused = run_menu_command(*s, "edit.perspectiveWarp", json{{"ui", {{"commit", true}}}});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(s->modal_sessions.perspective);
  EXPECT_EQ(s->modal_sessions.perspective->planes.size(), 1u);
  EXPECT_EQ(slot(*s).document, before);

  // With its layer back the same commit lands and says so.
  s->modal_sessions.perspective->layer = slot(*s).document->layers.back().id;
  auto committed = run_menu_command(*s, "edit.perspectiveWarp", json{{"ui", {{"commit", true}}}});
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(*committed, (json{{"committed", true}}));
  EXPECT_FALSE(s->modal_sessions.perspective);
  // Exactly one step: the two refused commits left nothing in the history.
  EXPECT_EQ(slot(*s).history.undo.size(), 1u);
}

TEST(WarpSessions, OpeningIsRefusedWithTheRowsTexts) {
  // An empty layer has no mesh to pin.
  auto empty = testing::painted_editor(50, 50, {0, 0, 0, 0});
  auto r = run_menu_command(*empty, "edit.puppetWarp", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not use the puppet warp because the layer is empty");
  EXPECT_FALSE(empty->modal_sessions.puppet);
  // A pixel layer is not a smart object: the smart-object rows refuse as their availability says.
  for (const char* id : {"layer.smartObjects.puppetWarp", "layer.smartObjects.perspectiveWarp"}) {
    auto refused = run_menu_command(*empty, id, json::object());
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), "the active layer is not a smart object");
  }
  EXPECT_FALSE(empty->modal_sessions.puppet || empty->modal_sessions.perspective);
  // Parameters of a script go to the engine's command, not to a session.
  auto scripted = run_menu_command(*empty, "edit.puppetWarp", json{{"pins", json::array()}});
  ASSERT_TRUE(scripted) << scripted.error();
  EXPECT_FALSE(empty->modal_sessions.puppet);
}

// On a smart object the session pins its rendering, and the commit stores the warp as a smart filter.
TEST(PuppetSession, ASmartObjectGetsTheWarpAsASmartFilter) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  auto converted = run_ui_command(*s, "layer.smartObjects.convertToSmartObject", json::object());
  ASSERT_TRUE(converted) << converted.error();
  auto opened = run_menu_command(*s, "layer.smartObjects.puppetWarp", json::object());
  ASSERT_TRUE(opened) << opened.error();
  // Counted after the conversion, so that only the commit's own step is measured.
  const size_t steps = slot(*s).history.undo.size();
  press(*s, 30, 40);
  drag_to(*s, 30, 40);
  press(*s, 90, 40);
  drag_to(*s, 90, 15);
  commit_puppet_warp(*s);
  ASSERT_EQ(slot(*s).history.undo.size(), steps + 1) << s->ui.status_message;
  // Null unless the layer is still a smart object, so this also shows that the commit did not turn
  // it into pixels.
  const auto* smart = std::get_if<doc::SmartObject>(&slot(*s).document->layers.back().content);
  ASSERT_TRUE(smart);
  ASSERT_EQ(smart->smart_filters.size(), 1u);
  EXPECT_EQ(smart->smart_filters[0].command, "layer.smartObjects.puppetWarp");
  // The resting pin is stored along with the moved one, since it is what holds the other end in
  // place.
  EXPECT_EQ(smart->smart_filters[0].params.get()["pins"].size(), 2u);
}

TEST(PerspectiveSession, LayoutDrawsPlanesWarpMovesCornersCommitIsOneStep) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  // Held past the commit, because the last check reads the old pixels through it.
  const engine::DocumentPtr before = slot(*s).document;
  auto opened = run_menu_command(*s, "edit.perspectiveWarp", json::object());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)["perspective"]["mode"], "layout");
  // A drag under 2 pixels across makes no plane; a real one makes one with equal quads.
  press(*s, 50, 50);
  drag_to(*s, 51, 70);
  PerspectiveWarpSession& p = *s->modal_sessions.perspective;
  EXPECT_TRUE(p.planes.empty());
  press(*s, 20, 20);
  drag_to(*s, 100, 60);
  ASSERT_EQ(p.planes.size(), 1u);
  // Corners run clockwise from the top left, so index 2 is the bottom right, where the drag ended.
  EXPECT_EQ(p.planes[0].src[2], (geom::Point{100, 60}));
  EXPECT_EQ(p.planes[0].dst, p.planes[0].src);
  // A press near a corner grabs it, keeping the offset to the pointer.
  press(*s, 103, 58);
  // Checked between press and release, while the drag is still under way.
  EXPECT_TRUE(std::holds_alternative<PerspectiveCornerDrag>(p.drag)) << "a press on a corner grabs it";
  drag_to(*s, 103, 58);
  EXPECT_EQ(p.planes[0].src[2], (geom::Point{100, 60})) << "the corner does not jump to the pointer";
  // A second plane drawn to just beside that corner ends on it.
  press(*s, 140, 110);
  drag_to(*s, 101, 61);
  ASSERT_EQ(p.planes.size(), 2u);
  EXPECT_EQ(p.planes[1].src[0], (geom::Point{100, 60}));
  EXPECT_EQ(p.planes[1].src[2], (geom::Point{140, 110}));
  // Taken out directly, so that the warp below has a single plane and nothing shares its corner.
  p.planes.pop_back();

  // Warp: the corner's target moves, its source stays, the preview follows.
  ASSERT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json{{"ui", {{"mode", "warp"}}}}));
  EXPECT_TRUE(p.warp);
  // In Warp mode the press grabs the corner's target, which still lies on its source at (100, 60).
  press(*s, 100, 60);
  drag_to(*s, 80, 45);
  EXPECT_EQ(p.planes[0].src[2], (geom::Point{100, 60}));
  EXPECT_EQ(p.planes[0].dst[2], (geom::Point{80, 45}));
  ASSERT_TRUE(p.preview);
  EXPECT_EQ(displayed_document(*s, 0).document, p.preview);
  EXPECT_EQ(slot(*s).document, before);

  struct Bad {
    json ui;
    const char* error;
  };
  // Two cases carry a valid switch to Layout beside the bad value; the session must still be in
  // Warp afterwards. In the last case both quads are bad and the answer names src, the first of
  // them.
  for (const Bad& b : {Bad{{{"straighten", "diagonal"}, {"mode", "layout"}}, "straighten: horizontal|vertical|auto"},
                       Bad{{{"planes", {{{"src", json::array()}}}}}, "bad planes: plane 0: `dst`: missing"},
                       Bad{{{"planes", {json::array({1, 2, 3})}}, {"mode", "layout"}},
                           "bad planes: plane 0: expected an object or a [src, dst] pair, found array"},
                       Bad{{{"planes", {{{"src", {{0, 0}, {1, 0}, {1, 1}, {0, "1"}}}, {"dst", json::array()}}}}},
                           "bad planes: plane 0: `src`: expected a number, found string"}}) {
    auto r = run_menu_command(*s, "edit.perspectiveWarp", json{{"ui", b.ui}});
    ASSERT_FALSE(r) << b.ui;
    EXPECT_EQ(r.error(), b.error);
    EXPECT_TRUE(p.warp) << "a refusal sets nothing: " << b.ui;
    EXPECT_EQ(p.planes.size(), 1u);
  }

  ASSERT_TRUE(warp_session_key(*s, WarpKey::Commit));
  EXPECT_FALSE(s->modal_sessions.perspective);
  ASSERT_EQ(slot(*s).history.undo.size(), 1u) << s->ui.status_message;
  // The pixel (96, 57) sits just inside the old corner at (100, 60). With that corner pulled to
  // (80, 45) it falls outside the content.
  EXPECT_LT(pixel(*slot(*s).document, 96, 57)[3], 0.5f) << "the corner pulled in took its content along";
  EXPECT_GT(pixel(*before, 96, 57)[3], 0.5f);
}

TEST(PerspectiveSession, ThePortReplacesThePlanes) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  ASSERT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json::object()));
  // A plane is drawn first, so the count of 2 below shows that the list was replaced and not added
  // to.
  press(*s, 20, 20);
  drag_to(*s, 100, 60);
  const json quad = {{20, 20}, {100, 20}, {100, 60}, {20, 60}};
  const json moved = {{20, 20}, {100, 20}, {80, 45}, {20, 60}};
  auto set = run_menu_command(*s, "edit.perspectiveWarp",
                              json{{"ui", {{"planes", {{{"src", quad}, {"dst", moved}}, json::array({quad, quad})}}, {"mode", "warp"}}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["planes"].size(), 2u);
  EXPECT_EQ((*set)["mode"], "warp");
  ASSERT_TRUE(s->modal_sessions.perspective->preview) << "the moved corner shows at once";
  EXPECT_LT(pixel(*s->modal_sessions.perspective->preview, 96, 57)[3], 0.5f);
}

TEST(PerspectiveSession, UntouchedPlanesCommitNothingAndStraightenLevelsTheTargets) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  ASSERT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json::object()));
  press(*s, 20, 20);
  drag_to(*s, 100, 60);
  PerspectiveWarpSession& p = *s->modal_sessions.perspective;
  // Planes drawn in Layout have equal quads, so entering Warp shows no change yet.
  set_perspective_mode(p, true);
  EXPECT_FALSE(p.preview) << "nothing moved yet";
  // Corner 1 goes down by 8, so the top edge runs from y 20 to y 28.
  press(*s, 100, 20);
  drag_to(*s, 100, 28);  // the top edge now leans
  auto levelled = run_menu_command(*s, "edit.perspectiveWarp", json{{"ui", {{"straighten", "horizontal"}}}});
  ASSERT_TRUE(levelled) << levelled.error();
  // Only equal heights are required, not which of the two ends gives way.
  EXPECT_DOUBLE_EQ(p.planes[0].dst[0].y, p.planes[0].dst[1].y) << "the top edge is level again";
  // Ends the session that p refers to, so p must not be used below. The next session starts
  // without planes.
  cancel_perspective_warp(*s);

  ASSERT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json::object()));
  press(*s, 20, 20);
  drag_to(*s, 100, 60);
  commit_perspective_warp(*s);
  EXPECT_TRUE(slot(*s).history.undo.empty()) << "planes that did not move send nothing";
}

TEST(WarpSessions, AnEditUnderTheSessionEndsIt) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  ASSERT_TRUE(run_menu_command(*s, "edit.puppetWarp", json::object()));
  // A new layer changes the document that the session was opened on.
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", json::object()));
  // Called directly, so the test does not depend on when the editor itself runs this check.
  drop_stale_warp_sessions(*s);
  EXPECT_FALSE(s->modal_sessions.puppet) << "its preview would show a document that no longer stands";
}

}  // namespace
}  // namespace qv::ui::warp_sessions_test
