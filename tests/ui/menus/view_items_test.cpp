// The View, Window and Type rows the interface carries out, their marks and availability, the window
// arrangement and the dock groups, all on an application state without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/engine.hpp"
#include "support/ui_fixture.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/dock/groups.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::view_items_test {
namespace {

using nlohmann::json;

using testing::editor;

// A document of the given size and resolution, with its view record.
size_t add_doc(AppState& s, uint32_t w = 100, uint32_t h = 80, float dpi = 72) {
  // The resolution is set on the document before the engine takes it over.
  doc::Document d = doc::new_document("Doc", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.resolution_dpi = dpi;
  const size_t i = engine::add_document(s.engine, std::move(d));
  // Views are matched to documents by index, so the list grows with the slots. The new entry is a
  // default view, and the returned index serves both lists.
  s.views.resize(s.engine.slots.size());
  return i;
}

// Folds the three outcomes into one JSON value so a test can compare any of them with a single
// EXPECT_EQ: a declined row becomes the text "declined", a failure an object with "error", and a
// success its own answer.
json run(AppState& s, std::string_view id, json params = json::object()) {
  MenuItemOutcome o = run_view_item(s, id, params);
  if (o.is_declined()) return "declined";
  if (const std::string* e = o.error_text()) return {{"error", *e}};
  return *o.json();
}

TEST(ViewItems, PanelRowsToggleTheirGroupOnTheirTab) {
  auto s = editor();
  UiState& ui = s->ui;
  ui.panels.navigator = true;
  ui.dock_tabs.navigator = 1;  // the Histogram tab
  // The group is already visible, but on tab 1, so the first run only moves it to tab 2. The
  // second run finds it visible on its own tab, and only then hides it.
  EXPECT_EQ(run(*s, "window.panel.info"), (json{{"panel", "navigator"}, {"tab", 2u}, {"visible", true}}));
  EXPECT_EQ(ui.dock_tabs.navigator, 2u);
  EXPECT_EQ(view_item_check_state(*s, "window.panel.info"), CheckState::On);
  // The mark needs the tab as well as the group: Histogram shares the visible group with Info but
  // is not the tab in front.
  EXPECT_EQ(view_item_check_state(*s, "window.panel.histogram"), CheckState::Off);
  EXPECT_EQ(run(*s, "window.panel.info"), (json{{"panel", "navigator"}, {"tab", 2u}, {"visible", false}}));
  EXPECT_FALSE(ui.panels.navigator);
  // Hiding leaves the tab number alone, so the group comes back on the tab it was last showing.
  EXPECT_EQ(ui.dock_tabs.navigator, 2u);

  // A Type > Panels row only ever shows.
  ui.panels.character = true;
  ui.dock_tabs.character = 0;
  EXPECT_EQ(run(*s, "type.panels.character")["visible"], true);
  EXPECT_TRUE(ui.panels.character);

  // Shown on the right tab but collapsed: expanded, not hidden; the mark ignores the collapse.
  ui.dock_layout.collapsed = {DockGroup::History, DockGroup::Layers, DockGroup::History};
  EXPECT_EQ(view_item_check_state(*s, "window.panel.layers"), CheckState::On);
  EXPECT_EQ(run(*s, "window.panel.layers")["visible"], true);
  // Only Layers leaves the list; the doubled History entry stays, in order, which shows that the
  // rest is neither sorted nor made unique.
  EXPECT_EQ(ui.dock_layout.collapsed, (std::vector<DockGroup>{DockGroup::History, DockGroup::History}));

  // Color and Swatches swap tabs with the theme.
  EXPECT_EQ(dock_group_for_item("classic", "window.panel.color"), (std::pair{DockGroup::Color, uint64_t{1}}));
  EXPECT_EQ(dock_group_for_item("classic", "window.panel.swatches"), (std::pair{DockGroup::Color, uint64_t{0}}));
  EXPECT_EQ(dock_group_for_item("pro", "window.panel.color"), (std::pair{DockGroup::Color, uint64_t{0}}));
  // A panel row without a dock group yields no pair rather than some default group.
  EXPECT_EQ(dock_group_for_item("pro", "window.panel.tools"), std::nullopt);
}

// A fresh editor's menus show the default choices: each of the 24 on/off rows checked as its default
// says, and in each radio set only the default's row (the tabbed arrangement has no layout row).
TEST(MenuChoice, DefaultsAreWhatAFreshEditorsMenusShowChecked) {
  // This separate copy is the reference; the editor's own record is compared with it below, and
  // then changed one flag at a time.
  MenuChoiceState d = menu_choice_state_default();
  EXPECT_EQ(d.screen_mode, "standard");
  EXPECT_EQ(d.pixel_aspect_ratio, "square");
  EXPECT_EQ(d.arrangement, "tabs");
  EXPECT_EQ(d.font_preview_size, "medium");
  EXPECT_EQ(d.language_options, "defaultFeatures");
  EXPECT_TRUE(d.custom_pixel_aspect_ratios.empty());

  using Flag = bool& (*)(MenuChoiceState&);
  // The flag is a function returning a reference to the member, so one table entry can read the
  // default record and also flip the live one. The lambdas capture nothing, which lets them
  // convert to plain function pointers.
  struct Row {
    const char* id;
    Flag flag;
    bool on;
  };
  const Row rows[] = {
      {"view.extras", [](MenuChoiceState& m) -> bool& { return m.show_extras; }, true},
      {"view.show.layerEdges", [](MenuChoiceState& m) -> bool& { return m.show.layer_edges; }, false},
      {"view.show.selectionEdges", [](MenuChoiceState& m) -> bool& { return m.show.selection_edges; }, true},
      {"view.show.targetPath", [](MenuChoiceState& m) -> bool& { return m.show.target_path; }, true},
      {"view.show.pixelGrid", [](MenuChoiceState& m) -> bool& { return m.show.pixel_grid; }, true},
      {"view.show.smartGuides", [](MenuChoiceState& m) -> bool& { return m.show.smart_guides; }, true},
      {"view.show.brushPreview", [](MenuChoiceState& m) -> bool& { return m.show.brush_preview; }, true},
      {"view.show.slices", [](MenuChoiceState& m) -> bool& { return m.show.slices; }, true},
      {"view.show.notes", [](MenuChoiceState& m) -> bool& { return m.show.notes; }, true},
      {"view.show.mesh", [](MenuChoiceState& m) -> bool& { return m.show.mesh; }, false},
      {"view.show.editPins", [](MenuChoiceState& m) -> bool& { return m.show.edit_pins; }, true},
      {"view.show.count", [](MenuChoiceState& m) -> bool& { return m.show.count; }, true},
      {"view.show.canvasGuides", [](MenuChoiceState& m) -> bool& { return m.show.canvas_guides; }, true},
      {"view.show.artboardGuides", [](MenuChoiceState& m) -> bool& { return m.show.artboard_guides; }, true},
      {"view.snapTo.guides", [](MenuChoiceState& m) -> bool& { return m.snap.guides; }, true},
      {"view.snapTo.grid", [](MenuChoiceState& m) -> bool& { return m.snap.grid; }, true},
      {"view.snapTo.layers", [](MenuChoiceState& m) -> bool& { return m.snap.layers; }, true},
      {"view.snapTo.slices", [](MenuChoiceState& m) -> bool& { return m.snap.slices; }, true},
      {"view.snapTo.documentBounds", [](MenuChoiceState& m) -> bool& { return m.snap.document_bounds; },
       true},
      {"view.flipHorizontal", [](MenuChoiceState& m) -> bool& { return m.flip_horizontal; }, false},
      {"view.pixelAspectRatioCorrection",
       [](MenuChoiceState& m) -> bool& { return m.pixel_aspect_ratio_correction; }, false},
      {"view.patternPreview", [](MenuChoiceState& m) -> bool& { return m.pattern_preview; }, false},
      {"view.pixelArtPreview", [](MenuChoiceState& m) -> bool& { return m.pixel_art_preview; }, false},
      {"type.languageOptions.middleEasternAndSouthAsianComposer",
       [](MenuChoiceState& m) -> bool& { return m.middle_eastern_composer; }, false},
  };
  // Adding or dropping a row stops the build here until the number is changed, so the table cannot
  // quietly shrink.
  static_assert(sizeof(rows) / sizeof(rows[0]) == 24);

  const auto s = editor();
  EXPECT_EQ(s->ui.menu_choice, d);
  const std::vector<MenuItem> items = build_menu_items(menu_state_of(*s), s->engine.preferences);
  // A row that is not in the menu gives an empty optional, which equals neither On nor Off. A
  // misspelt or removed id therefore fails instead of passing as unchecked.
  const auto shown = [&](std::string_view id) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const MenuItem& i) { return i.id == id; });
    return it == items.end() ? std::optional<CheckState>() : it->checked;
  };
  size_t on = 0;
  // Each row is checked three ways: the default record, the mark in the built menu, and the mark
  // after the live flag has been flipped.
  for (const Row& r : rows) {
    EXPECT_EQ(r.flag(d), r.on) << r.id;
    EXPECT_EQ(shown(r.id), r.on ? CheckState::On : CheckState::Off) << r.id;
    // The row reads this member of the record, not a default of its own.
    bool& flag = r.flag(s->ui.menu_choice);
    flag = !flag;
    // The menu state is made again after the flip, since the list built earlier still holds the
    // old marks.
    EXPECT_EQ(menu_check_state(menu_state_of(*s), r.id), r.on ? CheckState::Off : CheckState::On) << r.id;
    // The flag is put back so that the next row starts from the defaults again.
    flag = !flag;
    on += r.on;
  }
  // The extras switch, eleven of the show flags and the five snap flags make 17. The total catches
  // a table whose defaults were edited together with the code.
  EXPECT_EQ(on, 17u);

  // Each prefix stands for one radio set, followed by the last part of the id that should be
  // checked. The empty text for the arrangement means that no row of that set may carry a mark.
  const std::vector<std::pair<std::string_view, std::string_view>> radio_sets = {
      {"view.screenMode.", "standard"},
      {"view.pixelAspectRatio.", "square"},
      {"window.arrange.", ""},
      {"type.fontPreviewSize.", "medium"},
      {"type.languageOptions.", "defaultFeatures"},
  };
  for (const auto& [prefix, chosen] : radio_sets) {
    size_t checked = 0;
    for (const MenuItem& item : items) {
      // The composer row shares the language options' prefix but is an on/off switch already
      // covered by the table above, so it does not count as a choice of the set.
      if (!item.id.starts_with(prefix) ||
          item.id == "type.languageOptions.middleEasternAndSouthAsianComposer")
        continue;
      if (item.checked != CheckState::On) continue;
      ++checked;
      EXPECT_EQ(std::string_view(item.id).substr(prefix.size()), chosen) << item.id;
    }
    // The loop above compares only rows that are checked and would pass if there were none, so the
    // count is what proves that the default row is marked, and alone.
    EXPECT_EQ(checked, chosen.empty() ? 0u : 1u) << prefix;
  }
}

