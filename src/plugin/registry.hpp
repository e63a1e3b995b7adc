// The process-wide set of installed plug-ins, keyed by manifest id. It hands out shared references: a
// caller that looked a plug-in up keeps it alive through a reinstall or a removal. Not persistent.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugin/runtime.hpp"

namespace qv::plugin {

inline constexpr size_t kMaxScannedPluginFiles = 1'000;

// Stores the plug-in under its id, replacing any plug-in with that id.
PluginRef register_plugin(LoadedPlugin plugin);
PluginRef find_plugin(std::string_view id);
// In ascending byte order of the ids.
std::vector<PluginRef> list_plugins();
bool remove_plugin(std::string_view id);

struct ScanReport {
  std::vector<std::string> loaded;                           // ids, in scan order
  std::vector<std::pair<std::string, std::string>> failed;  // (file, plugin_error_text)
};

// Loads and registers every *.wasm (any letter case) of the folder, the first 1,000 in path order;
// each file fails alone. Fails only when the folder cannot be listed.
PluginResult<ScanReport> scan_plugin_folder(const std::string& folder);

}  // namespace qv::plugin
