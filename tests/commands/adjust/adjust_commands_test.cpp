// Fill layers, adjustment layers and the destructive adjustments with their pixel targets.
#include "commands/adjust/adjust_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::adjust_commands_test {
namespace {

using namespace engine;

using testing::doc_of;
using testing::run;

using nlohmann::json;

// Runs the fill, adjustment-layer and pixel-adjustment commands on a full engine, then checks the
// document, the undo history and the returned result or error. A test builds its document first
// and moves it into the engine, where it becomes slot 0, so layer ids needed later are copied out
// before the move. Commands mostly go in by name through run; a few tests call the command
// functions directly to see their errors without a document or on an unsuitable layer. Anything to
// be compared across a command is held as a copy or through a document pointer, because a
// reference into the current document may not outlast the edit.
Engine engine_with(doc::Document d) {
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// A 64 × 64 document with one opaque layer of the given colour over the whole canvas.
doc::Document coloured(std::array<float, 4> rgba) {
  doc::Document d = doc::new_document("A", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  (void)raster::fill_region(s, {0, 0, 64, 64}, rgba);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// Takes four samples, so it suits RGBA layers; masks and channels are sampled into a single float
// instead.
std::array<float, 4> px(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> out{};
  raster::sample_pixel(s, x, y, out);
  return out;
}
// Throws std::bad_variant_access if the layer holds anything but pixels. The reference points into
// the layer, so copy the surface when it must survive another command.
const raster::Surface& pixels_of(const doc::Layer& l) {
  return std::get<raster::Surface>(l.content);
}

TEST(FillLayerTest, SolidColor) {
  Engine e = engine_with(testing::document_with({"A"}));
  // The first run passes no colour and must pick this one up; the second names its own and must
  // ignore it.
  e.foreground_color = {0.25f, 0.5f, 0.75f, 1};
  auto r = run(e, "layer.newFillLayer.solidColor");
  ASSERT_TRUE(r);
  ASSERT_TRUE(run(e, "layer.newFillLayer.solidColor", {{"color", "#ff0000"}}));
  const doc::Document& d = doc_of(e);
  ASSERT_EQ(d.layers.size(), 3u);
  EXPECT_EQ(d.layers[1].name, "Color Fill 1");
  EXPECT_EQ(d.layers[2].name, "Color Fill 2");
  EXPECT_EQ(result_value(r)["layer"], d.layers[1].id);
  const auto& first = std::get<vector::Fill::Solid>(std::get<vector::Fill>(d.layers[1].content).value).color;
  // An RGB colour fills three of the four components and leaves the last at 0. Opacity is stored
  // apart in alpha, which is why the foreground's fourth value of 1 doesn't show up here.
  EXPECT_EQ(first.c, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 0}));
  const auto& red = std::get<vector::Fill::Solid>(std::get<vector::Fill>(d.layers[2].content).value).color;
  EXPECT_EQ(red.c, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(red.alpha, 1.0f);
  EXPECT_EQ(e.slots[0].history.current_label, "New Color Fill Layer");
  EXPECT_EQ(e.slots[0].active_layer_id, d.layers[2].id);
}

TEST(FillLayerTest, Gradient) {
  struct Case {
    json params;
    vector::GradientStyle style;
    float angle;
  };
  // The empty object pins the defaults, and the mixed capitals show that style names ignore case.
  // 1e300 is far beyond the float range, so the angle has to be reduced modulo 360 as a double
  // before it is narrowed; narrowing first would lose it.
  const Case cases[] = {
      {json::object(), vector::GradientStyle::Linear, 90},
      {{{"style", "RADIAL"}, {"angle", 30}}, vector::GradientStyle::Radial, 30},
      {{{"angle", 1e300}}, vector::GradientStyle::Linear, static_cast<float>(std::fmod(1e300, 360.0))},
      {{{"style", "Diamond"}, {"reverse", true}}, vector::GradientStyle::Diamond, 90},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(testing::document_with({"A"}));
    e.foreground_color = {1, 0, 0, 1};
    e.background_color = {0, 0, 1, 1};
    ASSERT_TRUE(run(e, "layer.newFillLayer.gradient", c.params));
    const doc::Layer& l = doc_of(e).layers.back();
    EXPECT_EQ(l.name, "Gradient Fill 1");
    const auto& g = std::get<vector::Fill::Gradient>(std::get<vector::Fill>(l.content).value);
    EXPECT_EQ(g.style, c.style) << c.params.dump();
    EXPECT_EQ(g.angle, c.angle) << c.params.dump();
    // Reads the expectation from the mere presence of the key, which works because the one case
    // that has it sets it to true. A case with reverse set to false would need its own expected
    // value.
    EXPECT_EQ(g.reverse, c.params.contains("reverse"));
    ASSERT_EQ(g.stops.size(), 2u);
    // The stops run from foreground to background: red at the first, blue at the second.
    EXPECT_EQ(g.stops[0].color.c[0], 1.0f);
    EXPECT_EQ(g.stops[1].color.c[2], 1.0f);
    EXPECT_EQ(g.scale, 1.0f);
    EXPECT_TRUE(g.align);
    EXPECT_FALSE(g.dither);
    EXPECT_EQ(e.slots[0].history.current_label, "New Gradient Fill Layer");
  }
  // A style it does not know or an angle given as text is refused, not read as linear at 90 degrees.
  const std::pair<json, std::string> refusals[] = {
      {{{"style", "swirl"}}, "`style` must be one of linear|radial|angle|reflected|diamond"},
      {{{"style", 2}}, "`style` must be one of linear|radial|angle|reflected|diamond"},
      {{{"angle", "45"}}, "`angle` must be a number"},
  };
  for (const auto& [params, message] : refusals) {
    Engine e = engine_with(testing::document_with({"A"}));
    const CommandResult r = run(e, "layer.newFillLayer.gradient", params);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().text(), "invalid parameters for `layer.newFillLayer.gradient`: " + message);
    // A refusal must come before any edit, so the document still has its single layer and there is
    // nothing to undo.
    EXPECT_EQ(doc_of(e).layers.size(), 1u);
    EXPECT_TRUE(e.slots[0].history.undo.empty());
  }
  Engine none = commands::new_full_engine();
  EXPECT_EQ(run_new_solid_fill_layer(none, json::object()).error(), CommandError::no_active_document());
}

TEST(AdjustmentLayerTest, NewLayerNamesLabelsAndPlacement) {
  doc::Document d = testing::document_with({"Under"});
  doc::GroupContent g;
  g.children.push_back(testing::pixel_layer("inner"));
  d.layers.push_back(doc::new_layer("G", std::move(g)));
  // Making this nested layer active is what steers the new layers into the group, above it, rather
  // than to the top of the document.
  const doc::LayerId inner = d.layers[1].group()->children[0].id;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, inner));
  // Null parameters count as no settings, the same as an empty object.
  auto r = run(e, "layer.newAdjustmentLayer.levels", nullptr);
  ASSERT_TRUE(r) << r.error().text();
  const auto& children = doc_of(e).layers[1].group()->children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].name, "Levels 1");
  EXPECT_EQ(result_value(r)["layer"], children[1].id);
  EXPECT_TRUE(std::holds_alternative<doc::Levels>(std::get<doc::Adjustment>(children[1].content)));
  EXPECT_EQ(e.slots[0].history.current_label, "New Levels Layer");

  ASSERT_TRUE(run(e, "layer.newAdjustmentLayer.hueSaturation", {{"coalesce", "k"}}));
  ASSERT_TRUE(run(e, "layer.newAdjustmentLayer.hueSaturation", {{"coalesce", "k"}}));
  // Two steps for three commands: one for Levels, and one shared by both Hue/Saturation runs
  // because they carry the same coalesce key. Both layers are still created, so the single undo
  // below removes two and leaves the group with "inner" and "Levels 1".
  EXPECT_EQ(e.slots[0].history.undo.size(), 2u);
  EXPECT_EQ(doc_of(e).layers[1].group()->children.back().name, "Hue/Saturation 2");
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).layers[1].group()->children.size(), 2u);

  // No document: the settings are checked first.
  Engine none = commands::new_full_engine();
  EXPECT_EQ(run_new_adjustment_layer(none, {{"__kind", "posterize"}, {"levels", "many"}}).error().kind,
            CommandError::Kind::InvalidParams);
  EXPECT_EQ(run_new_adjustment_layer(none, {{"__kind", "posterize"}}).error(),
            CommandError::no_active_document());
  // Empty document: on top.
  Engine empty = engine_with(doc::new_document("E", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(run(empty, "layer.newAdjustmentLayer.invert"));
  EXPECT_EQ(doc_of(empty).layers.back().name, "Invert 1");
}

TEST(AdjustmentLayerTest, SetAdjustment) {
  doc::Document d = testing::document_with({"Pixels"});
  doc::Levels lv;
  // Both values differ from the defaults, so the checks can tell a kept setting from a reset one.
  lv.master.gamma = 2.0f;
  lv.master.out_white = 0.5f;
  d.layers.push_back(doc::new_layer("Levels", doc::Adjustment(lv)));
  doc::Unsupported kept;
  kept.psd_key = "xyzw";
  d.layers.push_back(doc::new_layer("Kept", doc::Adjustment(kept)));
  const doc::LayerId pixels = d.layers[0].id, levels = d.layers[1].id, unsupported = d.layers[2].id;
  Engine e = engine_with(std::move(d));
  // Looks the layer up by id on each call and returns a copy, so it reads the current document
  // after every command instead of a stale one.
  auto levels_of = [&] {
    return std::get<doc::Levels>(std::get<doc::Adjustment>(doc::find_layer(doc_of(e), levels)->content));
  };

  // Naming one setting edits the existing adjustment: gamma goes from 2.0 to 1.2 while the output
  // white stays at 0.5.
  ASSERT_TRUE(run(e, "layer.setAdjustment", {{"layer", levels}, {"gamma", 1.2}}));
  EXPECT_FLOAT_EQ(levels_of().master.gamma, 1.2f);
  EXPECT_EQ(levels_of().master.out_white, 0.5f);  // kept
  EXPECT_EQ(e.slots[0].history.current_label, "Modify Adjustment");
  // With no setting beside the layer id, the call is a reset rather than an edit that changes
  // nothing.
  ASSERT_TRUE(run(e, "layer.setAdjustment", {{"layer", levels}}));
  EXPECT_EQ(levels_of(), doc::Levels{});  // reset to the defaults

  EXPECT_EQ(run(e, "layer.setAdjustment", {{"layer", pixels}}).error().text(), "not an adjustment layer");
  EXPECT_EQ(run(e, "layer.setAdjustment", {{"layer", unsupported}}).error().text(),
            "this adjustment can't be edited (kept as imported)");
  EXPECT_EQ(run(e, "layer.setAdjustment", {{"layer", levels}, {"gamma", "bright"}}).error().kind,
            CommandError::Kind::InvalidParams);
}

TEST(AdjustmentParamsTest, ReaderRules) {
  const auto mode = raster::ColorMode::Rgb;
  // An unknown kind is a failure, not a fallback to some default adjustment.
  EXPECT_FALSE(parse_adjustment_params("sparkle", json::object(), nullptr, mode));
  auto post = parse_adjustment_params("posterize", {{"levels", 7}}, nullptr, mode);
  ASSERT_TRUE(post);
  EXPECT_EQ(std::get<doc::Posterize>(*post).levels, 7u);
  EXPECT_EQ(
      std::get<doc::Posterize>(*parse_adjustment_params("posterize", {{"levels", 1}}, nullptr, mode)).levels,
      2u);  // clamped, not refused
  // A boolean is not accepted as a number, so true is refused rather than read as 1. Wrong types
  // fail, while numbers out of range are clamped.
  EXPECT_FALSE(parse_adjustment_params("threshold", {{"level", true}}, nullptr, mode));
  // With colorize the hue is an absolute angle, so 300 is kept. Without it the same 300 is clamped
  // to 180, not wrapped round to -60.
  auto hs = parse_adjustment_params("hueSaturation", {{"colorize", true}, {"hue", 300}}, nullptr, mode);
  ASSERT_TRUE(hs);
  EXPECT_EQ(std::get<doc::HueSaturation>(*hs).hue, 300.0f);
  EXPECT_EQ(
      std::get<doc::HueSaturation>(*parse_adjustment_params("hueSaturation", {{"hue", 300}}, nullptr, mode))
          .hue,
      180.0f);  // without colorize the hue is a shift of at most half a turn
  // The channel space comes from the colour mode passed in; the parameters don't mention it.
  auto cmyk_levels = parse_adjustment_params("levels", json::object(), nullptr, raster::ColorMode::Cmyk);
  EXPECT_EQ(std::get<doc::Levels>(*cmyk_levels).space, doc::ChannelSpace::Cmyk);
  // The layer id, the kind and the coalesce key direct the command and are not settings. Left in,
  // they would make a call that only names a layer look like an edit.
  EXPECT_EQ(strip_routing_keys({{"layer", 1}, {"__kind", "x"}, {"coalesce", "c"}, {"gamma", 2}}),
            (json{{"gamma", 2}}));
}

TEST(QuickPixelOpTest, LabelsSelectionAndCoalescing) {
  Engine e = engine_with(coloured({1, 0, 0, 1}));
  ASSERT_TRUE(run(e, "image.adjustments.invert"));
  EXPECT_EQ(e.slots[0].history.current_label, "Invert");
  // Each colour component becomes 1 minus itself, turning red into cyan, while alpha stays at 1.
  EXPECT_EQ(px(pixels_of(doc_of(e).layers[0]), 5, 5), (std::array<float, 4>{0, 1, 1, 1}));
  ASSERT_TRUE(run(e, "image.adjustments.levels", {{"inWhite", 128}}));
  EXPECT_EQ(e.slots[0].history.current_label, "Levels");

  // Desaturate inside a selection changes only the selected pixels; its own parameters are ignored.
  doc::Document d = coloured({1, 0, 0, 1});
  // A selection is a one-channel surface that reads 0 wherever nothing was written, so only the
  // filled square from 0 up to, but not including, 10 is selected.
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float one[1] = {1.0f};
  (void)raster::fill_region(sel, {0, 0, 10, 10}, one);
  d.selection = sel;
  Engine s = engine_with(std::move(d));
  // The layer id is arbitrary, and the command still edits the document's own layer. The coalesce
  // key does count: the two runs leave one undo step.
  ASSERT_TRUE(run(s, "image.adjustments.desaturate", {{"layer", 987654}, {"coalesce", "d"}}));
  ASSERT_TRUE(run(s, "image.adjustments.desaturate", {{"coalesce", "d"}}));
  EXPECT_EQ(s.slots[0].history.undo.size(), 1u);
  EXPECT_EQ(s.slots[0].history.current_label, "Desaturate");
  // Comparing the channels with each other proves the pixel is grey without fixing which grey the
  // conversion gives.
  const auto in = px(pixels_of(doc_of(s).layers[0]), 5, 5);
  EXPECT_EQ(in[0], in[1]);
  EXPECT_EQ(in[1], in[2]);
  EXPECT_EQ(px(pixels_of(doc_of(s).layers[0]), 20, 20), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(QuickPixelOpTest, ChannelTargetsAndComponentRestriction) {
  doc::Document d = coloured({1, 0.5f, 0, 1});
  doc::Channel alpha;
  alpha.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  d.channels.push_back(alpha);
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float one[1] = {1.0f};
  (void)raster::fill_region(sel, {0, 0, 4, 4}, one);
  d.selection = sel;
  Engine e = engine_with(std::move(d));
  // Keeps the old document alive, so its layers can be compared with the new ones after each
  // command.
  const DocumentPtr before = e.slots[0].document;
  // The number is an index into the document's channels. This one starts at 0, so inverting gives
  // 1 inside the 4 by 4 selection and leaves 0 outside it.
  ASSERT_TRUE(run(e, "image.adjustments.invert", {{"target", {{"channel", 0}}}}));
  const raster::Surface& ch = doc_of(e).channels[0].surface;
  float v = 0;
  raster::sample_pixel(ch, 2, 2, std::span<float>(&v, 1));
  EXPECT_EQ(v, 1.0f);
  raster::sample_pixel(ch, 10, 10, std::span<float>(&v, 1));
  EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(pixels_of(doc_of(e).layers[0]), pixels_of(before->layers[0]));  // layers untouched

  // A colour-component target restricts the layer edit to that component.
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Component, 0};
  ASSERT_TRUE(run(e, "image.adjustments.desaturate"));
  const auto p = px(pixels_of(doc_of(e).layers[0]), 2, 2);
  EXPECT_NE(p[0], 1.0f);
  // Compared with the stored value and not with 0.5, which 8-bit samples can't hold exactly: it is
  // kept as 128/255, about 0.502. Red alone may move, since the target is component 0.
  EXPECT_EQ(p[1], px(pixels_of(before->layers[0]), 2, 2)[1]);
  EXPECT_EQ(p[2], 0.0f);
}

TEST(QuickPixelOpTest, MaskTargetEditsTheMaskAndLocksAreKept) {
  doc::Document d = coloured({1, 0, 0, 1});
  d.layers[0].mask = doc::new_white_mask();
  Engine e = engine_with(std::move(d));
  // The type is deduced as a value, so this is a copy of the surface that later commands can't
  // change.
  const auto red_before = pixels_of(doc_of(e).layers[0]);
  ASSERT_TRUE(run(e, "image.adjustments.invert", {{"target", "mask"}}));
  float m = 1;
  raster::sample_pixel(doc_of(e).layers[0].mask->surface, 3, 3, std::span<float>(&m, 1));
  EXPECT_EQ(m, 0.0f);  // the white mask became black over the canvas
  EXPECT_EQ(pixels_of(doc_of(e).layers[0]), red_before);

  // With the mask targeted through the Channels panel, Desaturate (which passes no parameters) also
  // edits the mask.
  e.slots[0].channel_view.mask_target = true;
  // The flag alone doesn't say whose mask is meant, so the layer id is set with it.
  e.slots[0].channel_view.mask_target_layer = doc_of(e).layers[0].id;
  ASSERT_TRUE(run(e, "image.adjustments.desaturate"));
  // Desaturating a red layer would turn it grey, so unchanged pixels show that the edit went
  // elsewhere.
  EXPECT_EQ(pixels_of(doc_of(e).layers[0]), red_before);

  doc::Document locked = coloured({1, 0, 0, 1});
  locked.layers[0].locks.pixels = true;
  Engine l = engine_with(std::move(locked));
  // An unchanged revision shows that the locked layer was refused before the document was touched,
  // not edited and then restored.
  const uint64_t revision = l.slots[0].revision;
  EXPECT_EQ(run(l, "image.adjustments.invert").error().text(),
            "Could not complete your request because the layer \"Layer 1\" is locked");
  EXPECT_EQ(l.slots[0].revision, revision);

  doc::Document text = testing::document_with({});
  text.layers.push_back(doc::new_layer("T", doc::TextContent{}));
  Engine t = engine_with(std::move(text));
  // Called directly with ready-made settings, so the refusal concerns the layer's content: text
  // has no pixels to invert.
  EXPECT_EQ(run_quick_pixel_op(t, "Invert", doc::Invert{}, json::object()).error().text(),
            "not a pixel layer");
  EXPECT_TRUE(t.slots[0].history.undo.empty());
}

}  // namespace
}  // namespace qv::commands::adjust_commands_test

