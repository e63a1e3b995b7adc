/*
 * Draws an adjustment kind's controls over its JSON parameters and reports what the user did to
 * them. The entry point finds the kind's function in a table and runs it inside an ImGui id scope;
 * the plainer kinds are tables of slider specifications handed to one shared routine. The helpers
 * in adjust_rows read parameters with a fallback for a missing key or wrong type. What must last
 * between frames, such as the chosen channel and whether a control was held, lives in ImGui's
 * state storage under keys made from the editor id and a part name.
 */
#include "ui/dialogs/adjustments/adjust_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/histogram_paint.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

using nlohmann::json;
namespace rows = adjust_rows;

// ---------------------------------------------------------------- shared pieces

namespace adjust_rows {

// Integers and floats both count as numbers; the string "5" does not and gives the fallback.
float number_or(const json& object, std::string_view key, float fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  return static_cast<float>(it->get<double>());
}

bool flag_or(const json& object, std::string_view key, bool fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// JSON has no NaN or infinity, so these become null, which number_or later reads as its fallback.
json json_number(float v) {
  return std::isfinite(v) ? json(static_cast<double>(v)) : json(nullptr);
}

// ImGui ids have 32 bits, so the upper half is folded into the lower instead of being dropped;
// both halves then affect the key.
ImGuiID state_key(uint64_t editor, std::string_view part) {
  const uint64_t h = child_widget_id(editor, part);
  return static_cast<ImGuiID>(h ^ (h >> 32));
}

// True on the frame a held control is let go, or when a value changes without the control being
// held. A drag active on frames 1 to 3 finishes on frame 4 and gives false on frame 5. It has to
// run on each frame the control is drawn, because the stored flag is the only record of the frame
// before.
bool edit_finished(ImGuiID key, bool active, bool changed) {
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const bool was_active = memory->GetBool(key, false);
  memory->SetBool(key, active);
  return !active && (changed || was_active);
}

std::span<const uint32_t, 256> histogram_table(const AdjustEditorContext& context, size_t index) {
  // Static because the returned span points into it after the function has ended.
  static const HistogramBins kEmpty{};
  if (!context.histogram || index >= context.histogram->bins.size()) return kEmpty;
  return context.histogram->bins[index];
}

size_t indexed_choice_row(std::string_view caption, std::span<const AdjustChannelEntry> table,
                          uint64_t editor) {
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID key = state_key(editor, "channel");
  int chosen = memory->GetInt(key, 0);
  // The table can shrink between frames: row 4, Black in CMYK, does not exist among the four RGB
  // rows, so the choice falls back to row 0. An empty table also returns 0, so a caller must check
  // for rows before indexing with it.
  if (chosen < 0 || static_cast<size_t>(chosen) >= table.size()) chosen = 0;
  caption_label(caption);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110);
  const AdjustSalt salt = adjust_salt(editor, "channel");
  // An empty table (no channels to choose) shows the dash every box shows for no choice.
  const std::string shown(table.empty() ? kNoChoiceLabel
                                        : i18n::tr(table[static_cast<size_t>(chosen)].label));
  if (begin_combo(salt.hidden_id(), shown.c_str())) {
    for (size_t i = 0; i < table.size(); ++i) {
      const std::string label(i18n::tr(table[i].label));
      if (combo_row(label.c_str(), static_cast<size_t>(chosen) == i)) chosen = static_cast<int>(i);
    }
    end_combo();
  }
  note_last_item_rect(salt);
  memory->SetInt(key, chosen);
  return static_cast<size_t>(chosen);
}

void gradient_rect_mesh(ImDrawList* painter, RectF r, Rgba8 from, Rgba8 to, bool vertical) {
  const ImU32 a = toolkit_colour(from), b = toolkit_colour(to);
  // ImGui takes the corner colours clockwise from the upper left. A vertical gradient therefore
  // has "from" at the bottom and "to" at the top.
  if (vertical)
    painter->AddRectFilledMultiColor(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), b, b, a, a);
  else
    painter->AddRectFilledMultiColor(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), a, b, b, a);
}

Rgba8 channel_display_colour(std::string_view key) {
  if (key.empty() || key == "black" || key == "lightness") return rgb(0xffffff);
  return histogram_channel_color(key, theme_palette());
}

bool dark_palette() {
  return theme_palette().compact_text;
}

AdjustEditResult slider_edit(std::string_view label, float& value, ValueRange range, std::string_view unit,
                             std::span<const Rgba8> stops, uint64_t editor, std::string_view part) {
  const float shown = value;
  const AdjustSalt salt = adjust_salt(editor, part);
  // The group turns the whole row into one item, so the IsItemActive call after it covers
  // whichever part of the row is held.
  ImGui::BeginGroup();
  const Response r = labeled_slider_row(i18n::tr(label), value, range, unit, stops, salt);
  ImGui::EndGroup();
  // A row can report a change that ends on the same number; that is not passed on as an edit.
  const bool changed = r.changed && value != shown;
  return {changed, edit_finished(state_key(editor, salt), ImGui::IsItemActive(), changed)};
}

