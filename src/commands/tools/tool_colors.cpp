// The tool colour commands: they change the engine's colours, never a document.
#include "commands/tools/tool_colors.hpp"

#include <utility>

#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

CommandResult run_tools_set_colors(Engine& engine, const json& params) {
  // Both are read before either is set, so a refused colour changes neither.
  const CommandParams p{"tools.setColors", &params};
  auto foreground = read_color_arg(p, "foreground", engine.foreground_color);
  if (!foreground) return command_error(foreground.error());
  auto background = read_color_arg(p, "background", engine.background_color);
  if (!background) return command_error(background.error());
  engine.foreground_color = *foreground;
  engine.background_color = *background;
  return json(nullptr);
}

CommandResult run_tools_swap_colors(Engine& engine, const json&) {
  std::swap(engine.foreground_color, engine.background_color);
  return json(nullptr);
}

CommandResult run_tools_default_colors(Engine& engine, const json&) {
  engine.foreground_color = {0, 0, 0, 1};
  engine.background_color = {1, 1, 1, 1};
  return json(nullptr);
}

}  // namespace qv::commands
