#include "edit/files/package.hpp"

#include <fmt/format.h>

#include <map>
#include <set>

#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "engine/params.hpp"
#include "io/linked_file_read.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

CommandResult package_document(Engine& engine, const json& params) {
  constexpr std::string_view kId = "file.package";
  const CommandParams p{kId, &params};
  const json* dir = p.get("dir");
  if (!dir || !dir->is_string() || dir->get<std::string>().empty())
    return command_error(p.invalid("missing \"dir\" (where to create the package folder)"));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Document copy = *slot->document;
  const std::string stem = file_stem(slot->path ? *slot->path : copy.name);
  std::string format = "qvdoc";
  if (const json* f = p.get("format"); f && f->is_string()) {
    format = f->get<std::string>();
    if (format != "qvdoc" && format != "psd" && format != "psb")
      return command_error(p.invalid(fmt::format("unknown package format `{}` (qvdoc|psd|psb)", format)));
  }
  const std::string folder = join_output_path(dir->get<std::string>(), sanitize_file_name(stem));
  const std::string links_folder = join_output_path(folder, "Links");

  std::map<std::string, std::string> copied;  // source path → its copy
  std::set<std::string> names;                // last components of the copies made
  std::vector<std::pair<doc::LayerId, std::string>> relink;
  json links = json::array(), missing = json::array();
  for (const doc::LayerEntry& entry : doc::collect_layer_paths(copy)) {
    const auto* smart = std::get_if<doc::SmartObject>(&entry.layer->content);
    if (!smart) continue;
    const auto* linked = std::get_if<doc::SmartSource::Linked>(&smart->source.value);
    if (!linked) continue;
    const std::string& source = linked->path;
    if (auto it = copied.find(source); it != copied.end()) {
      relink.emplace_back(entry.layer->id, it->second);
      continue;
    }
    std::string name(last_path_component(source));
    if (names.contains(name)) name = fmt::format("{}-{}", copied.size(), name);
    auto bytes = io::read_linked_file(source);
    if (!bytes) {
      missing.push_back(source);
      continue;
    }
    const std::string destination = join_output_path(links_folder, name);
    if (auto written = save_bytes_atomic(destination, *bytes); !written) return command_error(std::move(written.error()));
    copied.emplace(source, destination);
    names.insert(name);
    links.push_back(destination);
    relink.emplace_back(entry.layer->id, destination);
  }

  Engine scratch = new_engine(engine.catalogue);
  scratch.preferences = engine.preferences;
  add_document_slot(scratch, new_document_slot(std::move(copy), std::nullopt));
  for (const auto& [layer, destination] : relink) {
    active_slot(scratch)->active_layer_id = layer;
    CommandResult r = execute_command(scratch, "layer.smartObjects.relinkToFile", {{"layer", layer}, {"path", destination}}, false);
    if (const StartedJob* job = started_job(r)) r = wait_for_command_job(scratch, job->id);
    if (!r) return r;
  }
  const std::string document = join_output_path(folder, fmt::format("{}.{}", sanitize_file_name(stem), format));
  auto saved = save_document_to_path(*active_slot(scratch)->document, document, std::nullopt);
  if (!saved) return command_error(std::move(saved.error()));
  return json{{"document", document}, {"folder", folder}, {"links", std::move(links)}, {"missing", std::move(missing)},
              {"warnings", *saved}};
}

}  // namespace qv::edit
