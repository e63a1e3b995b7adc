/*
 * Draws the full-window wide-angle correction dialog and turns pointer work on the picture into
 * constraint lines, kept in document pixels in the session's settings. Each frame
 * adaptive_wide_angle_dialog refreshes the preview if the session is dirty, uploads the pictures,
 * then draws the tool column, the image, the options and the buttons. Edits from the image or the
 * options only mark the session dirty; the next frame solves them before drawing. The session
 * belongs to AppState, while the textures are one static set, emptied by the first frame without a
 * session. OK and Cancel are acted on last.
 */
#include "ui/dialogs/wide_angle/wide_angle_window.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "gpu/gl/texture.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/full_window.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/note_box.hpp"
#include "ui/toolkit/view_tools.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/wide_angle.hpp"

namespace qv::ui {

namespace {

// In points: the title bar's height, the options column's width, the bottom bar's height, the gap
// around the picture and the tool column's width.
constexpr float kAwaTitle = 30, kAwaColumn = 300, kAwaBottom = 48, kAwaMargin = 16, kAwaTools = 48;
constexpr Rgba8 kAwaLineShadow{0, 0, 0, 150};
// Free lines in the accent orange, horizontal ones green, vertical ones blue; the line being drawn white.
constexpr Rgba8 kAwaOrientationColour[3] = {{234, 153, 63, 255}, {96, 200, 120, 255}, {90, 160, 240, 255}};
constexpr Rgba8 kAwaDrawingColour{255, 255, 255, 255};

// An entry's place is the enum's numeric value: the options panel indexes the table by the model
// and casts the chosen index back, so reordering it would change which model a name selects.
constexpr std::array<StaticChoice, 4> kAwaModels = {
    StaticChoice{"auto", "Auto"}, StaticChoice{"fisheye", "Fisheye"},
    StaticChoice{"perspective", "Perspective"}, StaticChoice{"fullSpherical", "Full Spherical"}};
// Ordered by the numeric values of algo::ConstraintOrientation for the same reason;
// kAwaOrientationColour has to keep the same order.
constexpr std::array<StaticChoice, 3> kAwaOrientations = {StaticChoice{"free", "Free"},
                                                          StaticChoice{"horizontal", "Horizontal"},
                                                          StaticChoice{"vertical", "Vertical"}};

// The window's pictures on the graphics context, let go with the session. They live beside the window
// rather than in the session, so a session ended on a control request's thread never frees a texture
// outside the context's thread.
struct WideAngleTextures {
  gpu::gl::TextureHandle source, corrected;
  uint64_t generation = 0;
  // The source picture is the layer's as the session found it: the same document and layer give the
  // same picture, and a session slot reused at the same address never shows the last one's.
  const doc::Document* document = nullptr;
  uint64_t layer = 0;
};

WideAngleTextures& wide_angle_textures() {
  static WideAngleTextures t;
  return t;
}

void sync_wide_angle_textures(const WideAngleSession& s, WideAngleTextures& t) {
  // Widened before multiplying so that large sizes cannot wrap. Buffers that do not hold exactly
  // one 32-bit pixel for each position leave the old textures in place.
  const uint64_t n = uint64_t(s.preview_width) * s.preview_height;
  if (n == 0 || s.source_rgba.size() != n || s.corrected_rgba.size() != n) return;
  const auto bytes = [](const std::vector<uint32_t>& v) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4);
  };
  const bool same_source = t.source && t.document == s.original.get() && t.layer == s.layer;
  if (!same_source)
    t.source = gpu::gl::upload_rgba8(s.preview_width, s.preview_height, bytes(s.source_rgba), "awa-src");
  // A new source forces this upload too, since two sessions may happen to stand at the same
  // generation number.
  if (!t.corrected || !same_source || t.generation != s.generation) {
    t.corrected =
        gpu::gl::upload_rgba8(s.preview_width, s.preview_height, bytes(s.corrected_rgba), "awa-out");
    t.generation = s.generation;
  }
  t.document = s.original.get();
  t.layer = s.layer;
}

