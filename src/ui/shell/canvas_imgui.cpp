#include "ui/shell/canvas_imgui.hpp"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "i18n/i18n.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/canvas/gestures/analysis_marks.hpp"
#include "ui/canvas/gestures/blur_handles.hpp"
#include "ui/canvas/gestures/brush_resize.hpp"
#include "ui/canvas/gestures/crop_box.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/canvas/gestures/magnetic_lasso.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/gestures/refine_brush.hpp"
#include "ui/canvas/gestures/shape_drag.hpp"
#include "ui/canvas/gestures/slice_tools.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/gestures/transform_handles.hpp"
#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/canvas/overlays/artboard_marks.hpp"
#include "ui/canvas/overlays/clone_marker.hpp"
#include "ui/canvas/overlays/clone_overlay.hpp"
#include "ui/canvas/overlays/guides.hpp"
#include "ui/canvas/overlays/object_finder.hpp"
#include "ui/canvas/overlays/outline.hpp"
#include "ui/canvas/overlays/overlay_items.hpp"
#include "ui/canvas/overlays/overlays.hpp"
#include "ui/canvas/overlays/selection_badge.hpp"
#include "ui/canvas/overlays/stroke_trail.hpp"
#include "ui/canvas/overlays/transform_overlay.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/document_tabs.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/canvas/view/pointer_input.hpp"
#include "ui/canvas/view/readouts.hpp"
#include "ui/canvas/view/scrollbars.hpp"
#include "ui/canvas/view/snap.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/make_selection/make_selection.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/shell/opening_card.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/marquee_outline.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/temporary_tools.hpp"
#include "ui/tools/tool_change.hpp"
#include "ui/tools/type_session.hpp"

namespace qv::ui {

namespace {

ImU32 rgb(const Rgb8& c, uint8_t a = 255) {
  return IM_COL32(c[0], c[1], c[2], a);
}
constexpr ImU32 kAccentColour = IM_COL32(234, 153, 63, 255);

// The transparency grid as cells fixed to the image's top-left corner, only those the clip shows: the
// cells start at the first visible pair whose parity matches the image's own first cell.
// The grid under one copy of the document at `im` (the document itself or a pattern copy).
void draw_transparency_grid(ImDrawList* dl, const CanvasFramePlan& plan, const CanvasRect& im,
                            const CanvasRect& clip) {
  if (!plan.grid) {
    dl->AddRectFilled(ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), IM_COL32_WHITE);
    return;
  }
  const float cell = plan.grid_cell;
  const float x0 = std::max(im.left, clip.left), y0 = std::max(im.top, clip.top);
  const float x1 = std::min(im.right, clip.right), y1 = std::min(im.bottom, clip.bottom);
  if (!(x1 > x0 && y1 > y0)) return;
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), rgb(plan.grid->first));
  auto c0 = static_cast<int64_t>(std::floor((x0 - im.left) / cell));
  auto r0 = static_cast<int64_t>(std::floor((y0 - im.top) / cell));
  if ((c0 + r0) & 1) (c0 > 0 ? c0 : r0) -= 1;
  const RectF from{im.left + static_cast<float>(c0) * cell, im.top + static_cast<float>(r0) * cell, x1, y1};
  const ImU32 second = rgb(plan.grid->second);
  for_each_checkerboard_dark_cell(
      from, cell, [&](const RectF& c) { dl->AddRectFilled(ImVec2(c.x0, c.y0), ImVec2(c.x1, c.y1), second); });
}

// The theme's dot tile stretched so that one repeat covers 22 points, from the rectangle's top-left
// corner; nothing is drawn beneath it, so the panel's fill shows between the dots. Nothing at all in a
// theme without dots.
void paint_dotted_backdrop(AppState& state, CanvasTextureStore& store, ImDrawList* dl, const CanvasRect& r) {
  const CanvasTextureRef dots = canvas_dots_texture(state, store);
  if (!dots || !dots->native_id) return;
  const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(dots->native_id));
  const float side = static_cast<float>(kCanvasDotsSide);
  dl->AddImage(id, ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), ImVec2(0, 0),
               ImVec2(r.width() / side, r.height() / side));
}

void draw_styled(ImDrawList* dl, const StyledLine& lines, ImU32 colour) {
  for (const ScreenSegment& g : lines.segments)
    dl->AddLine(ImVec2(g.a[0], g.a[1]), ImVec2(g.b[0], g.b[1]), colour, 1.0f);
  for (const auto& d : lines.dots) dl->AddCircleFilled(ImVec2(d[0], d[1]), 0.6f, colour, 6);
}

ImVec2 vec(const std::array<float, 2>& p) {
  return ImVec2(p[0], p[1]);
}

// One segment of marching ants: a white line under black dashes 4 long every 8 from its start, shifted
// by a phase from where it starts and the clock (`o`, 0…8), so the dashes march 10 points a second.
// Only the dashes within the clip are drawn, so a long edge seen up close costs what the canvas shows.
void draw_ants_segment(ImDrawList* dl, const ImVec2& p, const ImVec2& q, const CanvasRect& clip, double o) {
  dl->AddLine(p, q, IM_COL32_WHITE, 1.0f);
  const float len = std::hypot(q.x - p.x, q.y - p.y);
  if (!(len >= 0.5f) || !std::isfinite(len)) return;
  const float phase = static_cast<float>(std::fmod(static_cast<double>(p.x) + p.y + o, 8.0));
  const float ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
  float lo = 0, hi = len;
  auto limit = [&](float start, float dir, float min, float max) {
    if (dir == 0) return;
    float u = (min - 1 - start) / dir, v = (max + 1 - start) / dir;
    if (u > v) std::swap(u, v);
    lo = std::max(lo, u);
    hi = std::min(hi, v);
  };
  limit(p.x, ux, clip.left, clip.right);
  limit(p.y, uy, clip.top, clip.bottom);
  if (!(hi > lo)) return;
  for (float t = std::floor((lo + phase) / 8.0f) * 8.0f - phase; t < hi; t += 8.0f) {
    const float t0 = std::max(t, 0.0f), t1 = std::min(t + 4.0f, len);
    if (t1 <= t0) continue;
    dl->AddLine(ImVec2(p.x + ux * t0, p.y + uy * t0), ImVec2(p.x + ux * t1, p.y + uy * t1), IM_COL32_BLACK,
                1.0f);
  }
}

double ants_clock() {
  return std::fmod(ImGui::GetTime() * 10.0, 8.0);
}

// Marching ants along a polyline (closed back to its first point when asked); the ants ask for the
// next frame within 100 ms.
void draw_ants_polyline(AppState& state, ImDrawList* dl, const std::vector<ImVec2>& pts, bool closed,
                        const CanvasRect& clip) {
  if (pts.size() < 2) return;
  const double o = ants_clock();
  for (size_t i = 0; i + 1 < pts.size(); ++i) draw_ants_segment(dl, pts[i], pts[i + 1], clip, o);
  if (closed) draw_ants_segment(dl, pts.back(), pts.front(), clip, o);
  state.canvas.repaint_within(100);
}

// The canvas's side of the toolkit's marquee outline: marching ants within the canvas's clip.
struct AntsPainter final : CanvasPainter {
  AppState& state;
  ImDrawList* dl;
  const CanvasRect& clip;
  AntsPainter(AppState& s, ImDrawList* d, const CanvasRect& c) : state(s), dl(d), clip(c) {}
  void dashed_outline(std::span<const std::array<float, 2>> closed) override {
    std::vector<ImVec2> pts;
    pts.reserve(closed.size());
    for (const auto& p : closed) pts.push_back(vec(p));
    draw_ants_polyline(state, dl, pts, true, clip);
  }
};

void draw_crop_box(ImDrawList* dl, const CanvasRect& box, const CanvasRect& clip) {
  const CropBoxOverlay o = crop_box_overlay(box, clip);
  for (const CanvasRect& r : o.shade)
    if (r.right > r.left && r.bottom > r.top)
      dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), IM_COL32(0, 0, 0, 130));
  dl->AddRect(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom), IM_COL32_WHITE, 0, 0, 1.0f);
  for (const ScreenLine& l : o.thirds) dl->AddLine(vec(l.a), vec(l.b), IM_COL32(255, 255, 255, 90), 1.0f);
  for (const ScreenLine& l : o.corners) dl->AddLine(vec(l.a), vec(l.b), IM_COL32_WHITE, 3.0f);
  for (const ScreenLine& l : o.edges) dl->AddLine(vec(l.a), vec(l.b), IM_COL32_WHITE, 3.0f);
}

// An arrow from the Move drag's press point to the pointer, its tip a quarter of its length at 36°
// either side.
void draw_move_arrow(ImDrawList* dl, const ImVec2& from, const ImVec2& to, ImU32 colour) {
  const float dx = to.x - from.x, dy = to.y - from.y, len = std::hypot(dx, dy);
  dl->AddLine(from, to, colour, 2.0f);
  if (!(len > 0) || !std::isfinite(len)) return;
  const float tip = len / 4, back = std::atan2(-dy, -dx), spread = 36.0f * 3.14159265f / 180.0f;
  for (const float a : {back - spread, back + spread})
    dl->AddLine(to, ImVec2(to.x + tip * std::cos(a), to.y + tip * std::sin(a)), colour, 2.0f);
}

