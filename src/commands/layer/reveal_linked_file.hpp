// Showing a linked smart object's file in the system file manager. The document is never changed.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::commands {

// The program and its arguments that show the folder holding `linked_path`: the desktop's opener with
// the folder as its one argument (the file manager cannot select a file through it). A folder that
// would read as an option is given as a relative "./" path.
struct FileManagerLaunch {
  std::string program;
  std::vector<std::string> args;
};
FileManagerLaunch file_manager_launch(const std::string& linked_path);

// Available when the active layer is a smart object whose contents are a linked file.
engine::Availability linked_smart_object_available(const engine::Engine& engine);

// "layer.smartObjects.revealInFinder": {"dryRun": true} answers {"program", "args"} and starts nothing;
// otherwise the file manager is started without waiting and the answer is {"path": the linked path}.
engine::CommandResult reveal_in_file_manager(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
