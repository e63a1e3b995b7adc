// Glyph previews: the cell's size, where the character sits, its opacity; a line of text drawn the same
// way in a face; the panel's categories.
#include "text/glyph_preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace qv::text::glyph_preview_test {
namespace {

struct Fonts {
  FontCollection fonts = new_font_collection();
  LayoutContext context = new_layout_context();
};

TEST(GlyphPreview, EdgeCoverageAndOpacity) {
  Fonts f;
  doc::CharStyle style;
  style.font_family = "Inter";
  for (const auto& [size, edge] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
           {0, 4}, {4, 4}, {5, 5}, {100, 100}, {513, 512}, {4000, 512}}) {
    const auto p = render_glyph_preview(f.context, f.fonts, style, 'H', size);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->edge, edge) << size;
    EXPECT_EQ(p->mask.size(), size_t(edge) * edge);
  }
  // At edge 100 the baseline is at row 78: ink above it, none below, centred across.
  const auto h = render_glyph_preview(f.context, f.fonts, style, 'H', 100);
  const auto at = [&](uint32_t x, uint32_t y) { return h->mask[size_t(y) * 100 + x]; };
  uint32_t top = 100, bottom = 0, left = 100, right = 0;
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x)
      if (at(x, y) > 0) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
  EXPECT_EQ(bottom, 77u);
  EXPECT_LT(top, 30u);
  EXPECT_LE(std::abs(int(left) - int(99 - right)), 2);
  EXPECT_EQ(*std::max_element(h->mask.begin(), h->mask.end()), 255);

  style.color.alpha = 0.5f;
  const auto half = render_glyph_preview(f.context, f.fonts, style, 'H', 100);
  EXPECT_EQ(*std::max_element(half->mask.begin(), half->mask.end()), 128);
  // A space draws nothing.
  const auto space = render_glyph_preview(f.context, f.fonts, style, ' ', 20);
  EXPECT_EQ(*std::max_element(space->mask.begin(), space->mask.end()), 0);
}

// Ink rows and columns of a mask: first and last of each, or {w, 0} for none.
struct Ink {
  uint32_t top = UINT32_MAX, bottom = 0, left = UINT32_MAX, right = 0;
};
Ink ink_of(const TextLinePreview& p) {
  Ink ink;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      if (p.mask[size_t(y) * p.width + x] > 0)
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y), ink.left = std::min(ink.left, x),
        ink.right = std::max(ink.right, x);
  return ink;
}

TEST(TextLinePreview, SizeBaselineWidthAndFace) {
  Fonts f;
  doc::CharStyle inter;
  inter.font_family = "Inter";
  doc::CharStyle mono = inter;
  mono.font_family = "JetBrains Mono";
  // The cell's height and baseline: ink above row 78 of 100, from the left edge, as wide as the line.
  const auto line = render_text_line_preview(f.context, f.fonts, inter, "Hambur", 100, 4096);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->height, 100u);
  ASSERT_EQ(line->mask.size(), size_t(line->width) * line->height);
  const Ink ink = ink_of(*line);
  EXPECT_NEAR(ink.bottom, 77, 1) << "round letters overshoot the baseline by a pixel";
  EXPECT_LT(ink.top, 30u);
  EXPECT_LE(ink.left, 8u);
  EXPECT_GE(ink.right + 8, line->width - 1);
  EXPECT_GT(line->width, 200u);

  // The face is the style's: the same text is wider in the monospaced face, and drawn differently.
  const auto in_inter = render_text_line_preview(f.context, f.fonts, inter, "iiii", 40, 4096);
  const auto in_mono = render_text_line_preview(f.context, f.fonts, mono, "iiii", 40, 4096);
  ASSERT_TRUE(in_inter && in_mono);
  EXPECT_GT(in_mono->width, in_inter->width + 10) << in_mono->width << " " << in_inter->width;

  // Heights keep to 4..512, the width to the limit (what passes it is cut), at least one pixel.
  const struct {
    const char* text;
    uint32_t height, max_width, out_height;
    uint32_t out_width;  // 0: the line's own
  } cases[] = {{"Hamburg", 0, 4096, 4, 0}, {"Hamburg", 600, 4096, 512, 0}, {"Hamburg", 40, 30, 40, 30},
               {"Hamburg", 40, 0, 40, 1},  {"", 40, 4096, 40, 1}};
  for (const auto& c : cases) {
    const auto p = render_text_line_preview(f.context, f.fonts, inter, c.text, c.height, c.max_width);
    ASSERT_TRUE(p) << c.text << " " << c.height;
    EXPECT_EQ(p->height, c.out_height) << c.height;
    EXPECT_EQ(p->mask.size(), size_t(p->width) * p->height);
    if (c.out_width) {
      EXPECT_EQ(p->width, c.out_width) << c.text << " " << c.max_width;
    }
  }
  // One line: what follows a line break is not drawn, and a long text is cut, not laid out whole.
  const auto two = render_text_line_preview(f.context, f.fonts, inter, "Hamburg\nHamburg Hamburg", 40, 4096);
  const auto one = render_text_line_preview(f.context, f.fonts, inter, "Hamburg", 40, 4096);
  ASSERT_TRUE(two && one);
  EXPECT_EQ(two->width, one->width);
  EXPECT_EQ(two->mask, one->mask);
  const auto long_line = render_text_line_preview(f.context, f.fonts, inter, std::string(100000, 'x'), 8, 4096);
  ASSERT_TRUE(long_line);
  EXPECT_LT(long_line->width, 4096u);
}

TEST(GlyphPreview, Categories) {
  const struct {
    const char* category;
    std::vector<uint32_t> in, out;
  } cases[] = {
      {"Latin 1", {0xA0, 0xFF}, {0x9F, 0x100}},
      {"Currency", {0x24, 0x20AC}, {0xA6}},
      {"Punctuation", {0x21, 0x2C, 0xBF, 0x2014, 0x3001}, {0x24, 0x2B, 0x3C, 0x3D, 0x3E, 0x5E, 0x60, 0x7C, 0x7E}},
      {"Symbols", {0x2300, 0x25A0, 0x7C}, {0x2460}},
      {"Numbers", {'7', 0xB2, 0x660, 0x2160, 0x2189}, {0xB1, 'a'}},
      {"Math Symbols", {0x2B, 0xD7, 0x2211}, {0x2D}},
      {"Greek", {0x3B1, 0x1F00}, {0x400}},
      {"Ornaments", {0x2665, 0xE000, 0x1F600}, {0x25A0}},
      {"Entire Font", {0, 0x41, 0x10FFFF}, {}},
      {"Recently Used", {0x41}, {}},
      {"", {0x41}, {}},
  };
  for (const auto& c : cases) {
    for (uint32_t cp : c.in) EXPECT_TRUE(glyph_in_category(cp, c.category)) << c.category << " " << cp;
    for (uint32_t cp : c.out) EXPECT_FALSE(glyph_in_category(cp, c.category)) << c.category << " " << cp;
  }
}

}  // namespace
}  // namespace qv::text::glyph_preview_test
