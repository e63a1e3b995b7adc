// The Tree render filter: one procedural tree of 34 species grown as chains of tapered bark segments
// with leaves, needles, fronds or culms, shaded by a light direction, from one seeded random state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "algo/render_primitives.hpp"
#include "geom/geom.hpp"

namespace qv::algo {

struct TreeParams {
  uint32_t base_tree_type = 1;   // 1..34
  uint32_t light_direction = 3;  // 1 left .. 5 right
  float leaves_amount = 50, leaves_size = 100, branches_height = 100, branches_thickness = 100;
  bool default_leaves = true;
  std::array<float, 4> leaves_color{0.24f, 0.52f, 0.16f, 1};
  bool custom_branch_color = false;
  std::array<float, 4> branches_color{0.36f, 0.25f, 0.16f, 1};
  bool flat_shading = false;
  uint32_t seed = 0;
  float x = 0.5f, y = 0.95f, size = 0.8f;
};

enum class TreeStructure : uint8_t { Broadleaf, Conifer, Palm, Bamboo };

struct TreeSpecies {
  const char* name;
  TreeStructure structure;
  uint32_t levels, branches;
  float spread, length_ratio, trunk_fraction, droop, jitter, trunk_thickness;
  std::array<float, 3> leaf, bark;
  uint8_t leaf_shape;
  bool has_fruit;
  std::array<float, 3> fruit;
};

// The species table, by tree type 1..34 at index 0..33.
const std::array<TreeSpecies, 34>& tree_species();

// The 34 tree display names, by tree type index 0 ("Oak") .. 33 ("Cloud Pine").
std::span<const std::string_view> tree_type_names();

// The state the growth operations share during one tree.
struct TreeContext {
  std::vector<RenderPrimitive> wood;
  std::vector<std::pair<float, RenderPrimitive>> leaves;  // sort key, leaf
  const TreeSpecies* species = nullptr;
  TreeParams params;
  RenderRandom rng;
  std::array<float, 2> light{0, -1}, light_origin{};
  std::array<float, 3> bark{}, leaf{};
  float leaf_base = 1;
};

struct LimbEnd {
  std::array<float, 2> point;
  float angle;
};
LimbEnd grow_limb(TreeContext& t, std::array<float, 2> start, float angle, float length, float r0, float r1, float g);
void grow_branch(TreeContext& t, std::array<float, 2> start, float angle, float length, float radius, uint32_t depth);
void add_leaf(TreeContext& t, std::array<float, 2> p, float angle);

// The whole tree on `canvas` (the document rectangle): wood in growth order, then the leaves by
// ascending key (stable).
std::vector<RenderPrimitive> generate_tree(const TreeParams& params, const geom::Rect& canvas);

}  // namespace qv::algo
