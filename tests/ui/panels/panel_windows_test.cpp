// The windows of the Window menu's panel rows: each row is listed available, flips its window's flag
// and its check mark, and the frame then draws a window with its title, close button and body (a body
// not built yet says so); the preset windows close one at a time and keep their places across
// languages; and every open dialog that no view of its own draws is framed with its title, a body and
// Close.
#include "ui/panels/windows/panel_windows.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "commands/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/window_rows.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/window_bodies.hpp"

namespace qv::ui::panel_windows_test {
namespace {

using nlohmann::json;
using testing::HeadlessFrames;

struct Row {
  const char* id;
  const char* window;  // the "qv-window.{key}" the row opens
};
// The thirteen Window rows that open a window or a tab of their own, and the Type rows beside them.
constexpr Row kRows[] = {
    {"window.panel.notes", "notes"},
    {"window.panel.measurementLog", "measurementLog"},
    {"window.panel.modifierKeys", "modifierKeys"},
    {"window.panel.glyphs", "glyphs"},
    {"window.panel.timeline", "timeline"},
    {"window.panel.styles", "preset-window-styles"},
    {"window.panel.shapes", "preset-window-shapes"},
    {"window.panel.toolPresets", "preset-window-toolPresets"},
    {"window.panel.cloneSource", "preset-window-cloneSource"},
    {"window.panel.characterStyles", "typeStyles"},
    {"window.panel.paragraphStyles", "typeStyles"},
    {"type.panels.glyphs", "glyphs"},
    {"type.panels.characterStyles", "typeStyles"},
};

std::unique_ptr<AppState> app() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

bool drawn(const AppState& s, const std::string& key) {
  return s.widget_rects.contains("qv-window." + key);
}

TEST(PanelWindows, EachRowIsAvailableFlipsItsMarkAndDrawsItsWindow) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.id);
    EXPECT_TRUE(std::find(awaiting_command_ids().begin(), awaiting_command_ids().end(), r.id) ==
                awaiting_command_ids().end());
    EXPECT_TRUE(command_enabled(menu_state_of(s), r.id));
    EXPECT_EQ(menu_check_state(menu_state_of(s), r.id), CheckState::Off);
    const CommandAnswer on = run_menu_command(s, r.id, json::object());
    ASSERT_TRUE(on) << on.error();
    EXPECT_EQ(on->value("open", json()), true);
    EXPECT_EQ(on->value("visible", json()), true);
    EXPECT_EQ(menu_check_state(menu_state_of(s), r.id), CheckState::On);
    h.frame();
    h.frame();
    ASSERT_TRUE(drawn(s, r.window));
    const CanvasRect w = s.widget_rects.at(std::string("qv-window.") + r.window);
    EXPECT_GT(w.right - w.left, 100);
    EXPECT_GT(w.bottom - w.top, 30);
    // Within the workspace, against its right edge.
    EXPECT_GE(w.left, s.canvas_area.left + 8 - 0.5f);
    const CommandAnswer off = run_menu_command(s, r.id, json::object());
    ASSERT_TRUE(off);
    EXPECT_EQ(off->value("open", json()), false);
    EXPECT_EQ(off->value("visible", json()), false);
    h.frame();
    EXPECT_FALSE(drawn(s, r.window));
  }
  // Patterns and Gradients show their tabs of the colour group.
  ASSERT_TRUE(run_menu_command(s, "window.panel.patterns", json::object()));
  EXPECT_TRUE(s.ui.panels.color);
  EXPECT_EQ(s.ui.dock_tabs.color, 3u);
  EXPECT_EQ(menu_check_state(menu_state_of(s), "window.panel.patterns"), CheckState::On);
  ASSERT_TRUE(run_menu_command(s, "window.panel.gradients", json::object()));
  EXPECT_EQ(s.ui.dock_tabs.color, 2u);
  EXPECT_EQ(menu_check_state(menu_state_of(s), "window.panel.patterns"), CheckState::Off);
}

