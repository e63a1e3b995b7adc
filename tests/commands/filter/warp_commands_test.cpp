// Liquify and Puppet Warp as commands: parameter texts, the no-change answers, locks and the
// Background layer, selections, smart objects and their re-render, and availability.
#include "commands/filter/warp_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fmt/format.h>

#include "doc/tree.hpp"
#include "edit/smart/object.hpp"
#include "edit/smart/warp.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::warp_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// 64 x 64 with an opaque 20 x 20 block at (20, 20) on transparency.
doc::Document block_document() {
  doc::Document d = doc::new_document("A", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  // Rectangles run up to but not including x1 and y1, so this fills columns and rows 20 to 39.
  EXPECT_TRUE(raster::fill_region(s, {20, 20, 40, 40}, std::array<float, 4>{0.9f, 0.2f, 0.1f, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// Commands without a `layer` go to the active layer, so it is set here. The id is read after the
// move, from the document the engine now owns.
Engine engine_on_first_layer(doc::Document d) {
  Engine e = engine_with(std::move(d));
  EXPECT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  return e;
}

// Returns a reference into the current document, which a command may replace, so a test that
// compares before and after copies the surface first. Throws std::bad_variant_access when layer
// `i` is not a pixel layer.
const raster::Surface& pixels(const Engine& e, size_t i = 0) {
  return std::get<raster::Surface>(doc_of(e).layers[i].content);
}

// One dab at the middle of the block, with the reader's defaults for what it leaves out. Tests
// that add fields copy it first, since it is shared and const.
const json kBloat = {{"strokes", json::array({{{"tool", "bloat"}, {"size", 30}, {"points", {{30, 30}}}}})}};
// One pin at the middle of the block, pulled 6 px to the right. With a single pin the block moves
// as a whole, so its bounds go from 20..40 to 26..46.
const json kPin = {{"pins", json::array({{{"src", {30, 30}}, {"dst", {36, 30}}}})}};

TEST(LiquifyParams, ReaderTexts) {
  const geom::Rect canvas{0, 0, 100, 100};
  struct Case {
    json params;
    std::string error;  // empty: reads
  };
  // The texts show two stages: a value of the wrong shape or type gets the "bad" prefix with the
  // stroke's index, while a readable value out of range gets a text of its own. `meshSize` may be
  // null and counts as absent; `strokes` may not. The row with {"x", 1} sends an object, since
  // nlohmann::json turns a braced list of pairs that start with a string into one.
  const Case cases[] = {
      {json::object(), ""},
      {{{"strokes", nullptr}}, "bad `strokes`: strokes: expected an array, found null"},
      {{{"strokes", {{{"tool", "melt"}}}}},
       "bad `strokes`: stroke 0: `tool`: unknown variant `melt`, expected one of `forwardWarp`, `reconstruct`, "
       "`smooth`, `twirlCw`, `twirlCcw`, `pucker`, `bloat`, `pushLeft`, `freeze`, `thaw`, `reconstructAll`, "
       "`freezeAll`, `thawAll`, `invertFreeze`"},
      {{{"strokes", {{{"tool", {{"bloat", nullptr}}}}}}}, ""},
      {{{"strokes", {{{"points", {{1, "2"}}}}}}}, "bad `strokes`: stroke 0: `points`: invalid type: string \"2\", expected f64"},
      {{{"strokes", {{{"points", {{"x", 1}}}}}}}, "bad `strokes`: stroke 0: `points`: invalid type: map, expected a sequence"},
      {{{"strokes", {{{"size", "big"}}}}}, "bad `strokes`: stroke 0: `size`: expected a number, found string"},
      {{{"strokes", {json::array({"bloat", 1, 2, 3, 4, {}, nullptr, 7})}}},
       "bad `strokes`: stroke 0: at most 7 values, found 8"},
      {{{"strokes", {{{"size", 20000}}}}}, "brush size 20000 out of range 1..15000"},
      {{{"strokes", {{{"points", {{1}}}}}}}, "stroke points are [x, y] or [x, y, pressure]"},
      {{{"strokes", {{{"points", {{1, 2, 3, 4}}}}}}}, "stroke points are [x, y] or [x, y, pressure]"},
      {{{"meshSize", 0.5}}, "`meshSize` must be 1..64"},
      {{{"meshSize", 65}}, "`meshSize` must be 1..64"},
      {{{"meshSize", "4"}}, "`meshSize` is px per field node (1..64)"},
      {{{"meshSize", nullptr}}, ""},
  };
  for (const Case& c : cases) {
    auto r = parse_liquify_params("filter.liquify", c.params, canvas);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.params.dump();
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      EXPECT_EQ(r.error().message, c.error);
      EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams);
      EXPECT_EQ(r.error().id, "filter.liquify");
    }
  }
  // The array form with defaults after the given values; the freeze tools beyond the synopsis read too.
  auto arr = parse_liquify_params("filter.liquify", {{"strokes", {json::array({"bloat", 50}), {{"tool", "invertFreeze"}}}}}, canvas);
  // Array values go by position, tool and then size, and what is not given takes its default, such
  // as a rate of 80.
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->strokes[0].tool, algo::LiquifyTool::Bloat);
  EXPECT_EQ(arr->strokes[0].size, 50);
  EXPECT_EQ(arr->strokes[0].rate, 80);
  EXPECT_TRUE(arr->strokes[0].points.empty());
  EXPECT_EQ(arr->strokes[1].tool, algo::LiquifyTool::InvertFreeze);
  // Default mesh size by canvas area.
  EXPECT_EQ(parse_liquify_params("filter.liquify", {}, {0, 0, 2048, 2048})->mesh_size, 2.0);
  // 2100 x 2001 is 4,202,100 px against 4,194,304 for 2048 x 2048, just past the point where the
  // default spacing doubles from 2 to 4.
  EXPECT_EQ(parse_liquify_params("filter.liquify", {}, {0, 0, 2100, 2001})->mesh_size, 4.0);
  EXPECT_EQ(parse_liquify_params("filter.liquify", {{"meshSize", 7.5}}, canvas)->mesh_size, 7.5);
}

TEST(LiquifyCommand, ChangesPixelsOnceAndReportsTheField) {
  Engine e = engine_on_first_layer(block_document());
  const raster::Surface before = pixels(e);
  const size_t steps = e.slots[0].history.undo.size();
  // Three ways of asking for nothing: no `strokes`, an empty list, and a stroke that freezes
  // without moving. They succeed with `changed` false and leave no undo step.
  for (const json& p : {json::object(), json{{"strokes", json::array()}}, json{{"strokes", {{{"tool", "freezeAll"}}}}}}) {
    auto r = run(e, "filter.liquify", p);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r)["changed"], false);
  }
  EXPECT_EQ(e.slots[0].history.undo.size(), steps);

  auto r = run(e, "filter.liquify", kBloat);
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_json(r);
  EXPECT_EQ(v["changed"], true);
  EXPECT_EQ(v["layer"], doc_of(e).layers[0].id);
  EXPECT_TRUE(v["ms"].is_number_float());
  EXPECT_GT(v["maxDisplacement"].get<double>(), 0.0);
  EXPECT_EQ(e.slots[0].history.undo.size(), steps + 1);
  EXPECT_EQ(e.slots[0].history.current_label, "Liquify");
  EXPECT_FALSE(pixels(e) == before);

  // A layer id that names nothing: no error while nothing moves, NoSuchLayer once something does.
  auto quiet = run(e, "filter.liquify", {{"layer", 999}, {"strokes", {{{"tool", "thawAll"}}}}});
  ASSERT_TRUE(quiet);
  EXPECT_EQ(result_json(quiet)["changed"], false);
  json missing = kBloat;
  missing["layer"] = 999;
  auto bad = run(e, "filter.liquify", missing);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CommandError::Kind::NoSuchLayer);
}

