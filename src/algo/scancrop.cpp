/*
 * Finds the separate photos on a scan and returns a rotated rectangle for each, in pixels. The
 * scan is averaged into a coarse grid of cells, and cells whose colour is far enough from the
 * median of the grid's border form a mask. Morphology closes gaps in the mask and drops specks, a
 * flood fill splits it into regions, and each large enough region gets the smallest rectangle
 * around its convex hull. With two or more photos, the result is sorted into rows from the top,
 * each from left to right.
 */
#include "algo/scancrop.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <compare>
#include <cmath>
#include <limits>
#include <utility>

namespace qv::algo {

namespace {

struct Point {
  double x, y;
};

// IEEE total order, so NaNs sort in a fixed place and the sorts below are strict weak orders.
bool total_less(double a, double b) {
  return std::strong_order(a, b) < 0;
}
bool total_less_f(float a, float b) {
  return std::strong_order(a, b) < 0;
}

// Twice the signed area of the triangle a, b, p: positive for a turn in the direction from the x
// axis to the y axis, 0 when the points are collinear.
double cross(const Point& a, const Point& b, const Point& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Monotone chain: one pass forward and one backward, each dropping points that do not turn
// strictly the same way. The points must be sorted by x, then y, without duplicates, as
// fit_photo_rect prepares them.
std::vector<Point> convex_hull(std::vector<Point> pts) {
  if (pts.size() <= 2) return pts;
  std::vector<Point> lower, upper;
  for (const Point& p : pts) {
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), p) <= 0) lower.pop_back();
    lower.push_back(p);
  }
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
    upper.push_back(*it);
  }
  // Each chain ends where the other begins, so both last points go. For a unit square the chains
  // (0,0) (1,0) (1,1) and (1,1) (0,1) (0,0) join into four corners.
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

// Corners of the region's boundary cells, in pixels.
std::vector<Point> boundary_cell_corners(const std::vector<uint32_t>& cells, std::span<const uint8_t> mask, uint32_t gw,
                                         uint32_t gh, double c) {
  std::vector<Point> pts;
  for (uint32_t i : cells) {
    const uint32_t col = i % gw, row = i / gw;
    // The edge tests come first, so the neighbour indices cannot leave the grid. Reading the mask
    // without labels is enough, because set neighbours belong to the same region.
    const bool interior = row > 0 && row + 1 < gh && col > 0 && col + 1 < gw && mask[i - 1] && mask[i + 1] &&
                          mask[i - gw] && mask[i + gw];
    if (interior) continue;
    for (auto [dx, dy] : {std::pair{0u, 0u}, std::pair{1u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u}})
      pts.push_back({(col + dx) * c, (row + dy) * c});
  }
  return pts;
}

