// The widgets in a toolkit context without a window: pointer input is fed frame by frame and the
// widgets' values and responses are checked; their geometry helpers on their own.
#include "ui/toolkit/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/headless_frames.hpp"
#include "ui/toolkit/note_box.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace qv::ui::widgets_test {
namespace {

using testing::BareFrames;

TEST(Widgets, ASlantedLabelLeansFromItsBaseline) {
  // The same glyphs as the upright label: the bottom edge stays, the top moves right by a fifth of the
  // height.
  BareFrames h;
  std::vector<ImVec2> upright, slanted;
  float height = 0;
  const auto glyphs = [](bool slant, std::vector<ImVec2>& out) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int first = dl->VtxBuffer.Size;
    const ElidedLabel label = elided_label_galley("Quick Mask", InterfaceFont::Proportional, 12, rgb(0xffffff), 200);
    if (slant) paint_slanted_label(label, 10, 10);
    else paint_elided_label(label, 10, 10);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) out.push_back(dl->VtxBuffer[i].pos);
    return label.height;
  };
  h.frame(-50, -50, false, [&] {
    height = glyphs(false, upright);
    glyphs(true, slanted);
  });
  ASSERT_FALSE(upright.empty());
  ASSERT_EQ(upright.size(), slanted.size());
  for (size_t i = 0; i < upright.size(); ++i) {
    EXPECT_FLOAT_EQ(slanted[i].y, upright[i].y);
    EXPECT_NEAR(slanted[i].x - upright[i].x, (10 + height - upright[i].y) * 0.2f, 1e-3f);
  }
}

// A list's rows noted by the part of them in view: in a 100-point list of 36-point rows the third is
// named by its top 28 points (a middle there is on the list, not on what lies under it), the rows under
// the list's foot and those scrolled above its top not at all.
TEST(Widgets, ListRowsAreNotedByThePartInView) {
  BareFrames h(ImVec2(300, 300));
  float list_top = 0;
  const auto rows = [&](float scroll) {
    return [&, scroll] {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
      if (ImGui::BeginChild("list", ImVec2(0, 100), false)) {
        ImGui::SetScrollY(scroll);
        list_top = ImGui::GetWindowPos().y;
        for (int i = 0; i < 6; ++i) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          ImGui::Dummy(ImVec2(200, 36));
          note_shown_rect("qv-row." + std::to_string(i), RectF{at.x, at.y, at.x + 200, at.y + 36});
        }
      }
      ImGui::EndChild();
      ImGui::PopStyleVar();
    };
  };
  // Twice: the child's scroll takes hold on the frame after it was asked for.
  for (int i = 0; i < 2; ++i) h.frame(-50, -50, false, rows(0));
  const RectF third = BareFrames::rect("qv-row.2");
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-row.0").y1 - BareFrames::rect("qv-row.0").y0, 36);
  EXPECT_FLOAT_EQ(third.y0, list_top + 72);
  EXPECT_FLOAT_EQ(third.y1, list_top + 100);
  EXPECT_TRUE(BareFrames::rect("qv-row.3") == RectF{}) << "wholly under the list's foot";
  for (int i = 0; i < 2; ++i) h.frame(-50, -50, false, rows(80));
  EXPECT_TRUE(BareFrames::rect("qv-row.1") == RectF{}) << "scrolled above the list's top";
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-row.2").y0, list_top);
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-row.2").y1, list_top + 28);
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-row.4").y1 - BareFrames::rect("qv-row.4").y0, 36);
}

// A refusal a filter window shows beside its fixed columns: the box takes the height the text wraps
// to, whole, and past its cap it keeps the cap and scrolls, never cutting the text at a fixed height.
TEST(Widgets, ANoteBoxGrowsToItsWrappedTextAndScrollsPastItsCap) {
  const std::string long_text(
      "The filter could not be applied: the layer it was opened on was removed while the window was open, "
      "so the strokes are kept here until you close the window or pick the layer again from the list.");
  struct Case {
    std::string text;
    float width, cap;
    bool capped;
    int min_lines, max_lines;
  };
  const Case cases[] = {
      {"Refused", 260, 400, false, 1, 1},
      {long_text, 260, 400, false, 4, 12},
      {long_text, 140, 400, false, 8, 30},
      {long_text, 260, 40, true, 0, 0},
  };
  BareFrames h(ImVec2(400, 600));
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " " + std::to_string(k.cap) + " " + k.text.substr(0, 12));
    ImVec2 size;
    float measured = 0, line = 0;
    h.frame(ImVec2(-50, -50), false, [&] {
      measured = note_box_height(k.text, k.width);
      line = note_box_height("Refused", k.width);
      note_box("##note", rgb(0xff5050), k.text, k.width, k.cap);
      size = ImGui::GetItemRectSize();
    });
    EXPECT_NEAR(size.x, k.width, 1.0f);
    if (k.capped) {
      EXPECT_GT(measured, k.cap);
      EXPECT_NEAR(size.y, k.cap, 1.0f);
    } else {
      EXPECT_NEAR(size.y, measured, 1.0f);  // the toolkit sizes a box in whole points
      EXPECT_GE(size.y, line * k.min_lines * 0.9f);
      EXPECT_LE(size.y, line * k.max_lines * 1.1f);
    }
  }
}

