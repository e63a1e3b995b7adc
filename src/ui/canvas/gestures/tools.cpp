#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/gestures/rasterize_prompt.hpp"
#include "ui/canvas/gestures/transform_handles.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/state/app_state.hpp"
#include "base/numeric.hpp"
#include "compose/bounds.hpp"
#include "doc/tree.hpp"
#include "ui/canvas/gestures/analysis_marks.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/overlays/guides.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/canvas/gestures/move_drag.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/gestures/brush_resize.hpp"
#include "ui/canvas/gestures/crop_box.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/canvas/gestures/eraser_ui.hpp"
#include "ui/canvas/gestures/shape_drag.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/canvas/overlays/overlay_items.hpp"
#include "ui/canvas/gestures/magnetic_lasso.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/gestures/slice_tools.hpp"
#include "ui/canvas/view/pointer_input.hpp"
#include "ui/canvas/gestures/retouch_ui.hpp"
#include "ui/canvas/overlays/stroke_trail.hpp"

namespace qv::ui {

namespace {

using Phase = CanvasPointerEvent::Phase;

nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

base::expected<nlohmann::json, std::string> run_tool_command(AppState& state, std::string_view id, nlohmann::json params) {
  return run_canvas_command(state, id, std::move(params));
}

double view_zoom(const AppState& state) {
  const auto a = state.engine.active_document;
  return a && *a < state.views.size() ? static_cast<double>(state.views[*a].zoom) : 1.0;
}

// Positions become whole pixels for commands: half away from zero for moves and crops, floored for
// clicks; saturated to the i32 range (a NaN is 0), so a far or broken position cannot overflow.
int32_t round_i32(double v) { return base::saturate_cast<int32_t>(std::round(v)); }
int32_t floor_i32(double v) { return base::saturate_cast<int32_t>(std::floor(v)); }

bool is_alt_eyedropper_tool(Tool t) {
  return t == Tool::Brush || t == Tool::Pencil || t == Tool::Gradient || t == Tool::PaintBucket;
}
bool is_live_tool(Tool t) { return t == Tool::Brush || t == Tool::Pencil || t == Tool::Eraser; }
bool is_point_snap_tool(Tool t) {
  switch (t) {
    case Tool::RectMarquee: case Tool::EllipseMarquee: case Tool::Type: case Tool::ObjectSelection: case Tool::Pen:
    case Tool::Rectangle: case Tool::EllipseShape: case Tool::Triangle: case Tool::Polygon: case Tool::Line:
    case Tool::CustomShape: case Tool::Crop:
      return true;
    default: return false;
  }
}

nlohmann::json point_arrays(std::span<const StrokePoint> points) {
  nlohmann::json out = nlohmann::json::array();
  for (const StrokePoint& p : points) out.push_back({number(p.x), number(p.y), number(p.pressure)});
  return out;
}

uint64_t next_preview_id() {
  static std::atomic<uint64_t> counter{0};
  const uint64_t n = counter.fetch_add(1) % (uint64_t{1} << 24);
  return (uint64_t{1} << 44) + n * (uint64_t{1} << 20);
}

void begin_live_stroke(AppState& state) {
  ToolPointerState& t = state.canvas.tools;
  t.live.reset();
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const auto& service = state.canvas.live_strokes;
  if (!slot || !slot->document || !t.stroke || !service || !service->open) return;
  nlohmann::json params = build_stroke_params(state, t.stroke->tool, t.stroke->erase, t.stroke->points);
  std::random_device rd;
  const uint64_t seed = (uint64_t{rd()} << 32) ^ rd();
  params["seed"] = seed;
  auto opened = service->open(state.engine, t.stroke->tool == Tool::Pencil ? "paint.pencil" : "paint.stroke", params);
  if (!opened) return;
  LiveStrokePreview p;
  p.stroke = std::move(opened->first);
  p.seed = seed;
  p.changed = {opened->second};
  p.document_key = slot->document->id;
  p.revision = slot->revision;
  p.preview_id = next_preview_id();
  p.points_sent = t.stroke->points.size();
  t.live = std::move(p);
}

void feed_live_stroke(AppState& state) {
  ToolPointerState& t = state.canvas.tools;
  if (!t.live || !t.stroke || t.live->points_sent >= t.stroke->points.size()) return;
  const std::span<const StrokePoint> fresh(t.stroke->points.data() + t.live->points_sent,
                                           t.stroke->points.size() - t.live->points_sent);
  t.live->points_sent = t.stroke->points.size();
  auto changed = t.live->stroke->add(fresh);
  if (!changed) {
    t.live.reset();  // the stroke goes on without a preview and is still committed on release
    return;
  }
  t.live->changed.push_back(*changed);
}

void extend_stroke(AppState& state, double x, double y, float pressure, const PointerModifiers& mods) {
  std::optional<StrokeRecord>& r = state.canvas.tools.stroke;
  if (!r) return;
  r->mods = mods;
  if (!mods.shift) r->shift_released = true;
  if (!mods.alt) r->alt_released = true;
  if (r->space) {
    reposition_stroke(*r, {x, y});
    return;
  }
  if (!r->points.empty() && std::abs(x - r->points.back().x) + std::abs(y - r->points.back().y) < 0.25) return;
  r->points.push_back({x, y, pressure});
}

// The union of the selected layers' bounds (groups, empty layers and adjustments without a mask have
// none); none when no layer has any.
std::optional<std::array<double, 4>> selected_layers_bounds(const doc::Document& d, std::span<const doc::LayerId> ids) {
  std::optional<geom::Rect> u;
  for (doc::LayerId id : ids) {
    const doc::Layer* l = doc::find_layer(d, id);
    if (!l || std::holds_alternative<doc::GroupContent>(l->content)) continue;
    if (std::holds_alternative<doc::Adjustment>(l->content) && !l->mask) continue;
    const auto b = compose::layer_content_bounds(*l, doc::canvas_rect(d));
    if (!b || b->empty()) continue;
    u = u ? geom::rect_union(*u, *b) : *b;
  }
  if (!u) return std::nullopt;
  return std::array<double, 4>{double(u->x0), double(u->y0), double(u->x1), double(u->y1)};
}

void prepare_pointer_event(AppState& state, CanvasPointerEvent& e, const PointerModifiers& mods) {
  ToolPointerState& t = state.canvas.tools;
  t.unsnapped = std::array<double, 2>{e.x, e.y};
  const Tool tool = current_tool(state);
  if (e.phase == Phase::Press) {
    t.snap.reset();
    if (!engine::active_slot(state.engine)) return;
    if (tool == Tool::Move) {
      if (guide_hit_test(state, e.x, e.y)) {
        t.snap = begin_snap(state, SnapContext::Kind::GuidePoint, {e.x, e.y}, std::nullopt, {});
        return;
      }
      // The moved layers' box snaps, their own edges left out of the targets.
      const engine::DocumentSlot& slot = *engine::active_slot(state.engine);
      const std::vector<doc::LayerId> moved = engine::selected_layers_in_order(slot);
      if (const auto box = selected_layers_bounds(*slot.document, moved))
        t.snap = begin_snap(state, SnapContext::Kind::Box, {e.x, e.y}, box, moved);
      return;
    }
    if (!is_point_snap_tool(tool)) return;
    t.snap = begin_snap(state, SnapContext::Kind::Point, {e.x, e.y}, std::nullopt, {});
    const auto p = snap_point(*t.snap, snap_radius(state), {e.x, e.y});
    e.x = p[0];
    e.y = p[1];
    return;
  }
  if (!t.snap) return;
  t.snap->suspended = mods.ctrl && !mods.mac_cmd;
  const auto p = snap_point(*t.snap, snap_radius(state), {e.x, e.y});
  e.x = p[0];
  e.y = p[1];
  if (e.phase == Phase::Release) t.snap.reset();
}

void begin_stroke(AppState& state, Tool tool, const CanvasPointerEvent& e, const PointerModifiers& mods) {
  ToolPointerState& t = state.canvas.tools;
  StrokeRecord r;
  r.points = {{e.x, e.y, e.pressure}};
  r.start = {e.x, e.y};
  r.press_mods = r.mods = mods;
  r.erase = tool == Tool::Eraser || std::exchange(t.erasing_press, false);
  r.tool = tool;
  r.move_duplicate_pending = tool == Tool::Move && mods.alt;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // Shift-click draws a straight line on from where the last stroke in this document ended.
  if (mods.shift && is_stroke_tool(tool) && t.last_stroke_end && slot && slot->document &&
      t.last_stroke_end->document == slot->document->id) {
    r.points.insert(r.points.begin(), {t.last_stroke_end->end[0], t.last_stroke_end->end[1], e.pressure});
    r.start = t.last_stroke_end->end;
  }
  t.stroke = std::move(r);
  if (is_live_tool(tool))
    begin_live_stroke(state);
  else
    t.live.reset();
}

}  // namespace

base::expected<nlohmann::json, std::string> run_canvas_command(AppState& state, std::string_view id, nlohmann::json params) {
  auto answer = state.hooks.activate_menu(state, id, std::move(params));
  if (!answer) {
    show_tool_hint(state, answer.error());
    state.ui.status_error = true;
  } else if (state.ui.status_error) {
    state.ui.status_message.clear();
    state.ui.status_error = false;
  }
  return answer;
}

void set_clone_source(AppState& state, double x, double y) {
  constexpr std::string_view kSet = "cloneSource.set";
  const double rx = std::round(x), ry = std::round(y);
  if (!engine::find_command_spec(state.engine, kSet)) {
    show_tool_hint(state, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(kSet)}}));
    state.ui.status_error = true;
    return;
  }
  // The point is the engine's only once it took it: a refused source leaves the old one and its error.
  if (!run_canvas_command(state, kSet, {{"source", {number(rx), number(ry)}}})) return;
  state.canvas.clone_source.source = std::array<double, 2>{rx, ry};
  state.canvas.clone_source.aligned_offset.reset();
  const auto whole = [](double v) { return std::isfinite(v) ? std::to_string(base::saturate_cast<int64_t>(v)) : std::string("0"); };
  say_status(state.ui, i18n::phrase("Clone source set at {x}, {y}",
                                    {{"x", i18n::name_phrase(whole(rx))}, {"y", i18n::name_phrase(whole(ry))}}));
}

