// Image > Mode > Multichannel: the image flattened over white into one spot channel of ink coverage
// per colour component (or per duotone ink), the layers removed.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Available for Grayscale, RGB, CMYK, Lab and Duotone documents.
engine::Availability multichannel_available(const engine::Engine& engine);

// {"mode": "multichannel", "channels": [the names of the channels made]}.
engine::CommandResult convert_to_multichannel(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> multichannel_command_specs();

}  // namespace qv::commands
