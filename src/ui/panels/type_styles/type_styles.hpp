// The type panels' windows as far as this panel goes: the Type Styles window's title row with its two
// tabs, its footer's style buttons and the Style Options editor's close button; the Glyphs window's
// title row; the Check Spelling dialog's two columns; and the Type Styles window's body that its host
// window draws (`PanelBodies::type_styles`). The buttons run nothing: they fill the window's one
// `style_command_slot`, run after drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::engine {
struct Catalogue;
}

namespace qv::ui {

struct MenuState;

struct AppState;

// The window's pending style command: a later request of the frame replaces an earlier one.
using StyleCommandSlot = PendingCommand;

// "Character Styles" (tab 0) and "Paragraph Styles" (tab 1) side by side, then the close button at the
// row's right end. Choosing the other tab stores it and closes the Style Options editor; choosing the
// current one changes nothing. The close button sets `close` (nothing clears it).
void type_styles_title_row(size_t& tab, StyleOptionsTarget& target, bool& close);

// What the Type Styles window hands its footer's buttons.
struct StyleActionInputs {
  std::optional<uint32_t> selected;         // the chosen style of the current tab
  std::string_view prefix;                   // "type.characterStyle" or "type.paragraphStyle"
  nlohmann::json new_style = nlohmann::json::object();  // the current type settings
  bool from_selection = true;
  TextStyleKind kind = TextStyleKind::Character;
  // The frame's menu state: with it a button is live exactly when the menu bar would run its command,
  // and greyed says the menu row's reason; without it, while the catalogue has the command.
  const MenuState* menus = nullptr;
};
// The command prefix of a tab's styles.
std::string_view style_command_prefix(TextStyleKind kind);

// Right to left on `row`, 22 points each: "trash" (delete the chosen style, never style 0, and close
// the Style Options editor), "plus" (a new style from the settings with "fromSelection"), "copy"
// (duplicate the chosen style), "settings" (open the Style Options editor on it). With no style chosen
// only "plus" does anything. A button whose command cannot run now (as `in.menus` judges it) is greyed
// with the reason.
void style_action_buttons(const engine::Catalogue& catalogue, const StyleActionInputs& in, StyleCommandSlot& slot,
                          StyleOptionsTarget& target, RightToLeftRow& row);

// The Style Options editor's "x" (18 points) on `row`: a click closes the editor.
void style_options_close_button(StyleOptionsTarget& target, RightToLeftRow& row);

// "Glyphs" at 12 points in the window's title colour, then the close button at the row's right end.
void glyphs_title_row(Rgba8 title_colour, bool& close);

// The Check Spelling dialog's row: its content column, then its button column beside it, both aligned
// to the row's top, each a top-down column of left-aligned items.
void spelling_dialog_columns(const std::function<void()>& content_column, const std::function<void()>& button_column);

// The Type Styles window's body: the title row, a separator, the current tab's styles (a click chooses
// one; the paragraph list starts with "Basic Paragraph", id 0), the Style Options editor while one is
// open, and the footer's buttons; the pending style command then runs, a failure's text going to the
// status line as an error. `close` is set when the title row's close button is pressed.
void type_styles_body(AppState& state, bool& close);

}  // namespace qv::ui