bool is_stroke_tool(Tool t) {
  const auto i = static_cast<uint8_t>(t);
  return (i >= 12 && i <= 15) || (i >= 22 && i <= 31);
}

bool is_brush_like_tool(Tool t) {
  return is_stroke_tool(t) || t == Tool::QuickSelection;
}

Tool current_tool(const AppState& state) {
  const uint8_t t = state.ui.active_tool;
  return t < kToolCount ? static_cast<Tool>(t) : Tool::Brush;
}

std::string selection_mode_name(uint8_t mode, const PointerModifiers& m) {
  if (m.shift && m.alt) return "intersect";
  if (m.shift) return "add";
  if (m.alt) return "subtract";
  switch (mode) {
    case 0: return "replace";
    case 1: return "add";
    case 2: return "subtract";
    default: return "intersect";
  }
}

EditTargetKind active_edit_target_kind(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return EditTargetKind::Pixels;
  const doc::Document& d = *slot->document;
  const engine::ChannelTarget& target = slot->channel_view.target_channel;
  if (target.kind == engine::ChannelTarget::Kind::Alpha && target.index < d.channels.size()) return EditTargetKind::Channel;
  const bool mask_view = slot->channel_view.mask_target.has_value();
  if (target.kind == engine::ChannelTarget::Kind::None && !mask_view && d.quick_mask) return EditTargetKind::QuickMask;
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(d, *slot->active_layer_id) : nullptr;
  if (layer && layer->mask && engine::active_layer_mask_target(*slot)) return EditTargetKind::Mask;
  return EditTargetKind::Pixels;
}

