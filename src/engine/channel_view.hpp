// Accessors of a slot's channel view: which colour components and alpha channels are shown, which
// layer mask is the edit target, and whether the canvas shows the plain composite.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "doc/document.hpp"
#include "engine/engine.hpp"

namespace qv::engine {

// The targeted layer's mask with the target flag; nothing when no mask is targeted or the layer or its
// mask is gone.
std::optional<std::pair<const doc::Mask*, bool>> targeted_mask(const ChannelViewState& view,
                                                               const doc::Document& document);

// Grow the lists as needed (missing entries: component shown, alpha hidden) and set one entry.
void set_component_visible(ChannelViewState& view, size_t component, bool shown);
void set_alpha_visible(ChannelViewState& view, size_t alpha, bool shown);

// True when every colour component of the mode is shown, no existing alpha channel is shown, Quick Mask
// is off or its overlay hidden, and no existing layer mask is targeted.
bool shows_plain_composite(const ChannelViewState& view, const doc::Document& document);

// Clamps the slot's channel view to its current document: lists cut to the mode's colour channels and
// the alpha channels; a component target beyond the colours or in a one-channel mode and an alpha target
// beyond the alpha channels fall back to the composite; when neither a colour nor an alpha channel would
// be shown, every colour is shown again; the mask target survives only on the active layer while that
// layer has a mask. Every commit, undo and redo ends with it.
void normalize_channel_targets(DocumentSlot& slot);

}  // namespace qv::engine
