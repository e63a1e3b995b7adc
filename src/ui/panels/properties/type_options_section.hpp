// The Properties panel's Type Options section of a text layer: the anti-aliasing method and the
// orientation, each a row whose change becomes the matching Type-menu command, run once the rows are
// drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::doc {
struct Layer;
}

namespace qv::ui {

struct AppState;

// The width of the rows' fields in a section `available` points wide: the rest after the row's 22-point
// cell, its gaps and the 58 points beside it, at least 60.
float type_options_field_width(float available);

// The anti-aliasing combo ("props-type-aa") over the seven methods, showing `method`; a pick of another
// makes `pending` that method's "type.antiAlias." id.
void type_antialias_row(std::string_view method, float width, std::optional<std::string>& pending);
// Horizontal or vertical ("props-type-orientation"); a pick of the other makes `pending`
// "type.orientation.horizontal" or ".vertical".
void type_orientation_row(bool vertical, float width, std::optional<std::string>& pending);
// Both rows, 8 points apart across, with the field width of `available`.
void type_options_rows(float available, std::string_view method, std::optional<std::string>& pending, bool vertical);

// The section for a text layer (nothing for any other): the rows, then the pending command with an
// empty parameter object.
void type_options_section(AppState& state, const doc::Layer& layer);

}  // namespace qv::ui
