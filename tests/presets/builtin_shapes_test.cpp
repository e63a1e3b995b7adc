// The built-in custom shapes: the five groups in order, the computed texts' first points, which shapes
// subtract, and the thumbnail's size rule and coverage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/builtin_presets.hpp"
#include "presets/preset_path.hpp"

namespace qv::presets::builtin_shapes_test {
namespace {

using vector::SubpathOp;

// Searches the groups in order and returns the first shape with that name. The reference points
// into `groups`, so the caller must keep that vector alive and unchanged while using it. An
// unknown name records a failure without stopping the test.
const CustomShape& shape(const std::vector<ShapeGroup>& groups, std::string_view name) {
  for (const ShapeGroup& g : groups)
    for (const CustomShape& s : g.items)
      if (s.name == name) return s;
  ADD_FAILURE() << "no shape " << name;
  // Static, so the reference handed back for an unknown name stays valid after the return.
  static const CustomShape none;
  return none;
}

// Keeps subpath order, so entry i is the operation of subpath i.
std::vector<SubpathOp> ops(const CustomShape& s) {
  std::vector<SubpathOp> out;
  for (const vector::Subpath& p : s.path.subpaths) out.push_back(p.op);
  return out;
}

// The expected coordinates are rounded to three decimals, which can shift them by up to 0.0005;
// the tolerance allows exactly that.
void expect_anchor(const vector::Knot& k, double x, double y) {
  EXPECT_NEAR(k.anchor.x, x, 5e-4);
  EXPECT_NEAR(k.anchor.y, y, 5e-4);
}

TEST(BuiltinShapes, GroupsInOrderWithEveryShape) {
  const std::vector<ShapeGroup> groups = builtin_custom_shapes();
  // Fatal, because the loop and the lookups below index up to group 4.
  ASSERT_EQ(groups.size(), 5u);
  const std::pair<const char*, size_t> expected[] = {
      {"Symbols", 10}, {"Arrows", 7}, {"Speech Bubbles", 4}, {"Nature", 7}, {"Animals", 6}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(groups[i].name, expected[i].first);
    EXPECT_EQ(groups[i].items.size(), expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(groups[0].items[6].name, "Plus");
  EXPECT_EQ(groups[4].items.back().name, "Rabbit");
  // Built afresh: changing one result leaves the next alone.
  std::vector<ShapeGroup> changed = builtin_custom_shapes();
  changed[0].items.clear();
  EXPECT_EQ(builtin_custom_shapes(), groups);
}

TEST(BuiltinShapes, ComputedShapes) {
  const std::vector<ShapeGroup> groups = builtin_custom_shapes();
  const CustomShape& shout = shape(groups, "Shout Bubble");
  ASSERT_EQ(shout.path.subpaths.size(), 2u);
  const auto& spikes = shout.path.subpaths[0].knots;
  // Outer and inner points alternate, so 28 knots make 14 spikes, 360 / 14 = 25.714 degrees apart.
  ASSERT_EQ(spikes.size(), 28u);
  // The outer points lie on an ellipse around (50, 40) with radii 50 and 40: knot 2 is at 50 + 50
  // * cos(25.714°) = 95.048. Knot 1, half a step on, uses 0.78 of those radii: 50 + 39 *
  // cos(12.857°) = 88.022. The last knot mirrors knot 1 across y = 40, which closes the ring
  // evenly.
  expect_anchor(spikes[0], 100, 40);
  expect_anchor(spikes[1], 88.022, 46.943);
  expect_anchor(spikes[2], 95.048, 57.355);
  expect_anchor(spikes.back(), 88.022, 33.057);
  EXPECT_EQ(ops(shout), (std::vector<SubpathOp>{SubpathOp::Combine, SubpathOp::Combine}));

  const CustomShape& sun = shape(groups, "Sun");
  ASSERT_EQ(sun.path.subpaths.size(), 13u);
  const auto& ray = sun.path.subpaths[1].knots;
  ASSERT_EQ(ray.size(), 3u);
  // The tip is 50 from the centre (50, 50). The base corners are 28 from it, turned 0.12 radians
  // to either side: 50 + 28 * cos(0.12) = 77.799 and 50 - 28 * sin(0.12) = 46.648.
  expect_anchor(ray[0], 77.799, 46.648);
  expect_anchor(ray[1], 100, 50);
  expect_anchor(ray[2], 77.799, 53.352);
  for (SubpathOp op : ops(sun)) EXPECT_EQ(op, SubpathOp::Combine);

  const CustomShape& flower = shape(groups, "Flower");
  ASSERT_EQ(flower.path.subpaths.size(), 8u);
  expect_anchor(flower.path.subpaths[0].knots[0], 50, 2);  // the top of a radius-18 circle at (50, 20)
  // The next circle is turned 60 degrees: its centre is 30 from (50, 50), at 50 + 30 * sin(60°) =
  // 75.981 and 50 - 30 * cos(60°) = 35. Knot 1 is the circle's rightmost point, hence the added
  // radius.
  expect_anchor(flower.path.subpaths[1].knots[1], 75.981 + 18, 35);
  EXPECT_EQ(flower.path.subpaths[6].op, SubpathOp::Combine);
  EXPECT_EQ(flower.path.subpaths[7].op, SubpathOp::Subtract);

  EXPECT_EQ(shape(groups, "Star").path.subpaths[0].knots.size(), 10u);
  EXPECT_EQ(shape(groups, "Burst").path.subpaths[0].knots.size(), 32u);
}

TEST(BuiltinShapes, SubtractingAndCombiningShapes) {
  const std::vector<ShapeGroup> groups = builtin_custom_shapes();
  for (const char* name : {"Ring", "Crescent Moon", "Leaf", "Fish", "Cat"}) {
    const std::vector<SubpathOp> o = ops(shape(groups, name));
    // Fatal, since o[0] is read next; two entries also ensure that the loop checks at least one
    // subtraction.
    ASSERT_GE(o.size(), 2u) << name;
    EXPECT_EQ(o[0], SubpathOp::Combine) << name;
    for (size_t i = 1; i < o.size(); ++i) EXPECT_EQ(o[i], SubpathOp::Subtract) << name;
  }
  for (const char* name : {"Thought Bubble", "Paw Print", "Rabbit"}) {
    const std::vector<SubpathOp> o = ops(shape(groups, name));
    // The count matters because the loop below would pass on an empty list.
    EXPECT_GE(o.size(), 3u) << name;
    for (SubpathOp op : o) EXPECT_EQ(op, SubpathOp::Combine) << name;
  }
}

TEST(BuiltinShapes, Thumbnails) {
  const std::vector<ShapeGroup> groups = builtin_custom_shapes();
  const vector::Path& plus = shape(groups, "Plus").path;
  // The requested size is clamped: 0 and 3 both give 4 x 4 = 16 values, and 1000 gives 512 x 512 =
  // 262144.
  EXPECT_EQ(custom_shape_thumbnail(plus, 0).size(), 16u);
  EXPECT_EQ(custom_shape_thumbnail(plus, 3).size(), 16u);
  EXPECT_EQ(custom_shape_thumbnail(plus, 64).size(), 4096u);
  EXPECT_EQ(custom_shape_thumbnail(plus, 1000).size(), 262144u);
  // At 100 the plus fills the 84-pixel square inside the 8-pixel margin: the arms reach its edges.
  const std::vector<float> m = custom_shape_thumbnail(plus, 100);
  // The values are stored row by row, 100 to a row.
  const auto at = [&](int x, int y) { return m[static_cast<size_t>(y) * 100 + x]; };
  EXPECT_FLOAT_EQ(at(50, 50), 1.0f);
  EXPECT_FLOAT_EQ(at(50, 8), 1.0f);
  EXPECT_FLOAT_EQ(at(8, 50), 1.0f);
  EXPECT_FLOAT_EQ(at(50, 7), 0.0f);
  // The four corners lie in the margin; (10, 10) is inside the square but in the gap between two
  // arms.
  for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 99}, {99, 99}, {10, 10}}) EXPECT_EQ(at(x, y), 0.0f);
}

}  // namespace
}  // namespace qv::presets::builtin_shapes_test
