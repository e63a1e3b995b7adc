// The slice family's rows.
#include "commands/slice/registrar.hpp"

#include "commands/slice/slice_commands.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> slice_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"slice.promote", "Promote", {}, R"({"slice":id | "number":n} (auto or layer-based → user slice) → {slice})",
                            require_unlocked_slices, run_slice_promote, std::nullopt, true});
  out.push_back(CommandSpec{"slice.delete", "Delete Slice", {}, R"({"slice":id | "number":n | "slices":[id…]} → {deleted})",
                            require_deletable_slices, run_slice_delete, std::nullopt, true});
  out.push_back(CommandSpec{
      "slice.divide",
      "Divide Slice…",
      {},
      R"({"slice":id | "number":n,"horizontal":n=1 (slices down),"vertical":n=1 (slices across)} → {slices})",
      require_unlocked_slices,
      run_slice_divide,
      std::nullopt,
      true});
  out.push_back(CommandSpec{"view.lockSlices", "Lock Slices", {"View"}, R"({"on":bool? (default: toggle)} → {locked})",
                            require_document, run_lock_slices, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
