/*
 * Grows a tree as a flat list of render primitives, the wood first and the leaves after it.
 * generate_tree fills a TreeContext with sizes, colours, light and random state, then follows the
 * species' structure, calling grow_limb, grow_branch and add_leaf or emitting segments itself. All
 * of them append to the context's wood and leaves, and the leaves are sorted by a brightness key
 * at the end. They also share one random generator, so adding, dropping or reordering a draw
 * changes everything grown afterwards. Y runs downwards: -kPi / 2 points up and kPi / 2 down.
 */
#include "algo/tree_generator.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

namespace {

constexpr float kPi = 3.14159265f;
using B = TreeStructure;

// Brings an angle into -pi..pi by way of its sine and cosine, so a difference of headings turns
// the short way round: 3 pi / 2 becomes -pi / 2.
float wrap_angle(float v) {
  return std::atan2(std::sin(v), std::cos(v));
}

std::array<float, 3> scaled(const std::array<float, 3>& c, float f) {
  return {std::clamp(c[0] * f, 0.0f, 1.0f), std::clamp(c[1] * f, 0.0f, 1.0f), std::clamp(c[2] * f, 0.0f, 1.0f)};
}

// Brightness from the cosine between the light direction and the offset from light_origin, plus
// noise: 0.78 ± 0.32 ± 0.12, so 0.34 to 1.22. Dividing by at least 1 fades the directional part
// out close to the origin. Flat shading returns before the draw, so it also shifts the random
// sequence and with it the shape of the tree.
float shade_at(TreeContext& t, const std::array<float, 2>& p) {
  if (t.params.flat_shading) return 1.0f;
  const float u = t.rng.next_unit();
  const float dx = p[0] - t.light_origin[0], dy = p[1] - t.light_origin[1];
  return (dx * t.light[0] + dy * t.light[1]) / std::max(std::hypot(dx, dy), 1.0f) * 0.32f + 0.78f +
         (2 * u - 1) * 0.12f;
}

// Sets the two gradient colours and the settings that every primitive of the tree shares, whatever
// its shape.
RenderPrimitive graded(RenderPrimitive p, const std::array<float, 3>& c0, const std::array<float, 3>& c1) {
  p.color0 = c0;
  p.color1 = c1;
  p.alpha0 = p.alpha1 = 1;
  p.softness = 1;
  p.op = PrimitiveOp::Over;
  return p;
}

float amount(const TreeContext& t) {
  return std::clamp(t.params.leaves_amount, 0.0f, 100.0f) / 100.0f;
}

}  // namespace

