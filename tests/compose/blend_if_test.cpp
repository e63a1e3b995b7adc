// Blend If weights and mixing, and the excluded-channel weights.
#include "compose/blend_if.hpp"

#include <gtest/gtest.h>

#include "compose/composite.hpp"
#include "fixture.hpp"

namespace qv::compose::blend_if_test {
namespace {

doc::BlendIf grey_entry(doc::BlendRange this_layer, doc::BlendRange underlying) {
  doc::BlendIf bi;
  bi.ranges.push_back({this_layer, underlying});
  return bi;
}

TEST(BlendIfWeight, ThisLayerWhiteSplitCutsAboveValue) {
  const doc::BlendIf bi = grey_entry({{0, 0}, {128, 128}}, {});
  const color::Rgba dark{0.5f, 0.5f, 0.5f, 1};     // 127.5
  const color::Rgba bright{0.51f, 0.51f, 0.51f, 1};  // 130
  EXPECT_EQ(blend_if_weight(bi, raster::ColorMode::Rgb, &dark, nullptr), 1.0f);
  EXPECT_EQ(blend_if_weight(bi, raster::ColorMode::Rgb, &bright, nullptr), 0.0f);
  // A missing colour contributes 1.
  EXPECT_EQ(blend_if_weight(bi, raster::ColorMode::Rgb, nullptr, &bright), 1.0f);
}

TEST(BlendIfWeight, UnderlyingBlackSplitGivesHalfAtMidway) {
  const doc::BlendIf bi = grey_entry({}, {{50, 100}, {255, 255}});
  const color::Rgba under{75.0f / 255, 75.0f / 255, 75.0f / 255, 1};
  EXPECT_NEAR(blend_if_weight(bi, raster::ColorMode::Grayscale, nullptr, &under), 0.5f, 1e-4f);
  const color::Rgba r = blend_if_mix(under, {1, 1, 1, 1}, 0.5f);
  EXPECT_NEAR(r[0], 0.5f * (75.0f / 255) + 0.5f, 1e-5f);  // premultiplied mix of opaque pixels
  EXPECT_EQ(blend_if_mix({0, 0, 0, 0}, {1, 1, 1, 0}, 0.3f), (color::Rgba{0, 0, 0, 0}));
}

TEST(ChannelRestrictionWeights, PerMode) {
  doc::Layer l = test::solid_layer({}, {});
  EXPECT_EQ(channel_restriction_weights(l, raster::ColorMode::Rgb), std::nullopt);
  l.excluded_channels = 0b010;
  EXPECT_EQ(channel_restriction_weights(l, raster::ColorMode::Rgb), (std::array<float, 3>{1, 0, 1}));
  EXPECT_EQ(channel_restriction_weights(l, raster::ColorMode::Grayscale), std::nullopt);  // bit 1 means nothing there
  l.excluded_channels = 0b001;
  EXPECT_EQ(channel_restriction_weights(l, raster::ColorMode::Duotone), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(channel_restriction_weights(l, raster::ColorMode::Cmyk), std::nullopt);
  EXPECT_EQ(channel_restriction_weights(l, raster::ColorMode::Lab), std::nullopt);
}

TEST(BlendIfInWalk, NeutralListNeverActsAndCmykIgnoresRanges) {
  doc::Layer l = test::solid_layer({0, 0, 2, 1}, {1, 1, 1, 1});
  l.blend_if.ranges.push_back({});
  EXPECT_FALSE(layer_has_blend_if(l, raster::ColorMode::Rgb));
  l.blend_if = grey_entry({{0, 0}, {128, 128}}, {});
  EXPECT_TRUE(layer_has_blend_if(l, raster::ColorMode::Rgb));
  EXPECT_FALSE(layer_has_blend_if(l, raster::ColorMode::Cmyk));

  // In the walk: a white layer cut by "this layer above 128" vanishes over a grey backdrop.
  doc::Document d = test::make_doc(2, 1);
  d.layers.push_back(test::solid_layer({0, 0, 2, 1}, {0.2f, 0.2f, 0.2f, 1}, test::rgba(raster::SampleType::F32)));
  d.layers.push_back(l);
  const RgbaBuffer b = composite_region(d, {0, 0, 2, 1});
  EXPECT_FLOAT_EQ(b.px(0)[0], 0.2f);
  // Over a transparent backdrop the Underlying half has nothing to act on; This Layer still does.
  d.layers.erase(d.layers.begin());
  EXPECT_EQ(composite_region(d, {0, 0, 2, 1}).px(0)[3], 0.0f);
}

}  // namespace
}  // namespace qv::compose::blend_if_test
