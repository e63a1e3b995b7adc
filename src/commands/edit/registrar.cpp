// The edit family's rows.
#include "commands/edit/registrar.hpp"

#include "commands/edit/edit_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> edit_core_rows() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "edit.clear", "Clear", {"Edit"}, "{}", require_active_pixel_layer, run_edit_clear, "Delete", true});
  return out;
}

}  // namespace qv::commands
