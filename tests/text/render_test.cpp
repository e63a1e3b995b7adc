#include "text/render.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace qv::text::render_test {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;

constexpr PixelFormat kRgb8{ColorMode::Rgb, SampleType::U8, true};

color::Color rgb(float r, float g, float b, float a = 1) { return {ColorMode::Rgb, {r, g, b, 0}, a}; }

// A layout holding only bars: exact shapes without any font.
TextLayout bars(std::vector<LayoutDecoration> rects, std::vector<color::Color> colors) {
  TextLayout l;
  for (const color::Color& c : colors) {
    doc::CharStyle s;
    s.color = c;
    l.styles.push_back(s);
  }
  l.decorations = std::move(rects);
  return l;
}

std::vector<float> pixel(const RenderedText& r, int32_t x, int32_t y) {
  return *raster::read_region(r.pixels, {x, y, x + 1, y + 1});
}

TEST(TextWarpParams, Table) {
  const TextBounds box{0, 0, 200, 100};
  const auto warp = [](std::string style, float value, float h = 0, float v = 0, bool horizontal = true) {
    doc::TextWarp w;
    w.style = std::move(style);
    w.value = value;
    w.horizontal_distortion = h;
    w.vertical_distortion = v;
    w.horizontal = horizontal;
    return w;
  };
  const auto arc = text_warp_params(warp("warpArc", 50), box);
  ASSERT_TRUE(arc);
  EXPECT_EQ(arc->center.x, 100.0);
  EXPECT_EQ(arc->center.y, 50.0);
  EXPECT_EQ(arc->half.x, 100.0);
  EXPECT_EQ(arc->half.y, 50.0);
  EXPECT_EQ(arc->bend, 0.5);
  EXPECT_EQ(arc->style, geom::WarpStyle::Arc);
  EXPECT_FALSE(arc->vertical);
  EXPECT_EQ(text_warp_params(warp("warpArc", 150), box)->bend, 1.0);
  EXPECT_EQ(text_warp_params(warp("warpArc", -250), box)->bend, -1.0);
  EXPECT_EQ(text_warp_params(warp("warpArc", NAN, 10), box)->bend, 0.0);
  EXPECT_TRUE(text_warp_params(warp("warpTwist", 10, 0, 0, false), box)->vertical);
  for (const char* none : {"warpNone", "warpCustom", "", "arc", "warparc", " warpArc", "none"})
    EXPECT_EQ(text_warp_params(warp(none, 50), box), std::nullopt) << none;
  EXPECT_EQ(text_warp_params(warp("warpArc", 0), box), std::nullopt);
  EXPECT_EQ(text_warp_params(warp("warpArc", INFINITY), box), std::nullopt);
  EXPECT_EQ(text_warp_params(warp("warpArc", 50), {0, 0, 0, 100}), std::nullopt);
  EXPECT_EQ(text_warp_params(warp("warpArc", 50), {5, 5, 5, 5}), std::nullopt);
}

TEST(WarpedSegments, PieceCounts) {
  geom::WarpParams w;
  w.half = {40, 8};
  EXPECT_EQ(warped_segment_pieces(w, {0, 0}, {10, 0}), 20u);
  EXPECT_EQ(warped_segment_pieces(w, {0, 0}, {1000, 0}), 256u);
  EXPECT_EQ(warped_segment_pieces(w, {0, 0}, {0, 0}), 1u);
  w.half = {400, 400};
  EXPECT_EQ(warped_segment_pieces(w, {0, 0}, {50, 0}), 2u);
}

TEST(TextPixelBounds, MarginBeyondFloorAndCeil) {
  EXPECT_EQ(text_pixel_bounds(TextLayout{}, {}, std::nullopt), geom::Rect{});
  const TextLayout ink = bars({{10.2f, 3.5f, 19.7f, 7.0f, 0}}, {rgb(0, 0, 0)});
  EXPECT_EQ(text_pixel_bounds(ink, {}, std::nullopt), (geom::Rect{9, 2, 21, 8}));
  EXPECT_EQ(text_pixel_bounds(ink, geom::Affine::translate(100, 0), std::nullopt), (geom::Rect{109, 2, 121, 8}));
}