TEST(ViewItems, SwitchesShowAndSnapItems) {
  auto s = editor();
  UiState& ui = s->ui;
  // Both flags start off, so the next check can tell that switching an item on also brings the
  // extras back.
  ui.menu_choice.show_extras = false;
  ui.menu_choice.show.mesh = false;
  EXPECT_EQ(run(*s, "view.show.mesh", {{"on", true}}), true);
  EXPECT_TRUE(ui.menu_choice.show.mesh && ui.menu_choice.show_extras);
  ui.menu_choice.show_extras = false;
  EXPECT_EQ(run(*s, "view.show.mesh", {{"on", false}}), false);
  EXPECT_FALSE(ui.menu_choice.show_extras);                 // never switched off here
  // The mesh was just switched off, so the toggle turns it on, and with it the extras that were
  // off until now.
  EXPECT_EQ(run(*s, "view.show.mesh", {{"on", 1}}), true);  // not a boolean: toggled
  EXPECT_EQ(view_item_check_state(*s, "view.show.mesh"), CheckState::On);

  // Without an "on" parameter the row toggles, and the grid snap is on by default, so the answer
  // is the new value, false.
  EXPECT_EQ(run(*s, "view.snapTo.grid"), false);
  // The answer is the state the flags were put in, not a sign of failure; "all" answers true in
  // the same way.
  EXPECT_EQ(run(*s, "view.snapTo.none"), false);
  EXPECT_FALSE(ui.menu_choice.snap.guides || ui.menu_choice.snap.document_bounds);
  EXPECT_TRUE(ui.menu_choice.show_extras);  // snapping never touches extras (the toggle above left it on)
  EXPECT_EQ(run(*s, "view.snapTo.all"), true);
  EXPECT_TRUE(ui.menu_choice.snap.grid);
  // These rows set several flags at once and have no state of their own, so they carry no mark,
  // not even an unchecked one.
  for (const char* id : {"view.show.all", "view.snapTo.all", "view.snapTo.none"})
    EXPECT_EQ(view_item_check_state(*s, id), CheckState::None) << id;

  EXPECT_EQ(run(*s, "view.flipHorizontal"), true);
  EXPECT_EQ(view_item_check_state(*s, "view.flipHorizontal"), CheckState::On);
  // The last part of the id is the value that gets stored and answered, and the marks below
  // compare against it.
  EXPECT_EQ(run(*s, "type.fontPreviewSize.huge"), "huge");
  EXPECT_EQ(view_item_check_state(*s, "type.fontPreviewSize.huge"), CheckState::On);
  EXPECT_EQ(view_item_check_state(*s, "type.fontPreviewSize.medium"), CheckState::Off);
  // The answer carries the numeric ratio, not the name in the id.
  EXPECT_EQ(run(*s, "view.pixelAspectRatio.anamorphic2To1"), (json{{"pixelAspectRatio", 2.0}}));

  // The router's own rows are not this handler's.
  EXPECT_EQ(run(*s, "view.show.grid"), "declined");
  EXPECT_EQ(run(*s, "view.rulers"), "declined");
  // Availability has its own way to pass: an empty optional means the row is not judged here,
  // which differs from false, a row that is greyed out.
  EXPECT_EQ(view_item_enabled(*s, "view.show.grid"), std::nullopt);
}

