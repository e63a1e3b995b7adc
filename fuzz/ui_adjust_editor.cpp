// The adjustment property editor over any parameters (parsed JSON text, as a dialog's field map may
// hold after "ui.dialog.set") for every kind it draws, one frame with the pointer pressed where the
// input's first bytes say and one with it released: the parameters stay an object, and every key the
// editor wrote holds a number, a flag or a list of points, never anything else.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace qv;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::array<std::string_view, 7> kKinds{"brightnessContrast", "levels", "curves", "exposure",
                                                 "vibrance", "posterize", "threshold"};

// What the editors write: numbers (or null for a value that is not finite), flags, a channel's five
// levels, or a list of [x, y] points.
bool well_formed(const nlohmann::json& v) {
  if (v.is_number() || v.is_null() || v.is_boolean()) return true;
  if (v.is_object()) {
    for (const auto& [k, e] : v.items())
      if (!e.is_number() && !e.is_null()) return false;
    return true;
  }
  if (!v.is_array()) return false;
  for (const nlohmann::json& p : v)
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return false;
  return v.size() >= 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImGuiContext* ctx = ui::create_headless_context(800, 900);
  (void)ctx;
  if (size < 4) return 0;
  const std::string_view kind = kKinds[data[0] % kKinds.size()];
  const float px = data[1] * 1.5f, py = data[2] * 3.0f;
  const bool ctrl = (data[3] & 1) != 0;
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));
  if (!parsed) return 0;
  nlohmann::json params = std::move(*parsed);
  const nlohmann::json before = params;
  ui::AdjustEditorContext context;
  context.id = ui::adjust_dialog_editor_id(kind);
  context.grey = (data[3] & 2) != 0;
  for (int frame = 0; frame < 3; ++frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(px + static_cast<float>(frame) * 7, py);
    io.MouseDown[0] = frame == 1;
    io.KeyCtrl = ctrl;
    ui::forget_noted_widget_rects();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 900));
    ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)ui::adjustment_editor(kind, params, context);
    ImGui::End();
    ImGui::Render();
    check(params.is_object());
    for (const auto& [key, value] : params.items()) {
      const auto old = before.is_object() ? before.find(key) : before.end();
      if (before.is_object() && old != before.end() && *old == value) continue;
      check(well_formed(value));
    }
  }
  return 0;
}
