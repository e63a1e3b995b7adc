// Stamp Visible and Stamp Down: what the new or merged layer holds and where it lands, the refusals,
// the layers that were copied left alone, one undo step each, and the memory check on huge canvases.
#include "commands/layer/stamp_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "engine/history.hpp"
#include "vector/fill.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::stamp_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using doc::testing::layer_id;
using doc::testing::pixel_layer;
using nlohmann::json;

// Returns four floats with the alpha in slot 3. std::get throws when the layer's content is not a
// raster surface, so handing this a group or a fill layer ends the test at once. The default point
// (5, 5) lies inside the area the fixture's pixel layers cover.
std::array<float, 4> pixel_of(const doc::Layer& l, int32_t x = 5, int32_t y = 5) {
  std::array<float, 4> out{};
  raster::sample_pixel(std::get<raster::Surface>(l.content), x, y, out);
  return out;
}

// The fields a stamp could disturb in a layer it copied.
void expect_unchanged(const doc::Layer& after, const doc::Layer& before) {
  // EXPECT rather than ASSERT, so one run reports each field that differs. Callers must pass a
  // layer copied before the command ran, since the slot's document is replaced by the command.
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.visible, before.visible);
  EXPECT_EQ(after.opacity, before.opacity);
  EXPECT_TRUE(std::get<raster::Surface>(after.content) == std::get<raster::Surface>(before.content));
}

// There is no null check, so the name must exist in the document. The reference points into the
// slot's current document; copy the layer if it has to outlive the next command.
const doc::Layer& named(const Engine& e, const std::string& name) {
  return *doc::find_layer(doc_of(e), layer_id(doc_of(e), name));
}

// Children are given bottom first, the same order as a document's layers.
doc::Layer group_of(std::string name, std::vector<doc::Layer> children) {
  doc::GroupContent g;
  for (auto& c : children) g.children.push_back(std::move(c));
  return doc::new_layer(std::move(name), std::move(g));
}

// Bottom "Low" (0.2, opaque), "Hidden" (0.9, hidden), top "Top" (0.6 at 50 %); "Low" active.
Engine three_layers() {
  // The canvas is 512 wide while each layer covers only its left part, which leaves x = 300 empty
  // for the transparency check.
  doc::Document d = doc::new_document("T", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(pixel_layer("Low", 1, 0.2f));
  // The bright 0.9 makes a leak easy to see: counted in, it would turn the composite from 0.4 into
  // 0.6 * 0.5 + 0.9 * 0.5 = 0.75.
  doc::Layer hidden = pixel_layer("Hidden", 1, 0.9f);
  hidden.visible = false;
  d.layers.push_back(std::move(hidden));
  doc::Layer top = pixel_layer("Top", 1, 0.6f);
  top.opacity = 0.5f;
  d.layers.push_back(std::move(top));
  Engine e = engine_with(std::move(d));
  // With the bottom layer active, a stamp placed above the active layer lands at index 1. A stamp
  // wrongly placed on top of the whole stack would land at index 3 and be caught.
  slot_of(e).active_layer_id = layer_id(doc_of(e), "Low");
  return e;
}

TEST(StampCommandsTest, StampVisibleAddsTheCompositeAboveTheActiveLayer) {
  Engine e = three_layers();
  // A copy, not a reference, because the command puts a new document into the slot.
  const doc::Layer before_top = named(e, "Top");
  auto r = run(e, "layer.stampVisible");
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = doc_of(e);
  ASSERT_EQ(d.layers.size(), 4u);
  const doc::Layer& stamped = d.layers[1];
  EXPECT_EQ(result_value(r), (json{{"layer", stamped.id}}));
  EXPECT_EQ(stamped.name, "Layer 1");
  EXPECT_FLOAT_EQ(stamped.opacity, 1.0f);
  // 0.6 at half opacity over 0.2: 0.4, the hidden layer playing no part.
  const auto px = pixel_of(stamped);
  // The tolerance is one 8-bit step, as the document stores U8 samples.
  EXPECT_NEAR(px[0], 0.4f, 1.0f / 255);
  EXPECT_EQ(px[3], 1.0f);
  EXPECT_EQ(pixel_of(stamped, 300, 5)[3], 0.0f) << "no layer covers the second tile";
  expect_unchanged(named(e, "Top"), before_top);
  EXPECT_EQ(slot_of(e).active_layer_id, stamped.id);
  // The stamp also becomes the whole selection, so a following command acts on it alone.
  EXPECT_EQ(slot_of(e).selected_layers, std::vector<doc::LayerId>{stamped.id});
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
  EXPECT_EQ(slot_of(e).history.current_label, "Stamp Visible");
}

TEST(StampCommandsTest, StampVisibleLandsInsideTheActiveLayersGroup) {
  doc::Document d = doc::new_document("T", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(group_of("G", {pixel_layer("In", 1, 0.5f), pixel_layer("Above", 1, 0.5f)}));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = layer_id(doc_of(e), "In");
  ASSERT_TRUE(run(e, "layer.stampVisible"));
  // Taken after the command, since the group in the earlier document still has two children.
  const auto& children = doc_of(e).layers[0].group()->children;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0].name, "In");
  // The new layer is recognised by being active, so this test does not depend on its generated
  // name.
  EXPECT_EQ(children[1].id, *slot_of(e).active_layer_id);
  EXPECT_EQ(children[2].name, "Above");
}