TEST(ViewItems, ScreenModesCycleAndAskForFullScreen) {
  auto s = editor();
  struct Case { const char* from; const char* to; bool full; };
  // The cycle runs standard, full screen with menu bar, full screen and back to standard. An
  // unknown mode such as "odd" steps on as if it were standard. Both full-screen modes ask for the
  // full screen, and only standard asks to leave it.
  for (const Case& c : {Case{"fullScreen", "standard", false}, Case{"standard", "fullScreenWithMenuBar", true},
                        Case{"fullScreenWithMenuBar", "fullScreen", true}, Case{"odd", "fullScreenWithMenuBar", true}}) {
    s->ui.menu_choice.screen_mode = c.from;
    EXPECT_EQ(run(*s, "view.screenMode.cycle"), (json{{"screenMode", c.to}})) << c.from;
    EXPECT_EQ(s->fullscreen_request, c.full) << c.from;
  }
  // Typing keeps the cycling row off, but not a chosen mode.
  s->text_edit = ActiveTextEdit{};
  EXPECT_EQ(view_item_enabled(*s, "view.screenMode.cycle"), false);
  EXPECT_EQ(view_item_enabled(*s, "view.screenMode.fullScreen"), true);
}

TEST(ViewItems, ZoomStepsAndFitLayers) {
  auto s = editor();
  // The handler refuses by itself when no document is open; it does not rely on the row being
  // disabled, which the next line checks separately.
  EXPECT_EQ(run(*s, "view.printSize"), (json{{"error", "no document"}}));
  EXPECT_EQ(view_item_enabled(*s, "view.printSize"), false);
  add_doc(*s, 100, 80, 300);
  // Print size is 72 points to the inch over the resolution: 72 / 300 = 0.24. The answer and the
  // stored view must agree.
  EXPECT_FLOAT_EQ(run(*s, "view.printSize")["zoom"].get<float>(), 0.24f);
  EXPECT_FLOAT_EQ(s->views[0].zoom, 0.24f);
  add_doc(*s, 100, 80, 0.5f);  // stored as given; taken as 1
  // With the resolution taken as 1 the zoom would be 72 / 1 = 72, which is held at the upper limit
  // of 64.
  EXPECT_EQ(run(*s, "view.printSize")["zoom"], 64.0);

  // Only an adjustment layer selected: the whole document fills the fallback area when the canvas has
  // not been laid out.
  const size_t i = add_doc(*s, 1160, 760);
  // The reference is taken after the last document is added, because growing the list of slots
  // could move its elements.
  engine::DocumentSlot& slot = s->engine.slots[i];
  // The edit is made on a copy that then replaces the slot's document, so the one the slot held
  // before is not changed in place.
  auto d = std::make_shared<doc::Document>(*slot.document);
  doc::Layer adj = doc::new_layer("Levels", doc::Adjustment{});
  // The id is read before the layer is moved into the document; afterwards the local layer is no
  // longer fit to be read.
  slot.selected_layers = {adj.id};
  d->layers.push_back(std::move(adj));
  slot.document = d;
  // A width of 40 is used up by the margin of 40 and leaves no room to fit into, so this area
  // counts as not laid out.
  s->canvas_area = CanvasRect{0, 0, 40, 600};
  const json fit = run(*s, "view.fitLayersOnScreen");
  // The bounds are the document's, as the adjustment layer has no pixels of its own to measure.
  // Zoom 1 shows that the fallback leaves 1160 by 760 points to fill.
  EXPECT_EQ(fit, (json{{"zoom", 1.0}, {"bounds", {0, 0, 1160, 760}}}));
  // The centre is in document pixels, the middle of the bounds: 1160 / 2 and 760 / 2.
  EXPECT_EQ(s->views[i].center, (std::pair{580.0f, 380.0f}));
  EXPECT_FALSE(s->views[i].fit_pending);
  // A laid-out canvas leaves a margin of 40 points.
  s->canvas_area = CanvasRect{0, 0, 620, 420};
  // The 40 points are taken once from each dimension, not from each side: 620 - 40 = 580 and 420 -
  // 40 = 380. Both 580 / 1160 and 380 / 760 give 0.5, so neither direction is the tighter one.
  EXPECT_FLOAT_EQ(run(*s, "view.fitLayersOnScreen")["zoom"].get<float>(), 380.0f / 760.0f);
  // Without artboards the row reports an error and does not fall back to the whole document as the
  // layers' row does.
  EXPECT_EQ(run(*s, "view.fitArtboardOnScreen"), (json{{"error", "the document has no artboards"}}));
}

