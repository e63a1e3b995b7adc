// Exact (lower envelope of parabolas) and chamfer distance transforms of effect shape maps.
#include "compose/fx_distance.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/fault.hpp"
#include "compose/records.hpp"

namespace qv::compose {

namespace {

struct EnvelopeScratch {
  std::vector<uint32_t> v;
  std::vector<float> z;
};
thread_local EnvelopeScratch t_env;

// The envelope of one line of n samples into d (squared distances) and arg (argmin), f32 throughout.
void envelope(const float* f, size_t n, float* d, uint32_t* arg) {
  if (n == 0) return;
  auto& v = t_env.v;
  auto& z = t_env.z;
  v.resize(n);
  z.resize(n + 1);
  constexpr float inf = std::numeric_limits<float>::infinity();
  size_t k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  for (size_t q = 1; q < n; ++q) {
    const float qf = static_cast<float>(q);
    const float fq = f[q] + qf * qf;
    float s;
    for (;;) {
      const float vf = static_cast<float>(v[k]);
      s = (fq - (f[v[k]] + vf * vf)) / (2.0f * qf - 2.0f * vf);
      if (k > 0 && z[k] >= s) {
        --k;
        continue;
      }
      break;
    }
    if (k == 0 && z[0] >= s) {
      v[0] = static_cast<uint32_t>(q);
      z[1] = inf;
      continue;
    }
    ++k;
    v[k] = static_cast<uint32_t>(q);
    z[k] = s;
    z[k + 1] = inf;
  }
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    const float qf = static_cast<float>(q);
    while (z[k + 1] < qf) ++k;
    const float dq = qf - static_cast<float>(v[k]);
    d[q] = dq * dq + f[v[k]];
    arg[q] = v[k];
  }
}

// Runs body(l0, l1) over line ranges on the pool when there is enough work; lines are independent.
template <typename F>
void for_lines(size_t lines, size_t total, F&& body, size_t grain = 16) {
  if (total < 65536 || lines < 2) {
    body(size_t{0}, lines);
    return;
  }
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, lines, grain),
                      [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
  });
}

// Columns per work item of the column pass: each row of a strip is read and written as one run, and
// the strip's rows of nearest seeds above stay in cache between the two scans.
constexpr size_t kColumnStrip = 64;

// Up to this many rows, the envelope of a column of seeds (0) and unreached pixels (1e20) is computed
// exactly in f32 (q² < 2^24, so every intersection is the exact midpoint of two seeds). It then picks
// the nearest seed, the upper one of two at the same distance, and in a column without seeds row 0
// for row 0 and the last row for every other row; the two scans below give the same rows and the
// same f32 distances without building the envelope.
constexpr size_t kExactScanRows = 4096;

// Seed rows; "no seed above" and "no seed below" lie so far away that any seed wins.
constexpr int32_t kNoneAbove = -(int32_t{1} << 14);
constexpr int32_t kNoneBelow = int32_t{1} << 14;

template <size_t SW>
QV_FX_VECTORIZE void scan_strip(const uint8_t* mask, size_t W, size_t H, size_t x0, size_t sw, float* d1,
                                uint32_t* r1) {
  // SW > 0 fixes the width so that the loops over a row vectorise; 0 takes it from sw.
  const size_t n = SW ? SW : sw;
  thread_local std::vector<int16_t> above;
  above.resize(H * kColumnStrip);
  int16_t near[kColumnStrip];
  for (size_t c = 0; c < n; ++c) near[c] = static_cast<int16_t>(kNoneAbove);
  for (size_t y = 0; y < H; ++y) {
    const uint8_t* m = mask + y * W + x0;
    int16_t* up = above.data() + y * kColumnStrip;
    const int16_t yy = static_cast<int16_t>(y);
    for (size_t c = 0; c < n; ++c) {
      near[c] = m[c] ? yy : near[c];
      up[c] = near[c];
    }
  }
  const int32_t last = static_cast<int32_t>(H) - 1;
  int32_t below[kColumnStrip];
  for (size_t c = 0; c < n; ++c) below[c] = kNoneBelow;
  for (size_t y = H; y-- > 0;) {
    const uint8_t* m = mask + y * W + x0;
    const int16_t* up = above.data() + y * kColumnStrip;
    uint32_t* r = r1 + y * W + x0;
    float* d = d1 + y * W + x0;
    const int32_t yy = static_cast<int32_t>(y);
    const int32_t lone = y == 0 ? 0 : last;  // the envelope's row in a column without seeds
    for (size_t c = 0; c < n; ++c) {
      // Selects by masks, without a branch, so that the loop vectorises.
      const int32_t seed = -static_cast<int32_t>(m[c] != 0);
      below[c] = (yy & seed) | (below[c] & ~seed);
      const int32_t u = up[c], b = below[c];
      const int32_t none = -static_cast<int32_t>((u == kNoneAbove) & (b == kNoneBelow));
      const int32_t lower = -static_cast<int32_t>(b - yy < yy - u);  // the seed below is nearer
      const int32_t v = (lone & none) | (((b & lower) | (u & ~lower)) & ~none);
      const float dq = static_cast<float>(yy - v);
      d[c] = dq * dq +
             std::bit_cast<float>(std::bit_cast<uint32_t>(kDistanceUnreached) & static_cast<uint32_t>(none));
      r[c] = static_cast<uint32_t>(v);
    }
  }
}

