// Live gradient fill layers: create, set, stop and get through the dispatcher, their undo steps and the
// settings reply.
#include "commands/paint/gradient_fill_commands.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::gradient_fill_commands_test {
namespace {

using namespace engine;
using engine::testing::run;
using engine::testing::slot_of;
using engine::testing::doc_of;
using nlohmann::json;
using vector::Fill;

// Two pixel layers, "Bottom" active.
Engine engine_with_layers() {
  Engine e = testing::engine_with(doc::testing::document_with({"Bottom", "Top"}));
  // The lower layer is active, so a new layer placed directly above it lands between the two,
  // which tells it apart from one added on top.
  slot_of(e).active_layer_id = doc::testing::layer_id(doc_of(e), "Bottom");
  // Red and blue differ in their channels, so the tests can tell which end of the gradient took
  // which colour.
  e.foreground_color = {1, 0, 0, 1};
  e.background_color = {0, 0, 1, 1};
  return e;
}

const doc::Layer& layer(const Engine& e, doc::LayerId id) {
  // The result of the lookup is dereferenced unchecked, so the id must belong to a layer of the
  // current document.
  return *doc::find_layer(doc_of(e), id);
}

const Fill::Gradient& gradient_of(const Engine& e, doc::LayerId id) {
  // Throws if the layer is not a fill or the fill is not a gradient, which fails the test at once.
  return std::get<Fill::Gradient>(std::get<Fill>(layer(e, id).content).value);
}

// Overwrites "from" and "to" with a line across the 512-pixel canvas on its middle row, so callers
// supply just the other options. The line gives angle 0 and scale 1.
doc::LayerId create(Engine& e, json params = json::object()) {
  params["from"] = {0, 128};
  params["to"] = {512, 128};
  auto r = run(e, "gradient.fill.create", params);
  EXPECT_TRUE(r) << r.error().text();
  // Returns 0 after a failed command; the expectation above has already marked the test as failed
  // by then.
  return r ? result_value(r)["layer"].get<doc::LayerId>() : 0;
}

TEST(GradientFillCreateTest, DefaultsAndPlacement) {
  Engine e = engine_with_layers();
  const doc::LayerId id = create(e);
  const doc::Document& d = doc_of(e);
  ASSERT_EQ(d.layers.size(), 3u);
  EXPECT_EQ(d.layers[1].id, id);  // directly above "Bottom"
  EXPECT_EQ(slot_of(e).active_layer_id, id);
  EXPECT_EQ(slot_of(e).history.current_label, "New Gradient Fill Layer");
  const doc::Layer& l = layer(e, id);
  EXPECT_EQ(l.name, "Gradient Fill");
  EXPECT_EQ(l.opacity, 1.0f);
  EXPECT_EQ(l.blend, color::BlendMode::Normal);
  EXPECT_FALSE(l.mask);
  const Fill::Gradient& g = gradient_of(e, id);
  EXPECT_EQ(g.style, vector::GradientStyle::Linear);
  EXPECT_FALSE(g.reverse);
  EXPECT_TRUE(g.dither);
  EXPECT_FALSE(g.align);
  ASSERT_EQ(g.stops.size(), 2u);  // foreground to background
  EXPECT_EQ(g.stops[0].color.c[0], 1.0f);
  EXPECT_EQ(g.stops[1].color.c[2], 1.0f);
  EXPECT_NEAR(g.angle, 0.0f, 1e-5f);
  // Scale is the line length relative to the canvas width: 512 / 512 = 1.
  EXPECT_NEAR(g.scale, 1.0f, 1e-5f);

  // The second call replaces the slot's document, so the references taken above are not used after
  // this point.
  EXPECT_NE(layer(e, create(e)).name, "Gradient Fill");  // the name is made unique
}

TEST(GradientFillCreateTest, LenientOptions) {
  struct Case {
    json params;
    float opacity;
    color::BlendMode mode;
    bool dither, reverse;
  };
  // Opacity is a percentage held to 0..100, so 150 gives 1 and -5 gives 0. Values of the wrong
  // type are ignored rather than refused: the string "50" leaves opacity at 1, "no" leaves dither
  // on, and the number 1 leaves reverse off. An empty mode means Normal.
  const Case cases[] = {
      {{{"opacity", 150}}, 1.0f, color::BlendMode::Normal, true, false},
      {{{"opacity", -5}}, 0.0f, color::BlendMode::Normal, true, false},
      {{{"opacity", "50"}, {"mode", ""}}, 1.0f, color::BlendMode::Normal, true, false},
      {{{"mode", "screen"}, {"dither", "no"}, {"reverse", 1}}, 1.0f, color::BlendMode::Screen, true, false},
      {{{"dither", false}, {"reverse", true}, {"opacity", 40}}, 0.4f, color::BlendMode::Normal, false, true},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_layers();
    const doc::LayerId id = create(e, c.params);
    EXPECT_NEAR(layer(e, id).opacity, c.opacity, 1e-6f) << c.params;
    EXPECT_EQ(layer(e, id).blend, c.mode) << c.params;
    EXPECT_EQ(gradient_of(e, id).dither, c.dither) << c.params;
    EXPECT_EQ(gradient_of(e, id).reverse, c.reverse) << c.params;
  }
}

TEST(GradientFillCreateTest, GradientSources) {
  Engine e = engine_with_layers();
  doc::GradientPreset preset{"Greens", {{0, doc::PresetStop::Ref::Rgb, {0, 1, 0}}, {1, doc::PresetStop::Ref::Rgb, {0, 0.5f, 0}}}, {}};
  // Presets sit in named groups of the engine's library, while the lookup below uses the preset's
  // name alone.
  e.gradient_library.push_back({"Basics", {preset}});
  // Any letter case names the preset, and the preset wins over "stops".
  doc::LayerId id = create(e, {{"gradient", "GREENS"}, {"stops", 5}});
  // Half green is the end colour of the preset, which shows that the malformed "stops" value 5 was
  // not read.
  EXPECT_EQ(gradient_of(e, id).stops[1].color.c[1], 0.5f);
  // A gradient that is not a string is ignored: "stops" is read.
  id = create(e, {{"gradient", 5}, {"stops", {{0, "#ffffff"}, {1, "#000000"}}}, {"transparency", {{0, 50}, {1, 100}}}});
  EXPECT_EQ(gradient_of(e, id).stops[0].color.c[0], 1.0f);
  ASSERT_EQ(gradient_of(e, id).opacity_stops.size(), 2u);
  // Transparency is given in percent but kept as a fraction, so 50 becomes 0.5.
  EXPECT_EQ(gradient_of(e, id).opacity_stops[0].opacity, 0.5f);
  // Fully opaque transparency is dropped.
  id = create(e, {{"transparency", {{0, 100}, {1, 100}}}});
  // An empty list stands for a fully opaque gradient.
  EXPECT_TRUE(gradient_of(e, id).opacity_stops.empty());
}

TEST(GradientFillCreateTest, ErrorsChangeNothing) {
  // An absent point and one with three numbers get different messages. The style is lower-cased
  // but not trimmed, so "Radial " fails and is echoed as "radial ", whereas the preset and blend
  // mode names are echoed as they were given.
  const std::pair<json, std::string> cases[] = {
      {{{"to", {1, 1}}}, "missing `from` [x, y]"},
      {{{"from", {1, 1}}}, "missing `to` [x, y]"},
      {{{"from", {1, 2, 3}}, {"to", {1, 1}}}, "`from` is [x, y]"},
      {{{"from", {0, 0}}, {"to", {1, 1}}, {"style", "Radial "}}, "unknown style `radial ` (linear|radial|angle|reflected|diamond)"},
      {{{"from", {0, 0}}, {"to", {1, 1}}, {"gradient", "Nope"}}, "no gradient preset \"Nope\" (see gradient.presets.list)"},
      {{{"from", {0, 0}}, {"to", {1, 1}}, {"stops", {{0, "#000000"}}}}, "a gradient needs at least 2 colour stops"},
      {{{"from", {0, 0}}, {"to", {1, 1}}, {"mode", "Glow"}}, "unknown blend mode `Glow`"},
  };
  for (const auto& [params, message] : cases) {
    Engine e = engine_with_layers();
    // Kept to compare by pointer: a refused command must leave the same document object in the
    // slot, not an equal copy.
    const auto before = slot_of(e).document;
    auto r = run(e, "gradient.fill.create", params);
    ASSERT_FALSE(r) << params;
    EXPECT_NE(r.error().text().find(message), std::string::npos) << r.error().text();
    EXPECT_EQ(slot_of(e).document, before);
    EXPECT_TRUE(slot_of(e).history.undo.empty());
  }
}

TEST(GradientFillCreateTest, GeometryOfShortAndLongLines) {
  Engine e = engine_with_layers();
  auto r = run(e, "gradient.fill.create", {{"from", {100, 100}}, {"to", {100, 100}}});
  ASSERT_TRUE(r);
  const Fill::Gradient& g = gradient_of(e, result_value(r)["layer"].get<doc::LayerId>());
  // Both points coincide, so there is no direction, and the angle falls back to 0.
  EXPECT_EQ(g.angle, 0.0f);
  EXPECT_EQ(g.scale, 0.1f);  // 0.5 / 512 is below the floor
  r = run(e, "gradient.fill.create", {{"from", {-9000000, 0}}, {"to", {9000000, 0}}});
  ASSERT_TRUE(r);
  // The line is 18,000,000 pixels long, which over 512 gives a scale of about 35156, and this is
  // cut to the upper limit of 1.5.
  EXPECT_EQ(gradient_of(e, result_value(r)["layer"].get<doc::LayerId>()).scale, 1.5f);
}

TEST(GradientFillCreateTest, SelectionBecomesTheMask) {
  doc::Document d = doc::testing::document_with({"Bottom"});
  // A one-channel surface without alpha, the form in which a selection is kept. `sel` is retained
  // beside the document's selection so the mask can be compared with it.
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float on[1] = {1};
  (void)raster::fill_region(sel, {10, 10, 50, 30}, on);
  d.selection = sel;
  Engine e = testing::engine_with(std::move(d));
  const doc::LayerId id = create(e);
  ASSERT_TRUE(layer(e, id).mask);
  // The selection becomes the mask at full density, so the fill shows where the selection was.
  EXPECT_EQ(layer(e, id).mask->surface, sel);
  EXPECT_EQ(layer(e, id).mask->density, 1.0f);
}

TEST(GradientFillEditTest, SetCommitsOnlyRealChangesAndCoalesces) {
  Engine e = engine_with_layers();
  const doc::LayerId id = create(e);
  // Both baselines are taken after the layer is created, since creating it adds a step of its own.
  const size_t steps = slot_of(e).history.undo.size();
  const uint64_t revision = slot_of(e).revision;
  // Neither an empty request nor one that repeats the current style changes anything, so each
  // succeeds but leaves the history and the revision alone.
  for (const json& same : {json::object(), json{{"style", "linear"}}}) {
    auto r = run(e, "gradient.fill.set", same);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r)["layer"], id);
    EXPECT_EQ(slot_of(e).history.undo.size(), steps);
    EXPECT_EQ(slot_of(e).revision, revision);
  }
  ASSERT_TRUE(run(e, "gradient.fill.set", {{"angle", 30}, {"coalesce", "drag"}}));
  ASSERT_TRUE(run(e, "gradient.fill.set", {{"angle", 45}, {"coalesce", "drag"}}));
  // Two edits with the same "coalesce" key merge into one step, and the layer keeps the last
  // angle, 45. This lets a whole drag be undone at once.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Gradient Fill");
  EXPECT_EQ(gradient_of(e, id).angle, 45.0f);

  auto r = run(e, "gradient.fill.stop", {{"action", "add"}, {"location", 0.5}});
  ASSERT_TRUE(r) << r.error().text();
  // The reply carries the settings after the edit, so the third stop is already in it.
  EXPECT_EQ(result_value(r)["stops"].size(), 3u);
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Gradient Fill");
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(gradient_of(e, id).stops.size(), 2u);
}

