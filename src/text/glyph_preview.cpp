// Glyph previews and character categories.
#include "text/glyph_preview.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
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

// Both ends of a range are included, and a single character is written as a range with equal ends.
bool in_any(uint32_t cp, std::initializer_list<Range> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return cp >= r.first && cp <= r.second; });
}

bool is_punctuation(uint32_t cp) {
  // The four ASCII blocks of signs are taken first and the symbols among them removed after: '+'
  // (0x2B) lies in the first block but is turned down. Those removed are found under Currency,
  // Math Symbols or Symbols instead.
  const bool ascii = in_any(cp, {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}});
  if (ascii) return !in_any(cp, {{0x24, 0x24}, {0x2B, 0x2B}, {0x3C, 0x3E}, {0x5E, 0x5E}, {0x60, 0x60},
                                 {0x7C, 0x7C}, {0x7E, 0x7E}});
  return in_any(cp, {{0xA1, 0xA1}, {0xA7, 0xA7}, {0xAB, 0xAB}, {0xB6, 0xB7}, {0xBB, 0xBB}, {0xBF, 0xBF},
                     {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2E00, 0x2E7F}, {0x3000, 0x303F}});
}

bool is_number(uint32_t cp) {
  if (cp >= '0' && cp <= '9') return true;
  // Below 0xB2 the ASCII digits are the only numbers, so the ICU lookup is skipped there; the
  // upper bound keeps values past Unicode out of it.
  if (cp >= 0xB2 && cp <= 0x10FFFF) {
    const int8_t type = u_charType(UChar32(cp));
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
  }
  // This block is taken whole, whatever type its characters have.
  return cp >= 0x2150 && cp <= 0x218F;
}

}  // namespace

// Names are compared exactly, letter case included. Categories overlap: '$' is in both Basic Latin
// and Currency, and 0xBD is in Latin 1, Numbers and Math Symbols. The ranges do not tell whether a
// code point is assigned.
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

namespace {

// The text laid out at 72 ppi in the style at `size_pt`, without the style's tracking, shift and lines,
// which a sample of a face should not show.
TextLayout preview_layout(LayoutContext& context, FontCollection& fonts, const doc::CharStyle& style,
                          std::string text, float size_pt) {
  doc::TextContent content;
  content.text = std::move(text);
  content.font_family.clear();
  content.antialias = doc::TextAntialias::Smooth;
  // The caller's style is left as it is; the sample's changes go into a copy.
  doc::CharStyle s = doc::clone_char_style(style);
  s.size_pt = size_pt;
  s.tracking = 0;
  s.baseline_shift_pt = 0;
  s.underline = false;
  s.strikethrough = false;
  // One run spans the text. Its length is in bytes and is read from `content.text`, since `text`
  // has been moved from by now.
  content.runs = {{content.text.size(), std::move(s)}};
  // At 72 ppi the layout's scale is 1, so a size in points is the same number of pixels.
  return layout_text(context, fonts, content, 72);
}

// The horizontal extent of the layout's lines.
std::pair<float, float> line_extent(const TextLayout& layout) {
  float left = 0, right = 0;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    // The first line sets both ends. Starting from 0 instead would stretch a line running from 5
    // to 20 into one from 0 to 20. A layout without lines gives (0, 0).
    left = i == 0 ? layout.lines[i].start : std::min(left, layout.lines[i].start);
    right = i == 0 ? layout.lines[i].end : std::max(right, layout.lines[i].end);
  }
  return {left, right};
}