TEST(TextPixelBounds, SaturatesAfterTheMargin) {
  // Ink past both ends of the i32 range: the margin is applied before saturating, so the box stays
  // ordered instead of wrapping.
  const TextLayout huge = bars({{-3e9f, 0, 3e9f, 1, 0}}, {rgb(0, 0, 0)});
  const geom::Rect b = text_pixel_bounds(huge, {}, std::nullopt);
  EXPECT_EQ(b.x0, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(b.x1, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(b.y0, -1);
  EXPECT_EQ(b.y1, 2);
  const TextLayout edge = bars({{0, 0, 2147483648.0f, 1, 0}}, {rgb(0, 0, 0)});
  EXPECT_EQ(text_pixel_bounds(edge, {}, std::nullopt).x1, std::numeric_limits<int32_t>::max());
}

TEST(RenderTextPixels, TooLargeIsAnErrorNotABlankLayer) {
  const TextLayout huge = bars({{0, 0, 40000, 40000, 0}}, {rgb(0, 0, 0)});
  const auto r = render_text_pixels(huge, {}, kRgb8, true, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("268435456"), std::string::npos);
  const auto empty = render_text_pixels(TextLayout{}, {}, kRgb8, true, std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->bounds, geom::Rect{});
  EXPECT_TRUE(empty->pixels.tiles.empty());
}

TEST(RenderTextPixels, AntiAliasingThresholdAndOpacity) {
  // Pixel (10, 10) is covered by half; (12, 10) by 0.49.
  const TextLayout l = bars({{10, 10, 10.5f, 11, 0}, {12, 10, 12.49f, 11, 0}}, {rgb(1, 0, 0)});
  const auto smooth = render_text_pixels(l, {}, kRgb8, true, std::nullopt);
  ASSERT_TRUE(smooth);
  EXPECT_NEAR(pixel(*smooth, 10, 10)[3], 0.5f, 0.01f);
  EXPECT_NEAR(pixel(*smooth, 10, 10)[0], 1.0f, 0.01f);  // straight alpha
  const auto sharp = render_text_pixels(l, {}, kRgb8, false, std::nullopt);
  EXPECT_EQ(pixel(*sharp, 10, 10)[3], 1.0f);
  EXPECT_EQ(pixel(*sharp, 12, 10)[3], 0.0f);
  EXPECT_EQ(pixel(*sharp, 12, 10)[0], 0.0f);  // untouched pixels stay all zero

  const TextLayout clear = bars({{0, 0, 4, 4, 0}}, {rgb(1, 1, 1, 0)});
  EXPECT_EQ(pixel(*render_text_pixels(clear, {}, kRgb8, true, std::nullopt), 1, 1)[3], 0.0f);
  const TextLayout over = bars({{0, 0, 4, 4, 0}}, {rgb(1, 1, 1, 1.5f)});
  EXPECT_EQ(pixel(*render_text_pixels(over, {}, kRgb8, true, std::nullopt), 1, 1)[3], 1.0f);
}

TEST(RenderTextPixels, ColoursLayerInStyleOrder) {
  // The bar of the second style comes first in the list but is drawn over the first style's.
  TextLayout l = bars({{0, 0, 4, 4, 1}, {0, 0, 4, 4, 0}}, {rgb(1, 0, 0), rgb(0, 0, 1)});
  const auto r = render_text_pixels(l, {}, kRgb8, true, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(pixel(*r, 1, 1), (std::vector<float>{0, 0, 1, 1}));
  // Overlapping shapes of one colour saturate.
  const TextLayout twice = bars({{0, 0, 4, 4, 0}, {0, 0, 4, 4, 0}}, {rgb(0, 1, 0, 0.5f)});
  EXPECT_NEAR(pixel(*render_text_pixels(twice, {}, kRgb8, true, std::nullopt), 1, 1)[3], 0.5f, 0.01f);
}

TEST(RenderTextPixels, OtherModesGoThroughDisplayRgb) {
  const TextLayout l = bars({{0, 0, 4, 4, 0}}, {rgb(1, 0, 0)});
  const auto grey = render_text_pixels(l, {}, {ColorMode::Grayscale, SampleType::U16, false}, true, std::nullopt);
  ASSERT_TRUE(grey);
  EXPECT_TRUE(grey->pixels.format.alpha);  // always with alpha
  EXPECT_EQ(grey->pixels.format.sample, SampleType::U16);
  const auto px = pixel(*grey, 1, 1);
  ASSERT_EQ(px.size(), 2u);
  EXPECT_NEAR(px[0], 0.299f, 1e-4);
  const TextLayout g = bars({{0, 0, 4, 4, 0}}, {{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1}});
  EXPECT_NEAR(pixel(*render_text_pixels(g, {}, {ColorMode::Grayscale, SampleType::F32, true}, true, std::nullopt), 1,
                    1)[0],
              0.25f, 1e-6);
}

TEST(RenderTextPixels, EmptyTilesAreNotStored) {
  // Two bars far apart: the tiles between them hold nothing and are dropped.
  const TextLayout l = bars({{0, 0, 2, 2, 0}, {3000, 0, 3002, 2, 0}}, {rgb(0, 0, 0)});
  const auto r = render_text_pixels(l, {}, kRgb8, true, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_LE(r->pixels.tiles.size(), 4u);
  EXPECT_EQ(pixel(*r, 1500, 1)[3], 0.0f);
}

struct Fonts {
  FontCollection fonts = new_font_collection();
  LayoutContext context = new_layout_context();
};

doc::TextContent text_of(std::string s, float size, doc::CharStyle style = {}) {
  doc::TextContent c;
  c.text = std::move(s);
  style.font_family = "Inter";
  style.size_pt = size;
  c.runs = {{c.text.size(), style}};
  return c;
}

TEST(LayoutAndRenderText, GlyphsCoverTheirInkWithCounters) {
  Fonts f;
  const auto r = layout_and_render_text(f.context, f.fonts, text_of("O", 100), 72, kRgb8);
  ASSERT_TRUE(r);
  const geom::Rect b = r->raster.bounds;
  ASSERT_FALSE(b.empty());
  EXPECT_LT(b.y1, 3);        // above the baseline (y = 0) apart from overshoot and margin
  EXPECT_GT(b.height(), 60);
  // The counter in the middle is empty; the bowl's left side, at mid height, is covered.
  const int32_t mid_y = (b.y0 + b.y1) / 2, mid_x = (b.x0 + b.x1) / 2;
  EXPECT_EQ(pixel(r->raster, mid_x, mid_y)[3], 0.0f);
  bool inked = false;
  for (int32_t x = b.x0; x < mid_x; ++x) inked = inked || pixel(r->raster, x, mid_y)[3] == 1.0f;
  EXPECT_TRUE(inked);
}

// A size whose ink lies far past the i32 range is refused with the size it would cover, not drawn
// as a blank layer because the saturated box has no width.
TEST(LayoutAndRenderText, HugeSizeIsTheSizeErrorNotABlankLayer) {
  Fonts f;
  for (float size : {1e30f, 1e12f, 1e7f}) {
    const auto r = layout_and_render_text(f.context, f.fonts, text_of("Hello", size), 72, kRgb8);
    ASSERT_FALSE(r) << size;
    EXPECT_NE(r.error().find("pixels, more than the 268435456 a text layer can hold"), std::string::npos)
        << r.error();
  }
}

TEST(LayoutAndRenderText, StyleGeometryMovesTheInk) {
  Fonts f;
  const auto bounds_of = [&](doc::CharStyle s) {
    return layout_and_render_text(f.context, f.fonts, text_of("l", 50, s), 72, kRgb8)->raster.bounds;
  };
  const geom::Rect plain = bounds_of({});
  doc::CharStyle shifted;
  shifted.baseline_shift_pt = 10;
  EXPECT_EQ(bounds_of(shifted).y1, plain.y1 - 10);  // raised
  doc::CharStyle italic;
  italic.faux_italic = true;
  EXPECT_GT(bounds_of(italic).x1, plain.x1 + 5);  // slanted to the right at the top
  doc::CharStyle wide;
  wide.vertical_scale = 2;
  EXPECT_GT(bounds_of(wide).height(), plain.height() + 30);
  doc::CharStyle bold;
  bold.faux_bold = true;  // 50 px: copies 0.9 px out on every side
  const geom::Rect b = bounds_of(bold);
  EXPECT_LE(b.x0, plain.x0);
  EXPECT_GE(b.x1, plain.x1);
  EXPECT_GT(b.width() + b.height(), plain.width() + plain.height());
}

TEST(LayoutAndRenderText, TurnedGlyphsRunDownTheColumn) {
  Fonts f;
  doc::TextContent c = text_of("-----", 40);
  const geom::Rect across = layout_and_render_text(f.context, f.fonts, c, 72, kRgb8)->raster.bounds;
  c.orientation = doc::TextOrientation::Vertical;
  const geom::Rect down = layout_and_render_text(f.context, f.fonts, c, 72, kRgb8)->raster.bounds;
  EXPECT_GT(across.width(), 3 * across.height());
  EXPECT_GT(down.height(), 3 * down.width());  // each hyphen's x axis points down the page
  EXPECT_GE(down.y0, -2);                       // the column runs down from its top
}

TEST(LayoutAndRenderText, WarpBendsTheText) {
  Fonts f;
  doc::TextContent c = text_of("HHHHHHHH", 40);
  const auto flat = layout_and_render_text(f.context, f.fonts, c, 72, kRgb8);
  c.warp = doc::TextWarp{"warpArc", 50, 0, 0, true};
  const auto arc = layout_and_render_text(f.context, f.fonts, c, 72, kRgb8);
  ASSERT_TRUE(flat && arc);
  EXPECT_GT(arc->raster.bounds.height(), flat->raster.bounds.height() + 5);
  c.warp = doc::TextWarp{"warpCustom", 50, 0, 0, true};  // not drawn as a warp
  EXPECT_EQ(layout_and_render_text(f.context, f.fonts, c, 72, kRgb8)->raster.bounds, flat->raster.bounds);
}

// Box text of six paragraphs, six lines each at 20 px in a 600 px box: four rows of tiles.
doc::TextContent box_text(std::string s) {
  doc::TextContent c;
  c.text = std::move(s);
  c.font_family = "Inter";
  c.size_pt = 20;
  c.shape = doc::TextShape::Box{0, 0, 600, 2000};
  c.transform = geom::Affine::translate(7.25, 3.5);
  c.antialias = doc::TextAntialias::Smooth;
  return c;
}

std::string six_paragraphs() {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "type", "layer", "caret"};
  std::string out;
  for (size_t p = 0; p < 6; ++p) {
    if (p) out += "\n";
    for (size_t w = 0; w < 60; ++w) out += std::string(w ? " " : "") + words[(w * 5 + p) % 8];
  }
  return out;
}

// The text with its second half underlined in translucent red: two colour passes and bars.
doc::TextContent two_colours(doc::TextContent content) {
  const uint64_t half = content.text.size() / 2;
  doc::CharStyle red = doc::content_default_char_style(content);
  red.color = rgb(0.8f, 0.1f, 0.1f, 0.5f);
  red.underline = true;
  content.runs = {{half, doc::content_default_char_style(content)}, {content.text.size() - half, red}};
  return content;
}

// The tiles of `now` that are the very tiles of `before`, shared and not drawn again.
size_t shared_tiles(const raster::Surface& before, const raster::Surface& now) {
  size_t n = 0;
  for (const auto& [key, tile] : now.tiles)
    if (const auto it = before.tiles.find(key); it != before.tiles.end() && it->second == tile) ++n;
  return n;
}

// An edit drawn over the text's last drawing comes out bit for bit as the edited text drawn whole,
// with the tiles the edit did not reach shared with the last drawing.
TEST(RedrawTextPixels, EditsDrawnOverTheLastDrawingMatchAWholeDrawing) {
  Fonts f;
  const std::string text = six_paragraphs();
  // The starts of the fourth and fifth paragraphs, in the third row of tiles.
  const size_t fourth = text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1;
  const size_t fifth = text.find('\n', fourth) + 1;
  struct Case {
    const char* name;
    size_t at, erase;
    std::string insert;
    bool shares;  // some tiles are kept
  };
  const Case cases[] = {
      {"a letter in the first paragraph", 40, 0, "x", true},
      {"Backspace at a paragraph start joins two", fifth - 1, 1, "", true},
      {"Enter splits a paragraph", fourth + 30, 0, "\n", true},
      {"a long word rewraps every following line", 0, 0, "Incomprehensibilities ", true},
      {"an edit in the last line", text.size() - 3, 3, "end!", true},
      {"a selection across paragraphs deleted", fourth - 20, fifth - fourth + 40, "", true},
      {"the whole text replaced", 0, text.size(), "Other", false},
      {"a text emptied", 0, text.size(), "", false},
  };
  for (const bool coloured : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (coloured ? ", with an underlined translucent red run" : ""));
      doc::TextContent content = box_text(text);
      if (coloured) content = two_colours(std::move(content));
      const auto first = layout_and_render_text(f.context, f.fonts, content, 72, kRgb8);
      ASSERT_TRUE(first);
      content.cache = first->raster.pixels;
      content.text.replace(c.at, c.erase, c.insert);
      const auto again = layout_and_render_text(f.context, f.fonts, content, 72, kRgb8);
      const auto whole = render_text_pixels(*again->layout, content.transform, kRgb8, true, std::nullopt);
      ASSERT_TRUE(again && whole);
      EXPECT_EQ(again->raster.bounds, whole->bounds);
      EXPECT_TRUE(again->raster.pixels == whole->pixels);
      const size_t kept = shared_tiles(first->raster.pixels, again->raster.pixels);
      if (c.shares) {
        EXPECT_GT(kept, 0u);
        const geom::Rect all = geom::rect_union(raster::layer_tiles_bounds(first->raster.pixels),
                                                raster::layer_tiles_bounds(again->raster.pixels));
        EXPECT_LT(again->raster.changed.area(), all.area());
      }
    }
}

// Everything two layouts hold, bit for bit (font identity, not bytes, for the runs).
void expect_same_layout(const TextLayout& got, const TextLayout& want) {
  EXPECT_EQ(got.scale, want.scale);
  EXPECT_EQ(got.vertical, want.vertical);
  EXPECT_EQ(got.truncated, want.truncated);
  EXPECT_TRUE(got.styles == want.styles);
  ASSERT_EQ(got.runs.size(), want.runs.size());
  for (size_t i = 0; i < got.runs.size(); ++i) {
    const LayoutRun &a = got.runs[i], &b = want.runs[i];
    EXPECT_TRUE(a.font_id == b.font_id && a.face_index == b.face_index && a.coords == b.coords &&
                a.size_px == b.size_px && a.skew_deg == b.skew_deg && a.synthetic_bold == b.synthetic_bold)
        << "run " << i;
  }
  ASSERT_EQ(got.glyphs.size(), want.glyphs.size());
  for (size_t i = 0; i < got.glyphs.size(); ++i) {
    const LayoutGlyph &a = got.glyphs[i], &b = want.glyphs[i];
    ASSERT_TRUE(a.run == b.run && a.glyph == b.glyph && a.x == b.x && a.y == b.y && a.style == b.style &&
                a.orientation == b.orientation)
        << "glyph " << i << ": " << a.glyph << " at " << a.x << "," << a.y << " against " << b.glyph << " at "
        << b.x << "," << b.y;
  }
  ASSERT_EQ(got.lines.size(), want.lines.size());
  for (size_t i = 0; i < got.lines.size(); ++i) {
    const LayoutLine &a = got.lines[i], &b = want.lines[i];
    EXPECT_TRUE(a.text_start == b.text_start && a.text_end == b.text_end && a.paragraph == b.paragraph &&
                a.baseline == b.baseline && a.start == b.start && a.end == b.end && a.ascent == b.ascent &&
                a.descent == b.descent)
        << "line " << i;
  }
  ASSERT_EQ(got.clusters.size(), want.clusters.size());
  for (size_t i = 0; i < got.clusters.size(); ++i) {
    const LayoutCluster &a = got.clusters[i], &b = want.clusters[i];
    ASSERT_TRUE(a.text_start == b.text_start && a.text_end == b.text_end && a.line == b.line &&
                a.position == b.position && a.advance == b.advance && a.rtl == b.rtl)
        << "cluster " << i;
  }
  ASSERT_EQ(got.decorations.size(), want.decorations.size());
  for (size_t i = 0; i < got.decorations.size(); ++i) {
    const LayoutDecoration &a = got.decorations[i], &b = want.decorations[i];
    EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.style == b.style)
        << "decoration " << i;
  }
}

// Six paragraphs of varied paragraph styles (indents, spacing, alignment, a right-to-left one) and three
// character runs (plain, bold and larger, underlined and struck red), in a box.
doc::TextContent styled_paragraphs(float box_height) {
  doc::TextContent c = box_text(six_paragraphs());
  c.shape = doc::TextShape::Box{10, 20, 600, box_height};
  const auto paras = paragraph_ranges(c.text);
  const doc::TextAlign aligns[] = {doc::TextAlign::Left,   doc::TextAlign::Center,      doc::TextAlign::Right,
                                   doc::TextAlign::JustifyLeft, doc::TextAlign::JustifyAll, doc::TextAlign::JustifyCenter};
  for (size_t i = 0; i < paras.size(); ++i) {
    doc::ParagraphStyle ps;
    ps.align = aligns[i % 6];
    ps.first_line_indent_pt = float(i) * 3;
    ps.start_indent_pt = i == 2 ? 12 : 0;
    ps.end_indent_pt = i == 3 ? 20 : 0;
    ps.space_before_pt = float(i % 3) * 4;
    ps.space_after_pt = i == 1 ? 9 : 0;
    if (i == 5) ps.direction = doc::TextDirection::Rtl;
    c.paragraphs.push_back({paras[i].second - paras[i].first, ps});
  }
  doc::CharStyle plain = doc::content_default_char_style(c), big = plain, marked = plain;
  big.size_pt = 28;
  big.weight = 700;
  marked.color = rgb(0.8f, 0.1f, 0.1f, 0.5f);
  marked.underline = true;
  marked.strikethrough = true;
  const uint64_t third = c.text.size() / 3;
  c.runs = {{third, plain}, {third, big}, {c.text.size() - 2 * third, marked}};
  return c;
}

// Replaces `erase` bytes at `at` with `insert`, the character and paragraph runs following the text as
// the type tool's edit keeps them (the run holding the edit grows or shrinks).
void edit_text(doc::TextContent& c, size_t at, size_t erase, const std::string& insert) {
  c.text.replace(at, erase, insert);
  const auto follow = [&](auto& runs) {
    uint64_t start = 0;
    for (auto& r : runs) {
      if (at < start + r.len || &r == &runs.back()) {
        r.len = r.len + insert.size() - std::min<uint64_t>(erase, r.len);
        return;
      }
      start += r.len;
    }
  };
  follow(c.runs);
  follow(c.paragraphs);
}

// A text edited key by key through one context, which keeps the paragraphs it shaped and the layouts it
// made, is laid out and drawn exactly as a context that never saw the text lays it out and draws it: at
// the start, middle and end, across a paragraph break (Enter, Backspace joining two paragraphs), with a
// restyle and a paragraph's spacing changed, in a box tall enough and in one that truncates the text.
TEST(LayoutAfterEdits, AreThoseOfAFreshLayoutGlyphForGlyphAndPixelForPixel) {
  Fonts f;
  struct Edit {
    const char* name;
    std::function<void(doc::TextContent&)> apply;
  };
  const auto at_break = [](const doc::TextContent& c, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = c.text.find('\n', at) + 1;
    return at;
  };
  const Edit edits[] = {
      {"a letter typed at the start", [](doc::TextContent& c) { edit_text(c, 0, 0, "x"); }},
      {"a letter typed in the middle", [](doc::TextContent& c) { edit_text(c, c.text.size() / 2, 0, "W"); }},
      {"a letter typed at the end", [](doc::TextContent& c) { edit_text(c, c.text.size(), 0, "z"); }},
      {"Backspace at the start", [](doc::TextContent& c) { edit_text(c, 0, 1, ""); }},
      {"Backspace in the middle", [](doc::TextContent& c) { edit_text(c, c.text.size() / 2 - 1, 1, ""); }},
      {"Backspace at the end", [](doc::TextContent& c) { edit_text(c, c.text.size() - 1, 1, ""); }},
      {"Enter in the second paragraph",
       [&](doc::TextContent& c) { edit_text(c, at_break(c, 1) + 25, 0, "\n"); }},
      {"Backspace joining the third and fourth paragraphs",
       [&](doc::TextContent& c) { edit_text(c, at_break(c, 3) - 1, 1, ""); }},
      {"a long word pushing every following line",
       [](doc::TextContent& c) { edit_text(c, 5, 0, "Incomprehensibilities "); }},
      {"a middle range restyled larger",
       [](doc::TextContent& c) {
         doc::CharStyle larger = c.runs[0].style;
         larger.size_pt = 34;
         const uint64_t len = c.runs[0].len;
         c.runs[0].len = len / 2;
         c.runs.insert(c.runs.begin() + 1, doc::TextRun{10, larger});
         c.runs.insert(c.runs.begin() + 2, doc::TextRun{len - len / 2 - 10, c.runs[0].style});
       }},
      {"the first paragraph's space after raised", [](doc::TextContent& c) { c.paragraphs[0].style.space_after_pt = 30; }},
      {"the run holding the middle unstyled", [](doc::TextContent& c) { c.runs[2].style = c.runs[0].style; }},
  };
  for (const float height : {2000.0f, 330.0f}) {
    SCOPED_TRACE(height > 1000 ? "a tall box" : "a box that truncates the text");
    doc::TextContent content = styled_paragraphs(height);
    auto last = layout_and_render_text(f.context, f.fonts, content, 72, kRgb8);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->layout->truncated, height < 1000);
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.name);
      content.cache = last->raster.pixels;
      e.apply(content);
      auto now = layout_and_render_text(f.context, f.fonts, content, 72, kRgb8);
      LayoutContext fresh = new_layout_context();
      const TextLayout whole = layout_text(fresh, f.fonts, content, 72);
      ASSERT_TRUE(now);
      expect_same_layout(*now->layout, whole);
      expect_same_layout(layout_text(f.context, f.fonts, content, 72), whole);
      const auto drawn = render_text_pixels(whole, content.transform, kRgb8, true, std::nullopt);
      ASSERT_TRUE(drawn);
      EXPECT_EQ(now->raster.bounds, drawn->bounds);
      EXPECT_TRUE(now->raster.pixels == drawn->pixels);
      last = std::move(now);
    }
  }
}