// The colour group's Gradients (tab 2) and Patterns (tab 3) rows: a toggle switches tabs before it
// hides, expands a collapsed group, and {"show": false} hides the group only while it shows that tab.
TEST(PanelWindows, TheColourGroupsPresetTabsToggleSwitchAndHideOnlyTheirOwnTab) {
  struct Case {
    const char* what;
    bool shown;
    uint64_t tab;
    bool collapsed;
    const char* id;
    json params;
    bool visible, shown_after;
    uint64_t tab_after;
  };
  const Case cases[] = {
      {"patterns over gradients", true, 2, false, "window.panel.patterns", json::object(), true, true, 3},
      {"patterns again hides", true, 3, false, "window.panel.patterns", json::object(), false, false, 3},
      {"a collapsed group expands", true, 3, true, "window.panel.patterns", json::object(), true, true, 3},
      {"hidden group shows", false, 0, false, "window.panel.gradients", json::object(), true, true, 2},
      {"show false on another tab",
       true,
       3,
       false,
       "window.panel.gradients",
       {{"show", false}},
       false,
       true,
       3},
      {"show false on its tab", true, 2, false, "window.panel.gradients", {{"show", false}}, false, false, 2},
      {"show true stays", true, 2, false, "window.panel.gradients", {{"show", true}}, true, true, 2},
      {"show not a boolean toggles",
       true,
       2,
       false,
       "window.panel.gradients",
       {{"show", 1}},
       false,
       false,
       2},
  };
  for (const Case& c : cases) {
    auto state = app();
    AppState& s = *state;
    s.ui.panels.color = c.shown;
    s.ui.dock_tabs.color = c.tab;
    s.ui.dock_layout.collapsed = {DockGroup::Layers, DockGroup::Color, DockGroup::History, DockGroup::Color};
    if (!c.collapsed) s.ui.dock_layout.collapsed = {DockGroup::Layers, DockGroup::History};
    const CommandAnswer r = run_menu_command(s, c.id, c.params);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ((*r)["visible"], c.visible) << c.what;
    EXPECT_EQ(s.ui.panels.color, c.shown_after) << c.what;
    EXPECT_EQ(s.ui.dock_tabs.color, c.tab_after) << c.what;
    // A shown group is never left collapsed; the other groups keep their order.
    if (c.visible) {
      EXPECT_EQ(s.ui.dock_layout.collapsed, (std::vector<DockGroup>{DockGroup::Layers, DockGroup::History}))
          << c.what;
    }
  }
}

TEST(PanelWindows, TheCrossClosesOnlyItsWindowAndAWindowKeepsItsPlaceInAnotherLanguage) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  for (const char* id :
       {"window.panel.styles", "window.panel.shapes", "window.panel.toolPresets", "window.panel.cloneSource"})
    ASSERT_TRUE(run_menu_command(s, id, json::object()));
  h.frame();
  h.frame();
  const CanvasRect shapes = s.widget_rects.at("qv-window.preset-window-shapes");
  ASSERT_TRUE(s.widget_rects.contains("qv-close.panel-window-preset-window-cloneSource"));
  h.click(s.widget_rects.at("qv-close.panel-window-preset-window-cloneSource"));
  h.frame();
  EXPECT_FALSE(s.ui.extra.clone_source);
  EXPECT_TRUE(s.ui.extra.styles && s.ui.extra.shapes && s.ui.extra.tool_presets);
  EXPECT_FALSE(drawn(s, "preset-window-cloneSource"));

  s.engine.preferences.interface.language = "ja";
  h.frame();
  h.frame();
  EXPECT_EQ(i18n::current_language().code, "ja");
  const CanvasRect after = s.widget_rects.at("qv-window.preset-window-shapes");
  EXPECT_EQ(after.left, shapes.left);
  EXPECT_EQ(after.top, shapes.top);
  s.engine.preferences.interface.language = "en";
  h.frame();
  i18n::set_language(i18n::english());
}

