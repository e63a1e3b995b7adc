// "paint.mixerBrush" and "paint.colorReplacement": their parameters, the reservoir kept between strokes,
// picking up colour from every layer, exact variant names, the layer's own pixels whatever the target,
// and a brush made too big elsewhere refused.
#include "commands/paint/mixer_commands.hpp"

#include <gtest/gtest.h>

#include "commands/paint/stroke_params.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::mixer_commands_test {
namespace {

using namespace engine;

using nlohmann::json;
using testing::document_with;
using testing::layer_id;

// Layer "A" filled with `colour` over the 512 x 256 canvas; "B" above it, empty unless `above` is given.
Engine engine_with_layers(std::array<float, 4> colour, std::optional<std::array<float, 4>> above = std::nullopt) {
  Engine e = commands::new_full_engine();
  doc::Document d = document_with({"A", "B"}, 0);
  const doc::LayerId a = layer_id(d, "A");
  // A single RGBA value stands for the whole rectangle. The check is EXPECT rather than ASSERT
  // because GoogleTest's ASSERT macros return without a value and so only compile in void
  // functions.
  EXPECT_TRUE(raster::fill_region(std::get<raster::Surface>(doc::find_layer(d, a)->content), {0, 0, 512, 256},
                                  std::vector<float>(colour.begin(), colour.end())));
  if (above) {
    EXPECT_TRUE(raster::fill_region(std::get<raster::Surface>(doc::find_layer(d, layer_id(d, "B"))->content),
                                    {0, 0, 512, 256}, std::vector<float>(above->begin(), above->end())));
  }
  add_document(e, std::move(d));
  // The strokes below mostly name no "layer", so the active layer decides where they land; the
  // pixel checks then read "A".
  active_slot(e)->active_layer_id = a;
  return e;
}

// The document is looked up again on each call, so the pixel comes from whatever snapshot the last
// command installed. `std::get` throws if the layer holds anything but a raster surface.
std::array<float, 4> pixel_of(const Engine& e, const char* layer, int32_t x, int32_t y) {
  const doc::Document& d = *active_slot(e)->document;
  std::array<float, 4> v{};
  raster::sample_pixel(std::get<raster::Surface>(doc::find_layer(d, layer_id(d, layer))->content), x, y, v);
  return v;
}

// With radius 5 the line covers roughly rows 15 to 25 from x = 15 to 125. Tests therefore read row
// 20 for painted pixels and row 60 for untouched ones.
const json kLine = {{"points", {{20, 20}, {120, 20}}}, {"size", 10}, {"hardness", 1}};

// `base` is taken by value, so `kLine` stays as it is. Keys in `more` win, and the merge is
// shallow: a nested object such as "brush" replaces the old one whole.
json with(json base, const json& more) {
  for (auto it = more.begin(); it != more.end(); ++it) base[it.key()] = *it;
  return base;
}

TEST(MixerBrush, PercentagesAreClampedOverTheBrushsOwnMixer) {
  paint::BrushSettings brush;
  // Both values are set on the brush so that a fallback can be told from a parameter. 150 becomes
  // 1.5 and is clamped to 1, -5 becomes 0, and 50 becomes 0.5; the string "60" and the null leave
  // the brush's 0.4 and true in place.
  brush.mixer.wet = 0.4f;
  brush.mixer.sample_all_layers = true;
  const struct {
    json params;
    float wet, flow;
    bool all_layers;
  } cases[] = {
      {json::object(), 0.4f, 1.0f, true},
      {{{"wet", 150}}, 1.0f, 1.0f, true},
      {{{"wet", -5}, {"flow", 50}}, 0.0f, 0.5f, true},
      {{{"wet", "60"}, {"sampleAllLayers", false}}, 0.4f, 1.0f, false},
      {{{"wet", 25}, {"sampleAllLayers", nullptr}}, 0.25f, 1.0f, true},
  };
  for (const auto& c : cases) {
    const MixerStrokeOptions o = mixer_stroke_options(brush, c.params).value();
    EXPECT_FLOAT_EQ(o.amounts.wet, c.wet) << c.params;
    EXPECT_FLOAT_EQ(o.amounts.flow, c.flow) << c.params;
    EXPECT_EQ(o.sample_all_layers, c.all_layers) << c.params;
  }
}

TEST(MixerBrush, TheReservoirLoadsCarriesOverAndSurvivesAFailedStroke) {
  Engine e = engine_with_layers({0.5f, 0.5f, 0.5f, 1});
  // The reservoir of a new engine is filled from "color" here, and the later strokes in this test
  // depend on the state this one leaves in `e.mixer`.
  CommandResult r = execute_command(e, "paint.mixerBrush", with(kLine, {{"color", "#ff0000"}}), false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(active_slot(e)->history.current_label, "Mixer Brush");
  EXPECT_TRUE(result_value(r)["damage"][2].get<int64_t>() > 0) << result_value(r);
  EXPECT_TRUE(e.mixer.loaded);
  EXPECT_EQ(e.mixer.reservoir_color, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_FALSE(e.mixer.has_pickup) << "the default stroke cleans the brush afterwards";
  // Kept for the next stroke: a level that drops further from here shows that paint was used
  // without a refill.
  const float after_first = e.mixer.reservoir_level;
  EXPECT_LT(after_first, 1.0f);
  // Row 60 lies 35 pixels below the stroke's lower edge, so it still holds the 0.5 grey and serves
  // as the reference.
  EXPECT_GT(pixel_of(e, "A", 60, 20)[0], pixel_of(e, "A", 60, 60)[0]) << "no red reached the stroke";

  // Not loaded again and not cleaned: the second stroke goes on from what the first left.
  const json keep = with(kLine, {{"loadAfterStroke", false}, {"cleanAfterStroke", false}, {"color", "#0000ff"}});
  ASSERT_TRUE(execute_command(e, "paint.mixerBrush", keep, false));
  EXPECT_EQ(e.mixer.reservoir_color, (std::array<float, 4>{1, 0, 0, 1})) << "the reservoir was refilled";
  EXPECT_LT(e.mixer.reservoir_level, after_first);
  EXPECT_TRUE(e.mixer.has_pickup);

  // A refused stroke changes nothing, the reservoir included.
  const paint::MixerState before = e.mixer;
  const size_t steps = active_slot(e)->history.undo.size();
  // The two refusals have different causes: 6000 exceeds the 5000 px bound on sizes, and 999999 is
  // the id of no layer in the document.
  EXPECT_FALSE(execute_command(e, "paint.mixerBrush", with(kLine, {{"size", 6000}}), false));
  EXPECT_FALSE(execute_command(e, "paint.mixerBrush", with(kLine, {{"layer", 999999}}), false));
  EXPECT_EQ(e.mixer, before);
  EXPECT_EQ(active_slot(e)->history.undo.size(), steps);
}

TEST(MixerBrush, SamplingAllLayersPicksUpTheColourAbove) {
  // A red layer lies over the grey target; only a stroke that samples all layers can pick the red up.
  const json wet = with(kLine, {{"wet", 100}, {"mix", 100}, {"load", 1}, {"color", "#808080"}});
  Engine own = engine_with_layers({0.5f, 0.5f, 0.5f, 1}, std::array<float, 4>{1, 0, 0, 1});
  ASSERT_TRUE(execute_command(own, "paint.mixerBrush", with(wet, {{"sampleAllLayers", false}}), false));
  // A second engine gives this stroke fresh pixels and a fresh reservoir; on the first engine it
  // would start from what the other stroke left.
  Engine all = engine_with_layers({0.5f, 0.5f, 0.5f, 1}, std::array<float, 4>{1, 0, 0, 1});
  ASSERT_TRUE(execute_command(all, "paint.mixerBrush", with(wet, {{"sampleAllLayers", true}}), false));
  // x = 100 is 80 pixels into the stroke, which leaves the brush room to pick up colour before the
  // reading.
  const std::array<float, 4> own_px = pixel_of(own, "A", 100, 20), all_px = pixel_of(all, "A", 100, 20);
  // Red minus blue is 0 for grey, whatever its lightness, so the difference measures redness
  // alone. The margin of 0.05 is well above one 8-bit step, about 0.004.
  EXPECT_GT(all_px[0] - all_px[2], own_px[0] - own_px[2] + 0.05f) << "no red was picked up from above";
}

TEST(MixerBrush, TheSampledAreaIsTheDabsReachWithinTheCanvas) {
  paint::BrushSettings brush;
  brush.size = 10;
  brush.spacing = 1;
  const geom::Rect canvas{0, 0, 512, 256};
  const std::vector<paint::StrokePoint> line{{20, 20}, {40, 20}};
  // Dabs of radius 5 from x = 20 to 40 on row 20: {14, 14, 47, 27}.
  EXPECT_EQ(mixer_sample_rect(line, brush, canvas), (geom::Rect{14, 14, 47, 27}));
  // A sampled tip reaches √2 further: ceil(5 × 1.4142135) = 8.
  paint::BrushSettings sampled = brush;
  // A square tip of half side 5 has its corners 5 × √2, about 7.07, from the centre. With a reach
  // of 8 the left edge is 20 - 8 - 1 = 11 and the right edge 40 + 8 + 2 = 50.
  sampled.tip.sampled = std::make_shared<const paint::GrayTile>(paint::GrayTile{1, 1, {65535}});
  EXPECT_EQ(mixer_sample_rect(line, sampled, canvas), (geom::Rect{11, 11, 50, 30}));
  // The largest brush composites the canvas at most, and a stroke far outside it nothing.
  brush.size = 5000;
  EXPECT_EQ(mixer_sample_rect(line, brush, canvas), canvas);
  // Even a radius of 2500 reaches only to about x = -896500 from here, so the intersection with
  // the canvas is empty. No points at all give an empty rectangle too.
  EXPECT_TRUE(mixer_sample_rect(std::vector<paint::StrokePoint>{{-900000, -900000}, {-899000, -900000}}, brush, canvas).empty());
  EXPECT_TRUE(mixer_sample_rect({}, brush, canvas).empty());
}

TEST(MixerBrush, ABrushSetTooLargeElsewhereIsRefusedByTheStroke) {
  Engine e = engine_with_layers({0.5f, 0.5f, 0.5f, 1});
  // The brush's own size bypasses the stroke parameters' bound.
  e.tool_settings.settings.size = 8000;
  // "size" is left out so that the engine's own 8000 reaches the check.
  const json no_size = {{"points", {{20, 20}, {40, 20}}}};
  for (const char* id : {"paint.mixerBrush", "paint.colorReplacement"}) {
    CommandResult r = execute_command(e, id, no_size, false);
    ASSERT_FALSE(r) << id;
    // Only part of the text is compared, because the full message also names the command, which
    // differs between the two rounds.
    EXPECT_NE(r.error().text().find("`size` must be at most 5000 px"), std::string::npos) << r.error().text();
  }
  // A spacing of nothing would walk unbounded dabs: the stroke paints at 1 %.
  e.tool_settings.settings.size = 10;
  e.tool_settings.settings.spacing = 0;
  EXPECT_TRUE(execute_command(e, "paint.mixerBrush", no_size, false));
}

// Every stroke reads the "preset" and "brush" its synopsis names, under its own keys.
TEST(StrokeBrush, PresetThenBrushObjectThenTheStrokesOwnKeys) {
  Engine e = engine_with_layers({0.5f, 0.5f, 0.5f, 1});
  // Calling `front()` on an empty vector is undefined, so the test stops here if there are no
  // presets.
  ASSERT_FALSE(e.brush_presets.presets.empty());
  const paint::BrushPreset& first = e.brush_presets.presets.front();
  auto from_preset = resolve_stroke_brush(e, {{"preset", first.name}}, "paint.stroke");
  ASSERT_TRUE(from_preset) << from_preset.error().text();
  EXPECT_FLOAT_EQ(from_preset->size, first.brush.size);
  // Three sources are laid over one another: the preset gives the base, "brush" changes its
  // hardness to 0.25, and the stroke's own "size" of 7 replaces the preset's size.
  auto laid = resolve_stroke_brush(e, {{"preset", first.name}, {"brush", {{"hardness", 0.25}}}, {"size", 7}}, "paint.stroke");
  ASSERT_TRUE(laid) << laid.error().text();
  EXPECT_FLOAT_EQ(laid->hardness, 0.25f);
  EXPECT_FLOAT_EQ(laid->size, 7.0f);
  for (const char* id : {"paint.stroke", "paint.mixerBrush", "paint.colorReplacement"}) {
    CommandResult missing = execute_command(e, id, with(kLine, {{"preset", "No Such Brush"}}), false);
    ASSERT_FALSE(missing) << id;
    EXPECT_NE(missing.error().text().find("no brush preset named `No Such Brush`"), std::string::npos);
    // A wrong type inside "brush" is an error, unlike a wrong type directly in the stroke's
    // parameters, where "size": "big" falls back to the current size.
    CommandResult bad = execute_command(e, id, with(kLine, {{"brush", {{"size", "big"}}}}), false);
    ASSERT_FALSE(bad) << id;
    EXPECT_NE(bad.error().text().find("invalid brush: "), std::string::npos) << bad.error().text();
  }
}

TEST(ColorReplacement, VariantNamesAreExactAndCheckedFirst) {
  Engine none = commands::new_full_engine();  // no document: the handler reports a bad name first
  const struct {
    json params;
    const char* starts;
  } cases[] = {
      {{{"mode", "Hue"}}, "`mode`: "},
      {{{"sampling", nullptr}}, "`sampling`: "},
      {{{"limits", "edges"}}, "`limits`: "},
      {{{"mode", 2}}, "`mode`: "},
  };
  for (const auto& c : cases) {
    // The handler is called directly instead of through `execute_command`. As there is no
    // document, InvalidParams also proves that the names are read before the document is looked
    // for.
    CommandResult r = color_replacement_command(none, with(kLine, c.params));
    ASSERT_FALSE(r) << c.params;
    EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams) << c.params;
    EXPECT_NE(r.error().text().find(c.starts), std::string::npos) << r.error().text();
  }
  Engine e = engine_with_layers({1, 0, 0, 1});
  // The counterpart to the refused "edges": the exact spelling is accepted and the stroke runs.
  EXPECT_TRUE(execute_command(e, "paint.colorReplacement", with(kLine, {{"limits", "findEdges"}}), false));
}

TEST(ColorReplacement, ReplacesTheLayersOwnPixelsWhateverTheTarget) {
  Engine e = engine_with_layers({1, 0, 0, 1});
  // "A" has no mask, which makes `paint.stroke` refuse this target, yet this command succeeds on
  // the layer's pixels. The tolerance of 250 is accepted as well.
  const json params = with(kLine, {{"mode", "hue"}, {"tolerance", 250}, {"color", "#0000ff"}, {"target", "mask"}});
  CommandResult r = execute_command(e, "paint.colorReplacement", params, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(active_slot(e)->history.current_label, "Color Replacement");
  const std::array<float, 4> on = pixel_of(e, "A", 60, 20), off = pixel_of(e, "A", 60, 60);
  // The layer starts as pure red, so blue can exceed red only where the hue was replaced.
  EXPECT_GT(on[2], on[0]) << "the hue did not turn blue";
  EXPECT_EQ(off, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_FLOAT_EQ(on[3], 1.0f);

  // Locked pixels are refused and nothing is installed.
  doc::Document d = *active_slot(e)->document;
  doc::find_layer(d, layer_id(d, "A"))->locks.pixels = true;
  active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  const size_t steps = active_slot(e)->history.undo.size();
  EXPECT_FALSE(execute_command(e, "paint.colorReplacement", kLine, false));
  EXPECT_EQ(active_slot(e)->history.undo.size(), steps);
}

}  // namespace
}  // namespace qv::commands::mixer_commands_test
