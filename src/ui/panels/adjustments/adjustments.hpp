// The Adjustments panel, the second tab of the Properties group: one tile per adjustment kind; a click
// adds an adjustment layer of that kind to the active document and brings the Properties tab to the
// front, where the new layer's settings show.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace qv::ui {

struct AppState;
struct CommandRow;

// One tile: the kind the command names, the icon drawn on it, its label (in the current language),
// and the command a click asks for ("layer.newAdjustmentLayer." and the kind).
struct AdjustmentTile {
  std::string_view kind, icon, label, command;
};
inline constexpr size_t kAdjustmentTileCount = 16;

// The sixteen tiles in their order, labels translated now (the English text where the language has
// none): rebuilt every frame, so a change of language shows at once.
std::array<AdjustmentTile, kAdjustmentTileCount> adjustment_tiles();

// The tiles in rows across the available width, 30 points square with 2 points between them, in table
// order, stopping at the first entry without a kind. A tile whose command cannot run now (asked through
// `row_of`; every tile can while it is empty) is drawn unavailable with the row's reason; a click on
// another reports its command (at most one a frame). Each tile's place is noted under
// "qv-adjustment-tile.{kind}".
std::optional<std::string_view> adjustment_tile_grid(std::span<const AdjustmentTile> tiles,
                                                     const std::function<CommandRow(std::string_view id)>& row_of);

// The body of the Adjustments tab: the caption "Add an adjustment" over the grid, each tile judged as
// the menu bar judges its command (`command_row`: no document, a running job, ...). A clicked tile's
// command goes on the panels' pending list with an empty object, and the Properties group shows its
// first tab from the next frame on, whatever the command's outcome.
void adjustments_panel(AppState& state);

}  // namespace qv::ui