TEST(PanelWindows, BodiesFromTheTableFillTheirWindowsAndTheColourGroupsPresetTabs) {
  auto state = app();
  std::vector<std::string> lists;
  int clone_source = 0, timeline = 0;
  state->panel_bodies.preset_list = [&](AppState&, std::string_view key) { lists.emplace_back(key); };
  state->panel_bodies.clone_source = [&](AppState&) { ++clone_source; };
  state->panel_bodies.timeline = [&](AppState& s, bool&) {
    ++timeline;
    s.ui.timeline_visible = false;  // the body's own close
  };
  HeadlessFrames h(std::move(state));
  AppState& s = *h.state;
  for (const char* id :
       {"window.panel.patterns", "window.panel.styles", "window.panel.cloneSource", "window.panel.timeline"})
    ASSERT_TRUE(run_menu_command(s, id, json::object())) << id;
  h.frame();
  EXPECT_NE(std::find(lists.begin(), lists.end(), "patterns"), lists.end());
  EXPECT_NE(std::find(lists.begin(), lists.end(), "styles"), lists.end());
  EXPECT_GT(clone_source, 0);
  EXPECT_EQ(timeline, 1);
  EXPECT_FALSE(s.ui.timeline_visible);
  h.frame();
  EXPECT_EQ(timeline, 1);  // closed by its body
}

// Glyphs and Type Styles keep one width whatever they hold, side by side against the right edge.
TEST(PanelWindows, TheTypeWindowsKeepTheirWidths) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  s.ui.extra.glyphs = true;
  s.ui.extra.type_styles = true;
  h.frame();
  h.frame();
  const float pad = ImGui::GetStyle().WindowPadding.x;
  ASSERT_TRUE(s.widget_rects.contains("qv-window.glyphs"));
  ASSERT_TRUE(s.widget_rects.contains("qv-window.typeStyles"));
  const CanvasRect glyphs = s.widget_rects.at("qv-window.glyphs"),
                   styles = s.widget_rects.at("qv-window.typeStyles");
  EXPECT_NEAR(glyphs.right - glyphs.left, kGlyphsWindowWidth + 2 * pad, 0.5f);
  EXPECT_NEAR(styles.right - styles.left, kTypeStylesWindowWidth + 2 * pad, 0.5f);
  EXPECT_LE(glyphs.right, styles.left + 2 * pad) << "no more overlap than before";
}

// A window sized by what it holds must not feed its own size back into its body: one that did grew a few
// points every frame until its buttons left the screen, and kept that size when opened again.
TEST(PanelWindows, EveryWindowKeepsItsSizeFrameAfterFrameAndWhenOpenedAgain) {
  for (const Row& r : kRows) {
    HeadlessFrames h(app());
    AppState& s = *h.state;
    ASSERT_TRUE(run_menu_command(s, r.id, json::object())) << r.id;
    for (int i = 0; i < 3; ++i) h.frame();
    const std::string key = std::string("qv-window.") + r.window;
    if (!s.widget_rects.contains(key)) continue;  // a tab in another window, measured with that window
    const CanvasRect first = s.widget_rects.at(key);
    for (int i = 0; i < 300; ++i) h.frame();
    const CanvasRect later = s.widget_rects.at(key);
    EXPECT_NEAR(later.bottom - later.top, first.bottom - first.top, 0.5f) << r.id << " grew to " << later.bottom - later.top;
    EXPECT_NEAR(later.right - later.left, first.right - first.left, 0.5f) << r.id;
    EXPECT_LE(later.bottom, 1000.0f) << r.id << " runs off the screen";
    ASSERT_TRUE(run_menu_command(s, r.id, json::object())) << r.id;  // closes
    h.frame();
    ASSERT_TRUE(run_menu_command(s, r.id, json::object())) << r.id;  // and opens again
    for (int i = 0; i < 3; ++i) h.frame();
    const CanvasRect again = s.widget_rects.at(key);
    EXPECT_NEAR(again.bottom - again.top, first.bottom - first.top, 0.5f) << r.id;
  }
}

TEST(PanelWindows, WindowsFirstGoAgainstTheWorkspacesRightEdge) {
  const CanvasRect area{40, 60, 1240, 760};
  EXPECT_EQ(floating_window_origin(area, 316, 300), (std::array<float, 2>{924, 360}));
  // A narrow workspace keeps the window 8 points inside its left edge.
  EXPECT_EQ(floating_window_origin(CanvasRect{40, 60, 400, 700}, 1126, 40), (std::array<float, 2>{48, 100}));
  EXPECT_EQ(floating_window_origin(CanvasRect{std::nanf(""), 0, 500, 500}, 100, 40),
            (std::array<float, 2>{400, 40}));
}

