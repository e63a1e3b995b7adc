// Tree, Flame and Picture Frame: parameter normalising, names for numbered choices, the strict records
// and the layer the primitives land in.
#include "commands/filter/render_commands.hpp"

#include <gtest/gtest.h>

#include <array>

#include "base/json_quote.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "vector/live_shape.hpp"

namespace qv::commands::render_commands_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::doc_of;
using testing::engine_with;
using testing::result_json;
using testing::rgba8;
using testing::run;
using testing::slot_of;

// The layer's pixel format is taken from the document, so it follows `mode`. Nothing is painted,
// so content found afterwards was drawn by the command.
doc::Document one_layer_document(raster::ColorMode mode = raster::ColorMode::Rgb) {
  doc::Document d = doc::new_document("A", 200, 160, mode, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(doc::layer_pixel_format(d))));
  return d;
}

TEST(RenderParams, ColoursAreRewrittenOrRemoved) {
  struct Case {
    json value;
    json expected;  // null: removed
  };
  // A pair of digits gives n / 255, so `33` is 51 / 255 = 0.2, and a pair that is not hexadecimal
  // reads as 0. In an array a component that is not a number becomes 0, or 1 for alpha, and a
  // fifth value is dropped. Text without `#`, an array of two and a plain number are not colours,
  // so the key goes.
  const Case cases[] = {
      {"#33AA33", json::array({0.2f, 170 / 255.0f, 0.2f, 1.0f})},
      {"#GG0000", json::array({0.0f, 0.0f, 0.0f, 1.0f})},
      {json::array({1, 0, 0}), json::array({1.0f, 0.0f, 0.0f, 1.0f})},
      {json::array({1, "x", 0, "y", 9}), json::array({1.0f, 0.0f, 0.0f, 1.0f})},
      {"red", nullptr},
      {json::array({1, 0}), nullptr},
      {7, nullptr},
  };
  static constexpr std::string_view kKeys[] = {"c"};
  for (const Case& c : cases) {
    // `layer`, `newLayer` and `path` say where to draw, not how, and must not come out again. `k`
    // is not among the colour keys, so its plain number survives where the 7 under `c` does not.
    const json out = normalize_render_params({{"c", c.value}, {"layer", 1}, {"newLayer", true}, {"path", "p"}, {"k", 2}},
                                             kKeys);
    json expected = {{"k", 2}};
    if (!c.expected.is_null()) expected["c"] = c.expected;
    EXPECT_EQ(out, expected) << c.value.dump();
  }
  EXPECT_EQ(normalize_render_params("x", kKeys), json::object());
}

TEST(RenderParams, NamesSelectNumberedEntries) {
  static constexpr std::string_view kNames[] = {"Oak", "Weeping Willow", "doubleLine"};
  struct Case {
    json value;
    json expected;
  };
  // Entries count from 1, so `Weeping Willow` is 2. Letter case, spaces and hyphens do not matter
  // in a match. Values that are not text pass through as they are, even numbers no entry has, such
  // as 99 and -3: no range is applied here.
  const Case cases[] = {{"weeping willow", 2}, {"Weeping-Willow", 2}, {"weepingWillow", 2}, {"Double Line", 3},
                        {"birch", "birch"},    {99, 99},            {-3, -3},               {true, true}};
  for (const Case& c : cases) {
    json p = {{"k", c.value}};
    // Only a text that names no entry is refused.
    EXPECT_EQ(enum_index_from_name(p, "k", kNames), c.value != "birch") << c.value.dump();
    EXPECT_EQ(p["k"], c.expected) << c.value.dump();
  }
}

