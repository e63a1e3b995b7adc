// The dialog bodies, the home screen and the swatches, drawn with the toolkit over the models.
#include "ui/dialogs/views.hpp"

#include <imgui.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "base/version.hpp"
#include "color/color.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "prefs/preferences.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/addresses.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/color_range/color_range_dialog.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/layer_style/effect_list.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/layer_style/style_page.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/preferences/preference_lists.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/preferences/prefs_grid.hpp"
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/shaded_grid.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

ImU32 col(Rgba8 c) { return toolkit_colour(c); }
ImVec4 col4(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(toolkit_colour(c)); }
// The opaque packed colour of an RGB triple: not a number counts as 0, the rest is clamped to 0..1 and
// each byte rounded half away from zero, as std::round does. The field works out a thousand corners a
// frame whose values are too varied for branches to be predicted, so the SSE2 form does the three
// channels at once without a branch or a library call; the plain form stays beside it.
ImU32 rgb_col(const Rgb3& c) {
#if defined(__SSE2__)
  static_assert(IM_COL32_R_SHIFT == 0 && IM_COL32_G_SHIFT == 8 && IM_COL32_B_SHIFT == 16 &&
                IM_COL32_A_SHIFT == 24);
  // max gives its second operand when the first is not a number; the scaled values are never
  // negative, and each one's fraction after truncation is exact.
  const __m128 x =
      _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_setr_ps(c[0], c[1], c[2], 0), _mm_setzero_ps()), _mm_set1_ps(1)),
                 _mm_set1_ps(255));
  const __m128i whole = _mm_cvttps_epi32(x);
  const __m128 up = _mm_cmpge_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f));
  const __m128i bytes = _mm_sub_epi32(whole, _mm_castps_si128(up));  // a true lane is -1
  const __m128i words = _mm_packs_epi32(bytes, bytes);
  return static_cast<ImU32>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))) | IM_COL32_A_MASK;
#else
  const auto b = [](float v) { return static_cast<int>(std::round((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * 255)); };
  return IM_COL32(b(c[0]), b(c[1]), b(c[2]), 255);
#endif
}

std::string text_field(const json& fields, const char* key, std::string fallback) {
  auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

bool bool_field(const json& fields, const char* key) {
  auto it = fields.find(key);
  return it != fields.end() && it->is_boolean() && it->get<bool>();
}

float measure(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

// ---------------------------------------------------------------- Preferences

void prefs_dialog_pages(AppState& state, std::string& section, json& values, const json& fields,
                        const i18n::Language& language, float body_height) {
  const ThemePalette& pal = theme_palette();
  // The list and the page scroll on their own; their controls are the dialog's for Tab.
  ImGui::BeginChild("prefs-sections", ImVec2(170, body_height), false, ImGuiWindowFlags_NavFlattened);
  // Each row's title in the medium face at 12.5 points, drawn over the row the toolkit lays out; a title
  // longer than the row (some languages' are) is cut with "…" and shown whole in a tooltip.
  for (const prefs::PrefsSection& s : prefs::prefs_sections()) {
    const bool available = section_has_available_settings(values, s.key);
    const std::string id = "prefs.section." + std::string(s.key);
    if (ImGui::Selectable(("###" + id).c_str(), section == s.key, 0, ImVec2(170, 22))) section = std::string(s.key);
    mark_widget(state, id);
    const bool hovered = ImGui::IsItemHovered();
    const std::string_view title = pref_page_text(language, s.title);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ElidedLabel shown = elided_label_galley(title, InterfaceFont::Medium, 12.5f,
                                                  available ? pal.text : pal.text_secondary, b.x - a.x - 12);
    paint_elided_label(shown, a.x + 6, std::round((a.y + b.y - shown.height) * 0.5f));
    if (hovered && shown.elided) ImGui::SetTooltip("%.*s", static_cast<int>(title.size()), title.data());
  }
  ImGui::EndChild();
  ImGui::SameLine(0, 0);
  vertical_separator(body_height);
  ImGui::SameLine(0, 0);
  ImGui::BeginChild("prefs-page", ImVec2(0, body_height), false, ImGuiWindowFlags_NavFlattened);
  const auto row = std::ranges::find_if(prefs::prefs_sections(), [&](const prefs::PrefsSection& s) { return s.key == section; });
  const std::string_view title = row != prefs::prefs_sections().end() ? row->title : std::string_view(section);
  section_heading(pref_page_text(language, title));
  if (!section_has_available_settings(values, section)) {
    ImGui::TextWrapped(
        "%s", std::string(pref_page_text(language, "These settings aren't available in VESKA yet.")).c_str());
  } else {
    const std::string reset = std::string(pref_page_text(language, "Reset Section")) + "###prefs.reset";
    const bool reset_clicked = ImGui::Button(reset.c_str());
    if (ringed_item_takes_enter() || reset_clicked) {
      const json defaults = preference_sections_value(prefs::default_preferences());
      if (defaults.contains(section)) values[section] = defaults[section];
    }
    mark_widget(state, "prefs.reset");
    std::vector<std::string> order;
    if (auto o = fields.find("__order"); o != fields.end() && o->is_object())
      if (auto list = o->find(section); list != o->end() && list->is_array())
        for (const json& k : *list)
          if (k.is_string()) order.push_back(k.get<std::string>());
    ImGui::BeginChild("prefs-settings", ImVec2(0, 0), false, ImGuiWindowFlags_NavFlattened);
    if (values.is_object() && values.contains(section) && values[section].is_object()) {
      // The settings the order leaves out follow it in key order.
      for (const auto& [k, _] : values[section].items())
        if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
      ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 3.5f));
      if (ImGui::BeginTable("prefs-grid", 2, ImGuiTableFlags_SizingStretchProp)) {
        (void)prefs_grid_rows(order, section, values[section], language);
        ImGui::EndTable();
      }
      ImGui::PopStyleVar();
    }
    if (section == "performance" && values[section].is_object()) {
      ImGui::Dummy(ImVec2(0, 10));
      dialog_section_heading(theme_palette().text, pref_page_text(language, "Graphics"));
      if (auto info = fields.find("__gpuInfo"); info != fields.end() && info->is_array())
        for (const json& line : *info)
          if (line.is_string()) ImGui::TextDisabled("%s", line.get<std::string>().c_str());
      ImGui::Dummy(ImVec2(0, 4));
      (void)gpu_backend_reset_row(values[section], language);
    }
    ImGui::EndChild();
  }
  ImGui::EndChild();
}

}  // namespace

