// Save As, Save a Copy and Layers to Files: the active document written to the file a step names. Save
// As makes that file the document's own; the others write from copies of it, which itself, its history
// and its revision stay as they were.
#include <fmt/format.h>

#include "base/memory.hpp"
#include "commands/file/file_commands.hpp"
#include "compose/preview.hpp"
#include "doc/layer.hpp"
#include "edit/files/helpers.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kSaveAs = "file.saveAs";
constexpr std::string_view kSaveACopy = "file.saveACopy";
constexpr std::string_view kLayersToFiles = "file.export.layersToFiles";

}  // namespace

CommandResult run_save_as(Engine& engine, const json& params) {
  auto path = edit::required_str_param(params, "path", kSaveAs);
  if (!path) return command_error(std::move(path.error()));
  const auto compression = edit::tiff_compression_param(params);
  if (!compression) return command_error(CommandError::invalid_params(kSaveAs, compression.error()));
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // The snapshot is held while it is written: the file holds the document as the command found it.
  const std::shared_ptr<const doc::Document> document = slot->document;
  // A .qvdoc goes through the document's kept cache: a second save copies what did not change.
  auto notes = edit::save_document_to_path(*document, *path, edit::quality_param(params), *compression,
                                           &edit::bundle_cache(*slot));
  if (!notes) return command_error(std::move(notes.error()));
  // A flat image keeps only the composite, but it is what the user chose to save: its changes count as
  // saved, so closing it does not ask again.
  slot->path = *path;
  slot->saved_revision = slot->revision;
  return json{{"path", *path}, {"warnings", std::move(*notes)}};
}

CommandResult run_save_a_copy(Engine& engine, const json& params) {
  auto path = edit::required_str_param(params, "path", kSaveACopy);
  if (!path) return command_error(std::move(path.error()));
  const auto compression = edit::tiff_compression_param(params);
  if (!compression) return command_error(CommandError::invalid_params(kSaveACopy, compression.error()));
  bool keep_layers = true;
  if (auto refused = read_flags({kSaveACopy, &params}, {{"layers", &keep_layers}}))
    return command_error(std::move(*refused));
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Document copy = clone_document(*slot->document);
  if (!keep_layers) {
    auto flat = compose::composite_to_surface_within(copy, doc::layer_pixel_format(copy), {},
                                                     base::available_memory_bytes());
    if (!flat) return command_error(CommandError::failed(std::move(flat.error())));
    copy.layers.clear();
    copy.layers.push_back(doc::new_layer("Background", std::move(*flat)));
  }
  auto notes = edit::save_document_to_path(copy, *path, edit::quality_param(params), *compression,
                                           &edit::bundle_cache(*slot));
  if (!notes) return command_error(std::move(notes.error()));
  return json{{"path", *path}, {"warnings", std::move(*notes)}};
}

namespace {

// The files Layers to Files writes: each layer it exports (top first) and its path in the folder.
struct LayerFile {
  const doc::Layer* layer = nullptr;
  std::string path;
};

base::expected<std::vector<LayerFile>, CommandError> plan_layer_files(const doc::Document& document, const json& params) {
  const CommandParams args{kLayersToFiles, &params};
  auto folder = edit::required_str_param(params, "dir", kLayersToFiles);
  if (!folder) folder = edit::required_str_param(params, "output", kLayersToFiles);
  if (!folder) return base::unexpected(std::move(folder.error()));
  std::string extension = "png";
  if (const json* f = args.get("format"); f && f->is_string()) {
    const std::string& text = f->get_ref<const std::string&>();
    const size_t first = text.find_first_not_of('.');
    extension = first == std::string::npos ? std::string() : text.substr(first);
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto visible_read = read_bool(args, "visibleOnly", true);
  if (!visible_read) return base::unexpected(visible_read.error());
  const bool visible_only = *visible_read;
  const json* given = args.get("prefix");
  const std::string prefix = given && given->is_string() ? given->get<std::string>() : edit::file_stem(document.name);
  const std::string prefix_part = edit::sanitize_file_name(prefix);
  std::vector<LayerFile> out;
  size_t n = 0;
  for (auto it = document.layers.rbegin(); it != document.layers.rend(); ++it) {
    const doc::Layer& layer = *it;
    if (visible_only && !layer.visible) continue;
    const size_t number = n++;
    if (std::holds_alternative<doc::Adjustment>(layer.content)) continue;
    const std::string name =
        fmt::format("{}_{:04}_{}.{}", prefix_part, number, edit::sanitize_file_name(layer.name), extension);
    out.push_back({&layer, edit::join_output_path(*folder, name)});
  }
  return out;
}

}  // namespace

std::vector<std::string> layers_to_files_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  auto plan = plan_layer_files(*slot->document, params);
  std::vector<std::string> out;
  if (plan)
    for (const LayerFile& f : *plan) out.push_back(f.path);
  return out;
}

CommandResult run_layers_to_files(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // The snapshot is held, so a later edit of the slot cannot change what is being written.
  const std::shared_ptr<const doc::Document> document = slot->document;
  auto plan = plan_layer_files(*document, params);
  if (!plan) return command_error(std::move(plan.error()));
  json files = json::array();
  for (const LayerFile& f : *plan) {
    doc::Document alone = clone_document(*document);
    doc::Layer copy = engine::clone_layer(*f.layer);
    copy.visible = true;
    copy.clipped = false;
    alone.layers.clear();
    alone.layers.push_back(std::move(copy));
    auto written = edit::save_document_to_path(alone, f.path, edit::quality_param(params));
    if (!written) return command_error(std::move(written.error()));
    files.push_back(f.path);
  }
  return json{{"files", std::move(files)}};
}

}  // namespace qv::commands
