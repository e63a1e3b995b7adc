// The dock's tab strips drawn in a bare toolkit context (what they paint, what a click, a double click or
// the More panels menu does), the shortened label they use, the framed group header, and, in whole
// frames of the shell, the status bar's Fit group and the floating group's Dock button.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/jobs.hpp"
#include "i18n/i18n.hpp"
#include "support/ui_fixture.hpp"
#include "ui/dock/panels.hpp"
#include "ui/dock/tab_strip.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui::tab_strip_test {
namespace {

using testing::editor;

// One window at the top-left corner of a bare toolkit context; each frame runs `body` in it with the
// pointer where the test puts it.
struct Bare {
  ImGuiContext* ctx = create_headless_context(800, 600);
  ThemePalette palette = theme_palette();  // put back for the tests after
  ImVec2 pointer{-100, -100};
  bool down = false;
  ~Bare() {
    ImGui::DestroyContext(ctx);
    set_theme_palette(palette);
  }
  void frame(const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  // Hover, press and release at (x, y), a frame each, as a pointer does.
  void click(float x, float y, const std::function<void()>& body) {
    pointer = ImVec2(x, y);
    for (bool d : {false, true, false}) {
      down = d;
      frame(body);
    }
  }
  // Whether the last frame drew something of colour `c` in `r`: a vertex inside it (edges included) but
  // not on its left edge, where the fill of the tab before it ends.
  static bool painted(RectF r, Rgba8 c) {
    const ImU32 want = toolkit_colour(c);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
        if (v.col == want && v.pos.x >= r.x0 + 1 && v.pos.x <= r.x1 + 0.01f && v.pos.y >= r.y0 - 0.01f &&
            v.pos.y <= r.y1 + 0.01f)
          return true;
    return false;
  }
  // The tooltip shown this frame: its content width, nothing when none shows.
  static std::optional<float> tooltip_width() {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    if (!w || !w->Active) return std::nullopt;
    return w->ContentSize.x;
  }
  static int open_popups() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
};

float mid(float a, float b) { return (a + b) / 2; }

constexpr std::array<std::string_view, 3> kCaptions = {"Layers", "Channels", "Paths"};

// What the strips paint for their tabs: the active tab's fill and caption, a hovered tab's fill at the
// style's strength, the caption of a plain tab; a collapsed compact group highlights no tab.
TEST(DockTabStrip, EachStylePaintsTheActiveHoveredAndPlainTabsInItsPaletteColours) {
  struct Case {
    const char* name;
    bool framed;
    size_t theme;
    bool collapsed;
  };
  for (const Case& c : {Case{"compact", false, kThemePro, false}, Case{"compact collapsed", false, kThemePro, true},
                        Case{"framed", true, kThemeStudioLight, false}, Case{"framed classic", true, kThemeClassic, false}}) {
    SCOPED_TRACE(c.name);
    Bare b;
    apply_theme(c.theme);
    const ThemePalette p = theme_palette();
    uint64_t active = 0;
    TabStripOutput out;
    const auto body = [&] {
      out = c.framed ? framed_tab_strip("tabs", RectF{10, 10, 400, 34}, kCaptions, active)
                     : compact_tab_strip("tabs", RectF{10, 10, 400, 36}, 376, kCaptions, active, c.collapsed);
    };
    b.frame(body);
    ASSERT_EQ(out.tabs.size(), 3u);
    const RectF t0 = out.tabs[0].second, t1 = out.tabs[1].second, t2 = out.tabs[2].second;
    b.pointer = ImVec2(mid(t1.x0, t1.x1), mid(t1.y0, t1.y1));
    b.frame(body);
    const Rgba8 hover = scale_color(p.hover_fill, c.framed ? 0.6f : 0.4f);
    EXPECT_TRUE(Bare::painted(t1, hover));
    EXPECT_TRUE(Bare::painted(t1, p.text_secondary));  // the hovered tab's caption
    EXPECT_FALSE(Bare::painted(t2, hover));
    EXPECT_TRUE(Bare::painted(t2, c.framed ? p.text_secondary : p.text_faint));
    if (c.framed) {
      EXPECT_TRUE(Bare::painted(t0, p.hover_fill));  // the raised tile
      EXPECT_EQ(Bare::painted(t0, p.control_border), !p.bevel_style);
      EXPECT_TRUE(Bare::painted(t0, p.text));
    } else {
      EXPECT_EQ(Bare::painted(t0, p.handle_fill), !c.collapsed);
      EXPECT_EQ(Bare::painted(t0, p.text), !c.collapsed);
    }
    // Over a collapsed group's first tab the pointer gets the hover fill, as over any other tab.
    if (c.collapsed) {
      b.pointer = ImVec2(mid(t0.x0, t0.x1), mid(t0.y0, t0.y1));
      b.frame(body);
      EXPECT_TRUE(Bare::painted(t0, hover));
    }
  }
}

// A click chooses a tab also in a collapsed group (highlighted from the next frame on); the second
// press of a double click reports it; a table without tabs draws nothing.
TEST(DockTabStrip, ClicksChooseTabsAndADoubleClickIsReported) {
  Bare b;
  uint64_t active = 0;
  TabStripOutput out;
  bool double_clicked = false;
  const auto body = [&] {
    out = compact_tab_strip("tabs", RectF{10, 10, 400, 36}, 376, kCaptions, active, true);
    double_clicked = double_clicked || out.double_clicked;
  };
  b.frame(body);
  const RectF t2 = out.tabs[2].second;
  b.click(mid(t2.x0, t2.x1), 20, body);
  EXPECT_EQ(active, 2u);
  EXPECT_FALSE(double_clicked);
  for (bool d : {true, false}) {
    b.down = d;
    b.frame(body);
  }
  EXPECT_TRUE(double_clicked);
  EXPECT_EQ(active, 2u);

  uint64_t none = 7;
  b.frame([&] { out = framed_tab_strip("tabs", RectF{10, 10, 400, 34}, {}, none); });
  EXPECT_TRUE(out.tabs.empty());
  EXPECT_FALSE(out.more_button);
  EXPECT_EQ(none, 7u);
}

// The tab widths follow the translated captions in the style's font, in the frame the language changes.
TEST(DockTabStrip, CaptionsAreMeasuredTranslatedInTheStylesFont) {
  Bare b;
  uint64_t active = 0;
  TabStripOutput compact, framed;
  const auto body = [&] {
    compact = compact_tab_strip("c", RectF{0, 0, 500, 26}, 500, kCaptions, active, false);
    framed = framed_tab_strip("f", RectF{0, 40, 500, 64}, kCaptions, active);
  };
  for (std::string_view code : {"en", "es"}) {
    SCOPED_TRACE(std::string(code));
    i18n::set_language(code == "en" ? i18n::english() : *i18n::language_from_code(code));
    b.frame(body);
    for (size_t t = 0; t < kCaptions.size(); ++t) {
      const std::string label(i18n::tr(kCaptions[t]));
      const RectF c = compact.tabs[t].second, f = framed.tabs[t].second;
      EXPECT_NEAR(c.x1 - c.x0, sized_text_width(InterfaceFont::Proportional, 11.5f, label) + 22, 1e-3) << label;
      EXPECT_NEAR(f.x1 - f.x0, sized_text_width(InterfaceFont::Medium, 12.5f, label) + 20, 1e-3) << label;
    }
  }
  i18n::set_language(i18n::english());
}

// A squeezed tab whose caption had to be cut shows the whole caption as its tooltip; one that fits
// shows none.
TEST(DockTabStrip, OnlyAShortenedCaptionHasATooltip) {
  Bare b;
  const std::array<std::string_view, 2> captions = {"Info", "A caption far too long for its tab"};
  uint64_t active = 0;
  TabStripOutput out;
  float full = 0;  // the long caption's width in the tooltip's font
  const auto body = [&] {
    out = compact_tab_strip("tabs", RectF{10, 10, 130, 36}, 130, captions, active, false);
    full = ImGui::CalcTextSize(std::string(captions[1]).c_str()).x;
  };
  b.frame(body);
  ASSERT_EQ(out.tabs.size(), 2u);
  ASSERT_FALSE(out.more_button);
  const RectF t0 = out.tabs[0].second, t1 = out.tabs[1].second;
  b.pointer = ImVec2(mid(t1.x0, t1.x1), 20);
  // The toolkit shows a tooltip only after the pointer has rested.
  for (int i = 0; i < 3; ++i) b.frame(body);
  const std::optional<float> shown = Bare::tooltip_width();
  ASSERT_TRUE(shown);
  EXPECT_NEAR(*shown, full, 1.0f);
  b.pointer = ImVec2(mid(t0.x0, t0.x1), 20);
  for (int i = 0; i < 3; ++i) b.frame(body);
  EXPECT_FALSE(Bare::tooltip_width());
}

// The More panels button follows the last shown tab; a click opens its menu with the overflowing tabs,
// another click on it closes the menu again, and choosing a row makes that tab active and closes it.
TEST(DockTabStrip, TheMorePanelsButtonTogglesItsMenu) {
  Bare b;
  uint64_t active = 0;
  TabStripOutput out;
  const auto body = [&] { out = framed_tab_strip("tabs", RectF{10, 10, 110, 34}, kCaptions, active); };
  b.frame(body);
  ASSERT_TRUE(out.more_button);
  const RectF more = *out.more_button;
  EXPECT_FLOAT_EQ(more.x0, out.tabs.back().second.x1);
  EXPECT_FLOAT_EQ(more.x1 - more.x0, 18);
  EXPECT_TRUE(out.menu_entries.empty());
  b.click(mid(more.x0, more.x1), 20, body);
  b.frame(body);
  ASSERT_EQ(Bare::open_popups(), 1);
  // The menu hangs from the button: its left edge under the button's, its rows below it.
  const ImGuiWindow* menu = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  EXPECT_NEAR(menu->Pos.x, more.x0, 1.0f);  // the toolkit puts windows on whole points
  EXPECT_NEAR(menu->Pos.y, more.y1, 1.0f);
  std::vector<uint64_t> rows;
  for (const auto& [tab, r] : out.menu_entries) rows.push_back(tab);
  std::vector<uint64_t> hidden;
  for (uint64_t t = 0; t < kCaptions.size(); ++t)
    if (std::none_of(out.tabs.begin(), out.tabs.end(), [&](const auto& s) { return s.first == t; })) hidden.push_back(t);
  EXPECT_EQ(rows, hidden);
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(out.menu_entries[0].second.x1 - out.menu_entries[0].second.x0, 140);

  b.click(mid(more.x0, more.x1), 20, body);
  b.frame(body);
  EXPECT_EQ(Bare::open_popups(), 0);

  b.click(mid(more.x0, more.x1), 20, body);
  b.frame(body);
  ASSERT_EQ(Bare::open_popups(), 1);
  const auto [tab, row] = out.menu_entries.back();
  b.click(mid(row.x0, row.x1), mid(row.y0, row.y1), body);
  EXPECT_EQ(active, tab);
  b.frame(body);
  EXPECT_EQ(Bare::open_popups(), 0);
  // The chosen tab is in the row from now on.
  EXPECT_TRUE(std::any_of(out.tabs.begin(), out.tabs.end(), [&](const auto& s) { return s.first == tab; }));
}

// Cut at whole characters with the ellipsis, never wider than the limit (at least 1 point).
TEST(ElidedLabel, TextsWiderThanTheLimitAreCutWithAnEllipsis) {
  Bare b;
  b.frame([] {});
  const auto width = [](std::string_view t) { return sized_text_width(InterfaceFont::Proportional, 12, t); };
  struct Case {
    std::string_view text;
    float limit;
    bool elided;
  };
  const std::string_view cyrillic = "Другие панели";
  for (const Case& c : {Case{"Layers", 500, false}, Case{"Layers", width("Layers"), false},
                        Case{"Layers", width("Layers") - 1, true}, Case{cyrillic, width(cyrillic) / 2, true},
                        Case{"Layers", -5, true}, Case{"Layers", NAN, true}}) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.limit));
    const ElidedLabel l = elided_label_galley(c.text, InterfaceFont::Proportional, 12, rgb(0xffffff), c.limit);
    EXPECT_EQ(l.elided, c.elided);
    EXPECT_FLOAT_EQ(l.width, width(l.text));
    if (!c.elided) {
      EXPECT_EQ(l.text, c.text);
      continue;
    }
    ASSERT_TRUE(l.text.ends_with("\u2026"));
    const std::string_view kept = std::string_view(l.text).substr(0, l.text.size() - 3);
    EXPECT_TRUE(c.text.starts_with(kept));
    // Not inside a character: the next byte of the original starts one.
    EXPECT_NE(static_cast<unsigned char>(c.text[kept.size()]) & 0xC0, 0x80);
    if (!kept.empty()) {
      const float limit = std::isnan(c.limit) ? 1.0f : std::max(c.limit, 1.0f);
      EXPECT_LE(l.width, limit);
    }
  }
  // With room for half the Cyrillic text, something of it is kept.
  EXPECT_GT(elided_label_galley(cyrillic, InterfaceFont::Proportional, 12, {}, width(cyrillic) / 2).text.size(), 3u);
}

