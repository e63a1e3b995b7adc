// The Hue/Saturation branch of the adjustment editor: master and per-range hue, saturation and
// lightness, Colorize, and the hue bar (the spectrum before and after the adjustment, with the selected
// range's limits as bands and draggable handles).
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "color/color.hpp"
#include "commands/adjust/adjust_params.hpp"
#include "compose/adjust.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/adjust_painters.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/focus_walk.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// std::fmod keeps the sign of its argument, so -45 stays -45 and gets a turn added to make 315,
// while 360 becomes 0. An infinite angle gives NaN, which is read as 0.
float wrap360(float h) {
  const float r = std::fmod(h, 360.0f);
  return std::isnan(r) ? 0.0f : (r < 0 ? r + 360.0f : r);
}

// Between lo and hi; limits that have crossed (parameters from elsewhere, or handle 3 after handle 0
// went far down) leave the value where it was.
float within(float v, float lo, float hi, float kept) {
  // Written as a negation so that a NaN limit also counts as crossed and the old value is kept.
  if (!(lo <= hi)) return kept;
  return std::min(std::max(v, lo), hi);
}

// The hue is in turns, not degrees, and whole turns are dropped. For h = 0.25, h6 is 1.5, so
// sector 1 with f = 0.5 gives {0.5, 1, 0}.
std::array<float, 3> hue_rgb(float h) {
  const float h6 = 6.0f * (h - std::floor(h));
  // For a tiny negative h the subtraction above can round to exactly 1, making h6 equal to 6; the
  // remainder brings that back to sector 0, red.
  const int sector = static_cast<int>(std::floor(h6)) % 6;
  const float f = h6 - std::floor(h6);
  switch (sector) {
    case 0: return {1, f, 0};
    case 1: return {1 - f, 1, 0};
    case 2: return {0, 1, f};
    case 3: return {0, 1 - f, 1};
    case 4: return {f, 0, 1};
    default: return {1, 0, 1 - f};
  }
}

uint8_t unit_byte(float v) {
  // NaN fails the first comparison and becomes 0, so the cast to a byte never sees it.
  const float c = v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
  return static_cast<uint8_t>(std::round(c * 255.0f));
}

}  // namespace

std::array<float, 4> hue_range_defaults(int range) {
  // Range 3 has its centre at 120 and gets {75, 105, 135, 165}. Range 1 starts at -45: limits are
  // left unwrapped so that they ascend even across 0°.
  const float c = 60.0f * static_cast<float>(range - 1);
  return {c - 45, c - 15, c + 15, c + 45};
}

std::array<float, 4> drag_hue_limit(std::array<float, 4> r, int handle, float t) {
  const std::array<float, 4> was = r;
  if (handle == 0) {
    // The signed shortest turn from the old limit, in -180..180. With r[0] = -45 and t = 330,
    // wrap360(555) is 195, so d is 15 and the limit becomes -30, the same angle as 330.
    const float d = wrap360(t - r[0] + 180.0f) - 180.0f;
    r[0] = within(r[0] + d, r[1] - 180.0f, r[1], was[0]);
  } else if (handle == 1 || handle == 2) {
    const size_t i = static_cast<size_t>(handle);
    // Measured upwards from r[0], so the result stays on the same turn as the other limits. With
    // r[0] = -45 and t = 330 the step is 15 and the limit lands on -30, not 330.
    r[i] = within(r[0] + wrap360(t - r[0]), r[i - 1], r[i + 1], was[i]);
  } else if (handle == 3) {
    // The upper bound of 359 degrees past r[0] keeps the outer limits from spanning a full turn.
    r[3] = within(r[0] + wrap360(t - r[0]), r[2], r[0] + 359.0f, was[3]);
  }
  return r;
}

std::string hue_range_readout(const std::array<float, 4>& r) {
  const auto deg = [](float v) { return std::to_string(std::lround(wrap360(v))) + "\u00b0"; };
  return deg(r[0]) + " / " + deg(r[1]) + "  \u00b7  " + deg(r[2]) + " \\ " + deg(r[3]);
}

std::array<Rgba8, 37> hue_bar_input_colours() {
  std::array<Rgba8, 37> out{};
  for (size_t k = 0; k < out.size(); ++k) {
    // The last entry, k = 36, wraps to hue 0, so the bar ends on the red it starts with.
    const std::array<float, 3> linear = hue_rgb(static_cast<float>((10 * k) % 360) / 360.0f);
    out[k] = {unit_byte(color::srgb_encode(linear[0])), unit_byte(color::srgb_encode(linear[1])),
              unit_byte(color::srgb_encode(linear[2])), 255};
  }
  return out;
}

