// The automation workspace: the two roots held open, the rules a client's relative path must pass, and
// reads and writes that resolve every component beneath a root's handle.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "automation/security.hpp"
#include "base/atomic_file.hpp"
#include "base/text.hpp"

namespace qv::automation {

namespace {

AutomationError rejected(std::string_view reason, std::string_view path) {
  return AutomationError::message("automation path rejected: " + std::string(reason) + ": `" +
                                  std::string(path) + "`");
}

AutomationError io_failed(std::string_view label, std::string_view path, const base::OsError& e) {
  return AutomationError::io_error("automation " + std::string(label) + " `" + std::string(path) +
                                       "` failed (" + base::io_kind_name(e.kind) + "): " + e.text,
                                   e.kind);
}

bool reserved_device_stem(std::string_view component) {
  std::string stem(component.substr(0, component.find('.')));
  if (stem.size() < 3) return false;
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::string_view fixed[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  for (std::string_view f : fixed)
    if (stem == f) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// The last character of a component (decoded as UTF-8) is a dot or a space.
bool ends_in_dot_or_space(std::string_view component) {
  return !component.empty() && (component.back() == '.' || component.back() == ' ');
}

}  // namespace

AutomationResult<std::shared_ptr<const AutomationRoot>> open_automation_root(
    const std::optional<std::string>& path, std::string_view label) {
  if (!path) return std::shared_ptr<const AutomationRoot>();
  if (path->empty())
    return base::unexpected(AutomationError::message("automation " + std::string(label) + " root is empty"));
  auto dir = base::open_directory(*path);
  if (!dir)
    return base::unexpected(AutomationError::io_error(
        "cannot open automation " + std::string(label) + " root `" + *path + "`: " + dir.error().text,
        dir.error().kind));
  auto root = std::make_shared<AutomationRoot>(AutomationRoot{std::move(*dir), *path});
  if (label == "write") {
    root->confinement = base::confine_writes_beneath(root->dir.get());
    if (!root->confinement)
      return base::unexpected(AutomationError::message(
          "cannot confine writes beneath the automation write root `" + *path + "`"));
  }
  return std::shared_ptr<const AutomationRoot>(std::move(root));
}

AutomationResult<AutomationWorkspace> configure_automation_workspace(
    const std::optional<std::string>& read_root, const std::optional<std::string>& write_root) {
  auto r = open_automation_root(read_root, "read");
  if (!r) return base::unexpected(r.error());
  auto w = open_automation_root(write_root, "write");
  if (!w) return base::unexpected(w.error());
  return AutomationWorkspace{std::move(*r), std::move(*w)};
}

AutomationResult<std::string> validate_automation_path(std::string_view path) {
  if (path.empty()) return base::unexpected(rejected("path is empty", path));
  if (path.find('\\') != std::string_view::npos)
    return base::unexpected(rejected("alternate separators are not allowed; use `/`", path));
  // The file calls see a path only up to its first NUL byte, and control characters have no place in
  // a file name a client means.
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return base::unexpected(rejected("control characters are not allowed", path));
  if (path.front() == '/') return base::unexpected(rejected("absolute paths are not allowed", path));
  if (path.find(':') != std::string_view::npos)
    return base::unexpected(rejected("drive, device and stream prefixes are not allowed", path));
  // A lone `.` is the root itself: the folder a form starts a client in, which its replies name so.
  if (path == ".") return std::string(path);
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view c = path.substr(start, end - start);
    if (c == "..") return base::unexpected(rejected("parent traversal is not allowed", path));
    if (c.empty()) return base::unexpected(rejected("empty path components are not allowed", path));
    if (c == ".") return base::unexpected(rejected("`.` path components are not allowed", path));
    if (ends_in_dot_or_space(c))
      return base::unexpected(rejected("path components ending in a dot or space are not allowed", path));
    if (reserved_device_stem(c))
      return base::unexpected(rejected("reserved device names are not allowed", path));
    if (end == path.size()) break;
    start = end + 1;
  }
  return std::string(path);
}

namespace {

// How deep and how many entries the check of a folder walks before it refuses the folder as too large
// to check: a client's folder of output files is far smaller.
constexpr int kMaxCheckedFolderDepth = 32;
constexpr size_t kMaxCheckedFolderEntries = 100000;

struct FolderWalk {
  int root = -1;
  size_t entries = 0;
  std::vector<std::pair<dev_t, ino_t>> visited;  // folders already walked, so linked loops end
};

base::OsResult<bool> folder_entries_stay_beneath(FolderWalk& walk, const std::string& relative, int depth) {
  const base::OsError too_large{base::IoKind::InvalidInput, "the folder holds too many entries to check"};
  if (depth > kMaxCheckedFolderDepth) return base::unexpected(too_large);
  auto folder = base::open_beneath(walk.root, relative, O_RDONLY | O_DIRECTORY);
  if (!folder) return base::unexpected(folder.error());
  struct stat self {};
  if (::fstat(folder->get(), &self) != 0) return base::unexpected(base::os_error(errno));
  const std::pair<dev_t, ino_t> id{self.st_dev, self.st_ino};
  if (std::find(walk.visited.begin(), walk.visited.end(), id) != walk.visited.end()) return true;
  walk.visited.push_back(id);
  DIR* dir = ::fdopendir(folder->get());
  if (!dir) return base::unexpected(base::os_error(errno));
  (void)folder->release();
  std::vector<std::string> folders;
  base::OsResult<bool> out = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (++walk.entries > kMaxCheckedFolderEntries) {
      out = base::unexpected(too_large);
      break;
    }
    const std::string path = relative + "/" + std::string(name);
    auto opened = base::open_beneath(walk.root, path, O_PATH);
    if (!opened) {
      if (opened.error().kind == base::IoKind::PermissionDenied) {
        out = base::unexpected(opened.error());
        break;
      }
      continue;  // a dangling link or an entry gone meanwhile: nothing to follow
    }
    struct stat st {};
    if (::fstat(opened->get(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(path);
  }
  ::closedir(dir);
  if (!out) return out;
  for (const std::string& path : folders)
    if (auto inside = folder_entries_stay_beneath(walk, path, depth + 1); !inside) return inside;
  return true;
}

// Every entry of the folder `relative` names beneath `root`, at every depth, resolves beneath it too:
// a command that reads or writes the folder's files by name follows their links, and one that writes a
// folder of files writes into its subfolders as well.
base::OsResult<bool> entries_stay_beneath(int root, const std::string& relative) {
  FolderWalk walk;
  walk.root = root;
  return folder_entries_stay_beneath(walk, relative, 0);
}

}  // namespace

AutomationResult<std::string> resolve_automation_path(const AutomationWorkspace& ws, std::string_view path,
                                                      bool write) {
  auto valid = validate_automation_path(path);
  if (!valid) return base::unexpected(valid.error());
  const std::string_view label = write ? "write" : "read";
  const std::shared_ptr<const AutomationRoot>& root = write ? ws.write_root : ws.read_root;
  if (!root)
    return base::unexpected(AutomationError::message(
        "automation filesystem access is not granted: " + std::string(label) + " authority is absent"));
  const int dir = root->dir.get();
  // A file to write may not exist yet, nor the folders a command makes for it: the part that exists
  // must lead nowhere outside.
  std::string existing = *valid;
  for (;;) {
    auto opened = base::open_beneath(dir, existing, O_PATH);
    if (opened) {
      struct stat st {};
      if (::fstat(opened->get(), &st) == 0 && S_ISDIR(st.st_mode))
        if (auto inside = entries_stay_beneath(dir, existing); !inside)
          return base::unexpected(io_failed(label, path, inside.error()));
      break;
    }
    const size_t slash = existing.rfind('/');
    if (!write || opened.error().kind != base::IoKind::NotFound)
      return base::unexpected(io_failed(label, path, opened.error()));
    if (slash == std::string::npos) break;
    existing.resize(slash);
  }
  auto real = base::open_folder_path(dir);
  if (!real) return base::unexpected(io_failed(label, path, real.error()));
  return *valid == "." ? *real : *real + "/" + *valid;
}

AutomationResult<std::string> client_relative_path(const AutomationWorkspace& ws, std::string_view path,
                                                   bool write) {
  const std::string_view label = write ? "write" : "read";
  const std::shared_ptr<const AutomationRoot>& root = write ? ws.write_root : ws.read_root;
  if (!root)
    return base::unexpected(AutomationError::message(
        "automation filesystem access is not granted: " + std::string(label) + " authority is absent"));
  std::vector<std::string> prefixes;
  if (auto real = base::open_folder_path(root->dir.get()); real && !real->empty()) prefixes.push_back(*real);
  if (!root->path.empty()) prefixes.push_back(root->path);
  for (std::string& prefix : prefixes) {
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (prefix.size() > 1 && path == prefix) return std::string(".");
    if (prefix.size() > 1 && path.size() > prefix.size() + 1 && path.starts_with(prefix) &&
        path[prefix.size()] == '/')
      return validate_automation_path(path.substr(prefix.size() + 1));
  }
  return base::unexpected(
      rejected("the file lies outside the automation " + std::string(label) + " root", path));
}

AutomationResult<std::vector<uint8_t>> read_automation_file(const AutomationWorkspace& ws,
                                                            std::string_view path) {
  auto valid = validate_automation_path(path);
  if (!valid) return base::unexpected(valid.error());
  if (!ws.read_root)
    return base::unexpected(
        AutomationError::message("automation filesystem access is not granted: read authority is absent"));
  // Non-blocking, so a FIFO beneath the root cannot stall the caller; it is refused below.
  auto fd = base::open_beneath(ws.read_root->dir.get(), *valid, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    if (fd.error().kind == base::IoKind::IsADirectory)
      return base::unexpected(AutomationError::message("automation read path is not a regular file: `" +
                                                       std::string(path) + "`"));
    return base::unexpected(io_failed("read", path, fd.error()));
  }
  auto bytes = base::read_regular_file(fd->get(), kMaxAutomationReadBytes);
  if (!bytes) {
    if (bytes.error().kind == base::IoKind::IsADirectory || bytes.error().kind == base::IoKind::InvalidInput)
      return base::unexpected(AutomationError::message("automation read path is not a regular file: `" +
                                                       std::string(path) + "`"));
    return base::unexpected(io_failed("read", path, bytes.error()));
  }
  return std::move(*bytes);
}

AutomationResult<bool> write_automation_file_with(const AutomationWorkspace& ws, std::string_view path,
                                                  const base::FileFill& fill) {
  auto valid = validate_automation_path(path);
  if (!valid) return base::unexpected(valid.error());
  if (!ws.write_root)
    return base::unexpected(
        AutomationError::message("automation filesystem access is not granted: write authority is absent"));
  const size_t slash = valid->rfind('/');
  const std::string parent = slash == std::string::npos ? std::string(".") : valid->substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? *valid : valid->substr(slash + 1);
  const std::string temp = base::temporary_file_name(name);
  // The parent folder is resolved beneath the root once and held: the temporary file, the rename and
  // the cleanup all work relative to that handle, so a client that swaps the folder meanwhile (for
  // another folder or a link) cannot make the rename miss the file or the cleanup look elsewhere.
  auto folder = base::open_beneath(ws.write_root->dir.get(), parent, O_RDONLY | O_DIRECTORY);
  if (!folder) return base::unexpected(io_failed("write", path, folder.error()));
  const int dir = folder->get();

  auto fail = [&](const base::OsError& e) -> AutomationResult<bool> {
    (void)::unlinkat(dir, temp.c_str(), 0);
    return base::unexpected(io_failed("write", path, e));
  };
  // Saves killed before their rename leave their temporary files beside the target, as any save's do.
  (void)base::remove_stale_temporary_files(dir, name);
  {
    base::UniqueFd fd(::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return base::unexpected(io_failed("write", path, base::os_error(errno)));
    if (auto w = fill(fd.get()); !w) {
      const int code = w.error().kind.category() == std::generic_category() ? w.error().kind.value() : EIO;
      return fail(base::OsError{base::io_kind_from_errno(code), w.error().message});
    }
    if (::fsync(fd.get()) != 0) return fail(base::os_error(errno));
    if (::close(fd.release()) != 0) return fail(base::os_error(errno));
  }
  // A target held by another program may refuse the rename for a moment: retried as every save is.
  int rename_errno = 0;
  base::retry_while_refused(base::kAtomicRetryDelayMs, base::kAtomicRetries, [&] {
    rename_errno = ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
    return rename_errno == EACCES || rename_errno == EPERM;
  });
  if (rename_errno != 0) return fail(base::os_error(rename_errno));
  return true;
}

AutomationResult<bool> write_automation_file(const AutomationWorkspace& ws, std::string_view path,
                                             std::span<const uint8_t> data) {
  return write_automation_file_with(ws, path, [&](int fd) -> base::IoResult {
    if (auto w = base::write_all(fd, data); !w)
      return base::unexpected(
          base::IoError{std::make_error_code(std::errc::io_error), std::move(w.error().text)});
    return {};
  });
}

}  // namespace qv::automation
