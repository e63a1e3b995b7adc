// Reading the file a linked smart object names. Such a path comes from a document, so it is outside
// input: only a regular file within the decoders' allocation limit is read, and while a control request
// runs (a LinkedFileRootScope on the thread) only beneath the request's read folder. Every reader of a
// linked path (rendering, placing, relinking, saving as PSD) goes through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/expected.hpp"

namespace qv::io {

// The largest linked file read: the decoders' own allocation limit.
uint64_t max_linked_file_bytes();

// While one lives on this thread, linked paths resolve only beneath `root` (an open folder): a relative
// path is opened beneath it and nothing may lead outside; with a null root nothing resolves. Control
// requests run their commands inside one, with the automation read root.
struct LinkedFileRoot {
  bool confined = false;
  int fd = -1;  // with `confined`: the folder, or -1 for none
};
// The confinement in force on this thread, for work that runs on another (background jobs).
LinkedFileRoot current_linked_file_root();

class LinkedFileRootScope {
 public:
  explicit LinkedFileRootScope(const int* root_fd);
  // Carries a confinement taken with current_linked_file_root; an unconfined one changes nothing.
  explicit LinkedFileRootScope(LinkedFileRoot root);
  ~LinkedFileRootScope();
  LinkedFileRootScope(const LinkedFileRootScope&) = delete;
  LinkedFileRootScope& operator=(const LinkedFileRootScope&) = delete;

 private:
  int previous_ = -1;
  bool previous_set_ = false;
};

// Records that a command wrote the file at `path` (as it was given to the writer) to link to it: while a
// LinkedFileRootScope lives, that path is also read beneath the folder its writes were confined to
// (base::confine_writes_beneath: a control client's write root), since what a command wrote there
// itself reveals nothing of what lies outside.
void note_written_link(const std::string& path);
// Forgets such a path again (the link was not made after all, or its file was removed).
void forget_written_link(const std::string& path);

// The whole file at `path` when it is a regular file within max_linked_file_bytes (beneath the scope's
// folder while a LinkedFileRootScope lives, or beneath the confined write folder for a path
// note_written_link recorded); else the system's error text.
base::expected<std::vector<uint8_t>, std::string> read_linked_file(const std::string& path);

}  // namespace qv::io
