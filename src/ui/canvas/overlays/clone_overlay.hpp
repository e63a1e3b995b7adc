// The clone source overlay of the Clone Stamp and the Healing Brush: the pixels of the active clone
// source drawn over the canvas where the next stroke (or the one under way) would put them, faded by
// the overlay's opacity, inverted when asked, within the brush's circle when clipped, and hidden while
// a stroke runs when it hides automatically. Its placement is the stroke's own map from destination
// pixels to source positions, so what the overlay shows under the brush is what the brush paints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui {

struct AppState;

// Where and how the overlay shows the source: destination point d shows the source position
// source + m (d − anchor) of layer `layer`.
struct CloneOverlayView {
  std::array<double, 4> m{1, 0, 0, 1};  // row by row
  std::array<double, 2> source{}, anchor{};
  uint64_t layer = 0;
  float opacity = 1;  // 0..1
  bool invert = false;
  // The overlay's blend: normal draws over the canvas, darken and lighten keep the darker or lighter
  // of each channel, difference shows as the exclusion (the same where either side is black or white).
  OverlayShape::Blend blend = OverlayShape::Blend::Over;
  std::optional<std::array<double, 3>> clip;  // the brush's circle: centre x, y and radius (document pixels)

  std::array<double, 2> source_of(std::array<double, 2> destination) const;
  // The destination that shows `position` of the source; the anchor itself for a map that has no
  // inverse.
  std::array<double, 2> destination_of(std::array<double, 2> position) const;
};

// The overlay for the current frame, or none: the active tool must be the Clone Stamp or the Healing
// Brush, the overlay shown, the active clone source set and the active document hold its layer (the
// layer the source was set on, else the active one). The anchor is the source's own in aligned mode
// once a stroke paired it, else the first point of the stroke under way, else the pointer (where the
// next stroke starts); the clip circle is the brush's round the pointer (the stroke's last point
// while one runs). None while a stroke runs and the overlay hides automatically, and none without
// the pointer where the anchor or the clip needs it.
std::optional<CloneOverlayView> clone_overlay_view(const AppState& state);

// The overlay's shapes into `out` (cleared first): one textured mesh of the source layer's picture
// placed by the view through the canvas mapping, tinted by the opacity. The picture (the document's
// canvas with a transparent margin, the layer alone at full strength, reduced to fit the store's
// textures and at most 2048 pixels a side) is kept in the canvas state and made again only when the
// document, the layer or the inversion changes, or for darken the opacity: a minimum cannot be faded
// by a tint, so that picture lies over white, faded toward it, and draws untinted. What was drawn is
// kept in the canvas state's `clone_overlay_drawn`.
void clone_source_overlay(AppState& state, CanvasTextureStore& store, const CanvasMapping& map,
                          OverlayShapes& out);

}  // namespace qv::ui
