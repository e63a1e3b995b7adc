/*
 * Paints document canvases through Dear ImGui draw lists and passes mouse and keyboard input to
 * the view and the tools. draw_central_area is the entry for a frame: it syncs the views, draws
 * the tab strip, then one canvas or an arrangement of them, and last the extra document windows.
 * Each canvas goes through draw_document_canvas, which plans the frame, paints from back to front
 * and, for the interactive one, routes the pointer. The overlays share one mapping built from the
 * view the page was drawn with, while the updated view takes effect in the next frame.
 */
#include "ui/canvas_imgui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/app_state.hpp"
#include "ui/canvas_central.hpp"
#include "ui/canvas_frame.hpp"
#include "ui/canvas_guides.hpp"
#include "ui/canvas_snap.hpp"
#include "ui/gpu_canvas.hpp"
#include "ui/canvas_tools.hpp"
#include "ui/command_entry.hpp"
#include "ui/outline.hpp"
#include "ui/view_cmds.hpp"
#include "ui/widgets.hpp"

namespace qv::ui {

namespace {

ImU32 rgb(const Rgb8& c, uint8_t a = 255) { return IM_COL32(c[0], c[1], c[2], a); }
constexpr ImU32 kAccentColour = IM_COL32(234, 153, 63, 255);

// The transparency grid as cells fixed to the image's top-left corner, only those the clip shows: the
// cells start at the first visible pair whose parity matches the image's own first cell.
void draw_transparency_grid(ImDrawList* dl, const CanvasFramePlan& plan, const CanvasRect& clip) {
  const CanvasRect& im = plan.image;
  // Without a grid the page lies on plain white. The caller's clip rectangle cuts what reaches
  // past the canvas.
  if (!plan.grid) {
    dl->AddRectFilled(ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), IM_COL32_WHITE);
    return;
  }
  const float cell = plan.grid_cell;
  const float x0 = std::max(im.left, clip.left), y0 = std::max(im.top, clip.top);
  const float x1 = std::min(im.right, clip.right), y1 = std::min(im.bottom, clip.bottom);
  // Nothing of the page is in view, or a bound is NaN; both fail this test.
  if (!(x1 > x0 && y1 > y0)) return;
  // The first colour covers the whole visible part, so only the cells of the second colour need
  // drawing on top.
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), rgb(plan.grid->first));
  auto c0 = static_cast<int64_t>(std::floor((x0 - im.left) / cell));
  auto r0 = static_cast<int64_t>(std::floor((y0 - im.top) / cell));
  // An odd sum steps back one cell, so the pattern does not flip as the page scrolls. Column 3,
  // row 2 becomes column 2, row 2; column 0, row 1 becomes column 0, row 0. Both start at 0 or
  // more and an odd sum has one above 0, so neither goes negative.
  if ((c0 + r0) & 1) (c0 > 0 ? c0 : r0) -= 1;
  const RectF from{im.left + static_cast<float>(c0) * cell, im.top + static_cast<float>(r0) * cell, x1, y1};
  const ImU32 second = rgb(plan.grid->second);
  for (const RectF& c : checkerboard_dark_cells(from, cell)) dl->AddRectFilled(ImVec2(c.x0, c.y0), ImVec2(c.x1, c.y1), second);
}

void draw_styled(ImDrawList* dl, const StyledLine& lines, ImU32 colour) {
  for (const ScreenSegment& g : lines.segments) dl->AddLine(ImVec2(g.a[0], g.a[1]), ImVec2(g.b[0], g.b[1]), colour, 1.0f);
  for (const auto& d : lines.dots) dl->AddCircleFilled(ImVec2(d[0], d[1]), 0.6f, colour, 6);
}

