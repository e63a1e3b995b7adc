// Liquify and puppet warp engines. BM_LiquifyApply8k renders an 8192² RGBA8 layer through a field of
// twirls and pushes; its peers remap the same layer through the per-pixel map that field gives (built
// untimed), with OpenCV's bicubic remap and with libvips' mapim and its bicubic interpolator.
// BM_LiquifyPreview1600 redraws the whole 1366² proxy of that layer (OpenCV's bilinear remap of the
// proxy with edge replication beside it). BM_LiquifySegment300 is one pointer move of a 100-pixel brush
// over 300 pixels on a 4096² field (the interactive tool's step). BM_PuppetBandFactor builds the puppet
// system of a More-density mesh over a 4000 × 3000 layer (its banded Cholesky factor is most of it)
// beside LAPACK's dpbtrf of the same band; BM_PuppetDrag is the tool's six warm-started rounds while a
// pin moves. The rows read against a peer run on 16 threads on both sides (the pool's limit, OpenCV's
// and libvips' thread counts) and name them (support/thread_pair.hpp); the band factor is one thread
// on our side; LAPACK's band factor runs on its library's own pool (as many threads as cores, which
// its busy_threads shows).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "algo/liquify_mesh.hpp"
#include "algo/puppet_mesh.hpp"
#include "algo/puppet_solver.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"
#include "support/vips_main.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#ifdef QV_PEER_LAPACK
extern "C" void dpbtrf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab, int* info);
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;

const raster::Surface& layer8k() {
  static const raster::Surface s = bench::full_rgba8_surface(kSide, 3);
  return s;
}

const algo::LiquifyMesh& field8k() {
  static const algo::LiquifyMesh m = [] {
    std::vector<algo::LiquifyStroke> strokes;
    for (int k = 0; k < 6; ++k) {
      algo::LiquifyStroke twirl;
      twirl.tool = algo::LiquifyTool::TwirlCw;
      twirl.size = 1500;
      twirl.points = {{1000.0 + k * 1200, 2000.0 + k * 700}, {1300.0 + k * 1200, 2300.0 + k * 700}};
      strokes.push_back(twirl);
      algo::LiquifyStroke push;
      push.tool = algo::LiquifyTool::ForwardWarp;
      push.size = 900;
      push.points = {{7000.0 - k * 1100, 1000.0 + k * 1200}, {6600.0 - k * 1100, 1500.0 + k * 1200}};
      strokes.push_back(push);
    }
    return algo::replay_liquify_strokes({0, 0, kSide, kSide}, 4, strokes);
  }();
  return m;
}

