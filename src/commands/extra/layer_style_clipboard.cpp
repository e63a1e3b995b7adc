// Copy Layer Style and Paste Layer Style: the engine keeps one copied style across documents, outside
// every undo step.
#include "commands/extra/extra_commands.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

// Carries a layer's effects, blend mode and fill opacity to another layer by way of
// engine.copied_layer_style. Copying only reads the document and makes no commit; pasting fails
// until a copy has been made, then writes the three values in one commit.
CommandResult copy_layer_style(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *id);
  if (!layer) return command_error(CommandError::no_such_layer(*id));
  engine.copied_layer_style = LayerStyle{layer->effects, layer->blend, layer->fill_opacity};
  return json(nullptr);
}

CommandResult paste_layer_style(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  if (!engine.copied_layer_style) return command_error(CommandError::failed("no layer style has been copied"));
  // The edit works from its own copy, and the stored style stays in place for further pastes.
  const LayerStyle style = *engine.copied_layer_style;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    // Replaces the target's effects instead of merging them, so an empty copied set clears them.
    // The layer's separate opacity is not touched.
    layer->effects = style.effects;
    layer->blend = style.blend;
    layer->fill_opacity = style.fill_opacity;
    return edit_result("Paste Layer Style");
  });
}

}  // namespace qv::commands