// What speaks to the Liquify window (its "ui" object, or its settings and actions alone) reaches the
// engine only when no window is open: it is refused as such, even beside strokes, and nothing changes.
TEST(LiquifyCommand, SessionFieldsWithoutAnOpenSessionAreRefused) {
  Engine e = engine_on_first_layer(block_document());
  const raster::Surface before = pixels(e);
  const size_t steps = e.slots[0].history.undo.size();
  // These strokes are accepted on their own; the `ui` beside them is enough to have the call
  // refused.
  json with_strokes = kBloat;
  with_strokes["ui"] = {{"commit", true}};
  // An empty `ui` counts as much as a filled one. `meshSize` is also a plain parameter, so in its
  // case it is the top-level `tool` that marks the call as meant for the window.
  for (const json& p : {json{{"ui", {{"size", 50}}}}, json{{"ui", json::object()}}, json{{"size", 50}},
                        json{{"undo", true}}, json{{"commit", true}},
                        json{{"tool", "bloat"}, {"meshSize", 4}}, json{{"reconstruct", 50}}, with_strokes}) {
    auto r = run(e, "filter.liquify", p);
    ASSERT_FALSE(r) << p.dump();
    EXPECT_EQ(r.error().text(), "Liquify is not open") << p.dump();
  }
  EXPECT_EQ(e.slots[0].history.undo.size(), steps);
  EXPECT_TRUE(pixels(e) == before);
}