// What the tools draw while they work, in order: the Polygonal Lasso's points, the crop box, the drag
// in progress (marquee with its size readout, lasso, Move arrow, gradient line, type box), and the Move
// tool's transform box.
// The gesture overlays' shapes, in order.
void paint_overlay_shapes(ImDrawList* dl, const OverlayShapes& shapes) {
  const auto v = [](const ScreenPoint& p) { return ImVec2(p[0], p[1]); };
  // The toolkit's point type for the outlines, in storage kept between frames.
  thread_local std::vector<ImVec2> pts;
  for (const OverlayShape& s : shapes) {
    const ImU32 c = toolkit_colour(s.colour);
    switch (s.kind) {
      case OverlayShape::Kind::Line:
        if (s.points.size() >= 2) dl->AddLine(v(s.points[0]), v(s.points[1]), c, s.width);
        break;
      case OverlayShape::Kind::Polyline: {
        pts.clear();
        for (const auto& p : s.points) pts.push_back(v(p));
        dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), c,
                        s.closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
        break;
      }
      case OverlayShape::Kind::Circle:
        if (!s.points.empty()) dl->AddCircle(v(s.points[0]), s.radius, c, 0, s.width);
        break;
      case OverlayShape::Kind::Disc:
        if (!s.points.empty()) dl->AddCircleFilled(v(s.points[0]), s.radius, c);
        break;
      case OverlayShape::Kind::Polygon: {
        pts.clear();
        for (const auto& p : s.points) pts.push_back(v(p));
        dl->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), c);
        break;
      }
      case OverlayShape::Kind::TexturedMesh: {
        if (s.points.size() != s.colours.size() || s.points.size() != s.uvs.size() || s.indices.empty() ||
            !s.texture || !s.texture->native_id)
          break;
        const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(s.texture->native_id));
        // The textures and the tints are premultiplied, and the toolkit's renderer blends straight
        // alpha: (one, one − source alpha) for this mesh only, then the renderer's own state.
        // The darker or lighter of the two takes the blend equation alone; the blend factors are
        // then unused.
        switch (s.blend) {
          case OverlayShape::Blend::Over:
            dl->AddCallback(
                [](const ImDrawList*, const ImDrawCmd*) {
                  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                },
                nullptr);
            break;
          case OverlayShape::Blend::Darker:
            dl->AddCallback([](const ImDrawList*, const ImDrawCmd*) { glBlendEquation(GL_MIN); }, nullptr);
            break;
          case OverlayShape::Blend::Lighter:
            dl->AddCallback([](const ImDrawList*, const ImDrawCmd*) { glBlendEquation(GL_MAX); }, nullptr);
            break;
          case OverlayShape::Blend::Exclusion:
            dl->AddCallback(
                [](const ImDrawList*, const ImDrawCmd*) {
                  glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE,
                                      GL_ONE_MINUS_SRC_ALPHA);
                },
                nullptr);
            break;
        }
        dl->PushTextureID(id);
        dl->PrimReserve(static_cast<int>(s.indices.size()), static_cast<int>(s.points.size()));
        const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        for (size_t i = 0; i < s.points.size(); ++i)
          dl->PrimWriteVtx(v(s.points[i]), ImVec2(s.uvs[i][0], s.uvs[i][1]), toolkit_colour(s.colours[i]));
        for (const uint32_t i : s.indices) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        dl->PopTextureID();
        dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        break;
      }
      case OverlayShape::Kind::Mesh: {
        if (s.points.size() != s.colours.size() || s.indices.empty()) break;
        const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
        dl->PrimReserve(static_cast<int>(s.indices.size()), static_cast<int>(s.points.size()));
        const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        for (size_t i = 0; i < s.points.size(); ++i)
          dl->PrimWriteVtx(v(s.points[i]), uv, toolkit_colour(s.colours[i]));
        for (const uint32_t i : s.indices) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        break;
      }
    }
  }
}

// The canvas's scrollbars as `canvas_scrollbars` laid them out.
void paint_scrollbars(ImDrawList* dl, const ScrollbarFrame& bars) {
  const ThemePalette& pal = theme_palette();
  for (const ScrollbarPaint& b : bars.bars) {
    note_widget_rect(b.axis == 0 ? "qv-canvas-scrollbar.horizontal" : "qv-canvas-scrollbar.vertical",
                     {b.track.left, b.track.top, b.track.right, b.track.bottom});
    note_widget_rect(
        b.axis == 0 ? "qv-canvas-scrollbar-thumb.horizontal" : "qv-canvas-scrollbar-thumb.vertical",
        {b.thumb.left, b.thumb.top, b.thumb.right, b.thumb.bottom});
    dl->AddRectFilled(ImVec2(b.track.left, b.track.top), ImVec2(b.track.right, b.track.bottom),
                      toolkit_colour(pal.panel));
    if (b.axis == 0)
      dl->AddLine(ImVec2(b.track.left, b.track.top + 0.5f), ImVec2(b.track.right, b.track.top + 0.5f),
                  toolkit_colour(pal.separator));
    else
      dl->AddLine(ImVec2(b.track.left + 0.5f, b.track.top), ImVec2(b.track.left + 0.5f, b.track.bottom),
                  toolkit_colour(pal.separator));
    if (b.thumb.width() > 0 && b.thumb.height() > 0)
      dl->AddRectFilled(ImVec2(b.thumb.left, b.thumb.top), ImVec2(b.thumb.right, b.thumb.bottom),
                        toolkit_colour(b.thumb_lit ? pal.text_secondary : pal.text_faint), b.radius);
  }
  if (bars.corner)
    dl->AddRectFilled(ImVec2(bars.corner->left, bars.corner->top),
                      ImVec2(bars.corner->right, bars.corner->bottom), toolkit_colour(pal.panel));
}

// The shape a shape tool's release would make now: its fill and stroke as the tool options give them,
// under a dark halo and the accent outline that mark it as the tool's feedback. Every live shape's
// outline is convex, so the fill is one convex polygon.
template <class At>
void draw_shape_drag_preview(ImDrawList* dl, const ShapeDragPreview& p, const At& at, double zoom, ImU32 accent) {
  const auto colour = [](const std::array<uint8_t, 4>& c) { return IM_COL32(c[0], c[1], c[2], c[3]); };
  for (const std::vector<geom::Point>& line : p.outlines) {
    std::vector<ImVec2> pts;
    pts.reserve(line.size());
    for (const geom::Point& q : line) pts.push_back(at(q.x, q.y));
    const int n = static_cast<int>(pts.size());
    if (p.fill) dl->AddConvexPolyFilled(pts.data(), n, colour(*p.fill));
    const float width = static_cast<float>(p.stroke_width * zoom);
    if (p.stroke && std::isfinite(width) && width > 0)
      dl->AddPolyline(pts.data(), n, colour(*p.stroke), ImDrawFlags_Closed, std::min(width, 4096.0f));
    dl->AddPolyline(pts.data(), n, IM_COL32(0, 0, 0, 150), ImDrawFlags_Closed, 3.0f);
    dl->AddPolyline(pts.data(), n, accent, ImDrawFlags_Closed, 1.0f);
  }
}

void draw_tool_overlays(AppState& state, ImDrawList* dl, const CanvasMapping& map, const CanvasRect& clip) {
  const ToolPointerState& t = state.canvas.tools;
  const ImU32 accent = toolkit_colour(theme_palette().accent);
  auto at = [&](double x, double y) {
    const auto p = map.doc_to_screen(x, y);
    return ImVec2(static_cast<float>(p[0]), static_cast<float>(p[1]));
  };
  auto outline = [&](const std::vector<ImVec2>& pts, bool closed) {
    draw_ants_polyline(state, dl, pts, closed, clip);
  };
  if (!t.polygon.empty()) {
    std::vector<ImVec2> pts;
    for (const auto& p : t.polygon) pts.push_back(at(p[0], p[1]));
    const size_t stored = pts.size();
    if (ImGui::IsMousePosValid()) pts.push_back(ImGui::GetIO().MousePos);
    outline(pts, false);
    for (size_t i = 0; i < stored; ++i) {
      const ImVec2 a(pts[i].x - 2.5f, pts[i].y - 2.5f), b(pts[i].x + 2.5f, pts[i].y + 2.5f);
      dl->AddRectFilled(a, b, IM_COL32_WHITE);
      dl->AddRect(a, b, IM_COL32(0, 0, 0, 255));
    }
  }
  if (t.pending_crop) {
    const auto& c = *t.pending_crop;
    const ImVec2 a = at(c.x0, c.y0), b = at(c.x1, c.y1);
    draw_crop_box(dl, {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}, clip);
  }
  // The rectangle marquee goes through the toolkit's record, which holds an active drag only while one lasts.
  MarqueeRecord marquee;
  if (t.stroke && !t.stroke->points.empty()) {
    const StrokeRecord& r = *t.stroke;
    const std::array<double, 2> end{r.points.back().x, r.points.back().y};
    if (r.tool == Tool::RectMarquee || r.tool == Tool::EllipseMarquee) {
      const auto [a, b] = constrain_marquee_rect(state.ui.tool_options, r, end);
      const double x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]), x1 = std::max(a[0], b[0]),
                   y1 = std::max(a[1], b[1]);
      const ImVec2 p = at(x0, y0), q = at(x1, y1);
      if (r.tool == Tool::EllipseMarquee) {
        const auto box = marquee_outline_corners(p.x, p.y, q.x, q.y);
        const ImVec2 c((box[0][0] + box[2][0]) / 2, (box[0][1] + box[2][1]) / 2);
        const ImVec2 rad((box[2][0] - box[0][0]) / 2, (box[2][1] - box[0][1]) / 2);
        std::vector<ImVec2> e;
        for (int i = 0; i < 64; ++i) {
          const float a2 = static_cast<float>(i) * 6.2831853f / 64.0f;
          e.push_back(ImVec2(c.x + rad.x * std::cos(a2), c.y + rad.y * std::sin(a2)));
        }
        outline(e, true);
      } else {
        marquee = {p.x, p.y, q.x, q.y, true};
      }
      const std::array<std::string, 2> values{marquee_readout_value(x0, x1), marquee_readout_value(y0, y1)};
      const ImVec2 e = at(end[0], end[1]);
      pointer_readout_box("marquee-readout", {e.x, e.y}, {i18n::tr("W:"), i18n::tr("H:")}, values);
    } else if (r.tool == Tool::Lasso) {
      std::vector<ImVec2> pts;
      for (const StrokePoint& sp : r.points) pts.push_back(at(sp.x, sp.y));
      outline(pts, false);
    } else if (r.tool == Tool::Move) {
      if (!state.canvas.move_preview)
        draw_move_arrow(dl, at(r.start[0], r.start[1]), at(end[0], end[1]), accent);
    } else if (r.tool == Tool::Gradient) {
      const ImVec2 a = at(r.start[0], r.start[1]), b = at(end[0], end[1]);
      dl->AddLine(a, b, IM_COL32(0, 0, 0, 140), 3.0f);
      dl->AddLine(a, b, IM_COL32_WHITE, 1.0f);
      dl->AddCircleFilled(a, 3.0f, IM_COL32_WHITE);
      dl->AddCircleFilled(b, 3.0f, IM_COL32_WHITE);
    } else if (is_shape_tool(r.tool) && r.tool != Tool::CustomShape) {
      if (const auto preview = shape_drag_preview(state.ui.tool_options, r.tool, r.start, end, r.mods))
        draw_shape_drag_preview(dl, *preview, at, map.zoom_x(), accent);
    } else if (r.tool == Tool::CustomShape) {
      // The box the shape will fill, with the keys held now.
      const auto box = custom_shape_drag_box(r.start, end, r.mods.shift, r.mods.alt,
                                             custom_shape_aspect(state.engine, current_shape_name(state)));
      if (box) {
        const ImVec2 p = at((*box)[0], (*box)[1]), q = at((*box)[0] + (*box)[2], (*box)[1] + (*box)[3]);
        const auto corners = marquee_outline_corners(p.x, p.y, q.x, q.y);
        outline({vec(corners[0]), vec(corners[1]), vec(corners[2]), vec(corners[3])}, true);
      }
    } else if (r.tool == Tool::Type) {
      // The text box being drawn: a white outline with black dashes 3 long and 3 apart on top.
      const ImVec2 a = at(r.start[0], r.start[1]), b = at(end[0], end[1]);
      const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
      const ImVec2 corners[] = {lo, ImVec2(hi.x, lo.y), hi, ImVec2(lo.x, hi.y)};
      dl->AddRect(lo, hi, IM_COL32_WHITE);
      for (int k = 0; k < 4; ++k) {
        const ImVec2 p = corners[k], q = corners[(k + 1) % 4];
        const float len = std::hypot(q.x - p.x, q.y - p.y);
        if (!(len > 0) || !std::isfinite(len) || len > 1e5f) continue;
        for (float t = 0; t < len; t += 6) {
          const float t1 = std::min(t + 3, len);
          dl->AddLine(ImVec2(p.x + (q.x - p.x) * t / len, p.y + (q.y - p.y) * t / len),
                      ImVec2(p.x + (q.x - p.x) * t1 / len, p.y + (q.y - p.y) * t1 / len), IM_COL32_BLACK);
        }
      }
    }
  }
  store_marquee_record(marquee);
  AntsPainter painter{state, dl, clip};
  draw_marquee_outline(painter);
  // The Zoom tool's rectangle while it is dragged out (a scrub has none).
  if (t.zoom_drag && !t.zoom_drag->scrub && t.zoom_moved) {
    const auto& [a, b] = std::pair{t.zoom_drag->start, t.zoom_drag->current};
    const ImVec2 p(std::min(a.first, b.first), std::min(a.second, b.second)),
        q(std::max(a.first, b.first), std::max(a.second, b.second));
    outline({p, ImVec2(q.x, p.y), q, ImVec2(p.x, q.y)}, true);
  }
  if (const auto box = move_controls_box(state, map)) {
    dl->AddRect(ImVec2(box->left, box->top), ImVec2(box->right, box->bottom), accent);
    const float mx = (box->left + box->right) / 2, my = (box->top + box->bottom) / 2;
    for (const ImVec2 h : {ImVec2(box->left, box->top), ImVec2(mx, box->top), ImVec2(box->right, box->top),
                           ImVec2(box->right, my), ImVec2(box->right, box->bottom), ImVec2(mx, box->bottom),
                           ImVec2(box->left, box->bottom), ImVec2(box->left, my)}) {
      dl->AddRectFilled(ImVec2(h.x - 3.5f, h.y - 3.5f), ImVec2(h.x + 3.5f, h.y + 3.5f), IM_COL32_WHITE);
      dl->AddRect(ImVec2(h.x - 3.5f, h.y - 3.5f), ImVec2(h.x + 3.5f, h.y + 3.5f), accent);
    }
  }
}