// Rows are reached by position, from generate_tree and tree_type_names alike, so moving one
// changes which species a type number selects. The count 34 is repeated in both and has to change
// with the table. Spread is in degrees, and leaf shape 0 marks a species without leaves.
const std::array<TreeSpecies, 34>& tree_species() {
  static const std::array<TreeSpecies, 34> kSpecies{{
      {"Oak", B::Broadleaf, 5, 3, 38, 0.72f, 0.35f, 0.05f, 0.35f, 0.035f, {0.24f, 0.52f, 0.16f}, {0.36f, 0.25f, 0.16f}, 1, false, {}},
      {"Maple", B::Broadleaf, 5, 3, 34, 0.74f, 0.32f, 0, 0.25f, 0.03f, {0.3f, 0.55f, 0.15f}, {0.36f, 0.25f, 0.16f}, 4, false, {}},
      {"Pine", B::Conifer, 3, 2, 70, 0.5f, 0.15f, 0.25f, 0.1f, 0.025f, {0.12f, 0.36f, 0.14f}, {0.36f, 0.25f, 0.16f}, 3, false, {}},
      {"Palm", B::Palm, 1, 9, 0, 0, 0.85f, 0, 0.15f, 0.022f, {0.25f, 0.5f, 0.18f}, {0.55f, 0.45f, 0.32f}, 7, false, {}},
      {"Birch", B::Broadleaf, 5, 2, 28, 0.75f, 0.4f, 0.1f, 0.3f, 0.02f, {0.45f, 0.65f, 0.2f}, {0.88f, 0.86f, 0.82f}, 2, false, {}},
      {"Weeping Willow", B::Broadleaf, 5, 3, 40, 0.78f, 0.3f, 0.9f, 0.2f, 0.035f, {0.45f, 0.62f, 0.22f}, {0.45f, 0.42f, 0.38f}, 6, false, {}},
      {"Cherry Blossom", B::Broadleaf, 5, 3, 42, 0.7f, 0.3f, 0, 0.45f, 0.03f, {0.98f, 0.75f, 0.82f}, {0.3f, 0.2f, 0.17f}, 5, false, {}},
      {"Bamboo", B::Bamboo, 1, 5, 6, 0, 1, 0, 0.05f, 0.012f, {0.35f, 0.6f, 0.2f}, {0.55f, 0.65f, 0.3f}, 6, false, {}},
      {"Cypress", B::Broadleaf, 5, 3, 10, 0.8f, 0.1f, -0.1f, 0.1f, 0.02f, {0.12f, 0.36f, 0.14f}, {0.36f, 0.25f, 0.16f}, 3, false, {}},
      {"Baobab", B::Broadleaf, 3, 4, 50, 0.55f, 0.65f, 0, 0.3f, 0.09f, {0.35f, 0.55f, 0.2f}, {0.55f, 0.47f, 0.4f}, 1, false, {}},
      {"Ginkgo", B::Broadleaf, 4, 3, 30, 0.72f, 0.35f, 0, 0.2f, 0.025f, {0.75f, 0.75f, 0.2f}, {0.45f, 0.42f, 0.38f}, 4, false, {}},
      {"Spruce", B::Conifer, 3, 2, 80, 0.45f, 0.1f, 0.45f, 0.08f, 0.025f, {0.1f, 0.3f, 0.2f}, {0.36f, 0.25f, 0.16f}, 3, false, {}},
      {"Bare Winter Tree", B::Broadleaf, 6, 2, 34, 0.74f, 0.3f, 0.05f, 0.35f, 0.03f, {0.24f, 0.52f, 0.16f}, {0.3f, 0.25f, 0.22f}, 0, false, {}},
      {"Apple", B::Broadleaf, 5, 3, 46, 0.68f, 0.3f, 0.1f, 0.4f, 0.03f, {0.24f, 0.52f, 0.16f}, {0.36f, 0.25f, 0.16f}, 1, true, {0.85f, 0.1f, 0.1f}},
      {"Acacia", B::Broadleaf, 4, 3, 55, 0.75f, 0.45f, -0.25f, 0.25f, 0.03f, {0.35f, 0.5f, 0.18f}, {0.36f, 0.25f, 0.16f}, 1, false, {}},
      {"Poplar", B::Broadleaf, 5, 3, 12, 0.8f, 0.15f, -0.15f, 0.1f, 0.025f, {0.3f, 0.55f, 0.15f}, {0.45f, 0.42f, 0.38f}, 2, false, {}},
      {"Elm", B::Broadleaf, 5, 2, 24, 0.8f, 0.3f, 0.15f, 0.25f, 0.032f, {0.24f, 0.52f, 0.16f}, {0.36f, 0.25f, 0.16f}, 2, false, {}},
      {"Magnolia", B::Broadleaf, 4, 3, 40, 0.7f, 0.3f, 0, 0.3f, 0.03f, {0.98f, 0.9f, 0.92f}, {0.35f, 0.28f, 0.25f}, 5, true, {0.85f, 0.5f, 0.65f}},
      {"Banana", B::Palm, 1, 7, 0, 0, 0.6f, 0, 0.05f, 0.04f, {0.45f, 0.7f, 0.2f}, {0.5f, 0.6f, 0.3f}, 7, false, {}},
      {"Bonsai", B::Broadleaf, 4, 3, 60, 0.6f, 0.45f, 0.2f, 0.7f, 0.05f, {0.12f, 0.36f, 0.14f}, {0.4f, 0.3f, 0.22f}, 1, false, {}},
      {"Jacaranda", B::Broadleaf, 5, 3, 44, 0.72f, 0.3f, 0, 0.35f, 0.03f, {0.6f, 0.45f, 0.85f}, {0.36f, 0.25f, 0.16f}, 5, false, {}},
      {"Autumn Maple", B::Broadleaf, 5, 3, 34, 0.74f, 0.32f, 0, 0.25f, 0.03f, {0.85f, 0.3f, 0.1f}, {0.36f, 0.25f, 0.16f}, 4, false, {}},
      {"Golden Autumn", B::Broadleaf, 5, 3, 36, 0.72f, 0.33f, 0.05f, 0.3f, 0.03f, {0.9f, 0.7f, 0.15f}, {0.36f, 0.25f, 0.16f}, 1, false, {}},
      {"Olive", B::Broadleaf, 4, 3, 48, 0.68f, 0.35f, 0.1f, 0.6f, 0.04f, {0.5f, 0.58f, 0.42f}, {0.45f, 0.42f, 0.38f}, 6, true, {0.25f, 0.28f, 0.12f}},
      {"Fir", B::Conifer, 3, 2, 75, 0.5f, 0.12f, 0.15f, 0.05f, 0.025f, {0.12f, 0.38f, 0.22f}, {0.36f, 0.25f, 0.16f}, 3, false, {}},
      {"Cedar", B::Conifer, 3, 3, 88, 0.6f, 0.2f, 0, 0.15f, 0.03f, {0.2f, 0.4f, 0.25f}, {0.36f, 0.25f, 0.16f}, 3, false, {}},
      {"Lemon", B::Broadleaf, 4, 3, 45, 0.68f, 0.3f, 0.05f, 0.35f, 0.03f, {0.12f, 0.36f, 0.14f}, {0.36f, 0.25f, 0.16f}, 2, true, {0.98f, 0.88f, 0.15f}},
      {"Wisteria", B::Broadleaf, 5, 3, 45, 0.72f, 0.3f, 0.7f, 0.3f, 0.03f, {0.7f, 0.55f, 0.9f}, {0.35f, 0.3f, 0.27f}, 5, false, {}},
      {"Young Sapling", B::Broadleaf, 3, 2, 30, 0.7f, 0.45f, 0, 0.2f, 0.015f, {0.4f, 0.7f, 0.2f}, {0.45f, 0.35f, 0.22f}, 2, false, {}},
      {"Dead Tree", B::Broadleaf, 5, 2, 45, 0.68f, 0.4f, 0.1f, 0.8f, 0.035f, {0.24f, 0.52f, 0.16f}, {0.32f, 0.29f, 0.26f}, 0, false, {}},
      {"Coconut Palm", B::Palm, 1, 11, 0, 0, 0.88f, 0, 0.35f, 0.018f, {0.3f, 0.55f, 0.15f}, {0.6f, 0.5f, 0.36f}, 7, true, {0.4f, 0.3f, 0.15f}},
      {"Shrub", B::Broadleaf, 4, 4, 55, 0.7f, 0.05f, 0, 0.35f, 0.02f, {0.24f, 0.52f, 0.16f}, {0.36f, 0.25f, 0.16f}, 1, false, {}},
      {"Plum Blossom", B::Broadleaf, 5, 2, 48, 0.7f, 0.3f, 0.1f, 0.6f, 0.03f, {0.95f, 0.6f, 0.7f}, {0.25f, 0.18f, 0.15f}, 5, false, {}},
      {"Cloud Pine", B::Broadleaf, 4, 3, 70, 0.65f, 0.35f, 0.2f, 0.5f, 0.035f, {0.15f, 0.4f, 0.2f}, {0.35f, 0.27f, 0.2f}, 3, false, {}},
  }};
  return kSpecies;
}