// What the tools draw while they work: the marquee or lasso being dragged, the polygon so far and the
// crop rectangle waiting for Enter, each a dark line under a light one so it shows on any picture.
void draw_tool_overlays(AppState& state, ImDrawList* dl, const CanvasMapping& map) {
  const ToolPointerState& t = state.canvas.tools;
  auto at = [&](double x, double y) {
    const auto p = map.doc_to_screen(x, y);
    return ImVec2(static_cast<float>(p[0]), static_cast<float>(p[1]));
  };
  auto outline = [&](const std::vector<ImVec2>& pts, bool closed) {
    if (pts.size() < 2) return;
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), IM_COL32(0, 0, 0, 200), closed ? ImDrawFlags_Closed : 0, 3.0f);
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), IM_COL32(255, 255, 255, 230), closed ? ImDrawFlags_Closed : 0, 1.0f);
  };
  if (t.stroke && !t.stroke->points.empty()) {
    const StrokeRecord& r = *t.stroke;
    const std::array<double, 2> end{r.points.back().x, r.points.back().y};
    if (r.tool == Tool::RectMarquee || r.tool == Tool::EllipseMarquee) {
      const auto [a, b] = constrain_marquee_rect(state.ui.tool_options, r, end);
      // The two corners can come in any order, so they are sorted in document space before
      // mapping.
      const ImVec2 p = at(std::min(a[0], b[0]), std::min(a[1], b[1])), q = at(std::max(a[0], b[0]), std::max(a[1], b[1]));
      if (r.tool == Tool::EllipseMarquee) {
        // In a flipped view p lands to the right of q, so the radii need absolute values.
        const ImVec2 c((p.x + q.x) / 2, (p.y + q.y) / 2), rad(std::abs(q.x - p.x) / 2, std::abs(q.y - p.y) / 2);
        std::vector<ImVec2> e;
        // Stops at 63 because the closed outline joins the last point back to the first.
        for (int i = 0; i < 64; ++i) {
          const float a2 = static_cast<float>(i) * 6.2831853f / 64.0f;
          e.push_back(ImVec2(c.x + rad.x * std::cos(a2), c.y + rad.y * std::sin(a2)));
        }
        outline(e, true);
      } else {
        outline({p, ImVec2(q.x, p.y), q, ImVec2(p.x, q.y)}, true);
      }
    } else if (r.tool == Tool::Lasso || r.tool == Tool::MagneticLasso) {
      std::vector<ImVec2> pts;
      for (const StrokePoint& sp : r.points) pts.push_back(at(sp.x, sp.y));
      outline(pts, false);
    } else if (r.tool == Tool::Gradient) {
      outline({at(r.start[0], r.start[1]), at(end[0], end[1])}, false);
    }
  }
  // The polygon is kept apart from the stroke, since it grows click by click with no button held
  // between.
  if (!t.polygon.empty()) {
    std::vector<ImVec2> pts;
    for (const auto& p : t.polygon) pts.push_back(at(p[0], p[1]));
    const ImVec2 m = ImGui::GetIO().MousePos;
    // The pointer is already in screen points, so it joins the list unmapped as the loose end of
    // the next side.
    pts.push_back(m);
    outline(pts, false);
  }
  if (t.pending_crop) {
    const auto& c = *t.pending_crop;
    outline({at(c.x0, c.y0), at(c.x1, c.y0), at(c.x1, c.y1), at(c.x0, c.y1)}, true);
  }
}

// The selection's marching ants: the outline traced at one cell per screen point or finer, only over
// what the canvas shows, traced again only when the document, the view's rectangle or the cell changes.
void draw_selection_outline(AppState& state, ImDrawList* dl, const CanvasMapping& map, const engine::DocumentSlot& slot) {
  const doc::Document& d = *slot.document;
  if (!d.selection) {
    // Dropping the cache with the selection frees its segments.
    state.canvas.outline.reset();
    return;
  }
  const geom::Rect rect = geom::rect_intersect(map.visible_doc_rect(), doc::canvas_rect(d));
  if (rect.empty()) return;
  // At zoom 0.3 the step is ceil(3.33) = 4 document pixels. The cap of 4096 keeps the cast in
  // range when the zoom is tiny or zero.
  const auto step = static_cast<uint32_t>(map.zoom >= 1 ? 1 : std::min(std::ceil(1.0f / map.zoom), 4096.0f));
  auto& cache = state.canvas.outline;
  // The mask itself is not compared, so a change to the selection must come with a new slot
  // revision, or the old outline stays.
  if (!cache || cache->document != d.id || cache->revision != slot.revision || cache->rect != rect || cache->step != step) {
    const double t0 = ui_clock_ms();
    cache = OutlineCache{d.id, slot.revision, rect, step, mask_outline_segments(*d.selection, rect, step)};
    state.canvas.perf.spans["outline"] = ui_clock_ms() - t0;
  }
  // The pattern repeats every 8 points and takes 8 × 120 = 960 ms to move through one repeat. The
  // remainder is taken in double, before the clock value would lose precision as a float.
  const auto phase = static_cast<float>(std::fmod(ui_clock_ms() / 120.0, 8.0));
  for (const auto& g : cache->segments) {
    const auto a = map.doc_to_screen(g[0], g[1]), b = map.doc_to_screen(g[2], g[3]);
    const ImVec2 p(static_cast<float>(a[0]), static_cast<float>(a[1])), q(static_cast<float>(b[0]), static_cast<float>(b[1]));
    dl->AddLine(p, q, IM_COL32(0, 0, 0, 255));
    const float len = std::hypot(q.x - p.x, q.y - p.y);
    // A zero length would divide by zero below, and a very long segment would cost thousands of
    // dashes, so both keep just the black line.
    if (!(len > 0) || len > 1e5f) continue;
    // Starts before the segment so that dashes slide in at its end. With phase 3 the first runs
    // from -3 to 1 and is cut to 0 to 1, the next from 5 to 9; with phase 6 the first ends at -2
    // and is skipped.
    for (float t = -phase; t < len; t += 8) {
      const float t0 = std::max(t, 0.0f), t1 = std::min(t + 4, len);
      if (t1 <= t0) continue;
      dl->AddLine(ImVec2(p.x + (q.x - p.x) * t0 / len, p.y + (q.y - p.y) * t0 / len),
                  ImVec2(p.x + (q.x - p.x) * t1 / len, p.y + (q.y - p.y) * t1 / len), IM_COL32(255, 255, 255, 255));
    }
  }
}