namespace qv::commands::adjust_commands_test {
namespace {

using namespace engine;

TEST(QuickPixelOpTest, UniformMaskTilesAreWorkedOutOnceAndShared) {
  // With tiles of 256 pixels this canvas spans 20 columns and 12 rows, enough for many whole tiles
  // on both sides of the selection edge.
  doc::Document d = doc::new_document("M", 5000, 3000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(testing::rgba8())));
  d.layers[0].mask = doc::new_white_mask();
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float one[1] = {1.0f};
  (void)raster::fill_region(sel, {0, 0, 2600, 3000}, one);  // the left half, cut inside a tile column
  d.selection = sel;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "image.adjustments.invert", {{"target", "mask"}}));
  const raster::Surface& m = doc_of(e).layers[0].mask->surface;
  auto at = [&](int32_t x, int32_t y) {
    float v = 0;
    raster::sample_pixel(m, x, y, std::span<float>(&v, 1));
    return v;
  };
  EXPECT_EQ(at(0, 0), 0.0f);
  // The selection's right edge is exclusive, so x = 2599 is the last pixel inverted and 2600 the
  // first kept. Both lie in tile column 10, which covers 2560 to 2815, so this tile has to be
  // worked out pixel by pixel instead of taking a shared uniform result.
  EXPECT_EQ(at(2599, 2999), 0.0f);
  EXPECT_EQ(at(2600, 0), 1.0f);  // outside the selection: still white
  EXPECT_EQ(at(4999, 2999), 1.0f);
  EXPECT_TRUE(m.tiles.at({0, 0}) == m.tiles.at({5, 5}));  // whole black tiles share one
  // Column 15 starts at x = 3840, well right of the selection. Storing a tile there would spend
  // memory on white that the mask's default already gives.
  EXPECT_EQ(m.tiles.count({15, 0}), 0u);                  // untouched white tiles stay absent
}

}  // namespace
}  // namespace qv::commands::adjust_commands_test
