// The newer filter kinds end to end through apply_filter_to_surface over an opaque RGBA 8-bit layer,
// 16 threads unless the Arg says otherwise, and their peers on the same pixels. A row read against a
// peer takes its thread count as its Arg where it has one and names both sides' counts as counters
// (support/thread_pair.hpp), the peer row of the same Arg running on as many:
// - shape blur (circle, radius 50) against cv::filter2D with the same normalised disc of spans, and the
//   lens blur's hexagon of radius 50 against cv::filter2D with its kernel, on 1 and on 16 threads each
//   (filter2D's transform path for a kernel that large runs on one thread whatever OpenCV is given, so
//   the peer's N threads are N row bands filtered side by side, each with the rows its kernel reaches);
// - displace, zigzag and shear against their position maps built with OpenCV's array operations plus
//   cv::remap INTER_LINEAR, on 16 threads (both sides build the positions and sample them; the array
//   operations run on one thread, so the peer builds and samples in row bands side by side;
//   *_SamplingOnly rows time the remap alone);
// - tilt-shift (blur 100) against its six blurred levels made by three cv::boxFilter passes each, and
//   the guided filter of radius 5 on an f32 plane against cv::ximgproc::guidedFilter, 16 threads each
//   (both OpenCV calls run on one thread, so they too go by row bands side by side);
// - crystallize, smart blur and oil paint against the same driver run on one thread (the serial
//   reference);
// - NTSC colours against a memcpy of the layer's bytes.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "algo/filter_driver.hpp"
#include "algo/frame_generator.hpp"
#include "algo/span_kernels.hpp"
#include "algo/tree_generator.hpp"
#include "support/bench_surfaces.hpp"
#include "support/pooled_memcpy.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/filter_peer_boxes.hpp"
#include "support/opencv_bands.hpp"
#if __has_include(<opencv2/ximgproc.hpp>)
#include <opencv2/ximgproc.hpp>
#define QV_PEER_XIMGPROC 1
#endif
#endif

