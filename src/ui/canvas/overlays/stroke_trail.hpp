// The soft trail that strokes without a live preview (the retouching tools, the background eraser,
// quick selection) leave while they are dragged: a coverage mask of at most 1024 pixels on its longer
// side, widened segment by segment, shown through one texture patched where it changed. Also the step
// that moves a whole stroke in progress while Space is held.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/state/canvas_records.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/canvas/gestures/tools.hpp"

namespace qv::ui {

StrokeTrail new_stroke_trail(uint32_t doc_width, uint32_t doc_height);
// Adds the segments of the points not drawn yet, `diameter` document pixels wide, soft at the rim;
// points that are no finite numbers are skipped, and far ones only touch the mask where it is.
void rasterize_stroke_trail(StrokeTrail& trail, std::span<const StrokePoint> points, float diameter);
// The rectangle of the mask (x0, y0, x1, y1) in `colour` scaled by the coverage, premultiplied.
std::vector<uint8_t> stroke_trail_image(const StrokeTrail& trail, std::array<uint64_t, 4> rect, std::array<uint8_t, 4> colour);
// The texture brought up to date: made whole the first time, then patched in the changed rectangle.
void refresh_stroke_trail_texture(StrokeTrail& trail, CanvasTextureStore& store, std::array<uint8_t, 4> colour);

// Moves the start and every point so the last point (the start without points) lands on `p`; nothing
// for an offset that is no finite number.
void reposition_stroke(StrokeRecord& record, std::array<double, 2> p);

}  // namespace qv::ui
