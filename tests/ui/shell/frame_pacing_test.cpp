// The window's frame pacing over the shell's passes: a frame after input or after the interface changed
// on its own is followed by frames until what it shows has settled, and an idle window stops drawing.
#include "ui/shell/frame_pacing.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <tuple>
#include <vector>

#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/window_rows.hpp"

namespace qv::ui::frame_pacing_test {
namespace {

using testing::HeadlessFrames;

// The loop's rule around the passes: frames with input, then frames while the pacer is busy.
struct PacedFrames {
  HeadlessFrames h{testing::painted_editor(64, 48, {0, 0, 1, 1})};
  FramePacer pacer;

  void input_frame() {
    pacer.begin(true);
    h.frame();
    pacer.drawn(interface_stamp(*h.state), toolkit_windows_settling());
  }
  // Draws the frames the pacer asks for after the last input; how many, up to `limit`.
  int idle_frames(int limit = 40) {
    int n = 0;
    for (; n < limit && pacer.busy(false, false); ++n) {
      pacer.begin(false);
      h.frame();
      pacer.drawn(interface_stamp(*h.state), toolkit_windows_settling());
    }
    return n;
  }
  // A click at the middle of `r` whose press and release reach the window together, as a quick click
  // of a real mouse does: the toolkit's back end holds the button down for the frame they arrive in and
  // lets it go in the next, which no new input wakes.
  void click(const CanvasRect& r) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    io.MouseDown[0] = false;
    input_frame();
    io.MouseDown[0] = true;
    input_frame();
    io.MouseDown[0] = false;
  }
};

TEST(FramePacing, ADialogOpenedByAClickIsDrawnWithoutFurtherInput) {
  PacedFrames f;
  f.input_frame();
  // An idle window stops: the interface's stamp stands still from frame to frame.
  const int settle = f.idle_frames();
  EXPECT_LT(settle, 40) << "the window never goes idle";
  const uint64_t still = interface_stamp(*f.h.state);
  f.h.frame();
  EXPECT_EQ(interface_stamp(*f.h.state), still);

  ASSERT_TRUE(f.h.state->widget_rects.contains("swatch.foreground"));
  f.click(f.h.state->widget_rects.at("swatch.foreground"));
  const int after = f.idle_frames();
  ASSERT_EQ(f.h.state->dialogs.size(), 1u) << "the click opened the Color Picker";
  const std::string base = "dialog." + std::to_string(f.h.state->dialogs.back().id);
  EXPECT_LT(after, 40) << "the window never goes idle with the dialog open";
  // With no pointer move or key since the click, the frames drew the dialog in its place.
  ASSERT_TRUE(f.h.state->widget_rects.contains(base)) << "the dialog was never drawn";
  const CanvasRect shown = f.h.state->widget_rects.at(base);
  EXPECT_GT(shown.right - shown.left, 100.0f);
  EXPECT_TRUE(f.h.state->widget_rects.contains(base + ".ok"));
  // And it stands: one more frame moves nothing.
  f.h.frame();
  const CanvasRect again = f.h.state->widget_rects.at(base);
  EXPECT_EQ(again.left, shown.left);
  EXPECT_EQ(again.top, shown.top);
  EXPECT_EQ(again.bottom, shown.bottom);
}

// A frame drawn for a timer rather than input (a caret's blink, a job's progress) whose own work opens
// a window that is measured in one frame and shown in the next: the change itself asks for the frames,
// so the window is on screen before the loop sleeps again.
TEST(FramePacing, AWindowOpenedByAFramesOwnWorkIsShownBeforeTheLoopSleeps) {
  PacedFrames f;
  f.input_frame();
  (void)f.idle_frames();
  ASSERT_FALSE(f.pacer.busy(false, false));
  // The frame's work, as a finished job's would: the window opens during it.
  const uint64_t id = open_preferences_dialog(*f.h.state, "general");
  f.pacer.begin(false);
  f.h.frame();
  f.pacer.drawn(interface_stamp(*f.h.state));
  EXPECT_LT(f.idle_frames(), 40);
  const std::string base = "dialog." + std::to_string(id);
  EXPECT_TRUE(f.h.state->widget_rects.contains(base + ".ok")) << "the window was measured but never shown";
}

// What the screen shows of the toolkit's windows: each top-level window drawn, where, how large and
// whether it is hidden (measured only).
using Picture = std::vector<std::tuple<ImGuiID, float, float, float, float, bool>>;
Picture picture() {
  Picture out;
  for (const ImGuiWindow* w : GImGui->Windows)
    if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow))
      out.emplace_back(w->ID, w->Pos.x, w->Pos.y, w->Size.x, w->Size.y, w->Hidden);
  return out;
}

// Windows that the fingerprint of the interface does not name one by one, opened by a frame's own work
// (a timer's frame, a job's end) or late in a frame: once the loop sleeps, the screen is the one the
// next frame would draw, with the window shown, not only measured.
TEST(FramePacing, EveryKindOfWindowIsShownBeforeTheLoopSleeps) {
  const std::vector<std::pair<const char*, std::function<void(AppState&)>>> openers = {
      {"command palette", [](AppState& s) { s.palette_open = true; }},
      {"option window", [](AppState& s) { open_option_window(s.ui, "newWorkspace", {}); }},
      {"Make Selection", [](AppState& s) { s.canvas.menus.make_selection = MakeSelectionOptions{}; }},
  };
  for (const auto& [name, open] : openers) {
    SCOPED_TRACE(name);
    PacedFrames f;
    f.input_frame();
    (void)f.idle_frames();
    ASSERT_FALSE(f.pacer.busy(false, false));
    const Picture idle = picture();
    open(*f.h.state);
    f.pacer.begin(false);
    f.h.frame();
    f.pacer.drawn(interface_stamp(*f.h.state), toolkit_windows_settling());
    EXPECT_LT(f.idle_frames(), 40) << "the window never goes idle";
    const Picture slept_on = picture();
    EXPECT_NE(slept_on, idle) << "nothing new was drawn";
    f.h.frame();
    EXPECT_EQ(picture(), slept_on) << "the loop slept before the window was shown where it stands";
  }
}

}  // namespace
}  // namespace qv::ui::frame_pacing_test