// A smallest enclosing rectangle has a side along one of the hull's edges, so only those
// directions are tried. Here c is the cell size in pixels and n the number of cells in the grid.
ScannedPhoto fit_photo_rect(const std::vector<uint32_t>& cells, std::span<const uint8_t> mask, uint32_t gw, uint32_t gh,
                            double c, double n) {
  std::vector<Point> pts = boundary_cell_corners(cells, mask, gw, gh, c);
  // Neighbouring cells share corners. Sorting puts equal points side by side, where the loop below
  // removes them, and gives the order convex_hull needs.
  std::stable_sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) {
    if (const auto o = std::strong_order(a.x, b.x); o != 0) return o < 0;
    return total_less(a.y, b.y);
  });
  std::vector<Point> unique;
  for (const Point& p : pts)
    if (unique.empty() || unique.back().x != p.x || unique.back().y != p.y) unique.push_back(p);
  const std::vector<Point> hull = convex_hull(std::move(unique));

  double best = std::numeric_limits<double>::max();
  ScannedPhoto photo;
  double eu = 1, ev = 1, angle = 0;
  for (size_t k = 0; k < hull.size(); ++k) {
    const Point& a = hull[k];
    const Point& b = hull[(k + 1) % hull.size()];
    const double theta = std::atan2(b.y - a.y, b.x - a.x);
    const double cs = std::cos(theta), sn = std::sin(theta);
    double umin = std::numeric_limits<double>::infinity(), umax = -umin, vmin = umin, vmax = -umin;
    // u runs along the edge and v across it, so their ranges are the sides of the rectangle in
    // this direction.
    for (const Point& p : hull) {
      const double u = p.x * cs + p.y * sn, v = -p.x * sn + p.y * cs;
      umin = std::min(umin, u);
      umax = std::max(umax, u);
      vmin = std::min(vmin, v);
      vmax = std::max(vmax, v);
    }
    const double area = (umax - umin) * (vmax - vmin);
    // The strict comparison keeps the first of several equal areas and skips a NaN area.
    if (!(area < best)) continue;
    best = area;
    const double uc = (umin + umax) / 2, vc = (vmin + vmax) / 2;
    // Turns the centre back from the edge's axes to the scan's.
    photo.cx = uc * cs - vc * sn;
    photo.cy = uc * sn + vc * cs;
    eu = umax - umin;
    ev = vmax - vmin;
    angle = theta * 57.29577951308232;
  }
  // Brings the angle into -45..45. Each quarter turn exchanges the sides: 135 becomes 45 with one
  // swap, 180 becomes 0 with two.
  while (angle > 45) {
    angle -= 90;
    std::swap(eu, ev);
  }
  while (angle < -45) {
    angle += 90;
    std::swap(eu, ev);
  }
  photo.angle = angle;
  // A cell is set as a whole even if the photo covers only part of it, so one cell is taken off at
  // each end: with c = 4 an extent of 408 gives 400. The result is never below 1.
  photo.width = std::max(eu - 2 * c, 1.0);
  photo.height = std::max(ev - 2 * c, 1.0);
  photo.coverage = static_cast<double>(cells.size()) / n;
  return photo;
}

}  // namespace

std::vector<uint8_t> morphology_pass(std::span<const uint8_t> mask, uint32_t width, uint32_t height, int32_t radius,
                                     bool dilate, bool horizontal) {
  const size_t n = static_cast<size_t>(width) * height;
  // A negative radius means an empty window, in which dilation finds no set cell and erosion no
  // unset one.
  std::vector<uint8_t> out(n, radius < 0 && !dilate ? 1 : 0);
  if (radius < 0) return out;
  const int64_t r = radius;
  // The base and step let one loop walk either rows or columns.
  const uint32_t lines = horizontal ? height : width, length = horizontal ? width : height;
  const size_t step = horizontal ? 1 : width;
  for (uint32_t line = 0; line < lines; ++line) {
    const size_t base = horizontal ? static_cast<size_t>(line) * width : line;
    // A running count of set cells over the window makes each pass linear whatever the radius.
    int64_t count = 0;
    auto at = [&](int64_t i) -> bool { return i >= 0 && i < length && mask[base + static_cast<size_t>(i) * step] != 0; };
    // Counts the window of cell 0 except its last cell, which the first turn of the loop adds.
    // After that each step adds one cell on the right and drops one on the left.
    for (int64_t i = -r; i <= r - 1; ++i) count += at(i);
    for (int64_t i = 0; i < length; ++i) {
      count += at(i + r);
      if (i - r - 1 >= -r) count -= at(i - r - 1);
      bool set;
      if (dilate) {
        set = count > 0;
      } else {
        // Cells outside the grid count as unset, so erosion also clears everything within r of an
        // edge: with r = 2 and length 10 only cells 2..7 can survive.
        set = i - r >= 0 && i + r < length && count == 2 * r + 1;
      }
      out[base + static_cast<size_t>(i) * step] = set ? 1 : 0;
    }
  }
  return out;
}

// A square window is a row window followed by a column window, so two linear passes replace a scan
// of (2r + 1) x (2r + 1) cells.
std::vector<uint8_t> morph_square(std::span<const uint8_t> mask, uint32_t width, uint32_t height, int32_t radius,
                                  bool dilate) {
  std::vector<uint8_t> rows = morphology_pass(mask, width, height, radius, dilate, true);
  return morphology_pass(rows, width, height, radius, dilate, false);
}

