// The Properties panel in a bare toolkit context over an editor: which page a layer gets, the document
// page's orientation, size fields and Fill combo, the layer page's Transform and Align sections, an
// adjustment layer's reset, the size rules of both pages as tables, and the Gradient Map preset row.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/adjust/adjust_params.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/ui_fixture.hpp"
#include "ui/dialogs/adjustments/gradient_map_presets.hpp"
#include "ui/dock/panels.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/properties/document_props.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"
#include "ui/panels/properties/properties.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/thumbnails.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui::properties_panel_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The body, then its commands as the dock runs them once every body is drawn.
void panel_and_its_commands(AppState& state) {
  properties_panel(state);
  // Commands run inside the same frame callback as the body, so a test can check the document as
  // soon as that frame returns. The widgets were drawn before the command ran, though, so a test
  // that checks what is drawn needs one more frame.
  run_pending_commands(state);
}

// ---------------------------------------------------------------- the size rules

TEST(CanvasSizeParams, TheEditedSideIsRoundedAndTheLinkedOneFollows) {
  struct Case {
    uint32_t w, h;
    bool width_edited;
    float value;
    bool linked;
    // An empty value means the edit must yield no parameters at all, and so no command.
    std::optional<std::pair<double, double>> size;
  };
  // A linked edit scales the other side by the same ratio: width 1000 to 500 halves the height,
  // 500 to 250. With height 2 edited to 1, the width becomes 3 * 1 / 2 = 1.5, which rounds to 2.
  const Case cases[] = {
      {1000, 500, true, 500, true, {{500, 250}}},
      {1000, 500, true, 500, false, {{500, 500}}},
      {3, 2, false, 1, true, {{2, 1}}},               // round(1.5) = 2
      {800, 600, true, 800.4f, false, std::nullopt},  // rounds back to the same size
      {800, 600, true, 800.6f, false, {{801, 600}}},
      {800, 600, true, 0.2f, false, {{1, 600}}},  // never below 1
      {800, 600, true, -50, true, {{1, 1}}},
      {800, 600, false, 2.5f, false, {{800, 3}}},  // halves away from zero
      {800, 600, true, std::nanf(""), true, std::nullopt},
      {800, 600, true, INFINITY, false, std::nullopt},
      {0, 600, true, 10, true, std::nullopt},  // nothing to scale by
  };
  for (const Case& c : cases) {
    const auto p = canvas_size_params(c.w, c.h, c.width_edited, c.value, c.linked);
    ASSERT_EQ(p.has_value(), c.size.has_value()) << c.w << "x" << c.h << " " << c.value;
    if (!p) continue;
    // The type is checked on its own because get<double>() would also accept an integer, and the
    // comparisons below could not tell the two apart.
    EXPECT_TRUE((*p)["width"].is_number_float()) << *p;
    EXPECT_EQ((*p)["width"].get<double>(), c.size->first) << *p;
    EXPECT_EQ((*p)["height"].get<double>(), c.size->second) << *p;
    EXPECT_EQ((*p)["anchor"], "center");
  }
}