nlohmann::json active_edit_target(const AppState& state) {
  switch (active_edit_target_kind(state)) {
    case EditTargetKind::Channel: return {{"channel", engine::active_slot(state.engine)->channel_view.target_channel.index}};
    case EditTargetKind::QuickMask: return "quickMask";
    case EditTargetKind::Mask: return "mask";
    case EditTargetKind::Pixels: break;
  }
  return "pixels";
}

nlohmann::json build_stroke_params(const AppState& state, Tool tool, bool erase, std::span<const StrokePoint> points) {
  nlohmann::json p{{"points", point_arrays(points)},
                   {"erase", erase},
                   {"zoom", number(view_zoom(state))},
                   {"target", active_edit_target(state)}};
  if (tool == Tool::Pencil) p["autoErase"] = state.ui.tool_options.pencil_auto_erase;
  return p;
}

void pick_color_at(AppState& state, double x, double y, const PointerModifiers& mods) {
  // Off the document or over a clear pixel there is no colour to take: the line says so rather than
  // leaving the click unanswered.
  const auto nothing = [&] {
    show_tool_hint(state, i18n::phrase("No color to sample here"));
    state.ui.status_error = false;
  };
  auto px = engine::execute_command(state.engine, "document.pixel", {{"x", floor_i32(x)}, {"y", floor_i32(y)}}, false);
  if (!px) return nothing();
  const nlohmann::json v = engine::result_value(px);
  if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](const auto& n) { return n.is_number(); }))
    return nothing();
  if (!(v[3].get<double>() > 0)) return nothing();
  (void)run_tool_command(state, "tools.setColors",
                         {{mods.alt ? "background" : "foreground", {v[0], v[1], v[2], 1}}});
}

void close_polygon_lasso(AppState& state, const PointerModifiers& closing) {
  const auto points = std::exchange(state.canvas.tools.polygon, {});
  const PointerModifiers first = std::exchange(state.canvas.tools.polygon_mods, {});
  const PointerModifiers& mods = first.shift || first.alt ? first : closing;
  if (points.size() <= 2) {
    // Enter after one or two corners: no area to select, and the line says so as the outline goes.
    show_tool_hint(state, i18n::phrase("The polygon needs at least three corners: nothing was selected"));
    state.ui.status_error = false;
    return;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : points) list.push_back({number(p[0]), number(p[1])});
  (void)run_tool_command(state, "select.lasso",
                         {{"points", std::move(list)},
                          {"mode", selection_mode_name(state.ui.selection_mode, mods)},
                          {"antiAlias", state.ui.tool_options.anti_alias}});
}

std::pair<std::array<double, 2>, std::array<double, 2>> constrain_marquee_rect(const ToolOptions& o, const StrokeRecord& r,
                                                                               std::array<double, 2> g) {
  const std::array<double, 2> f = r.start;
  const double dx = g[0] - f[0], dy = g[1] - f[1];
  const double sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1, mx = std::abs(dx), my = std::abs(dy);
  const bool square = r.mods.shift && (!r.press_mods.shift || r.shift_released);
  const bool centre = r.mods.alt && !(r.press_mods.alt && !r.alt_released);
  const double w = o.marquee_width, h = o.marquee_height;
  const bool fixed_size = o.marquee_style == "fixedSize";
  if (o.marquee_style == "fixedRatio" && w > 0 && h > 0) {
    const double k = std::max(mx / w, my / h);
    g = {f[0] + sx * k * w, f[1] + sy * k * h};
  } else if (fixed_size) {
    g = {f[0] + sx * std::max(w, 1.0), f[1] + sy * std::max(h, 1.0)};
  } else if (square) {
    const double k = std::max(mx, my);
    g = {f[0] + sx * k, f[1] + sy * k};
  }
  if (!centre) return {f, g};
  double ex = g[0] - f[0], ey = g[1] - f[1];
  if (fixed_size) {
    ex /= 2;
    ey /= 2;
  }
  return {{f[0] - ex, f[1] - ey}, {f[0] + ex, f[1] + ey}};
}

