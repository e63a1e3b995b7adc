// Packaging: the active document saved into a folder of its own beside a "Links" folder holding a copy
// of every file its smart objects link to, the saved document relinked to those copies.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// "file.package": {"dir", "format": "qvdoc|psd|psb"="qvdoc"} → {"document", "folder", "links",
// "missing", "warnings"}. The user's document, history and revision are never touched: the relinking
// and the save run on a throw-away engine over a copy.
// The files a package with these parameters writes: its document, then the copies of its linked files.
std::vector<std::string> package_targets(const engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult package_document(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
