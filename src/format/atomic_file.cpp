/*
 * Replaces a file as a whole by writing a temporary file beside it and renaming that over the
 * destination. write_file_atomically decides the order, the retries and the clean-up, and reaches
 * the disk mainly through a FileSystemOps object, which OsFileSystem implements with POSIX calls.
 * Failures come up as IoResult values built from errno, and save_failure rewords those of the
 * write and the rename for the user. The two shared instances differ in whether they flush to the
 * device, so a caller of the deferred one must flush the file system itself.
 */
#include "format/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "base/text.hpp"

namespace qv::format {
namespace fs = std::filesystem;

namespace {

// With this cut a temporary name has at most 108 bytes: 1 + 64 + 1, a process id of up to 10
// digits, 1, a counter of up to 20 digits and the 11-byte ending.
constexpr size_t kMaxStemBytes = 64;
constexpr int kTemporaryAttempts = 8;

IoResult errno_error() { return base::unexpected(IoError::from_errno()); }

// Opens `folder` and flushes with `flush` (fsync: its entries; syncfs: its whole file system).
IoResult flush_through(const fs::path& folder, int (*flush)(int)) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  IoResult result;
  // The error is taken before the close below, which may change errno.
  if (flush(fd) != 0) result = errno_error();
  ::close(fd);
  return result;
}

class OsFileSystem final : public FileSystemOps {
 public:
  explicit OsFileSystem(bool flush) : flush_(flush) {}

  IoResult write_new_file(const fs::path& path, BytePieces pieces) override {
    // O_EXCL makes an existing name an error instead of truncating a file that another writer may
    // own. The umask narrows the mode 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error();
    IoResult result = write_all(fd, pieces);
    if (result && flush_ && ::fsync(fd) != 0) result = errno_error();
    // A close error counts as a failed write, but an earlier error is kept because it names the
    // first cause.
    if (::close(fd) != 0 && result) result = errno_error();
    return result;
  }

  IoResult rename_file(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    return {};
  }

  IoResult remove_file(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0) return errno_error();
    return {};
  }

  IoResult sync_folder(const fs::path& folder) override { return flush_ ? flush_through(folder, ::fsync) : IoResult{}; }

  IoResult copy_permissions(const fs::path& from, const fs::path& to) override {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return errno_error();
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    // Unlike the mode given to open, chmod's is not narrowed by the umask.
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errno_error();
    return {};
  }

 private:
  bool flush_;

  // Gathers up to kBatch pieces per call; a short write resumes inside the piece where it stopped.
  static IoResult write_all(int fd, BytePieces pieces) {
    // Linux refuses a writev of more than 1024 entries, so longer lists take several rounds.
    constexpr size_t kBatch = 512;
    size_t first = 0, offset = 0;  // the next byte to write: pieces[first][offset]
    while (first < pieces.size()) {
      std::array<iovec, kBatch> iov{};
      size_t count = 0;
      for (size_t i = first; i < pieces.size() && count < kBatch; ++i) {
        const size_t skip = i == first ? offset : 0;
        if (pieces[i].size() == skip) continue;
        iov[count++] = {const_cast<uint8_t*>(pieces[i].data() + skip), pieces[i].size() - skip};
      }
      // What remains is empty pieces, or there were no bytes at all; an empty file is a success.
      if (count == 0) break;
      const ssize_t n = ::writev(fd, iov.data(), static_cast<int>(count));
      if (n < 0) {
        // An interrupted call wrote nothing, so the next round gathers the same bytes again from
        // first and offset.
        if (errno == EINTR) continue;
        return errno_error();
      }
      // The batch holds at least one byte here, so going on after a zero would risk looping
      // without progress.
      if (n == 0)
        return base::unexpected(IoError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"});
      size_t left = static_cast<size_t>(n);
      // Moves the position past the n bytes written and past finished or empty pieces. With sizes
      // 5, 0, 7 and n = 5, the first step ends piece 0, the second skips the empty piece 1 with
      // left already 0, and writing resumes at piece 2, offset 0.
      while (left > 0 || (first < pieces.size() && pieces[first].size() == offset)) {
        const size_t in_piece = std::min(left, pieces[first].size() - offset);
        offset += in_piece;
        left -= in_piece;
        if (offset == pieces[first].size()) ++first, offset = 0;
        if (first == pieces.size()) break;
      }
    }
    return {};
  }
};

bool is(const IoError& e, std::errc c) { return e.kind == std::make_error_condition(c); }

// The message of a failed write or rename, chosen by the error's kind.
IoError save_failure(const std::string& path, const std::string& folder, IoError e, bool renaming) {
  // The same error means different things in the two steps: permission denied while writing the
  // temporary file points at the folder, while renaming it points at the destination file.
  std::string why;
  if (!renaming && (is(e, std::errc::permission_denied) || is(e, std::errc::operation_not_permitted) ||
                    is(e, std::errc::read_only_file_system)))
    why = "the folder " + folder + " is not writable (" + e.message + ")";
  else if (!renaming && is(e, std::errc::no_space_on_device))
    why = "the disk is full (" + e.message + ")";
  else if (renaming && is(e, std::errc::cross_device_link))
    why = "the temporary file is on a different volume than the destination (" + e.message + ")";
  else if (renaming && is(e, std::errc::permission_denied))
    why = "the file is locked or read-only (" + e.message + ")";
  else
    why = e.message;
  e.message = "cannot save " + path + ": " + why + "; the original file was not changed";
  return e;
}

// A symbolic link is saved through: its target is written and the link stays. A dangling link, or one
// whose target cannot be resolved, is replaced by a file at its own path.
fs::path resolve_destination(const fs::path& destination) {
  std::error_code ec;
  // The resolved target matters because a rename onto the link's own path would replace the link.
  // A destination that does not exist yet is no link and is returned as it is.
  if (!fs::is_symlink(fs::symlink_status(destination, ec))) return destination;
  fs::path target = fs::canonical(destination, ec);
  return ec ? destination : target;
}

}  // namespace

