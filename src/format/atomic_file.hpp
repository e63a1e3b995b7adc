// Files written as a whole reach disk through write_file_atomically: a temporary file beside the
// destination, flushed to the device, renamed over it, then the folder flushed. Whoever opens the
// destination sees the complete old file or the complete new one; a failed save leaves the old file
// untouched and removes its temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "format/bundle_error.hpp"

namespace qv::format {

using IoResult = base::expected<void, IoError>;
// Bytes given as consecutive pieces, written as one sequence without being joined first.
using BytePieces = std::span<const std::span<const uint8_t>>;

// The file-system operations the writer needs, so that its retry and clean-up logic can be driven by
// tests; the product always passes os_file_system().
class FileSystemOps {
 public:
  virtual ~FileSystemOps() = default;
  // Creates `path` exclusively (kind file_exists when any file of that name is present), writes every
  // byte of the pieces in order (a write that takes none fails "failed to write whole buffer"), flushes
  // the data to the device and closes the file. On failure the file is closed and left where it is.
  virtual IoResult write_new_file(const std::filesystem::path& path, BytePieces pieces) = 0;
  // Renames `from` to `to`, replacing a file at `to`.
  virtual IoResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual IoResult remove_file(const std::filesystem::path& path) = 0;
  // Makes the folder's entries durable.
  virtual IoResult sync_folder(const std::filesystem::path& folder) = 0;
  // Gives `to` the permission bits of `from`.
  virtual IoResult copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

// The platform's file system; stateless, one instance for every caller.
FileSystemOps& os_file_system();
// The same without the flushes to the device: for a batch of files that one flush_file_system call
// makes durable together before anything that refers to them is written.
FileSystemOps& os_file_system_deferred();
// Flushes everything written to the file system that holds `folder`.
IoResult flush_file_system(const std::filesystem::path& folder);

// The retry settings every caller passes: a rename refused for lack of permission is retried after
// 10, 20, ... 640 ms.
inline constexpr uint64_t kAtomicRetryDelayMs = 10;
inline constexpr uint32_t kAtomicRetries = 7;

// "." + the file name cut to at most 64 UTF-8 bytes on a character boundary (ill-formed bytes read as
// U+FFFD) + "." + process id + "-" + a process-wide counter + ".qvsave.tmp". Each call takes a new
// counter value, whichever thread calls. The byte cut keeps the whole name far below the 255-byte
// limit of common file systems, however long or wide the destination's name.
std::string temporary_file_name(std::string_view file_name);

// Writes `bytes` to `destination` through a temporary file in its folder (created with its parents when
// missing). A symbolic link is written through: its target changes and the link stays. Permission bits
// of an existing destination are kept. A rename refused with permission denied is retried `retries`
// times, the delay doubling from `first_delay_ms`. Errors carry the kind of the underlying failure and
// the messages: "{path}: not a file path", "cannot create the folder {folder}: {error}", "{folder}: could
// not create a temporary file", "cannot save {path}: ...; the original file was not changed".
IoResult write_file_atomically(FileSystemOps& fs, uint64_t first_delay_ms, uint32_t retries,
                               const std::filesystem::path& destination, BytePieces pieces);
inline IoResult write_file_atomically(FileSystemOps& fs, uint64_t first_delay_ms, uint32_t retries,
                                      const std::filesystem::path& destination, std::span<const uint8_t> bytes) {
  return write_file_atomically(fs, first_delay_ms, retries, destination, BytePieces(&bytes, 1));
}

// The product's calls: the platform file system, 10 ms, 7 retries.
inline IoResult write_file_atomically(const std::filesystem::path& destination, BytePieces pieces) {
  return write_file_atomically(os_file_system(), kAtomicRetryDelayMs, kAtomicRetries, destination, pieces);
}
inline IoResult write_file_atomically(const std::filesystem::path& destination, std::span<const uint8_t> bytes) {
  return write_file_atomically(destination, BytePieces(&bytes, 1));
}

}  // namespace qv::format
