// Paint values: equality used for cache reuse, stored defaults, and deep copies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "vector/fill.hpp"

namespace qv::vector::fill_test {
namespace {

// NaN is unequal to every float, itself included, so a row that puts it into a field must come out
// unequal under plain float comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Alpha is held apart from the four channels; the fourth channel stays 0 because RGB uses three.
Color rgb(float r, float g, float b, float a = 1) { return Color{color::ColorMode::Rgb, {r, g, b, 0}, a}; }

// The values are picked so that each row of the comparison table makes a real change: `offset.x`
// is 0 for the negative zero row, `offset.y` is not 0 so that zeroing it counts, and `dither` and
// `align` keep their defaults of false and true so that the rows can flip them.
Fill::Gradient sample_gradient() {
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
  g.angle = 30;
  g.scale = 1.5f;
  g.style = GradientStyle::Radial;
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  g.midpoints = {0.4f};
  g.offset = {0.0f, -0.2f};
  return g;
}

// `link` keeps its default of true, which one change below turns off; the id is lower case so that
// "A1B2" can show that ids compare by exact case.
Fill::Pattern sample_pattern() {
  Fill::Pattern p;
  p.name = "Bubbles";
  p.id = "a1b2";
  p.scale = 2;
  p.angle = 15;
  p.phase = {3, 4};
  return p;
}

TEST(CompareFill, FieldByFieldTable) {
  struct Case {
    const char* what;
    std::function<void(Fill&)> change;
    bool equal;
  };
  // Negative zero is the one changed value that still compares equal, since -0.0f == 0.0f although
  // the bits differ; a bytewise comparison would fail that row. The colour mode row keeps the
  // channel numbers and changes only how they are to be read.
  const Case cases[] = {
      {"unchanged", [](Fill&) {}, true},
      {"negative zero offset", [](Fill& f) { std::get<Fill::Gradient>(f.value).offset.x = -0.0f; }, true},
      {"NaN angle", [](Fill& f) { std::get<Fill::Gradient>(f.value).angle = kNaN; }, false},
      {"NaN stop location", [](Fill& f) { std::get<Fill::Gradient>(f.value).stops[1].location = kNaN; },
       false},
      {"NaN midpoint", [](Fill& f) { std::get<Fill::Gradient>(f.value).midpoints[0] = kNaN; }, false},
      {"stop alpha", [](Fill& f) { std::get<Fill::Gradient>(f.value).stops[0].color.alpha = 0.5f; }, false},
      {"stop colour mode",
       [](Fill& f) { std::get<Fill::Gradient>(f.value).stops[0].color.mode = color::ColorMode::Lab; }, false},
      {"opacity stop", [](Fill& f) { std::get<Fill::Gradient>(f.value).opacity_stops[1].opacity = 0.3f; },
       false},
      {"extra midpoint 0.5", [](Fill& f) { std::get<Fill::Gradient>(f.value).midpoints.push_back(0.5f); },
       false},
      {"dither", [](Fill& f) { std::get<Fill::Gradient>(f.value).dither = true; }, false},
      {"align", [](Fill& f) { std::get<Fill::Gradient>(f.value).align = false; }, false},
      {"offset y", [](Fill& f) { std::get<Fill::Gradient>(f.value).offset.y = 0; }, false},
      {"style", [](Fill& f) { std::get<Fill::Gradient>(f.value).style = GradientStyle::Diamond; }, false},
      {"other alternative", [](Fill& f) { f = Fill::Solid{rgb(1, 0, 0)}; }, false},
  };
  for (const Case& c : cases) {
    // Both fills are built anew for each row, so one change can't leak into the next.
    const Fill a = sample_gradient();
    Fill b = a;
    c.change(b);
    // Both directions are checked because a comparison that walked only the first fill's lists
    // would miss the extra midpoint when the shorter list came first.
    EXPECT_EQ(compare_fill(a, b), c.equal) << c.what;
    EXPECT_EQ(compare_fill(b, a), c.equal) << c.what;
  }
}

// Each call passes the same object twice, so a shortcut that returns true for equal addresses
// would fail here. One NaN anywhere is enough, whichever alternative the fill holds.
TEST(CompareFill, NaNMakesAFillUnequalToItself) {
  Fill g = sample_gradient();
  std::get<Fill::Gradient>(g.value).midpoints[0] = kNaN;
  EXPECT_FALSE(compare_fill(g, g));
  Fill s = Fill::Solid{rgb(kNaN, 0, 0)};
  EXPECT_FALSE(compare_fill(s, s));
  Fill p = sample_pattern();
  std::get<Fill::Pattern>(p.value).phase.x = kNaN;
  EXPECT_FALSE(compare_fill(p, p));
}

TEST(CompareFill, SolidAndPattern) {
  const Color c = rgb(0.2f, 0.4f, 0.6f);
  Color lab = c;
  lab.mode = color::ColorMode::Lab;
  EXPECT_TRUE(compare_fill(Fill::Solid{c}, Fill::Solid{c}));
  EXPECT_FALSE(compare_fill(Fill::Solid{c}, Fill::Solid{lab}));

  const Fill p = sample_pattern();
  // Each lambda has its own type; naming the list's element type as a function pointer lets the
  // captureless lambdas convert to one type that the loop can walk.
  for (auto change : std::initializer_list<void (*)(Fill::Pattern&)>{
           [](Fill::Pattern& q) { q.phase.x += 1; }, [](Fill::Pattern& q) { q.link = false; },
           [](Fill::Pattern& q) { q.id = "A1B2"; }, [](Fill::Pattern& q) { q.angle = 0; },
           [](Fill::Pattern& q) { q.name += " "; }}) {
    Fill q = p;
    change(std::get<Fill::Pattern>(q.value));
    EXPECT_FALSE(compare_fill(p, q));
  }
  // The right side is built separately rather than copied, so equality has to rest on the field
  // values.
  EXPECT_TRUE(compare_fill(p, Fill(sample_pattern())));
}

TEST(FillRecords, OmittedFieldsGetStoredDefaults) {
  // Designated initialisers may skip members, and a skipped member takes the initialiser in its
  // declaration. That is how `link` ends up true here rather than false.
  const Fill::Pattern p{.name = "Grid", .scale = 1};
  EXPECT_EQ(p.id, "");
  EXPECT_EQ(p.angle, 0.0f);
  EXPECT_TRUE(p.link);
  EXPECT_EQ(p.phase, (Vec2f{0, 0}));

  const Fill::Gradient g{.stops = {}, .angle = 90, .scale = 1, .style = GradientStyle::Linear, .reverse = true};
  EXPECT_TRUE(g.opacity_stops.empty());
  EXPECT_TRUE(g.midpoints.empty());
  EXPECT_EQ(g.offset, (Vec2f{0, 0}));
  EXPECT_FALSE(g.dither);
  EXPECT_TRUE(g.align);
}

TEST(FillCopies, DeepCopiesKeepOrderAndShareNothing) {
  Fill::Gradient unsorted = sample_gradient();
  // The stops are out of order and two lie outside 0..1, so a clone that sorted or clamped them
  // would be caught.
  unsorted.stops = {{0.9f, rgb(1, 1, 1)}, {-0.5f, rgb(0, 0, 0)}, {1.7f, rgb(0, 1, 0)}};
  const Fill src = unsorted;
  Fill copy = clone_fill(src);
  ASSERT_TRUE(compare_fill(src, copy));
  EXPECT_EQ(std::get<Fill::Gradient>(copy.value).stops, unsorted.stops);  // order and range kept

  // The first stop is white in both fills; after this write its red is 0 in the copy and must
  // still be 1 in the source.
  std::get<Fill::Gradient>(copy.value).stops[0].color.c[0] = 0;
  std::get<Fill::Gradient>(copy.value).midpoints.clear();
  EXPECT_EQ(std::get<Fill::Gradient>(src.value).stops[0].color.c[0], 1.0f);
  EXPECT_EQ(std::get<Fill::Gradient>(src.value).midpoints.size(), 1u);

  // This gradient is cloned by its own function, so its lists need a separate check that they are
  // not shared.
  Gradient fx{.stops = {{0, rgb(1, 0, 0)}}, .opacity_stops = {{0, 1}}, .angle = 45};
  Gradient fx_copy = clone_doc_gradient(fx);
  fx_copy.opacity_stops[0].opacity = 0;
  EXPECT_EQ(fx.opacity_stops[0].opacity, 1.0f);
  EXPECT_EQ(fx_copy.angle, 45.0f);

  const FxPaint paint = FxPaint::Pattern{"Stripes", "id-7", 0.5f};
  FxPaint paint_copy = paint;
  // Here plain copy construction must be deep: writing one character of the copy's name leaves the
  // source's string as it was.
  std::get<FxPaint::Pattern>(paint_copy.value).name[0] = 's';
  EXPECT_EQ(std::get<FxPaint::Pattern>(paint.value).name, "Stripes");
}

}  // namespace
}  // namespace qv::vector::fill_test
