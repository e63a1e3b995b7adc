// The plug-in commands: list, install, remove, rescan and run WebAssembly filter plug-ins. Installed
// plug-ins live only in memory; nothing here writes a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/command_error.hpp"

namespace qv::commands {

// The install command's base64: standard or URL-safe alphabet, white space and "=" ignored wherever
// they stand. Nothing when a character is outside the alphabet or the count leaves a lone character.
std::optional<std::vector<uint8_t>> decode_plugin_base64(std::string_view text);

}  // namespace qv::commands
