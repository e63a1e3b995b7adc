/*
 * Keeps the dragged rectangle as five separate entries in the context's keyed memory and rebuilds
 * it from them when the canvas draws. Drawing turns the record's two corners into four snapped
 * ones and hands these to the painter.
 */
#include "ui/toolkit/marquee_outline.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// The record's fields under one key in the context's memory of numbers (each short enough that storing
// it makes no allocation).
constexpr std::string_view kX0 = "qv-marquee.x0", kY0 = "qv-marquee.y0", kX1 = "qv-marquee.x1",
                           kY1 = "qv-marquee.y1", kActive = "qv-marquee.on";

}  // namespace

void store_marquee_record(const MarqueeRecord& r) {
  id_map_insert_f32(kX0, r.x0);
  id_map_insert_f32(kY0, r.y0);
  id_map_insert_f32(kX1, r.x1);
  id_map_insert_f32(kY1, r.y1);
  id_map_insert_bool(kActive, r.active);
}

std::optional<MarqueeRecord> stored_marquee_record() {
  const std::optional<bool> active = id_map_get_bool(kActive);
  // The flag's entry tells whether a record exists at all; an absent coordinate merely reads as 0.
  if (!active) return std::nullopt;
  return MarqueeRecord{id_map_get_f32(kX0).value_or(0), id_map_get_f32(kY0).value_or(0),
                       id_map_get_f32(kX1).value_or(0), id_map_get_f32(kY1).value_or(0), *active};
}

std::array<std::array<float, 2>, 4> marquee_outline_corners(float x0, float y0, float x1, float y1) {
  // Rounding comes before the half is added: a drag from x 20.6 to 10.4 gives left 10.5 and right
  // 21.5.
  const float left = std::round(std::min(x0, x1)) + 0.5f, right = std::round(std::max(x0, x1)) + 0.5f;
  const float top = std::round(std::min(y0, y1)) + 0.5f, bottom = std::round(std::max(y0, y1)) + 0.5f;
  return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

void draw_marquee_outline(CanvasPainter& painter) {
  const std::optional<MarqueeRecord> r = stored_marquee_record();
  // A record stored with the flag off still reads back, so its presence alone is not enough.
  if (!r || !r->active) return;
  const auto corners = marquee_outline_corners(r->x0, r->y0, r->x1, r->y1);
  painter.dashed_outline(corners);
}

}  // namespace qv::ui
