// Define Brush Preset and Custom Shape, the preset manager and the preset bundles, through the
// dispatcher; and the brush store, written only by the engine that owns one.
#include "commands/edit/preset_commands.hpp"

#include <gtest/gtest.h>

#include "commands/edit/edit_menu_commands.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::preset_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Success gives an empty string, so comparing with a message also fails when the command
// unexpectedly succeeds.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }
// A failed command gives null, which equals none of the objects the tests expect. `std::get`
// throws if the command returned something other than JSON.
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }

// A closed triangle whose first anchor is (x, 0), so paths tell apart by x.
vector::Path triangle(double x) {
  vector::Subpath sp;
  sp.closed = true;
  // The three points of a knot coincide, so the sides are straight and the anchor alone carries
  // the position.
  for (geom::Point p : {geom::Point{x, 0}, geom::Point{x + 10, 0}, geom::Point{x, 10}}) sp.knots.push_back({p, p, p});
  vector::Path path;
  path.subpaths.push_back(std::move(sp));
  return path;
}

// Each possible source has its own x: 1 for the work path, 7 for the vector mask and the given
// number for a saved path, which is also in its name, so 20 becomes "P20". The first anchor of a
// defined shape thus tells where it came from.
Engine engine_with_paths(bool work, std::vector<double> saved, bool vector_mask) {
  doc::Document d = document_with({"A"}, 0);
  if (work) d.work_path = triangle(1);
  for (double x : saved) d.paths.push_back(doc::NamedPath{"P" + std::to_string(int(x)), triangle(x), std::nullopt});
  if (vector_mask) d.layers.front().vector_mask = vector::VectorMask{triangle(7)};
  const doc::LayerId id = d.layers.front().id;
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

// `at` throws when the shape is missing, so a wrong index fails the test instead of reading past
// the list.
double first_x(const Engine& e, size_t shape) { return e.custom_shapes.at(shape).path.subpaths[0].knots[0].anchor.x; }

TEST(DefineCustomShape, PathSourcesNamesAndReplacement) {
  struct Case {
    bool work;
    std::vector<double> saved;
    bool mask;
    json path;
    double want_x;  // 0: "no such path"
  };
  const Case cases[] = {
      {true, {20, 30}, true, nullptr, 1},      // the work path comes first
      {false, {20, 30}, true, nullptr, 7},     // then the active layer's vector mask
      {false, {20, 30}, false, nullptr, 30},   // then the last saved path
      {true, {20, 30}, false, "P20", 20},      // a saved path by name
      {false, {20, 30}, false, "work", 0},     // no fallback for a named path
      {true, {20}, false, "P99", 0},
      {true, {}, false, 5, 1},                 // not a string: no name
  };
  for (const Case& c : cases) {
    Engine e = engine_with_paths(c.work, c.saved, c.mask);
    json params = {{"name", "S"}};
    // Null in the table means that `path` is left out altogether, which selects the order of
    // fallbacks. A path given by name never falls back, and a missing one must not leave a
    // half-made shape in the list.
    if (!c.path.is_null()) params["path"] = c.path;
    const CommandResult r = run(e, "edit.defineCustomShape", params);
    if (c.want_x == 0) {
      EXPECT_EQ(error_text(r), "invalid parameters for `edit.defineCustomShape`: no such path") << c.path;
      EXPECT_TRUE(e.custom_shapes.empty());
      continue;
    }
    EXPECT_EQ(value_of(r), (json{{"count", 1}, {"name", "S"}})) << c.path;
    EXPECT_EQ(first_x(e, 0), c.want_x) << c.path;
  }

  Engine e = engine_with_paths(true, {20}, false);
  // A name of nothing but white space counts as none and gets the next "Shape" number. Other names
  // are trimmed, which is why " Shape 1 " below finds the first shape.
  EXPECT_EQ(value_of(run(e, "edit.defineCustomShape", {{"name", "  \t"}})), (json{{"count", 1}, {"name", "Shape 1"}}));
  EXPECT_EQ(value_of(run(e, "edit.defineCustomShape")), (json{{"count", 2}, {"name", "Shape 2"}}));
  // The same name again replaces the path and keeps the count.
  EXPECT_EQ(value_of(run(e, "edit.defineCustomShape", {{"name", " Shape 1 "}, {"path", "P20"}})),
            (json{{"count", 2}, {"name", "Shape 1"}}));
  // The first entry now starts at 20, the saved path, where it had 1 from the work path before: it
  // was replaced in place.
  EXPECT_EQ(first_x(e, 0), 20);
  // Shapes are kept by the engine and not by the document, so defining them leaves no undo step.
  EXPECT_EQ(slot_of(e).history.undo.size(), 0u);

  Engine bare = engine_with_paths(false, {}, false);
  EXPECT_EQ(error_text(run(bare, "edit.defineCustomShape")),
            "command `edit.defineCustomShape` is not available right now: select a path or shape layer first");
}

// Stands in for the brush command: answers with the parameters it was given.
std::vector<CommandSpec> echo_brush_command() {
  // Returning the parameters unchanged lets the test see the name that "edit.defineBrushPreset"
  // passes on. It asks for an open document only, so no selection is needed.
  return {CommandSpec{"brush.defineFromSelection", "", {}, "{}", require_document,
                      [](Engine&, const json& p) -> CommandResult { return CommandValue(p); }, std::nullopt, true}};
}

TEST(DefineBrushPreset, RunsTheBrushCommandWithTheNextSampledName) {
  // With the full catalogue and nothing selected, the command is not available at all.
  Engine full = engine_with(document_with({"A"}, 0));
  EXPECT_EQ(error_text(run(full, "edit.defineBrushPreset")),
            "command `edit.defineBrushPreset` is not available right now: select pixels to define a brush from");

  const Registrar registrars[] = {edit_menu_command_specs, echo_brush_command};
  Engine e = new_engine(build_catalogue(registrars));
  add_document(e, document_with({"A"}, 0));
  auto& presets = e.brush_presets.presets;
  presets.clear();
  // Two names start with "Sampled Brush", so the next number is 3. "Mine" doesn't count.
  for (const char* name : {"Sampled Brush 1", "Mine", "Sampled Brush 2"}) presets.push_back({name, "", {}, false});
  EXPECT_EQ(value_of(run(e, "edit.defineBrushPreset")), (json{{"name", "Sampled Brush 3"}}));
  // The later entry is erased first, since erasing the front one would shift it. Only "Mine"
  // remains, and with the one name added below the count is 1 and the next number 2.
  presets.erase(presets.begin() + 2);
  presets.erase(presets.begin());
  presets.push_back({"Sampled Brushes", "", {}, false});  // the prefix test counts it
  EXPECT_EQ(value_of(run(e, "edit.defineBrushPreset", {{"name", " "}})), (json{{"name", "Sampled Brush 2"}}));
  // U+3000 is the ideographic space: trimming covers Unicode white space, not only ASCII.
  EXPECT_EQ(value_of(run(e, "edit.defineBrushPreset", {{"name", " Soft\u3000"}})), (json{{"name", "Soft"}}));
}

// An engine with three brushes (the first built in), two custom shapes and two patterns.
Engine engine_with_presets() {
  Engine e = engine_with(document_with({"A"}, 0));
  // The fields are name, group, brush settings and the built-in flag. An empty group means none,
  // and only "Round" is built in.
  e.brush_presets.presets = {{"Round", "Basics", {}, true}, {"Chalk", "", {}, false}, {"Ink", "", {}, false}};
  e.custom_shapes = {{"Star", triangle(1)}, {"Arrow", triangle(2)}};
  e.patterns.resize(2);
  e.patterns[0].name = "Dots";
  e.patterns[1].name = "Bricks";
  return e;
}

TEST(PresetManager, ListsMovesRenamesAndDeletes) {
  Engine e = engine_with_presets();
  const json all = {{"brushes", {"Round", "Chalk", "Ink"}}, {"customShapes", {"Star", "Arrow"}},
                    {"patterns", {"Dots", "Bricks"}}};
  EXPECT_EQ(value_of(run(e, "edit.presets.presetManager")), all);
  // An action or kind that isn't a string is treated as absent, so this lists everything just like
  // the call without parameters.
  EXPECT_EQ(value_of(run(e, "edit.presets.presetManager", {{"action", 3}, {"kind", 3}})), all);

  const uint64_t revision = e.brush_presets.revision;
  // A target past the end is clamped: 99 puts "Dots" last. Moving patterns must leave the brush
  // revision alone, because that counter decides when brushes are saved.
  EXPECT_EQ(value_of(run(e, "edit.presets.presetManager", {{"action", "move"}, {"kind", "patterns"}, {"index", 0}, {"to", 99}})),
            (json{{"patterns", {"Bricks", "Dots"}}}));
  EXPECT_EQ(e.brush_presets.revision, revision);
  // A fractional index is no index: the name finds the preset.
  EXPECT_EQ(value_of(run(e, "edit.presets.presetManager",
                         {{"action", "rename"}, {"kind", "brushes"}, {"index", 0.5}, {"name", "Round"}, {"newName", "  Ink "}})),
            (json{{"brushes", {"Ink", "Chalk", "Ink"}}}));
  // Renaming turns a built-in brush into the user's own, so that later exports include it. The new
  // name is trimmed but need not be unique: "Ink" is now in the list twice.
  EXPECT_FALSE(e.brush_presets.presets[0].builtin);
  EXPECT_EQ(e.brush_presets.revision, revision + 1);
  // Both counters are read just before the delete, since each must rise by exactly one through it.
  const uint64_t libraries = e.preset_library_revision, prefs = e.prefs_revision;
  EXPECT_EQ(value_of(run(e, "edit.presets.presetManager", {{"action", "delete"}, {"kind", "customShapes"}, {"name", "Star"}})),
            (json{{"customShapes", {"Arrow"}}}));
  // The shapes live in the preferences file: the change must reach the saver's counter.
  EXPECT_EQ(e.preset_library_revision, libraries + 1);
  EXPECT_EQ(e.prefs_revision, prefs + 1);
  // Managing presets never touches the document, so there is nothing to undo.
  EXPECT_EQ(slot_of(e).history.undo.size(), 0u);
}

TEST(PresetManager, RefusalsChangeNothing) {
  // The cases also fix the order of the checks: the kind first, then the preset, then the action.
  // So "spin" without an index asks for `index` or `name`, and is called unknown only once a
  // preset is found. A `to` of -1 and a blank `newName` count as missing.
  const std::pair<json, std::string> cases[] = {
      {{{"kind", "gradients"}}, "unknown preset kind `gradients`"},
      {{{"action", "delete"}, {"kind", "gradients"}, {"index", 0}},
       "unknown preset kind `gradients` (brushes|customShapes|patterns)"},
      {{{"action", "delete"}}, "missing `kind`"},
      {{{"action", "delete"}, {"kind", "brushes"}, {"index", 3}}, "no preset 3"},
      {{{"action", "delete"}, {"kind", "brushes"}, {"name", "Nope"}}, "no preset named `Nope`"},
      {{{"action", "spin"}, {"kind", "brushes"}}, "give `index` or `name`"},
      {{{"action", "spin"}, {"kind", "brushes"}, {"index", 1}}, "unknown action `spin` (list|rename|delete|move)"},
      {{{"action", "move"}, {"kind", "brushes"}, {"index", 1}, {"to", -1}}, "missing `to`"},
      {{{"action", "rename"}, {"kind", "brushes"}, {"index", 1}, {"newName", " \n "}}, "missing `newName`"},
  };
  for (const auto& [params, message] : cases) {
    Engine e = engine_with_presets();
    const uint64_t revision = e.brush_presets.revision;
    EXPECT_EQ(error_text(run(e, "edit.presets.presetManager", params)),
              "invalid parameters for `edit.presets.presetManager`: " + message);
    // Asking for one kind lists that kind alone, here to show that the refused call left the
    // brushes in order.
    EXPECT_EQ(value_of(run(e, "edit.presets.presetManager", {{"kind", "brushes"}})),
              (json{{"brushes", {"Round", "Chalk", "Ink"}}}));
    EXPECT_EQ(e.brush_presets.revision, revision) << params;
  }
}

// Sets the action itself, so callers give only the options. A failure is recorded and yields null.
json exported(Engine& e, json params = json::object()) {
  params["action"] = "export";
  const CommandResult r = run(e, "edit.presets.exportImportPresets", params);
  EXPECT_TRUE(r) << error_text(r);
  return value_of(r);
}

// `data` can be the bundle as JSON or its text. The result is returned unchecked so that callers
// can compare it with the counts they expect.
CommandResult import(Engine& e, json data, json more = json::object()) {
  more["action"] = "import";
  more["data"] = std::move(data);
  return run(e, "edit.presets.exportImportPresets", more);
}

TEST(PresetBundles, ExportSkipsBuiltinsAndKindsNotAsked) {
  Engine e = engine_with_presets();
  json out = exported(e);
  // Two of three, because the built-in "Round" is left out unless asked for.
  EXPECT_EQ(out["brushes"], 2);
  EXPECT_EQ(out["customShapes"], 2);
  EXPECT_EQ(out["data"]["format"], "quorvane-presets");
  EXPECT_EQ(out["data"]["version"], 1);
  EXPECT_EQ(out["data"]["brushes"][0]["name"], "Chalk");
  // An empty group is not written at all, which on import reads as having none.
  EXPECT_FALSE(out["data"]["brushes"][0].contains("group"));
  // The 7 is not a string and is skipped. Kinds that were not asked for still appear as empty
  // lists with a count of 0, even with built-ins turned on.
  out = exported(e, {{"kinds", {"customShapes", 7}}, {"includeBuiltins", true}});
  EXPECT_EQ(out["data"]["brushes"], json::array());
  EXPECT_EQ(out["brushes"], 0);
  // Only JSON true turns it on; anything else but false is refused.
  EXPECT_FALSE(run(e, "edit.presets.exportImportPresets", {{"action", "export"}, {"includeBuiltins", 1}}));
  EXPECT_EQ(exported(e, {{"includeBuiltins", false}})["brushes"], 2);
  out = exported(e, {{"includeBuiltins", true}});
  EXPECT_EQ(out["data"]["brushes"][0]["group"], "Basics");
  EXPECT_EQ(out["data"]["brushes"][0]["builtin"], true);
}

TEST(PresetBundles, ImportMergesByNameAndRoundTrips) {
  Engine source = engine_with_presets();
  // The size and group set here mark the bundle's "Chalk", so the import below can be told from
  // the preset it replaces.
  source.brush_presets.presets[1].brush.size = 42;
  source.brush_presets.presets[1].group = "Dry";
  const json bundle = exported(source, {{"includeBuiltins", true}})["data"];

  Engine e = engine_with_presets();
  // The same names in another order and with other groups, to show that matching goes by name and
  // not by position.
  e.brush_presets.presets = {{"Ink", "Wet", {}, false}, {"Chalk", "Old", {}, false}};
  e.custom_shapes.clear();
  const uint64_t revision = e.brush_presets.revision;
  // Counts both replaced and added brushes: "Ink" and "Chalk" are replaced, "Round" is new. The
  // revision rises once for the whole import, not once for each brush.
  EXPECT_EQ(value_of(import(e, bundle)), (json{{"brushes", 3}, {"customShapes", 2}}));
  EXPECT_EQ(e.brush_presets.revision, revision + 1);
  const auto& p = e.brush_presets.presets;
  ASSERT_EQ(p.size(), 3u);
  // Chalk keeps its place and takes the bundle's settings and group; Ink, without a group in the
  // bundle, has none afterwards; Round is appended.
  EXPECT_EQ(p[0].name, "Ink");
  EXPECT_EQ(p[0].group, "");
  EXPECT_EQ(p[1].name, "Chalk");
  EXPECT_EQ(p[1].group, "Dry");
  EXPECT_EQ(p[1].brush.size, 42);
  EXPECT_EQ(p[2].name, "Round");
  EXPECT_TRUE(p[2].builtin);
  EXPECT_EQ(e.custom_shapes, source.custom_shapes);

  // The text of a bundle and the bundle itself give the same lists, and export after import is the bundle.
  Engine by_text = engine_with_presets();
  // Starts from the merged list so that both engines have the same order. A merge keeps the place
  // of existing names, so another start would export in another order.
  by_text.brush_presets.presets = e.brush_presets.presets;
  by_text.custom_shapes.clear();
  ASSERT_TRUE(import(by_text, bundle.dump()));
  EXPECT_EQ(exported(by_text, {{"includeBuiltins", true}}), exported(e, {{"includeBuiltins", true}}));

  Engine only_brushes = engine_with_presets();
  only_brushes.custom_shapes.clear();
  // `kinds` limits an import as well: the shapes in the bundle are passed over and counted as 0.
  EXPECT_EQ(value_of(import(only_brushes, bundle, {{"kinds", {"brushes"}}})), (json{{"brushes", 3}, {"customShapes", 0}}));
  EXPECT_TRUE(only_brushes.custom_shapes.empty());

  Engine empty = engine_with_presets();
  const uint64_t before = empty.brush_presets.revision;
  // Lists that are absent are read as empty, and a version of 7 is accepted. The import still
  // counts as a change, so the brush revision rises even with nothing merged.
  EXPECT_EQ(value_of(import(empty, json{{"format", "quorvane-presets"}, {"version", 7}})),
            (json{{"brushes", 0}, {"customShapes", 0}}));
  EXPECT_EQ(empty.brush_presets.revision, before + 1);
}

TEST(PresetBundles, BadBundlesAreRefusedWholeAndChangeNothing) {
  // A valid entry placed before the faulty ones. "Chalk" also exists in the engine, so applying
  // entries while reading would already have replaced it when the error turns up.
  const json chalk = {{"name", "Chalk"}, {"brush", json::object()}};
  // The cut-off text is ten characters long, hence column 10. The tip of 16385 x 1 comes with
  // exactly 16385 values, so its side length is the only thing wrong with it.
  const std::pair<json, std::string> cases[] = {
      {{{"action", "rotate"}}, "unknown action `rotate` (export|import)"},
      {{{"action", "import"}}, "missing `data` (an exported preset file)"},
      {{{"action", "import"}, {"data", "{\"format\":"}}, "not a preset file: EOF while parsing a value at line 1 column 10"},
      {{{"action", "import"}, {"data", json::object()}}, "not a preset file (format ``)"},
      {{{"action", "import"}, {"data", {{"format", "other"}}}}, "not a preset file (format `other`)"},
      {{{"action", "import"}, {"data", {{"format", "quorvane-presets"}, {"version", -1}}}},
       "not a preset file: invalid value: integer `-1`, expected u32"},
      {{{"action", "import"}, {"data", {{"format", "quorvane-presets"}, {"version", "1"}}}},
       "not a preset file: invalid type: string \"1\", expected u32"},
      {{{"action", "import"}, {"data", {{"format", "quorvane-presets"}, {"brushes", {chalk, {{"name", "Ink"}}}}}}},
       "not a preset file: missing field `brush`"},
      {{{"action", "import"}, {"data", {{"format", "quorvane-presets"}, {"customShapes", {{{"name", "S"}}}}}}},
       "not a preset file: missing field `path`"},
      // A size beyond the f32 range would come back as infinity, which no later save could write.
      {{{"action", "import"}, {"data", {{"format", "quorvane-presets"}, {"brushes", {chalk, {{"name", "Ink"}, {"brush", {{"size", 1e39}}}}}}}}},
       "not a preset file: invalid value: floating point `1e+39`, expected f32"},
      // Nor could the store keep a tip past its side limit.
      {{{"action", "import"},
        {"data",
         {{"format", "quorvane-presets"},
          {"brushes",
           {{{"name", "Wide"},
             {"brush", {{"tip", {{"sampled", {{"width", 16385}, {"height", 1}, {"data", std::vector<int>(16385, 0)}}}}}}}}}}}}},
       "not a preset file: brush tip size out of range: 16385 x 1"},
  };
  for (const auto& [params, message] : cases) {
    Engine e = engine_with_presets();
    const uint64_t revision = e.brush_presets.revision;
    const auto names = value_of(run(e, "edit.presets.presetManager"));
    const CommandResult r = run(e, "edit.presets.exportImportPresets", params);
    EXPECT_EQ(error_text(r), "invalid parameters for `edit.presets.exportImportPresets`: " + message) << params;
    EXPECT_EQ(value_of(run(e, "edit.presets.presetManager")), names);
    // An unchanged revision shows more than the names can: a preset replaced by one of the same
    // name would leave the list looking the same.
    EXPECT_EQ(e.brush_presets.revision, revision);
  }
}

TEST(BrushStoreSave, OnlyTheEngineOwningAStoreWritesAndOnlyAfterAChange) {
  // Declared before the engine, whose callback refers to it, so it outlives the engine. The
  // callback only counts and writes no file.
  int saves = 0;
  Engine e = engine_with_presets();
  e.save_brush_presets = [&](paint::BrushStore&, const std::vector<paint::BrushPreset>&) { ++saves; };
  // Used twice. The second time the brush is already called "Dry", but the rename still raises the
  // revision and so leads to a save.
  const json rename = {{"action", "rename"}, {"kind", "brushes"}, {"index", 1}, {"newName", "Dry"}};
  ASSERT_TRUE(run(e, "edit.presets.presetManager", rename));
  EXPECT_EQ(saves, 0);  // no store: a throw-away engine never writes the user's brushes

  e.brush_presets.store.emplace();  // owned but never saved: the first command writes it once
  ASSERT_TRUE(run(e, "edit.presets.presetManager"));
  EXPECT_EQ(saves, 1);
  // A listing changes nothing, so the revision still equals the one saved and the callback isn't
  // called again.
  ASSERT_TRUE(run(e, "edit.presets.presetManager"));
  EXPECT_EQ(saves, 1);
  ASSERT_TRUE(run(e, "edit.presets.presetManager", rename));
  EXPECT_EQ(saves, 2);
  // After a save the store remembers the revision it wrote. Comparing the two is how the next
  // command knows whether there is anything to save.
  EXPECT_EQ(e.brush_presets.store->saved_at_revision, e.brush_presets.revision);
}

}  // namespace
}  // namespace qv::commands::preset_commands_test
