/*
 * Finds the point the clone tools sample from and draws it as a two-tone crosshair. The engine's
 * active clone source is asked first, then the canvas state's aligned offset, then its stored
 * source point. The drawing form refills the caller's shapes in place, counting those it uses and
 * cutting off the rest.
 */
#include "ui/canvas/overlays/clone_marker.hpp"

#include <algorithm>
#include <cmath>

#include "commands/paint/clone_source.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

std::optional<std::array<double, 2>> clone_source_point(const AppState& state,
                                                        std::optional<std::array<double, 2>> reference,
                                                        std::optional<std::array<double, 2>> stroke_first) {
  const auto& sources = state.engine.clone_sources;
  // The index is limited to the last source, so an out-of-range setting still picks an existing
  // one.
  const engine::CloneSource& s =
      sources[std::min<size_t>(state.engine.active_clone_source, sources.size() - 1)];
  if (!s.source) return std::nullopt;
  if (!reference) return std::array<double, 2>{s.source->x, s.source->y};
  // The mapping the stroke itself will sample through, so the crosshair shows the pixel it takes.
  const std::array<double, 2> first = stroke_first.value_or(*reference);
  const auto resolved = commands::clone_mapping_for_stroke(
      state.engine, nlohmann::json{{"aligned", state.ui.tool_options.clone_aligned}}, first[0], first[1], "");
  // Without a resolved mapping the crosshair falls back to the unmapped source point.
  if (!resolved) return std::array<double, 2>{s.source->x, s.source->y};
  const geom::Point p = resolved->mapping.apply({(*reference)[0], (*reference)[1]});
  return std::array<double, 2>{p.x, p.y};
}

namespace {

void marker_shapes(const AppState& state, const CanvasMapping& view, OverlayShapes& out, size_t& used) {
  const Tool tool = current_tool(state);
  if (tool != Tool::Healing && tool != Tool::CloneStamp) return;
  // The pointer is the reference until a clone stroke has points. Then the stroke's last point
  // takes over and its first point serves as the base.
  std::optional<std::array<double, 2>> reference = state.canvas.pointer_doc, first;
  const auto& stroke = state.canvas.tools.stroke;
  if (stroke && (stroke->tool == Tool::Healing || stroke->tool == Tool::CloneStamp) &&
      !stroke->points.empty()) {
    reference = std::array<double, 2>{stroke->points.back().x, stroke->points.back().y};
    first = std::array<double, 2>{stroke->points.front().x, stroke->points.front().y};
  }
  std::optional<std::array<double, 2>> source = clone_source_point(state, reference, first);
  const UiCloneSource& ui = state.canvas.clone_source;
  // Reached only when the engine's source is unset. With an offset of (30, -10) and the pointer at
  // (100, 50), the crosshair sits at (130, 40).
  if (!source && ui.aligned_offset) {
    if (!reference) return;
    source = std::array<double, 2>{(*reference)[0] + (*ui.aligned_offset)[0],
                                   (*reference)[1] + (*ui.aligned_offset)[1]};
  }
  if (!source) source = ui.source;
  if (!source) return;
  const auto s = view.doc_to_screen((*source)[0], (*source)[1]);
  // A position that is not finite cannot be placed, so nothing is drawn.
  if (!std::isfinite(s[0]) || !std::isfinite(s[1])) return;
  const float x = static_cast<float>(s[0]), y = static_cast<float>(s[1]);
  // The wide dark pass goes first, so the thin white one lies on top and keeps a dark rim that
  // shows on light and dark pixels alike.
  for (const auto& [colour, width] :
       {std::pair{Rgba8{0, 0, 0, 160}, 3.0f}, std::pair{Rgba8{255, 255, 255, 255}, 1.0f}}) {
    set_overlay_line(reused_shape(out, used), {x - 7, y}, {x + 7, y}, colour, width);
    set_overlay_line(reused_shape(out, used), {x, y - 7}, {x, y + 7}, colour, width);
  }
}

}  // namespace

OverlayShapes clone_source_marker(const AppState& state, const CanvasMapping& view) {
  OverlayShapes out;
  clone_source_marker(state, view, out);
  return out;
}

// `used` counts the shapes filled this time. Resizing to it drops leftovers of an earlier frame,
// and empties `out` when there is no crosshair.
void clone_source_marker(const AppState& state, const CanvasMapping& view, OverlayShapes& out) {
  size_t used = 0;
  marker_shapes(state, view, out, used);
  out.resize(used);
}

}  // namespace qv::ui
