/*
 * Carries the plug-in commands from JSON parameters to the plug-in registry, the loader and the
 * document, and builds their catalogue entries. Installing and removing change the registry that
 * listing and running read, while a reload scans a folder and keeps the report that listing
 * repeats. A run resolves its parameters against the plug-in's manifest and works on a clone of
 * the document, which is committed only when the filter succeeds. On a smart object it records an
 * entry instead, which run_plugin_entry renders through the runner that plugin_command_specs
 * registers. With background work allowed, the filter runs in a job and a separate apply step
 * commits its outcome.
 */
#include "commands/filter/plugin_commands.hpp"

#include <fmt/format.h>

#include "commands/filter/filter_commands.hpp"
#include "commands/filter/registrar.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/target.hpp"
#include "edit/smart/filters.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "engine/param_filters.hpp"
#include "engine/params.hpp"
#include "plugin/apply.hpp"
#include "base/text.hpp"
#include "engine/plugin_folder.hpp"
#include "plugin/plugin_info.hpp"
#include "plugin/registry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// 44,739,244 characters are exactly enough for a module at the size limit.
constexpr size_t kMaxPluginDataChars = 44'739'245;

CommandError plugin_command_error(const plugin::PluginError& e) {
  return CommandError::failed(plugin::plugin_error_text(e));
}

// Builds the text through the NotInstalled error, so that removing and running an unknown id
// answer in the same words as the plug-in layer itself.
std::string not_installed(const std::string& id) {
  return plugin::plugin_error_text({plugin::PluginError::Kind::NotInstalled, id});
}

// `folder` repeats the report kept with the additional folder record, which reload_plugins fills
// after a scan without an error; it is null while the record names no folder.
CommandResult list_plugins_command(Engine&, const json&) {
  const engine::AdditionalFolderRecord last = engine::additional_folder_record();
  json plugins = json::array();
  for (const auto& p : plugin::list_plugins()) plugins.push_back(plugin::plugin_info_json(*p));
  return CommandValue(json{{"plugins", std::move(plugins)}, {"folder", last.folder ? last.report : json(nullptr)}});
}

// The module is decoded and loaded completely before the registry is touched, so a module that
// fails to load leaves the installed plug-ins as they were.
CommandResult install_plugin(Engine&, const json& params) {
  constexpr std::string_view kId = "plugin.install";
  // Past this check at least one of the two keys exists, which the `path` branch below relies on:
  // indexing a const JSON object with a key it lacks is undefined.
  if (!params.is_object() || (!params.contains("data") && !params.contains("path"))) {
    return command_error(CommandError::invalid_params(kId, "give `path` (a .wasm file) or `data` (the module as base64)"));
  }
  bool replace = true;
  if (auto refused = engine::read_flags(engine::CommandParams{kId, &params}, {{"replace", &replace}}))
    return command_error(std::move(*refused));
  // The result type needs some state before a branch assigns it; this empty error is overwritten
  // by both loading branches and is not reported.
  plugin::PluginResult<plugin::LoadedPlugin> loaded = base::unexpected(plugin::PluginError{});
  // `data` wins when both keys are given. Its mere presence decides, so `"data": null` is refused
  // rather than passed over in favour of `path`.
  if (auto it = params.find("data"); it != params.end()) {
    if (!it->is_string()) return command_error(CommandError::invalid_params(kId, "`data` must be a base64 string"));
    const auto& text = it->get_ref<const std::string&>();
    // Counts the raw characters, white space and "=" included, before anything is decoded, so an
    // oversized text costs no decoding buffer.
    if (text.size() >= kMaxPluginDataChars) {
      return command_error(CommandError::invalid_params(kId, "`data` is larger than the module limit"));
    }
    auto bytes = decode_plugin_base64(text);
    if (!bytes) return command_error(CommandError::invalid_params(kId, "`data` is not valid base64"));
    loaded = plugin::load_plugin_module(*bytes, plugin::kStandardPluginLimits);
  } else {
    const auto& path = params["path"];
    if (!path.is_string() || path.get_ref<const std::string&>().empty()) {
      return command_error(CommandError::invalid_params(kId, "`path` must be a file path"));
    }
    loaded = plugin::load_plugin_file(path.get<std::string>(), plugin::kStandardPluginLimits);
  }
  if (!loaded) return command_error(plugin_command_error(loaded.error()));
  // This can only be asked after loading, because the id comes from the module's own manifest and
  // not from the request.
  if (!replace && plugin::find_plugin(loaded->manifest.id)) {
    return command_error(CommandError::invalid_params(
        kId, "a plug-in with id " + plugin::quote_plugin_text(loaded->manifest.id) + " is already installed"));
  }
  auto registered = plugin::register_plugin(std::move(*loaded));
  return CommandValue(plugin::plugin_info_json(*registered));
}