TEST(LiquifyCommand, SelectionLimitsTheEffect) {
  doc::Document d = block_document();
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  // The edge at x = 30 runs through the middle of the block and of the dab, so without the
  // selection the stroke would move pixels on both sides.
  ASSERT_TRUE(raster::fill_region(sel, {0, 0, 30, 64}, std::array<float, 1>{1}));
  d.selection = std::move(sel);
  Engine e = engine_on_first_layer(std::move(d));
  const raster::Surface before = pixels(e);
  ASSERT_TRUE(run(e, "filter.liquify", kBloat));
  const auto row = [](const raster::Surface& s, int32_t x0, int32_t x1) { return *raster::read_region_raw(s, {x0, 0, x1, 64}); };
  EXPECT_EQ(row(pixels(e), 30, 64), row(before, 30, 64));
  EXPECT_NE(row(pixels(e), 0, 30), row(before, 0, 30));
}

TEST(WarpCommit, LocksBackgroundAndLayerKinds) {
  // Puppet moves pixels: the Background layer becomes Layer 0; Liquify keeps it as it is.
  for (const char* id : {"edit.puppetWarp", "filter.liquify"}) {
    doc::Document d = block_document();
    // The name matters together with the locks: an ordinary layer with the same position lock is
    // refused by the puppet warp, as the case further down shows, while the Background is
    // converted and warped.
    d.layers[0].name = "Background";
    d.layers[0].locks.position = true;
    d.layers[0].locks.transparency = true;
    Engine e = engine_on_first_layer(std::move(d));
    auto r = run(e, id, std::string(id) == "filter.liquify" ? kBloat : kPin);
    ASSERT_TRUE(r) << id << ": " << r.error().text();
    const doc::Layer& l = doc_of(e).layers[0];
    const bool puppet = std::string(id) == "edit.puppetWarp";
    EXPECT_EQ(l.name, puppet ? "Layer 0" : "Background") << id;
    EXPECT_EQ(l.locks.position, !puppet) << id;
  }
  // A position lock refuses the puppet warp and not Liquify; a pixel lock refuses both.
  doc::Document d = block_document();
  d.layers[0].locks.position = true;
  Engine e = engine_on_first_layer(std::move(d));
  const engine::DocumentPtr start = e.slots[0].document;
  auto refused = run(e, "edit.puppetWarp", kPin);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "layer \"Layer 1\" is locked");
  EXPECT_EQ(e.slots[0].document, start);
  EXPECT_TRUE(run(e, "filter.liquify", kBloat));
  doc::Document p = block_document();
  p.layers[0].locks.pixels = true;
  Engine pe = engine_on_first_layer(std::move(p));
  auto locked = run(pe, "filter.liquify", kBloat);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "layer \"Layer 1\" is locked");
}

