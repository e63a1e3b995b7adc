/*
 * Collects a document and the files its smart objects link to in one folder. A plan made first
 * from the parameters and the active document fixes every path; package_targets lists those paths,
 * and package_document carries the same plan out. It writes the copies, points the layers of a
 * duplicate document at them inside a scratch engine, and saves that duplicate last, so the open
 * document keeps its own links.
 */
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

namespace {

constexpr std::string_view kPackage = "file.package";

// Where a package goes: its folder, its document and a copy in Links for each linked file (each source
// once, a name that two sources share numbered), decided before anything is read or written.
struct PackagePlan {
  std::string folder, document;
  std::vector<std::pair<std::string, std::string>> copies;  // source path → its copy
  // Holds one entry per linked layer, while copies holds one per source, so two layers that share
  // a file give two entries here and one copy.
  std::vector<std::pair<doc::LayerId, std::string>> relink;  // layer → its source path
};

base::expected<PackagePlan, CommandError> plan_package(const Engine& engine, const json& params) {
  const CommandParams p{kPackage, &params};
  const json* dir = p.get("dir");
  if (!dir || !dir->is_string() || dir->get<std::string>().empty())
    return base::unexpected(p.invalid("missing \"dir\" (where to create the package folder)"));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  std::string format = "qvdoc";
  // A format that is not a string is ignored and leaves qvdoc; only an unknown string is refused.
  if (const json* f = p.get("format"); f && f->is_string()) {
    format = f->get<std::string>();
    if (format != "qvdoc" && format != "psd" && format != "psb")
      return base::unexpected(p.invalid(fmt::format("unknown package format `{}` (qvdoc|psd|psb)", format)));
  }
  // A saved document is named after its file, an unsaved one after its title. For "/x/Poster.psd"
  // and dir "out" the package is "out/Poster" with "out/Poster/Poster.qvdoc" in it.
  const std::string stem = sanitize_file_name(file_stem(slot->path ? *slot->path : slot->document->name));
  PackagePlan plan;
  plan.folder = join_output_path(dir->get<std::string>(), stem);
  plan.document = join_output_path(plan.folder, fmt::format("{}.{}", stem, format));
  const std::string links_folder = join_output_path(plan.folder, "Links");
  std::set<std::string> sources, names;
  for (const doc::LayerEntry& entry : doc::collect_layer_paths(*slot->document)) {
    const auto* smart = std::get_if<doc::SmartObject>(&entry.layer->content);
    if (!smart) continue;
    const auto* linked = std::get_if<doc::SmartSource::Linked>(&smart->source.value);
    if (!linked) continue;
    const std::string& source = linked->path;
    // This has to come before the duplicate test, or a second layer with the same source would not
    // be relinked.
    plan.relink.emplace_back(entry.layer->id, source);
    if (!sources.insert(source).second) continue;
    std::string name(last_path_component(source));
    // The prefix is the number of copies planned so far: after "/x/a.png", the source "/y/a.png"
    // becomes "1-a.png".
    if (names.contains(name)) name = fmt::format("{}-{}", plan.copies.size(), name);
    names.insert(name);
    plan.copies.emplace_back(source, join_output_path(links_folder, name));
  }
  return plan;
}

}  // namespace

// Reads and writes no linked file, so sources that later prove unreadable are listed too. An
// invalid plan gives an empty list, and the error itself comes from package_document.
std::vector<std::string> package_targets(const Engine& engine, const json& params) {
  auto plan = plan_package(engine, params);
  if (!plan) return {};
  std::vector<std::string> out{plan->document};
  for (const auto& copy : plan->copies) out.push_back(copy.second);
  return out;
}

CommandResult package_document(Engine& engine, const json& params) {
  auto plan = plan_package(engine, params);
  if (!plan) return command_error(std::move(plan.error()));
  // active_slot cannot be null here, since plan_package fails without an active document.
  doc::Document copy = *active_slot(engine)->document;
  const std::string& folder = plan->folder;
  const std::string& document = plan->document;

  std::map<std::string, std::string> copied;  // source path → its copy
  std::vector<std::pair<doc::LayerId, std::string>> relink;
  json links = json::array(), missing = json::array();
  for (const auto& [source, destination] : plan->copies) {
    auto bytes = io::read_linked_file(source);
    if (!bytes) {
      // An unreadable source does not stop the package: it is reported, and its layers keep their
      // old link because it never enters copied. A failed write, in contrast, ends the command.
      missing.push_back(source);
      continue;
    }
    if (auto written = save_bytes_atomic(destination, *bytes); !written) return command_error(std::move(written.error()));
    copied.emplace(source, destination);
    links.push_back(destination);
  }
  for (const auto& [layer, source] : plan->relink)
    if (const auto it = copied.find(source); it != copied.end()) relink.emplace_back(layer, it->second);

  // The relink command works on an engine's active document, so the duplicate gets an engine of
  // its own with the same catalogue and preferences.
  Engine scratch = new_engine(engine.catalogue);
  scratch.preferences = engine.preferences;
  add_document_slot(scratch, new_document_slot(std::move(copy), std::nullopt));
  for (const auto& [layer, destination] : relink) {
    active_slot(scratch)->active_layer_id = layer;
    CommandResult r = execute_command(scratch, "layer.smartObjects.relinkToFile", {{"layer", layer}, {"path", destination}}, false);
    // The command may finish in a background job; waiting for it makes sure the next relink and
    // the save see its result. A failed relink returns before the document is written.
    if (const StartedJob* job = started_job(r)) r = wait_for_command_job(scratch, job->id);
    if (!r) return r;
  }
  auto saved = save_document_to_path(*active_slot(scratch)->document, document, std::nullopt);
  if (!saved) return command_error(std::move(saved.error()));
  // The warnings are the notes the save returned.
  return json{{"document", document}, {"folder", folder}, {"links", std::move(links)}, {"missing", std::move(missing)},
              {"warnings", *saved}};
}

}  // namespace qv::edit
