// The slice family's rows.
#include "commands/slice/registrar.hpp"

#include "commands/slice/slice_commands.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> slice_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "slice.divide",
      "Divide Slice…",
      {},
      R"({"slice":id | "number":n,"horizontal":n=1 (slices down),"vertical":n=1 (slices across)} → {slices})",
      require_unlocked_slices,
      run_slice_divide,
      std::nullopt,
      true});
  return out;
}

}  // namespace qv::commands
