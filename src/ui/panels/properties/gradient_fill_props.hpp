// The Properties panel's two sections for a gradient fill layer: "Gradient" with the stop ramp and
// "Gradient Options" with style, angle, scale, the three flags and "Reset Alignment". Every option
// change is its own "gradient.fill.set" for that layer, sent on the frame it is made (a numeric field
// reports once, when its edit ends), so each is one undo step.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "ui/toolkit/widgets.hpp"
#include "vector/fill.hpp"

namespace qv::ui {

struct AppState;

// The changes the option rows made this frame, each one "gradient.fill.set" key.
using GradientFillChanges = std::vector<nlohmann::json>;

// The caption that starts an option row: a 38 × 22 cell taking no input, the English label translated
// in 12-point text in the secondary text colour at its left middle. The cell is as wide whatever the
// text, so the fields after the captions line up.
void gradient_option_label(std::string_view english);

// A numeric field that reports one value per edit: while it is dragged or typed into, the number lives
// in the toolkit's memory under "gradient-fill-field" and `key` and the stored value is left alone;
// on the frame the edit ends `changed` is set when the number is more than 0.001 from `value`.
struct GradientFieldEdit {
  bool changed = false;
  float value = 0;
};
GradientFieldEdit gradient_fill_field(std::string_view key, float value, ValueRange range, std::string_view unit,
                                      float width);

// The angle and scale fields' width for the available width: max((available − 84 − 8) / 2, 36).
float gradient_fill_field_width(float available);

// The three option rows: "Style" with the combo "gradient-fill-style"; "Angle" (−180..180 °) and
// "Scale" (10..150 %, the stored fraction × 100) keyed by the layer id; "Reverse", "Dither" and
// "Align with layer". Each appends what the user changed.
void gradient_fill_style_row(vector::GradientStyle style, GradientFillChanges& changes);
void gradient_fill_angle_scale_row(uint64_t layer, float angle, float scale, float field_width,
                                   GradientFillChanges& changes);
void gradient_fill_flags_row(bool reverse, bool dither, bool align, GradientFillChanges& changes);

// The two sections for `layer`, then every change as its own "gradient.fill.set" with "layer" added.
// Nothing for a layer that is not a gradient fill.
void gradient_fill_properties(AppState& state, const doc::Layer& layer);

}  // namespace qv::ui