ImTextureID awa_texture_id(const gpu::gl::TextureHandle& t) {
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->id()));
}

// Preview pixels to screen points and back.
struct AwaView {
  float x0 = 0, y0 = 0, scale = 1;  // the image's top-left corner and points per preview pixel
  std::array<float, 2> screen(const geom::Point& p) const {
    return {x0 + float(p.x) * scale, y0 + float(p.y) * scale};
  }
};

// Lays a wide dark stroke under a narrow coloured one so that the line stands out on light and
// dark pictures alike, and gives both ends a dot in the same two layers. An empty curve is dropped
// first because front() and back() need a point.
void awa_curve(ImDrawList* dl, const std::vector<std::array<float, 2>>& pts, Rgba8 colour) {
  if (pts.empty()) return;
  std::vector<ImVec2> v;
  v.reserve(pts.size());
  for (const auto& p : pts) v.emplace_back(p[0], p[1]);
  dl->AddPolyline(v.data(), int(v.size()), toolkit_colour(kAwaLineShadow), 0, 4.0f);
  dl->AddPolyline(v.data(), int(v.size()), toolkit_colour(colour), 0, 2.0f);
  for (const ImVec2& end : {v.front(), v.back()}) {
    dl->AddCircleFilled(end, 5.0f, toolkit_colour(kAwaLineShadow));
    dl->AddCircleFilled(end, 3.5f, toolkit_colour(colour));
  }
}

std::vector<std::vector<std::array<float, 2>>> awa_screen_curves(
    const std::vector<std::vector<geom::Point>>& curves, const AwaView& v) {
  // One output for each input curve, empty ones included, so a curve's index stays its
  // constraint's index for the hit tests and the colours.
  std::vector<std::vector<std::array<float, 2>>> out;
  out.reserve(curves.size());
  for (const auto& c : curves) {
    auto& pts = out.emplace_back();
    pts.reserve(c.size());
    for (const geom::Point& p : c) pts.push_back(v.screen(p));
  }
  return out;
}