void prefs_dialog_body(AppState& state, json& fields, float body_height) {
  auto found = fields.find("__prefsui");
  if (found == fields.end() || !found->is_string()) return;
  // Compared as text: a comparison of the JSON value with a literal would build a JSON value a frame.
  const std::string& kind = found->get_ref<const std::string&>();
  if (kind == "shortcuts") return shortcuts_page(state, fields);
  if (kind == "presets") return preset_manager_page(state, fields, body_height);
  if (kind == "presetsIO") return presets_io_page(fields);
  if (kind != "prefs") return;  // "mismatch" is drawn by its own prompt window (profile_prompt)
  std::string section = text_field(fields, "section", "general");
  json values = fields.contains("values") ? fields["values"] : json();
  prefs_dialog_pages(state, section, values, fields, prefs_page_language(values), body_height);
  fields["section"] = section;
  fields["values"] = std::move(values);
}

// ---------------------------------------------------------------- Color Picker

std::optional<Rgb3> color_picker_eyedropper(AppState& state, const json& fields) {
  if (!bool_field(fields, "__eyedropper") || !ImGui::IsMouseClicked(0)) return std::nullopt;
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow)) return std::nullopt;
  const ImVec2 at = ImGui::GetIO().MousePos;
  const auto p = canvas_document_point(state, at.x, at.y);
  if (!p) return std::nullopt;
  // A read-only query: no history, no log entry. The pixel is the one the point lies in.
  auto px = engine::execute_command(state.engine, "document.pixel",
                                    {{"x", std::floor(p->at(0))}, {"y", std::floor(p->at(1))}}, false);
  if (!px) return std::nullopt;
  return picked_pixel_color(engine::result_value(px));
}

namespace {

// A mode letter's 14 × 14 cell: a ring, accent-coloured with a dot inside when it is the mode. The
// toolkit's radio button has its own size and frame colours, so the ring is drawn.
bool picker_mode_radio(const std::string& id, bool selected) {
  const ThemePalette& pal = theme_palette();
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(14, 14));
  const ImVec2 c(a.x + 7, a.y + 7);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircle(c, 5.5f, col(selected ? pal.accent : pal.text_faint), 0, 1.2f);
  if (selected) dl->AddCircleFilled(c, 3.0f, col(pal.accent));
  return clicked;
}

// The toolkit has no crosshair pointer: the system pointer is hidden and a crosshair drawn over
// everything at the pointer.
void eyedropper_cursor() {
  ImGui::SetMouseCursor(ImGuiMouseCursor_None);
  const ImVec2 p = ImGui::GetIO().MousePos;
  if (ImGui::IsMousePosValid(&p)) draw_crosshair(ImGui::GetForegroundDrawList(), p.x, p.y, 8);
}

}  // namespace

