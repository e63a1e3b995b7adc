/*
 * Draws the editor for one style record and sends what the user changes as commands.
 * style_options_section checks the id, draws the title and name row, then lets the grid collect
 * the frame's changes in a StyleAttributeEdits. style_edit_commands turns those into commands,
 * which run once the table is closed; a rename runs at once from its own row. Values are read from
 * the record each frame, and unsent name text alone is kept between frames.
 */
#include "ui/panels/type_styles/style_options.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/type_styles/type_styles.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/font_pickers.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr float kLabelSize = 11.5f;

// `model` is the key in the style record and the one the checkbox sets or clears; `kind` picks the
// branch in field_editor. An edit goes out under `command` for the "font" kind and under `model`
// for the others.
struct Field {
  std::string_view label, model, command, kind;
};
constexpr std::array<Field, 10> kCharacterFields{{
    {"Font", "font_family", "font", "font"},
    {"Size", "size_pt", "size", "pt"},
    {"Leading", "leading_pt", "leading", "leading"},
    {"Tracking", "tracking", "tracking", "num"},
    {"Baseline", "baseline_shift_pt", "baselineShift", "pt"},
    {"Color", "color", "color", "color"},
    {"Faux Bold", "faux_bold", "fauxBold", "bool"},
    {"Faux Italic", "faux_italic", "fauxItalic", "bool"},
    {"Underline", "underline", "underline", "bool"},
    {"Strikethrough", "strikethrough", "strikethrough", "bool"},
}};
constexpr std::array<Field, 7> kParagraphFields{{
    {"Align", "align", "", "align"},
    {"Indent First", "first_line_indent_pt", "", "pt"},
    {"Indent Left", "start_indent_pt", "", "pt"},
    {"Indent Right", "end_indent_pt", "", "pt"},
    {"Space Before", "space_before_pt", "", "pt"},
    {"Space After", "space_after_pt", "", "pt"},
    {"Hyphenate", "hyphenate", "", "bool"},
}};
constexpr std::array<std::string_view, 7> kAlignments = {"Left",         "Center",        "Right",     "JustifyLeft",
                                                         "JustifyCenter", "JustifyRight", "JustifyAll"};

