// Whole-canvas edits of a document of the largest size: the passes compute each distinct source tile
// once and keep the results shared, and what cannot be shared is refused before any work.
#include <gtest/gtest.h>

#include "edit/documents/new_document.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::largest_canvas_test {
namespace {

using namespace engine;
using testing::run;
using nlohmann::json;

size_t distinct_tiles(const Engine& e) {
  return make_tile_list(*e.slots[0].document).tiles.size();
}

std::array<float, 4> pixel(const Engine& e, int32_t x, int32_t y) {
  const doc::Document& d = *e.slots[0].document;
  std::array<float, 4> out{};
  raster::sample_pixel(std::get<raster::Surface>(d.layers.back().content), x, y, out);
  return out;
}

TEST(LargestCanvasTest, WholeCanvasEditsKeepTilesShared) {
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}}));
  // The background is one tile inside, one per edge shape.
  EXPECT_EQ(distinct_tiles(e), 4u);
  struct Step {
    const char* id;
    json params;
    std::array<float, 4> inside, corner;  // pixels (5, 5) and (299999, 299999) afterwards
  };
  const Step steps[] = {
      {"image.adjustments.invert", json::object(), {0, 0, 0, 1}, {0, 0, 0, 1}},
      {"edit.clear", json::object(), {1, 1, 1, 1}, {1, 1, 1, 1}},  // the background colour on a background layer
      {"image.adjustments.invert", json::object(), {0, 0, 0, 1}, {0, 0, 0, 1}},
      {"layer.flattenImage", json::object(), {0, 0, 0, 1}, {0, 0, 0, 1}},
  };
  for (const Step& s : steps) {
    auto r = run(e, s.id, s.params);
    ASSERT_TRUE(r) << s.id << ": " << r.error().text();
    EXPECT_LE(distinct_tiles(e), 4u) << s.id;
    EXPECT_EQ(pixel(e, 5, 5), s.inside) << s.id;
    EXPECT_EQ(pixel(e, 299999, 299999), s.corner) << s.id;
    EXPECT_EQ(pixel(e, 300000, 5)[3], 0.0f) << s.id << ": nothing outside the canvas";
  }
  EXPECT_EQ(e.slots[0].document->layers.size(), 1u);
}

TEST(LargestCanvasTest, WhatCannotBeSharedIsRefusedBeforeAnyWork) {
  // A gradient differs at every pixel, so its composite cannot share tiles: a million distinct tiles,
  // besides the strip of whole canvas rows that composites them.
  doc::Document d = edit::new_document_with_background("Big", 300000, 300000, raster::ColorMode::Rgb,
                                                       raster::SampleType::U8, {1, 1, 1, 1});
  vector::Fill::Gradient g;
  g.stops = {{0, vector::Color{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1}},
             {1, vector::Color{raster::ColorMode::Rgb, {1, 1, 1, 0}, 1}}};
  d.layers.push_back(doc::new_layer("Gradient", vector::Fill(g)));
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  const DocumentPtr before = e.slots[0].document;
  auto r = run(e, "layer.flattenImage");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CommandError::Kind::Failed);
  EXPECT_NE(r.error().message.find("the composite needs about 337.8 GB of memory"), std::string::npos)
      << r.error().message;
  EXPECT_EQ(e.slots[0].document, before);
  EXPECT_EQ(e.slots[0].history.undo.size(), 0u);
}

// A whole-canvas fill costs a few tiles: an opaque one shares one solid tile, and one whose result depends
// on what lies beneath (translucent, blended, or keeping the alpha of the background layer) computes each
// distinct tile of the canvas once, the edge tiles apart. One that paints each position its own pixels
// (from a history state) is refused with its estimate before any tile is made, and the document and its
// history stay as they were.
TEST(LargestCanvasTest, WholeCanvasFillIsEstimatedFirst) {
  // Inner tiles share one; only the cut tiles of the right and bottom edges have their own.
  constexpr size_t kFewTiles = 2u * 1172 + 1;
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}, {"background", "transparent"}}));
  auto black = run(e, "edit.fill", {{"contents", "black"}});
  ASSERT_TRUE(black) << black.error().text();
  EXPECT_LE(distinct_tiles(e), kFewTiles);
  EXPECT_EQ(pixel(e, 299999, 299999), (std::array<float, 4>{0, 0, 0, 1}));
  struct Shared {
    json params;
    std::array<float, 4> last;  // the last pixel afterwards
  };
  const Shared shared[] = {
      {{{"contents", "white"}, {"mode", "multiply"}}, {0, 0, 0, 1}},
      {{{"contents", "white"}, {"opacity", 50}}, {128.0f / 255, 128.0f / 255, 128.0f / 255, 1}},
  };
  for (const Shared& c : shared) {
    auto r = run(e, "edit.fill", c.params);
    ASSERT_TRUE(r) << c.params.dump() << ": " << r.error().text();
    EXPECT_LE(distinct_tiles(e), kFewTiles) << c.params.dump();
    EXPECT_EQ(pixel(e, 299999, 299999), c.last) << c.params.dump();
  }
  Engine bg = commands::new_full_engine();
  ASSERT_TRUE(run(bg, "file.new", {{"width", 300000}, {"height", 300000}}));
  for (Engine* en : {&e, &bg}) {
    const DocumentPtr before = en->slots[0].document;
    const size_t steps = en->slots[0].history.undo.size();
    auto r = run(*en, "edit.fill", {{"contents", "history"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CommandError::Kind::Failed);
    EXPECT_EQ(r.error().message.rfind("Fill needs about ", 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(" GB of memory, but only "), std::string::npos) << r.error().message;
    EXPECT_EQ(en->slots[0].document, before);
    EXPECT_EQ(en->slots[0].history.undo.size(), steps);
  }
  // The background layer keeps its alpha: its one shared tile is computed once.
  ASSERT_TRUE(run(bg, "edit.fill", {{"contents", "black"}}));
  EXPECT_LE(distinct_tiles(bg), kFewTiles);
  EXPECT_EQ(pixel(bg, 299999, 299999), (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace qv::commands::largest_canvas_test
