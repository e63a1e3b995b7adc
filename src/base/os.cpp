/*
 * Wraps the Linux system calls for files, sockets, random bytes, crash reporting and child
 * processes. Failures of system calls mostly pass through `os_error`, which pairs an error kind
 * with the system's text, and calls cut short by a signal are generally retried. Descriptors are
 * held in `UniqueFd`, so an early return closes what was opened so far. Paths confined to a folder
 * are resolved by the kernel against an open handle, and renames and removals then act on a bare
 * name under such a handle. The child functions share one way of building argv, signal state and
 * exit codes; the crash hook keeps its data in static storage set by its installer.
 */
#include "base/os.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <tbb/parallel_for.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory.hpp"

namespace qv::base {

const char* io_kind_name(IoKind kind) {
  // Indexed by the enumerator's number, so the order here must match the declaration of `IoKind`;
  // a kind added there needs its name at the same position here.
  static constexpr std::array<const char*, 44> names = {
      "NotFound", "PermissionDenied", "ConnectionRefused", "ConnectionReset", "HostUnreachable",
      "NetworkUnreachable", "ConnectionAborted", "NotConnected", "AddrInUse", "AddrNotAvailable",
      "NetworkDown", "BrokenPipe", "AlreadyExists", "WouldBlock", "NotADirectory", "IsADirectory",
      "DirectoryNotEmpty", "ReadOnlyFilesystem", "FilesystemLoop", "StaleNetworkFileHandle", "InvalidInput",
      "InvalidData", "TimedOut", "WriteZero", "StorageFull", "NotSeekable", "QuotaExceeded", "FileTooLarge",
      "ResourceBusy", "ExecutableFileBusy", "Deadlock", "CrossesDevices", "TooManyLinks", "InvalidFilename",
      "ArgumentListTooLong", "Interrupted", "Unsupported", "UnexpectedEof", "OutOfMemory", "InProgress",
      "TooManyOpenFiles", "InputOutputError", "Other", "Uncategorized",
  };
  return names[static_cast<size_t>(kind)];
}

// Several codes may share a kind, as EPERM and EACCES do. EWOULDBLOCK has the value of EAGAIN on
// Linux and so needs no row of its own. A code without a row becomes `Uncategorized`, and the
// number survives in the text `os_error` builds.
IoKind io_kind_from_errno(int err) {
  struct Row {
    int err;
    IoKind kind;
  };
  static constexpr Row table[] = {
      {ENOENT, IoKind::NotFound},
      {EPERM, IoKind::PermissionDenied},
      {EACCES, IoKind::PermissionDenied},
      {ECONNREFUSED, IoKind::ConnectionRefused},
      {ECONNRESET, IoKind::ConnectionReset},
      {EHOSTUNREACH, IoKind::HostUnreachable},
      {ENETUNREACH, IoKind::NetworkUnreachable},
      {ECONNABORTED, IoKind::ConnectionAborted},
      {ENOTCONN, IoKind::NotConnected},
      {EADDRINUSE, IoKind::AddrInUse},
      {EADDRNOTAVAIL, IoKind::AddrNotAvailable},
      {ENETDOWN, IoKind::NetworkDown},
      {EPIPE, IoKind::BrokenPipe},
      {EEXIST, IoKind::AlreadyExists},
      {EAGAIN, IoKind::WouldBlock},
      {ENOTDIR, IoKind::NotADirectory},
      {EISDIR, IoKind::IsADirectory},
      {ENOTEMPTY, IoKind::DirectoryNotEmpty},
      {EROFS, IoKind::ReadOnlyFilesystem},
      {ELOOP, IoKind::FilesystemLoop},
      {ESTALE, IoKind::StaleNetworkFileHandle},
      {EINVAL, IoKind::InvalidInput},
      {ETIMEDOUT, IoKind::TimedOut},
      {ENOSPC, IoKind::StorageFull},
      {ESPIPE, IoKind::NotSeekable},
      {EDQUOT, IoKind::QuotaExceeded},
      {EFBIG, IoKind::FileTooLarge},
      {EBUSY, IoKind::ResourceBusy},
      {ETXTBSY, IoKind::ExecutableFileBusy},
      {EDEADLK, IoKind::Deadlock},
      {EXDEV, IoKind::CrossesDevices},
      {EMLINK, IoKind::TooManyLinks},
      {ENAMETOOLONG, IoKind::InvalidFilename},
      {E2BIG, IoKind::ArgumentListTooLong},
      {EINTR, IoKind::Interrupted},
      {ENOSYS, IoKind::Unsupported},
      {ENOMEM, IoKind::OutOfMemory},
      {EINPROGRESS, IoKind::InProgress},
      {EMFILE, IoKind::TooManyOpenFiles},
      {ENFILE, IoKind::TooManyOpenFiles},
      {EIO, IoKind::InputOutputError},
  };
  for (const Row& r : table)
    if (r.err == err) return r.kind;
  return IoKind::Uncategorized;
}

// Must be called straight after the failing call, before anything else can change errno.
IoError IoError::from_errno() { return from(std::error_code(errno, std::generic_category())); }

OsError os_error(int err) {
  char buf[256];
  // The text may be a static string with `buf` left untouched, so the returned pointer is the one
  // to read. ENOENT gives "No such file or directory (os error 2)" in the default locale.
  const char* msg = strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
  return {io_kind_from_errno(err), std::string(msg) + " (os error " + std::to_string(err) + ")"};
}

// The descriptor held before is closed first, so assigning an empty `UniqueFd` closes a descriptor
// early; `run_process` relies on this for its pipe ends. Without the self-check, a self-move would
// close the descriptor and then keep its stale number.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

OsResult<bool> fill_random(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // The kernel may hand over fewer bytes than asked for when the request is large or a signal
    // arrives, so the loop carries on from `done`.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

OsResult<UniqueFd> open_directory(const std::string& path) {
  // O_DIRECTORY makes the open fail with ENOTDIR when the path names something other than a
  // folder.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(os_error(errno));
  return UniqueFd(fd);
}

namespace {

OsError outside_root() { return {IoKind::PermissionDenied, std::string(kOutsideRootText)}; }

// The common step under the `_beneath` functions. It goes through `syscall` and starts from a
// zeroed `open_how`, because openat2 refuses unknown or stray non-zero fields.
OsResult<UniqueFd> openat2_beneath(int dir, const char* relative, uint64_t flags, uint64_t mode) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  // O_TMPFILE holds the O_DIRECTORY bit: a plain folder open must not pass a mode, which openat2 refuses.
  how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
  // RESOLVE_BENEATH refuses absolute paths, and ".." or links that would leave `dir`, at each step
  // of the lookup. RESOLVE_NO_MAGICLINKS also refuses the jumping links found under /proc, such as
  // those in /proc/self/fd.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, dir, relative, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EAGAIN means that a rename or mount elsewhere raced with a ".." step and the kernel could
    // not vouch for the result; the lookup is simply tried again.
    if (errno == EINTR || errno == EAGAIN) continue;
    // The kernel reports an escape from the handle as a cross-device error.
    if (errno == EXDEV) return unexpected(outside_root());
    return unexpected(os_error(errno));
  }
}

// The folder holding the last component, opened beneath `dir`, and that component's name.
OsResult<std::pair<UniqueFd, std::string>> parent_beneath(int dir, const std::string& relative) {
  // "a/b/c.txt" splits into the folder "a/b", opened beneath `dir`, and the name "c.txt".
  const size_t slash = relative.rfind('/');
  if (slash == std::string::npos) {
    // A name without a slash lies in `dir` itself. The handle is duplicated because the returned
    // `UniqueFd` closes what it holds, and `dir` still belongs to the caller.
    int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return unexpected(os_error(errno));
    return std::pair{UniqueFd(copy), relative};
  }
  // An O_PATH handle is enough as the base of renameat and unlinkat, and opening it needs no read
  // permission on the folder.
  auto parent = openat2_beneath(dir, relative.substr(0, slash).c_str(), O_PATH | O_DIRECTORY, 0);
  if (!parent) return unexpected(parent.error());
  return std::pair{std::move(*parent), relative.substr(slash + 1)};
}

}  // namespace

