// Reselect and Reveal All.
#include "edit/selection/reselect_reveal.hpp"

#include <algorithm>
#include <string>

#include "compose/bounds.hpp"
#include "doc/tree.hpp"
#include "edit/selection/selection.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

// The largest canvas side a document may have.
constexpr int64_t kMaxCanvasSide = 300000;

}  // namespace

CommandResult run_reselect(Engine& engine, const json&) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  // The surface is held here by value, so the edit below does not reach into the undo states while
  // the commit runs.
  std::optional<raster::Surface> found = last_selection_in_history(engine);
  if (!found) return command_error(CommandError::failed("there is no selection to restore"));
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    // The move empties the found surface, so this edit can fill a document copy only once.
    copy.selection = std::move(*found);
    return edit_result("Reselect", std::nullopt, json{{"selected", true}});
  });
}

CommandResult run_reveal_all(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  const geom::Rect canvas{0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
  // The union starts as the canvas and can only grow. The edges are 64-bit because a difference of
  // two 32-bit ones may not fit: from -2000000000 to 2000000000 is 4000000000.
  int64_t x0 = canvas.x0, y0 = canvas.y0, x1 = canvas.x1, y1 = canvas.y1;
  // Visibility is not tested, so a hidden layer's pixels widen the canvas too. Layers without a
  // surface or without content are passed over.
  for (const doc::LayerEntry& e : doc::collect_layer_paths(d)) {
    const raster::Surface* s = compose::layer_surface(*e.layer);
    if (!s) continue;
    const geom::Rect b = raster::surface_content_bounds(*s);
    if (b.empty()) continue;
    x0 = std::min<int64_t>(x0, b.x0), y0 = std::min<int64_t>(y0, b.y0);
    x1 = std::max<int64_t>(x1, b.x1), y1 = std::max<int64_t>(y1, b.y1);
  }
  if (x0 == canvas.x0 && y0 == canvas.y0 && x1 == canvas.x1 && y1 == canvas.y1)
    return CommandValue(json{{"changed", false}});
  // Far-off layer content would otherwise ask for a canvas of billions of pixels.
  const int64_t w = x1 - x0, h = y1 - y0;
  // A side of exactly 300000 still passes.
  if (w > kMaxCanvasSide || h > kMaxCanvasSide)
    return command_error(CommandError::failed("Reveal All would make the canvas " + std::to_string(w) + " × " +
                                              std::to_string(h) + " pixels, more than 300000 on a side"));
  // The crop command makes the edit, and nothing is committed here. The origin may be negative: an
  // 800 by 600 canvas with layer pixels from -50 to 900 across and 100 to 500 down gives x -50, y
  // 0, width 950, height 600.
  CommandResult cropped = execute_command_and_wait(
      engine, "image.crop", {{"x", x0}, {"y", y0}, {"width", w}, {"height", h}, {"deleteCroppedPixels", false}});
  if (!cropped) return cropped;
  return CommandValue(json{{"changed", true}});
}

}  // namespace qv::edit
