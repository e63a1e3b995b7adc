// Glyph previews and character categories.
#include "text/glyph_preview.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>

#include "base/text.hpp"
#include "raster/surface.hpp"
#include "text/layout.hpp"
#include "text/render.hpp"

namespace qv::text {

namespace {

using Range = std::pair<uint32_t, uint32_t>;

bool in_any(uint32_t cp, std::initializer_list<Range> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return cp >= r.first && cp <= r.second; });
}

bool is_punctuation(uint32_t cp) {
  const bool ascii = in_any(cp, {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}});
  if (ascii) return !in_any(cp, {{0x24, 0x24}, {0x2B, 0x2B}, {0x3C, 0x3E}, {0x5E, 0x5E}, {0x60, 0x60},
                                 {0x7C, 0x7C}, {0x7E, 0x7E}});
  return in_any(cp, {{0xA1, 0xA1}, {0xA7, 0xA7}, {0xAB, 0xAB}, {0xB6, 0xB7}, {0xBB, 0xBB}, {0xBF, 0xBF},
                     {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2E00, 0x2E7F}, {0x3000, 0x303F}});
}

bool is_number(uint32_t cp) {
  if (cp >= '0' && cp <= '9') return true;
  if (cp >= 0xB2 && cp <= 0x10FFFF) {
    const int8_t type = u_charType(UChar32(cp));
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
  }
  return cp >= 0x2150 && cp <= 0x218F;
}

}  // namespace

bool glyph_in_category(uint32_t cp, std::string_view c) {
  if (c == "Basic Latin") return in_any(cp, {{0x20, 0x7E}});
  if (c == "Latin 1") return in_any(cp, {{0xA0, 0xFF}});
  if (c == "Latin Extended-A") return in_any(cp, {{0x100, 0x17F}});
  if (c == "Latin Extended-B") return in_any(cp, {{0x180, 0x24F}});
  if (c == "Greek") return in_any(cp, {{0x370, 0x3FF}, {0x1F00, 0x1FFF}});
  if (c == "Cyrillic") return in_any(cp, {{0x400, 0x52F}});
  if (c == "Punctuation") return is_punctuation(cp);
  if (c == "Numbers") return is_number(cp);
  if (c == "Currency") return in_any(cp, {{0x24, 0x24}, {0xA2, 0xA5}, {0x20A0, 0x20CF}});
  if (c == "Symbols")
    return in_any(cp, {{0x5E, 0x5E}, {0x60, 0x60}, {0x7C, 0x7C}, {0x7E, 0x7E}, {0xA6, 0xA6}, {0xA8, 0xA9},
                       {0xAE, 0xB0}, {0xB4, 0xB4}, {0xB8, 0xB8}, {0x2100, 0x214F}, {0x2300, 0x23FF},
                       {0x2500, 0x25FF}});
  if (c == "Math Symbols")
    return in_any(cp, {{0x2B, 0x2B}, {0x3C, 0x3E}, {0xAC, 0xAC}, {0xB1, 0xB3}, {0xB5, 0xB5}, {0xB9, 0xB9},
                       {0xBC, 0xBE}, {0xD7, 0xD7}, {0xF7, 0xF7}, {0x2070, 0x209F}, {0x2200, 0x22FF},
                       {0x27C0, 0x27EF}, {0x2980, 0x2AFF}});
  if (c == "Arrows") return in_any(cp, {{0x2190, 0x21FF}, {0x27F0, 0x27FF}, {0x2900, 0x297F}, {0x2B00, 0x2BFF}});
  if (c == "Ornaments") return in_any(cp, {{0x2600, 0x27BF}, {0xE000, 0xF8FF}, {0x1F300, 0x1FAFF}});
  return true;
}

base::expected<GlyphPreview, std::string> render_glyph_preview(LayoutContext& context, FontCollection& fonts,
                                                               const doc::CharStyle& style, uint32_t code_point,
                                                               uint32_t size) {
  try {
    GlyphPreview out;
    out.edge = std::min<uint32_t>(size < 5 ? 4 : size, 512);
    const float edge = float(out.edge);
    doc::TextContent content;
    base::append_utf8(content.text, char32_t(code_point));
    content.font_family.clear();
    content.antialias = doc::TextAntialias::Smooth;
    doc::CharStyle s = doc::clone_char_style(style);
    s.size_pt = 0.72f * edge;
    s.tracking = 0;
    s.baseline_shift_pt = 0;
    s.underline = false;
    s.strikethrough = false;
    content.runs = {{content.text.size(), std::move(s)}};
    const TextLayout layout = layout_text(context, fonts, content, 72);
    float left = 0, right = 0;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
      left = i == 0 ? layout.lines[i].start : std::min(left, layout.lines[i].start);
      right = i == 0 ? layout.lines[i].end : std::max(right, layout.lines[i].end);
    }
    const float width = right - left;
    const float tx = (edge - width) * 0.5f - left, ty = 0.78f * edge;
    auto rendered = render_text_pixels(layout, geom::Affine::translate(tx, ty),
                                       {raster::ColorMode::Rgb, raster::SampleType::U8, true}, true, std::nullopt);
    if (!rendered) return base::unexpected(std::move(rendered.error()));
    const int32_t e = int32_t(out.edge);
    auto rgba = raster::read_region_raw(rendered->pixels, geom::Rect{0, 0, e, e});
    if (!rgba) return base::unexpected(std::move(rgba.error().message));
    out.mask.resize(size_t(out.edge) * out.edge);
    for (size_t i = 0; i < out.mask.size(); ++i) out.mask[i] = (*rgba)[4 * i + 3];
    return out;
  } catch (const std::bad_alloc&) {
    return base::unexpected(std::string("out of memory"));
  }
}

}  // namespace qv::text
