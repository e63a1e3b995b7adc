// The filter family's catalogue entries: the Filter menu's 30 basic filters and "filter.lastFilter" (slot 2
// of the registrar order).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> filter_command_specs();
// The further filters of the Pixelate, Stylize, Distort, Render, Noise, Blur, Blur Gallery, Other and
// Video menus (slot 3).
std::vector<engine::CommandSpec> filter_extra_command_specs();
// Tree, Flame and Picture Frame, which draw into a layer (slot 50).
std::vector<engine::CommandSpec> render_command_specs();
// The filter gallery: "filter.filterGallery" and the 47 effect commands (slot 4).
std::vector<engine::CommandSpec> filter_gallery_command_specs();
// Liquify, Puppet Warp and Perspective Warp, in the Filter, Edit and Layer › Smart Objects menus (slot 45).
std::vector<engine::CommandSpec> distort_tool_command_specs();
// The plug-in commands: list, install, remove, reload, run (slot 65).
std::vector<engine::CommandSpec> plugin_command_specs();

}  // namespace qv::commands
