// Re-rendering a smart object whose 24 Mpx contents are already in the contents cache: placed by a
// whole-pixel translation (tiles moved) and by a bicubic scale of 0.7 with a 10 degree turn. The peer
// warps the same-sized RGBA8 image with OpenCV's warpAffine INTER_CUBIC.
// Converting an opaque 8192 x 8192 layer into a smart object, against what it cannot do without: one
// composite of the layer and one bundle of a one-layer document written into memory.
#include "edit/smart/object.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <numbers>

#include "doc/document.hpp"
#include "edit/layers/composite_surface.hpp"
#include "edit/smart/convert.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 4864;  // 19 tiles a side: 23.7 Mpx

struct Fixture {
  doc::Document document;
  doc::SmartObject smart;
};

// The conversion leaves the rendered contents in the cache, so every render below is a cache hit.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out{doc::new_document("bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8), {}};
    out.document.layers.push_back(doc::new_layer("Layer 1", bench::full_rgba8_surface(kSide)));
    auto layer = edit::convert_layer_to_smart_object(out.document, out.document.layers.front());
    if (!layer) std::abort();
    out.smart = std::get<doc::SmartObject>(layer->content);
    out.smart.cache.reset();
    return out;
  }();
  return f;
}

geom::Affine scale_turn() {
  const double t = 10 * std::numbers::pi / 180, s = 0.7, h = kSide / 2.0;
  const double a = s * std::cos(t), b = s * std::sin(t);
  return {{a, b, -b, a, h - a * h + b * h, h - b * h - a * h}};
}

void render(benchmark::State& state, const geom::Affine& transform) {
  doc::SmartObject smart = fixture().smart;
  smart.transform = transform;
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    auto r = edit::render_smart_object(fixture().document, smart);
    if (!r || !*r) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(r);
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t{kSide} * kSide);
}

void BM_SmartRenderWholePixel(benchmark::State& state) { render(state, geom::Affine::translate(state.range(0), -state.range(1))); }
BENCHMARK(BM_SmartRenderWholePixel)->Args({37, 12})->Args({256, 512})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmartRenderBicubic(benchmark::State& state) { render(state, scale_turn()); }
BENCHMARK(BM_SmartRenderBicubic)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_OpenCvWarpAffineCubic(benchmark::State& state) {
  const cv::Mat src(kSide, kSide, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  const geom::Affine a = scale_turn();
  const cv::Mat m = (cv::Mat_<double>(2, 3) << a.m[0], a.m[2], a.m[4], a.m[1], a.m[3], a.m[5]);
  cv::Mat dst;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::warpAffine(src, dst, m, src.size(), cv::INTER_CUBIC);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t{kSide} * kSide);
}
BENCHMARK(BM_OpenCvWarpAffineCubic)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

constexpr int32_t kConvertSide = 8192;

const doc::Document& convert_document() {
  static const doc::Document d = [] {
    doc::Document out = doc::new_document("bench", kConvertSide, kConvertSide, raster::ColorMode::Rgb,
                                          raster::SampleType::U8);
    out.layers.push_back(doc::new_layer("Layer 1", bench::full_rgba8_surface(kConvertSide, 3)));
    return out;
  }();
  return d;
}

void BM_ConvertToSmartObject(benchmark::State& state) {
  const doc::Document& d = convert_document();
  for (auto _ : state) {
    auto layer = edit::convert_layer_to_smart_object(d, d.layers.front());
    if (!layer) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(layer);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t{kConvertSide} * kConvertSide);
}
BENCHMARK(BM_ConvertToSmartObject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor the conversion is held to: the layer composited once, and a bundle of it written.
void BM_CompositeAndBundle(benchmark::State& state) {
  const doc::Document& d = convert_document();
  const raster::PixelFormat format = doc::layer_pixel_format(d);
  for (auto _ : state) {
    raster::Surface pixels = edit::composite_rect_to_surface(d, doc::canvas_rect(d), format);
    benchmark::DoNotOptimize(pixels);
    auto bytes = edit::encode_smart_contents(d);
    if (!bytes) state.SkipWithError("bundle failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t{kConvertSide} * kConvertSide);
}
BENCHMARK(BM_CompositeAndBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