std::array<float, 4> json_get_f32x4_or(const json& object, std::string_view key,
                                       const std::array<float, 4>& defaults) {
  std::array<float, 4> out = defaults;
  if (!object.is_object()) return out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  // Each entry falls back on its own: [5, "x"] over defaults 0, 0, 0, 1 gives 5, 0, 0, 1. Entries
  // past the fourth are ignored.
  for (size_t i = 0; i < out.size() && i < it->size(); ++i)
    if ((*it)[i].is_number()) out[i] = static_cast<float>((*it)[i].get<double>());
  return out;
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. A NaN becomes null in its
// place, which keeps the other values at their positions.
json whole_numbers(std::span<const float> values) {
  json out = json::array();
  for (const float v : values) out.push_back(json_number(std::round(v)));
  return out;
}

std::string hex_rgb(const std::array<float, 3>& rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const float c : rgb) {
    // NaN reads as 0, as the parameter reader's own writer has it.
    const float clamped = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;
    // Rounded to the nearest byte: 0.5 gives 127.5, then 128, written "80", so (1, 0.5, 0) becomes
    // "#ff8000".
    const unsigned byte = static_cast<unsigned>(std::round(clamped * 255.0f));
    out += kDigits[(byte >> 4) & 15];
    out += kDigits[byte & 15];
  }
  return out;
}

bool rgb_color_button(std::array<float, 3>& rgb, uint64_t editor, std::string_view part, bool enabled) {
  std::array<float, 3> shown{};
  for (size_t i = 0; i < 3; ++i) {
    // Written as comparisons so that NaN fails the first one and becomes 0.
    const float c = rgb[i] > 0 ? (rgb[i] < 1 ? rgb[i] : 1.0f) : 0.0f;
    shown[i] = std::round(c * 255.0f) / 255.0f;
  }
  const std::array<float, 3> before = shown;
  const AdjustSalt salt = adjust_salt(editor, part);
  ImGui::BeginDisabled(!enabled);
  const bool edited = colour_swatch_picker(salt.hidden_id(), shown.data());
  ImGui::EndDisabled();
  note_last_item_rect(salt);
  if (!edited || !enabled) return false;
  std::array<float, 3> picked{};
  for (size_t i = 0; i < 3; ++i) picked[i] = std::round(std::clamp(shown[i], 0.0f, 1.0f) * 255.0f) / 255.0f;
  // Both sides are in steps of 1/255, so a move too small to reach another byte is no edit. A
  // stored 0.5 is shown as 128/255 and keeps its exact value until a different byte is picked.
  if (picked == before) return false;
  rgb = picked;
  return true;
}

}  // namespace adjust_rows

// The longest result fits the 128 characters: 9 for the prefix, 16 hex digits, a dash, 96 for the
// part and the NUL make 123. Editor 255 with part "level" gives "##qv-adj-ff-level". Raising the
// limit on the part means enlarging the buffer too.
AdjustSalt adjust_salt(uint64_t editor_id, std::string_view part) {
  AdjustSalt out;
  constexpr std::string_view kPrefix = "##qv-adj-";
  char* at = std::copy(kPrefix.begin(), kPrefix.end(), out.text.data());
  at = std::to_chars(at, at + 16, editor_id, 16).ptr;
  *at++ = '-';
  part = part.substr(0, std::min<size_t>(part.size(), 96));
  at = std::copy(part.begin(), part.end(), at);
  *at = '\0';
  out.size = static_cast<size_t>(at - out.text.data());
  return out;
}

std::string adjust_widget_salt(uint64_t editor_id, std::string_view part) {
  return std::string(adjust_salt(editor_id, part).salt());
}

// The parameters' own keys are tested before the grey flag, so they decide when the two disagree.
// Lab has no composite row; its row 0 is lightness. The tables are static, so the returned span
// stays valid.
std::span<const AdjustChannelEntry> adjust_channel_table(const json& params, bool grey) {
  static constexpr AdjustChannelEntry kRgb[] = {
      {"", "RGB"}, {"red", "Red"}, {"green", "Green"}, {"blue", "Blue"}};
  static constexpr AdjustChannelEntry kGray[] = {{"", "Gray"}};
  static constexpr AdjustChannelEntry kCmyk[] = {
      {"", "CMYK"}, {"cyan", "Cyan"}, {"magenta", "Magenta"}, {"yellow", "Yellow"}, {"black", "Black"}};
  static constexpr AdjustChannelEntry kLab[] = {{"lightness", "Lightness"}, {"a", "a"}, {"b", "b"}};
  const bool object = params.is_object();
  if (object && (params.contains("cyan") || params.contains("black"))) return kCmyk;
  if (object && params.contains("a")) return kLab;
  if (grey) return kGray;
  return kRgb;
}

