// BM_WideAngleSolve: solve_wide_angle_mesh on 4000 x 3000 with twelve constraints (four horizontal,
// four vertical, four free) under a 10 mm fisheye.
#include <benchmark/benchmark.h>

#include "algo/wide_angle.hpp"

namespace {

using namespace qv;

algo::WideAngle settings() {
  algo::WideAngle s;
  s.model = algo::WideAngleModel::Fisheye;
  s.focalLength = 10;
  for (int i = 0; i < 4; ++i) {
    const double t = 400 + 700.0 * i;
    s.constraints.push_back({{300, t}, {3700, t + 40}, algo::ConstraintOrientation::Horizontal});
    s.constraints.push_back({{t, 200}, {t + 30, 2800}, algo::ConstraintOrientation::Vertical});
    s.constraints.push_back({{500 + 200.0 * i, 600}, {2500 + 300.0 * i, 2400}, algo::ConstraintOrientation::Free});
  }
  return s;
}

void BM_WideAngleSolve(benchmark::State& state) {
  const algo::WideAngle s = settings();
  double residual = 0;
  for (auto _ : state) {
    const algo::WideAngleMesh m = algo::solve_wide_angle_mesh(s, {0, 0, 4000, 3000});
    residual = m.residual;
    benchmark::DoNotOptimize(m.vertices.data());
  }
  state.counters["residual_px"] = residual;
}
BENCHMARK(BM_WideAngleSolve)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