void commit_stroke(AppState& state, StrokeRecord r) {
  const ToolOptions& o = state.ui.tool_options;
  const std::array<double, 2> end = r.points.empty() ? r.start : std::array<double, 2>{r.points.back().x, r.points.back().y};
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (is_stroke_tool(r.tool) && slot && slot->document)
    state.canvas.tools.last_stroke_end = ToolPointerState::LastStrokeEnd{slot->document->id, end};
  const std::string mode = selection_mode_name(state.ui.selection_mode, r.press_mods);
  // A click (a figure too small to select) drops the selection; with none to drop it says how one is
  // made rather than doing nothing.
  auto deselect = [&] {
    if (engine::is_command_available(state.engine, "select.deselect")) {
      (void)run_tool_command(state, "select.deselect", nlohmann::json::object());
      return;
    }
    show_tool_hint(state, i18n::phrase("Drag to draw a selection"));
    state.ui.status_error = false;
  };
  switch (r.tool) {
    case Tool::Move:
      (void)run_tool_command(state, "layer.translate", {{"dx", round_i32(end[0] - r.start[0])}, {"dy", round_i32(end[1] - r.start[1])}});
      return;
    case Tool::RectMarquee:
    case Tool::EllipseMarquee: {
      const auto [a, b] = constrain_marquee_rect(o, r, end);
      const double fx = std::floor(std::min(a[0], b[0])), fy = std::floor(std::min(a[1], b[1]));
      const double w = std::ceil(std::max(a[0], b[0])) - fx, h = std::ceil(std::max(a[1], b[1])) - fy;
      if (!(w >= 2 && h >= 2)) return deselect();
      (void)run_tool_command(state, "select.rect",
                             {{"x", floor_i32(fx)}, {"y", floor_i32(fy)}, {"width", round_i32(w)}, {"height", round_i32(h)},
                              {"mode", mode}, {"ellipse", r.tool == Tool::EllipseMarquee}, {"antiAlias", o.anti_alias},
                              {"feather", number(o.feather)}});
      return;
    }
    case Tool::Lasso: {
      if (r.points.size() < 3) return deselect();
      nlohmann::json list = nlohmann::json::array();
      for (const StrokePoint& p : r.points) list.push_back({number(p.x), number(p.y)});
      (void)run_tool_command(state, "select.lasso",
                             {{"points", std::move(list)}, {"mode", mode}, {"antiAlias", o.anti_alias},
                              {"feather", number(o.feather)}});
      return;
    }
    case Tool::Brush:
    case Tool::Pencil:
    case Tool::Eraser: {
      std::optional<LiveStrokePreview> live = std::exchange(state.canvas.tools.live, std::nullopt);
      nlohmann::json params = build_stroke_params(state, r.tool, r.erase, r.points);
      if (live) params["seed"] = live->seed;
      auto done = run_tool_command(state, r.tool == Tool::Pencil ? "paint.pencil" : "paint.stroke", std::move(params));
      if (done && live) adopt_committed_preview(state, live->document_key, live->preview_id + live->changed.size(), live->revision);
      return;
    }
    case Tool::ObjectSelection:
      if (state.hooks.object_selection_release) state.hooks.object_selection_release(state, r.start, end, r.press_mods);
      return;
    // "Classic gradient" only: the handles take the Gradient mode's events before a stroke begins.
    case Tool::Gradient:
      // A click draws no gradient: the line says how one is drawn instead of leaving it unanswered.
      if (std::abs(end[0] - r.start[0]) + std::abs(end[1] - r.start[1]) < 2) {
        show_tool_hint(state, i18n::phrase("Drag to draw a gradient"));
        state.ui.status_error = false;
        return;
      }
      (void)run_tool_command(state, "paint.gradient",
                             {{"from", {number(r.start[0]), number(r.start[1])}}, {"to", {number(end[0]), number(end[1])}},
                              {"style", o.gradient_style}, {"reverse", o.gradient_reverse}, {"dither", o.gradient_dither},
                              {"opacity", number(o.fill_opacity)}, {"target", active_edit_target(state)}});
      return;
    case Tool::Rectangle:
    case Tool::EllipseShape:
    case Tool::Triangle:
    case Tool::Polygon:
    case Tool::Line:
    case Tool::CustomShape:
      commit_shape_drag(state, r.tool, r.start, end, r.mods);
      return;
    case Tool::BackgroundEraser:
      (void)background_eraser_stroke(state, r.tool, r.points);
      return;
    case Tool::SpotHealing:
    case Tool::Healing:
    case Tool::CloneStamp:
    case Tool::HistoryBrush:
    case Tool::Blur:
    case Tool::Sharpen:
    case Tool::Smudge:
    case Tool::Dodge:
    case Tool::Burn:
    case Tool::Sponge:
    case Tool::QuickSelection:
      (void)run_retouch_stroke(state, r.tool, r.points, r.mods);
      return;
    // A press-and-release that no text layer took makes new text: point text, or box text when
    // the gesture drew a rectangle.
    case Tool::Type:
      if (state.hooks.type_tool_create) state.hooks.type_tool_create(state, r.start, end);
      return;
    // Their gestures commit at the press or through their own handlers before a drag is recorded
    // (the view tools change no document): a record of theirs ends with nothing more to send.
    case Tool::PolygonLasso:
    case Tool::MagicWand:
    case Tool::Crop:
    case Tool::Eyedropper:
    case Tool::Ruler:
    case Tool::Note:
    case Tool::Count:
    case Tool::MagicEraser:
    case Tool::PaintBucket:
    case Tool::Hand:
    case Tool::Zoom:
    case Tool::Slice:
    case Tool::SliceSelect:
    case Tool::Pen:            // the pen path commits through `pen_tool_pointer` and the pen's keys
    case Tool::PathSelection:  // its drag moves the path target in `pen_tool_pointer`
    case Tool::MagneticLasso:  // its closed outline commits through `magnetic_lasso_pointer` and its keys
      return;
  }
}