// The bounds go out unchanged as "rect", and the edited size becomes a target "quad" whose first
// corner stays at the layer's top left. The two flag and value pairs are width, then height; the
// last argument links them.
TEST(SizeEditParams, TheLayerScalesFromItsTopLeftCorner) {
  const geom::Rect b{10, 20, 110, 70};  // 100 × 50
  const auto quad = [](const json& p) { return p["quad"]; };
  // Doubling the width from 100 to 200 doubles the linked height from 50 to 100, so the far corner
  // moves to 10 + 200 = 210 and 20 + 100 = 120.
  auto linked = size_edit_params(7, b, true, 200, false, 0, true);
  ASSERT_TRUE(linked);
  EXPECT_EQ((*linked)["layer"], 7);
  EXPECT_EQ((*linked)["rect"], json({10, 20, 110, 70}));
  // Corners run top left, top right, bottom right, bottom left, so index 2 below is the corner
  // that shows both new sides. The braces build an array of arrays; nlohmann::json would make an
  // object only if each pair began with a string.
  EXPECT_EQ(quad(*linked), json({{10.0, 20.0}, {210.0, 20.0}, {210.0, 120.0}, {10.0, 120.0}}));
  auto unlinked = size_edit_params(7, b, true, 200, false, 0, false);
  ASSERT_TRUE(unlinked);
  EXPECT_EQ(quad(*unlinked)[2], json({210.0, 70.0}));
  // Height 50 to 25 is a factor of one half, so the linked width drops from 100 to 50 and the far
  // corner lands at 10 + 50 = 60 and 20 + 25 = 45.
  auto height = size_edit_params(7, b, false, 0, true, 25, true);
  ASSERT_TRUE(height);
  EXPECT_EQ(quad(*height)[2], json({60.0, 45.0}));
  EXPECT_FALSE(size_edit_params(7, b, true, 100.3f, false, 0, true)) << "under half a pixel";
  EXPECT_FALSE(size_edit_params(7, geom::Rect{}, true, 200, false, 0, true)) << "a layer without pixels";
  EXPECT_FALSE(size_edit_params(7, b, true, std::nanf(""), false, 0, true));
  EXPECT_FALSE(size_edit_params(7, b, false, 0, false, 0, true)) << "nothing edited";
  // A negative width is clamped to 1, which puts the top right corner at 10 + 1 = 11.
  auto tiny = size_edit_params(7, b, true, -40, false, 0, false);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(quad(*tiny)[1], json({11.0, 20.0})) << "at least one pixel";
}

// ---------------------------------------------------------------- the panel over an editor

std::unique_ptr<AppState> new_document(uint32_t w, uint32_t h) {
  auto s = testing::editor();
  // EXPECT is used because ASSERT returns without a value and would not compile in a function that
  // returns the state. A failure is recorded and the test runs on.
  EXPECT_TRUE(run_ui_command(*s, "file.new", {{"width", w}, {"height", h}})) << s->ui.status_message;
  return s;
}

// Needs an active document, since the optional is dereferenced unchecked. Call it again after a
// command instead of keeping the reference: the slot holds a pointer to a const document, and an
// edit can put another document in its place.
const doc::Document& document(const AppState& s) {
  return *s.engine.slots[*s.engine.active_document].document;
}

// An id counts as drawn when its noted rectangle has a positive width. The tests also use this to
// show that a widget has gone, so they depend on a rectangle not outliving a later frame that
// leaves the widget out.
bool drawn(const std::string& id) {
  return BareFrames::rect(id).x1 > BareFrames::rect(id).x0;
}

// Ties an editor state to its own 300 by 700 toolkit context. The state is held by reference and
// must outlive the panel, so tests declare it first.
struct Panel {
  AppState& s;
  BareFrames h{ImVec2(300, 700)};
  // The pointer is parked outside the window with the button up, so the frame lays out and draws
  // the panel without hovering or pressing anything.
  void frame() {
    h.frame(-50, -50, false, [&] { panel_and_its_commands(s); });
  }
  void click(const std::string& id) {
    // A frame must come first, because the click position is taken from the rectangle that frame
    // noted.
    frame();
    // A failed ASSERT leaves only this function, not the calling test, which then carries on
    // without the click.
    ASSERT_TRUE(drawn(id)) << id;
    h.click(BareFrames::middle(BareFrames::rect(id)), [&] { panel_and_its_commands(s); });
  }
};

// Opens the drop-down noted as `box` and clicks its list's row `row`.
template <class Body>
void pick_row(BareFrames& h, const std::string& box, int row, const Body& body) {
  h.frame(-50, -50, false, body);
  h.click(BareFrames::middle(BareFrames::rect(box)), body);
  // The list gets a frame of its own after the click, so that its window and position are settled
  // before they are read below.
  h.frame(-50, -50, false, body);
  ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << box;
  ImGuiWindow* list = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
  ASSERT_TRUE(list);
  // Rows are taken to be one text line plus item spacing high. The half added below aims at a
  // row's middle: row 2 is clicked 2.5 steps below the top of the list's content.
  const float step = ImGui::GetTextLineHeightWithSpacing();
  h.click(ImVec2(list->Pos.x + list->Size.x / 2,
                 list->DC.CursorStartPos.y + step * (static_cast<float>(row) + 0.5f)),
          body);
}