TEST(ViewItems, ArrangementRowsAndTheirAvailability) {
  auto s = editor();
  for (const char* id : {"window.arrange.tile", "window.arrange.matchZoom", "window.arrange.floatInWindow"})
    EXPECT_EQ(view_item_enabled(*s, id), false) << id;
  // Going back to tabs stays available even with no document open.
  EXPECT_EQ(view_item_enabled(*s, "window.arrange.consolidateAllToTabs"), true);

  add_doc(*s);
  // One document is enough to tile or cascade, but not for a fixed layout such as four-up, nor for
  // matching, which needs something else to match.
  EXPECT_EQ(view_item_enabled(*s, "window.arrange.tile"), true);
  EXPECT_EQ(view_item_enabled(*s, "window.arrange.cascade"), true);
  EXPECT_EQ(view_item_enabled(*s, "window.arrange.fourUp"), false);
  EXPECT_EQ(view_item_enabled(*s, "window.arrange.matchZoom"), false);
  const json w = run(*s, "window.arrange.newWindowForDocument");
  ASSERT_TRUE(w.contains("window"));
  // A second window on the same document is enough for matching; no second document is needed.
  EXPECT_EQ(view_item_enabled(*s, "window.arrange.matchZoom"), true);

  add_doc(*s);
  // The two views differ in zoom and centre and have no fit pending, so every change made by the
  // rows below can be told from the starting values.
  s->views[0] = CanvasView{0.5f, {10, 20}, {100, 80}, false};
  s->views[1] = CanvasView{2.0f, {1, 2}, {100, 80}, false};
  // The active document is the source for matching, so its view supplies the values and the other
  // views receive them.
  s->engine.active_document = 1;
  EXPECT_EQ(run(*s, "window.arrange.fourUp"), (json{{"arrange", "fourUp"}}));
  // A new layout changes the space of each document, so both views are marked to be fitted again.
  EXPECT_TRUE(s->views[0].fit_pending && s->views[1].fit_pending);
  EXPECT_EQ(view_item_check_state(*s, "window.arrange.fourUp"), CheckState::On);
  // Extra windows keep their own fit state.
  EXPECT_EQ(s->extra_windows[0].view.fit_pending, true);  // a copy of a fresh view

  // The answer describes the active view in full, but matching the location hands on only the
  // centre: the first view moves to (1, 2) and keeps its zoom of 0.5.
  EXPECT_EQ(run(*s, "window.arrange.matchLocation"), (json{{"zoom", 2.0}, {"center", {1.0, 2.0}}, {"rotation", 0}}));
  EXPECT_EQ(s->views[0].zoom, 0.5f);
  EXPECT_EQ(s->views[0].center, (std::pair{1.0f, 2.0f}));
  // Matching also withdraws the pending fits, in the extra window too, so that the centre just set
  // is not left waiting for a fit.
  EXPECT_FALSE(s->views[0].fit_pending || s->extra_windows[0].view.fit_pending);

  // Cascade twice: a window per document each time, all with their own ids.
  s->extra_windows.clear();
  // The two runs happen in the order written, since each declarator is finished before the next
  // begins.
  const json a = run(*s, "window.arrange.cascade"), b = run(*s, "window.arrange.cascade");
  // Cascading adds windows and does not replace earlier ones: two documents times two runs make
  // four.
  ASSERT_EQ(s->extra_windows.size(), 4u);
  std::set<uint64_t> ids;
  for (const DocumentWindow& dw : s->extra_windows) ids.insert(dw.id);
  // A set drops duplicates, so four entries mean that no id was given twice, even across separate
  // runs.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(a["windows"].size(), 2u);

  // Returning to tabs closes the extra windows along with changing the arrangement.
  EXPECT_EQ(run(*s, "window.arrange.consolidateAllToTabs"), (json{{"arrange", "tabs"}}));
  EXPECT_TRUE(s->extra_windows.empty());
  // The tabs row carries no mark even while tabs are in force, whereas the layout rows are proper
  // choices and show as unchecked.
  EXPECT_EQ(view_item_check_state(*s, "window.arrange.consolidateAllToTabs"), CheckState::None);
  EXPECT_EQ(view_item_check_state(*s, "window.arrange.tile"), CheckState::Off);

  // A document without a view record gets a fresh one that fits.
  s->views.clear();
  (void)run(*s, "window.arrange.floatInWindow");
  // The new window copies a view at zoom 1 with an empty centre and size and its fit still
  // pending, so nothing is taken from the cleared list.
  EXPECT_EQ(s->extra_windows.back().view, (CanvasView{1.0f, {0, 0}, {0, 0}, true}));
  // The window leads back to its document's slot, here the active one at index 1.
  EXPECT_EQ(document_window_index(*s, s->extra_windows.back()), 1u);
}

