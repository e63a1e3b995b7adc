// The automation commands of File ▸ Automate and File ▸ Scripts: Contact Sheet II, and those that run
// saved actions (Script browse, the Script Events Manager, droplets with their file, shell shim, Create
// and Run Droplet) and Statistics, which stacks images into one smart object by a per-pixel statistic.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::commands {

// "file.automate.contactSheetII": the images as thumbnails in a grid over new page documents, each on
// a layer of its own with its file name as a caption; {"documents", "pages", "images", "errors",
// "width", "height"}. An image that cannot be read or scaled leaves its cell empty and an entry in
// "errors".
engine::CommandResult run_contact_sheet(engine::Engine& engine, const nlohmann::json& params);

// "file.scripts.browse": one action from "path" (a script file), "script" (its text) or "steps", every
// id checked before any step runs; {"steps", "ok", "results"}.
engine::CommandResult run_script_browse(engine::Engine& engine, const nlohmann::json& params);

// "file.scripts.scriptEventsManager": edits of the switch and the bindings applied to a copy in a
// fixed order (enabled, removeAll, remove, add), installed only when the whole call succeeds and
// something changed; always answers {"enabled", "bindings", "events"}.
engine::CommandResult run_script_events_manager(engine::Engine& engine, const nlohmann::json& params);

// The shell shim beside a droplet: `{stem}.command`, a POSIX sh script handing its arguments to the
// command-line runner with the droplet's canonical path single-quoted, so that no character of the
// path is ever read by the shell as syntax. Written atomically and executable; its path.
base::expected<std::string, engine::CommandError> write_droplet_shim(const std::string& droplet_path);
// The text of that shim for a droplet path.
std::string droplet_shim_text(std::string_view canonical_path);
// A droplet's default output folder: "droplet-output" in the folder of the first input (its bytes as
// they are), joined without a second separator; a bare file name gives "droplet-output" alone.
std::string droplet_output_folder(const std::vector<std::string>& inputs);

// "file.automate.createDroplet": the action validated whole, then written as a droplet file (and the
// shim with "shim": true); {"path", "shim", "steps"}.
// The files Create Droplet with these parameters writes: the droplet, and its script when asked for.
std::vector<std::string> droplet_targets(const engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_create_droplet(engine::Engine& engine, const nlohmann::json& params);
// "file.automate.runDroplet": the droplet's action over the files and folders given, through the batch
// command; {"droplet", "output", "files", "errors"}.
engine::CommandResult run_droplet(engine::Engine& engine, const nlohmann::json& params);

// "file.scripts.statistics": the images loaded into a stack (aligned first on request) whose smart
// object takes the stack mode; {"document", "layer", "images", "mode"}.
engine::CommandResult run_statistics_command(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