TEST(Widgets, SliderClampsToTheEndsAndIgnoresAnEmptyRange) {
  BareFrames h;
  float v = 50;
  Response r;
  auto slider = [&] { r = value_slider(v, ValueRange{0, 100}); };
  h.frame(ImVec2(-100, -100), false, slider);
  const float cy = (r.rect.y0 + r.rect.y1) / 2;
  h.frame(ImVec2(r.rect.x0 + 1, cy), false, slider);  // hover first, as a real pointer does
  h.frame(ImVec2(r.rect.x0 + 1, cy), true, slider);   // left of the track's start
  EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(r.changed);
  h.frame(ImVec2(r.rect.x1 + 300, cy + 80), true, slider);  // dragged far outside the widget
  EXPECT_EQ(v, 100.0f);
  h.frame(ImVec2(r.rect.x1 + 300, cy + 80), true, slider);
  EXPECT_FALSE(r.changed);  // no move, no change
  h.frame(ImVec2(r.rect.x1 + 300, cy + 80), false, slider);

  float e = 3;
  auto empty = [&] { r = value_slider(e, ValueRange{3, 3}); };
  h.frame(ImVec2(-100, -100), false, empty);
  h.frame(ImVec2((r.rect.x0 + r.rect.x1) / 2, cy), false, empty);
  h.frame(ImVec2((r.rect.x0 + r.rect.x1) / 2, cy), true, empty);
  EXPECT_EQ(e, 3.0f);
  EXPECT_FALSE(r.changed);
}

TEST(Widgets, CheckboxTogglesOncePerClickAndButtonsTakeTheirWidth) {
  BareFrames h;
  bool on = false;
  Response r, b;
  auto body = [&] {
    r = translated_checkbox(on, "Snap");
    b = secondary_button("", 84);
  };
  h.frame(ImVec2(-100, -100), false, body);
  const float x = r.rect.x0 + 5, y = (r.rect.y0 + r.rect.y1) / 2;
  h.frame(ImVec2(x, y), false, body);
  h.frame(ImVec2(x, y), true, body);
  h.frame(ImVec2(x, y), false, body);  // released over it: a click
  EXPECT_TRUE(on);
  EXPECT_TRUE(r.changed);
  h.frame(ImVec2(x, y), false, body);
  EXPECT_TRUE(on);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(b.rect.x1 - b.rect.x0, 84.0f);
  EXPECT_EQ(b.rect.y1 - b.rect.y0, 28.0f);  // the built-in palette is the rounded style
}

TEST(WidgetGeometry, SizesCheckerboardRampAndPopupPlacement) {
  EXPECT_EQ(button_size(0, 0, true), (std::array<float, 2>{28, 28}));
  EXPECT_EQ(button_size(40, 84, false), (std::array<float, 2>{84, 30}));
  EXPECT_EQ(button_size(100, NAN, true)[0], 128.0f);

  const auto dark = checkerboard_dark_cells({0, 0, 10, 10}, 4);
  ASSERT_EQ(dark.size(), 4u);  // 3 × 3 cells, the top-left light
  EXPECT_EQ(dark[0], (RectF{4, 0, 8, 4}));
  EXPECT_EQ(dark[3], (RectF{4, 8, 8, 10}));  // the last row is 2 high
  EXPECT_TRUE(checkerboard_dark_cells({0, 0, 10, 10}, NAN).empty());

  const auto ramp = hue_ramp_colors();
  ASSERT_EQ(ramp.size(), 13u);
  EXPECT_EQ(ramp.front(), ramp.back());
  EXPECT_EQ(ramp[0].r, 255);
  EXPECT_EQ(ramp[0].a, 255);

  EXPECT_EQ(anchored_popup_x(100, 0, 1000, 200), 100.0f);
  EXPECT_EQ(anchored_popup_x(900, 0, 1000, 200), 768.0f);  // 32 inside the right edge
  EXPECT_EQ(anchored_popup_x(900, 0, 1000, 2000), 0.0f);   // never past the left edge
  // Anchor 500..520 on a screen 0..1000: under it when it fits, over it from a bottom bar, else as
  // low as fits.
  EXPECT_EQ(anchored_popup_y(500, 520, 0, 1000, 300), 520.0f);
  EXPECT_EQ(anchored_popup_y(500, 520, 0, 1000, 480), 520.0f);  // touches the bottom exactly
  EXPECT_EQ(anchored_popup_y(900, 920, 0, 1000, 300), 600.0f);
  EXPECT_EQ(anchored_popup_y(500, 520, 0, 1000, 600), 400.0f);
  EXPECT_EQ(anchored_popup_y(500, 520, 0, 1000, 1200), 0.0f);

  EXPECT_EQ(scale_color({200, 100, 0, 255}, 0.5f), (Rgba8{100, 50, 0, 128}));
  EXPECT_EQ(scale_color({200, 200, 200, 200}, 2.0f), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(corner_radius_byte(6.4f), 6);
  EXPECT_EQ(corner_radius_byte(1e9f), 255);
}

}  // namespace
}  // namespace qv::ui::widgets_test

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"

