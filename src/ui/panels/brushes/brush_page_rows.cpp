/*
 * Builds the slider, control, mode and checkbox rows that make up the brush settings pages. A
 * slider row converts the stored number to display units, draws it, and converts back only after a
 * change, so showing a page does not round a brush's finer values. The conversions come in pairs,
 * such as contrast_shown and contrast_stored, and each pair must stay inverse. Control and mode
 * choices are kept in the brush as names and looked up in tables, and a name the tables lack stays
 * untouched until the user picks another.
 */
#include "ui/panels/brushes/brush_page_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/tools/brush.hpp"

namespace qv::ui {

namespace {

using enum DynamicControl;
// The order matters: rows without directional controls offer only the first six entries, so the
// two direction entries must stay last.
constexpr std::array<DynamicControlEntry, 8> kControls = {{
    {Off, "Off", "off"},
    {Fade, "Fade", "fade"},
    {PenPressure, "Pen Pressure", "penPressure"},
    {PenTilt, "Pen Tilt", "penTilt"},
    {StylusWheel, "Stylus Wheel", "stylusWheel"},
    {Rotation, "Rotation", "rotation"},
    {InitialDirection, "Initial Direction", "initialDirection"},
    {Direction, "Direction", "direction"},
}};

// Halves away from zero within lo…hi; no number gives lo, so a broken value never reaches the brush.
float round_within(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(std::round(v), lo, hi); }

// The slider rows' ids and control names, built in storage kept from frame to frame.
std::string_view row_salt(std::string_view label) {
  thread_local std::string buffer;
  return join_id(buffer, {"qv-brush-row:", label});
}

// `name` tells apart rows of one label on a page (the Transfer page's four "Minimum" rows), in the
// toolkit's identities and in the noted places.
bool slider_row(std::string_view label, float& shown, ValueRange range, std::string_view unit,
                std::span<const Rgba8> stops = {}, std::string_view name = {}) {
  thread_local std::string salt;
  // Copied because the view from row_salt refers to a buffer that its next call rewrites. The id
  // comes from the untranslated label, so a row keeps its identity when the language changes.
  salt.assign(row_salt(name.empty() ? label : name));
  return labeled_slider_row(i18n::tr(label), shown, range, unit, stops, salt).changed;
}

bool named_percent_row(std::string_view name, std::string_view label, float& stored, float lo, float hi) {
  float shown = percent_shown(stored);
  // The limits are given in stored units and scaled for display, so 0…1 becomes 0…100.
  if (!slider_row(label, shown, {lo * 100, hi * 100}, "%", {}, name)) return false;
  stored = percent_stored(shown, lo, hi);
  return true;
}

}  // namespace

std::span<const DynamicControlEntry> dynamic_control_table() { return kControls; }

std::optional<DynamicControl> dynamic_control_value(std::string_view name) {
  for (const DynamicControlEntry& e : kControls)
    if (e.name == name) return e.value;
  return std::nullopt;
}

size_t dynamic_control_list_length(std::string_view control, bool directional) {
  const std::optional<DynamicControl> c = dynamic_control_value(control);
  // A brush that already holds a direction control gets the full list even on a row that would not
  // offer it, so its current choice is still shown. An unknown name leaves `c` empty, which equals
  // neither.
  if (directional || c == InitialDirection || c == Direction) return kControls.size();
  return 6;
}

// An entered 0 becomes 1 and 12.6 becomes 13; a value that is no number keeps the current count.
uint32_t stored_fade_steps(float entered, uint32_t current) {
  if (std::isnan(entered)) return current;
  return static_cast<uint32_t>(std::clamp(std::round(entered), 1.0f, 9999.0f));
}

float percent_shown(float stored) { return std::isfinite(stored) ? std::round(stored * 100.0f) : 0.0f; }
float percent_stored(float shown, float lo, float hi) {
  // The wide bounds only serve the rounding; the real limits apply after the division. 37.6 is
  // stored as 0.38, and NaN falls to the low bound and ends at `lo`.
  return std::clamp(round_within(shown, -1e9f, 1e9f) / 100.0f, lo, hi);
}
float whole_stored(float shown, float lo, float hi) { return round_within(shown, lo, hi); }

// The two halves use different scales: -1…0 shows as -50…0 and 0…1 as 0…100. So -0.5 shows as -25,
// but 0.5 as 50.
float contrast_shown(float stored) {
  if (!std::isfinite(stored)) return 0;
  return std::round(stored * (stored < 0 ? 50.0f : 100.0f));
}
float contrast_stored(float shown) {
  const float s = round_within(shown, -50, 100);
  // The sign of the shown value picks the same scale as in contrast_shown, so -25 returns to -0.5.
  return s / (s < 0 ? 50.0f : 100.0f);
}

float tilt_shown(float degrees) { return std::isfinite(degrees) ? std::round(degrees / 90.0f * 100.0f) : 0.0f; }
// Percent of a right angle: 45 degrees shows as 50, and a shown 33 is stored as 29.7 degrees.
float tilt_stored(float shown) { return std::clamp(round_within(shown, -100, 100) / 100.0f, -1.0f, 1.0f) * 90.0f; }

// The index doubles as the TextureMode value in brush_mode_combo, so the names must keep the order
// of that enum.
std::optional<size_t> brush_mode_index(std::string_view mode) {
  const auto names = texture_mode_names();
  const auto it = std::find(names.begin(), names.end(), mode);
  if (it == names.end()) return std::nullopt;
  return static_cast<size_t>(it - names.begin());
}

// Takes two ranges: the slider's limits in percent, and the limits of the stored fraction applied
// after the conversion.
bool percent_slider_row(std::string_view label, float& stored, float shown_lo, float shown_hi, float lo, float hi,
                        std::span<const Rgba8> stops) {
  float shown = percent_shown(stored);
  if (!slider_row(label, shown, {shown_lo, shown_hi}, "%", stops)) return false;
  stored = percent_stored(shown, lo, hi);
  return true;
}

bool int_slider_row(std::string_view label, float& value, ValueRange range, std::string_view unit) {
  // A stored value that is no number shows at the range's start; the brush keeps it until a change.
  float shown = std::isfinite(value) ? value : range.min;
  if (!slider_row(label, shown, range, unit)) return false;
  value = whole_stored(shown, range.min, range.max);
  return true;
}

bool int_slider_row(std::string_view label, uint32_t& value, ValueRange range, std::string_view unit) {
  float shown = static_cast<float>(value);
  // `shown` is a float, so this calls the overload above and not itself. The count passes through
  // a float, which is exact up to 16777216.
  if (!int_slider_row(label, shown, range, unit)) return false;
  value = static_cast<uint32_t>(shown);  // whole and within a range of positive counts
  return true;
}

void dynamics_control_row(std::string_view salt, paint::Dynamic& dynamic, bool directional) {
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::AlignTextToFramePadding();
  muted_label(i18n::tr("Control:"));
  ImGui::SameLine();
  const size_t count = dynamic_control_list_length(dynamic.control, directional);
  // Stays in place when the stored name matches none of the offered entries.
  std::string_view shown = kNoChoiceLabel;
  for (size_t i = 0; i < count; ++i)
    if (kControls[i].name == dynamic.control) shown = i18n::tr(kControls[i].label);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const std::optional<size_t> picked = detail::draw_choice_combo(salt, shown, 130, count, [&](size_t i) {
    return ChoiceRow{i18n::tr(kControls[i].label), kControls[i].name == dynamic.control};
  });
  thread_local std::string id;
  note_widget_rect(join_id(id, {"qv-", salt}), {at.x, at.y, at.x + 130, at.y + ImGui::GetFrameHeight()});
  // The picked index counts from the start of kControls, which works because the offered list is
  // always a leading part of that table.
  if (picked) dynamic.control = std::string(kControls[*picked].name);
  // Tested after the pick is stored, so the steps field appears in the same frame in which Fade is
  // chosen.
  if (dynamic.control == "fade") {
    ImGui::SameLine();
    float steps = static_cast<float>(dynamic.fade_steps);
    const Response field = numeric_unit_field(steps, {1, 9999}, "", 56, join_id(id, {"qv-", salt, "-fade"}));
    note_widget_rect(id, field.rect);
    if (field.hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Fade steps")).c_str());
    if (field.changed) dynamic.fade_steps = stored_fade_steps(steps, dynamic.fade_steps);
  }
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 2));
}

