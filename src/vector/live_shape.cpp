// Live-shape outlines.
#include "vector/live_shape.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::vector {

namespace {

// Short local name for the handle fraction, so that the corner and ellipse formulas below stay
// readable.
constexpr double kK = kQuarterCircleHandle;

// Both handles lie on the anchor, so a segment between two such knots is a straight line.
Knot sharp(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

// The outlines in this file all leave through here, directly or by way of rect_path, which is what
// keeps the promise of one closed Combine subpath.
Path one_closed(std::vector<Knot> knots) {
  Path p;
  p.subpaths.push_back(Subpath{true, std::move(knots), SubpathOp::Combine});
  return p;
}

// The tolerance absorbs rounding: after radii are scaled to fit, `y + tr` and `y1 - br` can differ
// in their last bits although they mean the same spot.
bool same_point(Point a, Point b) { return std::abs(a.x - b.x) <= 1e-12 && std::abs(a.y - b.y) <= 1e-12; }

}  // namespace

Path rect_path(double x, double y, double width, double height) {
  return one_closed({sharp(x, y), sharp(x + width, y), sharp(x + width, y + height), sharp(x, y + height)});
}

Path rounded_rect_path(double x, double y, double width, double height, double r_tl, double r_tr,
                       double r_br, double r_bl) {
  // The box always extends right and down from (x, y): a width of -10 at x = 0 covers 0 to 10,
  // where rect_path would cover -10 to 0.
  const double w = std::abs(width), h = std::abs(height);
  // Negative (and NaN) radii count as 0.
  auto radius = [](double r) { return r > 0 ? r : 0.0; };
  double tl = radius(r_tl), tr = radius(r_tr), br = radius(r_br), bl = radius(r_bl);
  // One common factor for all four corners, the smallest that any side asks for, so the radii keep
  // their proportions. A 100 x 40 box with radii of 30 has 60 against a height of 40, so f = 2/3
  // and each radius becomes 20.
  double f = 1;
  auto fit = [&](double side, double a, double b) {
    const double sum = a + b;
    if (sum > 0 && side < sum) f = std::min(f, side / sum);
  };
  fit(w, tl, tr);
  fit(h, tr, br);
  fit(w, br, bl);
  fit(h, bl, tl);
  tl *= f, tr *= f, br *= f, bl *= f;
  // Also reached when a side of length 0 has forced f, and with it every radius, to 0.
  if (!(tl > 0 || tr > 0 || br > 0 || bl > 0)) return rect_path(x, y, w, h);

  const double x1 = x + w, y1 = y + h;
  std::vector<Knot> k;
  k.reserve(8);
  auto knot = [](Point a, Point in, Point out) { return Knot{a, in, out, false}; };
  // A rounded corner takes two knots, where its arc starts and ends; the handles facing the
  // straight sides stay on their anchors. With x1 = 100, y = 0 and tr = 10 the arc leaves (90, 0)
  // towards (95.52, 0) and reaches (100, 10) from (100, 4.48).
  if (tr > 0) {
    k.push_back(knot({x1 - tr, y}, {x1 - tr, y}, {x1 - tr + kK * tr, y}));
    k.push_back(knot({x1, y + tr}, {x1, y + tr - kK * tr}, {x1, y + tr}));
  } else {
    k.push_back(sharp(x1, y));
  }
  if (br > 0) {
    k.push_back(knot({x1, y1 - br}, {x1, y1 - br}, {x1, y1 - br + kK * br}));
    k.push_back(knot({x1 - br, y1}, {x1 - br + kK * br, y1}, {x1 - br, y1}));
  } else {
    k.push_back(sharp(x1, y1));
  }
  if (bl > 0) {
    k.push_back(knot({x + bl, y1}, {x + bl, y1}, {x + bl - kK * bl, y1}));
    k.push_back(knot({x, y1 - bl}, {x, y1 - bl + kK * bl}, {x, y1 - bl}));
  } else {
    k.push_back(sharp(x, y1));
  }
  if (tl > 0) {
    k.push_back(knot({x, y + tl}, {x, y + tl}, {x, y + tl - kK * tl}));
    k.push_back(knot({x + tl, y}, {x + tl - kK * tl, y}, {x + tl, y}));
  } else {
    k.push_back(sharp(x, y));
  }
  // Start where the top-left corner ends, so the outline runs along the top edge first.
  std::rotate(k.rbegin(), k.rbegin() + 1, k.rend());

  // Radii that fill a whole side leave two knots on one spot: merge them into one that keeps the
  // incoming handle of the first and the outgoing handle of the second.
  std::vector<Knot> merged;
  merged.reserve(k.size());
  for (const Knot& kn : k) {
    // In the 100 x 40 example with radii of 20, the top-right arc ends and the bottom-right arc
    // starts at (100, 20). Merging there and at (0, 20) turns eight knots into six.
    if (!merged.empty() && same_point(merged.back().anchor, kn.anchor))
      merged.back().out_ctrl = kn.out_ctrl;
    else
      merged.push_back(kn);
  }
  // The closing pair is not compared in the loop. It meets when the top-left corner is sharp and
  // the bottom-left radius takes the whole left side.
  if (merged.size() >= 2 && same_point(merged.back().anchor, merged.front().anchor)) {
    merged.front().in_ctrl = merged.back().in_ctrl;
    merged.pop_back();
  }
  return one_closed(std::move(merged));
}

Path ellipse_path(double x, double y, double width, double height) {
  // Half sizes keep their sign: the centre is still the middle of the box, but a negative width
  // alone reverses the direction of travel.
  const double rx = width / 2, ry = height / 2, cx = x + rx, cy = y + ry;
  return one_closed({
      Knot{{cx, cy - ry}, {cx - kK * rx, cy - ry}, {cx + kK * rx, cy - ry}, true},
      Knot{{cx + rx, cy}, {cx + rx, cy - kK * ry}, {cx + rx, cy + kK * ry}, true},
      Knot{{cx, cy + ry}, {cx + kK * rx, cy + ry}, {cx - kK * rx, cy + ry}, true},
      Knot{{cx - rx, cy}, {cx - rx, cy + kK * ry}, {cx - rx, cy - kK * ry}, true},
  });
}

Path polygon_path(double x, double y, double width, double height, uint32_t sides, double star_ratio) {
  // The clamp also bounds the knot count, at 200 for a star.
  const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(sides, 3), 100);
  const bool star = star_ratio > 0 && star_ratio < 1;
  const uint32_t m = star ? 2 * n : n;
  const double rx = width / 2, ry = height / 2, cx = x + rx, cy = y + ry;
  std::vector<Knot> k;
  k.reserve(m);
  for (uint32_t i = 0; i < m; ++i) {
    // Starts at -90 degrees, which is the top because y grows downwards. A five-pointed star has m
    // = 10, so knots are 36 degrees apart and the odd ones are the inner points.
    const double theta = i * 2 * std::numbers::pi / m - std::numbers::pi / 2;
    const double g = star && (i % 2 == 1) ? star_ratio : 1.0;
    // Points lie on the ellipse inside the box, so the shape need not touch every edge: a triangle
    // in a 100 x 100 box at the origin has its lower points at y = 75.
    k.push_back(sharp(cx + g * rx * std::cos(theta), cy + g * ry * std::sin(theta)));
  }
  return one_closed(std::move(k));
}