std::optional<std::pair<Rgb3, ColorSource>> color_picker_field(AppState& state, char mode, const ColorPickerState& s) {
  const ThemePalette& pal = theme_palette();
  const PickerAxes ax = picker_axes(mode, s);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::optional<std::pair<Rgb3, ColorSource>> edit;

  // The field: 32 × 32 cells, each shaded between its corners' colours.
  const ImVec2 f0 = ImGui::GetCursorScreenPos();
  constexpr float kField = 256, kCells = 32;
  constexpr int kCorners = 33;
  // Each corner's colour once (33 × 33), not once for each of the four cells it touches: the colours
  // picker_field_color gives, with the hue's split worked out once for the field (H) or for each
  // column (S, B) rather than at every corner.
  const float sv = ax.sv;
  std::array<float, kCorners> at;
  for (int k = 0; k < kCorners; ++k) at[k] = static_cast<float>(k) / kCells;
  const bool rgb_mode = mode == 'r' || mode == 'g' || mode == 'b', column_hue = mode == 's' || mode == 'v';
  std::array<HueSplit, kCorners> column_hues{};
  if (column_hue)
    for (int k = 0; k < kCorners; ++k) column_hues[k] = hue_split(at[k] * 360.0f);
  const HueSplit field_hue = rgb_mode || column_hue ? HueSplit{} : hue_split(sv * 360.0f);
  std::array<uint32_t, kCorners * kCorners> corners;
  for (int r = 0; r < kCorners; ++r) {
    const float v = 1.0f - at[r];
    uint32_t* row = corners.data() + r * kCorners;
    for (int k = 0; k < kCorners; ++k) {
      const float u = at[k];
      switch (mode) {
        case 'r': row[k] = rgb_col({sv, v, u}); break;
        case 'g': row[k] = rgb_col({v, sv, u}); break;
        case 'b': row[k] = rgb_col({u, v, sv}); break;
        case 's': row[k] = rgb_col(hsv_to_rgb(column_hues[k], sv, v)); break;
        case 'v': row[k] = rgb_col(hsv_to_rgb(column_hues[k], v, sv)); break;
        default: row[k] = rgb_col(hsv_to_rgb(field_hue, u, v)); break;
      }
    }
  }
  paint_shaded_grid({f0.x, f0.y, f0.x + kField, f0.y + kField}, kCorners - 1, kCorners - 1, corners);
  dl->AddRect(f0, ImVec2(f0.x + kField, f0.y + kField), col(pal.border));
  const bool light = s.hsv[2] > 0.6f && s.hsv[1] < 0.4f;
  dl->AddCircle(ImVec2(f0.x + ax.fx * kField, f0.y + (1 - ax.fy) * kField), 5, light ? IM_COL32(0, 0, 0, 255) : IM_COL32_WHITE,
                0, 1.5f);
  begin_tab_pass();  // the field and the slider follow the pointer; the number fields take the keys
  ImGui::InvisibleButton("picker.field", ImVec2(kField, kField));
  end_tab_pass();
  mark_widget(state, "picker.field");
  if (ImGui::IsItemActive() && ImGui::IsMouseDown(0)) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    const float u = std::clamp((m.x - f0.x) / kField, 0.0f, 1.0f), w = std::clamp((m.y - f0.y) / kField, 0.0f, 1.0f);
    edit = picker_field_color(mode, s, u, 1 - w);
  }

  // The slider.
  ImGui::SameLine(0, 6);
  const ImVec2 s0 = ImGui::GetCursorScreenPos();
  constexpr float kSliderW = 20;
  std::array<uint32_t, 2 * kCorners> slider_corners;
  for (int r = 0; r < kCorners; ++r) {
    const float t = 1.0f - static_cast<float>(r) / kCells;
    slider_corners[2 * r] = slider_corners[2 * r + 1] =
        rgb_col(mode == 's' || mode == 'v' || mode == 'r' || mode == 'g' || mode == 'b' ? picker_slider_color(mode, s, t).first
                                                                                      : hsv_to_rgb({t * 360.0f, 1, 1}));
  }
  paint_shaded_grid({s0.x, s0.y, s0.x + kSliderW, s0.y + kField}, 1, kCorners - 1, slider_corners);
  const float sy = s0.y + (1 - ax.sv) * kField;
  dl->AddTriangleFilled(ImVec2(s0.x - 1, sy), ImVec2(s0.x - 7, sy - 4), ImVec2(s0.x - 7, sy + 4), col(pal.text));
  dl->AddTriangleFilled(ImVec2(s0.x + kSliderW + 1, sy), ImVec2(s0.x + kSliderW + 7, sy - 4),
                        ImVec2(s0.x + kSliderW + 7, sy + 4), col(pal.text));
  begin_tab_pass();
  ImGui::InvisibleButton("picker.slider", ImVec2(kSliderW, kField));
  end_tab_pass();
  mark_widget(state, "picker.slider");
  if (ImGui::IsItemActive() && ImGui::IsMouseDown(0)) {
    const float t = 1 - std::clamp((ImGui::GetIO().MousePos.y - s0.y) / kField, 0.0f, 1.0f);
    edit = picker_slider_color(mode, s, t);
  }
  return edit;
}

