// The toolkit without a renderer: the shell's passes run frame by frame over an application state,
// with the input events a frame brings and the pointer the shell would hand the toolkit.
#pragma once

#include <imgui.h>

#include <memory>
#include <utility>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/shell/imgui_ui.hpp"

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
  void key(int32_t k) { frame({WindowKeyEvent{k, true, 0, false}, WindowKeyEvent{k, false, 0, false}}); }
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

// The toolkit alone, without the shell: each frame draws `body` in one undecorated window filling
// 400 × 300 points of an 800 × 600 screen, with the pointer at (x, y) and its primary button as given.
struct BareFrames {
  ImGuiContext* ctx;
  BareFrames() : ctx(create_headless_context(800, 600)) {}
  ~BareFrames() { ImGui::DestroyContext(ctx); }
  BareFrames(const BareFrames&) = delete;
  BareFrames& operator=(const BareFrames&) = delete;

  template <typename F>
  void frame(float x, float y, bool down, F&& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  // Hover, press and release at (x, y) in three frames, as a pointer does.
  template <typename F>
  void click(float x, float y, F&& body) {
    for (bool down : {false, true, false}) frame(x, y, down, body);
  }
};

}  // namespace qv::ui::testing