void jitter_block(std::string_view salt, std::string_view label, paint::Dynamic& dynamic,
                  std::optional<std::string_view> minimum_label, bool directional) {
  (void)percent_slider_row(label, dynamic.jitter, 0, 100, 0, 1);
  dynamics_control_row(salt, dynamic, directional);
  if (minimum_label) {
    thread_local std::string name;
    // The jitter's label goes in front, giving names such as "Size Jitter/Minimum" that stay
    // distinct when several blocks share a minimum label.
    name.assign(label).append("/").append(*minimum_label);
    (void)named_percent_row(name, *minimum_label, dynamic.minimum, 0, 1);
  }
  ImGui::Dummy(ImVec2(0, 6));
}

bool brush_mode_combo(std::string_view salt, std::string& mode, float width) {
  const auto choices = texture_mode_choices();
  // A name the table lacks matches no row and shows "—".
  TextureMode current = static_cast<TextureMode>(brush_mode_index(mode).value_or(255));
  // Read before the combo is drawn, as drawing moves the cursor and the noted rectangle needs the
  // starting corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool picked = choice_combo_enum(salt, current, choices, width);
  thread_local std::string id;
  note_widget_rect(join_id(id, {"qv-", salt}), {at.x, at.y, at.x + width, at.y + ImGui::GetFrameHeight()});
  if (!picked) return false;
  // Reverses brush_mode_index: the enum's value is the position of its name.
  mode = std::string(texture_mode_names()[static_cast<size_t>(current)]);
  return true;
}

