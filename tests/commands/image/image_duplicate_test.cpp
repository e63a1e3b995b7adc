// "image.duplicate": the copy's name, slot and fresh layer ids, the merged-only composite with its
// transparency, and the memory check before a canvas-sized composite.
#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::image_duplicate_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

TEST(ImageDuplicate, CopiesIntoANewActiveSlotWithFreshIds) {
  doc::Document d = document_with({"A", "B"});
  d.name = "Photo";
  Engine e = engine_with(std::move(d));
  // The id and the undo count are read before the command runs, because afterwards doc_of and
  // slot_of follow the active slot to the copy.
  const doc::LayerId a = doc_of(e).layers[0].id;
  const size_t steps = slot_of(e).history.undo.size();
  auto r = run(e, "image.duplicate");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), json({{"document", 1}, {"name", "Photo copy"}}));
  ASSERT_EQ(e.slots.size(), 2u);
  EXPECT_EQ(*e.active_document, 1u);
  const doc::Document& copy = doc_of(e);
  ASSERT_EQ(copy.layers.size(), 2u);
  EXPECT_NE(copy.layers[0].id, a);
  EXPECT_EQ(copy.layers[0].name, "A");
  EXPECT_NE(copy.id, e.slots[0].document->id);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  // The source keeps its own undo steps: duplicating is not recorded as an edit of it, and the
  // copy starts with none.
  EXPECT_EQ(e.slots[0].history.undo.size(), steps);
  // Names: an empty text is a name, a number is not.
  EXPECT_EQ(result_json(run(e, "image.duplicate", {{"name", ""}}))["name"], "");
  // Each duplicate becomes the source of the next. The number is ignored, so the default name is
  // built from the active document, whose name is now empty: "" + " copy".
  EXPECT_EQ(result_json(run(e, "image.duplicate", {{"name", 5}}))["name"], " copy");
  EXPECT_EQ(doc_of(e).layers.size(), 2u);
}

TEST(ImageDuplicate, MergedOnlyKeepsTransparency) {
  doc::Document d = doc::new_document("M", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(pixel_layer("Left"));  // one filled tile at (0, 0)
  Engine e = engine_with(std::move(d));
  auto r = run(e, "image.duplicate", {{"mergedOnly", true}});
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& copy = doc_of(e);
  ASSERT_EQ(copy.layers.size(), 1u);
  EXPECT_EQ(copy.layers[0].name, "Background");
  const auto& s = std::get<raster::Surface>(copy.layers[0].content);
  EXPECT_TRUE(s.format.alpha);
  // The tile covers 256 of the 512 columns. A composite laid over an opaque backdrop would report
  // content across the full width.
  EXPECT_EQ(raster::surface_content_bounds(s), (geom::Rect{0, 0, 256, 256}));
}

TEST(ImageDuplicate, MergedOnlyOfAHugeCanvasIsRefusedBeforeAllocating) {
  // The document has no layers, so it is cheap to create at this size, but a composite would cover
  // 300000 × 300000 = 9e10 pixels, 90 GB even at one byte each.
  Engine e = engine_with(doc::new_document("Huge", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8));
  const CommandResult r = run(e, "image.duplicate", {{"mergedOnly", true}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("Duplicating the merged image needs about"), std::string::npos) << r.error().text();
  // The refusal leaves no partly made slot behind.
  EXPECT_EQ(e.slots.size(), 1u);
}

}  // namespace
}  // namespace qv::commands::image_duplicate_test
