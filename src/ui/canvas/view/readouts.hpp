// Bodies that hosts elsewhere run inside their own layout: the two aligned rows of the pointer's readout
// bubble, one row of the Info panel's readouts, the sampling section of the Color Range dialog and the
// glyph cell size control of the Glyphs panel's footer. Each reads its host's record by reference and
// keeps nothing between frames.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// One bubble's two rows: translated labels, formatted values, their font and colours, and the widths
// the bubble measured in that font (each column is as wide as its widest entry).
struct ReadoutBubble {
  std::array<std::string, 2> values;
  std::array<std::string, 2> labels;
  InterfaceFont font = InterfaceFont::Proportional;
  float font_size = 11.5f;
  Rgba8 value_colour, label_colour;
  float label_column = 0, value_column = 0;
  std::array<float, 2> label_widths{}, value_widths{};
};
// Measures the labels and values in the bubble's font (needs a toolkit context).
void measure_readout_bubble(ReadoutBubble& bubble);

// The space row i leaves between its label and its value: (label column − label i) + 12 + (value
// column − value i), to 1/32 point, so that every value ends 12 points past the label column plus the
// value column.
float readout_value_gap(const ReadoutBubble& bubble, size_t row);
// Row i: label i in the label colour, the gap, value i in the value colour.
void readout_row(const ReadoutBubble& bubble, size_t row);
// Both rows, 1 point apart, each a row one control height tall; an empty value still takes its row.
void readout_bubble_rows(const ReadoutBubble& bubble);

// One Info readout ("R:", "X:", …): the label at 11.5 points centred in a box 18 × 16 points whatever
// its width, so the values of a column of rows start at one x; then the value in its font and colour.
struct InfoReadoutRow {
  std::string label;
  std::string value;
  Rgba8 label_colour, value_colour;
  InterfaceFont value_font = InterfaceFont::Monospace;
  float value_size = 11.5f;
};
inline constexpr float kInfoLabelBox = 18, kInfoLabelBoxHeight = 16;
void info_readout_row_body(const InfoReadoutRow& row);

// The Color Range dialog's sampling controls (the dialog's, run in a scope of their own that is greyed
// and inert while `sampling` is false), 8 points of space, then "Invert" (translated, English without a
// translation), which stays live and writes "invert" as a bool into the field map when it changes. A
// missing or non-bool "invert" reads as false.
using SamplingControls = std::function<void(bool sampling, nlohmann::json& fields, Rgba8 colour)>;
void color_range_sample_section(bool sampling, nlohmann::json& fields, Rgba8 colour,
                                const SamplingControls& controls);

// The glyph cell size slider (24 to 64 points, continuous, no value box, 90 × 16 points) and the
// "zoom-in" icon left of it, placed into a right-to-left row. A drag that moves the size by more than
// 0.1 points writes it to `new_size`; smaller moves are dropped, so the next frame shows the stored size.
void glyph_zoom_control(float size_in_use, float& new_size, Rgba8 tint, RightToLeftRow& row);
// The size the control shows: the stored cell size when above 0, else 32.
float glyph_cell_size_in_use(float stored);

}  // namespace qv::ui
