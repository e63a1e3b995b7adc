// One effect at a time, Clear Layer Style, Global Light, Scale Effects, Create Layers and Blending Options.
#include "commands/layer/style_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "doc/effects.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::style_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// The angle wraps into -180 up to but not including 180, so 180 becomes -180 and 190 becomes 190 -
// 360 = -170. The altitude does not wrap but is clamped to 0..90, so 120 becomes 90 and -5 becomes
// 0. A value that is not a finite number leaves the current setting alone.
TEST(GlobalLightTest, NormalisesAndKeepsWhatIsNotGiven) {
  struct Case {
    json params;
    float angle, altitude;
  };
  const Case cases[] = {
      {{{"angle", 180}}, -180.0f, 30.0f},
      {{{"angle", 190}, {"altitude", 120}}, -170.0f, 90.0f},
      {{{"angle", -190}, {"altitude", -5}}, 170.0f, 0.0f},
      {{{"angle", std::numeric_limits<double>::infinity()}, {"altitude", "high"}}, 120.0f, 30.0f},  // kept
      {json::object(), 120.0f, 30.0f},
  };
  for (const Case& c : cases) {
    // A fresh engine for each case, because the kept values 120 and 30 are those of a new
    // document; a shared engine would carry over the previous case's light.
    Engine e = engine_with(doc::testing::document_with({"A"}));
    const json r = std::get<json>(*run(e, "layer.layerStyle.globalLight", c.params));
    EXPECT_EQ(r, (json{{"angle", c.angle}, {"altitude", c.altitude}})) << c.params.dump();
    EXPECT_EQ(doc_of(e).global_light, (doc::GlobalLight{c.angle, c.altitude}));
    // Checked for the empty parameters too: the step is recorded even when neither value moves.
    EXPECT_EQ(slot_of(e).history.current_label, "Global Light");
  }
}

TEST(ScaleEffectsTest, ScalesSizesAndDropsTheKeptBlock) {
  doc::Document d = doc::testing::document_with({"A", "Plain"});
  doc::DropShadow shadow;
  shadow.distance = 10;
  shadow.size = 4;
  // Spread is not a length, so it must stay 20 through all the scaling below.
  shadow.spread = 20;
  doc::Bevel bevel;
  bevel.size = 6;
  bevel.enabled = false;  // disabled effects scale too
  d.layers[0].effects.items = {shadow, bevel};
  d.layers[0].effects.psd_raw = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  struct Case {
    json scale;
    float distance;
  };
  // The cases build on each other, as the same layer is scaled each time. 10 at 250 % is 25; 1e9
  // is clamped to 1000 %, giving 250; "x" counts as 100 % and changes nothing; 0.5 is clamped to 1
  // %, giving 2.5. Reordering the cases changes the expected distances.
  for (const auto& [scale, distance] : {Case{250, 25.0f}, Case{1e9, 250.0f}, Case{"x", 250.0f}, Case{0.5, 2.5f}}) {
    ASSERT_TRUE(run(e, "layer.layerStyle.scaleEffects", {{"scale", scale}}));
    const auto& fx = doc_of(e).layers[0].effects;
    EXPECT_FLOAT_EQ(std::get<doc::DropShadow>(fx.items[0]).distance, distance) << scale.dump();
    EXPECT_EQ(std::get<doc::DropShadow>(fx.items[0]).spread, 20.0f);
    EXPECT_FALSE(fx.psd_raw);
  }
  // The same chain applied to the bevel: 6 * 2.5 * 10 * 0.01 = 1.5. The unreadable "x" contributes
  // a factor of 1.
  EXPECT_FLOAT_EQ(std::get<doc::Bevel>(doc_of(e).layers[0].effects.items[1]).size, 6.0f * 2.5f * 10.0f * 0.01f);
  // On a layer without effects the refusal comes as the command being unavailable, before its
  // parameters matter.
  slot_of(e).active_layer_id = doc_of(e).layers[1].id;
  EXPECT_EQ(run(e, "layer.layerStyle.scaleEffects").error().text(),
            "command `layer.layerStyle.scaleEffects` is not available right now: the layer has no layer effects");
}

