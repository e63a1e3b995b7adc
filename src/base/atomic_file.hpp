// Files written as a whole reach disk through write_file_atomically: a temporary file beside the
// destination, flushed to the device, renamed over it, then the folder flushed. Whoever opens the
// destination sees the complete old file or the complete new one; a failed save leaves the old file
// untouched and removes its temporary file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/os.hpp"

namespace qv::base {

using IoResult = expected<void, IoError>;

// The file-system operations the writer needs, so that its retry and clean-up logic can be driven by
// tests; the product always passes os_file_system().
class FileSystemOps {
 public:
  virtual ~FileSystemOps() = default;
  // Creates `path` exclusively (kind file_exists when any file of that name is present), writes every
  // byte of the pieces in order (a write that takes none fails "failed to write whole buffer"), flushes
  // the data to the device and closes the file. On failure the file is closed and left where it is.
  virtual IoResult write_new_file(const std::filesystem::path& path, BytePieces pieces) = 0;
  // The same for content written by `fill` straight into the new file, opened for reading and writing
  // (a writer that patches what it wrote earlier, or reads it back, needs both). A failure of `fill` is
  // the result; the file is closed and left where it is.
  virtual IoResult fill_new_file(const std::filesystem::path& path,
                                 const std::function<IoResult(int fd)>& fill);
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

// Calls `attempt_refused` (one rename, telling whether it was refused for lack of permission, as a file
// that another program holds open can be) until it is not refused, at most 1 + `retries` times, sleeping
// `first_delay_ms` before the first repeat and twice as long before each further one.
void retry_while_refused(uint64_t first_delay_ms, uint32_t retries,
                         const std::function<bool()>& attempt_refused);

// "." + the file name cut to at most 64 UTF-8 bytes on a character boundary (ill-formed bytes read as
// U+FFFD) + "." + process id + "-" + a process-wide counter + ".qvsave.tmp". Each call takes a new
// counter value, whichever thread calls. The byte cut keeps the whole name far below the 255-byte
// limit of common file systems, however long or wide the destination's name.
std::string temporary_file_name(std::string_view file_name);

// Removes from `folder` the temporary files that writers which are gone left behind (a save killed
// before its rename): names temporary_file_name makes, of `file_name` when given, else of any file.
// A writer is gone when no process has its id, or when the process with that id started after the file
// was last written (the id was reused), or when that process is another program (or another user's)
// and the file is older than kStaleTemporaryAge. Files of this process are kept: another thread may be
// writing one. Failures to read or remove are ignored. Returns how many files went.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};
size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                    std::optional<std::string_view> file_name = std::nullopt);
// The same in the folder an open handle names (writers confined beneath a folder handle).
size_t remove_stale_temporary_files(int folder, std::optional<std::string_view> file_name = std::nullopt);

// Writes `bytes` to `destination` through a temporary file in its folder (created with its parents when
// missing). A symbolic link is written through: its target changes and the link stays. Permission bits
// of an existing destination are kept. Stale temporary files of the same destination are removed first
// (remove_stale_temporary_files). A rename refused with permission denied is retried `retries`
// times, the delay doubling from `first_delay_ms`. Errors carry the kind of the underlying failure and
// the messages: "{path}: not a file path", "cannot create the folder {folder}: {error}", "{folder}: could
// not create a temporary file", "cannot save {path}: ...; the original file was not changed".
IoResult write_file_atomically(FileSystemOps& fs, uint64_t first_delay_ms, uint32_t retries,
                               const std::filesystem::path& destination, BytePieces pieces);
inline IoResult write_file_atomically(FileSystemOps& fs, uint64_t first_delay_ms, uint32_t retries,
                                      const std::filesystem::path& destination,
                                      std::span<const uint8_t> bytes) {
  return write_file_atomically(fs, first_delay_ms, retries, destination, BytePieces(&bytes, 1));
}

// The same for content too large to hold in memory: `fill` writes it into the open temporary file. A
// failure of `fill` (or the process ending inside it) leaves the destination as it was.
using FileFill = std::function<IoResult(int fd)>;
IoResult write_file_atomically(FileSystemOps& fs, uint64_t first_delay_ms, uint32_t retries,
                               const std::filesystem::path& destination, const FileFill& fill);

// Confines every write_file_atomically beneath the folder `dir` names (by its real path) while the
// returned handle lives: the destination's folder is reached beneath a copy of the handle (open_beneath,
// one folder after another, missing folders made), the temporary file is created there with O_NOFOLLOW
// | O_CREAT | O_EXCL and renamed within it, and a link at the destination is replaced rather than
// written through. A link among the folders is followed while it stays beneath the folder, as every
// other read and write beneath the control port's roots follows it, and one that leads out is refused
// ("a path led outside of the filesystem"), also when it was swapped in after a caller checked the
// path. The writer's own FileSystemOps are not used for such writes. Null when the handle cannot be read.
std::shared_ptr<const void> confine_writes_beneath(int dir);
// The confined folder (a copy of its handle) that holds `path` and the path beneath it, or nothing when
// no confinement holds it: readers of a file a write put there reach it the same way.
struct ConfinedPath {
  UniqueFd folder;
  std::filesystem::path below;
};
std::optional<ConfinedPath> confined_path_of(const std::filesystem::path& path);
// Removes the file at `path` as a write would reach it: beneath a confined folder by its handle, the
// folders on the way reached beneath it (a link among them that leads out refuses, and nothing outside
// is removed); elsewhere by its path. A file that is not there is no failure.
IoResult remove_written_file(const std::filesystem::path& path);
// Tests only: called with the path beneath the confined folder at the start of each confined write,
// between a caller's check of the path and the write's opening of it. An empty function removes it.
void set_confined_write_hook(std::function<void(const std::filesystem::path&)> hook);

// The product's calls: the platform file system, 10 ms, 7 retries.
inline IoResult write_file_atomically(const std::filesystem::path& destination, BytePieces pieces) {
  return write_file_atomically(os_file_system(), kAtomicRetryDelayMs, kAtomicRetries, destination, pieces);
}
inline IoResult write_file_atomically(const std::filesystem::path& destination,
                                      std::span<const uint8_t> bytes) {
  return write_file_atomically(destination, BytePieces(&bytes, 1));
}
inline IoResult write_file_atomically(const std::filesystem::path& destination, const FileFill& fill) {
  return write_file_atomically(os_file_system(), kAtomicRetryDelayMs, kAtomicRetries, destination, fill);
}

}  // namespace qv::base
