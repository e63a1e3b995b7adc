// Vertical classes, marks and vertical origins.
#include "text/vertical.hpp"

#include <cmath>

#include "text/coverage.hpp"
#include "text/fallbacks.hpp"
#include "text/outline.hpp"
#include "text/sfnt.hpp"
#include "text/shaping_font.hpp"

namespace qv::text {

namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Font tables store numbers high byte first: bytes 0x03 0x70 read as 880. Nothing is range-checked
// here, so every caller compares `at` with the table's size first.
uint16_t be16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

}  // namespace

// The tests run in order and the first match wins. A code point in the punctuation list is settled
// before the wider ranges below see it.
VerticalClass vertical_class_of(char32_t c) {
  if (c == 0x2014 || c == 0x2015 || c == 0x2016 || c == 0x2025 || c == 0x2026 || c == 0x2329 || c == 0x232A ||
      in(c, 0x3008, 0x3011) || in(c, 0x3014, 0x301F) || c == 0x3030 || c == 0x30A0 || c == 0x30FC ||
      in(c, 0xFE59, 0xFE5E) || c == 0xFF08 || c == 0xFF09 || c == 0xFF0D || in(c, 0xFF1A, 0xFF1E) || c == 0xFF3B ||
      c == 0xFF3D || c == 0xFF3F || in(c, 0xFF5B, 0xFF60) || c == 0xFFE3)
    return VerticalClass::Punctuation;
  // The half-width forms are settled before cjk_class_of is asked, so they turn with the column
  // whatever class it gives them.
  if (in(c, 0xFF61, 0xFFDC)) return VerticalClass::Sideways;
  if (cjk_class_of(c) != CjkClass::None || c == 0xA7 || c == 0xA9 || c == 0xAE || c == 0xB1 || c == 0xD7 ||
      c == 0xF7 || in(c, 0xBC, 0xBE) || in(c, 0x2E80, 0x2EFF) || in(c, 0xFE10, 0xFE1F) || in(c, 0xFE30, 0xFE4F) ||
      in(c, 0x1F000, 0x1FAFF))
    return VerticalClass::Upright;
  return VerticalClass::Sideways;
}

// The ideographic and full-width commas and full stops count as closing marks alongside the
// closing brackets.
bool is_close_mark(char32_t c) {
  switch (c) {
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
    case 0x3017: case 0x3019: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF3D: case 0xFF5D: return true;
    default: return false;
  }
}

// Each bracket here has its partner in is_close_mark; the commas and full stops listed there have
// no counterpart.
bool is_open_mark(char32_t c) {
  switch (c) {
    case 0x3008: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x3014: case 0x3016: case 0x3018:
    case 0xFF08: case 0xFF3B: case 0xFF5B: return true;
    default: return false;
  }
}

// Without a font, `unit` stays 0 and the origin uses the 0.88 default: 17.6 pixels at size 20.
VerticalMetrics vertical_metrics(const ShapingFont* font, float size_px) {
  VerticalMetrics m;
  if (!font) {
    m.default_origin = size_px * m.ascent_fraction;
    return m;
  }
  hb_font_extents_t e{};
  hb_font_get_h_extents(font->font, &e);
  const float ascent = float(e.ascender), descent = float(e.descender);
  // The descender is negative below the baseline, so the difference is the full height: 880 and
  // -120 give 0.88. A height of zero or less keeps the default.
  if (std::isfinite(ascent) && std::isfinite(descent) && ascent - descent > 0)
    m.ascent_fraction = std::clamp(ascent / (ascent - descent), 0.0f, 1.0f);
  m.unit = size_px / std::max(1.0f, font->upem);
  m.default_origin = size_px * m.ascent_fraction;
  return m;
}

// `m` must come from the same font, since its `unit` scales the result. The sources are exclusive:
// once a VORG table is found, vhea and vmtx are not consulted.
float vertical_origin(const ShapingFont& font, const VerticalMetrics& m, uint32_t glyph) {
  std::optional<float> units;
  const std::span<const uint8_t> data(*font.bytes);
  if (const auto vorg = sfnt_table(data, font.face_index, "VORG"); vorg && vorg->size() >= 8) {
    float y = float(int16_t(be16(*vorg, 4)));
    const size_t count = be16(*vorg, 6);
    // The size test stops the scan at the end of a table shorter than its count claims. A glyph
    // that is not listed keeps the table's default read above.
    for (size_t i = 0; i < count && 8 + 4 * i + 4 <= vorg->size(); ++i)
      if (be16(*vorg, 8 + 4 * i) == glyph) {
        y = float(int16_t(be16(*vorg, 8 + 4 * i + 2)));
        break;
      }
    units = y;
  } else if (const auto vhea = sfnt_table(data, font.face_index, "vhea"); vhea && vhea->size() >= 36) {
    if (const auto vmtx = sfnt_table(data, font.face_index, "vmtx")) {
      const size_t long_count = be16(*vhea, 34);
      std::optional<float> tsb;
      if (glyph < long_count) {
        if (4 * size_t(glyph) + 4 <= vmtx->size()) tsb = float(int16_t(be16(*vmtx, 4 * size_t(glyph) + 2)));
      } else {
        // Glyphs past the long records have only a 2-byte bearing: with 3 long records, glyph 5 is
        // at 4 * 3 + 2 * 2 = 16.
        const size_t at = 4 * long_count + 2 * (size_t(glyph) - long_count);
        if (at + 2 <= vmtx->size()) tsb = float(int16_t(be16(*vmtx, at)));
      }
      MaxYPen top;
      draw_glyph_outline(font.font, glyph, top);
      // Both parts are needed: a bearing of 60 over an outline top of 820 gives 880 units.
      // Otherwise the default origin is used.
      if (tsb && top.max_y) units = *tsb + *top.max_y;
    }
  }
  if (units) {
    const float px = *units * m.unit;
    if (std::isfinite(px)) return px;
  }
  return m.default_origin;
}

}  // namespace qv::text
