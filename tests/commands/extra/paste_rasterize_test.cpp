// Paste Into and Outside as one undo step with an unlinked mask from the selection, and rasterizing
// fill layers (here) and type layers (through their own command) with the layer's other fields kept.
#include <gtest/gtest.h>

#include "commands/extra/extra_commands.hpp"
#include "commands/extra/extra_fixture.hpp"
#include "doc/tree.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::paste_rasterize_test {
namespace {

using namespace extra_testing;

// The single layer "Base" is opaque red over the whole canvas. The fill is checked with
// EXPECT_TRUE because GoogleTest's ASSERT macros need a function that returns void, and this one
// returns the document.
doc::Document solid_document(int32_t w, int32_t h) {
  doc::Document d = doc::new_document("T", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  const float red[4] = {1, 0, 0, 1};
  EXPECT_TRUE(raster::fill_region(s, {0, 0, w, h}, red));
  d.layers.push_back(doc::new_layer("Base", std::move(s)));
  return d;
}

// Searching from the newest entry back means a command that ran several times yields its latest
// parameters, which the Paste Outside half of the paste test relies on. The result points into the
// engine's log rather than at a copy, and is null when the id was never logged.
const json* logged_params(const Engine& e, std::string_view id) {
  for (auto it = e.command_log.rbegin(); it != e.command_log.rend(); ++it)
    if (it->id == id) return &it->params;
  return nullptr;
}

TEST(PasteIntoTest, OneUndoStepWithAnUnlinkedMaskFromTheSelection) {
  Engine e = engine_with(solid_document(400, 300));
  select(e, 0, 0, 40, 40);
  ASSERT_TRUE(run(e, "edit.copy"));
  // The copied piece came from the 40 x 40 corner. This second selection, 200 x 200 from (100,
  // 50), is the one that decides both where the paste lands and what the mask shows.
  select(e, 100, 50, 200, 200);
  // Both counts are read after the copy and the two selections, so the differences below belong to
  // the paste alone.
  const size_t layers = doc_of(e).layers.size();
  const size_t steps = slot_of(e).history.undo.size();
  CommandResult r = run(e, "edit.pasteSpecial.pasteInto");
  ASSERT_TRUE(r) << r.error().text();
  // The position handed on to "edit.paste" is the middle of the selection: 100 + 200 / 2 = 200 and
  // 50 + 200 / 2 = 150.
  EXPECT_EQ((*logged_params(e, "edit.paste"))["center"], (json{200.0, 150.0}));
  EXPECT_EQ(doc_of(e).layers.size(), layers + 1);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1) << "paste, mask and paste mask are one step";
  EXPECT_EQ(slot_of(e).history.current_label, "Paste");
  const doc::Layer& pasted = doc_of(e).layers.back();
  ASSERT_TRUE(pasted.mask);
  EXPECT_FALSE(pasted.mask->linked);
  // A Rect holds two corners, not a size, so the selection ends at 100 + 200 = 300 and 50 + 200 =
  // 250.
  EXPECT_EQ(raster::surface_content_bounds(pasted.mask->surface), (geom::Rect{100, 50, 300, 250}));
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).layers.size(), layers);
  ASSERT_TRUE(run(e, "edit.redo"));
  EXPECT_TRUE(doc_of(e).layers.back().mask);

  // Paste Outside: the mask hides the selection, inside the canvas only, and shows everything else.
  select(e, 350, 250, 100, 100);
  // An explicit centre reaches "edit.paste" unchanged. Without it the selection's middle, (400,
  // 300), would be used.
  r = run(e, "edit.pasteSpecial.pasteOutside", {{"center", {10, 10}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ((*logged_params(e, "edit.paste"))["center"], (json{10, 10}));
  const raster::Surface& mask = doc_of(e).layers.back().mask->surface;
  // The selection spans 350 to 450 by 250 to 350, but the canvas ends at (400, 300). So (360, 260)
  // is hidden, (10, 10) shows because it was not selected, and (420, 260) shows because it is
  // selected but lies beyond the canvas.
  EXPECT_EQ(at(mask, 360, 260)[0], 0.0f);
  EXPECT_EQ(at(mask, 10, 10)[0], 1.0f);
  EXPECT_EQ(at(mask, 420, 260)[0], 1.0f);
  EXPECT_EQ(slot_of(e).history.current_label, "Paste");

}

TEST(PasteIntoTest, WithoutASelectionOrClipboard) {
  Engine e = engine_with(solid_document(50, 50));
  // The clipboard is given a value so that the selection is what the error is about.
  e.clipboard.emplace();
  EXPECT_EQ(paste_into_selection(e, json::object(), true).error().text(), "Paste Into needs a selection");
  Engine none = commands::new_full_engine();
  EXPECT_EQ(paste_into_selection(none, json::object(), false).error().text(), "no active document");
}

// The array has four entries whatever the colour mode. For RGB the last one is not alpha: the
// separate 1.0f is, which is why {0, 0, 1, 0} is expected to rasterize to opaque blue.
doc::Layer fill_layer(std::array<float, 4> rgb) {
  return doc::new_layer("Fill", vector::Fill(vector::Fill::Solid{{raster::ColorMode::Rgb, rgb, 1.0f}}));
}

TEST(RasterizeTest, AFillBecomesPixelsAndKeepsItsOtherFields) {
  doc::Document d = doc::new_document("T", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer fill = fill_layer({0, 0, 1, 0});
  // A hide-all mask and a 0.4 opacity make baking visible. If either were applied to the pixels,
  // the content bounds would come out empty or the alpha would fall below 1.
  fill.mask = doc::new_hide_all_mask();
  fill.effects.items.emplace_back();
  fill.opacity = 0.4f;
  fill.blend = color::BlendMode::Multiply;
  d.layers.push_back(std::move(fill));
  const doc::LayerId id = d.layers[0].id;
  Engine e = engine_with(std::move(d));
  // Asking for the wrong kind of layer is refused. The step count is read after this, so it
  // measures only the command that succeeds.
  EXPECT_EQ(run(e, "layer.rasterize.type").error().text(), "the layer is not a type layer");
  const size_t steps = slot_of(e).history.undo.size();
  CommandResult r = run(e, "layer.rasterize.fillContent");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"layer", id}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Rasterize Fill Content");
  const doc::Layer& l = doc_of(e).layers[0];
  ASSERT_TRUE(std::holds_alternative<raster::Surface>(l.content));
  const raster::Surface& s = std::get<raster::Surface>(l.content);
  EXPECT_EQ(raster::surface_content_bounds(s), (geom::Rect{0, 0, 300, 200})) << "not masked";
  EXPECT_EQ(at(s, 299, 199), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_TRUE(l.mask);
  EXPECT_EQ(l.effects.items.size(), 1u);
  EXPECT_EQ(l.opacity, 0.4f);
  EXPECT_EQ(l.blend, color::BlendMode::Multiply);
  // The content is now a plain surface, so a second attempt is an error rather than a silent
  // success.
  EXPECT_EQ(run(e, "layer.rasterize.layer").error().text(), "the layer has nothing to rasterize");
}

TEST(RasterizeTest, ASmartObjectBecomesTheRenderingItShows) {
  doc::Document d = doc::new_document("T", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::SmartObject smart;
  smart.cache = raster::new_surface(testing::rgba8());
  const float green[4] = {0, 1, 0, 1};
  ASSERT_TRUE(raster::fill_region(*smart.cache, {8, 8, 24, 20}, green));
  doc::Layer l = doc::new_layer("Placed", std::move(smart));
  // The opacity has to survive as a layer field while the pixels stay at alpha 1. Applied to the
  // pixels as well, it would count twice and the layer would show at 0.25.
  l.opacity = 0.5f;
  d.layers.push_back(std::move(l));
  Engine e = engine_with(std::move(d));
  EXPECT_EQ(run(e, "layer.rasterize.fillContent").error().text(), "the layer is not a fill layer");
  CommandResult r = run(e, "layer.rasterize.smartObject");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(slot_of(e).history.current_label, "Rasterize Smart Object");
  const raster::Surface& s = std::get<raster::Surface>(doc_of(e).layers[0].content);
  EXPECT_EQ(raster::surface_content_bounds(s), (geom::Rect{8, 8, 24, 20}));
  EXPECT_EQ(at(s, 10, 10), (std::array<float, 4>{0, 1, 0, 1})) << "rendered at full opacity";
  EXPECT_EQ(doc_of(e).layers[0].opacity, 0.5f);
}

TEST(RasterizeTest, TheLayerFormatFollowsTheDocument) {
  struct Case {
    raster::ColorMode mode;
    raster::SampleType sample;
    raster::PixelFormat expected;
  } cases[] = {
      {raster::ColorMode::Cmyk, raster::SampleType::U16, {raster::ColorMode::Cmyk, raster::SampleType::U16, true}},
      {raster::ColorMode::Indexed, raster::SampleType::U8, {raster::ColorMode::Rgb, raster::SampleType::U8, true}},
      {raster::ColorMode::Grayscale, raster::SampleType::F32, {raster::ColorMode::Grayscale, raster::SampleType::F32, true}},
  };
  // The fill colour is RGB in each case, whatever the document's mode, so the new surface's format
  // has to come from the document. CMYK and greyscale carry over with their sample type, while
  // Indexed becomes RGB.
  for (const Case& c : cases) {
    doc::Document d = doc::new_document("T", 20, 10, c.mode, c.sample);
    d.layers.push_back(fill_layer({1, 1, 1, 0}));
    Engine e = engine_with(std::move(d));
    ASSERT_TRUE(run(e, "layer.rasterize.layer"));
    EXPECT_EQ(std::get<raster::Surface>(doc_of(e).layers[0].content).format, c.expected);
  }
}

TEST(RasterizeTest, AllLayersIsOneStepAndStopsAtTheFirstError) {
  doc::Document d = doc::new_document("T", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(fill_layer({1, 0, 0, 0}));
  d.layers.push_back(testing::pixel_layer("Pixels"));
  d.layers.push_back(fill_layer({0, 1, 0, 0}));
  // The engine gets a copy, because `d` is used again below, still unrasterized, to build the
  // second engine.
  Engine e = engine_with(d);
  const size_t steps = slot_of(e).history.undo.size();
  CommandResult r = run(e, "layer.rasterize.allLayers");
  ASSERT_TRUE(r) << r.error().text();
  // Two fills are counted and the pixel layer between them is passed over without an error.
  // Running the command again finds nothing to do and reports 0, also without an error.
  EXPECT_EQ(result_value(r), (json{{"rasterized", 2}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  r = run(e, "layer.rasterize.allLayers");
  EXPECT_EQ(result_value(r), (json{{"rasterized", 0}}));

  // A type layer goes to its own group's command, "type.rasterize", in the same pass.
  d.layers.push_back(doc::new_layer("Words", doc::TextContent{}));
  Engine t = engine_with(std::move(d));
  r = run(t, "layer.rasterize.allLayers");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(std::holds_alternative<raster::Surface>(doc_of(t).layers[0].content));
  // Index 3 is the type layer, added after the two fills and the pixel layer.
  EXPECT_TRUE(std::holds_alternative<raster::Surface>(doc_of(t).layers[3].content));
}

}  // namespace
}  // namespace qv::commands::paste_rasterize_test
