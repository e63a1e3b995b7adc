// Paths to EPS: the document's named paths and work path chosen by a selector and written as an EPS
// text, to a file or back to the caller, and the availability check of the command.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "codecs/eps/paths_eps.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// "all": the named paths in order, then the work path as "Work Path"; "work": the work path alone;
// anything else: the named paths of exactly that name.
codecs::EpsText write_paths_eps(const doc::Document& document, std::string_view selector);

// "no document open"; "the document has no paths" without named paths and work path.
engine::Availability require_paths(const engine::Engine& engine);

// "file.export.pathsToEps": {"path"?, "paths"="all"} → {"path", "paths"} after writing the file, or
// {"ai": text, "paths"} without a path; "no paths match `{selector}`" when nothing with knots is chosen.
engine::CommandResult export_paths_eps(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
