/*
 * Works out which files already on disk a command would write over, and builds the error that
 * refuses the run. The command's spec turns the parameters into target paths, the disk check keeps
 * those present, and the refusal is made from that list unless the parameters allow overwriting.
 */
#include "engine/file_parameters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/catalogue.hpp"

namespace qv::engine {

std::vector<FileParameter> file_parameters_of(std::span<const FileParameter> table, std::string_view id) {
  std::vector<FileParameter> out;
  for (const FileParameter& f : table)
    if (f.command == id) out.push_back(f);
  return out;
}

std::vector<std::string> existing_targets(std::span<const std::string> targets) {
  std::vector<std::string> out;
  for (const std::string& target : targets) {
    std::error_code ec;
    // The status is that of a link itself, so a dangling link counts as present, and so does a
    // link to a folder.
    const std::filesystem::file_status status = std::filesystem::symlink_status(target, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
    // Paths are compared as text: "a" and "./a" are both kept.
    if (std::find(out.begin(), out.end(), target) == out.end()) out.push_back(target);
  }
  return out;
}

bool overwrite_given(const nlohmann::json& params) {
  if (!params.is_object()) return false;
  const auto it = params.find("overwrite");
  // Only the JSON boolean counts; 1 or the text "true" gives false.
  return it != params.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> replaced_files(const Engine& engine, std::string_view id, const nlohmann::json& params) {
  const CommandSpec* spec = find_command_spec(engine, id);
  // An unknown id also gives an empty list, which refuse_replacing lets through.
  if (!spec || !spec->targets) return {};
  return existing_targets(spec->targets(engine, params));
}

base::expected<void, CommandError> refuse_replacing(std::span<const std::string> replaced, const nlohmann::json& params,
                                                    std::string_view id) {
  if (replaced.empty() || overwrite_given(params)) return {};
  // For a, b and c the text starts "would replace 3 existing files: a and 2 more".
  return base::unexpected(CommandError::invalid_params(
      id, fmt::format("would replace {} existing file{}: {}{} (give \"overwrite\": true to replace {})",
                      replaced.size(), replaced.size() == 1 ? "" : "s", replaced.front(),
                      replaced.size() > 1 ? fmt::format(" and {} more", replaced.size() - 1) : "",
                      replaced.size() == 1 ? "it" : "them")));
}

std::vector<std::string> text_parameter_target(const nlohmann::json& params, std::string_view member) {
  if (!params.is_object()) return {};
  const auto it = params.find(std::string(member));
  if (it == params.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return {};
  return {it->get<std::string>()};
}

// The unused engine gives this the call form replaced_files uses for a spec's targets.
std::vector<std::string> path_parameter_target(const Engine&, const nlohmann::json& params) {
  return text_parameter_target(params, "path");
}

}  // namespace qv::engine
