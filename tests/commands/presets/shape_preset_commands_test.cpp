// The shape.presets commands through the dispatcher: new presets from texts, documents and names, the
// group edits with the defined custom shapes, restoring the built-ins, and placing a shape on a canvas.
#include "commands/presets/shape_preset_commands.hpp"

#include <gtest/gtest.h>

#include "presets/preset_path.hpp"
#include "support/engine_fixture.hpp"
#include "vector/path_json.hpp"

namespace qv::commands::shape_preset_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Compares the bare message. The check with `text()` at the end of the edit test shows the same
// error with its command prefix.
std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error().message; }
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }

// Reads the engine's own groups, not the listing, so defined custom shapes don't show up here as a
// group.
std::vector<std::string> group_names(const Engine& e) {
  std::vector<std::string> out;
  for (const presets::ShapeGroup& g : e.shape_groups) out.push_back(g.name);
  return out;
}

TEST(ShapePresets, ANewEngineListsTheBuiltIns) {
  Engine e = commands::new_full_engine();
  const json listed = value_of(run(e, "shape.presets.list"));
  ASSERT_EQ(listed["groups"].size(), 5u);
  EXPECT_EQ(listed["groups"][0]["name"], "Symbols");
  EXPECT_EQ(listed["groups"][0]["shapes"][7], (json{{"name", "Ring"}, {"subpaths", 2}}));
  // The shape is pushed straight into the engine, without a command. The listing then shows a
  // sixth group behind the five built-in ones. Dereferencing the parse result is only valid
  // because the text is known to parse.
  e.custom_shapes.push_back({"Mine", *presets::parse_preset_path("M 0 0 L 1 0 L 1 1")});
  const json with_custom = value_of(run(e, "shape.presets.list"));
  ASSERT_EQ(with_custom["groups"].size(), 6u);
  EXPECT_EQ(with_custom["groups"][5]["name"], "Custom Shapes");
}

TEST(ShapePresets, NewFitsIntoTheShapeBoxAndNamesUniquely) {
  Engine e = commands::new_full_engine();
  const uint64_t libraries = e.preset_library_revision, prefs = e.prefs_revision;
  EXPECT_EQ(value_of(run(e, "shape.presets.new", {{"path", "M 0 0 L 200 0 L 200 100 Z"}})),
            (json{{"name", "Shape"}, {"group", "Symbols"}}));
  EXPECT_EQ(e.preset_library_revision, libraries + 1);
  EXPECT_EQ(e.prefs_revision, prefs + 1);
  // The path is 200 x 100. Scaling by 100 / 200 = 0.5 makes it 100 x 50, and centring it in the
  // 100 x 100 box leaves (100 - 50) / 2 = 25 above and below, hence y from 25 to 75.
  EXPECT_EQ(vector::path_bounds(e.shape_groups[0].items.back().path), (vector::PathBox{0, 25, 100, 75}));
  // Names are unique across groups: "Shape" sits in Symbols, yet the new one in Arrows still
  // becomes "Shape 2". Space before the path text is accepted.
  EXPECT_EQ(value_of(run(e, "shape.presets.new", {{"path", " O 5 5 5"}, {"group", "Arrows"}}))["name"], "Shape 2");
  // The name is trimmed first and then made unique against the Heart in Symbols. An unknown group
  // is created at the end.
  EXPECT_EQ(value_of(run(e, "shape.presets.new", {{"path", "M 0 0 L 5 5"}, {"group", "Mine"}, {"name", " Heart "}})),
            (json{{"name", "Heart 2"}, {"group", "Mine"}}));
  EXPECT_EQ(group_names(e).back(), "Mine");
  // A path may also come as a json object in the form `path_to_json` writes, not only as text.
  json object = vector::path_to_json(*presets::parse_preset_path("M 0 0 L 10 0 L 10 10"));
  EXPECT_TRUE(run(e, "shape.presets.new", {{"path", object}}));

  // Counted after the successful calls above, so the table below is measured alone.
  const size_t count = e.shape_groups[0].items.size();
  // "(ok)" marks the one entry that must succeed, and a null message means that only the failure
  // is checked, not its wording. "L 0 0" isn't read as path text but as the name of a path, so
  // without a document it gets the same answer as "work".
  const std::pair<json, const char*> refusals[] = {
      {{{"path", "M 0 0 L"}, {"name", "x"}}, "(ok)"},
      {{{"path", "M 1 x"}}, "expected a number at `x`"},
      {{{"path", "M inf 0"}}, "expected a number at `inf`"},
      {{{"path", "work"}}, "no document (pass `path`)"},
      {{{"path", "L 0 0"}}, "no document (pass `path`)"},
      {json::object(), "no document (pass `path`)"},
      {{{"path", json{{"subpaths", "no"}}}}, nullptr},
  };
  for (const auto& [params, message] : refusals) {
    const CommandResult r = run(e, "shape.presets.new", params);
    if (message) EXPECT_EQ(error_of(r), message) << params.dump();
    else EXPECT_FALSE(r) << params.dump();
  }
  EXPECT_EQ(e.shape_groups[0].items.size(), count + 1);  // only the one-knot path went in

  // With no groups at all the shape starts a group "Presets".
  e.shape_groups.clear();
  // The usual target is the first group, and here there is none, so one has to be created.
  EXPECT_EQ(value_of(run(e, "shape.presets.new", {{"path", "O 1 1 1"}}))["group"], "Presets");
}

