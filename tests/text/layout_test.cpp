#include <gtest/gtest.h>

#include <cmath>

#include "text/layout.hpp"
#include "text/vertical.hpp"

namespace qv::text::layout_test {
namespace {

struct Fixture {
  FontCollection fonts = new_font_collection();  // embedded faces only: nothing of the machine's
  LayoutContext context = new_layout_context();
  TextLayout lay(const doc::TextContent& c, float dpi = 72) { return layout_text(context, fonts, c, dpi); }
};

doc::TextContent point_text(std::string text, float size_pt = 10, doc::ParagraphStyle para = {}) {
  doc::TextContent c;
  c.text = std::move(text);
  c.font_family = "Inter";
  c.size_pt = size_pt;
  c.paragraphs = {{c.text.size(), para}};
  return c;
}

doc::TextContent with_style(doc::TextContent c, doc::CharStyle s) {
  s.font_family = s.font_family.empty() ? "Inter" : s.font_family;
  c.runs = {{c.text.size(), s}};
  return c;
}

doc::TextContent boxed(doc::TextContent c, float x, float y, float w, float h) {
  c.shape = doc::TextShape(doc::TextShape::Box{x, y, w, h});
  return c;
}

TEST(ParagraphRanges, Terminators) {
  using R = std::vector<std::pair<uint64_t, uint64_t>>;
  EXPECT_EQ(paragraph_ranges(""), (R{{0, 0}}));
  EXPECT_EQ(paragraph_ranges("A\r\nB"), (R{{0, 3}, {3, 4}}));
  EXPECT_EQ(paragraph_ranges("A\n\rB"), (R{{0, 2}, {2, 3}, {3, 4}}));
  EXPECT_EQ(paragraph_ranges("A\rB\n"), (R{{0, 2}, {2, 4}, {4, 4}}));
}

TEST(LayoutText, EmptyTextHasOneEmptyLine) {
  Fixture f;
  const TextLayout point = f.lay(point_text("", 10));
  ASSERT_EQ(point.lines.size(), 1u);
  EXPECT_TRUE(point.glyphs.empty());
  EXPECT_TRUE(point.clusters.empty());
  EXPECT_FLOAT_EQ(point.lines[0].ascent, 8.0f);
  EXPECT_FLOAT_EQ(point.lines[0].descent, 2.0f);
  EXPECT_FLOAT_EQ(point.lines[0].baseline, 0.0f);
  const TextLayout box = f.lay(boxed(point_text("", 10), 5, 20, 100, 100));
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_FLOAT_EQ(box.lines[0].baseline, 28.0f);
}

TEST(LayoutText, BaselinesLeadingAndParagraphs) {
  Fixture f;
  const TextLayout two = f.lay(point_text("A\nB", 10));
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_FLOAT_EQ(two.lines[0].baseline, 0.0f);
  EXPECT_FLOAT_EQ(two.lines[1].baseline, 12.0f);
  EXPECT_FLOAT_EQ(f.lay(point_text("A\nB", 10), 144).lines[1].baseline, 24.0f);
  EXPECT_FLOAT_EQ(f.lay(point_text("A\nB", 10), 0).lines[1].baseline, 12.0f);

  const TextLayout crlf = f.lay(point_text("A\r\nB", 10));
  ASSERT_EQ(crlf.lines.size(), 2u);
  EXPECT_EQ(crlf.lines[1].paragraph, 1u);
  EXPECT_EQ(crlf.lines[0].text_end, 1u);  // the terminator is not in the line
  EXPECT_EQ(crlf.lines[1].text_start, 3u);
  const TextLayout lfcr = f.lay(point_text("A\n\rB", 10));
  ASSERT_EQ(lfcr.lines.size(), 3u);
  EXPECT_EQ(lfcr.lines[2].paragraph, 2u);
  EXPECT_EQ(f.lay(point_text("A\n", 10)).lines.size(), 2u);

  // Space after 4 pt and space before 6 pt add 10 px; the first paragraph's space before is unused.
  doc::TextContent spaced = point_text("A\nB", 10);
  doc::ParagraphStyle first, second;
  first.space_after_pt = 4;
  first.space_before_pt = 50;
  second.space_before_pt = 6;
  spaced.paragraphs = {{2, first}, {1, second}};
  const TextLayout s = f.lay(spaced);
  EXPECT_FLOAT_EQ(s.lines[0].baseline, 0.0f);
  EXPECT_FLOAT_EQ(s.lines[1].baseline, 22.0f);

  doc::CharStyle leading;
  leading.size_pt = 10;
  leading.leading_pt = 30;
  EXPECT_FLOAT_EQ(f.lay(with_style(point_text("A\nB"), leading)).lines[1].baseline, 30.0f);
}

TEST(LayoutText, BoxTruncatesLinesThatDoNotFit) {
  Fixture f;
  const TextLayout none = f.lay(boxed(point_text("A", 20), 0, 0, 200, 5));
  EXPECT_TRUE(none.lines.empty());
  EXPECT_TRUE(none.truncated);
  // Three lines of 10 pt: first baseline near 7, then 19 and 31; a 25 px box keeps two.
  const TextLayout two = f.lay(boxed(point_text("A\nB\nC", 10), 0, 0, 200, 25));
  EXPECT_EQ(two.lines.size(), 2u);
  EXPECT_TRUE(two.truncated);
  const TextLayout all = f.lay(boxed(point_text("A\nB\nC", 10), 0, 0, 200, 100));
  EXPECT_EQ(all.lines.size(), 3u);
  EXPECT_FALSE(all.truncated);
  // The first baseline is the top of "d": below the box top, above the size.
  EXPECT_GT(all.lines[0].baseline, 5.0f);
  EXPECT_LT(all.lines[0].baseline, 10.0f);
}

TEST(LayoutText, BreaksParagraphTextAtTheWidth) {
  Fixture f;
  const TextLayout wide = f.lay(point_text("aaa bbb ccc ddd", 10));
  ASSERT_EQ(wide.lines.size(), 1u);
  const float full = wide.lines[0].end - wide.lines[0].start;
  const TextLayout narrow = f.lay(boxed(point_text("aaa bbb ccc ddd", 10), 0, 0, full * 0.55f, 200));
  ASSERT_EQ(narrow.lines.size(), 2u);
  for (const LayoutLine& l : narrow.lines) EXPECT_LE(l.end, full * 0.55f + 0.01f);
  EXPECT_EQ(narrow.lines[0].text_start, 0u);
  EXPECT_EQ(narrow.lines[1].text_start, 8u);  // after "aaa bbb "
  // Indents past the width leave no room for any letter: each has a line of its own (the spaces hang).
  doc::ParagraphStyle squeezed;
  squeezed.start_indent_pt = 500;
  const TextLayout each = f.lay(boxed(point_text("aaa bbb ccc ddd", 10, squeezed), 0, 0, 100, 500));
  EXPECT_EQ(each.lines.size(), 12u);
}

// A word with no break opportunity that is wider than the box breaks between its clusters, at the last
// one that fits, after any opportunity before it on the line; point text keeps it on one line.
TEST(LayoutText, AWordWiderThanTheBoxBreaksBetweenClusters) {
  Fixture f;
  const std::string word(60, 'W');
  const TextLayout point = f.lay(point_text("go " + word + " end", 20));
  ASSERT_EQ(point.lines.size(), 1u);
  const float width = 200;
  const TextLayout box = f.lay(boxed(point_text("go " + word + " end", 20), 30, 0, width, 2000));
  ASSERT_GE(box.lines.size(), 4u);
  EXPECT_EQ(box.lines[1].text_start, 3u) << "\"go\" alone: the word starts the next line";
  for (const LayoutLine& l : box.lines) {
    EXPECT_GE(l.start, 30.0f - 0.01f);
    EXPECT_LE(l.end, 30.0f + width + 0.01f) << "a line of " << l.text_start << ".." << l.text_end;
  }
  // Every line of the word but its last is full: the next cluster would not have fitted.
  EXPECT_GT(box.lines[1].end - box.lines[1].start, width * 0.8f);
  EXPECT_EQ(box.lines.back().text_end, 3u + word.size() + 4u);
  // A box narrower than one letter still shows each letter, one a line.
  const TextLayout sliver = f.lay(boxed(point_text("WWW", 20), 0, 0, 2, 2000));
  EXPECT_EQ(sliver.lines.size(), 3u);
}

TEST(LayoutText, PointTextAlignment) {
  Fixture f;
  doc::ParagraphStyle center;
  center.align = doc::TextAlign::Center;
  center.start_indent_pt = 30;
  const TextLayout c = f.lay(point_text("Hello", 10, center));
  EXPECT_NEAR(c.lines[0].start, -c.lines[0].end, 1e-3);
  EXPECT_GT(c.lines[0].end, 0.0f);
  doc::ParagraphStyle left;
  left.start_indent_pt = 30;
  left.first_line_indent_pt = 100;  // never moves point text
  const TextLayout l = f.lay(point_text("Hello", 10, left));
  EXPECT_FLOAT_EQ(l.lines[0].start, 30.0f);
  EXPECT_NEAR(l.glyphs[0].x, 30.0f, 1.0f);
  doc::ParagraphStyle right;
  right.align = doc::TextAlign::Right;
  EXPECT_NEAR(f.lay(point_text("Hello", 10, right)).lines[0].end, 0.0f, 1e-3);
}

TEST(LayoutText, ManualKernAndHorizontalScale) {
  Fixture f;
  doc::CharStyle plain;
  plain.size_pt = 20;
  plain.kerning = doc::Kerning::Off;
  doc::CharStyle kerned = plain;
  kerned.kern = 100;
  const TextLayout a = f.lay(with_style(point_text("HHHH"), plain));
  const TextLayout b = f.lay(with_style(point_text("HHHH"), kerned));
  ASSERT_EQ(a.clusters.size(), 4u);
  ASSERT_EQ(b.clusters.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(b.clusters[i].advance - a.clusters[i].advance, 2.0f, 1e-4) << i;
  EXPECT_NEAR(b.clusters[3].advance, a.clusters[3].advance, 1e-4);  // not after the last
  EXPECT_NEAR(b.lines[0].end - a.lines[0].end, 6.0f, 1e-3);

  for (float h : {2.0f, 0.0f, -1.0f}) {
    doc::CharStyle scaled = plain;
    scaled.horizontal_scale = h;
    const TextLayout s = f.lay(with_style(point_text("HHHH"), scaled));
    const float factor = h > 0 ? h : 1.0f;
    EXPECT_NEAR(s.clusters[1].advance, factor * a.clusters[1].advance, 1e-3) << h;
    EXPECT_NEAR(s.glyphs[2].x - s.glyphs[1].x, factor * (a.glyphs[2].x - a.glyphs[1].x), 1e-3) << h;
  }
}

TEST(LayoutText, JustifyAllSpreadsTheLastLine) {
  Fixture f;
  const TextLayout natural = f.lay(boxed(point_text("abcde", 10), 0, 0, 500, 100));
  const float W = natural.lines[0].end - natural.lines[0].start;
  doc::ParagraphStyle all;
  all.align = doc::TextAlign::JustifyAll;
  const TextLayout spread = f.lay(boxed(point_text("abcde", 10, all), 0, 0, W + 40, 100));
  ASSERT_EQ(spread.clusters.size(), 5u);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(spread.clusters[k].position - natural.clusters[k].position, 10.0f * float(k), 1e-3) << k;
    EXPECT_NEAR(spread.glyphs[k].x - natural.glyphs[k].x, 10.0f * float(k), 1e-3) << k;
  }
  EXPECT_NEAR(spread.lines[0].end, W + 40, 1e-3);
  const TextLayout single = f.lay(boxed(point_text("a", 10, all), 0, 0, 100, 100));
  EXPECT_FLOAT_EQ(single.clusters[0].position, 0.0f);

  // Justified lines but the last fill the width.
  doc::ParagraphStyle justify;
  justify.align = doc::TextAlign::JustifyLeft;
  const TextLayout j = f.lay(boxed(point_text("aa bb cc dd ee ff gg", 10, justify), 0, 0, 60, 200));
  ASSERT_GE(j.lines.size(), 2u);
  EXPECT_NEAR(j.lines[0].end, 60.0f, 1e-3);
  EXPECT_LT(j.lines.back().end, 60.0f);
}

TEST(LayoutText, AllCapsKeepsPositionsOnCharacters) {
  Fixture f;
  doc::CharStyle caps;
  caps.caps = doc::Caps::AllCaps;
  // ß becomes SS (same byte length); both glyphs stay one cluster over the whole character.
  const TextLayout l = f.lay(with_style(point_text("\xC3\x9F" "a"), caps));
  ASSERT_EQ(l.glyphs.size(), 3u);
  ASSERT_EQ(l.clusters.size(), 2u);
  EXPECT_EQ(l.clusters[0].text_start, 0u);
  EXPECT_EQ(l.clusters[0].text_end, 2u);
  EXPECT_EQ(l.clusters[1].text_start, 2u);
  for (float x = -5; x < 40; x += 0.5f) {
    const uint64_t p = layout_hit_test(l, x, 0);
    EXPECT_TRUE(p == 0 || p == 2 || p == 3) << x << " -> " << p;
  }
  // "a" became "A": its glyph is the capital's.
  const TextLayout upper = f.lay(point_text("A"));
  EXPECT_EQ(l.glyphs[2].glyph, upper.glyphs[0].glyph);
}

TEST(LayoutText, DirectionMarkIsNeverAPosition) {
  Fixture f;
  doc::ParagraphStyle rtl;
  rtl.direction = doc::TextDirection::Rtl;
  const TextLayout l = f.lay(point_text("ab", 10, rtl));
  ASSERT_EQ(l.clusters.size(), 2u);
  for (const LayoutCluster& c : l.clusters) {
    EXPECT_LE(c.text_end, 2u);
    EXPECT_LT(c.text_start, c.text_end);
  }
  EXPECT_EQ(l.lines[0].text_start, 0u);
  EXPECT_EQ(l.lines[0].text_end, 2u);
}

TEST(LayoutText, PostScriptNameChoosesTheFamily) {
  Fixture f;
  doc::CharStyle s;
  s.font_family = "Inter";
  s.postscript_name = "JetBrainsMono-Regular";
  const TextLayout l = f.lay(with_style(point_text("iiii"), s));
  EXPECT_EQ(l.styles[0].font_family, "JetBrains Mono");
  // A monospace face: every advance equal, unlike Inter's narrow i.
  EXPECT_NEAR(l.clusters[0].advance, f.lay(with_style(point_text("MMMM"), s)).clusters[0].advance, 1e-4);
}

TEST(LayoutText, UnderlineMovesWithTheBaselineShift) {
  Fixture f;
  doc::CharStyle u;
  u.underline = true;
  doc::CharStyle shifted = u;
  shifted.baseline_shift_pt = 3;
  const TextLayout a = f.lay(with_style(point_text("Hi"), u));
  const TextLayout b = f.lay(with_style(point_text("Hi"), shifted));
  ASSERT_EQ(a.decorations.size(), 1u);
  EXPECT_NEAR(a.decorations[0].y0 - b.decorations[0].y0, 3.0f, 1e-4);
  EXPECT_GT(a.decorations[0].y0, 0.0f);  // below the baseline
  EXPECT_GE(a.decorations[0].y1 - a.decorations[0].y0, 1.0f);
  EXPECT_FLOAT_EQ(b.glyphs[0].y, a.glyphs[0].y);  // glyphs never carry the shift
}

TEST(LayoutText, FallsBackForCharactersTheFamilyLacks) {
  Fixture f;
  doc::CharStyle s;
  s.font_family = "No Such Family";
  const TextLayout l = f.lay(with_style(point_text("Ab"), s));
  ASSERT_EQ(l.glyphs.size(), 2u);
  EXPECT_NE(l.glyphs[0].glyph, 0u);  // Inter through the fallbacks
}

// Queries on hand-made layouts.
TextLayout two_lines() {
  TextLayout l;
  l.lines = {{0, 2, 0, 10, 0, 20, 8, 2}, {3, 3, 1, 30, 0, 0, 8, 2}};
  l.clusters = {{0, 1, 0, 0, 10, false}, {1, 2, 0, 10, 10, false}};
  return l;
}

TEST(LayoutQueries, BoundsHitsAndCaret) {
  const TextLayout empty;
  EXPECT_EQ(layout_text_bounds(empty), std::nullopt);
  EXPECT_EQ(layout_hit_test(empty, 5, 5), 0u);
  EXPECT_EQ(layout_caret_position(empty, 0), (CaretGeometry{}));

  const TextLayout l = two_lines();
  EXPECT_EQ(layout_text_bounds(l), (TextBounds{0, 2, 20, 32}));
  struct Hit {
    float x, y;
    uint64_t want;
  } hits[] = {
      {2, -50, 0},  {4.99f, 5, 0}, {5, 5, 1},   {16, 5, 2}, {100, 10, 2},
      {5, 100, 3},  // below the last line: its end (an empty line)
      {5, 17, 1},   // 5 from the first line's bottom, 5 from the second's top: the earlier one
      {5, 18, 3},
  };
  for (const Hit& h : hits) EXPECT_EQ(layout_hit_test(l, h.x, h.y), h.want) << h.x << "," << h.y;

  EXPECT_EQ(layout_caret_position(l, 1), (CaretGeometry{10, 2, 12}));
  EXPECT_EQ(layout_caret_position(l, 2), (CaretGeometry{20, 2, 12}));  // after the last cluster
  EXPECT_EQ(layout_caret_position(l, 3), (CaretGeometry{0, 22, 32}));  // the empty line's end

  TextLayout rtl = two_lines();
  for (LayoutCluster& c : rtl.clusters) c.rtl = true;
  EXPECT_EQ(layout_hit_test(rtl, 2, 5), 1u);
  EXPECT_EQ(layout_hit_test(rtl, 8, 5), 0u);
  EXPECT_EQ(layout_caret_position(rtl, 0).x, 10.0f);

  TextLayout wide = two_lines();
  wide.clusters = {{0, 2, 0, 0, 20, false}};
  EXPECT_EQ(layout_caret_position(wide, 1).x, 20.0f);  // inside a cluster: the line's end

  TextLayout nan = two_lines();
  nan.lines[0].start = std::nanf("");
  EXPECT_EQ(layout_text_bounds(nan)->x0, 0.0f);
}

}  // namespace
}  // namespace qv::text::layout_test