TEST(StampCommandsTest, StampVisibleNeedsALayerShownThroughItsGroups) {
  // Two ways of having nothing to show: a visible group without children, and a layer that is
  // visible itself but sits in a hidden group. Testing only the layer's own flag would miss the
  // second.
  doc::Layer in_hidden_group = group_of("Hidden group", {pixel_layer("Inside")});
  in_hidden_group.visible = false;
  doc::Document d = doc::new_document("T", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(group_of("Empty", {}));
  d.layers.push_back(std::move(in_hidden_group));
  Engine e = engine_with(std::move(d));
  // Holding the shared pointer keeps the old document alive, so the later pointer comparison
  // proves that no new document was put in the slot, not merely that an equal one was.
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "layer.stampVisible");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "there are no visible layers to stamp");
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
}

TEST(StampCommandsTest, StampDownBakesBothLayersIntoTheLowerOne) {
  Engine e = three_layers();
  {
    // The slot holds a const document, so the setup edits a copy and swaps it in. That bypasses
    // the history and adds no undo step.
    doc::Document d = doc_of(e);
    doc::Layer& low = *doc::find_layer(d, layer_id(d, "Low"));
    low.opacity = 0.5f;
    low.visible = false;  // stamping onto a hidden layer is allowed and keeps it hidden
    // Unlike the pixels and all locks, which are refused in StampDownRefusals, the transparency
    // lock does not stop the stamp and stays set, even though the merge rewrites the layer's
    // alpha.
    low.locks.transparency = true;
    low.blend = color::BlendMode::Multiply;
    // Removing "Hidden" makes "Low" the direct neighbour below "Top", which is the layer Stamp
    // Down writes to.
    std::erase_if(d.layers, [](const doc::Layer& l) { return l.name == "Hidden"; });
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  }
  const doc::LayerId low = layer_id(doc_of(e), "Low"), top = layer_id(doc_of(e), "Top");
  const doc::Layer before_top = named(e, "Top");
  slot_of(e).active_layer_id = top;
  auto r = run(e, "layer.stampDown");
  ASSERT_TRUE(r) << r.error().text();
  // The result names the active layer that was stamped, not the lower one that received the
  // pixels.
  EXPECT_EQ(result_value(r), (json{{"layer", top}}));
  const doc::Layer& merged = doc_of(e).layers[0];
  EXPECT_EQ(merged.id, low);
  EXPECT_FALSE(merged.visible);
  EXPECT_TRUE(merged.locks.transparency);
  EXPECT_EQ(merged.blend, color::BlendMode::Multiply);
  // The old 50 % is now part of the pixels' alpha, so leaving the opacity at 0.5 would apply it
  // twice.
  EXPECT_FLOAT_EQ(merged.opacity, 1.0f);
  // 0.2 at 50 % under 0.6 at 50 %: alpha 0.75, colour (0.3 + 0.05) / 0.75, composited as Normal.
  const auto px = pixel_of(merged);
  EXPECT_NEAR(px[3], 0.75f, 1.0f / 255);
  // Two steps of tolerance here: the colour comes from a division by an alpha that is itself
  // rounded, which enlarges the error.
  EXPECT_NEAR(px[0], 0.35f / 0.75f, 2.0f / 255);
  expect_unchanged(doc_of(e).layers[1], before_top);
  EXPECT_EQ(slot_of(e).active_layer_id, top);
  EXPECT_EQ(slot_of(e).history.current_label, "Stamp Down");
}

