// The few operating-system services the shell and the automation layer need, in one place: the
// cryptographic random source, input/output error categories with their names, directory handles and
// opening strictly beneath them, exclusive advisory locks, socket sends that never raise SIGPIPE, and the
// hook that reports a crash. Linux first; every failure is a value whose text is the system's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/expected.hpp"

namespace qv::base {

// Categories of input/output failures; the names are what error texts show.
enum class IoKind : uint8_t {
  NotFound, PermissionDenied, ConnectionRefused, ConnectionReset, HostUnreachable, NetworkUnreachable,
  ConnectionAborted, NotConnected, AddrInUse, AddrNotAvailable, NetworkDown, BrokenPipe, AlreadyExists,
  WouldBlock, NotADirectory, IsADirectory, DirectoryNotEmpty, ReadOnlyFilesystem, FilesystemLoop,
  StaleNetworkFileHandle, InvalidInput, InvalidData, TimedOut, WriteZero, StorageFull, NotSeekable,
  QuotaExceeded, FileTooLarge, ResourceBusy, ExecutableFileBusy, Deadlock, CrossesDevices, TooManyLinks,
  InvalidFilename, ArgumentListTooLong, Interrupted, Unsupported, UnexpectedEof, OutOfMemory, InProgress,
  TooManyOpenFiles, InputOutputError, Other, Uncategorized,
};

const char* io_kind_name(IoKind kind);
// The category of an errno value; Uncategorized for codes the table does not list.
IoKind io_kind_from_errno(int err);

struct OsError {
  IoKind kind = IoKind::Other;
  std::string text;  // "No such file or directory (os error 2)"
};
// The error of an errno value, categorised by the table.
OsError os_error(int err);

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

template <typename T>
using OsResult = expected<T, OsError>;

// A failed file operation as the document store and the atomic writer report it: the kind (a portable
// std::errc code, so callers can test it) and the text shown to the user.
struct IoError {
  std::error_code kind;
  std::string message;

  // The platform's error `code`, its text as the message.
  static IoError from(std::error_code code) { return {code, code.message()}; }
  // The current errno.
  static IoError from_errno();