// The framed header: a tab chosen in this frame has its body drawn below the row in the same frame, a
// press on the row beside the tabs goes to the drag area, and a collapsed group draws no body.
TEST(FramedGroupHeader, ABodyFollowsTheTabChosenInTheSameFrame) {
  Bare b;
  uint64_t active = 0;
  bool collapsed = false;
  std::vector<uint64_t> bodies;
  FramedHeaderOutput out;
  float body_top = 0;
  const auto body = [&] {
    bodies.clear();
    FramedGroup g{"layers", kCaptions, active, collapsed, [&](uint64_t tab) {
                    bodies.push_back(tab);
                    body_top = ImGui::GetCursorScreenPos().y;
                  }};
    out = framed_group_header(g);
  };
  b.frame(body);
  EXPECT_EQ(bodies, std::vector<uint64_t>{0});
  ASSERT_EQ(out.strip.tabs.size(), 3u);
  const RectF row = out.strip.tabs[0].second;
  EXPECT_FLOAT_EQ(row.y1 - row.y0, 24);
  EXPECT_GE(body_top, row.y1 + 6);
  // The options button takes the row's last 22 points; the tabs end 26 points before the right edge.
  EXPECT_FLOAT_EQ(out.options.rect.x1 - out.options.rect.x0, 22);
  EXPECT_FLOAT_EQ(out.options.rect.y0, row.y0 + 1);
  const RectF t1 = out.strip.tabs[1].second;
  b.pointer = ImVec2(mid(t1.x0, t1.x1), mid(t1.y0, t1.y1));
  b.down = false;
  b.frame(body);
  b.down = true;
  b.frame(body);
  b.down = false;
  b.frame(body);  // the click completes in this frame
  EXPECT_EQ(active, 1u);
  EXPECT_EQ(bodies, std::vector<uint64_t>{1});

  // Beside the tabs, the press goes to the drag area.
  const float beside = out.strip.tabs.back().second.x1 + 10;
  ASSERT_LT(beside, out.options.rect.x0);
  b.pointer = ImVec2(beside, row.y0 + 5);
  b.down = false;
  b.frame(body);
  b.down = true;
  b.frame(body);
  EXPECT_TRUE(out.drag_area.clicked);
  b.down = false;
  b.frame(body);
  EXPECT_TRUE(out.drag_area.changed);

  collapsed = true;
  b.frame(body);
  EXPECT_TRUE(bodies.empty());
}

