// The layer-state rules the menus consult first: the Background layer's refusals, a document that is
// only its Background, Delete Hidden Layers, and the commands that need content the active layer lacks;
// then the same rules as `command_enabled` answers them for the active document slot.
#include "ui/menus/layer_rules.hpp"

#include <gtest/gtest.h>

#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "ui/menus/availability.hpp"

namespace qv::ui::layer_rules_test {
namespace {

using namespace engine::testing;

// Whether a rule greys the command's row.
bool blocks(const doc::Document& d, const doc::Layer* active, std::string_view id) {
  return !layer_state_block(d, active, id).empty();
}

doc::Layer background() {
  doc::Layer l = pixel_layer("Background");
  l.locks.transparency = l.locks.position = true;
  return l;
}

doc::Document only_background() {
  doc::Document d = document_with({});
  d.layers.push_back(background());
  return d;
}

doc::Layer with_kind(std::string name, doc::LayerContent content) { return doc::new_layer(std::move(name), std::move(content)); }

TEST(LayerStateRules, ADocumentThatIsOnlyItsBackgroundCannotMergeFlattenOrRasterizeAll) {
  doc::Document d = only_background();
  for (const char* id : {"layer.mergeLayers", "layer.mergeVisible", "layer.flattenImage", "layer.rasterize.allLayers"}) {
    EXPECT_TRUE(blocks(d, nullptr, id)) << id;
    EXPECT_TRUE(blocks(d, &d.layers[0], id)) << id;
  }
  // Any of the facts missing, or a second layer, and the rule no longer holds.
  const auto changed = [](auto edit) {
    doc::Document c = only_background();
    edit(c);
    return blocks(c, nullptr, "layer.mergeVisible");
  };
  EXPECT_FALSE(changed([](doc::Document& c) { c.layers.push_back(pixel_layer("Layer 1")); }));
  EXPECT_FALSE(changed([](doc::Document& c) { c.layers[0].name = "Backgrounds"; }));
  EXPECT_FALSE(changed([](doc::Document& c) { c.layers[0].locks.transparency = false; }));
  EXPECT_FALSE(changed([](doc::Document& c) { c.layers[0].content = doc::GroupContent{}; }));
  EXPECT_FALSE(blocks(d, nullptr, "layer.mergeDown")) << "no active layer: steps 1 and 2 only";
}

TEST(LayerStateRules, DeleteHiddenLayersNeedsAHiddenLayerAnywhereInTheTree) {
  doc::Document d = document_with({"a", "b"});
  doc::Layer group = with_kind("G", doc::GroupContent{});
  group.group()->children.push_back(pixel_layer("inner"));
  d.layers.push_back(std::move(group));
  EXPECT_TRUE(blocks(d, nullptr, "layer.delete.hiddenLayers"));
  d.layers.back().group()->children[0].visible = false;
  EXPECT_FALSE(blocks(d, nullptr, "layer.delete.hiddenLayers"));
}

TEST(LayerStateRules, TheBackgroundLayerRefusesMasksArrangementStylesAndTransformsWithoutASelection) {
  doc::Document d = only_background();
  d.layers.push_back(pixel_layer("Layer 1"));
  const doc::Layer& bg = d.layers[0];
  const doc::Layer& other = d.layers[1];
  for (const char* id : {"layer.layerMask.revealAll", "layer.vectorMask.revealAll", "layer.arrange.bringToFront",
                         "layer.matting.defringe", "layer.layerStyle.dropShadow", "layer.layerStyle.blendingOptions",
                         "layer.layerStyle.copyLayerStyle", "layer.mergeDown", "layer.lockLayers", "edit.puppetWarp",
                         "edit.perspectiveWarp", "edit.contentAwareScale", "layer.createClippingMask",
                         "layer.releaseClippingMask", "layer.maskAllObjects", "edit.freeTransform",
                         "edit.transform.rotate"}) {
    EXPECT_TRUE(blocks(d, &bg, id)) << id;
    EXPECT_FALSE(blocks(d, &other, id) && std::string_view(id) != "layer.layerStyle.copyLayerStyle")
        << id << " refused on an ordinary layer";
  }
  for (const char* id : {"layer.layerStyle.globalLight", "layer.layerStyle.hideAllEffects", "edit.transform.again",
                         "layer.newLayer", "layer.duplicateLayer", "edit.fill"})
    EXPECT_FALSE(blocks(d, &bg, id)) << id;
  // With a selection the transforms have something to act on; with an effect the style can be copied.
  d.selection = raster::new_surface(raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  EXPECT_FALSE(blocks(d, &d.layers[0], "edit.freeTransform"));
  EXPECT_FALSE(blocks(d, &d.layers[0], "edit.transform.scale"));
  d.layers[0].effects.items.push_back(doc::DropShadow{});
  EXPECT_FALSE(blocks(d, &d.layers[0], "layer.layerStyle.copyLayerStyle"));
  EXPECT_TRUE(blocks(d, &d.layers[0], "layer.layerStyle.dropShadow"));
}

TEST(LayerStateRules, CommandsWithNothingToActOnFollowTheLayersContent) {
  struct Case {
    doc::LayerKind kind;
    const char* id;
    bool blocked;
  };
  const auto layer_of = [](doc::LayerKind k) -> doc::Layer {
    switch (k) {
      case doc::LayerKind::Text: return with_kind("t", doc::TextContent{});
      case doc::LayerKind::Shape: return with_kind("s", vector::ShapeContent{});
      case doc::LayerKind::Fill: return with_kind("f", vector::Fill{});
      case doc::LayerKind::Group: return with_kind("g", doc::GroupContent{});
      case doc::LayerKind::Adjustment: return with_kind("a", doc::Adjustment{});
      case doc::LayerKind::Smart: return with_kind("o", doc::SmartObject{});
      case doc::LayerKind::Raster: break;
    }
    return pixel_layer("p");
  };
  using K = doc::LayerKind;
  const Case cases[] = {
      {K::Text, "layer.rasterize.type", false},       {K::Shape, "layer.rasterize.type", true},
      {K::Text, "layer.rasterize.shape", true},       {K::Shape, "layer.rasterize.shape", false},
      {K::Raster, "layer.rasterize.layer", true},     {K::Group, "layer.rasterize.layer", true},
      {K::Adjustment, "layer.rasterize.layer", true}, {K::Text, "layer.rasterize.layer", false},
      {K::Fill, "layer.rasterize.fillContent", false}, {K::Raster, "layer.rasterize.fillContent", true},
      {K::Smart, "layer.rasterize.smartObject", false}, {K::Text, "layer.rasterize.smartObject", true},
      {K::Raster, "layer.rasterize.vectorMask", true}, {K::Raster, "layer.layerStyle.clear", true},
      {K::Raster, "layer.layerStyle.copyLayerStyle", true}, {K::Shape, "layer.combineShapes.unite", false},
      {K::Raster, "layer.combineShapes.unite", true}, {K::Raster, "layer.rasterize.type.extra", false},
  };
  for (const Case& c : cases) {
    doc::Document d = document_with({"x"});
    d.layers.push_back(layer_of(c.kind));
    EXPECT_EQ(blocks(d, &d.layers.back(), c.id), c.blocked)
        << c.id << " on kind " << static_cast<int>(c.kind);
  }
  // A drop shadow or a vector mask gives a raster layer something to rasterize.
  doc::Document d = document_with({"x", "p"});
  EXPECT_TRUE(blocks(d, &d.layers[1], "layer.rasterize.layer"));
  d.layers[1].effects.items.push_back(doc::DropShadow{});
  EXPECT_FALSE(blocks(d, &d.layers[1], "layer.rasterize.layer"));
  EXPECT_FALSE(blocks(d, &d.layers[1], "layer.layerStyle.clear"));
  d.layers[1].effects.items.clear();
  d.layers[1].vector_mask = vector::VectorMask{};
  EXPECT_FALSE(blocks(d, &d.layers[1], "layer.rasterize.layer"));
  EXPECT_FALSE(blocks(d, &d.layers[1], "layer.rasterize.vectorMask"));
}

// The menus ask through `command_enabled`, with the slot's active layer found in the tree.
TEST(LayerStateRules, CommandEnabledAsksTheRulesForTheActiveLayerFirst) {
  engine::Engine e = engine_with(only_background());
  MenuState m;
  m.engine = &e;
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  EXPECT_FALSE(command_enabled(m, "layer.mergeVisible"));
  EXPECT_FALSE(command_enabled(m, "layer.arrange.bringToFront"));
  EXPECT_FALSE(command_enabled(m, "layer.layerMask.revealAll"));
  ASSERT_TRUE(run(e, "layer.new.layer"));
  EXPECT_EQ(command_enabled(m, "layer.mergeVisible"), engine::is_command_available(e, "layer.mergeVisible"));
  EXPECT_TRUE(command_enabled(m, "layer.mergeVisible")) << "a second layer enables Merge Visible";
  // The new layer is active now: the Background's refusals no longer apply.
  EXPECT_EQ(command_enabled(m, "layer.layerMask.revealAll"), engine::is_command_available(e, "layer.layerMask.revealAll"));
  // An active id that is no longer in the tree is no active layer.
  slot_of(e).active_layer_id = 987654321;
  EXPECT_EQ(command_enabled(m, "layer.rasterize.type"), engine::is_command_available(e, "layer.rasterize.type"));
}

// A greyed row says which rule refused it, in the rules' order; the menu bar's tooltip gives the same.
TEST(LayerStateRules, EachRefusalSaysItsRuleAndTheMenusGiveThatReason) {
  doc::Document d = only_background();
  d.layers.push_back(pixel_layer("Layer 1"));
  struct Case {
    size_t active;  // index of the active layer; 9 for none
    const char* id;
    std::string_view why;
  };
  const Case cases[] = {
      {9, "layer.delete.hiddenLayers", "no layer is hidden"},
      {0, "layer.layerMask.revealAll", "not available on the Background layer"},
      {1, "layer.mergeDown", ""},
      {1, "layer.rasterize.type", "the active layer has nothing this acts on"},
      {1, "layer.newLayer", ""},
  };
  for (const Case& c : cases) {
    const doc::Layer* active = c.active < d.layers.size() ? &d.layers[c.active] : nullptr;
    EXPECT_EQ(layer_state_block(d, active, c.id), c.why) << c.id;
    EXPECT_EQ(blocks(d, active, c.id), !c.why.empty()) << c.id;
  }
  EXPECT_EQ(layer_state_block(only_background(), nullptr, "layer.flattenImage"),
            "the document has only its Background layer");
  // The bottom layer of a group's list has nothing below it, whatever lies below the group.
  doc::Document g = document_with({"under"});
  doc::Layer group = with_kind("G", doc::GroupContent{});
  group.group()->children.push_back(pixel_layer("inner"));
  group.group()->children.push_back(pixel_layer("top"));
  g.layers.push_back(std::move(group));
  const auto& children = g.layers[1].group()->children;
  EXPECT_EQ(layer_state_block(g, &children[0], "layer.mergeDown"), "no layer below to merge into");
  EXPECT_EQ(layer_state_block(g, &children[1], "layer.mergeDown"), "");
  EXPECT_EQ(layer_state_block(g, &g.layers[0], "layer.mergeDown"), "no layer below to merge into");

  engine::Engine e = engine_with(std::move(g));
  slot_of(e).active_layer_id = doc_of(e).layers[1].group()->children[0].id;
  EXPECT_EQ(unavailable_reason(e, "layer.mergeDown"), "no layer below to merge into");
}

}  // namespace
}  // namespace qv::ui::layer_rules_test