TEST(PropertiesPanel, TheBackgroundLayerShowsTheDocumentAndOtherLayersTheirOwnPage) {
  auto s = new_document(64, 48);
  // The test rests on this: a new document's bottom layer must count as the Background layer for
  // the document page to appear.
  ASSERT_TRUE(doc::is_background_layer(document(*s)));
  Panel p{*s};
  p.frame();
  EXPECT_TRUE(drawn("qv-doc-props-landscape"));
  EXPECT_FALSE(drawn("qv-layer-props-header"));

  // A raster layer named "Background" above the bottom one is an ordinary layer.
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", json::object()));
  // Only the name matches the real Background layer here, so a panel that chose its page by name
  // would show the wrong one.
  ASSERT_TRUE(run_ui_command(*s, "layer.setProps", {{"name", "Background"}}));
  p.frame();
  EXPECT_TRUE(drawn("qv-layer-props-header"));
  EXPECT_TRUE(drawn("qv-layer-props-field.w"));
  EXPECT_FALSE(drawn("qv-doc-props-landscape"));

  // An active id the document lacks counts as no layer.
  s->engine.slots[0].active_layer_id = 999999;
  p.frame();
  EXPECT_TRUE(drawn("qv-doc-props-landscape"));

  // No document: nothing but the notice.
  BareFrames bare;
  // With no active document the panel must still draw a frame without failing, and document() must
  // not be called on this state.
  auto empty = testing::editor();
  bare.frame(-50, -50, false, [&] { panel_and_its_commands(*empty); });
  EXPECT_FALSE(drawn("qv-doc-props-landscape"));
}

TEST(DocumentProperties, LandscapeSwapsAPortraitCanvasAndTheMatchingOrientationDoesNothing) {
  auto s = new_document(600, 800);
  Panel p{*s};
  p.click("qv-doc-props-landscape");
  EXPECT_EQ(document(*s).width, 800u);
  EXPECT_EQ(document(*s).height, 600u);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
  // Taken after the swap to 800 by 600, so any later change would come from the second landscape
  // click.
  const uint64_t revision = s->engine.slots[0].revision;
  p.click("qv-doc-props-landscape");  // already landscape
  auto square = new_document(50, 50);
  Panel q{*square};
  // A swap of 50 by 50 would leave the size the same, so the revision is what shows whether a
  // command ran.
  const uint64_t square_revision = square->engine.slots[0].revision;
  q.click("qv-doc-props-portrait");  // a square is landscape; portrait would not change it either
  EXPECT_EQ(s->engine.slots[0].revision, revision);
  EXPECT_EQ(square->engine.slots[0].revision, square_revision);
}

TEST(DocumentProperties, ADraggedWidthReachesTheDocumentOnceWhenTheDragEnds) {
  auto s = new_document(800, 600);
  Panel p{*s};
  p.frame();
  const RectF field = BareFrames::rect("qv-doc-props-field.w");
  ASSERT_GT(field.x1, field.x0);
  const ImVec2 at = BareFrames::middle(field);
  const auto body = [&] { panel_and_its_commands(*s); };
  // The number of undo steps counts the commands that reached the document; one drag must add
  // exactly one.
  const size_t undo = s->engine.slots[0].history.undo.size();
  // The pointer rests on the field for a frame before the press, so that the toolkit already sees
  // the field as hovered when the button goes down.
  p.h.frame(at, false, body);
  p.h.frame(at, true, body);
  for (float dx : {4.0f, 8.0f, 12.0f, 16.0f}) {
    p.h.frame(ImVec2(at.x + dx, at.y), true, body);
    EXPECT_EQ(document(*s).width, 800u) << "no command while the field is dragged";
  }
  // The release ends the edit, and its command runs within this same frame, so the new width can
  // be checked at once. The exact value depends on the drag speed, so the test asks only for
  // growth.
  p.h.frame(ImVec2(at.x + 16, at.y), false, body);
  EXPECT_GT(document(*s).width, 800u);
  EXPECT_EQ(document(*s).height, 600u) << "unlinked until the toggle is pressed";
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), undo + 1);
  // One more idle frame shows that the finished edit is not sent a second time.
  p.frame();
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), undo + 1);
}

