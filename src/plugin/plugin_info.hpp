// The JSON the plug-in commands and the preferences step share: a loaded plug-in's description, the
// report of a folder scan, and the process-wide record of the last scan.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>

#include "plugin/runtime.hpp"

namespace qv::plugin {

// {"id", "name", "version", "kind": "filter", "author", "description", "params" (the synopsis),
// "paramsSchema", "overlap", "area", "size", "source" (null for a plug-in given as bytes)}.
nlohmann::json plugin_info_json(const LoadedPlugin& plugin);

// Scans `folder` and reports {"folder", "loaded", "failed": [{"file", "error"}]}, or {"folder", "error"}
// when the folder cannot be read. Never fails.
nlohmann::json scan_plugin_folder_report(const std::string& folder);


}  // namespace qv::plugin