// While the Move tool drags: the moved box and the smart guides it met (document centre, layer edges and
// centres), each line pixel-centred.
void draw_smart_guides(AppState& state, ImDrawList* dl, const CanvasMapping& map) {
  const ToolPointerState& t = state.canvas.tools;
  if (!t.snap || !t.stroke || t.stroke->points.empty()) return;
  const SnapContext& c = *t.snap;
  if (c.kind == SnapContext::Kind::Box && t.stroke->tool == Tool::Move) {
    // The offset runs from the press to the latest stroke point, so the box is placed afresh each
    // frame and no rounding adds up.
    const double dx = t.stroke->points.back().x - c.press[0], dy = t.stroke->points.back().y - c.press[1];
    const auto a = map.doc_to_screen(c.box_min[0] + dx, c.box_min[1] + dy);
    const auto b = map.doc_to_screen(c.box_max[0] + dx, c.box_max[1] + dy);
    // Sorted again after mapping, because a flipped view swaps left and right.
    dl->AddRect(ImVec2(static_cast<float>(std::min(a[0], b[0])), static_cast<float>(std::min(a[1], b[1]))),
                ImVec2(static_cast<float>(std::max(a[0], b[0])), static_cast<float>(std::max(a[1], b[1]))), kAccentColour);
  }
  if (!state.ui.show_extras || !state.ui.show.smart_guides) return;
  // A colour preference that does not parse falls back to magenta.
  const Rgb8 colour = prefs::parse_hex_color(state.engine.preferences.guides_grid_and_slices.smart_guide_color).value_or(Rgb8{255, 0, 255});
  for (const edit::SnapLine& l : c.last_matches) {
    // Matches of other kinds still sit in last_matches but get no line here.
    if (l.kind != edit::SnapKind::DocumentCentre && l.kind != edit::SnapKind::LayerEdge && l.kind != edit::SnapKind::LayerCentre)
      continue;
    // A vertical line has its fixed coordinate in x and runs from `from` to `to` in y; a
    // horizontal one the other way round.
    const auto a = l.vertical ? map.doc_to_screen(l.pos, l.from) : map.doc_to_screen(l.from, l.pos);
    const auto b = l.vertical ? map.doc_to_screen(l.pos, l.to) : map.doc_to_screen(l.to, l.pos);
    // A position of 100.3 becomes 100.5, the middle of a one-point column, so the line is not
    // spread over two.
    auto centred = [](double v) { return static_cast<float>(std::round(v) + 0.5); };
    dl->AddLine(ImVec2(centred(a[0]), centred(a[1])), ImVec2(centred(b[0]), centred(b[1])), rgb(colour));
  }
}