std::span<const std::string_view> tree_type_names() {
  // Built once from the table and kept for the life of the program, so the returned span stays
  // valid. The name at index i belongs to base_tree_type i + 1.
  static const std::array<std::string_view, 34> kNames = [] {
    std::array<std::string_view, 34> n{};
    for (size_t i = 0; i < n.size(); ++i) n[i] = tree_species()[i].name;
    return n;
  }();
  return kNames;
}

// Draws one limb as a chain of segments that wanders and droops, and returns its last point and
// heading so that children can carry on from there. g is the depth as a fraction of the species'
// levels, 0 for a trunk; it brightens the bark, strengthens the droop and, near 1, lets leaves
// grow.
LimbEnd grow_limb(TreeContext& t, std::array<float, 2> start, float angle, float length, float r0, float r1, float g) {
  const TreeSpecies& sp = *t.species;
  // About one segment per 6 units of length, between 2 and 10: length 45 gives 7 segments, length
  // 100 gives 10. A length that is not finite falls back to 2, which keeps the cast to int
  // defined.
  const float steps_f = std::clamp(std::trunc(std::isfinite(length / 6) ? length / 6 : 2.0f), 2.0f, 10.0f);
  const int steps = static_cast<int>(steps_f);
  const float step = length / steps_f;
  const std::array<float, 3> colour = scaled(t.bark, 0.9f + 0.2f * g);
  std::array<float, 2> p = start;
  for (int k = 0; k < steps; ++k) {
    angle += (2 * t.rng.next_unit() - 1) * sp.jitter * 0.25f;
    // Turns the heading part of the way towards straight down; a negative droop turns it upwards
    // instead. The factor g leaves trunks unaffected.
    angle += 0.12f * sp.droop * g * wrap_angle(kPi / 2 - angle);
    const std::array<float, 2> q{p[0] + step * std::cos(angle), p[1] + step * std::sin(angle)};
    // The radius is interpolated at both ends of the segment, so each segment starts as thick as
    // the one before it ended.
    const float ra = r0 + (r1 - r0) * static_cast<float>(k) / steps_f;
    const float rb = r0 + (r1 - r0) * static_cast<float>(k + 1) / steps_f;
    t.wood.push_back(graded(RenderPrimitive::segment(ra, rb, p[0], p[1], q[0], q[1]), colour, colour));
    p = q;
    // Only limbs of the last level carry leaves along their length, and not on their first
    // segment. At an amount of 50 each later joint has a 45 percent chance.
    if (k >= 1 && g > 0.99f && sp.leaf_shape != 0) {
      const float u = t.rng.next_unit();
      if (amount(t) * 0.9f > u) add_leaf(t, p, angle);
    }
  }
  return {p, angle};
}

