#include "base/os.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "base/memory.hpp"
#include "base/text.hpp"

namespace qv::base {

const char* io_kind_name(IoKind kind) {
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

OsError os_error(int err) {
  char buf[256];
  const char* msg = strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
  return {io_kind_from_errno(err), std::string(msg) + " (os error " + std::to_string(err) + ")"};
}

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
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(os_error(errno));
  return UniqueFd(fd);
}

namespace {

OsError outside_root() { return {IoKind::PermissionDenied, std::string(kOutsideRootText)}; }

OsResult<UniqueFd> openat2_beneath(int dir, const char* relative, uint64_t flags, uint64_t mode) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, dir, relative, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;
    // The kernel reports an escape from the handle as a cross-device error.
    if (errno == EXDEV) return unexpected(outside_root());
    return unexpected(os_error(errno));
  }
}

// The folder holding the last component, opened beneath `dir`, and that component's name.
OsResult<std::pair<UniqueFd, std::string>> parent_beneath(int dir, const std::string& relative) {
  const size_t slash = relative.rfind('/');
  if (slash == std::string::npos) {
    int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return unexpected(os_error(errno));
    return std::pair{UniqueFd(copy), relative};
  }
  auto parent = openat2_beneath(dir, relative.substr(0, slash).c_str(), O_PATH | O_DIRECTORY, 0);
  if (!parent) return unexpected(parent.error());
  return std::pair{std::move(*parent), relative.substr(slash + 1)};
}

}  // namespace

OsResult<UniqueFd> open_beneath(int dir, const std::string& relative, int flags, unsigned mode) {
  return openat2_beneath(dir, relative.c_str(), static_cast<uint64_t>(flags), mode);
}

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
  if (::unlinkat(p->first.get(), p->second.c_str(), 0) != 0) return unexpected(os_error(errno));
  return true;
}

std::string temp_sibling_name(std::string_view name) {
  static std::atomic<uint64_t> counter{0};
  size_t bytes = 0;
  for (int chars = 0; chars < 64 && bytes < name.size(); ++chars) {
    const size_t n = utf8_sequence_length(name.substr(bytes));
    bytes += n == 0 ? 1 : n;
  }
  return "." + std::string(name.substr(0, bytes)) + "." + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".qvsave.tmp";
}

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
    if (got == out.size()) {
      uint8_t probe;
      ssize_t n = ::read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(os_error(errno));
      if (n == 0) break;
      if (got + 1 > max_bytes) return unexpected(too_large);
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
  out.resize(got);
  return out;
}

OsResult<std::vector<uint8_t>> read_regular_file(const std::string& path, uint64_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return unexpected(os_error(errno));
  return read_regular_file(fd.get(), max_bytes);
}

OsResult<bool> write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return unexpected(os_error(n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  return true;
}

OsResult<bool> write_file_atomically(const std::string& path, std::span<const uint8_t> bytes) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string temp = dir + temp_sibling_name(slash == std::string::npos ? path : path.substr(slash + 1));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return unexpected(os_error(errno));
  auto fail = [&](OsError e) -> OsResult<bool> {
    ::unlink(temp.c_str());
    return unexpected(std::move(e));
  };
  if (auto w = write_all(fd.get(), bytes); !w) return fail(w.error());
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  if (::close(fd.release()) != 0) return fail(os_error(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(os_error(errno));
  return true;
}

OsResult<bool> append_to_file(const std::string& path, std::span<const uint8_t> bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return unexpected(os_error(errno));
  if (auto w = write_all(fd.get(), bytes); !w) return w;
  if (::close(fd.release()) != 0) return unexpected(os_error(errno));
  return true;
}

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
    ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace qv::base
