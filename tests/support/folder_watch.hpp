// Whether anything opened, read, wrote or listed the files of one folder since the watch began: the
// tests that hand hostile paths to the program watch the folder that must stay untouched.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include "base/os.hpp"

namespace qv::test {

struct FolderWatch {
  base::UniqueFd fd;
  explicit FolderWatch(const std::filesystem::path& folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd.get(), folder.c_str(),
                        IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_TO);
  }
  bool touched() const {
    char buf[4096];
    return ::read(fd.get(), buf, sizeof buf) > 0;
  }
};

}  // namespace qv::test
