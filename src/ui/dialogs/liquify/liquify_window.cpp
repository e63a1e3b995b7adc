/*
 * Runs the full-window Liquify editor: title bar, tool column, canvas, and options with OK and
 * Cancel. Each frame liquify_window first brings the GPU textures up to date with the session,
 * then draws, while the canvas queues pointer events. The queue is applied after the window has
 * ended, and commit or cancel comes last. Zoom, centre and settings are changed in place during
 * drawing; strokes go through the queue. The textures outlive a frame in one shared set, which is
 * emptied once no session is open.
 */
#include "ui/dialogs/liquify/liquify_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/numeric.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "gpu/gl/texture.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/liquify/liquify_rows.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/full_window.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/note_box.hpp"
#include "ui/toolkit/view_tools.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/liquify.hpp"

namespace qv::ui {

namespace {

using algo::LiquifyTool;

// The title bar's height and the widths of the tool and options columns; the canvas gets what is
// left.
constexpr float kLiquifyTitle = 30, kLiquifyTools = 48, kLiquifyOptions = 292;
constexpr Rgba8 kLiquifyMaskTint = {200, 40, 40, 255};

// One button of the tool column. The icon name is also pushed as the button's ImGui ID, so two
// tools must not share an icon.
struct LiquifyToolButton {
  LiquifyTool tool;
  const char* label;
  const char* key;  // empty: no key
  const char* icon;
};
constexpr LiquifyToolButton kLiquifyToolButtons[] = {
    {LiquifyTool::ForwardWarp, "Forward Warp", "W", "pointer"},
    {LiquifyTool::Reconstruct, "Reconstruct", "R", "brush-cleaning"},
    {LiquifyTool::Smooth, "Smooth", "E", "droplet"},
    {LiquifyTool::TwirlCw, "Twirl Clockwise", "C", "rotate-cw"},
    {LiquifyTool::TwirlCcw, "Twirl Counterclockwise", "", "undo-2"},
    {LiquifyTool::Pucker, "Pucker", "S", "scan"},
    {LiquifyTool::Bloat, "Bloat", "B", "maximize-2"},
    {LiquifyTool::PushLeft, "Push Left", "O", "chevrons-left"},
    {LiquifyTool::Freeze, "Freeze Mask", "F", "lock"},
    {LiquifyTool::Thaw, "Thaw Mask", "D", "lock-open"},
};

// One set for the whole program, since the session itself holds no textures. It is created on the
// first call and keeps its contents between frames.
LiquifyTextures& liquify_textures() {
  static LiquifyTextures t;
  return t;
}

ImVec2 liquify_v2(double x, double y) {
  return ImVec2(float(x), float(y));
}

void liquify_fill(ImDrawList* dl, float x0, float y0, float x1, float y1, Rgba8 c) {
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), toolkit_colour(c));
}

// ImGui carries the GL texture's number in its own ID type. The handle is dereferenced, so callers
// test it first.
ImTextureID liquify_texture_id(const gpu::gl::TextureHandle& t) {
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->id()));
}

