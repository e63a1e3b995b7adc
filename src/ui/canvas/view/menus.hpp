// The canvas's own pop-up menus, opened by a context click (a secondary-button click): the layer pick
// menu listing the layers under the pointer, and the path menu of the Pen and Path Selection tools.
// Their records live in the canvas state; the window draws them each frame while they are open.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/state/canvas_records.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::ui {

struct AppState;

// The layers under document point (x, y), topmost first, as "layer.pickAt" lists them; empty for a
// point that is not finite and when the command fails (no document, a job running).
std::vector<LayerPickEntry> layer_pick_list(engine::Engine& engine, double x, double y);
// Lists the layers under (x, y) and opens the menu at `anchor` (replacing one that was open); with no
// layer there the menu closes. True when a menu is open afterwards.
bool open_layer_pick_menu(AppState& state, std::array<float, 2> anchor, double x, double y);
// Closes the menu and makes `layer` the only selected layer; a failure's text is the status line's.
void pick_layer_from_menu(AppState& state, uint64_t layer);
// Where a pop-up of `size` opens for `anchor`: moved left and up just enough to end inside the screen,
// never past its top-left corner.
std::array<float, 2> popup_origin(std::array<float, 2> anchor, std::array<float, 2> size,
                                  std::array<float, 2> screen_min, std::array<float, 2> screen_max);
// The estimate used before the menu has a size of its own: 200 wide, 24 a row plus 12.
std::array<float, 2> layer_pick_menu_estimate(size_t entries);
// The pick list's width for its widest name: the name with a button's inner margin on both sides and 8
// points more, held within 140..360 (a width that is no number is the narrowest).
float layer_pick_list_width(float widest_name, float button_margin);
// The scroll area's height: the rows' 22 points each, no taller than max(available - 24, 48).
float layer_pick_list_height(size_t entries, float available);

// The path menu: its entries, what each needs, and the key a choice hands back.
struct PathMenuEntry {
  std::string_view label;
  std::string_view key;
  bool needs_layer;
  bool separator_before;
};
std::span<const PathMenuEntry> path_menu_entries();
// Opens the Pen and Path Selection tools' menu at the pointer.
void path_context_menu(AppState& state, std::array<float, 2> at);
// What a chosen entry runs: "select" asks for the selection options, "fill" fills with the foreground
// colour, "stroke" strokes with the brush, "mask" makes a vector mask, anything else deletes the path;
// each with "name" set to the path the Paths panel chose (the work path when it chose none, or chose a
// layer path that is gone).
std::pair<std::string_view, nlohmann::json> path_menu_command(const AppState& state, std::string_view key);
// The command id alone.
std::string_view path_menu_command_id(std::string_view key);
// An entry as the menu draws it: offered only when its command would run (registered, available as
// the menu bar judges it, with a path to act on and the layer it needs); greyed, the reason of the first
// of these it lacks, asked when the row shows it. Without the shell's `command_row` hook (a state built
// without the menus), the engine alone judges the command.
struct PathMenuRow {
  bool enabled = false;
  std::function<std::string()> why;  // empty while enabled
};
PathMenuRow path_menu_row(const AppState& state, const PathMenuEntry& e);
// The "name" the path commands take for the Paths panel's chosen path, as above.
std::string acting_path_name(const AppState& state);
// Whether the path commands have a path to act on: the acting path is in the active document's list, or
// the Pen tool has a path of two points or more in progress (committed as the work path first). When
// not, the rows and buttons that run them are greyed with `kNoPathReason`.
bool has_acting_path(const AppState& state);
inline constexpr std::string_view kNoPathReason = "Draw a path with the Pen tool or choose one in the list first";
inline constexpr std::string_view kNoLayerReason = "no active layer";

// The brush popup of the brush-like tools, opened at a secondary click: the brush's size and hardness.
// Opening it closes the two menus.
void open_brush_popup(AppState& state, std::array<float, 2> at);
inline constexpr std::array<float, 2> kBrushPopupEstimate{324, 480};

// The menus and the brush popup, once per frame while open: Escape, a choice or a press outside closes
// them; the brush popup closes on Enter too, and when the tool is no longer brush-like.
void draw_canvas_menus(AppState& state);

}  // namespace qv::ui