TEST(ViewItems, ArrangementRectangles) {
  const CanvasRect r{0, 0, 900, 600};
  // No rectangles means there is nothing to divide: a single document is not tiled, and the tabbed
  // arrangement has none even for four.
  EXPECT_EQ(arrangement_rects("tile", r, 1), std::nullopt);
  EXPECT_EQ(arrangement_rects("tabs", r, 4), std::nullopt);
  auto tile5 = arrangement_rects("tile", r, 5);
  ASSERT_TRUE(tile5);
  ASSERT_EQ(tile5->size(), 5u);
  // Cells are 900 / 3 = 300 wide and 600 / 2 = 300 high and are filled row by row, so index 4 is
  // the second row's middle cell. The sixth cell stays empty.
  EXPECT_EQ((*tile5)[4], (CanvasRect{300, 300, 600, 600}));  // cols 3, rows 2
  auto tile4 = arrangement_rects("tile", r, 4);
  // Four documents make two columns and two rows of 450 by 300, and index 3 is the lower right
  // one.
  EXPECT_EQ((*tile4)[3], (CanvasRect{450, 300, 900, 600}));
  auto vertical = arrangement_rects("tileAllVertically", r, 3);
  EXPECT_EQ(*vertical, (std::vector<CanvasRect>{{0, 0, 300, 600}, {300, 0, 600, 600}, {600, 0, 900, 600}}));
  // A fixed layout returns as many rectangles as its name says, whatever the number of documents:
  // four for three documents, and two for five. Callers must not expect the sizes to match.
  EXPECT_EQ(arrangement_rects("fourUp", r, 3)->size(), 4u);
  EXPECT_EQ(arrangement_rects("twoUpVertical", r, 5)->size(), 2u);
  // The third cell is the lower right quarter, so the stacked pair stands in the right half.
  EXPECT_EQ((*arrangement_rects("threeUpStacked", r, 3))[2], (CanvasRect{450, 300, 900, 600}));
  EXPECT_EQ((*arrangement_rects("sixUp", r, 2))[5], (CanvasRect{600, 300, 900, 600}));
}

