// "edit.clear": erasing selected pixels, painting a background layer, coverage, and its refusals.
#include "commands/edit/edit_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::edit_commands_test {
namespace {

using namespace engine;

using testing::run;

using nlohmann::json;

// A 300 × 300 document with one opaque grey layer over (-10, 0)-(300, 300), reaching past the left edge.
doc::Document grey_document(std::optional<raster::Surface> selection = std::nullopt) {
  doc::Document d = doc::new_document("C", 300, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  // Eight bits per sample, so the 0.5 written below is stored as 128 / 255, slightly above one
  // half.
  raster::Surface s = raster::new_surface(testing::rgba8());
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  (void)raster::fill_region(s, {-10, 0, 300, 300}, grey);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  d.selection = std::move(selection);
  return d;
}

// Reads the first layer of the first slot, so it only suits documents in which the layer under
// test is at index 0.
std::array<float, 4> px(const Engine& e, int32_t x, int32_t y) {
  std::array<float, 4> out{};
  raster::sample_pixel(std::get<raster::Surface>(e.slots[0].document->layers[0].content), x, y, out);
  return out;
}

// A selection is a surface with one grey channel and no alpha, whose value is the coverage: 1
// selects a pixel fully, 0.5 about half. Pixels outside `r` stay unselected.
raster::Surface selection_of(geom::Rect r, float value) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float v[1] = {value};
  (void)raster::fill_region(s, r, v);
  return s;
}

TEST(EditClearTest, WithoutSelectionErasesTheCanvasOnly) {
  Engine e = commands::new_full_engine();
  add_document(e, grey_document());
  auto r = run(e, "edit.clear");
  ASSERT_TRUE(r) << r.error().text();
  // A successful clear has no result value; what it did can only be seen in the document.
  EXPECT_TRUE(result_value(r).is_null());
  // The colour is zeroed along with the alpha, so an erased pixel keeps no hidden grey.
  EXPECT_EQ(px(e, 150, 150), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(e, 299, 299)[3], 0.0f);
  EXPECT_EQ(px(e, -5, 10)[3], 1.0f);  // outside the canvas: kept
  EXPECT_EQ(e.slots[0].history.current_label, "Clear");
  EXPECT_EQ(e.slots[0].active_layer_id, e.slots[0].document->layers[0].id);
}

TEST(EditClearTest, CoverageHalvesAlpha) {
  Engine e = commands::new_full_engine();
  add_document(e, grey_document(selection_of({10, 10, 20, 20}, 0.5f)));
  ASSERT_TRUE(run(e, "edit.clear"));
  // Coverage 0.5 is stored as 128 / 255, so alpha becomes about 1 - 0.502 = 0.498, within one
  // 8-bit step of one half. The colour stays at its old value and is not darkened.
  EXPECT_NEAR(px(e, 15, 15)[3], 0.5f, 1.0f / 255);
  EXPECT_NEAR(px(e, 15, 15)[0], 0.5f, 1.0f / 255);
  EXPECT_EQ(px(e, 25, 25)[3], 1.0f);
}

TEST(EditClearTest, BackgroundLayerRules) {
  // Only the bottom-most top-level layer can be the Background layer, which takes the background colour.
  struct Case {
    bool position_lock;
    bool bottom;
    std::array<float, 4> expected;
  };
  // In order: locked in position and at the bottom, which is painted opaque red; at the bottom but
  // not locked, which is erased; locked but with a layer beneath it, which is erased. The name is
  // the same in all three, so it does not decide the outcome alone.
  for (const Case c : {Case{true, true, {1, 0, 0, 1}}, Case{false, true, {0, 0, 0, 0}}, Case{true, false, {0, 0, 0, 0}}}) {
    doc::Document d = grey_document(selection_of({0, 0, 50, 50}, 1.0f));
    d.layers[0].name = "Background";
    // Set in every case, and the last two still expect alpha 0: this lock does not stop the clear
    // from erasing.
    d.layers[0].locks.transparency = true;
    d.layers[0].locks.position = c.position_lock;
    // The id is kept because the insert below can shift this layer to index 1, and the document is
    // then moved away.
    const doc::LayerId cleared = d.layers[0].id;
    if (!c.bottom) d.layers.insert(d.layers.begin(), doc::new_layer("Under", raster::new_surface(testing::rgba8())));
    Engine e = commands::new_full_engine();
    add_document(e, std::move(d));
    e.slots[0].active_layer_id = cleared;
    e.background_color = {1, 0, 0, 1};
    ASSERT_TRUE(run(e, "edit.clear"));
    // Finds the layer by id, since in the third case index 0 holds "Under".
    const auto at = [&](int32_t x, int32_t y) {
      std::array<float, 4> out{};
      raster::sample_pixel(std::get<raster::Surface>(doc::find_layer(*e.slots[0].document, cleared)->content), x, y, out);
      return out;
    };
    EXPECT_EQ(at(10, 10), c.expected) << c.position_lock << c.bottom;
    // 0.5 + 0.5 / 255 is 127.5 / 255 + 0.5 / 255 = 128 / 255, the 8-bit value nearest to the grey
    // that was painted.
    EXPECT_EQ(at(60, 60)[0], 0.5f + 0.5f / 255);  // outside the selection: the stored grey
  }
}

TEST(EditClearTest, Refusals) {
  doc::Document d = grey_document();
  doc::GroupContent g;
  d.layers.push_back(doc::new_layer("G", std::move(g)));
  d.layers.push_back(doc::new_layer("T", doc::TextContent{}));
  // The ids are read before the document is moved into the engine.
  const doc::LayerId group = d.layers[1].id, text = d.layers[2].id, pixels = d.layers[0].id;
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  // The `layer` parameter picks the target here, although the message speaks of the active layer.
  EXPECT_EQ(run_edit_clear(e, {{"layer", group}}).error().text(), "the active layer has no pixels");
  EXPECT_EQ(run_edit_clear(e, {{"layer", text}}).error().text(), "the active layer has no pixels");
  EXPECT_EQ(run_edit_clear(e, {{"layer", 987654}}).error().text(), "no such layer LayerId(987654)");
  ASSERT_TRUE(run(e, "layer.setProps", {{"layer", pixels}, {"locks", {{"pixels", true}}}}));
  // Read after the lock has been set, because that command is itself an edit. Only a change made
  // by the refused clear would then show.
  const uint64_t revision = e.slots[0].revision;
  EXPECT_EQ(run_edit_clear(e, {{"layer", pixels}}).error().text(),
            "Could not complete your request because the layer \"Layer 1\" is locked");
  EXPECT_EQ(e.slots[0].revision, revision);
  // An engine with no document open must give an error and not reach for a slot that does not
  // exist.
  Engine none = commands::new_full_engine();
  EXPECT_EQ(run_edit_clear(none, json::object()).error().text(), "no active layer");
}

}  // namespace
}  // namespace qv::commands::edit_commands_test