TEST(PuppetParams, ReaderTexts) {
  const std::string help = R"(bad `pins` (each {"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}): )";
  struct Case {
    json params;
    std::string error;
  };
  // The index in the text counts pins from 0. `depth` must be a whole number that fits 32 signed
  // bits: 3000000000 is above 2147483647 and gets the same text as 1.5. The two expansion rows sit
  // just outside either limit.
  const Case cases[] = {
      {json::object(), ""},
      {{{"pins", {{{"src", {1, 2}}}}}}, help + "pin 0: `dst`: missing"},
      {{{"pins", {{{"src", {1, 2}}, {"dst", {1}}}}}}, help + "pin 0: `dst`: expected two numbers, found 1"},
      {{{"pins", {{{"src", {1, 2}}, {"dst", {1, 2}}, {"depth", 1.5}}}}}, help + "pin 0: `depth`: expected a 32-bit integer, found number"},
      {{{"pins", {{{"src", {1, 2}}, {"dst", {1, 2}}, {"depth", 3000000000LL}}}}},
       help + "pin 0: `depth`: expected a 32-bit integer, found number"},
      {{{"pins", 5}}, help + "pins: expected an array, found number"},
      {{{"mode", "stiff"}}, "unknown mode \"stiff\" (rigid|normal|distort)"},
      {{{"density", "lots"}}, "unknown density \"lots\" (fewer|normal|more)"},
      {{{"expansion", 200.5}}, "`expansion` must be -200..200 px"},
      {{{"expansion", -201}}, "`expansion` must be -200..200 px"},
  };
  for (const Case& c : cases) {
    auto r = parse_puppet_params("edit.puppetWarp", c.params);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.params.dump();
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  auto ok = parse_puppet_params("edit.puppetWarp", {{"mode", "RIGID"}, {"density", "MorePoints"}, {"expansion", "5"},
                                                    {"pins", {json::array({{1, 2}, {3, 4}, 90, -2})}}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->mode, algo::PuppetMode::Rigid);
  EXPECT_EQ(ok->density, algo::PuppetDensity::More);
  // The text "5" is not read as a number and is not refused either: the default of 2 stands.
  EXPECT_EQ(ok->expansion, 2.0);
  // The array form of a pin gives source, destination, rotation and depth by position.
  EXPECT_EQ(ok->pins[0].rotate, 90.0);
  EXPECT_EQ(ok->pins[0].depth, -2);
  // A `mode` that is not text falls back to Normal instead of being refused, and 200 itself is
  // still inside the expansion range.
  EXPECT_EQ(parse_puppet_params("edit.puppetWarp", {{"mode", 3}, {"expansion", 200}})->mode, algo::PuppetMode::Normal);
  // Interpolation names are compared exactly, unlike the mode above: `Bilinear` with a capital is
  // unknown and yields Bicubic without an error.
  EXPECT_EQ(warp_interpolation_param({{"interpolation", "Bilinear"}}), raster::Interpolation::Bicubic);
  EXPECT_EQ(warp_interpolation_param({{"interpolation", "nearestNeighbor"}}), raster::Interpolation::Nearest);
  EXPECT_EQ(warp_interpolation_param({{"interpolation", "bilinear"}}), raster::Interpolation::Bilinear);
}

TEST(PuppetCommand, MovesTheBlockAndRestsWithoutMovingPins) {
  Engine e = engine_on_first_layer(block_document());
  const size_t steps = e.slots[0].history.undo.size();
  // The pin stays where it is and turns by 360 degrees, which amounts to no turn, so the command
  // answers `changed` false and records no step.
  const json rest = {{"pins", json::array({{{"src", {30, 30}}, {"dst", {30, 30}}, {"rotate", 360}}})}};
  auto r0 = run(e, "edit.puppetWarp", rest);
  ASSERT_TRUE(r0);
  EXPECT_EQ(result_json(r0)["changed"], false);
  EXPECT_EQ(e.slots[0].history.undo.size(), steps);

  auto r = run(e, "edit.puppetWarp", kPin);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["changed"], true);
  EXPECT_EQ(e.slots[0].history.current_label, "Puppet Warp");
  const geom::Rect b = raster::surface_content_bounds(pixels(e));
  // 20 + 6 = 26 and 40 + 6 = 46, with the top edge still at 20. One pixel of slack allows for
  // resampling at the edges.
  EXPECT_NEAR(b.x0, 26, 1);
  EXPECT_NEAR(b.x1, 46, 1);
  EXPECT_NEAR(b.y0, 20, 1);
}