// Taller maps: the envelope itself, run down each column of the strip gathered into a line.
void envelope_strip(const uint8_t* mask, size_t W, size_t H, size_t x0, size_t sw, float* d1, uint32_t* r1) {
  thread_local std::vector<float> f, d;
  thread_local std::vector<uint32_t> arg;
  f.resize(H);
  d.resize(H);
  arg.resize(H);
  for (size_t c = 0; c < sw; ++c) {
    for (size_t y = 0; y < H; ++y) f[y] = mask[y * W + x0 + c] ? 0.0f : kDistanceUnreached;
    envelope(f.data(), H, d.data(), arg.data());
    for (size_t y = 0; y < H; ++y) {
      d1[y * W + x0 + c] = d[y];
      r1[y * W + x0 + c] = arg[y];
    }
  }
}

void column_pass(const uint8_t* mask, size_t W, size_t H, float* d1, uint32_t* r1) {
  const size_t strips = (W + kColumnStrip - 1) / kColumnStrip;
  for_lines(
      strips, W * H,
      [&](size_t s0, size_t s1) {
        for (size_t s = s0; s < s1; ++s) {
          const size_t x0 = s * kColumnStrip, sw = std::min(kColumnStrip, W - x0);
          if (H > kExactScanRows)
            envelope_strip(mask, W, H, x0, sw, d1, r1);
          else if (sw == kColumnStrip)
            scan_strip<kColumnStrip>(mask, W, H, x0, sw, d1, r1);
          else
            scan_strip<0>(mask, W, H, x0, sw, d1, r1);
        }
      },
      1);
}

bool covered(float v) {
  return v > kInsideEps;
}

}  // namespace

Envelope lower_envelope_1d(std::span<const float> f) {
  Envelope e;
  e.distances.resize(f.size());
  e.argmin.resize(f.size());
  envelope(f.data(), f.size(), e.distances.data(), e.argmin.data());
  return e;
}

void exact_distance_into(std::span<const uint8_t> mask, size_t width, size_t height,
                         std::span<float> distances, std::span<uint32_t> nearest) {
  const size_t N = width * height;
  QV_ASSERT(mask.size() >= N && distances.size() >= N && nearest.size() >= N, "distance planes too small");
  if (N == 0) return;
  // Pass 1 runs down the columns, straight into the row-major result planes: the squared distance to
  // the nearest seed of the column and that seed's row. Pass 2 then turns each row of them, through a
  // copy of the row, into the distance and the nearest seed's index in place.
  column_pass(mask.data(), width, height, distances.data(), nearest.data());
  for_lines(height, N, [&](size_t y0, size_t y1) {
    thread_local std::vector<float> f;
    thread_local std::vector<uint32_t> rows, arg;
    f.resize(width);
    rows.resize(width);
    arg.resize(width);
    for (size_t y = y0; y < y1; ++y) {
      float* d = distances.data() + y * width;
      uint32_t* n = nearest.data() + y * width;
      std::copy_n(d, width, f.data());
      std::copy_n(n, width, rows.data());
      envelope(f.data(), width, d, arg.data());
      for (size_t x = 0; x < width; ++x) {
        d[x] = std::sqrt(d[x]);
        const size_t c = arg[x];
        n[x] = static_cast<uint32_t>(rows[c] * width + c);
      }
    }
  });
}

DistanceResult exact_distance(std::span<const uint8_t> mask, size_t width, size_t height) {
  DistanceResult out;
  prefault_plane(out.distances, width * height);
  out.distances.resize(width * height);
  out.nearest.resize(width * height);
  exact_distance_into(mask, width, height, out.distances, out.nearest);
  return out;
}

DistanceResult chamfer_distance(std::vector<float> values, size_t width, size_t height) {
  const size_t N = width * height;
  DistanceResult out;
  out.nearest.resize(N);
  for (size_t i = 0; i < N; ++i) out.nearest[i] = static_cast<uint32_t>(i);
  constexpr float kR2 = 1.4142135f, kR5 = 2.236068f;
  struct Step {
    int dx, dy;
    float w;
  };
  static constexpr Step kForward[] = {{-1, 0, 1.0f}, {-1, -1, kR2}, {0, -1, 1.0f}, {1, -1, kR2},
                                      {-1, -2, kR5}, {1, -2, kR5},  {-2, -1, kR5}, {2, -1, kR5}};
  const int64_t W = static_cast<int64_t>(width), H = static_cast<int64_t>(height);
  float* v = values.data();
  uint32_t* nr = out.nearest.data();
  auto relax = [&](int64_t x, int64_t y, int sign) {
    const size_t i = static_cast<size_t>(y * W + x);
    float best = v[i];
    uint32_t who = nr[i];
    for (const Step& s : kForward) {
      const int64_t nx = x + sign * s.dx, ny = y + sign * s.dy;
      if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
      const size_t j = static_cast<size_t>(ny * W + nx);
      const float c = v[j] + s.w;
      if (c < best) {
        best = c;
        who = nr[j];
      }
    }
    v[i] = best;
    nr[i] = who;
  };
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) relax(x, y, 1);
  for (int64_t y = H - 1; y >= 0; --y)
    for (int64_t x = W - 1; x >= 0; --x) relax(x, y, -1);
  out.distances = std::move(values);
  return out;
}

