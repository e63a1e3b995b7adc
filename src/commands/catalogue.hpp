// The full catalogue: every command family's entries in the fixed order (the core table, the generated
// adjustment entries, then the 68 registrar groups). The one place that names every family.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// The ids of the core table in catalogue order; each family gives its rows and they are placed here.
std::span<const std::string_view> core_command_ids();
// The core table: the families' core rows placed in the order of core_command_ids(). A row no id names,
// or an id no family gives, is an internal fault.
std::vector<engine::CommandSpec> core_command_specs();

// Built once on first use and shared by every engine made with it.
const std::shared_ptr<const engine::Catalogue>& full_catalogue();
// A new engine with every command family.
engine::Engine new_full_engine();

}  // namespace qv::commands
