// The Channels tab of the Layers group as far as this panel goes: one row per channel (the composite,
// the colour channels, the alpha and spot channels, the quick mask, the active layer's mask), each
// with its context menu, an alpha channel's rename field in place, and the footer's delete and new
// buttons. What the rows and buttons queue runs once the tab is drawn.
#pragma once

#include <string>
#include <vector>

#include "doc/document.hpp"
#include "ui/canvas/channel_rows.hpp"
#include "ui/panels/channels/channel_menu.hpp"

namespace qv::ui {

struct AppState;

// The rows of a document in panel order, with their names: the mode's composite, its colour channels
// (none of their own for a single-channel mode), the document's alpha and spot channels, "Quick Mask"
// when the document holds one, and "{layer} Mask" when the active layer has a mask.
struct ChannelListRow {
  ChannelRow row;
  std::string name;
};
std::vector<ChannelListRow> channel_list_rows(const doc::Document& document, std::optional<doc::LayerId> active_layer);

// Works through a frame's queue in order: "ui.renameChannel" with an alpha channel's index opens that
// row's rename field (an index the document lacks is refused in the status line), every other entry
// runs as a command; a failure's text goes to the status line as an error ("cancelled" says nothing).
void run_channel_queue(AppState& state, ChannelCommandQueue queue);

void channels_panel(AppState& state);

}  // namespace qv::ui
