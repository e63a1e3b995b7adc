// Two edits of the layer tree, each one undo step: a layer's new name, and an artboard's new frame,
// name, size preset and background with the canvas grown to hold every artboard.
#pragma once

#include <optional>
#include <string>

#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// "Rename Layer": the layer's name becomes `name`. NoSuchLayer for an unknown id, nothing changed.
engine::CommandResult rename_layer(engine::Engine& engine, doc::LayerId layer, std::string name);

struct ArtboardEdit {
  doc::LayerId layer = 0;
  geom::Rect new_frame;
  geom::Rect old_frame;  // as the caller read it
  bool move_contents = true;
  std::optional<std::string> name;
  std::optional<std::string> preset;
  std::optional<doc::ArtboardBackground> background;
};

// "Edit Artboard": with move_contents the board and everything in it follow the frame's top-left
// corner; the frame, name, background and preset are set (a resize without a preset empties the
// preset, which no longer matches); the canvas grows to the right and bottom edges of the top-level
// artboards (clamped to 1..300000) and never shrinks. NoSuchLayer, with nothing changed, for an id
// that is not a top-level artboard group.
engine::CommandResult edit_artboard(engine::Engine& engine, const ArtboardEdit& edit);

}  // namespace qv::edit
