/*
 * Drives an AutosaveWorker on a temporary folder with a writer that stores just the document's
 * name as the manifest, so the file's text tells which request was written. A worker starts with a
 * claimed recovery key, takes requests, writes them in background cycles and publishes a status
 * that the tests wait on. The cases follow requests through a normal write, merging, shutdown, and
 * failure with retries.
 */
#include "format/autosave.hpp"

#include <gtest/gtest.h>

#include <future>

#include "format/temp_folder.hpp"

namespace qv::format::autosave_test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::TempFolder;

std::shared_ptr<const doc::Document> document_named(const std::string& name) {
  auto d = std::make_shared<doc::Document>();
  d->name = name;
  return d;
}

// Writes the document's name as the manifest, as the real writer would write the whole record.
BundleResult<SaveStats> name_writer(StoreCache&, const doc::Document& d, const fs::path& dir) {
  PreparedBundle p;
  p.manifest_json = d.name;
  return write_prepared_folder(p, dir);
}

// The key is left empty here; the info read back from disk carries the claimed one, "doc-1". The
// fixed save time lets a whole RecoveryInfo be compared.
AutosaveRequest request_for(const std::string& name, uint64_t revision, uint64_t saved_at = 1000) {
  return {{"", name, std::nullopt, saved_at, revision}, document_named(name)};
}

// The claim moves into the worker, so the key stays taken for as long as the worker lives. The
// short delays keep cycles and retries quick.
std::unique_ptr<AutosaveWorker> start_worker(const fs::path& folder, BundleFolderWriter writer, std::string wanted = "doc-1") {
  auto lock = claim_recovery_key(folder, wanted);
  EXPECT_TRUE(lock);
  auto worker = AutosaveWorker::start(folder, std::move(*lock), std::move(writer), {10ms, 40ms});
  EXPECT_TRUE(worker);
  return std::move(*worker);
}

// A revision alone is not enough: busy stays true while a request is still held for a retry.
bool written(const AutosaveStatus& s, uint64_t revision) { return s.written_revision == revision && !s.busy; }

TEST(AutosaveWorker, WritesBundleThenInfoAndIsListedOnceItsOwnerIsGone) {
  TempFolder dir;
  auto worker = start_worker(dir.path(), name_writer);
  worker->request(request_for("First", 3, 1700000000));
  const auto s = worker->wait_for([](const auto& st) { return written(st, 3); }, 10s);
  ASSERT_EQ(s.written_revision, 3u);
  EXPECT_EQ(s.cycles, 1u);
  EXPECT_EQ(read_text(worker->bundle_folder() / "manifest.json"), "First");
  const auto info = recovery_info_from_json_text(read_text(worker->info_file()));
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (RecoveryInfo{"doc-1", "First", std::nullopt, 1700000000, 3}));
  EXPECT_TRUE(list_recovery_entries(dir.path()).empty());  // a live document's entry
  worker.reset();
  ASSERT_EQ(list_recovery_entries(dir.path()).size(), 1u);
  EXPECT_EQ(list_recovery_entries(dir.path())[0].info.document_name, "First");
}

TEST(AutosaveWorker, RequestsArrivingDuringACycleAreCoalesced) {
  TempFolder dir;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  auto worker = start_worker(dir.path(), [&](StoreCache& c, const doc::Document& d, const fs::path& p) {
    // The first call blocks here and keeps cycle 1 open until the test releases it; later calls
    // pass straight through.
    if (calls++ == 0) released.wait();
    return name_writer(c, d, p);
  });
  worker->request(request_for("one", 1));
  while (calls == 0) std::this_thread::sleep_for(1ms);
  // Cycle 1 is inside the writer by now, so these three requests queue behind it and each replaces
  // the one before.
  for (uint64_t r = 2; r <= 4; ++r) worker->request(request_for("r" + std::to_string(r), r));
  release.set_value();
  const auto s = worker->wait_for([](const auto& st) { return written(st, 4); }, 10s);
  EXPECT_EQ(s.written_revision, 4u);
  // Cycle 1 writes "one" and cycle 2 writes "r4"; revisions 2 and 3 never reach the writer.
  EXPECT_EQ(s.cycles, 2u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_text(worker->bundle_folder() / "manifest.json"), "r4");
}

TEST(AutosaveWorker, AQueuedRequestIsWrittenBeforeTheWorkerEnds) {
  TempFolder dir;
  fs::path info;
  {
    auto worker = start_worker(dir.path(), name_writer);
    // The path is copied out now because the worker is gone when the file is read.
    info = worker->info_file();
    // There is no wait after this request, so the worker's destruction has to finish the write.
    worker->request(request_for("last words", 9));
  }
  EXPECT_EQ(recovery_info_from_json_text(read_text(info))->revision, 9u);
}

TEST(AutosaveWorker, FailuresAreReportedAndRetriedAndCountNoRevision) {
  TempFolder dir;
  auto worker = start_worker(dir.path(), name_writer);
  worker->request(request_for("ok", 1));
  ASSERT_EQ(worker->wait_for([](const auto& st) { return written(st, 1); }, 10s).written_revision, 1u);

  // The bundle folder's place taken by a file: the cycle fails before any info file is written.
  const fs::path bundle = worker->bundle_folder();
  fs::rename(bundle, dir / "aside");
  test::write_text(bundle, "not a folder");
  worker->request(request_for("blocked", 2));
  // Retries go on while the test looks, so the count may already be past 2; hence the checks use
  // "at least".
  const auto failed = worker->wait_for([](const auto& st) { return st.failures_in_a_row >= 2; }, 10s);
  EXPECT_GE(failed.failures_in_a_row, 2u);  // retried without a new request
  ASSERT_TRUE(failed.last_error);
  EXPECT_EQ(failed.last_error->kind(), BundleError::Kind::Io);
  // A failed cycle leaves both the reported revision and the info file at 1, so neither claims
  // content that was not stored.
  EXPECT_EQ(failed.written_revision, 1u);
  EXPECT_TRUE(failed.busy);
  EXPECT_EQ(recovery_info_from_json_text(read_text(worker->info_file()))->revision, 1u);

  // Once the obstacle is gone, a retry writes the held request.
  fs::remove(bundle);
  // No new request is made; success also clears the failure count and the last error.
  const auto recovered = worker->wait_for([](const auto& st) { return written(st, 2); }, 10s);
  EXPECT_EQ(recovered.written_revision, 2u);
  EXPECT_EQ(recovered.failures_in_a_row, 0u);
  EXPECT_FALSE(recovered.last_error);
  // "blocked" is the name in request 2, so this shows that the held document itself was written.
  EXPECT_EQ(read_text(bundle / "manifest.json"), "blocked");
}

}  // namespace
}  // namespace qv::format::autosave_test
