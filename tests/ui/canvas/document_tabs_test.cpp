// The document tab strip of the framed themes: its texts and how tabs share a narrow row as plain
// functions, then the strip drawn in a toolkit context without a renderer, with the pointer fed frame
// by frame, its requests read back and its fills found in the frame's draw data.
#include "ui/canvas/view/document_tabs.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <memory>
#include <optional>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui::document_tabs_test {
namespace {

using raster::ColorMode;
using raster::SampleType;

std::unique_ptr<AppState> editor(size_t documents) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  for (size_t i = 0; i < documents; ++i)
    engine::add_document(
        s->engine, doc::new_document("doc" + std::to_string(i), 32, 32, ColorMode::Rgb, SampleType::U8));
  return s;
}

engine::DocumentSlot slot_of(ColorMode mode, SampleType depth, bool unsaved) {
  engine::DocumentSlot slot;
  slot.document = std::make_shared<const doc::Document>(doc::new_document("scan", 8, 8, mode, depth));
  if (unsaved) ++slot.revision;
  return slot;
}

TEST(DocumentTabText, NameWithTheUnsavedMarkAndModeOverDepth) {
  struct Case {
    ColorMode mode;
    SampleType depth;
    bool unsaved;
    const char* title;
    const char* subtitle;
  };
  for (const Case& c : {Case{ColorMode::Rgb, SampleType::U8, false, "scan", "RGB/8"},
                        Case{ColorMode::Lab, SampleType::U16, true, "scan *", "Lab/16"},
                        Case{ColorMode::Rgb, SampleType::F32, false, "scan", "RGB/32"},
                        Case{ColorMode::Grayscale, SampleType::U8, true, "scan *", "Gray/8"},
                        Case{ColorMode::Multichannel, SampleType::U16, false, "scan", "Multichannel/16"},
                        Case{ColorMode::Duotone, SampleType::U8, false, "scan", "Duotone/8"}}) {
    const DocumentTabText t = document_tab_text(slot_of(c.mode, c.depth, c.unsaved));
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.subtitle, c.subtitle);
  }
  // The tab goes by the file the document was saved to, as the window title does.
  engine::DocumentSlot saved = slot_of(ColorMode::Rgb, SampleType::U8, false);
  saved.path = "/tmp/out/poster.qvdoc";
  EXPECT_EQ(document_tab_text(saved).title, "poster.qvdoc");
}

TEST(DocumentTabText, PercentIsRoundedAndNotLimited) {
  struct Case {
    float progress;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "0%"}, Case{0.374f, "37%"}, Case{0.375f, "38%"}, Case{0.996f, "100%"}, Case{1, "100%"},
        Case{1.5f, "150%"}, Case{NAN, "0%"}, Case{INFINITY, "0%"}, Case{-0.002f, "0%"}})
    EXPECT_EQ(opening_tab_percent(c.progress), c.text) << c.progress;
}

TEST(DocumentTabFit, TabsThatDoNotFitGoToTheMenuButTheCurrentOneStays) {
  struct Case {
    const char* name;
    std::vector<float> widths;
    std::optional<size_t> keep;
    float available;
    DocumentTabFit fit;
  };
  using V = std::vector<size_t>;
  DocumentTabFit kept;  // one through every case, as the strip keeps its own: nothing of a case before stays
  for (const Case& c : {
           Case{"all fit, gaps counted", {100, 100}, 0, 204, {V{0, 1}, V{}}},
           Case{"a point short: the menu takes its room", {100, 100}, 0, 203, {V{0}, V{1}}},
           Case{"the current tab late in the row", {100, 100, 100, 100}, 3, 300, {V{0, 3}, V{1, 2}}},
           Case{"order is kept: a narrow tab after a wide one waits",
                {100, 200, 10},
                std::nullopt,
                300,
                {V{0}, V{1, 2}}},
           Case{"a current tab wider than the row", {500, 50}, 0, 300, {V{0}, V{1}}},
           Case{"a current index past the end counts as none", {200, 200}, 7, 300, {V{0}, V{1}}},
           Case{"no room at all", {50}, std::nullopt, -10, {V{}, V{0}}},
           Case{"no tabs", {}, std::nullopt, 100, {V{}, V{}}},
       })
  {
    EXPECT_EQ(fit_document_tabs(c.widths, c.keep, c.available, 4, 24), c.fit) << c.name;
    fit_document_tabs(c.widths, c.keep, c.available, 4, 24, kept);
    EXPECT_EQ(kept, c.fit) << c.name << " (into a kept fit)";
  }
}