ImGuiMouseCursor toolkit_cursor(CanvasCursor c) {
  switch (c) {
    case CanvasCursor::Default:
      return ImGuiMouseCursor_Arrow;
    case CanvasCursor::Text:
      return ImGuiMouseCursor_TextInput;
    case CanvasCursor::Move:
      return ImGuiMouseCursor_ResizeAll;
    case CanvasCursor::Grab:
    case CanvasCursor::Grabbing:
      return ImGuiMouseCursor_Hand;
    case CanvasCursor::ResizeHorizontal:
      return ImGuiMouseCursor_ResizeEW;
    case CanvasCursor::ResizeVertical:
      return ImGuiMouseCursor_ResizeNS;
    case CanvasCursor::ResizeNeSw:
      return ImGuiMouseCursor_ResizeNESW;
    case CanvasCursor::ResizeNwSe:
      return ImGuiMouseCursor_ResizeNWSE;
    case CanvasCursor::ZoomIn:
    case CanvasCursor::ZoomOut:
      return ImGuiMouseCursor_Arrow;
    case CanvasCursor::None:
    case CanvasCursor::Crosshair:
      return ImGuiMouseCursor_None;
  }
  return ImGuiMouseCursor_Arrow;
}

// The brush tip's outline: white at `radius` screen points down, black half a point further out, as wide
// as the pixels are (an ellipse at a pixel aspect other than 1).
void draw_tip_outline(ImDrawList* dl, ImVec2 c, float radius, float pixel_aspect) {
  const float aspect = std::isfinite(pixel_aspect) && pixel_aspect > 0 ? pixel_aspect : 1.0f;
  if (aspect == 1.0f) {
    dl->AddCircle(c, radius + 0.5f, IM_COL32(0, 0, 0, 140), 0, 1.0f);
    dl->AddCircle(c, radius, IM_COL32(255, 255, 255, 220), 0, 1.0f);
    return;
  }
  const auto ring = [&](float ry, ImU32 colour) {
    const float rx = ry * aspect;
    const int n = std::clamp(static_cast<int>(std::max(rx, ry) * 0.5f), 24, 256);
    for (int i = 0; i < n; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
      dl->PathLineTo(ImVec2(c.x + rx * std::cos(a), c.y + ry * std::sin(a)));
    }
    dl->PathStroke(colour, ImDrawFlags_Closed, 1.0f);
  };
  ring(radius + 0.5f, IM_COL32(0, 0, 0, 140));
  ring(radius, IM_COL32(255, 255, 255, 220));
}

// The pointer over the interactive canvas: a guide the Move tool can drag, the crop box's handles, then
// the tool's own cursor with the brush outline drawn at the pointer. The toolkit has no crosshair
// shape, so a crosshair cursor is drawn.
void draw_canvas_cursor(AppState& state, ImDrawList* dl, const CanvasMapping& map, const CanvasRect& rect) {
  const ImGuiIO& io = ImGui::GetIO();
  const auto& pointer = state.canvas.pointer_doc;
  if (!pointer || !rect.contains(io.MousePos.x, io.MousePos.y)) return;
  const Tool tool = state.ui.active_tool < kToolCount ? static_cast<Tool>(state.ui.active_tool) : Tool::Brush;
  const TemporaryTool temporary = state.canvas.tools.temporary;
  const Tool effective = temporary == TemporaryTool::Hand ? Tool::Hand
                         : temporary == TemporaryTool::ZoomIn || temporary == TemporaryTool::ZoomOut
                             ? Tool::Zoom
                         : io.MouseDown[2] ? Tool::Hand
                                           : tool;
  if (effective == Tool::Move) {
    if (const auto hit = guide_hit_test(state, (*pointer)[0], (*pointer)[1])) {
      ImGui::SetMouseCursor(hit->orientation == GuideOrientation::Vertical ? ImGuiMouseCursor_ResizeEW
                                                                           : ImGuiMouseCursor_ResizeNS);
      return;
    }
  }
  if (const auto c = transform_hover_cursor(state, *pointer)) {
    ImGui::SetMouseCursor(toolkit_cursor(*c));
    return;
  }
  if (const auto c = crop_hover_cursor(state, *pointer)) {
    ImGui::SetMouseCursor(toolkit_cursor(*c));
    if (*c == CanvasCursor::Crosshair) draw_crosshair(dl, io.MousePos.x, io.MousePos.y, 8);
    return;
  }
  CursorInput in;
  in.tool = effective;
  in.prefs = state.engine.preferences.cursors;
  in.brush_size = state.ui.brush_size;
  in.hardness = state.ui.brush_hardness;
  in.zoom = map.zoom;
  in.alt = io.KeyAlt || state.ui.latched.alt;
  in.ctrl = io.KeyCtrl || state.ui.latched.ctrl;
  in.stroke = state.canvas.tools.stroke.has_value();
  in.alt_eyedropper = state.canvas.tools.alt_eyedropper;
  if (temporary == TemporaryTool::ZoomIn || temporary == TemporaryTool::ZoomOut)
    in.temporary_zoom_out = temporary == TemporaryTool::ZoomOut;
  const float ppp = io.DisplayFramebufferScale.x;
  const CanvasRect square =
      brush_square_rect(map, (*pointer)[0], (*pointer)[1], static_cast<float>(in.brush_size), ppp);
  in.pencil_square_width = square.width();
  const CursorChoice c = canvas_cursor(in);
  ImGui::SetMouseCursor(toolkit_cursor(c.cursor));
  const ImVec2 p = io.MousePos;
  if (c.circle_radius) draw_tip_outline(dl, p, *c.circle_radius, map.pixel_aspect);
  if (c.pencil_square) {
    const float d = ppp > 0 ? 1.0f / ppp : 1.0f;  // one device pixel
    dl->AddRect(ImVec2(square.left - d, square.top - d), ImVec2(square.right + d, square.bottom + d),
                IM_COL32(0, 0, 0, 160), 0, 0, d);
    dl->AddRect(ImVec2(square.left, square.top), ImVec2(square.right, square.bottom),
                IM_COL32(255, 255, 255, 230), 0, 0, d);
  }
  const std::optional<float> arm =
      c.cursor == CanvasCursor::Crosshair ? std::optional<float>(8.0f) : c.crosshair_arm;
  if (arm) draw_crosshair(dl, p.x, p.y, *arm);
  // Shift with a painting tool: the straight line a click would paint on from the last stroke's end.
  const prefs::PaintingCursor painting = in.prefs.painting;
  const bool tip_hidden =
      painting == prefs::PaintingCursor::Standard || painting == prefs::PaintingCursor::Precise;
  if (const auto line = paint_line_preview(state, map, {p.x, p.y}, state.ui.active_tool,
                                           io.KeyShift || state.ui.latched.shift, in.stroke,
                                           state.canvas.tools.last_stroke_end, tip_hidden)) {
    const ImVec2 a(line->from.first, line->from.second), b(line->to.first, line->to.second);
    dl->AddLine(a, b, IM_COL32(0, 0, 0, 120), 2.5f);
    dl->AddLine(a, b, IM_COL32(255, 255, 255, 230), 1.0f);
    if (line->brush_radius) draw_tip_outline(dl, b, *line->brush_radius, map.pixel_aspect);
  }
}

