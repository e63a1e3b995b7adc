// The toolkit without a renderer: the shell's passes run frame by frame over an application state,
// with the input events a frame brings and the pointer the shell would hand the toolkit.
#pragma once

#include <imgui.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/menus/key_input.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::testing {

struct HeadlessFrames {
  ImGuiContext* ctx;
  std::unique_ptr<AppState> state;
  ImGuiDrawUi draw;
  double t = 0;

  explicit HeadlessFrames(std::unique_ptr<AppState> s, float width = 1600, float height = 1000)
      : ctx(create_headless_context(width, height)), state(std::move(s)) {
    frame();
  }
  ~HeadlessFrames() {
    state.reset();
    ImGui::DestroyContext(ctx);
  }
  HeadlessFrames(const HeadlessFrames&) = delete;
  HeadlessFrames& operator=(const HeadlessFrames&) = delete;

  void frame(std::vector<InputEvent> events = {}) {
    FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    input.events = std::move(events);
    run_headless_frame(*state, draw, input);
  }
  // A frame whose pointer events reach the toolkit as the window's do, after the shell's raw pass (which
  // holds a touch's press back): a test moves the clock `t` on between frames to hold a touch.
  void pointer_frame(std::vector<InputEvent> events = {}) {
    FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    input.events = std::move(events);
    run_headless_frame(*state, draw, input, true);
  }
  void key(int32_t k) { frame({WindowKeyEvent{k, true, 0, false}, WindowKeyEvent{k, false, 0, false}}); }
  // Return held over a frame and let go in the next, as the window system hands it to the toolkit (whose
  // backend maps it to the scan code 40).
  void press_return() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 40;
    io.KeysDown[40] = true;
    frame({WindowKeyEvent{kKeyEnter, true, 0, false}});
    io.KeysDown[40] = false;
    frame({WindowKeyEvent{kKeyEnter, false, 0, false}});
  }
  // Press at `from`, two steps to `to`, release there, and one more frame to show the result.
  void drag(ImVec2 from, ImVec2 to) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos = ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2);
    frame();
    io.MousePos = to;
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
  }
  // Hover, press and release over the middle of `r` in three frames, as a pointer does.
  void click(const CanvasRect& r) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    for (bool down : {false, true, false}) {
      io.MouseDown[0] = down;
      frame();
    }
  }
};

// The toolkit alone, without the shell: each frame draws `body` in one undecorated window at the origin
// of an 800 x 600 screen (400 x 300 points unless a test asks for another size), with the pointer at the
// given place and its primary button as given; the places of the widgets salted "qv-" that the frame
// drew can be looked up afterwards.
struct BareFrames {
  ImGuiContext* ctx;
  ImVec2 window;
  explicit BareFrames(ImVec2 window_size = ImVec2(400, 300), ImVec2 screen = ImVec2(800, 600))
      : ctx(create_headless_context(screen.x, screen.y)), window(window_size) {}
  ~BareFrames() { ImGui::DestroyContext(ctx); }
  BareFrames(const BareFrames&) = delete;
  BareFrames& operator=(const BareFrames&) = delete;

  template <typename F>
  void frame(ImVec2 at, bool down, F&& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
    forget_noted_widget_rects();
    ImGui::NewFrame();
    // As the shell does before a frame draws anything: Escape closes the top pop-up.
    close_plain_popup_on_escape();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  template <typename F>
  void frame(float x, float y, bool down, F&& body) {
    frame(ImVec2(x, y), down, std::forward<F>(body));
  }
  // Hover, press and release in three frames, as a pointer does.
  template <typename F>
  void click(ImVec2 at, F&& body) {
    for (bool down : {false, true, false}) frame(at, down, body);
  }
  template <typename F>
  void click(float x, float y, F&& body) {
    click(ImVec2(x, y), std::forward<F>(body));
  }
  // Types `text` into the numeric field noted as `field` (a double click makes it a text entry, its text
  // selected) and ends it with Enter.
  template <typename F>
  void type_into(const std::string& field, const std::string& text, F&& body) {
    const ImVec2 at = middle(rect(field));
    for (bool down : {false, true, false, true, false}) frame(at, down, body);
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharactersUTF8(text.c_str());
    frame(at, false, body);
    if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
    frame(at, false, body);
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
    frame(at, false, body);
    frame(at, false, body);
  }
  // Where the last frame drew the widget salted `salt`; empty when it drew none.
  static RectF rect(const std::string& salt) {
    const auto& rects = noted_widget_rects();
    const auto it = rects.find(salt);
    return it == rects.end() ? RectF{} : it->second;
  }
  static ImVec2 middle(RectF r) { return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }
};

}  // namespace qv::ui::testing