// The layout the context remembers answers only a content equal in all the layout reads, at the same
// resolution and with the same fonts; what the layout does not read (placement, pixels, anti-aliasing,
// warp) still finds it.
TEST(SharedLayoutText, AnswersOnlyWhatLaysOutTheSame) {
  Fonts f;
  const doc::TextContent base = styled_paragraphs(2000);
  const auto first = shared_layout_text(f.context, f.fonts, base, 72);
  ASSERT_TRUE(first.made && first.layout);
  const auto again = shared_layout_text(f.context, f.fonts, base, 72);
  EXPECT_FALSE(again.made);
  EXPECT_EQ(again.layout, first.layout) << "the same layout, shared";
  struct Case {
    const char* name;
    std::function<void(doc::TextContent&)> change;
    float dpi;
    bool lays_out;
  };
  const Case cases[] = {
      {"a letter", [](doc::TextContent& c) { c.text[3] = 'Q'; }, 72, true},
      {"the base family and size",
       [](doc::TextContent& c) {
         c.runs.clear();
         c.size_pt = 31;
       },
       72, true},
      {"a run's colour", [](doc::TextContent& c) { c.runs[1].style.color = rgb(0, 0, 1); }, 72, true},
      {"a run's tracking", [](doc::TextContent& c) { c.runs[1].style.tracking = 50; }, 72, true},
      {"a paragraph's indent", [](doc::TextContent& c) { c.paragraphs[4].style.start_indent_pt = 7; }, 72, true},
      {"hyphenation", [](doc::TextContent& c) { c.paragraphs[0].style.hyphenate = true; }, 72, true},
      {"the box's width", [](doc::TextContent& c) { std::get<doc::TextShape::Box>(c.shape.value).width = 599; }, 72,
       true},
      {"point text", [](doc::TextContent& c) { c.shape = doc::TextShape::Point{}; }, 72, true},
      {"vertical text", [](doc::TextContent& c) { c.orientation = doc::TextOrientation::Vertical; }, 72, true},
      {"the resolution", [](doc::TextContent&) {}, 300, true},
      {"the transform", [](doc::TextContent& c) { c.transform = geom::Affine::translate(50, 60); }, 72, false},
      {"anti-aliasing and warp",
       [](doc::TextContent& c) {
         c.antialias = doc::TextAntialias::None;
         c.warp = doc::TextWarp{"warpArc", 30, 0, 0, true};
       },
       72, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)shared_layout_text(f.context, f.fonts, base, 72);  // remembered whatever came before
    doc::TextContent changed = base;
    c.change(changed);
    const auto got = shared_layout_text(f.context, f.fonts, changed, c.dpi);
    EXPECT_EQ(got.made, c.lays_out);
    LayoutContext fresh = new_layout_context();
    expect_same_layout(*got.layout, layout_text(fresh, f.fonts, changed, c.dpi));
  }
  // Fonts added since: laid out again, as the text may now find a font it lacked.
  const FontBytes inter = f.fonts.sources.at(0).bytes;
  ASSERT_TRUE(inter && register_font_bytes(f.fonts, inter));
  EXPECT_TRUE(shared_layout_text(f.context, f.fonts, base, 72).made);
}