// The selection's marching ants: traced at a cell that coarsens as the view zooms out, over the visible
// tiles and a margin, again only when the selection's tiles, the cell or the window change. A white
// line under black dashes 4 long every 8, marching 10 points a second.
void draw_selection_outline(AppState& state, ImDrawList* dl, const CanvasMapping& map,
                            const engine::DocumentSlot& slot) {
  const doc::Document& d = *slot.document;
  if (!d.selection) {
    state.canvas.outline.reset();
    return;
  }
  const uint32_t step = outline_step(map.zoom);
  const geom::Rect window = outline_window(map, step);
  const uint64_t key = outline_key(*d.selection, d.id, step, window);
  auto& cache = state.canvas.outline;
  if (!cache || cache->document != d.id || cache->key != key) {
    const double t0 = ui_clock_ms();
    const geom::Rect rect = geom::rect_intersect(window, doc::canvas_rect(d));
    auto segments = std::make_shared<const std::vector<OutlineSegment>>(
        rect.empty() ? std::vector<OutlineSegment>{} : mask_outline_segments(*d.selection, rect, step));
    cache = OutlineCache{d.id, key, step, std::move(segments)};
    record_timing_span(state.canvas.perf, "outline", ui_clock_ms() - t0);
  }
  const CanvasRect& clip = map.rect;
  const double o = ants_clock();
  bool shown = false;
  for (const auto& g : *cache->segments) {
    const auto a = map.doc_to_screen(g[0], g[1]), b = map.doc_to_screen(g[2], g[3]);
    if (std::max(a[0], b[0]) + 1 < clip.left || std::min(a[0], b[0]) - 1 > clip.right ||
        std::max(a[1], b[1]) + 1 < clip.top || std::min(a[1], b[1]) - 1 > clip.bottom)
      continue;
    const ImVec2 p(static_cast<float>(std::round(a[0]) + 0.5), static_cast<float>(std::round(a[1]) + 0.5));
    const ImVec2 q(static_cast<float>(std::round(b[0]) + 0.5), static_cast<float>(std::round(b[1]) + 0.5));
    draw_ants_segment(dl, p, q, clip, o);
    shown = true;
  }
  // The ants march one point every 100 ms: the next frame is due then, and only while some are in view
  // (a selection scrolled out of sight keeps an idle window idle).
  if (shown) state.canvas.repaint_within(100);
}

// While the Move tool drags: the moved box and the smart guides it met (document centre, layer edges and
// centres), each line pixel-centred.
void draw_smart_guides(AppState& state, ImDrawList* dl, const CanvasMapping& map) {
  const ToolPointerState& t = state.canvas.tools;
  if (!t.snap || !t.stroke || t.stroke->points.empty()) return;
  const SnapContext& c = *t.snap;
  if (c.kind == SnapContext::Kind::Box && t.stroke->tool == Tool::Move) {
    const double dx = t.stroke->points.back().x - c.press[0], dy = t.stroke->points.back().y - c.press[1];
    const auto a = map.doc_to_screen(c.box_min[0] + dx, c.box_min[1] + dy);
    const auto b = map.doc_to_screen(c.box_max[0] + dx, c.box_max[1] + dy);
    dl->AddRect(ImVec2(static_cast<float>(std::min(a[0], b[0])), static_cast<float>(std::min(a[1], b[1]))),
                ImVec2(static_cast<float>(std::max(a[0], b[0])), static_cast<float>(std::max(a[1], b[1]))),
                kAccentColour);
  }
  if (!state.ui.menu_choice.show_extras || !state.ui.menu_choice.show.smart_guides) return;
  const Rgb8 colour =
      prefs::parse_hex_color(state.engine.preferences.guides_grid_and_slices.smart_guide_color)
          .value_or(Rgb8{255, 0, 255});
  for (const edit::SnapLine& l : c.last_matches) {
    if (l.kind != edit::SnapKind::DocumentCentre && l.kind != edit::SnapKind::LayerEdge &&
        l.kind != edit::SnapKind::LayerCentre)
      continue;
    const auto a = l.vertical ? map.doc_to_screen(l.pos, l.from) : map.doc_to_screen(l.from, l.pos);
    const auto b = l.vertical ? map.doc_to_screen(l.pos, l.to) : map.doc_to_screen(l.to, l.pos);
    auto centred = [](double v) { return static_cast<float>(std::round(v) + 0.5); };
    dl->AddLine(ImVec2(centred(a[0]), centred(a[1])), ImVec2(centred(b[0]), centred(b[1])), rgb(colour));
  }
}

// The trail of a stroke that has no live preview, the brush's width, over the page.
void draw_stroke_trail(AppState& state, CanvasTextureStore& store, ImDrawList* dl,
                       const CanvasFramePlan& plan, const doc::Document& document) {
  const ToolPointerState& t = state.canvas.tools;
  const auto tool = t.stroke ? static_cast<uint8_t>(t.stroke->tool) : 0;
  const bool trails = t.stroke && (tool == static_cast<uint8_t>(Tool::BackgroundEraser) ||
                                   (tool >= static_cast<uint8_t>(Tool::SpotHealing) &&
                                    tool <= static_cast<uint8_t>(Tool::QuickSelection)));
  if (!trails) {
    state.canvas.trail.reset();
    return;
  }
  auto& trail = state.canvas.trail;
  if (!trail || trail->doc_width != document.width || trail->doc_height != document.height)
    trail = new_stroke_trail(document.width, document.height);
  const std::array<uint8_t, 4> colour = t.stroke->tool == Tool::QuickSelection
                                            ? std::array<uint8_t, 4>{40, 40, 40, 40}
                                            : std::array<uint8_t, 4>{60, 60, 60, 60};
  rasterize_stroke_trail(*trail, t.stroke->points, static_cast<float>(state.ui.brush_size));
  refresh_stroke_trail_texture(*trail, store, colour);
  if (!trail->texture || !trail->texture->native_id) return;
  const float umax =
      static_cast<float>(trail->doc_width / (static_cast<double>(trail->mask_width) * trail->scale));
  const float vmax =
      static_cast<float>(trail->doc_height / (static_cast<double>(trail->mask_height) * trail->scale));
  const CanvasRect& im = plan.image;
  state.frame_keep.push_back(trail->texture);
  const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(trail->texture->native_id));
  dl->AddImage(id, ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), ImVec2(plan.flipped ? umax : 0, 0),
               ImVec2(plan.flipped ? 0 : umax, vmax));
}

// The view the frame drew with: the plan's view is the one after the wheel, which moves the picture
// only from the next frame on.
CanvasView view_after_upkeep(const CanvasFramePlan& plan) {
  return plan.drawn_view;
}

// The two ruler bands over the host's top and left edges, their ticks, labels and the pointer's marks,
// and new guides dragged out of them.
void draw_rulers(AppState& state, ImDrawList* dl, const CanvasRect& host, const CanvasMapping& map) {
  const ImGuiIO& io = ImGui::GetIO();
  const float x0 = host.left, y0 = host.top, x1 = host.right, y1 = host.bottom, b = kRulerBand;
  const ImU32 fill = IM_COL32(20, 20, 21, 255), edge = IM_COL32(38, 38, 42, 255),
              tick = IM_COL32(96, 96, 104, 255);
  const ImU32 label = IM_COL32(150, 150, 158, 255), marker = IM_COL32(243, 239, 232, 255);
  dl->AddRectFilled(ImVec2(x0 + b, y0), ImVec2(x1, y0 + b), fill);
  dl->AddRectFilled(ImVec2(x0, y0 + b), ImVec2(x0 + b, y1), fill);
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + b, y0 + b), fill);
  dl->AddLine(ImVec2(x0 + b, y0 + b), ImVec2(x1, y0 + b), edge);
  dl->AddLine(ImVec2(x0 + b, y0 + b), ImVec2(x0 + b, y1), edge);

  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const prefs::UnitsAndRulers& units = state.engine.preferences.units_and_rulers;
  const float resolution = slot && slot->document ? slot->document->resolution_dpi : 72.0f;
  const uint32_t w = slot && slot->document ? slot->document->width : 1,
                 h = slot && slot->document ? slot->document->height : 1;
  ImFont* font = ImGui::GetFont();
  dl->PushClipRect(ImVec2(x0 + b, y0), ImVec2(x1, y0 + b), true);
  for (const RulerTick& t : ruler_ticks(map, true, x0 + b, x1, units.rulers,
                                        ruler_unit_pixels(units.rulers, units.point_size, resolution, w))) {
    const auto q = static_cast<float>(t.screen);
    dl->AddLine(ImVec2(q, y0), ImVec2(q, y0 + b), tick);
    dl->AddText(font, 9.0f, ImVec2(q + 2, y0 + 1), label, t.label.c_str());
    for (size_t j = 0; j < t.minors.size(); ++j) {
      const auto m = static_cast<float>(t.minors[j]);
      dl->AddLine(ImVec2(m, y0 + b - (j == 4 ? 6.0f : 3.0f)), ImVec2(m, y0 + b), tick);
    }
  }
  dl->PopClipRect();
  dl->PushClipRect(ImVec2(x0, y0 + b), ImVec2(x0 + b, y1), true);
  for (const RulerTick& t : ruler_ticks(map, false, y0 + b, y1, units.rulers,
                                        ruler_unit_pixels(units.rulers, units.point_size, resolution, h))) {
    const auto q = static_cast<float>(t.screen);
    dl->AddLine(ImVec2(x0, q), ImVec2(x0 + b, q), tick);
    for (size_t k = 0; k < t.label.size(); ++k) {
      const char ch[2] = {t.label[k], 0};
      dl->AddText(font, 9.0f, ImVec2(x0 + 3, q + 2 + 8.5f * static_cast<float>(k)), label, ch);
    }
    for (size_t j = 0; j < t.minors.size(); ++j) {
      const auto m = static_cast<float>(t.minors[j]);
      dl->AddLine(ImVec2(x0 + b - (j == 4 ? 6.0f : 3.0f), m), ImVec2(x0 + b, m), tick);
    }
  }
  dl->PopClipRect();
  const ImVec2 p = io.MousePos;
  if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) {
    dl->AddLine(ImVec2(p.x, y0), ImVec2(p.x, y0 + b), marker);
    dl->AddLine(ImVec2(x0, p.y), ImVec2(x0 + b, p.y), marker);
  }

  // Dragging out of a band makes a guide: the top band a horizontal one, the left band a vertical one.
  GuideDrag& drag = state.canvas.guide_drag;
  const bool in_top = p.x >= x0 + b && p.x < x1 && p.y >= y0 && p.y < y0 + b;
  const bool in_left = p.x >= x0 && p.x < x0 + b && p.y >= y0 + b && p.y < y1;
  const bool free = !io.WantCaptureMouse;
  if (free && (in_top || in_left))
    ImGui::SetMouseCursor(in_top ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
  if (io.MouseClicked[0] && free && (in_top || in_left)) {
    drag.kind = GuideDrag::Kind::New;
    drag.orientation = in_top ? GuideOrientation::Horizontal : GuideOrientation::Vertical;
  }
  if (drag.kind == GuideDrag::Kind::New && io.MouseDown[0]) {
    const auto d = map.screen_to_doc(p.x, p.y);
    const bool vertical = drag.orientation == GuideOrientation::Vertical;
    drag.position = snap_guide_coordinate(state, drag.orientation, vertical ? d[0] : d[1]);
  }
  if (drag.kind == GuideDrag::Kind::New && io.MouseReleased[0]) {
    const GuideDrag done = std::exchange(drag, GuideDrag{});
    finish_guide_drag(state, done);
  }
}

}  // namespace