std::vector<float> outside_distance(const Map& shape, DistanceMode mode) {
  const size_t N = shape.size();
  if (mode == DistanceMode::Exact) {
    std::vector<uint8_t> mask(N);
    for (size_t i = 0; i < N; ++i) mask[i] = covered(shape[i]);
    DistanceResult r = exact_distance(mask, shape.width, shape.height);
    for (size_t i = 0; i < N; ++i) {
      if (mask[i]) {
        r.distances[i] = -0.5f;
      } else {
        // A partly covered nearest pixel moves the edge away by what it lacks.
        r.distances[i] = r.distances[i] - 0.5f + (1.0f - std::min(shape[r.nearest[i]], 1.0f));
      }
    }
    return std::move(r.distances);
  }
  std::vector<float> seed(N);
  for (size_t i = 0; i < N; ++i)
    seed[i] = covered(shape[i]) ? 1.0f - std::min(shape[i], 1.0f) : kDistanceUnreached;
  DistanceResult r = chamfer_distance(std::move(seed), shape.width, shape.height);
  for (size_t i = 0; i < N; ++i) r.distances[i] = covered(shape[i]) ? -0.5f : r.distances[i] - 0.5f;
  return std::move(r.distances);
}

std::vector<float> inside_distance(const Map& shape, DistanceMode mode) {
  const size_t N = shape.size();
  if (mode == DistanceMode::Exact) {
    std::vector<uint8_t> mask(N);
    for (size_t i = 0; i < N; ++i) mask[i] = !covered(shape[i]);
    DistanceResult r = exact_distance(mask, shape.width, shape.height);
    for (size_t i = 0; i < N; ++i) r.distances[i] = mask[i] ? -0.5f : r.distances[i] - 0.5f;
    return std::move(r.distances);
  }
  const Map n = normalize_local_max(shape);
  std::vector<float> seed(N);
  for (size_t i = 0; i < N; ++i) {
    if (!covered(shape[i]))
      seed[i] = 0.0f;
    else if (n[i] >= 1.0f - kInsideEps)
      seed[i] = kDistanceUnreached;
    else
      seed[i] = n[i];
  }
  DistanceResult r = chamfer_distance(std::move(seed), shape.width, shape.height);
  for (size_t i = 0; i < N; ++i) r.distances[i] = covered(shape[i]) ? r.distances[i] - 0.5f : -0.5f;
  return std::move(r.distances);
}

Map normalize_local_max(const Map& shape) {
  Map out = shape;
  const int64_t W = static_cast<int64_t>(shape.width), H = static_cast<int64_t>(shape.height);
  for (int64_t y = 0; y < H; ++y) {
    for (int64_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y * W + x);
      if (!covered(shape[i])) continue;
      float m = 0.0f;
      for (int64_t ny = std::max<int64_t>(y - 1, 0); ny <= std::min(y + 1, H - 1); ++ny)
        for (int64_t nx = std::max<int64_t>(x - 1, 0); nx <= std::min(x + 1, W - 1); ++nx)
          m = std::max(m, shape.values[static_cast<size_t>(ny * W + nx)]);
      // m is at least the pixel itself, which is covered, so the division is safe.
      out[i] = std::min(shape[i] / m, 1.0f);
    }
  }
  return out;
}

Map dilate(const Map& map, float r) {
  if (!(r > 0.0f)) return map;
  const std::vector<float> D = outside_distance(map, DistanceMode::Chamfer);
  Map out = map;
  for (size_t i = 0; i < out.size(); ++i) {
    const float v = map[i];
    if (D[i] < 0.0f) {
      out[i] = std::min(v + r, 1.0f);
    } else {
      const float e = std::clamp(r + 0.5f - D[i], 0.0f, 1.0f);
      const float m = std::max(v, e);
      out[i] = std::isnan(m) ? v : m;
    }
  }
  return out;
}

std::vector<float> distance_field(const Map& shape, uint32_t kind) {
  switch (kind) {
    case 1:
      return inside_distance(shape, DistanceMode::Exact);
    case 2:
      return outside_distance(shape, DistanceMode::Chamfer);
    case 3: {
      Map inv = shape;
      for (float& v : inv.values) v = 1.0f - v;
      return outside_distance(inv, DistanceMode::Chamfer);
    }
    case 4:
      return inside_distance(shape, DistanceMode::Chamfer);
    case 5:
      return outside_distance(normalize_local_max(shape), DistanceMode::Chamfer);
    default:
      return outside_distance(shape, DistanceMode::Exact);
  }
}

}  // namespace qv::compose