// Tiles are drawn on the pool's threads: one thread draws the same pixels.
TEST(RenderTextPixels, OneThreadDrawsTheSamePixels) {
  Fonts f;
  doc::TextContent content = box_text(six_paragraphs());
  content = two_colours(std::move(content));
  const TextLayout layout = layout_text(f.context, f.fonts, content, 72);
  const auto many = render_text_pixels(layout, content.transform, kRgb8, true, std::nullopt);
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const auto single = render_text_pixels(layout, content.transform, kRgb8, true, std::nullopt);
  ASSERT_TRUE(many && single);
  EXPECT_GT(many->pixels.tiles.size(), 4u);
  EXPECT_TRUE(many->pixels == single->pixels);
}

// Pixels that are not this engine's last drawing of the text are never drawn over: another surface, or
// the drawing written into afterwards, gives the whole drawing.
TEST(RedrawTextPixels, PixelsItDidNotDrawAreDrawnWhole) {
  Fonts f;
  doc::TextContent content = box_text(six_paragraphs());
  const auto first = layout_and_render_text(f.context, f.fonts, content, 72, kRgb8);
  ASSERT_TRUE(first);
  const float red[4] = {1, 0, 0, 1};
  raster::Surface scribbled = first->raster.pixels;
  raster::write_pixel(scribbled, 300, 300, red);
  raster::Surface other = raster::new_surface(kRgb8);
  raster::write_pixel(other, 300, 300, red);
  content.text += " more";
  for (const raster::Surface& before : {scribbled, other}) {
    content.cache = before;
    const auto again = layout_and_render_text(f.context, f.fonts, content, 72, kRgb8);
    const auto whole = render_text_pixels(*again->layout, content.transform, kRgb8, true, std::nullopt);
    ASSERT_TRUE(again && whole);
    EXPECT_TRUE(again->raster.pixels == whole->pixels);
    EXPECT_EQ(shared_tiles(before, again->raster.pixels), 0u);
  }
}