namespace qv::text::layout_test {
namespace {

TEST(KerningAtCaret, ManualKernAndWhereThereIsNoPair) {
  Fixture f;
  doc::CharStyle manual;
  manual.size_pt = 20;
  manual.kern = 75;
  const doc::TextContent c = with_style(point_text("HH\nH"), manual);
  const auto k = kerning_at_caret(f.context, f.fonts, c, 72, 0);
  ASSERT_TRUE(k);
  EXPECT_NEAR(*k, 75.0f, 0.01f);
  EXPECT_EQ(kerning_at_caret(f.context, f.fonts, c, 72, 1), std::nullopt);  // before the line break
  EXPECT_EQ(kerning_at_caret(f.context, f.fonts, c, 72, 2), std::nullopt);  // at the line break
  EXPECT_EQ(kerning_at_caret(f.context, f.fonts, c, 72, 3), std::nullopt);  // the last character
  EXPECT_EQ(kerning_at_caret(f.context, f.fonts, c, 72, 99), std::nullopt);
  // Two characters on different lines of paragraph text.
  const doc::TextContent wrapped = boxed(with_style(point_text("aaaa bbbb"), manual), 0, 0, 60, 200);
  ASSERT_EQ(f.lay(wrapped).lines.size(), 2u);
  EXPECT_EQ(kerning_at_caret(f.context, f.fonts, wrapped, 72, 4), std::nullopt);
}

TEST(FontFaceChars, NearestFaceAndFilteredCodes) {
  FontFamily family{"F", {}};
  FontFace upright, italic;
  upright.weight = 400;
  italic.weight = 400;
  italic.italic = true;
  family.faces = {upright, italic};
  EXPECT_EQ(best_face(family, 700, false), &family.faces[0]);
  EXPECT_EQ(best_face(family, 400, true), &family.faces[1]);
  FontFamily uprights{"U", {}};
  FontFace light = upright, bold = upright;
  light.weight = 300;
  bold.weight = 700;
  uprights.faces = {light, bold};
  EXPECT_EQ(best_face(uprights, 650, true), &uprights.faces[1]);
  EXPECT_EQ(best_face(FontFamily{}, 400, false), nullptr);

  Fixture f;
  const std::vector<char32_t> chars = font_face_chars(f.fonts, "Inter", 400, false);
  ASSERT_FALSE(chars.empty());
  EXPECT_TRUE(std::is_sorted(chars.begin(), chars.end()));
  EXPECT_TRUE(std::adjacent_find(chars.begin(), chars.end()) == chars.end());
  const auto has = [&](char32_t c) { return std::binary_search(chars.begin(), chars.end(), c); };
  EXPECT_TRUE(has(0x20));
  EXPECT_TRUE(has(0x41));
  EXPECT_FALSE(has(0xA0));  // Inter maps it, but it is white space
  EXPECT_FALSE(has(0x0D));
  EXPECT_TRUE(font_face_chars(f.fonts, "Missing", 400, false).empty());
}

}  // namespace
}  // namespace qv::text::layout_test

