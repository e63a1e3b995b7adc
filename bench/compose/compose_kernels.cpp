// Levels and Curves applied in place to a 6000 x 4000 straight-alpha RGBA float buffer (24 Mpx,
// 384 MB), beside memcpy of the same bytes (one thread, and split over the pool as the adjustment
// is) so the ratio is read from one run; gradient fill rows of 4096 x 4096 on 1 and 16 threads, beside
// cairo's linear gradient (one thread) into an ARGB32 image of the same size when cairo is installed;
// pattern tile sampling.
// Layer effects on 4096 x 4096: the effect blur beside OpenCV's two box passes of the same width, the
// exact distance transform beside cv::distanceTransform (DIST_L2, precise), the drop shadow map of
// size 50 and a whole composite of a layer with that shadow, its maps rendered afresh every time.
// The Normal-over row kernels of 8-bit layers and the RGB tone-table rows at each vector level, on
// one thread.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <random>
#include <vector>

#include "compose/adjust.hpp"
#include "compose/composite.hpp"
#include "compose/fx_cache.hpp"
#include "compose/fx_distance.hpp"
#include "compose/fx_map.hpp"
#include "compose/fx_shade.hpp"
#include "compose/gradient.hpp"
#include "compose/levels_curves.hpp"
#include "compose/normal_over.hpp"
#include "compose/pattern.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_CAIRO
#include <cairo.h>

#include "support/cairo_bands.hpp"
#endif
#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr geom::Rect kPhoto{0, 0, 6000, 4000};