void BM_LiquifyApply8k(benchmark::State& state) {
  const raster::Surface& src = layer8k();
  const algo::LiquifyMesh& mesh = field8k();
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) benchmark::DoNotOptimize(algo::apply_liquify_mesh(src, mesh));
  pair.report(state);
  state.counters["Mpx"] = double(kSide) * kSide / 1e6;
}
BENCHMARK(BM_LiquifyApply8k)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_LiquifyApply8k_OpenCvRemap(benchmark::State& state) {
  const raster::Surface& src = layer8k();
  const algo::LiquifyMesh& mesh = field8k();
  cv::Mat image(kSide, kSide, CV_8UC4);
  if (auto b = raster::read_region_raw(src, {0, 0, kSide, kSide})) std::memcpy(image.data, b->data(), b->size());
  cv::Mat mx(kSide, kSide, CV_32F), my(kSide, kSide, CV_32F);
  tbb::parallel_for(0, kSide, [&](int y) {
    for (int x = 0; x < kSide; ++x) {
      const auto d = algo::sample_liquify_displacement(mesh.displacement, mesh.cols, mesh.rows, (x + 0.5 - 0.5) / 4,
                                                       (y + 0.5 - 0.5) / 4);
      mx.at<float>(y, x) = float(x + d[0]);
      my.at<float>(y, x) = float(y + d[1]);
    }
  });
  cv::Mat out;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::remap(image, out, mx, my, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_LiquifyApply8k_OpenCvRemap)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef QV_PEER_VIPS
// The same map as the OpenCV peer's, as the one two-band image mapim reads, with the edge repeated as
// the render does.
void BM_LiquifyApply8k_VipsMapim(benchmark::State& state) {
  const algo::LiquifyMesh& mesh = field8k();
  std::vector<uint8_t> image(size_t(kSide) * kSide * 4);
  if (auto b = raster::read_region_raw(layer8k(), {0, 0, kSide, kSide}))
    std::memcpy(image.data(), b->data(), b->size());
  std::vector<float> xy(size_t(kSide) * kSide * 2);
  tbb::parallel_for(0, kSide, [&](int y) {
    for (int x = 0; x < kSide; ++x) {
      const auto d = algo::sample_liquify_displacement(mesh.displacement, mesh.cols, mesh.rows,
                                                       (x + 0.5 - 0.5) / 4, (y + 0.5 - 0.5) / 4);
      xy[(size_t(y) * kSide + x) * 2] = float(x + d[0]);
      xy[(size_t(y) * kSide + x) * 2 + 1] = float(y + d[1]);
    }
  });
  vips_concurrency_set(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    vips::VImage in =
        vips::VImage::new_from_memory(image.data(), image.size(), kSide, kSide, 4, VIPS_FORMAT_UCHAR);
    vips::VImage index = vips::VImage::new_from_memory(xy.data(), xy.size() * sizeof(float), kSide, kSide, 2,
                                                       VIPS_FORMAT_FLOAT);
    vips::VImage warped =
        in.mapim(index, vips::VImage::option()
                            ->set("interpolate", vips::VInterpolate::new_from_name("bicubic"))
                            ->set("extend", VIPS_EXTEND_COPY));
    size_t length = 0;
    void* out = warped.write_to_memory(&length);
    benchmark::DoNotOptimize(out);
    g_free(out);
  }
  pair.report(state);
}
BENCHMARK(BM_LiquifyApply8k_VipsMapim)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

const algo::LiquifyProxy& proxy8k() {
  static const algo::LiquifyProxy p = algo::new_liquify_proxy(layer8k(), {0, 0, kSide, kSide}, 1600);
  return p;
}

// The interactive redraw of the whole proxy of the 8192² layer (limit 1600) through the field.
void BM_LiquifyPreview1600(benchmark::State& state) {
  const algo::LiquifyProxy& p = proxy8k();
  const algo::LiquifyMesh& mesh = field8k();
  std::vector<uint32_t> words(p.width * p.height);
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    algo::render_liquify_proxy(p, mesh, {0, 0, p.width, p.height}, words);
    benchmark::DoNotOptimize(words.data());
  }
  pair.report(state);
  state.counters["side"] = double(p.width);
}
BENCHMARK(BM_LiquifyPreview1600)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_LiquifyPreview1600_OpenCvRemap(benchmark::State& state) {
  const algo::LiquifyProxy& p = proxy8k();
  const int w = int(p.width), h = int(p.height);
  cv::Mat image(h, w, CV_32FC4, const_cast<float*>(p.rgba.data()));
  cv::Mat mx(h, w, CV_32F), my(h, w, CV_32F);
  const algo::LiquifyMesh& mesh = field8k();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double cx = (x + 0.5) * p.scale, cy = (y + 0.5) * p.scale;
      const auto d = algo::sample_liquify_displacement(mesh.displacement, mesh.cols, mesh.rows, (cx - 0.5) / 4, (cy - 0.5) / 4);
      mx.at<float>(y, x) = float((cx + d[0]) / p.scale - 0.5);
      my.at<float>(y, x) = float((cy + d[1]) / p.scale - 0.5);
    }
  cv::Mat out;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::remap(image, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_LiquifyPreview1600_OpenCvRemap)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_LiquifySegment300(benchmark::State& state) {
  algo::LiquifyMesh mesh = algo::new_liquify_mesh({0, 0, 4096, 4096}, 2);
  algo::LiquifyStroke s;
  s.tool = algo::LiquifyTool::ForwardWarp;
  s.size = 100;
  double x = 500;
  for (auto _ : state) {
    benchmark::DoNotOptimize(algo::apply_liquify_segment(mesh, s, {x, 1000, 1}, {x + 300, 1000, 1}));
    x = x > 3000 ? 500 : x + 1;
  }
}
BENCHMARK(BM_LiquifySegment300)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("max", [](const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
});

