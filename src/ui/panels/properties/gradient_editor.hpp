// The ramp on which the Properties panel edits a gradient fill layer's stops: colour stops below it,
// opacity stops above it, midpoint diamonds between colour stops. A drag is previewed through the
// application's pending gradient edit and sent as one "gradient.fill.stop" on release, so a drag is one
// undo step; a click on an empty place adds a stop at once; a double-click on a colour stop opens the
// colour picker. The hit test and the drag's parameters are plain functions, testable without a window.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "doc/document.hpp"
#include "ui/toolkit/widgets.hpp"
#include "vector/fill.hpp"

namespace qv::ui {

struct AppState;

// The handle a drag holds: kind 0 colour stop (index into the sorted colour stops), 1 opacity stop
// (index into the stored opacity stops), 2 midpoint (segment i, between colour stops i and i + 1).
struct GradientHandle {
  uint32_t kind = 0;
  uint64_t index = 0;
  friend bool operator==(const GradientHandle&, const GradientHandle&) = default;
};

// What the ramp shows of a gradient, built afresh every frame: the colour stops sorted by location
// (stable, IEEE total order), the opacity stops as stored (two fully opaque stops at 0 and 1 when there
// are none) and the midpoints as stored.
struct GradientDisplayLists {
  std::vector<vector::ColorStop> stops;
  std::vector<vector::OpacityStop> opacity;
  std::vector<float> midpoints;
};
GradientDisplayLists gradient_display_lists(const vector::Fill::Gradient& gradient);
// The same into `out`, reusing its storage.
void fill_gradient_display_lists(const vector::Fill::Gradient& gradient, GradientDisplayLists& out);

// The ramp of an editor whose widget rectangle is `widget`: inset 8 points on each side, from 16 to 40
// points below its top.
RectF gradient_ramp_rect(RectF widget);

// The handle under (px, py). Below the ramp: from 3 points under it the first colour stop within 6
// points, otherwise (or when none) the first midpoint within 4 points (segments longer than 0.001
// only). Above it: the first opacity stop within 6 points. On the ramp, or nothing near: none.
std::optional<GradientHandle> gradient_stop_hit(RectF ramp, const GradientDisplayLists& lists, float px, float py);

// The "gradient.fill.stop" parameters of a held handle with the pointer at (px, py): a midpoint's new
// place within its segment (0.05..0.95), a stop's move, or its deletion while the pointer is off the
// ramp (more than 26 points above or 28 below) and `stored` keeps at least three stops of that kind.
nlohmann::json gradient_drag_params(GradientHandle held, RectF ramp, const GradientDisplayLists& shown,
                                    const vector::Fill::Gradient& stored, uint64_t layer, float px, float py);

// The editor for `layer`, at least 120 points wide and 58 high; nothing for a layer that is not a
// gradient fill. Its drag state lives in the application's widget memory under an id made from
// "gradient-stops-drag" and the layer id.
void gradient_editor(AppState& state, const doc::Layer& layer);

}  // namespace qv::ui