nlohmann::json crop_command_params(const ToolPointerState::PendingCrop& crop, bool delete_cropped) {
  // A corner that is no number must not crop at 0 (or at the edge of the integer range): null makes
  // the command refuse it. A side of no number is still at least one pixel.
  const auto corner = [](double v) { return std::isfinite(v) ? nlohmann::json(round_i32(v)) : nlohmann::json(); };
  const auto side = [](double d) { return std::isinf(d) ? nlohmann::json() : nlohmann::json(std::max(round_i32(d), 1)); };
  return {{"x", corner(crop.x0)},
          {"y", corner(crop.y0)},
          {"width", side(crop.x1 - crop.x0)},
          {"height", side(crop.y1 - crop.y0)},
          {"deleteCroppedPixels", delete_cropped}};
}

bool commit_crop(AppState& state) {
  if (end_crop_on_resized_canvas(state)) return true;  // nothing is cropped with a box gone stale
  const auto crop = std::exchange(state.canvas.tools.pending_crop, std::nullopt);
  state.canvas.tools.crop_canvas.reset();  // the next box stands on the canvas this crop leaves
  if (!crop) return true;
  auto done = run_tool_command(state, "image.crop", crop_command_params(*crop, state.ui.tool_options.crop_delete));
  if (!done) return false;
  const auto a = state.engine.active_document;
  if (a && *a < state.views.size()) state.views[*a].fit_pending = true;
  return true;
}

void canvas_pointer_sample(AppState& state, uint8_t phase, float pressure, double x, double y, KeyMods mods) {
  using Phase = CanvasPointerEvent::Phase;
  const Phase p = phase == 0 ? Phase::Press : phase == 2 ? Phase::Release : Phase::Drag;
  handle_canvas_pointer(state, CanvasPointerEvent{p, pressure, x, y}, with_latched_modifiers(mods, state.ui.latched));
}

