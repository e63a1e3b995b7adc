// Changes of a slot's channel view that leave the document alone (targeting, visibility) and the channel
// list that the Channels panel, the control port and every channel command answer with.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "engine/command_error.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

// The engine's view-state step (engine/commit.hpp), under the name the channel edits have used.
using engine::view_state_changed;

// Targets a channel of the active document and shows it: the composite shows every colour channel, a
// colour channel only itself (no alpha shown), an alpha channel only itself. Normalised, then a view
// step. Nothing without an active document.
void set_channel_target(engine::Engine& engine, engine::ChannelTarget target);

// The target of shortcut slot n (3..9): the colour channels of a multi-colour mode first, then the alpha
// channels; none when the slot names no channel.
std::optional<engine::ChannelTarget> channel_slot_target(const doc::Document& document, uint32_t n);

// The channel list of a slot: "alpha", "colors", "composite", "compositeVisible", "layerMaskView",
// "quickMask", "target".
nlohmann::json channel_list_json(const engine::DocumentSlot& slot);

// The list of the active slot, null without one.
nlohmann::json active_channel_list(const engine::Engine& engine);

}  // namespace qv::edit