void pointer_readout_box(std::string_view id, std::array<float, 2> anchor,
                         std::array<std::string_view, 2> labels, const std::array<std::string, 2>& values) {
  const ThemePalette& pal = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(anchor[0] + 16, anchor[1] + 18));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(7, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, std::round(pal.corner_radius));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(pal.handle_fill));
  ImGui::PushStyleColor(ImGuiCol_Border, toolkit_colour(pal.border));
  const std::string name = "##" + std::string(id);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav;
  if (ImGui::Begin(name.c_str(), nullptr, kFlags)) {
    ReadoutBubble bubble;
    bubble.labels = {std::string(labels[0]), std::string(labels[1])};
    bubble.values = values;
    bubble.value_colour = pal.text;
    bubble.label_colour = pal.text_secondary;
    measure_readout_bubble(bubble);
    readout_bubble_rows(bubble);
  }
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

void caption_with_colon(std::string_view english) {
  const ThemePalette& pal = theme_palette();
  const std::string text = caption_text(english, pal.compact_text);
  const std::string_view shown = i18n::tr(text);
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(pal.text_secondary));
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
}

void detached_document_body(AppState& state, CanvasTextureStore& store, DocumentWindow& window) {
  const auto index = document_window_index(state, window);
  if (!index) return;
  const ImVec2 a = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
  const CanvasRect rect{a.x, a.y, a.x + std::max(avail.x, 1.0f), a.y + std::max(avail.y, 1.0f)};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), IM_COL32(40, 40, 40, 255));
  window.view =
      draw_document_canvas(state, store, *index, rect, window.view, false, dl, ImGui::IsWindowHovered());
  ImGui::Dummy(avail);
}

