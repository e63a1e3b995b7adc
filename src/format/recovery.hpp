// Crash-recovery entries in the Recovery folder: per autosaved document an unpacked bundle folder
// "{key}.qvdoc", its info file "{key}.json" (RecoveryInfo) and a lock file "{key}.lock". The running
// instance that owns an entry holds an advisory lock on its lock file for the entry's whole life, so
// the listing offers only entries whose owner is gone (a crash, or a session that ended without
// discarding them), and a new entry never takes a key that is in use or locked, compared without
// regard to case (keys name files, and some file systems fold case).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "format/zip.hpp"

namespace qv::format {

struct RecoveryInfo {
  std::string key;            // names the entry's files: ASCII letters, digits, "-" and "_"
  std::string document_name;  // at the time of the autosave request
  std::optional<std::string> original_path;
  uint64_t saved_at = 0;  // whole seconds since 1970-01-01 UTC
  uint64_t revision = 0;

  bool operator==(const RecoveryInfo&) const = default;
};

// The info file text: the five members in order, two-space indentation, original_path null when
// absent, no line feed after the closing brace.
std::string write_recovery_info_json(const RecoveryInfo& info);

// Reads an info file: an object (other members skipped, a repeated one refused) or an array of the
// five values in order; nothing but white space after it. The error is the reader's text
// ("missing field `revision`", "invalid value: integer `-5`, expected u64", ...).
base::expected<RecoveryInfo, std::string> recovery_info_from_json_text(std::string_view text);

// Every ASCII letter, digit and "-" kept, every other character (not byte) made "_"; "" gives
// "untitled".
std::string sanitize_recovery_key(std::string_view text);

struct RecoveryEntry {
  RecoveryInfo info;
  std::filesystem::path bundle;  // the folder "{key}.qvdoc"
};

// The recoverable entries of `folder`, newest first, equal times by key in byte order. An info file
// counts when it reads, its key is a sanitised key equal to its file stem, "{key}.qvdoc/manifest.json"
// is a regular file, and no running instance holds its lock. Never fails: an unreadable folder gives
// nothing, an unfit entry is left out.
std::vector<RecoveryEntry> list_recovery_entries(const std::filesystem::path& folder);

// Removes the entry's bundle folder, then its info file, then its lock file; an absent one is no
// error. Stops at the first failure (Io).
BundleStatus remove_recovery_files(const std::filesystem::path& folder, std::string_view key);

// The advisory lock of one entry, held until the value goes.
class RecoveryLock {
 public:
  RecoveryLock(RecoveryLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)), key_(std::move(o.key_)) {}
  RecoveryLock& operator=(RecoveryLock&& o) noexcept;
  RecoveryLock(const RecoveryLock&) = delete;
  RecoveryLock& operator=(const RecoveryLock&) = delete;
  ~RecoveryLock();

  const std::string& key() const { return key_; }

 private:
  friend BundleResult<RecoveryLock> claim_recovery_key(const std::filesystem::path&, std::string_view);
  RecoveryLock(int fd, std::string key) : fd_(fd), key_(std::move(key)) {}
  int fd_;
  std::string key_;
};

// Claims a new entry key for this instance: the sanitised `wanted`, or it followed by "-2", "-3", ...
// until no file of the folder uses the key in any letter case; creates the folder when missing, and
// the entry's lock file, locked.
BundleResult<RecoveryLock> claim_recovery_key(const std::filesystem::path& folder, std::string_view wanted);

// Whether a running instance (this one included) holds the lock of entry `key`.
bool recovery_entry_locked(const std::filesystem::path& folder, std::string_view key);

}  // namespace qv::format