// The picture, the lines and the pointer on it.
void wide_angle_image(WideAngleSession& s, const WideAngleTextures& t, RectF area) {
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // At least 1 each way, which keeps the fitted scale and the divisions by it defined for an empty
  // area or preview.
  const float aw = std::max(area.x1 - area.x0, 1.0f), ah = std::max(area.y1 - area.y0, 1.0f);
  const float pw = float(std::max<uint32_t>(s.preview_width, 1)),
              ph = float(std::max<uint32_t>(s.preview_height, 1));
  const ImGuiIO& io = ImGui::GetIO();
  // The whole area takes the pointer, so a pan or a zoom works beside the picture too.
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  // The hover, activation and active tests below ask about the last item submitted, so no other
  // widget may come between them and this button.
  ImGui::InvisibleButton("##awa-area", ImVec2(aw, ah),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered();
  // The whole picture fits at zoom 1: an 800 by 600 area and a 1600 by 900 preview give min(0.5,
  // 0.667) = 0.5 points per pixel.
  const float fitted = std::max(std::min(aw / pw, ah / ph), 1e-3f);
  // The wheel, and a click of the Zoom (Alt: out), zoom about the pointer; Space, the middle button or
  // the Hand with a drag pans.
  const auto zoom_about_pointer = [&](double zoom) {
    // The pan changes by the pointer's distance from the picture's centre times (1 - ratio), which
    // leaves the same picture spot under the pointer. With the centre at 400, the pointer at 500
    // and the zoom doubled, the change is 100 * (1 - 2) = -100: the centre goes to 300, and the
    // spot, now 200 from it, is still at 500.
    const double before = fitted * s.view_zoom;
    s.view_zoom = zoom;
    const double ratio = fitted * s.view_zoom / before;
    const double cx = area.x0 + aw / 2.0 + s.view_pan[0], cy = area.y0 + ah / 2.0 + s.view_pan[1];
    s.view_pan[0] += (io.MousePos.x - cx) * (1 - ratio);
    s.view_pan[1] += (io.MousePos.y - cy) * (1 - ratio);
  };
  // Each wheel step multiplies the zoom by e^0.2, about 1.22, so a step back undoes a step forward
  // except at the limits of 0.25 and 16.
  if (hovered && io.MouseWheel != 0)
    zoom_about_pointer(std::clamp(s.view_zoom * std::exp(double(io.MouseWheel) * 0.2), 0.25, 16.0));
  // Activation lasts one frame, so a press is handled once; the button test leaves out the right
  // and middle buttons, which activate the area as well.
  const bool left_press = ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (left_press && s.view_tool == ViewTool::Zoom)
    zoom_about_pointer(view_tool_zoom(s.view_zoom, io.KeyAlt, 0.25, 16.0));
  const bool panning =
      ImGui::IsItemActive() && (ImGui::IsKeyDown(ImGuiKey_Space) || io.MouseDown[2] ||
                                (s.view_tool == ViewTool::Hand && ImGui::IsMouseDown(ImGuiMouseButton_Left)));
  if (panning) {
    const std::array<float, 2> d = held_item_drag();
    s.view_pan[0] += d[0];
    s.view_pan[1] += d[1];
  }
  const float fit = float(fitted * s.view_zoom);
  // Made after the zoom and the pan above so that the picture, the hit tests and the conversions
  // of this frame agree. A zero pan centres the picture in the area.
  const AwaView view{float(area.x0 + (aw - pw * fit) / 2 + s.view_pan[0]),
                     float(area.y0 + (ah - ph * fit) / 2 + s.view_pan[1]), fit};
  const RectF image{view.x0, view.y0, view.x0 + pw * fit, view.y0 + ph * fit};
  note_widget_rect("qv-awa-image", image);
  const bool over_image = io.MousePos.x >= image.x0 && io.MousePos.x < image.x1 &&
                          io.MousePos.y >= image.y0 && io.MousePos.y < image.y1;
  // Screen points to document pixels, kept on the picture: a drag past its edge ends at the edge.
  const auto document = [&](ImVec2 q) {
    // From the screen to preview pixels, clamped, then to document pixels. With the picture's left
    // edge at 100, 0.5 points per pixel and a preview scale of 0.25, a pointer at 300 is preview
    // pixel 400 and document pixel 1600.
    const double x = std::clamp(double(q.x - view.x0) / fit, 0.0, double(pw)) / s.preview_scale;
    const double y = std::clamp(double(q.y - view.y0) / fit, 0.0, double(ph)) / s.preview_scale;
    return std::array<double, 2>{x, y};
  };
  const auto on_screen = [&](std::array<double, 2> d) {
    return view.screen(geom::Point{d[0] * s.preview_scale, d[1] * s.preview_scale});
  };
  const geom::Rect rect{0, 0, int32_t(s.preview_width), int32_t(s.preview_height)};
  // The settings hold document pixels; the scaled copy gives curves in preview pixels, which the
  // view then takes to the screen.
  const algo::WideAngle scaled = scaled_wide_angle(s.settings, s.preview_scale);
  const auto source_curves = awa_screen_curves(constraint_curves_on_image(scaled, rect, nullptr), view);
  const std::array<float, 2> pointer{io.MousePos.x, io.MousePos.y};
  const auto tool = WideAngleTool(s.line_tool);
  if (left_press && !panning && over_image && s.view_tool == ViewTool::None) {
    // An end handle takes the Constraint's and the Move's press before anything else; the Move also
    // takes a line by its body.
    std::optional<std::pair<size_t, uint8_t>> grab;
    // The Polygon never grabs, so its corners can be set on top of existing line ends.
    if (tool != WideAngleTool::Polygon) grab = constraint_end_at(source_curves, pointer, kConstraintReach);
    if (!grab && tool == WideAngleTool::Move)
      if (const auto hit = constraint_at(source_curves, pointer, kConstraintReach))
        grab = std::pair{*hit, uint8_t(2)};
    if (grab && grab->first < s.settings.constraints.size()) {
      s.grab_line = grab->first;
      s.grab_part = grab->second;
      // The untouched line and the press point are kept because every frame's move is computed
      // from them, not from the last frame's result.
      s.grab_start = s.settings.constraints[grab->first];
      s.grab_from = document(io.MousePos);
    } else if (tool == WideAngleTool::Constraint) {
      s.drag_from = document(io.MousePos);
      s.drag_to = *s.drag_from;
    } else if (tool == WideAngleTool::Polygon) {
      // A click near the first corner closes the polygon: each side becomes a line.
      const auto first = s.polygon.empty() ? std::array<float, 2>{} : on_screen(s.polygon.front());
      // The closing click needs three corners already set, and its nearness is measured on the
      // screen, so the reach feels the same at any zoom.
      if (s.polygon.size() >= 3 &&
          std::hypot(first[0] - pointer[0], first[1] - pointer[1]) < kConstraintReach) {
        for (algo::Constraint& c : polygon_constraints(s.polygon)) s.settings.constraints.push_back(c);
        s.polygon.clear();
        s.dirty = true;
      } else {
        // Kept in document pixels, so panning or zooming between clicks leaves the corners on the
        // same picture spots.
        s.polygon.push_back(document(io.MousePos));
      }
    }
  } else if (s.drag_from && ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    s.drag_to = document(io.MousePos);
  }
  if (s.grab_line && *s.grab_line < s.settings.constraints.size()) {
    const auto at = document(io.MousePos);
    // With the press at (100, 100) and the pointer now at (130, 90), the kept line is moved by
    // (30, -10), however many frames the drag took.
    s.settings.constraints[*s.grab_line] =
        moved_constraint(s.grab_start, s.grab_part, {at[0] - s.grab_from[0], at[1] - s.grab_from[1]},
                         s.doc_width, s.doc_height);
    // The move is one edit, solved once when the button is let go.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      if (!(s.settings.constraints[*s.grab_line] == s.grab_start)) s.dirty = true;
      s.grab_line.reset();
    }
  } else {
    s.grab_line.reset();
  }
  if (s.drag_from && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    s.drag_to = document(io.MousePos);
    const auto a = on_screen(*s.drag_from), b = on_screen(s.drag_to);
    // The length is measured in screen points, so a plain click or a slip of the hand leaves no
    // line, whatever the zoom.
    if (std::hypot(b[0] - a[0], b[1] - a[1]) > kConstraintMinLength) {
      s.settings.constraints.push_back(drawn_constraint(*s.drag_from, s.drag_to, io.KeyShift));
      s.dirty = true;
    }
    s.drag_from.reset();
  }

  const bool drawing = s.drag_from.has_value() || s.grab_line.has_value();
  // Lines are placed on the source picture, so it replaces the corrected one while a line is drawn
  // or moved.
  const bool corrected = s.preview && !drawing;
  const gpu::gl::TextureHandle& shown = corrected ? t.corrected : t.source;
  dl->PushClipRect(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1), true);
  paint_checkerboard(image, 8.0f);
  if (shown) dl->AddImage(awa_texture_id(shown), ImVec2(image.x0, image.y0), ImVec2(image.x1, image.y1));
  dl->AddRect(ImVec2(image.x0, image.y0), ImVec2(image.x1, image.y1), toolkit_colour(p.separator));
  dl->PopClipRect();

  // A right-click (or a long touch) finds the line on the source picture, where it was drawn.
  const bool secondary = hovered && pointer_secondary_clicked_or_long_touched();
  if (secondary && !s.polygon.empty()) {
    s.polygon.clear();  // a right-click gives up the polygon being clicked
    return;
  }
  // Not while a line is being drawn or moved: erasing an entry would shift the index that a held
  // line relies on.
  if (secondary && over_image && !drawing) {
    if (const auto hit = constraint_at(source_curves, {io.MousePos.x, io.MousePos.y}, kConstraintReach);
        hit && *hit < s.settings.constraints.size()) {
      s.settings.constraints.erase(s.settings.constraints.begin() + std::ptrdiff_t(*hit));
      s.dirty = true;
      return;  // drawn from the new list next frame
    }
  }
  // Over the corrected picture the lines are shown where the correction puts them.
  const bool mapped = corrected && !s.settings.constraints.empty() && !s.dirty;
  const auto shown_curves =
      mapped ? awa_screen_curves(constraint_curves_on_image(scaled, rect, &s.mesh), view) : source_curves;
  dl->PushClipRect(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1), true);
  // Both bounds are needed, as a line finished this frame is in the settings but not yet among the
  // curves computed earlier.
  for (size_t i = 0; i < shown_curves.size() && i < s.settings.constraints.size(); ++i)
    awa_curve(dl, shown_curves[i], kAwaOrientationColour[size_t(s.settings.constraints[i].orientation) % 3]);
  if (drawing) {
    algo::WideAngle line = scaled;
    line.constraints = {
        drawn_constraint({(*s.drag_from)[0] * s.preview_scale, (*s.drag_from)[1] * s.preview_scale},
                         {s.drag_to[0] * s.preview_scale, s.drag_to[1] * s.preview_scale}, false)};
    const auto curve = awa_screen_curves(constraint_curves_on_image(line, rect, nullptr), view);
    if (!curve.empty()) awa_curve(dl, curve.front(), kAwaDrawingColour);
  }
  if (!s.polygon.empty()) {
    std::vector<ImVec2> corners;
    for (const auto& q : s.polygon) {
      const auto p = on_screen(q);
      corners.emplace_back(p[0], p[1]);
    }
    // The pointer serves as a provisional last corner, showing the side that the next click would
    // make; the loop below stops before it, so it gets no dot.
    corners.push_back(io.MousePos);
    dl->AddPolyline(corners.data(), int(corners.size()), toolkit_colour(kAwaLineShadow), 0, 4.0f);
    dl->AddPolyline(corners.data(), int(corners.size()), toolkit_colour(kAwaDrawingColour), 0, 2.0f);
    for (size_t i = 0; i + 1 < corners.size(); ++i)
      dl->AddCircleFilled(corners[i], 3.5f, toolkit_colour(kAwaDrawingColour));
  }
  dl->PopClipRect();
}

