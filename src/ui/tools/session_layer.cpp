/*
 * Finds what a modal session is to work on, going from the command's availability through the
 * active document and layer to the pixels, and refuses at the first step that fails.
 */
#include "ui/tools/session_layer.hpp"

#include <variant>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

base::expected<SessionLayer, std::string> session_layer_pixels(const AppState& state,
                                                               std::string_view command,
                                                               std::string_view no_pixels) {
  if (auto reason = engine::command_unavailable_reason(state.engine, command))
    return base::unexpected(std::move(*reason));
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  SessionLayer out;
  // This and the other pointers do not own what they point at, so a caller copies what it must
  // keep.
  out.document = slot->document.get();
  out.layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!out.layer) return base::unexpected(std::string("no active layer"));
  out.pixels = std::get_if<raster::Surface>(&out.layer->content);
  const auto* smart = std::get_if<doc::SmartObject>(&out.layer->content);
  // A smart object without a cached rendering leaves the pixels null and is refused below; a
  // returned result has its three pointers set.
  if (smart && smart->cache) out.pixels = &*smart->cache;
  out.smart_object = smart != nullptr;
  if (!out.pixels) return base::unexpected(std::string(no_pixels));
  return out;
}

}  // namespace qv::ui
