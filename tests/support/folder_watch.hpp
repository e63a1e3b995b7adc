// Whether anything opened, read, wrote or listed the files of one folder since the watch began: the
// tests that hand hostile paths to the program watch the folder that must stay untouched.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/os.hpp"

namespace qv::test {

struct FolderWatch {
  base::UniqueFd fd;
  explicit FolderWatch(const std::filesystem::path& folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd.get(), folder.c_str(),
                        IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_TO);
  }
  // What touched the folder since the last look, one "what name" a touch ("open canary.png", "open ."
  // for the folder itself); empty when nothing did. A failing test prints it.
  std::string touches() const {
    std::string out;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event e;
        std::memcpy(&e, buf + at, sizeof e);
        const char* name = e.len ? buf + at + sizeof(inotify_event) : ".";
        const char* what = (e.mask & IN_OPEN)     ? "open"
                           : (e.mask & IN_ACCESS) ? "read"
                           : (e.mask & IN_MODIFY) ? "write"
                           : (e.mask & IN_ATTRIB) ? "attributes"
                           : (e.mask & IN_CREATE) ? "create"
                           : (e.mask & IN_DELETE) ? "delete"
                                                  : "move in";
        out += std::string(out.empty() ? "" : ", ") + what + " " + std::string(name, ::strnlen(name, e.len ? e.len : 1));
        at += static_cast<ssize_t>(sizeof(inotify_event) + e.len);
      }
    }
    return out;
  }
};

}  // namespace qv::test
