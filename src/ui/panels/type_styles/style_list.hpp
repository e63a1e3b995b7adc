// The rows of the Character Styles and Paragraph Styles lists: one clickable row per style, the style the
// targeted text uses marked (with "+" when the text overrides it), a click applying the style (Alt-click
// clearing the overrides too), a double-click opening Style Options. The rows run nothing: they record
// at most one command, which their frame runs once the list is drawn.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

struct StyleListColors {
  Rgba8 text_primary, text_secondary, item_fill, list_selected_fill;
};
StyleListColors style_list_colors(const ThemePalette& palette);

struct StyleListInputs {
  const nlohmann::json* styles = nullptr;  // the list's "styles": objects with "id" and "name"
  float row_height = 22;
  bool has_target = false;                 // text is targeted ("current" of the list is not null)
  std::optional<uint64_t> current;         // the style the targeted text uses
  std::optional<uint64_t> highlight;       // the open editor's style, else the current one
  bool has_override = false;               // the targeted text overrides its style
  bool is_paragraph = false;
  const nlohmann::json* base_params = nullptr;  // {"layer", "range", "coalesce"} while text is edited
  std::string_view prefix;                 // "type.characterStyle" or "type.paragraphStyle"
  bool apply_registered = true;            // prefix + ".apply" is in the catalogue
  StyleListColors colors;
};
struct StyleListOutputs {
  StyleOptionsTarget& style_options;
  std::string& status_message;
  bool& status_error;
  PendingCommand& pending;
  std::optional<uint64_t> clicked;  // the row clicked this frame, for the frame's own buttons
};

// A style's id ("id" when it is a non-negative integer, else 0) and name ("name" when a string, else
// empty); anything that is not an object reads as id 0 without a name.
uint64_t style_row_id(const nlohmann::json& style);
std::string_view style_row_name(const nlohmann::json& style);

// The apply command's parameters for a click, or none: nothing without a target; in the character
// list a range of two equal ends (a bare caret) is refused with the notice "Select text to apply a
// character style" (translated) put in `notice`; otherwise the base parameters with "id" and
// "clearOverrides".
std::optional<nlohmann::json> style_apply_params(const nlohmann::json& base, uint64_t id, bool clear_overrides,
                                                 bool has_target, bool is_paragraph, std::string& notice);

// Draws the rows (reported as "qv-type-styles-row.{i}"): the current row of a targeted text filled with
// `list_selected_fill` (its name followed by "+" under an override), else the highlighted one with
// `item_fill`, else a hovered one at half strength; id 0 in the secondary colour. A double-click
// (except on the character list's id 0) opens Style Options on the row; a click records the apply
// command (only once it is registered; the tooltip says what it needs otherwise) and retargets an open
// editor of this list's kind. Ids beyond 32 bits name no style the editor can hold and leave it alone.
void style_list_rows(const StyleListInputs& in, StyleListOutputs& out);

// The Styles panel's base parameters from the type tool's edit: {"layer", "range": [smaller, larger] of
// anchor and caret, "coalesce"}; the empty object when no text is being edited.
nlohmann::json style_base_params(const AppState& state);

}  // namespace qv::ui
