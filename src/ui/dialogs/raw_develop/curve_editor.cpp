/*
 * Edits a tone curve as points from 0 to 255 on both axes, drawn in a square plot whose vertical
 * axis runs upwards, with four parametric sliders below. The small functions convert between
 * screen and curve units and keep the points ordered by x; the editor calls them in a fixed order
 * each frame: seed the ends, grab or add, remove, drag, then draw. The points belong to the
 * caller. Between frames the editor itself keeps only the index of the dragged point, in Dear
 * ImGui's storage.
 */
#include "ui/dialogs/raw_develop/curve_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// Clamping alone would let a NaN through. Infinities also become 0, not the nearer limit.
float clamp_unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 255.0f) : 0.0f; }

// Measured in screen units, so the reach around a point does not depend on the size of the plot.
float screen_distance(const CurvePlot& plot, const std::pair<float, float>& p, float x, float y) {
  const float sx = plot.left + p.first / 255.0f * plot.side, sy = plot.bottom - p.second / 255.0f * plot.side;
  return std::hypot(sx - x, sy - y);
}

}  // namespace

// The inverse of the mapping in screen_distance. With left 0, bottom 260 and side 260, the
// position (130, 65) gives (127.5, 191.25). The negated test also turns away a NaN side, and a
// pointer outside the plot lands on its edge.
std::pair<float, float> curve_plot_units(const CurvePlot& plot, float x, float y) {
  if (!(plot.side > 0)) return {0.0f, 0.0f};
  return {clamp_unit((x - plot.left) / plot.side * 255.0f), clamp_unit((plot.bottom - y) / plot.side * 255.0f)};
}

// Answers the first point within reach, not the closest: where two overlap, the lower index wins.
std::optional<size_t> curve_point_near(const CurvePoints& points, const CurvePlot& plot, float x, float y) {
  for (size_t i = 0; i < points.size(); ++i)
    if (screen_distance(plot, points[i], x, y) <= kCurvePointReach) return i;
  return std::nullopt;
}

// A lone point is replaced too, not completed. The result is the straight line that leaves values
// unchanged, and true means the points were rewritten.
bool ensure_curve_ends(CurvePoints& points) {
  if (points.size() >= 2) return false;
  points = {{0.0f, 0.0f}, {255.0f, 255.0f}};
  return true;
}

// Returns the new point's index after sorting, so the caller can go on dragging it: adding (100,
// 150) between the two default ends gives 1. strong_order gives a total order even with a NaN,
// which a plain comparison would not, and sorting needs one.
size_t add_curve_point(CurvePoints& points, float x, float y) {
  points.emplace_back(x, y);
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].first == x && points[i].second == y) return i;
  // Reached only when a coordinate is NaN, which never equals itself.
  return points.size() - 1;
}

bool remove_curve_point_near(CurvePoints& points, const CurvePlot& plot, float x, float y) {
  const std::optional<size_t> hit = curve_point_near(points, plot, x, y);
  // The first and last points are never removed, so a curve keeps both its ends.
  if (!hit || *hit == 0 || *hit + 1 >= points.size()) return false;
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(*hit));
  return true;
}

// The ends move only vertically, with x held at 0 and 255. An inner point keeps its place in the
// order, so its index stays valid throughout the drag.
void drag_curve_point(CurvePoints& points, size_t i, float x, float y) {
  if (i >= points.size()) return;
  float nx;
  if (i == 0) {
    nx = 0.0f;
  } else if (i + 1 == points.size()) {
    nx = 255.0f;
  } else {
    // Between its neighbours, never past them; with neighbours less than 2 apart it sits just after the
    // one before.
    const float lo = points[i - 1].first + 1.0f;
    // std::clamp is undefined when the low bound exceeds the high one. Neighbours at 50 and 100
    // allow 51 to 99; neighbours at 100 and 101 would give 101 and 100, so the high bound is
    // raised to 101.
    const float hi = std::max(lo, points[i + 1].first - 1.0f);
    nx = std::clamp(clamp_unit(x), lo, hi);
  }
  points[i] = {nx, clamp_unit(y)};
}

namespace {

struct CurveSlider {
  std::string_view key, label;
  float algo::CameraRaw::*member;
};
constexpr std::array<CurveSlider, 4> kCurveSliders{{
    {"curveHighlights", "Highlights", &algo::CameraRaw::curveHighlights},
    {"curveLights", "Lights", &algo::CameraRaw::curveLights},
    {"curveDarks", "Darks", &algo::CameraRaw::curveDarks},
    {"curveShadows", "Shadows", &algo::CameraRaw::curveShadows},
}};

void note(AppState& state, std::string_view name, ImVec2 a, ImVec2 b) {
  // The string is reused to keep its storage, and its text lasts only until the next call.
  static std::string id;
  id.assign("cameraRaw.").append(name);
  mark_widget_rect(state, id, CanvasRect{a.x, a.y, b.x, b.y});
}

}  // namespace

