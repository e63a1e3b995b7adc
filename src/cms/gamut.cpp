// Gamut check tables and display lookup tables.
#include "cms/gamut.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "cms/builtin.hpp"
#include "cms/pipeline_build.hpp"

namespace qv::cms {
namespace {

// Nodes per axis of the ΔE table for a source space: 17^4 = 83521 nodes for four channels, 33^3 =
// 35937 for three. An empty grid means no table is built, and gamut_delta_e then evaluates both
// pipelines for each colour.
std::vector<uint64_t> delta_e_grid(IccColorSpace space) {
  using S = IccColorSpace::Kind;
  const bool color = space.kind == S::Color;
  if (space.kind == S::Cmyk || (color && space.colors == 4)) return {17, 17, 17, 17};
  if (space.kind == S::Gray || (color && space.colors == 1)) return {256};
  // Generic colour spaces with a channel count other than 1, 3 or 4 get no table. Every kind not
  // singled out here or above falls through to the 33-point cube.
  if (space.kind == S::Unknown || (color && space.colors != 3)) return {};
  return {33, 33, 33};
}

// Derives the channel counts from the source's colour space and the stage list. The outputs have
// to be counted before the return statement moves the stages away.
Pipeline wrap(std::vector<Stage> stages, const Profile& source) {
  const uint64_t inputs = channel_count(source.color_space);
  const uint64_t outputs = stage_list_outputs(stages, inputs);
  return {std::move(stages), inputs, outputs};
}

}  // namespace

// Both pipelines start from the same source device values, one going straight to Lab and one by
// way of the proof, so the distance between their results is what the proof loses.
base::expected<GamutCheck, IccError> build_gamut_check(const Profile& source, const Profile& proof,
                                                       double threshold) {
  const SharedProfile lab = build_builtin_profile(BuiltinProfile::LabD50);
  const auto rc = RenderingIntent::RelativeColorimetric;
  auto to_lab = build_transform_pipeline(source, *lab, rc, false);
  if (!to_lab) return base::unexpected(to_lab.error());
  auto there = build_transform_pipeline(source, proof, rc, false);
  if (!there) return base::unexpected(there.error());
  auto back = build_transform_pipeline(proof, *lab, rc, false);
  if (!back) return base::unexpected(back.error());
  std::vector<Stage> trip = std::move(*there);
  // The clamp stands for the limits of the proof device. Without it, proof values outside 0..1
  // could travel back through the float stages almost unchanged, and an unprintable colour would
  // show little or no difference.
  trip.push_back(Stage::make(Stage::Kind::Clamp));
  for (auto& s : *back) trip.push_back(std::move(s));

  GamutCheck check;
  check.to_lab = wrap(std::move(*to_lab), source);
  check.round_trip = wrap(std::move(trip), source);
  check.threshold = threshold;
  const auto grid = delta_e_grid(source.color_space);
  // The table needs three Lab outputs on both sides and one grid axis per source channel. If this
  // fails, delta_e_table stays empty and table_inputs stays 0, which is a valid check that takes
  // the slower path.
  if (!grid.empty() && check.to_lab.outputs >= 3 && check.round_trip.outputs >= 3 &&
      check.to_lab.inputs == grid.size()) {
    check.delta_e_table = build_delta_e_clut(grid, check.to_lab, check.round_trip);
    check.table_inputs = grid.size();
  }
  return check;
}

// Evaluates both pipelines at every grid node and stores their distance. Each node writes just its
// own slot of a vector sized beforehand, so the tasks need no lock.
ClutTable build_delta_e_clut(std::span<const uint64_t> grid, const Pipeline& to_lab,
                             const Pipeline& round_trip) {
  uint64_t nodes = 1;
  for (uint64_t g : grid) nodes *= std::max<uint64_t>(g, 1);
  std::vector<float> values(nodes);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, nodes, 1024), [&](const tbb::blocked_range<uint64_t>& r) {
    float in[kMaxPipelineChannels] = {}, a[kMaxPipelineChannels], b[kMaxPipelineChannels];
    for (uint64_t node = r.begin(); node < r.end(); ++node) {
      // Splits the node number into grid coordinates with the last axis fastest, the order in
      // which the samples are stored. On a 33-point cube node 1123 = 1*33*33 + 1*33 + 1 gives 1/32
      // on each axis.
      uint64_t rest = node;
      for (size_t k = grid.size(); k-- > 0;) {
        const uint64_t n = std::max<uint64_t>(grid[k], 1);
        // An axis with a single node sits at 0, which avoids dividing by n - 1 = 0.
        in[k] = n < 2 ? 0.0f : float(rest % n) / float(n - 1);
        rest /= n;
      }
      eval_pipeline(to_lab, in, a);
      eval_pipeline(round_trip, in, b);
      // Scales the encoded differences back to Lab units; a constant offset in the a* and b*
      // encoding cancels in the subtraction. An L difference of 0.03 and an a difference of 4/255
      // become 3 and 4, so ΔE is 5.
      const float dl = (a[0] - b[0]) * 100.0f, da = (a[1] - b[1]) * 255.0f, db = (a[2] - b[2]) * 255.0f;
      values[node] = std::sqrt(dl * dl + da * da + db * db);
    }
  });
  return new_clut({grid.begin(), grid.end()}, 1, std::move(values));
}

