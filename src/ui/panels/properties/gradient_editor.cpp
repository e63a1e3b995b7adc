/*
 * Draws a gradient fill as a ramp with handles and turns pointer input on it into stop commands.
 * Each frame gradient_editor builds display lists from the stored fill, or from a preview of the
 * pending edit, then updates the drag, paints, and handles a release or click. The grabbed handle
 * lives in state.widget_memory under a key made from the layer's id, while the edit itself waits
 * in state.pending_gradient_edit until the release sends it once. Painting and hit testing share
 * the same position helpers, so a handle is grabbed where it is drawn.
 */
#include "ui/panels/properties/gradient_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "base/hash.hpp"
#include "color/color.hpp"
#include "compose/gradient.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "vector/total_order.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kStopCommand = "gradient.fill.stop";
// The height covers the markers on both sides: the ramp spans 16 to 40, opacity markers reach up
// 16 points to 0, and colour markers reach down 16 to 56.
constexpr float kMinWidth = 120, kHeight = 58;

// Null both for a layer whose content is no fill and for a fill of another kind. The pointer leads
// into the layer, so it is good for as long as that content stays in place.
const vector::Fill::Gradient* gradient_of(const doc::Layer& layer) {
  const auto* fill = std::get_if<vector::Fill>(&layer.content);
  return fill ? std::get_if<vector::Fill::Gradient>(&fill->value) : nullptr;
}

float marker_x(RectF ramp, float location) {
  // A NaN location sits at the left end, as clamping it would leave it nowhere.
  const float l = std::isnan(location) ? 0.0f : std::clamp(location, 0.0f, 1.0f);
  return ramp.x0 + l * (ramp.x1 - ramp.x0);
}

// The list may be shorter than the number of segments; a missing entry means the middle.
float midpoint_of(const GradientDisplayLists& lists, size_t i) {
  return i < lists.midpoints.size() ? lists.midpoints[i] : 0.5f;
}

// The midpoint's place on the ramp, when its segment is long enough to show one.
std::optional<float> midpoint_location(const GradientDisplayLists& lists, size_t i) {
  // Callers keep i + 1 below the number of stops.
  const float lo = lists.stops[i].location, hi = lists.stops[i + 1].location;
  // Written as a negation so that a NaN location also ends here, without a midpoint.
  if (!(hi - lo > 0.001f)) return std::nullopt;
  // Stops at 0.2 and 0.6 with a midpoint of 0.25 put it at 0.2 + 0.4 × 0.25 = 0.3.
  return lo + (hi - lo) * midpoint_of(lists, i);
}

