// BM_WideAngleSolve: solve_wide_angle_mesh on 4000 x 3000 with twelve constraints (four horizontal,
// four vertical, four free) under a 10 mm fisheye, beside Eigen's least-squares conjugate gradient;
// both solves run on one thread and name it (support/thread_pair.hpp).
#include "algo/wide_angle.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <vector>

#include "support/thread_pair.hpp"

#ifdef QV_PEER_EIGEN
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#endif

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
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    const algo::WideAngleMesh m = algo::solve_wide_angle_mesh(s, {0, 0, 4000, 3000});
    residual = m.residual;
    benchmark::DoNotOptimize(m.vertices.data());
  }
  pair.report(state);
  state.counters["residual_px"] = residual;
}
BENCHMARK(BM_WideAngleSolve)->Unit(benchmark::kMillisecond);

#ifdef QV_PEER_EIGEN
// Eigen's least-squares conjugate gradients (identity preconditioner) on the rows of the first outer
// pass, run as the four outer passes our solve makes here: warm-started, at most 400, 600, 800 and
// 1000 iterations, the same relative tolerance (our 1e-20 bounds |Aᵀr|², Eigen's bound is on |Aᵀr|).
// The free lines' normals, which our passes re-measure, stay put: the same rows and entries either way.
void BM_WideAngleSolve_EigenLscg(benchmark::State& state) {
  const algo::WideAngle s = settings();
  const std::vector<algo::SparseRow> rows = algo::wide_angle_rows(s, {0, 0, 4000, 3000});
  Eigen::Index n = 0;
  std::vector<Eigen::Triplet<double>> entries;
  Eigen::VectorXd b(Eigen::Index(rows.size())), guess;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const auto& [col, coef] : rows[i].entries) {
      entries.emplace_back(Eigen::Index(i), Eigen::Index(col), coef);
      n = std::max(n, Eigen::Index(col) + 1);
    }
    b[Eigen::Index(i)] = rows[i].rhs;
  }
  Eigen::SparseMatrix<double, Eigen::RowMajor> A(Eigen::Index(rows.size()), n);
  A.setFromTriplets(entries.begin(), entries.end());
  // The anchor rows (one entry of 0.02 each) give the rest grid the solve starts from.
  guess.setZero(n);
  for (const auto& r : rows)
    if (r.entries.size() == 1) guess[Eigen::Index(r.entries[0].first)] = r.rhs / 0.02;
  Eigen::VectorXd x;
  Eigen::Index iterations = 0;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    x = guess;
    iterations = 0;
    for (int outer = 0; outer < 4; ++outer) {
      Eigen::LeastSquaresConjugateGradient<Eigen::SparseMatrix<double, Eigen::RowMajor>, Eigen::IdentityPreconditioner> cg;
      cg.setMaxIterations(400 + 200 * outer);
      cg.setTolerance(1e-10);
      cg.compute(A);
      x = cg.solveWithGuess(b, x);
      iterations += cg.iterations();
    }
    benchmark::DoNotOptimize(x.data());
  }
  pair.report(state);
  state.counters["iterations"] = double(iterations);
}
BENCHMARK(BM_WideAngleSolve_EigenLscg)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