// Grows a limb and then its children until depth reaches the species' levels, where leaves take
// their place. The count multiplies at each level: 3 branches over 5 levels, started three times
// at depth 1, make 3 + 9 + 27 + 81 + 243 = 363 limbs. Calling it with depth equal to levels yields
// a single leafy limb.
void grow_branch(TreeContext& t, std::array<float, 2> start, float angle, float length, float radius, uint32_t depth) {
  const TreeSpecies& sp = *t.species;
  const LimbEnd end =
      grow_limb(t, start, angle, length, radius, 0.62f * radius, static_cast<float>(depth) / std::max(sp.levels, 1u));
  if (depth < sp.levels) {
    const uint32_t n = sp.branches;
    const float spread = sp.spread * kPi / 180;
    for (uint32_t i = 0; i < n; ++i) {
      const float a = t.rng.next_unit(), b = t.rng.next_unit(), c = t.rng.next_unit();
      // Spaces the children evenly from -1 to 1, so three get -1, 0 and 1. A lone child goes
      // straight on, which also avoids dividing by zero.
      const float s = n == 1 ? 0.0f : 2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1.0f;
      // A child is 0.8 to 1.1 times length_ratio as long as its parent: at ratio 0.72 a limb of
      // 100 has children of 57.6 to 79.2. Its radius is 0.75 to 0.95 of the parent's end radius,
      // so thickness always shrinks with depth.
      grow_branch(t, end.point, end.angle + s * spread + (2 * a - 1) * spread * 0.35f,
                  (0.8f + 0.3f * b) * sp.length_ratio * length, (0.75f + 0.19999999f * c) * 0.62f * radius, depth + 1);
    }
  } else if (sp.leaf_shape != 0) {
    // Up to 9 leaves within half a limb length of the tip. The distance is drawn evenly rather
    // than the area, so they crowd towards the tip.
    const int leaves = static_cast<int>(std::round(amount(t) * 9));
    for (int k = 0; k < leaves; ++k) {
      const float d = t.rng.next_unit(), e = t.rng.next_unit();
      add_leaf(t,
               {end.point[0] + std::cos(2 * kPi * e) * d * 0.5f * length,
                end.point[1] + std::sin(2 * kPi * e) * d * 0.5f * length},
               end.angle);
    }
  }
}

