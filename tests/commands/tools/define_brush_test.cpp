// Defining a brush from the selected pixels: the tip's samples and box, the preset and current brush it
// makes, and the refusals that leave both as they were.
#include "commands/tools/define_brush.hpp"

#include <gtest/gtest.h>

#include "paint/brush_state.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::define_brush_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// A white canvas of `w` x `h` in `type`, its one layer active, with `paint` filled over `rect`.
Engine canvas(raster::SampleType type, uint32_t w, uint32_t h, geom::Rect rect, std::vector<float> paint) {
  doc::Document d = doc::new_document("B", w, h, raster::ColorMode::Rgb, type);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, type, true});
  // White has no darkness, so pixels outside the painted rectangle add nothing to a tip.
  EXPECT_TRUE(raster::fill_region(s, {0, 0, int32_t(w), int32_t(h)}, std::vector<float>{1, 1, 1, 1}));
  // An empty rectangle leaves the layer all white, which the "contain no paint" case relies on.
  if (!rect.empty()) {
    EXPECT_TRUE(raster::fill_region(s, rect, paint));
  }
  d.layers.push_back(doc::new_layer("Paint", std::move(s)));
  // The id is read before the document is moved into the engine.
  const doc::LayerId id = d.layers.back().id;
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

// Success gives an empty string, so a comparison with an expected error also fails when the
// command unexpectedly succeeds.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

TEST(DefineBrush, SamplesDarknessTimesAlphaTimesCoverageInTheTightBox) {
  struct Case {
    raster::SampleType type;
    std::vector<float> paint;
    uint16_t sample;
  };
  // A sample is (1 - grey) x alpha x 65535, rounded. Black gives 65535, half grey 32767.5 and so
  // 32768, and half grey at half alpha 16383.75 and so 16384. The 8-bit grey 128 leaves 127/255,
  // which is 127 x 257 = 32639.
  const Case cases[] = {
      {raster::SampleType::F32, {0, 0, 0, 1}, 65535},
      {raster::SampleType::F32, {0.5f, 0.5f, 0.5f, 1}, 32768},
      {raster::SampleType::F32, {0.5f, 0.5f, 0.5f, 0.5f}, 16384},
      {raster::SampleType::U8, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}, 32639},
  };
  for (const Case& c : cases) {
    // A 3 x 2 spot inside a larger selection: the tip is the spot, not the selection.
    Engine e = canvas(c.type, 64, 64, {10, 20, 13, 22}, c.paint);
    ASSERT_TRUE(run(e, "select.rect", {{"x", 4}, {"y", 4}, {"width", 40}, {"height", 40}}));
    // Comparing this pointer later shows that the slot still holds the very same document object,
    // not just an equal one.
    const DocumentPtr before = slot_of(e).document;
    const size_t presets = e.brush_presets.presets.size();
    const uint64_t revision = e.brush_presets.revision;
    const CommandResult r = run(e, "brush.defineFromSelection", {{"name", "  Spot\t"}});
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(result_json(r), (json{{"name", "Spot"}, {"width", 3}, {"height", 2}}));
    EXPECT_EQ(slot_of(e).document, before);
    ASSERT_EQ(e.brush_presets.presets.size(), presets + 1);
    EXPECT_GT(e.brush_presets.revision, revision);
    const paint::BrushPreset& p = e.brush_presets.presets.back();
    EXPECT_EQ(p.name, "Spot");
    ASSERT_TRUE(p.brush.tip.sampled);
    // The spot is evenly painted, so all 3 x 2 = 6 samples have the same value.
    EXPECT_EQ(p.brush.tip.sampled->data, std::vector<uint16_t>(6, c.sample));
    EXPECT_EQ(p.brush.size, 3.0f);
    EXPECT_EQ(p.brush.spacing, 0.25f);
    EXPECT_FALSE(p.brush.pressure_size);
    // Defining a brush also makes it the current one, unlike "brush.presets.save", which leaves
    // the current brush alone.
    EXPECT_EQ(e.tool_settings.settings, p.brush);
  }

  // A half-covered selection halves the sample; the same name in other letters replaces in place.
  Engine e = canvas(raster::SampleType::F32, 8, 8, {0, 0, 1, 1}, {0, 0, 0, 1});
  raster::Surface half = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  EXPECT_TRUE(raster::fill_region(half, {0, 0, 8, 8}, std::vector<float>{128 / 255.0f}));
  // The slot's document is shared and const, so the test changes a copy and puts that in its
  // place.
  doc::Document d = doc_of(e);
  d.selection = std::move(half);
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  ASSERT_TRUE(run(e, "brush.defineFromSelection", {{"name", "Dot"}}));
  const size_t at = e.brush_presets.presets.size() - 1;
  ASSERT_TRUE(run(e, "brush.defineFromSelection", {{"name", "DOT"}}));
  ASSERT_EQ(e.brush_presets.presets.size(), at + 1);
  EXPECT_EQ(e.brush_presets.presets[at].name, "DOT");
  // Black paint under a coverage of 128/255 gives 128 x 257 = 32896.
  EXPECT_EQ(e.brush_presets.presets[at].brush.tip.sampled->data, std::vector<uint16_t>{32896});
}