// Returns a reference into `object`, or to a shared null when the key is missing or `object` is
// not an object. Lookups can therefore be nested without checks, but the result must not outlive
// `object`.
const json& member(const json& object, std::string_view key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

float number_of(const json& v) {
  return v.is_number() && std::isfinite(v.get<double>()) ? v.get<float>() : 0.0f;
}

// A stored colour as display RGB: the model's {"c": [r, g, b, …]} or "#rrggbb"; black otherwise.
std::array<float, 3> colour_of(const json& v) {
  std::array<float, 3> rgb{0, 0, 0};
  if (v.is_object())
    if (const json& c = member(v, "c"); c.is_array() && c.size() >= 3)
      for (size_t i = 0; i < 3; ++i) rgb[i] = std::clamp(number_of(c[i]), 0.0f, 1.0f);
  // Needs exactly seven characters: "#ff8000" gives 1, about 0.5 and 0. A pair that is not hex
  // leaves its component at 0.
  if (v.is_string() && v.get_ref<const std::string&>().size() == 7 && v.get_ref<const std::string&>()[0] == '#') {
    const std::string& s = v.get_ref<const std::string&>();
    for (size_t i = 0; i < 3; ++i) {
      unsigned value = 0;
      if (std::sscanf(s.c_str() + 1 + 2 * i, "%2x", &value) == 1) rgb[i] = static_cast<float>(value) / 255.0f;
    }
  }
  return rgb;
}

// One row's editor; a change replaces the pending change.
void field_editor(const Field& f, bool enabled, const json& value, const std::string& salt, StyleAttributeEdits& edits) {
  ImGui::BeginDisabled(!enabled);
  const std::string key = f.command.empty() || f.kind != "font" ? std::string(f.model) : std::string(f.command);
  const auto number_field = [&](ValueRange range, std::string_view unit) {
    float v = std::clamp(number_of(value), range.min, range.max);
    // Changes are measured from the clamped value, not the stored one: a stored 2000 pt shows as
    // 1296 and is not written back just by being drawn.
    const float before = v;
    const Response r = numeric_unit_field(v, range, unit, 70, salt);
    if (r.changed && v != before) edits.attrs = json{{key, v}};
  };
  if (f.kind == "font") {
    std::string family = value.is_string() ? value.get<std::string>() : std::string();
    if (font_family_combo(salt, family, 140)) edits.attrs = json{{key, family}};
  } else if (f.kind == "pt") {
    number_field({-1296, 1296}, "pt");
  } else if (f.kind == "num") {
    number_field({-1000, 10000}, "");
  } else if (f.kind == "leading") {
    // Null means automatic leading, so there is no number to edit.
    if (value.is_null()) {
      ImGui::TextUnformatted(std::string(i18n::tr("Auto")).c_str());
    } else {
      number_field({-1296, 1296}, "pt");
    }
  } else if (f.kind == "color") {
    const std::array<float, 3> rgb = colour_of(value);
    // The button and popup have fixed labels, so the salt keeps the rows' pickers apart. OpenPopup
    // and BeginPopup must run under the same ID to find each other.
    ImGui::PushID(salt.c_str());
    if (ImGui::ColorButton("##colour", ImVec4(rgb[0], rgb[1], rgb[2], 1), ImGuiColorEditFlags_NoAlpha, ImVec2(22, 22)))
      ImGui::OpenPopup("picker");
    if (ImGui::BeginPopup("picker")) {
      float edit[3] = {rgb[0], rgb[1], rgb[2]};
      if (colour_picker_with_fields("##picker", edit)) {
        const std::array<uint8_t, 3> bytes{colour_component_byte(edit[0]), colour_component_byte(edit[1]),
                                           colour_component_byte(edit[2])};
        // A frame that moves nothing to another byte writes nothing.
        if (bytes != std::array<uint8_t, 3>{colour_component_byte(rgb[0]), colour_component_byte(rgb[1]),
                                            colour_component_byte(rgb[2])})
          edits.attrs = json{{key, hex_colour(bytes)}};
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
  } else if (f.kind == "align") {
    std::string current = value.is_string() ? value.get<std::string>() : std::string("Left");
    ImGui::SetNextItemWidth(140);
    if (begin_combo(("##" + salt).c_str(), std::string(i18n::tr(current)).c_str())) {
      for (std::string_view a : kAlignments)
        if (combo_row(std::string(i18n::tr(a)).c_str(), a == current)) edits.attrs = json{{key, std::string(a)}};
      end_combo();
    }
  } else {
    bool on = value.is_boolean() && value.get<bool>();
    if (ImGui::Checkbox(("##" + salt).c_str(), &on)) edits.attrs = json{{key, on}};
  }
  note_last_item_rect("qv-style-attr-value." + std::string(f.model));
  ImGui::EndDisabled();
}

template <size_t N>
void grid_rows(const std::array<Field, N>& fields, const json& own, const json& resolved, TextStyleKind kind,
               uint32_t id, StyleAttributeEdits& edits) {
  const ThemePalette& p = theme_palette();
  for (const Field& f : fields) {
    // Presence counts, not the value: a leading stored as null is still set and keeps its row on.
    const bool set = own.is_object() && own.contains(f.model);
    bool on = set;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Kind and id are part of the widget ids, so a field's editing state does not carry over to
    // another style.
    const std::string salt = "style-attr-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(id) + "-" +
                             std::string(f.model);
    const bool toggled = ImGui::Checkbox(("##on-" + salt).c_str(), &on);
    note_last_item_rect("qv-style-attr." + std::string(f.model));
    ImGui::TableNextColumn();
    sized_text(InterfaceFont::Proportional, kLabelSize, on ? p.text : p.text_faint, i18n::tr(f.label));
    ImGui::TableNextColumn();
    const json& value = on ? member(own, f.model) : member(resolved, f.model);
    ImGui::PushID(f.model.data(), f.model.data() + f.model.size());
    field_editor(f, on, value, salt, edits);
    ImGui::PopID();
    // The toggle comes after the editor, so its change replaces one the editor left this frame. It
    // uses `model` even for the font row, whose editor sends "font".
    if (!toggled) continue;
    // On: the style takes over what the text shows now, so nothing changes on the canvas.
    if (on) edits.attrs = json{{std::string(f.model), member(resolved, f.model)}};
    else edits.clear.emplace_back(f.model);
  }
}

// The name being typed into a style's name field, by the field's id, from its first edit until it is
// sent.
std::map<std::string, std::string>& name_buffers() {
  // Outlives the frame because style_name_row builds its text afresh each time and prefers what is
  // kept here to the stored name. The key holds kind and id, so each style has its own unsent
  // text.
  static std::map<std::string, std::string> buffers;
  return buffers;
}

std::string trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void style_name_row(AppState& state, TextStyleKind kind, uint32_t id, const json& record) {
  const ThemePalette& p = theme_palette();
  sized_text(InterfaceFont::Proportional, kLabelSize, p.text_secondary, i18n::tr("Name"));
  ImGui::SameLine();
  const std::string edit_id = "style-name-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(id);
  auto& buffers = name_buffers();
  const json& stored_name = member(record, "name");
  const auto kept = buffers.find(edit_id);
  std::string text = kept != buffers.end() ? kept->second : stored_name.is_string() ? stored_name.get<std::string>() : "";
  ImGui::BeginDisabled(id == 0);
  ImGui::SetNextItemWidth(170);
  const bool changed = ImGui::InputText(("##" + edit_id).c_str(), &text);
  note_last_item_rect("qv-style-name");
  const bool left = ImGui::IsItemDeactivated();
  ImGui::EndDisabled();
  if (left) {
    const std::string name = trimmed(text);
    if (!name.empty() && !(stored_name.is_string() && stored_name.get<std::string>() == name)) {
      const UiCommandOutcome r = run_ui_command(state, std::string(style_command_prefix(kind)) + ".rename",
                                                json{{"id", id}, {"name", name}});
      if (!r) {
        state.ui.status_message = r.error();
        state.ui.status_error = true;
      }
      // Reached after success and failure alike, so the field goes back to the record's name. The
      // return keeps the last line from storing this frame's text again.
      buffers.erase(edit_id);
      return;
    }
  }
  if (changed) buffers[edit_id] = text;
}

}  // namespace

// A character style has its own values in "attrs" and the resolved ones directly in "resolved"; a
// paragraph style splits both into a character and a paragraph part. A missing part reads as null,
// which leaves its rows off. Both grids write to the same `edits`, so if several rows change in
// one frame the last one's attribute stays.
void style_attributes_grid(const json& record, TextStyleKind kind, uint32_t id, StyleAttributeEdits& edits) {
  const bool paragraph = kind == TextStyleKind::Paragraph;
  const json& resolved = member(record, "resolved");
  const json& own_character = member(record, paragraph ? "characterAttrs" : "attrs");
  const json& resolved_character = paragraph ? member(resolved, "character") : resolved;
  grid_rows(kCharacterFields, own_character, resolved_character, kind, id, edits);
  if (paragraph) grid_rows(kParagraphFields, member(record, "paragraphAttrs"), member(resolved, "paragraph"), kind, id, edits);
}

// The change comes before the removals: for style 5, {"size_pt": 12} and a cleared "tracking" give
// {"id": 5, "attrs": {"size_pt": 12}}, then {"id": 5, "clear": ["tracking"]}. No edits give an
// empty list.
std::vector<std::pair<std::string, json>> style_edit_commands(std::string_view prefix, uint32_t id,
                                                              const StyleAttributeEdits& edits) {
  std::vector<std::pair<std::string, json>> out;
  const std::string set = std::string(prefix) + ".set";
  if (edits.attrs) out.emplace_back(set, json{{"id", id}, {"attrs", *edits.attrs}});
  if (!edits.clear.empty()) {
    // ["font_family"] grows to five keys here, since the other four describe a face of that family
    // and would otherwise stay set without it.
    std::vector<std::string> keys = edits.clear;
    if (std::find(keys.begin(), keys.end(), "font_family") != keys.end())
      for (const char* k : {"font_style", "postscript_name", "weight", "italic"}) keys.emplace_back(k);
    out.emplace_back(set, json{{"id", id}, {"clear", keys}});
  }
  return out;
}

void style_options_section(AppState& state, TextStyleKind kind, const json& record) {
  const json& id_value = member(record, "id");
  // A missing, negative or fractional id draws nothing, not even the title.
  if (!id_value.is_number_unsigned() && !(id_value.is_number_integer() && id_value.get<int64_t>() >= 0)) return;
  const uint32_t id = static_cast<uint32_t>(id_value.get<uint64_t>() & 0xffffffffu);
  ImGui::Dummy(ImVec2(0, 4));
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    RightToLeftRow row{at.x + ImGui::GetContentRegionAvail().x, at.y, at.y + 22};
    style_options_close_button(state.style_options, row);
    // The close button was placed from the right edge, so the cursor returns to the left for the
    // title, (22 - 11.5) / 2 = 5.25 down to centre it.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (22 - kLabelSize) / 2));
    sized_text(InterfaceFont::Proportional, kLabelSize, theme_palette().text, i18n::tr("Style Options"));
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 22));
    // An empty item after the cursor move makes ImGui count the row in the content height.
    ImGui::Dummy(ImVec2(0, 0));
  }
  style_name_row(state, kind, id, record);
  StyleAttributeEdits edits;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
  const std::string grid_id = "style-opts-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(id);
  if (ImGui::BeginTable(grid_id.c_str(), 3, ImGuiTableFlags_SizingFixedFit)) {
    style_attributes_grid(record, kind, id, edits);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  // Waits until the table is closed, so no command changes the document between two rows. A
  // failure does not stop the next command, and the last failure's text is the one that stays.
  for (auto& [command, params] : style_edit_commands(style_command_prefix(kind), id, edits)) {
    const UiCommandOutcome r = run_ui_command(state, command, std::move(params));
    if (!r) {
      state.ui.status_message = r.error();
      state.ui.status_error = true;
    }
  }
}

}  // namespace qv::ui