TEST(DocumentProperties, ATypedWidthIsSentOnceWhenEnterEndsTheEntry) {
  auto s = new_document(800, 600);
  Panel p{*s};
  p.frame();
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-doc-props-field.w"));
  const auto body = [&] { panel_and_its_commands(*s); };
  const size_t undo = s->engine.slots[0].history.undo.size();
  // A double click makes the field a text entry.
  for (bool down : {false, true, false, true, false}) p.h.frame(at, down, body);
  ImGuiIO& io = ImGui::GetIO();
  // Each character gets its own frame, so a command sent on a keystroke would show up at once. The
  // digits replace the old value rather than extend it: the result is 500, not 800 with digits
  // added.
  for (char ch : std::string("500")) {
    io.AddInputCharacter(static_cast<unsigned>(ch));
    p.h.frame(at, false, body);
    EXPECT_EQ(document(*s).width, 800u) << "typing alone sends nothing";
  }
  // A negative entry means that no key index is mapped to Enter, and it would index KeysDown out
  // of bounds below. Any free slot would do, because the toolkit looks the key up through the same
  // map.
  if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  p.h.frame(at, false, body);
  // The key is released, and further frames are drawn, to show that Enter ends the entry once and
  // the command does not repeat.
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  p.h.frame(at, false, body);
  p.h.frame(at, false, body);
  EXPECT_EQ(document(*s).width, 500u);
  EXPECT_EQ(document(*s).height, 600u);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), undo + 1);
}

TEST(DocumentProperties, AnEditInProgressNeverLandsOnTheDocumentShownAfterASwitch) {
  auto s = new_document(800, 600);
  ASSERT_TRUE(run_ui_command(*s, "file.new", {{"width", 300}, {"height", 200}})) << s->ui.status_message;
  // Both slots are addressed by index below, so the test stops here if the second document did not
  // open.
  ASSERT_EQ(s->engine.slots.size(), 2u);
  s->engine.active_document = 0;
  Panel p{*s};
  p.frame();
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-doc-props-field.w"));
  const auto body = [&] { panel_and_its_commands(*s); };
  p.h.frame(at, false, body);
  p.h.frame(at, true, body);
  p.h.frame(ImVec2(at.x + 16, at.y), true, body);
  // The other document comes to the front while the first one's width is being dragged.
  s->engine.active_document = 1;
  // The button is still held over the same spot when the other document appears, then released.
  // That release must not turn the first document's drag into a width for this one.
  p.h.frame(ImVec2(at.x + 16, at.y), true, body);
  p.h.frame(ImVec2(at.x + 16, at.y), false, body);
  p.frame();
  EXPECT_EQ(s->engine.slots[1].document->width, 300u);
  // The size alone would not reveal a command that set the same width again; an empty undo list
  // does.
  EXPECT_EQ(s->engine.slots[1].history.undo.size(), 0u);
}

TEST(DocumentProperties, TheFillComboIsOfferedOnlyWithoutABackgroundLayerAndItsEntryChangesNothing) {
  auto s = new_document(40, 30);
  Panel p{*s};
  // Reads the toolkit's internal popup stack, so it counts popups in whichever context is current
  // when it is called.
  const auto open_popups = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size; };
  // The Background layer is the fill: the combo opens nothing.
  p.click("qv-doc-props-fill");
  p.frame();
  EXPECT_EQ(open_popups(), 0);
  // The Mode combo serves as a control: it does open a popup, which shows that the zero above
  // means a closed combo and not a count that misses popups.
  p.click("qv-doc-props-mode");
  p.frame();
  EXPECT_EQ(open_popups(), 1);
  // A press outside the window closes the Mode popup, and the next frame lets the button go. Left
  // open, it would spoil the popup count for the Fill combo.
  p.h.frame(-50, -50, true, [&] { panel_and_its_commands(*s); });
  p.frame();

  // Its transparency unlocked, the bottom layer is an ordinary one: the one entry is offered, and
  // choosing it leaves the document as it was.
  doc::Document d = document(*s);
  // Clearing the transparency lock is enough to stop the bottom layer counting as the Background
  // layer, as the assertion below confirms.
  d.layers.front().locks.transparency = false;
  engine::DocumentSlot& slot = s->engine.slots[*s->engine.active_document];
  // Documents in a slot are const, so the edited copy is swapped in whole. This goes round the
  // commands and adds no undo step.
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  // The bottom layer would now get its own page if it were active. With no active layer the panel
  // falls back to the document page, where the Fill combo is.
  slot.active_layer_id.reset();
  ASSERT_FALSE(doc::is_background_layer(document(*s)));
  // Compared by pointer later, so even an edit that produced an equal document would be noticed.
  // Holding the pointer also keeps the old document alive, so its address cannot be reused.
  const engine::DocumentPtr before = slot.document;
  p.click("qv-doc-props-fill");
  p.frame();
  EXPECT_EQ(open_popups(), 1);
  ASSERT_TRUE(drawn("qv-doc-props-fill-entry"));
  p.click("qv-doc-props-fill-entry");
  p.frame();
  EXPECT_EQ(slot.document, before);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
}

