// The video family's catalogue entries: the timeline group (slot 60 of the registrar order) and the
// video group (slot 61).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> timeline_command_specs();
std::vector<engine::CommandSpec> video_command_specs();

}  // namespace qv::commands
