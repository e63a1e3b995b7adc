/*
 * Draws the options rows for an open Puppet Warp or Perspective Warp session, in ImGui's immediate
 * mode. The widgets write straight into the session held by the application state. The Puppet Warp
 * row collects flags for what changed and brings mesh, solver or solution up to date once, after
 * its widgets, while the Perspective Warp row hands each click to the session functions at once.
 * Commit and cancel come last in both rows, because they can end the session that the row's local
 * reference points into.
 */
#include "ui/tools/warp_bars.hpp"

#include <imgui.h>

#include <array>
#include <string>
#include <utility>

#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/bar_item.hpp"
#include "ui/tools/perspective.hpp"
#include "ui/tools/puppet.hpp"

namespace qv::ui {

namespace {

constexpr std::array<std::pair<algo::PuppetMode, std::string_view>, 3> kModes{
    {{algo::PuppetMode::Rigid, "Rigid"}, {algo::PuppetMode::Normal, "Normal"}, {algo::PuppetMode::Distort, "Distort"}}};
constexpr std::array<std::pair<algo::PuppetDensity, std::string_view>, 3> kDensities{
    {{algo::PuppetDensity::Fewer, "Fewer Points"},
     {algo::PuppetDensity::Normal, "Normal"},
     {algo::PuppetDensity::More, "More Points"}}};
// Stands for whether a pin's optional rotation holds a value: Auto is an empty optional, Fixed is
// any number, 0 included.
enum class PinRotate : uint8_t { Auto, Fixed };
constexpr std::array<std::pair<PinRotate, std::string_view>, 2> kRotate{{{PinRotate::Auto, "Auto"}, {PinRotate::Fixed, "Fixed"}}};

// A small text button with a tooltip, noted under `salt`.
bool small_text_button(std::string_view label, std::string_view tooltip, std::string_view salt) {
  const ThemePalette& p = theme_palette();
  const Response r = bar_item(22, [&] { return sized_button(label, 22, p.control_fill, p.text, false); });
  if (r.hovered) {
    const std::string_view tip = i18n::tr(tooltip);
    // The translation is a string_view, which need not end in a null character, so its length is
    // passed along with it.
    ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  }
  note_widget_rect(salt, r.rect);
  return r.clicked;
}

// The commit and cancel buttons at the row's end: which was clicked, if either.
enum class Ending : uint8_t { None, Commit, Cancel };
// Both buttons are drawn before either click is looked at, so the row keeps its shape in the frame
// of a click. The tooltip's {key} is filled with the Enter key as the interface displays it.
Ending commit_cancel(std::string_view commit_template, std::string_view commit_salt, std::string_view cancel_salt) {
  ImGui::Dummy(ImVec2(8, 0));
  ImGui::SameLine();
  const std::string tip = i18n::tr_format(commit_template, {{"key", std::string_view(display_shortcut("Enter"))}});
  const Response commit = bar_item(26, [&] { return icon_toggle_button("check", 26, false, tip); });
  note_widget_rect(commit_salt, commit.rect);
  const Response cancel = bar_item(26, [&] { return icon_toggle_button("ban", 26, false, i18n::tr("Cancel (Esc)")); });
  note_widget_rect(cancel_salt, cancel.rect);
  return commit.clicked ? Ending::Commit : cancel.clicked ? Ending::Cancel : Ending::None;
}

}  // namespace

void puppet_warp_options(AppState& state, const OptionsBarColours& colours) {
  if (!state.modal_sessions.puppet) return;
  PuppetWarpSession& s = *state.modal_sessions.puppet;

  option_label("Mode", colours);
  const bool mode_changed = choice_combo_enum<algo::PuppetMode>("puppet-mode", s.mode, kModes, 90);
  note_last_item_rect("qv-puppet-mode");
  ImGui::SameLine();
  option_label("Density", colours);
  // Kept for comparison, since the combo's own result is discarded: picking the density already in
  // use then costs no new mesh.
  const algo::PuppetDensity density_before = s.density;
  (void)choice_combo_enum<algo::PuppetDensity>("puppet-density", s.density, kDensities, 110);
  note_last_item_rect("qv-puppet-density");
  ImGui::SameLine();
  option_label("Expansion", colours);
  // The field edits a float copy. It is written back only on a change, so merely drawing the row
  // never rounds the stored value.
  float expansion = static_cast<float>(s.expansion);
  const bool expanded = number_field(expansion, -50, 100, "px", 56, "qv-puppet-expansion");
  if (expanded) s.expansion = expansion;
  const bool remesh = expanded || s.density != density_before;
  const Response mesh = translated_checkbox(s.show_mesh, i18n::tr("Show Mesh"));
  note_widget_rect("qv-puppet-show-mesh", mesh.rect);
  ImGui::SameLine();
  bar_divider();

  // The pin controls only raise these flags, and the work they ask for happens once, below. A new
  // mode needs just a solve.
  bool resolve = mode_changed, rotate_changed = false;
  // The selection is an index into the pins, so it is checked against their number before use. The
  // reference taken from it holds only while the pin list is unchanged, which is why Remove All
  // Pins comes after this block.
  if (s.selected && *s.selected < s.pins.size()) {
    algo::PuppetPin& pin = s.pins[*s.selected];
    option_label("Pin Depth", colours);
    if (small_text_button("+", "Bring the selected pin forward", "qv-puppet-depth-up")) {
      ++pin.depth;
      resolve = true;
    }
    if (small_text_button("\u2212", "Send the selected pin backward", "qv-puppet-depth-down")) {
      --pin.depth;
      resolve = true;
    }
    option_label("Rotate", colours);
    PinRotate rotate = pin.rotate ? PinRotate::Fixed : PinRotate::Auto;
    const PinRotate rotate_before = rotate;
    // Choosing the current entry again must not reset the angle: a pin fixed at 30 degrees stays
    // at 30 when Fixed is picked once more.
    if (choice_combo_enum<PinRotate>("puppet-rotate", rotate, kRotate, 70) && rotate != rotate_before) {
      // Another mode starts again at no turn.
      pin.rotate = rotate == PinRotate::Fixed ? std::optional<double>(0.0) : std::nullopt;
      // Switching between free and fixed rebuilds the solver, whereas a new angle for a pin
      // already fixed only solves again.
      rotate_changed = true;
    }
    note_last_item_rect("qv-puppet-rotate");
    ImGui::SameLine();
    // Tested after the combo has been applied, so a pin just switched to Fixed shows its angle
    // field, at 0, in the same frame.
    if (pin.rotate) {
      float angle = static_cast<float>(*pin.rotate);
      if (number_field(angle, -360, 360, "\u00b0", 52, "qv-puppet-angle")) {
        pin.rotate = static_cast<double>(angle);
        resolve = true;
      }
    }
    bar_divider();
  }
  const bool removed = palette_button("Remove All Pins", "qv-puppet-remove-all", !s.pins.empty(),
                                      i18n::tr("there are no pins"));
  if (removed) {
    // The selection and the drag refer to pins, so they are dropped together with the list.
    s.pins.clear();
    s.selected.reset();
    s.dragged.reset();
  }

  // The rebuild covers the solver, which covers a solve.
  if (remesh) {
    // Density and expansion shape the mesh itself, so it is built first and the solver is then
    // rebuilt from the session holding it. This branch comes first because it also covers whatever
    // a removal or a pin change in the same frame would need.
    s.mesh = algo::build_puppet_mesh(s.source, s.bounds, static_cast<uint8_t>(s.density), s.expansion);
    puppet_rebuild_solver(s);
  } else if (removed || rotate_changed) {
    puppet_rebuild_solver(s);
  } else if (resolve) {
    puppet_solve(s, true);
  }

  // Must stay the last call: a commit or cancel can end the session, and the reference used above
  // would then dangle.
  puppet_commit_bar(state);
}

void puppet_commit_bar(AppState& state) {
  const ThemePalette& p = theme_palette();
  constexpr float kMin = 32, kGap = 8, kGlyph = 16;
  // Laid out from the right end of the bar: Commit last, Cancel to its left.
  const auto width_of = [&] { return button_size(0, kMin, p.rounded_style)[0]; };
  // Two buttons and the gap between them: at 32 points each that is 72, so with 300 points left
  // the cursor moves 228 to the right. When the room is too small the cursor stays put and the
  // buttons follow the row.
  const float total = 2 * width_of() + kGap;
  const float room = ImGui::GetContentRegionAvail().x;
  if (room > total) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - total);
  // Makes the spacing equal to the gap counted in the total, so that the pair ends at the right
  // edge.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, ImGui::GetStyle().ItemSpacing.y));
  // The faces have no check mark or slashed circle: the buttons carry the icons of the same meaning.
  const auto button = [&](const char* id, std::string_view icon, Rgba8 fill, Rgba8 ink, bool primary,
                          const std::string& tip, std::string_view salt) {
    // Both buttons have an empty label, from which ImGui would derive the same identity; the
    // pushed id tells them apart.
    ImGui::PushID(id);
    const Response r = bar_item(24, [&] { return sized_button("", kMin, fill, ink, primary); });
    ImGui::PopID();
    // Centres the icon over the button already drawn: for a button from 100 to 132 it starts at
    // (100 + 132 - 16) / 2 = 108, leaving 8 points on each side.
    paint_icon(icon, (r.rect.x0 + r.rect.x1 - kGlyph) / 2, (r.rect.y0 + r.rect.y1 - kGlyph) / 2, kGlyph, ink);
    if (r.hovered) ImGui::SetTooltip("%s", tip.c_str());
    note_widget_rect(salt, r.rect);
    return r.clicked;
  };
  // Drawn first so that it stands on the left; the click is acted on only after the style variable
  // has been popped.
  const bool cancel = button("puppet-cancel", "ban", p.control_fill, p.text, false, std::string(i18n::tr("Cancel (Esc)")),
                             "qv-puppet-cancel");
  const bool commit = button("puppet-commit", "check", p.primary_fill, p.primary_text, true,
                             i18n::tr_format("Commit Puppet Warp ({key})", {{"key", std::string_view(display_shortcut("Enter"))}}),
                             "qv-puppet-commit");
  ImGui::PopStyleVar();
  // A refused commit keeps the session; its text is on the status line.
  if (commit) (void)commit_puppet_warp(state);
  else if (cancel) (void)cancel_puppet_warp(state);
}

