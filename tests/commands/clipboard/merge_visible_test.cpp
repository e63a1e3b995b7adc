// Merge Visible: the visible top-level layers become one at the bottom one's place, hidden ones keep
// theirs, a merge over the Background stays opaque, and too few visible layers are refused.
#include <gtest/gtest.h>

#include "engine/history.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::merge_visible_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using doc::testing::pixel_layer;

std::array<float, 4> at(const doc::Layer& l, int32_t x, int32_t y) {
  std::array<float, 4> out{};
  raster::sample_pixel(std::get<raster::Surface>(l.content), x, y, out);
  return out;
}

doc::Layer hidden(doc::Layer l) {
  l.visible = false;
  return l;
}

// 512 x 256: the bottom layer covers the first tile only (x < 256), so the rest of the canvas is clear.
doc::Document stack(bool background) {
  doc::Document d = doc::new_document("T", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer base = pixel_layer(background ? "Background" : "Base", 1, 0.2f);
  base.locks.transparency = background;
  base.locks.position = background;
  d.layers.push_back(std::move(base));
  d.layers.push_back(hidden(pixel_layer("Between", 1, 0.9f)));
  doc::Layer top = pixel_layer("Top", 1, 0.6f);
  top.opacity = 0.5f;
  d.layers.push_back(std::move(top));
  d.layers.push_back(hidden(pixel_layer("Above", 1, 0.9f)));
  return d;
}

TEST(MergeVisibleTest, VisibleLayersMergeAtTheBottomOnesPlace) {
  for (bool background : {false, true}) {
    Engine e = engine_with(stack(background));
    const doc::LayerId between = doc_of(e).layers[1].id, above = doc_of(e).layers[3].id;
    auto r = run(e, "layer.mergeVisible");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(result_value(r).is_null());
    const doc::Document& d = doc_of(e);
    ASSERT_EQ(d.layers.size(), 3u);
    const doc::Layer& merged = d.layers[0];
    EXPECT_EQ(d.layers[1].id, between);
    EXPECT_EQ(d.layers[2].id, above);
    EXPECT_EQ(merged.name, background ? "Background" : "Base");
    EXPECT_EQ(merged.locks.transparency, background);
    EXPECT_EQ(merged.locks.position, background);
    EXPECT_EQ(slot_of(e).active_layer_id, merged.id);
    EXPECT_EQ(slot_of(e).history.current_label, "Merge Visible");
    EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
    // 0.6 at half opacity over 0.2 where both lie; beyond them the merge over the Background is white
    // and opaque, an ordinary base leaves it clear.
    EXPECT_NEAR(at(merged, 5, 5)[0], 0.4f, 1.0f / 255);
    const std::array<float, 4> clear = at(merged, 300, 5);
    if (background) {
      EXPECT_EQ(clear, (std::array<float, 4>{1, 1, 1, 1}));
    } else {
      EXPECT_EQ(clear[3], 0.0f);
    }
  }
}

TEST(MergeVisibleTest, NeedsTwoVisibleLayersOrAGroup) {
  doc::Document one = doc::new_document("T", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  one.layers.push_back(pixel_layer("Only"));
  for (int i = 0; i < 3; ++i) one.layers.push_back(hidden(pixel_layer("H" + std::to_string(i))));
  Engine e = engine_with(std::move(one));
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "layer.mergeVisible");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "there are not enough visible layers to merge");
  EXPECT_EQ(slot_of(e).document, before);

  doc::Document grouped = doc::new_document("T", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::GroupContent g;
  g.children.push_back(pixel_layer("A", 1, 0.3f));
  g.children.push_back(hidden(pixel_layer("B", 1, 0.8f)));
  grouped.layers.push_back(doc::new_layer("G", std::move(g)));
  Engine ge = engine_with(std::move(grouped));
  ASSERT_TRUE(run(ge, "layer.mergeVisible"));
  ASSERT_EQ(doc_of(ge).layers.size(), 1u);
  const doc::Layer& merged = doc_of(ge).layers[0];
  EXPECT_EQ(merged.name, "G");
  ASSERT_TRUE(std::holds_alternative<raster::Surface>(merged.content));
  EXPECT_NEAR(at(merged, 5, 5)[0], 0.3f, 1.0f / 255);
}

}  // namespace
}  // namespace qv::commands::merge_visible_test