// Asks /proc for the path that the open handle has now, so a folder renamed since it was opened is
// reported under its new name.
OsResult<std::string> open_folder_path(int dir) {
  const std::string link = "/proc/self/fd/" + std::to_string(dir);
  std::string out(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
  if (n < 0) return unexpected(os_error(errno));
  // readlink cuts a long target without an error, so a completely filled buffer is taken as cut.
  // The longest path returned is therefore 4095 bytes.
  if (static_cast<size_t>(n) >= out.size()) return unexpected(os_error(ENAMETOOLONG));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string resolved_path(std::string_view path) {
  const std::filesystem::path given{std::string(path)};
  std::error_code ec;
  // Links are resolved in the part of the path that exists, and the rest is only normalised, so a
  // file not yet created still gets a usable path. On an error the whole path is normalised by its
  // text alone, with links left as they are.
  std::string out = std::filesystem::weakly_canonical(given, ec).generic_string();
  if (ec) out = given.lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

OsResult<UniqueFd> open_beneath(int dir, const std::string& relative, int flags, unsigned mode) {
  return openat2_beneath(dir, relative.c_str(), static_cast<uint64_t>(flags), mode);
}

// Both parent folders are opened before anything changes, so a bad path on either side leaves the
// files alone. As with rename(2), an existing file at `to` is replaced in one step.
OsResult<bool> rename_beneath(int dir, const std::string& from, const std::string& to) {
  auto a = parent_beneath(dir, from);
  if (!a) return unexpected(a.error());
  auto b = parent_beneath(dir, to);
  if (!b) return unexpected(b.error());
  // Both names are single components under handles that lie beneath `dir`; renameat follows no link
  // in a last component.
  if (::renameat(a->first.get(), a->second.c_str(), b->first.get(), b->second.c_str()) != 0)
    return unexpected(os_error(errno));
  return true;
}

OsResult<bool> unlink_beneath(int dir, const std::string& relative) {
  auto p = parent_beneath(dir, relative);
  if (!p) return unexpected(p.error());
  // With flags 0 a folder is refused rather than removed, and a link is removed itself, not what
  // it points to.
  if (::unlinkat(p->first.get(), p->second.c_str(), 0) != 0) return unexpected(os_error(errno));
  return true;
}

// Reads from the descriptor's current position to the end of the file. Type, limit and available
// memory are checked before the buffer is allocated, so an oversized file costs no allocation.
OsResult<std::vector<uint8_t>> read_regular_file(int fd, uint64_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unexpected(os_error(errno));
  if (S_ISDIR(st.st_mode)) return unexpected(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return unexpected(OsError{IoKind::InvalidInput, "not a regular file"});
  const OsError too_large{IoKind::FileTooLarge, "the file is larger than " + std::to_string(max_bytes) + " bytes"};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes) return unexpected(too_large);
  if (auto short_of = memory_shortfall("reading the file", size)) return unexpected(OsError{IoKind::OutOfMemory, *short_of});
  // The size is a hint: a file that grows is read on, up to the limit.
  std::vector<uint8_t> out(static_cast<size_t>(size));
  size_t got = 0;
  for (;;) {
    // A full buffer does not prove the end of the file. Reading one spare byte settles it without
    // enlarging the buffer in the usual case, where the file is as long as fstat said.
    if (got == out.size()) {
      uint8_t probe;
      ssize_t n = ::read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(os_error(errno));
      if (n == 0) break;
      if (got + 1 > max_bytes) return unexpected(too_large);
      // Grows to double the size or by 64 KiB, whichever is more, but not past the limit: 100000
      // bytes become 200000, and an empty buffer becomes 65536. The check above guarantees room
      // for at least the probed byte.
      out.resize(std::min<uint64_t>(max_bytes, std::max<uint64_t>(out.size() * 2, out.size() + 65536)));
      out[got++] = probe;
      continue;
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(os_error(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Drops the unused tail left by growing, or by a file that turned out shorter than fstat
  // reported.
  out.resize(got);
  return out;
}

OsResult<std::vector<uint8_t>> read_regular_file(const std::string& path, uint64_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. The type check on the open descriptor then
  // refuses both.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return unexpected(os_error(errno));
  return read_regular_file(fd.get(), max_bytes);
}

// Returns 0 when all bytes are written, a positive errno on failure, and -1 when the kernel
// accepts no bytes without giving an error. `first` and `offset` carry the position across short
// writes.
int write_pieces(int fd, BytePieces pieces) {
  // Linux takes at most 1024 pieces in one writev, so a longer list has to go out in batches.
  constexpr size_t kBatch = 512;  // pieces gathered per call
  size_t first = 0, offset = 0;   // the next byte to write: pieces[first][offset]
  while (first < pieces.size()) {
    std::array<iovec, kBatch> iov{};
    size_t count = 0;
    for (size_t i = first; i < pieces.size() && count < kBatch; ++i) {
      const size_t skip = i == first ? offset : 0;
      // Skips empty pieces, so that a batch holds real bytes and a result of zero can be told
      // apart from having nothing to write.
      if (pieces[i].size() == skip) continue;
      iov[count++] = {const_cast<uint8_t*>(pieces[i].data() + skip), pieces[i].size() - skip};
    }
    if (count == 0) break;
    const ssize_t n = ::writev(fd, iov.data(), static_cast<int>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    size_t left = static_cast<size_t>(n);
    // Moves the position past the bytes written and over finished or empty pieces. With pieces of
    // 4, 0 and 6 bytes and 5 written, it passes the first two and stops at offset 1 of the third.
    while (left > 0 || (first < pieces.size() && pieces[first].size() == offset)) {
      const size_t in_piece = std::min(left, pieces[first].size() - offset);
      offset += in_piece;
      left -= in_piece;
      if (offset == pieces[first].size()) ++first, offset = 0;
      if (first == pieces.size()) break;
    }
  }
  return 0;
}

// Writes at explicit offsets from several threads, starting at the descriptor's current position.
// The descriptor must not be in append mode, since Linux pwrite then ignores the offset. After a
// failure some chunks may be on disk with gaps between them, and the position is still at the
// start.
OsResult<bool> write_all_parallel(int fd, BytePieces pieces, const ParallelWrite& how) {
  uint64_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  // Small totals take the sequential path, and so do pipes and sockets, where lseek fails and
  // gives -1.
  const off_t start = total >= how.from ? ::lseek(fd, 0, SEEK_CUR) : off_t{-1};
  if (start < 0 || how.chunk == 0) return write_all(fd, pieces);
  struct Chunk {
    const uint8_t* data;
    size_t size;
    off_t at;
  };
  std::vector<Chunk> chunks;
  off_t at = start;
  try {
    for (const auto& piece : pieces)
      for (size_t done = 0; done < piece.size();) {
        // With a chunk size of 4 and a position of 100, a piece of 10 bytes becomes 4 bytes at
        // 100, 4 at 104 and 2 at 108; the next piece starts at 110. No two chunks overlap, so the
        // tasks need no lock.
        const size_t n = std::min(how.chunk, piece.size() - done);
        chunks.push_back({piece.data() + done, n, at});
        done += n;
        at += static_cast<off_t>(n);
      }
  } catch (const std::bad_alloc&) {
    return write_all(fd, pieces);  // nothing is written yet: one writer needs no list
  }
  std::atomic<int> failed{0};
  tbb::parallel_for(size_t{0}, chunks.size(), [&](size_t i) {
    const Chunk& c = chunks[i];
    // Checking `failed` before each write lets the other tasks stop soon after one of them fails.
    for (size_t done = 0; done < c.size && failed.load(std::memory_order_relaxed) == 0;) {
      const ssize_t n = ::pwrite(fd, c.data + done, c.size - done, c.at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int none = 0;
        // The exchange succeeds only while the value is still 0, so the first error recorded is
        // the one reported. A write of zero bytes counts as EIO.
        failed.compare_exchange_strong(none, n < 0 ? errno : EIO);
        return;
      }
      done += static_cast<size_t>(n);
    }
  });
  if (const int err = failed.load(); err != 0) return unexpected(os_error(err));
  // pwrite does not move the file position, so it is set to the end of the data here, where a
  // sequential write would have left it.
  if (::lseek(fd, at, SEEK_SET) < 0) return unexpected(os_error(errno));
  return true;
}

OsResult<bool> write_all(int fd, BytePieces pieces) {
  const int err = write_pieces(fd, pieces);
  // The -1 of `write_pieces` has no errno behind it and is reported as EIO.
  if (err != 0) return unexpected(os_error(err < 0 ? EIO : err));
  return true;
}

OsResult<bool> write_all(int fd, std::span<const uint8_t> bytes) {
  return write_all(fd, BytePieces(&bytes, 1));
}

OsResult<bool> append_to_file(const std::string& path, std::span<const uint8_t> bytes) {
  // O_APPEND places each write at the current end of the file, even when another process appends
  // too. The mode applies when the file is created, and the umask narrows it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return unexpected(os_error(errno));
  if (auto w = write_all(fd.get(), bytes); !w) return w;
  // Closed by hand because some file systems report a failed write only at close. `release` gives
  // up ownership first, so the destructor does not close the same number again.
  if (::close(fd.release()) != 0) return unexpected(os_error(errno));
  return true;
}

// True means the lock was taken and false that another open of the file holds it, possibly within
// this process. The lock belongs to the open file description and lasts until that is unlocked or
// its last descriptor closes.
OsResult<bool> try_lock_exclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return unexpected(os_error(errno));
  }
}

OsResult<bool> send_all(int socket, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; otherwise SIGPIPE could end the
    // process.
    ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

struct FatalSignal {
  int number;
  std::string_view name;
  std::string_view what;
  bool has_address;  // the kernel names the faulting address
};
// A signal's position here is also its index in `CrashHookState::previous`. The lookup in the hook
// stops at the last row, so that row also serves as the fallback.
constexpr std::array<FatalSignal, 5> kFatalSignals{{
    {SIGSEGV, "SIGSEGV", "invalid memory access", true},
    {SIGBUS, "SIGBUS", "bus error", true},
    {SIGILL, "SIGILL", "illegal instruction", true},
    {SIGFPE, "SIGFPE", "arithmetic fault", true},
    {SIGABRT, "SIGABRT", "abort", false},
}};

// Everything the hook reads lives in static storage of fixed size, filled before the hook can run: a
// crashed process may have a broken heap.
struct CrashHookState {
  std::array<char, 256> banner{};
  std::atomic<size_t> banner_size{0};
  std::array<char, 4096> report_path{};  // NUL-terminated
  std::atomic<bool> has_report{false};
  // A private copy of standard error made at installation; -1 means there is none and the hook
  // skips it.
  int stderr_fd = -1;
  std::array<struct sigaction, kFatalSignals.size()> previous{};
  // Set by the first fault and not cleared again, so later faults go straight to the previous
  // action.
  std::atomic<bool> reporting{false};
};
CrashHookState g_crash;
std::mutex g_crash_install;
bool g_crash_installed = false;
// Where the hook runs when the fault is a stack overflow.
alignas(16) std::array<char, 64 * 1024> g_crash_stack;

// One line assembled without allocating; what does not fit is cut.
class CrashLine {
 public:
  void add(std::string_view s) {
    const size_t n = std::min(s.size(), buf_.size() - size_);
    std::copy_n(s.data(), n, buf_.data() + size_);
    size_ += n;
  }
  // Digits come out lowest first and are added in reverse: 255 in base 16 gives "ff". The loop
  // runs at least once, so 0 prints as "0". The 24 places cover a 64-bit value in the bases used
  // here, at most 20 digits in base 10 and 16 in base 16.
  void add_number(uint64_t v, unsigned base) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0);
    while (n > 0) add(std::string_view(&digits[--n], 1));
  }
  // Uses plain write(2), which a signal handler may call, where stdio could hang on a lock held by
  // the interrupted code. An error just ends the attempt, as there is nobody to tell.
  void write_to(int fd) const {
    for (size_t done = 0; done < size_;) {
      const ssize_t w = ::write(fd, buf_.data() + done, size_ - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }

 private:
  std::array<char, 512> buf_{};
  size_t size_ = 0;
};

void crash_hook(int number, siginfo_t* info, void*) {
  // The calls below may change errno, and the handler that runs next should find it as it was at
  // the fault.
  const int saved_errno = errno;
  size_t k = 0;
  while (k + 1 < kFatalSignals.size() && kFatalSignals[k].number != number) ++k;
  const FatalSignal& sig = kFatalSignals[k];
  // Only the first fault is reported: two threads may crash together, or the report itself may fault.
  if (!g_crash.reporting.exchange(true)) {
    // The line reads, after the banner, like "SIGSEGV (invalid memory access) at address 0x10".
    CrashLine line;
    line.add(std::string_view(g_crash.banner.data(), g_crash.banner_size.load()));
    line.add(sig.name);
    line.add(" (");
    line.add(sig.what);
    line.add(")");
    // A positive code means the kernel raised it for a fault, and then the address is the fault's.
    if (sig.has_address && info && info->si_code > 0) {
      line.add(" at address 0x");
      line.add_number(reinterpret_cast<uintptr_t>(info->si_addr), 16);
    }
    line.add("\n");
    // Standard error comes first, so the message is out even if opening the report file fails or
    // faults.
    if (g_crash.stderr_fd >= 0) line.write_to(g_crash.stderr_fd);
    if (g_crash.has_report.load()) {
      // The file is opened at the time of the crash, so a run without one leaves no empty report.
      // O_NOFOLLOW refuses a link as the last component, and O_APPEND keeps earlier reports.
      const int fd = ::open(g_crash.report_path.data(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        CrashLine stamped;
        // The stamp is in seconds since the Unix epoch; formatting a calendar date would call
        // functions that are not allowed in a signal handler.
        stamped.add_number(static_cast<uint64_t>(::time(nullptr)), 10);
        stamped.add(" ");
        stamped.write_to(fd);
        line.write_to(fd);
        ::close(fd);
      }
    }
  }
  // The fault goes on as it would have without the hook: the handler before it runs, or the default
  // action ends the process by this signal. The signal stays blocked until this returns, so the one
  // raised here is delivered then, under the restored action. An ignored fault would only repeat.
  struct sigaction previous = g_crash.previous[k];
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  ::sigaction(number, &previous, nullptr);
  errno = saved_errno;
  ::raise(number);
}

}  // namespace

// May be called again to change the banner or the report path; the handlers themselves are set up
// once. An empty `report_path` turns the report file off.
OsResult<bool> install_crash_hook(std::string_view banner, std::string_view report_path) {
  // One byte is held back in each buffer, which leaves 255 for the banner and 4095 for the path
  // plus its NUL. A NUL inside the path would silently cut it short at the open.
  if (banner.size() > g_crash.banner.size() - 1 || report_path.size() > g_crash.report_path.size() - 1 ||
      report_path.find('\0') != std::string_view::npos)
    return unexpected(OsError{IoKind::InvalidInput, "crash hook banner or report path too long"});
  std::lock_guard lock(g_crash_install);
  // The flag is down while the path is being copied, so a crash in between skips the file instead
  // of opening a half-written path.
  g_crash.has_report = false;
  std::copy(report_path.begin(), report_path.end(), g_crash.report_path.begin());
  g_crash.report_path[report_path.size()] = '\0';
  g_crash.has_report = !report_path.empty();
  std::copy(banner.begin(), banner.end(), g_crash.banner.begin());
  g_crash.banner_size = banner.size();
  if (g_crash_installed) return true;

  // The copy is numbered 3 or higher and keeps pointing at the present standard error, even if
  // descriptor 2 is redirected later. Close-on-exec keeps it out of child programs.
  g_crash.stderr_fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  stack_t current{};
  // A stack overflow leaves no room to run a handler on the normal stack. An alternate stack is
  // kept per thread, so this one serves the calling thread, and one already set up there is left
  // in place.
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t own{};
    own.ss_sp = g_crash_stack.data();
    own.ss_size = g_crash_stack.size();
    ::sigaltstack(&own, nullptr);
  }
  struct sigaction hook{};
  hook.sa_sigaction = crash_hook;
  // SA_SIGINFO passes the fault's address to the hook, and SA_ONSTACK runs it on the alternate
  // stack where the thread has one.
  hook.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&hook.sa_mask);
  // Marked installed even when one signal is refused: installing again must never take the hook for
  // the action before it.
  g_crash_installed = true;
  // The call that installs the hook also saves the action it replaces, which the hook restores
  // later. If one signal is refused, those before it stay hooked.
  for (size_t k = 0; k < kFatalSignals.size(); ++k)
    if (::sigaction(kFatalSignals[k].number, &hook, &g_crash.previous[k]) != 0) return unexpected(os_error(errno));
  return true;
}

namespace {

// argv of a child: the program's name, then the arguments, each its own element.
struct ChildArgs {
  // `argv` points into these strings, so the pointers are taken after the last one is added, and
  // the object must stay in place and unchanged until the spawn returns.
  std::vector<std::string> owned;
  std::vector<char*> argv;
  ChildArgs(const std::string& program, std::span<const std::string> args) {
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
  }
};

// Spawn attributes every child gets: nothing blocked, SIGINT, SIGTERM and SIGPIPE at their defaults.
struct ChildSignals {
  posix_spawnattr_t attr;
  // The constructor cannot return an error, so callers must check this before using `attr`; the
  // destructor reads it too, to leave an uninitialised `attr` alone.
  int init_error = 0;
  ChildSignals() {
    init_error = posix_spawnattr_init(&attr);
    if (init_error != 0) return;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    // A blocked mask and ignored signals are inherited across exec. Without this reset, a child
    // could miss SIGTERM or carry on after its reader has gone.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The two sets above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~ChildSignals() {
    if (init_error == 0) posix_spawnattr_destroy(&attr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;
};

// Follows the shell's convention: the exit status itself, or 128 plus the signal number, so a
// child ended by SIGKILL (9) gives 137. -1 means the status could not be read.
int wait_for_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

OsResult<bool> spawn_detached(const std::string& program, std::span<const std::string> args) {
  ChildArgs child(program, args);
  ChildSignals sig;
  if (sig.init_error != 0) return unexpected(os_error(sig.init_error));
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, program.c_str(), nullptr, &sig.attr, child.argv.data(), environ);
  if (err != 0) return unexpected(os_error(err));
  // Someone has to collect the exit status or the finished child stays a zombie. The thread holds
  // its own copy of `pid` and may outlive this call.
  std::thread([pid] { wait_for_child(pid); }).detach();
  return true;
}

// Starts a child with pipes on standard input and output as asked, and /dev/null in place of those
// not asked for; standard error is inherited. The caller must collect the exit status of `pid`,
// for example through `wait_child_for`.
OsResult<PipedChild> spawn_piped(std::span<const std::string> argv, bool pipe_input, bool pipe_output) {
  if (argv.empty()) return unexpected(os_error(EINVAL));
  ChildArgs child(argv[0], argv.subspan(1));
  ChildSignals sig;
  if (sig.init_error != 0) return unexpected(os_error(sig.init_error));
  PipedChild result;
  // These are the child's ends. They close here on return, so the caller sees the end of the
  // output once the child and its heirs have closed theirs.
  UniqueFd in_read, out_write;
  int fds[2];
  if (pipe_input) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(os_error(errno));
    in_read = UniqueFd(fds[0]);
    result.input = UniqueFd(fds[1]);
  }
  if (pipe_output) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(os_error(errno));
    result.output = UniqueFd(fds[0]);
    out_write = UniqueFd(fds[1]);
  }
  posix_spawn_file_actions_t actions;
  if (int e = posix_spawn_file_actions_init(&actions); e != 0) return unexpected(os_error(e));
  if (pipe_input)
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (pipe_output)
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Unlike `run_process` and `spawn_detached`, this does not search PATH: `argv[0]` must be a path
  // to the program.
  const int err = ::posix_spawn(&pid, child.argv[0], &actions, &sig.attr, child.argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return unexpected(os_error(err));
  result.pid = pid;
  return result;
}

// Gives the exit code in the form `wait_for_child` uses, or nothing when the limit passes; the
// child then keeps running and may be waited for again. Once a code is returned the child is
// collected, and its pid may be reused by the system.
std::optional<int> wait_child_for(int pid, int64_t limit_ms) {
  // Polled: a child of ours gives no descriptor to wait on everywhere this runs, and the limits are long
  // beside the step.
  constexpr int64_t kStepMs = 5;
  for (int64_t waited = 0;; waited += kStepMs) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    // Tested after the poll, so a limit of 0 still checks once. A limit of 12 polls at 0, 5, 10
    // and 15 ms of counted sleep and then gives up.
    if (waited >= limit_ms) return std::nullopt;
    const timespec step{0, kStepMs * 1000000};
    ::nanosleep(&step, nullptr);
  }
}

// Runs a program found through PATH with no input, and collects both outputs until they close. A
// non-zero exit code is not an error here; it is returned in the result.
OsResult<ProcessOutput> run_process(const std::string& program, std::span<const std::string> args) {
  ChildArgs child(program, args);
  ChildSignals sig;
  if (sig.init_error != 0) return unexpected(os_error(sig.init_error));
  // The pipes are close-on-exec on our side; the child's ends are moved onto 1 and 2 by the file actions,
  // which clears the flag on the copies only.
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return unexpected(os_error(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return unexpected(os_error(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  if (int e = posix_spawn_file_actions_init(&actions); e != 0) return unexpected(os_error(e));
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, program.c_str(), &actions, &sig.attr, child.argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return unexpected(os_error(err));
  // Our copies of the write ends must go, or the pipes would never reach their end and the loop
  // below would wait forever.
  out_write = UniqueFd();
  err_write = UniqueFd();

  ProcessOutput result;
  std::array<uint8_t, 65536> chunk;
  struct Stream {
    int fd;
    std::vector<uint8_t>* sink;
    bool open = true;
  };
  std::array<Stream, 2> streams = {Stream{out_read.get(), &result.out}, Stream{err_read.get(), &result.err}};
  int read_error = 0;
  // Both pipes are drained together. Reading one to its end first could deadlock, with the child
  // blocked on the other once that pipe is full.
  while (streams[0].open || streams[1].open) {
    std::array<pollfd, 2> fds{};
    nfds_t n = 0;
    std::array<Stream*, 2> which{};
    for (Stream& s : streams)
      if (s.open) {
        fds[n] = pollfd{s.fd, POLLIN, 0};
        which[n++] = &s;
      }
    if (::poll(fds.data(), n, -1) < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up also sets `revents`. The read then returns what is still buffered, and 0 in a
      // later round, which closes the stream.
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::read(which[i]->fd, chunk.data(), chunk.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        which[i]->open = false;
        continue;
      }
      std::vector<uint8_t>& sink = *which[i]->sink;
      // Output past the cap is read and dropped, so the child can go on writing. `sink` never
      // grows beyond the cap, so the subtraction cannot wrap.
      const size_t keep = std::min(static_cast<size_t>(got), kProcessOutputCap - sink.size());
      sink.insert(sink.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(keep));
    }
  }
  // Closing our ends first lets a child still writing see a broken pipe instead of blocking forever.
  out_read = UniqueFd();
  err_read = UniqueFd();
  // The child is collected even when polling failed, so the error return below leaves no zombie
  // behind.
  result.exit_code = wait_for_child(pid);
  if (read_error != 0) return unexpected(os_error(read_error));
  return result;
}

}  // namespace qv::base
