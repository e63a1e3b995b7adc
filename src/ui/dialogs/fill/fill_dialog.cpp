/*
 * Runs the Fill dialog on one JSON object that holds its whole state. `fill_dialog_fields` seeds
 * that object with defaults and then with the values remembered in the preferences, the row
 * functions read and edit it each frame, and `submit_fill_dialog` stores it again and runs
 * "edit.fill" with the parameters drawn from it. The readers fall back to a default when a field
 * is missing or of the wrong type, so a row can be drawn from an incomplete object. Rows write a
 * field back when their control reports a change.
 */
#include "ui/dialogs/fill/fill_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <span>
#include <vector>

#include "base/hex.hpp"
#include "color/blend.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/fragments/row_label_cell.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The first text of each pair is the id kept in the fields and sent to the command, the second the
// English label.
constexpr std::array<StaticChoice, 9> kContents{{{"foreground", "Foreground Color"},
                                                 {"background", "Background Color"},
                                                 {"color", "Color\u2026"},
                                                 {"contentAware", "Content-Aware"},
                                                 {"pattern", "Pattern"},
                                                 {"history", "History"},
                                                 {"black", "Black"},
                                                 {"gray", "50% Gray"},
                                                 {"white", "White"}}};

// The keys remembered between runs, in the order they are restored.
constexpr std::array<std::string_view, 7> kRemembered{"contents", "color",   "pattern",            "colorAdaptation",
                                                      "mode",     "opacity", "preserveTransparency"};

// `choices` holds views into the strings of `ids`, so `ids` must not change once `choices` is
// filled, and a copied table would still point into the original.
struct ModeTable {
  std::vector<std::string> ids;
  std::vector<StaticChoice> choices;
};

// Built on the first call and kept for the life of the program, which is what lets
// `fill_mode_choices` hand out a span of it.
const ModeTable& mode_table() {
  static const ModeTable table = [] {
    ModeTable t;
    // Pass-through (index 0) belongs to groups only.
    for (size_t i = 1; !color::blend_mode_identifier(i).empty(); ++i) {
      std::string id(color::blend_mode_identifier(i));
      // The cast to unsigned char matters because `tolower` is undefined for negative values; the
      // loop condition has already ruled out an empty identifier.
      id[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(id[0])));
      t.ids.push_back(std::move(id));
    }
    // A second loop, because growing `ids` moves its strings and would leave earlier views
    // dangling. Index 0 of `ids` is blend mode 1, hence the `i + 1`.
    for (size_t i = 0; i < t.ids.size(); ++i) t.choices.emplace_back(t.ids[i], color::blend_mode_display_name(i + 1));
    return t;
  }();
  return table;
}

bool bool_or(const json& fields, std::string_view key, bool fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Two lower-case digits for each channel, high half first: 255, 128, 0 gives "#ff8000".
std::string hex_color(uint8_t r, uint8_t g, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#";
  for (uint8_t v : {r, g, b}) {
    s.push_back(kDigits[v >> 4]);
    s.push_back(kDigits[v & 15]);
  }
  return s;
}

// Clamps to 0..1 and rounds to the nearest byte, so 0.5 becomes 127.5 and then 128. NaN and both
// infinities give 0, since converting them would have no defined result.
uint8_t unit_to_byte(float v) {
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint8_t>(std::clamp(std::lround(c * 255.0f), 0L, 255L));
}

// Takes the full seven-character form alone; a short "#fff" is refused.
bool is_hex_color(const json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) { return base::hex_digit(c) >= 0; });
}

bool is_contents(std::string_view id) {
  return std::any_of(kContents.begin(), kContents.end(), [&](const StaticChoice& c) { return c.first == id; });
}

// The pattern id that a remembered value names, by id or by name.
std::optional<std::string> pattern_named(const engine::Engine& engine, const json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  // One pass tests id and name together, so an earlier pattern's name wins over a later pattern's
  // id.
  for (const doc::Pattern& p : engine.patterns)
    if (p.id == s || p.name == s) return p.id;
  return std::nullopt;
}

std::vector<TextChoice> pattern_choices(const engine::Engine& engine) {
  std::vector<TextChoice> out;
  out.reserve(engine.patterns.size());
  for (const doc::Pattern& p : engine.patterns) out.emplace_back(p.id, p.name);
  return out;
}

void same_row() { ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x); }

}  // namespace

// The key's presence is the mark; its value is not looked at.
bool is_fill_dialog(const json& fields) { return fields.is_object() && fields.contains("__fill"); }

std::span<const StaticChoice> fill_contents_choices() { return kContents; }
std::span<const StaticChoice> fill_mode_choices() { return mode_table().choices; }

