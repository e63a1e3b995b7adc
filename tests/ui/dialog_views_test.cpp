// The dialog bodies and the home screen drawn in headless frames: what the Color Picker's mode rings
// and eyedropper pointer paint, and what their clicks change.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>

#include "commands/catalogue.hpp"
#include "headless_frames.hpp"
#include "ui/color_picker.hpp"
#include "ui/widgets.hpp"

namespace qv::ui {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> editor() {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  return s;
}

// The colours of the vertices the last frame drew inside `r`, over all draw lists.
std::set<ImU32> colours_in(const CanvasRect& r) {
  std::set<ImU32> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.pos.x >= r.left && v.pos.x <= r.right && v.pos.y >= r.top && v.pos.y <= r.bottom) out.insert(v.col);
  return out;
}

struct Headless : testing::HeadlessFrames {
  Headless() : HeadlessFrames(editor()) {}
  OpenDialog& picker() { return state->dialogs.back(); }
  CanvasRect rect(const std::string& id) { return state->widget_rects.at(id); }
};

TEST(PickerView, ModeRingsAreDrawnAndClickedByLetter) {
  Headless h;
  open_color_picker(*h.state, "foreground");
  h.frame();
  const ImU32 accent = toolkit_colour(theme_palette().accent), faint = toolkit_colour(theme_palette().text_faint);
  // Each letter's cell: the ring of the mode in the accent colour, the others faint.
  for (char m : std::string_view("hsvrgb")) {
    const std::set<ImU32> c = colours_in(h.rect(std::string("picker.mode.") + m));
    EXPECT_EQ(c.contains(accent), m == 'h') << m;
    EXPECT_EQ(c.contains(faint), m != 'h') << m;
  }
  h.click(h.rect("picker.mode.g"));
  EXPECT_EQ(h.picker().fields["__mode"], "g");
  h.frame();
  EXPECT_TRUE(colours_in(h.rect("picker.mode.g")).contains(accent));
  EXPECT_FALSE(colours_in(h.rect("picker.mode.h")).contains(accent));
  // A mode that is no letter draws as "h" but rings none of them.
  h.picker().fields["__mode"] = "hs";
  h.frame();
  for (char m : std::string_view("hsvrgb"))
    EXPECT_FALSE(colours_in(h.rect(std::string("picker.mode.") + m)).contains(accent)) << m;
}

TEST(PickerView, TheArmedEyedropperDrawsACrosshairPointer) {
  Headless h;
  open_color_picker(*h.state, "foreground");
  ImGui::GetIO().MousePos = ImVec2(120, 500);
  h.frame();
  const CanvasRect around{110, 490, 130, 510};
  const ImU32 light = IM_COL32(255, 255, 255, 220);
  EXPECT_FALSE(colours_in(around).contains(light));
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
  h.picker().fields["__eyedropper"] = true;
  ImGui::GetIO().MousePos = ImVec2(120, 500);
  h.frame();
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
  EXPECT_TRUE(colours_in(around).contains(light));
}

}  // namespace
}  // namespace qv::ui
