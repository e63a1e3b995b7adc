// The frame's preference step and the title bar's window moves: the steps in their order, each seeing
// what the earlier ones put in force; tooltips following their two preferences; the GPU canvas given
// its display settings only when they change; the title bar's free space and its double click.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../editor_fixture.hpp"
#include "../headless_frames.hpp"
#include "commands/catalogue.hpp"
#include "support/offscreen_gl.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/shell/control_requests.hpp"
#include "ui/shell/prefs_frame.hpp"
#include "ui/shell/title_drag.hpp"
#include "ui/shell/window_shell.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/tooltips.hpp"

namespace qv::ui::prefs_frame_test {
namespace {

using testing::HeadlessFrames;

TEST(SyncPreferencesFrame, StepsRunInOrderEachSeeingWhatTheEarlierOnesChanged) {
  auto s = testing::painted_editor(8, 8, {0, 0, 1, 1});
  prefs::Preferences& p = s->engine.preferences;
  FrameRequests first;
  sync_preferences_frame(*s, FrameInput{}, first);  // the state's own theme is taken as followed
  p.interface.ui_scale = prefs::UiScale::Scale200;
  p.interface.theme = prefs::Theme::Classic;
  p.tools.show_tooltips = false;
  p.file_handling.recent_files = {"/tmp/a.qvdoc"};
  p.history_log = {};
  p.history_log.enabled = true;
  p.history_log.destination = prefs::HistoryLogDestination::TextFile;
  p.history_log.file_path = "/tmp/log.txt";
  p.history_log.detail = prefs::HistoryLogDetail::Detailed;
  std::vector<std::string> order;
  float zoom = 2.0f;
  s->save_preferences_step = [&](AppState& a) {
    order.push_back("save");
    // Everything that may write into the preferences or follows them has run by now.
    EXPECT_FLOAT_EQ(a.ui.ui_zoom, zoom);
    EXPECT_EQ(a.ui.theme, theme_of(prefs::Theme::Classic));
    EXPECT_FALSE(tooltips_shown());
    EXPECT_EQ(a.ui.recent_files, std::vector<std::string>{"/tmp/a.qvdoc"});
  };
  s->autosave_step = [&](AppState&) { order.push_back("autosave"); };
  s->services.append_history_log = [&](std::string_view, std::span<const uint8_t> bytes) -> std::optional<std::string> {
    order.push_back("log " + std::string(bytes.begin(), bytes.end()));
    return std::nullopt;
  };
  ASSERT_TRUE(run_ui_command(*s, "layer.new.group", nlohmann::json::object()));
  FrameInput in;
  in.native_scale = 1.0f;
  FrameRequests r;
  sync_preferences_frame(*s, in, r);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "save");
  EXPECT_EQ(order[1], "autosave");
  EXPECT_TRUE(order[2].ends_with("  layer.new.group {}\n")) << order[2];
  EXPECT_TRUE(r.repaint_now) << "a new scale draws another frame";
  // Nothing changed: the hooks run (they judge their own work), nothing is applied or appended again.
  FrameRequests again;
  sync_preferences_frame(*s, in, again);
  EXPECT_EQ(order, (std::vector<std::string>{order[0], order[1], order[2], "save", "autosave"}));
  EXPECT_FALSE(again.repaint_now);
  // The window's own scale: 200 % on a display of two pixels per point draws each point as one pixel.
  in.native_scale = 2.0f;
  zoom = 1.0f;
  sync_preferences_frame(*s, in, again);
  EXPECT_FLOAT_EQ(s->ui.ui_zoom, 1.0f);
  (void)set_tooltips_shown(true);
}

TEST(SyncPreferencesFrame, AThemeChosenOutsideThePreferencesIsWrittenBackAndSaved) {
  auto s = testing::painted_editor(8, 8, {0, 0, 1, 1});
  std::vector<prefs::Theme> saved;
  s->save_preferences_step = [&](AppState& a) { saved.push_back(a.engine.preferences.interface.theme); };
  FrameRequests r;
  sync_preferences_frame(*s, FrameInput{}, r);
  const uint64_t start = s->engine.prefs_revision;
  // Over the control port, like a pick in the menu.
  ControlOutcome set = execute_control_request(
      *s, ControlRequest{nullptr, "ui.set", nlohmann::json{{"theme", "classic"}}}, {800, 600, 2});
  ASSERT_TRUE(std::holds_alternative<ReplyNow>(set));
  EXPECT_EQ(s->engine.preferences.interface.theme, prefs::Theme::Classic);
  EXPECT_GT(s->engine.prefs_revision, start);
  // Any other path that only changes what the window shows is caught by the frame step before the save.
  s->ui.theme = theme_of(prefs::Theme::StudioLight);
  const uint64_t before = s->engine.prefs_revision;
  sync_preferences_frame(*s, FrameInput{}, r);
  EXPECT_EQ(s->engine.preferences.interface.theme, prefs::Theme::StudioLight);
  EXPECT_EQ(s->engine.prefs_revision, before + 1);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), prefs::Theme::StudioLight) << "the save of the same frame writes it";
  // A frame with nothing new changes nothing.
  sync_preferences_frame(*s, FrameInput{}, r);
  EXPECT_EQ(s->engine.prefs_revision, before + 1);
  // When the preference itself moved, it wins over what the window showed.
  s->engine.preferences.interface.theme = prefs::Theme::Pro;
  s->ui.theme = theme_of(prefs::Theme::Classic);
  sync_preferences_frame(*s, FrameInput{}, r);
  EXPECT_EQ(s->ui.theme, theme_of(prefs::Theme::Pro));
  EXPECT_EQ(s->engine.preferences.interface.theme, prefs::Theme::Pro);
}

