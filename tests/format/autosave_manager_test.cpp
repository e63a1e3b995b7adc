/*
 * Runs AutosaveManager on a temporary folder and checks what its background workers leave on disk.
 * The tests schedule const snapshots under a document id and a revision, then wait in written()
 * until that document's worker reports the revision stored, and only then look at keys, files or
 * statistics. Recovery is read after the manager has gone out of scope, because it holds its
 * entries until then.
 */
#include "format/autosave_manager.hpp"

#include <gtest/gtest.h>

#include "format/sample_layers.hpp"
#include "format/temp_folder.hpp"

namespace qv::format::autosave_manager_test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::TempFolder;
using test::samples::manifest_text;

// The id is replaced by the caller's, so several snapshots can stand for successive states of one
// document.
std::shared_ptr<const doc::Document> snapshot(uint64_t id, std::string name, uint8_t seed) {
  doc::Document d = doc::new_document(std::move(name), 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.id = id;
  d.layers.push_back(test::samples::every_kind(doc::layer_pixel_format(d), seed));
  return std::make_shared<const doc::Document>(std::move(d));
}

// A document without a worker gives false. The wait ends after at most 10 s even if the predicate
// never held, so the revision is compared again on the returned status.
bool written(const AutosaveManager& m, uint64_t id, uint64_t revision) {
  const AutosaveWorker* w = m.worker(id);
  return w && w->wait_for([&](const AutosaveStatus& s) { return s.written_revision == revision && !s.busy; }, 10s)
                      .written_revision == revision;
}

TEST(AutosaveManager, NewestSnapshotIsRecoveredAfterTheRunEnds) {
  TempFolder dir;
  const auto third = snapshot(42, "Third", 3);
  {
    AutosaveManager manager(dir.path(), "18f2a_3e8_0");
    // Revisions 1 and 2 are not waited for, so either may be skipped. They carry a path and the
    // third does not, which lets the nullopt check below prove that the info came from the last
    // request.
    for (uint8_t r = 1; r <= 2; ++r) ASSERT_TRUE(manager.schedule_autosave(snapshot(42, "Early", r), r, "/x/a.qvdoc"));
    ASSERT_TRUE(manager.schedule_autosave(third, 3, std::nullopt));
    ASSERT_TRUE(written(manager, 42, 3));
    EXPECT_EQ(manager.worker(42)->key(), "doc-18f2a_3e8_0-42");
    // While this run holds the entry, it is not offered for recovery.
    EXPECT_TRUE(open_recovery_bundles(dir.path()).empty());
  }
  const auto recovered = open_recovery_bundles(dir.path());
  ASSERT_EQ(recovered.size(), 1u);
  const auto& [info, document] = recovered.front();
  EXPECT_EQ(info.key, "doc-18f2a_3e8_0-42");
  EXPECT_EQ(info.revision, 3u);
  EXPECT_EQ(info.document_name, "Third");
  EXPECT_EQ(info.original_path, std::nullopt);
  EXPECT_EQ(document.id, 42u);
  EXPECT_EQ(manifest_text(document), manifest_text(*third));
}

TEST(AutosaveManager, NamesDiscardAndRestart) {
  TempFolder dir;
  AutosaveManager manager(dir.path(), "stamp");
  EXPECT_TRUE(manager.discard_recovery(7));  // never autosaved, no name: nothing to do

  struct Case {
    uint64_t id;
    std::string name;
    std::string key;
  };
  // Spaces and dots become underscores, and an empty name becomes "untitled". É takes two bytes in
  // UTF-8 yet gives a single underscore.
  const Case cases[] = {{1, "My Photo.psd", "My_Photo_psd"}, {2, "", "untitled"}, {3, "Été", "_t_"}};
  for (const Case& c : cases) {
    manager.set_recovery_name(c.id, c.name);
    ASSERT_TRUE(manager.schedule_autosave(snapshot(c.id, "n", 1), 1, std::nullopt));
    ASSERT_TRUE(written(manager, c.id, 1));
    EXPECT_EQ(manager.worker(c.id)->key(), c.key);
    EXPECT_TRUE(fs::exists(dir / (c.key + ".json")));
  }
  // Discarding ends the worker and deletes both the info file and the bundle, but only for this
  // id: document 2 keeps its entry.
  ASSERT_TRUE(manager.discard_recovery(1));
  EXPECT_EQ(manager.worker(1), nullptr);
  EXPECT_FALSE(fs::exists(dir / "My_Photo_psd.json"));
  EXPECT_FALSE(fs::exists(dir / "My_Photo_psd.qvdoc"));
  EXPECT_TRUE(fs::exists(dir / "untitled.json"));
  // A later request starts a new worker, under the default name now that the set one is gone.
  ASSERT_TRUE(manager.schedule_autosave(snapshot(1, "n", 2), 5, std::nullopt));
  ASSERT_TRUE(written(manager, 1, 5));
  EXPECT_EQ(manager.worker(1)->key(), "doc-stamp-1");
}

TEST(AutosaveManager, AfterAOneTileEditOnlyThatTileIsWritten) {
  TempFolder dir;
  AutosaveManager manager(dir.path(), "stamp");
  const auto first = snapshot(11, "n", 1);
  ASSERT_TRUE(manager.schedule_autosave(first, 1, std::nullopt));
  ASSERT_TRUE(written(manager, 11, 1));
  doc::Document edited = *first;
  // std::get throws unless the group's first child holds pixels, so this relies on the order of
  // the sample layers.
  auto& pixels = std::get<raster::Surface>(edited.layers[0].group()->children[0].content);
  // Flipping all bits changes the byte whatever its value was, so the tile's content is sure to
  // differ.
  raster::tile_mut(pixels, pixels.tiles.begin()->first)[0] ^= 0xff;
  ASSERT_TRUE(manager.schedule_autosave(std::make_shared<const doc::Document>(std::move(edited)), 2, std::nullopt));
  ASSERT_TRUE(written(manager, 11, 2));
  const auto stats = manager.status(11)->last_stats;
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->tiles_written, 1u);
  EXPECT_EQ(stats->files_removed, 1u);  // the tile it replaced
  EXPECT_EQ(stats->blobs_written, 0u);
  // More than five tiles in the document make the single write above meaningful.
  EXPECT_GT(stats->tile_count, 5u);
  RecordProperty("manifest_bytes", static_cast<int>(stats->manifest_length));
}

TEST(AutosaveManager, AWorkerThatCannotStartIsReported) {
  TempFolder dir;
  test::write_text(dir / "file", "not a folder");
  // The parent is a regular file, so the folder cannot be created, whatever rights the test runs
  // with.
  AutosaveManager manager(dir / "file" / "Recovery", "stamp");
  const auto st = manager.schedule_autosave(snapshot(9, "n", 1), 1, std::nullopt);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), BundleError::Kind::Io);
  EXPECT_EQ(manager.status(9), std::nullopt);
}

}  // namespace
}  // namespace qv::format::autosave_manager_test