void handle_canvas_pointer(AppState& state, const CanvasPointerEvent& given, PointerModifiers mods) {
  // A position that is no number or lies far past any document (a broken zoom or mapping) reaches no
  // tool: a press there starts nothing, a drag sample is dropped, and a release cancels the drag record
  // (the document stays as it was) or ends another gesture where the pointer last was in range.
  CanvasPointerEvent event = given;
  const auto in_range = [](double v) { return std::isfinite(v) && std::abs(v) <= kCanvasPositionLimit; };
  if (!in_range(event.x) || !in_range(event.y)) {
    ToolPointerState& t = state.canvas.tools;
    show_tool_hint(state, i18n::phrase("A pointer position outside the range of document positions was ignored"));
    state.ui.status_error = true;
    if (event.phase != CanvasPointerEvent::Phase::Release || !t.unsnapped) return;
    if (t.stroke) {
      t.stroke.reset();
      t.live.reset();
      return;
    }
    event.x = (*t.unsnapped)[0];
    event.y = (*t.unsnapped)[1];
  }
  // While a free transform runs, its handles take every press, drag and release: the tool sees none.
  if (state.transform_edit &&
      drag_transform_handles(state, event, TransformModifiers{mods.alt, mods.shift, mods.command || mods.ctrl}))
    return;
  // An open warp session's pins or planes take the canvas from the tool.
  if (puppet_warp_pointer(state, event, mods) || perspective_warp_pointer(state, event)) return;
  CanvasPointerEvent e = event;
  prepare_pointer_event(state, e, mods);
  ToolPointerState& t = state.canvas.tools;
  const Tool tool = current_tool(state);
  const ToolOptions& o = state.ui.tool_options;

  // The on-canvas gestures first, in their order: the brush resize (Ctrl+Alt, or Alt with the secondary
  // button), the clone source of an Alt-press, then after the colour sampling and the crop box the
  // gradient handles.
  const bool alt_secondary = std::exchange(state.canvas.alt_secondary_press, false);
  const bool gesture_running = t.alt_eyedropper || t.crop_drag || state.canvas.guide_drag.kind == GuideDrag::Kind::Moving;
  if (!gesture_running && brush_resize_event(state, static_cast<uint8_t>(e.phase), e.x, e.y, mods, alt_secondary)) return;
  if (e.phase == Phase::Press && mods.alt && (tool == Tool::Healing || tool == Tool::CloneStamp)) {
    set_clone_source(state, e.x, e.y);
    return;
  }

  // Alt samples colour with the painting tools (Ctrl+Alt is the brush-resize gesture instead).
  if (e.phase == Phase::Press) {
    t.alt_eyedropper = mods.alt && !mods.ctrl && is_alt_eyedropper_tool(tool);
    if (t.alt_eyedropper) {
      pick_color_at(state, e.x, e.y, {});
      return;
    }
  } else if (t.alt_eyedropper) {
    if (e.phase == Phase::Drag)
      pick_color_at(state, e.x, e.y, {});
    else
      t.alt_eyedropper = false;
    return;
  }
  if (crop_pointer_event(state, e, mods)) return;
  if (gradient_handles_pointer(state, static_cast<uint8_t>(e.phase), e.x, e.y, mods)) return;
  if (slice_tool_pointer(state, e)) return;
  if (analysis_tool_pointer(state, e, mods)) return;
  if (pen_tool_pointer(state, e)) return;
  if (magnetic_lasso_pointer(state, e, mods)) return;
  // The type tool's edit takes presses on text layers, its own drags and releases.
  if (tool == Tool::Type && state.hooks.type_pointer && state.hooks.type_pointer(state, e, mods)) return;
  if (tool == Tool::Eyedropper) {
    if (e.phase != Phase::Release) pick_color_at(state, e.x, e.y, mods);
    return;
  }
  GuideDrag& guide = state.canvas.guide_drag;
  auto guide_position = [&] { return guide.orientation == GuideOrientation::Horizontal ? e.y : e.x; };
  if (e.phase == Phase::Press) {
    // A painting press on type, a shape, a smart object or a fill asks to rasterize it first; the
    // prompt's OK replays this press on the pixels.
    if (offer_rasterize_prompt(state, tool, e.x, e.y, e.pressure)) return;
    if (tool == Tool::Move) {
      if (const auto hit = guide_hit_test(state, e.x, e.y)) {
        const doc::Guides& g = engine::active_slot(state.engine)->document->guides;
        guide = {GuideDrag::Kind::Moving, hit->index,
                 hit->orientation == GuideOrientation::Horizontal ? g.horizontal[hit->index] : g.vertical[hit->index],
                 hit->orientation};
        return;
      }
      if (o.move_auto_select != mods.command)
        (void)run_tool_command(state, "layer.pickAt",
                               {{"x", number(e.x)}, {"y", number(e.y)}, {"target", o.move_target},
                                {"mode", mods.shift ? "add" : "replace"}});
    }
    switch (tool) {
      case Tool::PolygonLasso: {
        const double r = 8.0 / std::max(view_zoom(state), 0.01);
        if (t.polygon.size() >= 3 && std::hypot(e.x - t.polygon[0][0], e.y - t.polygon[0][1]) < r)
          close_polygon_lasso(state, mods);
        else {
          if (t.polygon.empty()) t.polygon_mods = mods;
          t.polygon.push_back({e.x, e.y});
        }
        return;
      }
      case Tool::MagicWand:
        (void)run_tool_command(state, "select.magicWand",
                               {{"x", floor_i32(e.x)}, {"y", floor_i32(e.y)}, {"tolerance", number(o.tolerance)},
                                {"contiguous", o.contiguous}, {"antiAlias", o.anti_alias},
                                {"sampleAllLayers", o.sample_all_layers},
                                {"mode", selection_mode_name(state.ui.selection_mode, mods)}});
        return;
      case Tool::MagicEraser:
        (void)magic_eraser_click(state, tool, e.x, e.y);
        return;
      case Tool::PaintBucket:
        (void)run_tool_command(state, "paint.bucket",
                               {{"x", floor_i32(e.x)}, {"y", floor_i32(e.y)}, {"tolerance", number(o.tolerance)},
                                {"contiguous", o.contiguous}, {"antiAlias", o.anti_alias},
                                {"opacity", number(o.fill_opacity)},
                                {"contents", o.bucket_fill_pattern ? "pattern" : "foreground"},
                                {"target", active_edit_target(state)}});
        return;
      default: break;
    }
    begin_stroke(state, tool, e, mods);
    return;
  }
  if (e.phase == Phase::Drag) {
    if (guide.kind == GuideDrag::Kind::Moving) {
      guide.position = guide_position();
      return;
    }
    const std::array<double, 2> at = constrain_move_drag(state, {e.x, e.y}, mods);
    extend_stroke(state, at[0], at[1], e.pressure, mods);
    if (!t.live_feed_suspended) feed_live_stroke(state);
    return;
  }
  // Release.
  if (guide.kind == GuideDrag::Kind::Moving) {
    guide.position = guide_position();
    finish_guide_drag(state, std::exchange(guide, GuideDrag{}));
    return;
  }
  if (!t.stroke) return;
  if (t.stroke->tool == Tool::Move) {
    const std::array<double, 2> at = constrain_move_drag(state, {e.x, e.y}, mods);
    e.x = at[0];
    e.y = at[1];
  }
  StrokeRecord r = std::move(*t.stroke);
  t.stroke.reset();
  r.mods = mods;
  if (!mods.shift) r.shift_released = true;
  if (!mods.alt) r.alt_released = true;
  if (r.space) reposition_stroke(r, {e.x, e.y});
  // A Move press that never travelled is a click: it picked the layer (with Auto-Select) and moves
  // nothing, so it records no step.
  const bool click = r.tool == Tool::Move &&
                     (r.space ? r.points.size() < 2 && t.unsnapped && (*t.unsnapped)[0] == r.start[0] &&
                                    (*t.unsnapped)[1] == r.start[1]
                              : !r.move_travelled);
  if (click) return;
  if (r.points.empty() || r.points.back().x != e.x || r.points.back().y != e.y)
    r.points.push_back({e.x, e.y, r.points.empty() ? 1.0 : r.points.back().pressure});
  const std::optional<size_t> copied = r.move_duplicated ? std::optional(r.move_depth) : std::nullopt;
  commit_stroke(state, std::move(r));
  // The copy and its move undo together.
  if (copied) merge_duplicate_and_move(state, *copied);
}