// ---------------------------------------------------------------- whole frames of the shell

// A job that runs until the test lets it go: its result channel stays open while `sender` lives.
struct HeldJob {
  engine::JobSender sender;
  uint64_t id;
};
HeldJob hold_job(AppState& s, std::string label) {
  auto [sender, receiver] = engine::make_job_channel();
  engine::Job job;
  job.id = s.engine.jobs.next_job_id.take();
  job.command = "test.hold";
  job.label = std::move(label);
  job.receiver = std::move(receiver);
  job.progress = std::make_shared<engine::JobProgress>();
  engine::report_job_progress(*job.progress, 0.25f, "");
  job.changes_document = false;
  const uint64_t id = job.id;
  engine::queue_job(s.engine, std::move(job));
  return {std::move(sender), id};
}

std::optional<CanvasRect> rect_of(const AppState& s, const std::string& id) {
  const auto it = s.widget_rects.find(id);
  if (it == s.widget_rects.end()) return std::nullopt;
  return it->second;
}

// With no document the status bar has no Fit button but shows a running job; with one, Fit stands at
// the right end and the job's progress left of it; a click on the job's cancel button stops it.
TEST(StatusFitGroup, FitNeedsADocumentAndRunningJobsStandLeftOfIt) {
  testing::HeadlessFrames h(editor());
  AppState& s = *h.state;
  HeldJob job = hold_job(s, "Import Brushes");
  h.frame();
  const std::string cancel = "qv-status-job-cancel." + std::to_string(job.id);
  EXPECT_FALSE(rect_of(s, "qv-status-fit"));
  ASSERT_TRUE(rect_of(s, cancel));
  ASSERT_TRUE(rect_of(s, "qv-status-job." + std::to_string(job.id)));
  // Without Fit the job still keeps its 6 points from the bar's right end (8 in).
  const float width = ImGui::GetIO().DisplaySize.x;
  EXPECT_FLOAT_EQ(rect_of(s, cancel)->right, width - 8 - 6);

  ASSERT_TRUE(run_ui_command(s, "file.new", {{"width", 64}, {"height", 32}})) << s.ui.status_message;
  h.frame();
  const std::optional<CanvasRect> fit = rect_of(s, "qv-status-fit");
  ASSERT_TRUE(fit);
  EXPECT_FLOAT_EQ(fit->right, width - 8);
  EXPECT_FLOAT_EQ(rect_of(s, cancel)->right, fit->left - 6);
  const CanvasRect bar = *rect_of(s, "qv-status-job." + std::to_string(job.id));
  EXPECT_LT(bar.right, rect_of(s, cancel)->left);

  h.click(*rect_of(s, cancel));
  EXPECT_TRUE(s.engine.jobs.running_jobs.empty());
  h.frame();
  EXPECT_FALSE(rect_of(s, cancel));
  EXPECT_TRUE(rect_of(s, "qv-status-fit"));
}

