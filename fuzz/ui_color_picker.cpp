// The Color Picker's field map from parsed JSON text, and a point of its field and slider from the
// bytes after it: the colour it shows is the one its hex names (black when that is unreadable), a
// typed HSV notation is kept only while it names that colour, every colour written back reads again
// as itself with finite notations, and the body draws over the map in a frame.
#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui_fuzz_state.hpp"

using namespace qv;

namespace {

using Harness = fuzz::UiFuzzState;

Harness& harness() {
  static Harness h = fuzz::new_ui_fuzz_state(1200, 800);
  return h;
}

void require(bool ok) {
  if (!ok) std::abort();
}

bool in_unit(float v) {
  return v >= 0 && v <= 1;
}

// Every number of a notation written into the map (one that differs from `before`) is finite; a
// non-finite one is written as null.
void notations_finite(const nlohmann::json& fields, const nlohmann::json& before) {
  for (const char* key : {"__hsv", "__lab", "__cmyk"}) {
    auto it = fields.find(key);
    if (it == fields.end() || (before.is_object() && before.contains(key) && before[key] == *it)) continue;
    require(it->is_array());
    for (const nlohmann::json& v : *it)
      require(v.is_null() || (v.is_number() && std::isfinite(v.get<double>())));
  }
}

float take_float(const uint8_t*& data, size_t& size) {
  float v = 0;
  if (size >= sizeof v) {
    std::memcpy(&v, data, sizeof v);
    data += sizeof v;
    size -= sizeof v;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 12 bytes are the point (u, v and the slider's t); the rest is the map.
  const float u = take_float(data, size), v = take_float(data, size), t = take_float(data, size);
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  nlohmann::json fields = *parsed;
  if (fields.is_object()) fields["__colorPicker"] = true;

  const ui::ColorPickerState s = ui::color_picker_state(fields);
  for (float c : s.rgb) require(in_unit(c));
  std::optional<ui::Rgb3> named;
  if (fields.is_object())
    if (auto it = fields.find("color"); it != fields.end() && it->is_string())
      named = ui::parse_hex_rgb(it->get<std::string>());
  const std::string hex = ui::hex_rgb(s.rgb);
  require(hex == ui::hex_rgb(named.value_or(ui::Rgb3{0, 0, 0})));
  require(ui::hex_rgb(ui::hsv_to_rgb(s.hsv)) == hex);

  const char mode = ui::color_picker_mode(fields);
  require(std::string_view("hsvrgb").find(mode) != std::string_view::npos);
  for (const auto& [rgb, source] :
       {ui::picker_field_color(mode, s, u, v), ui::picker_slider_color(mode, s, t)}) {
    nlohmann::json written = fields;
    ui::color_picker_fields(written, rgb, source);
    require(written.is_object() && written["color"].is_string());
    const std::string text = written["color"].get<std::string>();
    require(text.size() == 7 && text == ui::hex_rgb(*ui::parse_hex_rgb(text)));
    notations_finite(written, nlohmann::json());
    require(ui::hex_rgb(ui::color_picker_state(written).rgb) == text);
  }

  Harness& h = harness();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1200, 800));
  ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoDecoration);
  nlohmann::json drawn = fields.is_object() ? fields : nlohmann::json::object();
  ui::color_picker_body(*h.state, drawn, std::nullopt);
  ImGui::End();
  ImGui::Render();
  require(drawn.is_object());
  notations_finite(drawn, fields);
  return 0;
}
