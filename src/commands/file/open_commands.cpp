// Open As (a file decoded under the extension the caller names), Load Files into Stack (a new document
// with one layer per file) and Close Others.
#include <fmt/format.h>

#include <algorithm>

#include "base/memory.hpp"
#include "commands/file/file_commands.hpp"
#include "compose/preview.hpp"
#include "doc/layer.hpp"
#include "edit/documents/open.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/smart/convert.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "io/open_save.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kOpenAs = "file.openAs";
constexpr std::string_view kStack = "file.scripts.loadFilesIntoStack";
constexpr std::string_view kCloseOthers = "file.closeOthers";

}  // namespace

CommandResult run_open_as(Engine& engine, const json& params) {
  const CommandParams args{{}, &params};
  auto path = edit::required_str_param(params, "path", kOpenAs);
  if (!path) return command_error(std::move(path.error()));
  auto bytes = edit::read_file_bytes(*path);
  if (!bytes) return command_error(std::move(bytes.error()));
  // "as" wins when present, whatever it holds; "format" is read only without it.
  const json* as = args.get("as");
  if (!as) as = args.get("format");
  std::string name = *path;
  if (as && as->is_string()) {
    const std::string& format = as->get_ref<const std::string&>();
    const size_t first = format.find_first_not_of('.');
    name = edit::file_stem(*path) + "." + (first == std::string::npos ? std::string() : format.substr(first));
  }
  auto opened = io::open_document(name, *bytes, {}, edit::raw_open_settings(engine.preferences.raw_defaults));
  if (!opened) return command_error(CommandError::failed(name + ": " + opened.error().text()));
  bytes->clear();
  bytes->shrink_to_fit();
  opened->document.name = std::string(edit::last_path_component(*path));
  edit::AdoptedDocument adopted = edit::adopt_opened_document(engine, std::move(opened->document), *path);
  return json{{"color", std::move(adopted.report)}, {"document", adopted.index}, {"warnings", std::move(opened->notes)}};
}

CommandResult run_load_files_into_stack(Engine& engine, const json& params) {
  const CommandParams args{"file.scripts.loadFilesIntoStack", &params};
  const auto smart_object = read_bool(args, "createSmartObject", false);
  if (!smart_object) return command_error(smart_object.error());
  const json* list = args.get("paths");
  if (!list) list = args.get("input");
  std::vector<std::string> paths;
  if (list && list->is_string()) {
    auto listed = edit::list_folder_files(list->get<std::string>());
    if (!listed) return command_error(std::move(listed.error()));
    paths = std::move(*listed);
  } else if (list && list->is_array()) {
    paths = collect_json_strings(*list);
  } else {
    return command_error(CommandError::invalid_params(kStack, "missing \"paths\""));
  }
  if (paths.empty()) return command_error(CommandError::invalid_params(kStack, "no files to load"));

  std::vector<doc::Document> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) {
    auto bytes = edit::read_file_bytes(path);
    if (!bytes) return command_error(std::move(bytes.error()));
    auto opened = edit::open_document_file(std::string(edit::last_path_component(path)), *bytes,
                                           edit::raw_open_settings(engine.preferences.raw_defaults));
    if (!opened) return command_error(std::move(opened.error()));
    files.push_back(std::move(*opened));
  }
  const doc::Document& first = files.front();
  uint32_t width = 0, height = 0;
  for (const doc::Document& f : files) {
    width = std::max(width, f.width);
    height = std::max(height, f.height);
  }
  doc::Document stack =
      doc::new_document(edit::file_stem(paths.front()), width, height, first.mode, first.depth);
  stack.resolution_dpi = first.resolution_dpi;
  stack.icc_profile = first.icc_profile;
  const raster::PixelFormat format = doc::layer_pixel_format(stack);

  doc::LayerList layers;
  for (size_t i = 0; i < files.size(); ++i) {
    // Each file's own canvas composited at the top-left corner; what it does not cover stays clear.
    auto pixels = compose::composite_to_surface_within(files[i], format, {}, base::available_memory_bytes());
    if (!pixels)
      return command_error(
          CommandError::failed(std::string(edit::last_path_component(paths[i])) + ": " + pixels.error()));
    files[i] = doc::Document{};
    doc::Layer layer = doc::new_layer(std::string(edit::last_path_component(paths[i])), std::move(*pixels));
    layer.blend = color::BlendMode::Normal;
    layers.push_back(std::move(layer));
  }
  if (*smart_object) {
    doc::GroupContent group;
    group.children.assign(std::make_move_iterator(layers.begin()), std::make_move_iterator(layers.end()));
    doc::Layer folder = doc::new_layer(edit::file_stem(paths.front()), std::move(group));
    folder.blend = color::BlendMode::Normal;
    auto smart = edit::convert_layer_to_smart_object(stack, folder);
    if (!smart) return command_error(std::move(smart.error()));
    layers.clear();
    layers.push_back(std::move(*smart));
  }
  stack.layers = std::move(layers);
  const size_t index = add_document(engine, std::move(stack));
  return json{{"document", index}, {"layers", paths.size()}};
}

CommandResult run_close_others(Engine& engine, const json& params) {
  const CommandParams args{{}, &params};
  std::optional<size_t> keep;
  if (const json* d = args.get("document");
      d && d->is_number_integer() && (d->is_number_unsigned() || d->get<int64_t>() >= 0))
    keep = static_cast<size_t>(d->get<uint64_t>());
  if (!keep) {
    if (!active_slot(engine)) return command_error(CommandError::no_active_document());
    keep = *engine.active_document;
  }
  if (*keep >= engine.slots.size())
    return command_error(CommandError::invalid_params(kCloseOthers, fmt::format("no document {}", *keep)));
  const size_t before = engine.slots.size();
  const uint64_t kept = engine.slots[*keep].document->id;
  std::optional<std::string> refused;
  for (size_t i = before; i-- > 0;) {
    if (engine.slots[i].document->id == kept) continue;
    // A smart-object contents document whose write-back fails stays open and is reported.
    CloseOutcome closed = close_document(engine, i);
    if (closed.error && !refused) refused = std::move(closed.error);
  }
  for (size_t i = 0; i < engine.slots.size(); ++i)
    if (engine.slots[i].document->id == kept) engine.active_document = i;
  if (refused) return command_error(CommandError::failed(std::move(*refused)));
  return json{{"closed", before - engine.slots.size()}};
}

}  // namespace qv::commands