compose::RgbaBuffer& photo() {
  static compose::RgbaBuffer buf = [] {
    compose::RgbaBuffer b(kPhoto);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_memcpy_24mpx(benchmark::State& state) {
  const auto& src = photo().pixels;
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
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, src.size(), 32768 * 4), [&](const tbb::blocked_range<size_t>& r) {
          std::memcpy(dst.data() + r.begin(), src.data() + r.begin(), (r.end() - r.begin()) * sizeof(float));
        });
    benchmark::DoNotOptimize(dst.data());
  }
  set_bytes(state, src.size() * sizeof(float));
}
BENCHMARK(BM_memcpy_24mpx_pool)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the Levels tables alone, and Levels on one 256 x 256 compositor tile at a time (the
// compositor's call, made once per tile with the same settings).
doc::Levels bench_levels() {
  doc::Levels lv;
  lv.master.in_black = 0.05f;
  lv.master.gamma = 1.2f;
  lv.per_channel[0].out_white = 0.95f;
  return lv;
}

void BM_levels_24mpx(benchmark::State& state) {
  const doc::Levels lv = bench_levels();
  auto& buf = photo();
  for (auto _ : state) compose::apply_adjustment(lv, buf, false, 2.2f, false, 0);
  set_bytes(state, buf.pixels.size() * sizeof(float));
}
BENCHMARK(BM_levels_24mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_levels_tables(benchmark::State& state) {
  const doc::Levels lv = bench_levels();
  for (auto _ : state) benchmark::DoNotOptimize(compose::build_tone_tables(lv, false, 0).t[0].data());
}
BENCHMARK(BM_levels_tables)->Unit(benchmark::kMicrosecond);

void BM_levels_tile(benchmark::State& state) {
  const doc::Levels lv = bench_levels();
  compose::RgbaBuffer tile(geom::Rect{0, 0, 256, 256});
  std::copy_n(photo().pixels.begin(), tile.pixels.size(), tile.pixels.begin());
  const auto fresh = tile.pixels;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(fresh.begin(), fresh.end(), tile.pixels.begin());
    state.ResumeTiming();
    compose::apply_adjustment(lv, tile, false, 2.2f, false, 0);
  }
}
BENCHMARK(BM_levels_tile)->Unit(benchmark::kMicrosecond);

void BM_curves_24mpx(benchmark::State& state) {
  doc::Curves cv;
  cv.master = {{0, 0.02f}, {0.3f, 0.25f}, {0.7f, 0.8f}, {1, 0.98f}};
  cv.per_channel[2] = {{0, 0}, {0.5f, 0.45f}, {1, 1}};
  auto& buf = photo();
  for (auto _ : state) compose::apply_adjustment(cv, buf, false, 2.2f, false, 0);
  set_bytes(state, buf.pixels.size() * sizeof(float));
}
BENCHMARK(BM_curves_24mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

// The RGB tone-table rows on one thread over 16384 cache-resident pixels, by vector level (0 the
// one-pixel SSE2 loop, 1 AVX2, 2 AVX-512, each only where the processor has it).
void BM_tone_rows(benchmark::State& state) {
  const auto level = static_cast<raster::VectorLevel>(state.range(0));
  if (level > raster::best_vector_level()) {
    state.SkipWithError("vector level not available");
    return;
  }
  doc::Curves cv;
  cv.master = {{0, 0.02f}, {0.3f, 0.25f}, {0.7f, 0.8f}, {1, 0.98f}};
  const compose::ToneTables t = compose::build_tone_tables(cv);
  const auto& photo_px = photo().pixels;
  std::vector<float> px(photo_px.begin(), photo_px.begin() + 4 * 16384);
  for (auto _ : state) {
    compose::apply_tone_tables(t, doc::ChannelSpace::Rgb, px, level);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 16384));
}
BENCHMARK(BM_tone_rows)->DenseRange(0, 2);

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

// Args: the style and the threads. Cairo's image backend paints on the calling thread, so on 16 its
// linear row paints row bands side by side (support/cairo_bands.hpp); 16 threads is how the product
// runs.
void BM_gradient_rows(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(1));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  vector::Fill::Gradient g;
  g.stops = {{0, {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}},
             {0.4f, {raster::ColorMode::Rgb, {0, 1, 0, 0}, 1}},
             {1, {raster::ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  g.style = static_cast<vector::GradientStyle>(state.range(0));
  g.angle = 30;
  const vector::Fill fill(g);
  const compose::GradientRamp ramp = *compose::gradient_ramp(fill);
  static compose::RgbaBuffer out(kSquare);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    compose::render_gradient_rows(out.pixels, kSquare, g.style, g.angle, 1, 0, 0, false, false, kSquare,
                                  ramp);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kSquare.area());
}
BENCHMARK(BM_gradient_rows)
    ->ArgNames({"style", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef QV_PEER_CAIRO
void BM_cairo_linear_gradient(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 2048, 4096, 2048);
  cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(p, 0.4, 0, 1, 0);
  cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kSquare.x1);
  auto paint = [&](uint8_t* data, int bands) {
    bench::cairo_draw_bands(arena, data, CAIRO_FORMAT_ARGB32, kSquare.x1, kSquare.y1, stride, bands,
                            [&](cairo_t* cr) {
                              cairo_set_source(cr, p);
                              cairo_paint(cr);
                            });
  };
  const int bands = threads == 1 ? 1 : 4 * threads;
  std::vector<uint8_t> argb(size_t(stride) * size_t(kSquare.y1)), whole(argb.size());
  paint(whole.data(), 1);
  paint(argb.data(), bands);
  if (bench::same_as_whole(state, whole.data(), argb.data(), argb.size())) {
    const bench::ThreadPair pair(threads, threads);
    for (auto _ : state) {
      paint(argb.data(), bands);
      benchmark::DoNotOptimize(argb.data());
    }
    pair.report(state);
    state.SetItemsProcessed(state.iterations() * kSquare.area());
  }
  cairo_pattern_destroy(p);
}
BENCHMARK(BM_cairo_linear_gradient)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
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
      const auto c = tile.sample(i * 0.73 + 0.1, v);
      std::copy(c.begin(), c.end(), out.begin() + i * 4);
    }
    v += 1.37;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_pattern_sample);

// ---------------------------------------------------------------- layer effects

constexpr size_t kFx = 4096;

// A layer's coverage: anti-aliased discs and a rectangle over a transparent 4096² map.
const compose::Map& fx_shape() {
  static const compose::Map m = [] {
    compose::Map s(kFx, kFx);
    const float discs[][3] = {{1200, 1300, 900}, {2900, 2700, 1000}, {3000, 900, 500}};
    tbb::parallel_for(size_t{0}, kFx, [&](size_t y) {
      for (size_t x = 0; x < kFx; ++x) {
        float v = (x >= 300 && x < 3800 && y >= 3500 && y < 3900) ? 1.0f : 0.0f;
        for (const auto& d : discs) {
          const float r = std::hypot(x + 0.5f - d[0], y + 0.5f - d[1]);
          v = std::max(v, std::clamp(d[2] - r + 0.5f, 0.0f, 1.0f));
        }
        s[y * kFx + x] = v;
      }
    });
    return s;
  }();
  return m;
}

