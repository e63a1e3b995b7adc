// The toolkit alone, without a window or the shell's passes: a body drawn in one fixed window frame by
// frame, with the pointer placed and its button held as a test says, and the places of the widgets
// salted "qv-" that the frame drew.
#pragma once

#include <imgui.h>

#include <string>

#include "ui/shell/imgui_ui.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::testing {

struct BareFrames {
  ImGuiContext* ctx;

  BareFrames() : ctx(create_headless_context(800, 600)) {}
  ~BareFrames() { ImGui::DestroyContext(ctx); }
  BareFrames(const BareFrames&) = delete;
  BareFrames& operator=(const BareFrames&) = delete;

  // One frame with the pointer at `at` and the primary button down or up, `body` drawn in a 300 × 400
  // window at the origin.
  template <typename F>
  void frame(ImVec2 at, bool down, F&& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
    forget_noted_widget_rects();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 400));
    ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  // Hover, press and release at `at` in three frames, as a pointer does.
  template <typename F>
  void click(ImVec2 at, F&& body) {
    for (bool down : {false, true, false}) frame(at, down, body);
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
