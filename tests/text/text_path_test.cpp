#include <gtest/gtest.h>

#include "text/text_path.hpp"

namespace qv::text::text_path_test {
namespace {

using K = PathElement::Kind;
using P = geom::Point;

struct Fonts {
  FontCollection fonts = new_font_collection();
  LayoutContext context = new_layout_context();
};

doc::TextContent text_of(std::string s, const char* family = "Inter") {
  doc::TextContent c;
  c.text = std::move(s);
  c.font_family = family;
  c.size_pt = 100;
  return c;
}

TEST(TextToPath, CountersAreSubtracted) {
  Fonts f;
  for (const char* family : {"Inter", "JetBrains Mono"}) {  // cubic and quadratic outlines
    const vector::Path o = text_to_path(f.context, f.fonts, text_of("O", family), 72);
    ASSERT_EQ(o.subpaths.size(), 2u) << family;
    EXPECT_EQ(o.subpaths[0].op, vector::SubpathOp::Combine);
    EXPECT_EQ(o.subpaths[1].op, vector::SubpathOp::Subtract);
    for (const vector::Subpath& s : o.subpaths) {
      EXPECT_TRUE(s.closed);
      EXPECT_GE(s.knots.size(), 3u);
    }
    EXPECT_EQ(o.fill_rule, vector::FillRule::NonZero);
  }
  EXPECT_TRUE(text_to_path(f.context, f.fonts, text_of(""), 72).subpaths.empty());
  EXPECT_TRUE(text_to_path(f.context, f.fonts, text_of("   "), 72).subpaths.empty());
}

TEST(TextToPath, TransformAndStyleMoveTheOutline) {
  Fonts f;
  const auto first_anchor = [&](doc::TextContent c) {
    return text_to_path(f.context, f.fonts, c, 72).subpaths.at(0).knots.at(0).anchor;
  };
  const P plain = first_anchor(text_of("l"));
  doc::TextContent moved = text_of("l");
  moved.transform = geom::Affine::translate(100, 50);
  const P shifted = first_anchor(moved);
  EXPECT_NEAR(shifted.x - plain.x, 100, 1e-6);
  EXPECT_NEAR(shifted.y - plain.y, 50, 1e-6);
  doc::TextContent bold = text_of("l");
  doc::CharStyle s;
  s.font_family = "Inter";
  s.size_pt = 100;
  s.faux_bold = true;  // leaves outlines alone
  bold.runs = {{1, s}};
  EXPECT_EQ(first_anchor(bold), plain);
}

TEST(GlyphSubpaths, KnotAssembly) {
  // A quadratic segment becomes its exact cubic: handles two thirds of the way to the control point.
  const std::vector<PathElement> quad = {
      {K::Move, {P{0, 0}}}, {K::Quadratic, {P{3, 3}, P{6, 0}}}, {K::Line, {P{0, 0}}}, {K::Close, {}}};
  const auto q = glyph_subpaths(quad);
  ASSERT_EQ(q.size(), 1u);
  ASSERT_EQ(q[0].knots.size(), 2u);  // the repeated start is merged into the first knot
  EXPECT_EQ(q[0].knots[0].out_ctrl, (P{2, 2}));
  EXPECT_EQ(q[0].knots[1].anchor, (P{6, 0}));
  EXPECT_EQ(q[0].knots[1].in_ctrl, (P{4, 2}));
  EXPECT_EQ(q[0].knots[0].in_ctrl, (P{0, 0}));  // the closing line's handle

  // A two-point contour closing onto its start is dropped; a curve with no start is ignored.
  EXPECT_TRUE(glyph_subpaths({{K::Move, {P{1, 1}}}, {K::Line, {P{1, 1}}}, {K::Close, {}}}).empty());
  EXPECT_TRUE(glyph_subpaths({{K::Cubic, {P{1, 1}, P{2, 2}, P{3, 3}}}}).empty());

  // Contours wound against the largest one are subtracted and come last.
  const std::vector<PathElement> two = {
      {K::Move, {P{4, 4}}}, {K::Line, {P{6, 4}}}, {K::Line, {P{6, 6}}}, {K::Line, {P{4, 6}}}, {K::Close, {}},
      {K::Move, {P{0, 0}}}, {K::Line, {P{0, 10}}}, {K::Line, {P{10, 10}}}, {K::Line, {P{10, 0}}}, {K::Close, {}},
  };
  const auto s = glyph_subpaths(two);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].op, vector::SubpathOp::Combine);
  EXPECT_EQ(s[0].knots[0].anchor, (P{0, 0}));
  EXPECT_EQ(s[1].op, vector::SubpathOp::Subtract);
}

}  // namespace
}  // namespace qv::text::text_path_test