namespace {

// The Zoom tool's press, drag and release: a click steps the zoom ladder about the clicked point (out
// with the temporary zoom out, or with Alt when no temporary tool is in force), a drag fills the view with
// its rectangle or scrubs. No tool events.
void route_zoom_tool(AppState& state, CanvasView& view, const CanvasRect& rect, bool flip, const CanvasPointerFrame& f,
                     bool out) {
  ToolPointerState& t = state.canvas.tools;
  const float aspect = canvas_pixel_aspect(state.ui.menu_choice);
  const auto pair = [](const std::array<float, 2>& p) { return std::pair<float, float>{p[0], p[1]}; };
  const std::optional<std::pair<float, float>> at = f.pointer ? std::optional(pair(*f.pointer)) : std::nullopt;
  if (f.pressed && f.over_canvas && f.pointer && !t.canvas_pressed && !t.zoom_drag) {
    (void)zoom_tool_drag(rect, flip, t.zoom_drag, view.zoom, view.center, at, DragPhase::Started,
                         state.ui.tool_options.zoom_scrubby, out, aspect);
    t.zoom_moved = false;
  }
  if (!t.zoom_drag) return;
  if (at && std::hypot(at->first - t.zoom_drag->start.first, at->second - t.zoom_drag->start.second) >= 4)
    t.zoom_moved = true;
  if (f.down && !f.released) {
    if (t.zoom_moved) (void)zoom_tool_drag(rect, flip, t.zoom_drag, view.zoom, view.center, at, DragPhase::Dragging, false, out, aspect);
    return;
  }
  if (t.zoom_moved) {
    (void)zoom_tool_drag(rect, flip, t.zoom_drag, view.zoom, view.center, at, DragPhase::Released, false, out, aspect);
    return;
  }
  const std::array<float, 2> p = f.pointer.value_or(std::array<float, 2>{t.zoom_drag->start.first, t.zoom_drag->start.second});
  t.zoom_drag.reset();
  const float z = view.zoom;
  zoom_view_about(view, rect, flip, next_zoom_step(z, out ? ZoomDirection::Out : ZoomDirection::In) / z, p, aspect);
}

}  // namespace

void release_temporary_tool(ToolPointerState& t) {
  if (t.temporary == TemporaryTool::Hand) t.hand_drag = false;
  t.temporary = TemporaryTool::None;
  t.temporary_latch.reset();
}

