// Per-point cost of the warps (run for every resampled pixel and glyph outline point), and the cost of
// turning a warp into a 64 x 64 patch mesh and of finding a point's mesh parameters.
#include <benchmark/benchmark.h>

#include "geom/warp.hpp"

namespace {

using qv::geom::Warp;
using qv::geom::WarpStyle;

Warp make_warp(WarpStyle style) {
  Warp w;
  w.style = style;
  w.bend = 60;
  w.hDistort = 10;
  w.vDistort = -20;
  w.bounds = {0, 0, 1024, 512};
  return w;
}

// Maps a 256 x 128 grid of points spread over the box; items are points.
void BM_WarpPoint(benchmark::State& state) {
  Warp w = make_warp(static_cast<WarpStyle>(state.range(0)));
  if (w.style == WarpStyle::Custom) w.mesh = qv::geom::warp_mesh_grid(make_warp(WarpStyle::Arc), 8, 8);
  state.SetLabel(std::string(qv::geom::warp_style_name(w.style)));
  for (auto _ : state) {
    double sum = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 256; ++x) {
        const auto p = qv::geom::warp_point(w, x * 4 + 0.5, y * 4 + 0.5);
        sum += p.x + p.y;
      }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 256 * 128);
}
BENCHMARK(BM_WarpPoint)->DenseRange(1, 16);

void BM_WarpMeshGrid64(benchmark::State& state) {
  const Warp w = make_warp(WarpStyle::Twist);
  for (auto _ : state) benchmark::DoNotOptimize(qv::geom::warp_mesh_grid(w, 64, 64));
}
BENCHMARK(BM_WarpMeshGrid64)->Unit(benchmark::kMillisecond);

void BM_LocateInMesh(benchmark::State& state) {
  const auto mesh = qv::geom::warp_mesh_grid(make_warp(WarpStyle::Flag), 4, 4);
  const auto target = qv::geom::eval_bezier_mesh(mesh, 0.37, 0.61);
  for (auto _ : state) benchmark::DoNotOptimize(qv::geom::locate_in_mesh(mesh, target));
}
BENCHMARK(BM_LocateInMesh)->Unit(benchmark::kMicrosecond);

void BM_IdentityCheckCustom64(benchmark::State& state) {
  Warp w = make_warp(WarpStyle::Custom);
  w.mesh = qv::geom::warp_grid(w.bounds, 64, 64);
  for (auto _ : state) benchmark::DoNotOptimize(qv::geom::warp_is_identity(w));
}
BENCHMARK(BM_IdentityCheckCustom64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
