// Save As as a catalogue command and the saves of a recorded action: where a replayed save writes for
// the document it is played on, and Batch running an action that saves, its files named after each
// input in the run's output folder and asked about before they replace anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "edit/files/recorded_saves.hpp"
#include "engine/dispatch.hpp"
#include "engine/file_parameters.hpp"
#include "support/engine_fixture.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::recorded_save_test {
namespace {

namespace fs = std::filesystem;
using namespace engine;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

// The document a saved file holds; an empty one when it does not open.
doc::Document reopen(const std::string& path) {
  std::optional<doc::Document> d = test::open_saved_document(path);
  EXPECT_TRUE(d) << path;
  return d ? std::move(*d) : doc::Document{};
}

// Save As writes the document whole and makes the file its own; its changes count as saved.
TEST(SaveAsCommand, WritesTheDocumentAndTakesTheFile) {
  test::TempDir dir;
  Engine e = engine_with(test::picture(12, 8, {1, 0, 0, 1}, "shot"));
  e.slots[0].revision = 4;
  const std::string path = dir / "shot.tif";
  auto r = run(e, "file.saveAs", {{"path", path}, {"tiffCompression", "lzw"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["path"], path);
  EXPECT_EQ(e.slots[0].path, path);
  EXPECT_FALSE(e.slots[0].modified());
  EXPECT_EQ(reopen(path).width, 12u);
  ASSERT_FALSE(e.command_log.empty());
  EXPECT_EQ(e.command_log.back().id, "file.saveAs");
  // Bad parameters and a folder that is not there write nothing and keep the document's file.
  e.slots[0].revision = 5;
  EXPECT_FALSE(run(e, "file.saveAs", {{"path", path}, {"tiffCompression", "bogus"}, {"overwrite", true}}));
  std::ofstream(dir / "plain") << "a file, no folder";
  auto nowhere = run(e, "file.saveAs", {{"path", dir / "plain/x.png"}});
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().text().find(dir / "plain/x.png") != std::string::npos) << nowhere.error().text();
  EXPECT_EQ(e.slots[0].path, path);
  EXPECT_TRUE(e.slots[0].modified());
}

TEST(ReplayedSave, NamedAfterThePlayedDocumentWithTheRecordedFormat) {
  DocumentSlot saved;
  saved.document = std::make_shared<doc::Document>(test::picture(2, 2, {0, 0, 0, 1}, "cat.png"));
  saved.path = "/pets/cat.png";
  DocumentSlot untitled;
  untitled.document = std::make_shared<doc::Document>(test::picture(2, 2, {0, 0, 0, 1}, "Untitled-1"));
  const json recorded = {{"path", "/shoot/dog.JPG"}, {"overwrite", true}, {"quality", 9}};
  const struct {
    const DocumentSlot* slot;
    std::optional<std::string_view> folder;
    std::string path;
  } cases[] = {
      {&saved, std::nullopt, "/pets/cat.JPG"},     // beside the document's own file
      {&untitled, std::nullopt, "/shoot/Untitled-1.JPG"},  // never saved: where the recording wrote
      {&saved, "/batch/out", "/batch/out/cat.JPG"},  // Batch's output folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const json replayed = edit::replayed_save_params(recorded, *c.slot, c.folder);
    EXPECT_EQ(replayed, (json{{"path", c.path}, {"quality", 9}})) << "the earlier answer to replacing is dropped";
  }
  EXPECT_EQ(edit::replayed_save_path("/in/x.y.png", "/r/name", "/o"), "/o/x.y") << "no extension recorded";
  EXPECT_EQ(edit::replayed_save_path("", "/r/a.psd", "o"), "o/Untitled.psd");
  EXPECT_EQ(edit::replayed_save_params(json{{"layers", false}}, saved), (json{{"layers", false}}));
  EXPECT_TRUE(edit::is_document_save_command("file.saveAs"));
  EXPECT_TRUE(edit::is_document_save_command("file.saveACopy"));
  EXPECT_FALSE(edit::is_document_save_command("file.export.quickExport"));
}

// "Image Size, then Save As JPEG" batched over a folder: each input's result is the JPEG its save wrote,
// named after the input in the output folder (not beside the file the action was recorded on), and the
// run saves no PNG of its own. Two inputs of one stem share the name: the later one is refused.
TEST(BatchWithARecordedSave, TheSaveWritesEachInputsResultIntoTheOutputFolder) {
  test::TempDir in, out, recorded;
  const std::string a = test::write_picture(in / "a.png", 40, 20, {1, 0, 0, 1});
  const std::string b = test::write_picture(in / "b.png", 30, 30, {0, 0, 1, 1});
  const std::string twin = test::write_picture(in / "sub/a.tif", 10, 10, {0, 1, 0, 1});
  const json steps = json::array({json::array({"image.imageSize", {{"width", 20}, {"height", 10}}}),
                                  json::array({"file.saveAs", {{"path", recorded / "first.jpg"}, {"quality", 10}}})});
  const json params = {{"steps", steps}, {"input", json::array({a, b, twin})}, {"output", out.path.string()}};
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(replaced_files(e, "file.automate.batch", params).empty());
  auto r = run(e, "file.automate.batch", params);
  ASSERT_TRUE(r) << r.error().text();
  const json& res = result_json(r);
  EXPECT_EQ(res["files"], json::array({out / "a.jpg", out / "b.jpg"})) << res.dump();
  ASSERT_EQ(res["errors"].size(), 1u) << res.dump();
  EXPECT_EQ(res["errors"][0]["file"], twin);
  EXPECT_EQ(res["errors"][0]["error"],
            "not written: " + (out / "a.jpg") + " already holds the result of " + a + " from this run (same output name)");
  EXPECT_EQ(reopen(out / "a.jpg").width, 20u);
  EXPECT_EQ(reopen(out / "b.jpg").height, 10u);
  EXPECT_FALSE(fs::exists(out / "a.png")) << "the action's save is the result";
  EXPECT_TRUE(fs::is_empty(recorded.path)) << "nothing beside the recorded file";

  // Run again, the results are there: the run asks (its targets) and replaces only when told.
  const json again = {{"steps", steps}, {"input", json::array({a, b})}, {"output", out.path.string()}};
  EXPECT_EQ(replaced_files(e, "file.automate.batch", again), (std::vector<std::string>{out / "a.jpg", out / "b.jpg"}));
  const auto before = fs::last_write_time(out / "a.jpg");
  EXPECT_FALSE(run(e, "file.automate.batch", again));
  EXPECT_EQ(fs::last_write_time(out / "a.jpg"), before);
  json replacing = again;
  replacing["overwrite"] = true;
  auto replaced = run(e, "file.automate.batch", replacing);
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(result_json(replaced)["files"].size(), 2u) << result_json(replaced).dump();
  EXPECT_TRUE(e.slots.empty()) << "the user's engine opened nothing";
}

}  // namespace
}  // namespace qv::commands::recorded_save_test