TEST(FramedDialogs, EveryOpenDialogDrawsItsWindowWithABodyAndClose) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  const uint64_t about = push_dialog(s, DialogKind::About, json::object());
  const uint64_t command =
      push_dialog(s, DialogKind::Command, json{{"__command", "image.crop"}, {"__label", "Crop"}});
  const uint64_t error = push_dialog(s, DialogKind::Error, json{{"message", std::string(10000, 'e')}});
  h.frame();
  h.frame();
  for (uint64_t id : {about, command, error}) {
    const std::string base = "dialog." + std::to_string(id);
    ASSERT_TRUE(s.widget_rects.contains(base)) << base;
    const CanvasRect r = s.widget_rects.at(base);
    EXPECT_GT(r.right - r.left, 200) << base;
    // A long message scrolls inside the window instead of widening it or pushing Close off the screen.
    EXPECT_LT(r.right - r.left, 800) << base;
    EXPECT_LT(r.bottom, 1000) << base;
  }
  // Its one OK takes the dialog off the stack, and its window goes.
  ASSERT_TRUE(s.widget_rects.contains("dialog." + std::to_string(error) + ".ok"));
  EXPECT_FALSE(s.widget_rects.contains("dialog." + std::to_string(error) + ".cancel"));
  h.click(s.widget_rects.at("dialog." + std::to_string(error) + ".ok"));
  h.frame();
  EXPECT_TRUE(
      std::none_of(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& d) { return d.id == error; }));
  EXPECT_FALSE(s.widget_rects.contains("dialog." + std::to_string(error)));
  // Escape closes the topmost, once: the command dialog, not About under it.
  h.key(kKeyEscape);
  h.frame();
  EXPECT_TRUE(
      std::none_of(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& d) { return d.id == command; }));
  EXPECT_TRUE(
      std::any_of(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& d) { return d.id == about; }));
}

TEST(FramedDialogs, TheFrameRunsTheContentOnce) {
  testing::BareFrames f;
  int runs = 0;
  RectF frame;
  f.frame(0, 0, false, [&] {
    FrameStyle style;
    style.inner_margin = 10;
    style.outer_margin = 3;
    style.fill = Rgba8{20, 20, 20, 255};
    (void)framed(style, [&] {
      ++runs;
      ImGui::Dummy(ImVec2(100, 40));
    });
    frame = last_item_rect();
  });
  EXPECT_EQ(runs, 1);
  // The frame's whole extent: the content plus both margins on every side.
  EXPECT_FLOAT_EQ(frame.x1 - frame.x0, 100 + 2 * (10 + 3));
  EXPECT_FLOAT_EQ(frame.y1 - frame.y0, 40 + 2 * (10 + 3));
  Response busy;
  f.frame(0, 0, false, [&] { busy = busy_window_body(window_frame_style(theme_palette()), "Opening"); });
  EXPECT_GT(busy.rect.x1 - busy.rect.x0, 160);
  // Margins that are no number count as none.
  f.frame(0, 0, false, [&] {
    FrameStyle style;
    style.inner_margin = std::nanf("");
    style.outer_margin = -4;
    (void)framed(style, [] { ImGui::Dummy(ImVec2(50, 20)); });
    frame = last_item_rect();
  });
  EXPECT_FLOAT_EQ(frame.x1 - frame.x0, 50);
}