TEST(DocumentProperties, ACollapsedSectionStaysCollapsed) {
  auto s = new_document(40, 30);
  Panel p{*s};
  p.click("qv-doc-props-section.canvas");
  p.frame();
  EXPECT_FALSE(drawn("qv-doc-props-landscape"));
  // The ruler switch lies in another section, so its presence shows that only the canvas section
  // was folded and the panel was still drawn.
  EXPECT_TRUE(drawn("qv-doc-props-rulers"));
  // A second frame without input shows that the collapsed state is kept between frames, not just
  // applied on the frame after the click.
  p.frame();
  EXPECT_FALSE(drawn("qv-doc-props-landscape"));
  p.click("qv-doc-props-section.canvas");
  p.frame();
  EXPECT_TRUE(drawn("qv-doc-props-landscape"));
}

TEST(DocumentProperties, TheRulerSwitchRunsItsViewCommand) {
  auto s = new_document(40, 30);
  // The test checks for a flip from whatever the starting value is, so it does not depend on the
  // default.
  const bool before = s->ui.view_flags.rulers;
  Panel p{*s};
  p.click("qv-doc-props-rulers");
  EXPECT_NE(s->ui.view_flags.rulers, before);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
}

TEST(DocumentProperties, ChoosingCentimetersSetsTheRulerUnitsPreference) {
  auto s = new_document(40, 30);
  Panel p{*s};
  // Row 2 is the third entry, so reordering the units list would make this test choose another
  // unit.
  pick_row(p.h, "qv-doc-props-units", 2, [&] { panel_and_its_commands(*s); });
  EXPECT_EQ(s->engine.preferences.units_and_rulers.rulers, prefs::Units::Cm);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
}

TEST(DocumentProperties, TheGuideButtonsShowOnlyWhileTheirCommandsCanRun) {
  auto s = new_document(40, 30);
  Panel p{*s};
  p.frame();
  // The expected visibility comes from the same availability check that the menus use, so the test
  // follows that rule instead of fixing which buttons show.
  for (const auto& [id, salt] : {std::pair{"view.newGuide", "qv-doc-props-new-guide"},
                                 std::pair{"view.clearGuides", "qv-doc-props-clear-guides"}})
    EXPECT_EQ(drawn(salt), command_enabled(menu_state_of(*s), id)) << id;
  s->engine.active_document.reset();
  p.frame();
  EXPECT_FALSE(drawn("qv-doc-props-new-guide"));
}

// ---------------------------------------------------------------- the layer page

