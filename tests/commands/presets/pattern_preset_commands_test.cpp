// The pattern.presets commands through the dispatcher: the built-in groups, the groups kept in line with
// the library, selecting (a document-only pattern joins the library), new presets into groups, Pattern
// Fill layers from presets and the group edits with their counters.
#include "commands/presets/pattern_preset_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/history.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::pattern_preset_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// A failed result has no value and a good one has no error, so each branch reads only what is
// there. The "(ok)" text makes a comparison with an expected message fail readably when the
// command succeeded after all. It takes `message`, which lacks the "invalid parameters for ..."
// prefix that `text()` adds.
std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error().message; }
// Gives null json for a failed command, so a comparison with the expected object fails instead of
// reading a missing value. std::get throws if a successful result holds something other than json.
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }

// Builds a 64 x 48 document whose left 32 columns are opaque red, so a rect from x 16 to 48 takes
// in both the filled and the unfilled half. The surface is moved into its layer and the document
// into the engine, so neither may be used here afterwards.
Engine picture_engine() {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("Tiles.psd", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  const float red[4] = {1, 0, 0, 1};
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and don't compile
  // in a function that returns an Engine.
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 32, 48}, red));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  add_document(e, std::move(d));
  return e;
}

// Reads the names from the command's answer and not from the engine, so the order the caller sees
// is what gets compared.
std::vector<std::string> group_names(const json& listed) {
  std::vector<std::string> out;
  for (const json& g : listed["groups"]) out.push_back(g["name"]);
  return out;
}

TEST(PatternPresets, BuiltInGroupsAndTheirSynchronisation) {
  Engine e = commands::new_full_engine();
  json listed = value_of(run(e, "pattern.presets.list"));
  EXPECT_EQ(group_names(listed), (std::vector<std::string>{"Geometric", "Textures"}));
  EXPECT_EQ(listed["groups"][0]["patterns"].size(), 4u);
  EXPECT_EQ(listed["groups"][1]["patterns"][2]["name"], "Paper Noise");
  EXPECT_EQ(listed["groups"][0]["patterns"][0]["width"].is_number_integer(), true);
  EXPECT_TRUE(listed["current"].is_null());
  // An id the library lacks goes; a library pattern no group holds lands in "Patterns".
  e.pattern_groups[0].items.push_back("gone");
  // The pattern itself stays in `e.patterns`; only its place in a group goes. That leaves it
  // ungrouped for the next list call to pick up.
  e.pattern_groups[1].items.erase(e.pattern_groups[1].items.begin());
  listed = value_of(run(e, "pattern.presets.list"));
  EXPECT_EQ(group_names(listed), (std::vector<std::string>{"Geometric", "Textures", "Patterns"}));
  // Listing writes the correction back into the engine: four ids, five with "gone", four again.
  // Bricks, taken out of Textures above, doesn't return there but starts the new last group.
  EXPECT_EQ(e.pattern_groups[0].items.size(), 4u);
  EXPECT_EQ(listed["groups"][2]["patterns"][0]["name"], "Bricks");
}

