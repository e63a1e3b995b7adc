// The Channels tab of the Layers group: one row per channel (the composite, the colour channels, the
// active layer's mask, the alpha and spot channels, the quick mask), each with its eye, thumbnail,
// name, shortcut hint and context menu, an alpha channel's rename field in place, and the footer's
// delete and new buttons. The rows only queue commands; the panel runs them once the tab is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/render/channel_rows.hpp"
#include "ui/panels/channels/channel_menu.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The rows of a document in panel order, with their names: unless the mode is Multichannel the mode's
// composite and, for two or more colour channels, each of them; "{layer} Mask" when the active layer
// has a mask; the document's alpha and spot channels; "Quick Mask" when the document holds one.
struct ChannelListRow {
  ChannelRow row;
  std::string name;
};
std::vector<ChannelListRow> channel_list_rows(const doc::Document& document, std::optional<doc::LayerId> active_layer);

// How the active layer's mask is viewed: not at all, alone in grey, or as an overlay.
enum class MaskView : uint8_t { None, Alone, Overlay };
MaskView channel_mask_view(const engine::DocumentSlot& slot);

// The colour channel count the list numbers rows with: 1 for Bitmap and Duotone, 3 for Indexed and
// Multichannel, else the mode's own; and m′, which is m from 2 channels on and 0 below.
uint32_t channel_list_colours(raster::ColorMode mode);
uint32_t channel_list_colour_rows(raster::ColorMode mode);

// The digit of a row's "Cmd+{digit}" hint: 2 for the composite, 3 on for the colour channels, then the
// alpha and spot channels after the m′ colour rows while the digit stays below 10; none for the layer
// mask and the quick mask.
std::optional<uint32_t> channel_shortcut_digit(const ChannelRow& row, uint32_t colour_rows);

// The palette roles of the rows.
struct ChannelListColors {
  Rgba8 item_fill, text_primary, text_faint, icon_color, separator_color, outline, list_selected_fill;
  float row_radius = 6;
  bool flat_lists = false;
};
ChannelListColors channel_list_colors(const ThemePalette& palette, bool flat_lists);

// What a row's thumbnail showed this frame, by row name.
struct ChannelThumbnailRecord {
  std::string name;
  RectF rect;
};

// The active layer as the list reads it.
struct ChannelListLayer {
  doc::LayerId id = 0;
  std::string name;
  bool has_mask = false;
};

// Everything the list draws from, prepared by the panel each frame.
struct ChannelListInputs {
  std::span<const ChannelListRow> rows;
  raster::ColorMode mode = raster::ColorMode::Rgb;
  uint32_t colours = 3, colour_rows = 3;  // m and m′
  engine::ChannelViewState view;
  MaskView mask_view = MaskView::None;
  bool quick_mask_on = false;
  bool mask_targeted = false;  // the layer-mask row is the paint target
  std::shared_ptr<const doc::Document> document;
  std::optional<ChannelListLayer> layer;
  ChannelListColors colors;
  uint32_t mask_thumbnail = 0;              // texture id, 0 for none
  std::vector<uint32_t> channel_thumbnails;  // by channel number, 0 for none
  const engine::Catalogue* catalogue = nullptr;
  // The menus' state, which a row's menu asks its entries' availability of; made only when a menu is
  // drawn. Without it every registered command's entry is enabled.
  std::function<const MenuState&()> menus;
  LayerMaskState mask;  // for the layer mask's menu
  WidgetMemory* memory = nullptr;  // the rename buffer lives here
  bool enter_pressed = false, escape_pressed = false;  // this frame's key events (Tab counts as Enter)
};

// What the list hands back: the commands in the order asked, the thumbnails drawn, and the new value of
// the mask-target flag (2: unchanged; 0 or 1: the new value).
struct ChannelListOutput {
  ChannelCommandQueue commands;
  std::vector<ChannelThumbnailRecord> thumbnails;
  uint8_t mask_target = 2;
  std::optional<std::string> refusal;  // why a finished rename sent nothing (a blank name), for the status line
};

// The id of an alpha channel row's rename buffer in the widget memory: from "chan-rename", the
// document id and the row's channel reference, so a rename begun in one document never lands in
// another that shares its channel numbers.
uint64_t channel_rename_id(uint64_t document, const ChannelRow& row);
// Opens the rename field of alpha channel `index` of `document` with its current name.
void begin_channel_rename(WidgetMemory& memory, const doc::Document& document, size_t index);

// The "channel.rename" a finished rename sends, if any: the typed text trimmed of white space, when
// that is not empty and differs from the channel's current name.
PendingCommand channel_rename_command(size_t index, std::string_view typed, std::string_view current);

// The scrolling list's content: every row of `in`, each appending what its clicks ask to `out`.
void channels_list(const ChannelListInputs& in, ChannelListOutput& out);

// Works through a frame's queue in order: "ui.renameChannel" with an alpha channel's index (bare or as
// {"channel": n}) opens that row's rename field, any other parameter does nothing; every other entry
// goes on the panels' pending list (`AppState::pending_commands`), which the dock runs after drawing.
void run_channel_queue(AppState& state, ChannelCommandQueue queue);

// The tab's body over the active document ("No document" without one).
void channels_panel(AppState& state);

// The rows the last frame drew, for the control port: each with its name, "channel" reference, whether
// it is the current target ("selected") and its eye is on ("visible"), and its row and eye places.
// Empty when the tab was not drawn.
nlohmann::json channel_rows_json(const AppState& state);

}  // namespace qv::ui
