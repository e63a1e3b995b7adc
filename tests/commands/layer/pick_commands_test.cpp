// Layers under a document point: the hit test (alpha, visibility along the path, masks, fills) and the
// command's list and select forms.
#include "commands/layer/pick_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::pick_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using doc::testing::layer_id;
using doc::testing::rgba8;

// A layer whose pixels in `r` have alpha `a`.
doc::Layer patch(std::string name, geom::Rect r, float a = 1.0f) {
  raster::Surface s = raster::new_surface(rgba8());
  std::vector<float> px(static_cast<size_t>(r.area()) * 4, 1.0f);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = a;
  EXPECT_TRUE(raster::write_region(s, r, px));
  return doc::new_layer(std::move(name), std::move(s));
}

doc::Layer group_of(std::string name, std::vector<doc::Layer> children, bool visible = true) {
  doc::GroupContent g;
  g.children = std::move(children);
  doc::Layer l = doc::new_layer(std::move(name), std::move(g));
  l.visible = visible;
  return l;
}

// Bottom to top: Low (whole canvas), Faint (alpha 1/255 at 10..20), Clear (alpha 0 at 10..20), a hidden
// group holding Hidden, a visible group holding Inner (two deep), Masked (a mask black at 30..40).
doc::Document scene(bool masked_shown = true) {
  doc::Document d = doc::new_document("T", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.clear();
  d.layers.push_back(patch("Low", {0, 0, 100, 100}));
  d.layers.push_back(patch("Faint", {10, 10, 20, 20}, 1.0f / 255));
  d.layers.push_back(patch("Clear", {10, 10, 20, 20}, 0.0f));
  d.layers.push_back(group_of("Off", {patch("Hidden", {0, 0, 100, 100})}, false));
  d.layers.push_back(group_of("Outer", {group_of("Mid", {patch("Inner", {50, 50, 60, 60})})}));
  doc::Layer masked = patch("Masked", {0, 0, 100, 100});
  masked.visible = masked_shown;
  masked.mask = doc::new_white_mask();
  const std::vector<float> black(100, 0.0f);
  EXPECT_TRUE(raster::write_region(masked.mask->surface, {30, 30, 40, 40}, black));
  d.layers.push_back(std::move(masked));
  return d;
}

std::vector<std::string> names(const doc::Document& d, const std::vector<doc::LayerId>& ids) {
  std::vector<std::string> out;
  for (doc::LayerId id : ids) out.push_back(doc::find_layer(d, id)->name);
  return out;
}

TEST(LayerPick, HitsFollowAlphaVisibilityAndEnabledMasks) {
  doc::Document d = scene();
  using V = std::vector<std::string>;
  EXPECT_EQ(names(d, doc::layers_at_point(d, 15, 15)), (V{"Masked", "Faint", "Low"}));  // alpha 0 is no hit
  EXPECT_EQ(names(d, doc::layers_at_point(d, 55, 55)), (V{"Masked", "Inner", "Low"}));   // groups never hit
  EXPECT_EQ(names(d, doc::layers_at_point(d, 35, 35)), (V{"Low"}));                      // the mask hides Masked
  doc::find_layer(d, layer_id(d, "Masked"))->mask->enabled = false;
  EXPECT_EQ(names(d, doc::layers_at_point(d, 35, 35)), (V{"Masked", "Low"}));
  EXPECT_TRUE(doc::layers_at_point(d, 150, 150).empty());
  EXPECT_TRUE(doc::layers_at_point(d, INT32_MAX, 5).empty());
  // A fill covers every point, outside the canvas too.
  d.layers.push_back(doc::new_layer("Fill", vector::Fill{}));
  EXPECT_EQ(names(d, doc::layers_at_point(d, -500, 7)), (V{"Fill"}));
}

TEST(LayerPick, TheCommandListsOrSelectsTheTopmostHit) {
  Engine e = engine_with(scene());
  const auto id = [&](const char* n) { return layer_id(doc_of(e), n); };
  slot_of(e).active_layer_id = id("Faint");
  slot_of(e).selected_layers = {id("Faint")};
  const CommandResult listed = run(e, "layer.pickAt", {{"x", 55.9}, {"y", 55}, {"list", true}, {"select", true}});
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(result_value(listed)["layers"],
            (json{{{"layer", id("Masked")}, {"name", "Masked"}}, {{"layer", id("Inner")}, {"name", "Inner"}},
                  {{"layer", id("Low")}, {"name", "Low"}}}));
  EXPECT_EQ(slot_of(e).active_layer_id, id("Faint"));  // the list form never selects

  // 35.5 floors to 35, under the mask's black: Low is the topmost hit and becomes the selected layer.
  EXPECT_EQ(result_value(run(e, "layer.pickAt", {{"x", 35.5}, {"y", 35}})), (json{{"layer", id("Low")}}));
  EXPECT_EQ(slot_of(e).active_layer_id, id("Low"));
  EXPECT_EQ(result_value(run(e, "layer.pickAt", {{"x", 500}, {"y", 5}})), (json{{"layer", nullptr}}));
  // With Masked hidden Inner is on top; "group" climbs to the outermost group; "select": false selects
  // nothing.
  Engine h = engine_with(scene(false));
  const auto before = slot_of(h).active_layer_id;
  EXPECT_EQ(result_value(run(h, "layer.pickAt", {{"x", 55}, {"y", 55}, {"target", "group"}, {"select", false}})),
            (json{{"layer", layer_id(doc_of(h), "Outer")}}));
  EXPECT_EQ(slot_of(h).active_layer_id, before);

  EXPECT_EQ(run(e, "layer.pickAt", {{"y", 5}}).error().text(), "invalid parameters for `layer.pickAt`: missing `x`");
  EXPECT_EQ(run(e, "layer.pickAt", {{"x", 5}, {"y", "5"}}).error().text(),
            "invalid parameters for `layer.pickAt`: missing `y`");
  Engine none = new_full_engine();
  EXPECT_EQ(run(none, "layer.pickAt", {{"x", 1}, {"y", 1}}).error().text(),
            "command `layer.pickAt` is not available right now: no document");
}

TEST(LayerPick, AReplacePickInsideASelectionOfSeveralLayersKeepsIt) {
  Engine e = engine_with(scene());
  const auto id = [&](const char* n) { return layer_id(doc_of(e), n); };
  DocumentSlot& slot = slot_of(e);
  slot.selected_layers = {id("Low"), id("Faint"), id("Masked")};
  slot.active_layer_id = id("Faint");
  EXPECT_EQ(result_value(run(e, "layer.pickAt", {{"x", 5}, {"y", 5}})), (json{{"layer", id("Masked")}}));
  EXPECT_EQ(slot_of(e).selected_layers.size(), 3u);
  EXPECT_EQ(slot_of(e).active_layer_id, id("Faint"));
}

}  // namespace
}  // namespace qv::commands::pick_commands_test