// After zooming, Fit brings the fitted view back on the next frame without touching the document.
TEST(StatusFitGroup, FitRestoresTheFittedViewWithoutAnUndoStep) {
  testing::HeadlessFrames h(editor());
  AppState& s = *h.state;
  ASSERT_TRUE(run_ui_command(s, "file.new", {{"width", 64}, {"height", 32}})) << s.ui.status_message;
  h.frame();
  h.frame();
  ASSERT_EQ(s.views.size(), 1u);
  const float fitted = s.views[0].zoom;
  const uint64_t revision = s.engine.slots[0].revision;
  const size_t commands = s.engine.command_log.size();
  s.views[0].zoom = fitted * 3;
  h.frame();
  ASSERT_FLOAT_EQ(s.views[0].zoom, fitted * 3);
  h.click(*rect_of(s, "qv-status-fit"));
  h.frame();
  EXPECT_FLOAT_EQ(s.views[0].zoom, fitted);
  EXPECT_EQ(s.engine.slots[0].revision, revision);
  EXPECT_EQ(s.engine.command_log.size(), commands);
}

// "Dock" returns a floating group to the right dock by the end of the frame, its active tab kept.
TEST(FloatingDockButton, DockReturnsTheGroupWithItsTab) {
  testing::HeadlessFrames h(editor());
  AppState& s = *h.state;
  s.ui.dock_layout.floating[DockGroup::Layers] = {300.0f, 60.0f};
  s.ui.dock_tabs.layers = 2;
  h.frame();
  h.frame();
  const auto docked = [&] {
    for (const auto& [g, r] : s.dock_frame.groups)
      if (g == DockGroup::Layers) return true;
    return false;
  };
  EXPECT_FALSE(docked());
  const std::optional<CanvasRect> dock = rect_of(s, "qv-dock-float.layers");
  ASSERT_TRUE(dock);
  h.click(*dock);
  EXPECT_FALSE(s.ui.dock_layout.floating.contains(DockGroup::Layers));
  h.frame();
  EXPECT_TRUE(docked());
  EXPECT_FALSE(rect_of(s, "qv-dock-float.layers"));
  EXPECT_EQ(s.ui.dock_tabs.layers, 2u);
}

}  // namespace
}  // namespace qv::ui::tab_strip_test