// The trail of a stroke that has no live preview, the brush's width, over the page.
void draw_stroke_trail(AppState& state, CanvasTextureStore& store, ImDrawList* dl, const CanvasFramePlan& plan,
                       const doc::Document& document) {
  const ToolPointerState& t = state.canvas.tools;
  const auto tool = t.stroke ? static_cast<uint8_t>(t.stroke->tool) : 0;
  // The range test depends on the order of the Tool enumerators: a tool inserted between
  // SpotHealing and QuickSelection would get a trail as well.
  const bool trails = t.stroke && (tool == static_cast<uint8_t>(Tool::BackgroundEraser) ||
                                   (tool >= static_cast<uint8_t>(Tool::SpotHealing) && tool <= static_cast<uint8_t>(Tool::QuickSelection)));
  if (!trails) {
    // Clearing the trail here makes the next stroke start with an empty mask.
    state.canvas.trail.reset();
    return;
  }
  auto& trail = state.canvas.trail;
  if (!trail || trail->doc_width != document.width || trail->doc_height != document.height)
    trail = new_stroke_trail(document.width, document.height);
  const std::array<uint8_t, 4> colour = t.stroke->tool == Tool::QuickSelection ? std::array<uint8_t, 4>{40, 40, 40, 40}
                                                                                : std::array<uint8_t, 4>{60, 60, 60, 60};
  rasterize_stroke_trail(*trail, t.stroke->points, static_cast<float>(state.ui.brush_size));
  refresh_stroke_trail_texture(*trail, store, colour);
  if (!trail->texture || !trail->texture->native_id) return;
  // The mask can span more than the document, so only the covered share of the texture is shown.
  // For a document 1001 wide with a scale of 2 and a mask of 501, umax is 1001 / 1002; without it
  // the trail would be slightly squeezed.
  const float umax = static_cast<float>(trail->doc_width / (static_cast<double>(trail->mask_width) * trail->scale));
  const float vmax = static_cast<float>(trail->doc_height / (static_cast<double>(trail->mask_height) * trail->scale));
  const CanvasRect& im = plan.image;
  const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(trail->texture->native_id));
  // Swapping the horizontal texture coordinates mirrors the trail along with a flipped page.
  dl->AddImage(id, ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), ImVec2(plan.flipped ? umax : 0, 0),
               ImVec2(plan.flipped ? 0 : umax, vmax));
}

// The view the frame drew with: the plan's view is the one after the wheel, which moves the picture
// only from the next frame on.
ViewState view_after_upkeep(const CanvasFramePlan& plan) { return plan.drawn_view; }

// The two ruler bands over the host's top and left edges, their ticks, labels and the pointer's marks,
// and new guides dragged out of them.
void draw_rulers(AppState& state, ImDrawList* dl, const CanvasRect& host, const CanvasMapping& map) {
  const ImGuiIO& io = ImGui::GetIO();
  const float x0 = host.left, y0 = host.top, x1 = host.right, y1 = host.bottom, b = kRulerBand;
  const ImU32 fill = IM_COL32(20, 20, 21, 255), edge = IM_COL32(38, 38, 42, 255), tick = IM_COL32(96, 96, 104, 255);
  const ImU32 label = IM_COL32(150, 150, 158, 255), marker = IM_COL32(243, 239, 232, 255);
  dl->AddRectFilled(ImVec2(x0 + b, y0), ImVec2(x1, y0 + b), fill);
  dl->AddRectFilled(ImVec2(x0, y0 + b), ImVec2(x0 + b, y1), fill);
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + b, y0 + b), fill);
  dl->AddLine(ImVec2(x0 + b, y0 + b), ImVec2(x1, y0 + b), edge);
  dl->AddLine(ImVec2(x0 + b, y0 + b), ImVec2(x0 + b, y1), edge);

  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const prefs::UnitsAndRulers& units = state.engine.preferences.units_and_rulers;
  const float resolution = slot && slot->document ? slot->document->resolution_dpi : 72.0f;
  const uint32_t w = slot && slot->document ? slot->document->width : 1, h = slot && slot->document ? slot->document->height : 1;
  ImFont* font = ImGui::GetFont();
  // Keeps ticks and labels near the ends out of the corner square and inside the host.
  dl->PushClipRect(ImVec2(x0 + b, y0), ImVec2(x1, y0 + b), true);
  for (const RulerTick& t : ruler_ticks(map, true, x0 + b, x1, units.rulers,
                                        ruler_unit_pixels(units.rulers, units.point_size, resolution, w))) {
    const auto q = static_cast<float>(t.screen);
    dl->AddLine(ImVec2(q, y0), ImVec2(q, y0 + b), tick);
    dl->AddText(font, 9.0f, ImVec2(q + 2, y0 + 1), label, t.label.c_str());
    for (size_t j = 0; j < t.minors.size(); ++j) {
      const auto m = static_cast<float>(t.minors[j]);
      // The fifth minor tick is 6 points long, the others 3.
      dl->AddLine(ImVec2(m, y0 + b - (j == 4 ? 6.0f : 3.0f)), ImVec2(m, y0 + b), tick);
    }
  }
  dl->PopClipRect();
  dl->PushClipRect(ImVec2(x0, y0 + b), ImVec2(x0 + b, y1), true);
  for (const RulerTick& t : ruler_ticks(map, false, y0 + b, y1, units.rulers,
                                        ruler_unit_pixels(units.rulers, units.point_size, resolution, h))) {
    const auto q = static_cast<float>(t.screen);
    dl->AddLine(ImVec2(x0, q), ImVec2(x0 + b, q), tick);
    // Letters are stacked downwards, 8.5 points apart, as the band is too narrow for a label
    // across. The loop goes byte by byte, so labels must hold single-byte characters.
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
  // Both tests leave out the corner square, so at most one of them is true and the orientation
  // below is never ambiguous.
  const bool in_top = p.x >= x0 + b && p.x < x1 && p.y >= y0 && p.y < y0 + b;
  const bool in_left = p.x >= x0 && p.x < x0 + b && p.y >= y0 + b && p.y < y1;
  const bool free = !io.WantCaptureMouse;
  if (free && (in_top || in_left)) ImGui::SetMouseCursor(in_top ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
  if (io.MouseClicked[0] && free && (in_top || in_left)) {
    drag.kind = GuideDrag::Kind::New;
    drag.orientation = in_top ? GuideOrientation::Horizontal : GuideOrientation::Vertical;
  }
  // On the press frame this runs right after the block above, so the drag has a position from its
  // first frame. Drags of another kind are left alone here.
  if (drag.kind == GuideDrag::Kind::New && io.MouseDown[0]) {
    const auto d = map.screen_to_doc(p.x, p.y);
    const bool vertical = drag.orientation == GuideOrientation::Vertical;
    // A vertical guide is fixed by its x coordinate, a horizontal one by its y.
    drag.position = snap_guide_coordinate(state, drag.orientation, vertical ? d[0] : d[1]);
  }
  if (drag.kind == GuideDrag::Kind::New && io.MouseReleased[0]) {
    // The drag is reset before it is finished, so finish_guide_drag already sees the state with no
    // drag in progress. The button is up in this frame, so the position is that of the last frame
    // it was held.
    const GuideDrag done = std::exchange(drag, GuideDrag{});
    finish_guide_drag(state, done);
  }
}

}  // namespace

