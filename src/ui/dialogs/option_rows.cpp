/*
 * Draws single labelled option rows for dialogs with ImGui and keeps their values in a JSON object
 * that the caller owns. The param rows serve general option fields, while the layer_style rows
 * share a fixed label column and go through the same text reading and storing helpers. Each row is
 * drawn anew on every frame: it reads its key, shows a control, then writes back. Combo rows write
 * only after a pick, but the checkbox and number rows also write their default or corrected value
 * without any input.
 */
#include "ui/dialogs/option_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

bool param_combo(std::string_view salt, json& fields, std::string_view key, std::span<const StaticChoice> choices,
                 float width) {
  // A missing key shows the first choice, yet the key stays missing until the user picks
  // something.
  const std::string current = json_get_str_or(fields, key, choices.empty() ? std::string_view() : choices.front().first);
  // The table's own text, so a value outside it shows "—" and stays as it is until a pick.
  std::string_view shown = current;
  if (!choice_combo_static(salt, shown, choices, width)) return false;
  if (fields.is_object()) fields[std::string(key)] = std::string(shown);
  return true;
}

// Returns true only for a change made by the user. A missing or non-boolean key is filled with the
// fallback on the first frame, and that write is not reported.
bool param_checkbox(json& fields, std::string_view key, std::string_view label, bool fallback) {
  bool value = fallback;
  if (fields.is_object())
    if (auto it = fields.find(key); it != fields.end() && it->is_boolean()) value = it->get<bool>();
  const Response r = translated_checkbox(value, i18n::tr(label));
  // Written only where it differs: the row is drawn on every frame, and writing makes the key again.
  if (fields.is_object()) {
    const auto it = fields.find(key);
    if (it == fields.end() || !it->is_boolean() || it->get<bool>() != value) fields[std::string(key)] = value;
  }
  return r.changed;
}

// Halves round away from zero, and decimals is held to 0 to 6. With 2 decimals, 1.239 becomes
// 123.9, then 124, then 1.24.
double rounded_to(double value, int decimals) {
  const double scale = std::pow(10.0, std::clamp(decimals, 0, 6));
  return std::round(value * scale) / scale;
}

// The stored number is brought into range and rounded even if nobody edits it: with a range of 1
// to 300 and no decimals, a stored 500 becomes 300 on the first frame. Text or a missing key gives
// way to the fallback, which is clamped too.
void param_number_row(json& fields, std::string_view key, std::string_view label, ValueRange range,
                      std::string_view unit, double fallback, int decimals) {
  double v = fallback;
  if (fields.is_object())
    if (auto it = fields.find(key); it != fields.end() && it->is_number()) v = it->get<double>();
  // Must come before the clamp, which would let NaN through and would turn an infinity into an end
  // of the range.
  if (!std::isfinite(v)) v = fallback;
  float value = static_cast<float>(std::clamp(v, static_cast<double>(range.min), static_cast<double>(range.max)));
  ImGui::AlignTextToFramePadding();
  const std::string_view text = i18n::tr(label);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::SameLine();
  // Kept names, and a value written only where it differs: the row is drawn on every frame.
  static thread_local std::string salt, noted;
  salt.assign("param-").append(key);
  note_widget_rect(noted.assign("qv-").append(salt), numeric_unit_field(value, range, unit, 64, salt).rect);
  if (fields.is_object()) {
    // The control works in float, so 0.1 comes back as about 0.100000001; rounding as a double
    // restores 0.1 and keeps the comparison below from seeing a change on every frame.
    const double out = rounded_to(static_cast<double>(value), decimals);
    const json written = std::isfinite(out) ? json(out) : json(nullptr);
    const auto it = fields.find(key);
    if (it == fields.end() || !base::json_strict_equal(*it, written)) fields[std::string(key)] = written;
  }
}

namespace {

// The label column of a Layer Style row; the control starts after it.
constexpr float kStyleLabelWidth = 120;

// The offset given to SameLine counts from the window's left edge, not from the end of the label,
// so the controls line up whatever the length of the translated text.
void style_row_label(std::string_view label, Rgba8 colour) {
  ImGui::AlignTextToFramePadding();
  const std::string_view text = i18n::tr(label);
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::SameLine(kStyleLabelWidth);
}

// The key's text, or `fallback` when it is missing, of another type or (with `non_empty`) empty.
std::string text_or(const json& params, std::string_view key, std::string_view fallback, bool non_empty) {
  if (params.is_object())
    if (auto it = params.find(key); it != params.end() && it->is_string() && !(non_empty && it->get_ref<const std::string&>().empty()))
      return it->get<std::string>();
  return std::string(fallback);
}

// A null value becomes an object first, so a style without parameters can take its first pick. Any
// other non-object is left as it is and the text is dropped.
void store_text(json& params, std::string_view key, std::string value) {
  if (params.is_null()) params = json::object();
  if (params.is_object()) params[std::string(key)] = std::move(value);
}

// Joining page and key keeps the same key on two pages apart: page "a" and key "b" give "fx-a-b".
std::string box_id(std::string_view page, std::string_view key) {
  std::string id = "fx-";
  id += page;
  id += "-";
  id += key;
  return id;
}

}  // namespace