std::vector<ScannedPhoto> detect_scanned_photos(uint32_t width, uint32_t height, std::span<const float> rgba) {
  if (width < 8 || height < 8 || rgba.size() / 4 < static_cast<size_t>(width) * height) return {};
  // The smallest whole cell size that leaves at most 800 cells on the longer side: 800 pixels give
  // 1, 801 give 2 and 4000 give 5. The last row and column may hold narrower cells, hence the
  // counts.
  const uint32_t c = std::max<uint32_t>(1, (std::max(width, height) + 799) / 800);
  const uint32_t gw = (width + c - 1) / c, gh = (height + c - 1) / c;
  const size_t n = static_cast<size_t>(gw) * gh;

  std::vector<std::array<float, 3>> sums(n, {0, 0, 0});
  std::vector<uint32_t> counts(n, 0);
  // Each row of cells is summed by one task, its pixel rows in order and each row from the left, so
  // every cell adds its pixels in the same order as one pass over the scan would.
  tbb::parallel_for(uint32_t{0}, gh, [&](uint32_t j) {
    const size_t cell_row = static_cast<size_t>(j) * gw;
    for (uint32_t y = j * c; y < std::min(height, (j + 1) * c); ++y) {
      const float* row = rgba.data() + static_cast<size_t>(y) * width * 4;
      for (uint32_t x0 = 0, cell = 0; x0 < width; x0 += c, ++cell) {
        std::array<float, 3>& s = sums[cell_row + cell];
        const uint32_t x1 = std::min(width, x0 + c);
        for (uint32_t x = x0; x < x1; ++x) {
          s[0] += row[x * 4];
          s[1] += row[x * 4 + 1];
          s[2] += row[x * 4 + 2];
        }
        counts[cell_row + cell] += x1 - x0;
      }
    }
  });
  std::vector<std::array<float, 3>> means(n);
  for (size_t i = 0; i < n; ++i) {
    const float k = static_cast<float>(std::max<uint32_t>(counts[i], 1));
    means[i] = {sums[i][0] / k, sums[i][1] / k, sums[i][2] / k};
  }
  sums = {};

  // The border's median colour, per channel.
  std::array<float, 3> background{};
  // With a median, a photo that touches the edge does not move the background while it covers less
  // than half of the border cells.
  for (int ch = 0; ch < 3; ++ch) {
    std::vector<float> border;
    border.reserve(2 * (gw + gh));
    for (uint32_t i = 0; i < gw; ++i) {
      border.push_back(means[i][ch]);
      border.push_back(means[static_cast<size_t>(gh - 1) * gw + i][ch]);
    }
    for (uint32_t j = 0; j < gh; ++j) {
      border.push_back(means[static_cast<size_t>(j) * gw][ch]);
      border.push_back(means[static_cast<size_t>(j) * gw + gw - 1][ch]);
    }
    std::sort(border.begin(), border.end(), total_less_f);
    background[ch] = border[border.size() / 2];
  }

  std::vector<float> distance(n);
  std::array<double, 256> histogram{};
  constexpr float kSqrt3 = 1.7320508f;
  for (size_t i = 0; i < n; ++i) {
    const float dr = means[i][0] - background[0], dg = means[i][1] - background[1], db = means[i][2] - background[2];
    // Dividing by the root of 3 makes the distance from black to white 1. A NaN distance goes into
    // bin 0 and later fails the threshold test, so that cell counts as background.
    const float d = std::sqrt(dr * dr + dg * dg + db * db) / kSqrt3;
    distance[i] = d;
    const float clamped = std::isnan(d) ? 0.0f : std::clamp(d, 0.0f, 1.0f);
    histogram[static_cast<size_t>(clamped * 255.0f)] += 1;
  }

  // Otsu's threshold over the 256 bins.
  double total = 0, mass = 0;
  for (size_t i = 0; i < 256; ++i) {
    total += histogram[i];
    mass += static_cast<double>(i) * histogram[i];
  }
  double w0 = 0, s0 = 0, best = 0;
  uint32_t t = 0;
  // Tries each bin as the last one of the lower class and keeps the split with the largest
  // variance between the classes. Once the upper class is empty no further split exists; if all
  // cells share one bin, t stays 0.
  for (uint32_t i = 0; i < 256; ++i) {
    w0 += histogram[i];
    if (w0 == 0) continue;
    const double w1 = total - w0;
    if (w1 == 0) break;
    s0 += i * histogram[i];
    const double m0 = s0 / w0, m1 = (mass - s0) / w1;
    const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
    if (between > best) {
      best = between;
      t = i;
    }
  }
  // Cuts in the middle of bin t: t = 25 gives 25.5 / 255 = 0.1. The minimum of 0.04 keeps faint
  // variations on a nearly uniform scan from being taken for photos.
  const float threshold = std::max((static_cast<float>(t) + 0.5f) / 255.0f, 0.04f);
  std::vector<uint8_t> mask(n);
  for (size_t i = 0; i < n; ++i) mask[i] = distance[i] > threshold ? 1 : 0;
  distance = {};

  // Closing with r, 4 on an 800 cell grid, joins the parts of a photo; opening with 1 then removes
  // whatever is narrower than 3 cells. The other order could erase thin parts before they are
  // joined.
  const int32_t r = static_cast<int32_t>(std::max<uint32_t>(1, std::max(gw, gh) / 200));
  mask = morph_square(mask, gw, gh, r, true);
  mask = morph_square(mask, gw, gh, r, false);
  mask = morph_square(mask, gw, gh, 1, false);
  mask = morph_square(mask, gw, gh, 1, true);

  std::vector<int32_t> label(n, -1);
  std::vector<std::vector<uint32_t>> regions;
  std::vector<uint32_t> stack;
  // Cells that touch by a side or a corner form one region. A cell is labelled when it is pushed,
  // so it enters the stack only once.
  for (uint32_t start = 0; start < n; ++start) {
    if (!mask[start] || label[start] >= 0) continue;
    const int32_t id = static_cast<int32_t>(regions.size());
    regions.emplace_back();
    label[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const uint32_t i = stack.back();
      stack.pop_back();
      regions.back().push_back(i);
      const int64_t col = i % gw, row = i / gw;
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dx = -1; dx <= 1; ++dx) {
          const int64_t x = col + dx, y = row + dy;
          if (x < 0 || y < 0 || x >= gw || y >= gh) continue;
          const uint32_t j = static_cast<uint32_t>(y * gw + x);
          if (mask[j] && label[j] < 0) {
            label[j] = id;
            stack.push_back(j);
          }
        }
    }
  }

  std::vector<ScannedPhoto> photos;
  // A region must exceed one percent of the grid: more than 4800 cells on an 800 x 600 grid.
  for (const std::vector<uint32_t>& cells : regions)
    if (static_cast<double>(cells.size()) > 0.01 * static_cast<double>(n))
      photos.push_back(fit_photo_rect(cells, mask, gw, gh, c, static_cast<double>(n)));
  if (photos.size() >= 2) {
    double m = std::numeric_limits<double>::infinity();
    for (const ScannedPhoto& p : photos) m = std::min(m, std::min(p.width, p.height));
    // Centres are grouped into bands a third of the smallest side high: with a side of 300,
    // heights 210 and 290 share band 2 and are ordered by cx. Fixed bands keep the order
    // transitive, which comparing pairs within a tolerance would not.
    const double tolerance = std::max(m, 1.0) / 3;
    std::stable_sort(photos.begin(), photos.end(), [tolerance](const ScannedPhoto& a, const ScannedPhoto& b) {
      const double ba = std::floor(a.cy / tolerance), bb = std::floor(b.cy / tolerance);
      if (std::strong_order(ba, bb) != 0) return total_less(ba, bb);
      return total_less(a.cx, b.cx);
    });
  }
  return photos;
}

}  // namespace qv::algo