TEST(ShapePresets, NewFromTheDocument) {
  Engine e = engine_with(document_with({"A"}));
  // With a document open the error changes: "work" is now looked for in the document, which has
  // nothing to offer yet.
  EXPECT_EQ(error_of(run(e, "shape.presets.new", {{"path", "work"}})), "select a path or shape layer first");
  doc::Document d = doc_of(e);
  // The saved path's name looks like path text on purpose. The next call must find it by that name
  // and not try to parse it.
  d.paths.push_back({"L 0 0", *presets::parse_preset_path("M 0 0 L 50 0 L 50 10"), {}});
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  EXPECT_EQ(value_of(run(e, "shape.presets.new", {{"path", "L 0 0"}, {"name", "Saved"}}))["name"], "Saved");
  EXPECT_EQ(value_of(run(e, "shape.presets.new", json::object()))["name"], "Shape");  // the last saved path
  // The saved path is 50 x 10. It is scaled by 2 to 100 x 20 and centred, which leaves (100 - 20)
  // / 2 = 40 above and below.
  EXPECT_EQ(vector::path_bounds(e.shape_groups[0].items.back().path), (vector::PathBox{0, 40, 100, 60}));
}

TEST(ShapePresets, EditsAndTheDefinedShapes) {
  Engine e = commands::new_full_engine();
  e.custom_shapes.push_back({"Mine", *presets::parse_preset_path("M 0 0 L 1 0 L 1 1")});
  const uint64_t libraries = e.preset_library_revision;
  // "Mine" is in no library group, so the lookup falls through to the defined shapes. Unlike a new
  // preset, the renamed shape may take the name Heart although Symbols has one.
  EXPECT_EQ(value_of(run(e, "shape.presets.edit", {{"action", "rename"}, {"preset", "Mine"}, {"name", "Heart"}})),
            (json{{"name", "Heart"}}));
  EXPECT_EQ(e.custom_shapes[0].name, "Heart");
  // Now a library shape has the name, so the library's Heart is the one renamed.
  EXPECT_TRUE(run(e, "shape.presets.edit", {{"action", "rename"}, {"preset", "Heart"}, {"name", "Love"}}));
  EXPECT_EQ(e.shape_groups[0].items[0].name, "Love");
  // The library's Heart is called Love by now, so the name reaches the defined shape again and
  // that one is deleted.
  EXPECT_EQ(value_of(run(e, "shape.presets.edit", {{"action", "delete"}, {"preset", "Heart"}})), (json{{"deleted", 1}}));
  EXPECT_TRUE(e.custom_shapes.empty());
  // Two renames and one delete, each counted once.
  EXPECT_EQ(e.preset_library_revision, libraries + 3);

  // A delete that fails late keeps what went, and the change is counted so it is saved.
  const CommandResult late =
      run(e, "shape.presets.edit", {{"action", "delete"}, {"preset", {"Love", "missing", "Ring"}}});
  EXPECT_EQ(error_of(late), "no preset \"missing\"");
  EXPECT_EQ(e.preset_library_revision, libraries + 4);
  // Love went before the failure, so Star moves up to index 0. Ring came after the missing name
  // and is kept; it only shifts from index 7 to 6.
  EXPECT_EQ(e.shape_groups[0].items[0].name, "Star");
  EXPECT_EQ(e.shape_groups[0].items[6].name, "Ring");
  EXPECT_FALSE(run(e, "shape.presets.edit", {{"action", "rename"}, {"preset", "Star"}, {"name", "Burst"}}));
  // A refused rename changes nothing and isn't counted, in contrast to the delete that failed
  // halfway.
  EXPECT_EQ(e.preset_library_revision, libraries + 4);
  EXPECT_EQ(value_of(run(e, "shape.presets.edit", {{"action", "deleteGroup"}, {"group", "Arrows"}})),
            (json{{"deleted", 7}, {"group", "Arrows"}}));
  EXPECT_EQ(error_of(run(e, "shape.presets.edit", {{"action", "swap"}})), "unknown action swap");
  EXPECT_EQ(run(e, "shape.presets.edit", {{"action", "swap"}}).error().text(),
            "invalid parameters for `shape.presets.edit`: unknown action swap");
}