TEST(PuppetCommand, EmptyLayerKeepsItsPixels) {
  doc::Document d = doc::new_document("A", 32, 32, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(kRgba8)));
  Engine e = engine_on_first_layer(std::move(d));
  const size_t steps = e.slots[0].history.undo.size();
  auto r = run(e, "edit.puppetWarp", kPin);
  ASSERT_TRUE(r) << r.error().text();
  // Whether something changed is decided by the pins, not by the pixels: a moved pin on an empty
  // layer reports a change and records a step.
  EXPECT_EQ(result_json(r)["changed"], true);
  EXPECT_EQ(e.slots[0].history.undo.size(), steps + 1);
  EXPECT_TRUE(raster::surface_content_bounds(pixels(e)).empty());
}

TEST(WarpSmartObject, StoresAFilterAndRendersItAgain) {
  doc::Document d = block_document();
  doc::SmartObject so;
  // The pixels are copied from the layer below before the layers vector grows, and serve as the
  // rendered cache of an object that is given no source.
  so.cache = std::get<raster::Surface>(d.layers[0].content);
  d.layers.push_back(doc::new_layer("Smart", std::move(so)));
  const doc::LayerId smart = d.layers[1].id;
  // engine_with and not engine_on_first_layer, because here the smart object at index 1 has to be
  // active.
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, smart));
  // An empty optional means no objection; otherwise it holds the reason as text.
  EXPECT_EQ(edit::require_active_smart_object(e), std::nullopt);
  EXPECT_EQ(warp_target_available(e), std::nullopt);
  // Strokes that move nothing still record a filter on a smart object.
  ASSERT_TRUE(run(e, "filter.liquify", {{"strokes", {{{"tool", "freezeAll"}}}}}));
  // `layer` is there to pick the target; the last check on the stack makes sure it is not stored
  // with the entry.
  json p = kPin;
  p["layer"] = smart;
  ASSERT_TRUE(run(e, "layer.smartObjects.puppetWarp", p));
  const auto& stack = std::get<doc::SmartObject>(doc_of(e).layers[1].content).smart_filters;
  // Two entries, in the order the commands ran: the freeze stroke counts here, while on a pixel
  // layer it records nothing.
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack[0].command, "filter.liquify");
  EXPECT_EQ(stack[1].command, "layer.smartObjects.puppetWarp");
  EXPECT_FALSE(stack[1].params.get().contains("layer"));

  // The stored forms run again; parameters that no longer read give nothing.
  const raster::Surface& src = pixels(e);
  EXPECT_TRUE(render_warp_smart_filter("filter.liquify", kBloat, src, {0, 0, 64, 64}));
  EXPECT_TRUE(render_warp_smart_filter("edit.puppetWarp", kPin, src, {0, 0, 64, 64}));
  // `meshSize` 100 is above the limit of 64, so the reader refuses it, and on the next line a blur
  // is not one of the warps. Either way the result is empty, not an unchanged copy of the source.
  EXPECT_FALSE(render_warp_smart_filter("filter.liquify", {{"meshSize", 100}}, src, {0, 0, 64, 64}));
  EXPECT_FALSE(render_warp_smart_filter("filter.blur.gaussianBlur", json::object(), src, {0, 0, 64, 64}));

  // The raster layer active: the smart-object row refuses, the Edit row takes it.
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  EXPECT_EQ(edit::require_active_smart_object(e), "the active layer is not a smart object");
  EXPECT_EQ(warp_target_available(e), std::nullopt);
}