Path line_path(Point from, Point to, double weight) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double half = (weight > 0 ? weight : 0.0) / 2;
  // Offset of half the thickness, perpendicular to the segment. From (0, 0) to (10, 0) with weight
  // 4 it is (0, 2), giving corners at y = 2 and y = -2. A segment of length 0 has no direction, so
  // a fixed vertical offset avoids dividing by 0.
  const Point m = len == 0 ? Point{0, half} : Point{half * -dy / len, half * dx / len};
  return one_closed({sharp(from.x + m.x, from.y + m.y), sharp(to.x + m.x, to.y + m.y),
                     sharp(to.x - m.x, to.y - m.y), sharp(from.x - m.x, from.y - m.y)});
}

Path live_shape_path(const LiveShape& shape) {
  struct Visit {
    Path operator()(const LiveShape::Rect& r) const {
      const auto& [x, y, w, h] = r.rect;
      // The radii array has to be in the order top-left, top-right, bottom-right, bottom-left.
      return rounded_rect_path(x, y, w, h, r.radii[0], r.radii[1], r.radii[2], r.radii[3]);
    }
    Path operator()(const LiveShape::Ellipse& e) const {
      return ellipse_path(e.rect[0], e.rect[1], e.rect[2], e.rect[3]);
    }
    Path operator()(const LiveShape::Polygon& p) const {
      return polygon_path(p.rect[0], p.rect[1], p.rect[2], p.rect[3], p.sides, p.star_ratio);
    }
    Path operator()(const LiveShape::Line& l) const { return line_path(l.from, l.to, l.weight); }
  };
  // std::visit needs an overload for each alternative, so a new kind of shape does not compile
  // until Visit handles it.
  return std::visit(Visit{}, shape.value);
}

}  // namespace qv::vector