TEST(LayerProperties, ADraggedXMovesTheLayerOnceByTheRoundedDifference) {
  // The rectangle is given by its edges, so the painted pixels are 100 wide and 50 high, starting
  // at 10, 20.
  auto s = testing::painted_editor(200, 200, {10, 20, 110, 70});
  Panel p{*s};
  p.frame();
  ASSERT_TRUE(drawn("qv-layer-props-field.x"));
  // W and H share a row, X and Y the next one.
  EXPECT_EQ(BareFrames::rect("qv-layer-props-field.w").y0, BareFrames::rect("qv-layer-props-field.h").y0);
  EXPECT_EQ(BareFrames::rect("qv-layer-props-field.x").y0, BareFrames::rect("qv-layer-props-field.y").y0);
  EXPECT_GT(BareFrames::rect("qv-layer-props-field.h").x0, BareFrames::rect("qv-layer-props-field.w").x1);
  EXPECT_GT(BareFrames::rect("qv-layer-props-field.x").y0, BareFrames::rect("qv-layer-props-field.w").y1);
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-layer-props-field.x"));
  const auto body = [&] { panel_and_its_commands(*s); };
  // Taken before the drag: the count must stay put while the button is held and rise by one on
  // release.
  const size_t undo = s->engine.slots[0].history.undo.size();
  p.h.frame(at, false, body);
  p.h.frame(at, true, body);
  for (float dx : {4.0f, 8.0f, 12.0f}) p.h.frame(ImVec2(at.x + dx, at.y), true, body);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), undo);
  p.h.frame(ImVec2(at.x + 12, at.y), false, body);
  ASSERT_EQ(s->engine.slots[0].history.undo.size(), undo + 1) << s->ui.status_message;
  const doc::Layer& moved = document(*s).layers.front();
  // The result is measured from the layer's pixels, not from the panel's fields. Only the left
  // edge may change: the top stays at 20 and the width at 100, which shows a move and not a scale.
  const geom::Rect r = raster::surface_content_bounds(*doc::layer_pixels(moved));
  EXPECT_GT(r.x0, 10);
  EXPECT_EQ(r.y0, 20);
  EXPECT_EQ(r.width(), 100);
}

// The fields' bounds are measured again once the layer's pixels change: a drag of X after a move made
// elsewhere starts from where the layer now is, not from where the panel first measured it.
TEST(LayerProperties, AMoveMadeElsewhereIsWhereTheNextDragStarts) {
  auto s = testing::painted_editor(200, 200, {10, 20, 110, 70});
  Panel p{*s};
  p.frame();
  // Moves the left edge from 10 to 60 without touching the panel, which has already measured the
  // old bounds in the frame above.
  ASSERT_TRUE(run_ui_command(*s, "layer.translate", {{"dx", 50}, {"dy", 0}})) << s->ui.status_message;
  p.frame();
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-layer-props-field.x"));
  const auto body = [&] { panel_and_its_commands(*s); };
  p.h.frame(at, false, body);
  p.h.frame(at, true, body);
  for (float dx : {4.0f, 8.0f, 12.0f}) p.h.frame(ImVec2(at.x + dx, at.y), true, body);
  p.h.frame(ImVec2(at.x + 12, at.y), false, body);
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  const geom::Rect r = raster::surface_content_bounds(*doc::layer_pixels(document(*s).layers.front()));
  // A target counted from the old edge at 10 would pull the layer back to the left after such a
  // short drag, so ending beyond 60 shows that fresh bounds were used.
  EXPECT_GT(r.x0, 60) << "the drag started from the bounds before the move";
  EXPECT_EQ(r.width(), 100);
}

TEST(LayerProperties, AGroupHasNoTransformButAlignsAndACollapsedTransformHidesItsRows) {
  auto s = testing::painted_editor(200, 200, {10, 20, 110, 70});
  Panel p{*s};
  p.frame();
  EXPECT_TRUE(drawn("qv-layer-props-field.w"));
  EXPECT_TRUE(drawn("qv-layer-props-align.leftEdges"));
  p.click("qv-layer-props-section.transform");
  p.frame();
  EXPECT_FALSE(drawn("qv-layer-props-field.w"));
  EXPECT_FALSE(drawn("qv-layer-props-field.x"));
  EXPECT_TRUE(drawn("qv-layer-props-align.leftEdges"));
  // Opens the section again. Otherwise the fields missing from the group's page below could be put
  // down to the collapsed section rather than to the group.
  p.click("qv-layer-props-section.transform");

  ASSERT_TRUE(run_ui_command(*s, "layer.new.group", json::object())) << s->ui.status_message;
  ASSERT_TRUE(document(*s).layers.back().is_group());
  p.frame();
  EXPECT_TRUE(drawn("qv-layer-props-header"));
  EXPECT_FALSE(drawn("qv-layer-props-field.w"));
  EXPECT_TRUE(drawn("qv-layer-props-section.align"));
}

TEST(LayerProperties, AlignLeftEdgesMovesTheLayerToTheSelection) {
  auto s = testing::painted_editor(200, 200, {50, 20, 110, 70});
  ASSERT_TRUE(run_ui_command(*s, "select.rect", {{"x", 5}, {"y", 5}, {"width", 150}, {"height", 150}}))
      << s->ui.status_message;
  Panel p{*s};
  // The layer's left edge is at 50 and the selection's at 5, so the command has to move the layer
  // 45 pixels to the left.
  p.click("qv-layer-props-align.leftEdges");
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  const geom::Rect r = raster::surface_content_bounds(*doc::layer_pixels(document(*s).layers.front()));
  EXPECT_EQ(r.x0, 5);
}

