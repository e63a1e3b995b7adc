// Guide layouts: margins, equal tracks, centring and the same-guide rule.
#include "edit/guide_layout.hpp"

#include <gtest/gtest.h>

namespace qv::edit::guide_layout_test {
namespace {

using V = std::vector<float>;

TEST(GuideLayout, WorkedExamples) {
  struct Case {
    GuideLayout layout;
    double w, h;
    V vertical, horizontal;
  };
  GuideLayout three;
  three.columns = 3;
  three.gutter = 20;
  three.row_gutter = 20;
  three.margin = {50, 50, 50, 50};
  GuideLayout two;
  two.columns = 2;
  GuideLayout fixed;
  fixed.columns = 2;
  fixed.width = 100;
  fixed.gutter = 10;
  GuideLayout centred = fixed;
  centred.center = true;
  GuideLayout rows = centred;
  rows.columns = 0;
  rows.rows = 2;
  rows.width.reset();
  rows.height = 100;
  rows.row_gutter = 0;
  GuideLayout top;
  top.margin = {10, 0, 0, 0};
  GuideLayout squeezed;
  squeezed.columns = 3;
  squeezed.gutter = 60;
  const Case cases[] = {
      {three, 1000, 600, {50, 950, float(50 + 860.0 / 3), float(70 + 860.0 / 3), float(70 + 2 * 860.0 / 3), float(90 + 2 * 860.0 / 3)}, {50, 550}},
      {two, 100, 50, {0, 50, 100}, {}},
      {fixed, 1000, 100, {0, 100, 110, 210}, {}},
      {centred, 1000, 100, {395, 495, 505, 605}, {}},
      {rows, 100, 1000, {}, {400, 500, 600}},
      {top, 200, 100, {0, 200}, {10, 100}},
      // Gutters wider than the area: tracks of size 0 at the gutter steps.
      {squeezed, 100, 10, {0, 60, 120}, {}},
  };
  for (const Case& c : cases) {
    const GuidePositions p = lay_out_guides(c.layout, c.w, c.h);
    EXPECT_EQ(p.vertical, c.vertical);
    EXPECT_EQ(p.horizontal, c.horizontal);
  }
}

TEST(GuideLayout, SameGuideRule) {
  GuideList list({10.0f});
  EXPECT_FALSE(list.add(10.009));
  EXPECT_FALSE(list.add(9.991));
  EXPECT_TRUE(list.add(10.011));
  EXPECT_TRUE(list.add(-10.0));
  EXPECT_EQ(list.positions(), (V{10.0f, 10.011f, -10.0f}));
  // Positions compare after rounding to 32-bit floats.
  GuideList far({16777216.0f});
  EXPECT_FALSE(far.add(16777217.0));
  EXPECT_TRUE(far.add(16777218.0));
}

TEST(GuideLayout, ManyColumnsKeepEveryEdge) {
  // The most columns a layout takes: without gutters, one guide per edge.
  GuideLayout many;
  many.columns = kMaxGuideTracks;
  const GuidePositions p = lay_out_guides(many, 1e7, 10);
  EXPECT_EQ(p.vertical.size(), kMaxGuideTracks + 1);
  EXPECT_EQ(p.vertical.back(), 1e7f);
}

}  // namespace
}  // namespace qv::edit::guide_layout_test
