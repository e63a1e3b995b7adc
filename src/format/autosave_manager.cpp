/*
 * Runs one autosave worker per document and reopens what earlier runs left. schedule_autosave
 * claims a recovery key on a document's first request, gives the lock to a new worker and hands it
 * each later snapshot. workers_ and names_ are both keyed by document id; a stored name takes
 * effect when a worker is started. The maps have no mutex, so calls that change a manager must not
 * overlap with other calls on it.
 */
#include "format/autosave_manager.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "base/atomic_file.hpp"

namespace qv::format {
namespace {

std::string hex(uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Takes the lowest four bits first and puts each digit in front: 419 gives "3", "a3", "1a3". The
  // test comes last so that 0 yields "0" rather than an empty string.
  do {
    out.insert(out.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return out;
}

uint64_t seconds_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives a negative count, which would become a huge number when made
  // unsigned.
  return s.count() < 0 ? 0 : static_cast<uint64_t>(s.count());
}

}  // namespace

std::string autosave_run_stamp() {
  static std::atomic<uint64_t> counter{0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  // The process id separates runs that start at the same instant, the counter separates calls
  // within one process.
  return hex(ns.count() < 0 ? 0 : static_cast<uint64_t>(ns.count())) + "_" + hex(static_cast<uint64_t>(::getpid())) +
         "_" + hex(counter++);
}

BundleResult<SaveStats> write_bundle_folder(StoreCache& cache, const doc::Document& document,
                                            const std::filesystem::path& folder) {
  // Preparation comes first, so a document that fails there leaves the folder untouched by this
  // function.
  auto bundle = prepare_bundle(cache, document);
  if (!bundle) return base::unexpected(std::move(bundle).error());
  return write_prepared_folder(*bundle, folder);
}

AutosaveManager::AutosaveManager(std::filesystem::path folder, std::string run_stamp, AutosaveWorker::Options options,
                                 BundleFolderWriter writer)
    : folder_(std::move(folder)), run_stamp_(std::move(run_stamp)), options_(options), writer_(std::move(writer)) {}

BundleStatus AutosaveManager::schedule_autosave(std::shared_ptr<const doc::Document> document, uint64_t revision,
                                                std::optional<std::string> original_path) {
  // The document must not be null; it is read here without a test.
  const uint64_t id = document->id;
  auto it = workers_.find(id);
  if (it == workers_.end()) {
    const auto named = names_.find(id);
    const std::string wanted =
        named != names_.end() ? named->second : "doc-" + run_stamp_ + "-" + std::to_string(id);
    // The claim comes before the thread starts, and the lock then belongs to the worker. When
    // either step fails, workers_ stays as it was.
    auto lock = claim_recovery_key(folder_, wanted);
    if (!lock) return base::unexpected(std::move(lock).error());
    auto worker = AutosaveWorker::start(folder_, std::move(*lock), writer_, options_);
    if (!worker) return base::unexpected(std::move(worker).error());
    it = workers_.emplace(id, std::move(*worker)).first;
  }
  AutosaveRequest request;
  // The name is copied before the next line moves the document pointer away.
  request.info = RecoveryInfo{it->second->key(), document->name, std::move(original_path), seconds_now(), revision};
  request.document = std::move(document);
  it->second->request(std::move(request));
  return {};
}

void AutosaveManager::set_recovery_name(uint64_t document_id, std::string_view text) {
  // Stored in its sanitized form, so schedule_autosave and discard_recovery use the same key.
  names_[document_id] = sanitize_recovery_key(text);
}

BundleStatus AutosaveManager::discard_recovery(uint64_t document_id) {
  BundleStatus first;
  if (const auto it = workers_.find(document_id); it != workers_.end()) {
    // Copied because the string belongs to the worker that the next line destroys. The files go
    // after its thread has ended, or a late write could create them again.
    const std::string key = it->second->key();
    workers_.erase(it);  // waits for a write in progress, then lets the entry's lock go
    if (auto st = remove_recovery_files(folder_, key); !st && first) first = std::move(st);
  }
  // The stored name can differ from the key just removed: a name set while the worker ran under
  // "doc-..." may belong to an entry of an earlier run.
  if (const auto it = names_.find(document_id); it != names_.end()) {
    const std::string key = it->second;
    names_.erase(it);
    // The entry under the name set for the document, unless a running instance holds it.
    if (!recovery_entry_locked(folder_, key))
      if (auto st = remove_recovery_files(folder_, key); !st && first) first = std::move(st);
  }
  return first;
}

std::optional<AutosaveStatus> AutosaveManager::status(uint64_t document_id) const {
  const auto it = workers_.find(document_id);
  if (it == workers_.end()) return std::nullopt;
  return it->second->status();
}

// The pointer stays valid until the document's recovery is discarded or the manager is destroyed.
const AutosaveWorker* AutosaveManager::worker(uint64_t document_id) const {
  const auto it = workers_.find(document_id);
  return it == workers_.end() ? nullptr : it->second.get();
}

std::vector<std::pair<RecoveryInfo, doc::Document>> open_recovery_bundles(const std::filesystem::path& folder,
                                                                          const BundleOpenOptions& options) {
  std::vector<std::pair<RecoveryInfo, doc::Document>> out;
  // Autosaves killed before their renames leave temporary files beside the info files and inside the
  // bundle folders; the reopening at start is the one pass over the folder that can take them away.
  (void)base::remove_stale_temporary_files(folder);
  std::error_code ec;
  // is_directory follows links, so the separate link test keeps the clean-up out of folders
  // elsewhere that a link points to.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".qvdoc" && it->is_directory(ec) && !it->is_symlink(ec))
      (void)base::remove_stale_temporary_files(it->path());
  for (RecoveryEntry& entry : list_recovery_entries(folder)) {
    auto document = open_bundle_source(FolderArchive(entry.bundle), options);
    if (document) out.emplace_back(std::move(entry.info), std::move(*document));
  }
  return out;
}

}  // namespace qv::format
