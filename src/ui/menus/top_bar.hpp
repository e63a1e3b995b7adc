// The controls at the right end of the menu bar's row: the workspace box, the button that opens and
// closes the command palette and the theme button; and the palette's search row. They draw into the
// current window each frame and change the application state in place.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "prefs/preferences.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;
struct UiState;

// The built-in workspaces the box offers, each named by its English label.
std::span<const TextChoice> workspace_choices();
// The six built-in workspace names, in menu order; New Workspace refuses them.
std::span<const std::string_view> builtin_workspace_names();

// The title the bar shows between the menus and its controls: the active document's name, with "  •"
// while it has unsaved changes; "VESKA" without a document.
std::string title_bar_text(const AppState& state);

// Makes `name` the current workspace. The dock's layout is emptied first; then a saved workspace of the
// name (preferences' "workspaces") gives its panels, tabs and dock, and the shortcuts, menus and
// toolbar it was saved with replace the preferences' own (each only when it reads); without one the
// built-in arrangement of the name applies: every tab 0 and the panels the workspace shows.
void apply_workspace(AppState& state, std::string_view name);
// The box's entries: the built-in workspaces it offers, then the saved ones in name order.
std::span<const TextChoice> workspace_box_choices(const prefs::Preferences& prefs);

// The theme button's icon: "sun" for the three dark themes (indexes below 3), "moon" for the others.
std::string_view theme_button_icon(size_t theme);

// The room the controls take at the bar's right end, in points: 130 + 6 + 28 + 6 + 28.
inline constexpr float kTopBarControlsWidth = 198;

// The three controls laid out right to left from `right` (the first, the workspace box, rightmost),
// centred on the row from `top` `height` points high. Their places are kept in the state's widget
// rectangles as "qv-workspace", "qv-search" and "qv-theme".
void top_bar_controls(AppState& state, const ThemePalette& palette, float right, float top, float height);

// The palette's search row: a 22-point square with the search icon in `icon` colour, then the query
// field `width` - 40 points wide, which keeps the keyboard focus while it is drawn.
void palette_search_row(Rgba8 icon, std::string& query, float width);

}  // namespace qv::ui
