// The command catalogue: one process-wide list of every engine command in a fixed order (core entries,
// the generated adjustment entries, then the registrar groups), built once on first use, and the
// availability checks that many entries share.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

// A reason the command cannot run now; absent when it can.
using Availability = std::optional<std::string>;
using AvailableFn = Availability (*)(const Engine&);
// Runs a command with the dispatcher's completed copy of its parameters.
using RunFn = CommandResult (*)(Engine&, const nlohmann::json&);

struct CommandSpec {
  std::string id;
  std::string label;
  std::vector<std::string> menu;  // titles from the menu bar down; empty when in no menu
  std::string params;             // parameter synopsis
  AvailableFn available = nullptr;
  RunFn run = nullptr;
  std::optional<std::string> shortcut;
  bool changes_document = false;
};

// Built under a one-time guard by the first reader; never changed afterwards.
std::span<const CommandSpec> command_catalogue();
// The first entry whose id equals `id` exactly (no trimming, no case folding).
const CommandSpec* find_command_spec(std::string_view id);

// Shared availability checks.
Availability always_available(const Engine& engine);
Availability require_document(const Engine& engine);
Availability require_active_layer(const Engine& engine);
Availability require_selection(const Engine& engine);
Availability require_active_pixel_layer(const Engine& engine);
Availability require_fill_target(const Engine& engine);
Availability require_paint_target(const Engine& engine);
Availability require_undo_step(const Engine& engine);
Availability require_redo_step(const Engine& engine);

// "Pixel", "Group", "Adjustment", "Fill", "Type", "Shape", "Smart Object".
const char* layer_kind_display_name(const doc::Layer& layer);

// Registrars of the groups built so far; each returns a new list in its fixed order.
std::vector<CommandSpec> core_command_specs();
std::vector<CommandSpec> job_command_specs();

}  // namespace qv::engine
