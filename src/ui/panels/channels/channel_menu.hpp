// The Channels panel's row menu and its footer's delete and new buttons. They run nothing while drawn:
// each appends (command id, parameters) to the panel's `ChannelCommandQueue`, which the panel works
// through after drawing ("ui.renameChannel" opens the row's rename field, the rest are commands). An
// entry whose command the catalogue lacks is shown greyed with the command it needs; given the menus'
// state, one whose command cannot run now is greyed as the menus grey it, with why.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/render/channel_rows.hpp"
#include "ui/state/menu_state.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::engine {
struct Catalogue;
}

namespace qv::ui {

// The panel's queue for one frame, in the order its controls asked.
using ChannelCommandQueue = PendingCommands;

// The id that starts the in-place rename of an alpha channel's row; its parameter is the bare index.
inline constexpr std::string_view kRenameChannel = "ui.renameChannel";

// The active layer's mask as the menu reads it.
struct LayerMaskState {
  bool has_layer = false, has_mask = false, enabled = true;
};
LayerMaskState layer_mask_state(const doc::Document& document, std::optional<doc::LayerId> active_layer);

// What the menu's entries ask of their commands: the catalogue, and the menus' state of the frame when
// there is one, so that an entry is enabled exactly when the menus enable its command (`command_enabled`);
// without it every registered command's entry is enabled. A catalogue alone converts, for the callers that
// have no menu state.
struct ChannelMenuRows {
  ChannelMenuRows(const engine::Catalogue& catalogue) : catalogue(&catalogue) {}  // NOLINT(google-explicit-constructor)
  ChannelMenuRows(const engine::Catalogue& catalogue, const MenuState& menus) : catalogue(&catalogue), menus(&menus) {}
  const engine::Catalogue* catalogue;
  const MenuState* menus = nullptr;
};

// One entry of an open menu: the label translated (the English text when the catalogue has none); a
// primary click appends (id, params) and closes the menu. An id the catalogue lacks draws greyed with
// "needs `{id}`"; a command the menus cannot run now draws greyed, its tooltip saying why
// (`unavailable_reason`). The panel's own "ui." ids are always enabled. `salt` keeps apart entries of
// one label and id.
void menu_command_item(const ChannelMenuRows& rows, ChannelCommandQueue& queue, std::string_view label,
                       std::string_view id, nlohmann::json params, std::string_view salt = {});
// "Color Indicates Masked Areas" and "Color Indicates Selected Areas", the current one with "✓ " before
// it, each queuing "channel.options" {"channel": channel, "indicates": "masked" or "selected"}.
void channel_indicates_items(const ChannelMenuRows& rows, ChannelCommandQueue& queue,
                             const nlohmann::json& channel, doc::ChannelIndicates current);
// The bodies of the two overlay submenus: "Red" "#ff0000", "Green" "#00c000", "Blue" "#0050ff", "Cyan"
// "#00d0e0", "Magenta" "#e000c0", "Yellow" "#f0d000" as {"channel": channel, "color": hex}; "25%",
// "50%", "75%", "100%" as {"channel": channel, "opacity": the integer}. The reference is copied as it is.
void channel_overlay_color_menu(const ChannelMenuRows& rows, ChannelCommandQueue& queue, const nlohmann::json& channel);
void channel_overlay_opacity_menu(const ChannelMenuRows& rows, ChannelCommandQueue& queue,
                                  const nlohmann::json& channel);
// The submenus "Overlay Color" and "Overlay Opacity" of a channel's overlay, each entry queuing
// "channel.options" with the channel and its "color" or "opacity".
void channel_overlay_menus(const ChannelMenuRows& rows, ChannelCommandQueue& queue, nlohmann::json channel);

// The context menu of a row, at least 210 points wide, drawn into the open popup: the entries that fit
// the row's kind (an alpha or spot channel past the document's list gets only the common part), then
// New Channel…, New Spot Channel…, Split Channels and Merge Channels….
void channel_context_menu(const ChannelMenuRows& rows, ChannelCommandQueue& queue, const ChannelRow& row,
                          const doc::Document& document, const LayerMaskState& mask);

// The "channel" parameter of a target: "composite", {"color": n} for colour channel n, n for extra
// (alpha or spot) channel n.
nlohmann::json channel_target_param(const engine::ChannelTarget& target);
// The footer's left end, left to right at the cursor with 2 points between: "circle-dashed" (Load
// channel as selection: "select.loadSelection" {"channel": the target's parameter}) and "square-dashed"
// (Save selection as channel: "select.saveSelection" {}), 26 points each, queued in the frame of the
// click. Each button is enabled as the menu entry of its command would be (`menu_command_item`), and
// greyed otherwise with the entry's reason on hover.
void channel_selection_buttons(const ChannelMenuRows& rows, const engine::ChannelTarget& target,
                               ChannelCommandQueue& queue);
// The footer's right end, placed right to left on `row`: "trash" (delete the current channel:
// "channel.delete" {}) and left of it "plus" ("channel.new" {}), 26 points each, enabled as above.
void channel_footer_buttons(const ChannelMenuRows& rows, ChannelCommandQueue& queue, RightToLeftRow& row);

}  // namespace qv::ui