// Only shows the colour and reports a click or the Enter key; params is const here, so changing
// the colour is up to the caller.
bool layer_style_color_row(std::string_view label, Rgba8 label_colour, const json& params, std::string_view key) {
  style_row_label(label, label_colour);
  const auto it = params.is_object() ? params.find(key) : params.end();
  static const json kNoColor;
  // A missing key is passed on as JSON null. The null is static so that both branches are lvalues
  // and the stored colour is not copied.
  const std::array<uint8_t, 3> b = effect_color_bytes(params.is_object() && it != params.end() ? *it : kNoColor);
  // The names go into buffers kept from frame to frame: the rows are drawn on every frame.
  static thread_local std::string id, salt;
  (void)join_id(id, {"##fx-color-", key});
  const bool clicked = ImGui::ColorButton(id.c_str(), ImVec4(b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, 1.0f),
                                          ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip, ImVec2(48, 18));
  const bool keyed = ringed_item_takes_enter();
  note_last_item_rect(join_id(salt, {"qv-fx-color:", key}));
  return clicked || keyed;
}

// The control's id is built from the page alone, without the key, so it tells apart the blend rows
// of different pages but not two on one page.
void layer_style_blend_row(std::string_view label, Rgba8 label_colour, json& params, std::string_view key,
                           std::string_view page) {
  // The dialog's modes: every blend mode but a group's pass-through, names stored as shown in English.
  static const std::vector<StaticChoice> modes = [] {
    std::vector<StaticChoice> out;
    for (std::string_view n : layer_style_blend_names())
      if (n != "Pass Through") out.emplace_back(n, n);
    return out;
  }();
  style_row_label(label, label_colour);
  const std::string current = text_or(params, key, "Normal", false);
  std::string_view shown = current;
  static thread_local std::string id, salt;
  (void)join_id(id, {"fx-blend-", page});
  const bool picked = choice_combo_static(id, shown, modes, 150);
  note_last_item_rect(join_id(salt, {"qv-", id}));
  if (picked) store_text(params, key, std::string(shown));
}

void layer_style_choice_row(std::string_view label, Rgba8 label_colour, json& params, std::string_view key,
                            std::span<const StaticChoice> options, std::string_view page) {
  style_row_label(label, label_colour);
  // An empty string counts as a stored value here, unlike in the pattern row.
  const std::string current = text_or(params, key, options.empty() ? std::string_view() : options.front().first, false);
  std::string_view shown = current;
  const std::string id = box_id(page, key);
  const bool picked = choice_combo_static(id, shown, options, 150);
  note_last_item_rect("qv-" + id);
  if (picked) store_text(params, key, std::string(shown));
}

// An empty name counts as missing, so the first pattern is shown in its place, but it is stored
// only once picked. With no patterns the shown text is empty.
void layer_style_pattern_row(std::string_view label, Rgba8 label_colour, json& params, std::string_view key,
                             std::span<const TextChoice> patterns, std::string_view page) {
  style_row_label(label, label_colour);
  std::string current = text_or(params, key, patterns.empty() ? std::string_view() : patterns.front().first, true);
  const std::string id = box_id(page, key);
  const bool picked = choice_combo_str(id, current, patterns, 180);
  note_last_item_rect("qv-" + id);
  if (picked) store_text(params, key, std::move(current));
}

// Channel indices are unsigned while the combo works on signed values, so an index above INT64_MAX
// is left out of the list rather than wrapped to a negative one.
void blend_if_channel_row(Rgba8 label_colour, std::span<const std::pair<uint64_t, std::string>> channels,
                          uint64_t& current) {
  style_row_label("Blend If", label_colour);
  static thread_local std::vector<ValueChoice> choices;  // its storage kept: the row shows every frame
  choices.clear();
  for (const auto& [index, name] : channels)
    if (index <= static_cast<uint64_t>(INT64_MAX)) choices.emplace_back(static_cast<int64_t>(index), name);
  // Here -1 stands for a current index too large to show. No listed choice can have that value,
  // and the check after the combo keeps it from being written back as a huge unsigned number.
  int64_t value = current <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(current) : -1;
  const bool picked = choice_combo_value("fx-blendif-channel", value, choices, 150);
  note_last_item_rect("qv-fx-blendif-channel");
  if (picked && value >= 0) current = static_cast<uint64_t>(value);
}

// Keeps the order of the list and skips malformed entries: [["a","Dots"],["b"],[3,"X"]] gives only
// ("a","Dots"). Elements after the second are ignored, and anything but an array gives an empty
// result.
std::vector<TextChoice> pattern_list_entries(const json& list) {
  std::vector<TextChoice> out;
  if (!list.is_array()) return out;
  for (const json& e : list)
    if (e.is_array() && e.size() >= 2 && e[0].is_string() && e[1].is_string())
      out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
  return out;
}

}  // namespace qv::ui
