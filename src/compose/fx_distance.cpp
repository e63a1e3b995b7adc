// Exact (lower envelope of parabolas) and chamfer distance transforms of effect shape maps.
#include "compose/fx_distance.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

template <typename T>
void transpose_into(const T* in, T* out, size_t width, size_t height, size_t y0, size_t y1) {
  constexpr size_t B = 32;
  for (size_t by = y0; by < y1; by += B) {
    const size_t ey = std::min(y1, by + B);
    for (size_t bx = 0; bx < width; bx += B) {
      const size_t ex = std::min(width, bx + B);
      for (size_t y = by; y < ey; ++y)
        for (size_t x = bx; x < ex; ++x) out[x * height + y] = in[y * width + x];
    }
  }
}

// Runs body(l0, l1) over line ranges on the pool when there is enough work; lines are independent.
template <typename F>
void for_lines(size_t lines, size_t total, F&& body) {
  if (total < 65536 || lines < 2) {
    body(size_t{0}, lines);
    return;
  }
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, lines, 16),
                      [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
  });
}

bool covered(float v) { return v > kInsideEps; }

}  // namespace

Envelope lower_envelope_1d(std::span<const float> f) {
  Envelope e;
  e.distances.resize(f.size());
  e.argmin.resize(f.size());
  envelope(f.data(), f.size(), e.distances.data(), e.argmin.data());
  return e;
}

DistanceResult exact_distance(std::span<const uint8_t> mask, size_t width, size_t height) {
  const size_t N = width * height;
  DistanceResult out;
  out.distances.assign(N, 0.0f);
  out.nearest.assign(N, 0);
  if (N == 0) return out;
  // Pass 1 runs down the columns, which are the rows of the transposed raster.
  std::vector<float> ft(N);
  for_lines(width, N, [&](size_t c0, size_t c1) {
    for (size_t x = c0; x < c1; ++x)
      for (size_t y = 0; y < height; ++y) ft[x * height + y] = mask[y * width + x] ? 0.0f : kDistanceUnreached;
  });
  std::vector<float> dt(N);
  std::vector<uint32_t> rt(N);
  for_lines(width, N, [&](size_t c0, size_t c1) {
    for (size_t x = c0; x < c1; ++x) envelope(ft.data() + x * height, height, dt.data() + x * height, rt.data() + x * height);
  });
  // Back to rows: squared column distances and the row of each column's nearest seed.
  std::vector<float> d1(N);
  std::vector<uint32_t> r1(N);
  for_lines(width, N, [&](size_t c0, size_t c1) {
    transpose_into(dt.data(), d1.data(), height, width, c0, c1);
    transpose_into(rt.data(), r1.data(), height, width, c0, c1);
  });
  std::vector<uint32_t>().swap(rt);
  std::vector<float>().swap(ft);
  for_lines(height, N, [&](size_t y0, size_t y1) {
    std::vector<uint32_t> arg(width);
    for (size_t y = y0; y < y1; ++y) {
      float* d = out.distances.data() + y * width;
      envelope(d1.data() + y * width, width, d, arg.data());
      for (size_t x = 0; x < width; ++x) {
        d[x] = std::sqrt(d[x]);
        const size_t c = arg[x];
        out.nearest[y * width + x] = static_cast<uint32_t>(r1[y * width + c] * width + c);
      }
    }
  });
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
  for (size_t i = 0; i < N; ++i) seed[i] = covered(shape[i]) ? 1.0f - std::min(shape[i], 1.0f) : kDistanceUnreached;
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