TEST(DefineBrush, RefusalsChangeNeitherThePresetsNorTheBrush) {
  struct Case {
    geom::Rect paint;
    json selection;  // select.rect parameters, null for none
    json params;
    std::string error;
  };
  // The selection spans the full 2600 x 16 canvas, so it is wider than the tip limit in each case
  // that uses it.
  const json whole = {{"x", 0}, {"y", 0}, {"width", 2600}, {"height", 16}};
  // Without a selection the command is unavailable, which has its own wording; the other refusals
  // are about parameters. The last case paints 2501 pixels across, one more than a tip may have.
  const Case cases[] = {
      {{0, 0, 4, 4}, nullptr, {{"name", "A"}},
       "command `brush.defineFromSelection` is not available right now: no selection"},
      {{0, 0, 4, 4}, whole, {{"name", " "}}, "invalid parameters for `brush.defineFromSelection`: missing `name`"},
      {{0, 0, 4, 4}, whole, {{"name", 5}}, "invalid parameters for `brush.defineFromSelection`: missing `name`"},
      {{}, whole, {{"name", "A"}},
       "invalid parameters for `brush.defineFromSelection`: the selected pixels contain no paint (all white or "
       "transparent)"},
      {{0, 0, 2501, 10}, whole, {{"name", "A"}},
       "invalid parameters for `brush.defineFromSelection`: selection too large for a brush tip (2501\u00d710; max "
       "2500 px)"},
  };
  for (const Case& c : cases) {
    Engine e = canvas(raster::SampleType::U8, 2600, 16, c.paint, {0, 0, 0, 1});
    if (!c.selection.is_null()) {
      ASSERT_TRUE(run(e, "select.rect", c.selection));
    }
    // Both are taken after the selection is made, so a difference later can only come from the
    // refused command.
    const auto presets = e.brush_presets.presets.size();
    const paint::BrushSettings brush = e.tool_settings.settings;
    EXPECT_EQ(error_text(run(e, "brush.defineFromSelection", c.params)), c.error) << c.params;
    EXPECT_EQ(e.brush_presets.presets.size(), presets);
    EXPECT_EQ(e.tool_settings.settings, brush);
  }

  // A stroke of exactly 2500 is a tip.
  Engine e = canvas(raster::SampleType::U8, 2600, 16, {0, 0, 2500, 10}, {0, 0, 0, 1});
  // The selection is 2600 wide and still accepted, because the limit applies to the box of the
  // painted pixels.
  ASSERT_TRUE(run(e, "select.rect", whole));
  EXPECT_EQ(result_json(run(e, "brush.defineFromSelection", {{"name", "Long"}})),
            (json{{"name", "Long"}, {"width", 2500}, {"height", 10}}));

  // A selection wholly off the canvas holds nothing on it.
  Engine off = canvas(raster::SampleType::U8, 8, 8, {0, 0, 8, 8}, {0, 0, 0, 1});
  // This selection exists, so the command is available, but its coverage lies at 20 to 30 on an 8
  // x 8 canvas. Nothing is left within the canvas, and the error is "the selection is empty"
  // instead of "no selection".
  raster::Surface outside = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  EXPECT_TRUE(raster::fill_region(outside, {20, 20, 30, 30}, std::vector<float>{1}));
  doc::Document d = doc_of(off);
  d.selection = std::move(outside);
  slot_of(off).document = std::make_shared<const doc::Document>(std::move(d));
  EXPECT_EQ(error_text(run(off, "brush.defineFromSelection", {{"name", "A"}})),
            "invalid parameters for `brush.defineFromSelection`: the selection is empty");
}

// Define Brush Preset is offered once there are pixels to sample and names the brush itself.
TEST(DefineBrush, TheEditMenuCommandRunsIt) {
  // The paint runs from 2 to 6, so the tip is 4 wide although the whole 16 x 16 canvas gets
  // selected.
  Engine e = canvas(raster::SampleType::U8, 16, 16, {2, 2, 6, 6}, {0, 0, 0, 1});
  EXPECT_EQ(error_text(run(e, "edit.defineBrushPreset")),
            "command `edit.defineBrushPreset` is not available right now: select pixels to define a brush from");
  ASSERT_TRUE(run(e, "select.all"));
  const CommandResult r = run(e, "edit.defineBrushPreset");
  ASSERT_TRUE(r) << error_text(r);
  // A result of 0 from rfind with start 0 means that the name begins with this text; what follows
  // it is left open.
  EXPECT_EQ(result_json(r)["name"].get<std::string>().rfind("Sampled Brush ", 0), 0u);
  EXPECT_EQ(result_json(r)["width"], 4);
}

}  // namespace
}  // namespace qv::commands::define_brush_test
