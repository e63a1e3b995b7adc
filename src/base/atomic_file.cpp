#include "base/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/text.hpp"

namespace qv::base {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxStemBytes = 64;
constexpr int kTemporaryAttempts = 8;

IoResult errno_error() {
  return unexpected(IoError::from_errno());
}

// Opens `folder` and flushes with `flush` (fsync: its entries; syncfs: its whole file system).
IoResult flush_through(const fs::path& folder, int (*flush)(int)) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  IoResult result;
  if (flush(fd) != 0) result = errno_error();
  ::close(fd);
  return result;
}

IoResult fill_with(const fs::path& path, const std::function<IoResult(int fd)>& fill, bool flush) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno_error();
  IoResult result = fill(fd);
  if (result && flush && ::fsync(fd) != 0) result = errno_error();
  if (::close(fd) != 0 && result) result = errno_error();
  return result;
}

// Every byte of the pieces into `fd`, the failure as the write's error.
IoResult write_pieces_result(int fd, BytePieces pieces) {
  if (const int err = write_pieces(fd, pieces); err > 0)
    return unexpected(IoError::from(std::error_code(err, std::generic_category())));
  else if (err < 0)
    return unexpected(IoError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"});
  return {};
}

class OsFileSystem final : public FileSystemOps {
 public:
  explicit OsFileSystem(bool flush) : flush_(flush) {}

  IoResult write_new_file(const fs::path& path, BytePieces pieces) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error();
    IoResult result = write_pieces_result(fd, pieces);
    if (result && flush_ && ::fsync(fd) != 0) result = errno_error();
    if (::close(fd) != 0 && result) result = errno_error();
    return result;
  }

  IoResult fill_new_file(const fs::path& path, const std::function<IoResult(int fd)>& fill) override {
    return fill_with(path, fill, flush_);
  }

  IoResult rename_file(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    return {};
  }

  IoResult remove_file(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0) return errno_error();
    return {};
  }

  IoResult sync_folder(const fs::path& folder) override {
    return flush_ ? flush_through(folder, ::fsync) : IoResult{};
  }

  IoResult copy_permissions(const fs::path& from, const fs::path& to) override {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return errno_error();
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errno_error();
    return {};
  }

 private:
  bool flush_;
};

bool is(const IoError& e, std::errc c) {
  return e.kind == std::make_error_condition(c);
}

// The message of a failed write or rename, chosen by the error's kind.
IoError save_failure(const std::string& path, const std::string& folder, IoError e, bool renaming) {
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

IoResult flush_file_system(const fs::path& folder) {
  return flush_through(folder, ::syncfs);
}

void retry_while_refused(uint64_t first_delay_ms, uint32_t retries,
                         const std::function<bool()>& attempt_refused) {
  uint64_t delay = first_delay_ms;
  while (attempt_refused() && retries > 0) {
    constexpr uint64_t kLongest = static_cast<uint64_t>(std::chrono::milliseconds::max().count());
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(std::min(delay, kLongest))));
    delay =
        delay > std::numeric_limits<uint64_t>::max() / 2 ? std::numeric_limits<uint64_t>::max() : delay * 2;
    --retries;
  }
}

namespace {

// The file name as temporary names carry it: cut to kMaxStemBytes on a character boundary.
std::string temporary_stem(std::string_view file_name) {
  const std::string name = utf8_lossy(file_name);
  size_t cut = 0;
  while (cut < name.size()) {
    size_t len = 1, bad = 0;
    if (static_cast<unsigned char>(name[cut]) >= 0x80) len = utf8_sequence(name, cut, bad);
    if (cut + len > kMaxStemBytes) break;
    cut += len;
  }
  return name.substr(0, cut);
}

constexpr std::string_view kTemporarySuffix = ".qvsave.tmp";

// The writer's process id of a temporary name ("." stem "." pid "-" n ".qvsave.tmp"), with the stem
// checked when one is given.
std::optional<pid_t> temporary_writer(std::string_view name, std::optional<std::string_view> stem) {
  if (name.size() < 1 + kTemporarySuffix.size() || name.front() != '.' || !name.ends_with(kTemporarySuffix))
    return std::nullopt;
  name.remove_suffix(kTemporarySuffix.size());
  const size_t dash = name.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  if (stem && name.substr(1, dot - 1) != *stem) return std::nullopt;
  const auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 18 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view pid = name.substr(dot + 1, dash - dot - 1), counter = name.substr(dash + 1);
  if (!digits(pid) || !digits(counter)) return std::nullopt;
  const long long v = std::stoll(std::string(pid));
  if (v <= 0 || v > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(v);
}

// When the process started, as wall-clock time: its start in clock ticks after boot (field 22 of
// /proc/<pid>/stat) plus the boot time of /proc/stat.
std::optional<std::chrono::system_clock::time_point> process_start(pid_t pid) {
  std::string stat;
  {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return std::nullopt;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    stat.assign(buf, n);
  }
  // The command name in parentheses may hold spaces: fields are counted after its closing one.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  unsigned long long ticks = 0;
  {
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && in >> field; ++i) {
    }
    if (!(in >> ticks)) return std::nullopt;
  }
  unsigned long long btime = 0;
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return std::nullopt;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "btime %llu", &btime) == 1) break;
  std::fclose(f);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (btime == 0 || hz <= 0) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::seconds(btime)) +
         std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(hz));
}

