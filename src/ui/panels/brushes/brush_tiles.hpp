// The preset tiles of the brush panels: the Brushes tab's grid, the compact picker's small tiles and
// the tip grids of the Brush Settings pages. One tile is a square thumbnail of the preset's tip above
// its size; the three places differ in tile size, thumbnail size and background, which the look
// records below hold. The geometry is plain functions so it is tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "paint/brush_preset.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/brush.hpp"

namespace qv::ui {

// The side of a preset's thumbnail: `base` × clamp(size / 40, 0.3, 1.0); a size that is no number
// takes the floor.
float brush_thumb_side(float base, float size);

// Where a tile puts its pieces, relative to its rectangle.
struct BrushTileLook {
  float width = 52, height = 58;
  float thumb_base = 38;      // the thumbnail's side at full size
  float thumb_centre = 23;    // its centre below the tile's top
  float label_above = 7;      // the size label's centre above the tile's bottom
  uint32_t thumb_px = 36;     // the tip is rendered this many pixels wide
  bool plain_fill = false;    // a tile neither chosen nor hovered still gets the button fill
};
inline constexpr BrushTileLook kBrushesGridTile{};
inline constexpr BrushTileLook kCompactPickerTile{44, 50, 32, 20, 7, 36, true};
inline constexpr BrushTileLook kTipGridTile{44, 50, 34, 20, 6, 34, false};

// The thumbnail's square and the label's centre for a tile at `tile`.
RectF brush_thumb_rect(const BrushTileLook& look, RectF tile, float size);
std::array<float, 2> brush_label_centre(const BrushTileLook& look, RectF tile);

bool command_registered(const AppState& state, std::string_view id);

// One tile as the next item of the current window, sensing clicks (and drags when `drags`): its
// background (chosen, hovered, or the look's plain fill), the tip from the preview cache under
// `texture_key` and the size label. Only a tile that the scroll area shows is painted.
Response brush_tile(AppState& state, const BrushTileLook& look, std::string_view id, std::string_view texture_key,
                    const paint::BrushSettings& preset, bool chosen, bool drags);

// Places the next tile of a wrapping row: beside the last item when `width` more points fit in the
// row, else at the start of the next line.
void wrap_next_tile(float width, float spacing, bool first);

}  // namespace qv::ui
