// Glyph outlines as path elements, and their assembly into subpaths.
#include "text/text_path.hpp"

#include <cmath>

#include "text/outline.hpp"
#include "text/render.hpp"
#include "text/shaping_font.hpp"

namespace qv::text {

namespace {

// Records what it is given, each point through the glyph matrix, the warp and the output transform.
struct PathPen {
  std::vector<PathElement> elements;
  geom::Affine glyph;
  geom::Affine output;
  // Held by reference, so the pen must not outlive the optional it was built from.
  const std::optional<geom::WarpParams>& warp;

  // The warp runs before the output transform because text_to_path derives its parameters from the
  // bounds of the layout, not of the document. Control points are moved like ordinary points, so a
  // warped curve keeps its kind and number of elements and follows the warp approximately.
  geom::Point map(float x, float y) const {
    geom::Point p = glyph.apply({x, y});
    if (warp) p = geom::warp_style_point(*warp, p.x, p.y);
    return output.apply(p);
  }
  void move_to(float x, float y) { elements.push_back({PathElement::Kind::Move, {map(x, y)}}); }
  void line_to(float x, float y) { elements.push_back({PathElement::Kind::Line, {map(x, y)}}); }
  void quad_to(float cx, float cy, float x, float y) {
    elements.push_back({PathElement::Kind::Quadratic, {map(cx, cy), map(x, y)}});
  }
  void cubic_to(float ax, float ay, float bx, float by, float x, float y) {
    elements.push_back({PathElement::Kind::Cubic, {map(ax, ay), map(bx, by), map(x, y)}});
  }
  void close() { elements.push_back({PathElement::Kind::Close, {}}); }
};

// Both handles sit on the anchor, which makes the segments on either side straight until a curve
// element moves a handle.
vector::Knot knot_at(geom::Point p) { return {p, p, p, false}; }

// Shoelace sum over the anchors, with handles ignored; the sign tells the winding. The square
// (0,0), (2,0), (2,2), (0,2) sums to 8 and gives 4, and the same square walked backwards gives -4.
double signed_area(const vector::Subpath& s) {
  double a = 0;
  const size_t n = s.knots.size();
  for (size_t i = 0; i < n; ++i) {
    const geom::Point p = s.knots[i].anchor, q = s.knots[(i + 1) % n].anchor;
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

}  // namespace

std::vector<std::vector<PathElement>> collect_glyph_outlines(const TextLayout& layout, const geom::Affine& transform,
                                                             const std::optional<geom::WarpParams>& warp) {
  std::vector<std::vector<PathElement>> out;
  std::vector<std::shared_ptr<ShapingFont>> fonts;
  // One entry per layout run, null when the font could not be opened, so that g.run indexes this
  // list directly.
  for (const LayoutRun& run : layout.runs) fonts.push_back(open_shaping_font(run.font, run.face_index, run.coords));
  for (const LayoutGlyph& g : layout.glyphs) {
    const std::shared_ptr<ShapingFont>& f = fonts[g.run];
    if (!f) continue;
    PathPen pen{{}, glyph_matrix(layout, g, f->upem, {0, 0}), transform, warp};
    draw_glyph_outline(f->font, g.glyph, pen);
    if (!pen.elements.empty()) out.push_back(std::move(pen.elements));
  }
  return out;
}

std::vector<vector::Subpath> glyph_subpaths(const std::vector<PathElement>& outline) {
  std::vector<vector::Subpath> subpaths;
  std::vector<vector::Knot> knots;
  // Ends the contour being gathered. Outlines often return to their starting point, so a last
  // anchor equal to the first is folded into it and hands over its incoming handle; without that
  // the closed subpath would have a zero-length segment and lose the curve into its start. A
  // contour left with fewer than two knots is dropped.
  const auto finish = [&] {
    if (knots.size() >= 2) {
      const geom::Point a = knots.front().anchor, b = knots.back().anchor;
      if (std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9) {
        knots.front().in_ctrl = knots.back().in_ctrl;
        knots.pop_back();
      }
      if (knots.size() >= 2) subpaths.push_back({true, std::move(knots), vector::SubpathOp::Combine});
    }
    // The vector may have been moved from, so it is cleared before the next contour uses it.
    knots.clear();
  };
  for (const PathElement& e : outline) {
    switch (e.kind) {
      case PathElement::Kind::Move:
        finish();
        knots.push_back(knot_at(e.points[0]));
        break;
      case PathElement::Kind::Line: knots.push_back(knot_at(e.points[0])); break;
      case PathElement::Kind::Quadratic: {
        // A curve needs a knot to leave from; one that follows a Close without a Move is skipped.
        if (knots.empty()) break;
        const geom::Point c = e.points[0], p = e.points[1], a = knots.back().anchor;
        // Raises the quadratic to a cubic of the same shape: each handle lies two thirds of the
        // way from its anchor to the control point. From (0,0) through (3,3) to (6,0) the handles
        // become (2,2) and (4,2).
        knots.back().out_ctrl = {a.x + 2.0 / 3.0 * (c.x - a.x), a.y + 2.0 / 3.0 * (c.y - a.y)};
        knots.push_back({p, {p.x + 2.0 / 3.0 * (c.x - p.x), p.y + 2.0 / 3.0 * (c.y - p.y)}, p, false});
        break;
      }
      case PathElement::Kind::Cubic:
        if (knots.empty()) break;
        knots.back().out_ctrl = e.points[0];
        knots.push_back({e.points[2], e.points[1], e.points[2], false});
        break;
      case PathElement::Kind::Close: finish(); break;
    }
  }
  // The last contour may lack a Close element.
  finish();

  // The largest contour sets the winding of the outer ones.
  size_t reference = 0;
  // Starts below zero so that a contour of zero area can still become the reference; on a tie the
  // later contour wins.
  double largest = -1;
  std::vector<double> areas;
  for (size_t i = 0; i < subpaths.size(); ++i) {
    areas.push_back(signed_area(subpaths[i]));
    if (std::abs(areas[i]) >= largest) {
      largest = std::abs(areas[i]);
      reference = i;
    }
  }
  std::vector<vector::Subpath> combine, subtract;
  for (size_t i = 0; i < subpaths.size(); ++i) {
    // Compared with the largest contour rather than with a fixed sign, because a mirroring
    // transform flips the winding of all contours alike.
    const bool same = std::signbit(areas[i]) == std::signbit(areas[reference]);
    subpaths[i].op = same ? vector::SubpathOp::Combine : vector::SubpathOp::Subtract;
    (same ? combine : subtract).push_back(std::move(subpaths[i]));
  }
  combine.insert(combine.end(), std::make_move_iterator(subtract.begin()), std::make_move_iterator(subtract.end()));
  return combine;
}

vector::Path text_to_path(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                          float resolution) {
  const TextLayout layout = layout_text(context, fonts, content, resolution);
  std::optional<geom::WarpParams> warp;
  // The warp is fitted to the untransformed layout; a layout without bounds is drawn unwarped.
  if (content.warp)
    if (const auto b = text_warp_bounds(layout)) warp = text_warp_params(*content.warp, *b);
  vector::Path path;
  for (const auto& outline : collect_glyph_outlines(layout, content.transform, warp))
    for (vector::Subpath& s : glyph_subpaths(outline)) path.subpaths.push_back(std::move(s));
  return path;
}

}  // namespace qv::text