CanvasView draw_document_canvas(AppState& state, CanvasTextureStore& store, size_t index,
                                const CanvasRect& host, CanvasView view, bool interactive, ImDrawList* dl,
                                bool pointer_free) {
  const ImGuiIO& io = ImGui::GetIO();
  // Under a window that holds the keys the canvas takes no pointer, wherever that window ends.
  pointer_free = pointer_free && workspace_takes_pointer(state);
  CanvasPointerInput input;
  input.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
  // The canvas takes the wheel only where no window of the interface is under the pointer.
  input.over_canvas = host.contains(io.MousePos.x, io.MousePos.y) && pointer_free;
  const float wheel = io.MouseWheel, wheel_h = io.MouseWheelH;
  const float line = 40.0f;
  if (io.KeyCtrl && wheel != 0) {
    input.wheel.zoom_factor = std::exp(wheel * 0.2f);
  } else {
    input.wheel.dx = wheel_h * line;
    input.wheel.dy = wheel * line;
  }
  if (wheel != 0 || wheel_h != 0) input.wheel.event_alt_only = io.KeyAlt && !io.KeyCtrl && !io.KeySuper;
  input.wheel.points_per_line = line;
  const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
  const CanvasFramePlan plan = plan_canvas_frame(state, store, index, host, view, interactive, input, ppp);
  if (plan.repaint) state.canvas.repaint_within(0);

  dl->PushClipRect(ImVec2(plan.rect.left, plan.rect.top), ImVec2(plan.rect.right, plan.rect.bottom), true);
  if (plan.backdrop)
    dl->AddRectFilled(ImVec2(plan.rect.left, plan.rect.top), ImVec2(plan.rect.right, plan.rect.bottom),
                      rgb(*plan.backdrop));
  else
    paint_dotted_backdrop(state, store, dl, plan.rect);
  const CanvasRect& im = plan.image;
  const bool gpu_drawn = plan.gpu && state.gpu_canvas;
  if (plan.shadow && !gpu_drawn)
    for (int i = 4; i >= 1; --i) {
      const float g = static_cast<float>(i) * 4.0f;
      dl->AddRectFilled(ImVec2(im.left - g, im.top + 8 - g), ImVec2(im.right + g, im.bottom + 8 + g),
                        IM_COL32(0, 0, 0, 150 / (i + 1)), g);
    }
  // The GPU canvas draws the checkerboard beneath the page itself.
  if (!plan.gpu || !state.gpu_canvas) {
    draw_transparency_grid(dl, plan, im, plan.rect);
    for (const CanvasRect& copy : plan.pattern_copies) draw_transparency_grid(dl, plan, copy, plan.rect);
  }
  if (plan.gpu && state.gpu_canvas) {
    const doc::Document& shown = *state.engine.slots[index].document;
    CanvasViewCallback cb;
    if (plan.gpu_preview) {
      cb = *plan.gpu_preview;  // the reduced picture; its texels are no document pixels to grid
    } else {
      cb.rect = plan.rect;
      cb.mapping = CanvasMapping::of(plan.rect, plan.drawn_view, plan.flipped, plan.pixel_aspect);
      cb.document_key = shown.id;
      cb.width = shown.width;
      cb.height = shown.height;
      cb.pixel_grid = state.ui.menu_choice.show_extras && state.ui.menu_choice.show.pixel_grid;
    }
    cb.pattern = !plan.pattern_copies.empty();
    cb.nearest = plan.nearest;
    // One record per painter and texture: arranged canvases, extra windows and previews draw apart.
    cb.view_key = std::hash<const void*>{}(dl) ^ (cb.document_key * 0x9e3779b97f4a7c15ull);
    // The dark themes show no shadow around a page the GPU draws.
    const prefs::Theme theme = state.engine.preferences.interface.theme;
    cb.shadow = plan.shadow && theme != prefs::Theme::Pro && theme != prefs::Theme::ProMedium;
    state.frame_keep.push_back(state.gpu_canvas);
    state.frame_keep.push_back(state.gpu_canvas->add_canvas_callback(dl, cb));
  } else if (plan.texture && plan.texture->texture && plan.texture->texture->native_id) {
    state.frame_keep.push_back(plan.texture->texture);  // its document may close before the frame is drawn
    const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(plan.texture->texture->native_id));
    const float u1 = plan.texture->u1, v1 = plan.texture->v1;
    const ImVec2 uv0(plan.flipped ? u1 : 0.0f, 0.0f), uv1(plan.flipped ? 0.0f : u1, v1);
    if (const auto& cover = plan.texture->cover) {
      // A window of a document too large to hold whole: it shows the part it covers.
      const CanvasMapping drawn =
          CanvasMapping::of(plan.rect, plan.drawn_view, plan.flipped, plan.pixel_aspect);
      const auto a = drawn.doc_to_screen(cover->x0, cover->y0), b = drawn.doc_to_screen(cover->x1, cover->y1);
      dl->AddImage(id,
                   ImVec2(static_cast<float>(std::min(a[0], b[0])), static_cast<float>(std::min(a[1], b[1]))),
                   ImVec2(static_cast<float>(std::max(a[0], b[0])), static_cast<float>(std::max(a[1], b[1]))),
                   uv0, uv1);
    } else {
      dl->AddImage(id, ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), uv0, uv1);
    }
    // The pattern's copies ask for the whole document, which a window then covers.
    for (const CanvasRect& copy : plan.pattern_copies)
      dl->AddImage(id, ImVec2(copy.left, copy.top), ImVec2(copy.right, copy.bottom), uv0, uv1);
  }
  // Hidden colour channels, shown alpha channels, the quick mask or a viewed layer mask: their picture
  // of the part in view, over whichever canvas drew the document.
  if (plan.channel_view && plan.channel_view->texture && plan.channel_view->texture->native_id) {
    state.frame_keep.push_back(plan.channel_view->texture);
    const geom::Rect& r = plan.channel_view->rect;
    const CanvasMapping drawn =
        CanvasMapping::of(plan.rect, plan.drawn_view, plan.flipped, plan.pixel_aspect);
    const auto a = drawn.doc_to_screen(r.x0, r.y0), b = drawn.doc_to_screen(r.x1, r.y1);
    const auto id =
        reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(plan.channel_view->texture->native_id));
    const ImVec2 uv0(plan.flipped ? 1.0f : 0.0f, 0.0f), uv1(plan.flipped ? 0.0f : 1.0f, 1.0f);
    dl->AddImage(
        id, ImVec2(static_cast<float>(std::min(a[0], b[0])), static_cast<float>(std::min(a[1], b[1]))),
        ImVec2(static_cast<float>(std::max(a[0], b[0])), static_cast<float>(std::max(a[1], b[1]))), uv0, uv1);
  }
  const engine::DocumentSlot& slot = state.engine.slots[index];
  // Held for the frame: the pointer routed below may commit a new version of the document (a press that
  // ends a type edit), and the version this frame began with, drawn nowhere yet, would then be freed while
  // its grid and guides are still to be drawn from it.
  const engine::DocumentPtr shown_document = slot.document;
  const doc::Document& document = *shown_document;
  const prefs::Preferences& prefs = state.engine.preferences;
  {
    // Outside its artboards a document shows the pasteboard, and each board its outline and name.
    thread_local std::vector<CanvasRect> pasteboard;
    thread_local std::vector<ArtboardOutline> boards;
    const CanvasMapping drawn =
        CanvasMapping::of(plan.rect, plan.drawn_view, plan.flipped, plan.pixel_aspect);
    if (std::any_of(document.layers.begin(), document.layers.end(),
                    [](const doc::Layer& l) { return l.group() && l.group()->artboard; })) {
      pasteboard_rects(document, drawn, pasteboard);
      const ImU32 fill = plan.backdrop ? rgb(*plan.backdrop) : toolkit_colour(theme_palette().panel);
      for (const CanvasRect& r : pasteboard)
        dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), fill);
      if (state.engine.active_document == index) {
        artboard_outlines(state, drawn, boards);
        paint_artboard_outlines(dl, boards);
      }
    }
  }
  const CanvasMapping map =
      CanvasMapping::of(plan.rect, view_after_upkeep(plan), plan.flipped, plan.pixel_aspect);
  if (!plan.gpu && state.ui.menu_choice.show_extras && state.ui.menu_choice.show.pixel_grid)
    if (const auto grid = pixel_grid_lines(map, plan.image, plan.rect)) {
      const CanvasRect& c = grid->clip;
      for (const float x : grid->xs)
        dl->AddLine(ImVec2(x, c.top), ImVec2(x, c.bottom), IM_COL32(255, 255, 255, 40));
      for (const float y : grid->ys)
        dl->AddLine(ImVec2(c.left, y), ImVec2(c.right, y), IM_COL32(255, 255, 255, 40));
    }
  if (state.ui.menu_choice.show_extras && state.ui.menu_choice.show.layer_edges)
    if (const auto e = layer_edges_rect(slot, map))  // just outside the layer's pixels
      dl->AddRect(ImVec2(e->left - 0.5f, e->top - 0.5f), ImVec2(e->right + 0.5f, e->bottom + 0.5f),
                  IM_COL32(45, 140, 235, 255));
  if (state.ui.menu_choice.show_extras && state.ui.menu_choice.show.selection_edges) draw_selection_outline(state, dl, map, slot);
  if (plan.border_line)
    dl->AddRect(ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), IM_COL32(20, 20, 20, 255));
  CanvasView after = plan.view;
  ScrollbarFrame scrollbar_frame;
  if (interactive) {
    CanvasPointerFrame f;
    f.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
    f.delta = {io.MouseDelta.x, io.MouseDelta.y};
    f.over_canvas = plan.rect.contains(io.MousePos.x, io.MousePos.y) && pointer_free;
    // An armed eyedropper of the Color Picker takes the press: the tool does not act on it.
    f.pressed = io.MouseClicked[0] && !color_picker_eyedropper_armed(state);
    f.down = io.MouseDown[0];
    f.released = io.MouseReleased[0];
    f.middle_down = io.MouseDown[2];
    f.middle_pressed = io.MouseClicked[2];
    f.secondary_pressed = io.MouseClicked[1] && !color_picker_eyedropper_armed(state);
    f.secondary_down = io.MouseDown[1];
    f.secondary_released = io.MouseReleased[1];
    f.mods =
        with_latched_modifiers({io.KeyAlt, io.KeyCtrl, io.KeyShift, false, io.KeyCtrl}, state.ui.latched);
    const ShortcutOverrides& overrides = prefs.shortcuts;
    f.space = temporary_hand_held(overrides, state.canvas.held_keys, io.WantTextInput);
    f.temporary_keys = temporary_tool_from_keys(overrides, state.canvas.held_keys, f.mods, io.WantTextInput);
    f.double_clicked = io.MouseDoubleClicked[0];
    // A long touch is the canvas's context click where the touch began (the pointer rests there).
    const std::optional<std::array<float, 2>> long_touch = frame_long_touch();
    f.context_click = (io.MouseReleased[1] &&
                       io.MouseDragMaxDistanceSqr[1] < io.MouseDragThreshold * io.MouseDragThreshold &&
                       plan.rect.contains(io.MouseClickedPos[1].x, io.MouseClickedPos[1].y)) ||
                      (long_touch && plan.rect.contains((*long_touch)[0], (*long_touch)[1]));
    f.long_touch = long_touch && plan.rect.contains((*long_touch)[0], (*long_touch)[1]);
    if (io.MouseClicked[0])
      f.press_origin = std::array<float, 2>{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
    else if (io.MouseClicked[1])
      f.press_origin = std::array<float, 2>{io.MouseClickedPos[1].x, io.MouseClickedPos[1].y};
    f.trail = state.canvas.frame_trail;
    PointerDeviceState& devices = state.canvas.devices;
    devices.use_pressure = prefs.tools.use_tablet_pressure;
    const std::optional<StylusState> stylus = read_stylus_state(*state.stylus);
    apply_pen_end(state, stylus);
    f.pressure = event_pressure(devices, stylus);
    // The scrollbars take a press on them before the tools see it.
    ScrollbarPointer sp;
    if (pointer_free) sp.pos = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
    sp.pressed = io.MouseClicked[0] && pointer_free && !state.canvas.tools.canvas_pressed;
    sp.down = io.MouseDown[0];
    sp.released = io.MouseReleased[0];
    scrollbar_frame = canvas_scrollbars(sp, state.canvas.scrollbars, plan.rect, after, plan.flipped,
                                        canvas_id(document.id), plan.pixel_aspect);
    if (scrollbar_frame.hot && !state.canvas.tools.canvas_pressed) {
      f.pressed = f.secondary_pressed = f.middle_pressed = false;
      f.over_canvas = false;
    }
    // While the Refine Edge dialog's brush is on, the pointer over the canvas paints its strokes: the
    // tool under it sees no primary press. A pan (the Hand, Space, the middle button) goes first.
    thread_local RefineBrushFrame refine;
    bool refine_cursor = false;
    refine.shapes.clear();
    refine.cursor.reset();
    const bool panning = f.space || f.temporary_keys == TemporaryTool::Hand ||
                         current_tool(state) == Tool::Hand || io.MouseDown[2] || state.canvas.tools.hand_drag;
    if (state.engine.active_document == index && !panning) {
      RefineBrushInput in;
      in.primary_down = io.MouseDown[0];
      in.alt = io.KeyAlt;
      if (ImGui::IsMousePosValid()) in.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
      in.press_origin = std::array<float, 2>{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
      if (in.pointer && f.over_canvas) in.hover = in.pointer;
      if (in.primary_down) in.moves = drag_samples(f.trail, 0);
      refine_cursor = refine_edge_brush(
          state, in, CanvasMapping::of(plan.rect, after, plan.flipped, plan.pixel_aspect), refine);
      if (refine_cursor || refine.stroke_live) {
        if (!state.canvas.tools.canvas_pressed) f.pressed = false;
        f.double_clicked = false;
        state.canvas.repaint_within(0);  // the cursor follows the pointer without waiting for input
      }
    }
    // While a Blur Gallery dialog is open its pins and handles take the canvas's pointer: a press
    // there edits the dialog's pins and never reaches the tool (the document waits for the OK).
    thread_local BlurHandlesFrame blur;
    blur.shapes.clear();
    blur.active = false;
    // While the view pans they are drawn and take nothing.
    if (state.engine.active_document == index) {
      BlurHandlesInput in;
      in.pressed = io.MouseClicked[0] && !panning;
      in.primary_down = io.MouseDown[0] && !panning;
      if (ImGui::IsMousePosValid() && !panning) in.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
      if (in.pointer && f.over_canvas) in.hover = in.pointer;
      // The frame's own key presses: a dialog window holding the toolkit's focus keeps Delete from it.
      if (!io.WantTextInput && !panning)
        in.delete_pressed = std::any_of(state.frame_keys.begin(), state.frame_keys.end(), [](const KeyEvent& k) {
          return k.pressed && (k.key == Key::Delete || k.key == Key::Backspace) && !k.mods.ctrl && !k.mods.command &&
                 !k.mods.mac_cmd;
        });
      blur_gallery_handles(state, in, CanvasMapping::of(plan.rect, after, plan.flipped, plan.pixel_aspect), blur);
      if (blur.active && !panning && (blur.took_pointer || f.over_canvas)) {
        if (!state.canvas.tools.canvas_pressed) f.pressed = false;
        f.double_clicked = false;
      }
      // A drag's next step comes without waiting.
      if (blur.cursor == CanvasCursor::Grabbing) state.canvas.repaint_within(0);
    }
    // A press meant for a dialog's picks on another document's canvas reaches neither that dialog nor the
    // tool: the status line says where the dialog works. Color Range samples the pixel pressed on its own
    // document's canvas.
    if (f.pressed && f.over_canvas && !panning && !state.canvas.tools.canvas_pressed) {
      const std::string& held = !refine.held.empty() ? refine.held : blur.held;
      const auto at = CanvasMapping::of(plan.rect, after, plan.flipped, plan.pixel_aspect).screen_to_doc(io.MousePos.x, io.MousePos.y);
      if (!held.empty() && state.engine.active_document == index) {
        show_tool_hint(state, held, true);
        f.pressed = f.double_clicked = false;
      } else if (color_range_canvas_press(state, index, {at[0], at[1]}, f.mods)) {
        f.pressed = f.double_clicked = false;
      }
    }
    apply_session_for_tool_change(state);  // a tool chosen in this frame's toolbox applies the session first
    end_pen_path_off_tool(state);  // leaving the Pen commits its path
    end_magnetic_lasso_off_tool(state);  // an outline whose document went is dropped
    const bool panned = route_canvas_pointer(state, after, plan.rect, plan.flipped, f);
    if (index < state.views.size()) state.views[index] = after;
    // Enter and Escape are the canvas's only while no text field, dialog or canvas menu has the keys.
    if (!io.WantTextInput && !modal_open(state) && !canvas_menu_open(state)) {
      ToolPointerState& tools = state.canvas.tools;
      if (toolkit_key_pressed(ToolkitKey::Enter)) {
        if (!tools.polygon.empty())
          close_polygon_lasso(state, {});
        else
          commit_crop(state);
      }
      if (toolkit_key_pressed(ToolkitKey::Escape)) {
        tools.polygon.clear();
        tools.pending_crop.reset();
        tools.crop_drag.reset();
      }
    }
    draw_stroke_trail(state, store, dl, plan, document);
    if (!panned) {
      // The grid and guides belong to the working canvas, and wait while the Hand moves the view.
      if (state.ui.menu_choice.show_extras && state.ui.view_flags.grid)
        for (const GridLevel& level :
             grid_levels(prefs.guides_grid_and_slices, prefs.units_and_rulers.point_size,
                         document.resolution_dpi, document.width, map.zoom)) {
          const StyledLine lines = grid_level_lines(level, prefs.guides_grid_and_slices.grid_style, map,
                                                    document.width, document.height, plan.rect);
          draw_styled(dl, lines, IM_COL32(level.color[0], level.color[1], level.color[2], level.color[3]));
        }
      if (state.ui.menu_choice.show_extras && state.ui.menu_choice.show.canvas_guides) {
        const Rgb8 c =
            prefs::parse_hex_color(prefs.guides_grid_and_slices.guide_color).value_or(Rgb8{74, 255, 255});
        draw_styled(dl,
                    guide_overlay_lines(document.guides, state.ui.view_flags.guides, state.canvas.guide_drag,
                                        prefs.guides_grid_and_slices.guide_style, map, plan.rect),
                    rgb(c));
      }
      {
        const SliceOverlay slices = slice_overlay(state, map);
        paint_overlay_shapes(dl, slices.shapes);
        paint_slice_badges(dl, slices.badges);
      }
      thread_local AnalysisOverlay analysis_marks;
      analysis_overlay(state, map, analysis_marks);
      paint_overlay_shapes(dl, analysis_marks.shapes);
      paint_analysis_marks(dl, analysis_marks);
      draw_tool_overlays(state, dl, map, plan.rect);
      {
        thread_local OverlayShapes path_marks;
        vector_tool_overlay(state, map, path_marks);
        paint_overlay_shapes(dl, path_marks);
      }
      {
        thread_local OverlayShapes lasso_marks;
        magnetic_lasso_overlay(state, map, lasso_marks);
        paint_overlay_shapes(dl, lasso_marks);
        // The live segment and the width ring follow the pointer without waiting for input.
        if (!lasso_marks.empty()) state.canvas.repaint_within(0);
      }
      if (state.engine.active_document == index) {
        thread_local OverlayShapes clone_overlay_marks;
        clone_source_overlay(state, store, map, clone_overlay_marks);
        for (const OverlayShape& s : clone_overlay_marks)
          if (s.texture) state.frame_keep.push_back(s.texture);  // drawn after this frame's commands
        paint_overlay_shapes(dl, clone_overlay_marks);
        thread_local OverlayShapes finder_marks;
        object_finder_overlay(state, store, map, finder_marks);
        for (const OverlayShape& s : finder_marks)
          if (s.texture) state.frame_keep.push_back(s.texture);  // drawn after this frame's commands
        paint_overlay_shapes(dl, finder_marks);
        thread_local OverlayShapes type_marks;
        type_edit_overlay(state, map, ImGui::GetTime(), type_marks);
        type_overflow_overlay(state, map, type_marks);
        paint_overlay_shapes(dl, type_marks);
        thread_local OverlayShapes transform_marks;
        transform_overlay(state, store, map, ppp, transform_marks);
        for (const OverlayShape& s : transform_marks)
          if (s.texture) state.frame_keep.push_back(s.texture);  // drawn after this frame's commands
        paint_overlay_shapes(dl, transform_marks);
        thread_local OverlayShapes warp_marks;
        warp_marks.clear();
        if (state.modal_sessions.puppet) draw_puppet_warp(*state.modal_sessions.puppet, map, warp_marks);
        if (state.modal_sessions.perspective)
          draw_perspective_warp(*state.modal_sessions.perspective, map, warp_marks);
        paint_overlay_shapes(dl, warp_marks);
      }
      thread_local OverlayShapes clone_marks;
      clone_source_marker(state, map, clone_marks);
      paint_overlay_shapes(dl, clone_marks);
      std::optional<ScreenPoint> mouse;
      if (ImGui::IsMousePosValid()) mouse = ScreenPoint{io.MousePos.x, io.MousePos.y};
      if (const auto resize = brush_resize_overlay(state, map, mouse)) {
        paint_overlay_shapes(dl, resize->shapes);
        if (resize->rows.size() == 2)
          pointer_readout_box("brush-resize-readout", resize->readout_at,
                              {resize->rows[0].first, resize->rows[1].first},
                              {resize->rows[0].second, resize->rows[1].second});
      }
      thread_local OverlayShapes gradient_marks;
      draw_gradient_handles(state, map, gradient_marks);
      paint_overlay_shapes(dl, gradient_marks);
      paint_overlay_shapes(dl, blur.shapes);
      draw_canvas_menus(state);
      make_selection_window(state);
      draw_smart_guides(state, dl, map);
      paint_overlay_shapes(dl, refine.shapes);
      if (refine.cursor) {
        // The brush's sign in the middle of its circle, and no system pointer over it.
        const char* sign = refine.erase_sign ? "\u2212" : "+";
        ImFont* font = interface_font(InterfaceFont::Proportional);
        const ImVec2 extent = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, sign);
        dl->AddText(font, 13.0f,
                    ImVec2((*refine.cursor)[0] - extent.x * 0.5f, (*refine.cursor)[1] - extent.y * 0.5f),
                    IM_COL32_WHITE, sign);
        ImGui::SetMouseCursor(ImGuiMouseCursor_None);
      }
      // An armed eyedropper draws its own crosshair: no tool cursor under it. Color Range sampling this
      // canvas shows the eyedropper's crosshair, since a press samples instead of using the tool.
      const bool sampling = color_range_samples_on(state, index);
      if (pointer_free && !refine_cursor && !blur.cursor && !color_picker_eyedropper_armed(state) && !sampling)
        draw_canvas_cursor(state, dl, map, plan.rect);
      if (sampling && pointer_free && mouse && plan.rect.contains((*mouse)[0], (*mouse)[1])) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_None);
        draw_crosshair(dl, (*mouse)[0], (*mouse)[1], 8);
      }
      // What the next selection does to the current one, beside the pointer.
      if (pointer_free && !refine_cursor && !sampling && mouse && plan.rect.contains((*mouse)[0], (*mouse)[1])) {
        PointerModifiers mods;
        mods.shift = io.KeyShift;
        mods.alt = io.KeyAlt;
        const Tool tool = current_tool(state);
        if (const auto mode = selection_mode_for_tool(state, tool, mods)) {
          thread_local OverlayShapes badge;
          badge.clear();
          selection_mode_badge(badge, (*mouse)[0], (*mouse)[1], *mode, tool == Tool::QuickSelection);
          paint_overlay_shapes(dl, badge);
        }
      }
    }
    if (blur.cursor) {
      ImGui::SetMouseCursor(toolkit_cursor(*blur.cursor));
      if (*blur.cursor == CanvasCursor::Crosshair) draw_crosshair(dl, io.MousePos.x, io.MousePos.y, 8);
    }
    paint_scrollbars(dl, scrollbar_frame);
    if (scrollbar_frame.hot) ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
  }
  dl->PopClipRect();
  if (interactive && state.ui.view_flags.rulers) draw_rulers(state, dl, host, map);
  return after;
}

