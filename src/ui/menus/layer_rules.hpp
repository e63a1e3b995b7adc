// What the active document and its active layer rule out before any other availability test: what
// cannot be done to the Background layer, and the layer commands that have nothing to act on for the
// active layer. This decides only what the interface offers; the engine keeps its own checks.
#pragma once

#include <string>
#include <string_view>

#include "doc/document.hpp"

namespace qv::ui {

// The rule that disables the command for `document` with `active` (none: no active layer, or its id is no
// longer in the tree), as the text a greyed row shows (a catalogue key), or an empty view when none does.
// Rules in order, the first that disables ends the test: a document
// that is only its Background layer cannot merge, flatten or rasterize all layers; Delete Hidden Layers
// needs a hidden layer somewhere in the tree; without an active layer nothing more; the Background
// layer takes no masks, arrangement, matting, most layer styles, transforms without a selection, warps,
// locks or clipping; Merge Down needs a layer below the active one in its list; and the rasterize,
// clear-style, copy-style and combine-shapes commands need the content or the effects they act on.
std::string_view layer_state_block(const doc::Document& document, const doc::Layer* active, std::string_view id);

// Whether any of those rules names the id: every other id is never blocked, so a caller may skip the
// look-up of the active layer.
bool layer_state_rules_name(std::string_view id);

// The error text of a command that needs pixels when the active layer is a smart object with no
// rendered pixels.
std::string smart_object_no_pixels();

}  // namespace qv::ui