CommandResult remove_plugin_command(Engine&, const json& params) {
  // Only an object is searched; other values take end(). The next line tests is_object() again
  // first, so the iterator is dereferenced only when it points at an entry.
  const auto it = params.is_object() ? params.find("id") : params.end();
  if (!params.is_object() || it == params.end() || !it->is_string()) {
    return command_error(CommandError::invalid_params("plugin.remove", "missing `id`"));
  }
  const std::string id = it->get<std::string>();
  if (!plugin::remove_plugin(id)) return command_error(CommandError::failed(not_installed(id)));
  return CommandValue(json{{"removed", id}});
}

// An explicit `path` and the preference are exclusive: a `path` that is blank or not a string is
// refused and does not fall back to the preference folder.
CommandResult reload_plugins(Engine& engine, const json& params) {
  constexpr std::string_view kId = "plugin.reload";
  std::string folder;
  if (params.is_object() && params.contains("path")) {
    const auto& path = params["path"];
    // A value that is not a string leaves `folder` empty, so it meets the same refusal as a text
    // made of spaces only.
    if (path.is_string()) folder = std::string(base::trim_ascii_space(path.get_ref<const std::string&>()));
    if (folder.empty()) return command_error(CommandError::invalid_params(kId, "`path` must be a folder"));
  } else {
    folder = std::string(base::trim_ascii_space(engine.preferences.plug_ins.additional_plugins_folder));
    if (folder.empty()) {
      return command_error(CommandError::invalid_params(
          kId, "no folder: pass `path` or set Preferences \u203a Plug-ins \u203a Additional Plug-ins Folder"));
    }
  }
  json report = plugin::scan_plugin_folder_report(folder);
  // The scan reports its failure inside the JSON. Returning here keeps the previous folder record,
  // so plugin.list goes on showing the last good report.
  if (auto e = report.find("error"); e != report.end() && e->is_string()) {
    return command_error(CommandError::failed(e->get<std::string>()));
  }
  // The record takes a copy of the report, so it has to be set before the next line moves the
  // report into the answer.
  engine::set_additional_folder_record({folder, report});
  return CommandValue(std::move(report));
}

// What a plug-in run needs off the engine thread: the plug-in, the document copy whose surface it filters
// in place, and the rest of the request.
struct PluginRun {
  plugin::PluginRef plugin;
  std::shared_ptr<doc::Document> copy;
  raster::Surface* surface = nullptr;  // inside *copy
  geom::Rect canvas;
  // Empty when the document has no selection; the filter then receives a null selection pointer.
  std::optional<raster::Surface> selection;
  json params;
  // The active layer as it was when the command started, carried along to the commit.
  std::optional<doc::LayerId> active_layer;
};

// What the work step hands to the apply step: the finished document and the active layer to commit
// it with.
struct PluginOutcome {
  doc::Document document;
  std::optional<doc::LayerId> active_layer;
};

// The filter returns a new surface, which replaces the one in the copy only on success. It serves
// the inline run and the job alike, and a PluginRun can be used once, since its document is moved
// out at the end.
base::expected<PluginOutcome, CommandError> run_plugin_work(PluginRun& run, JobProgress& progress) {
  auto out = plugin::run_plugin_filter(*run.plugin, *run.surface, run.canvas, run.selection ? &*run.selection : nullptr,
                                       run.params, &progress.cancel_flag());
  if (!out) return base::unexpected(plugin_command_error(out.error()));
  *run.surface = std::move(*out);
  // The pointer leads into the document that the next line moves away, so it is cleared first and
  // cannot be used afterwards.
  run.surface = nullptr;
  return PluginOutcome{std::move(*run.copy), run.active_layer};
}

// The last step of both the inline run and the job, so both commit under the same label and give
// the same answer. It fetches the slot itself, and with no active document the outcome is dropped
// with an error.
CommandResult apply_plugin_result(Engine& engine, const std::string& label, const json& result, PluginOutcome done) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  commit_document(engine, *slot, std::move(done.document), label, done.active_layer);
  return CommandValue(result);
}