TEST(GradientFillEditTest, LayerLookupAndAvailability) {
  Engine e = engine_with_layers();
  const doc::LayerId bottom = doc::testing::layer_id(doc_of(e), "Bottom");
  const doc::LayerId id = create(e);
  // A string id is not an id: the active layer is read.
  auto r = run(e, "gradient.fill.get", {{"layer", "7"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["layer"], id);
  // A numeric id is honoured even when another layer is active, and a pixel layer is refused by
  // name.
  r = run(e, "gradient.fill.get", {{"layer", bottom}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("layer \"Bottom\" is not a gradient fill layer"), std::string::npos);
  r = run(e, "gradient.fill.set", {{"layer", 999999}});
  ASSERT_FALSE(r);
  // The message has to contain the unknown id, so the caller can see which one was wrong.
  EXPECT_NE(r.error().text().find("999999"), std::string::npos) << r.error().text();

  slot_of(e).active_layer_id = bottom;
  // The check returns the reason as text, and it looks at the active layer, not at whether a
  // gradient fill exists elsewhere in the document.
  EXPECT_EQ(gradient_fill_layer_available(e), "the active layer is not a gradient fill layer");
  slot_of(e).active_layer_id.reset();
  EXPECT_EQ(gradient_fill_layer_available(e), "no active layer");
  // With no active layer, the dispatcher's availability check refuses the command, although its
  // parameters are well formed.
  r = run(e, "gradient.fill.stop", {{"action", "add"}, {"location", 0.5}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("not available"), std::string::npos);
}

TEST(GradientFillEditTest, ReplyFormat) {
  Engine e = engine_with_layers();
  const doc::LayerId id = create(e);
  // The first colour has alpha 0.5, and 0.5 * 255 rounds to 128, which is 80 in hex, so the reply
  // gives "#ff000080". The opaque second colour is written with six digits. The scale goes in and
  // comes back as a percentage.
  ASSERT_TRUE(run(e, "gradient.fill.set", {{"stops", {{0, {1, 0, 0, 0.5}}, {1, "#0000ff"}}}, {"scale", 50}}));
  auto r = run(e, "gradient.fill.get");
  ASSERT_TRUE(r);
  const json& v = result_value(r);
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // The JSON object keeps its keys sorted, so the list is alphabetical whatever order the reply
  // was built in. A key added to the reply must be added here too.
  EXPECT_EQ(keys, (std::vector<std::string>{"align", "angle", "dither", "from", "layer", "midpoints", "offset",
                                            "reverse", "scale", "stops", "style", "to", "transparency"}));
  EXPECT_EQ(v["stops"], json::parse(R"([[0.0, "#ff000080"], [1.0, "#0000ff"]])"));
  EXPECT_EQ(v["style"], "linear");
  EXPECT_NEAR(v["scale"].get<double>(), 50.0, 1e-4);
  EXPECT_EQ(v["layer"], id);
  // Half the canvas width, centred: 128 to 384 on the middle row.
  EXPECT_NEAR(v["from"][0].get<double>(), 128.0, 1e-3);
  EXPECT_NEAR(v["to"][0].get<double>(), 384.0, 1e-3);
  EXPECT_NEAR(v["from"][1].get<double>(), 128.0, 1e-3);
}

}  // namespace
}  // namespace qv::commands::gradient_fill_commands_test
