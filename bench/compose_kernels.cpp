// Levels and Curves applied in place to a 6000 x 4000 straight-alpha RGBA float buffer (24 Mpx,
// 384 MB), beside memcpy of the same bytes (one thread, and split over the pool as the adjustment
// is) so the ratio is read from one run; gradient fill rows of 4096 x 4096, beside cairo's linear
// gradient into an ARGB32 image of the same size when cairo is installed; pattern tile sampling.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "compose/adjust.hpp"
#include "compose/gradient.hpp"
#include "compose/pattern.hpp"

#ifdef QV_PEER_CAIRO
#include <cairo.h>
#endif

namespace {

using namespace qv;

// Times pixel kernels on large buffers whose setup stays outside the timed loops. The adjustments
// and both copies share the one buffer that photo() fills on first use. The adjustments write
// their results back into it, so an iteration starts from the previous one's output and a later
// benchmark from what earlier ones left. The copies only read it. Photo benchmarks report bytes,
// while gradient and pattern ones report pixels or samples, so rates compare only within each
// group.
constexpr geom::Rect kPhoto{0, 0, 6000, 4000};

compose::RgbaBuffer& photo() {
  static compose::RgbaBuffer buf = [] {
    compose::RgbaBuffer b(kPhoto);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Steps one pixel of four floats at a time. The fixed seed gives the same colours on every
    // run, and alpha stays 1 throughout.
    for (size_t i = 0; i < b.pixels.size(); i += 4) {
      b.pixels[i] = u(rng);
      b.pixels[i + 1] = u(rng);
      b.pixels[i + 2] = u(rng);
      b.pixels[i + 3] = 1.0f;
    }
    return b;
  }();
  return buf;
}

void set_bytes(benchmark::State& state, size_t bytes) {
  // Must be called after the timed loop, when iterations() holds the final count. For the photo
  // one pass is 96,000,000 floats, or 384,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_memcpy_24mpx(benchmark::State& state) {
  const auto& src = photo().pixels;
  // The zero fill writes every page before timing starts, so the loop doesn't pay for first-touch
  // page faults. Being static, the buffer also survives repeated calls of this function.
  static std::vector<float> dst(src.size(), 0.0f);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
  }
  set_bytes(state, src.size() * sizeof(float));
}
BENCHMARK(BM_memcpy_24mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_memcpy_24mpx_pool(benchmark::State& state) {
  const auto& src = photo().pixels;
  static std::vector<float> dst(src.size(), 0.0f);
  for (auto _ : state) {
    // The range counts floats, not pixels: the grain of 131072 floats is 32768 pixels, or 512 KiB.
    // Chunks don't overlap, so the copies need no locking.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, src.size(), 32768 * 4), [&](const tbb::blocked_range<size_t>& r) {
      std::memcpy(dst.data() + r.begin(), src.data() + r.begin(), (r.end() - r.begin()) * sizeof(float));
    });
    benchmark::DoNotOptimize(dst.data());
  }
  set_bytes(state, src.size() * sizeof(float));
}
BENCHMARK(BM_memcpy_24mpx_pool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_levels_24mpx(benchmark::State& state) {
  doc::Levels lv;
  lv.master.in_black = 0.05f;
  lv.master.gamma = 1.2f;
  // Sets a channel's own levels besides the master's, so the run has both kinds of setting to
  // apply.
  lv.per_channel[0].out_white = 0.95f;
  auto& buf = photo();
  for (auto _ : state) compose::apply_adjustment(lv, buf, false, 2.2f, false, 0);
  set_bytes(state, buf.pixels.size() * sizeof(float));
}
BENCHMARK(BM_levels_24mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_curves_24mpx(benchmark::State& state) {
  doc::Curves cv;
  cv.master = {{0, 0.02f}, {0.3f, 0.25f}, {0.7f, 0.8f}, {1, 0.98f}};
  cv.per_channel[2] = {{0, 0}, {0.5f, 0.45f}, {1, 1}};
  auto& buf = photo();
  for (auto _ : state) compose::apply_adjustment(cv, buf, false, 2.2f, false, 0);
  set_bytes(state, buf.pixels.size() * sizeof(float));
}
BENCHMARK(BM_curves_24mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_hue_saturation_24mpx(benchmark::State& state) {
  doc::HueSaturation hs;
  hs.hue = 12;
  hs.ranges[2].saturation = 30;
  auto& buf = photo();
  for (auto _ : state) compose::apply_adjustment(hs, buf, false, 2.2f, false, 0);
  set_bytes(state, buf.pixels.size() * sizeof(float));
}
BENCHMARK(BM_hue_saturation_24mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr geom::Rect kSquare{0, 0, 4096, 4096};

void BM_gradient_rows(benchmark::State& state) {
  vector::Fill::Gradient g;
  g.stops = {{0, {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}},
             {0.4f, {raster::ColorMode::Rgb, {0, 1, 0, 0}, 1}},
             {1, {raster::ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  g.style = static_cast<vector::GradientStyle>(state.range(0));
  g.angle = 30;
  const vector::Fill fill(g);
  // The ramp is built once here, so the loop times only the rendering of rows from it.
  const compose::GradientRamp ramp = *compose::gradient_ramp(fill);
  static compose::RgbaBuffer out(kSquare);
  for (auto _ : state) {
    compose::render_gradient_rows(out.pixels, kSquare, g.style, g.angle, 1, 0, 0, false, false, kSquare, ramp);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kSquare.area());
}
// DenseRange includes both ends, giving five runs with style values 0 to 4. They are cast straight
// to GradientStyle, so this range has to follow that enum.
BENCHMARK(BM_gradient_rows)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_CAIRO
void BM_cairo_linear_gradient(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSquare.x1, kSquare.y1);
  cairo_t* cr = cairo_create(s);
  // The line runs level from x = 0 to 4096, with the same stops as the fill above: green, at 0.4,
  // falls at x = 1638.4.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 2048, 4096, 2048);
  cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(p, 0.4, 0, 1, 0);
  cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
  for (auto _ : state) {
    cairo_set_source(cr, p);
    cairo_paint(cr);
    // Completes any pending drawing to the image inside the timed loop, so its cost is counted.
    cairo_surface_flush(s);
  }
  state.SetItemsProcessed(state.iterations() * kSquare.area());
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_cairo_linear_gradient)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_pattern_sample(benchmark::State& state) {
  compose::PatternTile tile;
  tile.width = 97;
  tile.height = 61;
  tile.pixels.assign(size_t{97} * 61 * 4, 0.5f);
  std::vector<float> out(size_t{1024} * 4);
  double v = 0.3;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) {
      // x runs from 0.1 to 746.89, passing the 97-pixel tile width seven times in a row of
      // samples, and v passes the height of 61 after 45 iterations. The sampler therefore has to
      // accept coordinates beyond the tile.
      const auto c = tile.sample(i * 0.73 + 0.1, v);
      std::copy(c.begin(), c.end(), out.begin() + i * 4);
    }
    v += 1.37;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_pattern_sample);

}  // namespace

BENCHMARK_MAIN();