TEST(RenderCommands, TreeDrawsIntoTheActiveLayerOrANewOne) {
  Engine e = engine_with(one_layer_document());
  const doc::LayerId first = doc_of(e).layers[0].id;
  auto out = run(e, "filter.render.tree", json::object());
  ASSERT_TRUE(out) << out.error().text();
  const json& r = result_json(out);
  EXPECT_EQ(r["layer"], first);
  EXPECT_EQ(r["newLayer"], false);
  EXPECT_EQ(r["treeType"], "Oak");
  EXPECT_GT(r["primitives"].get<size_t>(), 0u);
  ASSERT_TRUE(r["bounds"].is_array());
  EXPECT_FALSE(raster::surface_content_bounds(std::get<raster::Surface>(doc_of(e).layers[0].content)).empty());
  EXPECT_EQ(slot_of(e).history.current_label, "Tree\u2026");

  struct Case {
    json type;
    const char* name;
  };
  // An entry is reached by name in another letter case or by number: `cherry blossom` and 7 agree.
  // Numbers outside the list are not refused; 0 gives Oak and 99 gives Cloud Pine.
  const Case names[] = {{"cherry blossom", "Cherry Blossom"}, {0, "Oak"}, {99, "Cloud Pine"}, {7, "Cherry Blossom"}};
  for (const Case& c : names) {
    // A new engine for each case, so the layer count starts at one and the tree must land at index
    // 1.
    Engine t = engine_with(one_layer_document());
    auto tree = run(t, "filter.render.tree", {{"baseTreeType", c.type}, {"newLayer", true}});
    ASSERT_TRUE(tree) << c.type.dump();
    EXPECT_EQ(result_json(tree)["treeType"], c.name);
    EXPECT_EQ(result_json(tree)["newLayer"], true);
    ASSERT_EQ(doc_of(t).layers.size(), 2u);
    EXPECT_EQ(doc_of(t).layers[1].name, "Tree");
    EXPECT_EQ(slot_of(t).active_layer_id, doc_of(t).layers[1].id);
  }
}

TEST(RenderCommands, StrictRecordsRefuseWrongTypesAndChangeNothing) {
  struct Case {
    const char* id;
    json params;
  };
  // Integers are taken by JSON type, so 2.0 is refused although it is whole. 4294967296 is 2^32,
  // one more than a 32-bit unsigned seed holds. `CandleLight` fails on its capital, while
  // `candleLight` is accepted in the test below.
  const Case cases[] = {
      {"filter.render.pictureFrame", {{"lines", 2.0}}},
      {"filter.render.pictureFrame", {{"seed", -1}}},
      {"filter.render.tree", {{"baseTreeType", 2.5}}},
      {"filter.render.tree", {{"leavesAmount", "50"}}},
      {"filter.render.flame", {{"flameType", "CandleLight"}}},
      {"filter.render.flame", {{"quality", true}}},
      // A name none of the entries has would draw the first or the middle one.
      {"filter.render.flame", {{"quality", "best"}}},
      {"filter.render.pictureFrame", {{"frame", "noSuchFrame"}}},
      {"filter.render.tree", {{"baseTreeType", "noSuchTree"}}},
      {"filter.render.flame", {{"seed", 4294967296LL}}},
      // Bytes that are not UTF-8 from an in-process caller (an action, a script, a plug-in): the error
      // quotes the value with U+FFFD in their place instead of failing inside.
      {"filter.render.tree", {{"seed", "\xff"}}},
      {"filter.render.flame", {{"flameType", "hi\xc3"}}},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(one_layer_document());
    const engine::DocumentPtr before = slot_of(e).document;
    auto out = run(e, c.id, c.params);
    // json::dump throws on text that is not UTF-8, so the failure message is built with
    // json_for_message, which can take the last two cases.
    ASSERT_FALSE(out) << base::json_for_message(c.params);
    EXPECT_TRUE(out.error().text().starts_with("invalid parameters: ")) << out.error().text();
    EXPECT_EQ(slot_of(e).document, before);
  }
}

