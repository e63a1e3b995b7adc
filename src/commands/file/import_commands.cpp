// "file.import.wiaSupport": the scanner and camera query.
#include <nlohmann/json.hpp>

#include "commands/file/file_commands.hpp"

namespace qv::commands {

using engine::CommandResult;
using engine::Engine;
using nlohmann::json;

CommandResult run_wia_support(Engine&, const json&) {
  // Nothing enumerates scanners or cameras yet, so the query must not claim that acquiring works.
  return json{
      {"available", false}, {"devices", json::array()}, {"note", "WIA device enumeration not yet wired"}};
}

}  // namespace qv::commands
