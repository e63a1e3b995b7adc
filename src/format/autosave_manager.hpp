// The autosave side of one program run: a worker per autosaved document, each writing the newest
// snapshot it is handed into its own recovery entry, and the reopening of what an earlier run left
// behind. Requests never wait on the disk; the caller decides when to ask.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/autosave.hpp"
#include "format/document_convert.hpp"

namespace qv::format {

// "{nanoseconds since 1970}_{process id}_{counter}", each in lowercase hex: unique per run and call.
std::string autosave_run_stamp();

// Writes the document as an unpacked bundle into `folder` with the worker's cache (no previews).
BundleResult<SaveStats> write_bundle_folder(StoreCache& cache, const doc::Document& document,
                                            const std::filesystem::path& folder);

class AutosaveManager {
 public:
  AutosaveManager(std::filesystem::path folder, std::string run_stamp, AutosaveWorker::Options options = {},
                  BundleFolderWriter writer = write_bundle_folder);
  AutosaveManager(const AutosaveManager&) = delete;
  AutosaveManager& operator=(const AutosaveManager&) = delete;

  // Hands the snapshot to the document's worker, starting one on the document's first request under
  // the recovery name (set_recovery_name's, else "doc-{stamp}-{id}"); never waits for a write. Fails
  // only when the worker cannot be started (its entry cannot be claimed or its thread not run), so a
  // document whose autosave cannot happen is told so; the next request tries to start it again.
  BundleStatus schedule_autosave(std::shared_ptr<const doc::Document> document, uint64_t revision,
                                 std::optional<std::string> original_path);
  // The file-safe name the document's next worker takes; a running worker keeps its own.
  void set_recovery_name(uint64_t document_id, std::string_view text);
  // Stops the document's worker (a write in progress finishes) and removes its entry, then the entry
  // of a stored name; the first Io failure, after trying both.
  BundleStatus discard_recovery(uint64_t document_id);
  // The worker's status, when the document has one.
  std::optional<AutosaveStatus> status(uint64_t document_id) const;
  const AutosaveWorker* worker(uint64_t document_id) const;

 private:
  std::filesystem::path folder_;
  std::string run_stamp_;
  AutosaveWorker::Options options_;
  BundleFolderWriter writer_;
  std::map<uint64_t, std::unique_ptr<AutosaveWorker>> workers_;
  std::map<uint64_t, std::string> names_;
};

// The documents of the recoverable entries of `folder` (entries locked by a running instance left
// out), newest first; an entry that does not open is skipped. Nothing on disk changes but the stale
// temporary files of killed writers, in the folder and its bundle folders (base's
// remove_stale_temporary_files), which go first.
std::vector<std::pair<RecoveryInfo, doc::Document>> open_recovery_bundles(const std::filesystem::path& folder,
                                                                          const BundleOpenOptions& options = {});

}  // namespace qv::format