void set_pool_threads(benchmark::State& state) {
  state.counters["threads"] = static_cast<double>(
      std::min<size_t>(tbb::this_task_arena::max_concurrency(),
                       tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
}

// Box width of the effect blur for `size`: 2r + 1 taps (the end taps weigh m). Only the OpenCV peer
// runs use it.
[[maybe_unused]] int box_taps(float size) {
  return static_cast<int>(2 * compose::blur_box_radius(size) + 1);
}

void BM_effect_blur(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(1)));
  const float size = static_cast<float>(state.range(0));
  compose::Map m = fx_shape();
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(fx_shape().values.begin(), fx_shape().values.end(), m.values.begin());
    state.ResumeTiming();
    compose::blur(m, size);
    benchmark::DoNotOptimize(m.values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
  set_pool_threads(state);
}
BENCHMARK(BM_effect_blur)
    ->Args({10, 16})
    ->Args({50, 16})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A blur about as wide as a 512 x 512 map (range 0: radius 500, just inside the rows and columns) and
// wider than it (range 1: radius 1000, summed from the lines' two edges and the flat run between).
void BM_effect_blur_wide(benchmark::State& state) {
  const float size = state.range(0) == 0 ? 1000.0f : 2000.0f;
  compose::Map src(512, 512);
  for (size_t i = 0; i < src.values.size(); ++i) src.values[i] = static_cast<float>((i * 2654435761u) >> 24) / 255.0f;
  compose::Map m = src;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(src.values.begin(), src.values.end(), m.values.begin());
    state.ResumeTiming();
    compose::blur(m, size);
    benchmark::DoNotOptimize(m.values.data());
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_effect_blur_wide)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_exact_distance(benchmark::State& state) {
  std::vector<uint8_t> mask(kFx * kFx);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = fx_shape()[i] > compose::kInsideEps ? 0 : 1;
  // The output planes are kept from one run to the next, as cv::distanceTransform keeps its dst.
  std::vector<float> distances(kFx * kFx);
  std::vector<uint32_t> nearest(kFx * kFx);
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    compose::exact_distance_into(mask, kFx, kFx, distances, nearest);
    benchmark::DoNotOptimize(distances.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
  set_pool_threads(state);
}
BENCHMARK(BM_exact_distance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_inside_distance_exact(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<float> d = compose::inside_distance(fx_shape(), compose::DistanceMode::Exact);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
  set_pool_threads(state);
}
BENCHMARK(BM_inside_distance_exact)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_opencv_box_twice(benchmark::State& state) {
  const int k = box_taps(static_cast<float>(state.range(0)));
  const cv::Mat src(static_cast<int>(kFx), static_cast<int>(kFx), CV_32F,
                    const_cast<float*>(fx_shape().values.data()));
  // cv::blur runs on one thread whatever OpenCV is given, so each pass goes by 4 row bands per thread
  // side by side, each band a part of the whole image (the rows beyond it read from the image).
  const int threads = cv::getNumThreads();
  cv::Mat tmp(src.size(), src.type()), dst(src.size(), src.type());
  const auto pass = [&](const cv::Mat& in, cv::Mat& out) {
    bench::for_row_bands(in.rows, 4 * threads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = out.rowRange(y0, y1);
      cv::blur(in.rowRange(y0, y1), band, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    });
  };
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    pass(src, tmp);
    pass(tmp, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
}
BENCHMARK(BM_opencv_box_twice)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_opencv_distance_transform(benchmark::State& state) {
  // Non-zero where the shape is covered: each gets its distance to the nearest uncovered pixel.
  cv::Mat src(static_cast<int>(kFx), static_cast<int>(kFx), CV_8U);
  for (size_t i = 0; i < kFx * kFx; ++i) src.data[i] = fx_shape()[i] > compose::kInsideEps ? 255 : 0;
  cv::Mat dst;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::distanceTransform(src, dst, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
  state.counters["threads"] = cv::getNumThreads();
}
BENCHMARK(BM_opencv_distance_transform)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

doc::DropShadow shadow_50() {
  doc::DropShadow d;
  d.color = {raster::ColorMode::Rgb, {0, 0, 0, 0}, 1};
  d.common.opacity = 0.75f;
  d.common.blend = color::BlendMode::Multiply;
  d.angle = 120;
  d.distance = 12;
  d.size = 50;
  return d;
}

void BM_drop_shadow_map(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  const doc::DropShadow d = shadow_50();
  for (auto _ : state) {
    const compose::Map m = compose::shadow_map(fx_shape(), d, false, 120);
    benchmark::DoNotOptimize(m.values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
  set_pool_threads(state);
}
BENCHMARK(BM_drop_shadow_map)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4096² document: a background and the shape layer with the shadow.
const doc::Document& shadow_document() {
  static const doc::Document d = [] {
    doc::Document doc = doc::new_document("fx", kFx, kFx, raster::ColorMode::Rgb, raster::SampleType::U8);
    const raster::PixelFormat f{raster::ColorMode::Rgb, raster::SampleType::U8, true};
    raster::Surface bg = raster::new_surface(f);
    if (!raster::fill_region(bg, {0, 0, 4096, 4096}, std::vector<float>{0.9f, 0.85f, 0.7f, 1})) std::abort();
    doc.layers.push_back(doc::new_layer("background", std::move(bg)));
    raster::Surface s = raster::new_surface(f);
    std::vector<float> px(kFx * kFx * 4);
    for (size_t i = 0; i < kFx * kFx; ++i) {
      px[4 * i] = 0.2f;
      px[4 * i + 1] = 0.4f;
      px[4 * i + 2] = 0.8f;
      px[4 * i + 3] = fx_shape()[i];
    }
    if (!raster::write_region(s, {0, 0, 4096, 4096}, px)) std::abort();
    doc::Layer l = doc::new_layer("shape", std::move(s));
    l.effects.items = {shadow_50()};
    doc.layers.push_back(std::move(l));
    return doc;
  }();
  return d;
}

// The layer's effect maps rendered from its pixels: its shape over the effect region (4096² grown by
// the margin of 64) and the shadow map built from it.
void BM_drop_shadow_render(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  const doc::Document& d = shadow_document();
  const compose::CompositeContext ctx = compose::new_composite_context(d, nullptr);
  for (auto _ : state) {
    const auto maps = compose::render_fx_maps(d.layers[1], ctx);
    benchmark::DoNotOptimize(maps.get());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
  set_pool_threads(state);
}
BENCHMARK(BM_drop_shadow_render)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole document composited, the effect store emptied before every run so that each one renders
// the maps as well.
void BM_drop_shadow_composite(benchmark::State& state) {
  const doc::Document& d = shadow_document();
  for (auto _ : state) {
    compose::purge_effect_cache();
    const compose::RgbaBuffer out = compose::composite_region(d, {0, 0, 4096, 4096});
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFx * kFx));
  set_pool_threads(state);
}
BENCHMARK(BM_drop_shadow_composite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The Normal-over row kernels on one thread over cache-resident rows: 64 rows of 256 pixels through
// seven 8-bit layers at partial alpha and opacity, the first layer written over transparency; by
// vector level (0 scalar, 1 AVX2, 2 AVX-512, each only where the processor has it), on interleaved
// rows (second argument 0) or on the channel planes of the stack composite (1), each planar row
// streamed out interleaved once it has been through all the layers.
void BM_normal_over_rows(benchmark::State& state) {
  const auto level = static_cast<compose::VectorLevel>(state.range(0));
  const bool planar = state.range(1) != 0;
  if (level > compose::best_vector_level()) {
    state.SkipWithError("vector level not available");
    return;
  }
  constexpr size_t kWidth = 256, kRows = 64, kLayers = 8;
  std::vector<uint8_t> src(kLayers * kRows * kWidth * 4);
  std::mt19937 rng(5);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 4 == 3 ? 64 + rng() % 128 : rng());
  std::vector<float> dst(kRows * kWidth * 4), planes(kWidth * 4);
  const auto layer_row = [&](size_t l, size_t y) { return src.data() + (l * kRows + y) * kWidth * 4; };
  for (auto _ : state) {
    for (size_t y = 0; y < kRows; ++y) {
      float* row = dst.data() + y * kWidth * 4;
      if (planar) {
        compose::normal_first_rgba8_planar(planes.data(), kWidth, layer_row(0, y), kWidth, 0.9f, level);
        for (size_t l = 1; l < kLayers; ++l)
          compose::normal_over_rgba8_planar(planes.data(), kWidth, layer_row(l, y), kWidth, 0.8f, level);
        compose::stream_planes(row, planes.data(), kWidth, kWidth, level);
      } else {
        compose::normal_first_rgba8(row, layer_row(0, y), kWidth, 0.9f, level);
        for (size_t l = 1; l < kLayers; ++l) compose::normal_over_rgba8(row, layer_row(l, y), kWidth, 0.8f, level);
      }
    }
    compose::stream_fence();
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows * kWidth * kLayers));
}
BENCHMARK(BM_normal_over_rows)->ArgsProduct({{0, 1, 2}, {0, 1}});

BENCHMARK_MAIN();