std::array<Rgba8, 37> hue_bar_output_colours(const json& params) {
  auto adjustment = commands::parse_adjustment_params("hueSaturation", params, nullptr, raster::ColorMode::Rgb);
  // Parameters that do not parse fall back to those read from an empty object. Should that fail as
  // well, the row below keeps the plain spectrum.
  if (!adjustment)
    adjustment = commands::parse_adjustment_params("hueSaturation", json::object(), nullptr, raster::ColorMode::Rgb);
  // One pixel for each 10° step. The loop sets all four channels of each pixel, which it must do
  // before the adjustment reads the row.
  compose::RgbaBuffer row(geom::Rect{0, 0, 37, 1}, compose::RgbaBuffer::Unfilled{});
  for (size_t k = 0; k < 37; ++k) {
    const std::array<float, 3> c = hue_rgb(static_cast<float>(k) / 36.0f);
    float* px = row.px(k);
    px[0] = c[0];
    px[1] = c[1];
    px[2] = c[2];
    px[3] = 1;
  }
  if (adjustment) compose::apply_adjustment(*adjustment, row, false, 2.2f, false, 255);
  std::array<Rgba8, 37> out{};
  for (size_t k = 0; k < 37; ++k) {
    const float* px = row.px(k);
    out[k] = {unit_byte(px[0]), unit_byte(px[1]), unit_byte(px[2]), 255};
  }
  return out;
}

