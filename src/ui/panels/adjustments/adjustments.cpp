/*
 * Shows a wrapping grid of icon tiles, one per kind of adjustment layer, and queues the command of
 * the tile clicked. A constant table supplies each tile's icon, label, command and salt; the
 * labels are translated as the tiles are built for a frame. The grid asks a callback whether each
 * command can run and returns at most one clicked command. The panel then adds it to
 * pending_commands and does not run it itself.
 */
#include "ui/panels/adjustments/adjustments.hpp"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kTile = 30, kTileGap = 2;

struct TileRow {
  std::string_view kind, icon, label, command, salt;
};
// Adjacent string literals are joined at compile time, so the kind must be a literal: "levels"
// gives the command "layer.newAdjustmentLayer.levels" and the salt "qv-adjustment-tile.levels".
#define QV_TILE(kind, icon, label) {kind, icon, label, "layer.newAdjustmentLayer." kind, "qv-adjustment-tile." kind}
// The order here is the order on screen. More rows than kAdjustmentTileCount do not compile; fewer
// leave rows with an empty kind, at which the grid stops.
constexpr std::array<TileRow, kAdjustmentTileCount> kTiles = {{
    QV_TILE("brightnessContrast", "sun", "Brightness/Contrast"),
    QV_TILE("levels", "gauge", "Levels"),
    QV_TILE("curves", "pen-tool", "Curves"),
    QV_TILE("exposure", "scan", "Exposure"),
    QV_TILE("vibrance", "sparkles", "Vibrance"),
    QV_TILE("hueSaturation", "droplet", "Hue/Saturation"),
    QV_TILE("colorBalance", "blend", "Color Balance"),
    QV_TILE("blackWhite", "contrast", "Black & White"),
    QV_TILE("photoFilter", "circle-dot", "Photo Filter"),
    QV_TILE("channelMixer", "sliders-horizontal", "Channel Mixer"),
    QV_TILE("invert", "squares-subtract", "Invert"),
    QV_TILE("posterize", "layers", "Posterize"),
    QV_TILE("threshold", "square", "Threshold"),
    QV_TILE("gradientMap", "palette", "Gradient Map"),
    QV_TILE("selectiveColor", "swatch-book", "Selective Color"),
    QV_TILE("colorLookup", "grid-3x3", "Color Lookup"),
}};
#undef QV_TILE

// The salt a tile's place is noted under; made once, so a steady panel makes no strings.
std::string_view tile_salt(std::string_view kind) {
  for (const TileRow& t : kTiles)
    if (t.kind == kind) return t.salt;
  // An unknown kind gets an empty salt, and the grid then notes no place for that tile.
  return {};
}

}  // namespace

std::array<AdjustmentTile, kAdjustmentTileCount> adjustment_tiles() {
  std::array<AdjustmentTile, kAdjustmentTileCount> out;
  for (size_t i = 0; i < kTiles.size(); ++i)
    out[i] = {kTiles[i].kind, kTiles[i].icon, i18n::tr(kTiles[i].label), kTiles[i].command};
  return out;
}

std::optional<std::string_view> adjustment_tile_grid(std::span<const AdjustmentTile> tiles,
                                                     const std::function<CommandRow(std::string_view id)>& row_of) {
  std::optional<std::string_view> clicked;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kTileGap, kTileGap));
  const float left = ImGui::GetCursorScreenPos().x;
  // At least one tile's width is allowed, so a very narrow panel gets a single column.
  const float right = left + std::max(ImGui::GetContentRegionAvail().x, kTile);
  const size_t count = std::min(tiles.size(), kAdjustmentTileCount);
  for (size_t i = 0; i < count; ++i) {
    const AdjustmentTile& t = tiles[i];
    if (t.kind.empty()) break;
    // The next tile goes on the same row while it fits.
    if (i > 0) {
      ImGui::SameLine(0, kTileGap);
      // SameLine has already moved the cursor, and NewLine takes that back. In a width of 158, the
      // fifth tile ends at 4 * 32 + 30 = 158 and stays; the sixth would end at 190 and wraps. The
      // half point absorbs rounding.
      if (ImGui::GetCursorScreenPos().x + kTile > right + 0.5f) ImGui::NewLine();
    }
    ImGui::PushID(static_cast<int>(i));
    // Without a callback the tiles count as enabled.
    const CommandRow row = row_of ? row_of(t.command) : CommandRow{true, {}};
    // The label is translated already.
    const Response r = command_icon_button(row, t.icon, kTile, [&t] { return std::string(t.label); }, true);
    ImGui::PopID();
    if (const std::string_view salt = tile_salt(t.kind); !salt.empty()) note_widget_rect(salt, r.rect);
    // A click on a disabled tile is dropped, and the first accepted click is kept.
    if (row.enabled && r.clicked && !clicked) clicked = t.command;
  }
  ImGui::PopStyleVar();
  return clicked;
}

void adjustments_panel(AppState& state) {
  const ThemePalette& p = theme_palette();
  const std::string_view caption = i18n::tr("Add an adjustment");
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
  ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 4));
  const std::array<AdjustmentTile, kAdjustmentTileCount> tiles = adjustment_tiles();
  std::optional<std::string_view> command;
  // The tiles fill what the caption leaves and scroll there with their bar in view; a group too short
  // for a row of them scrolls the row into view by its own bar.
  const ImVec2 room = ImGui::GetContentRegionAvail();
  if (ImGui::BeginChild("adjustment-tiles", ImVec2(room.x, std::max(room.y, kTile + 2 * kTileGap)), false))
    command = adjustment_tile_grid(tiles, [menus = menu_state_of(state)](std::string_view id) {
      // The menu state is captured once when the callback is made, so the tiles of a frame are
      // judged by the same state without building it again for each.
      return command_row(menus, id);
    });
  ImGui::EndChild();
  if (!command) return;
  // The command goes out with an empty parameter object, as its id already names the kind of
  // adjustment.
  state.pending_commands.emplace_back(std::string(*command), nlohmann::json::object());
  state.ui.dock_tabs.properties = 0;
}

}  // namespace qv::ui
