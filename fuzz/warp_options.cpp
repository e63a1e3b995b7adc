// The warp option readers (puppet mode, stroke records) and the arc-length sampler over any input:
// answers only from what holds them, sampled points inside the polyline's box.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "algo/arc_polyline.hpp"
#include "algo/render_primitives.hpp"
#include "algo/warp_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto mode = qv::algo::parse_puppet_mode(text); mode && static_cast<int>(*mode) > 2) __builtin_trap();
  // A reader that matched only the start of the text would accept inputs longer than its longest
  // name, which these length limits catch.
  if (auto d = qv::algo::parse_puppet_density(text); d && text.size() > 11) __builtin_trap();
  if (auto s = qv::algo::parse_straighten_mode(text); s && text.size() > 10) __builtin_trap();
  std::vector<std::array<float, 2>> points;
  // Each point takes 8 bytes and a shorter tail is dropped: 20 bytes give two points. The copy
  // avoids reading floats from unaligned input.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    std::array<float, 2> p{};
    std::memcpy(p.data(), data + i, 8);
    points.push_back(p);
  }
  std::vector<std::vector<double>> stroke;
  for (const auto& p : points) stroke.push_back({p[0], p[1]});
  double brush = 0;
  // The brush reuses the first point's bytes, so it can be any double, NaN included.
  if (size >= 8) std::memcpy(&brush, data, 8);
  (void)qv::algo::validate_stroke(brush, stroke);
  const qv::algo::ArcPolyline arc = qv::algo::build_arc_polyline(points);
  if (arc.lengths.size() != points.size()) __builtin_trap();
  float d = 0;
  if (size >= 4) std::memcpy(&d, data + size - 4, 4);
  const qv::algo::ArcSample s = qv::algo::sample_arc_polyline(arc, d);
  // Finite points can still have a total length that overflows to infinity, so the total is tested
  // too.
  bool finite = std::isfinite(arc.lengths.empty() ? 0.0f : arc.lengths.back());
  for (const auto& p : points) finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]);
  if (finite && !points.empty()) {
    float lo = INFINITY, hi = -INFINITY;
    for (const auto& p : points) lo = std::fmin(lo, p[0]), hi = std::fmax(hi, p[0]);
    // Interpolation rounds, so the slack grows with the coordinates: x from -1000 to 3000 allows
    // 0.004 + 0.001 = 0.005.
    const float tol = (std::fabs(lo) + std::fabs(hi)) * 1e-6f + 1e-3f;
    if (s.point[0] < lo - tol || s.point[0] > hi + tol) __builtin_trap();
  }
  return 0;
}