// The inverse of marker_x, held to 0..1; the width is taken as at least 1 so that an empty ramp
// does not divide by zero.
float ramp_t(RectF ramp, float px) {
  const float t = (px - ramp.x0) / std::max(ramp.x1 - ramp.x0, 1.0f);
  return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

uint32_t packed(Rgba8 c) { return toolkit_colour(c); }

Rgba8 opaque_rgb(const color::Rgb& rgb) { return premultiplied_rgba8({rgb[0], rgb[1], rgb[2], 1.0f}); }

// The drag a ramp holds between frames: the handle grabbed (none for a drag that began off every
// handle) and whether a drag is under way.
struct StopDrag {
  // Kind 0 is a colour stop, 1 an opacity stop and 2 a midpoint, as gradient_stop_hit hands them
  // out.
  std::optional<GradientHandle> held;
  bool dragging = false;
};

uint64_t drag_memory_id(uint64_t layer) {
  char text[48] = "gradient-stops-drag:";
  // The prefix has 20 characters and a 64-bit id at most 20 digits, so 40 of the 48 bytes are the
  // most in use and to_chars has room.
  constexpr size_t prefix = std::char_traits<char>::length("gradient-stops-drag:");
  const char* end = std::to_chars(text + prefix, text + sizeof text, layer).ptr;
  return base::fnv1a64(std::span(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(end - text)));
}

void draw_ramp(ImDrawList* dl, RectF ramp, const vector::Fill& shown) {
  thread_local compose::GradientRamp ramp_stops;
  const compose::GradientRamp* g = compose::gradient_ramp(shown, ramp_stops) ? &ramp_stops : nullptr;
  if (g) {
    paint_checkerboard(ramp, 5);
    // 65 samples make 64 equal steps, so the first falls on 0, the last on 1 and number 32 on 0.5.
    std::array<Rgba8, 65> samples;
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = premultiplied_rgba8(compose::gradient_color_at(*g, static_cast<float>(i) / 64));
    paint_ramp_mesh(ramp, samples);
  }
  dl->AddRect(ImVec2(ramp.x0 - 1, ramp.y0 - 1), ImVec2(ramp.x1 + 1, ramp.y1 + 1), packed(theme_palette().border), 0, 0, 1);
}

void draw_markers(ImDrawList* dl, RectF ramp, const GradientDisplayLists& lists, const std::optional<GradientHandle>& held) {
  const ThemePalette& p = theme_palette();
  const auto is_held = [&](uint32_t kind, uint64_t i) { return held && held->kind == kind && held->index == i; };
  const float bottom = ramp.y1, top = ramp.y0;
  for (size_t i = 0; i < lists.stops.size(); ++i) {
    const float x = marker_x(ramp, lists.stops[i].location);
    const uint32_t marker = packed(is_held(0, i) ? p.accent : p.text_secondary);
    // The points run clockwise, as ImGui's anti-aliased fill expects; the triangles and diamonds
    // below keep to it as well.
    dl->AddTriangleFilled(ImVec2(x, bottom + 1), ImVec2(x + 5, bottom + 5), ImVec2(x - 5, bottom + 5), marker);
    dl->AddRectFilled(ImVec2(x - 5, bottom + 5), ImVec2(x + 5, bottom + 15),
                      packed(opaque_rgb(color::color_to_rgb(lists.stops[i].color))), 1);
    dl->AddRect(ImVec2(x - 6, bottom + 4), ImVec2(x + 6, bottom + 16), marker, 1, 0, 1);
  }
  for (size_t i = 0; i + 1 < lists.stops.size(); ++i) {
    const std::optional<float> m = midpoint_location(lists, i);
    if (!m) continue;
    const float x = marker_x(ramp, *m), cy = bottom + 6;
    const ImVec2 pts[4] = {ImVec2(x, cy - 3), ImVec2(x + 3, cy), ImVec2(x, cy + 3), ImVec2(x - 3, cy)};
    dl->AddConvexPolyFilled(pts, 4, packed(is_held(2, i) ? p.accent : p.text_faint));
    if (p.text_faint.a) dl->AddPolyline(pts, 4, packed(p.text_faint), ImDrawFlags_Closed, 1);
  }
  for (size_t i = 0; i < lists.opacity.size(); ++i) {
    const float x = marker_x(ramp, lists.opacity[i].location);
    const uint32_t marker = packed(is_held(1, i) ? p.accent : p.text_secondary);
    // NaN and out-of-range values are dealt with before the conversion to a byte. Opacity shows as
    // a grey: 0.5 gives 127.5, rounded to 128, and full opacity is white.
    const float o = std::isnan(lists.opacity[i].opacity) ? 0.0f : std::clamp(lists.opacity[i].opacity, 0.0f, 1.0f);
    const auto g = static_cast<uint8_t>(std::lround(o * 255.0f));
    dl->AddTriangleFilled(ImVec2(x, top - 1), ImVec2(x - 5, top - 5), ImVec2(x + 5, top - 5), marker);
    dl->AddRectFilled(ImVec2(x - 5, top - 15), ImVec2(x + 5, top - 5), packed({g, g, g, 255}), 1);
    dl->AddRect(ImVec2(x - 6, top - 16), ImVec2(x + 6, top - 4), marker, 1, 0, 1);
  }
}

}  // namespace

GradientDisplayLists gradient_display_lists(const vector::Fill::Gradient& gradient) {
  GradientDisplayLists out;
  fill_gradient_display_lists(gradient, out);
  return out;
}

void fill_gradient_display_lists(const vector::Fill::Gradient& gradient, GradientDisplayLists& out) {
  // Stops at equal locations keep their stored order. The sort compares total-order keys because a
  // plain < is false both ways for a NaN and would leave the order undefined.
  out.stops.assign(gradient.stops.begin(), gradient.stops.end());
  // A stable insertion sort: a handful of stops, and no buffer to allocate every frame.
  for (size_t i = 1; i < out.stops.size(); ++i)
    for (size_t j = i; j > 0 && vector::total_order_key(out.stops[j].location) < vector::total_order_key(out.stops[j - 1].location); --j)
      std::swap(out.stops[j], out.stops[j - 1]);
  out.opacity = gradient.opacity_stops;
  // A gradient without opacity stops is shown with two fully opaque ones at the ends, so there is
  // something to grab.
  if (out.opacity.empty()) {
    out.opacity.push_back({0.0f, 1.0f});
    out.opacity.push_back({1.0f, 1.0f});
  }
  out.midpoints = gradient.midpoints;
}