// Everything that can be refused cheaply (id, plug-in, parameters, layer) is checked before the
// document is cloned. The target then decides the path: a surface to filter, or a smart object
// that gets an entry.
CommandResult run_plugin_command(Engine& engine, const json& params) {
  const json p = params.is_object() ? params : json::object();
  const auto id_it = p.find("id");
  if (id_it == p.end() || !id_it->is_string()) {
    return command_error(CommandError::invalid_params("plugin.run", "missing `id` (see plugin.list)"));
  }
  const std::string id = id_it->get<std::string>();
  const plugin::PluginRef found = plugin::find_plugin(id);
  if (!found) return command_error(CommandError::failed(not_installed(id)));
  // An explicit `params` value is used as given; otherwise plugin_params derives the parameters
  // from the top level of the request.
  const json given = p.contains("params") ? p["params"] : plugin_params(p);
  auto resolved = plugin::resolve_plugin_params(found->manifest.params, given);
  if (!resolved) {
    return command_error(CommandError::invalid_params("plugin.run", plugin::plugin_error_text(resolved.error())));
  }
  auto layer_id = layer_arg_or_active(engine, p);
  if (!layer_id) return command_error(layer_id.error());
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // All changes go to this clone, so each error return below leaves the open document untouched.
  doc::Document copy = clone_document(*slot->document);
  // A copy of its own, because the clone is edited and later moved away while the selection is
  // still needed.
  const std::optional<raster::Surface> selection = copy.selection;
  const geom::Rect canvas = doc::canvas_rect(copy);

  const edit::PixelTarget target = edit::parse_pixel_target(p);
  raster::Surface* surface = nullptr;
  // Alpha channel and quick mask targets are resolved without looking at the layer's content, so
  // they work even if the layer is not a pixel layer.
  if (target.kind == edit::PixelTarget::Kind::AlphaChannel || target.kind == edit::PixelTarget::Kind::QuickMask) {
    auto r = edit::resolve_pixel_target(copy, *layer_id, p);
    if (!r) return command_error(r.error());
    surface = r->surface;
  } else {
    doc::Layer* layer = doc::find_layer(copy, *layer_id);
    if (!layer) return command_error(CommandError::no_such_layer(*layer_id));
    // No pixels are filtered here. The entry keeps the id and the resolved parameters in the shape
    // run_plugin_entry reads back, and `surface` stays null.
    if (std::holds_alternative<doc::SmartObject>(layer->content)) {
      doc::SmartFilter entry;
      entry.command = "plugin.run";
      entry.params = base::JsonValue(json{{"id", id}, {"params", *resolved}});
      if (auto added = edit::apply_filter_as_smart_filter(copy, *layer_id, std::move(entry),
                                                          selection ? &*selection : nullptr);
          !added)
        return command_error(std::move(added.error()));
    } else if (auto* pixels = std::get_if<raster::Surface>(&layer->content)) {
      surface = pixels;
    } else {
      return command_error(CommandError::failed(fmt::format(
          "plug-in filters need a pixel layer (active layer is a {} layer)", layer_kind_display_name(*layer))));
    }
  }
  const json result{{"layer", *layer_id}, {"plugin", id}};
  // A null surface means the smart object branch has already finished the clone, so it is
  // committed at once without a job.
  if (!surface) {
    commit_document(engine, *slot, std::move(copy), found->manifest.name, slot->active_layer_id);
    return CommandValue(result);
  }
  // The copy lives on the heap so that `surface`, which points into it, stays valid wherever the run goes.
  auto owned = std::make_shared<doc::Document>(std::move(copy));
  PluginRun run{found, std::move(owned), surface, canvas, selection, std::move(*resolved), slot->active_layer_id};
  // Without background work the same two steps run back to back on this thread, with a progress
  // object of their own.
  if (!engine.allow_background) {
    JobProgress progress;
    auto done = run_plugin_work(run, progress);
    if (!done) return command_error(std::move(done.error()));
    return apply_plugin_result(engine, found->manifest.name, result, std::move(*done));
  }
  // A plug-in runs as long as its budgets let it: as a job, like the built-in filters, so the shell goes
  // on serving meanwhile and a cancel reaches the run between its slices.
  JobStart start;
  start.label = found->manifest.name;
  // The lambda is mutable because run_plugin_work moves the document out of the captured run.
  start.work = [run = std::move(run)](JobProgress& progress) mutable -> JobMessage {
    auto done = run_plugin_work(run, progress);
    if (!done) return base::unexpected(std::move(done.error()));
    return JobOutput::make(std::move(*done));
  };
  // Label and answer are captured by value, since this step runs after the command has returned.
  start.apply = typed_job_apply<PluginOutcome>([label = found->manifest.name, result](Engine& e, PluginOutcome done) {
    return apply_plugin_result(e, label, result, std::move(done));
  });
  return start_job(engine, std::move(start));
}