TEST(ShapePresets, ResetReplacesOrAppends) {
  Engine e = commands::new_full_engine();
  run(e, "shape.presets.edit", {{"action", "newGroup"}, {"name", "Arrows 1"}});
  EXPECT_EQ(value_of(run(e, "shape.presets.reset", {{"append", true}})), (json{{"groups", 11}}));
  // Six groups were there, at index 0 to 5, so the appended five start at 6. Symbols becomes
  // "Symbols 1", while Arrows has to skip the "Arrows 1" made above and becomes "Arrows 2".
  EXPECT_EQ(group_names(e)[6], "Symbols 1");
  EXPECT_EQ(group_names(e)[7], "Arrows 2");
  // A flag that is not a boolean is refused before the library is replaced.
  EXPECT_FALSE(run(e, "shape.presets.reset", {{"append", 1}}));
  EXPECT_EQ(e.shape_groups.size(), 11u);
  for (const json& append : {json(false), json(nullptr)}) {
    // Removing a group first makes the library differ from the built-ins, so that the second
    // reset, which starts from five groups, also has something to restore. A null flag counts as
    // false.
    e.shape_groups.pop_back();
    EXPECT_EQ(value_of(run(e, "shape.presets.reset", {{"append", append}})), (json{{"groups", 5}}));
  }
}

TEST(ShapePresets, PlaceFitsIntoTheRectangle) {
  Engine e = engine_with(doc::new_document("P", 1000, 500, raster::ColorMode::Rgb, raster::SampleType::U8));
  EXPECT_EQ(error_of(run(e, "shape.presets.place", {{"preset", "Nope"}})),
            "no shape \"Nope\" (see shape.presets.list)");
  // The rect is 0.5 wide and 100 high; a width of half a pixel already counts as empty.
  EXPECT_EQ(error_of(run(e, "shape.presets.place", {{"preset", "Plus"}, {"rect", {0, 0, 0.5, 100}}})),
            "the shape rect is empty");
  const size_t layers = doc_of(e).layers.size();
  const CommandResult placed = run(e, "shape.presets.place", {{"preset", "Plus"}});
  ASSERT_TRUE(placed) << error_of(placed);
  EXPECT_EQ(result_json(placed)["preset"], "Plus");
  ASSERT_EQ(doc_of(e).layers.size(), layers + 1);
  const doc::Layer& layer = doc_of(e).layers.back();
  EXPECT_EQ(layer.name, "Plus");
  const auto* shape = std::get_if<vector::ShapeContent>(&layer.content);
  ASSERT_TRUE(shape);
  // Without a rect the shape fills a 250 x 250 square around the canvas centre (500, 250): 500 -
  // 125 = 375 to 625 across and 250 - 125 = 125 to 375 down.
  EXPECT_EQ(vector::path_bounds(shape->path), (vector::PathBox{375, 125, 625, 375}));

  ASSERT_TRUE(run(e, "shape.presets.place", {{"preset", "Plus"}, {"rect", {10, 10, -50, 20}}, {"keepAspect", false},
                                             {"name", "Wide"}}));
  const auto* wide = std::get_if<vector::ShapeContent>(&doc_of(e).layers.back().content);
  ASSERT_TRUE(wide);
  EXPECT_EQ(doc_of(e).layers.back().name, "Wide");
  // The rect is x, y, width and height, and a negative width reaches to the left: 10 - 50 = -40 up
  // to 10. With `keepAspect` off the shape is stretched over the full 50 x 20.
  EXPECT_EQ(vector::path_bounds(wide->path), (vector::PathBox{-40, 10, 10, 30}));
  // A rect of another length is the default square.
  ASSERT_TRUE(run(e, "shape.presets.place", {{"preset", "Plus"}, {"rect", {0, 0, 100}}}));
  const auto* square = std::get_if<vector::ShapeContent>(&doc_of(e).layers.back().content);
  EXPECT_EQ(vector::path_bounds(square->path), (vector::PathBox{375, 125, 625, 375}));

  Engine none = commands::new_full_engine();
  EXPECT_EQ(run(none, "shape.presets.place", {{"preset", "Plus"}}).error().message, "no document open");
}

}  // namespace
}  // namespace qv::commands::shape_preset_commands_test
