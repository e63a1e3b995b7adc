// The View, Window and Type rows that change only the interface: what the canvas shows and snaps to,
// the screen mode, the pixel aspect ratio, type preview options, dock panels shown on a tab, the zoom
// of the active view and the arrangement of document windows. Also their check marks and whether they
// can run now. Every handler answers a JSON value, an error text, or declines the id so the router
// tries the next one.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "doc/text_content.hpp"
#include "engine/catalogue.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/menu_state.hpp"

namespace qv::ui {

// A handler's answer: a value, an error text for the status line, or declined.
struct Declined {};
struct MenuItemOutcome {
  std::variant<nlohmann::json, std::string, Declined> value;

  static MenuItemOutcome ok(nlohmann::json v) { return {std::move(v)}; }
  static MenuItemOutcome error(std::string e) { return {std::move(e)}; }
  static MenuItemOutcome declined() { return {Declined{}}; }
  bool is_declined() const { return std::holds_alternative<Declined>(value); }
  bool is_error() const { return std::holds_alternative<std::string>(value); }
  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&value); }
  const std::string* error_text() const { return std::get_if<std::string>(&value); }
};

// The 89 ids `run_view_item` carries out itself.
bool is_view_item(std::string_view id);
// The 24 ids that need work in the interface before (or instead of) their engine command.
bool is_menu_item_in_ui(std::string_view id);

// The dock group and tab a panel row shows: Color and Swatches swap tabs between the "pro" themes and
// the others. Nothing for any other id.
std::optional<std::pair<DockGroup, uint64_t>> dock_group_for_item(std::string_view theme, std::string_view id);
// The theme value of the theme index the interface keeps.
std::string_view ui_theme_name(size_t theme);

std::optional<bool> show_item_flag(const Show& show, std::string_view name);
std::optional<bool> snap_item_flag(const SnapItems& snap, std::string_view name);

// "view.pixelAspectRatio.custom" with parameters: {"delete": name} drops every saved ratio of that name
// ({"deleted"}, the view back to square pixels when it was the current one), {"select": name} makes a
// saved one current, {"name", "ratio"} saves one (replacing the ratio of a saved name in its place) and
// makes it current: {"pixelAspectRatio", "name"}. The current choice is written "custom:{ratio}:{name}".
base::expected<nlohmann::json, std::string> custom_pixel_aspect_ratio_command(AppState& state,
                                                                              const nlohmann::json& params);

// Zooms the active view so the selected layers' pixels (or the whole document) fill the canvas.
base::expected<nlohmann::json, std::string> fit_layers_on_screen(AppState& state);

// What a viewport command asks of the window: full screen on or off.
MenuItemOutcome run_view_item(AppState& state, std::string_view id, const nlohmann::json& params);

// The check mark of a View, Window or Type row (None: not this code's row or no mark).
CheckState view_item_check_state(const AppState& state, std::string_view id);
// Whether such a row can run now, and why not; nothing when the id is neither a view item nor a UI menu
// item. A UI menu item's refusal is the engine's, so it carries no reason of its own.
std::optional<RowAnswer> view_item_answer(const AppState& state, std::string_view id);
std::optional<bool> view_item_enabled(const AppState& state, std::string_view id);

// A text layer's anti-aliasing method as the Type rows name it ("none" … "smooth", "windows",
// "windowsLcd").
std::string_view text_antialias_name(doc::TextAntialias method);
// For each of `names` in order whose command "type.antiAlias.{name}" the catalogue registers (ids
// compare exactly): the name and that command's menu label. Names without a command are left out, so
// a build without some methods never offers them.
std::vector<std::pair<std::string, std::string>> anti_alias_choices(const engine::Catalogue& catalogue,
                                                                    std::span<const std::string_view> names);
// The same entries into `out` (kept storage), borrowed: each name from `names`, each label from the
// catalogue's command, so both must outlive them. The panel asks for them on every frame.
void anti_alias_choices_into(std::vector<std::pair<std::string_view, std::string_view>>& out,
                             const engine::Catalogue& catalogue, std::span<const std::string_view> names);

// Window > Arrange, by the name after "window.arrange.".
base::expected<nlohmann::json, std::string> run_arrange_item(AppState& state, std::string_view name);

// `count` equal cells of `r` in reading order (at most columns × rows).
std::vector<CanvasRect> grid_cells(const CanvasRect& r, uint32_t columns, uint32_t rows, size_t count);
// The screen rectangles of a split arrangement over `canvas` for `documents` open documents; nothing
// when the documents show as tabs.
std::optional<std::vector<CanvasRect>> arrangement_rects(std::string_view arrangement, const CanvasRect& canvas,
                                                   size_t documents);

}  // namespace qv::ui
