// One character as a square coverage mask, drawn in a character style for the glyphs panel's cells; one
// line of text the same way for the font lists' names drawn in their own faces; and the character
// categories the glyphs panel filters by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "doc/text_style.hpp"
#include "text/font_collection.hpp"

namespace qv::text {

struct GlyphPreview {
  uint32_t edge = 0;          // side of the square in pixels
  std::vector<uint8_t> mask;  // edge x edge, rows from the top; coverage times the colour's opacity
};

// The character centred across the cell with its baseline at 78 % of its height, at 0.72 x edge points
// laid out at 72 ppi; edges 4..512. Fails only when its memory cannot be had. The caller holds
// `global_fonts` (or owns both) for the call.
base::expected<GlyphPreview, std::string> render_glyph_preview(LayoutContext& context, FontCollection& fonts,
                                                               const doc::CharStyle& style, uint32_t code_point,
                                                               uint32_t size);

struct TextLinePreview {
  uint32_t width = 0, height = 0;  // pixels
  std::vector<uint8_t> mask;       // width x height, rows from the top; coverage times the colour's opacity
};

// The text as one line (up to its first line break, at most 256 bytes) at the size and baseline of a
// glyph cell `height` pixels high (4..512), from the left edge: as wide as the line's ink, at least 1
// and at most `max_width` (1..4096) pixels, what passes it cut. Fails only when its memory cannot be had.
// The caller holds `global_fonts` (or owns both) for the call.
base::expected<TextLinePreview, std::string> render_text_line_preview(LayoutContext& context, FontCollection& fonts,
                                                                      const doc::CharStyle& style,
                                                                      std::string_view text, uint32_t height,
                                                                      uint32_t max_width);

// Whether the character belongs to the named category ("Basic Latin" ... "Ornaments"); any other name,
// "Entire Font" among them, takes every character.
bool glyph_in_category(uint32_t code_point, std::string_view category);

}  // namespace qv::text