TEST(ViewItems, TypeRowsFollowTheActiveTextLayer) {
  auto s = editor();
  const size_t i = add_doc(*s);
  engine::DocumentSlot& slot = s->engine.slots[i];
  auto d = std::make_shared<doc::Document>(*slot.document);
  doc::Layer raster = doc::new_layer("Pixels", raster::Surface{});
  doc::TextContent text;
  text.orientation = doc::TextOrientation::Vertical;
  text.antialias = doc::TextAntialias::Crisp;
  doc::TextRun first, second;
  // The two runs disagree on purpose. Ligatures are off in the first and on in the second, while
  // fractions are on in the first only, so the marks below come out Off and On only if the first
  // run decides.
  first.style.ligatures = false;
  second.style.ligatures = true;
  first.style.features.push_back({"frac", 1});
  text.runs = {first, second};
  doc::Layer type = doc::new_layer("Type", text);
  // The ids are copied out before the layers are moved into the document.
  const doc::LayerId raster_id = raster.id, type_id = type.id;
  d->layers.push_back(std::move(raster));
  d->layers.push_back(std::move(type));
  slot.document = d;
  slot.active_layer_id = raster_id;
  // With a pixel layer active there is no text to describe, so the rows show no mark at all
  // instead of an unchecked one.
  EXPECT_EQ(view_item_check_state(*s, "type.openType.standardLigatures"), CheckState::None);
  EXPECT_EQ(view_item_check_state(*s, "type.antiAlias.crisp"), CheckState::None);
  slot.active_layer_id = type_id;
  EXPECT_EQ(view_item_check_state(*s, "type.openType.standardLigatures"), CheckState::Off);
  EXPECT_EQ(view_item_check_state(*s, "type.openType.fractions"), CheckState::On);
  EXPECT_EQ(view_item_check_state(*s, "type.antiAlias.crisp"), CheckState::On);
  EXPECT_EQ(view_item_check_state(*s, "type.antiAlias.sharp"), CheckState::Off);
  EXPECT_EQ(view_item_check_state(*s, "type.orientation.vertical"), CheckState::On);
  EXPECT_EQ(view_item_check_state(*s, "type.orientation.horizontal"), CheckState::Off);
}

TEST(ViewItems, TheRouterOffersRowsToTheViewItemsBeforeItsPanelAliases) {
  auto s = editor();
  s->ui.panels.layers = true;
  s->ui.dock_tabs.layers = 0;
  // "window.panel.channels" shows the Layers group on its Channels tab instead of hiding the group.
  MenuAnswer a = activate_menu_command(*s, "window.panel.channels", json::object());
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ((*a)["visible"], true);
  // Channels is tab 1 of the Layers group, which started on tab 0; the tab must change while the
  // group stays visible.
  EXPECT_EQ(s->ui.dock_tabs.layers, 1u);
  EXPECT_EQ(menu_state_of(*s).view_item_check_state("window.panel.channels"), CheckState::On);
}