// Appends one leaf, or a fan of needles, with its sort key, and now and then a fruit. Size, angle
// and shade are drawn before the shape is looked at, so even a leafless species uses up those
// random numbers.
void add_leaf(TreeContext& t, std::array<float, 2> p, float angle) {
  const TreeSpecies& sp = *t.species;
  const float h = (0.7f + 0.50000006f * t.rng.next_unit()) * t.leaf_base;
  angle += (2 * t.rng.next_unit() - 1) * 1.2f;
  const float shade = shade_at(t, p);
  if (sp.leaf_shape == 0) return;
  if (sp.leaf_shape == 3) {
    // Seven needles fan out over 2.4 radians centred on the heading: j = 0 sits at -1.2, j = 3 at
    // 0 and j = 6 at +1.2, each with a small wobble. Every needle has its own brightness as key,
    // so the sort may interleave needles of different fans.
    for (int j = 0; j < 7; ++j) {
      const float u1 = t.rng.next_unit(), u2 = t.rng.next_unit(), u3 = t.rng.next_unit();
      const float a = (static_cast<float>(j) / 6 - 0.5f) * 2.4f + angle + (2 * u1 - 1) * 0.15f;
      const float len = (1.1f + 0.6f * u2) * h;
      const float m = shade + (2 * u3 - 1) * 0.1f;
      RenderPrimitive needle = RenderPrimitive::segment(std::max(0.1f * h, 0.45f), std::max(0.05f * h, 0.3f), p[0], p[1],
                                                        p[0] + std::cos(a) * len, p[1] + std::sin(a) * len);
      t.leaves.push_back({m, graded(needle, scaled(t.leaf, 0.85f * m), scaled(t.leaf, 1.1f * m))});
    }
    return;
  }
  struct Shape {
    float rx, ry, centre, rim;
  };
  Shape s{};
  switch (sp.leaf_shape) {
    case 1: s = {h, 0.85f * h, 1.1f * shade, 0.8f}; break;
    case 2: s = {1.2f * h, 0.55f * h, 1.1f * shade, 0.8f}; break;
    case 4: s = {0.9f * h, 1.1f * h, 1.1f * shade, 0.75f}; break;
    case 5: s = {0.75f * h, 0.75f * h, 1.08f * shade, 0.85f}; break;
    case 6: s = {1.6f * h, 0.28f * h, 1.1f * shade, 0.8f}; break;
    default: s = {1.6f * h, 0.3f * h, shade, 0.8f}; break;
  }
  // Shape 5 has equal radii, so turning it would change nothing and its angle is left at 0.
  RenderPrimitive e = RenderPrimitive::ellipse(s.rx, s.ry, sp.leaf_shape == 5 ? 0.0f : angle, p[0], p[1]);
  // Brighter leaves get larger keys and come later in the list; the small random part mixes leaves
  // of similar shade.
  const float key = shade + 0.05f * t.rng.next_unit();
  t.leaves.push_back({key, graded(e, scaled(t.leaf, s.centre), scaled(t.leaf, s.rim * shade))});
  if (sp.has_fruit) {
    const float u = t.rng.next_unit();
    if (u < 0.12f) {
      const float ux = t.rng.next_unit(), uy = t.rng.next_unit();
      const float r = std::max(0.45f * h, 1.0f);
      RenderPrimitive fruit = RenderPrimitive::ellipse(r, r, 0, p[0] + h * (2 * ux - 1), p[1] + h * (2 * uy - 1));
      // Adding 1 puts fruit behind every leaf in the sorted list: a leaf's key reaches at most
      // 1.22 + 0.05 = 1.27, while a fruit's starts at 0.34 + 1 = 1.34.
      t.leaves.push_back({shade + 1, graded(fruit, scaled(sp.fruit, 1.15f * shade), scaled(sp.fruit, 0.75f * shade))});
    }
  }
}