TEST(RenderCommands, FrameAndFlameChoices) {
  Engine e = engine_with(one_layer_document());
  auto frame = run(e, "filter.render.pictureFrame", {{"frame", "Double Line"}});
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_EQ(result_json(frame)["frame"], "doubleLine");
  auto far = run(e, "filter.render.pictureFrame", {{"frame", 40}});
  ASSERT_TRUE(far) << far.error().text();
  // The number 40 is accepted and gives `hearts`, where an unknown frame name is refused.
  EXPECT_EQ(result_json(far)["frame"], "hearts");

  // A `path` that is not text does not stop the flame, and as the document has no path the result
  // reports none used. `High` is accepted with its capital, unlike `CandleLight` above.
  auto flame = run(e, "filter.render.flame", {{"quality", "High"}, {"path", 5}});
  ASSERT_TRUE(flame) << flame.error().text();
  EXPECT_EQ(result_json(flame)["usedPath"], false);
  auto candle = run(e, "filter.render.flame", {{"flameType", "candleLight"}, {"quality", 9}});
  ASSERT_TRUE(candle) << candle.error().text();
  EXPECT_EQ(result_json(candle)["usedPath"], false);
}

TEST(RenderCommands, FlamesFollowTheNamedOrWorkPath) {
  struct Case {
    json path;
    bool has_work;
    bool used;
  };
  const Case cases[] = {
      {"Rim", false, true},     // a saved path by its exact name
      {"rim", false, false},    // names compare exactly: the default arch
      {"WORK", true, true},     // the work path in any letter case
      {nullptr, false, true},   // no work path: the first saved path
      {"", true, true},         // an empty name counts as absent
  };
  for (const Case& c : cases) {
    doc::Document d = one_layer_document();
    // The saved path is present in each case, so a false `used` means it was passed over, not that
    // there was none.
    d.paths.push_back(doc::NamedPath{"Rim", vector::rect_path(20, 20, 120, 80), {}});
    if (c.has_work) d.work_path = vector::rect_path(10, 10, 30, 30);
    Engine e = engine_with(std::move(d));
    json params = {{"seed", 2}};
    // Leaves the key out for the null case, which stands for an absent `path`, not for one set to
    // null.
    if (!c.path.is_null()) params["path"] = c.path;
    auto out = run(e, "filter.render.flame", params);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(result_json(out)["usedPath"], c.used) << c.path.dump();
  }
}

// The document is Indexed and its one layer is a group, so there are no pixels to draw into, and
// the tree gets an RGB layer of its own without `newLayer` being asked for. The `layer` text is
// not an id and is passed over.
TEST(RenderCommands, GroupsAndIndexedDocumentsGetANewLayer) {
  doc::Document d = doc::new_document("A", 100, 100, raster::ColorMode::Indexed, raster::SampleType::U8);
  doc::Layer group = doc::new_layer("Group", doc::GroupContent{});
  d.layers.push_back(std::move(group));
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  auto out = run(e, "filter.render.tree", {{"layer", "x"}});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(result_json(out)["newLayer"], true);
  ASSERT_EQ(doc_of(e).layers.size(), 2u);
  const auto& s = std::get<raster::Surface>(doc_of(e).layers[1].content);
  EXPECT_EQ(s.format.mode, raster::ColorMode::Rgb);
  EXPECT_TRUE(s.format.alpha);
}

TEST(RenderCommands, ASelectionOffTheCanvasDrawsNothingButRecordsAStep) {
  doc::Document d = one_layer_document();
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  // The canvas ends at 200 x 160, so this selection has no pixel in common with it.
  ASSERT_TRUE(raster::fill_region(sel, {500, 500, 520, 520}, std::array<float, 1>{1}));
  d.selection = std::move(sel);
  Engine e = engine_with(std::move(d));
  const size_t steps = slot_of(e).history.undo.size();
  auto out = run(e, "filter.render.tree", json::object());
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(result_json(out)["bounds"].is_null());
  // The command succeeds with null bounds and still adds one undo step, so the step count cannot
  // tell whether something was drawn.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_TRUE(raster::surface_content_bounds(std::get<raster::Surface>(doc_of(e).layers[0].content)).empty());
}

}  // namespace
}  // namespace qv::commands::render_commands_test