// The document without the session's layer, reduced to at most the proxy's side: composited one
// sampled row at a time, so a wide document never needs its whole composite at once.
gpu::gl::TextureHandle build_liquify_backdrop(const doc::Document& document, const LiquifySession& s) {
  doc::Document without = document;
  // The layer is hidden in the copy made above, since the caller's document is const. If it is no
  // longer found, the whole document is composited.
  if (doc::Layer* layer = doc::find_layer(without, s.layer)) layer->visible = false;
  const int64_t w = std::max<int64_t>(s.region.width(), 1), h = std::max<int64_t>(s.region.height(), 1);
  // The smallest whole step that brings the longer side down to the limit, by rounding the
  // division up. With a limit of 2000, a side of 5000 gives (5000 + 1999) / 2000 = 3, and the
  // reduced side is (5000 + 2) / 3 = 1667 texels.
  const int64_t step =
      std::max<int64_t>(1, (std::max(w, h) + int64_t(kLiquifyProxySide) - 1) / int64_t(kLiquifyProxySide));
  const uint32_t ow = uint32_t((w + step - 1) / step), oh = uint32_t((h + step - 1) / step);
  std::vector<uint8_t> rgba(uint64_t(ow) * oh * 4);
  const auto byte = [](float v) {
    // Turns NaN and infinities into 0 before clamping; the added 0.5 makes the cast round to
    // nearest.
    return uint8_t(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  for (uint32_t r = 0; r < oh; ++r) {
    // Worked out in 64 bits and then saturated, so a region near the end of the 32-bit range does
    // not wrap.
    const int32_t y = base::saturate_i32(s.region.y0 + int64_t(r) * step);
    const compose::RgbaBuffer row =
        compose::composite_region(without, geom::Rect{s.region.x0, y, s.region.x1, y + 1});
    for (uint32_t i = 0; i < ow; ++i) {
      const uint64_t x = std::min<uint64_t>(uint64_t(i) * uint64_t(step), uint64_t(w - 1));
      // A row that comes back shorter than asked for ends here. Its remaining texels keep the
      // zeros the vector was filled with, so they are transparent.
      if ((x + 1) * 4 > row.pixels.size()) break;
      const float* px = row.pixels.data() + x * 4;
      const float a = std::isfinite(px[3]) ? std::clamp(px[3], 0.0f, 1.0f) : 0.0f;
      uint8_t* out = rgba.data() + (uint64_t(r) * ow + i) * 4;
      // Colour is stored multiplied by alpha. The canvas relies on this when it fades the backdrop
      // by scaling all four channels alike.
      for (int k = 0; k < 3; ++k) out[k] = byte(px[k] * a);
      out[3] = byte(a);
    }
  }
  return gpu::gl::upload_rgba8(ow, oh, rgba, "liquify-backdrop");
}

// The mapping between document and screen: z is the zoom, (mx, my) the canvas middle on screen,
// (cx, cy) the document point shown there. With z = 2, mx = 400 and cx = 100, document x 150 lands
// on 500, and 500 maps back to 150.
struct LiquifyView {
  double z = 1, mx = 0, my = 0, cx = 0, cy = 0;
  ImVec2 screen(double x, double y) const { return liquify_v2(mx + z * (x - cx), my + z * (y - cy)); }
  std::array<double, 2> document(ImVec2 p) const { return {(p.x - mx) / z + cx, (p.y - my) / z + cy}; }
};

// A new zoom that keeps the document point under `pointer` where it is.
void liquify_zoom_about(LiquifySession& s, const LiquifyView& v, ImVec2 pointer, double zoom) {
  const double old_zoom = s.zoom;
  const auto next = float(zoom);
  // Written as negated comparisons so that a NaN zoom is refused as well as zero and negative
  // ones; the divisions below need both zooms positive.
  if (!(old_zoom > 0) || !(next > 0)) return;
  s.zoom = next;
  const double px = pointer.x - v.mx, py = pointer.y - v.my;
  // The point under the pointer is centre + offset / zoom, so the centre takes up the difference.
  // With the pointer 100 points right of the middle and the zoom going from 1 to 2, it moves by
  // 100 - 50 = 50 pixels.
  s.view_center[0] += px / old_zoom - px / next;
  s.view_center[1] += py / old_zoom - py / next;
}

// The grid of the mesh as it stands, in screen points.
void draw_liquify_mesh_grid(ImDrawList* dl, const LiquifySession& s, const LiquifyView& v) {
  const ImU32 colour = IM_COL32(74, 74, 74, 210);
  // Each segment holds two end points in document coordinates, x before y, so the lines follow
  // zoom and pan through the view.
  for (const auto& g : liquify_mesh_grid_segments(s))
    dl->AddLine(v.screen(g[0], g[1]), v.screen(g[2], g[3]), colour, 0.75f);
}

void liquify_tool_column(LiquifySession& s, float x0, float y0) {
  ImGui::SetCursorScreenPos(ImVec2(x0 + 6, y0 + 8));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  for (const LiquifyToolButton& b : kLiquifyToolButtons) {
    const std::string tip =
        *b.key ? std::string(i18n::tr(b.label)) + " (" + b.key + ")" : std::string(i18n::tr(b.label));
    ImGui::PushID(b.icon);
    // A chosen view tool takes the highlight away from the brushes while settings.tool keeps its
    // value, so the brush is still remembered.
    const bool on = s.view_tool == ViewTool::None && s.settings.tool == b.tool;
    if (icon_toggle_button(b.icon, 34, on, tip).clicked) {
      s.settings.tool = b.tool;
      // Clearing the view tool is what makes the brush work again: liquify_canvas_input starts
      // strokes only when none is chosen.
      s.view_tool = ViewTool::None;
    }
    ImGui::PopID();
    note_last_item_rect("qv-liquify-tool." + std::string(algo::liquify_tool_name(b.tool)));
    // Leaves a gap after these three tools, which splits the column into groups.
    if (b.tool == LiquifyTool::Smooth || b.tool == LiquifyTool::PushLeft || b.tool == LiquifyTool::Thaw)
      ImGui::Dummy(ImVec2(1, 6));
  }
  (void)view_tool_buttons(s.view_tool, 34, "qv-liquify-tool.");
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// Pointer input on the canvas: pan with Space or the middle button, else the stroke events of the
// frame. At most one Begin is queued a frame (the press that starts a drag is also the first frame the
// button is held).
void liquify_canvas_input(AppState& state, LiquifySession& s, const LiquifyView& v, bool hovered,
                          std::vector<LiquifyPointerEvent>& events) {
  const ImGuiIO& io = ImGui::GetIO();
  // This and the other IsItem calls ask about the item submitted last. They depend on the canvas's
  // InvisibleButton still being that item, so no widget may be added between it and this call.
  const bool active = ImGui::IsItemActive();
  const bool left = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  const bool pan = active && (state.space_held || ImGui::IsKeyDown(ImGuiKey_Space) || io.MouseDown[2] ||
                              (s.view_tool == ViewTool::Hand && left));
  if (s.view_tool == ViewTool::Zoom) {
    // A click zooms in about the pointer, Alt+click out; the tool makes no stroke.
    if (ImGui::IsItemActivated() && left)
      liquify_zoom_about(s, v, io.MousePos, view_tool_zoom(s.zoom, io.KeyAlt, 0.01, 32));
  } else if (pan) {
    // Points are divided by the zoom to get document pixels, and the centre moves against the
    // pointer so the picture follows it. A drag of 30 points at zoom 2 moves the centre by 15
    // pixels.
    const std::array<float, 2> d = held_item_drag();
    s.view_center[0] -= d[0] / v.z;
    s.view_center[1] -= d[1] / v.z;
  } else if (active && left && s.view_tool == ViewTool::None) {
    // Also begins when the button is down without a stroke, as when Space is let go in the middle
    // of a pan while the button stays held.
    if (ImGui::IsItemActivated() || !s.stroke) {
      const auto q = v.document(io.MousePos);
      events.push_back({LiquifyPointerEvent::Kind::Begin, 1.0f, q[0], q[1]});
    } else {
      // These two tools work by the pointer's movement, so they get no extra dabs while it rests.
      const bool dragging =
          s.settings.tool == LiquifyTool::ForwardWarp || s.settings.tool == LiquifyTool::PushLeft;
      // Every move the frame holds is a point of the stroke: a slow frame's quick curve keeps its shape.
      // A pointer held still dabs again with time, once a frame.
      const std::span<const std::array<float, 2>> path = held_item_path();
      // Starts from the session's last point, so a path that begins where the stroke stands does
      // not send that point twice.
      std::array<double, 2> last{s.last_point[0], s.last_point[1]};
      for (size_t i = 0; i < path.size(); ++i) {
        const auto q = v.document(ImVec2(path[i][0], path[i][1]));
        const bool moved = q[0] != last[0] || q[1] != last[1];
        // The resting dab is tied to the path's last point, which limits it to one a frame, and to
        // more than 33 ms since the last dab, so at most about 30 a second.
        if (moved || (!dragging && i + 1 == path.size() && ui_clock_ms() - s.last_dab_ms > 33))
          events.push_back({LiquifyPointerEvent::Kind::Move, 1.0f, q[0], q[1]});
        last = q;
      }
      // Holding still keeps applying the tool: the next frame follows while the button is held.
      state.canvas.repaint_within(16);
    }
  }
  (void)hovered;
  // The second test ends a stroke whose button is already up even if the canvas item did not
  // report it. An End without a stroke carries the point 0, 0, since there is no last point to
  // give.
  if (ImGui::IsItemDeactivated() || (s.stroke && !ImGui::IsMouseDown(ImGuiMouseButton_Left)))
    events.push_back({LiquifyPointerEvent::Kind::End, 1.0f, s.stroke ? s.last_point[0] : 0.0,
                      s.stroke ? s.last_point[1] : 0.0});
}

// Draws the layers from the bottom up: canvas colour, checkerboard, backdrop, proxy, mask, mesh,
// brush ring. The wheel is handled before them, so they are drawn at the new zoom. Pointer input
// comes last and uses the same view, so a pan shows from the next frame.
void liquify_canvas(AppState& state, LiquifySession& s, const LiquifyTextures& t, RectF area,
                    std::vector<LiquifyPointerEvent>& events) {
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  liquify_fill(dl, area.x0, area.y0, area.x1, area.y1, p.canvas);
  const float cw = std::max(area.x1 - area.x0, 1.0f), ch = std::max(area.y1 - area.y0, 1.0f);
  const double rw = std::max<int64_t>(s.region.width(), 1), rh = std::max<int64_t>(s.region.height(), 1);
  // A zoom that is not above zero means the view has not been fitted yet. It is set here because
  // the canvas size is needed for it.
  if (!(s.zoom > 0)) {
    s.zoom = liquify_fit_zoom(cw, ch, rw, rh);
    s.view_center = {s.region.x0 + rw / 2, s.region.y0 + rh / 2};
  }
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  ImGui::InvisibleButton("##liquify-canvas", ImVec2(cw, ch),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
  note_last_item_rect("qv-liquify-canvas");
  const bool hovered = ImGui::IsItemHovered();
  const ImGuiIO& io = ImGui::GetIO();
  LiquifyView v{s.zoom, area.x0 + cw / 2.0, area.y0 + ch / 2.0, s.view_center[0], s.view_center[1]};
  if (hovered && io.MouseWheel != 0) {
    // The zoom grows by the same factor per wheel step wherever it stands: one step is exp(0.6),
    // about 1.82, and a step back undoes it. The result stays within 0.01 and 32.
    liquify_zoom_about(s, v, io.MousePos,
                       std::clamp(s.zoom * std::exp(io.MouseWheel * 120.0 / 200.0), 0.01, 32.0));
    // The view holds copies of the zoom and centre, so it has to be rebuilt after the change.
    v = LiquifyView{s.zoom, v.mx, v.my, s.view_center[0], s.view_center[1]};
  }
  dl->PushClipRect(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1), true);
  const ImVec2 corner = v.screen(s.region.x0, s.region.y0);
  const ImVec2 far = v.screen(s.region.x1, s.region.y1);
  paint_checkerboard(RectF{corner.x, corner.y, far.x, far.y}, 8.0f);
  if (s.settings.show_backdrop && t.backdrop) {
    // The opacity scales all four channels, as the texture's premultiplied colours need. 50 gives
    // 127.5, cut to 127.
    const auto a = uint8_t(std::clamp(s.settings.backdrop_opacity / 100.0f * 255.0f, 0.0f, 255.0f));
    dl->AddImage(liquify_texture_id(t.backdrop), corner, far, ImVec2(0, 0), ImVec2(1, 1),
                 IM_COL32(a, a, a, a));
  }
  if (t.proxy) {
    // One proxy pixel covers proxy.scale document pixels. At zoom 0.5 and scale 4 it takes 2
    // points, so a proxy 300 wide is drawn 600 points wide.
    const double sx = s.zoom * s.proxy.scale;
    dl->AddImage(liquify_texture_id(t.proxy), corner,
                 liquify_v2(corner.x + sx * double(s.proxy.width), corner.y + sx * double(s.proxy.height)));
  }
  if (s.settings.show_mask && t.mask) {
    // The mask has one texel per mesh node, and the shift puts the texel's centre on the middle of
    // the node's document pixel. With z = 2 and a spacing of 8 the shift is 1 - 8 = -7: the first
    // texel runs from -7 to 9, and its centre is at 1, half a pixel at that zoom.
    const double z = s.zoom, m = s.mesh.spacing, shift = z / 2 - z / 2 * m;
    const ImVec2 at = liquify_v2(corner.x + shift, corner.y + shift);
    dl->AddImage(liquify_texture_id(t.mask), at,
                 liquify_v2(at.x + double(s.mesh.cols) * m * z, at.y + double(s.mesh.rows) * m * z));
  }
  if (s.settings.show_mesh) draw_liquify_mesh_grid(dl, s, v);
  if (hovered) {
    const auto q = v.document(io.MousePos);
    // The size setting is a diameter in document pixels: 100 at zoom 0.5 gives a radius of 25
    // points.
    const float r = float(s.settings.size / 2.0 * s.zoom);
    // A wider black ring under a thin white one keeps the outline visible on light and dark
    // pictures alike.
    dl->AddCircle(io.MousePos, r, IM_COL32(0, 0, 0, 255), 0, 1.5f);
    dl->AddCircle(io.MousePos, r, IM_COL32(255, 255, 255, 255), 0, 0.75f);
    s.cursor = q;
  }
  dl->AddRect(corner, far, toolkit_colour(p.separator), 0.0f, 0, 1.0f);
  dl->PopClipRect();
  liquify_canvas_input(state, s, v, hovered, events);
}

}  // namespace

// Brings the proxy and mask textures in line with the session and clears the marks that said what
// had changed. A new or resized texture is uploaded whole, otherwise just the marked rectangle. It
// makes GL calls, so a context has to be current.
void sync_liquify_textures(LiquifySession& s, LiquifyTextures& t) {
  const uint32_t pw = uint32_t(s.proxy.width), ph = uint32_t(s.proxy.height);
  // While the preview does not match the proxy's size nothing is uploaded and the dirty rectangle
  // is kept for a later frame.
  if (pw > 0 && ph > 0 && s.preview.size() == uint64_t(pw) * ph) {
    const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(s.preview.data()),
                                       s.preview.size() * 4);
    if (!t.proxy || t.proxy->width() != pw || t.proxy->height() != ph) {
      t.proxy = gpu::gl::upload_rgba8(pw, ph, all, "liquify-proxy");
      // The whole picture has just gone up, so the marked part needs no upload of its own.
      s.dirty.reset();
    } else if (s.dirty) {
      // The rectangle is cut to the texture, since the copy below reads the preview at these
      // positions. One that lies wholly outside becomes empty and is skipped.
      const ProxyRect r{std::min<uint64_t>(s.dirty->x0, pw), std::min<uint64_t>(s.dirty->y0, ph),
                        std::min<uint64_t>(s.dirty->x1, pw), std::min<uint64_t>(s.dirty->y1, ph)};
      if (r.x1 > r.x0 && r.y1 > r.y0) {
        const uint64_t w = r.x1 - r.x0;
        // The update takes tightly packed rows, while the preview's rows are pw pixels long, so
        // the rectangle is copied out row by row first.
        std::vector<uint8_t> rows((r.y1 - r.y0) * w * 4);
        for (uint64_t y = r.y0; y < r.y1; ++y)
          std::memcpy(rows.data() + (y - r.y0) * w * 4, s.preview.data() + y * pw + r.x0, w * 4);
        (void)gpu::gl::update_rgba8(*t.proxy, uint32_t(r.x0), uint32_t(r.y0), uint32_t(w),
                                    uint32_t(r.y1 - r.y0), rows);
      }
      s.dirty.reset();
    }
  }
  const uint64_t cols = s.mesh.cols, rows = s.mesh.rows;
  // Without a full set of weights there is nothing to tint, and texels_of would read past their
  // end. The marks are dropped all the same.
  if (cols == 0 || rows == 0 || s.mesh.weight.size() < cols * rows) {
    s.mask_changed = false;
    s.mask_dirty.reset();
    return;
  }
  // The tinted texels of the nodes [x0, x1) × [y0, y1), row by row.
  const auto texels_of = [&](const ProxyRect& r) {
    std::vector<uint8_t> texels((r.x1 - r.x0) * (r.y1 - r.y0) * 4);
    size_t o = 0;
    for (uint64_t y = r.y0; y < r.y1; ++y)
      for (uint64_t x = r.x0; x < r.x1; ++x, o += 4) {
        const float v = s.mesh.weight[y * cols + x];
        // Half covering, so the picture shows through the frozen part.
        const float a = (std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f) * 0.5f;
        // Premultiplied like the other textures. A weight of 1 gives a = 0.5, so red is 200 * 0.5
        // + 0.5, cut to 100, and alpha is 255 * 0.5 + 0.5 = 128.
        texels[o + 0] = uint8_t(float(kLiquifyMaskTint.r) * a + 0.5f);
        texels[o + 1] = uint8_t(float(kLiquifyMaskTint.g) * a + 0.5f);
        texels[o + 2] = uint8_t(float(kLiquifyMaskTint.b) * a + 0.5f);
        texels[o + 3] = uint8_t(255.0f * a + 0.5f);
      }
    return texels;
  };
  const bool fits = t.mask && t.mask->width() == cols && t.mask->height() == rows;
  // A full upload also covers what mask_dirty marks, so it takes precedence over the partial one.
  if (s.mask_changed || !fits) {
    t.mask =
        gpu::gl::upload_rgba8(uint32_t(cols), uint32_t(rows), texels_of({0, 0, cols, rows}), "liquify-mask");
  } else if (s.mask_dirty) {
    // A dab's nodes alone go up: a whole mask of two million nodes would cost a frame each dab.
    const ProxyRect r{std::min(s.mask_dirty->x0, cols), std::min(s.mask_dirty->y0, rows),
                      std::min(s.mask_dirty->x1, cols), std::min(s.mask_dirty->y1, rows)};
    if (r.x1 > r.x0 && r.y1 > r.y0)
      (void)gpu::gl::update_rgba8(*t.mask, uint32_t(r.x0), uint32_t(r.y0), uint32_t(r.x1 - r.x0),
                                  uint32_t(r.y1 - r.y0), texels_of(r));
  }
  s.mask_changed = false;
  s.mask_dirty.reset();
}

std::string liquify_title(const LiquifySession& s) {
  // A view not yet fitted reads as 100%. That includes a new session's first frame, where the
  // title is built before the canvas sets the zoom.
  const double pct = s.zoom > 0 ? std::round(double(s.zoom) * 100) : 100.0;
  return "Liquify (" + s.layer_name + ", " + std::to_string(int64_t(std::clamp(pct, 0.0, 1e6))) + "%)";
}

float liquify_fit_zoom(float canvas_w, float canvas_h, double region_w, double region_h) {
  const double w = std::max(region_w, 1.0), h = std::max(region_h, 1.0);
  // Leaves 40 points free in each direction, and the tighter side decides. A region of 2000 by
  // 1000 in a canvas of 1040 by 640 gives min(0.5, 0.6) = 0.5. A canvas under 40 points gives a
  // negative number, which the clamp turns into 0.01.
  const double z = std::min((double(canvas_w) - 40) / w, (double(canvas_h) - 40) / h);
  return float(std::clamp(std::isfinite(z) ? z : 0.01, 0.01, 4.0));
}

void liquify_options_panel(LiquifySession& s, Rgba8 status_colour) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  // The controls write straight into the session's settings, so a change is there for the next
  // frame without a further step.
  LiquifySettings& o = s.settings;
  section_heading(i18n::tr("Brush Tool Options"));
  (void)labeled_slider_row(i18n::tr("Size"), o.size, ValueRange{1, 3000}, "", {}, "qv-liquify-size");
  (void)labeled_slider_row(i18n::tr("Density"), o.density, ValueRange{0, 100}, "", {}, "qv-liquify-density");
  (void)labeled_slider_row(i18n::tr("Pressure"), o.pressure, ValueRange{0, 100}, "", {},
                           "qv-liquify-pressure");
  (void)labeled_slider_row(i18n::tr("Rate"), o.rate, ValueRange{0, 100}, "", {}, "qv-liquify-rate");
  separator_line();
  section_heading(i18n::tr("Brush Reconstruct Options"));
  (void)labeled_slider_row(i18n::tr("Amount"), o.reconstruct_amount, ValueRange{0, 100}, "%", {},
                           "qv-liquify-amount");
  liquify_reconstruct_row(s);
  separator_line();
  section_heading(i18n::tr("Mask Options"));
  liquify_mask_row(s);
  separator_line();
  section_heading(i18n::tr("View Options"));
  (void)translated_checkbox(o.show_mesh, i18n::tr("Show Mesh"));
  note_last_item_rect("qv-liquify-show-mesh");
  liquify_mesh_size_row(o.mesh_size);
  (void)translated_checkbox(o.show_mask, i18n::tr("Show Mask"));
  note_last_item_rect("qv-liquify-show-mask");
  (void)translated_checkbox(o.show_backdrop, i18n::tr("Show Backdrop"));
  note_last_item_rect("qv-liquify-show-backdrop");
  // The opacity row is there only while the backdrop is shown, so the rows below move when the box
  // is switched.
  if (o.show_backdrop)
    (void)labeled_slider_row(i18n::tr("Opacity"), o.backdrop_opacity, ValueRange{0, 100}, "", {},
                             "qv-liquify-backdrop-opacity");
  separator_line();
  const uint64_t w = uint64_t(std::max<int64_t>(s.region.width(), 0)),
                 h = uint64_t(std::max<int64_t>(s.region.height(), 0));
  // A large document gets a coarser mesh than its size would: the window says so.
  if (s.mesh_spacing > liquify_default_spacing(w, h)) {
    note_label(
        theme_palette().warning,
        i18n::tr("The mesh is coarser than usual so that it fits in memory for a document this large."));
    note_last_item_rect("qv-liquify-mesh-limited");
  }
  // The status is the session's own figures, not a sentence: it is not translated.
  note_label(status_colour, liquify_status_line(s));
  note_last_item_rect("qv-liquify-status");
  ImGui::PopStyleVar();
}