struct AwaToolButton {
  WideAngleTool tool;
  const char* label;
  const char* key;
  const char* icon;
  const char* note;
};
constexpr AwaToolButton kAwaToolButtons[] = {
    {WideAngleTool::Constraint, "Constraint Tool", "C", "spline", "qv-awa-tool.constraint"},
    {WideAngleTool::Polygon, "Polygon Constraint Tool", "P", "pentagon", "qv-awa-tool.polygon"},
    {WideAngleTool::Move, "Move Tool", "M", "move", "qv-awa-tool.move"},
};

// The tool column: the line tools, a gap, then the Hand and the Zoom; each also has its key.
void wide_angle_tool_column(WideAngleSession& s, float x0, float y0) {
  ImGui::SetCursorScreenPos(ImVec2(x0 + 7, y0 + 8));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  for (const AwaToolButton& b : kAwaToolButtons) {
    const std::string tip = std::string(i18n::tr(b.label)) + " (" + b.key + ")";
    ImGui::PushID(b.icon);
    // A line tool lights up only while neither the Hand nor the Zoom is chosen, since those take
    // the press instead.
    const bool on = s.view_tool == ViewTool::None && WideAngleTool(s.line_tool) == b.tool;
    if (icon_toggle_button(b.icon, 34, on, tip).clicked) choose_wide_angle_tool(s, b.tool);
    ImGui::PopID();
    note_last_item_rect(b.note);
  }
  ImGui::Dummy(ImVec2(1, 6));
  (void)view_tool_buttons(s.view_tool, 34, "qv-awa-tool.");
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

}  // namespace

