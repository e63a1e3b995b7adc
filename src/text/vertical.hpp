// Vertical text: which characters stand upright in a column and which turn with it, where an upright
// glyph hangs from the column's centre line, and the marks whose neighbouring halves are squeezed out.
// Columns are laid out as horizontal lines first and turned afterwards (layout.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "text/font_collection.hpp"  // ShapingFont, declared there

namespace qv::text {

enum class VerticalClass : uint8_t { Sideways = 0, Upright = 1, Punctuation = 2 };

VerticalClass vertical_class_of(char32_t c);
bool is_close_mark(char32_t c);
bool is_open_mark(char32_t c);

// The vertical metrics of one font at one size.
struct VerticalMetrics {
  float ascent_fraction = 0.88f;  // ascent / (ascent - descent), 0..1
  float unit = 0;                 // pixels per font unit
  float default_origin = 0;       // size x ascent fraction
};
VerticalMetrics vertical_metrics(const ShapingFont* font, float size_px);

// The distance from the pen at the top of an upright glyph down to its horizontal baseline, in pixels:
// the font's VORG entry, else the vmtx top side bearing plus the outline's top, else the default.
float vertical_origin(const ShapingFont& font, const VerticalMetrics& m, uint32_t glyph);

}  // namespace qv::text
