// What the preset lists paint into their cells: a shape's silhouette in the text colour, a style's
// preview over its rounded background, a pattern's swatch (`ui/tools/pattern_swatch.hpp`, which the shape paint popup
// draws too) and a gradient across the cell in the current colours; and the two-letter caption the
// Clone Source panel puts before each of its fields.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "doc/document.hpp"
#include "doc/gradient_preset.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "gpu/gl/texture.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/tools/pattern_swatch.hpp"
#include "ui/tools/shape_picker.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::presets {
struct CustomShape;
}
namespace qv::engine {
struct Engine;
}
namespace qv::vector {
struct Path;
}

namespace qv::ui {

// The preset's gradient across the cell, its foreground and background stops in the given colours.
void preset_gradient_cell(const doc::GradientPreset& preset, const std::array<float, 4>& foreground,
                          const std::array<float, 4>& background, RectF cell);
// The style's preview (a texture of the panel's) over the cell filled with `background`, corners
// rounded by 2 points.
void preset_style_cell(uint32_t preview_texture, Rgba8 background, RectF cell);
// The swatch of style preset `index` of group `group` of the engine's library, 64 × 64 and
// premultiplied, kept per cell until the library changes or the active document's patterns do; none
// for a cell the library does not have.
gpu::gl::TextureHandle style_preset_texture(WidgetMemory& memory, const engine::Engine& engine, size_t group,
                                            size_t index);

// The silhouette in the cell inset by 2 points, tinted.
void preset_shape_cell(WidgetMemory& memory, const presets::CustomShape& shape, Rgba8 tint, RectF cell);

// Paints the stops from the rectangle's left edge to its right (the first extended to 0, the last to
// 1); any stop under 0.999 opacity shows a checkerboard behind, its cells a quarter of the height
// within 3…8 points.
void paint_gradient_strip(ImDrawList* dl, RectF rect, std::span<const edit::RenderStop> stops);

// "X:", "W:", "Y:", "H:" or "A:" at 11.5 points in `colour`, in a slot 18 points wide.
void clone_field_caption(std::string_view caption, Rgba8 colour);

}  // namespace qv::ui
