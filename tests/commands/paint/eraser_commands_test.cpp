// "paint.magicEraser" and "paint.backgroundEraser": what they erase as one undo step, the Background
// layer converted, a transparency-locked layer painted (magic) or refused (background), the selection
// honoured, and the parameters and layers they refuse without a step.
#include "commands/paint/eraser_commands.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::eraser_commands_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::document_with;
using testing::layer_id;

// Layer "A": a red 20 x 10 block at (0, 0) on an opaque white canvas-sized field.
Engine engine_with_block(bool background = false) {
  // The full command set is needed because the tests run "edit.undo" through the dispatcher as
  // well as the erasers.
  Engine e = commands::new_full_engine();
  doc::Document d = document_with({"A"}, 0);
  doc::Layer& a = d.layers.front();
  auto& s = std::get<raster::Surface>(a.content);
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 512, 256}, std::vector<float>{1, 1, 1, 1}));
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 20, 10}, std::vector<float>{1, 0, 0, 1}));
  // The name and both locks together make this the Background layer for the erasers. With one lock
  // missing it is treated as an ordinary layer, as a later test shows.
  if (background) {
    a.name = "Background";
    a.locks.transparency = a.locks.position = true;
  }
  // Copied before the document is moved away, since `a` refers into it.
  const doc::LayerId id = a.id;
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = id;
  return e;
}

// The reference points into the slot's current document. Commands put a new document in the slot,
// so fetch the layer again after each one.
const doc::Layer& first_layer(const Engine& e) { return active_slot(e)->document->layers.front(); }

// Returns the raw floats of the first layer. Exact comparison works for the values used here,
// since 0 and 1 are stored without rounding.
std::array<float, 4> pixel(const Engine& e, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(std::get<raster::Surface>(first_layer(e).content), x, y, v);
  return v;
}