// `changed` is only ever set to true in this body, never cleared, so the caller must reset it.
// Seeding missing ends is deliberately not reported through it.
void camera_raw_curve_editor(AppState& state, algo::CameraRaw& settings, CurvePoints& points, std::string_view id,
                             bool& changed) {
  const ThemePalette& pal = theme_palette();
  // Scopes the plot and its drag index to `id`, so different curves do not share a drag.
  ImGui::PushID(id.data(), id.data() + id.size());
  // At most 260 wide, and at least 1 because an invisible button may not have a zero size.
  const float side = std::max(1.0f, std::min(ImGui::GetContentRegionAvail().x, 260.0f));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The primary button grabs and drags; the secondary one only clicks (removing a point).
  ImGui::InvisibleButton("##plot", ImVec2(side, side), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImVec2 far(origin.x + side, origin.y + side);
  note(state, "pointCurve", origin, far);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(origin, far, toolkit_colour(pal.control_fill), 2.0f);  // the card fill
  for (int i = 1; i <= 3; ++i) {
    const float t = static_cast<float>(i) * 0.25f * side;
    dl->AddLine(ImVec2(origin.x + t, origin.y), ImVec2(origin.x + t, far.y), toolkit_colour(pal.separator), 1.0f);
    dl->AddLine(ImVec2(origin.x, origin.y + t), ImVec2(far.x, origin.y + t), toolkit_colour(pal.separator), 1.0f);
  }
  (void)ensure_curve_ends(points);
  const CurvePlot plot{origin.x, far.y, side};

  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID drag_key = ImGui::GetID("drag");
  // -1 stands for no drag, and is also the answer before anything has been stored.
  const int stored = memory->GetInt(drag_key, -1);
  std::optional<size_t> drag = stored >= 0 ? std::optional<size_t>(static_cast<size_t>(stored)) : std::nullopt;
  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid();
  // The secondary button can activate the item as well, so the left button is checked separately.
  const bool held = ImGui::IsItemActive() && io.MouseDown[ImGuiMouseButton_Left];
  const bool pressed = ImGui::IsItemActivated() && io.MouseDown[ImGuiMouseButton_Left];
  if (pressed && pointer_known) {
    if (const auto hit = curve_point_near(points, plot, io.MousePos.x, io.MousePos.y)) {
      drag = *hit;
    } else {
      const auto [x, y] = curve_plot_units(plot, io.MousePos.x, io.MousePos.y);
      // A press on empty plot adds a point and grabs it at once, so the same gesture can go on to
      // move it.
      drag = add_curve_point(points, x, y);
      changed = true;
    }
  }
  if (secondary_clicked_or_long_touched() && pointer_known &&
      remove_curve_point_near(points, plot, io.MousePos.x, io.MousePos.y)) {
    changed = true;
    // Removing a point shifts the indices after it, so a held index could now mean another point.
    drag.reset();
  }
  if (!held) drag.reset();
  // On the frame of the press the point is only grabbed; it follows the pointer from the next
  // frame. The size check covers a stored index left over from a longer list.
  if (drag && !pressed && pointer_known && *drag < points.size()) {
    const auto [x, y] = curve_plot_units(plot, io.MousePos.x, io.MousePos.y);
    const std::pair<float, float> before = points[*drag];
    drag_curve_point(points, *drag, x, y);
    // Holding the pointer still reports no change.
    if (points[*drag] != before) changed = true;
  }
  memory->SetInt(drag_key, drag ? static_cast<int>(*drag) : -1);

  // The line is the development's own table of the points, so what is drawn is what is applied.
  static std::vector<ImVec2> line(256);
  const std::vector<float> samples = algo::point_curve_lut(points, 256);
  // Sample 0 falls on the left edge and sample 255 on the right; the samples are fractions of the
  // plot's height.
  for (size_t j = 0; j < 256; ++j)
    line[j] = ImVec2(origin.x + static_cast<float>(j) / 255.0f * side, far.y - samples[j] * side);
  dl->AddPolyline(line.data(), static_cast<int>(line.size()), toolkit_colour(pal.text), ImDrawFlags_None, 1.5f);
  for (const auto& [x, y] : points)
    dl->AddCircle(ImVec2(origin.x + x / 255.0f * side, far.y - y / 255.0f * side), 4.0f, toolkit_colour(pal.accent), 0,
                  1.5f);
  ImGui::PopID();

  static std::string salt;
  for (const CurveSlider& s : kCurveSliders) {
    // The plot's id has been popped by now, so the key in the salt is what tells the four rows
    // apart.
    salt.assign("qv-cameraRaw.").append(s.key);
    slider_row_reset_zero(changed, i18n::tr(s.label), settings.*s.member, {-100, 100}, {}, salt);
    note(state, s.key, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
}

}  // namespace qv::ui
