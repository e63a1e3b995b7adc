// BM_MeshWarpArc8k: an 8192² RGBA8 layer through an Arc warp (bend 50 %) as the Warp command renders it,
// the forward map sampled by mapped_grid (built once, untimed) and filled triangle by triangle with
// bilinear (Arg 1) or bicubic (Arg 2) sampling on the pool. The peers resample the same pixels through
// the map that mesh gives, one source point per destination pixel (built untimed): OpenCV's remap with
// INTER_LINEAR beside the bilinear row, libvips' mapim with its bicubic interpolator beside the bicubic
// one, both reading transparent outside the layer as ours does.
// Every row runs on 16 threads (the pool's limit, OpenCV's and libvips' thread counts) and names both
// sides' counts (support/thread_pair.hpp).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geom/warp.hpp"
#include "raster/surface_geometry.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"
#include "support/vips_main.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;
const geom::Rect kRect{0, 0, kSide, kSide};

const raster::Surface& layer8k() {
  static const raster::Surface s = bench::full_rgba8_surface(kSide, 5);
  return s;
}

const raster::WarpMesh& arc_mesh() {
  static const raster::WarpMesh m = [] {
    geom::Warp w;
    w.style = geom::WarpStyle::Arc;
    w.bend = 50;
    w.bounds = {0, 0, double(kSide), double(kSide)};
    return raster::mapped_grid(kRect, [&](double x, double y) { return geom::warp_point(w, x, y); });
  }();
  return m;
}

void BM_MeshWarpArc8k(benchmark::State& state) {
  const raster::Surface& src = layer8k();
  const raster::WarpMesh& mesh = arc_mesh();
  const auto interpolation = static_cast<raster::Interpolation>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) benchmark::DoNotOptimize(raster::render_mapped_warp(src, kRect, mesh, interpolation));
  pair.report(state);
  state.counters["Mpx"] = double(kSide) * kSide / 1e6;
}
BENCHMARK(BM_MeshWarpArc8k)->ArgName("interp")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(QV_PEER_OPENCV) || defined(QV_PEER_VIPS)
// The mesh's destination area and, per destination pixel of it, the source position (pixel centres at
// whole numbers, as both peers read them) that the mesh's triangle over that pixel centre gives; (-4, -4)
// where no triangle covers it: beyond every kernel's reach, so transparent, yet near enough that the
// source area a peer gathers for a block of such pixels stays small. The later triangle wins, as in
// the warp.
struct PixelMap {
  geom::Rect area;
  std::vector<float> xy;  // interleaved x, y
};

const PixelMap& arc_pixel_map() {
  static const PixelMap map = [] {
    const raster::WarpMesh& mesh = arc_mesh();
    PixelMap m;
    m.area = *raster::mapped_warp_bounds(mesh);
    const int64_t w = m.area.width(), h = m.area.height();
    m.xy.assign(size_t(w * h) * 2, -4.0f);
    for (const raster::MeshTriangle& t : mesh.triangles) {
      const raster::MeshVertex& a = mesh.vertices[t.v[0]];
      const raster::MeshVertex& b = mesh.vertices[t.v[1]];
      const raster::MeshVertex& c = mesh.vertices[t.v[2]];
      const double d = (b.dx - a.dx) * (c.dy - a.dy) - (b.dy - a.dy) * (c.dx - a.dx);
      if (!(std::abs(d) >= 1e-12)) continue;
      const int64_t x0 =
          std::max<int64_t>(m.area.x0, int64_t(std::floor(std::min({a.dx, b.dx, c.dx}) - 0.5)));
      const int64_t x1 = std::min<int64_t>(m.area.x1, int64_t(std::ceil(std::max({a.dx, b.dx, c.dx}) + 0.5)));
      const int64_t y0 =
          std::max<int64_t>(m.area.y0, int64_t(std::floor(std::min({a.dy, b.dy, c.dy}) - 0.5)));
      const int64_t y1 = std::min<int64_t>(m.area.y1, int64_t(std::ceil(std::max({a.dy, b.dy, c.dy}) + 0.5)));
      for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
          const double qx = x + 0.5, qy = y + 0.5;
          const double wb = ((c.dy - a.dy) * (qx - a.dx) - (c.dx - a.dx) * (qy - a.dy)) / d;
          const double wc = ((qy - a.dy) * (b.dx - a.dx) - (qx - a.dx) * (b.dy - a.dy)) / d;
          const double wa = 1.0 - wb - wc;
          if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
          float* p = m.xy.data() + size_t((y - m.area.y0) * w + (x - m.area.x0)) * 2;
          p[0] = float(wa * a.sx + wb * b.sx + wc * c.sx - 0.5);
          p[1] = float(wa * a.sy + wb * b.sy + wc * c.sy - 0.5);
        }
    }
    return m;
  }();
  return map;
}

// The layer's pixels as one contiguous RGBA8 image.
const std::vector<uint8_t>& layer_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    auto b = raster::read_region_raw(layer8k(), kRect);
    return b ? std::move(*b) : std::vector<uint8_t>{};
  }();
  return bytes;
}
#endif

#ifdef QV_PEER_OPENCV
void BM_MeshWarpArc8k_OpenCvRemapLinear(benchmark::State& state) {
  const PixelMap& map = arc_pixel_map();
  const cv::Mat image(kSide, kSide, CV_8UC4, const_cast<uint8_t*>(layer_bytes().data()));
  const cv::Mat xy(int(map.area.height()), int(map.area.width()), CV_32FC2,
                   const_cast<float*>(map.xy.data()));
  cv::Mat out;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::remap(image, out, xy, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_MeshWarpArc8k_OpenCvRemapLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef QV_PEER_VIPS
void BM_MeshWarpArc8k_VipsMapimBicubic(benchmark::State& state) {
  const PixelMap& map = arc_pixel_map();
  const std::vector<uint8_t>& bytes = layer_bytes();
  vips_concurrency_set(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    vips::VImage in = vips::VImage::new_from_memory(const_cast<uint8_t*>(bytes.data()), bytes.size(), kSide,
                                                    kSide, 4, VIPS_FORMAT_UCHAR);
    vips::VImage index =
        vips::VImage::new_from_memory(const_cast<float*>(map.xy.data()), map.xy.size() * sizeof(float),
                                      int(map.area.width()), int(map.area.height()), 2, VIPS_FORMAT_FLOAT);
    vips::VImage warped = in.mapim(
        index, vips::VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bicubic")));
    size_t length = 0;
    void* out = warped.write_to_memory(&length);
    benchmark::DoNotOptimize(out);
    g_free(out);
  }
  pair.report(state);
}
BENCHMARK(BM_MeshWarpArc8k_VipsMapimBicubic)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

QV_BENCHMARK_MAIN_WITH_VIPS();
