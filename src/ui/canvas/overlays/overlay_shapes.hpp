// What the canvas's gesture overlays (the brush resize disc, the gradient handles, the clone source
// crosshair) ask the window to paint, as plain shapes in screen points: the overlays stay testable
// without a painter, and one small painter in the shell draws them all.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/state/canvas_textures.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using ScreenPoint = std::array<float, 2>;

struct OverlayShape {
  enum class Kind : uint8_t {
    Line,          // points[0] to points[1]
    Polyline,      // the points in order, closed back to the first with `closed`
    Circle,        // an outline round points[0]
    Disc,          // filled round points[0]
    Polygon,       // filled convex polygon
    Mesh,          // triangles: `indices` into `points`, each point with its own colour in `colours`
    TexturedMesh,  // as Mesh, sampling `texture` at each point's `uvs` entry, tinted by its colour
  } kind = Kind::Line;
  std::vector<ScreenPoint> points;
  Rgba8 colour;  // premultiplied
  float width = 1;
  float radius = 0;
  bool closed = false;
  std::vector<Rgba8> colours;
  std::vector<uint32_t> indices;
  std::vector<std::array<float, 2>> uvs;
  CanvasTextureRef texture;
  // How a textured mesh meets what is under it (d) with its tinted texel (s, premultiplied): drawn over
  // it; the smaller or the larger of the two, channel by channel; or s + d − 2sd (the exclusion, which
  // fades exactly with a tint).
  enum class Blend : uint8_t { Over, Darker, Lighter, Exclusion } blend = Blend::Over;
};
using OverlayShapes = std::vector<OverlayShape>;

// The next shape of a list rebuilt every frame, reset but keeping the storage the element had the
// frame before, so a steady overlay allocates nothing; `used` counts the shapes written so far.
inline OverlayShape& reused_shape(OverlayShapes& out, size_t& used) {
  if (used == out.size()) out.emplace_back();
  OverlayShape& s = out[used++];
  s.kind = OverlayShape::Kind::Line;
  s.points.clear();
  s.colours.clear();
  s.indices.clear();
  s.uvs.clear();
  s.texture.reset();
  s.colour = {};
  s.width = 1;
  s.radius = 0;
  s.closed = false;
  return s;
}
inline void set_overlay_line(OverlayShape& s, ScreenPoint a, ScreenPoint b, Rgba8 colour, float width) {
  s.kind = OverlayShape::Kind::Line;
  s.points.assign({a, b});
  s.colour = colour;
  s.width = width;
}
inline void set_overlay_circle(OverlayShape& s, ScreenPoint c, float radius, Rgba8 colour, float width) {
  s.kind = OverlayShape::Kind::Circle;
  s.points.assign({c});
  s.radius = radius;
  s.colour = colour;
  s.width = width;
}
inline void set_overlay_disc(OverlayShape& s, ScreenPoint c, float radius, Rgba8 colour) {
  s.kind = OverlayShape::Kind::Disc;
  s.points.assign({c});
  s.radius = radius;
  s.colour = colour;
}

inline OverlayShape overlay_line(ScreenPoint a, ScreenPoint b, Rgba8 colour, float width) {
  OverlayShape s;
  s.kind = OverlayShape::Kind::Line;
  s.points = {a, b};
  s.colour = colour;
  s.width = width;
  return s;
}
inline OverlayShape overlay_circle(ScreenPoint c, float radius, Rgba8 colour, float width) {
  OverlayShape s;
  s.kind = OverlayShape::Kind::Circle;
  s.points = {c};
  s.radius = radius;
  s.colour = colour;
  s.width = width;
  return s;
}
inline OverlayShape overlay_disc(ScreenPoint c, float radius, Rgba8 colour) {
  OverlayShape s;
  s.kind = OverlayShape::Kind::Disc;
  s.points = {c};
  s.radius = radius;
  s.colour = colour;
  return s;
}
// A square handle of 7 points centred on `c`: filled white, outlined in `edge`.
inline void overlay_square_handle(OverlayShapes& out, ScreenPoint c, Rgba8 edge) {
  const float h = 3.5f;
  OverlayShape fill;
  fill.kind = OverlayShape::Kind::Polygon;
  fill.points = {{c[0] - h, c[1] - h}, {c[0] + h, c[1] - h}, {c[0] + h, c[1] + h}, {c[0] - h, c[1] + h}};
  fill.colour = {255, 255, 255, 255};
  OverlayShape stroke = fill;
  stroke.kind = OverlayShape::Kind::Polyline;
  stroke.closed = true;
  stroke.colour = edge;
  out.push_back(std::move(fill));
  out.push_back(std::move(stroke));
}
// A quadrilateral's outline in `accent` and its eight handles: the corners in order, then the middle
// of each edge from a corner to the next.
inline void overlay_box_with_handles(OverlayShapes& out, const std::array<ScreenPoint, 4>& c, Rgba8 accent) {
  OverlayShape outline;
  outline.kind = OverlayShape::Kind::Polyline;
  outline.points.assign(c.begin(), c.end());
  outline.closed = true;
  outline.colour = accent;
  out.push_back(std::move(outline));
  for (size_t i = 0; i < 4; ++i) overlay_square_handle(out, c[i], accent);
  for (size_t i = 0; i < 4; ++i)
    overlay_square_handle(out, {(c[i][0] + c[(i + 1) % 4][0]) / 2, (c[i][1] + c[(i + 1) % 4][1]) / 2},
                          accent);
}

}  // namespace qv::ui
