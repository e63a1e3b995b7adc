// The retouching brushes' and the bucket's pixel work, each beside the OpenCV operation that does the
// same job: flood fill and paint over an 8k layer, the gradient-domain heal of a 512 x 512 patch, the
// patch inpainting of a spot (time and error inside the hole, beside a patch-based peer), and the Gaussian of
// one 500 px blur dab. Each row names both sides' thread counts (support/thread_pair.hpp). The peers run on
// one thread: the flood fill, the Poisson solve of the seamless clone, the fast-marching inpaint and the
// patch inpainter each walk the whole region in an order that no band split keeps, so our rows run on 1 (the
// pair) and 16 threads. The blur dab is one dab on one thread on both sides.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "algo/inpaint.hpp"
#include "algo/poisson.hpp"
#include "algo/region_mask.hpp"
#include "algo/retouch_kernels.hpp"
#include "edit/pixels/fill_pass.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif

#if QV_PEER_CIMG
// The peer's header brings its own display and plug-in switches; nothing of it draws here.
#define cimg_display 0
#define cimg_plugin "plugins/inpaint.h"
#include <CImg.h>
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;

// An 8k layer of four colour blocks: the fill from the centre of the first covers a quarter of it.
raster::Surface blocks() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const int32_t h = kSide / 2;
  (void)raster::fill_region(s, {0, 0, h, h}, std::vector<float>{1, 1, 1, 1});
  (void)raster::fill_region(s, {h, 0, kSide, h}, std::vector<float>{0, 0, 1, 1});
  (void)raster::fill_region(s, {0, h, h, kSide}, std::vector<float>{0, 1, 0, 1});
  (void)raster::fill_region(s, {h, h, kSide, kSide}, std::vector<float>{1, 0, 0, 1});
  return s;
}