namespace qv::text::layout_test {
namespace {

doc::TextContent vertical_text(std::string text, float size_pt = 20) {
  doc::TextContent c = point_text(std::move(text), size_pt);
  c.orientation = doc::TextOrientation::Vertical;
  return c;
}

TEST(VerticalText, ClassesOfCharacters) {
  struct Case {
    char32_t c;
    VerticalClass want;
  } cases[] = {
      {U'A', VerticalClass::Sideways},      {0x4E00, VerticalClass::Upright},    {0x3042, VerticalClass::Upright},
      {0x300C, VerticalClass::Punctuation}, {0x30FC, VerticalClass::Punctuation}, {0xFF71, VerticalClass::Sideways},
      {0xA9, VerticalClass::Upright},       {0x1F600, VerticalClass::Upright},   {0x2014, VerticalClass::Punctuation},
      {0xFF08, VerticalClass::Punctuation}, {0xFF01, VerticalClass::Upright},    {U' ', VerticalClass::Sideways},
  };
  for (const Case& c : cases) EXPECT_EQ(vertical_class_of(c.c), c.want) << std::hex << uint32_t(c.c);
}

TEST(VerticalText, UprightAndTurnedGlyphsInColumns) {
  Fixture f;
  const TextLayout l = f.lay(vertical_text("A\xE4\xB8\x80\nB"));  // A, U+4E00; then a second column
  EXPECT_TRUE(l.vertical);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_FLOAT_EQ(l.lines[0].baseline, 0.0f);
  EXPECT_FLOAT_EQ(l.lines[1].baseline, 24.0f);  // columns advance to the left by the leading
  EXPECT_FLOAT_EQ(l.lines[0].ascent, 10.0f);     // half the column width
  ASSERT_EQ(l.glyphs.size(), 3u);
  EXPECT_EQ(l.glyphs[0].orientation, 2);
  EXPECT_EQ(l.glyphs[1].orientation, 1);
  EXPECT_EQ(l.glyphs[2].orientation, 2);
  // The turned A runs down from the top; the upright ideograph is centred on the column's centre line
  // and hangs from its pen position by the font's ascent share of the size.
  EXPECT_FLOAT_EQ(l.glyphs[0].y, 0.0f);
  const float upright_advance = l.clusters[1].advance;
  EXPECT_NEAR(l.glyphs[1].x, -0.5f * upright_advance, 1e-4);
  const float hang = l.glyphs[1].y - l.clusters[1].position;
  EXPECT_GT(hang, 0.7f * 20);
  EXPECT_LT(hang, 1.0f * 20);
  // The second column's glyph lies left of the first column.
  EXPECT_LT(l.glyphs[2].x, l.glyphs[0].x - 20);
}

TEST(VerticalText, BracketsAreSqueezed) {
  Fixture f;
  struct Case {
    const char* text;
    int shifted;  // the first cluster that moves up, or -1
    int half_of;  // whose advance it moves by
  } cases[] = {
      {"\xE3\x80\x8D\xE3\x80\x8C" "a", 1, 0},  // close then open: half the first mark
      {"\xE3\x80\x8C\xE3\x80\x8C" "a", 1, 1},  // open then open: half the second mark
      {"\xE3\x80\x82\xE4\xB8\x80" "a", -1, 0}, // a stop before an ideograph: nothing
  };
  for (const Case& c : cases) {
    doc::TextContent horizontal = point_text(c.text, 20);
    doc::TextContent vertical = vertical_text(c.text);
    const TextLayout h = f.lay(horizontal), v = f.lay(vertical);
    ASSERT_EQ(v.clusters.size(), 3u) << c.text;
    ASSERT_EQ(h.clusters.size(), 3u) << c.text;
    const float s = c.shifted < 0 ? 0.0f : v.clusters[size_t(c.half_of)].advance / 2;
    for (size_t k = 0; k < 3; ++k) {
      const float want = h.clusters[k].position - (c.shifted >= 0 && int(k) >= c.shifted ? s : 0.0f);
      EXPECT_NEAR(v.clusters[k].position, want, 1e-3) << c.text << " cluster " << k;
    }
  }
}

TEST(VerticalText, BarsAndBoxes) {
  Fixture f;
  doc::CharStyle u;
  u.size_pt = 20;
  u.underline = true;
  const TextLayout l = f.lay(with_style(vertical_text("AB"), u));
  ASSERT_EQ(l.decorations.size(), 1u);
  EXPECT_FLOAT_EQ(l.decorations[0].x0, 10.0f);  // half the size right of the centre line
  EXPECT_GE(l.decorations[0].x1 - l.decorations[0].x0, 1.0f);
  EXPECT_FLOAT_EQ(l.decorations[0].y0, 0.0f);
  EXPECT_GT(l.decorations[0].y1, 10.0f);

  // Paragraph text: the first column's centre is half a column inside the right edge; columns that
  // leave the box on the left are cut.
  doc::TextContent boxed_text = boxed(vertical_text("A\nB\nC"), 0, 0, 60, 200);
  const TextLayout b = f.lay(boxed_text);
  ASSERT_GE(b.lines.size(), 1u);
  EXPECT_FLOAT_EQ(b.lines[0].baseline, 10.0f - 60.0f);
  EXPECT_EQ(b.lines.size(), 2u);  // centres at 50 and 26 from the left edge; the third would leave it
  EXPECT_TRUE(b.truncated);
}

}  // namespace
}  // namespace qv::text::layout_test