TEST(LayerProperties, AFailedCommandLeavesItsTextInTheStatusLine) {
  auto s = testing::painted_editor(200, 200, {10, 20, 110, 70});
  // Locking the position makes the later move fail while the Y field can still be dragged.
  ASSERT_TRUE(run_ui_command(*s, "layer.setProps", {{"locks", {{"position", true}}}}))
      << s->ui.status_message;
  // Read after the lock was set, because that command changes the document too.
  const uint64_t revision = s->engine.slots[0].revision;
  Panel p{*s};
  p.frame();
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-layer-props-field.y"));
  const auto body = [&] { panel_and_its_commands(*s); };
  p.h.frame(at, false, body);
  p.h.frame(at, true, body);
  p.h.frame(ImVec2(at.x + 12, at.y), true, body);
  // The release sends the move, which is refused: the error text is kept in the status line and
  // the revision stays as it was.
  p.h.frame(ImVec2(at.x + 12, at.y), false, body);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ui.status_message.empty());
  EXPECT_EQ(s->engine.slots[0].revision, revision);
}

// ---------------------------------------------------------------- adjustment layers

TEST(AdjustmentProperties, ResetGivesTheKindsDefaultsAndDropsTheEditorsWorkingCopy) {
  auto s = new_document(40, 30);
  doc::Curves bent;
  // The middle point is lifted well off the diagonal so that a reset makes a visible difference.
  // Points here run from 0 to 1, while the editor's parameters further down use 0 to 255.
  bent.master = {{0, 0}, {0.5f, 0.8f}, {1, 1}};
  doc::Document d = document(*s);
  d.layers.push_back(doc::new_layer("Curves 1", doc::Adjustment{bent}));
  // The id has to be read before the document is moved into the slot below.
  const doc::LayerId id = d.layers.back().id;
  engine::DocumentSlot& slot = s->engine.slots[0];
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  slot.active_layer_id = id;
  slot.selected_layers = {id};
  // Plays the part of an open editor with unsaved changes to this layer. Its curve differs from
  // both the stored one and the defaults, so applying it by mistake would be caught.
  s->pending_adjustment_edit = PendingAdjustmentEdit{id, {{"master", {{0, 0}, {128, 250}, {255, 255}}}}};
  Panel p{*s};
  p.frame();
  EXPECT_TRUE(drawn("qv-props-adjustment-visible"));
  EXPECT_TRUE(drawn("qv-props-adjustment-clipped"));
  p.click("qv-props-adjustment-reset");
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  // Looked up again by id, because the command may have replaced the document and pointers into
  // the old one cannot be relied on.
  const doc::Layer* layer = doc::find_layer(document(*s), id);
  ASSERT_TRUE(layer);
  // The command's own defaults for the kind, whatever the editor held.
  const auto defaults =
      commands::parse_adjustment_params("curves", json::object(), nullptr, raster::ColorMode::Rgb);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(std::get<doc::Adjustment>(layer->content), *defaults);
  // Guards the comparison above: if the defaults happened to equal the bent curve, a reset that
  // did nothing would pass.
  EXPECT_NE(std::get<doc::Curves>(std::get<doc::Adjustment>(layer->content)).master, bent.master);
  EXPECT_FALSE(s->pending_adjustment_edit.has_value());
  // The visibility switch runs on the layer.
  p.click("qv-props-adjustment-visible");
  EXPECT_FALSE(doc::find_layer(document(*s), id)->visible);
}

// ---------------------------------------------------------------- Gradient Map presets

