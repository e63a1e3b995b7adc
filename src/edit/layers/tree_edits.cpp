// Renaming a layer and editing an artboard.
#include "edit/layers/tree_edits.hpp"

#include <algorithm>
#include <cstdint>

#include "doc/tree.hpp"
#include "edit/layers/edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

using namespace engine;

namespace {

// Upper bound for either canvas side. edit_artboard clamps to it in 64 bits before casting, so the
// cast to uint32_t cannot wrap.
constexpr int64_t kLargestSide = 300000;

// Widened to 64 bits before subtracting: a frame from -2000000000 to 2000000000 is 4000000000
// wide, more than int32_t holds. An inverted frame counts as 0 wide.
int64_t frame_width(const geom::Rect& r) {
  return std::max<int64_t>(0, int64_t{r.x1} - r.x0);
}
int64_t frame_height(const geom::Rect& r) {
  return std::max<int64_t>(0, int64_t{r.y1} - r.y0);
}

}  // namespace

CommandResult rename_layer(Engine& engine, doc::LayerId id, std::string name) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    layer->name = std::move(name);
    return edit_result("Rename Layer");
  });
}

CommandResult edit_artboard(Engine& engine, const ArtboardEdit& edit) {
  const doc::LayerId id = edit.layer;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const auto no_such = base::unexpected(CommandError::no_such_layer(id));
    doc::Layer* layer = doc::find_layer(d, id);
    // Checked before anything moves: the clone is dropped on failure anyway, but nothing is worth
    // moving for a layer that is no top-level artboard.
    if (!layer || !layer->group() || !layer->group()->artboard ||
        std::none_of(d.layers.begin(), d.layers.end(), [&](const doc::Layer& l) { return l.id == id; }))
      return no_such;
    const int64_t dx = int64_t{edit.new_frame.x0} - edit.old_frame.x0;
    const int64_t dy = int64_t{edit.new_frame.y0} - edit.old_frame.y0;
    if (edit.move_contents && (dx != 0 || dy != 0)) {
      // The translate calls take int32_t, so a shift that does not fit is refused before anything
      // moves: x0 going from -2000000000 to 2000000000 gives 4000000000, above 2147483647.
      if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX)
        return base::unexpected(CommandError::failed("the artboard cannot move that far"));
      // `layer` points into `d`, so the first translate already changes `d`. The copy gives
      // translate_layer_vectors the document as it was before the move.
      const doc::Document context = d;
      translate_layer(*layer, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
      translate_layer_vectors(context, *layer, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
    }
    if (edit.name) layer->name = *edit.name;
    doc::Artboard& board = *layer->group()->artboard;
    board.rect = edit.new_frame;
    if (edit.background) board.background = *edit.background;
    // A preset from the caller wins. Otherwise only a change of size clears it: 800x600 moved to
    // (100, 50) keeps its preset, 800x600 made 900x600 loses it. The comparison uses the caller's
    // old_frame, not the stored rectangle.
    if (edit.preset)
      board.preset = *edit.preset;
    else if (frame_width(edit.old_frame) != frame_width(edit.new_frame) ||
             frame_height(edit.old_frame) != frame_height(edit.new_frame))
      board.preset.clear();

    // Runs after board.rect is set, so the list already holds the new frame. It starts from the
    // present size and looks only at right and bottom edges: a 1000 wide canvas with a board
    // ending at 1500 becomes 1500 wide, while a board ending at 700 changes nothing.
    int64_t width = d.width, height = d.height;
    for (const doc::ArtboardEntry& a : doc::artboard_list(d)) {
      width = std::max<int64_t>(width, a.artboard->rect.x1);
      height = std::max<int64_t>(height, a.artboard->rect.y1);
    }
    d.width = static_cast<uint32_t>(std::clamp<int64_t>(width, 1, kLargestSide));
    d.height = static_cast<uint32_t>(std::clamp<int64_t>(height, 1, kLargestSide));
    return edit_result("Edit Artboard");
  });
}

}  // namespace qv::edit