// Interpolates the table when there is one, otherwise runs both pipelines on the colour as given,
// without clamping it.
double gamut_delta_e(const GamutCheck& check, std::span<const float> colour) {
  if (check.delta_e_table) {
    QV_ASSERT(colour.size() >= check.table_inputs, "colour shorter than the gamut table's inputs");
    float in[kMaxClutChannels] = {}, out[1];
    for (uint64_t k = 0; k < check.table_inputs; ++k) {
      const float v = colour[k];
      in[k] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN too
    }
    clut_eval(*check.delta_e_table, std::span<const float>(in, check.table_inputs), out);
    return double(out[0]);
  }
  float a[kMaxPipelineChannels], b[kMaxPipelineChannels];
  eval_pipeline(check.to_lab, colour, a);
  eval_pipeline(check.round_trip, colour, b);
  // Uses the same 100 and 255 scales as build_delta_e_clut, so one threshold means the same on
  // both paths.
  return double(
      std::hypot(std::hypot((a[0] - b[0]) * 100.0f, (a[1] - b[1]) * 255.0f), (a[2] - b[2]) * 255.0f));
}

namespace {

// How each cell of a three-input ΔE table stands against a threshold. An interpolated value is a
// convex combination of its cell's corners, so a cell whose corners all lie clearly above the
// threshold marks every colour in it and one whose corners all lie clearly below marks none; only the
// cells the threshold crosses (or that hold a NaN) are interpolated colour by colour. The margin
// covers the rounding of the interpolation, so the answer is the one gamut_delta_e gives.
enum class CellVerdict : uint8_t { None, All, Mixed };

// Verdicts hold for the one threshold they were classified with. Cells are stored with the last
// axis fastest, and each axis has one cell fewer than grid points: 33 points give 32 cells, 32768
// in all.
struct CellVerdicts {
  std::vector<CellVerdict> cells;
  std::array<uint64_t, 3> cell_counts{};
};

// Returns nothing unless the table has exactly three inputs and one output;
// mark_out_of_gamut_pixels then asks gamut_delta_e for each pixel.
std::optional<CellVerdicts> classify_cells(const GamutCheck& check, double threshold) {
  if (!check.delta_e_table || check.table_inputs != 3) return std::nullopt;
  const ClutTable& t = *check.delta_e_table;
  if (t.inputs != 3 || t.outputs != 1 || t.grid_points.size() != 3 || t.strides.size() != 3) return std::nullopt;
  CellVerdicts v;
  for (int k = 0; k < 3; ++k) {
    // Two points are the least that form a cell, and grid - 2 in beyond_threshold would wrap below
    // that. The upper bound keeps the cell product far inside 64 bits and the grid position inside
    // the int32 conversion.
    if (t.grid_points[k] < 2 || t.grid_points[k] > 4096) return std::nullopt;
    v.cell_counts[k] = t.grid_points[k] - 1;
  }
  v.cells.resize(v.cell_counts[0] * v.cell_counts[1] * v.cell_counts[2]);
  for (uint64_t a = 0; a < v.cell_counts[0]; ++a)
    for (uint64_t b = 0; b < v.cell_counts[1]; ++b)
      for (uint64_t c = 0; c < v.cell_counts[2]; ++c) {
        bool above = true, below = true;
        // The three bits of the corner number choose the near or far node on each axis: corner 5,
        // binary 101, is a + 1, b, c + 1.
        for (int corner = 0; corner < 8; ++corner) {
          const uint64_t at = (a + (corner & 1)) * t.strides[0] + (b + ((corner >> 1) & 1)) * t.strides[1] +
                              (c + ((corner >> 2) & 1)) * t.strides[2];
          const double d = t.samples[at];
          // The margin grows with the value. At threshold 3 a corner of 3.0002 has a margin of
          // about 0.0004, so it counts as neither above nor below and the cell becomes Mixed.
          const double margin = 1e-4 * (1.0 + std::fabs(d));
          above = above && d > threshold + margin;
          below = below && d < threshold - margin;  // NaN is neither
        }
        // beyond_threshold computes the same index, so the two layouts must change together.
        v.cells[(a * v.cell_counts[1] + b) * v.cell_counts[2] + c] =
            above ? CellVerdict::All : below ? CellVerdict::None : CellVerdict::Mixed;
      }
  return v;
}

// gamut_delta_e of a three-input table with its cell's verdict: the same clamping, cell and
// tetrahedral arithmetic as the table lookup, so a crossed cell answers exactly what it answers.
bool beyond_threshold(const ClutTable& t, const CellVerdicts& v, const float* colour, double threshold) {
  uint64_t index[3];
  float frac[3];
  for (int k = 0; k < 3; ++k) {
    const float x = colour[k] > 0.0f ? (colour[k] < 1.0f ? colour[k] : 1.0f) : 0.0f;  // NaN too
    // Position in grid units. With 33 points 0.5 gives u = 16, cell 16, fraction 0; 1.0 gives u =
    // 32, which the limit of grid - 2 below turns into cell 31 with fraction 1, so the far corner
    // is never read past the table.
    const float u = x * float(t.grid_points[k] - 1);
    // u lies in 0..grid - 1, so the signed conversion (one instruction) gives the table's index.
    index[k] = std::min(uint64_t(int32_t(u)), t.grid_points[k] - 2);
    frac[k] = u - float(index[k]);
  }
  const CellVerdict verdict = v.cells[(index[0] * v.cell_counts[1] + index[1]) * v.cell_counts[2] + index[2]];
  // A uniform cell is answered without touching the samples.
  if (verdict != CellVerdict::Mixed) return verdict == CellVerdict::All;
  const uint64_t base = index[0] * t.strides[0] + index[1] * t.strides[1] + index[2] * t.strides[2];
  const uint64_t step[3] = {t.strides[0], t.strides[1], t.strides[2]};
  const auto [p, q, r] = tetrahedral_order(frac[0], frac[1], frac[2]);
  // Walks from the cell's near corner to its far one, an axis at a time in the order p, q, r. For
  // the order 2, 0, 1 the path adds step[2], then step[0], then step[1], and each sample
  // difference along it is weighted by that axis's fraction.
  const uint64_t c1 = base + step[p], c2 = c1 + step[q], c3 = base + step[0] + step[1] + step[2];
  const float* d = t.samples.data();
  const float v0 = d[base], v1 = d[c1], v2 = d[c2], v3 = d[c3];
  // The sum is formed in float and widened just for the comparison, as gamut_delta_e does. A NaN
  // compares false and leaves the pixel unmarked.
  return double(v0 + (v1 - v0) * frac[p] + (v2 - v1) * frac[q] + (v3 - v2) * frac[r]) > threshold;
}

}  // namespace