// ---------------------------------------------------------------- drawn

// Colours no two roles share, so a fill found in the draw data names its role.
ThemePalette test_palette() {
  ThemePalette p;
  p.panel = {10, 20, 30, 255};
  p.separator = {11, 21, 31, 255};
  p.control_fill = {200, 100, 50, 255};
  p.border = {3, 4, 240, 255};
  p.accent = {1, 250, 2, 255};
  p.text = {255, 255, 254, 255};
  p.text_secondary = {150, 150, 151, 255};
  p.text_faint = {90, 90, 91, 255};
  p.corner_radius = 6;
  return p;
}

struct Strip {
  std::unique_ptr<AppState> state;
  ImGuiContext* ctx;
  float width;
  std::optional<size_t> active = 0;
  std::optional<uint64_t> selected_job;
  std::vector<OpeningEntry> opening;
  ThemePalette palette = test_palette();

  explicit Strip(std::unique_ptr<AppState> s, float w = 1200)
      : state(std::move(s)), ctx(create_headless_context(1400, 300)), width(w) {
    // Fills without their soft edge: a fill's vertices then lie exactly on its rectangle.
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
    frame();
  }
  ~Strip() {
    state.reset();
    ImGui::DestroyContext(ctx);
  }
  Strip(const Strip&) = delete;
  Strip& operator=(const Strip&) = delete;