TEST(CreateLayersTest, EachEnabledEffectBecomesALayer) {
  doc::Document d = doc::new_document("T", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::testing::pixel_layer("Under"));
  raster::Surface s = raster::new_surface(doc::layer_format_for(d.mode, d.depth));
  // White, opaque pixels: 20 * 20 pixels with four channels are 1600 floats. The count must match
  // the rectangle written below, whose corners are (20, 20) and (40, 40).
  const std::vector<float> px(20 * 20 * 4, 1.0f);
  ASSERT_TRUE(raster::write_region(s, {20, 20, 40, 40}, px));
  doc::Layer title = doc::new_layer("Title", std::move(s));
  doc::DropShadow shadow;
  shadow.common.blend = color::BlendMode::Multiply;
  shadow.common.opacity = 0.75f;
  shadow.distance = 5;
  doc::StrokeFx stroke;
  // A disabled effect yields no layer, which is why four effects give only three new layers.
  stroke.common.enabled = false;
  doc::ColorOverlay overlay;
  overlay.color = color::Color{raster::ColorMode::Rgb, {0, 0, 1, 0}, 1.0f};
  doc::Bevel emboss;
  emboss.style = doc::BevelStyle::Emboss;
  title.effects.items = {shadow, stroke, overlay, emboss};
  d.layers.push_back(std::move(title));
  d.layers.push_back(doc::testing::pixel_layer("Over"));
  // Availability is judged on the active layer, while the "layer" parameter picks the layer that
  // is worked on. Making "Over" active and targeting "Title" keeps the two apart.
  d.layers.back().effects.items = {overlay};  // the active layer: what makes the command available
  Engine e = engine_with(std::move(d));
  // The id is kept because the new layers shift the positions: "Title" moves from index 1 to index
  // 3.
  const doc::LayerId title_id = doc_of(e).layers[1].id;
  slot_of(e).active_layer_id = doc_of(e).layers[2].id;

  const CommandResult r = run(e, "layer.layerStyle.createLayer", {{"layer", title_id}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(std::get<json>(*r), (json{{"layers", 3}}));
  std::vector<std::string> names;
  for (const doc::Layer& l : doc_of(e).layers) names.push_back(l.name);
  // Bottom first. The shadow and the emboss lie behind the pixels and go below "Title"; the
  // overlay paints over them and goes above it.
  EXPECT_EQ(names, (std::vector<std::string>{"Under", "Title's Drop Shadow", "Title's Bevel & Emboss", "Title",
                                             "Title's Color Overlay", "Over"}));
  const auto& layers = doc_of(e).layers;
  // The effect's own blend mode and opacity become those of the layer made from it.
  EXPECT_EQ(layers[1].blend, color::BlendMode::Multiply);
  EXPECT_EQ(layers[1].opacity, 0.75f);
  EXPECT_FALSE(layers[1].clipped || layers[2].clipped);
  EXPECT_EQ(layers[2].blend, color::BlendMode::Normal);
  // The overlay is clipped to "Title" so that it shows only on the pixels beneath it. The layers
  // below must not be clipped, or they would be confined to the shape of "Under".
  EXPECT_TRUE(layers[4].clipped);
  // The source layer loses its effects, since they would otherwise be drawn a second time on top
  // of the new layers.
  EXPECT_TRUE(layers[3].effects.items.empty());
  // The overlay paints the layer's own pixels; the shadow lies offset under them.
  EXPECT_EQ(raster::surface_content_bounds(std::get<raster::Surface>(layers[4].content)), (geom::Rect{20, 20, 40, 40}));
  EXPECT_FALSE(raster::surface_content_bounds(std::get<raster::Surface>(layers[1].content)).empty());
  EXPECT_EQ(slot_of(e).active_layer_id, title_id);
  EXPECT_EQ(slot_of(e).history.current_label, "Create Layers");

  // The shadow itself is enabled here, but the layer's switch for its effects is off, and that
  // alone is enough for a refusal.
  doc::Document off = doc_of(e);
  off.layers[3].effects.items = {shadow};
  off.layers[3].effects.enabled = false;
  slot_of(e).document = std::make_shared<doc::Document>(std::move(off));
  // Called directly, so the message is the function's own, without the text about the command
  // being unavailable that the run helper would report.
  EXPECT_EQ(create_layers_from_effects(e, {{"layer", title_id}}).error().text(), "the layer has no layer effects");
}

TEST(BlendingOptionsTest, ChecksEverythingBeforeChangingAnything) {
  doc::Document d = doc::testing::document_with({"A"});
  d.layers.push_back(doc::new_layer("G", doc::GroupContent{}));
  Engine e = engine_with(std::move(d));
  const doc::LayerId a = doc_of(e).layers[0].id, g = doc_of(e).layers[1].id;
  // Looks the layer up afresh on each call and returns a copy, so the result never refers to a
  // document that a later command has replaced.
  auto ranges = [&](doc::LayerId id) { return doc::find_layer(doc_of(e), id)->blend_if.ranges; };
  using R = doc::BlendRange;

  // Opacity is given in percent and clamped: 250 becomes 100 %, stored as 1.0.
  ASSERT_TRUE(run(e, "layer.layerStyle.blendingOptions", {{"layer", a}, {"opacity", 250}}));
  EXPECT_EQ(doc::find_layer(doc_of(e), a)->opacity, 1.0f);
  ASSERT_TRUE(run(e, "layer.layerStyle.blendingOptions",
                  {{"layer", a}, {"blendIf", {{"channel", "Red"}, {"thisLayer", {10, 240}}}}}));
  // Index 0 is the composite and Red is index 1, so setting Red alone also creates a neutral entry
  // 0 before it, making two entries.
  ASSERT_EQ(ranges(a).size(), 2u);
  // The short form [black, white] doubles each value: 10 and 240 become the unsplit pairs {10, 10}
  // and {240, 240}.
  EXPECT_EQ(ranges(a)[1].this_layer, (R{{10, 10}, {240, 240}}));
  EXPECT_EQ(ranges(a)[1].underlying, R{});
  // Two specs for one channel: the later wins; back to neutral at the end, the entries go.
  ASSERT_TRUE(run(e, "layer.layerStyle.blendingOptions",
                  {{"layer", a},
                   {"blendIf", json::array({{{"channel", 1}, {"thisLayer", {1, 2, 3, 4}}},
                                            {{"channel", 1}, {"thisLayer", {0.4, 254.6}}}})}}));
  // 0.4 rounds to 0 and 254.6 to 255, which is the neutral range. Neutral entries at the end are
  // dropped; entry 0 was neutral as well, so nothing is left.
  EXPECT_TRUE(ranges(a).empty());

  struct Refusal {
    json params;
    std::string error;
  };
  const std::string invalid = "invalid parameters for `layer.layerStyle.blendingOptions`: ";
  // Some cases pair a valid part with a bad one: opacity 10 beside a refused blend, or a good
  // first blendIf spec before a bad second one. If values were applied while being read, the
  // checks after the loop would find them. 255.4 is refused although it would round to 255, so the
  // range is tested before rounding. An RGB document has channels 0 to 3, which rules out 4.
  const Refusal refusals[] = {
      {{{"blend", "pass through"}, {"opacity", 10}}, invalid + "Pass Through is for groups"},
      {{{"blend", "shiny"}}, invalid + "unknown blend mode `shiny`"},
      {{{"blendIf", 3}}, invalid + "blendIf: expected an object, a list of objects or null"},
      {{{"blendIf", {{"channel", "cyan"}}}}, invalid + "blendIf: unknown channel \"cyan\" for a Rgb document"},
      {{{"blendIf", {{"channel", 4}}}}, invalid + "blendIf: unknown channel 4 for a Rgb document"},
      {{{"blendIf", json::array({{{"thisLayer", {0, 100}}}, {{"underlying", {200, 100}}}})}},
       invalid + "blendIf.underlying: expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, "
                 "in increasing order (got [200,100])"},
      {{{"blendIf", {{"thisLayer", {0, 255.4}}}}},
       invalid + "blendIf.thisLayer: expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, "
                 "in increasing order (got [0,255.4])"},
  };
  for (const Refusal& r : refusals) {
    // Copied so that the layer id can be added. "A" is a pixel layer, which is what makes Pass
    // Through an error here.
    json p = r.params;
    p["layer"] = a;
    EXPECT_EQ(run(e, "layer.layerStyle.blendingOptions", p).error().text(), r.error) << p.dump();
  }
  // Still the 1.0 from the clamped call above, not the 10 % that came with the refused blend.
  EXPECT_EQ(doc::find_layer(doc_of(e), a)->opacity, 1.0f);
  EXPECT_TRUE(ranges(a).empty());

  // The same mode name that was refused for "A" is accepted for a group. Fill opacity is in
  // percent too, so 40 is stored as 0.4.
  ASSERT_TRUE(run(e, "layer.layerStyle.blendingOptions", {{"layer", g}, {"blend", "pass through"}, {"fillOpacity", 40}}));
  EXPECT_EQ(doc::find_layer(doc_of(e), g)->blend, color::BlendMode::PassThrough);
  EXPECT_FLOAT_EQ(doc::find_layer(doc_of(e), g)->fill_opacity, 0.4f);
  // "gray" in a colour document is the composite, index 0; a float channel counts as gray.
  ASSERT_TRUE(run(e, "layer.layerStyle.blendingOptions",
                  {{"layer", g}, {"blendIf", {{"channel", 1.0}, {"underlying", {5, 250}}}}}));
  // One entry means index 0. Had 1.0 been read as the integer 1 it would have meant Red, and there
  // would be two.
  ASSERT_EQ(ranges(g).size(), 1u);
  // Null clears every range of the layer, whereas leaving out "blendIf" keeps them.
  ASSERT_TRUE(run(e, "layer.layerStyle.blendingOptions", {{"layer", g}, {"blendIf", nullptr}}));
  EXPECT_TRUE(ranges(g).empty());
  EXPECT_EQ(slot_of(e).history.current_label, "Blending Options");
}

TEST(BlendingOptionsTest, GrayscaleChannels) {
  doc::Document d = doc::new_document("G", 16, 16, raster::ColorMode::Grayscale, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("A", raster::new_surface(doc::layer_format_for(d.mode, d.depth))));
  Engine e = engine_with(std::move(d));
  // In a grayscale document the gray channel has its own index 1 after the composite, unlike in an
  // RGB document, where gray means index 0. The spelling "grey" is accepted as well.
  ASSERT_TRUE(run(e, "layer.layerStyle.blendingOptions", {{"blendIf", {{"channel", "grey"}, {"thisLayer", {9, 200}}}}}));
  EXPECT_EQ(doc_of(e).layers[0].blend_if.ranges.size(), 2u);  // index 1
  // Only 0 and 1 exist here, so 2 is refused. A spec that names a channel but no range is valid.
  EXPECT_TRUE(run(e, "layer.layerStyle.blendingOptions", {{"blendIf", {{"channel", 0}}}}));
  EXPECT_FALSE(run(e, "layer.layerStyle.blendingOptions", {{"blendIf", {{"channel", 2}}}}));
}

// ---------------------------------------------------------------- one effect at a time

doc::StrokeFx stroke_of_size(float size) {
  doc::StrokeFx s;
  s.size = size;
  return s;
}

// "keep" replaces the named instance with only the values the parameters name: a bevel keeps its
// texture and contour while its depth moves, a texture setting alone changes only itself, a stroke
// keeps its gradient while only its size moves and takes the colour it is given; an overlay keeps its
// pattern without "pattern".
TEST(LayerEffectTest, KeepChangesOnlyTheNamedValues) {
  doc::Bevel bevel;
  // The settings differ from one another and are unlikely to match a fresh bevel, so a field that
  // was reset instead of kept shows up in the comparison.
  bevel.style = doc::BevelStyle::PillowEmboss;
  bevel.depth = 2.5f;
  bevel.contour = doc::BevelContour{doc::LinearContour{}, 0.3f, true};
  bevel.texture = doc::BevelTexture{"Bricks", "bricks-id", 0.5f, 1.5f, true, false, {3, 4}};
  doc::StrokeFx stroke = stroke_of_size(9);
  vector::Gradient g;
  g.stops = {vector::ColorStop{0, color::Color{}}, vector::ColorStop{0.3f, color::Color{}}, vector::ColorStop{1, color::Color{}}};
  g.style = vector::GradientStyle::Diamond;
  stroke.paint = vector::FxPaint(g);
  // This pattern is neither in the document's list nor in the library. Any lookup by id or name
  // would fail, so the later call succeeds only if the stored reference is reused.
  doc::PatternOverlay overlay;
  overlay.id = "only-here";
  overlay.name = "Only Here";
  doc::Document d = doc::testing::document_with({"A"});
  d.layers[0].effects.items = {bevel, stroke, overlay};
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  // Fetches the list anew each time, because each command replaces the document. The explicit
  // return type hands back a reference; a deduced one would copy the whole list.
  const auto& items = [&]() -> const std::vector<doc::Effect>& { return doc_of(e).layers[0].effects.items; };

  // Instances count from 1. The depth is in percent: 300 is stored as 3.0.
  ASSERT_TRUE(run(e, "layer.layerStyle.bevelEmboss", {{"depth", 300}, {"instance", 1}, {"keep", true}}));
  doc::Bevel want = bevel;
  want.depth = 3.0f;
  EXPECT_EQ(std::get<doc::Bevel>(items()[0]), want);
  // Without "instance" the first bevel is meant. The want value carries over the depth of 3.0 from
  // the previous call, so this also proves that the earlier change survived.
  ASSERT_TRUE(run(e, "layer.layerStyle.bevelEmboss", {{"textureDepth", 50}, {"contourRange", 80}, {"keep", true}}));
  want.texture->depth = 0.5f;
  want.contour->range = 0.8f;
  EXPECT_EQ(std::get<doc::Bevel>(items()[0]), want);

  ASSERT_TRUE(run(e, "layer.layerStyle.stroke", {{"size", 5}, {"keep", true}}));
  // This reference goes stale with the next command, so its checks have to come before that.
  const auto& kept = std::get<doc::StrokeFx>(items()[1]);
  EXPECT_EQ(kept.size, 5.0f);
  EXPECT_EQ(kept.paint, stroke.paint);
  EXPECT_EQ(kept.common, stroke.common);
  ASSERT_TRUE(run(e, "layer.layerStyle.stroke", {{"color", "#00ff00"}, {"keep", true}}));
  // Giving a colour replaces the whole paint: the gradient that survived the size change is gone.
  ASSERT_TRUE(std::holds_alternative<vector::FxPaint::Color>(std::get<doc::StrokeFx>(items()[1]).paint.value));

  // The overlay's pattern is only in the document's list as it stood: not looked up again.
  ASSERT_TRUE(run(e, "layer.layerStyle.patternOverlay", {{"opacity", 50}, {"keep", true}}));
  const auto& o = std::get<doc::PatternOverlay>(items()[2]);
  EXPECT_EQ(o.id, "only-here");
  EXPECT_FLOAT_EQ(o.common.opacity, 0.5f);
  // Without "keep" the same call is a whole new effect from the parameters.
  ASSERT_TRUE(run(e, "layer.layerStyle.bevelEmboss", {{"depth", 300}}));
  // The texture had been kept by both earlier calls, so its absence shows that a call without
  // "keep" does not start from the existing bevel.
  EXPECT_FALSE(std::get<doc::Bevel>(items()[0]).texture);

  // "remove" takes the named one off and leaves the switch of the layer's effects as it is.
  slot_of(e).document = std::make_shared<doc::Document>([&] {
    // Edits a copy and swaps it in, as the slot's document is not changed in place. Switching the
    // effects off first lets the last check see whether removing turns them back on.
    doc::Document copy = doc_of(e);
    copy.layers[0].effects.enabled = false;
    return copy;
  }());
  // There is one bevel and no satin, so both calls name something that does not exist. Removing
  // then fails; it neither falls back to the first instance nor succeeds without doing anything.
  EXPECT_FALSE(run(e, "layer.layerStyle.bevelEmboss", {{"instance", 2}, {"remove", true}}));
  EXPECT_FALSE(run(e, "layer.layerStyle.satin", {{"remove", true}}));
  ASSERT_TRUE(run(e, "layer.layerStyle.stroke", {{"instance", 1}, {"remove", true}}));
  ASSERT_EQ(items().size(), 2u);
  EXPECT_TRUE(std::holds_alternative<doc::Bevel>(items()[0]));
  EXPECT_TRUE(std::holds_alternative<doc::PatternOverlay>(items()[1]));
  // Removing leaves the switch off, while setting an effect turns it on, as
  // ReplacesInPlaceOrAppendsOneUndoStepEach checks.
  EXPECT_FALSE(doc_of(e).layers[0].effects.enabled);
}

TEST(LayerEffectTest, ReplacesInPlaceOrAppendsOneUndoStepEach) {
  doc::Document d = doc::testing::document_with({"A"});
  // The stroke stands first and the satin last, so a replacement that removed the old effect and
  // appended the new one would change the order seen by kinds().
  d.layers[0].effects.items = {stroke_of_size(9), doc::DropShadow{}, doc::Satin{}};
  d.layers[0].effects.enabled = false;
  d.layers[0].effects.reference = std::array<double, 2>{1, 2};
  Engine e = engine_with(std::move(d));
  const doc::LayerId a = doc_of(e).layers[0].id;
  slot_of(e).active_layer_id = a;
  // An effect's position in the variant stands for its kind, so a list of indices shows both which
  // effects exist and their order.
  const auto kinds = [&] {
    std::vector<size_t> out;
    for (const doc::Effect& fx : doc_of(e).layers[0].effects.items) out.push_back(fx.index());
    return out;
  };
  const size_t stroke = doc::Effect(doc::StrokeFx{}).index(), shadow = doc::Effect(doc::DropShadow{}).index(),
               satin = doc::Effect(doc::Satin{}).index();

  const CommandResult r = run(e, "layer.layerStyle.stroke", {{"size", 4}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(std::get<json>(*r), (json{{"layer", a}}));
  EXPECT_EQ(kinds(), (std::vector<size_t>{stroke, shadow, satin}));
  EXPECT_EQ(std::get<doc::StrokeFx>(doc_of(e).layers[0].effects.items[0]).size, 4.0f);
  // The style was switched off in the setup. Setting an effect turns it on, as the change would
  // otherwise not be visible, while the reference point stays.
  EXPECT_TRUE(doc_of(e).layers[0].effects.enabled);
  EXPECT_EQ(doc_of(e).layers[0].effects.reference, (std::array<double, 2>{1, 2}));
  EXPECT_EQ(slot_of(e).history.current_label, "Layer Style: Stroke");

  ASSERT_TRUE(run(e, "layer.layerStyle.dropShadow", {{"distance", 20}}));
  // An "add" that is not a boolean is refused: read as false it replaced the shadow.
  EXPECT_EQ(run(e, "layer.layerStyle.dropShadow", {{"distance", 30}, {"add", 1}}).error().text(),
            "invalid parameters for `layer.layerStyle.dropShadow`: `add` must be true or false");
  // Still 20: the refused call changed nothing and added no undo step, which the counts of undos
  // below rely on.
  EXPECT_EQ(std::get<doc::DropShadow>(doc_of(e).layers[0].effects.items[1]).distance, 20.0f);
  ASSERT_TRUE(run(e, "layer.layerStyle.dropShadow", {{"distance", 30}}));
  EXPECT_EQ(kinds(), (std::vector<size_t>{stroke, shadow, satin}));
  EXPECT_EQ(std::get<doc::DropShadow>(doc_of(e).layers[0].effects.items[1]).distance, 30.0f);
  ASSERT_TRUE(run(e, "layer.layerStyle.dropShadow", {{"distance", 40}, {"add", true}}));
  // With "add" the new shadow goes to the end of the list and not next to the first one.
  EXPECT_EQ(kinds(), (std::vector<size_t>{stroke, shadow, satin, shadow}));
  // "instance" names which of the kind is replaced; one past the last is added, and 0 or a text is the first.
  const auto distances = [&] {
    std::vector<float> out;
    for (const doc::Effect& fx : doc_of(e).layers[0].effects.items)
      if (const auto* s = std::get_if<doc::DropShadow>(&fx)) out.push_back(s->distance);
    return out;
  };
  ASSERT_TRUE(run(e, "layer.layerStyle.dropShadow", {{"distance", 41}, {"instance", 2}}));
  // Only the second shadow, until now 40, was replaced.
  EXPECT_EQ(distances(), (std::vector<float>{30, 41}));
  ASSERT_TRUE(run(e, "layer.layerStyle.dropShadow", {{"distance", 31}, {"instance", 0}}));
  ASSERT_TRUE(run(e, "layer.layerStyle.dropShadow", {{"distance", 32}, {"instance", "2"}}));
  // Both calls hit the first shadow, which went from 30 to 31 to 32. The text "2" is not read as a
  // number, or the second shadow would have become 32.
  EXPECT_EQ(distances(), (std::vector<float>{32, 41}));
  // Two shadows exist, so instance 3 is one past the last and is appended.
  ASSERT_TRUE(run(e, "layer.layerStyle.dropShadow", {{"distance", 50}, {"instance", 3}}));
  EXPECT_EQ(distances(), (std::vector<float>{32, 41, 50}));
  // Takes back the calls with 41, 31, 32 and 50, leaving the state right after the shadow with
  // distance 40 was added.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(distances(), (std::vector<float>{30, 40}));
  ASSERT_TRUE(run(e, "layer.layerStyle.bevelEmboss", {{"layer", "A"}}));  // a text id means the active layer
  // Stroke, shadow, satin, the added shadow and now the bevel.
  EXPECT_EQ(kinds().size(), 5u);
  EXPECT_EQ(slot_of(e).history.current_label, "Layer Style: Bevel & Emboss");

  // Dragging a slider: calls with one "coalesce" key make one step.
  for (double size : {6.0, 7.0, 8.0})
    ASSERT_TRUE(run(e, "layer.layerStyle.satin", {{"size", size}, {"coalesce", "satin-size"}}));
  // Index 2 is the original satin, replaced in place; the last of the three sizes wins.
  EXPECT_EQ(std::get<doc::Satin>(doc_of(e).layers[0].effects.items[2]).size, 8.0f);

  // Each command is one step: six undos bring back the switched-off style.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(kinds(), (std::vector<size_t>{stroke, shadow, satin}));
  EXPECT_FALSE(doc_of(e).layers[0].effects.enabled);
  EXPECT_EQ(std::get<doc::StrokeFx>(doc_of(e).layers[0].effects.items[0]).size, 9.0f);
}

TEST(LayerEffectTest, FailuresLeaveTheDocumentAsItWas) {
  Engine e = engine_with(doc::testing::document_with({"A"}));
  // Used only for comparing identity: as long as no command succeeds, the slot keeps this very
  // document.
  const doc::Document* before = slot_of(e).document.get();
  // Without an active layer the command is refused as unavailable. The active layer is set again
  // below so that the cases reach the checks of their parameters.
  slot_of(e).active_layer_id.reset();
  EXPECT_EQ(run(e, "layer.layerStyle.satin").error().text(),
            "command `layer.layerStyle.satin` is not available right now: no active layer");
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  struct Case {
    const char* id;
    json params;
    std::string error;
  };
  // Builds the expected text with the same error constructor the commands use, so the cases pin
  // the command id and the message without repeating the wording around them.
  const auto invalid = [](std::string_view kind, std::string_view message) {
    return CommandError::invalid_params(fmt::format("layer.layerStyle.{}", kind), message).text();
  };
  // Option names are matched with their letter case: "Precise", "Inside" and "Outer" are refused
  // though the lower-case forms exist. 1e39 is a finite double but exceeds the largest float,
  // about 3.4e38, so it counts as not finite. The bad texture scale is refused with "keep" as
  // well, even though the layer has no bevel to keep.
  const Case cases[] = {
      {"layer.layerStyle.colorOverlay", {{"layer", 999}}, CommandError::no_such_layer(999).text()},
      // A value the effect cannot use is refused, never taken as the field's default.
      {"layer.layerStyle.dropShadow", {{"opacity", "50"}}, invalid("dropShadow", "`opacity` must be a number")},
      {"layer.layerStyle.innerShadow", {{"choke", true}}, invalid("innerShadow", "`choke` must be a number")},
      {"layer.layerStyle.bevelEmboss",
       {{"keep", true}, {"textureScale", "200"}},
       invalid("bevelEmboss", "`textureScale` must be a number")},
      {"layer.layerStyle.innerGlow",
       {{"technique", "Precise"}},
       invalid("innerGlow", "`technique` must be one of softer|precise")},
      {"layer.layerStyle.innerGlow", {{"source", 1}}, invalid("innerGlow", "`source` must be one of edge|center")},
      {"layer.layerStyle.stroke",
       {{"position", "Inside"}},
       invalid("stroke", "`position` must be one of outside|inside|center")},
      {"layer.layerStyle.stroke",
       {{"style", "spiral"}},
       invalid("stroke", "`style` must be one of linear|radial|angle|reflected|diamond")},
      {"layer.layerStyle.bevelEmboss",
       {{"style", "Outer"}},
       invalid("bevelEmboss", "`style` must be one of inner|outer|emboss|pillow|stroke")},
      {"layer.layerStyle.bevelEmboss",
       {{"technique", "chisel"}},
       invalid("bevelEmboss", "`technique` must be one of smooth|chiselHard|chiselSoft")},
      {"layer.layerStyle.bevelEmboss", {{"direction", "down!"}}, invalid("bevelEmboss", "`direction` must be one of up|down")},
      {"layer.layerStyle.satin",
       {{"blend", "Nope"}},
       invalid("satin", "`blend` must be a blend mode name, not \"Nope\"")},
      {"layer.layerStyle.outerGlow", {{"blend", 3}}, invalid("outerGlow", "`blend` must be a blend mode name, not 3")},
      {"layer.layerStyle.colorOverlay",
       {{"color", "#zz8040"}},
       invalid("colorOverlay", "`color` must be \"#rrggbb\" or [r, g, b] in 0..1")},
      {"layer.layerStyle.gradientOverlay",
       {{"from", {1e39, 0, 0}}},
       invalid("gradientOverlay", "`from` must hold finite numbers")},
      {"layer.layerStyle.patternOverlay",
       {{"pattern", 3}},
       invalid("patternOverlay", "`pattern` must be a pattern id or name")},
      {"layer.layerStyle.bevelEmboss",
       {{"texture", false}},
       invalid("bevelEmboss", "`texture` must be a pattern id or name")},
      {"layer.layerStyle.clear", {{"layer", 999}}, CommandError::no_such_layer(999).text()},
      {"layer.layerStyle.patternOverlay", {{"pattern", "Bark"}},
       CommandError::invalid_params("layer.layerStyle.patternOverlay", "no pattern \"Bark\" (see pattern.list)")
           .text()},
  };
  for (const Case& c : cases) {
    const CommandResult r = run(e, c.id, c.params);
    // A success holds no error to read, so the case is reported and skipped, and the remaining
    // ones still run.
    if (r) {
      ADD_FAILURE() << c.id << " " << c.params.dump() << ": ran";
      continue;
    }
    EXPECT_EQ(r.error().text(), c.error) << c.id;
  }
  // Reached only by calling the function directly with a kind it does not know. That is a Failed
  // error, as the parameters are not to blame.
  EXPECT_EQ(apply_layer_effect(e, json::object(), "glint").error().text(),
            CommandError::failed("unknown effect glint").text());
  // Must stand before the successful runs below, which replace the document and add undo steps.
  EXPECT_EQ(slot_of(e).document.get(), before);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  // What the readers take still runs: a gradient style in any letter case, a mode's display name, null
  // for the default, and a key the kind does not read.
  const std::pair<const char*, json> runs[] = {
      {"layer.layerStyle.gradientOverlay", {{"style", "RADIAL"}, {"blend", "Linear Dodge (Add)"}}},
      {"layer.layerStyle.dropShadow", {{"opacity", nullptr}, {"blend", nullptr}, {"color", nullptr}}},
      {"layer.layerStyle.innerShadow", {{"knocksOut", "never read"}}},
  };
  for (const auto& [id, params] : runs) {
    const CommandResult r = run(e, id, params);
    EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().text());
  }
  // The layer had no effects until now, so the first successful run put its gradient overlay at
  // index 0.
  EXPECT_EQ(std::get<doc::GradientOverlay>(doc_of(e).layers[0].effects.items[0]).gradient.style,
            vector::GradientStyle::Radial);
}

// A 1 by 1 pattern with an empty surface is enough, as only ids, names and copying are tested.
doc::Pattern pattern(std::string id, std::string name) {
  return doc::Pattern{std::move(id), std::move(name), 1, 1, raster::new_surface(doc::testing::rgba8())};
}

TEST(LayerEffectTest, PatternOverlayFindsAndCopiesItsPattern) {
  doc::Document d = doc::testing::document_with({"A"});
  // The name has the form of a localisable string, with the display text after the equals sign.
  // The key "bark" further down must find it by that text, whatever the letter case.
  d.patterns = {pattern("doc-1", "$$$/Presets/Bark=Bark")};
  Engine e = engine_with(std::move(d));
  e.patterns.clear();  // without the built-in patterns: an empty library
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  // Reads the last effect, so it shows the newest overlay only while each call either replaces the
  // sole one or appends.
  const auto overlay = [&] {
    return std::get<doc::PatternOverlay>(doc_of(e).layers[0].effects.items.back());
  };
  const auto pattern_ids = [&] {
    std::vector<std::string> out;
    for (const doc::Pattern& p : doc_of(e).patterns) out.push_back(p.id);
    return out;
  };
  // An empty key asks the library only: the document's pattern does not count.
  EXPECT_EQ(run(e, "layer.layerStyle.patternOverlay").error().text(),
            CommandError::invalid_params("layer.layerStyle.patternOverlay", "no pattern \"\" (see pattern.list)")
                .text());

  e.patterns = {pattern("lib-1", "Stripes"), pattern("lib-2", "Dots")};
  ASSERT_TRUE(run(e, "layer.layerStyle.patternOverlay", {{"scale", 50}}));
  // Without a "pattern" key the first pattern of the library is taken, even though the document's
  // own list begins with another. The scale of 50 % is stored as 0.5.
  EXPECT_EQ(std::tuple(overlay().id, overlay().name, overlay().scale), std::tuple("lib-1", "Stripes", 0.5f));
  // The library pattern was copied into the document, so the overlay can be drawn without the
  // library.
  EXPECT_EQ(pattern_ids(), (std::vector<std::string>{"doc-1", "lib-1"}));

  struct Case {
    const char* key;
    const char* id;
  };
  // Covers a library id, a library name, a name found only in the document with other letter case,
  // and a pattern that is already in both places. "add" appends each overlay, which keeps the
  // newest one last.
  for (const Case& c : {Case{"lib-2", "lib-2"}, Case{"Dots", "lib-2"}, Case{"bark", "doc-1"}, Case{"Stripes", "lib-1"}}) {
    ASSERT_TRUE(run(e, "layer.layerStyle.patternOverlay", {{"pattern", c.key}, {"add", true}})) << c.key;
    EXPECT_EQ(overlay().id, c.id) << c.key;
  }
  // Each pattern joins the document once.
  EXPECT_EQ(pattern_ids(), (std::vector<std::string>{"doc-1", "lib-1", "lib-2"}));
}

TEST(ClearLayerStyleTest, EmptiesTheStyleAndWhatWasKeptFromAFile) {
  doc::Document d = doc::testing::document_with({"A", "B"});
  d.layers[1].effects.items = {doc::Satin{}, doc::ColorOverlay{}};
  d.layers[1].effects.enabled = false;
  d.layers[1].effects.reference = std::array<double, 2>{3, 4};
  d.layers[1].effects.psd_raw = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
  doc::record_psd_import(d.layers[1].effects);
  Engine e = engine_with(std::move(d));
  // "A" is active and has no effects, yet the command runs and clears "B": the parameter chooses
  // the layer, and the active one needs no style of its own.
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  const CommandResult r = run(e, "layer.layerStyle.clear", {{"layer", doc_of(e).layers[1].id}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(std::get<json>(*r), nullptr);
  EXPECT_EQ(doc_of(e).layers[1].effects, doc::Effects{});
  // Checked by itself, so that the result does not depend on whether comparing effects takes this
  // field into account.
  EXPECT_FALSE(doc_of(e).layers[1].effects.psd_import);
  EXPECT_EQ(slot_of(e).history.current_label, "Clear Layer Style");
  // One undo restores the kept bytes along with the items.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).layers[1].effects.items.size(), 2u);
  EXPECT_TRUE(doc_of(e).layers[1].effects.psd_raw);
}

}  // namespace
}  // namespace qv::commands::style_commands_test
