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
  // A gradient differs at every pixel, so its composite cannot share tiles: a million distinct tiles.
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
  EXPECT_NE(r.error().message.find("the composite needs about 335.3 GB of memory"), std::string::npos)
      << r.error().message;
  EXPECT_EQ(e.slots[0].document, before);
  EXPECT_EQ(e.slots[0].history.undo.size(), 0u);
}

// A whole-canvas fill that can share one solid tile costs a few edge tiles; one that paints every tile
// (translucent, blended, from a history state, or keeping the alpha of the background layer) is refused with
// its estimate before any tile is made, and the document and its history stay as they were.
TEST(LargestCanvasTest, WholeCanvasFillIsEstimatedFirst) {
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}, {"background", "transparent"}}));
  auto black = run(e, "edit.fill", {{"contents", "black"}});
  ASSERT_TRUE(black) << black.error().text();
  // The inner tiles share one; only the cut tiles of the right and bottom edges have their own.
  EXPECT_LE(distinct_tiles(e), 2u * 1172 + 1);
  EXPECT_EQ(pixel(e, 299999, 299999), (std::array<float, 4>{0, 0, 0, 1}));
  const json refused[] = {
      {{"contents", "white"}, {"opacity", 50}},
      {{"contents", "white"}, {"mode", "multiply"}},
      {{"contents", "history"}},
  };
  Engine bg = commands::new_full_engine();
  ASSERT_TRUE(run(bg, "file.new", {{"width", 300000}, {"height", 300000}}));
  for (Engine* en : {&e, &bg}) {
    const DocumentPtr before = en->slots[0].document;
    const size_t steps = en->slots[0].history.undo.size();
    for (const json& p : refused) {
      auto r = run(*en, "edit.fill", p);
      ASSERT_FALSE(r) << p.dump();
      EXPECT_EQ(r.error().kind, CommandError::Kind::Failed);
      EXPECT_EQ(r.error().message.rfind("Fill needs about ", 0), 0u) << r.error().message;
      EXPECT_NE(r.error().message.find(" GB of memory, but only "), std::string::npos) << r.error().message;
      EXPECT_EQ(en->slots[0].document, before);
      EXPECT_EQ(en->slots[0].history.undo.size(), steps);
    }
  }
  // The background layer keeps its alpha, so even an opaque fill writes every tile.
  EXPECT_FALSE(run(bg, "edit.fill", {{"contents", "black"}}));
}

}  // namespace
}  // namespace qv::commands::largest_canvas_test