void color_picker_body(AppState& state, json& fields, std::optional<Rgb3> picked) {
  const ThemePalette& pal = theme_palette();
  if (picked) {
    color_picker_fields(fields, *picked, ColorSourceNone{});
    fields["__eyedropper"] = false;
  }
  const char mode = color_picker_mode(fields);
  // The ring shows selected only for exactly that letter; an unknown mode draws as "h" but rings none.
  const std::string mode_text = text_field(fields, "__mode", "");
  const ColorPickerState s = color_picker_state(fields);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::optional<std::pair<Rgb3, ColorSource>> edit = color_picker_field(state, mode, s);

  // Column A: the new and current swatches, web colours and the eyedropper.
  ImGui::SameLine(0, 14);
  ImGui::BeginGroup();
  ImGui::TextColored(col4(pal.text_secondary), "%s", std::string(i18n::tr("new")).c_str());
  const ImVec2 w0 = ImGui::GetCursorScreenPos();
  const Rgb3 orig = parse_hex_rgb(text_field(fields, "__orig", "")).value_or(s.rgb);
  dl->AddRectFilled(w0, ImVec2(w0.x + 64, w0.y + 36), rgb_col(s.rgb));
  dl->AddRectFilled(ImVec2(w0.x, w0.y + 36), ImVec2(w0.x + 64, w0.y + 72), rgb_col(orig));
  dl->AddRect(w0, ImVec2(w0.x + 64, w0.y + 72), col(pal.border));
  ImGui::Dummy(ImVec2(64, 36));
  const bool clicked = ImGui::InvisibleButton("picker.current", ImVec2(64, 36));
  // With the ring on the swatch, Return restores the colour rather than confirming the new one.
  const bool restore = ringed_item_takes_enter() || clicked;
  mark_widget(state, "picker.current");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::tr("Click to restore the current colour")).c_str());
  if (restore) edit = std::pair{orig, ColorSource{ColorSourceNone{}}};
  ImGui::TextColored(col4(pal.text_secondary), "%s", std::string(i18n::tr("current")).c_str());
  ImGui::Dummy(ImVec2(0, 10));
  bool web = bool_field(fields, "__webOnly");
  if (translated_checkbox(web, i18n::tr("Only Web Colors")).changed) {
    fields["__webOnly"] = web;
    edit = std::pair{s.rgb, ColorSource{ColorSourceNone{}}};
  }
  mark_widget(state, "picker.webOnly");
  ImGui::Dummy(ImVec2(0, 8));
  const bool armed = bool_field(fields, "__eyedropper");
  // Kept from frame to frame, as the value fields' ids below: the picker is drawn on every frame.
  static thread_local std::string pick, value_id;
  pick.assign(i18n::tr(armed ? "Click a color in the image" : "Pick from Image"))
      .append("###picker.eyedropper");
  if (ImGui::Selectable(pick.c_str(), armed, 0, ImVec2(150, 0))) fields["__eyedropper"] = !armed;
  mark_widget(state, "picker.eyedropper");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::tr("Sample a color directly from the open document")).c_str());
  if (armed) eyedropper_cursor();
  ImGui::EndGroup();

  // Column B: the numeric grid.
  ImGui::SameLine(0, 10);
  std::optional<char> new_mode;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(3, 2));
  if (ImGui::BeginTable("picker-values", 4, ImGuiTableFlags_SizingFixedFit)) {
    // Widths stated up front: a fitted column knows its contents only from the frame before, so on the
    // first frame the value fields would be squeezed to a few points.
    ImGui::TableSetupColumn("mode", ImGuiTableColumnFlags_WidthFixed, 16);
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 18);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 54);
    ImGui::TableSetupColumn("unit", ImGuiTableColumnFlags_WidthFixed, 14);
    struct Row {
      char radio;
      const char* label;
      float value, lo, hi;
      const char* unit;
    };
    const Row rows[] = {{'h', "H:", s.hsv[0], 0, 360, "\u00b0"}, {'s', "S:", s.hsv[1] * 100, 0, 100, "%"},
                        {'v', "B:", s.hsv[2] * 100, 0, 100, "%"}, {'r', "R:", s.rgb[0] * 255, 0, 255, ""},
                        {'g', "G:", s.rgb[1] * 255, 0, 255, ""},  {'b', "B:", s.rgb[2] * 255, 0, 255, ""},
                        {0, "L:", s.lab[0], 0, 100, ""},          {0, "a:", s.lab[1], -128, 127, ""},
                        {0, "b:", s.lab[2], -128, 127, ""},       {0, "C:", s.cmyk[0] * 100, 0, 100, "%"},
                        {0, "M:", s.cmyk[1] * 100, 0, 100, "%"},  {0, "Y:", s.cmyk[2] * 100, 0, 100, "%"},
                        {0, "K:", s.cmyk[3] * 100, 0, 100, "%"}};
    for (size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      if (r.radio) {
        const std::string id = std::string("picker.mode.") + r.radio;
        if (picker_mode_radio(id, mode_text == std::string_view(&r.radio, 1))) new_mode = r.radio;
        mark_widget(state, id);
      }
      ImGui::TableSetColumnIndex(1);
      ImGui::TextColored(col4(pal.text_secondary), "%s", std::string(i18n::tr(r.label)).c_str());
      ImGui::TableSetColumnIndex(2);
      ImGui::SetNextItemWidth(54);
      int v = static_cast<int>(std::round(std::isfinite(r.value) ? r.value : 0.0f));
      std::array<char, 8> digits{};
      const char* digits_end = std::to_chars(digits.data(), digits.data() + digits.size(), i).ptr;
      value_id.assign("###picker.value.")
          .append(digits.data(), static_cast<size_t>(digits_end - digits.data()));
      if (ImGui::InputInt(value_id.c_str(), &v, 0, 0) && !edit) {
        const float n = std::clamp(static_cast<float>(v), r.lo, r.hi);
        Rgb3 hsv = s.hsv, rgb = s.rgb, lab = s.lab;
        std::array<float, 4> cmyk = s.cmyk;
        if (i < 3) {
          hsv[i] = i == 0 ? n : n / 100;
          edit = std::pair{hsv_to_rgb(hsv), ColorSource{ColorSourceHsv{hsv}}};
        } else if (i < 6) {
          rgb[i - 3] = n / 255;
          edit = std::pair{rgb, ColorSource{ColorSourceNone{}}};
        } else if (i < 9) {
          lab[i - 6] = n;
          edit = std::pair{color::lab_to_srgb(lab), ColorSource{ColorSourceLab{lab}}};
        } else {
          cmyk[i - 9] = n / 100;
          edit = std::pair{color::cmyk_to_rgb(cmyk), ColorSource{ColorSourceCmyk{cmyk}}};
        }
      }
      ImGui::TableSetColumnIndex(3);
      ImGui::TextColored(col4(pal.text_faint), "%s", r.unit);
    }
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(1);
    ImGui::TextColored(col4(pal.text_secondary), "%s", std::string(i18n::tr("#")).c_str());
    ImGui::TableSetColumnIndex(2);
    ImGui::SetNextItemWidth(54);
    // Seven bytes: six characters at most. While the field is being typed in, the toolkit keeps the text.
    std::array<char, 7> hex{};
    const std::string shown = text_field(fields, "color", "#000000");
    std::copy_n(shown.begin() + (shown.starts_with('#') ? 1 : 0), std::min<size_t>(6, shown.size() - (shown.starts_with('#') ? 1 : 0)), hex.begin());
    // Hex digits only: a space or a '#' typed or pasted is left out, so a pasted "#1e 90ff" comes in whole.
    if (ImGui::InputText("###picker.hex", hex.data(), hex.size(), ImGuiInputTextFlags_CharsHexadecimal) && !edit)
      if (auto c = parse_hex_rgb(hex.data())) edit = std::pair{*c, ColorSource{ColorSourceNone{}}};
    mark_widget(state, "picker.hex");
    // A Return that ends the typing of a value short of six digits is the field's: the picker stays open
    // and says why, rather than confirming the colour it had.
    if (ImGui::IsItemDeactivated() && toolkit_key_pressed(ToolkitKey::Enter) && !parse_hex_rgb(hex.data())) {
      keep_enter_from_window();
      fields["__hexError"] = std::string(i18n::tr("A hex colour is six digits 0-9 or a-f (as 1e90ff): the colour is kept."));
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  if (const auto said = fields.find("__hexError"); said != fields.end() && said->is_string()) {
    if (edit) {
      fields.erase(said);
    } else {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
      ImGui::TextColored(col4(pal.error), "%s", said->get_ref<const std::string&>().c_str());
      ImGui::PopTextWrapPos();
      mark_widget(state, "picker.hexError");
    }
  }
  if (new_mode) fields["__mode"] = std::string(1, *new_mode);
  if (edit) color_picker_fields(fields, edit->first, edit->second);
}