// The index must name a slot that holds a document, as it is dereferenced without a test. The
// returned view is the one for the next frame; a non-interactive canvas does not store it in
// state.views, so its caller has to keep it.
ViewState draw_document_canvas(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host,
                               ViewState view, bool interactive, ImDrawList* dl, bool pointer_free) {
  const ImGuiIO& io = ImGui::GetIO();
  CanvasPointerInput input;
  input.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
  // The canvas takes the wheel only where no window of the interface is under the pointer.
  input.over_canvas = host.contains(io.MousePos.x, io.MousePos.y) && pointer_free;
  const float wheel = io.MouseWheel, wheel_h = io.MouseWheelH;
  const float line = 40.0f;
  if (io.KeyCtrl && wheel != 0) {
    // The exponential makes opposite steps cancel: one notch in gives about 1.22, one out about
    // 0.82, and their product is 1.
    input.wheel.zoom_factor = std::exp(wheel * 0.2f);
  } else {
    input.wheel.dx = wheel_h * line;
    input.wheel.dy = wheel * line;
  }
  // Left empty in a frame without wheel movement, which is how WheelInput tells that no wheel
  // event came.
  if (wheel != 0 || wheel_h != 0) input.wheel.event_alt_only = io.KeyAlt && !io.KeyCtrl && !io.KeySuper;
  input.wheel.points_per_line = line;
  const CanvasFramePlan plan = plan_canvas_frame(state, store, index, host, view, interactive, input);

  dl->PushClipRect(ImVec2(plan.rect.left, plan.rect.top), ImVec2(plan.rect.right, plan.rect.bottom), true);
  const CanvasRect& im = plan.image;
  const bool gpu_drawn = plan.gpu && state.gpu_canvas;
  // Four rounded rectangles from the largest inwards, growing the page by 16, 12, 8 and 4 points
  // with alpha 30, 37, 50 and 75. They overlap, so the shadow is darkest near the page, and it
  // sits 8 points lower.
  if (plan.shadow && !gpu_drawn)
    for (int i = 4; i >= 1; --i) {
      const float g = static_cast<float>(i) * 4.0f;
      dl->AddRectFilled(ImVec2(im.left - g, im.top + 8 - g), ImVec2(im.right + g, im.bottom + 8 + g),
                        IM_COL32(0, 0, 0, 150 / (i + 1)), g);
    }
  // The GPU canvas draws the checkerboard beneath the page itself.
  if (!plan.gpu || !state.gpu_canvas) draw_transparency_grid(dl, plan, plan.rect);
  if (plan.gpu && state.gpu_canvas) {
    const doc::Document& shown = *state.engine.slots[index].document;
    CanvasViewCallback cb;
    cb.rect = plan.rect;
    cb.mapping = CanvasMapping::of(plan.rect, plan.drawn_view, plan.flipped);
    cb.document_key = shown.id;
    cb.width = shown.width;
    cb.height = shown.height;
    // One record per painter and document: arranged canvases and extra windows draw apart.
    cb.view_key = std::hash<const void*>{}(dl) ^ (shown.id * 0x9e3779b97f4a7c15ull);
    cb.pixel_grid = state.ui.show_extras && state.ui.show.pixel_grid;
    // The dark themes show no shadow around a page the GPU draws.
    const prefs::Theme theme = state.engine.preferences.interface.theme;
    cb.shadow = plan.shadow && theme != prefs::Theme::Pro && theme != prefs::Theme::ProMedium;
    state.gpu_canvas->add_canvas_callback(dl, cb);
  } else if (plan.texture && plan.texture->texture && plan.texture->texture->native_id) {
    const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(plan.texture->texture->native_id));
    const ImVec2 uv0(plan.flipped ? 1.0f : 0.0f, 0.0f), uv1(plan.flipped ? 0.0f : 1.0f, 1.0f);
    dl->AddImage(id, ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), uv0, uv1);
  }
  const engine::DocumentSlot& slot = state.engine.slots[index];
  const doc::Document& document = *slot.document;
  const prefs::Preferences& prefs = state.engine.preferences;
  // Grid, ants, guides and tools all map through the drawn view. With plan.view they would slip
  // off the picture for one frame whenever the wheel moves it.
  const CanvasMapping map = CanvasMapping::of(plan.rect, view_after_upkeep(plan), plan.flipped);
  if (state.ui.show_extras && state.ui.view_flags.grid)
    for (const GridLevel& level : grid_levels(prefs.guides_grid_and_slices, prefs.units_and_rulers.point_size,
                                              document.resolution_dpi, document.width, map.zoom)) {
      const StyledLine lines = grid_level_lines(level, prefs.guides_grid_and_slices.grid_style, map, document.width,
                                                document.height, plan.rect);
      draw_styled(dl, lines, IM_COL32(level.color[0], level.color[1], level.color[2], level.color[3]));
    }
  if (state.ui.show_extras && state.ui.show.selection_edges) draw_selection_outline(state, dl, map, slot);
  if (plan.border_line) dl->AddRect(ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), IM_COL32(20, 20, 20, 255));
  if (state.ui.show_extras && state.ui.show.canvas_guides) {
    const Rgb8 c = prefs::parse_hex_color(prefs.guides_grid_and_slices.guide_color).value_or(Rgb8{74, 255, 255});
    draw_styled(dl, guide_overlay_lines(document.guides, state.ui.view_flags.guides, state.canvas.guide_drag,
                                        prefs.guides_grid_and_slices.guide_style, map, plan.rect),
                rgb(c));
  }
  // Starts from the view after the wheel, so a pan routed below adds to that movement instead of
  // replacing it.
  ViewState after = plan.view;
  if (interactive) {
    CanvasPointerFrame f;
    f.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
    f.delta = {io.MouseDelta.x, io.MouseDelta.y};
    // Tests the canvas rectangle rather than the host, so a press on a ruler band, which pulls out
    // a guide, does not count as one on the canvas.
    f.over_canvas = plan.rect.contains(io.MousePos.x, io.MousePos.y) && pointer_free;
    f.pressed = io.MouseClicked[0];
    f.down = io.MouseDown[0];
    f.released = io.MouseReleased[0];
    f.middle_down = io.MouseDown[2];
    f.middle_pressed = io.MouseClicked[2];
    // A space typed into a text field must not act as a canvas key.
    f.space = !io.WantTextInput && ImGui::IsKeyDown(ImGuiKey_Space);
    f.mods = {io.KeyAlt, io.KeyCtrl, io.KeyShift, false, io.KeyCtrl};
    const bool panned = route_canvas_pointer(state, after, plan.rect, plan.flipped, f);
    // The size is tested because the views can be fewer than the slots if they have not been
    // synced.
    if (index < state.views.size()) state.views[index] = after;
    if (!io.WantTextInput) {
      ToolPointerState& tools = state.canvas.tools;
      if (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter)) {
        // An open polygon takes Enter first, so a waiting crop needs a second press.
        if (!tools.polygon.empty())
          close_polygon_lasso(state, {});
        else
          commit_crop(state);
      }
      if (ImGui::IsKeyPressed(ImGuiKey_Escape)) {
        tools.polygon.clear();
        tools.pending_crop.reset();
      }
    }
    draw_stroke_trail(state, store, dl, plan, document);
    if (!panned) {
      draw_tool_overlays(state, dl, map);
      draw_smart_guides(state, dl, map);
    }
  }
  // The clip must go before the rulers are drawn, since it would cut away the bands that lie
  // outside it.
  dl->PopClipRect();
  if (interactive && state.ui.view_flags.rulers) draw_rulers(state, dl, host, map);
  return after;
}