TEST(DockGroups, SplitterMovesAgainstTheNextExpandedGroup) {
  struct Case { float delta; float layers; };
  // Layers (400) over History (300), History last: the last group takes the rest and keeps no height;
  // neither goes below its minimum (Layers 312, History 190).
  for (const Case& c : {Case{-250, 312}, Case{500, 510}, Case{50, 450}}) {
    // The layout is fresh for each case, so heights stored by one drag do not carry over to the
    // next.
    DockLayout l;
    const DockStackGroup stack[] = {{DockGroup::Layers, 400}, {DockGroup::History, 300}};
    drag_splitter(l, stack, 0, c.delta);
    // The two groups share 700 points. Dragging by -250 would leave Layers 150, so it stops at its
    // minimum of 312; dragging by 500 stops at 700 - 190 = 510, where History reaches its own; 50
    // simply gives 450.
    EXPECT_EQ(l.heights[DockGroup::Layers], c.layers) << c.delta;
    EXPECT_FALSE(l.heights.contains(DockGroup::History)) << c.delta;
  }
  // A collapsed group between is passed over; a middle group gives up what the upper one gains.
  DockLayout l;
  l.collapsed = {DockGroup::Color};
  // Navigator stands last here, so it takes the rest and History, now in the middle, must have its
  // height stored.
  const DockStackGroup stack[] = {{DockGroup::Layers, 400},
                                  {DockGroup::Color, 30},
                                  {DockGroup::History, 300},
                                  {DockGroup::Navigator, 100}};
  drag_splitter(l, stack, 0, 60);
  // The 60 points that Layers gains, 400 to 460, come out of History, 300 to 240; the collapsed
  // Color group neither gives nor receives a height.
  EXPECT_EQ(l.heights[DockGroup::Layers], 460);
  EXPECT_EQ(l.heights[DockGroup::History], 240);
  EXPECT_FALSE(l.heights.contains(DockGroup::Color));
  // A delta that is not a number must be dropped before any arithmetic, because it would pass
  // through sums into the stored heights and stay there.
  drag_splitter(l, stack, 0, std::numeric_limits<float>::quiet_NaN());
  drag_splitter(l, stack, 3, 10);  // nothing below the last group
  EXPECT_EQ(l.heights[DockGroup::Layers], 460);
}

TEST(DockGroups, TogglesShowCollapseAndHide) {
  // The last argument of the toggle chooses what happens to a visible docked group: true collapses
  // or expands it, false hides it.
  UiState ui = default_ui_state();
  ui.panels.history = false;
  ui.dock_layout.collapsed = {DockGroup::History};
  toggle_dock_group(ui, DockGroup::History, true);  // hidden and collapsed: shown expanded
  EXPECT_TRUE(ui.panels.history);
  EXPECT_TRUE(ui.dock_layout.collapsed.empty());
  // The group is now visible and expanded, so the same call collapses it, and the next call
  // expands it again.
  toggle_dock_group(ui, DockGroup::History, true);
  EXPECT_EQ(ui.dock_layout.collapsed, std::vector<DockGroup>{DockGroup::History});
  toggle_dock_group(ui, DockGroup::History, true);
  EXPECT_TRUE(ui.dock_layout.collapsed.empty());
  ui.dock_layout.floating[DockGroup::History] = {10, 10};
  toggle_dock_group(ui, DockGroup::History, true);  // floating: hidden instead
  EXPECT_FALSE(ui.panels.history);
  EXPECT_TRUE(ui.dock_layout.collapsed.empty());
  // The first call shows the hidden group and the second hides it, so ending up hidden with no
  // collapse entry proves that both took effect as a pair.
  toggle_dock_group(ui, DockGroup::History, false);
  toggle_dock_group(ui, DockGroup::History, false);
  EXPECT_FALSE(ui.panels.history);
  ui.dock_layout.collapsed = {DockGroup::Layers};
  // Showing is not a toggle: it expands a collapsed group that is already visible instead of
  // hiding it.
  show_dock_panel(ui, DockGroup::Layers);
  EXPECT_TRUE(ui.panels.layers && ui.dock_layout.collapsed.empty());
}

}  // namespace
}  // namespace qv::ui::view_items_test

