// The engine's clipboard image and the operations behind the clipboard commands: copying the selected
// pixels of a layer, of the composite or of one channel; pasting them as a new layer or into a channel;
// a new document from the clipboard; a new layer from the selected pixels (optionally cutting them).
//
// The clipboard belongs to the engine, not to a document: it outlives the document it came from. Its
// pixels sit at their document coordinates (not moved to the origin), over an all-zero default pixel,
// and its rectangle is the bounding box of those pixels. Exchanging it with the desktop's clipboard is
// the user interface's business: it reads and writes `Engine::clipboard` directly.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

// The selected part of `surface` inside `bounds` (the selection's content bounds, or the surface's own
// content bounds without a selection, intersected with `bounds`), in the surface's colour mode and sample
// type with alpha, each pixel's alpha weighted by the selection's coverage. The rectangle is the result's
// content bounds; an empty area gives rect (0, 0, 0, 0) and no tiles.
engine::Clipboard crop_to_selection(const raster::Surface& surface, const raster::Surface* selection,
                                    const geom::Rect& bounds);

// The single channel the active slot aims pixel commands at: an alpha channel that exists, or a colour
// component of the active layer's pixels that it has; Kind::None otherwise (and without a document).
engine::ChannelTarget single_channel_target(const engine::Engine& engine);

// Clears the layer like "edit.clear" (background colour on a background layer), over the selection's
// content bounds limited to the canvas; the whole canvas without a selection. A selection wholly
// outside the canvas clears nothing.
base::expected<void, engine::CommandError> clear_layer_in_selection(doc::Document& document,
                                                                    doc::LayerId layer,
                                                                    const std::array<float, 4>& background);

// "edit.copy" (merged false) and "edit.copyMerged": fills the engine's clipboard; {"bounds": [x, y, w,
// h]} plus "channel": true for a channel copy. Records no undo step; a failure keeps the old clipboard.
engine::CommandResult copy_to_clipboard(engine::Engine& engine, bool merged);

// "edit.paste" (in_place false) and "edit.pasteSpecial.pasteInPlace": the clipboard as a new layer above
// the active one ({"layer", "offset"}), blended into the targeted channel, or, with no document open, a
// new document. The clipboard is not changed.
engine::CommandResult paste_from_clipboard(engine::Engine& engine, const nlohmann::json& params,
                                           bool in_place);

// Blends the image's grey (its one colour channel, or the luma of the first three) into the target
// channel by the image's alpha, over the image's rectangle limited to the canvas, as one undo step with
// `label`. {"bounds": [x, y, w, h], "channel": true}.
engine::CommandResult paste_into_channel(engine::Engine& engine, const engine::ChannelTarget& target,
                                         const engine::Clipboard& image, const std::string& label);

// "file.newFromClipboard": an "Untitled" document the size of the clipboard image holding it at the
// origin as one layer, in a new active slot. {"document", "height", "width"}.
engine::CommandResult new_document_from_clipboard(engine::Engine& engine);

// "layer.new.layerViaCopy" (cut false) and "layer.new.layerViaCut": the selected pixels of the active
// layer on a new layer just above it; a copy without a selection duplicates the whole layer. {"layer"}.
engine::CommandResult new_layer_via_copy(engine::Engine& engine, bool cut);

}  // namespace qv::commands