std::string field_str_or(const json& fields, std::string_view key, std::string_view fallback) {
  if (fields.is_object())
    if (const auto it = fields.find(key); it != fields.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

// Reads the digit pairs at offsets 1, 3 and 5, skipping the first character whatever it is. A
// missing or malformed pair leaves its own channel at 0: "#ff80" gives 255, 128, 0.
std::array<uint8_t, 3> fill_color_bytes(std::string_view text) {
  std::array<uint8_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 1 + 2 * i;
    if (at + 2 > text.size()) continue;
    const int hi = base::hex_digit(text[at]), lo = base::hex_digit(text[at + 1]);
    // A byte of a multi-byte character is never a hexadecimal digit, so a cut character reads as 0.
    if (hi >= 0 && lo >= 0) out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

// Defaults come first, then each remembered value that passes its own check replaces one. A value
// that fails costs its own key and leaves the others restored.
json fill_dialog_fields(const AppState& state) {
  const engine::Engine& engine = state.engine;
  const auto& fg = engine.foreground_color;
  json f = {{"__fill", true},
            {"__command", "edit.fill"},
            {"__label", "Fill"},
            {"contents", "foreground"},
            {"color", hex_color(unit_to_byte(fg[0]), unit_to_byte(fg[1]), unit_to_byte(fg[2]))},
            {"colorAdaptation", true},
            {"mode", "normal"},
            {"opacity", 100.0},
            {"preserveTransparency", false}};
  // Without patterns the key is left out altogether, and the pattern row then shows its notice.
  if (!engine.patterns.empty()) f["pattern"] = engine.patterns.front().id;
  const auto saved = engine.preferences.dialogs.find("edit.fill");
  if (saved == engine.preferences.dialogs.end() || !saved->second.get().is_object()) return f;
  const json& memo = saved->second.get();
  for (std::string_view key : kRemembered) {
    const auto it = memo.find(key);
    if (it == memo.end()) continue;
    const json& v = *it;
    if (key == "contents") {
      if (v.is_string() && is_contents(v.get_ref<const std::string&>())) f["contents"] = v;
    } else if (key == "color") {
      if (is_hex_color(v)) f["color"] = v;
    } else if (key == "pattern") {
      // Stores the id even when the memory held a name. A pattern that is no longer there leaves
      // the first one selected.
      if (auto id = pattern_named(engine, v)) f["pattern"] = *id;
    } else if (key == "colorAdaptation" || key == "preserveTransparency") {
      if (v.is_boolean()) f[std::string(key)] = v;
    } else if (key == "mode") {
      if (!v.is_string()) continue;
      const auto mode = color::parse_blend_mode(v.get_ref<const std::string&>());
      // Pass-through parses as a mode but is missing from this dialog's list, so it is turned down
      // here.
      if (mode && *mode != color::BlendMode::PassThrough) f["mode"] = v;
    } else if (key == "opacity") {
      // Both ends count as valid, and a NaN fails the comparisons.
      if (v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 100) f["opacity"] = v;
    }
  }
  return f;
}

uint64_t open_fill_dialog(AppState& state) { return push_dialog(state, DialogKind::Command, fill_dialog_fields(state)); }

void fill_dialog_row_label(std::string_view english) {
  row_label_cell(112, 22, theme_palette().text_secondary, i18n::tr(english));
}

// `shown` starts as a view of `current`, so `current` has to outlive the combo call; the choice is
// copied into the fields as a string of its own.
void fill_contents_row(json& fields) {
  fill_dialog_row_label("Contents:");
  same_row();
  const std::string current = field_str_or(fields, "contents", "foreground");
  std::string_view shown = current;
  if (choice_combo_static("fill-contents", shown, kContents, 170)) fields["contents"] = std::string(shown);
  note_last_item_rect("qv-fill-contents");
}

void fill_pattern_row(json& fields, std::span<const TextChoice> patterns) {
  fill_dialog_row_label("Custom Pattern:");
  same_row();
  // Returns before touching the field, so a pattern named there stays as it was.
  if (patterns.empty()) {
    ImGui::AlignTextToFramePadding();
    sized_text(InterfaceFont::Proportional, 12, theme_palette().text_faint, i18n::tr("No patterns"));
    return;
  }
  std::string current = field_str_or(fields, "pattern", "");
  if (choice_combo_str("fill-pattern", current, patterns, 170)) fields["pattern"] = current;
  note_last_item_rect("qv-fill-pattern");
}

void fill_color_adaptation_row(json& fields) {
  // The empty label cell is still laid out, so the checkbox follows it just as the other rows'
  // controls follow their labels.
  fill_dialog_row_label("");
  same_row();
  bool on = bool_or(fields, "colorAdaptation", true);
  if (translated_checkbox(on, i18n::tr("Color Adaptation")).changed) fields["colorAdaptation"] = on;
  note_last_item_rect("qv-fill-adaptation");
}

// The colour goes from text to bytes to floats in 0..1 for the picker, and back to text on an
// edit, so a picked colour is rounded to 8 bits per channel. Text that cannot be read shows as
// black but stays in the fields until a colour is picked.
void fill_color_row(json& fields) {
  fill_dialog_row_label("Color:");
  same_row();
  const std::array<uint8_t, 3> rgb = fill_color_bytes(field_str_or(fields, "color", "#000000"));
  float c[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
  if (colour_swatch_picker("##fill-color", c))
    fields["color"] = hex_color(unit_to_byte(c[0]), unit_to_byte(c[1]), unit_to_byte(c[2]));
  note_last_item_rect("qv-fill-color");
}

void fill_mode_row(json& fields) {
  fill_dialog_row_label("Mode:");
  same_row();
  const std::string current = field_str_or(fields, "mode", "normal");
  std::string_view shown = current;
  if (choice_combo_static("fill-mode", shown, mode_table().choices, 170)) fields["mode"] = std::string(shown);
  note_last_item_rect("qv-fill-mode");
}

void fill_opacity_row(json& fields) {
  fill_dialog_row_label("Opacity:");
  same_row();
  double v = 100;
  if (fields.is_object())
    if (const auto it = fields.find("opacity"); it != fields.end() && it->is_number()) v = it->get<double>();
  // Within the field's range first: a field that clamped the value itself would report an edit.
  float value = std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 100.0)) : (std::isnan(v) ? 100.0f : v > 0 ? 100.0f : 0.0f);
  const Response r = numeric_unit_field(value, ValueRange{0, 100}, "%", 70, "qv-fill-opacity");
  note_widget_rect("qv-fill-opacity", r.rect);
  if (!r.changed) return;
  // Rounding happens on an edit alone: typing 49.6 stores 50, while a remembered 33.5 stays until
  // the field is changed.
  const double whole = std::round(static_cast<double>(value));
  fields["opacity"] = std::isfinite(whole) ? json(whole) : json(nullptr);
}

void fill_preserve_transparency_row(json& fields) {
  fill_dialog_row_label("");
  same_row();
  bool on = bool_or(fields, "preserveTransparency", false);
  if (translated_checkbox(on, i18n::tr("Preserve Transparency")).changed) fields["preserveTransparency"] = on;
  note_last_item_rect("qv-fill-preserve");
}

void fill_dialog(AppState& state, json& fields) {
  // The rows assign by key, which throws on an array, string or number, so anything but an object
  // is replaced first.
  if (!fields.is_object()) fields = json::object();
  // Changes the vertical spacing and keeps the horizontal one that `same_row` reads. The matching
  // pop is at the end, so a return added between them would leave the style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  fill_contents_row(fields);
  // Read after the contents row, so a new choice shows its row in the same frame.
  const std::string contents = field_str_or(fields, "contents", "foreground");
  // At most one of these rows is drawn. The settings of the hidden ones stay in the fields, so
  // switching from "color" to "pattern" and back brings the same colour up again.
  if (contents == "contentAware") fill_color_adaptation_row(fields);
  else if (contents == "pattern") fill_pattern_row(fields, pattern_choices(state.engine));
  else if (contents == "color") fill_color_row(fields);
  ImGui::Dummy(ImVec2(0, 4));
  section_heading(i18n::tr("Blending"));
  separator_line();
  fill_mode_row(fields);
  fill_opacity_row(fields);
  fill_preserve_transparency_row(fields);
  ImGui::PopStyleVar();
}

// Contents "color" can send mode, opacity, preserveTransparency and color; "black" just the first
// three. A pattern still held in the fields is left out in both cases.
json fill_params_from_fields(const json& fields) {
  json params = json::object();
  const std::string contents = field_str_or(fields, "contents", "foreground");
  // `contains` has to come first: indexing a const object with a missing key is undefined. A value
  // that is no string is replaced with "foreground", so the command is always told its contents.
  params["contents"] = fields.is_object() && fields.contains("contents") && fields["contents"].is_string()
                           ? fields["contents"]
                           : json("foreground");
  if (!fields.is_object()) return params;
  // Only what the dialog holds goes out, so the command's own defaults stand for the rest: the blending
  // and, for the contents that take one, their own setting.
  const std::string_view extra = contents == "contentAware" ? "colorAdaptation"
                                 : contents == "pattern"    ? "pattern"
                                 : contents == "color"      ? "color"
                                                            : "";
  // The optional key sits last so that taking the first three drops it when it is empty.
  const std::array<std::string_view, 4> keys{"mode", "opacity", "preserveTransparency", extra};
  for (auto& [key, value] : json_fields_present(std::span(keys).first(extra.empty() ? 3 : 4), fields))
    params[key] = std::move(value);
  return params;
}

// Remembers the fields before running the command, so the choices are kept even when the command
// fails. Unlike the parameters, the memory takes every remembered key present, including settings
// the current contents do not use. Nothing is checked here; `fill_dialog_fields` does that when it
// restores them.
base::expected<json, std::string> submit_fill_dialog(AppState& state, const json& fields) {
  json memo = json::object();
  if (fields.is_object())
    for (std::string_view key : kRemembered)
      if (const auto it = fields.find(key); it != fields.end()) memo[std::string(key)] = *it;
  // Replaces the whole earlier entry, so a key missing from the fields is forgotten too.
  state.engine.preferences.dialogs["edit.fill"] = base::JsonValue(std::move(memo));
  // The revision goes up on each submit, even when the stored values are the same as before.
  ++state.engine.prefs_revision;
  return run_ui_command(state, "edit.fill", fill_params_from_fields(fields));
}

}  // namespace qv::ui
