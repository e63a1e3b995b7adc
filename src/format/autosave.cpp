/*
 * Writes document snapshots to a recovery folder on a background thread. request() leaves the
 * newest snapshot in pending_, run() takes it over into a local and calls write() with the mutex
 * released, and the outcome goes into status_, which owners read as a copy. The mutex guards
 * pending_, closing_ and status_; changed_ wakes both the worker and those waiting in wait_for.
 * The destructor sets closing_ and joins, so the recovery lock is held until the last write has
 * ended.
 */
#include "format/autosave.hpp"

#include <algorithm>

#include "base/thread.hpp"
#include "format/atomic_file.hpp"

namespace qv::format {
namespace fs = std::filesystem;

AutosaveWorker::AutosaveWorker(fs::path folder, RecoveryLock lock, BundleFolderWriter writer, Options options)
    : folder_(std::move(folder)), lock_(std::move(lock)), writer_(std::move(writer)), options_(options) {}

BundleResult<std::unique_ptr<AutosaveWorker>> AutosaveWorker::start(fs::path folder, RecoveryLock lock,
                                                                    BundleFolderWriter writer, Options options) {
  std::unique_ptr<AutosaveWorker> worker(new AutosaveWorker(std::move(folder), std::move(lock), std::move(writer), options));
  try {
    // Started after construction so that run() finds every member initialised. The raw pointer
    // stays valid when the unique_ptr moves, and the destructor joins before the object goes.
    worker->thread_ = std::thread([w = worker.get()] { w->run(); });
  } catch (const std::system_error& e) {
    return base::unexpected(BundleError::io(
        IoError{e.code(), "cannot start the autosave thread for " + worker->key() + ": " + e.code().message()}));
  }
  return worker;
}

AutosaveWorker::~AutosaveWorker() {
  {
    // Set under the mutex, or the worker could miss the wake-up between testing its condition and
    // going to sleep.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void AutosaveWorker::request(AutosaveRequest request) {
  request.info.key = key();
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(request);
    // Set here rather than by the worker, so a caller that waits for idle right after its request
    // does not see the old state.
    status_.busy = true;
  }
  changed_.notify_all();
}

AutosaveStatus AutosaveWorker::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

AutosaveStatus AutosaveWorker::wait_for(const std::function<bool(const AutosaveStatus&)>& done,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // `done` runs with the mutex held, so it must not call status() or request() on this worker.
  changed_.wait_for(lock, timeout, [&] { return done(status_); });
  return status_;
}

BundleResult<SaveStats> AutosaveWorker::write(const AutosaveRequest& request) {
  const fs::path bundle = bundle_folder();
  std::error_code ec;
  fs::create_directories(bundle, ec);
  if (ec) return base::unexpected(BundleError::io(ec));
  // A placeholder that the writer's result replaces.
  BundleResult<SaveStats> stats = base::unexpected(BundleError::io(std::make_error_code(std::errc::io_error)));
  try {
    stats = writer_(cache_, *request.document, bundle);
  } catch (const std::exception& e) {
    // An exception that left the thread's function would end the program; as an error it takes the
    // usual retry path.
    return base::unexpected(BundleError::io(IoError{std::make_error_code(std::errc::io_error), e.what()}));
  }
  if (!stats) return stats;
  // The info file comes last: it announces only a bundle that is complete.
  const std::string info = write_recovery_info_json(request.info);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(info.data()), info.size());
  if (auto r = write_file_atomically(info_file(), bytes); !r) return base::unexpected(BundleError::io(std::move(r.error())));
  return stats;
}

void AutosaveWorker::run() {
  base::name_this_thread("autosave-" + key());
  std::optional<AutosaveRequest> held;  // taken from pending_, or kept after a failure for a retry
  std::chrono::steady_clock::time_point retry_at{};
  std::unique_lock lock(mutex_);
  for (;;) {
    if (held) {
      // A failed request waits for its retry, a newer request or the end.
      changed_.wait_until(lock, retry_at, [&] { return pending_ || closing_; });
      // A timeout passes this line with `held` still set, so the same request is written again.
      if (!pending_ && closing_) break;
    } else {
      changed_.wait(lock, [&] { return pending_ || closing_; });
      // A request still pending at closing is written before the loop ends.
      if (!pending_) break;
    }
    // A newer request takes the place of a failed one, whose snapshot is then dropped.
    if (pending_) held = std::exchange(pending_, std::nullopt);

    lock.unlock();
    BundleResult<SaveStats> outcome = write(*held);
    lock.lock();

    ++status_.cycles;
    status_.tried_revision = held->info.revision;
    if (outcome) {
      status_.failures_in_a_row = 0;
      status_.written_revision = held->info.revision;
      status_.last_stats = *outcome;
      status_.last_error.reset();
      held.reset();
    } else {
      ++status_.failures_in_a_row;
      status_.last_error = std::move(outcome.error());
      // With the default options the waits are 1, 2, 4, 8, 16, 32 and then 60 s, as the seventh
      // would be 64. The bound of 16 keeps the shift and the product small however long the
      // failures go on.
      const uint64_t shift = std::min<uint64_t>(status_.failures_in_a_row - 1, 16);
      const auto delay = std::min(options_.first_retry * (int64_t{1} << shift), options_.longest_retry);
      retry_at = std::chrono::steady_clock::now() + delay;
      if (closing_ && !pending_) held.reset();  // ending: no retry
    }
    status_.busy = pending_.has_value() || held.has_value();
    changed_.notify_all();
  }
  // Closing during a retry wait leaves the loop with busy still true.
  status_.busy = false;
  changed_.notify_all();
}

}  // namespace qv::format
