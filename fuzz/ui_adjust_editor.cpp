// The adjustment property editor over any parameters (parsed JSON text, as a dialog's field map may
// hold after "ui.dialog.set") for every kind it draws, one frame with the pointer pressed where the
// input's first bytes say and one with it released: the parameters stay an object, and every key the
// editor wrote holds a number, a flag, a text (a colour, a method, a look or a path), a list of numbers
// or of points and stops, or an object of such values, never anything else.
#include <imgui.h>

#include <algorithm>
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

constexpr std::array<std::string_view, 15> kKinds{
    "brightnessContrast", "levels",       "curves",      "exposure",  "vibrance",
    "posterize",          "threshold",    "hueSaturation", "colorBalance", "blackWhite",
    "photoFilter",        "channelMixer", "gradientMap", "selectiveColor", "colorLookup"};

bool number_or_null(const nlohmann::json& v) { return v.is_number() || v.is_null(); }

// A list of numbers (a tone's shifts, a mixer row, a hue range's limits, a range's inks), of [x, y]
// points, or of [position, "#rrggbb"] stops.
bool well_formed_list(const nlohmann::json& v) {
  if (std::all_of(v.begin(), v.end(), number_or_null)) return v.size() >= 3 && v.size() <= 4;
  for (const nlohmann::json& p : v) {
    if (!p.is_array() || p.size() != 2 || !number_or_null(p[0])) return false;
    if (!p[1].is_number() && !(p[1].is_string() && p[1].get_ref<const std::string&>().size() == 7)) return false;
  }
  return v.size() >= 2 && v.size() <= 64;
}

bool well_formed(const nlohmann::json& v) {
  if (number_or_null(v) || v.is_boolean() || v.is_string()) return true;
  if (v.is_array()) return well_formed_list(v);
  if (!v.is_object()) return false;
  // A channel's five levels, or a hue range's values with its limits.
  for (const auto& [k, e] : v.items())
    if (!number_or_null(e) && !(e.is_array() && well_formed_list(e))) return false;
  return true;
}

// Every value of `now` that `was` did not hold: a Hue/Saturation range keeps the keys it does not
// know, so inside an object that was there only the changed entries count.
void check_written(const nlohmann::json& now, const nlohmann::json& was) {
  for (const auto& [key, value] : now.items()) {
    const auto old = was.is_object() ? was.find(key) : was.end();
    const bool had = was.is_object() && old != was.end();
    if (had && *old == value) continue;
    if (had && old->is_object() && value.is_object()) {
      for (const auto& [k, e] : value.items()) {
        const auto o = old->find(k);
        if (o != old->end() && *o == e) continue;
        check(number_or_null(e) || (e.is_array() && well_formed_list(e)));
      }
      continue;
    }
    check(well_formed(value));
  }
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
    check_written(params, before);
  }
  return 0;
}
