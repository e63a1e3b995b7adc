/*
 * Draws the options row of a running transform and applies its edits to the session. Each frame
 * the numbers are derived afresh from the quad by transform_readout, the fields edit float copies
 * of them, and a changed field goes back as a move, scale or turn of the quad about the pivot.
 * Only the quad, the pivot and the interpolation are written here; the warp controls and the
 * commit buttons work through functions shared with the rest of the interface.
 */
#include "ui/tools/transform_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geom/project_quad.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/bar_item.hpp"
#include "ui/tools/options_bar.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/tools/warp_mode.hpp"

namespace qv::ui {

namespace {

// The link state lives in the interface's id map under this key, not in the TransformSession.
constexpr std::string_view kLinkKey = "transform-options-link";

double edge_length(const std::array<double, 2>& a, const std::array<double, 2>& b) {
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

void axis_label(std::string_view text, Rgba8 colour) {
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, 12, colour, text);
  ImGui::SameLine();
}

// "{label}  ({key})" with the Enter key's display form, made again only when the language changes.
const std::string& enter_tooltip(std::string_view templ) {
  // One slot per thread, keyed by the address of the translated template rather than its
  // characters. The returned reference is to the slot itself, so a later call with another
  // template changes the text under it.
  thread_local const char* made_for = nullptr;
  thread_local std::string text;
  const char* now = i18n::tr(templ).data();
  if (made_for != now) {
    made_for = now;
    text = i18n::tr_format(templ, {{"key", std::string_view(display_shortcut("Enter"))}});
  }
  return text;
}

// The commit, cancel and mode-switch buttons at the row's end.
void commit_bar(AppState& state, bool warp) {
  ImGui::Dummy(ImVec2(8, 0));
  ImGui::SameLine();
  // An unset commit_transform greys the button, and the click below tests the same flag, so an
  // empty callable is not called.
  const bool can_commit = static_cast<bool>(state.commit_transform);
  const std::string& commit_tip = enter_tooltip(warp ? "Commit warp ({key})" : "Commit transform ({key})");
  const Response commit = bar_item(26, [&] {
    return can_commit ? icon_toggle_button("check", 26, false, commit_tip)
                      : unavailable_icon_button("check", 26, commit_tip, i18n::tr("not available yet"));
  });
  note_widget_rect("qv-transform-commit", commit.rect);
  const Response cancel =
      bar_item(26, [&] { return icon_toggle_button("ban", 26, false, warp ? "Cancel warp (Esc)" : "Cancel transform (Esc)"); });
  note_widget_rect("qv-transform-cancel", cancel.rect);
  bar_divider();
  // A channel or mask target has no warp to bend it with; in warp mode the switch has nothing to do.
  const bool can_switch = !warp && state.transform_edit && !state.transform_edit->target;
  const Response mode = bar_item(26, [&] {
    constexpr std::string_view kTip = "Switch between free transform and warp modes";
    if (can_switch) return icon_toggle_button("grid-3x3", 26, warp, kTip);
    return unavailable_icon_button("grid-3x3", 26, kTip,
                                   i18n::tr(warp ? "already warping" : "a channel or mask target can't be warped"));
  });
  note_widget_rect("qv-transform-mode", mode.rect);
  // Clicks are acted on after all three buttons are drawn and their rectangles noted. The else-if
  // chain lets one action through per frame, commit first.
  if (commit.clicked && can_commit) state.commit_transform(state);
  else if (cancel.clicked) cancel_transform(state);
  else if (mode.clicked && can_switch && state.transform_edit) {
    const engine::DocumentSlot* slot = engine::active_slot(state.engine);
    (void)toggle_warp_mode(*state.transform_edit, slot ? slot->document.get() : nullptr);
  }
}

}  // namespace

TransformReadout transform_readout(const TransformSession& s) {
  TransformReadout r;
  r.x = s.pivot[0];
  r.y = s.pivot[1];
  // The 1e-9 floor keeps a rectangle without width from dividing by zero. A top edge 300 long over
  // a rectangle 200 wide reads as 150. Lengths carry no sign, so a mirrored quad reads as positive
  // too.
  r.w = edge_length(s.quad[0], s.quad[1]) / std::max(s.rect[2] - s.rect[0], 1e-9) * 100.0;
  r.h = edge_length(s.quad[0], s.quad[3]) / std::max(s.rect[3] - s.rect[1], 1e-9) * 100.0;
  // atan2 of (0, 0) is 0: a collapsed top edge reads as no turn.
  r.angle = std::atan2(s.quad[1][1] - s.quad[0][1], s.quad[1][0] - s.quad[0][0]) * 180.0 / std::numbers::pi;
  return r;
}

void move_transform_pivot(TransformSession& s, std::array<double, 2> pivot) {
  // Moving the pivot from (10, 10) to (15, 8) shifts each corner by (5, -2).
  const double dx = pivot[0] - s.pivot[0], dy = pivot[1] - s.pivot[1];
  for (auto& c : s.quad) {
    c[0] += dx;
    c[1] += dy;
  }
  s.pivot = pivot;
}

// Works in the unit square's coordinates: the pivot is taken there by the inverse map, the four
// unit corners are scaled about it, and the results are mapped forward again. The pivot maps to
// itself, so s.pivot needs no update.
bool scale_transform_quad(TransformSession& s, double sx, double sy) {
  const std::array<geom::Point, 4> quad{geom::Point{s.quad[0][0], s.quad[0][1]}, geom::Point{s.quad[1][0], s.quad[1][1]},
                                        geom::Point{s.quad[2][0], s.quad[2][1]}, geom::Point{s.quad[3][0], s.quad[3][1]}};
  const std::optional<geom::Matrix3> m = geom::rect_to_quad_homography({0, 0, 1, 1}, quad);
  if (!m) return false;
  const std::optional<geom::Matrix3> inv = geom::invert_matrix3(*m);
  if (!inv) return false;
  const auto apply = [](const geom::Matrix3& a, double x, double y) {
    // The perspective divisor. Where it is 0 the quotient is infinite or not a number, which the
    // isfinite tests below turn into a refusal.
    const double w = a[6] * x + a[7] * y + a[8];
    return std::array<double, 2>{(a[0] * x + a[1] * y + a[2]) / w, (a[3] * x + a[4] * y + a[5]) / w};
  };
  const std::array<double, 2> p = apply(*inv, s.pivot[0], s.pivot[1]);
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
  // Same corner order as the quad: top left, top right, bottom right, bottom left. Another order
  // would swap or cross the edges.
  static constexpr std::array<std::array<double, 2>, 4> kUnit{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  // Collected aside, so a failure at a later corner leaves s.quad untouched.
  std::array<std::array<double, 2>, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    // With the pivot at 0.5 and sx = 2, the unit x values 0 and 1 become -0.5 and 1.5.
    out[i] = apply(*m, p[0] + (kUnit[i][0] - p[0]) * sx, p[1] + (kUnit[i][1] - p[1]) * sy);
    if (!std::isfinite(out[i][0]) || !std::isfinite(out[i][1])) return false;
  }
  s.quad = out;
  return true;
}

void rotate_transform_quad(TransformSession& s, double degrees) {
  const double d = degrees * std::numbers::pi / 180.0, c = std::cos(d), sn = std::sin(d);
  const double px = s.pivot[0], py = s.pivot[1];
  for (auto& q : s.quad) {
    // Both offsets are taken before q is overwritten, as each new coordinate needs both. At 90
    // degrees the offset (1, 0) becomes (0, 1), which is below the pivot with y running down.
    const double x = q[0] - px, y = q[1] - py;
    q = {px + c * x - sn * y, py + sn * x + c * y};
  }
}

void transform_options_bar(AppState& state) {
  if (!state.transform_edit) return;
  const ThemePalette& palette = theme_palette();
  // The row reads from this copy while its fields write to the live session, so one field's change
  // does not alter the numbers given to later fields in the same frame.
  const TransformSession before = *state.transform_edit;
  const TransformReadout r = transform_readout(before);

  if (before.warp) {
    axis_label(i18n::tr("Warp:"), palette.text_secondary);
    transform_warp_controls(state, before);
    commit_bar(state, true);
    return;
  }

  float x = static_cast<float>(r.x), y = static_cast<float>(r.y);
  axis_label("X:", palette.text_secondary);
  bool moved = number_field(x, -30000, 30000, "px", 72, "qv-transform-x");
  axis_label("Y:", palette.text_secondary);
  // The |= draws the Y field even when X has just changed; a short-circuiting || would skip it for
  // that frame.
  moved |= number_field(y, -30000, 30000, "px", 72, "qv-transform-y");
  if (moved && state.transform_edit) move_transform_pivot(*state.transform_edit, {x, y});
  bar_divider();

  float w = static_cast<float>(r.w), h = static_cast<float>(r.h);
  axis_label("W:", palette.text_secondary);
  // The result is held until the link button and the H field are drawn, so a link click in the
  // same frame already counts for the scaling below.
  const bool w_changed = number_field(w, -10000, 10000, "%", 66, "qv-transform-w");
  bool linked = id_map_get_bool(kLinkKey).value_or(true);
  const Response link = bar_item(22, [&] { return icon_toggle_button(linked ? "link" : "unlink", 22, linked, "Maintain aspect ratio"); });
  note_widget_rect("qv-transform-link", link.rect);
  if (link.clicked) {
    linked = !linked;
    id_map_insert_bool(kLinkKey, linked);
  }
  axis_label("H:", palette.text_secondary);
  const bool h_changed = number_field(h, -10000, 10000, "%", 66, "qv-transform-h");
  if ((w_changed || h_changed) && state.transform_edit) {
    double sx = 1, sy = 1;
    if (linked) {
      // The factor is the new per cent over the present one: W going from 50 to 75 gives 1.5,
      // which takes a linked H of 80 to 120. If both fields changed, W decides. The floor guards
      // against a collapsed edge.
      sx = sy = w_changed ? w / std::max(r.w, 1e-9) : h / std::max(r.h, 1e-9);
    } else {
      sx = w / std::max(r.w, 1e-9);
      sy = h / std::max(r.h, 1e-9);
    }
    (void)scale_transform_quad(*state.transform_edit, sx, sy);
  }
  bar_divider();

  const Response mark = bar_item(22, [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(18, 22));
    // The offsets centre the 13-wide icon in the 18 by 22 space: 2.5 + 13 + 2.5 and 4.5 + 13 +
    // 4.5.
    paint_icon("rotate-cw", at.x + 2.5f, at.y + 4.5f, 13, palette.text_secondary);
    if (ImGui::IsItemHovered()) {
      const std::string_view tip = i18n::tr("Rotate");
      // The length is passed along because a string_view need not end in a zero byte.
      ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
    }
    return Response{last_item_rect()};
  });
  (void)mark;
  float a = static_cast<float>(r.angle);
  // The session stores no angle, so only the difference is applied: a reading of 30 changed to 45
  // turns the quad by 15.
  if (number_field(a, -180, 180, "\u00b0", 60, "qv-transform-angle") && state.transform_edit)
    rotate_transform_quad(*state.transform_edit, a - r.angle);
  bar_divider();

  axis_label(i18n::tr("Interpolation:"), palette.text_secondary);
  static constexpr std::array<StaticChoice, 3> kInterpolation{
      {{"bicubic", "Bicubic"}, {"bilinear", "Bilinear"}, {"nearest", "Nearest Neighbor"}}};
  std::string_view method = before.interpolation;
  if (choice_combo_static("transform-interp", method, kInterpolation, 130) && state.transform_edit)
    state.transform_edit->interpolation = method;
  note_last_item_rect("qv-transform-interp");
  ImGui::SameLine();
  // Drawn last, so a field edit of the same frame has reached the session before a commit or
  // cancel click acts on it.
  commit_bar(state, false);
}

}  // namespace qv::ui