// The 8 points at each side leave room for a marker at the very end, which reaches 6 points past
// its location.
RectF gradient_ramp_rect(RectF widget) { return {widget.x0 + 8, widget.y0 + 16, widget.x1 - 8, widget.y0 + 40}; }

std::optional<GradientHandle> gradient_stop_hit(RectF ramp, const GradientDisplayLists& lists, float px, float py) {
  if (py > ramp.y1) {
    // Colour stops start 3 points below the ramp and are tried first; nearer to it, or beside
    // them, a midpoint can be hit. With the ramp's bottom at 40, a press at 42 finds midpoints
    // alone. Among stops in reach the lowest index wins.
    if (py >= ramp.y1 + 3)
      for (size_t i = 0; i < lists.stops.size(); ++i)
        if (std::fabs(marker_x(ramp, lists.stops[i].location) - px) <= 6) return GradientHandle{0, i};
    for (size_t i = 0; i + 1 < lists.stops.size(); ++i) {
      const std::optional<float> m = midpoint_location(lists, i);
      if (m && std::fabs(marker_x(ramp, *m) - px) <= 4) return GradientHandle{2, i};
    }
    return std::nullopt;
  }
  if (py < ramp.y0)
    for (size_t i = 0; i < lists.opacity.size(); ++i)
      if (std::fabs(marker_x(ramp, lists.opacity[i].location) - px) <= 6) return GradientHandle{1, i};
  return std::nullopt;
}

nlohmann::json gradient_drag_params(GradientHandle held, RectF ramp, const GradientDisplayLists& shown,
                                    const vector::Fill::Gradient& stored, uint64_t layer, float px, float py) {
  const float t = ramp_t(ramp, px);
  // Some slack before a handle counts as pulled off: with the ramp from 116 to 140, above 90 or
  // below 168.
  const bool off = py < ramp.y0 - 26 || py > ramp.y1 + 28;
  nlohmann::json p;
  switch (held.kind) {
    case 2: {
      const size_t i = held.index;
      const float lo = i < shown.stops.size() ? shown.stops[i].location : 0.0f;
      const float hi = i + 1 < shown.stops.size() ? shown.stops[i + 1].location : 1.0f;
      // Relative to the segment: between stops at 0.2 and 0.6, a pointer at 0.5 gives 0.3 / 0.4 =
      // 0.75. The clamp that follows keeps the midpoint off both stops.
      float m = (t - lo) / std::max(hi - lo, 0.0001f);
      m = std::isnan(m) ? 0.5f : std::clamp(m, 0.05f, 0.95f);
      p = {{"action", "midpoint"}, {"index", held.index}, {"location", static_cast<double>(m)}};
      break;
    }
    case 0:
      // Two stops must remain, so a delete needs three. They are counted in the stored gradient
      // because the shown one may already have the pending delete applied: three stops would count
      // as two on the next frame, and the edit would flip back to a move.
      if (off && stored.stops.size() >= 3) p = {{"action", "delete"}, {"index", held.index}};
      else p = {{"action", "move"}, {"index", held.index}, {"location", static_cast<double>(t)}};
      break;
    default:
      if (off && stored.opacity_stops.size() >= 3) p = {{"action", "delete"}, {"kind", "opacity"}, {"index", held.index}};
      else p = {{"action", "move"}, {"kind", "opacity"}, {"index", held.index}, {"location", static_cast<double>(t)}};
      break;
  }
  p["layer"] = layer;
  return p;
}