// The alpha of the layout drawn moved by (tx, ty), over the `width` x `height` pixels from the origin.
base::expected<std::vector<uint8_t>, std::string> coverage_mask(const TextLayout& layout, float tx, float ty,
                                                                uint32_t width, uint32_t height) {
  auto rendered = render_text_pixels(layout, geom::Affine::translate(tx, ty),
                                     {raster::ColorMode::Rgb, raster::SampleType::U8, true}, true, std::nullopt);
  if (!rendered) return base::unexpected(std::move(rendered.error()));
  auto rgba = raster::read_region_raw(rendered->pixels, geom::Rect{0, 0, int32_t(width), int32_t(height)});
  if (!rgba) return base::unexpected(std::move(rgba.error().message));
  // Widened before multiplying, so that the product is not computed in 32 bits.
  std::vector<uint8_t> mask(size_t(width) * height);
  // Pixels are four bytes each with alpha last: pixel 2 has its alpha at byte 11.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = (*rgba)[4 * i + 3];
  return mask;
}

}  // namespace

base::expected<GlyphPreview, std::string> render_glyph_preview(LayoutContext& context, FontCollection& fonts,
                                                               const doc::CharStyle& style, uint32_t code_point,
                                                               uint32_t size) {
  // The allocations below may throw; running out of memory is turned into an error value here and
  // does not leave the function as an exception.
  try {
    GlyphPreview out;
    // Sizes outside the range are moved to its nearest end: 3 becomes 4 and 600 becomes 512.
    out.edge = std::min<uint32_t>(size < 5 ? 4 : size, 512);
    const float edge = float(out.edge);
    std::string text;
    base::append_utf8(text, char32_t(code_point));
    const TextLayout layout = preview_layout(context, fonts, style, std::move(text), 0.72f * edge);
    const auto [left, right] = line_extent(layout);
    // Centres the line's extent and not the layout's origin. With an edge of 100 and an extent
    // from 10 to 50, the shift is (100 - 40) / 2 - 10 = 20, which puts the text at 30 to 70, with
    // 30 pixels free on either side.
    auto mask = coverage_mask(layout, (edge - (right - left)) * 0.5f - left, 0.78f * edge, out.edge, out.edge);
    if (!mask) return base::unexpected(std::move(mask.error()));
    out.mask = std::move(*mask);
    return out;
  } catch (const std::bad_alloc&) {
    return base::unexpected(std::string("out of memory"));
  }
}

base::expected<TextLinePreview, std::string> render_text_line_preview(LayoutContext& context, FontCollection& fonts,
                                                                      const doc::CharStyle& style,
                                                                      std::string_view text, uint32_t height,
                                                                      uint32_t max_width) {
  try {
    TextLinePreview out;
    out.height = std::min<uint32_t>(height < 5 ? 4 : height, 512);
    const uint32_t widest = std::clamp<uint32_t>(max_width, 1, 4096);
    // One line: a name is never wrapped, and a long text is cut where a character starts.
    size_t end = std::min(text.find_first_of("\r\n"), text.size());
    // Byte 256 exists here, so it can be looked at. If it continues a character, the cut moves
    // back to that character's first byte: one at bytes 255 to 257 is dropped whole and 255 bytes
    // remain.
    if (end > 256) {
      end = 256;
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    const float h = float(out.height);
    const TextLayout layout = preview_layout(context, fonts, style, std::string(text.substr(0, end)), 0.72f * h);
    const auto [left, right] = line_extent(layout);
    // The extent comes from the line's start and end, not from the outlines. Rounding up keeps a
    // last partial pixel, and an extent that is negative or not finite counts as 0.
    const float ink = std::isfinite(right - left) ? std::ceil(std::max(right - left, 0.0f)) : 0.0f;
    // Capped while still a float, because converting a value too large for uint32_t is undefined.
    // An extent of 130.2 gives 131 pixels, or 100 when `max_width` is 100; an empty one gives 1.
    out.width = std::clamp<uint32_t>(uint32_t(std::min(ink, 4096.0f)), 1, widest);
    // Moves the start of the line to column 0; a stroke reaching left of that start falls outside
    // the mask.
    auto mask = coverage_mask(layout, -left, 0.78f * h, out.width, out.height);
    if (!mask) return base::unexpected(std::move(mask.error()));
    out.mask = std::move(*mask);
    return out;
  } catch (const std::bad_alloc&) {
    return base::unexpected(std::string("out of memory"));
  }
}

}  // namespace qv::text