// Draws one numbered line of the list. A new orientation is written at once and raises changed; a
// deletion is only noted in pending_delete, because the caller is walking the vector this row
// belongs to.
void wide_angle_constraint_row(size_t index, algo::ConstraintOrientation& orientation, bool& changed,
                               std::optional<size_t>& pending_delete) {
  const ThemePalette& p = theme_palette();
  const std::string number = std::to_string(index + 1);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(number.c_str());
  ImGui::SameLine();
  std::string_view shown = kAwaOrientations[size_t(orientation) % 3].first;
  if (choice_combo_static("awa-o-" + std::to_string(index), shown, kAwaOrientations, 120)) {
    for (size_t k = 0; k < kAwaOrientations.size(); ++k)
      if (kAwaOrientations[k].first == shown) orientation = algo::ConstraintOrientation(k);
    changed = true;
  }
  note_last_item_rect("qv-awa-orientation-" + std::to_string(index));
  ImGui::SameLine();
  // The Delete buttons share one label, so the index is pushed to keep their ids apart.
  ImGui::PushID(int(index));
  if (sized_button(i18n::tr("Delete"), 60, p.control_fill, p.text, false).clicked) pending_delete = index;
  ImGui::PopID();
  note_last_item_rect("qv-awa-delete-" + std::to_string(index));
}