void perspective_warp_options(AppState& state, const OptionsBarColours& colours) {
  if (!state.modal_sessions.perspective) return;
  PerspectiveWarpSession& s = *state.modal_sessions.perspective;
  (void)colours;
  const ThemePalette& p = theme_palette();
  // Draws one of the two mode buttons, filled with the hover colour while its mode is the
  // session's. It only reports the click; the caller switches the mode.
  const auto mode_button = [&](std::string_view label, bool warp, std::string_view salt) {
    const bool on = s.warp == warp;
    const Response r = bar_item(24, [&] { return sized_button(i18n::tr(label), 0, on ? p.hover_fill : p.control_fill, p.text, false); });
    note_widget_rect(salt, r.rect);
    return r.clicked;
  };
  // Warping needs a plane to warp by.
  if (mode_button("Layout", false, "qv-perspective-layout")) set_perspective_mode(s, false);
  const bool can_warp = !s.planes.empty();
  ImGui::BeginDisabled(!can_warp);
  const bool warp_clicked = mode_button("Warp", true, "qv-perspective-warp");
  ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered unless this flag is given, and the reason is
  // wanted exactly then. The test concerns the last item, so it has to come before the divider.
  if (!can_warp && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const std::string_view why = i18n::tr("draw a plane first");
    ImGui::SetTooltip("%.*s", static_cast<int>(why.size()), why.data());
  }
  if (warp_clicked && can_warp) set_perspective_mode(s, true);
  bar_divider();
  if (s.warp) {
    if (palette_button("Straighten", "qv-perspective-straighten")) straighten_perspective(s, algo::StraightenMode::Straighten);
    if (palette_button("Level", "qv-perspective-level")) straighten_perspective(s, algo::StraightenMode::Level);
    if (palette_button("Both", "qv-perspective-both")) straighten_perspective(s, algo::StraightenMode::Both);
    bar_divider();
  }
  if (palette_button("Remove Planes", "qv-perspective-remove-planes", !s.planes.empty(), i18n::tr("there are no planes"))) {
    // The drag and the preview belong to the planes being removed, so they go too, and the session
    // returns to Layout because Warp needs at least one plane.
    s.planes.clear();
    s.drag = PerspectiveNoDrag{};
    set_perspective_mode(s, false);
    s.preview.reset();
  }
  // Last in the row, since either ending can remove the session that the local reference points
  // into.
  const Ending end = commit_cancel("Commit Perspective Warp ({key})", "qv-perspective-commit", "qv-perspective-cancel");
  if (end == Ending::Commit) (void)commit_perspective_warp(state);
  else if (end == Ending::Cancel) (void)cancel_perspective_warp(state);
}

}  // namespace qv::ui
