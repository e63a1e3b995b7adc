/*
 * Draws the dialog's rows with ImGui straight over the JSON field map: a row reads its value from
 * the map, shows a fallback when the entry is missing or of the wrong type, and writes back when
 * the user changes it. The body runs top to bottom every frame, with the choice of mode first, so
 * the mode flags taken right after it already follow a pick made in this frame. The flags then
 * decide which rows are faded or left out. The preview comes last and therefore works from the
 * values the rows above have just stored.
 */
#include "ui/dialogs/color_range/color_range_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/color_range/color_range_preview.hpp"
#include "ui/dialogs/color_range/mode_flags.hpp"
#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui {

namespace {

// The first text of a pair is the key stored under "select". The body and color_range_params
// compare those keys literally, so a renamed key must change there too.
constexpr std::array<StaticChoice, 11> kSelect = {{
    {"sampledColors", "Sampled Colors"}, {"reds", "Reds"},           {"yellows", "Yellows"},
    {"greens", "Greens"},                {"cyans", "Cyans"},         {"blues", "Blues"},
    {"magentas", "Magentas"},            {"highlights", "Highlights"}, {"midtones", "Midtones"},
    {"shadows", "Shadows"},              {"outOfGamut", "Out Of Gamut"},
}};
// Nothing is written until the slider moves: a missing or malformed entry shows `fallback` on
// screen but stays as it is in the map.
void number_row(nlohmann::json& fields, const char* key, std::string_view label, float fallback, ValueRange range,
                std::string_view unit = {}) {
  float v = fallback;
  if (const auto it = fields.find(key); it != fields.end() && it->is_number()) v = it->get<float>();
  // Tested after the conversion, because a number that is finite as a double, such as 1e300, can
  // become infinite as a float.
  if (!std::isfinite(v)) v = fallback;
  // The sliders hold whole numbers: a drag to 37.6 keeps 38, as the command reads it.
  if (labeled_slider_row(i18n::tr(label), v, range, unit, {}, std::string("qv-color-range-") + key).changed)
    fields[key] = std::isfinite(v) ? nlohmann::json(std::round(static_cast<double>(v))) : nlohmann::json(fallback);
}

// The result views the string inside `fields` (or `fallback`), so it goes stale once that entry is
// overwritten; the body copies it before handing it to a row that writes the same key.
std::string_view text_or(const nlohmann::json& fields, const char* key, std::string_view fallback) {
  if (const auto it = fields.find(key); it != fields.end() && it->is_string()) return it->get_ref<const std::string&>();
  return fallback;
}

}  // namespace

std::span<const StaticChoice> color_range_select_choices() { return kSelect; }

void color_range_select_row(Rgba8 caption, std::string_view current, nlohmann::json& fields) {
  // Lowers the caption to the text line of the framed box that follows it on the row.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(caption)), "%s", std::string(i18n::tr("Select:")).c_str());
  ImGui::SameLine();
  std::string_view shown = current;
  const bool picked = choice_combo_static("qv-color-range-select", shown, kSelect, 170);
  note_last_item_rect("qv-color-range-select");
  if (picked) fields["select"] = std::string(shown);
}

// Circle and label are two invisible buttons with ids of their own, drawn by hand through the draw
// list; their clicks and hovers are merged into one response.
Response radio_option_body(bool selected, std::string_view label, Rgba8 text_secondary, Rgba8 text_faint, Rgba8 accent) {
  // The horizontal spacing is what SameLine puts between circle and label; the vertical one keeps
  // the style's value.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, ImGui::GetStyle().ItemSpacing.y));
  const std::string id = "##radio-" + std::string(label);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool circle_clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(14, 14));
  const bool circle_hovered = ImGui::IsItemHovered();
  // The middle of the 14-point button. The outline reaches 5.5 + 0.6 = 6.1 points from it, so it
  // stays within the button.
  const ImVec2 c(at.x + 7, at.y + 7);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircle(c, 5.5f, toolkit_colour(selected ? accent : text_faint), 0, 1.2f);
  if (selected) dl->AddCircleFilled(c, 3, toolkit_colour(accent));
  ImGui::SameLine();
  const std::string text(i18n::tr(label));
  const ImVec2 text_at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  // ImGui does not accept an item of zero size, so an empty label still gets a width of 1; the
  // height is never less than the circle's.
  const bool text_clicked = ImGui::InvisibleButton((id + "-label").c_str(), ImVec2(std::max(size.x, 1.0f), std::max(size.y, 14.0f)));
  const bool text_hovered = ImGui::IsItemHovered();
  // Centres a low text beside the circle: one 12 points high is moved down by 1.
  dl->AddText(ImVec2(text_at.x, text_at.y + (std::max(size.y, 14.0f) - size.y) * 0.5f), toolkit_colour(text_secondary), text.c_str());
  ImGui::PopStyleVar();
  Response r;
  r.rect = RectF{at.x, at.y, text_at.x + size.x, at.y + std::max(size.y, 14.0f)};
  r.clicked = circle_clicked || text_clicked;
  r.hovered = circle_hovered || text_hovered;
  return r;
}

