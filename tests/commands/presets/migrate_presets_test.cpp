// Migrate Presets: the libraries of a preferences file (under "presets") or a bare presets record are
// appended by name, a second run adds nothing, a category that does not read is skipped, and the
// preferences saver sees the change.
#include "commands/presets/migrate_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/dispatch.hpp"
#include "engine/startup_records.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::migrate_presets_test {
namespace {

using namespace engine;
using nlohmann::json;

CommandResult run(Engine& e, json params) {
  return execute_command(e, "edit.presets.migratePresets", std::move(params), false);
}

// Clears the built-in groups a new engine starts with. Migration matches by name, so with them in
// place the incoming groups would count as present and nothing would be added.
Engine empty_libraries() {
  Engine e = new_full_engine();
  e.gradient_library.clear();
  e.style_groups.clear();
  e.shape_groups.clear();
  e.pattern_groups.clear();
  e.tool_presets.clear();
  return e;
}

TEST(MigratePresets, AppendsByNameOnceFromEitherFileShape) {
  const Engine source = new_full_engine();
  // The built-in libraries in their saved form serve as the file content, so the expected counts
  // can be taken from the source engine.
  const json section = presets_section_to_json(persisted_presets(source), nullptr);
  ASSERT_TRUE(section.is_object());
  test::TempDir dir;
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before a command reads them.
  std::ofstream(dir / "prefs.json") << json{{"general", json::object()}, {"presets", section}}.dump();
  std::ofstream(dir / "presets.json") << section.dump();

  for (const char* file : {"prefs.json", "presets.json"}) {
    Engine e = empty_libraries();
    // Read after the libraries were cleared, so the differences below come from the migration
    // alone.
    const uint64_t prefs = e.prefs_revision, library = e.preset_library_revision;
    CommandResult r = run(e, {{"path", dir / file}});
    ASSERT_TRUE(r) << r.error().text();
    // Refers into `r`, so it must not be used once `r` is assigned again for the second run.
    const json& added = result_value(r)["added"];
    EXPECT_EQ(added["gradients"], source.gradient_library.size()) << file;
    EXPECT_EQ(added["styles"], source.style_groups.size()) << file;
    EXPECT_EQ(added["shapes"], source.shape_groups.size()) << file;
    EXPECT_GT(result_value(r)["migrated"].get<uint64_t>(), 0u);
    EXPECT_EQ(e.gradient_library, source.gradient_library);
    // One migration moves each counter by one, however many categories and groups it added.
    EXPECT_EQ(e.prefs_revision, prefs + 1);
    EXPECT_EQ(e.preset_library_revision, library + 1);
    // Again: nothing new, no revision moves.
    r = run(e, {{"path", dir / file}});
    ASSERT_TRUE(r);
    EXPECT_EQ(result_value(r)["migrated"], 0);
    EXPECT_EQ(e.prefs_revision, prefs + 1);
  }
}

TEST(MigratePresets, BadCategoriesAreSkippedAndBadFilesRefused) {
  const Engine source = new_full_engine();
  json section = presets_section_to_json(persisted_presets(source), nullptr);
  // Text where a list of groups belongs makes this category unreadable, while the styles in the
  // same file must still be added.
  section["gradients"] = "not groups";
  // Two incoming style groups of one new name: the first is kept.
  const json twin = {{"name", "Twins"}, {"items", json::array()}};
  section["styles"] = json::array({twin, twin});
  test::TempDir dir;
  std::ofstream(dir / "mixed.json") << section.dump();
  // This file is valid JSON without any presets in it, which succeeds with nothing migrated. The
  // next one is cut off in the middle and is refused as not being JSON.
  std::ofstream(dir / "array.json") << "[1, 2]";
  std::ofstream(dir / "broken.json") << "{\"presets\": ";

  Engine e = empty_libraries();
  CommandResult r = run(e, {{"path", dir / "mixed.json"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["added"]["gradients"], 0);
  // Two groups came in but one is counted: a name is also compared with those added earlier in the
  // same run.
  EXPECT_EQ(result_value(r)["added"]["styles"], 1);
  EXPECT_TRUE(e.gradient_library.empty());

  r = run(e, {{"path", dir / "array.json"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(result_value(r)["migrated"], 0);

  // The message is only the part that must appear in the error, because what follows the colon is
  // the reason reported for the failed read or parse.
  struct Case {
    json params;
    std::string message;
  };
  // A path that is not a string gets the same message as a missing one. For the other two the
  // error names the file and tells a failed read from a failed parse.
  const Case cases[] = {
      {json::object(), "need `path` to a presets or preferences file"},
      {json{{"path", 3}}, "need `path` to a presets or preferences file"},
      {json{{"path", dir / "gone.json"}}, "read `" + (dir / "gone.json") + "`: "},
      {json{{"path", dir / "broken.json"}}, "`" + (dir / "broken.json") + "` is not JSON: "},
  };
  for (const Case& c : cases) {
    CommandResult refused = run(e, c.params);
    ASSERT_FALSE(refused) << c.params.dump();
    EXPECT_NE(refused.error().text().find(c.message), std::string::npos) << refused.error().text();
  }
}

}  // namespace
}  // namespace qv::commands::migrate_presets_test