bool route_canvas_pointer(AppState& state, CanvasView& view, const CanvasRect& rect, bool flip, const CanvasPointerFrame& f) {
  ToolPointerState& t = state.canvas.tools;
  const float pixel_aspect = canvas_pixel_aspect(state.ui.menu_choice);
  // A brush resize whose release never came (the button let go outside the window, a press injected
  // without its release) ends once no button is down, in either mode.
  (void)end_brush_resize_if_released(state, f.down || f.secondary_down || f.pressed || f.secondary_pressed ||
                                                f.released || f.secondary_released);
  const Tool tool = current_tool(state);
  // Space repositions a figure being drawn instead of panning.
  const bool repositioning = t.stroke && (t.stroke->tool == Tool::RectMarquee || t.stroke->tool == Tool::EllipseMarquee ||
                                          t.stroke->tool == Tool::Lasso);
  if (repositioning) t.stroke->space = f.space;
  // Space moves a crop box being drawn; it is no temporary Hand then either.
  state.space_held = f.space;
  const bool suppress = repositioning || t.crop_drag;
  t.temporary = active_temporary_tool(t.temporary_latch, f.temporary_keys, f.down, suppress);
  const bool temporary_zoom = t.temporary == TemporaryTool::ZoomIn || t.temporary == TemporaryTool::ZoomOut;
  const bool hand = t.temporary == TemporaryTool::Hand || (!temporary_zoom && (tool == Tool::Hand || f.middle_down));
  const bool hand_starts =
      !t.hand_drag && !t.canvas_pressed && !t.zoom_drag && f.over_canvas && (f.pressed || f.middle_pressed) && hand;
  if (hand_starts) t.hand_drag = true;
  if (t.hand_drag) {
    if (f.down || f.middle_down) {
      // The press's own frame pans nothing: the pointer's jump to the press point (a slow frame holding
      // a quick move and its press) is no drag.
      if (!hand_starts) pan_view(view, flip, f.delta, pixel_aspect);
      return true;
    }
    t.hand_drag = false;
    return false;
  }
  if (temporary_zoom || (tool == Tool::Zoom && !t.canvas_pressed) || t.zoom_drag) {
    const bool out = t.temporary == TemporaryTool::ZoomOut || (t.temporary == TemporaryTool::None && f.mods.alt);
    route_zoom_tool(state, view, rect, flip, f, out);
    return false;
  }
  switch_tool_smoothing(state);
  const CanvasMapping map = CanvasMapping::of(rect, view, flip, pixel_aspect);
  auto doc_at = [&](const std::array<float, 2>& p) { return map.screen_to_doc(p[0], p[1]); };
  // The Magnetic Lasso's live segment follows the pointer between clicks; a double click closes its
  // outline, and that press places no new anchor (nor does a double click's second press below).
  bool press_spent = false;
  if (tool == Tool::MagneticLasso && state.canvas.tools.magnetic) {
    if (f.double_clicked && f.over_canvas) {
      press_spent = magnetic_lasso_double_click(state);
    } else if (f.pointer && !t.canvas_pressed) {
      const auto d = doc_at(*f.pointer);
      magnetic_lasso_move(state, d[0], d[1], f.mods.alt);
    }
  }
  // A double click ends the Polygonal Lasso's outline at the corner its first click placed. Its second
  // press places no corner of its own, nor begins a new outline where its first click, on the first
  // corner, has just closed one.
  if (tool == Tool::PolygonLasso && f.double_clicked && f.over_canvas && !t.canvas_pressed) {
    if (t.polygon.size() >= 3) close_polygon_lasso(state, f.mods);
    press_spent = true;
  }
  // A double click ends the Pen's path open at the knot its first click placed.
  if (tool == Tool::Pen && f.double_clicked && f.over_canvas && !t.canvas_pressed)
    press_spent = pen_double_click(state);
  // A double-click commits a free transform on the canvas.
  if (f.double_clicked && f.over_canvas && state.transform_edit && state.commit_transform) {
    state.commit_transform(state);
    return false;
  }
  // The Brush and Eraser may be set to erase with the secondary button; the other brush-like tools, and
  // these without that preference, open the brush popup with it instead. Ctrl keeps both for the layer
  // pick menu.
  const bool erase_mode =
      (tool == Tool::Brush || tool == Tool::Eraser) && !f.mods.command &&
      state.engine.preferences.tools.right_click_with_painting_tools == prefs::RightClickAction::Erase;
  // A context click lists the layers under the pointer (with Move or Ctrl) or opens the path menu.
  if (f.context_click && f.over_canvas && f.pointer) {
    if (tool == Tool::Move || f.mods.command) {
      const auto d = doc_at(*f.pointer);
      (void)open_layer_pick_menu(state, *f.pointer, d[0], d[1]);
    } else if (tool == Tool::Pen || tool == Tool::PathSelection) {
      path_context_menu(state, *f.pointer);
    } else if (is_brush_like_tool(tool) && !erase_mode && !f.mods.alt) {  // Alt: the brush resize
      open_brush_popup(state, *f.pointer);
    }
  }
  // The button driving the press: the primary one, or the secondary one of an erasing stroke.
  // Alt with the secondary button resizes the brush: that button drives the press, and the press says so.
  const bool alt_secondary = !t.canvas_pressed && !f.pressed && f.secondary_pressed && f.over_canvas && f.mods.alt &&
                             is_brush_driven_tool(tool) && !t.stroke;
  if (alt_secondary) state.canvas.alt_secondary_press = true;
  // Where the secondary button erases, a long touch is that button's click: an erasing dab where the
  // finger rests (the toolkit never saw its press, and its release is no click).
  const bool touch_dab = erase_mode && f.long_touch && !t.canvas_pressed && !f.pressed && f.over_canvas;
  if (!t.canvas_pressed)
    t.secondary_drive = alt_secondary || (erase_mode && !f.pressed && (f.secondary_pressed || touch_dab));
  const bool pressed = t.secondary_drive ? f.secondary_pressed || touch_dab : f.pressed;
  const bool down = t.secondary_drive ? f.secondary_down && !touch_dab : f.down;
  const bool released = t.secondary_drive ? f.secondary_released || touch_dab : f.released;
  if (pressed && !press_spent && f.over_canvas && f.pointer && !t.canvas_pressed) {
    // The press happened where the button went down, which may lie before this frame's last move.
    const std::array<float, 2> at = f.press_origin && rect.contains((*f.press_origin)[0], (*f.press_origin)[1])
                                        ? *f.press_origin
                                        : *f.pointer;
    const auto d = doc_at(at);
    t.canvas_pressed = true;
    // The transform box's handles and band turn the press into a free transform first.
    // (The press then grabs the handle under it: the session takes the events below.)
    if (tool == Tool::Move && !t.stroke) (void)move_controls_press(state, at, map);
    t.erasing_press = t.secondary_drive;
    handle_canvas_pointer(state, {CanvasPointerEvent::Phase::Press, f.pressure, d[0], d[1]}, f.mods);
    t.erasing_press = false;  // a press that began no stroke leaves nothing for the next one
  }
  // A double-click with Slice Select opens the options of the slice its press selected.
  if (f.double_clicked && f.over_canvas && tool == Tool::SliceSelect && state.ui.selected_slice &&
      !state.engine.remembered_settings.slices_locked)
    open_slice_options_dialog(state);
  if (!t.canvas_pressed) {
    t.secondary_drive = false;
    return false;
  }
  const bool dragging = down && !released;
  std::vector<std::array<float, 2>> samples;
  if (is_sampling_tool(tool)) samples = drag_samples(f.trail, t.secondary_drive ? 1 : 0);
  if (samples.empty() && dragging && f.pointer) samples = {*f.pointer};
  t.live_feed_suspended = true;
  for (const auto& p : samples) {
    const auto d = doc_at(p);
    handle_canvas_pointer(state, {CanvasPointerEvent::Phase::Drag, f.pressure, d[0], d[1]}, f.mods);
  }
  t.live_feed_suspended = false;
  if (!samples.empty()) feed_live_stroke(state);
  if (released || !down) {
    t.canvas_pressed = false;
    t.secondary_drive = false;
    std::array<double, 2> at{};
    if (f.pointer) {
      at = doc_at(*f.pointer);
    } else if (t.stroke && !t.stroke->points.empty()) {
      at = {t.stroke->points.back().x, t.stroke->points.back().y};
    } else {
      return false;
    }
    handle_canvas_pointer(state, {CanvasPointerEvent::Phase::Release, f.pressure, at[0], at[1]}, f.mods);
  }
  return false;
}

bool is_painting_tool(uint8_t tool) { return tool < kToolCount && is_stroke_tool(static_cast<Tool>(tool)); }

TemporaryTool active_temporary_tool(std::optional<TemporaryTool>& latch, TemporaryTool from_keys, bool primary_down,
                                    bool suppress) {
  TemporaryTool result = TemporaryTool::None;
  if (latch) {
    result = primary_down ? *latch : TemporaryTool::None;
    const bool held_through_drag = *latch != TemporaryTool::None && primary_down;
    if (!suppress && !held_through_drag) result = from_keys;
  } else if (!suppress) {
    result = from_keys;
  }
  latch = primary_down ? result : TemporaryTool::None;
  return result;
}

}  // namespace qv::ui