// Draws the interactive canvas on the background list, beneath all ImGui windows. The returned
// view can be dropped because an interactive canvas writes it to state.views itself; an index with
// no view yet starts from a default one.
void draw_document_canvas(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host) {
  const ViewState view = index < state.views.size() ? state.views[index] : ViewState{};
  (void)draw_document_canvas(state, store, index, host, view, true, ImGui::GetBackgroundDrawList(),
                             !ImGui::GetIO().WantCaptureMouse);
}

namespace {

constexpr float kTabStripHeight = 26.0f;
constexpr ImU32 kStripFill = IM_COL32(30, 30, 32, 255), kPanelFill = IM_COL32(50, 50, 54, 255);
constexpr ImU32 kHoverFill = IM_COL32(25, 25, 27, 89);  // the hover base (70, 70, 76) at 35 %
constexpr ImU32 kText = IM_COL32(243, 239, 232, 255), kTextSecondary = IM_COL32(150, 150, 158, 255);
constexpr ImU32 kSeparator = IM_COL32(38, 38, 42, 255), kAccent = IM_COL32(234, 153, 63, 255);

// Left and top edges count as inside, right and bottom do not, so a click on the border of two
// tabs hits one of them.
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

// The compact tab strip: one tab per document, its close button on the left.
TabStripOutcome draw_tab_strip(AppState& state, ImDrawList* dl, const CanvasRect& r) {
  TabStripOutcome out;
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), kStripFill);
  const float mid = (r.top + r.bottom) / 2;
  ImFont* font = ImGui::GetFont();
  float x = r.left;
  dl->PushClipRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), true);
  for (size_t i = 0; i < state.engine.slots.size(); ++i) {
    if (!state.engine.slots[i].document) continue;
    const std::string label = document_tab_label(state, i);
    const bool current = state.engine.active_document == i && !state.canvas.showing_job;
    // The extra 42 points are 26 before the text, where the close cross sits, and 16 after it.
    const float w = font->CalcTextSizeA(11.5f, FLT_MAX, 0, label.c_str()).x + 42;
    const ImVec2 a(x, r.top), b(x + w, r.bottom);
    if (current) {
      dl->AddRectFilled(a, b, kPanelFill);
    } else if (hovered_in(a, b)) {
      dl->AddRectFilled(a, b, kHoverFill);
    }
    dl->AddLine(ImVec2(x + w, r.top), ImVec2(x + w, r.bottom), kSeparator);
    // The click area is 14 points square around a cross of 8, which makes it easier to hit.
    const ImVec2 ca(x + 6, mid - 7), cb(x + 20, mid + 7);
    const ImU32 cross = hovered_in(ca, cb) ? kText : kTextSecondary;
    dl->AddLine(ImVec2(x + 9, mid - 4), ImVec2(x + 17, mid + 4), cross);
    dl->AddLine(ImVec2(x + 17, mid - 4), ImVec2(x + 9, mid + 4), cross);
    dl->AddText(font, 11.5f, ImVec2(x + 26, mid - 11.5f / 2), current ? kText : kTextSecondary, label.c_str());
    // Tested first because the cross lies inside the tab: the other order would activate the tab
    // and never close it.
    if (clicked_in(ca, cb)) {
      out.close = i;
    } else if (clicked_in(a, b)) {
      out.activate = i;
    }
    x += w;
  }
  dl->PopClipRect();
  return out;
}