const algo::PuppetMesh& puppet_mesh() {
  static const algo::PuppetMesh m = algo::build_puppet_mesh(
      raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false}), {0, 0, 4000, 3000},
      static_cast<uint8_t>(algo::PuppetDensity::More), 2);
  return m;
}

const std::vector<geom::Point> kPins = {{500, 500}, {3500, 500}, {2000, 2500}};

void BM_PuppetBandFactor(benchmark::State& state) {
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(algo::build_puppet_solver(puppet_mesh(), kPins, {}));
  pair.report(state);
  state.counters["vertices"] = double(puppet_mesh().vertices.size());
}
BENCHMARK(BM_PuppetBandFactor)->Unit(benchmark::kMillisecond);

#ifdef QV_PEER_LAPACK
void BM_PuppetBandFactor_Dpbtrf(benchmark::State& state) {
  const algo::PuppetSolver solver = algo::build_puppet_solver(puppet_mesh(), kPins, {});
  const algo::CsrMatrix& m = solver.matrix;
  const int n = int(m.row_starts.size() - 1);
  int kd = 0;
  for (int i = 0; i < n; ++i)
    for (size_t k = m.row_starts[i]; k < m.row_starts[i + 1]; ++k) kd = std::max(kd, std::abs(int(m.columns[k]) - i));
  const int ldab = kd + 1;
  std::vector<double> band(size_t(ldab) * n, 0.0);
  // Lower storage, column-major: AB(1 + i - j, j) = A(i, j) for j <= i <= j + kd.
  for (int i = 0; i < n; ++i)
    for (size_t k = m.row_starts[i]; k < m.row_starts[i + 1]; ++k) {
      const int j = int(m.columns[k]);
      if (j <= i) band[size_t(j) * ldab + (i - j)] = m.values[k];
    }
  std::vector<double> work;
  const qv::bench::ThreadPair pair(1, 16);
  for (auto _ : state) {
    work = band;
    int info = 0;
    dpbtrf_("L", &n, &kd, work.data(), &ldab, &info);
    benchmark::DoNotOptimize(info);
  }
  pair.report(state);
}
BENCHMARK(BM_PuppetBandFactor_Dpbtrf)->Unit(benchmark::kMillisecond);
#endif

void BM_PuppetDrag(benchmark::State& state) {
  const algo::PuppetSolver solver = algo::build_puppet_solver(puppet_mesh(), kPins, {});
  std::vector<geom::Point> targets = kPins;
  const std::vector<std::optional<double>> rotations(kPins.size());
  std::vector<geom::Point> positions =
      algo::deform_puppet(solver, targets, rotations, algo::PuppetMode::Normal, 40, std::nullopt);
  double step = 0;
  for (auto _ : state) {
    step += 1;
    targets[2] = {2000 + 40 * std::sin(step * 0.1), 2500 + 40 * std::cos(step * 0.1)};
    positions = algo::deform_puppet(solver, targets, rotations, algo::PuppetMode::Normal, 6,
                                    std::span<const geom::Point>(positions));
    benchmark::DoNotOptimize(positions.data());
  }
}
BENCHMARK(BM_PuppetDrag)->Unit(benchmark::kMillisecond);

}  // namespace

QV_BENCHMARK_MAIN_WITH_VIPS();