void wide_angle_options_panel(WideAngleSession& s, bool& changed, Rgba8 hint_colour) {
  algo::WideAngle& o = s.settings;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5));
  section_heading(i18n::tr("Correction"));
  std::string_view model = kAwaModels[size_t(o.model) % 4].first;
  if (choice_combo_static("awa-model", model, kAwaModels, 200)) {
    for (size_t k = 0; k < kAwaModels.size(); ++k)
      if (kAwaModels[k].first == model) o.model = algo::WideAngleModel(k);
    changed = true;
  }
  note_last_item_rect("qv-awa-model");
  const auto slider = [&](std::string_view label, double& value, ValueRange range, std::string_view unit,
                          std::string_view salt) {
    // The slider works on a float, and the setting is written back only when it moved. Otherwise a
    // value such as 100.1 would be replaced by the nearest float, about 100.0999985, just by being
    // drawn.
    float copy = float(value);
    if (labeled_slider_row(label, copy, range, unit, {}, salt).changed) {
      value = double(copy);
      changed = true;
    }
  };
  slider(i18n::tr("Scale"), o.scale, ValueRange{50, 150}, "%", "qv-awa-scale");
  slider(i18n::tr("Focal Length"), o.focalLength, ValueRange{0, 200}, "mm", "qv-awa-focal");
  slider(i18n::tr("Crop Factor"), o.cropFactor, ValueRange{0.1f, 10}, "", "qv-awa-crop");
  // What the camera recorded, so a focal length moved away from it can be set back by eye.
  if (s.shot_focal_length)
    note_label(hint_colour,
               i18n::tr_format("As shot: {mm} mm", {{"mm", fmt::format("{:g}", *s.shot_focal_length)}}));
  else
    note_label(hint_colour, i18n::tr("The image records no focal length"));
  note_last_item_rect("qv-awa-as-shot");
  separator_line();
  section_heading(i18n::tr_format("Constraints ({n})", {{"n", std::to_string(o.constraints.size())}}));
  std::optional<size_t> pending_delete;
  for (size_t i = 0; i < o.constraints.size(); ++i)
    wide_angle_constraint_row(i, o.constraints[i].orientation, changed, pending_delete);
  // Done after the rows are drawn, so each row's orientation reference stays valid through the
  // loop; at most one line goes per frame.
  if (pending_delete && *pending_delete < o.constraints.size()) {
    o.constraints.erase(o.constraints.begin() + std::ptrdiff_t(*pending_delete));
    changed = true;
  }
  // The Preview box does not raise changed: it only picks which of the two pictures is shown, and
  // both are already at hand without a new solve.
  separator_line();
  (void)translated_checkbox(s.preview, i18n::tr("Preview"));
  note_last_item_rect("qv-awa-preview");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kAwaColumn - 28);
  note_label(hint_colour, i18n::tr("Drag on the image to add a constraint; Shift for horizontal/vertical; "
                                   "right-click to delete."));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleVar();
}