// The group turns the two buttons into one item, so a SameLine after it continues from the whole
// option.
Response radio_option(bool selected, std::string_view label) {
  const ThemePalette& p = theme_palette();
  ImGui::BeginGroup();
  const Response r = radio_option_body(selected, label, p.text_secondary, p.text_faint, p.accent);
  ImGui::EndGroup();
  return r;
}

// Both options are drawn from `current` as it was before the click, so the dot moves on the next
// frame, while the preview below already reads the new "__view".
void color_range_view_choice(std::string_view current, nlohmann::json& fields) {
  const Response selection = radio_option(current == "selection", "Selection");
  note_widget_rect("qv-color-range-view.selection", selection.rect);
  ImGui::SameLine(0, 8);
  const Response image = radio_option(current == "image", "Image");
  note_widget_rect("qv-color-range-view.image", image.rect);
  if (selection.clicked) fields["__view"] = "selection";
  if (image.clicked) fields["__view"] = "image";
}

void color_range_localized_row(bool enabled, nlohmann::json& fields) {
  ImGui::PushID("qv-color-range-localized-row");
  ImGui::BeginDisabled(!enabled);
  bool on = false;
  if (const auto it = fields.find("localized"); it != fields.end() && it->is_boolean()) on = it->get<bool>();
  // Written only on a change, so the setting survives a visit to a mode that disables the box:
  // ticked, then Reds, then Sampled Colors again, it is still ticked.
  if (translated_checkbox(on, i18n::tr("Localized Color Clusters")).changed) fields["localized"] = on;
  note_last_item_rect("qv-color-range-localized");
  ImGui::EndDisabled();
  ImGui::PopID();
}

void color_range_fuzziness_row(bool enabled, bool tone_range, nlohmann::json& fields) {
  ImGui::PushID("qv-color-range-fuzziness-row");
  ImGui::BeginDisabled(!enabled);
  // Each mode keeps its own fuzziness: a tonal range is in percent, sampled colours are not.
  if (tone_range) number_row(fields, "toneFuzziness", "Fuzziness:", 20, {0, 100}, "%");
  else number_row(fields, "fuzziness", "Fuzziness:", 40, {0, 200});
  ImGui::EndDisabled();
  ImGui::PopID();
}

void color_range_dialog_body(AppState& state, nlohmann::json& fields) {
  // The rows write with fields[key], which throws on an array or a plain value.
  if (!fields.is_object()) fields = nlohmann::json::object();
  const ThemePalette& p = theme_palette();
  // A copy, since a pick replaces the very string that text_or's view points into.
  color_range_select_row(p.text_secondary, std::string(text_or(fields, "select", "sampledColors")), fields);
  // Must follow the select row: taken earlier, the rows below would show the old mode for one
  // frame.
  const ColorRangeModeFlags flags = color_range_mode_flags(&fields);
  ImGui::Dummy(ImVec2(0, 4));
  color_range_localized_row(flags.sampled, fields);
  ImGui::Dummy(ImVec2(0, 4));
  color_range_fuzziness_row(flags.sampled_or_tonal, flags.tonal, fields);
  if (flags.localized) number_row(fields, "range", "Range:", 100, {0, 100}, "%");
  if (flags.tonal) {
    const std::string select = fields.value("select", std::string());
    if (select == "shadows") color_range_level_row(fields, "shadowsLevel", "Shadows up to:", 65);
    // The two midtone sliders are independent and may cross; color_range_params puts them in order
    // when it builds the parameters.
    if (select == "midtones") {
      color_range_level_row(fields, "midtonesLow", "Midtones from:", 105);
      color_range_level_row(fields, "midtonesHigh", "Midtones to:", 150);
    }
    if (select == "highlights") color_range_level_row(fields, "highlightsLevel", "Highlights from:", 190);
  }
  color_range_view_choice(std::string(text_or(fields, "__view", "selection")), fields);
  color_range_preview(state, fields, flags, p.background_deepest, p.control_border, p.text_faint);
}

}  // namespace qv::ui