// The three smart-object warp rows share one check, so without a document they refuse with one text.
TEST(WarpSmartObject, EveryRowRefusesWithOneTextWithoutADocument) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(edit::require_active_smart_object(e), "no document open");
  for (const char* id : {"layer.smartObjects.warp", "layer.smartObjects.puppetWarp", "layer.smartObjects.perspectiveWarp"}) {
    // Perspective warp without `planes` would be refused by its reader, so getting the
    // availability text instead shows that the check for a document comes first.
    auto r = run(e, id, json::object());
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().text(), fmt::format("command `{}` is not available right now: no document open", id));
  }
}

// Corners run from the top left over the top right and bottom right to the bottom left. The tests
// rely on this order: corners 0 and 1 are the top edge that `straighten` levels.
json square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(PerspectiveParams, ReaderTexts) {
  const std::string help = R"(bad `planes` (each {"src":[4×[x,y]],"dst":[4×[x,y]]}): )";
  const json unit = {{"src", square(0, 0, 10, 10)}, {"dst", square(0, 0, 10, 10)}};
  struct Case {
    json params;
    std::string error;
  };
  // A missing `planes` and an empty list have texts of their own. Four corners at (5, 5) read well
  // but enclose no area, so the quad check refuses them. A `straighten` that is not text is
  // ignored, and a plane may also be an array of source, then destination.
  const Case cases[] = {
      {json::object(), R"(pass `planes`: [{"src":[[x,y]×4],"dst":[[x,y]×4]}])"},
      {{{"planes", json::array()}}, "`planes` is empty"},
      {{{"planes", 3}}, help + "planes: expected an array, found number"},
      {{{"planes", {{{"src", square(0, 0, 1, 1)}}}}}, help + "plane 0: `dst`: missing"},
      {{{"planes", {{{"src", {{0, 0}}}, {"dst", square(0, 0, 1, 1)}}}}}, help + "plane 0: `src`: expected four [x, y] corners"},
      {{{"planes", {unit}}, {"straighten", "diagonal"}}, "unknown straighten \"diagonal\" (horizontal|vertical|auto)"},
      {{{"planes", {{{"src", square(5, 5, 5, 5)}, {"dst", square(0, 0, 1, 1)}}}}},
       "a plane is degenerate (its corners must form a quad)"},
      {{{"planes", {unit}}, {"straighten", 1}}, ""},
      {{{"planes", {json::array({square(0, 0, 1, 1), square(0, 0, 2, 2)})}}}, ""},
  };
  for (const Case& c : cases) {
    auto r = parse_perspective_params("edit.perspectiveWarp", c.params);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.params.dump();
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // "Level" in any case levels the destination's top edge.
  const json tilted = {{"src", square(0, 0, 100, 100)}, {"dst", {{0, 0}, {100, 10}, {104, 110}, {4, 100}}}};
  auto level = parse_perspective_params("edit.perspectiveWarp", {{"planes", {tilted}}, {"straighten", "Level"}});
  ASSERT_TRUE(level);
  // The top edge runs from y = 0 to y = 10, and both ends go to the mean, 5.
  EXPECT_EQ(level->planes[0].dst[0].y, 5);
  EXPECT_EQ(level->planes[0].dst[1].y, 5);
}

TEST(PerspectiveCommand, WarpsPixelsAndTheLinkedMask) {
  doc::Document d = block_document();
  d.layers[0].mask = doc::new_white_mask();
  // 0 hides: the left half of the block is masked out, which gives the mask an edge at x = 30 to
  // follow.
  ASSERT_TRUE(raster::fill_region(d.layers[0].mask->surface, {20, 20, 30, 40}, std::array<float, 1>{0}));
  Engine e = engine_on_first_layer(std::move(d));
  const size_t steps = e.slots[0].history.undo.size();
  // Unmoved (by less than 1e-9): nothing to do.
  json still = {{"planes", {{{"src", square(20, 20, 40, 40)}, {"dst", square(20, 20, 40 + 1e-10, 40)}}}}};
  auto r0 = run(e, "edit.perspectiveWarp", still);
  ASSERT_TRUE(r0) << r0.error().text();
  EXPECT_EQ(result_json(r0)["changed"], false);
  EXPECT_EQ(e.slots[0].history.undo.size(), steps);

  // Squeeze the block's right half in: the right columns empty, the mask follows.
  const json planes = {{{"src", square(20, 20, 40, 40)}, {"dst", square(20, 20, 30, 40)}}};
  // The planes map x to 20 + (x - 20) / 2, so the block's right edge goes from 40 to 30 and the
  // mask's edge from 30 to 25.
  auto r = run(e, "edit.perspectiveWarp", {{"planes", planes}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["changed"], true);
  EXPECT_EQ(result_json(r)["planes"], planes);
  EXPECT_EQ(e.slots[0].history.current_label, "Perspective Warp");
  const geom::Rect b = raster::surface_content_bounds(pixels(e));
  EXPECT_EQ(b.x0, 20);
  EXPECT_NEAR(b.x1, 30, 1);
  std::array<float, 1> m{};
  // Column 27 comes from about 34, right of the old mask edge, and column 22 from about 24, left
  // of it.
  raster::sample_pixel(doc_of(e).layers[0].mask->surface, 27, 30, m);
  EXPECT_EQ(m[0], 1.0f);  // the hidden band [20, 30) now covers [20, 25)
  raster::sample_pixel(doc_of(e).layers[0].mask->surface, 22, 30, m);
  EXPECT_EQ(m[0], 0.0f);

  // An unlinked mask stays.
  doc::Document u = block_document();
  u.layers[0].mask = doc::new_white_mask();
  ASSERT_TRUE(raster::fill_region(u.layers[0].mask->surface, {20, 20, 30, 40}, std::array<float, 1>{0}));
  u.layers[0].mask->linked = false;
  const raster::Surface mask_before = u.layers[0].mask->surface;
  Engine ue = engine_on_first_layer(std::move(u));
  ASSERT_TRUE(run(ue, "edit.perspectiveWarp", {{"planes", planes}}));
  EXPECT_EQ(doc_of(ue).layers[0].mask->surface, mask_before);
  EXPECT_TRUE(render_warp_smart_filter("layer.smartObjects.perspectiveWarp", {{"planes", planes}}, pixels(ue),
                                       {0, 0, 64, 64}));
}

TEST(LiquifyCommand, HugeFieldIsRefusedBeforeAllocating) {
  doc::Document d = doc::new_document("Huge", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(kRgba8)));
  Engine e = engine_on_first_layer(std::move(d));
  const engine::DocumentPtr start = e.slots[0].document;
  json p = kBloat;
  // A spacing of one pixel over this canvas means about 300000 x 300000 = 9 * 10^10 nodes. The
  // value itself is within 1..64, so the error is Failed and not InvalidParams.
  p["meshSize"] = 1;
  auto r = run(e, "filter.liquify", p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CommandError::Kind::Failed);
  EXPECT_NE(r.error().text().find("Liquify needs about"), std::string::npos) << r.error().text();
  EXPECT_EQ(e.slots[0].document, start);
}

TEST(WarpSmartObject, StoredLiquifyRendersOverTheCanvas) {
  // The runner lays the field over the canvas, not over the larger working region: a region of more
  // than 4.2 Mpx would otherwise double the default spacing and move the nodes.
  Engine e = engine_with(block_document());
  const raster::Surface& src = pixels(e);
  doc::SmartFilter entry;
  entry.command = "filter.liquify";
  entry.params = base::JsonValue(kBloat);
  // The region is 6000 x 6000 = 36,000,000 px, which defaults to a spacing of 4, against 2 for the
  // 64 x 64 canvas.
  const geom::Rect canvas{0, 0, 64, 64}, region{-3000, -3000, 3000, 3000};
  const auto got = edit::run_smart_filter(entry, src, canvas, region);
  const auto want = render_warp_smart_filter("filter.liquify", kBloat, src, canvas);
  const auto wide = render_warp_smart_filter("filter.liquify", kBloat, src, region);
  ASSERT_TRUE(got && want && wide);
  EXPECT_EQ(*got, *want);
  // Shows that the two areas give different pixels; otherwise the equality above would say nothing
  // about which one the runner used.
  EXPECT_FALSE(*wide == *want);
}

}  // namespace
}  // namespace qv::commands::warp_commands_test
