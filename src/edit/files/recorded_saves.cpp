// Where a recorded save writes when its action is played again: the played document's name, the
// recorded format, and the folder the player chose (Batch's output) or the document's own.
#include "edit/files/recorded_saves.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "doc/document.hpp"
#include "edit/files/helpers.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"

namespace qv::edit {

using nlohmann::json;

namespace {

const std::string* path_text(const json& params) {
  if (!params.is_object()) return nullptr;
  const auto it = params.find("path");
  return it != params.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The folder part of a path: what comes before its last component, empty for a bare name.
std::string folder_of(std::string_view path) {
  return base::utf8_lossy(std::filesystem::path(std::string(path)).parent_path().string());
}

}  // namespace

bool is_document_save_command(std::string_view id) { return id == "file.saveAs" || id == "file.saveACopy"; }

std::string replayed_save_path(std::string_view document, std::string_view recorded, std::string_view folder) {
  std::string name = file_stem(document);
  if (name.empty()) name = "Untitled";
  // The recorded extension as the user gave it: the format the save writes follows from it.
  const std::string_view recorded_name = last_path_component(recorded);
  const size_t dot = recorded_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name += recorded_name.substr(dot);
  return join_output_path(folder, name);
}

json replayed_save_params(const json& recorded, const engine::DocumentSlot& slot,
                          std::optional<std::string_view> folder) {
  const std::string* path = path_text(recorded);
  if (!path) return recorded;
  json out = recorded;
  out.erase("overwrite");
  // A document never saved is named by its title, and its save goes where the recording's went.
  const std::string document = slot.path ? *slot.path : slot.document ? slot.document->name : std::string();
  const std::string where = folder ? std::string(*folder) : folder_of(slot.path ? *slot.path : *path);
  out["path"] = replayed_save_path(document, *path, where);
  return out;
}

std::vector<std::string> recorded_save_paths(const json& batch_params) {
  std::vector<std::string> out;
  if (!batch_params.is_object()) return out;
  auto steps = batch_params.find("steps");
  if (steps == batch_params.end()) steps = batch_params.find("action");
  if (steps == batch_params.end() || !steps->is_array()) return out;
  auto parsed = engine::parse_action_steps(*steps, "file.automate.batch", engine::StepReader::Batch);
  if (!parsed) return out;
  for (const engine::ActionStep& step : *parsed)
    if (is_document_save_command(step.first))
      if (const std::string* path = path_text(step.second)) out.push_back(*path);
  return out;
}

}  // namespace qv::edit
