// An adjustment editor drawn frame by frame in a window of its own with a pointer the test moves, and
// where on a slider row a value lies.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::adjust_editor_harness {

using nlohmann::json;

// One editor in a window 320 points wide, drawn once per frame with the pointer where the test puts it.
// Each editor has a toolkit context of its own, current while it draws: several live at once in a test.
struct NoCurrentContext {
  NoCurrentContext() { ImGui::SetCurrentContext(nullptr); }
};
struct Editor {
  NoCurrentContext made_alone;  // so the new context is the one set up
  testing::BareFrames frames{ImVec2(320, 760), ImVec2(800, 800)};
  std::string kind;
  json params = json::object();
  AdjustEditorContext context;
  AdjustEditResult last;
  std::optional<size_t> channel;  // chosen before the editor draws
  // Temporary indices (a tone, an output, a range) under the editor's parts: set before the next frame
  // draws, and read as the last frame left them.
  std::map<std::string, int, std::less<>> set_before, left;
  // The pointer's moves the next frame takes before its last place, as a slow frame gathers them.
  std::vector<std::array<float, 2>> moves_before;

  explicit Editor(std::string k, json p = json::object()) : kind(std::move(k)), params(std::move(p)) {
    context.id = adjust_dialog_editor_id(kind);
  }
  // The toolkit takes the pointer at whole points; so do the tests, to know what it saw.
  void frame(ImVec2 at, bool down) {
    ImGui::SetCurrentContext(frames.ctx);
    at = ImVec2(std::floor(at.x), std::floor(at.y));
    frames.frame(at, down, [&] {
      take_frame_pointer_moves(moves_before);
      moves_before.clear();
      if (channel) ImGui::GetStateStorage()->SetInt(adjust_rows::state_key(context.id, "channel"), static_cast<int>(*channel));
      ImGuiStorage* memory = ImGui::GetStateStorage();
      for (const auto& [part, value] : set_before) memory->SetInt(adjust_rows::state_key(context.id, part), value);
      set_before.clear();
      last = adjustment_editor(kind, params, context);
      for (auto& [part, value] : left) value = memory->GetInt(adjust_rows::state_key(context.id, part), -1);
    });
  }
  void idle() { frame(ImVec2(-1000, -1000), false); }
  RectF rect(std::string_view part) const { return testing::BareFrames::rect(adjust_widget_salt(context.id, part)); }
  // Press at `from`, move through `path`, release at the last place: the flags of every frame.
  std::vector<AdjustEditResult> drag(ImVec2 from, std::vector<ImVec2> path) {
    std::vector<AdjustEditResult> out;
    frame(from, false);
    frame(from, true);
    out.push_back(last);
    for (const ImVec2 p : path) {
      frame(p, true);
      out.push_back(last);
    }
    frame(path.empty() ? from : path.back(), false);
    out.push_back(last);
    return out;
  }
  void click(ImVec2 at) { drag(at, {}); }
  // One frame, the button held, that takes every point of `path` in order and ends at its last.
  void frame_through(const std::vector<ImVec2>& path) {
    for (const ImVec2 p : path) moves_before.push_back({std::floor(p.x), std::floor(p.y)});
    frame(path.back(), true);
  }
};

// Where on a slider row's track value v of [lo, hi] lies, at a whole point, and the value the slider
// takes there.
inline ImVec2 slider_at(const RectF& r, float lo, float hi, float v) {
  const float left = r.x0 + 7, right = r.x1 - 7;
  return ImVec2(std::floor(left + (right - left) * (v - lo) / (hi - lo)), (r.y0 + r.y1) / 2);
}
inline float slider_value(const RectF& r, float lo, float hi, ImVec2 at) {
  const float left = r.x0 + 7, right = r.x1 - 7;
  return lo + std::clamp((at.x - left) / (right - left), 0.0f, 1.0f) * (hi - lo);
}
}  // namespace qv::ui::adjust_editor_harness
