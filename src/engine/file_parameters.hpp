// What a command does with the file or folder that one of its parameters names. Every parameter that
// no row of the file table names is data (a vector path, a preset path text, a preference path, a
// name), whatever its member is called; the control port resolves the members the table names beneath
// its read root (Read, Profile) or write root (Write) before the command runs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv::engine {

enum class FileUse : uint8_t {
  Read,     // a file or folder the command reads
  Write,    // a file or folder the command writes
  Profile,  // a profile: a built-in id is data, a text that reads like a file path is a file read
  Code,     // a file or folder of code to load: never named by a control client
};

struct FileParameter {
  std::string_view command;
  std::string_view member;  // a top-level member: a text, or an array of texts
  FileUse use;
  // The command falls back to a place of its own (next to the document's file) when the member is left
  // out, or needs it anyway: a control client must name it.
  bool required = false;
};

// The rows of `table` for `id`, in table order.
std::vector<FileParameter> file_parameters_of(std::span<const FileParameter> table, std::string_view id);

}  // namespace qv::engine