// ---------------------------------------------------------------- Layer Style

// The list on the left, the page of its selected entry on the right; both read the selection the frame
// began with, so a click shows its page from the next frame on.
void layer_style_dialog_body(uint64_t dialog, json& fields, float body_height,
                             std::optional<ColorFieldRequest>& color_request) {
  const ThemePalette& pal = theme_palette();
  const std::string selected = text_field(fields, "selected", "dropShadow");
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The list and the page scroll on their own; their controls are the dialog's for Tab.
  if (ImGui::BeginChild("layer-style-list", ImVec2(kEffectListWidth, body_height), false, ImGuiWindowFlags_NavFlattened))
    layer_style_effect_list(layer_style_list_colors(pal), selected, fields);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Between the list and the page, a 9-point column with a hairline down its middle.
  ImGui::SameLine(0, 0);
  const ImVec2 divider = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(9, body_height));
  ImGui::GetWindowDrawList()->AddLine(ImVec2(divider.x + 4.5f, divider.y),
                                      ImVec2(divider.x + 4.5f, divider.y + body_height), toolkit_colour(pal.separator), 1.0f);
  ImGui::SameLine(0, 0);
  std::optional<LayerStyleColorPick> pick;
  if (ImGui::BeginChild("layer-style-page", ImVec2(kStylePageWidth, body_height), false, ImGuiWindowFlags_NavFlattened))
    pick = layer_style_page({pal.text, pal.text_secondary}, selected, fields);
  ImGui::EndChild();
  if (pick)
    color_request = ColorFieldRequest{dialog, std::move(pick->object_key), std::move(pick->key),
                                      Rgb3{pick->rgb[0] / 255.0f, pick->rgb[1] / 255.0f, pick->rgb[2] / 255.0f}};
}


void mark_widget(AppState& state, std::string_view id) {
  const RectF r = last_item_rect();
  mark_widget_rect(state, id, CanvasRect{r.x0, r.y0, r.x1, r.y1});
}

// ---------------------------------------------------------------- About

void system_info_lines_into(std::vector<std::string>& lines, const AppState& state) {
#if defined(__linux__)
  constexpr std::string_view kOs = "linux";
#elif defined(_WIN32)
  constexpr std::string_view kOs = "windows";
#elif defined(__APPLE__)
  constexpr std::string_view kOs = "macos";
#else
  constexpr std::string_view kOs = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  constexpr std::string_view kArch = "x86";
#else
  constexpr std::string_view kArch = "unknown";
#endif
  // Each row's label in the interface's language; the values (versions, names the system and the driver
  // give) as they are. Each line is written over the one it replaces, keeping its storage: the dialog
  // asks for them on every frame.
  size_t count = 0;
  const auto line = [&](std::string_view templ, std::string_view name, std::string_view value) {
    if (lines.size() <= count) lines.emplace_back();
    i18n::tr_format_into(lines[count++], templ, {{name, value}});
  };
  static thread_local std::string platform, driver;
  platform.assign(kOs).append(" ").append(kArch);
  line("VESKA {version}", "version", base::kVersionText);
  line("Platform: {platform}", "platform", platform);
  const GpuReadout& gpu = state.gpu;
  if (!gpu.backend_label.empty()) line("GPU backend: {backend}", "backend", gpu.backend_label);
  if (!gpu.adapter_name.empty()) line("Adapter: {adapter}", "adapter", gpu.adapter_name);
  if (!gpu.driver.empty()) {
    driver.assign(gpu.driver);
    if (!gpu.driver_info.empty()) driver.append(" (").append(gpu.driver_info).append(")");
    line("Driver: {driver}", "driver", driver);
  }
  if (!gpu.canvas_kind.empty()) line("Canvas: {canvas}", "canvas", gpu.canvas_kind);
  lines.resize(count);
}

std::vector<std::string> system_info_lines(const AppState& state) {
  std::vector<std::string> lines;
  system_info_lines_into(lines, state);
  return lines;
}

void system_info_body(AppState& state) {
  static thread_local std::vector<std::string> lines;
  system_info_lines_into(lines, state);
  for (size_t i = 0; i < lines.size(); ++i) {
    sized_text(InterfaceFont::Proportional, 12, theme_palette().text, lines[i]);
    std::array<char, 32> id{};
    constexpr std::string_view kLine = "systemInfo.line";
    char* end = std::copy(kLine.begin(), kLine.end(), id.data());
    end = std::to_chars(end, id.data() + id.size(), i).ptr;
    mark_widget(state, std::string_view(id.data(), static_cast<size_t>(end - id.data())));
  }
  ImGui::Dummy(ImVec2(0, 8));
  if (secondary_button(i18n::tr("Copy"), 84).clicked) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    ImGui::SetClipboardText(text.c_str());
  }
  mark_widget(state, "systemInfo.copy");
}