void adaptive_wide_angle_dialog(AppState& state, bool escape) {
  WideAngleTextures& t = wide_angle_textures();
  // The dialog has to be called on frames without a session as well, since this is where the last
  // session's textures are let go.
  if (!state.wide_angle) {
    if (t.source || t.corrected) t = WideAngleTextures{};
    return;
  }
  WideAngleSession& s = *state.wide_angle;
  // The solve comes before the upload and the drawing so that the last frame's edits show in this
  // one.
  if (s.dirty) update_wide_angle_preview(s);
  // Without a current graphics context no upload is tried, and the textures keep what they had.
  if (window_context_current()) sync_wide_angle_textures(s, t);
  const ThemePalette& p = theme_palette();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  enum class Outcome : uint8_t { None, Ok, Cancel };
  Outcome outcome = escape ? Outcome::Cancel : Outcome::None;
  bool changed = false;
  if (begin_full_window("###wide-angle")) {
    const float W = size.x, H = size.y;
    note_widget_rect("qv-window.wideAngle", RectF{0, 0, W, H});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), toolkit_colour(p.canvas));
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, kAwaTitle), toolkit_colour(p.panel));
    dl->AddLine(ImVec2(0, kAwaTitle), ImVec2(W, kAwaTitle), toolkit_colour(p.separator));
    const std::string title = i18n::tr_format("Adaptive Wide Angle ({name})", {{"name", s.layer_name}});
    ImFont* font = interface_font(InterfaceFont::Proportional);
    const ImVec2 extent = font->CalcTextSizeA(13, FLT_MAX, 0, title.c_str());
    dl->AddText(font, 13, ImVec2((W - extent.x) / 2, (kAwaTitle - extent.y) / 2), toolkit_colour(p.text),
                title.c_str());
    note_widget_rect("qv-awa-title", RectF{0, kAwaTitle * 0, W, kAwaTitle});

    const float column = std::max(W - kAwaColumn, 1.0f);
    dl->AddRectFilled(ImVec2(0, kAwaTitle), ImVec2(kAwaTools, H - kAwaBottom),
                      toolkit_colour(p.background_sunken));
    dl->AddLine(ImVec2(kAwaTools, kAwaTitle), ImVec2(kAwaTools, H - kAwaBottom), toolkit_colour(p.separator));
    wide_angle_tool_column(s, 0, kAwaTitle);
    const float left = kAwaTools + kAwaMargin;
    // In a 1280 by 800 window the picture gets x from 64 to 964 and y from 46 to 736; in a tiny
    // one the far edges stay at least 1 point beyond the near ones.
    const RectF area{left, kAwaTitle + kAwaMargin, std::max(column - kAwaMargin, left + 1),
                     std::max(H - kAwaBottom - kAwaMargin, kAwaTitle + kAwaMargin + 1)};
    wide_angle_image(s, t, area);

    dl->AddRectFilled(ImVec2(column, kAwaTitle), ImVec2(W, H - kAwaBottom),
                      toolkit_colour(p.background_sunken));
    dl->AddLine(ImVec2(column, kAwaTitle), ImVec2(column, H - kAwaBottom), toolkit_colour(p.separator));
    // A refused OK's text stands above the bottom bar, since the window covers the status line.
    // As tall as it wraps to, up to half the column, past which it scrolls.
    const float error_w = kAwaColumn - 28;
    // In an 800-point-high window the limit is (800 - 30 - 48 - 20) / 2 = 351 points. A short text
    // still gets 48, and without an error the options keep the whole column.
    const float error_max = std::max((H - kAwaTitle - kAwaBottom - 20) / 2, 48.0f);
    const float error_h =
        s.error.empty() ? 0.0f : std::min(std::max(note_box_height(s.error, error_w) + 6, 48.0f), error_max);
    ImGui::SetCursorScreenPos(ImVec2(column + 14, kAwaTitle + 10));
    // Tab walks the options and the two buttons, the arrows step the ringed slider; the tool column and
    // the image are the pointer's.
    focus_walk_begin(window_walk_keys(state.frame_keys, top_modal(state).kind == ModalKind::WideAngle));
    if (ImGui::BeginChild("##awa-options",
                          ImVec2(kAwaColumn - 28, std::max(H - kAwaTitle - kAwaBottom - 20 - error_h, 1.0f)), false,
                          ImGuiWindowFlags_NavFlattened))
      wide_angle_options_panel(s, changed, p.text_muted);
    ImGui::EndChild();
    if (!s.error.empty()) {
      ImGui::SetCursorScreenPos(ImVec2(column + 14, H - kAwaBottom - error_h));
      // The 6 points added to the height are left free between the box and the bottom bar.
      note_box("##awa-error", p.error, s.error, error_w, error_h - 6);
      note_last_item_rect("qv-awa-error");
    }

    dl->AddRectFilled(ImVec2(0, H - kAwaBottom), ImVec2(W, H), toolkit_colour(p.panel));
    dl->AddLine(ImVec2(0, H - kAwaBottom), ImVec2(W, H - kAwaBottom), toolkit_colour(p.separator));
    // The status is the solve's own figures, not a sentence: it is not translated.
    ImGui::SetCursorScreenPos(ImVec2(14, H - kAwaBottom + 15));
    note_label(p.text_muted, wide_angle_status_line(s));
    note_last_item_rect("qv-awa-status");
    // Right-aligned: two 90-point buttons, 8 between them and 14 at the edge, so a 1280-point
    // window starts them at 1078.
    ImGui::SetCursorScreenPos(ImVec2(std::max(W - 14 - 90 - 8 - 90, 0.0f), H - kAwaBottom + 10));
    if (sized_button(i18n::tr("OK"), 90, p.primary_fill, p.primary_text, true).clicked) outcome = Outcome::Ok;
    note_last_item_rect("qv-awa-ok");
    ImGui::SameLine(0, 8);
    if (sized_button(i18n::tr("Cancel"), 90, p.control_fill, p.text, false).clicked)
      outcome = Outcome::Cancel;
    note_last_item_rect("qv-awa-cancel");
    // Return is OK, as in every dialog; Escape, its Cancel, comes from the frame.
    if (outcome == Outcome::None &&
        window_return_confirms(state.frame_keys, top_modal(state).kind == ModalKind::WideAngle))
      outcome = Outcome::Ok;
    (void)focus_walk_end();
  }
  end_full_window();
  if (changed) s.dirty = true;
  // The edit is solved at the start of the next frame, so one is asked for at once instead of
  // waiting for more input.
  if (s.dirty) state.canvas.repaint_within(0);
  // Acted on only after the window is finished, because the drawing above works through s, which
  // refers to nothing once the session is reset.
  if (outcome == Outcome::Cancel) {
    state.wide_angle.reset();
  } else if (outcome == Outcome::Ok) {
    // An earlier refusal's text is cleared first so that it does not outlast a new attempt. A
    // failed commit also reports on the status line.
    s.error.clear();
    if (auto done = commit_wide_angle(state); !done) {
      state.ui.status_message = done.error();
      state.ui.status_error = true;
    }
  }
}

}  // namespace qv::ui