void liquify_window(AppState& state) {
  LiquifyTextures& t = liquify_textures();
  if (!state.modal_sessions.liquify) {
    // Assigning an empty set drops the handles. The test keeps this to the first frame after the
    // session has gone.
    if (t.proxy || t.mask || t.backdrop) t = LiquifyTextures{};
    return;
  }
  LiquifySession& s = *state.modal_sessions.liquify;
  if (window_context_current()) sync_liquify_textures(s, t);
  // The backdrop is composited once, the first frame it is asked for; turned off it is kept.
  if (s.settings.show_backdrop && window_context_current() && (!t.backdrop || t.backdrop_layer != s.layer)) {
    if (const engine::DocumentSlot* slot = engine::active_slot(state.engine); slot && slot->document) {
      t.backdrop = build_liquify_backdrop(*slot->document, s);
      t.backdrop_layer = s.layer;
    }
  }
  const ThemePalette& p = theme_palette();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  // The button's result is kept here and acted on after the window has ended, because commit and
  // cancel may end the session that the drawing still refers to.
  std::optional<std::string> outcome;
  std::vector<LiquifyPointerEvent> events;
  if (begin_full_window("###liquify")) {
    const float x0 = 0, y0 = 0, W = size.x, H = size.y;
    note_widget_rect("qv-window.liquify", RectF{x0, y0, W, H});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Title bar.
    liquify_fill(dl, x0, y0, x0 + W, y0 + kLiquifyTitle, p.panel);
    dl->AddLine(ImVec2(x0, y0 + kLiquifyTitle), ImVec2(x0 + W, y0 + kLiquifyTitle),
                toolkit_colour(p.separator));
    const std::string title = liquify_title(s);
    ImFont* font = interface_font(InterfaceFont::Proportional);
    const ImVec2 extent = font->CalcTextSizeA(13, FLT_MAX, 0, title.c_str());
    dl->AddText(font, 13, ImVec2(x0 + (W - extent.x) / 2, y0 + (kLiquifyTitle - extent.y) / 2),
                toolkit_colour(p.text), title.c_str());
    note_widget_rect("qv-liquify-title", RectF{x0, y0, x0 + W, y0 + kLiquifyTitle});
    // Tool column.
    liquify_fill(dl, x0, y0 + kLiquifyTitle, x0 + kLiquifyTools, y0 + H, p.background_sunken);
    dl->AddLine(ImVec2(x0 + kLiquifyTools, y0 + kLiquifyTitle), ImVec2(x0 + kLiquifyTools, y0 + H),
                toolkit_colour(p.separator));
    liquify_tool_column(s, x0, y0 + kLiquifyTitle);
    // Canvas.
    const RectF canvas{x0 + kLiquifyTools, y0 + kLiquifyTitle,
                       std::max(x0 + kLiquifyTools + 1, x0 + W - kLiquifyOptions), y0 + H};
    liquify_canvas(state, s, t, canvas, events);
    // Options column with OK and Cancel under it.
    const float ox = std::max(x0 + W - kLiquifyOptions, canvas.x1);
    liquify_fill(dl, ox, y0 + kLiquifyTitle, x0 + W, y0 + H, p.background_sunken);
    dl->AddLine(ImVec2(ox, y0 + kLiquifyTitle), ImVec2(ox, y0 + H), toolkit_colour(p.separator));
    // The options stop above the OK and Cancel row, so no option lies under the buttons.
    // A refused OK's text stands between them, as tall as it wraps to, up to half the column, past
    // which it scrolls.
    const float error_w = x0 + W - 14 - (ox + 14);
    // Half the height left after the title and 72 points for margins and buttons, but at least 48.
    // A window 800 high allows 349.
    const float error_max = std::max((H - kLiquifyTitle - 72) / 2, 48.0f);
    const float error_h =
        s.error.empty() ? 0.0f : std::min(std::max(note_box_height(s.error, error_w) + 12, 48.0f), error_max);
    // What remains for the options. At a height of 800 without an error this is 698: the list runs
    // from 42 to 740, and the buttons start at 752.
    const float body_h = std::max(H - kLiquifyTitle - 12 - 60 - error_h, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(ox + 14, y0 + kLiquifyTitle + 12));
    // Tab walks the options and the two buttons, the arrows step the ringed slider; the tool column and
    // the canvas are the pointer's.
    focus_walk_begin(window_walk_keys(state.frame_keys, top_modal(state).kind == ModalKind::Liquify));
    if (ImGui::BeginChild("##liquify-options", ImVec2(kLiquifyOptions - 28, body_h),
                          false, ImGuiWindowFlags_NavFlattened))
      liquify_options_panel(s, p.text_muted);
    // Called whatever BeginChild returned, as ImGui requires of child windows.
    ImGui::EndChild();
    if (!s.error.empty()) {
      ImGui::SetCursorScreenPos(ImVec2(ox + 14, y0 + H - 60 - error_h + 6));
      note_box("##liquify-error", p.error, s.error, error_w, error_h - 12);
      note_last_item_rect("qv-liquify-error");
    }
    ImGui::SetCursorScreenPos(ImVec2(ox + 14, y0 + H - 48));
    if (sized_button(i18n::tr("OK"), 84, p.primary_fill, p.primary_text, true).clicked) outcome = "ok";
    note_last_item_rect("qv-liquify-ok");
    ImGui::SameLine();
    if (sized_button(i18n::tr("Cancel"), 84, p.control_fill, p.text, false).clicked) outcome = "cancel";
    note_last_item_rect("qv-liquify-cancel");
    // Return is OK, as in every dialog, also the one that ends the typing in a field (its value is taken
    // first); Escape, its Cancel, comes from the frame.
    if (!outcome && window_return_confirms(state.frame_keys, top_modal(state).kind == ModalKind::Liquify))
      outcome = "ok";
    (void)focus_walk_end();
  }
  end_full_window();
  // The session changes only now, after everything that read it for drawing.
  for (const LiquifyPointerEvent& e : events) apply_liquify_pointer_event(state, e);
  // Asks for another frame soon, because the textures were brought up to date before these events
  // changed the session.
  if (!events.empty()) state.canvas.repaint_within(16);
  // The frame's events have been applied by now, an End among them, so OK or Cancel meets a
  // session whose last stroke is up to date.
  if (!outcome) return;
  if (*outcome == "cancel")
    (void)cancel_liquify(state);
  else
    (void)commit_liquify(state);  // a refusal keeps the window open; the status line says why
}

}  // namespace qv::ui