TEST(GradientMapPresets, TheTableAndTheStopWriter) {
  // The two colours passed in become the first and last stops of the preset at index 1, checked
  // below, so the table has to be built anew when they change.
  const auto presets = gradient_map_presets({0.2f, 0.4f, 0.6f, 1}, {1, 0.5f, 0, 1});
  ASSERT_EQ(presets.size(), 5u);
  EXPECT_EQ(presets[4].name, "Copper");
  std::vector<float> at;
  for (const auto& s : presets[4].stops) at.push_back(s.location);
  EXPECT_EQ(at, (std::vector<float>{0, 0.4f, 0.7f, 1}));
  EXPECT_EQ(presets[1].stops[0].color, (doc::Rgb3{0.2f, 0.4f, 0.6f}));
  EXPECT_EQ(presets[1].stops[1].color, (doc::Rgb3{1, 0.5f, 0}));
  json params = {{"reverse", true}};
  // The stops are given in descending order on purpose. They come out sorted by location, so the
  // red one at 0.12345 is written first.
  write_gradient_stops(params, std::vector<doc::GradientMapStop>{{1, {1, 1, 1}}, {0.12345f, {1, 0, 0}}});
  EXPECT_EQ(params["reverse"], true) << "other keys stay";
  ASSERT_EQ(params["stops"].size(), 2u) << params;
  // Locations are rounded to three decimals. The tolerance is far smaller than the 0.00045 that
  // rounding removes, so an unrounded value would fail.
  EXPECT_NEAR(params["stops"][0][0].get<double>(), 0.123, 1e-6);
  EXPECT_EQ(params["stops"][0][1], "#ff0000");
  EXPECT_EQ(params["stops"][1][1], "#ffffff");
}

TEST(GradientMapPresets, PickingAPresetReplacesTheStopsAndCustomChangesNothing) {
  BareFrames h(ImVec2(400, 400));
  const auto presets = gradient_map_presets({0, 0, 0, 1}, {1, 1, 1, 1});
  // Here -1 means that no preset is chosen, which is the state the "Custom" row stands for.
  int64_t selected = -1;
  std::vector<doc::GradientMapStop> stops{{0, {0.5f, 0.5f, 0.5f}}, {1, {0, 0, 1}}};
  json params = json::object();
  bool changed = false, apply = false;
  // The editor works on the test's own variables, so the checks below read the locals directly
  // after each pick.
  GradientMapPresetEditor e{"adj", presets, selected, stops, params, changed, apply};
  const auto body = [&] { gradient_map_preset_row(e); };
  // Row 0 is "Custom".
  const auto pick = [&](int row) { pick_row(h, "qv-adj-gm-preset", row, body); };
  pick(0);
  EXPECT_FALSE(changed);
  EXPECT_EQ(stops.size(), 2u);
  EXPECT_EQ(selected, -1);
  // Because "Custom" takes row 0, a list row is one more than its index in the table: row 5 is
  // presets[4].
  pick(5);  // Copper
  // The flags are not cleared between picks, but both were still false after the first one or are
  // set here together with the new stops, which also reach the parameters.
  EXPECT_TRUE(changed);
  EXPECT_TRUE(apply);
  EXPECT_EQ(selected, 4);
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[2].location, 0.7f);
  ASSERT_EQ(params["stops"].size(), 4u) << params;
}

TEST(PropertiesHeader, TheKindLabelFollowsTheLayersContent) {
  struct Case {
    doc::LayerContent content;
    std::string_view label;
  };
  doc::GroupContent board;
  // An artboard is a group with this field set, so the label has to look inside the group content
  // as well as at its type.
  board.artboard = doc::Artboard{};
  // Adjustments are labelled by their own kind, and a kind the program does not support falls back
  // to the plain "Adjustment".
  const Case cases[] = {
      {raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}), "Pixel Layer"},
      {doc::GroupContent{}, "Group Layer"},
      {board, "Artboard"},
      {doc::Adjustment{doc::Levels{}}, "Levels"},
      {doc::Adjustment{doc::BrightnessContrast{}}, "Brightness/Contrast"},
      {doc::Adjustment{doc::Unsupported{}}, "Adjustment"},
      {vector::Fill{vector::Fill::Solid{}}, "Fill Layer"},
      {doc::TextContent{}, "Type Layer"},
      {vector::ShapeContent{}, "Shape Layer"},
  };
  for (const Case& c : cases) {
    // Each layer has the same name, so a different label can come only from the content.
    const doc::Layer layer = doc::new_layer("Layer", c.content);
    EXPECT_EQ(layer_kind_label(layer), c.label);
  }
}

}  // namespace
}  // namespace qv::ui::properties_panel_test
