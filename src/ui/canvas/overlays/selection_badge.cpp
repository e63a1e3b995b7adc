/*
 * Works out whether the next selection adds, subtracts or intersects, and draws the matching sign.
 * The mode comes from the tool, the held modifiers and the stored selection mode; the badge turns
 * a mode into line segments and appends them to the caller's shapes.
 */
#include "ui/canvas/overlays/selection_badge.hpp"

#include "ui/state/app_state.hpp"

namespace qv::ui {

std::optional<SelectionMode> selection_mode_for_tool(const AppState& state, Tool tool, PointerModifiers mods) {
  switch (tool) {
    case Tool::QuickSelection: return mods.alt ? SelectionMode::Subtract : SelectionMode::Add;
    case Tool::ObjectSelection:
      if (mods.alt) return SelectionMode::Subtract;
      if (mods.shift) return SelectionMode::Add;
      return std::nullopt;
    case Tool::RectMarquee:
    case Tool::EllipseMarquee:
    case Tool::Lasso:
    case Tool::PolygonLasso:
    case Tool::MagneticLasso:
    // These tools share the rules below the switch, where held modifiers outrank the stored mode.
    case Tool::MagicWand: break;
    default: return std::nullopt;
  }
  // Shift is tested first because together with Alt it means intersect; testing Alt first would
  // make that a subtract.
  if (mods.shift) return mods.alt ? SelectionMode::Intersect : SelectionMode::Add;
  if (mods.alt) return SelectionMode::Subtract;
  switch (state.ui.selection_mode) {
    case 0: return std::nullopt;
    case 1: return SelectionMode::Add;
    case 2: return SelectionMode::Subtract;
    default: return SelectionMode::Intersect;
  }
}

std::vector<std::array<ScreenPoint, 2>> mode_badge_segments(SelectionMode mode, float x, float y, float r) {
  using Segment = std::array<ScreenPoint, 2>;
  switch (mode) {
    case SelectionMode::Add: return {Segment{{{x - r, y}, {x + r, y}}}, Segment{{{x, y - r}, {x, y + r}}}};
    case SelectionMode::Subtract: return {Segment{{{x - r, y}, {x + r, y}}}};
    case SelectionMode::Intersect: {
      // Applied to each axis: with r = 3.5 the ends lie 2.8 away in x and in y.
      const float d = 0.8f * r;
      return {Segment{{{x - d, y - d}, {x + d, y + d}}}, Segment{{{x - d, y + d}, {x + d, y - d}}}};
    }
  }
  return {};
}

void selection_mode_badge(OverlayShapes& out, float x, float y, SelectionMode mode, bool at_point) {
  if (!at_point) {
    x += 30;
    y += 11;
  }
  const auto segments = mode_badge_segments(mode, x, y, 3.5f);
  // All dark strokes go in before any white one, otherwise the second stroke's dark border would
  // cut through the first at the crossing.
  for (const auto& s : segments) out.push_back(overlay_line(s[0], s[1], Rgba8{0, 0, 0, 200}, 3));
  for (const auto& s : segments) out.push_back(overlay_line(s[0], s[1], Rgba8{255, 255, 255, 255}, 1.2f));
}

}  // namespace qv::ui
