// The Custom Shape tool's shape chooser in the options bar: a small box showing the current shape that
// opens a popup grid of every shape in the library, by group; picking a cell makes that shape the one
// the tool draws. The shapes' silhouettes are shared with the Shapes panel's cells.
#pragma once

#include <string_view>

#include "gpu/gl/texture.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::presets {
struct CustomShape;
}
namespace qv::vector {
struct Path;
}

namespace qv::ui {

struct AppState;

// A path's silhouette, 64 × 64: white with the path's coverage as (straight) alpha, fitted with a 4-pixel
// margin and centred; transparent for a path without area.
PreviewImage shape_silhouette_image(const vector::Path& path);
// A shape's silhouette texture, white with the shape's coverage as (straight) alpha, fitted into 64 × 64 with a 4-pixel
// margin, kept in the widget memory under the shape's name and path; none for a shape without area.
gpu::gl::TextureHandle shape_preset_texture(WidgetMemory& memory, const presets::CustomShape& shape);

// The cell colour of a shape in the popup: the accent wash for the current shape, the hover fill while
// hovered, else the control fill.
Rgba8 shape_picker_cell_fill(bool current, bool hovered);

// "Shape:", then a 36 × 22 box ("qv-shape-picker") showing the current shape's silhouette (nothing for
// a name no shape has) and a chevron, its name as the tooltip. A click opens a popup, 232 points wide and
// at most 320 tall, of every group's name and its shapes in 32-point cells ("qv-shape-cell.{name}"); a
// click on a cell makes that shape current and closes the popup, as do Escape and a click outside it.
void shape_preset_picker(AppState& state);

}  // namespace qv::ui
