#include "ui/dialogs/color_range/color_range_dialog.hpp"

#include <imgui.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/color_range/color_range_preview.hpp"
#include "ui/dialogs/color_range/mode_flags.hpp"
#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui {

namespace {

constexpr std::array<StaticChoice, 11> kSelect = {{
    {"sampledColors", "Sampled Colors"}, {"reds", "Reds"},           {"yellows", "Yellows"},
    {"greens", "Greens"},                {"cyans", "Cyans"},         {"blues", "Blues"},
    {"magentas", "Magentas"},            {"highlights", "Highlights"}, {"midtones", "Midtones"},
    {"shadows", "Shadows"},              {"outOfGamut", "Out Of Gamut"},
}};
constexpr std::array<StaticChoice, 2> kViews = {{{"selection", "Selection"}, {"image", "Image"}}};

// A choice box over a text field; a pick writes the value.
void text_choice(nlohmann::json& fields, const char* key, std::string_view fallback, std::span<const StaticChoice> choices,
                 const char* salt) {
  std::string_view current = fallback;
  if (const auto it = fields.find(key); it != fields.end() && it->is_string()) current = it->get_ref<const std::string&>();
  for (const StaticChoice& c : choices)
    if (c.first == current) current = c.first;  // a view into the table, not into the field about to change
  if (choice_combo_static(salt, current, choices, 180)) fields[key] = std::string(current);
}

void number_row(nlohmann::json& fields, const char* key, std::string_view label, float fallback, ValueRange range) {
  float v = fallback;
  if (const auto it = fields.find(key); it != fields.end() && it->is_number()) v = it->get<float>();
  if (labeled_slider_row(label, v, range, "", {}, std::string("qv-color-range-") + key).changed)
    fields[key] = std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nlohmann::json(fallback);
}

}  // namespace

void color_range_dialog_body(AppState& state, nlohmann::json& fields) {
  if (!fields.is_object()) fields = nlohmann::json::object();
  const ThemePalette& p = theme_palette();
  ImGui::TextUnformatted(std::string(i18n::tr("Select:")).c_str());
  ImGui::SameLine();
  text_choice(fields, "select", "sampledColors", kSelect, "qv-color-range-select");
  const ColorRangeModeFlags flags = color_range_mode_flags(&fields);
  if (flags.sampled) number_row(fields, "fuzziness", "Fuzziness:", 40, {0, 200});
  if (flags.tonal) {
    number_row(fields, "toneFuzziness", "Fuzziness:", 20, {0, 100});
    const std::string select = fields.value("select", std::string());
    if (select == "shadows") color_range_level_row(fields, "shadowsLevel", "Shadows up to:", 65);
    if (select == "midtones") {
      color_range_level_row(fields, "midtonesLow", "Midtones from:", 105);
      color_range_level_row(fields, "midtonesHigh", "Midtones to:", 150);
    }
    if (select == "highlights") color_range_level_row(fields, "highlightsLevel", "Highlights from:", 190);
  }
  text_choice(fields, "__view", "selection", kViews, "qv-color-range-view");
  color_range_preview(state, fields, flags, p.background_deepest, p.control_border, p.text_faint);
}

}  // namespace qv::ui
