// The Type Styles window's Style Options section: the style's name, which renames it when the field is
// left, and one grid row per attribute (a checkbox whether the style sets it, its label, its editor).
// Switching a row on copies the value the text shows into the style; switching it off removes it; an
// edit sends the one changed attribute. The rows leave their change pending, run after the grid.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ui/state/panel_records.hpp"

namespace qv::ui {

struct AppState;

// What a frame of the attribute grid asks: one attribute change (an object of one key), and the model
// keys to remove from the style.
struct StyleAttributeEdits {
  std::optional<nlohmann::json> attrs;
  std::vector<std::string> clear;
};

// The grid's rows for a style record of the kind's list reply: ten character rows ("Font" … 
// "Strikethrough"), and for a paragraph style seven paragraph rows after them ("Align" … "Hyphenate").
// A row is on when the style's own attributes ("attrs", or "characterAttrs" and "paragraphAttrs") hold
// its key; off, it shows the resolved value and its editor is greyed. Rows are noted as
// "qv-style-attr.{model key}" (the checkbox) and "qv-style-attr-value.{model key}" (the editor).
void style_attributes_grid(const nlohmann::json& record, TextStyleKind kind, uint32_t id, StyleAttributeEdits& edits);

// The set-attributes commands the grid's edits become for the kind's `prefix`: {"id", "attrs"} for the
// change, {"id", "clear"} for the removals, a removed family taking its face name, PostScript name,
// weight and slant with it.
std::vector<std::pair<std::string, nlohmann::json>> style_edit_commands(std::string_view prefix, uint32_t id,
                                                                         const StyleAttributeEdits& edits);

// The section under the style list: title with its close button, the name row and the grid, then the
// edits' commands; a failure's text goes to the status line as an error. The name field of style 0
// (the basic paragraph style) is greyed; a name left empty or unchanged sends nothing.
void style_options_section(AppState& state, TextStyleKind kind, const nlohmann::json& record);

}  // namespace qv::ui
