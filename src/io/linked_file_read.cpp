#include "io/linked_file_read.hpp"

#include <fcntl.h>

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

}  // namespace

base::expected<std::vector<uint8_t>, std::string> read_linked_file(const std::string& path) {
  base::OsResult<std::vector<uint8_t>> bytes = base::unexpected(base::OsError{});
  if (t_root.set) {
    if (t_root.fd < 0) return base::unexpected(std::string("no folder is open for reading"));
    // A client's file parameters arrive as paths beneath the folder's own path: they are opened
    // beneath the folder's handle all the same.
    std::string relative = path;
    if (auto folder = base::open_folder_path(t_root.fd);
        folder && path.size() > folder->size() + 1 && path.starts_with(*folder + "/"))
      relative = path.substr(folder->size() + 1);
    auto fd = base::open_beneath(t_root.fd, relative, O_RDONLY | O_NONBLOCK);
    if (!fd) return base::unexpected(fd.error().text);
    bytes = base::read_regular_file(fd->get(), max_linked_file_bytes());
  } else {
    bytes = base::read_regular_file(path, max_linked_file_bytes());
  }
  if (!bytes) return base::unexpected(bytes.error().text);
  return std::move(*bytes);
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