  bool operator==(const IoError&) const = default;
};

// Fills `out` from the kernel's random source, retrying interrupted and short reads.
OsResult<bool> fill_random(std::span<uint8_t> out);

// Opens a folder (links followed) as a handle for the calls below; a path that is no folder fails with
// NotADirectory.
OsResult<UniqueFd> open_directory(const std::string& path);

// The absolute path the kernel gives an open folder now, whatever path it was opened by.
OsResult<std::string> open_folder_path(int dir);

// `path` with links, "." and ".." resolved as far as it exists (the rest as written, lexically
// normalised), without a trailing separator: two names of one file ("link/x.eps", "sub/../x.eps")
// compare equal. Only the lexical form when the file system cannot be asked.
std::string resolved_path(std::string_view path);

// The text of a failure to stay beneath a directory handle (kind PermissionDenied).
inline constexpr std::string_view kOutsideRootText = "a path led outside of the filesystem";

// Opens `relative` beneath `dir`: every component is resolved under the handle and links are followed
// only while they stay beneath it; leaving it fails with PermissionDenied and kOutsideRootText.
// `flags` are open(2) flags (O_CLOEXEC is always added), `mode` applies with O_CREAT.
OsResult<UniqueFd> open_beneath(int dir, const std::string& relative, int flags, unsigned mode = 0600);
// Renames one entry to another, both named beneath `dir` by relative paths whose parents resolve
// beneath it; an existing target is replaced.
OsResult<bool> rename_beneath(int dir, const std::string& from, const std::string& to);
// Removes one file named beneath `dir`.
OsResult<bool> unlink_beneath(int dir, const std::string& relative);

// The whole content of an open regular file, read to its end: a folder fails with IsADirectory, any
// other kind of file with InvalidInput ("not a regular file"), and more than `max_bytes` (also from a
// file that grows while it is read) with FileTooLarge, before more is allocated.
OsResult<std::vector<uint8_t>> read_regular_file(int fd, uint64_t max_bytes);
// The same for a path, opened without blocking (a FIFO in its place fails instead of waiting).
OsResult<std::vector<uint8_t>> read_regular_file(const std::string& path, uint64_t max_bytes);

// Bytes given as consecutive pieces, written as one sequence without being joined first.
using BytePieces = std::span<const std::span<const uint8_t>>;

// Writes every byte of the pieces in order with gathered writes, retrying interrupted and short writes
// (a short write resumes inside the piece where it stopped). 0 when all were written, else the errno
// value of the failed write, or -1 when a write took no byte.
int write_pieces(int fd, BytePieces pieces);
// The same as a result (a write that takes no byte fails as an input/output error), for pieces and for
// one buffer.
OsResult<bool> write_all(int fd, BytePieces pieces);
OsResult<bool> write_all(int fd, std::span<const uint8_t> bytes);
// write_all with the pieces cut into chunks that the pool writes at their places in the file, from its
// current offset, which is left after the last byte: the page cache takes a large file several times
// faster from many writers than from one. Below `from` bytes, or on a file without offsets (a pipe),
// it is write_all.
struct ParallelWrite {
  size_t chunk = size_t{8} << 20;
  uint64_t from = uint64_t{32} << 20;
};
OsResult<bool> write_all_parallel(int fd, BytePieces pieces, const ParallelWrite& how = {});

// Appends the bytes, creating the file when it is missing; an existing file is never truncated.
OsResult<bool> append_to_file(const std::string& path, std::span<const uint8_t> bytes);

// Takes an exclusive advisory lock on an open file without waiting; false when another holder has it.
OsResult<bool> try_lock_exclusive(int fd);


// Writes all bytes to a socket, retrying interrupted and short sends. A peer that has gone is an error
// (BrokenPipe), never a SIGPIPE.
OsResult<bool> send_all(int socket, std::string_view bytes);

// Starts `program` (looked up on PATH) with `args` as its arguments, each one argv element and never
// read by a shell, and does not wait for it: a detached thread reaps it so it leaves no zombie. The child
// starts with no blocked signals and SIGINT, SIGTERM and SIGPIPE at their defaults, whatever the caller's
// threads block. The error is the system's reason when the program cannot be started.
OsResult<bool> spawn_detached(const std::string& program, std::span<const std::string> args);

// A child started by `spawn_piped`: its process id and our ends of the pipes asked for (empty otherwise).
struct PipedChild {
  int pid = -1;
  UniqueFd input;   // the child's standard input: we write, closing it gives the child end of file
  UniqueFd output;  // the child's standard output: we read
};

// Starts the program at `argv[0]` (a path, not looked up on PATH) with the rest of `argv` as its
// arguments, never read by a shell. Standard input and standard output are pipes when asked for, else
// /dev/null; standard error is ours; it inherits no other descriptor of ours, and signals start as
// `spawn_detached` sets them. Our ends are close-on-exec; the caller reaps the child (`wait_child_for`).
OsResult<PipedChild> spawn_piped(std::span<const std::string> argv, bool pipe_input, bool pipe_output);

// Waits up to `limit_ms` for the child to exit and reaps it: its exit code (128 + the signal number when
// a signal ended it), -1 when it cannot be waited for, nothing while it still runs after the limit.
std::optional<int> wait_child_for(int pid, int64_t limit_ms);

// What a finished child process left: its exit code (128 + the signal number when a signal ended it) and
// what it wrote to standard output and standard error, each kept up to `kProcessOutputCap` bytes (the
// rest is read and dropped, so a talkative child never blocks on a full pipe).
struct ProcessOutput {
  int exit_code = 0;
  std::vector<uint8_t> out;
  std::vector<uint8_t> err;
};
inline constexpr size_t kProcessOutputCap = size_t{16} << 20;

// Runs `program` (looked up on PATH) with `args`, each one argv element and never read by a shell, and
// waits for it to exit while capturing its standard output and standard error through pipes; its standard
// input is /dev/null and it inherits no other descriptor of ours. Signals start as `spawn_detached` sets
// them. The error is the system's reason when the program cannot be started.
OsResult<ProcessOutput> run_process(const std::string& program, std::span<const std::string> args);

// Fatal faults: a bad memory access, a bus error, an illegal instruction, an arithmetic trap or an
// abort. Installs a process-wide hook that writes one line, `banner` then what happened ("SIGSEGV
// (invalid memory access) at address 0x10"), to standard error as it was at installation and, when
// `report_path` is not empty, appends the line after the Unix time to that file (created 0600); the
// fault then takes the course it had before (by default the process ends by the signal, so its parent
// and any core dump see the real cause). The hook allocates nothing and calls only what is safe in a
// signal handler; a stack overflow is reported too, on a stack of its own, for the installing thread.
// Installing again only replaces the banner and the path. Fails with InvalidInput when either does not
// fit its fixed buffer (255 and 4095 bytes).
OsResult<bool> install_crash_hook(std::string_view banner, std::string_view report_path = {});

}  // namespace qv::base