// True when the process runs this program: the same executable file. Unreadable (another user's) is
// not ours.
bool runs_this_program(pid_t pid) {
  struct stat mine {
  }, theirs{};
  if (::stat("/proc/self/exe", &mine) != 0) return false;
  if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool writer_gone(pid_t pid, std::chrono::system_clock::time_point written) {
  if (pid == ::getpid()) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // The id is in use. A process that started after the file was last written cannot have written it;
  // a second's slack covers the coarse start time.
  if (const auto started = process_start(pid); started && *started > written + std::chrono::seconds(1))
    return true;
  return !runs_this_program(pid) && std::chrono::system_clock::now() - written > kStaleTemporaryAge;
}

}  // namespace

size_t remove_stale_temporary_files(int folder, std::optional<std::string_view> file_name) {
  std::optional<std::string> stem;
  if (file_name) stem = temporary_stem(*file_name);
  // The listing takes a handle of its own, so the caller's stays open and where it was.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return 0;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return 0;
  }
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const auto pid = temporary_writer(name, stem);
    if (!pid) continue;
    struct stat st {};
    if (::fstatat(listed, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (!writer_gone(*pid, written)) continue;
    if (::unlinkat(listed, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

size_t remove_stale_temporary_files(const fs::path& folder, std::optional<std::string_view> file_name) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const size_t removed = remove_stale_temporary_files(fd, file_name);
  ::close(fd);
  return removed;
}

std::string temporary_file_name(std::string_view file_name) {
  static std::atomic<uint64_t> counter{0};
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  return "." + temporary_stem(file_name) + "." + std::to_string(::getpid()) + "-" + std::to_string(n) +
         std::string(kTemporarySuffix);
}

namespace {

// --- Writes confined beneath a folder handle ---------------------------------------------------------

struct ConfinedFolder {
  fs::path path;  // the folder's real path, which callers name files beneath
  UniqueFd dir;
};

std::mutex& confinement_mutex() {
  static std::mutex m;
  return m;
}
std::vector<const ConfinedFolder*>& confined_folders() {
  static std::vector<const ConfinedFolder*> folders;
  return folders;
}
std::function<void(const fs::path&)>& confined_write_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// The innermost confined folder holding `destination` (a copy of its handle) and the path beneath it.
std::optional<std::pair<UniqueFd, fs::path>> confinement_of(const fs::path& destination) {
  std::error_code ec;
  const fs::path target = fs::absolute(destination, ec).lexically_normal();
  if (ec) return std::nullopt;
  const std::lock_guard lock(confinement_mutex());
  const ConfinedFolder* best = nullptr;
  fs::path below;
  for (const ConfinedFolder* f : confined_folders()) {
    const fs::path rel = target.lexically_relative(f->path);
    if (rel.empty() || *rel.begin() == ".." || rel == ".") continue;
    if (!best || f->path.native().size() > best->path.native().size()) {
      best = f;
      below = rel;
    }
  }
  if (!best) return std::nullopt;
  const int copy = ::fcntl(best->dir.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  return std::pair{UniqueFd(copy), below};
}

IoError led_outside(const std::string& path_text) {
  return IoError{
      std::make_error_code(std::errc::permission_denied),
      "cannot save " + path_text + ": " + std::string(kOutsideRootText) +
          " (a folder on the path leads outside the folder writes are confined to); the original file "
          "was not changed"};
}

// The folder `components` name beneath `root`, made when missing. Each folder on the way is opened
// from the root's handle by its whole path beneath it (open_beneath), so a link among them is followed
// while it stays beneath the root, as the control port's own reads and writes follow it, and refused
// wherever it would lead out, also when it was swapped in after the caller checked the path.
expected<UniqueFd, IoError> walk_folders_beneath(UniqueFd root, const fs::path& components,
                                                 const std::string& path_text) {
  UniqueFd dir = std::move(root);
  const int top = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
  if (top < 0) return unexpected(IoError::from_errno());
  const UniqueFd beneath(top);
  std::string walked;
  for (const fs::path& part : components) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") return unexpected(led_outside(path_text));
    walked += walked.empty() ? name : "/" + name;
    auto next = open_beneath(beneath.get(), walked, O_RDONLY | O_DIRECTORY);
    // A missing folder is made in the one before it, which was reached beneath the root.
    if (!next && next.error().kind == IoKind::NotFound &&
        (::mkdirat(dir.get(), name.c_str(), 0777) == 0 || errno == EEXIST))
      next = open_beneath(beneath.get(), walked, O_RDONLY | O_DIRECTORY);
    if (!next) {
      if (next.error().text == kOutsideRootText) return unexpected(led_outside(path_text));
      return unexpected(IoError{std::make_error_code(std::errc::io_error),
                                "cannot create the folder " + name + ": " + next.error().text});
    }
    dir = std::move(*next);
  }
  return dir;
}

// write_through_temporary beneath a confined folder: the destination's folder is reached beneath the
// folder's handle (walk_folders_beneath), the temporary file is made in it with O_NOFOLLOW | O_CREAT |
// O_EXCL and renamed within it, so a folder swapped for a link that leads out between the caller's
// check and this write is refused and nothing lands outside.
IoResult write_confined(UniqueFd root, const fs::path& below, const std::string& path_text,
                        const FileFill& fill, bool flush, uint64_t first_delay_ms, uint32_t retries) {
  const std::string name = below.filename().string();
  if (name.empty() || name == "." || name == "..")
    return unexpected(
        IoError{std::make_error_code(std::errc::invalid_argument), path_text + ": not a file path"});
  std::function<void(const fs::path&)> hook;
  {
    const std::lock_guard lock(confinement_mutex());
    hook = confined_write_hook();
  }
  if (hook) hook(below);
  auto folder = walk_folders_beneath(std::move(root), below.parent_path(), path_text);
  if (!folder) return unexpected(std::move(folder.error()));
  const int dir = folder->get();
  (void)remove_stale_temporary_files(dir, name);

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
    temporary = temporary_file_name(name);
    fd = ::openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return unexpected(save_failure(path_text, below.parent_path().string(), IoError::from_errno(), false));
  }
  if (fd < 0)
    return unexpected(IoError{std::make_error_code(std::errc::file_exists),
                              path_text + ": could not create a temporary file"});
  IoResult result = fill(fd);
  // An existing destination keeps its permission bits (a link in its place is replaced, not followed).
  struct stat st {};
  if (result && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    (void)::fchmod(fd, st.st_mode & 07777);
  if (result && flush && ::fsync(fd) != 0) result = errno_error();
  if (::close(fd) != 0 && result) result = errno_error();
  if (!result) {
    (void)::unlinkat(dir, temporary.c_str(), 0);
    return unexpected(
        save_failure(path_text, below.parent_path().string(), std::move(result.error()), false));
  }
  IoResult renamed;
  retry_while_refused(first_delay_ms, retries, [&] {
    renamed = ::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0 ? IoResult{} : errno_error();
    return !renamed && is(renamed.error(), std::errc::permission_denied);
  });
  if (!renamed) {
    (void)::unlinkat(dir, temporary.c_str(), 0);
    return unexpected(
        save_failure(path_text, below.parent_path().string(), std::move(renamed.error()), true));
  }
  if (flush) (void)::fsync(dir);
  return {};
}

// Both kinds of content: `create` makes the temporary file with it.
IoResult write_through_temporary(FileSystemOps& ops, uint64_t first_delay_ms, uint32_t retries,
                                 const fs::path& destination,
                                 const std::function<IoResult(const fs::path&)>& create, const FileFill& fill,
                                 bool flush) {
  const std::string path_text = destination.string();
  if (auto confined = confinement_of(destination))
    return write_confined(std::move(confined->first), confined->second, path_text, fill, flush,
                          first_delay_ms, retries);
  const fs::path target = resolve_destination(destination);
  const fs::path file_name = target.filename();
  if (file_name.empty() || file_name == "." || file_name == "..")
    return unexpected(
        IoError{std::make_error_code(std::errc::invalid_argument), path_text + ": not a file path"});
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string folder_text = folder.string();

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return unexpected(IoError{ec, "cannot create the folder " + folder_text + ": " + ec.message()});

  // Saves killed before their rename leave their temporary files here; nothing else would remove them.
  (void)remove_stale_temporary_files(folder, file_name.string());

  fs::path temporary;
  bool created = false;
  for (int attempt = 0; attempt < kTemporaryAttempts && !created; ++attempt) {
    temporary = folder / temporary_file_name(file_name.string());
    IoResult written = create(temporary);
    if (written) {
      created = true;
    } else if (!is(written.error(), std::errc::file_exists)) {
      (void)ops.remove_file(temporary);
      return unexpected(save_failure(path_text, folder_text, std::move(written.error()), false));
    }
  }
  if (!created)
    return unexpected(IoError{std::make_error_code(std::errc::file_exists),
                              folder_text + ": could not create a temporary file"});

  if (fs::exists(target, ec)) (void)ops.copy_permissions(target, temporary);

  IoResult renamed;
  retry_while_refused(first_delay_ms, retries, [&] {
    renamed = ops.rename_file(temporary, target);
    return !renamed && is(renamed.error(), std::errc::permission_denied);
  });
  if (!renamed) {
    (void)ops.remove_file(temporary);
    return unexpected(save_failure(path_text, folder_text, std::move(renamed.error()), true));
  }
  (void)ops.sync_folder(folder);
  return {};
}

}  // namespace

IoResult write_file_atomically(FileSystemOps& ops, uint64_t first_delay_ms, uint32_t retries,
                               const fs::path& destination, BytePieces pieces) {
  return write_through_temporary(
      ops, first_delay_ms, retries, destination,
      [&](const fs::path& temporary) { return ops.write_new_file(temporary, pieces); },
      [&](int fd) { return write_pieces_result(fd, pieces); }, &ops != &os_file_system_deferred());
}

IoResult write_file_atomically(FileSystemOps& ops, uint64_t first_delay_ms, uint32_t retries,
                               const fs::path& destination, const FileFill& fill) {
  return write_through_temporary(
      ops, first_delay_ms, retries, destination,
      [&](const fs::path& temporary) { return ops.fill_new_file(temporary, fill); }, fill,
      &ops != &os_file_system_deferred());
}

std::shared_ptr<const void> confine_writes_beneath(int dir) {
  auto real = open_folder_path(dir);
  if (!real) return nullptr;
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  auto* folder = new ConfinedFolder{fs::path(*real), UniqueFd(copy)};
  {
    const std::lock_guard lock(confinement_mutex());
    confined_folders().push_back(folder);
  }
  return std::shared_ptr<const void>(folder, [](const void* p) {
    const auto* f = static_cast<const ConfinedFolder*>(p);
    {
      const std::lock_guard lock(confinement_mutex());
      auto& all = confined_folders();
      all.erase(std::remove(all.begin(), all.end(), f), all.end());
    }
    delete f;
  });
}

std::optional<ConfinedPath> confined_path_of(const fs::path& path) {
  auto confined = confinement_of(path);
  if (!confined) return std::nullopt;
  return ConfinedPath{std::move(confined->first), std::move(confined->second)};
}

IoResult remove_written_file(const fs::path& path) {
  const std::string path_text = path.string();
  if (auto confined = confinement_of(path)) {
    auto folder = walk_folders_beneath(std::move(confined->first), confined->second.parent_path(), path_text);
    if (!folder) return unexpected(std::move(folder.error()));
    if (::unlinkat(folder->get(), confined->second.filename().c_str(), 0) != 0 && errno != ENOENT) {
      const std::error_code code(errno, std::generic_category());
      return unexpected(IoError{code, "cannot remove " + path_text + ": " + code.message()});
    }
    return {};
  }
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return unexpected(IoError{ec, "cannot remove " + path_text + ": " + ec.message()});
  return {};
}

void set_confined_write_hook(std::function<void(const std::filesystem::path&)> hook) {
  const std::lock_guard lock(confinement_mutex());
  confined_write_hook() = std::move(hook);
}

IoResult FileSystemOps::fill_new_file(const fs::path& path, const std::function<IoResult(int fd)>& fill) {
  return fill_with(path, fill, true);
}

}  // namespace qv::base
