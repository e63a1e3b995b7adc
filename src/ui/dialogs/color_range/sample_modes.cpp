/*
 * Draws the row of pipette toggles and reads the stored mode back, both from one fixed table. A
 * click stores an entry's value in the field map, and the reader accepts a text only when it
 * equals such a value. The map holds the choice between frames.
 */
#include "ui/dialogs/color_range/sample_modes.hpp"

#include <imgui.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

struct SampleMode {
  std::string_view value, tooltip, glyph;
};
constexpr std::array<SampleMode, 3> kModes = {{
    {"sample", "Eyedropper", ""},
    {"add", "Add to Sample", "+"},
    {"subtract", "Subtract from Sample", "\u2212"},
}};

constexpr float kButton = 26, kGlyphSize = 12;

}  // namespace

std::string_view color_range_mode(const nlohmann::json& fields) {
  if (!fields.is_object()) return "sample";
  const auto it = fields.find("__tool");
  if (it == fields.end() || !it->is_string()) return "sample";
  const std::string& v = it->get_ref<const std::string&>();
  // Returns the table's own literal, not a view into the JSON string, so the result stays valid
  // after a click overwrites "__tool".
  for (const SampleMode& m : kModes)
    if (m.value == v) return m.value;
  return "sample";
}

void color_range_sample_modes(std::string_view current, nlohmann::json& fields) {
  const ThemePalette& p = theme_palette();
  for (size_t i = 0; i < kModes.size(); ++i) {
    const SampleMode& m = kModes[i];
    if (i > 0) ImGui::SameLine();
    const bool selected = current == m.value;
    ImGui::PushID(static_cast<int>(i));
    const Response r = icon_toggle_button("pipette", kButton, selected, m.tooltip);
    ImGui::PopID();
    note_last_item_rect("qv-color-range-" + std::string(m.value));
    if (!m.glyph.empty()) {
      // Centred on the point 5 left of and 6 above the button's lower right corner.
      const float w = sized_text_width(InterfaceFont::SemiBold, kGlyphSize, m.glyph);
      // For a glyph 8 wide and a corner at (126, 126), x = 126 - 5 - 4 = 117 and y = 126 - 6 - 6 =
      // 114.
      const float x = r.rect.x1 - 5 - w / 2, y = r.rect.y1 - 6 - kGlyphSize / 2;
      ImFont* font = interface_font(InterfaceFont::SemiBold);
      ImGui::GetWindowDrawList()->AddText(font, kGlyphSize, ImVec2(x, y), toolkit_colour(selected ? p.accent_text : p.text),
                                          m.glyph.data(), m.glyph.data() + m.glyph.size());
    }
    if (r.clicked) {
      // Indexing by key throws on a JSON array or number, so a non-object is replaced first.
      if (!fields.is_object()) fields = nlohmann::json::object();
      fields["__tool"] = std::string(m.value);
    }
  }
}

}  // namespace qv::ui