uint64_t mark_out_of_gamut_pixels(const GamutCheck& check, std::span<const float> rgba, double threshold,
                                  uint8_t* marks) {
  const size_t n = rgba.size() / 4;
  // Classified once, before the parallel loop; the tasks only read the verdicts.
  const std::optional<CellVerdicts> verdicts = classify_cells(check, threshold);
  return tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, n, 4096), uint64_t{0},
      [&](const tbb::blocked_range<size_t>& r, uint64_t marked) {
        for (size_t i = r.begin(); i < r.end(); ++i) {
          const float* p = rgba.data() + i * 4;
          // Written as a negated comparison so that a NaN alpha is skipped along with zero and
          // negative ones.
          if (!(p[3] > 0.0f)) continue;
          const bool out = verdicts ? beyond_threshold(*check.delta_e_table, *verdicts, p, threshold)
                                    : gamut_delta_e(check, std::span<const float>(p, 3)) > threshold;
          if (out) {
            if (marks) marks[i] = 255;
            ++marked;
          }
        }
        return marked;
      },
      std::plus<>());
}

DisplayLut build_display_lut(const Transform& t, uint64_t size) {
  QV_ASSERT(t.inputs == 3 && (t.outputs == 1 || t.outputs == 3), "display LUTs need a 3→3 or 3→1 transform");
  QV_ASSERT(size >= 2, "LUT size");
  // Checked because size cubed can wrap in 64 bits: a size of 2^22 would need 2^66 entries.
  const auto count =
      base::checked_mul(size, size).and_then([&](uint64_t s2) { return base::checked_mul(s2, size); });
  QV_ASSERT(count.has_value(), "LUT size");
  DisplayLut lut;
  lut.size = size;
  lut.entries.assign(*count, Rgba32f{0, 0, 0, 1});
  const float last = float(size - 1);
  // The leading curves see one axis value each, so they are applied once per grid value and axis
  // rather than once per cell; the rest of the pipeline runs per cell, a row of reds per task.
  const size_t lead = leading_channel_stages(t.pipeline);
  std::vector<std::array<float, 3>> axis(size);
  for (uint64_t i = 0; i < size; ++i) {
    const float x = float(i) / last;
    // The same value goes into all three channels, so after the leading stages axis[i][0], [1] and
    // [2] hold grid value i as red, green and blue see it.
    axis[i] = {x, x, x};
    apply_leading_stages(t.pipeline, lead, axis[i]);
  }
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, size * size), [&](const tbb::blocked_range<uint64_t>& r) {
    float out[kMaxPipelineChannels];
    for (uint64_t row = r.begin(); row < r.end(); ++row) {
      // A row fixes green and blue. At size 33 row 70 is g = 4, b = 2, and its entries start at 70
      // * 33 = 2310, so tasks never share an entry.
      const uint64_t g = row % size, b = row / size;
      for (uint64_t red = 0; red < size; ++red) {
        const float in[3] = {axis[red][0], axis[g][1], axis[b][2]};
        eval_pipeline_after(t.pipeline, lead, in, out);
        Rgba32f& e = lut.entries[row * size + red];
        // A single output is repeated into the three colour components to give an opaque grey.
        e = t.outputs == 3 ? Rgba32f{out[0], out[1], out[2], 1} : Rgba32f{out[0], out[0], out[0], 1};
      }
    }
  });
  return lut;
}

std::vector<uint8_t> pack_display_lut(std::span<const Rgba32f> entries) {
  std::vector<uint8_t> bytes;
  bytes.reserve(entries.size() * 4);
  for (const auto& e : entries)
    for (float v : e) {
      // The comparisons send NaN to 0 and infinities to the ends, so the integer conversion below
      // is always defined. For example, 0.5 becomes 127.5 + 0.5 = 128.
      const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
      const int q = int(c * 255.0f + 0.5f);
      bytes.push_back(uint8_t(q > 255 ? 255 : q));
    }
  return bytes;
}

}  // namespace qv::cms