namespace qv::text::layout_test {
namespace {

// Everything a drawing and the caret read of a layout, as text to compare.
std::string layout_record(const TextLayout& l) {
  std::string out;
  for (const LayoutGlyph& g : l.glyphs)
    out += std::to_string(g.glyph) + "@" + std::to_string(g.x) + "," + std::to_string(g.y) + "/" +
           std::to_string(l.runs[g.run].size_px) + " ";
  for (const LayoutLine& line : l.lines)
    out += "|" + std::to_string(line.text_start) + "-" + std::to_string(line.text_end) + "@" +
           std::to_string(line.baseline) + "," + std::to_string(line.start) + "," + std::to_string(line.end);
  for (const LayoutCluster& c : l.clusters)
    out +=
        ";" + std::to_string(c.text_start) + "," + std::to_string(c.position) + "," + std::to_string(c.line);
  return out;
}

// A context that shaped the text before an edit lays the edited text out as a fresh one does: the
// paragraphs it kept are only those whose shaping inputs are unchanged, placed below the lines above.
TEST(LayoutText, KeptParagraphsLayOutAsAFreshContextDoes) {
  Fixture warm;
  std::string text;
  for (int p = 0; p < 4; ++p) {
    if (p) text += "\n";
    for (int w = 0; w < 30; ++w) text += w ? " word" : "Start";
  }
  doc::TextContent c = boxed(point_text(text, 14), 0, 0, 300, 2000);
  (void)warm.lay(c);
  const size_t second = text.find('\n') + 1;
  const struct {
    const char* name;
    size_t at, erase;
    std::string with;
  } edits[] = {
      {"a word in the first paragraph moves those below", 5, 0, " extra words here"},
      {"a join", second - 1, 1, ""},
      {"a split", second + 20, 0, "\n"},
      {"the width", 0, 0, ""},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    c.text.replace(e.at, e.erase, e.with);
    if (e.with.empty() && e.erase == 0) c.shape = doc::TextShape(doc::TextShape::Box{0, 0, 250, 2000});
    Fixture fresh;
    EXPECT_EQ(layout_record(warm.lay(c)), layout_record(fresh.lay(c)));
  }
}

}  // namespace
}  // namespace qv::text::layout_test