// With 10000 samples the threshold is 10: if bin 10 holds 10 and bin 12 holds 5, the sum is still
// 10 at bin 10 and 15 at bin 12, so black is 12. The search from the top works the same way.
std::array<float, 2> levels_auto_points(std::span<const uint32_t, 256> counts) {
  uint64_t total = 0;
  for (const uint32_t c : counts) total += c;
  // Integer division makes this 0 for fewer than 1000 samples, and the first bin with a sample
  // then sets the point.
  const uint64_t threshold = total / 1000;
  int low = -1;
  uint64_t sum = 0;
  for (int i = 0; i <= 252; ++i) {
    sum += counts[static_cast<size_t>(i)];
    if (sum > threshold) {
      low = i;
      break;
    }
  }
  // Reached for an empty table and also when nearly all samples lie in bins 253 to 255.
  if (low < 0) return {253, 255};
  // White stays at least two above black even if the second search finds nothing: with every
  // sample in bin 100 the result is (100, 102).
  int high = low + 2;
  sum = 0;
  for (int i = 255; i >= low + 3; --i) {
    sum += counts[static_cast<size_t>(i)];
    if (sum > threshold) {
      high = i;
      break;
    }
  }
  return {static_cast<float>(low), static_cast<float>(high)};
}

AdjustEditResult adjustment_slider_rows(json& params, std::span<const AdjustSliderSpec> specs,
                                        const AdjustEditorContext& context) {
  AdjustEditResult result;
  for (const AdjustSliderSpec& spec : specs) {
    const float stored = rows::number_or(params, spec.key, spec.fallback);
    // NaN is caught first because std::clamp would pass it through. The clamped value is for
    // display: a stored brightness of 400 shows as 150 but stays 400 until the user moves the
    // slider.
    float value = std::isnan(stored) ? spec.fallback : std::clamp(stored, spec.minimum, spec.maximum);
    const AdjustEditResult edit = rows::slider_edit(spec.label, value, ValueRange{spec.minimum, spec.maximum},
                                                    spec.unit, {}, context.id, spec.key);
    if (edit.changed) {
      // The span picks the precision: gamma covers 9.98, so 1.234 is written as 1.23, while
      // brightness covers 300, so 12.6 is written as 13.
      const float written =
          spec.maximum - spec.minimum <= 10.0f ? rows::round_to(value, 0.01f) : std::round(value);
      params[std::string(spec.key)] = rows::json_number(written);
    }
    result |= edit;
  }
  return result;
}

// ---------------------------------------------------------------- the small kinds

