/*
 * Checks how pixel lengths follow a change of scale, first in a filter's JSON parameters and then
 * in whole layers. Parameters are chosen by key and changed in place, with lower limits for
 * positive lengths. Layers are also changed in place, down through groups, covering strokes,
 * pattern fills, effects, mask feathers and the parameters of smart filters. Ratios and
 * percentages must come through unchanged.
 */
#include "doc/pixel_sizes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/param_spec.hpp"

namespace qv::doc::pixel_sizes_test {
namespace {

using nlohmann::json;

// At a factor of 0.25 a radius of 0.2 would become 0.05 and is held at 0.1, and a cell size of 3
// would become 0.75 and is held at 1. A distance of 8 is well above its floor and becomes 2.
TEST(PixelSizes, SpatialParametersScaleWithTheirFloors) {
  struct Case {
    json params;
    double factor;
    json expected;
  };
  const Case cases[] = {
      // Only the spatial keys, and only numbers; a text "size" (Ripple's) stays.
      {{{"radius", 10}, {"amount", 50}, {"size", "large"}},
       0.25,
       {{"radius", 2.5}, {"amount", 50}, {"size", "large"}}},
      // A positive length keeps a floor: 0.1, and 1 for a cell size.
      {{{"radius", 0.2}, {"cellSize", 3}, {"distance", 8}},
       0.25,
       {{"radius", 0.1}, {"cellSize", 1.0}, {"distance", 2.0}}},
      // Zero and shifts left or up are scaled as they stand.
      {{{"horizontal", -40}, {"vertical", 0}, {"blur", 0}},
       0.5,
       {{"horizontal", -20.0}, {"vertical", 0.0}, {"blur", 0.0}}},
      // Enlarging multiplies too; a result that overflows is null.
      {{{"maxRadius", 8}, {"height", std::numeric_limits<double>::max()}},
       2,
       {{"maxRadius", 16.0}, {"height", nullptr}}},
      {json::array({1, 2}), 0.5, json::array({1, 2})},
  };
  for (const Case& c : cases) {
    // The scaling works in place, so a copy is used and the original parameters remain for the
    // failure message.
    json p = c.params;
    scale_spatial_params(p, c.factor);
    EXPECT_EQ(p, c.expected) << c.params.dump();
  }
  // Keys must match exactly, including their case.
  EXPECT_TRUE(base::is_spatial_param("wavelengthMax"));
  EXPECT_FALSE(base::is_spatial_param("Radius"));
  EXPECT_FALSE(base::is_spatial_param("amount"));
}

// Each value is halved exactly once: a stroke width of 8 must end at 4, and a second pass on the
// way through the group would leave 2.
TEST(PixelSizes, LayersScaleEveryLengthOnceIncludingGroupChildren) {
  vector::ShapeContent shape;
  shape.stroke = vector::ShapeStroke{};
  shape.stroke->width = 8;
  shape.stroke->dashes = {2, 1};
  shape.fill = vector::Fill(vector::Fill::Pattern{"p", 1.0f, "id", 0, true, {}});
  // Only the presence of these bytes is checked, not what they hold.
  shape.psd_raw = std::make_shared<const std::vector<uint8_t>>(2, 0);
  // The layer gets a copy, because the unscaled shape is used again at the end.
  Layer shape_layer = new_layer("Shape", shape);
  DropShadow shadow;
  shadow.distance = 10;
  shadow.size = 8;
  shadow.spread = 20;
  shape_layer.effects.items.push_back(shadow);
  Bevel bevel;
  bevel.size = 6;
  bevel.texture = BevelTexture{};
  shape_layer.effects.items.push_back(bevel);
  shape_layer.mask = new_white_mask();
  shape_layer.mask->feather = 6;

  SmartObject smart;
  smart.smart_filters.push_back(
      {"filter.blur.gaussianBlur", base::JsonValue(json{{"radius", 8}}), {}, 1, true});
  Layer smart_layer = new_layer("Smart", std::move(smart));

  // The layers are placed inside a group and only the group is scaled, so the results below depend
  // on the recursion into children.
  GroupContent group;
  group.children.push_back(std::move(shape_layer));
  group.children.push_back(std::move(smart_layer));
  Layer top = new_layer("Group", std::move(group));

  scale_layer_pixel_sizes(top, 0.5f);
  const auto& children = top.group()->children;
  const auto& s = std::get<vector::ShapeContent>(children[0].content);
  EXPECT_EQ(s.stroke->width, 4.0f);
  EXPECT_EQ(s.stroke->dashes, (std::vector<float>{2, 1}));  // multiples of the width
  EXPECT_EQ(std::get<vector::Fill::Pattern>(s.fill->value).scale, 0.5f);
  // Scaling discards the kept file data, which would no longer agree with the new sizes.
  EXPECT_FALSE(s.psd_raw);
  const auto& fx = std::get<DropShadow>(children[0].effects.items[0]);
  EXPECT_EQ(fx.distance, 5.0f);
  EXPECT_EQ(fx.size, 4.0f);
  EXPECT_EQ(fx.spread, 20.0f);  // a percentage
  const auto& bv = std::get<Bevel>(children[0].effects.items[1]);
  EXPECT_EQ(bv.size, 3.0f);
  // The texture's scale starts at 1, so it ends at the factor itself.
  EXPECT_EQ(bv.texture->scale, 0.5f);
  EXPECT_EQ(children[0].mask->feather, 3.0f);
  // The smart filter's radius of 8 becomes 4 through its JSON parameters.
  EXPECT_EQ(std::get<SmartObject>(children[1].content).smart_filters[0].params.get(),
            (json{{"radius", 4.0}}));

  // A factor of 1 keeps even the kept file data.
  Layer same = new_layer("Shape", shape);
  // With nothing to change, the raw data still matches the shape and has to survive.
  scale_layer_pixel_sizes(same, 1.0f);
  EXPECT_TRUE(std::get<vector::ShapeContent>(same.content).psd_raw);
}

}  // namespace
}  // namespace qv::doc::pixel_sizes_test
