// Warp mode of the free transform. The warp travels in the session in its reply form, so what the split
// commands answer goes straight back into the session and the commit hands it to the Warp command as it
// stands.
#include "ui/tools/warp_mode.hpp"

#include <imgui.h>

#include <cfloat>
#include <span>

#include "doc/tree.hpp"
#include "edit/smart/warp.hpp"
#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "format/content_m.hpp"
#include "geom/project_quad.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/bar_item.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui {

namespace {

// Corners of a left, top, right, bottom rect, clockwise on screen from the top left: {0, 0, 100,
// 50} gives (0,0), (100,0), (100,50), (0,50). The session's quad uses the same order, so the two
// can be compared directly.
std::array<std::array<double, 2>, 4> rect_corners(const std::array<double, 4>& r) {
  return {{{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}};
}

// A one-patch mesh over the rect with every control point taken through the rect's map onto the quad.
geom::Warp quad_shaped_warp(const TransformSession& s) {
  geom::Warp warp;
  warp.style = geom::WarpStyle::Custom;
  warp.bounds = s.rect;
  geom::BezierMesh mesh = geom::warp_grid(s.rect, 1, 1);
  const std::array<geom::Point, 4> quad{geom::Point{s.quad[0][0], s.quad[0][1]}, geom::Point{s.quad[1][0], s.quad[1][1]},
                                        geom::Point{s.quad[2][0], s.quad[2][1]}, geom::Point{s.quad[3][0], s.quad[3][1]}};
  // When no such map exists the mesh keeps its plain grid over the rect.
  if (const auto m = geom::rect_to_quad_homography(s.rect, quad))
    for (geom::Point& p : mesh.points) {
      const auto& a = *m;
      // The map is a 3 by 3 matrix stored row by row, and its last row gives the divisor that
      // makes perspective. With an identity matrix except a[6] = 0.01, the point (100, 0) has w =
      // 2 and lands on (50, 0).
      const double w = a[6] * p.x + a[7] * p.y + a[8];
      p = {(a[0] * p.x + a[1] * p.y + a[2]) / w, (a[3] * p.x + a[4] * p.y + a[5]) / w};
    }
  warp.mesh = std::move(mesh);
  return warp;
}

}  // namespace

// Decodes the session's stored value on each call. A missing warp, an unreadable one and one with
// an invalid mesh all give nothing, so callers have a single case to handle; a warp without a mesh
// passes.
std::optional<geom::Warp> session_warp(const TransformSession& session) {
  if (!session.warp) return std::nullopt;
  auto warp = format::WarpCodec::read(base::tree_value(*session.warp));
  if (!warp || (warp->mesh && !geom::is_valid_mesh(*warp->mesh))) return std::nullopt;
  return std::move(*warp);
}

void set_session_warp(TransformSession& session, const geom::Warp& warp) { session.warp = format::warp_to_value(warp); }

// Starts warping and returns true, or returns false and changes nothing when the session already
// has a warp or has a target.
bool toggle_warp_mode(TransformSession& session, const doc::Document* document) {
  if (session.warp || session.target) return false;
  const doc::Layer* layer = document ? doc::find_layer(*document, session.layer) : nullptr;
  // A smart object's stored warp is taken up only while the quad is still exactly the rect,
  // without a selection. Once the box has been moved or reshaped, the warp starts from that quad
  // instead, so the change made so far is kept.
  if (session.quad == rect_corners(session.rect) && !session.selection && layer)
    if (auto stored = edit::smart_object_warp_in_document(*layer)) {
      set_session_warp(session, *stored);
      // Rect and quad move to the stored warp's bounds, because a style chosen later takes the
      // session's rect as its bounds.
      session.rect = stored->bounds;
      session.quad = rect_corners(stored->bounds);
      return true;
    }
  set_session_warp(session, quad_shaped_warp(session));
  return true;
}

void choose_session_warp_style(TransformSession& session, geom::WarpStyle style) {
  std::optional<geom::Warp> now = session_warp(session);
  if (!now) return;
  // A copy is changed, since the Custom branch still samples the shape from the untouched
  // original.
  geom::Warp warp = *now;
  // Must be read before the style is overwritten below.
  const bool from_mesh = warp.style == geom::WarpStyle::None || warp.style == geom::WarpStyle::Custom;
  warp.bounds = session.rect;
  // Distortion and direction start afresh on every choice, but the bend can survive: going from
  // one named style to another keeps a bend of 30.
  warp.hDistort = warp.vDistort = 0;
  warp.vertical = false;
  if (style == geom::WarpStyle::None) {
    // None is stored as a flat one-patch mesh with style Custom, so the combo shows Custom
    // afterwards.
    warp.mesh = geom::warp_grid(session.rect, 1, 1);
    warp.bend = 0;
    warp.style = geom::WarpStyle::Custom;
  } else if (style == geom::WarpStyle::Custom) {
    // The shape as it stands, sampled over the bounds it was made for.
    warp.mesh = geom::warp_mesh_grid(*now, 1, 1);
    warp.bend = 0;
    warp.style = geom::WarpStyle::Custom;
  } else {
    // A named style is described by its bend and distortions, not by a mesh. Coming from a mesh
    // there is no bend worth keeping, so it starts at 50.
    warp.mesh.reset();
    if (from_mesh) warp.bend = 50;
    warp.style = style;
  }
  set_session_warp(session, warp);
}

std::optional<std::string> split_session_warp(AppState& state, std::string_view id,
                                              std::optional<std::array<double, 2>> at) {
  // The result is an error message; an empty optional means the split succeeded.
  if (!state.transform_edit || !state.transform_edit->warp) return std::string("not warping");
  nlohmann::json params{{"warp", *state.transform_edit->warp}};
  if (at) params["at"] = {(*at)[0], (*at)[1]};
  engine::CommandResult r = engine::execute_command(state.engine, id, std::move(params), false);
  // The command may answer with a started job instead of a result. Waiting here replaces that
  // answer with the job's own, so the code below reads one kind of result.
  if (r)
    if (const engine::StartedJob* job = engine::started_job(r)) r = engine::wait_for_command_job(state.engine, job->id);
  if (!r) return r.error().text();
  static const nlohmann::json kNull;
  const nlohmann::json& value = engine::result_value(r);
  // An answer without a "warp" entry is read as null, so it goes through the same decoding and
  // error return. Both references point into data that outlives them: the result above or the
  // static null.
  const nlohmann::json& answer = value.is_object() && value.contains("warp") ? value["warp"] : kNull;
  auto warp = format::WarpCodec::read(base::tree_value(answer));
  if (!warp) return warp.error();
  // Checked again because the command and the wait ran in between. On a failure above, the session
  // keeps its previous warp.
  if (state.transform_edit) set_session_warp(*state.transform_edit, *warp);
  return std::nullopt;
}

// Draws the controls from the session as it was passed in, but writes to the live one, which may
// have ended or changed since.
void transform_warp_controls(AppState& state, const TransformSession& before) {
  // The index serves both as the style's value and as the place of its label, so the enum and the
  // label table must keep the same order.
  static constexpr std::array<std::pair<geom::WarpStyle, std::string_view>, geom::kWarpStyleCount> kStyles = [] {
    std::array<std::pair<geom::WarpStyle, std::string_view>, geom::kWarpStyleCount> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = {static_cast<geom::WarpStyle>(i), kWarpStyleLabels[i]};
    return out;
  }();
  const std::optional<geom::Warp> warp = session_warp(before);
  geom::WarpStyle style = warp ? warp->style : geom::WarpStyle::Custom;
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 420));
  if (choice_combo_enum("transform-warp-style", style,
                        std::span<const std::pair<geom::WarpStyle, std::string_view>>(kStyles), 120) && state.transform_edit)
    choose_session_warp_style(*state.transform_edit, style);
  note_last_item_rect("qv-transform-warp-style");
  ImGui::SameLine();
  // Without a readable warp only the style combo is shown.
  if (!warp) return;

  // Reads the live warp anew and changes one part of it, so an edit here does not overwrite a
  // style chosen earlier in the same frame with the older copy used for drawing.
  const auto write = [&](auto&& change) {
    if (!state.transform_edit) return;
    if (auto live = session_warp(*state.transform_edit)) {
      change(*live);
      set_session_warp(*state.transform_edit, *live);
    }
  };
  // Named styles get the direction and the three percentages; mesh warps go on to the split
  // buttons.
  if (warp->style != geom::WarpStyle::None && warp->style != geom::WarpStyle::Custom) {
    bool vertical = warp->vertical;
    if (translated_checkbox(vertical, i18n::tr("Vertical")).clicked)
      write([&](geom::Warp& w) { w.vertical = vertical; });
    note_last_item_rect("qv-transform-warp-vertical");
    ImGui::SameLine();
    const ThemePalette& palette = theme_palette();
    struct Field {
      std::string_view label, salt;
      // A pointer to the member lets one loop draw and write all three fields.
      double geom::Warp::*member;
    };
    const Field fields[] = {{i18n::tr("Bend:"), "qv-transform-warp-bend", &geom::Warp::bend},
                            {"H:", "qv-transform-warp-h", &geom::Warp::hDistort},
                            {"V:", "qv-transform-warp-v", &geom::Warp::vDistort}};
    for (const Field& f : fields) {
      ImGui::AlignTextToFramePadding();
      sized_text(InterfaceFont::Proportional, 12, palette.text_secondary, f.label);
      ImGui::SameLine();
      float v = static_cast<float>((*warp).*f.member);
      double geom::Warp::*member = f.member;
      if (number_field(v, -100, 100, "%", 58, f.salt)) write([&](geom::Warp& w) { w.*member = double(v); });
      ImGui::SameLine();
    }
    return;
  }
  bar_divider();
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, 12, theme_palette().text_secondary, i18n::tr("Split:"));
  ImGui::SameLine();
  struct Split {
    std::string_view label, id, salt;
  };
  static constexpr Split kSplits[] = {
      {"Crosswise", "edit.transform.splitWarpCrosswise", "qv-transform-split-crosswise"},
      {"Vertical", "edit.transform.splitWarpVertically", "qv-transform-split-vertical"},
      {"Horizontal", "edit.transform.splitWarpHorizontally", "qv-transform-split-horizontal"},
      {"Remove", "edit.transform.removeWarpSplit", "qv-transform-split-remove"},
  };
  const ThemePalette& palette = theme_palette();
  // A click runs its command at once, without a position. A failure appears as a hint in the error
  // colour.
  for (const Split& s : kSplits) {
    const Response b = sized_button(i18n::tr(s.label), 0, palette.control_fill, palette.text, false);
    note_widget_rect(s.salt, b.rect);
    ImGui::SameLine();
    if (b.clicked)
      if (auto message = split_session_warp(state, s.id, std::nullopt))
        show_tool_hint(state, *message, state.ui.status_error);
  }
}

}  // namespace qv::ui