void draw_document_canvas(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host) {
  const CanvasView view = index < state.views.size() ? state.views[index] : CanvasView{};
  (void)draw_document_canvas(state, store, index, host, view, true, ImGui::GetBackgroundDrawList(),
                             !ImGui::GetIO().WantCaptureMouse);
}

namespace {

constexpr float kTabStripHeight = 26.0f;
constexpr ImU32 kStripFill = IM_COL32(30, 30, 32, 255), kPanelFill = IM_COL32(50, 50, 54, 255);
constexpr ImU32 kHoverFill = IM_COL32(25, 25, 27, 89);  // the hover base (70, 70, 76) at 35 %
constexpr ImU32 kText = IM_COL32(243, 239, 232, 255), kTextSecondary = IM_COL32(150, 150, 158, 255);
constexpr ImU32 kSeparator = IM_COL32(38, 38, 42, 255), kAccent = IM_COL32(234, 153, 63, 255);
constexpr ImU32 kProgressTrack = IM_COL32(58, 58, 64, 255);

bool clicked_in(const ImVec2& a, const ImVec2& b) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 p = io.MousePos;
  return io.MouseClicked[0] && !io.WantCaptureMouse && p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y;
}
bool hovered_in(const ImVec2& a, const ImVec2& b) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 p = io.MousePos;
  return !io.WantCaptureMouse && p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y;
}

// A tab's fill (the current one's, or the hover's), its separator on the right and its close cross on
// the left; answers the cross's square.
std::pair<ImVec2, ImVec2> draw_tab_chrome(ImDrawList* dl, const ImVec2& a, const ImVec2& b, bool current) {
  if (current) {
    dl->AddRectFilled(a, b, kPanelFill);
  } else if (hovered_in(a, b)) {
    dl->AddRectFilled(a, b, kHoverFill);
  }
  dl->AddLine(ImVec2(b.x, a.y), ImVec2(b.x, b.y), kSeparator);
  const float mid = (a.y + b.y) / 2;
  const ImVec2 ca(a.x + 6, mid - 7), cb(a.x + 20, mid + 7);
  const ImU32 cross = hovered_in(ca, cb) ? kText : kTextSecondary;
  dl->AddLine(ImVec2(a.x + 9, mid - 4), ImVec2(a.x + 17, mid + 4), cross);
  dl->AddLine(ImVec2(a.x + 17, mid - 4), ImVec2(a.x + 9, mid + 4), cross);
  return {ca, cb};
}

// The compact strip's first shown document tab while its tabs do not all fit (widget memory).
constexpr uint64_t kTabScrollMemoryId = 0x71762d7461627300ull;  // "qv-tabs"
constexpr float kTabStepWidth = 22.0f;

// The strip's control a press went down on, until the button is let go: each acts as any button does,
// when the press that went down on it is let go over it, and a press dragged off it and let go elsewhere
// does nothing. A press and its release never share a frame (pointer_frames), so the press is seen first.
// The strip has no tab drag: a press on a tab only arms it.
constexpr uint64_t kStripPressMemoryId = 0x71762d7461627878ull;  // "qv-tabxx"
enum class StripControl : uint8_t { None, Tab, Cross, JobTab, JobCross, StepPrevious, StepNext };
struct StripPress {
  StripControl control = StripControl::None;
  uint64_t which = 0;  // the document's slot, or the open's job
};

// Whether the press let go this frame went down on `control` (`which`) inside `a`…`b` and is let go there;
// `enabled` false arms nothing. `covered` is a control drawn over this one (a tab's cross), whose presses
// and releases are its own.
bool strip_control_clicked(AppState& state, const ImVec2& a, const ImVec2& b, StripControl control, uint64_t which,
                           bool enabled, std::optional<std::pair<ImVec2, ImVec2>> covered = std::nullopt) {
  StripPress& press = state.widget_memory.get_or_default<StripPress>(kStripPressMemoryId);
  const auto over = [&] { return hovered_in(a, b) && !(covered && hovered_in(covered->first, covered->second)); };
  if (enabled && clicked_in(a, b) && over()) press = {control, which};
  const ImGuiIO& io = ImGui::GetIO();
  return enabled && press.control == control && press.which == which && io.MouseReleased[0] && over();
}

// A step button of the strip's overflow control: a chevron pointing left or right, dimmed at the end it
// cannot pass; true when clicked while it can step.
bool tab_step_button(AppState& state, ImDrawList* dl, const ImVec2& a, const ImVec2& b, bool left,
                     bool enabled, std::string_view id) {
  dl->AddRectFilled(a, b, kStripFill);
  if (enabled && hovered_in(a, b)) dl->AddRectFilled(a, b, kHoverFill);
  const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, d = left ? 3.0f : -3.0f;
  const ImU32 colour = enabled ? kText : IM_COL32(90, 90, 96, 255);
  dl->AddLine(ImVec2(cx + d, cy - 5), ImVec2(cx - d, cy), colour, 1.5f);
  dl->AddLine(ImVec2(cx - d, cy), ImVec2(cx + d, cy + 5), colour, 1.5f);
  mark_widget_rect(state, id, CanvasRect{a.x, a.y, b.x, b.y});
  return strip_control_clicked(state, a, b, left ? StripControl::StepPrevious : StripControl::StepNext, 0,
                               enabled);
}