TEST(PatternPresets, SelectCopiesADocumentOnlyPatternIntoTheLibrary) {
  Engine e = picture_engine();
  const size_t library = e.patterns.size();
  // A pattern only the document holds: a copy of a built-in under a new id.
  doc::Document d = doc_of(e);
  // Both id and name must differ from the built-in, or the lookup could find the library's own
  // entry and nothing would have to be copied.
  doc::Pattern own = e.patterns[0];
  own.id = "doc-only";
  own.name = "Mine";
  d.patterns.push_back(own);
  // The slot holds its document as a shared pointer to const, so the test changes a copy and swaps
  // it in. This goes around the history and records no undo step.
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  const uint64_t libraries = e.preset_library_revision;
  const CommandResult r = run(e, "pattern.presets.select", {{"pattern", " Mine "}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_json(r), (json{{"pattern", "doc-only"}, {"name", "Mine"}}));
  EXPECT_EQ(e.current_pattern, "doc-only");
  ASSERT_EQ(e.patterns.size(), library + 1);
  EXPECT_EQ(e.patterns.back().id, "doc-only");
  // Selecting counts as one library change here, because the pattern had to be added to the
  // library.
  EXPECT_EQ(e.preset_library_revision, libraries + 1);
  EXPECT_EQ(value_of(run(e, "pattern.presets.list"))["current"], "doc-only");
  EXPECT_EQ(error_of(run(e, "pattern.presets.select", {{"pattern", "Stone"}})),
            "no pattern \"Stone\" (see pattern.presets.list)");
}

TEST(PatternPresets, SelectChangesTheActivePatternFillLayer) {
  Engine e = picture_engine();
  const CommandResult made = run(e, "pattern.presets.apply", json::object());
  ASSERT_TRUE(made) << error_of(made);
  const doc::LayerId layer = result_json(made)["layer"];
  EXPECT_EQ(result_json(made)["pattern"], e.patterns[0].id);  // nothing selected: the first pattern
  // `select` changes the layer that is active at that moment, so the new fill layer is made active
  // explicitly before the step count is taken.
  slot_of(e).active_layer_id = layer;
  const size_t steps = slot_of(e).history.undo.size();
  const std::string dots = e.patterns[2].id;
  CommandResult r = run(e, "pattern.presets.select", {{"pattern", "Dots"}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_json(r)["layer"], layer);
  EXPECT_EQ(slot_of(e).history.current_label, "Change Pattern Fill");
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  const auto& fill = std::get<vector::Fill>(doc::find_layer(doc_of(e), layer)->content);
  EXPECT_EQ(std::get<vector::Fill::Pattern>(fill.value).id, dots);
  // Not applied to the layer: the document stays as it is.
  r = run(e, "pattern.presets.select", {{"pattern", "Grid"}, {"applyToLayer", false}});
  EXPECT_FALSE(result_json(r).contains("layer"));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  // With `applyToLayer` false the selection itself still moved: an apply without a pattern now
  // takes Grid, the fourth pattern, and not the Dots of the existing layer.
  EXPECT_EQ(value_of(run(e, "pattern.presets.apply", json::object()))["pattern"], e.patterns[3].id);
}

TEST(PatternPresets, NewGoesIntoItsGroup) {
  Engine e = picture_engine();
  // Without a `group` the pattern goes to "Patterns", which is created behind the two built-in
  // groups and so sits at index 2.
  CommandResult r = run(e, "pattern.presets.new", {{"rect", {0, 0, 16, 16}}});
  ASSERT_TRUE(r) << error_of(r);
  const std::string first = result_json(r)["pattern"];
  EXPECT_EQ(e.pattern_groups.back().name, "Patterns");
  EXPECT_EQ(e.pattern_groups.back().items, std::vector<std::string>{first});
  // The rect is given as edges, left, top, right and bottom, so this one is 32 x 16. The group
  // name is trimmed before it is looked up or created.
  r = run(e, "pattern.presets.new", {{"rect", {16, 0, 48, 16}}, {"group", " Tiles "}});
  ASSERT_TRUE(r) << error_of(r);
  const std::string second = result_json(r)["pattern"];
  EXPECT_EQ(e.pattern_groups.back().name, "Tiles");
  EXPECT_EQ(e.pattern_groups.back().items, std::vector<std::string>{second});
  EXPECT_EQ(e.pattern_groups[2].items, std::vector<std::string>{first});
  // Define Pattern's refusal comes back as it is, and nothing joins a group.
  const size_t groups = e.pattern_groups.size();
  // Left and right are both 5, so the width is 0. `text()` carries the name of the inner command,
  // which shows that the error passed through unchanged.
  EXPECT_EQ(run(e, "pattern.presets.new", {{"rect", {5, 5, 5, 9}}}).error().text(),
            "invalid parameters for `edit.definePattern`: the area is empty");
  EXPECT_EQ(e.pattern_groups.size(), groups);
  Engine none = commands::new_full_engine();
  EXPECT_FALSE(run(none, "pattern.presets.new", json::object()));
}

TEST(PatternPresets, Edits) {
  Engine e = picture_engine();
  const uint64_t libraries = e.preset_library_revision, prefs = e.prefs_revision;
  // An empty list is a valid delete of nothing, and it still raises both counters by one.
  EXPECT_EQ(value_of(run(e, "pattern.presets.edit", {{"action", "delete"}, {"preset", json::array()}})),
            (json{{"deleted", 0}}));
  EXPECT_EQ(e.preset_library_revision, libraries + 1);
  EXPECT_EQ(e.prefs_revision, prefs + 1);
  EXPECT_EQ(value_of(run(e, "pattern.presets.edit", {{"action", "move"}, {"preset", "Dots"}, {"to", "Textures"},
                                                     {"index", 0}})),
            (json{{"group", "Textures"}}));
  EXPECT_EQ(e.pattern_groups[1].items[0], e.patterns[2].id);
  EXPECT_EQ(error_of(run(e, "pattern.presets.edit", {{"action", "move"}, {"preset", "Stone"}, {"to", "X"}})),
            "no pattern \"Stone\"");
  // Deleting a group also deletes its patterns from the library. Textures had three and got Dots
  // from the move, so four go and three of the seven remain.
  EXPECT_EQ(value_of(run(e, "pattern.presets.edit", {{"action", "deleteGroup"}, {"group", "Textures"}})),
            (json{{"deleted", 4}, {"group", "Textures"}}));
  EXPECT_EQ(e.patterns.size(), 3u);
  EXPECT_EQ(value_of(run(e, "pattern.presets.edit", {{"action", "newGroup"}})), (json{{"group", "Group"}}));
  EXPECT_EQ(value_of(run(e, "pattern.presets.edit", {{"action", "newGroup"}})), (json{{"group", "Group 1"}}));
  // Action names are case-sensitive: "move" worked above, "Move" is unknown.
  EXPECT_EQ(error_of(run(e, "pattern.presets.edit", {{"action", "Move"}})), "unknown action Move");
  // A delete that fails late has removed the names before, and says so to the saver.
  const uint64_t before = e.preset_library_revision;
  const CommandResult late =
      run(e, "pattern.presets.edit", {{"action", "delete"}, {"preset", {"Checkerboard", "Stone"}}});
  EXPECT_FALSE(late);
  // The names are handled in order without a rollback: Checkerboard goes, Stone fails, and three
  // patterns become two. The counter has to rise although the command failed, or the removal would
  // not be noticed as a change.
  EXPECT_EQ(e.patterns.size(), 2u);
  EXPECT_EQ(e.preset_library_revision, before + 1);
  ASSERT_TRUE(run(e, "pattern.presets.edit", {{"action", "rename"}, {"preset", "Grid"}, {"name", "Lattice"}}));
  EXPECT_EQ(e.patterns.back().name, "Lattice");
}

}  // namespace
}  // namespace qv::commands::pattern_preset_commands_test
