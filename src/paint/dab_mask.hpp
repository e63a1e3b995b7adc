// The prepared brush of a stroke and the coverage mask of one dab: the round tip's hardness fall-off
// and anti-aliased edge (or its aliased form), roundness, angle, flips, tilt projection, noise, wet
// edges and flow, over a rectangle of document pixels.
#pragma once

#include <vector>

#include "geom/geom.hpp"
#include "paint/brush_settings.hpp"
#include "paint/stroke_engine.hpp"

namespace qv::paint {

// What a stroke reads about its brush, made once per stroke. Tips are computed from the settings;
// sampled tip bitmaps and texture patterns are not prepared yet, so every tip paints as the round tip.
struct PreparedBrush {
  BrushSettings settings;
};

PreparedBrush prepare_brush_tip(const BrushSettings& settings);

// The rectangle every user of a dab bounds it by: r = ceil(radius) (saturating), centre floor(x),
// floor(y), and {cx - r - 1, cy - r - 1, cx + r + 2, cy + r + 2}.
geom::Rect dab_rect(const Dab& dab);

// Which tip a dab is stamped with: the main one, or the dual brush's (its own hardness and none of the
// main tip's aliasing, projection, noise or wet edges).
enum class DabTip : uint8_t { Main, Dual };

// Fills `out` (resized to the rectangle's area, capacity kept) with the dab's coverage times its flow;
// pixels the dab does not reach are 0.
void render_dab_mask(const PreparedBrush& brush, const Dab& dab, const geom::Rect& rect,
                     std::vector<float>& out, DabTip tip = DabTip::Main);

}  // namespace qv::paint
