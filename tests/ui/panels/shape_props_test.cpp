// A shape layer's Properties sections: the "shape.edit" an edit sends and the appearance the row shows
// for the layer's fill and stroke.
#include "ui/panels/properties/shape_props.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vector/live_shape.hpp"
#include "vector/paint_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui::shape_props_test {
namespace {

using nlohmann::json;

TEST(ShapeProps, AnEditIsSentWithTheLayerShownAndNothingWithoutOne) {
  EXPECT_EQ(shape_edit_params(7, json{{"fill", nullptr}}), (json{{"fill", nullptr}, {"layer", 7}}));
  EXPECT_EQ(shape_edit_params(7, json{{"sides", 6}, {"layer", 99}}), (json{{"sides", 6}, {"layer", 7}}))
      << "the layer shown replaces one in the edit";
  EXPECT_FALSE(shape_edit_params(std::nullopt, json{{"sides", 6}}));
  EXPECT_FALSE(shape_edit_params(7, std::nullopt));
}

TEST(ShapeProps, TheAppearanceRowShowsTheLayersSolidFillAndStroke) {
  vector::ShapeContent shape;
  shape.path = vector::rect_path(0, 0, 10, 10);
  shape.fill = vector::fill_from_json("#ff0000").value();
  vector::ShapeStroke stroke;
  stroke.width = 5;
  stroke.paint = *vector::fill_from_json("#00ff00").value();
  shape.stroke = stroke;
  ToolOptions o;
  appearance_from_shape(o, shape);
  EXPECT_TRUE(o.shape_fill);
  EXPECT_EQ(o.shape_fill_color, "#ff0000");
  EXPECT_EQ(o.stroke_width, 5);
  EXPECT_EQ(o.shape_stroke_color, "#00ff00");
  // No fill and no stroke: the box off and a width of 0.
  shape.fill.reset();
  shape.stroke.reset();
  appearance_from_shape(o, shape);
  EXPECT_FALSE(o.shape_fill);
  EXPECT_EQ(o.stroke_width, 0);
}

}  // namespace
}  // namespace qv::ui::shape_props_test
