/*
 * Resolves the target layer from a command's parameters, then runs the caller's edit inside one
 * commit, handing it the document copy, the layer and its id.
 */
#include "commands/vector/layer_edit.hpp"

#include <utility>

#include "doc/tree.hpp"
#include "engine/params.hpp"

namespace qv::commands {

engine::CommandResult edit_param_layer(engine::Engine& engine, const nlohmann::json& params, const LayerEditFn& edit) {
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  if (!engine::active_slot(engine)) return engine::command_error(engine::CommandError::no_active_document());
  const doc::LayerId id = *target;
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // Looked up by id in the copy, since the edit must change `d`.
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return engine::edit_failure(engine::CommandError::no_such_layer(id));
    return edit(d, *layer, id);
  });
}

}  // namespace qv::commands
