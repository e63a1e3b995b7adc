// Frame from Layers: grouping and masking to the content's rectangle as one undo step.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::frame_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// An empty rectangle skips the fill and leaves a layer without pixels, which the canvas fallback
// test relies on.
doc::Layer block(std::string name, geom::Rect rect) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  if (!rect.empty()) {
    const std::array<float, 4> blue{0, 0, 1, 1};
    EXPECT_TRUE(raster::fill_region(s, rect, blue));
  }
  return doc::new_layer(std::move(name), std::move(s));
}

// Both layers are selected and B is the active one. The ids are read back from the engine's
// document, after the layers have moved into it.
Engine two_layers(geom::Rect a, geom::Rect b) {
  doc::Document d = doc::new_document("F", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers = {block("A", a), block("B", b)};
  Engine e = engine_with(std::move(d));
  slot_of(e).selected_layers = {doc_of(e).layers[0].id, doc_of(e).layers[1].id};
  slot_of(e).active_layer_id = doc_of(e).layers[1].id;
  return e;
}

// Adding 0.5 before the cast rounds to the nearest byte. The layer must have a mask; nothing here
// checks for it.
uint8_t mask_at(const doc::Layer& l, int32_t x, int32_t y) {
  std::array<float, 1> v{};
  raster::sample_pixel(l.mask->surface, x, y, v);
  return static_cast<uint8_t>(v[0] * 255.0f + 0.5f);
}

// The frame is the union of both blocks: left min(10, 50) = 10, top min(20, 30) = 20, right
// max(60, 110) = 110, bottom max(70, 40) = 70. The command reports it as x, y, width, height, so
// {10, 20, 100, 50}, while the bounds of the mask are given by their edges.
TEST(FrameFromLayersTest, MasksTheGroupToItsContentAsOneStep) {
  Engine e = two_layers({10, 20, 60, 70}, {50, 30, 110, 40});
  const size_t steps = slot_of(e).history.undo.size();
  auto r = run(e, "layer.new.frameFromLayers", {{"name", "Frame"}});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(doc_of(e).layers.size(), 1u);
  const doc::Layer& group = doc_of(e).layers[0];
  EXPECT_EQ(result_json(r), (json{{"frame", {10, 20, 100, 50}}, {"layer", group.id}}));
  EXPECT_EQ(group.name, "Frame");
  ASSERT_TRUE(group.mask);
  EXPECT_TRUE(group.mask->enabled);
  EXPECT_EQ(raster::surface_content_bounds(group.mask->surface), (geom::Rect{10, 20, 110, 70}));
  EXPECT_EQ(mask_at(group, 10, 20), 255);
  // Right and bottom edges are exclusive: (109, 69) is the last pixel shown and x = 110 is already
  // hidden.
  EXPECT_EQ(mask_at(group, 109, 69), 255);
  EXPECT_EQ(mask_at(group, 110, 69), 0);
  EXPECT_EQ(mask_at(group, 9, 20), 0);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Frame from Layers");

  // One undo goes straight back to the ungrouped layers; redo brings the framed group back.
  ASSERT_TRUE(engine::undo(e));
  ASSERT_EQ(doc_of(e).layers.size(), 2u);
  EXPECT_EQ(doc_of(e).layers[0].name, "A");
  ASSERT_TRUE(engine::redo(e));
  ASSERT_EQ(doc_of(e).layers.size(), 1u);
  EXPECT_TRUE(doc_of(e).layers[0].mask);
  // A second redo must find nothing. If grouping and masking were separate steps, one would still
  // be waiting here.
  EXPECT_FALSE(engine::redo(e));
}

// Two empty layers have no union to frame, so the rectangle falls back to the whole 300 x 200
// canvas instead of an empty mask that would hide everything.
TEST(FrameFromLayersTest, LayersWithoutPixelsFrameTheCanvas) {
  Engine e = two_layers({}, {});
  auto r = run(e, "layer.new.frameFromLayers");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(result_json(r)["frame"], (json{0, 0, 300, 200}));
  EXPECT_EQ(raster::surface_content_bounds(doc_of(e).layers[0].mask->surface), (geom::Rect{0, 0, 300, 200}));
}

TEST(FrameFromLayersTest, Availability) {
  Engine none = commands::new_full_engine();
  EXPECT_EQ(command_unavailable_reason(none, "layer.new.frameFromLayers"), std::optional<std::string>("no document"));
  Engine e = two_layers({}, {});
  // Both the selection and the active layer are cleared, so that neither can serve as the layer to
  // frame.
  slot_of(e).selected_layers.clear();
  slot_of(e).active_layer_id.reset();
  EXPECT_EQ(command_unavailable_reason(e, "layer.new.frameFromLayers"), std::optional<std::string>("select a layer"));
}

}  // namespace
}  // namespace qv::commands::frame_commands_test