AboutFacts about_facts() {
  // The libraries the program links (and the one it loads when present), as their projects license them.
  static constexpr AboutLibrary kLibraries[] = {
      {"Dear ImGui " IMGUI_VERSION, "MIT"},
      {"SDL 2", "Zlib"},
      {"libepoxy", "MIT"},
      {"oneTBB", "Apache-2.0"},
      {"nlohmann/json", "MIT"},
      {"spdlog", "MIT"},
      {"{fmt}", "MIT"},
      {"ICU", "Unicode-DFS-2016"},
      {"FreeType", "FTL"},
      {"Fontconfig", "MIT"},
      {"zlib", "Zlib"},
      {"libdeflate", "MIT"},
      {"Zstandard", "BSD-3-Clause"},
      {"BLAKE3", "CC0-1.0 OR Apache-2.0"},
      {"libpng", "libpng-2.0"},
      {"libspng", "BSD-2-Clause"},
      {"libjpeg-turbo", "IJG AND BSD-3-Clause AND Zlib"},
      {"LibTIFF", "libtiff"},
      {"libwebp", "BSD-3-Clause"},
      {"GIFLIB", "MIT"},
      {"OpenEXR", "BSD-3-Clause"},
      {"stb", "MIT OR Unlicense"},
      {"WABT", "Apache-2.0"},
      {"Lucide icons", "ISC"},
      {"ONNX Runtime (loaded when present)", "MIT"},
  };
#if defined(__clang__)
  const std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
  const std::string compiler = "gcc " __VERSION__;
#else
  const std::string compiler = "C++ compiler";
#endif
#ifdef __OPTIMIZE__
  std::string flavour = "optimised";
#else
  std::string flavour = "unoptimised";
#endif
#ifdef __SANITIZE_ADDRESS__
  flavour += ", with sanitizers";
#endif
  AboutFacts f;
  f.name = "VESKA";
  f.version = base::kVersionText;
  f.build = compiler + ", " + flavour + ", C++23";
  f.product_page = maker_links().product_page;
  f.libraries = kLibraries;
  return f;
}

// ---------------------------------------------------------------- home screen

namespace {

// 14 more in each channel, at most 255: a primary button under the pointer.
Rgba8 lightened(Rgba8 c) {
  const auto up = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, v + 14)); };
  return {up(c.r), up(c.g), up(c.b), c.a};
}

void centre_item(float width) { ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) * 0.5f)); }

// A text that opens `url`; without an address it is plain text.
void text_link(AppState& state, const char* id, std::string_view text, const std::string& url, float size) {
  const ThemePalette& pal = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = sized_text_width(InterfaceFont::Proportional, size, text);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(w, 1.0f), size + 4));
  mark_widget(state, id);
  const bool live = !url.empty();
  if (live && ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", url.c_str());
  }
  ImGui::GetWindowDrawList()->AddText(interface_font(InterfaceFont::Proportional), size, ImVec2(at.x, at.y + 2),
                                      col(live && ImGui::IsItemHovered() ? pal.accent : pal.text), text.data(),
                                      text.data() + text.size());
  if (clicked && live) (void)state.hooks.open_url(state, url);
}

// The icon "image" in an 18-point square, then the hint; the pair centred in the block.
void home_drop_hint(AppState& state, Rgba8 colour) {
  constexpr float kBox = 18, kIcon = 15, kSize = 12.5f;
  const std::string_view text = i18n::tr("Drop an image or PSD anywhere to open it.");
  const float width = sized_text_width(InterfaceFont::Proportional, kSize, text);
  ImGui::SetCursorPosX(std::round(std::max(0.0f, (ImGui::GetWindowWidth() - width - 24) / 2) * 32) / 32);
  ImGui::Dummy(ImVec2(24 + width, kBox));
  mark_widget(state, "home.dropHint");
  const ImVec2 a = ImGui::GetItemRectMin();
  paint_icon("image", a.x + (kBox - kIcon) / 2, a.y + (kBox - kIcon) / 2, kIcon, colour);
  ImGui::GetWindowDrawList()->AddText(interface_font(InterfaceFont::Proportional), kSize,
                                      ImVec2(a.x + 24, a.y + (kBox - kSize) / 2), col(colour), text.data(),
                                      text.data() + text.size());
}

}  // namespace

void promotion_block(AppState& state, const MakerLinks& links) {
  const ThemePalette& pal = theme_palette();
  const std::string_view title = i18n::tr("Coming soon");
  centre_item(sized_text_width(InterfaceFont::SemiBold, 16, title));
  sized_text(InterfaceFont::SemiBold, 16, pal.accent, title);
  ImGui::Dummy(ImVec2(0, 3 - ImGui::GetStyle().ItemSpacing.y));
  const std::string_view apps = i18n::tr("More desktop applications from the VESKA developers");
  centre_item(sized_text_width(InterfaceFont::Proportional, 11.5f, apps));
  sized_text(InterfaceFont::Proportional, 11.5f, pal.text_secondary, apps);
  ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
  centre_item(190);
  const bool cta = ImGui::InvisibleButton("home.promo.signup", ImVec2(190, 32));
  mark_widget(state, "home.promo.signup");
  const bool live = !links.product_page.empty();
  const bool hovered = live && ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  Rgba8 fill = hovered ? lightened(pal.primary_fill) : pal.primary_fill;
  Rgba8 text = pal.primary_text;
  if (!live) fill.a = text.a = 110;  // no address: shown faded
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, col(fill), std::round(pal.radius_menu));
  const std::string_view label = i18n::tr("Join the early access");
  const float lw = sized_text_width(InterfaceFont::Medium, 12.5f, label);
  dl->AddText(interface_font(InterfaceFont::Medium), 12.5f, ImVec2((a.x + b.x - lw) * 0.5f, (a.y + b.y - 12.5f) * 0.5f),
              col(text), label.data(), label.data() + label.size());
  if (cta && live) (void)state.hooks.open_url(state, waitlist_address(links.product_page, "early"));

  ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
  const std::string_view maker = i18n::tr("VESKA developers");
  centre_item(button_size(measure(maker), 0, pal.rounded_style)[0]);
  ImGui::BeginDisabled(links.social_page.empty());
  const Response social = sized_button(maker, 0, pal.primary_fill, pal.primary_text, true);
  ImGui::EndDisabled();
  mark_widget(state, "home.promo.social");
  if (!links.social_page.empty()) {
    if (social.hovered) ImGui::SetTooltip("%s", links.social_page.c_str());
    if (social.clicked) (void)state.hooks.open_url(state, links.social_page);
  }

  ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
  maker_links_row(state, links, "home.footer.product", "home.footer.maker");
}

