// Synthetic CMYK profile generation. The B2A rows run on the task pool; each row is sequential because
// every node starts its search from the previous node's solution.
#include "cms/synth.hpp"

#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "cms/linalg.hpp"
#include "cms/write.hpp"

namespace qv::cms {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Rounds to the nearest 1/65536, the step of s15Fixed16 numbers: 0.9642 becomes 63190 / 65536.
double round_fixed(double v) {
  return std::round(v * 65536.0) / 65536.0;
}

// Brings an angle into one turn from 0. fmod keeps the sign, hence the correction. A tiny negative
// angle can round up to a full turn, so the users of the result wrap their column index.
double reduce_angle(double h) {
  double r = std::fmod(h, kTwoPi);
  if (r < 0) r += kTwoPi;
  return r;
}

std::array<double, 3> lab_of(const CmykInkModel& model, const Cmy& v, double k) {
  return ink_model_lab(model, v.c, v.m, v.y, k);
}

double sq_error(const std::array<double, 3>& lab, const std::array<double, 3>& target) {
  const double d0 = lab[0] - target[0], d1 = lab[1] - target[1], d2 = lab[2] - target[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

}  // namespace

// Clamps each ink to 0..1, then takes the excess in equal parts from the inks still above zero.
// With limit 1.5, inks 1, 0.8, 0.1 lose 0.1333 each; the third is clamped to 0, and a second round
// takes 0.0167 from the other two, ending at 0.85, 0.65, 0.
Cmy limit_ink(Cmy v, double limit) {
  auto clamp01 = [](double x) { return std::clamp(x, 0.0, 1.0); };
  v = {clamp01(v.c), clamp01(v.m), clamp01(v.y)};
  // For a limit of zero or more, each round either reaches the limit or empties an ink, so the
  // rounds are enough for three inks.
  for (int round = 0; round < 4; ++round) {
    const double sum = v.c + v.m + v.y;
    if (sum <= limit + 1e-12) break;
    int count = (v.c > 0) + (v.m > 0) + (v.y > 0);
    // With all inks at zero the sum exceeds only a negative limit; this avoids dividing by zero.
    if (count < 1) count = 1;
    const double cut = (sum - limit) / count;
    if (v.c > 0) v.c -= cut;
    if (v.m > 0) v.m -= cut;
    if (v.y > 0) v.y -= cut;
    if (round < 3) v = {clamp01(v.c), clamp01(v.m), clamp01(v.y)};
  }
  return v;
}

// Damped least squares (Levenberg-Marquardt) from each start in turn, with black held at k.
// Returns the best inks and their Lab distance from the target. Starts should be ordered by
// preference, because a good enough match ends the search. An empty list gives default inks and an
// infinite distance.
std::pair<Cmy, double> solve_cmy(const CmykInkModel& model, const std::array<double, 3>& target, double k,
                                 double limit, const std::vector<Cmy>& starts) {
  // This start is also the answer if no error compares below infinity, as with NaN from the model.
  Cmy best = starts.empty() ? Cmy{} : limit_ink(starts.front(), limit);
  double best_err = std::numeric_limits<double>::infinity();
  for (const Cmy& s : starts) {
    Cmy v = limit_ink(s, limit);
    auto lab = lab_of(model, v, k);
    double r[3] = {lab[0] - target[0], lab[1] - target[1], lab[2] - target[2]};
    double e = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    double lambda = 0.001;
    for (int iter = 0; iter < 60; ++iter) {
      double J[3][3];  // rows L, a, b; columns c, m, y
      for (int j = 0; j < 3; ++j) {
        // Forward differences: each ink is nudged by 1e-5 and the change in Lab divided by it. The
        // nudged point is not limited and may lie slightly outside the ink range.
        Cmy step = v;
        (j == 0 ? step.c : j == 1 ? step.m : step.y) += 1e-5;
        const auto l2 = lab_of(model, step, k);
        for (int i = 0; i < 3; ++i) J[i][j] = (l2[i] - lab[i]) / 1e-5;
      }
      // A is J transposed times J and g is J transposed times the residual, the normal equations
      // of the local linear fit.
      Mat3 A;
      std::array<double, 3> g;
      for (int i = 0; i < 3; ++i) {
        g[i] = 0;
        for (int q = 0; q < 3; ++q) g[i] += J[q][i] * r[q];
        for (int j = 0; j < 3; ++j) {
          A[i][j] = 0;
          for (int q = 0; q < 3; ++q) A[i][j] += J[q][i] * J[q][j];
        }
      }
      const std::array<double, 3> neg_g{-g[0], -g[1], -g[2]};
      bool accepted = false;
      Cmy next;
      double next_e = 0;
      std::array<double, 3> next_lab{};
      // Each failed attempt raises the damping tenfold, which shortens the step and turns it
      // towards steepest descent.
      for (int attempt = 0; attempt < 8; ++attempt) {
        Mat3 M = A;
        // The added 1 keeps the diagonal positive even where an ink has no effect on the colour
        // and its entry in A is 0.
        for (int i = 0; i < 3; ++i) M[i][i] += lambda * (A[i][i] + 1);
        if (auto d = solve3(M, neg_g)) {
          // The step is limited before it is judged, so an accepted point always respects the ink
          // limit. A NaN error fails the comparison and is rejected.
          next = limit_ink({v.c + (*d)[0], v.m + (*d)[1], v.y + (*d)[2]}, limit);
          next_lab = lab_of(model, next, k);
          next_e = sq_error(next_lab, target);
          if (next_e < e) {
            accepted = true;
            break;
          }
        }
        lambda *= 10;
      }
      // No damping gave an improvement, so this start is finished and v stays at its last accepted
      // point.
      if (!accepted) break;
      const double step = std::max({std::abs(next.c - v.c), std::abs(next.m - v.m), std::abs(next.y - v.y)});
      v = next;
      e = next_e;
      lab = next_lab;
      for (int i = 0; i < 3; ++i) r[i] = lab[i] - target[i];
      // Stops when the inks barely move or the squared error falls below 1e-10, a Lab distance of
      // 1e-5.
      if (step <= 1e-9 || e < 1e-10) break;
      // After a success the damping shrinks, which makes the next step closer to a full
      // Gauss-Newton step.
      lambda = std::max(0.3 * lambda, 1e-9);
    }
    if (e < best_err) {
      best = v;
      best_err = e;
      // A squared error of 1e-6 is a Lab distance of 0.001, close enough to skip the remaining
      // starts.
      if (e < 1e-6) break;
    }
  }
  return {best, std::sqrt(best_err)};
}

// Solves twice. The first pass matches the colour without black or an effective ink limit, and its
// smallest ink sets the amount of black. The second fixes that black and solves the other inks
// again within the ink that is left.
CmykSolution solve_cmyk_node(const CmykInkModel& model, const SynthCmykSettings& s,
                             const std::array<double, 3>& lab, const std::optional<Cmy>& previous) {
  static const Cmy kStarts[] = {
      {0.3, 0.3, 0.3}, {0.05, 0.05, 0.05}, {0.8, 0.8, 0.8}, {0.9, 0.2, 0.2}, {0.2, 0.9, 0.9}};
  std::vector<Cmy> starts;
  // The neighbouring node's inks go first, so adjacent nodes tend to settle on similar mixtures.
  if (previous) starts.push_back(*previous);
  starts.insert(starts.end(), std::begin(kStarts), std::end(kStarts));
  const auto [first, first_err] = solve_cmy(model, lab, 0.0, 3.0, starts);
  (void)first_err;
  // The ink amount common to all three is the gray part that black can replace. With gcr_start
  // 0.2, gcr_amount 0.8 and gcr_exponent 2, a gray of 0.6 gives 0.8 * 0.5 squared, or 0.2. Gray
  // never exceeds 1, so a gcr_start of 1 gives no black and skips the division.
  const double grey = std::min({first.c, first.m, first.y});
  const double k = grey > s.gcr_start
                       ? s.gcr_amount * std::pow((grey - s.gcr_start) / (1 - s.gcr_start), s.gcr_exponent)
                       : 0.0;
  // The likeliest start is the first solution with the black taken out of each ink.
  std::vector<Cmy> second{
      {std::max(first.c - k, 0.0), std::max(first.m - k, 0.0), std::max(first.y - k, 0.0)}, first};
  second.insert(second.end(), starts.begin(), starts.end());
  // Black uses part of the total ink; the floor at 0 keeps the remaining limit from going
  // negative.
  const auto [v, err] = solve_cmy(model, lab, k, std::max(s.total_ink_limit - k, 0.0), second);
  return {v.c, v.m, v.y, k, err};
}

// Records the largest chroma reached per lightness and hue over a regular grid of ink mixtures,
// along with the lowest lightness. Mixtures above the ink limit are skipped, so the boundary
// describes only printable colours. The 40 and 72 used below must agree with the table's rows and
// columns.
GamutBoundary measure_gamut_boundary(const CmykInkModel& model, const SynthCmykSettings& s) {
  GamutBoundary b;
  std::vector<double> raw(b.rows * b.columns, 0.0);
  for (int ci = 0; ci <= 20; ++ci)
    for (int mi = 0; mi <= 20; ++mi)
      for (int yi = 0; yi <= 20; ++yi)
        for (int ki = 0; ki <= 10; ++ki) {
          const double c = ci / 20.0, m = mi / 20.0, y = yi / 20.0, k = ki / 10.0;
          if ((c + m + y) + k > s.total_ink_limit + 1e-9) continue;
          const auto lab = ink_model_lab(model, c, m, y, k);
          if (std::isnan(lab[0])) continue;
          const double chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
          const double hue = reduce_angle(std::atan2(lab[2], lab[1])) / kTwoPi;
          // Rows are 2.5 L* apart and columns 5 degrees. L* 63 goes to row 25; a hue of 358
          // degrees rounds to 72 and wraps to column 0.
          const int row = int(std::clamp(std::round(lab[0] / 100 * 40), 0.0, 40.0));
          const int col = int(std::fmod(std::round(hue * 72), 72.0));
          double& cell = raw[row * b.columns + col];
          if (chroma > cell) cell = chroma;
          if (lab[0] < b.smallest_l) b.smallest_l = lab[0];
        }
  // Spread each maximum to its neighbours, then smooth with the mean of the same 3 x 3 window.
  auto window = [&](const std::vector<double>& src, bool take_max) {
    std::vector<double> out(src.size());
    for (int r = 0; r < int(b.rows); ++r)
      for (int h = 0; h < int(b.columns); ++h) {
        double acc = take_max ? -std::numeric_limits<double>::infinity() : 0.0;
        for (int dr = -1; dr <= 1; ++dr)
          for (int dh = -1; dh <= 1; ++dh) {
            // Lightness stops at the edge rows, which are then counted twice, while hue wraps
            // around. The mean therefore always has nine terms.
            const int rr = std::clamp(r + dr, 0, int(b.rows) - 1);
            const int hh = (h + dh + int(b.columns)) % int(b.columns);
            const double v = src[rr * b.columns + hh];
            acc = take_max ? std::max(acc, v) : acc + v;
          }
        out[r * b.columns + h] = take_max ? acc : acc / 9;
      }
    return out;
  };
  // The maximum comes first so that cells no mixture hit take a neighbour's chroma instead of
  // pulling the mean towards zero.
  b.chroma = window(window(raw, true), false);
  return b;
}

// Solves the n nodes that share one L and one a, with b varying, and returns four floats per node
// in C, M, Y, K order. Needs at least two grid points, because positions are divided by n - 1. The
// warm start begins empty in each row, so rows do not depend on each other.
std::vector<float> solve_b2a_row(const CmykInkModel& model, const SynthCmykSettings& s,
                                 const GamutBoundary* bnd, uint64_t row) {
  const uint64_t n = s.b2a_grid_points;
  const double last = double(n - 1);
  const uint64_t il = row / n, ia = row % n;
  std::vector<float> out;
  out.reserve(4 * n);
  std::optional<Cmy> previous;
  for (uint64_t ib = 0; ib < n; ++ib) {
    // Grid positions are decoded as version 2 Lab, where 65280 stands for L* 100 and a and b have
    // steps of 1/256. The last node is thus about L* 100.39, and the middle one of 33 has a near
    // -0.002.
    const double L = il / last * 100 * 65535 / 65280;
    const double a = ia / last * 65535 / 256 - 128;
    const double b = ib / last * 65535 / 256 - 128;
    std::array<double, 3> target{L, a, b};
    if (bnd) {
      // Compresses lightness so that 0 maps to the darkest printable value and 100 stays. With a
      // darkest L* of 10, 50 becomes 55.
      const double lp = (100 - bnd->smallest_l) * std::min(L, 100.0) / 100 + bnd->smallest_l;
      double C = std::sqrt(a * a + b * b);
      // Hue means nothing this close to neutral, so the target is made exactly gray.
      if (C < 1e-9) {
        target = {lp, 0, 0};
      } else {
        const double h = std::atan2(b, a);
        const double p = std::clamp(lp / 100, 0.0, 1.0) * 40;
        const double q = reduce_angle(h) / kTwoPi * 72;
        // Bilinear lookup of the boundary chroma: the upper row is held at 40, and the columns
        // wrap so that hues just below a full turn blend with column 0.
        const int r0 = int(std::floor(p)), r1 = std::min(r0 + 1, 40);
        const int qf = int(std::floor(q));
        const int c0 = qf % 72, c1 = (qf + 1) % 72;
        const double wq = q - qf, wp = p - r0;
        const auto at = [&](int r, int c) { return bnd->chroma[r * bnd->columns + c]; };
        const double top = at(r0, c0) + (at(r0, c1) - at(r0, c0)) * wq;
        const double bottom = at(r1, c0) + (at(r1, c1) - at(r1, c0)) * wq;
        const double S = top + (bottom - top) * wp;
        // Chroma up to 80 percent of the boundary is kept and the rest is eased towards it. With U
        // 50 and V 40, a chroma of 60 becomes 40 + 10 * tanh(2), about 49.6. The floor of 0.001
        // keeps U - V above zero.
        const double U = std::max(S, 0.001), V = 0.8 * U;
        if (C > V) C = V + (U - V) * std::tanh((C - V) / (U - V));
        target = {lp, C * std::cos(h), C * std::sin(h)};
      }
    }
    const CmykSolution sol = solve_cmyk_node(model, s, target, previous);
    previous = Cmy{sol.c, sol.m, sol.y};
    for (double v : {sol.c, sol.m, sol.y, sol.k}) out.push_back(float(v));
  }
  return out;
}

// Each task writes only its own row, and the rows are joined in index order, so the table does not
// depend on scheduling. L varies slowest and b fastest. A null boundary leaves the targets
// unmapped, which gives the colorimetric table.
ClutTable build_cmyk_b2a(const CmykInkModel& model, const SynthCmykSettings& s,
                         const GamutBoundary* boundary) {
  const uint64_t n = s.b2a_grid_points;
  std::vector<std::vector<float>> rows(n * n);
  tbb::parallel_for(uint64_t{0}, n * n, [&](uint64_t r) { rows[r] = solve_b2a_row(model, s, boundary, r); });
  std::vector<float> samples;
  samples.reserve(n * n * n * 4);
  for (auto& r : rows) samples.insert(samples.end(), r.begin(), r.end());
  return new_clut({n, n, n}, 4, std::move(samples));
}

// Wraps the table in two-point ramps that change nothing, giving curves, table, curves. The lut16
// kind matters: it makes the transform builder pick the version 2 Lab encoding that these samples
// use.
LutPipeline clut_to_lut_pipeline(ClutTable table) {
  LutPipeline p;
  p.kind = LutPipeline::kLut16;
  p.inputs = table.inputs;
  p.outputs = table.outputs;
  const auto ramp = [] { return ToneCurve::table({0.0f, 1.0f}); };
  p.stages.push_back(Stage::make_curves(std::vector<ToneCurve>(table.inputs, ramp())));
  // Read before the table is moved into its stage.
  const uint64_t outputs = table.outputs;
  p.stages.push_back(Stage::make_clut(std::move(table)));
  p.stages.push_back(Stage::make_curves(std::vector<ToneCurve>(outputs, ramp())));
  return p;
}

// Samples the ink model for the device-to-PCS table, measures the gamut, then solves the reverse
// table once without and once with gamut mapping.
Profile generate_synthetic_cmyk(const SynthCmykSettings& s) {
  const CmykInkModel model = new_cmyk_ink_model(s.dot_gains);
  const uint64_t n = s.a2b_grid_points;
  std::vector<float> coord(n);
  for (uint64_t i = 0; i < n; ++i) coord[i] = n > 1 ? float(i) / float(n - 1) : 0.0f;
  std::vector<float> a2b_samples;
  a2b_samples.reserve(n * n * n * n * 3);
  // C varies slowest and K fastest, so samples are appended in the order of the table's inputs.
  for (uint64_t c = 0; c < n; ++c)
    for (uint64_t m = 0; m < n; ++m)
      for (uint64_t y = 0; y < n; ++y)
        for (uint64_t k = 0; k < n; ++k) {
          const auto lab = ink_model_lab(model, coord[c], coord[m], coord[y], coord[k]);
          // Encodes Lab as version 2 fractions: L* 100 becomes 100 / 100.390625, which is 65280 /
          // 65535, and a or b of 0 becomes 32768 / 65535. Values out of range are clamped.
          a2b_samples.push_back(float(std::clamp(lab[0] / 100.390625, 0.0, 1.0)));
          a2b_samples.push_back(float(std::clamp((lab[1] + 128) * 256 / 65535, 0.0, 1.0)));
          a2b_samples.push_back(float(std::clamp((lab[2] + 128) * 256 / 65535, 0.0, 1.0)));
        }
  const LutPipeline a2b = clut_to_lut_pipeline(new_clut({n, n, n, n}, 3, std::move(a2b_samples)));
  const GamutBoundary boundary = measure_gamut_boundary(model, s);
  LutPipeline colorimetric = clut_to_lut_pipeline(build_cmyk_b2a(model, s, nullptr));
  LutPipeline perceptual = clut_to_lut_pipeline(build_cmyk_b2a(model, s, &boundary));

  Profile p;
  p.version_major = 4;
  p.version_minor = 0x30;
  p.device_class = {ProfileClass::Kind::Output, 0};
  p.color_space = {IccColorSpace::Kind::Cmyk, 0, 0};
  p.pcs_is_lab = true;
  p.rendering_intent = 0;
  p.white_point = {round_fixed(model.paper_white[0]), round_fixed(model.paper_white[1]),
                   round_fixed(model.paper_white[2])};
  p.description = s.description;
  p.copyright = "No copyright: CC0-1.0 public domain dedication. Generated by quorvane-cms.";
  // Ink to colour is a measurement and is the same for each intent; only the reverse direction
  // differs.
  p.a2b = {a2b, a2b, a2b};
  // Perceptual and saturation share the gamut-mapped table. Braced initialisers run left to right,
  // so the copy is made before the last element moves from it.
  p.b2a = {perceptual, std::move(colorimetric), std::move(perceptual)};
  return finish_profile(std::move(p));
}

Profile build_synthetic_cmyk() {
  return generate_synthetic_cmyk(SynthCmykSettings{});
}

}  // namespace qv::cms
