// What a command does with the file or folder that one of its parameters names. Every parameter that
// no row of the file table names is data (a vector path, a preset path text, a preference path, a
// name), whatever its member is called; the control port resolves the members the table names beneath
// its read root (Read, Profile) or write root (Write) before the command runs.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "engine/command_error.hpp"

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

struct Engine;

// The paths of `targets` that are there already (a file, a link or anything but a folder), in order,
// each once.
std::vector<std::string> existing_targets(std::span<const std::string> targets);
// Whether the parameters say "overwrite": true.
bool overwrite_given(const nlohmann::json& params);
// The files that command `id` run with `params` would write over: its targets that are there. Nothing
// for a command without targets.
std::vector<std::string> replaced_files(const Engine& engine, std::string_view id, const nlohmann::json& params);
// The refusal of a run over `replaced` files without "overwrite": "would replace {n} existing file(s):
// {first}[ and {k} more] (give \"overwrite\": true to replace it|them)"; nothing when none are replaced
// or the parameters say "overwrite": true.
base::expected<void, CommandError> refuse_replacing(std::span<const std::string> replaced, const nlohmann::json& params,
                                                    std::string_view id);
// A command's target when it is its `member` parameter (a text that is not empty), else nothing.
std::vector<std::string> text_parameter_target(const nlohmann::json& params, std::string_view member);
// The same for the "path" parameter.
std::vector<std::string> path_parameter_target(const Engine& engine, const nlohmann::json& params);

}  // namespace qv::engine