// Four failed saves and then a success: the status error after the first, one notice after the third,
// and "Preferences saved" with the notice gone after the success; a success without failures says
// nothing.
TEST(PreferencesSaveReport, FailuresAreToldOnceEachAndASuccessClearsThem) {
  auto s = testing::painted_editor(8, 8, {0, 0, 1, 1});
  const auto count = [&] {
    return std::count_if(s->ui.notices.begin(), s->ui.notices.end(),
                         [](const Notice& n) { return n.title == "Preferences can't be saved"; });
  };
  s->ui.status_message = "before";
  report_preferences_save(*s, 0, 0, "");
  EXPECT_EQ(s->ui.status_message, "before");
  report_preferences_save(*s, 0, 1, "disk full");
  EXPECT_EQ(s->ui.status_message, "Couldn't save preferences: disk full. Retrying\u2026");
  EXPECT_TRUE(s->ui.status_error);
  s->ui.status_message = "other";
  report_preferences_save(*s, 1, 2, "disk full");
  EXPECT_EQ(s->ui.status_message, "other");
  EXPECT_EQ(count(), 0);
  report_preferences_save(*s, 2, 3, "disk full");
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(s->ui.notices.back().detail.front(), "disk full");
  EXPECT_TRUE(s->ui.notices.back().flag);
  report_preferences_save(*s, 3, 4, "disk full");
  report_preferences_save(*s, 4, 4, "disk full");  // a frame waiting for the retry
  EXPECT_EQ(count(), 1);
  report_preferences_save(*s, 4, 0, "disk full");
  EXPECT_EQ(s->ui.status_message, "Preferences saved");
  EXPECT_FALSE(s->ui.status_error);
  EXPECT_EQ(count(), 0);
}

// A frame with one window and one tooltip: how many windows it renders.
int rendered_windows() {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::TextUnformatted("x");
  ImGui::SetTooltip("tip");
  ImGui::End();
  finish_frame_tooltips();
  ImGui::Render();
  return ImGui::GetDrawData()->CmdListsCount;
}

TEST(Tooltips, ShowOnlyWhileBothPreferencesAreOn) {
  ImGuiContext* ctx = create_headless_context(400, 300);
  ImGui::GetIO().DeltaTime = 0.4f;  // each frame past the delay
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  struct Case {
    bool interface, tools, shown;
  };
  for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}, Case{false, false, false}}) {
    s->engine.preferences.interface.show_tooltips = c.interface;
    s->engine.preferences.tools.show_tooltips = c.tools;
    apply_tooltip_delay(*s);
    EXPECT_EQ(tooltips_shown(), c.shown) << c.interface << c.tools;
    (void)rendered_windows();  // a new window and a new tooltip show from their second frame
    EXPECT_EQ(rendered_windows(), c.shown ? 2 : 1) << c.interface << c.tools;
  }
  EXPECT_TRUE(set_tooltips_shown(true)) << "the last case left them off";
  ImGui::DestroyContext(ctx);
}