namespace qv::ui::view_items_test {
namespace {

// Unlike run above, this goes through the router, so the whole path of a menu command is
// exercised. An error becomes an object with "error", in the same shape that run gives.
json routed(AppState& s, std::string_view id, json params) {
  MenuAnswer a = run_menu_command(s, id, std::move(params));
  if (!a) return {{"error", a.error()}};
  return *a;
}

// Named custom ratios: saved trimmed, replaced in place, selected and deleted; the view goes back to
// square pixels only when the current one is deleted; the range and the keys are checked first.
TEST(CustomPixelAspectRatio, SaveSelectReplaceAndDelete) {
  auto s = editor();
  MenuChoiceState& v = s->ui.menu_choice;
  EXPECT_EQ(routed(*s, "view.pixelAspectRatio.custom", {{"name", "  Wide  "}, {"ratio", 1.5}}),
            (json{{"pixelAspectRatio", 1.5}, {"name", "Wide"}}));
  // The current choice is kept as one text, "custom:", the ratio, a colon and the trimmed name.
  EXPECT_EQ(v.pixel_aspect_ratio, "custom:1.5:Wide");
  // The ratio is held as a float, so the answer is 0.9 rounded to float and widened again, which
  // is not equal to the double 0.9. The stored text still reads "0.9".
  EXPECT_EQ(routed(*s, "view.pixelAspectRatio.custom", {{"name", "Tall"}, {"ratio", 0.9}}),
            (json{{"pixelAspectRatio", double(0.9f)}, {"name", "Tall"}}));
  EXPECT_EQ(v.pixel_aspect_ratio, "custom:0.9:Tall");
  (void)routed(*s, "view.pixelAspectRatio.custom", {{"name", "Wide"}, {"ratio", 10.0}});
  // Saving "Wide" again overwrites its entry where it stands: the list keeps two entries and
  // "Wide" stays first. A ratio of exactly 10 is still accepted.
  ASSERT_EQ(v.custom_pixel_aspect_ratios.size(), 2u);
  EXPECT_EQ(v.custom_pixel_aspect_ratios[0], (CustomPixelAspectRatio{"Wide", 10.0f}));

  // The limits are tested just outside each end. A ratio given as text is refused even if it reads
  // as a number, and a name of blanks is empty once trimmed.
  const std::pair<json, std::string> refusals[] = {
      {{{"name", "x"}, {"ratio", 10.01}}, "the ratio must be between 0.100 and 10.000"},
      {{{"name", "x"}, {"ratio", 0.09}}, "the ratio must be between 0.100 and 10.000"},
      {{{"name", "x"}, {"ratio", "2"}}, "pass `ratio`"},
      {{{"name", "   "}, {"ratio", 2}}, "pass `name`"},
      {{{"select", "Nope"}}, "no custom pixel aspect ratio \"Nope\""},
      {{{"delete", "Nope"}}, "no custom pixel aspect ratio \"Nope\""},
  };
  for (const auto& [params, error] : refusals) {
    EXPECT_EQ(routed(*s, "view.pixelAspectRatio.custom", params), (json{{"error", error}})) << params;
    // A refusal must come before any change, so the list is counted after each one.
    EXPECT_EQ(v.custom_pixel_aspect_ratios.size(), 2u);
  }
  // A "delete" that is no text is passed over for the next key.
  EXPECT_EQ(routed(*s, "view.pixelAspectRatio.custom", {{"delete", 3}, {"select", "Tall"}}),
            (json{{"pixelAspectRatio", double(0.9f)}, {"name", "Tall"}}));

  // "Tall" was selected just before, so deleting "Wide" leaves the current ratio alone; deleting
  // "Tall" itself is what brings back the square one.
  EXPECT_EQ(routed(*s, "view.pixelAspectRatio.custom", {{"delete", "Wide"}}), (json{{"deleted", "Wide"}}));
  EXPECT_EQ(v.pixel_aspect_ratio, "custom:0.9:Tall");
  EXPECT_EQ(routed(*s, "view.pixelAspectRatio.custom", {{"delete", "Tall"}}), (json{{"deleted", "Tall"}}));
  EXPECT_EQ(v.pixel_aspect_ratio, "square");

  // Without parameters the row opens its window, whose OK saves through the same command.
  EXPECT_EQ(routed(*s, "view.pixelAspectRatio.custom", json::object()), (json{{"optionWindow", "customPar"}}));
  ASSERT_TRUE(s->ui.option_window);
  EXPECT_EQ(s->ui.option_window->kind, "customPar");
}

// The proof presets set their profile and turn proofing on; Custom opens the setup's dialog.
TEST(ProofSetupRows, PresetsProofAndCustomOpensTheDialog) {
  auto s = editor();
  add_doc(*s);
  const uint64_t doc_id = s->engine.slots[0].document->id;
  const std::pair<const char*, const char*> presets[] = {
      {"view.proofSetup.workingCmyk", "working-cmyk"}, {"view.proofSetup.internetStandardRgb", "srgb"}};
  for (const auto& [id, profile] : presets) {
    // Proofing is switched off before each preset, otherwise the second would pass on what the
    // first one left behind.
    edit::proof_setup_entry(s->engine, doc_id).proof_colors = false;
    // The preset's own profile wins over a profile passed as a parameter.
    const json on = routed(*s, id, {{"profile", "ignored"}});
    ASSERT_FALSE(on.contains("error")) << id << ": " << on;
    // The entry is looked up again by document id after the command, so the check reads what was
    // stored.
    const prefs::ProofSetup& setup = edit::proof_setup_entry(s->engine, doc_id);
    EXPECT_EQ(setup.profile_id, profile) << id;
    EXPECT_EQ(setup.kind, prefs::ProofKind::Profile) << id;
    EXPECT_TRUE(setup.proof_colors) << id;
  }
  const json custom = routed(*s, "view.proofSetup.custom", json::object());
  ASSERT_TRUE(custom.contains("dialog")) << custom;
  // The answer names the dialog just opened, so a caller can find it by that id.
  EXPECT_EQ(s->dialogs.back().id, custom["dialog"].get<uint64_t>());
}

}  // namespace
}  // namespace qv::ui::view_items_test