FileSystemOps& os_file_system() {
  static OsFileSystem instance(true);
  return instance;
}

FileSystemOps& os_file_system_deferred() {
  static OsFileSystem instance(false);
  return instance;
}

IoResult flush_file_system(const fs::path& folder) { return flush_through(folder, ::syncfs); }

std::string temporary_file_name(std::string_view file_name) {
  static std::atomic<uint64_t> counter{0};
  // Relaxed order is enough: the counter has to give distinct numbers and orders no other memory.
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  // Repaired before the cut, since a bad byte becomes the three bytes of U+FFFD and would
  // otherwise lengthen the stem past its limit.
  const std::string name = base::utf8_lossy(file_name);
  size_t cut = 0;
  while (cut < name.size()) {
    size_t len = 1, bad = 0;
    if (static_cast<unsigned char>(name[cut]) >= 0x80) len = base::utf8_sequence(name, cut, bad);
    // A character that would cross the limit is left out whole: after 63 ASCII bytes a two-byte
    // character would end at 65, so the stem stays at 63 bytes.
    if (cut + len > kMaxStemBytes) break;
    cut += len;
  }
  return "." + name.substr(0, cut) + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".qvsave.tmp";
}

IoResult write_file_atomically(FileSystemOps& ops, uint64_t first_delay_ms, uint32_t retries,
                               const fs::path& destination, BytePieces pieces) {
  const std::string path_text = destination.string();
  const fs::path target = resolve_destination(destination);
  const fs::path file_name = target.filename();
  // A path ending in a slash has an empty file name; "." and ".." name folders, which a file
  // cannot be renamed over.
  if (file_name.empty() || file_name == "." || file_name == "..")
    return base::unexpected(IoError{std::make_error_code(std::errc::invalid_argument), path_text + ": not a file path"});
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string folder_text = folder.string();

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::unexpected(IoError{ec, "cannot create the folder " + folder_text + ": " + ec.message()});

  fs::path temporary;
  bool created = false;
  // Another attempt follows just a name collision, with a new counter value. The colliding file is
  // not removed, as this call did not create it; after other errors the partial file is.
  for (int attempt = 0; attempt < kTemporaryAttempts && !created; ++attempt) {
    temporary = folder / temporary_file_name(file_name.string());
    IoResult written = ops.write_new_file(temporary, pieces);
    if (written) {
      created = true;
    } else if (!is(written.error(), std::errc::file_exists)) {
      (void)ops.remove_file(temporary);
      return base::unexpected(save_failure(path_text, folder_text, std::move(written.error()), false));
    }
  }
  if (!created)
    return base::unexpected(
        IoError{std::make_error_code(std::errc::file_exists), folder_text + ": could not create a temporary file"});

  // Done before the rename, so the new file already has the old bits when it appears under the
  // destination's name. A failure here does not stop the save.
  if (fs::exists(target, ec)) (void)ops.copy_permissions(target, temporary);

  uint64_t delay = first_delay_ms;
  IoResult renamed = ops.rename_file(temporary, target);
  while (!renamed && is(renamed.error(), std::errc::permission_denied) && retries > 0) {
    // Keeps the unsigned delay within what milliseconds can hold, so the cast to a signed count
    // cannot turn it negative.
    constexpr uint64_t kLongest = static_cast<uint64_t>(std::chrono::milliseconds::max().count());
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(std::min(delay, kLongest))));
    // Doubles up to the largest value instead of wrapping to a short delay. From 10 ms, seven
    // retries wait 10 + 20 + ... + 640 = 1270 ms in all.
    delay = delay > std::numeric_limits<uint64_t>::max() / 2 ? std::numeric_limits<uint64_t>::max() : delay * 2;
    --retries;
    renamed = ops.rename_file(temporary, target);
  }
  if (!renamed) {
    (void)ops.remove_file(temporary);
    return base::unexpected(save_failure(path_text, folder_text, std::move(renamed.error()), true));
  }
  (void)ops.sync_folder(folder);
  return {};
}

}  // namespace qv::format