namespace adjust_rows {

namespace {

constexpr std::array<const char*, 6> kRangeKeys{"reds", "yellows", "greens", "cyans", "blues", "magentas"};

// The hue bar under the sliders; for a colour range also its bands, handles and readout. A handle
// drag writes "range" while it moves and finishes the edit when it is let go.
AdjustEditResult hue_bar(json& params, int range, uint64_t editor) {
  const ThemePalette& p = theme_palette();
  ImGui::Dummy(ImVec2(0, 6));
  // At least one point wide, because the pointer's hue is found by dividing by this width.
  const float w = std::max(std::min(ImGui::GetContentRegionAvail().x, 300.0f), 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const AdjustSalt salt = adjust_salt(editor, "hue-bar");
  begin_tab_pass();  // the range's handles follow the pointer; its fields take the keys
  ImGui::InvisibleButton(salt.hidden_id(), ImVec2(w, 40));
  end_tab_pass();
  note_last_item_rect(salt);
  // The mouse button is asked for too, so an activation by other means does not start or continue
  // a drag.
  const bool held = ImGui::IsItemActive() && ImGui::GetIO().MouseDown[0];
  const bool pressed = ImGui::IsItemActivated();
  const RectF bar{at.x, at.y, at.x + w, at.y + 40};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(bar.x0 - 4, bar.y0 - 4), ImVec2(bar.x1 + 4, bar.y1 + 4), true);
  const std::array<Rgba8, 37> input = hue_bar_input_colours();
  for (size_t i = 0; i < 36; ++i)
    gradient_rect_mesh(dl, {bar.x0 + w * static_cast<float>(i) / 36, bar.y0, bar.x0 + w * static_cast<float>(i + 1) / 36,
                            bar.y0 + 10},
                       input[i], input[i + 1], false);
  // The adjusted row is worked out again only when the parameters change, not on every frame.
  static thread_local std::optional<json> output_of;
  static thread_local std::array<Rgba8, 37> output{};
  // The whole parameter object is the cache key, so a change made by a slider earlier in the same
  // frame already shows in the lower spectrum.
  if (!output_of || *output_of != params) {
    output = hue_bar_output_colours(params);
    output_of = params;
  }
  for (size_t k = 1; k <= 36; ++k)
    gradient_rect_mesh(dl, {bar.x0 + w * static_cast<float>(k - 1) / 36, bar.y1 - 10,
                            bar.x0 + w * static_cast<float>(k) / 36, bar.y1},
                       output[k - 1], output[k], false);
  AdjustEditResult result;
  // Master has no limits to show. This early way out must pop the clip rectangle itself, or it
  // would stay on the draw list for whatever is drawn next.
  if (range < 1 || range > 6) {
    dl->PopClipRect();
    return result;
  }
  const char* key = kRangeKeys[static_cast<size_t>(range - 1)];
  // The limits as stored when the frame began, with the default for each missing number. They are
  // kept apart from the working copy so that a drag can tell whether anything moved.
  const std::array<float, 4> start = json_get_f32x4_or(params[key], "range", hue_range_defaults(range));
  std::array<float, 4> r = start;
  // Limits may lie below 0 or above 360 and are wrapped only for drawing: -45 is placed at 315,
  // seven eighths of the way along.
  const auto x_of = [&](float h) { return bar.x0 + w * wrap360(h) / 360.0f; };

  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID dragging_key = state_key(editor, "hue-range-dragging");
  const ImGuiID handle_key = state_key(editor, "hue-range-handle");
  // Which handle is dragged, and whether one is, must outlast the frame, since the handle is
  // chosen only on the press and followed until release.
  bool dragging = memory->GetBool(dragging_key, false);
  int handle = memory->GetInt(handle_key, 0);
  const ImGuiIO& io = ImGui::GetIO();
  if (held) {
    if (pressed && ImGui::IsMousePosValid()) {
      float nearest = std::numeric_limits<float>::infinity();
      for (int i = 0; i < 4; ++i) {
        const float d = std::abs(x_of(r[static_cast<size_t>(i)]) - io.MousePos.x);
        // Strictly nearer, so of handles at equal distance the lowest index wins.
        if (d < nearest) {
          nearest = d;
          handle = i;
        }
      }
      // A press 10 points or more from the nearest handle drags nothing, even if the pointer later
      // passes over one.
      dragging = nearest < 10.0f;
    }
    if (dragging && ImGui::IsMousePosValid()) {
      // The first limit follows the pointer by its nearest turn from where it stands, so it takes the
      // frame's moves one by one: a quick drag that a slow frame gathers into one jump of more than
      // half the ring would otherwise go round the other way. The press's own frame brings the limit
      // to the pointer.
      const std::array<float, 2> here{io.MousePos.x, io.MousePos.y};
      std::span<const std::array<float, 2>> path = held_item_path();
      if (path.empty()) path = std::span(&here, 1);
      for (const std::array<float, 2>& p : path) {
        // Clamped, so a pointer beyond either end of the bar holds the hue at 0 or 360 instead of
        // wrapping. On a bar 300 points wide, 262.5 points in is 315.
        const float t = std::clamp(360.0f * (p[0] - bar.x0) / w, 0.0f, 360.0f);
        // Compared once rounded, as written: a pointer held still writes nothing.
        r = drag_hue_limit(r, handle, t);
        for (float& v : r) v = std::round(v);
      }
      if (r != start) {
        // Written while the drag goes on, as a change without a commit; the commit comes in the
        // branch for a released button.
        params[key]["range"] = whole_numbers(r);
        result.changed = true;
      } else {
        r = start;
      }
    }
  } else {
    // Let go: a drag that moved a limit is one finished edit.
    if (dragging && memory->GetBool(state_key(editor, "hue-range-moved"), false)) result.commit = true;
    dragging = false;
  }
  const ImGuiID moved_key = state_key(editor, "hue-range-moved");
  // Stays set for the rest of a drag once a limit has changed, and is cleared when the drag ends.
  // It has to be stored after the release check above, which still needs last frame's value.
  memory->SetBool(moved_key, dragging && (memory->GetBool(moved_key, false) || result.changed));
  memory->SetBool(dragging_key, dragging);
  memory->SetInt(handle_key, handle);

  const float cy = (bar.y0 + bar.y1) / 2;
  // The outer band, from the first limit to the last, is painted first so that the inner one lies
  // over it. Both use the limits as just dragged.
  paint_hue_range_band(dl, bar.x0, w, cy, bar, r[0], r[3], p.text_faint);
  paint_hue_range_band(dl, bar.x0, w, cy, bar, r[1], r[2], p.text_secondary);
  for (size_t i = 0; i < 4; ++i) {
    const float x = x_of(r[i]);
    const ImVec2 a(x - 2.5f, cy - 6), b(x + 2.5f, cy + 6);
    dl->AddRectFilled(a, b, toolkit_colour(i == 1 || i == 2 ? p.text : p.control_fill), 1);
    dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), toolkit_colour(p.text_secondary), 1, 0, 1);
  }
  // The readout stands below the bar, beyond the clip's margin of 4 points, and would be cut off
  // if the clip were still in force.
  dl->PopClipRect();
  const std::string readout = hue_range_readout(r);
  sized_text(InterfaceFont::Proportional, 11, p.text_faint, readout);
  note_last_item_rect(adjust_salt(editor, "hue-readout"));
  return result;
}

}  // namespace

