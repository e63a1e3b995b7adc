// The autosave worker of one document: a thread of its own that writes the newest requested snapshot
// as the document's recovery bundle folder and then its info file. Requests never wait; a newer one
// replaces one still waiting. Unlike a silent worker, this one keeps a status its owner can read: the
// last revision actually written (a revision counts as autosaved only once its info file is in place),
// the latest error, and the count of failures in a row; a failed cycle is retried after a growing
// delay until it succeeds or a newer request arrives; and a thread that cannot be started is an error
// of the start, not a missing autosave nobody hears of.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "doc/document.hpp"
#include "format/bundle_store.hpp"
#include "format/recovery.hpp"

namespace qv::format {

// Brings a folder up to date as the unpacked bundle of a document with the worker's cache.
using BundleFolderWriter =
    std::function<BundleResult<SaveStats>(StoreCache&, const doc::Document&, const std::filesystem::path&)>;

struct AutosaveRequest {
  RecoveryInfo info;  // its key is the worker's whatever the requester set
  std::shared_ptr<const doc::Document> document;
};

struct AutosaveStatus {
  uint64_t cycles = 0;                       // writes attempted
  uint64_t failures_in_a_row = 0;            // 0 after a success
  std::optional<uint64_t> written_revision;  // of the last request whose bundle and info file were written
  std::optional<uint64_t> tried_revision;    // of the request of the latest cycle, written or not
  std::optional<SaveStats> last_stats;       // of the last successful cycle
  std::optional<BundleError> last_error;     // of the latest cycle, when it failed
  bool busy = false;                         // a request is waiting, being written or held for a retry
};

class AutosaveWorker {
 public:
  struct Options {
    std::chrono::milliseconds first_retry{1000};
    std::chrono::milliseconds longest_retry{60000};
  };

  // Starts the thread "autosave-{key}" for the entry that `lock` holds in `folder`.
  static BundleResult<std::unique_ptr<AutosaveWorker>> start(std::filesystem::path folder, RecoveryLock lock,
                                                             BundleFolderWriter writer, Options options);
  static BundleResult<std::unique_ptr<AutosaveWorker>> start(std::filesystem::path folder, RecoveryLock lock,
                                                             BundleFolderWriter writer) {
    return start(std::move(folder), std::move(lock), std::move(writer), Options{});
  }

  // Writes a request still waiting, then ends the thread (no retry of a failed one) and releases the
  // entry's lock; the entry's files stay.
  ~AutosaveWorker();
  AutosaveWorker(const AutosaveWorker&) = delete;
  AutosaveWorker& operator=(const AutosaveWorker&) = delete;

  void request(AutosaveRequest request);
  AutosaveStatus status() const;
  // Waits until `done` holds for the status or `timeout` passes; returns the status then.
  AutosaveStatus wait_for(const std::function<bool(const AutosaveStatus&)>& done, std::chrono::milliseconds timeout) const;

  const std::string& key() const { return lock_.key(); }
  std::filesystem::path bundle_folder() const { return folder_ / (key() + ".qvdoc"); }
  std::filesystem::path info_file() const { return folder_ / (key() + ".json"); }

 private:
  AutosaveWorker(std::filesystem::path folder, RecoveryLock lock, BundleFolderWriter writer, Options options);
  void run();
  BundleResult<SaveStats> write(const AutosaveRequest& request);

  std::filesystem::path folder_;
  RecoveryLock lock_;
  BundleFolderWriter writer_;
  Options options_;
  StoreCache cache_;  // the worker thread's alone

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<AutosaveRequest> pending_;
  bool closing_ = false;
  AutosaveStatus status_;
  std::thread thread_;
};

}  // namespace qv::format
