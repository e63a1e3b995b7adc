// The command catalogue: the entries of the commands an engine runs, in their fixed order, with the
// look-up by id, and the availability checks that many entries share. The engine core names no command
// family: the families give their entries through registrars, and the catalogue an engine holds is
// assembled from them above the families (commands/catalogue.hpp gives the full one).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

// A reason the command cannot run now; absent when it can.
using Availability = std::optional<std::string>;
using AvailableFn = Availability (*)(const Engine&);
// Runs a command with the dispatcher's completed copy of its parameters.
using RunFn = CommandResult (*)(Engine&, const nlohmann::json&);
// The files a run with these parameters would write, whether or not they are there yet; nothing for
// parameters the command will refuse anyway.
using TargetsFn = std::vector<std::string> (*)(const Engine&, const nlohmann::json&);

struct CommandSpec {
  std::string id;
  std::string label;
  std::vector<std::string> menu;  // titles from the menu bar down; empty when in no menu
  std::string params;             // parameter synopsis
  AvailableFn available = nullptr;
  RunFn run = nullptr;
  std::optional<std::string> shortcut;
  bool changes_document = false;
  // For a command that writes files the caller names or derives: the dispatcher refuses a run that would
  // replace one that is there unless its parameters say "overwrite": true (the window asks first).
  TargetsFn targets = nullptr;
};

// A group of entries in its fixed order; each call returns a new list.
using Registrar = std::vector<CommandSpec> (*)();

// The entries in order and an index by id. Never changed once made, so engines share one.
struct Catalogue {
  std::vector<CommandSpec> commands;
  std::unordered_map<std::string_view, size_t> index;  // the first entry of each id; views into `commands`

  Catalogue() = default;
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
};

// The entries in the given order, indexed.
std::shared_ptr<const Catalogue> make_catalogue(std::vector<CommandSpec> commands);
// The registrars' entries one group after another, in the order given.
std::shared_ptr<const Catalogue> build_catalogue(std::span<const Registrar> registrars);
// No commands: what an engine made without a catalogue holds.
std::shared_ptr<const Catalogue> empty_catalogue();

// The first entry whose id equals `id` exactly (no trimming, no case folding); null when none.
const CommandSpec* find_command_spec(const Catalogue& catalogue, std::string_view id);
const CommandSpec* find_command_spec(const Engine& engine, std::string_view id);

// Shared availability checks.
Availability always_available(const Engine& engine);
Availability require_document(const Engine& engine);
Availability require_active_layer(const Engine& engine);
Availability require_selection(const Engine& engine);
Availability require_active_pixel_layer(const Engine& engine);
// "no document" (two words) without an active document; "select a layer" unless the slot has an active
// layer or a non-empty list of selected layers.
Availability require_layer_selection(const Engine& engine);
Availability require_fill_target(const Engine& engine);
Availability require_paint_target(const Engine& engine);
Availability require_undo_step(const Engine& engine);
Availability require_redo_step(const Engine& engine);

// "Pixel", "Group", "Adjustment", "Fill", "Type", "Shape", "Smart Object".
const char* layer_kind_display_name(const doc::Layer& layer);

}  // namespace qv::engine