void draw_document_windows(AppState& state, CanvasTextureStore& store) {
  for (DocumentWindow& w : state.extra_windows) {
    if (!w.open) continue;
    const auto index = document_window_index(state, w);
    if (!index) continue;  // its document has closed: the record waits until the window is closed
    // ImGui builds the window's identity from the part starting at "###", so the title can change
    // while the window keeps its place and size.
    const std::string title = document_window_title(state, w) + "###docwin" + std::to_string(w.id);
    ImGui::SetNextWindowSize(ImVec2(800, 600), ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      const ImVec2 a = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
      // At least one point each way, so a window squeezed to nothing still gives the canvas a
      // rectangle that is not empty.
      const CanvasRect rect{a.x, a.y, a.x + std::max(avail.x, 1.0f), a.y + std::max(avail.y, 1.0f)};
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), IM_COL32(40, 40, 40, 255));
      // Passes the window's own hover state, because WantCaptureMouse is set whenever the pointer
      // is over an ImGui window and would block the wheel here. The view stays in the window's
      // record, apart from the main canvas's view of the same document.
      w.view = draw_document_canvas(state, store, *index, rect, w.view, false, dl, ImGui::IsWindowHovered());
      ImGui::Dummy(avail);
    }
    // ImGui requires End after each Begin, even when Begin returns false for a collapsed window.
    ImGui::End();
    if (!open) w.open = false;
  }
  // Runs after the loop, so records are not removed while it walks them.
  prune_document_windows(state);
}

}  // namespace