void BM_BucketFill8k(benchmark::State& state) {
  const raster::Surface base = blocks();
  const geom::Rect canvas{0, 0, kSide, kSide};
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) {
    raster::Surface s = base;
    auto region = algo::flood_fill_surface(s, canvas, 100, 100, 32, true, false);
    edit::paint_bucket_bytes(s, *region, 1, edit::Rgba4{1, 0, 0, 0.5f}, false);
    benchmark::DoNotOptimize(s);
  }
  pair.report(state);
}
BENCHMARK(BM_BucketFill8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bucket's stages apart: growing the region over the layer, growing it over a display picture
// made beforehand, making that picture, and painting the grown region's tiles.
void BM_BucketFill8k_Region(benchmark::State& state) {
  const raster::Surface base = blocks();
  const geom::Rect canvas{0, 0, kSide, kSide};
  for (auto _ : state) benchmark::DoNotOptimize(algo::flood_fill_surface(base, canvas, 100, 100, 32, true, false));
}
BENCHMARK(BM_BucketFill8k_Region)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BucketFill8k_RegionOverPicture(benchmark::State& state) {
  const raster::Surface base = blocks();
  const geom::Rect canvas{0, 0, kSide, kSide};
  const std::vector<uint32_t> picture = algo::region_to_rgba8(base, canvas);
  for (auto _ : state)
    benchmark::DoNotOptimize(algo::flood_fill_mask(picture, canvas, 100, 100, 32, true, false));
}
BENCHMARK(BM_BucketFill8k_RegionOverPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BucketFill8k_Picture(benchmark::State& state) {
  const raster::Surface base = blocks();
  for (auto _ : state) benchmark::DoNotOptimize(algo::region_to_rgba8(base, {0, 0, kSide, kSide}));
}
BENCHMARK(BM_BucketFill8k_Picture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BucketFill8k_Paint(benchmark::State& state) {
  const raster::Surface base = blocks();
  const geom::Rect canvas{0, 0, kSide, kSide};
  const auto region = algo::flood_fill_surface(base, canvas, 100, 100, 32, true, false);
  for (auto _ : state) {
    raster::Surface s = base;
    edit::paint_bucket_bytes(s, *region, 1, edit::Rgba4{1, 0, 0, 0.5f}, false);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_BucketFill8k_Paint)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QV_PEER_OPENCV
void BM_BucketFill8k_PeerFloodFill(benchmark::State& state) {
  cv::Mat img(kSide, kSide, CV_8UC3, cv::Scalar(255, 255, 255));
  img(cv::Rect(kSide / 2, 0, kSide / 2, kSide / 2)).setTo(cv::Scalar(255, 0, 0));
  img(cv::Rect(0, kSide / 2, kSide / 2, kSide / 2)).setTo(cv::Scalar(0, 255, 0));
  img(cv::Rect(kSide / 2, kSide / 2, kSide / 2, kSide / 2)).setTo(cv::Scalar(0, 0, 255));
  cv::setNumThreads(1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cv::Mat work = img.clone();
    cv::floodFill(work, cv::Point(100, 100), cv::Scalar(128, 128, 255), nullptr, cv::Scalar(32, 32, 32),
                  cv::Scalar(32, 32, 32), 4 | cv::FLOODFILL_FIXED_RANGE);
    benchmark::DoNotOptimize(work.data);
  }
  pair.report(state);
}
BENCHMARK(BM_BucketFill8k_PeerFloodFill)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// A 512 x 512 RGBA patch with texture, a flat target and a disc-shaped hole of radius 200.
struct HealCase {
  uint32_t side = 512;
  std::vector<float> source, target;
  std::vector<uint8_t> hole;
  HealCase() {
    const size_t n = size_t{side} * side;
    source.resize(n * 4), target.resize(n * 4), hole.resize(n);
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) {
        const size_t i = size_t{y} * side + x;
        for (int c = 0; c < 3; ++c) {
          source[i * 4 + c] = 0.3f + 0.2f * std::sin(float(x * (c + 1)) * 0.05f + float(y) * 0.03f);
          target[i * 4 + c] = 0.6f + 0.1f * float(c);
        }
        source[i * 4 + 3] = target[i * 4 + 3] = 1;
        hole[i] = std::hypot(float(x) - 256, float(y) - 256) < 200 ? 1 : 0;
      }
  }
};

void BM_HealingBrush(benchmark::State& state) {
  const HealCase c;
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) {
    auto out = algo::poisson_heal(c.side, c.side, 4, c.source, c.target, c.hole);
    benchmark::DoNotOptimize(out.data());
  }
  pair.report(state);
}
BENCHMARK(BM_HealingBrush)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QV_PEER_OPENCV
void BM_HealingBrush_PeerSeamlessClone(benchmark::State& state) {
  const HealCase c;
  cv::Mat src(int(c.side), int(c.side), CV_8UC3), dst(int(c.side), int(c.side), CV_8UC3),
      mask(int(c.side), int(c.side), CV_8UC1);
  for (uint32_t i = 0; i < c.side * c.side; ++i) {
    for (int k = 0; k < 3; ++k) {
      src.data[i * 3 + k] = uint8_t(c.source[i * 4 + k] * 255);
      dst.data[i * 3 + k] = uint8_t(c.target[i * 4 + k] * 255);
    }
    mask.data[i] = c.hole[i] ? 255 : 0;
  }
  cv::setNumThreads(1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cv::Mat out;
    cv::seamlessClone(src, dst, mask, cv::Point(int(c.side) / 2, int(c.side) / 2), out, cv::NORMAL_CLONE);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_HealingBrush_PeerSeamlessClone)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The context of a 50 px spot-heal stroke: 332 x 332 RGBA with the stroke's dilated hole, over three
// kinds of surroundings that ask different things of a fill: a periodic texture (the patch search must
// find the phase), noise (no patch matches well) and a smooth gradient (any seam shows). The pixels under
// the hole are kept as they were drawn, so the fill's error inside the hole can be measured.
enum class SpotKind : int64_t { Periodic, Noise, Gradient };

const char* spot_kind_name(int64_t kind) {
  switch (static_cast<SpotKind>(kind)) {
    case SpotKind::Periodic: return "periodic";
    case SpotKind::Noise: return "noise";
    case SpotKind::Gradient: return "gradient";
  }
  return "?";
}

struct SpotCase {
  uint32_t side = 332;
  std::vector<float> pixels;
  std::vector<uint8_t> hole;
  explicit SpotCase(SpotKind kind) {
    const size_t n = size_t{side} * side;
    pixels.resize(n * 4), hole.resize(n);
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) {
        const size_t i = size_t{y} * side + x;
        for (uint32_t c = 0; c < 3; ++c) {
          float v = 0;
          switch (kind) {
            case SpotKind::Periodic: v = float((x * 7 + y * 13 + c * 29) % 64) / 64.0f; break;
            case SpotKind::Noise: {
              uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
              h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
              v = float(h & 255u) / 255.0f;
              break;
            }
            case SpotKind::Gradient: v = (float(x) * (0.6f + 0.2f * float(c)) + float(y) * 0.4f) / float(side); break;
          }
          pixels[i * 4 + c] = std::min(v, 1.0f);
        }
        pixels[i * 4 + 3] = 1;
        hole[i] = std::hypot(float(x) - 166, float(y) - 166) < 29 ? 1 : 0;
      }
  }
  // The root mean square difference, in 8-bit levels over the three colour channels, between a fill
  // (RGBA floats, or 8-bit RGB when `bytes`) and the pixels drawn under the hole.
  template <typename Sample>
  double hole_rms(const Sample* filled, size_t channels, double scale) const {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < hole.size(); ++i) {
      if (!hole[i]) continue;
      for (size_t c = 0; c < 3; ++c) {
        const double d = double(filled[i * channels + c]) * scale - double(pixels[i * 4 + c]) * 255.0;
        sum += d * d;
      }
      count += 3;
    }
    return count ? std::sqrt(sum / double(count)) : 0;
  }
};

// The arguments: the kind of surroundings, then the pool's threads, so scaling shows beside the
// single-threaded peer.
void BM_SpotHealing(benchmark::State& state) {
  std::optional<tbb::global_control> threads;
  if (state.range(1) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(1)));
  const SpotCase c(static_cast<SpotKind>(state.range(0)));
  const algo::InpaintParams params{6, 12, 3, 3, 96, 1};
  std::optional<std::vector<float>> out;
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(1)), 1);
  for (auto _ : state) {
    out = algo::content_aware_inpaint(c.side, c.side, 4, c.pixels, c.hole, params, {});
    benchmark::DoNotOptimize(out);
  }
  pair.report(state);
  if (out) state.counters["rms_hole"] = c.hole_rms(out->data(), 4, 255.0);
  state.SetLabel(spot_kind_name(state.range(0)));
}
BENCHMARK(BM_SpotHealing)
    ->ArgsProduct({{0, 1, 2}, {1, 16}})
    ->ArgNames({"kind", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if QV_PEER_CIMG
// The header-only patch inpainter: exemplar-based, one thread, with the same 13-pixel patches.
void BM_SpotHealing_PeerPatch(benchmark::State& state) {
  const SpotCase c(static_cast<SpotKind>(state.range(0)));
  cimg_library::CImg<float> img(c.side, c.side, 1, 3);
  cimg_library::CImg<unsigned char> mask(c.side, c.side, 1, 1);
  const size_t plane = size_t{c.side} * c.side;
  for (size_t i = 0; i < plane; ++i) {
    for (size_t k = 0; k < 3; ++k) img.data()[k * plane + i] = c.pixels[i * 4 + k] * 255.0f;
    mask.data()[i] = c.hole[i];
  }
  cimg_library::CImg<float> out;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    out = img.get_inpaint_patch(mask, 13, 22);
    benchmark::DoNotOptimize(out.data());
  }
  pair.report(state);
  // CImg keeps its planes apart: interleave them for the one error measure.
  std::vector<float> interleaved(plane * 3);
  for (size_t i = 0; i < plane; ++i)
    for (size_t k = 0; k < 3; ++k) interleaved[i * 3 + k] = out.data()[k * plane + i];
  state.counters["rms_hole"] = c.hole_rms(interleaved.data(), 3, 1.0);
  state.SetLabel(spot_kind_name(state.range(0)));
}
BENCHMARK(BM_SpotHealing_PeerPatch)->DenseRange(0, 2)->ArgName("kind")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if QV_PEER_OPENCV
// A diffusion fill, not a patch search: kept as the floor of what a fill costs, not as the measure.
void BM_SpotHealing_PeerDiffusion(benchmark::State& state) {
  const SpotCase c(static_cast<SpotKind>(state.range(0)));
  cv::Mat img(int(c.side), int(c.side), CV_8UC3), mask(int(c.side), int(c.side), CV_8UC1);
  for (uint32_t i = 0; i < c.side * c.side; ++i) {
    for (int k = 0; k < 3; ++k) img.data[i * 3 + k] = uint8_t(c.pixels[i * 4 + k] * 255);
    mask.data[i] = c.hole[i] ? 255 : 0;
  }
  cv::Mat out;
  cv::setNumThreads(1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cv::inpaint(img, mask, out, 3, cv::INPAINT_TELEA);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.counters["rms_hole"] = c.hole_rms(out.data, 3, 1.0);
  state.SetLabel(spot_kind_name(state.range(0)));
}
BENCHMARK(BM_SpotHealing_PeerDiffusion)->DenseRange(0, 2)->ArgName("kind")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// One 500 px blur dab: sigma 4 (the largest), its 513 x 513 rectangle inside a region with the
// 13-pixel margin.
constexpr uint32_t kDab = 513, kRegion = kDab + 26;

std::vector<float> dab_region() {
  std::vector<float> px(size_t{kRegion} * kRegion * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = float((i * 2654435761u) % 256) / 255.0f;
  return px;
}

void BM_RetouchBlur(benchmark::State& state) {
  const std::vector<float> px = dab_region();
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    auto out = algo::blur_region(px, kRegion, kRegion, 4, 3u, {13, 13, 13 + kDab, 13 + kDab}, 4.0f);
    benchmark::DoNotOptimize(out.data());
  }
  pair.report(state);
}
BENCHMARK(BM_RetouchBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QV_PEER_OPENCV
void BM_RetouchBlur_PeerGaussianBlur(benchmark::State& state) {
  const std::vector<float> px = dab_region();
  const cv::Mat img(static_cast<int>(kRegion), static_cast<int>(kRegion), CV_32FC4,
                    const_cast<float*>(px.data()));
  cv::setNumThreads(1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cv::Mat out;
    cv::GaussianBlur(img, out, cv::Size(25, 25), 4.0, 4.0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_RetouchBlur_PeerGaussianBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