// Master's sliders write straight into the parameters, a colour range's into the object under its
// key. The selected range is view state, kept in ImGui's storage and not in the parameters. The
// hue bar comes last so that it draws with the values edited above it in the same frame.
AdjustEditResult hue_saturation_editor(json& params, const AdjustEditorContext& context) {
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID range_key = state_key(context.id, "hue-range");
  int64_t range = memory->GetInt(range_key, 0);
  if (range < 0 || range > 6) range = 0;
  const bool colorize = flag_or(params, "colorize", false);
  // Also stored further down, so the selector is still on Master after Colorize is switched off
  // again.
  if (colorize) range = 0;

  // Range row: the combo is greyed, and stays on Master, while colorizing.
  static constexpr ValueChoice kRanges[] = {{0, "Master"}, {1, "Reds"},  {2, "Yellows"}, {3, "Greens"},
                                            {4, "Cyans"},  {5, "Blues"}, {6, "Magentas"}};
  {
    // The combo's name is the state key's number, which is derived from the editor's id.
    const std::string combo = std::to_string(range_key);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    note_widget_rect(adjust_salt(context.id, "hue-range"),
                     {at.x, at.y, at.x + 120, at.y + ImGui::GetFrameHeight()});
    ImGui::BeginDisabled(colorize);
    (void)choice_combo_value(combo, range, kRanges, 120);
    ImGui::EndDisabled();
    if (colorize) range = 0;
  }
  memory->SetInt(range_key, static_cast<int>(range));

  static const std::vector<Rgba8> ramp = hue_ramp_colors();
  AdjustEditResult result;
  if (range >= 1) {
    const char* key = kRangeKeys[static_cast<size_t>(range - 1)];
    // Shown, the range gets an object of its own (not an edit).
    if (!params[key].is_object()) params[key] = json::object();
    // The sliders edit a copy that is put back only after a change, so merely showing the range
    // leaves its stored values alone.
    json copy = params[key];
    float hue = number_or(copy, "hue", 0);
    const AdjustEditResult h = slider_edit("Hue", hue, {-180, 180}, "\u00b0", ramp, context.id, std::string(key) + "-hue");
    if (h.changed) copy["hue"] = json_number(std::round(hue));
    AdjustEditResult s;
    for (const auto& [part, label] : {std::pair{"saturation", "Saturation"}, std::pair{"lightness", "Lightness"}}) {
      float value = std::clamp(number_or(copy, part, 0), -100.0f, 100.0f);
      // std::clamp lets NaN through, since both of its comparisons are false, so NaN is caught
      // after it.
      if (std::isnan(value)) value = 0;
      const AdjustEditResult edit = slider_edit(label, value, {-100, 100}, "%", {}, context.id, std::string(key) + "-" + part);
      if (edit.changed) copy[part] = json_number(std::round(value));
      s |= edit;
    }
    if (h.changed || s.changed) params[key] = std::move(copy);
    result |= h;
    result |= s;
  } else {
    // Colorize takes an absolute hue of 0..360 and a saturation from 0; otherwise both are offsets
    // around 0.
    const float hue_lo = colorize ? 0.0f : -180.0f, hue_hi = colorize ? 360.0f : 180.0f;
    const float sat_lo = colorize ? 0.0f : -100.0f;
    float hue = std::clamp(number_or(params, "hue", 0), hue_lo, hue_hi);
    if (std::isnan(hue)) hue = 0;
    const AdjustEditResult h = slider_edit("Hue", hue, {hue_lo, hue_hi}, "\u00b0", ramp, context.id, "hue");
    // A stored hue outside the limits is shown clamped, but the parameter is replaced only once
    // the slider moves.
    if (h.changed) params["hue"] = json_number(std::round(hue));
    float saturation = std::clamp(number_or(params, "saturation", 0), sat_lo, 100.0f);
    if (std::isnan(saturation)) saturation = 0;
    const AdjustEditResult s = slider_edit("Saturation", saturation, {sat_lo, 100}, "%", {}, context.id, "saturation");
    if (s.changed) params["saturation"] = json_number(std::round(saturation));
    static constexpr AdjustSliderSpec kLightness[] = {{"lightness", "Lightness", -100, 100, 0, "%"}};
    result |= h;
    result |= s;
    result |= adjustment_slider_rows(params, kLightness, context);
  }

  bool on = colorize;
  const bool toggled = translated_checkbox(on, i18n::tr("Colorize")).changed;
  note_last_item_rect(adjust_salt(context.id, "colorize"));
  if (toggled && on != colorize) {
    params["colorize"] = on;
    float hue = number_or(params, "hue", 0);
    if (on) {
      // Carries the hue over from an offset to an absolute angle: -90 becomes 270.
      hue = std::fmod(hue, 360.0f);
      if (hue < 0) hue += 360.0f;
      // Raises the saturation to at least 25, and uses 25 where none is stored. Switching Colorize
      // off does not undo this.
      params["saturation"] = json_number(std::max(number_or(params, "saturation", 25), 25.0f));
    } else if (hue > 180) {
      // The way back into -180..180: 270 becomes -90, while 180 and below stay as they are.
      hue -= 360.0f;
    }
    params["hue"] = json_number(hue);
    // A toggle is complete in one click, so it is both a change and a finished edit.
    result = {true, true};
  }
  result |= hue_bar(params, static_cast<int>(range), context.id);
  return result;
}

}  // namespace adjust_rows

}  // namespace qv::ui