// A glyph moved by whole pixels draws the very same pixels, moved: it is drawn in a frame of its own,
// wherever the tile grid cuts it (here across a tile's top edge) and whatever the rows above it hold.
TEST(RenderTextPixels, AGlyphMovedByWholePixelsDrawsTheSamePixelsMoved) {
  Fonts f;
  constexpr PixelFormat kFloat{ColorMode::Rgb, SampleType::F32, true};
  doc::TextContent content = text_of("g&Q", 40);
  const TextLayout layout = layout_text(f.context, f.fonts, content, 72);
  const auto at = [&](double x, double y) {
    return render_text_pixels(layout, geom::Affine::translate(x, y), kFloat, true, std::nullopt);
  };
  const auto here = at(10.375, 190.625);
  ASSERT_TRUE(here);
  const geom::Rect b = here->bounds;
  ASSERT_LT(b.y1, 256);
  // Down to start 9 rows above the tile edge at y = 256, along to another tile column, and far along
  // both axes.
  const int32_t across = 256 - 9 - b.y0;
  for (const auto& [dx, dy] : {std::pair{3, across}, std::pair{517, across}, std::pair{-2000, 3001}}) {
    SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
    const auto there = at(10.375 + dx, 190.625 + dy);
    ASSERT_TRUE(there);
    const geom::Rect moved{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
    EXPECT_EQ(there->bounds, moved);
    EXPECT_EQ(*raster::read_region_raw(there->pixels, moved), *raster::read_region_raw(here->pixels, b));
  }
}

// The lines of the first paragraph of the six (their count grows by one with `insert` at `at`).
enum class Copies { Most, None, Any };

size_t first_paragraph_lines(Fonts& f, const doc::TextContent& content) {
  const TextLayout l = layout_text(f.context, f.fonts, content, 72);
  return size_t(std::count_if(l.lines.begin(), l.lines.end(),
                              [](const LayoutLine& line) { return line.paragraph == 0; }));
}

// A key near the text's start makes its paragraph gain a line and every line below move down a line:
// drawn over the last drawing, only the rows of the reflowed paragraph are rasterised and the moved ones
// are copied, and the result is the whole drawing, byte for byte, in every format. So is the key taken
// back, and so are edits that move lines by a fraction of a pixel, which copy nothing.
TEST(RedrawTextPixels, LinesThatOnlyMovedAreCopiedAndMatchAWholeDrawing) {
  Fonts f;
  // A first paragraph of equal words, every line as full as the next, with as many as make its last
  // line full too: a letter typed in the first word then pushes a word down every line and one out of
  // the last. Which length and count do that follows from the font's advances: found by trying.
  doc::TextContent base = box_text(six_paragraphs());
  const std::string rest = base.text.substr(base.text.find('\n'));
  const size_t at = 1;
  bool found = false;
  for (size_t length = 2; length < 15 && !found; ++length)
    for (size_t count = 10; count < 40 && !found; ++count) {
      base.text.clear();
      for (size_t w = 0; w < count; ++w) base.text += (w ? " " : "") + std::string(length, 'n');
      base.text += rest;
      doc::TextContent longer = base;
      longer.text.insert(at, 1, 'm');
      found = first_paragraph_lines(f, longer) > first_paragraph_lines(f, base);
    }
  ASSERT_TRUE(found) << "no letter at the start adds a line";
  const PixelFormat formats[] = {kRgb8,
                                 {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Rgb, SampleType::F32, true},
                                 {ColorMode::Cmyk, SampleType::U8, true}};
  // Also with the second half underlined in translucent red: rows its bars cross are drawn, beside
  // copied ones, in a second colour pass.
  for (const bool coloured : {false, true})
    for (const PixelFormat format : formats) {
      SCOPED_TRACE(std::string(raster::color_mode_name(format.mode)) + " " +
                   std::string(raster::sample_type_name(format.sample)) +
                   (coloured ? ", underlined red" : ""));
      doc::TextContent content = coloured ? two_colours(base) : base;
      const auto first = layout_and_render_text(f.context, f.fonts, content, 72, format);
      ASSERT_TRUE(first);
      const uint64_t all_rows = first->raster.rows_drawn;
      EXPECT_EQ(first->raster.rows_copied, 0u);
      content.cache = first->raster.pixels;
      const auto step = [&](const char* name, const std::function<void(doc::TextContent&)>& edit,
                            Copies copies) {
        SCOPED_TRACE(name);
        edit(content);
        const auto again = layout_and_render_text(f.context, f.fonts, content, 72, format);
        ASSERT_TRUE(again);
        const auto whole = render_text_pixels(*again->layout, content.transform, format, true, std::nullopt);
        ASSERT_TRUE(whole);
        EXPECT_EQ(again->raster.bounds, whole->bounds);
        EXPECT_TRUE(again->raster.pixels == whole->pixels);
        if (copies == Copies::Most) {
          // The first paragraph is a sixth of the text; the five below it only moved.
          EXPECT_GT(again->raster.rows_copied, all_rows / 2);
          EXPECT_LT(again->raster.rows_drawn, all_rows / 3);
        } else if (copies == Copies::None) {
          EXPECT_EQ(again->raster.rows_copied, 0u);
        }
        content.cache = again->raster.pixels;
      };
      step(
          "a key that adds a line", [&](doc::TextContent& c) { c.text.insert(at, 1, 'm'); }, Copies::Most);
      step(
          "Backspace takes it back", [&](doc::TextContent& c) { c.text.erase(at, 1); }, Copies::Most);
      // Every glyph 0.3 px higher, and then the lines below the first paragraph 0.3 px further apart: the
      // glyphs of the second edit keep their shapes and move by fractions, which no copy may stand for.
      step(
          "a baseline shift of 0.3 px",
          [&](doc::TextContent& c) {
            for (doc::TextRun& run : c.runs) run.style.baseline_shift_pt = 0.3f;
            if (c.runs.empty()) {
              doc::CharStyle s = doc::content_default_char_style(c);
              s.baseline_shift_pt = 0.3f;
              c.runs = {{c.text.size(), s}};
            }
          },
          Copies::None);
      step(
          "leading 0.3 px more",
          [&](doc::TextContent& c) {
            for (doc::TextRun& run : c.runs) run.style.leading_pt = 24.3f;
            doc::CharStyle kept = c.runs[0].style;
            kept.leading_pt = 24.0f;
            const uint64_t split = c.text.find('\n') + 1;
            c.runs.insert(c.runs.begin(), {split, kept});
            c.runs[1].len -= split;
          },
          Copies::Any);  // the first paragraph's lines stay, and may be copied where a tile changed
    }
}

}  // namespace
}  // namespace qv::text::render_test
