#include "io/linked_file_read.hpp"

#include <fcntl.h>

#include <mutex>
#include <set>

#include "base/atomic_file.hpp"
#include "base/os.hpp"
#include "codecs/image/decoded_image.hpp"

namespace qv::io {

uint64_t max_linked_file_bytes() { return codecs::DecodeLimits{}.max_alloc; }

namespace {

// The folder linked paths must stay beneath on this thread; unset outside control requests.
struct ThreadRoot {
  bool set = false;
  int fd = -1;  // -1 with `set`: nothing resolves
};
thread_local ThreadRoot t_root;

std::mutex& written_mutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& written_links() {
  static std::set<std::string> paths;
  return paths;
}

bool was_written_here(const std::string& path) {
  const std::lock_guard lock(written_mutex());
  return written_links().contains(path);
}

// `path` opened beneath the folder `dir`: a path beneath the folder's own path is taken relative to it.
base::OsResult<base::UniqueFd> open_beneath_folder(int dir, const std::string& path) {
  std::string relative = path;
  if (auto folder = base::open_folder_path(dir);
      folder && path.size() > folder->size() + 1 && path.starts_with(*folder + "/"))
    relative = path.substr(folder->size() + 1);
  return base::open_beneath(dir, relative, O_RDONLY | O_NONBLOCK);
}

}  // namespace

base::expected<std::vector<uint8_t>, std::string> read_linked_file(const std::string& path) {
  base::OsResult<std::vector<uint8_t>> bytes = base::unexpected(base::OsError{});
  if (t_root.set) {
    // A client's file parameters arrive as paths beneath the folder's own path: they are opened
    // beneath the folder's handle all the same.
    std::optional<base::ConfinedPath> written;
    if (was_written_here(path)) written = base::confined_path_of(path);
    if (t_root.fd < 0 && !written) return base::unexpected(std::string("no folder is open for reading"));
    base::OsResult<base::UniqueFd> fd = base::unexpected(base::OsError{});
    if (t_root.fd >= 0) fd = open_beneath_folder(t_root.fd, path);
    if (!fd && written) fd = base::open_beneath(written->folder.get(), written->below.string(), O_RDONLY | O_NONBLOCK);
    if (!fd) return base::unexpected(fd.error().text);
    bytes = base::read_regular_file(fd->get(), max_linked_file_bytes());
  } else {
    bytes = base::read_regular_file(path, max_linked_file_bytes());
  }
  if (!bytes) return base::unexpected(bytes.error().text);
  return std::move(*bytes);
}

void note_written_link(const std::string& path) {
  const std::lock_guard lock(written_mutex());
  written_links().insert(path);
}

void forget_written_link(const std::string& path) {
  const std::lock_guard lock(written_mutex());
  written_links().erase(path);
}

LinkedFileRootScope::LinkedFileRootScope(const int* root_fd) : previous_(t_root.fd), previous_set_(t_root.set) {
  t_root.set = true;
  t_root.fd = root_fd ? *root_fd : -1;
}

LinkedFileRootScope::LinkedFileRootScope(LinkedFileRoot root) : previous_(t_root.fd), previous_set_(t_root.set) {
  if (!root.confined) return;
  t_root.set = true;
  t_root.fd = root.fd;
}

LinkedFileRoot current_linked_file_root() { return {t_root.set, t_root.fd}; }

LinkedFileRootScope::~LinkedFileRootScope() {
  t_root.set = previous_set_;
  t_root.fd = previous_;
}

}  // namespace qv::io