namespace {

// The contrast slider's lower end follows the legacy flag as it was at the start of the frame, so
// a click on the checkbox changes the range from the next frame on.
AdjustEditResult brightness_contrast_editor(json& params, const AdjustEditorContext& context) {
  const bool legacy = rows::flag_or(params, "legacy", false);
  const AdjustSliderSpec specs[] = {
      {"brightness", "Brightness", -150, 150, 0, ""},
      {"contrast", "Contrast", legacy ? -100.0f : -50.0f, 100, 0, ""},
  };
  const AdjustEditResult sliders = adjustment_slider_rows(params, specs, context);
  bool toggled = legacy;
  const bool clicked = translated_checkbox(toggled, i18n::tr("Use Legacy")).changed;
  note_last_item_rect(adjust_salt(context.id, "legacy"));
  if (clicked && toggled != legacy) {
    params["legacy"] = toggled;
    if (!toggled) {
      // The modern range starts at −50: a legacy contrast below it would be out of reach.
      params["contrast"] = rows::json_number(std::max(rows::number_or(params, "contrast", 0), -50.0f));
    }
    // A click has no drag to wait for, so the edit is reported as changed and finished at once;
    // this also covers a slider edit made in the same frame.
    return {true, true};
  }
  return sliders;
}

constexpr AdjustSliderSpec kExposure[] = {
    {"exposure", "Exposure", -20, 20, 0, ""},
    {"offset", "Offset", -0.5f, 0.5f, 0, ""},
    {"gamma", "Gamma Correction", 0.01f, 9.99f, 1, ""},
};
constexpr AdjustSliderSpec kVibrance[] = {
    {"vibrance", "Vibrance", -100, 100, 0, "%"},
    {"saturation", "Saturation", -100, 100, 0, "%"},
};
constexpr AdjustSliderSpec kPosterize[] = {{"levels", "Levels", 2, 255, 4, ""}};
// The fallback of 128 is repeated where threshold_editor places its marker line; the two must
// agree, or line and slider would differ when the key is missing.
constexpr AdjustSliderSpec kThreshold[] = {{"level", "Threshold Level", 1, 255, 128, ""}};

// Reserves the strip's space with a Dummy, paints over it through the draw list, then draws the
// slider. The marker is placed before the slider runs, so it follows an edit one frame later.
AdjustEditResult threshold_editor(json& params, const AdjustEditorContext& context) {
  const ThemePalette& p = theme_palette();
  const float width = std::min(ImGui::GetContentRegionAvail().x, 300.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(std::max(width, 1.0f), 90));
  const RectF strip{at.x + 6, at.y, at.x + width - 6, at.y + 90};
  note_widget_rect(adjust_salt(context.id, "threshold-strip"), strip);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // One pixel wider than the strip so that its border and a marker at either end are not cut,
  // while a stored level outside 0 to 255 cannot draw its line over neighbouring controls.
  dl->PushClipRect(ImVec2(strip.x0 - 1, strip.y0 - 1), ImVec2(strip.x1 + 1, strip.y1 + 1), true);
  dl->AddRectFilled(ImVec2(strip.x0, strip.y0), ImVec2(strip.x1, strip.y1), toolkit_colour(p.control_fill));
  if (context.histogram)
    paint_histogram(strip, rows::histogram_table(context, 0),
                    rgb(rows::dark_palette() ? 0x969696 : 0x6e6e6e));
  const float level = rows::number_or(params, "level", 128);
  // Level 128 in a strip 288 wide lies about 144.6 from its left edge.
  const float x = strip.x0 + (strip.x1 - strip.x0) * level / 255.0f;
  dl->AddLine(ImVec2(x, strip.y0), ImVec2(x, strip.y1), toolkit_colour(p.accent), 1);
  dl->AddRect(ImVec2(strip.x0, strip.y0), ImVec2(strip.x1, strip.y1), toolkit_colour(p.control_border), 0, 0,
              1);
  dl->PopClipRect();
  ImGui::Dummy(ImVec2(0, 4));
  return adjustment_slider_rows(params, kThreshold, context);
}

}  // namespace

namespace {

using KindEditor = AdjustEditResult (*)(json&, const AdjustEditorContext&);
// This and the next two functions give a slider table the signature that the kind table needs.
AdjustEditResult exposure_editor(json& p, const AdjustEditorContext& c) {
  return adjustment_slider_rows(p, kExposure, c);
}
AdjustEditResult vibrance_editor(json& p, const AdjustEditorContext& c) {
  return adjustment_slider_rows(p, kVibrance, c);
}
AdjustEditResult posterize_editor(json& p, const AdjustEditorContext& c) {
  return adjustment_slider_rows(p, kPosterize, c);
}

struct KindEntry {
  std::string_view kind;
  KindEditor editor;
};
// A kind missing here has no controls: adjustment_editor_draws is false for it, and the adjustment
// dialog shows generic rows instead. "colorLookup" and "selectiveColor" have an editor although
// the dialog's list of kinds does not name them.
constexpr KindEntry kKindEditors[] = {
    {"brightnessContrast", brightness_contrast_editor},
    {"levels", rows::levels_editor},
    {"curves", rows::curves_editor},
    {"exposure", exposure_editor},
    {"vibrance", vibrance_editor},
    {"hueSaturation", rows::hue_saturation_editor},
    {"colorBalance", rows::color_balance_editor},
    {"blackWhite", rows::black_white_editor},
    {"photoFilter", rows::photo_filter_editor},
    {"channelMixer", rows::channel_mixer_editor},
    {"colorLookup", rows::lut_looks_panel},
    {"posterize", posterize_editor},
    {"threshold", threshold_editor},
    {"gradientMap", rows::gradient_map_editor},
    {"selectiveColor", rows::selective_color_editor},
};

KindEditor kind_editor(std::string_view kind) {
  for (const KindEntry& e : kKindEditors)
    if (e.kind == kind) return e.editor;
  return nullptr;
}

}  // namespace

bool adjustment_editor_draws(std::string_view kind) {
  return kind_editor(kind) != nullptr;
}

AdjustEditResult adjustment_editor(std::string_view kind, json& params, const AdjustEditorContext& context) {
  // Editors write with params[key], which nlohmann::json rejects with an exception on an array, a
  // string or a number.
  if (!params.is_object()) params = json::object();
  // The scope keeps equally named controls of two editors in one window apart. It is popped for an
  // unknown kind too, since ImGui needs each push matched.
  ImGui::PushID(static_cast<int>(rows::state_key(context.id, "editor")));
  AdjustEditResult r;
  if (const KindEditor editor = kind_editor(kind)) r = editor(params, context);
  ImGui::PopID();
  return r;
}

}  // namespace qv::ui
