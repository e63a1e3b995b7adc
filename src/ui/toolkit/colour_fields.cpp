#include "ui/toolkit/colour_fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "prefs/pref_rules.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// One number row: its letter, a dragged whole number within [0, max] and its unit.
bool number_row(const char* letter, const char* salt, int& value, int max, const char* unit) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(letter);
  ImGui::SameLine(18);
  ImGui::SetNextItemWidth(56);
  ImGui::PushID(salt);
  const bool edited = ImGui::DragInt("##value", &value, 0.5f, 0, max, "%d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  note_last_item_rect(salt);
  ImGui::SameLine(0, 4);
  ImGui::TextUnformatted(unit);
  return edited;
}

int whole(float v) {
  return static_cast<int>(std::lround(std::isfinite(v) ? v : 0.0f));
}

// The hex row under the number rows: "#" and six digits. A text of six digits that reads as a colour is
// taken as it is typed; anything shorter waits. While the field is typed in the toolkit keeps its text.
std::optional<std::array<uint8_t, 3>> hex_row(const int bytes[3]) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 7> text{};
  for (int i = 0; i < 3; ++i) {
    const int b = std::clamp(bytes[i], 0, 255);
    text[2 * i] = kDigits[b >> 4];
    text[2 * i + 1] = kDigits[b & 15];
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("#");
  ImGui::SameLine(18);
  ImGui::SetNextItemWidth(76);
  const bool edited =
      ImGui::InputText("##qv-colour-field.hex", text.data(), text.size(), ImGuiInputTextFlags_CharsHexadecimal);
  note_last_item_rect("qv-colour-field.hex");
  if (!edited) return std::nullopt;
  return prefs::parse_hex_color(text.data());
}

}  // namespace

bool colour_picker_with_fields(const char* id, float rgb[3]) {
  ImGui::PushID(id);
  ImGui::BeginGroup();
  bool changed = ImGui::ColorPicker3("##square", rgb,
                                     ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview |
                                         ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoOptions);
  // The H, S and B shown are kept from frame to frame as they were typed while they still make the colour
  // (to the byte): worked out from the colour again, a saturation typed on black would fall back to 0, a
  // grey's hue to 0, and a dark colour's bytes would pull a typed saturation off the number typed. A
  // colour changed elsewhere is shown as it is, keeping what it leaves open (a grey's hue, a black's
  // saturation).
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID kept_hue = ImGui::GetID("hue"), kept_saturation = ImGui::GetID("saturation"),
                kept_brightness = ImGui::GetID("brightness");
  float h = memory->GetFloat(kept_hue, 0), s = memory->GetFloat(kept_saturation, 0),
        v = memory->GetFloat(kept_brightness, -1);
  float made[3] = {0, 0, 0};
  ImGui::ColorConvertHSVtoRGB(h, s, std::max(v, 0.0f), made[0], made[1], made[2]);
  const bool kept = v >= 0 && std::equal(made, made + 3, rgb, [](float a, float b) { return whole(a * 255) == whole(b * 255); });
  if (!kept) {
    float ch = 0, cs = 0, cv = 0;
    ImGui::ColorConvertRGBtoHSV(rgb[0], rgb[1], rgb[2], ch, cs, cv);
    if (cv > 0) s = cs;
    if (cs > 0 && cv > 0) h = ch;
    v = cv;
  }
  memory->SetFloat(kept_hue, h);
  memory->SetFloat(kept_saturation, s);
  memory->SetFloat(kept_brightness, v);
  int hsb[3] = {whole(h * 360.0f) % 360, whole(s * 100.0f), whole(v * 100.0f)};
  int bytes[3] = {whole(rgb[0] * 255.0f), whole(rgb[1] * 255.0f), whole(rgb[2] * 255.0f)};
  ImGui::BeginGroup();
  bool hsb_edited = number_row("H", "qv-colour-field.h", hsb[0], 359, "\u00b0");
  hsb_edited |= number_row("S", "qv-colour-field.s", hsb[1], 100, "%");
  hsb_edited |= number_row("B", "qv-colour-field.b", hsb[2], 100, "%");
  ImGui::EndGroup();
  ImGui::SameLine(0, 16);
  ImGui::BeginGroup();
  bool rgb_edited = number_row("R", "qv-colour-field.r", bytes[0], 255, "");
  rgb_edited |= number_row("G", "qv-colour-field.g", bytes[1], 255, "");
  rgb_edited |= number_row("B", "qv-colour-field.bl", bytes[2], 255, "");
  ImGui::EndGroup();
  const std::optional<std::array<uint8_t, 3>> typed_hex = hex_row(bytes);
  if (typed_hex) {
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>((*typed_hex)[i]) / 255.0f;
    changed = true;
  } else if (hsb_edited) {
    memory->SetFloat(kept_hue, static_cast<float>(hsb[0]) / 360.0f);
    memory->SetFloat(kept_saturation, static_cast<float>(hsb[1]) / 100.0f);
    memory->SetFloat(kept_brightness, static_cast<float>(hsb[2]) / 100.0f);
    ImGui::ColorConvertHSVtoRGB(static_cast<float>(hsb[0]) / 360.0f, static_cast<float>(hsb[1]) / 100.0f,
                                static_cast<float>(hsb[2]) / 100.0f, rgb[0], rgb[1], rgb[2]);
    changed = true;
  } else if (rgb_edited) {
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(std::clamp(bytes[i], 0, 255)) / 255.0f;
    changed = true;
  }
  ImGui::EndGroup();
  ImGui::PopID();
  return changed;
}

bool colour_swatch_picker(const char* id, float rgb[3]) {
  ImGui::PushID(id);
  if (ImGui::ColorButton("##swatch", ImVec4(rgb[0], rgb[1], rgb[2], 1.0f), ImGuiColorEditFlags_NoAlpha))
    ImGui::OpenPopup("picker");
  bool changed = false;
  if (ImGui::BeginPopup("picker")) {
    changed = colour_picker_with_fields("fields", rgb);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return changed;
}

}  // namespace qv::ui