TEST(StampCommandsTest, StampDownRefusals) {
  struct Case {
    const char* name;
    std::function<void(doc::Document&)> setup;  // "Top" is active, "Low" just below it
    const char* message;
  };
  const auto low = [](doc::Document& d) -> doc::Layer& { return *doc::find_layer(d, layer_id(d, "Low")); };
  const Case cases[] = {
      {"pixels lock", [&](doc::Document& d) { low(d).locks.pixels = true; }, "the layer below is locked"},
      {"all lock", [&](doc::Document& d) { low(d).locks.all = true; }, "the layer below is locked"},
      {"active hidden", [](doc::Document& d) { d.layers.back().visible = false; }, "the layer is hidden"},
      {"group below",
       [&](doc::Document& d) { low(d) = group_of("Low", {}); },
       "the layer below is not a pixel layer"},
      {"bottom of a group",
       [](doc::Document& d) {
         // Copied before pop_back, which destroys the element that back() refers to.
         doc::Layer top = d.layers.back();
         d.layers.pop_back();
         d.layers.push_back(group_of("G", {std::move(top)}));
       },
       "there is no layer below to stamp into"},
  };
  for (const Case& c : cases) {
    doc::Document d = doc::new_document("T", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(pixel_layer("Low"));
    d.layers.push_back(pixel_layer("Top"));
    c.setup(d);
    // Looked up after the setup, which may have moved "Top" into a group, and before the document
    // is moved into the engine.
    const doc::LayerId top = layer_id(d, "Top");
    Engine e = engine_with(std::move(d));
    slot_of(e).active_layer_id = top;
    const DocumentPtr before = slot_of(e).document;
    auto r = run(e, "layer.stampDown");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_EQ(slot_of(e).document, before) << c.name;
    EXPECT_TRUE(slot_of(e).history.undo.empty()) << c.name;
  }
}

TEST(StampCommandsTest, StampDownOfSeveralStampsTheOutermostVisibleOnes) {
  doc::Document d = doc::new_document("T", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(pixel_layer("Base", 1, 0.1f));
  d.layers.push_back(group_of("G", {pixel_layer("Child", 1, 0.7f)}));
  d.layers.push_back(pixel_layer("Other", 1, 0.3f));
  const doc::LayerId g = layer_id(d, "G"), child = layer_id(d, "Child");
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = child;
  // "Child" lies inside "G", so only "G" counts as a root; stamping both would composite the child
  // twice.
  slot_of(e).selected_layers = {g, child};
  auto r = run(e, "layer.stampDown");
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& after = doc_of(e);
  ASSERT_EQ(after.layers.size(), 4u);
  // Base is 0, "G" is 1, the stamp sits directly above the group at 2, and Other moves up to 3.
  const doc::Layer& stamped = after.layers[2];
  EXPECT_EQ(stamped.name, "G (merged)");
  EXPECT_EQ(result_value(r), (json{{"layer", stamped.id}}));
  EXPECT_NEAR(pixel_of(stamped)[0], 0.7f, 1.0f / 255) << "the group alone, without the layers around it";
  EXPECT_EQ(slot_of(e).selected_layers, std::vector<doc::LayerId>{stamped.id});
  EXPECT_EQ(slot_of(e).history.current_label, "Stamp Layers");

  // Both roots hidden.
  doc::Document h = doc_of(e);
  for (doc::Layer& l : h.layers) l.visible = false;
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(h));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  // Base and Other, two separate roots, so the call takes the path for several layers and not the
  // one for a single active layer.
  slot_of(e).selected_layers = {doc_of(e).layers[0].id, doc_of(e).layers[3].id};
  auto hidden = run(e, "layer.stampDown");
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().message, "the selected layers are all hidden");
}

TEST(StampCommandsTest, ParametersMustBeAnObject) {
  Engine e = three_layers();
  for (const json& p : {json::array(), json(3), json("x")}) {
    // Calls the command function directly. Each refusal leaves the engine usable, so one engine
    // serves all three values.
    auto r = stamp_visible(e, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams);
    EXPECT_NE(r.error().text().find("expected an object"), std::string::npos) << r.error().text();
  }
  // A default json is null, which counts as no parameters and is accepted.
  EXPECT_TRUE(stamp_visible(e, json()));
}

TEST(StampCommandsTest, AStampTooLargeForMemoryIsRefusedFirst) {
  // A gradient differs at every pixel: its composite over a 300000-pixel square cannot share tiles.
  doc::Document d = doc::new_document("Big", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8);
  // A fill layer stores only its stops, so the document itself stays small. The stamp would need
  // 9e10 pixels, about 360 GB at four bytes each, and must be refused before any of it is
  // allocated.
  vector::Fill::Gradient g;
  g.stops = {{0, vector::Color{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1}},
             {1, vector::Color{raster::ColorMode::Rgb, {1, 1, 1, 0}, 1}}};
  d.layers.push_back(doc::new_layer("Gradient", vector::Fill(g)));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "layer.stampVisible");
  ASSERT_FALSE(r);
  // Failed and not InvalidParams, because nothing is wrong with the parameters; the size of the
  // result is the obstacle.
  EXPECT_EQ(r.error().kind, CommandError::Kind::Failed);
  EXPECT_NE(r.error().message.find("of memory"), std::string::npos) << r.error().message;
  EXPECT_EQ(slot_of(e).document, before);
}

}  // namespace
}  // namespace qv::commands::stamp_commands_test