// The type panel rows: "show" sets, anything else toggles; the styles rows share one window whose tab
// they choose, the body's tab with it; "options" opens a style's Style Options whatever "show" says.
TEST(PanelWindows, TypePanelRowsShowHideAndChooseTheStylesTab) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  for (const char* id :
       {"type.panels.glyphs", "window.panel.glyphs", "type.panels.characterStyles",
        "type.panels.paragraphStyles", "window.panel.characterStyles", "window.panel.paragraphStyles"}) {
    EXPECT_TRUE(is_type_panel_item(id)) << id;
    EXPECT_TRUE(command_enabled(menu_state_of(s), id)) << id << " without a document";
  }
  for (const char* id :
       {"type.panels.character", "window.panel.glyph", "edit.checkSpelling", "type.panels.glyphsX"})
    EXPECT_FALSE(is_type_panel_item(id)) << id;
  EXPECT_TRUE(type_panel_command(s, "type.panels.character", json::object()).is_declined());

  const auto visible = [&](const char* id, json params) {
    const CommandAnswer a = run_menu_command(s, id, std::move(params));
    EXPECT_TRUE(a) << id;
    return a && a->is_object() ? a->value("visible", false) : false;
  };
  ExtraPanels& x = s.ui.extra;
  // Twice without parameters: shown, then hidden.
  EXPECT_TRUE(visible("type.panels.characterStyles", json::object()));
  EXPECT_TRUE(x.type_styles);
  EXPECT_FALSE(visible("type.panels.characterStyles", nullptr));
  EXPECT_FALSE(x.type_styles);
  // Character then paragraph: the window stays and changes tab, the body too.
  EXPECT_TRUE(visible("type.panels.characterStyles", json::object()));
  EXPECT_TRUE(visible("type.panels.paragraphStyles", json::object()));
  EXPECT_TRUE(x.type_styles);
  EXPECT_EQ(x.type_styles_tab, 1);
  EXPECT_EQ(s.styles_tab, 1u);
  EXPECT_EQ(menu_check_state(menu_state_of(s), "window.panel.paragraphStyles"), CheckState::On);
  EXPECT_EQ(menu_check_state(menu_state_of(s), "window.panel.characterStyles"), CheckState::Off);
  // Hiding the other tab's panel leaves the window open on this one.
  EXPECT_FALSE(visible("window.panel.characterStyles", json{{"show", false}}));
  EXPECT_TRUE(x.type_styles);
  EXPECT_EQ(x.type_styles_tab, 1);
  EXPECT_TRUE(visible("window.panel.paragraphStyles", json{{"show", true}}));
  EXPECT_TRUE(x.type_styles);
  EXPECT_FALSE(visible("window.panel.paragraphStyles", json{{"show", false}}));
  EXPECT_FALSE(x.type_styles);
  // "options" opens whatever "show" says; a negative or fractional one is no style and is ignored.
  EXPECT_TRUE(visible("type.panels.characterStyles", json{{"options", 3}, {"show", false}}));
  EXPECT_TRUE(x.type_styles);
  EXPECT_EQ(x.type_styles_tab, 0);
  ASSERT_TRUE(s.style_options);
  EXPECT_EQ(*s.style_options, (TextStyleRef{TextStyleKind::Character, 3}));
  for (const json& bad : {json(-1), json(2.5), json("4")}) {
    SCOPED_TRACE(bad.dump());
    x.type_styles = false;
    s.style_options.reset();
    EXPECT_FALSE(visible("type.panels.paragraphStyles", json{{"options", bad}, {"show", false}}));
    EXPECT_FALSE(x.type_styles);
    EXPECT_FALSE(s.style_options);
  }
  // Glyphs: shown stays shown, a toggle hides it.
  EXPECT_TRUE(visible("window.panel.glyphs", json{{"show", true}}));
  EXPECT_TRUE(visible("window.panel.glyphs", json{{"show", true}}));
  EXPECT_TRUE(x.glyphs);
  EXPECT_FALSE(visible("type.panels.glyphs", json{{"show", "yes"}}));
  EXPECT_FALSE(x.glyphs);
  // A tab chosen inside the window is the one the rows then mark.
  ASSERT_TRUE(visible("type.panels.characterStyles", json::object()));
  h.frame();
  s.styles_tab = 1;
  h.frame();
  EXPECT_EQ(menu_check_state(menu_state_of(s), "type.panels.paragraphStyles"), CheckState::On);
}

// "Load Device Fonts…" is always enabled, says what it does on the status line and answers null.
TEST(PanelWindows, LoadDeviceFontsSaysItLoadsTheFonts) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  EXPECT_TRUE(std::find(awaiting_command_ids().begin(), awaiting_command_ids().end(),
                        "type.loadDeviceFonts") == awaiting_command_ids().end());
  EXPECT_TRUE(command_enabled(menu_state_of(s), "type.loadDeviceFonts"));
  const CommandAnswer a = run_menu_command(s, "type.loadDeviceFonts", json::object());
  ASSERT_TRUE(a) << a.error();
  EXPECT_TRUE(a->is_null());
  EXPECT_EQ(s.ui.status_message, "Loading the fonts installed on this computer\u2026");
  EXPECT_FALSE(s.ui.status_error);
}

}  // namespace
}  // namespace qv::ui::panel_windows_test