void dual_brush_mode_row(std::string& mode, bool& flip) {
  ImGui::AlignTextToFramePadding();
  muted_label(i18n::tr("Mode:"));
  ImGui::SameLine();
  (void)brush_mode_combo("brush-dual-mode", mode, 120);
  ImGui::SameLine(0, 8);
  (void)brush_checkbox("Flip", flip);
}

void texture_mode_row(std::string& mode) {
  ImGui::AlignTextToFramePadding();
  muted_label(i18n::tr("Mode:"));
  ImGui::SameLine();
  (void)brush_mode_combo("brush-texture-mode", mode, 130);
}

void flip_jitter_row(bool& flip_x, bool& flip_y) {
  (void)brush_checkbox("Flip X Jitter", flip_x);
  ImGui::SameLine(0, 8);
  (void)brush_checkbox("Flip Y Jitter", flip_y);
}

void tip_flip_row(bool& flip_x, bool& flip_y) {
  (void)brush_checkbox("Flip X", flip_x);
  ImGui::SameLine(0, 8);
  (void)brush_checkbox("Flip Y", flip_y);
}

bool brush_checkbox(std::string_view label, bool& value, std::string_view hover) {
  const Response r = translated_checkbox(value, i18n::tr(label));
  thread_local std::string id;
  // Uses the untranslated label, so the noted name is the same in every language.
  note_widget_rect(join_id(id, {"qv-brush-check:", label}), r.rect);
  if (r.hovered && !hover.empty()) ImGui::SetTooltip("%s", std::string(i18n::tr(hover)).c_str());
  return r.changed;
}

void log_size_row(float& size, float maximum, std::optional<float> sampled, std::string_view salt) {
  thread_local std::string slider;
  // The field runs first, so a size typed this frame is what the slider then shows. Both edit the
  // same value under the same maximum.
  brush_size_field(size, maximum, sampled, salt);
  brush_size_log_slider(size, maximum, join_id(slider, {salt, "-slider"}));
  ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace qv::ui