namespace qv::ui::widgets_test {
namespace {

TEST(FileBrowser, ListsFoldersThenMatchingFilesAndEscapeCancels) {
  test::TempDir dir;
  for (const char* f : {"b.PNG", "a.png", "c.txt", ".hidden.png"}) std::ofstream(dir / f) << "x";
  std::filesystem::create_directory(dir.path / "Sub");
  std::filesystem::create_directory(dir.path / "art");
  const std::string png[] = {"png"};
  const std::vector<BrowserEntry> want = {{"art", true}, {"Sub", true}, {"a.png", false}, {"b.PNG", false}};
  EXPECT_EQ(list_folder(dir.path.string(), png), want);
  EXPECT_EQ(list_folder(dir.path.string(), {}).size(), 5u);
  EXPECT_TRUE(list_folder((dir.path / "missing").string(), {}).empty());

  FileBrowser save = open_file_browser(FileBrowser::Mode::Save, {{"PNG", {"png"}}, {"JPEG", {"jpg"}}}, "/out", "shot");
  EXPECT_EQ(browser_target(save, "shot"), "/out/shot.png");
  save.filter = 1;
  EXPECT_EQ(browser_target(save, "shot"), "/out/shot.jpg");
  EXPECT_EQ(browser_target(save, "shot.tif"), "/out/shot.tif");

  BareFrames h;
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 27;
  FileBrowser b = open_file_browser(FileBrowser::Mode::Open, {{"PNG", {"png"}}}, dir.path.string());
  h.frame(ImVec2(0, 0), false, [&] { draw_file_browser(b, {}); });
  h.frame(ImVec2(0, 0), false, [&] { draw_file_browser(b, {}); });
  EXPECT_TRUE(b.visible);
  ImGui::GetIO().KeysDown[27] = true;
  h.frame(ImVec2(0, 0), false, [&] { draw_file_browser(b, {}); });
  EXPECT_FALSE(b.visible);
  EXPECT_TRUE(b.cancelled);
  EXPECT_FALSE(b.chosen);
}

// The Save dialog by keys and clicks: Escape while the format list is open closes the list alone; a
// format picked there renames the file's extension; Enter saves under the name.
TEST(FileBrowser, EscapeInTheFormatListClosesOnlyItAndEnterConfirms) {
  test::TempDir dir;
  BareFrames h(ImVec2(200, 100), ImVec2(900, 700));
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 27;
  io.KeyMap[ImGuiKey_Enter] = 13;
  FileBrowser b = open_file_browser(FileBrowser::Mode::Save, {{"PNG", {"png"}}, {"JPEG", {"jpg"}}},
                                    dir.path.string(), "shot.png");
  const auto draw = [&] { draw_file_browser(b, {}); };
  const auto middle = [](const RectF& r) { return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); };
  const auto press = [&](int key) {
    io.KeysDown[key] = true;
    h.frame(ImVec2(1, 1), false, draw);
    io.KeysDown[key] = false;
    h.frame(ImVec2(1, 1), false, draw);
  };
  for (int i = 0; i < 3; ++i) h.frame(ImVec2(1, 1), false, draw);
  h.click(middle(BareFrames::rect("qv-file-browser-filter")), draw);
  h.frame(ImVec2(1, 1), false, draw);
  ASSERT_GT(BareFrames::rect("qv-choice.filter.1").x1, 0.0f) << "the list is open";
  press(27);
  EXPECT_TRUE(b.visible) << "Escape closed the dialog";
  EXPECT_FALSE(b.cancelled);
  EXPECT_EQ(BareFrames::rect("qv-choice.filter.1").x1, 0.0f) << "the list stayed open";

  h.click(middle(BareFrames::rect("qv-file-browser-filter")), draw);
  h.frame(ImVec2(1, 1), false, draw);
  h.click(middle(BareFrames::rect("qv-choice.filter.1")), draw);
  EXPECT_EQ(b.filter, 1u);
  EXPECT_EQ(b.name, "shot.jpg");
  press(13);
  ASSERT_TRUE(b.chosen);
  EXPECT_EQ(*b.chosen, (dir.path / "shot.jpg").string());
}

}  // namespace
}  // namespace qv::ui::widgets_test
