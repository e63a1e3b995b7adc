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

}  // namespace qv::engine
