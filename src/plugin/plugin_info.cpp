/*
 * Builds the JSON that describes a loaded plug-in and the outcome of a folder scan.
 * plugin_info_json gives the parameters twice, as the synopsis string and as a schema object made
 * by param_schema, while the scan report carries either an error text or the loaded and failed
 * entries.
 */
#include "plugin/plugin_info.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "plugin/registry.hpp"

namespace qv::plugin {

namespace {

// The type strings and field keys match those the manifest reader accepts. A choice without a
// default reports null, which the reader also takes as no default.
nlohmann::json param_schema(const ParamSpec& spec) {
  if (const auto* n = std::get_if<NumberParam>(&spec)) {
    return {{"type", "number"}, {"min", n->min}, {"max", n->max}, {"default", n->def}};
  }
  if (const auto* i = std::get_if<IntParam>(&spec)) {
    return {{"type", "int"}, {"min", i->min}, {"max", i->max}, {"default", i->def}};
  }
  if (const auto* b = std::get_if<BoolParam>(&spec)) return {{"type", "bool"}, {"default", b->def}};
  const auto& c = std::get<ChoiceParam>(spec);
  return {{"type", "choice"},
          {"options", c.options},
          {"default", c.def ? nlohmann::json(*c.def) : nlohmann::json(nullptr)}};
}

}  // namespace

nlohmann::json plugin_info_json(const LoadedPlugin& plugin) {
  const PluginManifest& m = plugin.manifest;
  // Starts as an object so that a plug-in without parameters yields {} and not null.
  nlohmann::json schema = nlohmann::json::object();
  // Entries are keyed by name, so for a repeated name the last spec stays.
  for (const auto& [name, spec] : m.params) schema[name] = param_schema(spec);
  return {
      {"id", m.id},
      {"name", m.name},
      {"version", m.version},
      {"kind", "filter"},
      {"author", m.author},
      {"description", m.description},
      {"params", plugin_args_synopsis(m.params)},
      {"paramsSchema", std::move(schema)},
      {"overlap", m.overlap},
      {"area", m.area == PluginArea::Canvas ? "canvas" : "content"},
      {"size", plugin.size},
      {"source", plugin.source ? nlohmann::json(*plugin.source) : nlohmann::json(nullptr)},
  };
}

nlohmann::json scan_plugin_folder_report(const std::string& folder) {
  auto report = scan_plugin_folder(folder);
  if (!report) return {{"folder", folder}, {"error", plugin_error_text(report.error())}};
  // Created as an array so that a scan without failures reports [] and not null.
  nlohmann::json failed = nlohmann::json::array();
  for (const auto& [file, error] : report->failed) failed.push_back({{"file", file}, {"error", error}});
  return {{"folder", folder}, {"loaded", report->loaded}, {"failed", std::move(failed)}};
}

}  // namespace qv::plugin
