// CLUT construction and interpolation. Evaluation allocates nothing: indices, fractions and strides live
// in fixed arrays of 15.
#include "cms/clut.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/fault.hpp"
#include "base/numeric.hpp"

namespace qv::cms {
namespace {

// Where an input falls in the grid: the sample offset of the lower corner node, and for each axis
// the fraction of the way to the next node. Axes past the table's input count keep zeros.
struct Cell {
  uint64_t base = 0;
  std::array<float, kMaxClutChannels> frac{};
  // Stride to the next node along each axis; 0 on an axis with one grid point, so a corner sum never
  // steps past the samples whatever the grid says.
  std::array<uint64_t, kMaxClutChannels> step{};
};

Cell locate(const ClutTable& t, std::span<const float> in) {
  QV_ASSERT(in.size() >= t.inputs, "CLUT input shorter than its input count");
  Cell cell;
  for (uint64_t k = 0; k < t.inputs; ++k) {
    // An axis with one node, or none, has nothing to interpolate: its fraction and step stay 0,
    // and g - 2 below would wrap around.
    const uint64_t g = t.grid_points[k];
    if (g <= 1) continue;
    float x = in[k];
    if (std::isnan(x)) x = 0.0f;
    x = std::clamp(x, 0.0f, 1.0f);
    const float u = x * float(g - 1);
    // The cap keeps the top of the range inside the last cell. With 17 grid points, x = 1 gives u
    // = 16, index 15 and fraction 1, so the last node is reached by weight and no corner lies past
    // it.
    const uint64_t index = std::min(uint64_t(u), g - 2);
    cell.frac[k] = u - float(index);
    cell.step[k] = t.strides[k];
    cell.base += index * t.strides[k];
  }
  return cell;
}

// The tetrahedral lookup over three axes (a0, a1, a2) of a located cell, at `base`.
void tetra(const ClutTable& t, const Cell& cell, uint64_t base, int a0, int a1, int a2, float* out) {
  const float f[3] = {cell.frac[a0], cell.frac[a1], cell.frac[a2]};
  const uint64_t s[3] = {cell.step[a0], cell.step[a1], cell.step[a2]};
  const auto [p, q, r] = tetrahedral_order(f[0], f[1], f[2]);
  // The walk goes from the lower corner to the opposite one, adding one axis at a time in order of
  // falling fraction. c3 has taken all three steps, so its offset does not depend on the order.
  const uint64_t c0 = base, c1 = c0 + s[p], c2 = c1 + s[q], c3 = base + s[0] + s[1] + s[2];
  const float* d = t.samples.data();
  for (uint64_t j = 0; j < t.outputs; ++j) {
    const float v0 = d[c0 + j], v1 = d[c1 + j], v2 = d[c2 + j], v3 = d[c3 + j];
    out[j] = v0 + (v1 - v0) * f[p] + (v2 - v1) * f[q] + (v3 - v2) * f[r];
  }
}

}  // namespace

std::array<int, 3> tetrahedral_order(float f0, float f1, float f2) {
  if (f0 >= f1) {
    if (f1 >= f2) return {0, 1, 2};
    return f0 >= f2 ? std::array{0, 2, 1} : std::array{2, 0, 1};
  }
  if (f0 >= f2) return {1, 0, 2};
  return f1 >= f2 ? std::array{1, 2, 0} : std::array{2, 1, 0};
}

ClutTable new_clut(std::vector<uint64_t> grid_points, uint64_t outputs, std::vector<float> samples) {
  QV_ASSERT(outputs >= 1 && outputs <= kMaxClutChannels && !grid_points.empty() &&
                grid_points.size() <= kMaxClutChannels,
            "bad CLUT dimensions");
  ClutTable t;
  t.inputs = grid_points.size();
  t.outputs = outputs;
  t.strides.assign(t.inputs, 0);
  uint64_t stride = outputs;
  // The last input varies fastest, so strides build up from the end. A 17 x 17 x 17 grid with 3
  // outputs gets strides 867, 51 and 3 and needs 14739 samples. A grid count of 0 is taken as 1,
  // in line with locate, which gives such an axis no step.
  for (size_t k = t.inputs; k-- > 0;) {
    t.strides[k] = stride;
    auto next = base::checked_mul(stride, std::max<uint64_t>(grid_points[k], 1));
    QV_ASSERT(next.has_value(), "CLUT data length");
    stride = *next;
  }
  QV_ASSERT(samples.size() == stride, "CLUT data length");
  t.grid_points = std::move(grid_points);
  t.samples = std::move(samples);
  return t;
}

void clut_lookup_1d(const ClutTable& t, std::span<const float> in, std::span<float> out) {
  const Cell cell = locate(t, in);
  const float* d = t.samples.data();
  for (uint64_t j = 0; j < t.outputs; ++j) {
    // With a single grid point the step is 0, so both reads hit the same node and the result is
    // that node's value.
    const float lo = d[cell.base + j], hi = d[cell.base + cell.step[0] + j];
    out[j] = lo + (hi - lo) * cell.frac[0];
  }
}

void clut_tetrahedral(const ClutTable& t, std::span<const float> in, std::span<float> out) {
  const Cell cell = locate(t, in);
  if (t.inputs == 3) {
    tetra(t, cell, cell.base, 0, 1, 2, out.data());
    return;
  }
  // Four inputs are handled as two tetrahedral lookups over axes 1 to 3, one at each neighbouring
  // node of axis 0, and a linear blend between them.
  QV_ASSERT(t.inputs == 4 && t.outputs <= kMaxClutChannels, "tetrahedral CLUT needs 3 or 4 inputs");
  std::array<float, kMaxClutChannels> t1{}, t2{};
  tetra(t, cell, cell.base, 1, 2, 3, t1.data());
  // Without weight on the upper node the blend would give t1 again, so the second lookup is
  // skipped.
  if (!(cell.frac[0] > 0) || cell.step[0] == 0) {
    std::copy_n(t1.begin(), t.outputs, out.begin());
    return;
  }
  tetra(t, cell, cell.base + cell.step[0], 1, 2, 3, t2.data());
  for (uint64_t j = 0; j < t.outputs; ++j) out[j] = t1[j] + (t2[j] - t1[j]) * cell.frac[0];
}

void clut_interpolate(const ClutTable& t, std::span<const float> in, std::span<float> out) {
  const Cell cell = locate(t, in);
  std::fill_n(out.begin(), t.outputs, 0.0f);
  const float* d = t.samples.data();
  // Each bit of m picks the upper or lower node on one axis, and the corner's weight is the
  // product of the matching fractions. The work doubles with each input: 15 inputs mean 32768
  // corners.
  const uint64_t corners = uint64_t{1} << t.inputs;
  for (uint64_t m = 0; m < corners; ++m) {
    float w = 1.0f;
    uint64_t off = cell.base;
    for (uint64_t k = 0; k < t.inputs; ++k) {
      if (m & (uint64_t{1} << k)) {
        w *= cell.frac[k];
        off += cell.step[k];
      } else {
        w *= 1.0f - cell.frac[k];
      }
    }
    // Skipping weightless corners saves the sample reads, and drops the upper half of the corners
    // on an axis that has a single grid point.
    if (w == 0.0f) continue;
    for (uint64_t j = 0; j < t.outputs; ++j) out[j] += w * d[off + j];
  }
}

void clut_eval(const ClutTable& t, std::span<const float> in, std::span<float> out) {
  // The interpolators write t.outputs values without checking the room; the input length is
  // checked in locate.
  QV_ASSERT(out.size() >= t.outputs, "CLUT output shorter than its output count");
  switch (t.inputs) {
    case 1:
      clut_lookup_1d(t, in, out);
      break;
    case 3:
    case 4:
      clut_tetrahedral(t, in, out);
      break;
    default:
      clut_interpolate(t, in, out);
      break;
  }
}

}  // namespace qv::cms
