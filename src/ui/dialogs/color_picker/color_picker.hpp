// The Color Picker dialog's model: a Command dialog marked by "__colorPicker" whose field map holds
// the colour ("color", "#rrggbb") and the notation last typed (HSV, Lab or CMYK), kept only while it
// still names the same 8-bit colour. OK sends the 8-bit colour alone.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ui/state/app_state.hpp"

namespace qv::ui {

using Rgb3 = std::array<float, 3>;

struct ColorPickerState {
  std::array<float, 4> cmyk{};
  Rgb3 rgb{};
  Rgb3 hsv{};  // hue in degrees, saturation and value 0..1
  Rgb3 lab{};
};

// What an edit was typed in: nothing (hex, RGB, swatches, the eyedropper), HSV, Lab or CMYK values.
struct ColorSourceNone {};
struct ColorSourceHsv { Rgb3 hsv; };
struct ColorSourceLab { Rgb3 lab; };
struct ColorSourceCmyk { std::array<float, 4> cmyk; };
using ColorSource = std::variant<ColorSourceNone, ColorSourceHsv, ColorSourceLab, ColorSourceCmyk>;

// "#rrggbb": each channel clamped to 0..1, times 255, rounded half away from zero.
std::string hex_rgb(const Rgb3& rgb);
// Hue 0..360 (a tie with red counts as red), saturation and value.
Rgb3 rgb_to_hsv(const Rgb3& rgb);
Rgb3 hsv_to_rgb(const Rgb3& hsv);
// hsv_to_rgb in two steps, for runs of colours that share a hue (a column of the picker's field, or all
// of it): the hue's sector of six and its ramp factor once, then each colour from its saturation and
// value. The same arithmetic in the same order, so the same floats.
struct HueSplit {
  int sector = 0;
  float ramp = 0;
};
HueSplit hue_split(float hue_degrees);
// Inline: the field calls it at each of its thousand corners a frame.
inline Rgb3 hsv_to_rgb(const HueSplit& hue, float saturation, float value) {
  const float c = value * saturation;
  const float x = c * hue.ramp;
  Rgb3 out;
  switch (hue.sector) {
    case 0: out = {c, x, 0}; break;
    case 1: out = {x, c, 0}; break;
    case 2: out = {0, c, x}; break;
    case 3: out = {0, x, c}; break;
    case 4: out = {x, 0, c}; break;
    default: out = {c, 0, x}; break;
  }
  const float m = value - c;
  for (float& v : out) v += m;
  return out;
}
// Trimmed, any leading "#" skipped, then exactly six hexadecimal digits (a pair may be "+d").
std::optional<Rgb3> parse_hex_rgb(std::string_view text);
// The last path component's extension in ASCII lower case; empty for none, "..", or a leading dot only.
std::string file_extension_lower(std::string_view path);

// Opens the picker on the foreground colour, or the background colour when target is "background".
uint64_t open_color_picker(AppState& state, std::string_view target);
// Opens the picker for a colour parameter: OK runs `command` with `params` plus "color".
uint64_t open_color_picker_for_command(AppState& state, std::string_view title, const Rgb3& rgb,
                                       std::string_view command, nlohmann::json params);
// Opens the picker for colour stop `index` (in location order) of the gradient fill layer `layer` of the
// active document: OK runs "gradient.fill.stop" {"layer", "action": "color", "index", "color"}. Nothing
// without that layer or stop. Installed as `AppState::open_stop_color_picker`.
void open_stop_color_picker(AppState& state, uint64_t layer, uint64_t index);
// Opens the picker for a colour field of another open dialog: OK writes the colour ("#rrggbb") under
// `key` of the object `object_key` of that dialog's field map (a Layer Style page's "p:dropShadow").
uint64_t open_color_picker_for_field(AppState& state, std::string_view title, const Rgb3& rgb, uint64_t dialog,
                                     std::string_view object_key, std::string_view key);
bool is_color_picker_dialog(const nlohmann::json& fields);
// Some open Color Picker waits for a press on the canvas to sample.
bool color_picker_eyedropper_armed(const AppState& state);
// OK: the command's result, or its error text.
base::expected<nlohmann::json, std::string> submit_color_picker(AppState& state, const nlohmann::json& fields);

// The four notations of the field map's colour for this frame.
ColorPickerState color_picker_state(const nlohmann::json& fields);
// Stores a colour (snapped to the web palette while "__webOnly"), with the notation it was typed in.
void color_picker_fields(nlohmann::json& fields, Rgb3 rgb, const ColorSource& source);

// The one-letter picker mode ("h" for anything else), and the field's and slider's components (0..1)
// of a state in that mode.
char color_picker_mode(const nlohmann::json& fields);
struct PickerAxes {
  float fx = 0, fy = 0, sv = 0;
};
PickerAxes picker_axes(char mode, const ColorPickerState& state);
// The colour at field position (u, v) (v up) with slider component sv, and what it was typed in.
std::pair<Rgb3, ColorSource> picker_field_color(char mode, const ColorPickerState& state, float u, float v);
// The colour of the slider at t (0 bottom, 1 top).
std::pair<Rgb3, ColorSource> picker_slider_color(char mode, const ColorPickerState& state, float t);

// The colour of a "document.pixel" answer: four numbers with alpha above 0.
std::optional<Rgb3> picked_pixel_color(const nlohmann::json& answer);

}  // namespace qv::ui