// Expects to run inside an ImGui frame, once per frame. The extra windows at the end are drawn
// even while the home screen covers the canvas.
void draw_central_area(AppState& state, CanvasTextureStore& store, const CanvasRect& area) {
  sync_document_views(state);
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const auto& slots = state.engine.slots;
  if (!home_screen_shown(state) && !slots.empty()) {
    CanvasRect content = area;
    if (tab_strip_shown(state)) {
      // An area lower than the strip gives an empty content rectangle instead of an inverted one.
      content.top = std::min(area.top + kTabStripHeight, area.bottom);
      apply_tab_outcome(state, draw_tab_strip(state, dl, {area.left, area.top, area.right, content.top}));
      sync_document_views(state);  // a tab's close has run
    }
    // Read after the tab outcome was applied, since that can change the active document or close
    // the last one; the index is therefore checked against the slots again.
    const std::optional<size_t> active = state.engine.active_document;
    if (!state.canvas.showing_job && active && *active < state.engine.slots.size() && state.engine.slots[*active].document) {
      state.canvas_area = Rect{content.left, content.top, content.right, content.bottom};
      const size_t n = state.engine.slots.size();
      const auto rects = arrangement_rects(state.ui.view_menu.arrangement,
                                           Rect{content.left, content.top, content.right, content.bottom}, n);
      if (!rects) {
        draw_document_canvas(state, store, *active, content);
      } else {
        const std::vector<size_t> docs = arranged_documents(*active, n, rects->size());
        std::vector<std::pair<size_t, CanvasRect>> pairs;
        for (size_t j = 0; j < docs.size(); ++j) {
          const Rect& r = (*rects)[j];
          // The inset of one point per side leaves room between neighbouring canvases for their
          // borders.
          pairs.push_back({docs[j], {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}});
        }
        // Sorting by slot index gives a drawing order that does not depend on which document is
        // active.
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::optional<size_t> clicked;
        for (const auto& [d, r] : pairs) {
          const bool is_active = d == *active;
          // Indexing without a test relies on sync_document_views having run after the last change
          // to the slots.
          const ViewState v = state.views[d];
          const ViewState after = draw_document_canvas(state, store, d, r, v, is_active, dl,
                                                       !ImGui::GetIO().WantCaptureMouse);
          // The active canvas has already stored its view inside draw_document_canvas.
          if (!is_active) state.views[d] = after;
          // The added 0.01 lets a click exactly on the right or bottom edge count, which the
          // half-open test would refuse.
          if (clicked_in(ImVec2(r.left, r.top), ImVec2(r.right + 0.01f, r.bottom + 0.01f))) clicked = d;
          dl->AddRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), is_active ? kAccent : IM_COL32(0, 0, 0, 160), 0,
                      0, is_active ? 1.5f : 1.0f);
        }
        // Applied after the loop, so one canvas stays the active one for the whole frame. The
        // click that activates a canvas does not reach the tools, because that canvas was drawn as
        // non-interactive.
        if (clicked && *clicked < state.engine.slots.size()) state.engine.active_document = *clicked;
      }
    }
  }
  draw_document_windows(state, store);
}

}  // namespace qv::ui