// The compact tab strip: one tab per document, its close button on the left. Tabs that do not all fit
// scroll: two step buttons at the strip's right end move the first shown tab, and the active tab is
// always brought into view.
TabStripOutcome draw_tab_strip(AppState& state, ImDrawList* dl, const CanvasRect& r) {
  TabStripOutcome out;
  // A new press is on a control only if it went down on one this frame.
  StripPress& strip_press = state.widget_memory.get_or_default<StripPress>(kStripPressMemoryId);
  if (ImGui::GetIO().MouseClicked[0]) strip_press = {};
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), kStripFill);
  const float mid = (r.top + r.bottom) / 2;
  ImFont* font = ImGui::GetFont();
  float x = r.left;
  // Labels and ids are rebuilt every frame in storage kept from frame to frame.
  thread_local std::string label, close_id;
  thread_local std::vector<float> widths;
  const auto& slots = state.engine.slots;
  widths.assign(slots.size(), 0.0f);
  float total = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].document) continue;
    label.clear();
    append_document_tab_label(label, state, i);
    widths[i] = font->CalcTextSizeA(11.5f, FLT_MAX, 0, label.c_str()).x + 42;
    total += widths[i];
  }
  for (const OpeningEntry& e : opening_job_list(state))
    total += font->CalcTextSizeA(11.5f, FLT_MAX, 0, opening_tab_label(e.name, e.progress).c_str()).x + 42;
  const bool overflow = total > r.right - r.left;
  const float tabs_right = overflow ? std::max(r.left, r.right - 2 * kTabStepWidth) : r.right;
  size_t& first = state.widget_memory.get_or_default<size_t>(kTabScrollMemoryId);
  if (!overflow || first >= slots.size()) first = 0;
  if (overflow) {
    const std::optional<size_t> active = state.engine.active_document;
    if (active && *active < slots.size() && !state.canvas.showing_job) {
      if (*active < first) first = *active;
      // Forward from the first shown tab until the active one ends inside the strip.
      const auto fits = [&] {
        float span = 0;
        for (size_t i = first; i <= *active; ++i) span += widths[i];
        return span <= tabs_right - r.left;
      };
      while (first < *active && !fits()) ++first;
    }
  }
  dl->PushClipRect(ImVec2(r.left, r.top), ImVec2(tabs_right, r.bottom), true);
  size_t last_shown = first;
  bool last_shown_cut = false;
  for (size_t i = first; i < slots.size(); ++i) {
    if (!slots[i].document) continue;
    label.clear();
    append_document_tab_label(label, state, i);
    const bool current = state.engine.active_document == i && !state.canvas.showing_job;
    const float w = widths[i];
    // A tab past the strip's end is neither drawn nor clicked: the step buttons stand there.
    if (x >= tabs_right) {
      x += w;
      continue;
    }
    last_shown = i;
    last_shown_cut = x + w > tabs_right;
    const ImVec2 a(x, r.top), b(std::min(x + w, tabs_right), r.bottom);
    const auto [ca, cb] = draw_tab_chrome(dl, a, b, current);
    dl->AddText(font, 11.5f, ImVec2(x + 26, mid - 11.5f / 2), current ? kText : kTextSecondary,
                label.c_str());
    char number[24];
    const char* number_end = std::to_chars(number, number + sizeof number, i).ptr;
    mark_widget_rect(
        state,
        join_id(close_id, {"tab.close.", std::string_view(number, static_cast<size_t>(number_end - number))}),
        CanvasRect{ca.x, ca.y, cb.x, cb.y});
    // A press on the cross never activates its tab.
    if (strip_control_clicked(state, ca, cb, StripControl::Cross, i, true))
      out.close = i;
    else if (strip_control_clicked(state, a, b, StripControl::Tab, i, true, std::pair{ca, cb}))
      out.activate = i;
    x += w;
  }
  // The files being opened: a tab each with its progress under the label and a cancel button.
  for (const OpeningEntry& e : opening_job_list(state)) {
    const std::string label = opening_tab_label(e.name, e.progress);
    const bool current = state.canvas.showing_job && state.canvas.shown_job == e.job;
    const float w = font->CalcTextSizeA(11.5f, FLT_MAX, 0, label.c_str()).x + 42;
    if (x >= tabs_right) {
      x += w;
      continue;
    }
    const ImVec2 a(x, r.top), b(std::min(x + w, tabs_right), r.bottom);
    const auto [ca, cb] = draw_tab_chrome(dl, a, b, current);
    const float p = std::clamp(e.progress, 0.0f, 1.0f);
    dl->AddRectFilled(ImVec2(x + 4, r.bottom - 3), ImVec2(x + w - 4, r.bottom - 1), kProgressTrack, 1);
    if (p > 0)
      dl->AddRectFilled(ImVec2(x + 4, r.bottom - 3), ImVec2(x + 4 + p * (w - 8), r.bottom - 1), kAccent, 1);
    if (hovered_in(ca, cb)) ImGui::SetTooltip("%s", std::string(i18n::tr("Cancel opening")).c_str());
    dl->AddText(font, 11.5f, ImVec2(x + 26, mid - 11.5f / 2), current ? kText : kTextSecondary,
                label.c_str());
    mark_widget_rect(state, "tab.job." + std::to_string(e.job), CanvasRect{a.x, a.y, b.x, b.y});
    mark_widget_rect(state, "tab.jobCancel." + std::to_string(e.job), CanvasRect{ca.x, ca.y, cb.x, cb.y});
    if (strip_control_clicked(state, ca, cb, StripControl::JobCross, e.job, true))
      out.cancel_job = e.job;
    else if (strip_control_clicked(state, a, b, StripControl::JobTab, e.job, true, std::pair{ca, cb}))
      out.show_job = e.job;
    x += w;
  }
  dl->PopClipRect();
  if (overflow) {
    // A step activates the next hidden document that way (the active tab is always shown, so the
    // strip follows it).
    const ImVec2 pa(tabs_right, r.top), pb(tabs_right + kTabStepWidth, r.bottom);
    const ImVec2 na(tabs_right + kTabStepWidth, r.top), nb(r.right, r.bottom);
    if (tab_step_button(state, dl, pa, pb, true, first > 0, "tab.scroll.previous")) out.activate = first - 1;
    // Next: the last shown tab when it is cut off, else the first document after it.
    size_t next = last_shown_cut || last_shown + 1 >= slots.size() ? last_shown : last_shown + 1;
    while (next + 1 < slots.size() && !slots[next].document) ++next;
    if (tab_step_button(state, dl, na, nb, false, x > tabs_right, "tab.scroll.next")) out.activate = next;
  }
  // Let go, the press is over, also when its control was not drawn at the release (its tab scrolled away).
  if (!ImGui::GetIO().MouseDown[0]) strip_press = {};
  return out;
}

// The framed themes' strip: the document tab strip in a row of the theme's backdrop, 8 points in from
// the row's sides, 6 from its top and 4 from its bottom.
constexpr float kFramedStripHeight = 6 + 26 + 4;

TabStripOutcome draw_framed_tab_strip(AppState& state, const CanvasRect& r) {
  TabStripOutcome out;
  const ThemePalette& p = theme_palette();
  const std::optional<size_t> active = state.engine.active_document;
  const std::optional<uint64_t> job =
      state.canvas.showing_job ? std::optional(state.canvas.shown_job) : std::nullopt;
  const std::vector<OpeningEntry> opening = opening_job_list(state);
  ImGui::SetNextWindowPos(ImVec2(r.left, r.top));
  ImGui::SetNextWindowSize(ImVec2(std::max(r.right - r.left, 1.0f), std::max(r.bottom - r.top, 1.0f)));
  // No vertical padding: the toolkit's is the same at the top and the bottom, the row's is not.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.background_deepest));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::Begin("###qv-doctabs", nullptr, kFlags)) {
    ImGui::SetCursorPosY(6);
    document_tab_strip(state, active, job, opening, p, out);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return out;
}

void draw_document_windows(AppState& state, CanvasTextureStore& store) {
  for (DocumentWindow& w : state.extra_windows) {
    if (!w.open) continue;
    const auto index = document_window_index(state, w);
    if (!index) continue;  // its document has closed: the record waits until the window is closed
    const std::string title = document_window_title(state, w) + "###docwin" + std::to_string(w.id);
    ImGui::SetNextWindowSize(ImVec2(800, 600), ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
      detached_document_body(state, store, w);
    ImGui::End();
    if (!open) w.open = false;
  }
  prune_document_windows(state);
}

}  // namespace

void draw_central_area(AppState& state, CanvasTextureStore& store, const CanvasRect& area) {
  // The home screen's and the tabs' places are this frame's: a hidden screen's, a closed document's go.
  // Forgotten into the spare entries, so that marking them again this frame allocates nothing.
  forget_named_rects_if(state.widget_rects, state.spare_widget_rects, [](const std::string& id) {
    return id.starts_with("tab.") || id.starts_with("home.") || id.starts_with(kDocumentTabRectPrefix);
  });
  sync_document_views(state);
  settle_shown_job(state);
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const auto& slots = state.engine.slots;
  if (central_backdrop_shown(state)) paint_dotted_backdrop(state, store, dl, area);
  if (home_screen_shown(state)) draw_home_screen(state, area);
  if (!home_screen_shown(state) && (!slots.empty() || files_opening(state))) {
    CanvasRect content = area;
    if (tab_strip_shown(state)) {
      const bool compact = compact_layout(state.ui.theme);
      content.top = std::min(area.top + (compact ? kTabStripHeight : kFramedStripHeight), area.bottom);
      const CanvasRect strip{area.left, area.top, area.right, content.top};
      const TabStripOutcome tabs =
          compact ? draw_tab_strip(state, dl, strip) : draw_framed_tab_strip(state, strip);
      // A tab's click under a window that holds the keys switches or closes nothing behind it.
      if (workspace_takes_pointer(state)) apply_tab_outcome(state, tabs);
      sync_document_views(state);  // a tab's close has run
    }
    const std::optional<size_t> active = state.engine.active_document;
    if (!state.canvas.showing_job && active && *active < state.engine.slots.size() &&
        state.engine.slots[*active].document) {
      state.canvas_area = content;
      const size_t n = state.engine.slots.size();
      const auto rects = arrangement_rects(state.ui.menu_choice.arrangement, content, n);
      if (!rects) {
        draw_document_canvas(state, store, *active, content);
      } else {
        const std::vector<size_t> docs = arranged_documents(*active, n, rects->size());
        std::vector<std::pair<size_t, CanvasRect>> pairs;
        for (size_t j = 0; j < docs.size(); ++j) {
          const CanvasRect& r = (*rects)[j];
          pairs.push_back({docs[j], {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}});
        }
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::optional<size_t> clicked;
        for (const auto& [d, r] : pairs) {
          const bool is_active = d == *active;
          const CanvasView v = state.views[d];
          const CanvasView after =
              draw_document_canvas(state, store, d, r, v, is_active, dl, !ImGui::GetIO().WantCaptureMouse);
          if (!is_active) state.views[d] = after;
          if (clicked_in(ImVec2(r.left, r.top), ImVec2(r.right + 0.01f, r.bottom + 0.01f))) clicked = d;
          dl->AddRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom),
                      is_active ? kAccent : IM_COL32(0, 0, 0, 160), 0, 0, is_active ? 1.5f : 1.0f);
        }
        if (clicked && *clicked < state.engine.slots.size() && workspace_takes_pointer(state))
          state.engine.active_document = *clicked;
      }
    }
    // The tab of a file being opened shows its card where the canvas would be.
    if (state.canvas.showing_job) draw_opening_card(state, content, state.canvas.shown_job);
  }
  draw_document_windows(state, store);
}

}  // namespace qv::ui