TEST(MagicEraser, ErasesTheClickedRegionAsOneStepAndConvertsTheBackground) {
  Engine e = engine_with_block(true);
  // Holding the pointer keeps the old document alive, so its identity can be compared after the
  // undo.
  const DocumentPtr before = active_slot(e)->document;
  CommandResult r = execute_command(e, "paint.magicEraser", {{"x", 5.7}, {"y", 3}, {"antiAlias", false}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // The damage is the bounding box of the red block, with the right and bottom edges exclusive:
  // pixel (19, 9) is the last one erased and (20, 9) the first left alone.
  EXPECT_EQ(result_value(r), (json{{"erased", true}, {"damage", {0, 0, 20, 10}}}));
  EXPECT_EQ(active_slot(e)->dirty_region, (geom::Rect{0, 0, 20, 10}));
  EXPECT_EQ(pixel(e, 19, 9), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(e, 20, 9), (std::array<float, 4>{1, 1, 1, 1}));
  const doc::Layer& l = first_layer(e);
  // Erasing has to leave transparent pixels, which a Background layer does not hold, so the layer
  // is renamed and loses both locks.
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.transparency || l.locks.position);
  EXPECT_EQ(active_slot(e)->history.current_label, "Magic Eraser");
  // Conversion and erasing share one undo step, so a single undo brings back both the pixels and
  // the Background layer.
  ASSERT_EQ(active_slot(e)->history.undo.size(), 1u);
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  // Compares pointers, not contents: undo puts the very same document object back.
  EXPECT_EQ(active_slot(e)->document, before);
}

TEST(MagicEraser, ABackgroundNameWithOneLockIsNotTheBackgroundLayer) {
  Engine e = engine_with_block();
  {
    // Documents are shared as const, so the test edits a copy and swaps it in. Writing to the slot
    // directly also keeps this setup out of the undo history.
    doc::Document d = *active_slot(e)->document;
    d.layers.front().name = "Background";
    d.layers.front().locks.position = true;  // transparency stays unlocked
    active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  }
  // A position lock alone neither blocks the erasing nor triggers the conversion, so the layer
  // keeps its name and lock while the pixel goes transparent.
  ASSERT_TRUE(execute_command(e, "paint.magicEraser", {{"x", 1}, {"y", 1}}, false));
  EXPECT_EQ(first_layer(e).name, "Background");
  EXPECT_TRUE(first_layer(e).locks.position);
  EXPECT_EQ(pixel(e, 1, 1)[3], 0.0f);
}

TEST(MagicEraser, TransparencyLockPaintsTheBackgroundColourInsideTheSelection) {
  Engine e = engine_with_block();
  {
    doc::Document d = *active_slot(e)->document;
    d.layers.front().locks.transparency = true;
    // The selection is a one-channel surface without alpha, where 1 means fully selected. The 10 x
    // 10 area covers the left half of the 20-pixel-wide red block.
    d.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    ASSERT_TRUE(raster::fill_region(*d.selection, {0, 0, 10, 10}, std::vector<float>{1}));
    active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  }
  // With transparency locked the alpha may not change, so the region is painted with this colour
  // instead of being cleared.
  e.background_color = {0, 0, 1, 1};
  CommandResult r = execute_command(e, "paint.magicEraser", {{"x", 1}, {"y", 1}, {"antiAlias", false}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // Pixel (9, 9) is the last selected one and turns opaque blue. Its neighbour at x = 10 belongs
  // to the same red region but stays red.
  EXPECT_EQ(pixel(e, 9, 9), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(pixel(e, 10, 9), (std::array<float, 4>{1, 0, 0, 1}));  // outside the selection
  EXPECT_TRUE(first_layer(e).locks.transparency);
}

TEST(MagicEraser, RefusalsLeaveNoStep) {
  struct Case {
    json params;
    std::string error;  // empty: succeeds with "erased" false
  };
  // Coordinates just off the 512 x 256 canvas, such as 600 or -1, succeed with nothing erased,
  // while 1e9 is rejected as an invalid number. Numbers given as strings are refused rather than
  // converted.
  const Case cases[] = {
      {{{"x", 600}, {"y", 3}}, ""},
      {{{"x", -1}, {"y", 3}}, ""},
      {{{"y", 3}}, "missing or invalid `x`"},
      {{{"x", 1e9}, {"y", 3}}, "missing or invalid `x`"},
      {{{"x", 1}, {"y", "3"}}, "missing or invalid `y`"},
      {{{"x", 1}, {"y", 1}, {"tolerance", "32"}}, "`tolerance` must be a number"},
      {{{"x", 1}, {"y", 1}, {"layer", 987654}}, "no such layer"},
  };
  for (const Case& c : cases) {
    // A fresh engine for each case ties the empty history below to that case alone.
    Engine e = engine_with_block();
    CommandResult r = execute_command(e, "paint.magicEraser", c.params, false);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.params.dump();
      // A miss reports an empty rectangle as damage and, unlike the paint bucket, records no undo
      // step.
      EXPECT_EQ(result_value(r), (json{{"erased", false}, {"damage", {0, 0, 0, 0}}}));
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      // Looks for a fragment, so the text that the dispatcher may put around the message is not
      // pinned.
      EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    }
    EXPECT_TRUE(active_slot(e)->history.undo.empty()) << c.params.dump();
  }
}

TEST(MagicEraser, LockedAndNonPixelLayersAreRefused) {
  Engine e = engine_with_block();
  doc::Document d = *active_slot(e)->document;
  d.layers.front().locks.pixels = true;
  doc::Layer adj = doc::new_layer("Levels", doc::LayerContent(doc::Adjustment{}));
  // The id has to be read before the layer is moved into the document, because it is needed to
  // address the layer later.
  const doc::LayerId adj_id = adj.id;
  d.layers.push_back(std::move(adj));
  active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  // Without a "layer" parameter the active layer "A" is the target, so its pixel lock is what
  // refuses the call.
  CommandResult locked = execute_command(e, "paint.magicEraser", {{"x", 1}, {"y", 1}}, false);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "Could not complete your request because the layer \"A\" is locked");
  // An explicit id aims at the adjustment layer, which is refused because it holds no pixels to
  // erase.
  CommandResult adjustment =
      execute_command(e, "paint.magicEraser", {{"x", 1}, {"y", 1}, {"layer", adj_id}}, false);
  ASSERT_FALSE(adjustment);
  EXPECT_NE(adjustment.error().text().find("not a pixel layer"), std::string::npos);
  EXPECT_TRUE(active_slot(e)->history.undo.empty());
}

TEST(MagicEraser, AComponentTargetRestrictsTheErasedLayerEvenWhenNotActive) {
  Engine e = engine_with_block();
  // The fill of 0.5 is stored in 8 bits as 128, which is why the expected red and green below are
  // 128/255 and not 0.5.
  doc::Layer b = testing::pixel_layer("B", 2, 0.5f);
  b.locks.transparency = true;  // so the region is painted with the background colour
  const doc::LayerId bid = b.id;
  {
    doc::Document d = *active_slot(e)->document;
    d.layers.push_back(std::move(b));
    active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  }
  // The handler as a dispatcher that restricts to blue calls it (the erasers take no "target" of their
  // own, so the component comes from the engine's context).
  e.component_target = 2;
  // Yellow has no blue, so a write restricted to blue shows as a drop from 128/255 to 0, and a
  // leak into red or green would raise those to 1.
  e.background_color = {1, 1, 0, 1};  // yellow: blue 0
  // Calls the handler itself, so the component set on the engine above is what it sees. Layer "B"
  // is named by id while "A" stays active.
  CommandResult r = run_magic_eraser(e, {{"x", 1}, {"y", 1}, {"layer", bid}});
  ASSERT_TRUE(r) << r.error().text();
  std::array<float, 4> v{};
  // Reads layer "B" by its id, because the `pixel` helper samples the first layer, which is "A".
  raster::sample_pixel(std::get<raster::Surface>(doc::find_layer(*active_slot(e)->document, bid)->content), 1, 1, v);
  EXPECT_EQ(v, (std::array<float, 4>{128 / 255.0f, 128 / 255.0f, 0, 1}));  // only blue took the yellow
}

TEST(BackgroundEraser, ErasesTheSampledColourAlongTheStrokeAsOneStep) {
  Engine e = engine_with_block(true);
  const DocumentPtr before = active_slot(e)->document;
  // The stroke runs inside the red block, so red is the colour sampled under the brush, and pixels
  // close to it within the tolerance are erased.
  CommandResult r = execute_command(
      e, "paint.backgroundEraser", {{"points", {{5, 5}, {6, 5}}}, {"size", 8}, {"hardness", 1}, {"tolerance", 10}}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["erased"], true);
  EXPECT_EQ(pixel(e, 5, 5)[3], 0.0f);
  EXPECT_EQ(pixel(e, 5, 12)[3], 1.0f);  // white below the block: not the sampled red
  // The Background layer is converted here as well, within the same step, so the undo below
  // returns the original document object.
  EXPECT_EQ(first_layer(e).name, "Layer 0");
  EXPECT_EQ(active_slot(e)->history.current_label, "Background Eraser");
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  EXPECT_EQ(active_slot(e)->document, before);
}

TEST(BackgroundEraser, RefusalsLeaveNoStep) {
  struct Case {
    json params;
    // Set for the one case that locks transparency. This eraser refuses such a layer, where the
    // magic eraser paints the background colour instead.
    bool lock_transparency;
    std::string error;
  };
  // Becomes an array of two points because the inner lists start with numbers. With a string
  // first, as in {{"contiguous", 1}}, the JSON library builds an object.
  const json stroke = {{5, 5}, {6, 5}};
  // Option names must be strings in the exact case: "Once", a number and an object are each
  // refused with the list of accepted values. The point at x = 900 is finite but too far off the
  // canvas, so it gets the same message as a non-finite one.
  const Case cases[] = {
      {{{"points", stroke}, {"size", 6000}}, false, "`size` must be at most 5000 px"},
      {{{"points", stroke}, {"sampling", "sometimes"}}, false, "`sampling` must be one of continuous|once|backgroundSwatch"},
      {{{"points", stroke}, {"limits", 2}}, false, "`limits` must be one of discontiguous|contiguous|findEdges"},
      {{{"points", stroke}, {"limits", {{"contiguous", 1}}}}, false,
       "`limits` must be one of discontiguous|contiguous|findEdges"},
      {{{"points", stroke}, {"sampling", "Once"}}, false, "`sampling` must be one of continuous|once|backgroundSwatch"},
      {{{"points", stroke}, {"tolerance", "50"}}, false, "`tolerance` must be a number"},
      {{{"points", {{5, 5}, {900, 5}}}}, false, "`points` must be finite canvas coordinates"},
      {{{"points", json::array()}}, false, "`points` is empty"},
      {{{"points", stroke}}, true, "Could not use the Background Eraser because the transparency of layer \"A\" is locked"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_block();
    if (c.lock_transparency) {
      doc::Document d = *active_slot(e)->document;
      d.layers.front().locks.transparency = true;
      // Swapped in behind the history's back, so the undo list is still empty when the command is
      // refused.
      active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
    }
    CommandResult r = execute_command(e, "paint.backgroundEraser", c.params, false);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_TRUE(active_slot(e)->history.undo.empty());
  }
}

}  // namespace
}  // namespace qv::commands::eraser_commands_test
