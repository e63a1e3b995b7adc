// The headless context and compositor the GL tests render with, and the comparison they share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "compose/records.hpp"
#include "gpu/gl/gl_context.hpp"
#include "gpu/lib/compositor.hpp"

namespace qv::gpu {

struct Gl {
  std::unique_ptr<gl::HeadlessGlContext> context;
  std::unique_ptr<GpuCompositor> compositor;
  GpuHealth health;
};

// Fails, never skips, without a context: a machine that cannot run these has lost the GPU path.
inline std::unique_ptr<Gl> make_gl(int32_t chunk_edge) {
  auto g = std::make_unique<Gl>();
  auto ctx = gl::HeadlessGlContext::create();
  EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error());
  if (!ctx) return nullptr;
  g->context = std::move(*ctx);
  auto c = GpuCompositor::build(chunk_edge);
  EXPECT_TRUE(c) << (c ? "" : c.error());
  if (!c) return nullptr;
  g->compositor = std::move(*c);
  EXPECT_TRUE(g->health.install());
  return g;
}

inline compose::RgbaBuffer render(Gl& g, const doc::Document& d, ComposeStats* stats = nullptr) {
  const geom::Rect r{0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
  compose::RgbaBuffer out(r);
  auto s = gpu_compose(*g.compositor, g.health, d, r, [&](const geom::Rect& c, std::span<const float> px) {
    for (int32_t y = c.y0; y < c.y1; ++y)
      std::copy_n(px.data() + size_t(y - c.y0) * size_t(c.width()) * 4, size_t(c.width()) * 4,
                  out.px(size_t(y) * d.width + size_t(c.x0)));
  });
  EXPECT_TRUE(s) << (s ? "" : s.error());
  if (s && stats) *stats = *s;
  return out;
}

// The largest difference of any channel; infinite where one side is NaN.
inline float max_diff(const compose::RgbaBuffer& a, const compose::RgbaBuffer& b) {
  float m = 0.0f;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const float d = std::fabs(a.pixels[i] - b.pixels[i]);
    if (!(d <= m)) m = std::isnan(d) ? INFINITY : d;
  }
  return m;
}

}  // namespace qv::gpu