void maker_links_row(AppState& state, const MakerLinks& links, const char* product_id, const char* maker_id) {
  const ThemePalette& pal = theme_palette();
  constexpr std::string_view kDot = "  \u00b7  ";
  const std::string_view product = i18n::tr("VESKA");
  const std::string domain = address_host(links.maker_page);
  const std::string_view domain_shown = domain.empty() ? std::string_view() : i18n::tr(domain);
  const float total = sized_text_width(InterfaceFont::Proportional, 12.5f, product) +
                      (domain.empty() ? 0.0f
                                      : sized_text_width(InterfaceFont::Proportional, 12.5f, kDot) +
                                            sized_text_width(InterfaceFont::Proportional, 12.5f, domain_shown));
  centre_item(total);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  text_link(state, product_id, product, links.product_page, 12.5f);
  if (!domain.empty()) {
    ImGui::SameLine();
    sized_text(InterfaceFont::Proportional, 12.5f, pal.text_faint, kDot);
    ImGui::SameLine();
    text_link(state, maker_id, domain_shown, links.maker_page, 12.5f);
  }
  ImGui::PopStyleVar();
}

void draw_home_screen(AppState& state, const CanvasRect& area) {
  const ThemePalette& pal = theme_palette();
  const std::vector<std::string> recent(state.ui.recent_files.begin(),
                                        state.ui.recent_files.begin() + std::min<size_t>(6, state.ui.recent_files.size()));
  constexpr float kWidth = 470;
  const float height = home_screen_height(recent.size());
  const ImVec2 at((area.left + area.right - kWidth) * 0.5f, (area.top + area.bottom - height) * 0.5f);
  ImGui::SetNextWindowPos(at);
  ImGui::SetNextWindowSize(ImVec2(kWidth, height));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
  if (!ImGui::Begin("###homeScreen", nullptr, kFlags)) {
    ImGui::End();
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto centred_text = [&](std::string_view t, InterfaceFont face, float size, Rgba8 c) {
    centre_item(sized_text_width(face, size, t));
    sized_text(face, size, c, t);
  };
  const ImU32 accent = IM_COL32(214, 60, 50, 255);
  // The mark: a tilted frame with a stroke through it, in the accent colour.
  centre_item(190);
  const ImVec2 l0 = ImGui::GetCursorScreenPos();
  constexpr float kLogoH = 157.66867f;
  dl->AddRect(ImVec2(l0.x + 45, l0.y + 20), ImVec2(l0.x + 145, l0.y + 120), col(pal.text), 14, 0, 3);
  dl->AddLine(ImVec2(l0.x + 65, l0.y + 45), ImVec2(l0.x + 95, l0.y + 100), accent, 8);
  dl->AddLine(ImVec2(l0.x + 95, l0.y + 100), ImVec2(l0.x + 125, l0.y + 45), accent, 8);
  const char* kName = "VESKA";
  dl->AddText(ImVec2(l0.x + 95 - measure(kName) / 2, l0.y + 132), col(pal.text), kName);
  ImGui::Dummy(ImVec2(190, kLogoH));
  ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
  centred_text("LAYERED RASTER IMAGE EDITOR", InterfaceFont::Medium, 12, pal.text);
  mark_widget(state, "home.tagline");
  centre_item(28);
  const ImVec2 r0 = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(ImVec2(r0.x, r0.y + 4), ImVec2(r0.x + 28, r0.y + 6), accent);
  ImGui::Dummy(ImVec2(28, 10));
  centred_text("made by the VESKA developers", InterfaceFont::Medium, 10.5f, pal.text_faint);
  ImGui::Dummy(ImVec2(0, 16));
  centred_text(i18n::tr("Create a new document or open an existing file."), InterfaceFont::Proportional, 14,
               pal.text_secondary);
  ImGui::Dummy(ImVec2(0, 22));
  const auto& overrides = state.engine.preferences.shortcuts;
  const auto& commands = state.engine.catalogue->commands;
  const std::string new_label = label_spaced_shortcut(overrides, commands, "New document…", "file.new");
  const std::string open_label = label_spaced_shortcut(overrides, commands, "Open…", "file.open");
  ImGui::SetCursorPosX(std::round(std::max(0.0f, (ImGui::GetWindowWidth() - 190 * 2 - 12) / 2) * 32) / 32);
  // Two buttons of exactly 190 points, the label with its shortcut inside them: the new document the
  // primary (inverted) one, the open one an ordinary one.
  ImGui::PushStyleColor(ImGuiCol_Button, col4(pal.primary_fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col4(lightened(pal.primary_fill)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, col4(pal.primary_fill));
  ImGui::PushStyleColor(ImGuiCol_Text, col4(pal.primary_text));
  if (ImGui::Button((new_label + "###home.new").c_str(), ImVec2(190, 30)))
    (void)push_dialog(state, DialogKind::NewDocument, new_document_dialog_fields(state));
  ImGui::PopStyleColor(4);
  mark_widget(state, "home.new");
  ImGui::SameLine(0, 12);
  if (ImGui::Button((open_label + "###home.open").c_str(), ImVec2(190, 30))) state.hooks.prompt_open_files(state);
  mark_widget(state, "home.open");
  ImGui::Dummy(ImVec2(0, 22));
  home_drop_hint(state, pal.text_faint);
  std::optional<std::string> clicked;
  if (!recent.empty()) {
    ImGui::Dummy(ImVec2(0, 22));
    const float indent = std::round((std::max(0.0f, (ImGui::GetWindowWidth() - 380) * 0.5f) + 8) * 32) / 32;
    ImGui::SetCursorPosX(indent);
    sized_text(InterfaceFont::SemiBold, 12.5f, pal.text_secondary, i18n::tr("Recent"));
    mark_widget(state, "home.recentHeader");
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    for (size_t i = 0; i < recent.size(); ++i) {
      const std::string& path = recent[i];
      const std::string name = path_display_name(path);
      const std::filesystem::path parent = std::filesystem::path(path).parent_path();
      const std::string folder = parent.empty() ? std::string() : parent.string();
      centre_item(380);
      const std::string id = "home.recent." + std::to_string(i);
      const bool pressed = ImGui::InvisibleButton(id.c_str(), ImVec2(380, 30));
      mark_widget(state, id);
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      if (ImGui::IsItemHovered()) {
        dl->AddRectFilled(a, b, col(pal.control_fill), static_cast<float>(corner_radius_byte(pal.corner_radius)));
        ImGui::SetTooltip("%s", path.c_str());
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      const float mid = (a.y + b.y) * 0.5f;
      paint_icon("file", a.x + 16 - 7, mid - 7, 14, pal.text_secondary);
      const ElidedLabel shown = elided_label_galley(name, InterfaceFont::Proportional, 12.5f, pal.text, 170);
      paint_elided_label(shown, a.x + 32, mid - shown.height / 2);
      const float name_end = a.x + 32 + shown.width + 14;
      const float room = std::max(0.0f, (b.x - 10) - name_end);
      if (room > 20 && !folder.empty()) {
        const ElidedLabel f = elided_label_galley(folder, InterfaceFont::Proportional, 11.5f, pal.text_faint, room);
        paint_elided_label(f, b.x - 10 - f.width, mid - f.height / 2);
      }
      if (pressed) clicked = path;
    }
  }
  ImGui::Dummy(ImVec2(0, 26 + 8 - ImGui::GetStyle().ItemSpacing.y));
  promotion_block(state, maker_links());
  ImGui::End();
  if (clicked) {
    OpenResult r = state.hooks.open_path(state, *clicked);
    if (!r) report_open_failure(state, path_display_name(*clicked), r.error());
  }
}

// ---------------------------------------------------------------- swatches

void draw_color_swatches(AppState& state, float bottom, const ToolStripLayout& layout) {
  // The corner continues the tool strip above it: as wide, in the panel's colour, so no strip of the
  // window's clear colour shows beside or behind the swatches in any theme.
  const float height = tool_strip_corner_height(layout);
  ImGui::SetNextWindowPos(ImVec2(0, bottom - height));
  ImGui::SetNextWindowSize(ImVec2(std::max(layout.width, 48.0f), height));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus;
  std::optional<std::string> open;
  std::optional<std::string_view> command, mode_command;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(theme_palette().panel));
  const bool shown = ImGui::Begin("###colorSwatches", nullptr, kFlags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (shown) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const auto swatch = [&](const std::array<float, 4>& c, ImVec2 a, const char* id) {
      const ImVec2 b(a.x + 22, a.y + 22);
      dl->AddRectFilled(a, b, rgb_col({c[0], c[1], c[2]}));
      dl->AddRect(a, b, IM_COL32(128, 128, 128, 255));
      ImGui::SetCursorScreenPos(a);
      if (ImGui::InvisibleButton(id, ImVec2(22, 22))) open = std::string(id).substr(7);
      mark_widget(state, id);
    };
    // The background swatch sits behind and below the foreground one.
    swatch(state.engine.background_color, ImVec2(o.x + 12, o.y + 12), "swatch.background");
    swatch(state.engine.foreground_color, o, "swatch.foreground");
    // Under them, the swap and reset buttons: they run the same commands as X and D, so a click is
    // recorded into an action and reported like the keys are; one that cannot run says why.
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + kStripCornerSwapRow));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const auto button = [&](std::string_view icon, std::string_view tooltip, std::string_view id,
                            std::string_view widget) {
      if (engine::is_command_available(state.engine, id)) {
        if (icon_toggle_button(icon, kStripCornerSwapRowHeight, false, tooltip).clicked) command = id;
      } else {
        (void)unavailable_icon_button(icon, kStripCornerSwapRowHeight, tooltip,
                                      unavailable_reason(state.engine, id));
      }
      mark_widget(state, widget);
    };
    button("arrow-left-right", "Swap colours (X)", "tools.swapColors", "swatch.swap");
    ImGui::SameLine(0, 0);
    button("contrast", "Default colours (D)", "tools.defaultColors", "swatch.default");
    ImGui::PopStyleVar();
    // 8 points under the swap row, at the strip's own margin so they line up with the slots above.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + layout.margin, o.y + kStripCornerModes));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 3));
    mode_command = strip_mode_buttons(state, layout);
    ImGui::PopStyleVar();
  }
  ImGui::End();
  if (open) (void)open_color_picker(state, *open);
  // A failure reaches the status line through the entry itself.
  if (command) (void)run_ui_command(state, *command, nlohmann::json::object());
  if (mode_command) activate_strip_command(state, *mode_command);
}

}  // namespace qv::ui