  TabStripOutcome frame(std::optional<ImVec2> pointer = std::nullopt, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer.value_or(ImVec2(-100, -100));
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 40));
    TabStripOutcome out;
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
    state->widget_rects.clear();
    document_tab_strip(*state, active, selected_job, opening, palette, out);
    ImGui::End();
    ImGui::Render();
    return out;
  }
  CanvasRect rect(const std::string& name) const {
    const auto it = state->widget_rects.find(std::string(kDocumentTabRectPrefix) + name);
    EXPECT_NE(it, state->widget_rects.end()) << name;
    return it == state->widget_rects.end() ? CanvasRect{} : it->second;
  }
  bool has(const std::string& name) const {
    return state->widget_rects.contains(std::string(kDocumentTabRectPrefix) + name);
  }
  // Hover, press and release at a point, as a pointer does; what the release frame asked for.
  TabStripOutcome click(ImVec2 at) {
    frame(at);
    frame(at, true);
    return frame(at);
  }
  TabStripOutcome click(const CanvasRect& r) {
    return click(ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
};

// The box around every vertex of the last frame painted in `colour` near `tab` (2 points round it, so a
// fill that spills past the tab shows, and no more than half the gap between tabs); none when there is none.
std::optional<CanvasRect> painted(Rgba8 colour, const CanvasRect& tab) {
  const ImU32 col = toolkit_colour(colour);
  std::optional<CanvasRect> box;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      if (v.col != col || v.pos.x < tab.left - 2 || v.pos.x > tab.right + 2 || v.pos.y < tab.top - 2 ||
          v.pos.y > tab.bottom + 2)
        continue;
      if (!box) box = CanvasRect{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
      box->left = std::min(box->left, v.pos.x);
      box->top = std::min(box->top, v.pos.y);
      box->right = std::max(box->right, v.pos.x);
      box->bottom = std::max(box->bottom, v.pos.y);
    }
  return box;
}

void expect_rect(const std::optional<CanvasRect>& got, const CanvasRect& want, const char* what,
                 float tolerance = 0.01f) {
  ASSERT_TRUE(got) << what << ": nothing painted";
  EXPECT_NEAR(got->left, want.left, tolerance) << what;
  EXPECT_NEAR(got->top, want.top, tolerance) << what;
  EXPECT_NEAR(got->right, want.right, tolerance) << what;
  EXPECT_NEAR(got->bottom, want.bottom, tolerance) << what;
}

float tab_width(std::string_view title, std::string_view subtitle) {
  return sized_text_width(InterfaceFont::Medium, 12.5f, title) +
         sized_text_width(InterfaceFont::Proportional, 10.5f, subtitle) + 44;
}

TEST(DocumentTabStrip, TabsTakeTheirTextsWidthAndTheCurrentOneIsFilled) {
  auto s = editor(3);
  ++s->engine.slots[1].revision;  // unsaved changes
  Strip h(std::move(s));
  const CanvasRect t0 = h.rect("0"), t1 = h.rect("1"), t2 = h.rect("2");
  EXPECT_NEAR(t0.right - t0.left, tab_width("doc0", "RGB/8"), 0.01f);
  EXPECT_NEAR(t1.right - t1.left, tab_width("doc1 *", "RGB/8"), 0.01f);
  EXPECT_NEAR(t1.left - t0.right, 4.0f, 0.01f);
  EXPECT_NEAR(t2.left - t1.right, 4.0f, 0.01f);
  EXPECT_NEAR(t0.bottom - t0.top, 26.0f, 0.01f);
  // The close cross: 16 points square, its centre 12 points in from the tab's right edge.
  const float mid = (t1.top + t1.bottom) / 2;
  expect_rect(h.rect("x-1"), {t1.right - 20, mid - 8, t1.right - 4, mid + 8}, "the cross");
  EXPECT_FALSE(h.has("more"));

  h.frame();
  expect_rect(painted(h.palette.panel, t0), t0, "the current tab's fill");
  // A 1-point stroke along a path half a point in: it covers the tab's outermost points and no more.
  // The stroke's corners stand a few hundredths of a point out where the arcs turn.
  expect_rect(painted(h.palette.separator, t0), t0, "its outline, inside the edge", 0.05f);
  EXPECT_FALSE(painted(h.palette.panel, t1)) << "an inactive tab is filled";
  EXPECT_FALSE(painted(scale_color(h.palette.control_fill, 0.5f), t1))
      << "hover fill with no pointer over it";

  // The pointer over an inactive tab: the control fill at half strength; over its cross too.
  const ImVec2 over(t2.left + 6, (t2.top + t2.bottom) / 2);
  h.frame(over);
  expect_rect(painted(scale_color(h.palette.control_fill, 0.5f), t2), t2, "hover fill");
  const CanvasRect x2 = h.rect("x-2");
  h.frame(ImVec2((x2.left + x2.right) / 2, (x2.top + x2.bottom) / 2));
  h.frame(ImVec2((x2.left + x2.right) / 2, (x2.top + x2.bottom) / 2));
  expect_rect(painted(scale_color(h.palette.control_fill, 0.5f), t2), t2, "hover fill under the cross");
  expect_rect(painted(h.palette.control_fill, t2), x2, "the hovered cross's fill");

  // Saved: the mark is gone from the next frame.
  h.state->engine.slots[1].saved_revision = h.state->engine.slots[1].revision;
  h.frame();
  EXPECT_NEAR(h.rect("1").right - h.rect("1").left, tab_width("doc1", "RGB/8"), 0.01f);
}

TEST(DocumentTabStrip, ClicksActivateOrCloseButNeverBoth) {
  Strip h(editor(3));
  TabStripOutcome o = h.click(h.rect("2"));
  EXPECT_EQ(o.activate, 2u);
  EXPECT_FALSE(o.close);
  o = h.click(h.rect("x-1"));
  EXPECT_EQ(o.close, 1u);
  EXPECT_FALSE(o.activate) << "the cross's click also activated its tab";
  // The cross of the current tab as well, and a press that leaves the tab before release is no click.
  o = h.click(h.rect("x-0"));
  EXPECT_EQ(o.close, 0u);
  EXPECT_FALSE(o.activate);
  const CanvasRect t1 = h.rect("1");
  h.frame(ImVec2(t1.left + 5, t1.top + 5));
  h.frame(ImVec2(t1.left + 5, t1.top + 5), true);
  h.frame(ImVec2(t1.left + 5, 200), true);
  o = h.frame(ImVec2(t1.left + 5, 200));
  EXPECT_FALSE(o.activate);
  EXPECT_FALSE(o.close);
}

TEST(DocumentTabStrip, OpensShowTheirProgressAndASelectedOneOutranksTheActiveDocument) {
  Strip h(editor(1));
  h.opening = {{"scan.tif", 7, 0.0f}, {"big.psb", 9, 1.5f}, {"half.png", 11, 0.25f}};
  h.selected_job = 9;
  h.frame();
  h.frame();
  const CanvasRect doc = h.rect("0"), waiting = h.rect("job-7"), over = h.rect("job-9"),
                   half = h.rect("job-11");
  EXPECT_FALSE(painted(h.palette.panel, doc))
      << "the active document's tab is drawn current under a selected open";
  expect_rect(painted(h.palette.panel, over), over, "the selected open's fill");
  EXPECT_NEAR(waiting.right - waiting.left, tab_width("scan.tif", "0%"), 0.01f);
  EXPECT_NEAR(over.right - over.left, tab_width("big.psb", "150%"), 0.01f);

  // The track along each open's bottom edge; the bar over it as long as the progress, never past it.
  for (const CanvasRect& r : {waiting, over, half})
    expect_rect(painted(h.palette.border, r), {r.left + 4, r.bottom - 3, r.right - 4, r.bottom - 1},
                "the track");
  EXPECT_FALSE(painted(h.palette.accent, waiting)) << "a job not yet running shows progress";
  expect_rect(painted(h.palette.accent, over),
              {over.left + 4, over.bottom - 3, over.right - 4, over.bottom - 1}, "a full bar");
  const float track = half.right - half.left - 8;
  expect_rect(painted(h.palette.accent, half),
              {half.left + 4, half.bottom - 3, half.left + 4 + track * 0.25f, half.bottom - 1},
              "a quarter bar");
  EXPECT_FALSE(painted(h.palette.border, doc)) << "a document's tab has no track";

  TabStripOutcome o = h.click(waiting);
  EXPECT_EQ(o.show_job, 7u);
  EXPECT_FALSE(o.cancel_job);
  const CanvasRect cross = h.rect("jobx-7");
  o = h.click(cross);
  EXPECT_EQ(o.cancel_job, 7u);
  EXPECT_FALSE(o.show_job);
  // Hovering the cancel cross explains it; a document's cross says nothing.
  const auto tooltip_shown = [] {
    const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w && w->Active;
  };
  EXPECT_TRUE(tooltip_shown());
  const CanvasRect doc_cross = h.rect("x-0");
  h.frame(ImVec2((doc_cross.left + doc_cross.right) / 2, (doc_cross.top + doc_cross.bottom) / 2));
  h.frame(ImVec2((doc_cross.left + doc_cross.right) / 2, (doc_cross.top + doc_cross.bottom) / 2));
  EXPECT_FALSE(tooltip_shown());
}

TEST(DocumentTabStrip, TabsPastTheRowAreReachedThroughItsMenu) {
  Strip h(editor(8), 360);
  h.active = 6;
  h.frame();
  ASSERT_TRUE(h.has("more"));
  EXPECT_TRUE(h.has("0"));
  EXPECT_TRUE(h.has("6")) << "the active tab left the row";
  std::vector<size_t> hidden;
  for (size_t i = 0; i < 8; ++i)
    if (!h.has(std::to_string(i))) hidden.push_back(i);
  ASSERT_FALSE(hidden.empty());
  EXPECT_LE(h.rect("more").right, 360.0f - 8 + 0.01f);  // inside the window's padding

  const CanvasRect more = h.rect("more");
  TabStripOutcome o = h.click(more);
  EXPECT_FALSE(o.activate);
  const ImGuiContext& g = *GImGui;
  ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the menu did not open";
  // Measured in its first frame, the menu stands under its button from the next.
  h.frame();
  h.frame();
  const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
  ASSERT_TRUE(menu);
  // (The toolkit puts windows on whole points.)
  EXPECT_NEAR(menu->Pos.y, more.bottom, 1.0f);
  EXPECT_NEAR(menu->Pos.x, more.left, 1.0f);
  // The menu's rows are the hidden tabs in order: the first row chooses the first hidden tab.
  const ImVec2 first_row(menu->DC.CursorStartPos.x + 10,
                         menu->DC.CursorStartPos.y + ImGui::GetTextLineHeight() / 2);
  o = h.click(first_row);
  EXPECT_EQ(o.activate, hidden.front());
  h.frame();
  EXPECT_EQ(g.OpenPopupStack.Size, 0) << "the menu stayed open after its choice";
}

}  // namespace
}  // namespace qv::ui::document_tabs_test
