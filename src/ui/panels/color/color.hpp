// The Color panel: the foreground colour edited as hue, saturation and brightness, either on a colour
// field with a hue strip (the compact themes' first Color tab) or with three sliders (the other themes'
// second tab). Both keep the hue the user chose (the sliders the whole value) in the toolkit's memory,
// so a grey, black or white foreground keeps its hue; the foreground is written only by an edit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The toolkit's HSVA colour over linear-light RGB, each component 0…1.
struct HsbValue {
  float h = 0, s = 0, v = 0, a = 1;
  friend bool operator==(const HsbValue&, const HsbValue&) = default;
};
using Rgb8 = std::array<uint8_t, 3>;

// A colour reduced to 8-bit sRGB: each channel clamped to 0…1, times 255, plus 0.5, truncated (a NaN
// is 0).
Rgb8 color_bytes(const std::array<float, 4>& rgba);
// The colour's 8-bit sRGB decoded to linear light and taken to HSV; alpha clamped to 0…1.
HsbValue hsb_from_color(const std::array<float, 4>& rgba);
// The way back: HSV to linear RGB, encoded with the sRGB curve, reduced to bytes as above.
Rgb8 hsb_to_bytes(const HsbValue& hsb);
// "#" and two upper-case hexadecimal digits per channel.
std::string hex_text(const Rgb8& rgb);

// The colour field of the compact themes: the foreground over the background swatch, a
// saturation/brightness square of the available width and a hue strip, `side` points high. A click or
// drag edits `hsb` and then the foreground (alpha 1), and remembers the hue under `hue_key`; nothing is
// written otherwise. The square and the strip are noted as "qv-color-field" and "qv-color-hue".
void color_field(float side, float strip_width, std::array<float, 4>& foreground,
                 const std::array<float, 4>& background, HsbValue& hsb, std::string_view hue_key);
// Under the field: the hexadecimal form, the three channels as "R r  G g  B b", and the eyedropper
// button at the row's right end.
void color_value_row(AppState& state, const Rgb8& rgb);
// Under the sliders: a 26-point swatch, the hexadecimal form, "RGB r g b" ("qv-color-channels") and the
// eyedropper button directly after them.
void color_readout_row(AppState& state, const Rgb8& rgb);

// The start value of the slider layout: the remembered value while it still gives the foreground's
// bytes, else the foreground's own value; and that value as the current toolkit context's memory gives
// it, which is what the sliders show in this frame.
HsbValue slider_start_value(const std::optional<HsbValue>& remembered,
                            const std::array<float, 4>& foreground);
HsbValue color_sliders_value(const std::array<float, 4>& foreground);

// The bodies: the colour-field layout and the slider layout of the Color tab.
void color_field_panel(AppState& state);
void color_slider_panel(AppState& state);

}  // namespace qv::ui