// The clock restarts when the request stops or moves to another item or window; it shows at the delay.
TEST(Tooltips, ShowOnceTheSameItemHasAskedForTheDelay) {
  struct Step {
    uint32_t item, window;
    bool requested;
    double now;
    bool due;
  };
  const Step steps[] = {
      {7, 1, true, 10.0, false}, {7, 1, true, 10.2, false}, {7, 1, true, 10.4, true}, {7, 1, true, 11.0, true},
      {8, 1, true, 11.1, false}, {8, 1, true, 11.4, false}, {8, 1, true, 11.5, true},
      {8, 2, true, 11.6, false},  // the same id in another window is another item
      {8, 2, false, 11.7, false}, {8, 2, true, 12.0, false}, {8, 2, true, 12.4, true},
      {0, 0, false, 12.5, false},
  };
  for (const Step& st : steps)
    EXPECT_EQ(tooltip_due(st.item, st.window, st.requested, st.now), st.due) << st.item << " " << st.now;
}

// In a frame: at the toolkit's usual frame time a tooltip stays hidden until the delay has passed.
TEST(Tooltips, AFrameShowsTheTooltipOnlyAfterTheDelay) {
  ImGuiContext* ctx = create_headless_context(400, 300);
  ASSERT_TRUE(tooltips_shown());
  ImGui::GetIO().DeltaTime = 0.05f;
  (void)tooltip_due(0, 0, false, 0);  // no request carried over from another test
  int frames = 0;
  // Fewer than two: the host window, like its tooltip, shows from its second frame.
  while (rendered_windows() < 2 && frames < 100) ++frames;
  // The request starts on the first frame; the tooltip shows on the first frame at 0.35 s or later.
  EXPECT_GE(frames * 0.05, kTooltipDelaySeconds - 1e-6) << frames;
  EXPECT_LE(frames * 0.05, kTooltipDelaySeconds + 0.05 + 1e-6) << frames;
  ImGui::DestroyContext(ctx);
}

// A canvas menu floats in a window of the tooltip kind; tooltips off (or not yet due) leave it drawn.
TEST(Tooltips, AWindowOfTheTooltipKindThatIsNoTooltipStays) {
  ImGuiContext* ctx = create_headless_context(400, 300);
  ASSERT_TRUE(set_tooltips_shown(false));
  int rendered = 0;
  for (int frame = 0; frame < 3; ++frame) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("##qv-path-menu", nullptr, ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Delete Path");
    ImGui::SetTooltip("tip");
    ImGui::End();
    finish_frame_tooltips();
    ImGui::Render();
    rendered = ImGui::GetDrawData()->CmdListsCount;
  }
  EXPECT_EQ(rendered, 1) << "the menu without the tooltip";
  EXPECT_TRUE(set_tooltips_shown(true));
  ImGui::DestroyContext(ctx);
}

TEST(CanvasDisplaySettings, HandedToTheGpuCanvasOnlyWhenTheyChange) {
  test::OffscreenGl gl{64, 64};
  ASSERT_TRUE(gl.ok());
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  EXPECT_FALSE(push_canvas_display_settings(*s)) << "no GPU canvas";
  prefs::TransparencyAndGamut& t = s->engine.preferences.transparency_and_gamut;
  t.grid_colors = prefs::GridColors::Dark;
  ASSERT_TRUE(install_gpu_canvas(*s));
  const CanvasDisplaySettings given = s->gpu_canvas->display_settings();
  EXPECT_FLOAT_EQ(given.checker_light[0], 102.0f / 255.0f) << "the start hands the preferences over";
  EXPECT_FALSE(push_canvas_display_settings(*s));
  t.gamut_warning_color = "#ff0000";
  t.gamut_warning_opacity = 40;
  EXPECT_TRUE(push_canvas_display_settings(*s));
  EXPECT_FLOAT_EQ(s->gpu_canvas->display_settings().gamut_opacity, 0.4f);
  EXPECT_FLOAT_EQ(s->gpu_canvas->display_settings().gamut_color[1], 0.0f);
  EXPECT_FALSE(push_canvas_display_settings(*s));
  t.gamut_warning_color = "not a colour";
  EXPECT_TRUE(push_canvas_display_settings(*s));
  EXPECT_FLOAT_EQ(s->gpu_canvas->display_settings().gamut_color[1], 128.0f / 255.0f);
  s.reset();
}