void gradient_editor(AppState& state, const doc::Layer& layer) {
  const vector::Fill::Gradient* stored = gradient_of(layer);
  if (!stored) return;
  const vector::Fill& own = std::get<vector::Fill>(layer.content);
  // The ramp shows the drag in progress: the pending edit applied to a copy of the fill.
  std::optional<vector::Fill> previewed;
  const PendingGradientEdit& pending = state.pending_gradient_edit;
  // The pending edit is shared by the editors of all layers, so it is previewed just for the layer
  // it names.
  if (pending.params && pending.layer == layer.id)
    previewed = preview_gradient_fill_edit(state.engine, pending.command, layer, *pending.params, geom::Rect{0, 0, 1, 1});
  const vector::Fill& shown = previewed ? *previewed : own;
  const auto* shown_gradient = std::get_if<vector::Fill::Gradient>(&shown.value);
  // Rebuilt every frame into lists kept from frame to frame, so a steady frame allocates nothing.
  thread_local GradientDisplayLists lists;
  fill_gradient_display_lists(shown_gradient ? *shown_gradient : *stored, lists);

  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, kMinWidth);
  ImGui::PushID("gradient-stops");
  // Folds both halves of the 64-bit id into the int that PushID takes.
  ImGui::PushID(static_cast<int>(layer.id ^ (layer.id >> 32)));
  const bool released = ImGui::InvisibleButton("##ramp", ImVec2(width, kHeight));
  ImGui::PopID();
  ImGui::PopID();
  const RectF widget{at.x, at.y, at.x + width, at.y + kHeight};
  const RectF ramp = gradient_ramp_rect(widget);
  note_widget_rect("qv-gradient-ramp", ramp);
  const uint64_t memory_id = drag_memory_id(layer.id);
  StopDrag& drag = state.widget_memory.get_or_default<StopDrag>(memory_id);

  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid();
  // Still asks about the invisible button: PopID does not change ImGui's last item.
  const bool held_down = ImGui::IsItemActive() && io.MouseDown[0];
  const bool dragged_now = held_down && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  bool drag_stopped = false;
  if (dragged_now && !drag.dragging) {
    drag.dragging = true;
    drag.held.reset();
    // The marker grabbed is the one under the press, not where the pointer crossed the drag threshold.
    const ImVec2 press = io.MouseClickedPos[0];
    if (pointer_known) drag.held = gradient_stop_hit(ramp, lists, press.x, press.y);
  } else if (drag.dragging && !held_down) {
    drag_stopped = true;
  }
  // Each frame overwrites the pending edit, so the release sends the latest one. The preview was
  // built above, so this edit shows in the ramp from the next frame on.
  if (drag.dragging && !drag_stopped && drag.held && pointer_known) {
    nlohmann::json params =
        gradient_drag_params(*drag.held, ramp, lists, *stored, layer.id, io.MousePos.x, io.MousePos.y);
    state.pending_gradient_edit = {kStopCommand, layer.id, std::move(params)};
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Skips the painting alone when scrolled out of view; the drag goes on.
  if (ImGui::IsRectVisible(ImVec2(widget.x0, widget.y0), ImVec2(widget.x1, widget.y1))) {
    draw_ramp(dl, ramp, shown);
    draw_markers(dl, ramp, lists, drag.dragging ? drag.held : std::optional<GradientHandle>{});
  }

  if (drag_stopped) {
    drag = {};
    // Only this layer's drag sends: a pending edit of another layer's editor is that editor's.
    if (state.pending_gradient_edit.layer == layer.id) {
      // Emptied before the command runs, so the same edit can be neither previewed nor sent again.
      PendingGradientEdit done = std::exchange(state.pending_gradient_edit, PendingGradientEdit{});
      if (done.params) (void)run_ui_command(state, done.command, std::move(*done.params));
    }
    // Keeps the release that ended a drag from counting as a click that adds a stop.
    return;
  }
  if (!pointer_known || drag.dragging) return;
  const float px = io.MousePos.x, py = io.MousePos.y;
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    const std::optional<GradientHandle> hit = gradient_stop_hit(ramp, lists, px, py);
    if (hit && hit->kind == 0) {
      if (state.open_stop_color_picker) state.open_stop_color_picker(state, layer.id, hit->index);
      return;
    }
  }
  // A press and release without a drag: the toolkit reports it on the release over the widget.
  if (released) {
    if (gradient_stop_hit(ramp, lists, px, py)) return;
    // The ramp's midline decides what is added: on a ramp from 116 to 140, a click above 128 adds
    // an opacity stop, one at or below it a colour stop.
    const double t = ramp_t(ramp, px);
    nlohmann::json params = py < (ramp.y0 + ramp.y1) / 2
                                ? nlohmann::json{{"layer", layer.id}, {"action", "add"}, {"kind", "opacity"}, {"location", t}}
                                : nlohmann::json{{"layer", layer.id}, {"action", "add"}, {"location", t}};
    (void)run_ui_command(state, kStopCommand, std::move(params));
  }
}

}  // namespace qv::ui