// For the commands that need no document; plugin.run asks require_filter_target instead.
Availability always_available(const Engine&) { return std::nullopt; }

// A recorded "plugin.run" entry ({"id", "params"}) runs through the same host as the command, over
// the whole placed contents; a plug-in that is not installed (or now refuses the parameters or fails)
// yields nothing, so the stack keeps the entry and passes over it.
std::optional<raster::Surface> run_plugin_entry(const doc::SmartFilter& entry, const raster::Surface& input,
                                                const geom::Rect& canvas, const geom::Rect&) {
  // Entries of other commands are declined, so they yield nothing here.
  if (entry.command != "plugin.run") return std::nullopt;
  const json& p = entry.params.get();
  const auto id = p.is_object() ? p.find("id") : p.end();
  if (id == p.end() || !id->is_string()) return std::nullopt;
  const plugin::PluginRef found = plugin::find_plugin(id->get<std::string>());
  if (!found) return std::nullopt;
  // The recorded parameters are resolved again, against the manifest of the plug-in installed now,
  // which can differ from the one the entry was recorded with.
  auto resolved = plugin::resolve_plugin_params(found->manifest.params, p.value("params", json::object()));
  if (!resolved) return std::nullopt;
  auto out = plugin::run_plugin_filter(*found, input, canvas, nullptr, *resolved);
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace

// Works in two passes: characters become six-bit values first, then groups of four become three
// bytes. Because ignored characters are gone by the second pass, they may split a group anywhere.
std::optional<std::vector<uint8_t>> decode_plugin_base64(std::string_view text) {
  std::vector<uint8_t> sextets;
  sextets.reserve(text.size());
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else return std::nullopt;
    sextets.push_back(static_cast<uint8_t>(v));
  }
  // A lone last character carries 6 bits, too few for one byte. Refusing it also means that each
  // group below has at least two values.
  if (sextets.size() % 4 == 1) return std::nullopt;
  std::vector<uint8_t> out;
  // Enough for each valid count: 7 values give 1 * 3 + 2 = 5 bytes, the most a short last group
  // can add.
  out.reserve(sextets.size() / 4 * 3 + 2);
  for (size_t i = 0; i < sextets.size(); i += 4) {
    const size_t n = std::min<size_t>(4, sextets.size() - i);
    uint32_t bits = 0;
    // Missing values of a short last group count as zero bits. "TWE=" leaves 19, 22 and 4, so n is
    // 3 and the bytes are 77 and 97; the third is not written.
    for (size_t k = 0; k < 4; ++k) bits = (bits << 6) | (k < n ? sextets[i + k] : 0);
    out.push_back(static_cast<uint8_t>(bits >> 16));
    if (n > 2) out.push_back(static_cast<uint8_t>(bits >> 8));
    if (n > 3) out.push_back(static_cast<uint8_t>(bits));
  }
  return out;
}

// Building the catalogue also registers the runner, and without that call recorded plug-in entries
// would have nothing here to render them.
std::vector<CommandSpec> plugin_command_specs() {
  edit::set_smart_filter_runner("plugin", run_plugin_entry);
  return {
      {"plugin.list", "List Plug-ins", {}, "{}", always_available, list_plugins_command, std::nullopt, false},
      {"plugin.install",
       "Install Plug-in\u2026",
       {"Filter", "Plug-ins"},
       R"({"path":text,"data":json,"replace":bool=true} (path: a .wasm file, native only; data: the module as base64))",
       always_available,
       install_plugin,
       std::nullopt,
       false},
      {"plugin.remove", "Remove Plug-in", {}, R"({"id":text})", always_available, remove_plugin_command, std::nullopt,
       false},
      {"plugin.reload",
       "Reload Plug-ins",
       {},
       R"({"path":text} (a folder of .wasm plug-ins; default: the Plug-ins preference folder))",
       always_available,
       reload_plugins,
       std::nullopt,
       false},
      {"plugin.run",
       "Run Plug-in",
       {},
       R"({"id":text,"params":json} (plug-in parameters under "params" or at the top level; see plugin.list))",
       require_filter_target,
       run_plugin_command,
       std::nullopt,
       true},
  };
}

}  // namespace qv::commands