TEST(TitleDrag, TheFreeSpaceInWindowPixelsAndDoubleClicksOfHandedOverPresses) {
  const CanvasRect area{100, 0, 500, 30};
  struct Case {
    CanvasRect area;
    float zoom, x, y;
    bool inside;
  };
  for (const Case& c : {Case{area, 1, 100, 0, true}, Case{area, 1, 500, 10, false}, Case{area, 2, 250, 10, true},
                        Case{area, 2, 150, 10, false}, Case{area, 2, 900, 59, true}, Case{area, 0, 120, 5, true},
                        Case{CanvasRect{}, 1, 0, 0, false}, Case{area, 1, 200, 30, false}})
    EXPECT_EQ(title_drag_contains(c.area, c.zoom, c.x, c.y), c.inside) << c.zoom << " " << c.x << "," << c.y;
  TitleClickSeries clicks;
  EXPECT_FALSE(clicks.press(1.0, 0.3));
  EXPECT_TRUE(clicks.press(1.2, 0.3));
  EXPECT_FALSE(clicks.press(1.3, 0.3)) << "a third press starts a new count";
  EXPECT_FALSE(clicks.press(1.7, 0.3)) << "too late for a double click";
  EXPECT_TRUE(clicks.press(1.9, 0.3));
  EXPECT_FALSE(clicks.press(0.5, 0.3));
  EXPECT_FALSE(clicks.press(0.4, 0.3)) << "a clock that went back is no double click";
  EXPECT_FALSE(clicks.press(2.0, 0.3));
  clicks.window_moved();
  EXPECT_FALSE(clicks.press(2.2, 0.3)) << "the press before dragged the window";
  EXPECT_TRUE(clicks.press(2.4, 0.3));
}

TEST(TitleBar, ADoubleClickOnTheFreeSpaceAsksToMaximiseAndAnOpenMenuKeepsItsPress) {
  HeadlessFrames f(testing::painted_editor(64, 64, {0, 0, 8, 8}), 1280, 800);
  f.frame();
  const auto it = f.state->widget_rects.find(kTitleDragWidget);
  ASSERT_NE(it, f.state->widget_rects.end());
  const CanvasRect free = it->second;
  EXPECT_GT(free.width(), 200.0f) << "1280 points leave room beside the menus";
  EXPECT_FLOAT_EQ(free.top, 0.0f);
  ImGuiIO& io = ImGui::GetIO();
  const auto [mx, my] = free.center();
  io.MousePos = ImVec2(mx, my);
  f.frame();
  const auto click = [&] {
    for (bool down : {true, false}) {
      io.MouseDown[0] = down;
      f.frame();
    }
  };
  click();
  EXPECT_FALSE(f.state->maximize_toggle_request) << "one click";
  click();
  EXPECT_TRUE(f.state->maximize_toggle_request);
  f.state->maximize_toggle_request = false;
  // Over a menu title the double click is the menu's.
  io.MousePos = ImVec2(free.left - 20, my);
  f.frame();
  click();
  click();
  EXPECT_FALSE(f.state->maximize_toggle_request);
}

}  // namespace
}  // namespace qv::ui::prefs_frame_test

namespace qv::ui::prefs_frame_test {
namespace {

// Through the real loop on the offscreen driver (no hit test there: the frame's double click is the
// way): the free space is published in points, right of the menu titles and inside the window, also
// when "200" draws every point as two pixels.
TEST(TitleBarWindow, TheFreeSpaceFollowsTheScaleAndTheWindowsWidth) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  struct Case {
    int width, height;
    prefs::UiScale scale;
    float zoom;
  };
  for (const Case& c : {Case{1280, 800, prefs::UiScale::Scale100, 1.0f}, Case{1280, 800, prefs::UiScale::Scale200, 2.0f},
                        Case{640, 400, prefs::UiScale::Scale100, 1.0f}}) {
    WindowOptions o;
    o.width = c.width;
    o.height = c.height;
    o.max_frames = 8;
    std::optional<CanvasRect> area;
    float zoom = 0, menus_end = 0;
    auto run = run_window(o, [&](const gpu::AdapterInfo&) {
      auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
      s->engine.preferences.interface.ui_scale = c.scale;
      s->after_frame = [&](AppState& a) {
        zoom = a.ui.ui_zoom;
        const auto it = a.widget_rects.find(kTitleDragWidget);
        area = it == a.widget_rects.end() ? std::nullopt : std::optional(it->second);
        menus_end = a.menu_titles.empty() ? 0 : a.menu_titles.back().right;
      };
      return s;
    });
    ASSERT_TRUE(run) << run.error();
    EXPECT_FLOAT_EQ(zoom, c.zoom) << c.width;
    ASSERT_TRUE(area) << c.width << " at " << c.zoom;
    EXPECT_GE(area->left, menus_end) << c.width << " at " << c.zoom;
    EXPECT_LE(area->right, static_cast<float>(c.width) / c.zoom);
    EXPECT_GT(area->width(), 0.0f);
  }
}

}  // namespace
}  // namespace qv::ui::prefs_frame_test
