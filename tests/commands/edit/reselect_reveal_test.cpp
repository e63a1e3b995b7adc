// Reselect from the undo history and Reveal All growing the canvas, through the dispatcher.
#include "edit/selection/reselect_reveal.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::edit::reselect_reveal_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

// A 100 x 100 document whose one layer holds pixels over `r`.
Engine engine_with_pixels(const geom::Rect& r) {
  doc::Document d = doc::new_document("T", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer = doc::new_layer("A", raster::new_surface(rgba8()));
  // `r` may reach outside the 100 x 100 canvas; the surface keeps those pixels, which the Reveal
  // All tests depend on.
  EXPECT_TRUE(raster::fill_region(std::get<raster::Surface>(layer.content), r, std::vector<float>{1, 0, 0, 1}));
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

TEST(Reselect, RestoresTheLastSelectionOnce) {
  Engine e = engine_with_pixels({0, 0, 10, 10});
  ASSERT_TRUE(run(e, "select.rect", {{"x", 5}, {"y", 5}, {"width", 20}, {"height", 10}}));
  // A copy by value, taken before the deselect, to compare the restored selection with.
  const raster::Surface selected = *doc_of(e).selection;
  ASSERT_TRUE(run(e, "select.deselect"));
  const CommandResult r = run(e, "select.reselect");
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(std::get<json>(*r), (json{{"selected", true}}));
  EXPECT_EQ(*doc_of(e).selection, selected);
  EXPECT_EQ(slot_of(e).history.current_label, "Reselect");
  // The selection is active again after the first reselect, so the dispatcher turns the second one
  // down before it runs.
  EXPECT_EQ(error_text(run(e, "select.reselect")),
            "command `select.reselect` is not available right now: there is no selection to restore");
}

TEST(RevealAll, GrowsTheCanvasOverOutlyingPixels) {
  // The pixels lie inside the canvas, so the command succeeds, reports no change and adds no undo
  // step.
  Engine e = engine_with_pixels({10, 10, 20, 20});
  const size_t steps = slot_of(e).history.undo.size();
  EXPECT_EQ(std::get<json>(*run(e, "image.revealAll")), (json{{"changed", false}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);

  // The pixels start 10 left of the canvas, so it grows to 110 wide and the height stays 100.
  // Content shifts right by the same 10, taking -10..5 to 0..15.
  Engine wide = engine_with_pixels({-10, 40, 5, 50});
  EXPECT_EQ(std::get<json>(*run(wide, "image.revealAll")), (json{{"changed", true}}));
  EXPECT_EQ(doc_of(wide).width, 110u);
  EXPECT_EQ(doc_of(wide).height, 100u);
  EXPECT_EQ(raster::surface_content_bounds(std::get<raster::Surface>(doc_of(wide).layers.front().content)),
            (geom::Rect{0, 40, 15, 50}));
}

TEST(RevealAll, RefusesACanvasBeyondTheSideLimit) {
  Engine e = engine_with_pixels({0, 0, 1, 1});
  {
    // The slot holds a const document, so the change is made on a copy that then replaces it.
    doc::Document d = doc_of(e);
    auto& s = std::get<raster::Surface>(d.layers.front().content);
    // One pixel whose right edge is at 2000000001 asks for a canvas that wide, measured from 0.
    ASSERT_TRUE(raster::fill_region(s, {2000000000, 0, 2000000001, 1}, std::vector<float>{1, 0, 0, 1}));
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  }
  const DocumentPtr before = slot_of(e).document;
  EXPECT_EQ(error_text(run(e, "image.revealAll")),
            "Reveal All would make the canvas 2000000001 × 100 pixels, more than 300000 on a side");
  EXPECT_EQ(slot_of(e).document, before);
}

}  // namespace
}  // namespace qv::edit::reselect_reveal_test
