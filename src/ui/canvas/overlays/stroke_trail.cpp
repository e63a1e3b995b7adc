/*
 * Keeps a reduced coverage mask of a dragged stroke and mirrors it into a texture. Rasterizing
 * adds only the points beyond `drawn` and grows the dirty rectangle; refreshing turns that
 * rectangle into coloured pixels, uploads it and clears the flag. The same growing list of points
 * must therefore be passed on each call. Moving a stroke works on the stroke record alone and does
 * not touch the mask.
 */
#include "ui/canvas/overlays/stroke_trail.hpp"

#include <algorithm>
#include <cmath>

#include <utility>

namespace qv::ui {

StrokeTrail new_stroke_trail(uint32_t w, uint32_t h) {
  StrokeTrail t;
  t.doc_width = w;
  t.doc_height = h;
  const uint64_t side = std::max(w, h);
  // Whole document pixels per mask cell, rounded up: a side of 3000 gives 3 and a mask side of
  // 1000, while 1025 already gives 2.
  const uint64_t s = std::max<uint64_t>(1, (side + 1023) / 1024);
  t.scale = static_cast<float>(s);
  // Rounded up so a partial last cell still covers the document's edge; an empty document gets one
  // cell.
  t.mask_width = std::max<uint64_t>(1, (uint64_t{w} + s - 1) / s);
  t.mask_height = std::max<uint64_t>(1, (uint64_t{h} + s - 1) / s);
  t.mask.assign(t.mask_width * t.mask_height, 0);
  return t;
}

void rasterize_stroke_trail(StrokeTrail& t, std::span<const StrokePoint> points, float diameter) {
  if (t.drawn >= points.size()) return;
  const double s = t.scale;
  // The radius in mask cells: diameter 30 at scale 3 gives 5. Anything thinner than one document
  // pixel is drawn as one.
  const double r = std::max(static_cast<double>(diameter), 1.0) * 0.5 / s;
  // Box edges are held within the mask (as doubles) before they become integers, so a far point
  // cannot overflow the conversion.
  auto lower = [](double v) { return static_cast<uint64_t>(std::max(std::floor(v), 0.0)); };
  auto upper = [](double v, uint64_t limit) {
    return static_cast<uint64_t>(std::clamp(std::ceil(v), 0.0, static_cast<double>(limit)));
  };
  for (size_t i = t.drawn; i < points.size(); ++i) {
    const double vx = points[i].x / s, vy = points[i].y / s;
    // The segment starts at the previous point even if an earlier call drew that one, so batches
    // join without gaps; the first point of all becomes a dot.
    const double ux = i == 0 ? vx : points[i - 1].x / s, uy = i == 0 ? vy : points[i - 1].y / s;
    // One bad point drops both segments that touch it, before any conversion to integers.
    if (!std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(ux) || !std::isfinite(uy)) continue;
    // The extra cell all round leaves room for the soft rim, which reaches half a cell past the
    // radius.
    const uint64_t x0 = lower(std::min(ux, vx) - r - 1), y0 = lower(std::min(uy, vy) - r - 1);
    const uint64_t x1 = upper(std::max(ux, vx) + r + 1, t.mask_width), y1 = upper(std::max(uy, vy) + r + 1, t.mask_height);
    if (x1 <= x0 || y1 <= y0) continue;
    const double dx = vx - ux, dy = vy - uy, len2 = dx * dx + dy * dy;
    // A segment too long for its length to be a number reaches nothing measurable.
    if (!std::isfinite(len2)) continue;
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const double cx = static_cast<double>(x) + 0.5, cy = static_cast<double>(y) + 0.5;
        // The nearest place on the segment, held between its ends, which rounds the caps. A
        // zero-length segment uses its start and avoids dividing by zero.
        const double k = len2 > 0 ? std::clamp(((cx - ux) * dx + (cy - uy) * dy) / len2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(cx - (ux + k * dx), cy - (uy + k * dy));
        // With r = 5, a cell centre at distance 4.5 is fully covered, at 5 half (stored as 128)
        // and at 5.5 not at all.
        const double coverage = r + 0.5 - d;
        const auto value = static_cast<uint8_t>(coverage > 0 ? std::round(std::min(coverage, 1.0) * 255.0) : 0.0);
        uint8_t& m = t.mask[y * t.mask_width + x];
        // The maximum, not a sum, keeps overlapping segments from darkening at their joints.
        m = std::max(m, value);
      }
    // A rectangle still waiting for upload is widened, not replaced, so several calls may precede
    // one refresh.
    if (t.dirty) {
      t.dirty_rect = {std::min(t.dirty_rect[0], x0), std::min(t.dirty_rect[1], y0), std::max(t.dirty_rect[2], x1),
                      std::max(t.dirty_rect[3], y1)};
    } else {
      t.dirty_rect = {x0, y0, x1, y1};
      t.dirty = true;
    }
  }
  // Skipped points count as drawn too and are not tried again.
  t.drawn = points.size();
}

std::vector<uint8_t> stroke_trail_image(const StrokeTrail& t, std::array<uint64_t, 4> r, std::array<uint8_t, 4> c) {
  // A reversed or empty rectangle yields an empty image instead of a wrapped size.
  const uint64_t w = r[2] > r[0] ? r[2] - r[0] : 0, h = r[3] > r[1] ? r[3] - r[1] : 0;
  std::vector<uint8_t> out(w * h * 4, 0);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t mx = r[0] + x, my = r[1] + y;
      if (mx >= t.mask_width || my >= t.mask_height) continue;
      const unsigned a = unsigned{t.mask[my * t.mask_width + mx]} * c[3] / 255;
      uint8_t* p = out.data() + (y * w + x) * 4;
      if (a == 0) continue;
      if (a == 255) {
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        continue;
      }
      // Premultiplied: coverage 128 with colour alpha 200 gives a = 100, and a channel of 200 then
      // becomes 78.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(c[static_cast<size_t>(k)] * a / 255.0));
      p[3] = static_cast<uint8_t>(a);
    }
  return out;
}

void refresh_stroke_trail_texture(StrokeTrail& t, CanvasTextureStore& store, std::array<uint8_t, 4> colour) {
  // Cleared on the creating path too, since that uploads the whole mask, pending changes included.
  const bool dirty = std::exchange(t.dirty, false);
  if (!t.texture) {
    t.texture = store.create("stroke-trail", static_cast<uint32_t>(t.mask_width), static_cast<uint32_t>(t.mask_height),
                             stroke_trail_image(t, {0, 0, t.mask_width, t.mask_height}, colour));
    return;
  }
  if (!dirty) return;
  const auto& r = t.dirty_rect;
  (void)store.update(*t.texture, static_cast<uint32_t>(r[0]), static_cast<uint32_t>(r[1]), static_cast<uint32_t>(r[2] - r[0]),
                     static_cast<uint32_t>(r[3] - r[1]), stroke_trail_image(t, r, colour));
}

void reposition_stroke(StrokeRecord& record, std::array<double, 2> p) {
  const std::array<double, 2> from =
      record.points.empty() ? record.start : std::array<double, 2>{record.points.back().x, record.points.back().y};
  // The offset is taken from the last point: from (10, 10) to (14, 9), everything moves by (4,
  // -1).
  const double dx = p[0] - from[0], dy = p[1] - from[1];
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  record.start = {record.start[0] + dx, record.start[1] + dy};
  for (StrokePoint& q : record.points) {
    q.x += dx;
    q.y += dy;
  }
  // A record without points has just had its start moved to p, and now gains its first point
  // there.
  if (record.points.empty()) record.points.push_back({p[0], p[1], 1.0});
}

}  // namespace qv::ui