// Foot, height and radii are derived from the canvas size, so the tree scales with it, and the
// same parameters on the same canvas repeat the same tree. The context has to be complete before
// the switch, because the helpers read species, colours, light and leaf_base from it.
std::vector<RenderPrimitive> generate_tree(const TreeParams& params, const geom::Rect& canvas) {
  TreeContext t;
  t.params = params;
  const uint32_t type = params.base_tree_type;
  // Type numbers start at 1. Type 0 also takes the first row, and numbers above 34 take the last.
  t.species = &tree_species()[type == 0 ? 0 : std::min<uint32_t>(type, 34) - 1];
  const TreeSpecies& sp = *t.species;
  const float W = static_cast<float>(std::max<int64_t>(canvas.width(), 0));
  const float H = static_cast<float>(std::max<int64_t>(canvas.height(), 0));
  // std::clamp lets NaN through, so values that are not finite are replaced by a default before
  // clamping.
  const auto finite_or = [](float v, float d) { return std::isfinite(v) ? v : d; };
  const float tree_h = std::clamp(finite_or(params.size, 0.8f), 0.05f, 2.0f) * H;
  const std::array<float, 2> foot{finite_or(params.x, 0.5f) * W + static_cast<float>(canvas.x0),
                                  finite_or(params.y, 0.95f) * H + static_cast<float>(canvas.y0)};
  // Headings towards the light with y running down: entries 0 and 1 are left, then upper left, up,
  // upper right and right. Numbers above 5 act as 5.
  static constexpr std::array<float, 6> kLight{kPi, kPi, 5 * kPi / 4, 3 * kPi / 2, 7 * kPi / 4, 0};
  const float la = kLight[std::min<uint32_t>(params.light_direction, 5)];
  t.light = {std::cos(la), std::sin(la)};
  // Shading is measured from a point 65 percent of the way up, so leaves on the lit side of it
  // come out brighter and those opposite darker.
  t.light_origin = {foot[0], foot[1] - 0.65f * tree_h};
  t.leaf = params.default_leaves ? sp.leaf
                                 : std::array<float, 3>{params.leaves_color[0], params.leaves_color[1], params.leaves_color[2]};
  t.bark = params.custom_branch_color
               ? std::array<float, 3>{params.branches_color[0], params.branches_color[1], params.branches_color[2]}
               : sp.bark;
  const float thick = std::clamp(finite_or(params.branches_thickness, 100), 50.0f, 200.0f) / 100;
  const float height_factor = std::clamp(finite_or(params.branches_height, 100), 50.0f, 300.0f) / 100;
  const float leaves_size = std::clamp(finite_or(params.leaves_size, 100), 0.0f, 200.0f);
  // A tree 800 high at leaf size 100 gets 9.6. The floor of 0.6 holds even at leaf size 0, so
  // leaves shrink but do not vanish.
  t.leaf_base = std::max(0.012f * tree_h * leaves_size / 100, 0.6f);
  // The radius at the foot, from which the other wood is scaled: 0.035 * 800 = 28 at normal
  // thickness.
  const float U = std::max(sp.trunk_thickness * tree_h * thick, 0.8f);
  // The seed fills the upper half and the type is mixed in as given, before any limiting. Types 0
  // and 1 therefore share a species but grow differently.
  t.rng.state = ((uint64_t{params.seed} << 32) ^ 0x2545F4914F6CDD1Dull) ^
                (uint64_t{type} * 0x9E3779B97F4A7C15ull + 0x9BE73CEF60A3EE86ull);
  const float spread = sp.spread * kPi / 180;
  switch (sp.structure) {
    case B::Broadleaf: {
      // The trunk takes its share of the height but stops at 92 percent, which leaves room for a
      // crown even with a large height factor.
      const float trunk = std::max(std::min(sp.trunk_fraction * tree_h * height_factor, 0.92f * tree_h), 1.0f);
      const LimbEnd top = grow_limb(t, foot, -kPi / 2, trunk, U, 0.75f * U, 0);
      float sum = 0, pow_r = 1;
      for (uint32_t k = 0; k < sp.levels; ++k, pow_r *= sp.length_ratio) sum += pow_r;
      // Chained limbs shrink by length_ratio, so their total is the first length times this sum.
      // Dividing the height above the trunk by it makes the crown end near the intended top: 5
      // levels at 0.72 sum to 2.88, and (800 - 280) / 2.88 * 1.05 gives about 190. The lower bound
      // of 8 percent keeps some crown above a very tall trunk.
      const float dj = std::max(tree_h - trunk, 0.08f * tree_h) / std::max(sum, 0.5f) * 1.05f;
      // At least two main limbs, since the fan below divides by n - 1.
      const uint32_t n = std::max(sp.branches, 2u);
      for (uint32_t l = 0; l < n; ++l) {
        const float u1 = t.rng.next_unit(), u2 = t.rng.next_unit();
        const float a = top.angle + (2.0f * static_cast<float>(l) / static_cast<float>(n - 1) - 1) * 0.8f * spread +
                        (2 * u1 - 1) * 0.15f;
        grow_branch(t, top.point, a, (0.85f + 0.2f * u2) * dj, 0.7f * U, 1);
      }
      break;
    }
    case B::Conifer: {
      // The trunk runs the full height and is grown first, because the tiers are placed on the
      // line between its foot and its actual end.
      const LimbEnd top = grow_limb(t, foot, -kPi / 2, tree_h, U, 0.1f * U, 0);
      const float bare = std::min(sp.trunk_fraction * tree_h * height_factor, 0.8f * tree_h);
      // The number of tiers follows the square root of the height: 300 gives 14 and 1200 gives 28,
      // held between 8 and 35.
      const int n = static_cast<int>(std::clamp(std::sqrt(tree_h / 300), 0.6f, 2.5f) * 14);
      for (int k = 0; k < n; ++k) {
        const float y = (foot[1] - bare) - (tree_h - bare) * static_cast<float>(k) / static_cast<float>(n);
        const float dy = top.point[1] - foot[1];
        // Jitter makes the trunk lean, so x is interpolated at the tier's height. The check covers
        // a trunk whose ends are level, where the division would fail.
        const float f = std::fabs(dy) > 1e-6f ? (y - foot[1]) / dy : 0.0f;
        const float x = foot[0] + (top.point[0] - foot[0]) * f;
        const float a = 1 - static_cast<float>(k) / static_cast<float>(n);
        // Limbs shorten towards the top as a falls from 1, and the constant part keeps the
        // uppermost ones from disappearing.
        const float len = std::pow(a, 0.9f) * 0.42f * (tree_h - bare) + 0.03f * tree_h;
        const float radius = std::max(0.35f * U * a, 0.6f);
        for (const float side : {-1.0f, 1.0f}) {
          const float angle = side * spread - kPi / 2 + (2 * t.rng.next_unit() - 1) * 0.1f;
          // Passing sp.levels as the depth makes each of these one limb with leaves and no further
          // branching. The second is a twig of 40 percent of the length, turned further outwards.
          grow_branch(t, {x, y}, angle, len, radius, sp.levels);
          grow_branch(t, {x + std::cos(angle + 0.5f * side) * len / 2, y + std::sin(angle + 0.5f * side) * len / 2},
                      angle + 0.6f * side, 0.4f * len, std::max(0.15f * U, 0.5f), sp.levels);
        }
      }
      break;
    }
    case B::Palm: {
      const float th = std::max(std::min(height_factor, 1.15f) * sp.trunk_fraction * tree_h, 1.0f);
      const float bend = (2 * t.rng.next_unit() - 1) * sp.jitter;
      std::array<float, 2> p = foot;
      for (int a = 0; a < 12; ++a) {
        // The bend grows with each of the 12 segments, so the trunk curves gradually instead of
        // leaning from the foot.
        const float angle = bend * static_cast<float>(a) / 12 - kPi / 2;
        const float r = (1 - 0.35f * static_cast<float>(a) / 12) * U;
        const std::array<float, 2> q{p[0] + std::cos(angle) * th / 12, p[1] + std::sin(angle) * th / 12};
        const std::array<float, 3> c = scaled(t.bark, a % 2 == 0 ? 1.0f : 0.85f);
        t.wood.push_back(graded(RenderPrimitive::segment(r, 0.97f * r, p[0], p[1], q[0], q[1]), c, c));
        p = q;
      }
      // The square root softens the leaf size setting: 25 gives half the normal frond length, not
      // a quarter.
      const float frond = std::sqrt(std::clamp(finite_or(params.leaves_size, 100), 10.0f, 200.0f) / 100) * 0.38f * tree_h;
      // Leaflets on each side per step: an amount of 100 gives 3, and 10 rounds to 0, which leaves
      // bare ribs.
      const int m = static_cast<int>(std::round(3 * std::clamp(finite_or(params.leaves_amount, 50), 10.0f, 100.0f) / 100));
      for (uint32_t i = 0; i < sp.branches; ++i) {
        // Spreads the fronds over 1.7 pi, about 306 degrees, around the upward direction, leaving
        // a gap below where the trunk is.
        float angle = (2 * t.rng.next_unit() - 1) * 0.2f +
                      (static_cast<float>(i) / static_cast<float>(sp.branches) - 0.5f) * 1.7f * kPi - kPi / 2;
        std::array<float, 2> at = p;
        for (int step = 0; step < 10; ++step) {
          // Each step closes 6 percent of the angle left to straight down, so fronds arch over
          // under their own heading.
          angle += 0.06f * wrap_angle(kPi / 2 - angle);
          const std::array<float, 2> q{at[0] + std::cos(angle) * frond / 10, at[1] + std::sin(angle) * frond / 10};
          const float E = shade_at(t, q);
          const std::array<float, 3> rib = scaled(t.leaf, 0.8f * E);
          // The key is 0.1 below that of the leaflets of the same step, so the rib is listed
          // before them.
          t.leaves.push_back(
              {E - 0.1f, graded(RenderPrimitive::segment(std::max(0.15f * U, 0.6f), std::max(0.1f * U, 0.4f), at[0], at[1],
                                                         q[0], q[1]),
                                rib, rib)});
          const float X = (1 - 0.07f * static_cast<float>(step)) * 0.22f * frond;
          for (int b = 0; b < m; ++b) {
            const float f = static_cast<float>(b) / static_cast<float>(m);
            const std::array<float, 2> base{at[0] + (q[0] - at[0]) * f, at[1] + (q[1] - at[1]) * f};
            for (const float side : {-1.0f, 1.0f}) {
              // Leaflets leave the rib 1.1 radians to either side, and their tips sag by a quarter
              // of their length.
              const std::array<float, 2> tip{base[0] + std::cos(angle + 1.1f * side) * X,
                                             base[1] + std::sin(angle + 1.1f * side) * X + 0.25f * X};
              t.leaves.push_back({E, graded(RenderPrimitive::segment(std::max(0.08f * X, 0.5f), 0.3f, base[0], base[1],
                                                                     tip[0], tip[1]),
                                            scaled(t.leaf, E), scaled(t.leaf, 0.9f * E))});
            }
          }
          at = q;
        }
      }
      if (sp.has_fruit)
        for (int k = 0; k < 4; ++k) {
          const float u1 = t.rng.next_unit(), u2 = t.rng.next_unit();
          const std::array<float, 3> c = scaled(sp.fruit, 1);
          // The key 2 is above any leaf key here, at most 1.22, so the fruit ends up last. It
          // hangs within 2 * U below the crown.
          t.leaves.push_back({2.0f, graded(RenderPrimitive::ellipse(1.1f * U, 1.1f * U, 0, p[0] + (2 * u1 - 1) * 2 * U,
                                                                    p[1] + u2 * 2 * U),
                                           c, c)});
        }
      break;
    }
    case B::Bamboo: {
      const uint32_t n = sp.branches;
      const float half = (static_cast<float>(n) - 1) / 2;
      const int m = static_cast<int>(std::round(amount(t) * 4));
      for (uint32_t c = 0; c < n; ++c) {
        const float u1 = t.rng.next_unit(), u2 = t.rng.next_unit(), u3 = t.rng.next_unit();
        // Centres the stalks on the foot, 5 * U apart: with five of them the offsets run from -10
        // * U to 10 * U, each shifted by up to U.
        const float x = foot[0] + (static_cast<float>(c) - half) * 5 * U + (2 * u1 - 1) * U;
        const float height = (0.7f + 0.3f * u2) * tree_h;
        const float angle = spread * (2 * u3 - 1) * 0.5f - kPi / 2;
        std::array<float, 2> p{x, foot[1]};
        for (int l = 0; l < 8; ++l) {
          const std::array<float, 2> q{p[0] + std::cos(angle) * height / 8, p[1] + std::sin(angle) * height / 8};
          t.wood.push_back(graded(RenderPrimitive::segment(U, U, p[0], p[1], q[0], q[1]), scaled(t.bark, 1), scaled(t.bark, 0.85f)));
          const std::array<float, 3> ring = scaled(t.bark, 0.7f);
          // A short bar across the joint, reaching 1.1 * U to each side and so slightly wider than
          // the stalk, marks the node.
          t.wood.push_back(graded(RenderPrimitive::segment(0.25f * U, 0.25f * U, q[0] - 1.1f * U, q[1], q[0] + 1.1f * U, q[1]),
                                  ring, ring));
          // The two lowest segments stay bare; above them every joint gets m leaves, each thrown
          // to a random side.
          if (l >= 2)
            for (int k = 0; k < m; ++k) {
              const float s1 = t.rng.next_unit(), s2 = t.rng.next_unit();
              const float a = angle + (s1 < 0.5f ? -1.0f : 1.0f) * (0.6f + 0.8f * s2);
              add_leaf(t, {q[0] + std::cos(a) * 2.2f * t.leaf_base, q[1] + std::sin(a) * 2.2f * t.leaf_base}, a);
            }
          p = q;
        }
      }
      break;
    }
  }
  // Stability matters under flat shading, where many keys are equal: those leaves keep the order
  // in which they grew.
  std::stable_sort(t.leaves.begin(), t.leaves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RenderPrimitive> out = std::move(t.wood);
  out.reserve(out.size() + t.leaves.size());
  for (auto& leaf : t.leaves) out.push_back(leaf.second);
  return out;
}

}  // namespace qv::algo
