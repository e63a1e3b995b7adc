// Paste Into and Paste Outside: the ordinary paste, a reveal-all mask on the pasted layer, then that
// mask replaced by one made from the selection (or its inverse), all under one coalesce key so that the
// user sees a single undo step.
#include <fmt/format.h>

#include "commands/extra/extra_commands.hpp"
#include "edit/channels/mask_edits.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

CommandResult paste_into_selection(Engine& engine, const json& params, bool outside) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->document->selection) return command_error(CommandError::failed("Paste Into needs a selection"));
  const raster::Surface selection = *slot->document->selection;
  const geom::Rect bounds = raster::surface_content_bounds(selection);
  // The revision before the first of the three edits: no earlier step can carry this key.
  const std::string key = fmt::format("pasteInto#{}", slot->revision);

  json paste{{"center", {(bounds.x0 + double(bounds.x1)) * 0.5, (bounds.y0 + double(bounds.y1)) * 0.5}},
             {"coalesce", key}};
  if (params.is_object())
    if (auto it = params.find("center"); it != params.end()) paste["center"] = *it;
  CommandResult pasted = execute_command_and_wait(engine, "edit.paste", std::move(paste));
  if (!pasted) return pasted;

  auto layer = layer_arg_or_active(engine, json::object());
  if (!layer) return command_error(layer.error());
  CommandResult revealed = execute_command_and_wait(engine, "layer.layerMask.revealAll", {{"layer", *layer}, {"coalesce", key}});
  if (!revealed) return revealed;

  engine.coalesce_key = key;
  CommandResult masked = edit::commit_paste_mask(engine, outside ? "Paste Outside" : "Paste Into",
                                                 edit::PasteMask{*layer, outside, bounds, selection});
  engine.coalesce_key.reset();
  if (!masked) return masked;
  return pasted;
}

}  // namespace qv::commands
