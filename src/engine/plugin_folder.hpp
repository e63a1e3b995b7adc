// The additional plug-ins folder the preferences name: which folder was last loaded and the report of
// that load, process-wide behind its own lock. The plug-in host installs the loader; until it does,
// nothing is loaded.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qv::engine {

// Loads the plug-ins of a folder and gives the report ({"folder", "loaded", "failed"} or {"folder",
// "error"}).
using PluginFolderLoader = std::function<nlohmann::json(const std::string& folder)>;

struct AdditionalFolderRecord {
  std::optional<std::string> folder;  // the text last loaded
  nlohmann::json report;              // that load's report
};

void set_plugin_folder_loader(PluginFolderLoader loader);

// Loads `folder` (trimmed of white space at both ends) when `use` is set, the trimmed text is not empty
// and differs from the folder last loaded. Turning the option off or clearing the text unloads nothing.
void apply_additional_plugins_folder(bool use, std::string_view folder);

// A copy of the record, taken under its lock.
AdditionalFolderRecord additional_folder_record();
// Replaces the record under its lock (the reload command, after loading again).
void set_additional_folder_record(AdditionalFolderRecord record);

}  // namespace qv::engine