namespace {

using namespace qv;
namespace f = algo::filters;

int32_t side() {
  static const int32_t s = [] {
    const char* v = std::getenv("QV_BENCH_SIDE");
    const int n = v ? std::atoi(v) : 8192;
    return std::max(256, n / 256 * 256);
  }();
  return s;
}

geom::Rect image() {
  return {0, 0, side(), side()};
}

const raster::Surface& layer() {
  static const raster::Surface s = bench::full_rgba8_surface(side(), 3);
  return s;
}

void run_driver(benchmark::State& state, const algo::FilterSpec& spec, size_t threads) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const raster::Surface& src = layer();
  const int32_t tile = algo::filter_tile_edge(algo::filter_reach(spec));
  for (auto _ : state) {
    raster::Surface out = algo::apply_filter_to_surface(src, spec, image(), image(), nullptr, tile, image());
    benchmark::DoNotOptimize(out.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * image().area());
}

// A row of ours with an OpenCV peer row: the same threads on both sides, named on both.
void run_driver_paired(benchmark::State& state, const algo::FilterSpec& spec, int threads) {
  layer();  // made before the pair's clocks start: its threads are not the row's
  const bench::ThreadPair pair(threads, threads);
  run_driver(state, spec, static_cast<size_t>(threads));
  pair.report(state);
}

std::shared_ptr<const algo::SourceRegion> displace_map() {
  static const auto map = [] {
    auto m = std::make_shared<algo::SourceRegion>(algo::SourceRegion{{}, {0, 0, 512, 512}, 3});
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(0.3f, 0.7f);
    m->samples.resize(512 * 512 * 3);
    for (float& v : m->samples) v = d(rng);
    return m;
  }();
  return map;
}

f::Shear shear_spec() {
  f::Shear s;
  s.points = {{0, 0}, {0.5f, 0.3f}, {1, 0}};
  s.undefined = algo::UndefinedAreas::Repeat;
  return s;
}

// Arg: threads; the peer row of the same Arg runs on as many (thread for thread).
void BM_ShapeBlurCircle50(benchmark::State& state) {
  run_driver_paired(state, {f::ShapeBlur{50, algo::ShapeKind::Circle}}, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ShapeBlurCircle50)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
algo::FilterSpec lens_hex50() {
  algo::LensBlurParams p;
  p.radius = 50;
  p.blades = 6;
  return {f::LensBlur{p}};
}
// Arg: threads; the peer row of the same Arg runs on as many (thread for thread).
void BM_LensBlurHex50(benchmark::State& state) {
  run_driver_paired(state, lens_hex50(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_LensBlurHex50)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg: threads, as the remap peer rows of the same Arg (the peers have no one-thread row: ours on one
// thread is the serial reference of the kernel's own speed, which a loaded machine disturbs least).
void BM_Displace8k(benchmark::State& state) {
  run_driver_paired(state, {f::Displace{20, 20, true, algo::UndefinedAreas::Repeat, displace_map()}},
                    static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Displace8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ZigZag8k(benchmark::State& state) {
  run_driver_paired(state, {f::ZigZag{40, 6, algo::ZigZagStyle::PondRipples}},
                    static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ZigZag8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Shear8k(benchmark::State& state) {
  run_driver_paired(state, {shear_spec()}, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Shear8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_TiltShift8k(benchmark::State& state) {
  run_driver_paired(state, {f::TiltShift{100, 0.5f, 0.5f, 0, 0.1f, 0.15f}}, 16);
}
BENCHMARK(BM_TiltShift8k)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg: threads; 1 is the serial reference.
void BM_Crystallize8k(benchmark::State& state) {
  run_driver(state, {f::Crystallize{10, 1}}, static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_Crystallize8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SmartBlur8k(benchmark::State& state) {
  run_driver(state, {f::SmartBlur{3, 25, algo::SmartBlurQuality::High, algo::SmartBlurMode::Normal}},
             static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_SmartBlur8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
// Default Oil Paint (stylisation 4, cleanliness 5, scale 1, lit); Arg: threads, 1 the serial reference.
void BM_OilPaint8k(benchmark::State& state) {
  run_driver(state, {f::OilPaint{}}, static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_OilPaint8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
// Blocks of side 2 extruded by depth 255: the most candidate blocks per pixel.
void BM_ExtrudeWorst8k(benchmark::State& state) {
  run_driver(state, {f::Extrude{{2, 255, 1, false, false, false, false}}}, 16);
}
BENCHMARK(BM_ExtrudeWorst8k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_NtscColors8k(benchmark::State& state) { run_driver(state, {f::NtscColors{}}, 16); }
BENCHMARK(BM_NtscColors8k)->Unit(benchmark::kMillisecond)->UseRealTime();

// A large oak on the layer: generated untimed, then drawn in 128-pixel bins on 16 threads, against the
// serial unbinned reference (every primitive over its bounds into one accumulation of the whole box).
const std::vector<algo::RenderPrimitive>& oak() {
  static const std::vector<algo::RenderPrimitive> list = [] {
    algo::TreeParams p;
    p.size = 0.9f;
    p.leaves_amount = 80;
    return algo::generate_tree(p, image());
  }();
  return list;
}

void BM_RenderTree(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const std::vector<algo::RenderPrimitive>& list = oak();  // generated untimed
  for (auto _ : state) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    benchmark::DoNotOptimize(algo::render_primitives(s, list, image(), nullptr));
  }
  state.counters["primitives"] = static_cast<double>(oak().size());
}
BENCHMARK(BM_RenderTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderTreeSerialUnbinned(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  geom::Rect box{};
  for (const auto& p : oak()) box = box.empty() ? algo::primitive_bounds(p) : geom::rect_union(box, algo::primitive_bounds(p));
  box = geom::rect_intersect(box, image());
  std::vector<uint32_t> all(oak().size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  const raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (auto _ : state) benchmark::DoNotOptimize(algo::rasterize_primitive_tile(box, all, oak(), s, nullptr).data());
}
BENCHMARK(BM_RenderTreeSerialUnbinned)->Unit(benchmark::kMillisecond)->UseRealTime();

// A vine frame with flowers round the layer, against the same serial unbinned reference.
const std::vector<algo::RenderPrimitive>& frame() {
  static const std::vector<algo::RenderPrimitive> list = generate_picture_frame(algo::FrameParams{}, image());
  return list;
}

void BM_PictureFrame(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const std::vector<algo::RenderPrimitive>& list = frame();  // generated untimed
  for (auto _ : state) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    benchmark::DoNotOptimize(algo::render_primitives(s, list, image(), nullptr));
  }
  state.counters["primitives"] = static_cast<double>(frame().size());
}
BENCHMARK(BM_PictureFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureFrameSerialUnbinned(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  std::vector<uint32_t> all(frame().size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  const raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (auto _ : state) benchmark::DoNotOptimize(algo::rasterize_primitive_tile(image(), all, frame(), s, nullptr).data());
}
BENCHMARK(BM_PictureFrameSerialUnbinned)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<float>& plane() {
  static const std::vector<float> p = [] {
    std::vector<float> v(static_cast<size_t>(side()) * side());
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(0, 1);
    for (float& x : v) x = d(rng);
    return v;
  }();
  return p;
}

void BM_GuidedFilterR5(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const auto n = static_cast<uint32_t>(side());
  const std::vector<float>& p = plane();  // made untimed, as the peer's
  const bench::ThreadPair pair(16, 16);
  for (auto _ : state) benchmark::DoNotOptimize(algo::guided_filter_plane(p, p, n, n, 5, 0.01f).data());
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_GuidedFilterR5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: threads, the copy in 1 MiB chunks on an arena of that many (16 for the driver's rows).
void BM_MemcpyLayer(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(side()) * side() * 4;
  const int threads = int(state.range(0));
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  tbb::task_arena arena(threads);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    bench::pooled_memcpy(arena, b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_MemcpyLayer)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
cv::Mat layer_mat() {
  auto bytes = raster::read_region_raw(layer(), image());
  cv::Mat m(side(), side(), CV_8UC4);
  std::memcpy(m.data, bytes->data(), bytes->size());
  return m;
}

// filter2D with a kernel this large takes its transform path, which runs on one thread; on N threads
// the layer is cut into N row bands, each copied with the 50 rows above and below that the kernel
// reaches (zero rows past the layer's edges, as the constant border gives) so that its filter2D is a
// whole matrix and takes the same path, and the band's own rows of the result are copied out.
void filter2d_peer(benchmark::State& state, const algo::SpanKernel& k, int threads) {
  constexpr int32_t kReach = 50;
  cv::setNumThreads(threads);
  const cv::Mat src = layer_mat();
  cv::Mat kernel = cv::Mat::zeros(2 * kReach + 1, 2 * kReach + 1, CV_32F);
  for (const algo::KernelSpan& s : k.spans)
    for (int32_t x = s.left; x <= s.right; ++x)
      kernel.at<float>(s.dy + kReach, x + kReach) = static_cast<float>(1.0 / k.area);
  cv::Mat out(side(), side(), CV_8UC4);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    if (threads == 1) {
      cv::filter2D(src, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    } else {
      bench::for_row_bands(side(), threads, [&](int32_t y0, int32_t y1) {
        const int32_t top = std::max(0, y0 - kReach), bottom = std::min(side(), y1 + kReach);
        cv::Mat band;
        cv::copyMakeBorder(src.rowRange(top, bottom), band, top - (y0 - kReach), (y1 + kReach) - bottom, 0, 0,
                           cv::BORDER_CONSTANT, cv::Scalar::all(0));
        cv::Mat filtered;
        cv::filter2D(band, filtered, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
        filtered.rowRange(kReach, kReach + (y1 - y0)).copyTo(out.rowRange(y0, y1));
      });
    }
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
void BM_OpenCvFilter2DCircle50(benchmark::State& state) {
  filter2d_peer(state, algo::build_shape_kernel(50, algo::ShapeKind::Circle),
                static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OpenCvFilter2DCircle50)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_OpenCvFilter2DHex50(benchmark::State& state) {
  std::vector<algo::SpanKernel> iris;
  algo::build_iris_kernel({6, 0, 0, 50}, 8, iris);
  filter2d_peer(state, iris[0], static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OpenCvFilter2DHex50)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peers of the remapping kinds. Our rows build each pixel's source position and sample it, so the peer
// rows do both too: the position maps are built with OpenCV's own array operations inside the timing,
// then cv::remap samples them. Those operations run on one thread, so on N threads each of 4N row
// bands builds its rows of the maps and samples them, the bands side by side (the remap inside a band
// runs on that band's thread). The *_SamplingOnly rows time cv::remap alone over maps made untimed from
// our kernels' positions, to show what the sampling costs by itself (remap runs on the N threads).
constexpr int kBandsPerThread = 4;

void remap_sampling_only(benchmark::State& state, const algo::FilterSpec& spec) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const cv::Mat src = layer_mat();
  cv::Mat mx(side(), side(), CV_32F), my(side(), side(), CV_32F);
  // A kernel run over a marker region gives each pixel's source: x in channel 0, y in channel 1.
  algo::SourceRegion coords{{}, image(), 3};
  coords.samples.resize(static_cast<size_t>(image().area()) * 3);
  for (int32_t y = 0; y < side(); ++y)
    for (int32_t x = 0; x < side(); ++x) {
      float* p = coords.samples.data() + (static_cast<size_t>(y) * side() + x) * 3;
      p[0] = static_cast<float>(x), p[1] = static_cast<float>(y), p[2] = 0;
    }
  const algo::FilterContext ctx{image(), raster::ColorMode::Rgb, false};
  const std::vector<float> pos = algo::run_filter_kernel(spec, coords, image(), ctx);
  for (int32_t y = 0; y < side(); ++y)
    for (int32_t x = 0; x < side(); ++x) {
      const float* p = pos.data() + (static_cast<size_t>(y) * side() + x) * 3;
      mx.at<float>(y, x) = p[0];
      my.at<float>(y, x) = p[1];
    }
  cv::Mat out;
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    cv::remap(src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
// Arg: threads, as our rows of the same Arg.
void BM_OpenCvRemapDisplace_SamplingOnly(benchmark::State& state) {
  remap_sampling_only(state, {f::Displace{20, 20, true, algo::UndefinedAreas::Repeat, displace_map()}});
}
BENCHMARK(BM_OpenCvRemapDisplace_SamplingOnly)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_OpenCvRemapZigZag_SamplingOnly(benchmark::State& state) {
  remap_sampling_only(state, {f::ZigZag{40, 6, algo::ZigZagStyle::PondRipples}});
}
BENCHMARK(BM_OpenCvRemapZigZag_SamplingOnly)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_OpenCvRemapShear_SamplingOnly(benchmark::State& state) { remap_sampling_only(state, {shear_spec()}); }
BENCHMARK(BM_OpenCvRemapShear_SamplingOnly)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pixel grid's column and row indices as W x 1 and 1 x H float vectors, made untimed (any map build
// starts from them).
const cv::Mat& column_index() {
  static const cv::Mat m = [] {
    cv::Mat v(1, side(), CV_32F);
    for (int32_t x = 0; x < side(); ++x) v.at<float>(0, x) = static_cast<float>(x);
    return v;
  }();
  return m;
}
const cv::Mat& row_index() {
  static const cv::Mat m = [] {
    cv::Mat v(side(), 1, CV_32F);
    for (int32_t y = 0; y < side(); ++y) v.at<float>(y, 0) = static_cast<float>(y);
    return v;
  }();
  return m;
}

// The mean difference, in 8-bit levels, between a peer's output and our driver's for the same spec:
// reported beside each peer row so that a peer doing other work than ours shows.
double mean_level_difference(const cv::Mat& peer, const algo::FilterSpec& spec) {
  const raster::Surface& src = layer();
  const int32_t tile = algo::filter_tile_edge(algo::filter_reach(spec));
  const raster::Surface ours = algo::apply_filter_to_surface(src, spec, image(), image(), nullptr, tile, image());
  const auto bytes = raster::read_region_raw(ours, image());
  if (!bytes || bytes->size() != peer.total() * peer.elemSize()) return -1;
  double sum = 0;
  for (size_t i = 0; i < bytes->size(); ++i) sum += std::abs(int((*bytes)[i]) - int(peer.data[i]));
  return sum / static_cast<double>(bytes->size());
}

// Displace, stretched: the 512 x 512 map resized to the layer (bilinear, pixel centres, as our reader
// samples it), then x + (m - 0.5) * 2 * scale for each axis.
// The resizes run on the N threads themselves; the rest goes by bands.
void BM_OpenCvRemapDisplace(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const cv::Mat src = layer_mat();
  const auto& map = *displace_map();
  cv::Mat m3(512, 512, CV_32FC3, const_cast<float*>(map.samples.data()));
  const float scale = 20.0f / 100.0f * 128.0f * 2.0f;
  cv::Mat small[3], big_x, big_y;
  cv::Mat mx(side(), side(), CV_32F), my(side(), side(), CV_32F), out(side(), side(), CV_8UC4);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    cv::split(m3, small);
    cv::resize(small[0], big_x, cv::Size(side(), side()), 0, 0, cv::INTER_LINEAR);
    cv::resize(small[1], big_y, cv::Size(side(), side()), 0, 0, cv::INTER_LINEAR);
    bench::for_row_bands(side(), threads * kBandsPerThread, [&](int32_t y0, int32_t y1) {
      cv::Mat bx = mx.rowRange(y0, y1), by = my.rowRange(y0, y1), bo = out.rowRange(y0, y1);
      cv::repeat(column_index(), y1 - y0, 1, bx);
      cv::repeat(row_index().rowRange(y0, y1), 1, side(), by);
      cv::scaleAdd(big_x.rowRange(y0, y1), scale, bx, bx);
      cv::scaleAdd(big_y.rowRange(y0, y1), scale, by, by);
      bx -= 0.5f * scale;
      by -= 0.5f * scale;
      cv::remap(src, bo, bx, by, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    });
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.counters["mean_diff_levels"] = mean_level_difference(out, {f::Displace{20, 20, true, algo::UndefinedAreas::Repeat, displace_map()}});
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvRemapDisplace)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ZigZag, pond ripples: the offsets from the centre to polar form, the damped ripple's turn and push,
// and back to positions; pixels beyond the radius keep their own place.
void BM_OpenCvRemapZigZag(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const cv::Mat src = layer_mat();
  const float c = static_cast<float>(side()) * 0.5f, radius = c;
  const float a = 0.4f, g = 6.0f, pi = 3.14159265f;
  cv::Mat out(side(), side(), CV_8UC4);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    bench::for_row_bands(side(), threads * kBandsPerThread, [&](int32_t y0, int32_t y1) {
      const int32_t rows = y1 - y0;
      cv::Mat dx, dy, d, phi, r, ripple, s, c_unused, rho, mx, my, inside, px, py;
      cv::repeat(column_index(), rows, 1, px);
      cv::repeat(row_index().rowRange(y0, y1), 1, side(), py);
      dx = px - (c - 0.5f);
      dy = py - (c - 0.5f);
      cv::cartToPolar(dx, dy, d, phi);
      r = d * (1.0f / radius);
      // sin(2 pi g r) as the y of a unit vector at that angle.
      const cv::Mat unit = cv::Mat::ones(rows, side(), CV_32F);
      cv::polarToCart(unit, r * (2.0f * pi * g), c_unused, s);
      ripple = (1.0f - r).mul(s) * a;
      phi += ripple * (pi / (4.0f * g));
      rho = cv::max(d + ripple * (radius / (8.0f * g)), 0.0f);
      cv::polarToCart(rho, phi, mx, my);
      mx += c - 0.5f;
      my += c - 0.5f;
      inside = d < radius;
      px.copyTo(mx, ~inside);
      py.copyTo(my, ~inside);
      cv::Mat bo = out.rowRange(y0, y1);
      cv::remap(src, bo, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    });
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.counters["mean_diff_levels"] = mean_level_difference(out, {f::ZigZag{40, 6, algo::ZigZagStyle::PondRipples}});
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvRemapZigZag)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shear: one horizontal shift per row (the curve through the points, evaluated for each row as our
// kernel does), spread over the rows' columns.
void BM_OpenCvRemapShear(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const cv::Mat src = layer_mat();
  // The curve itself is ours (OpenCV has none), so its per-row values come from our kernel, outside the
  // timing and as small as the row count: a run over a 64-pixel-wide stand-in of the layer, whose
  // middle column samples a horizontal ramp of markers at its shifted place; the shift is scaled to the
  // layer's width after.
  constexpr int32_t kNarrow = 64, kMiddle = kNarrow / 2;
  const algo::FilterContext narrow{{0, 0, kNarrow, side()}, raster::ColorMode::Rgb, false};
  algo::SourceRegion ramp{{}, {0, 0, kNarrow, side()}, 3};
  ramp.samples.assign(static_cast<size_t>(kNarrow) * side() * 3, 0.0f);
  for (int32_t y = 0; y < side(); ++y)
    for (int32_t i = 0; i < kNarrow; ++i)
      ramp.samples[(static_cast<size_t>(y) * kNarrow + i) * 3] = static_cast<float>(i);
  const std::vector<float> pos =
      algo::run_filter_kernel({shear_spec()}, ramp, {kMiddle, 0, kMiddle + 1, side()}, narrow);
  cv::Mat shift(side(), 1, CV_32F);
  const float widen = static_cast<float>(side()) / kNarrow;
  for (int32_t y = 0; y < side(); ++y)
    shift.at<float>(y, 0) = (pos[static_cast<size_t>(y) * 3] - kMiddle) * widen;
  const bench::ThreadPair pair(threads, threads);
  cv::Mat mx(side(), side(), CV_32F), my(side(), side(), CV_32F), spread(side(), side(), CV_32F);
  cv::Mat out(side(), side(), CV_8UC4);
  for (auto _ : state) {
    bench::for_row_bands(side(), threads * kBandsPerThread, [&](int32_t y0, int32_t y1) {
      cv::Mat bx = mx.rowRange(y0, y1), by = my.rowRange(y0, y1), bs = spread.rowRange(y0, y1);
      cv::Mat bo = out.rowRange(y0, y1);
      cv::repeat(column_index(), y1 - y0, 1, bx);
      cv::repeat(shift.rowRange(y0, y1), 1, side(), bs);
      bx += bs;
      cv::repeat(row_index().rowRange(y0, y1), 1, side(), by);
      cv::remap(src, bo, bx, by, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    });
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.counters["mean_diff_levels"] = mean_level_difference(out, {shear_spec()});
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvRemapShear)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// On 16 threads, as our tilt-shift row (the box passes go by row bands: support/filter_peer_boxes.hpp).
void BM_OpenCvTiltShiftLevels(benchmark::State& state) {
  cv::setNumThreads(16);
  const cv::Mat src = layer_mat();
  cv::Mat a(side(), side(), CV_8UC4), b(side(), side(), CV_8UC4);
  const float top = 100 * 0.6f;
  const bench::ThreadPair pair(16, 16);
  for (auto _ : state)
    for (float level : {top / 32, top / 16, top / 8, top / 4, top / 2, top})
      benchmark::DoNotOptimize(bench::opencv_three_box_blur(src, a, b, level).data);
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvTiltShiftLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_XIMGPROC
// The guided filter runs on little more than one thread whatever it is given, so on 16 each of 16 row
// bands is copied with the 2r + 1 rows beyond it that its two box passes reach and filtered side by
// side, keeping the band's own rows: the same values as the call over the whole plane.
void BM_OpenCvGuidedFilterR5(benchmark::State& state) {
  constexpr int kThreads = 16, kRadius = 5, kReach = 2 * kRadius + 1;
  cv::setNumThreads(kThreads);
  const cv::Mat p(side(), side(), CV_32F, const_cast<float*>(plane().data()));
  cv::Mat out(side(), side(), CV_32F);
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    bench::for_row_bands(side(), kThreads, [&](int32_t y0, int32_t y1) {
      const int32_t top = std::max(0, y0 - kReach), bottom = std::min(side(), y1 + kReach);
      const cv::Mat band = p.rowRange(top, bottom).clone();
      cv::Mat filtered;
      cv::ximgproc::guidedFilter(band, band, filtered, kRadius, 0.01, -1);
      filtered.rowRange(y0 - top, y1 - top).copyTo(out.rowRange(y0, y1));
    });
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvGuidedFilterR5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
#endif

}  // namespace

BENCHMARK_MAIN();
