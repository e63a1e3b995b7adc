// Keeping the pool's workers awake: nothing spins with one thread allowed, a release ends the spinners
// long before their limit, and a wait in the pool that was never preceded by a release still ends, as
// every spinner stops at its limit.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <chrono>

#include "algo/awake_workers_p.hpp"

namespace qv::algo {
namespace {

using std::chrono::steady_clock;

// Work spread over the pool, whose sum shows that every piece ran.
size_t pool_sum() {
  std::atomic<size_t> sum = 0;
  tbb::parallel_for(size_t{0}, size_t{1000}, [&](size_t k) { sum += k; });
  return sum;
}

TEST(AwakeWorkers, NothingSpinsOnOneThread) {
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const detail::AwakeWorkers awake;
  EXPECT_EQ(awake.spinners(), 0u);
}

TEST(AwakeWorkers, ReleaseEndsTheSpinnersBeforeTheirLimit) {
  if (tbb::this_task_arena::max_concurrency() < 2) GTEST_SKIP() << "one thread: nothing spins";
  // Spinners left to their limit would hold the destructor for a minute.
  const auto start = steady_clock::now();
  {
    detail::AwakeWorkers awake(std::chrono::minutes(1));
    EXPECT_GT(awake.spinners(), 0u);
    awake.release();
    EXPECT_EQ(pool_sum(), 499500u);
  }
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(20));
  // Leaving for more threads than the pool has spins nothing.
  const detail::AwakeWorkers none(std::chrono::minutes(1), size_t(tbb::this_task_arena::max_concurrency()));
  EXPECT_EQ(none.spinners(), 0u);
}

TEST(AwakeWorkers, AWaitWithoutAReleaseStillEnds) {
  // An arena of two slots both kept for callers, so no worker joins: the spinner, spawned after the
  // work waited for, is the first task the waiting thread takes, and returns at its limit.
  tbb::task_arena arena(2, 2);
  arena.execute([] {
    std::atomic<bool> done = false;
    tbb::task_group work;
    work.run([&] { done = true; });
    const detail::AwakeWorkers awake(std::chrono::milliseconds(5));
    EXPECT_EQ(awake.spinners(), 1u);
    work.wait();
    EXPECT_TRUE(done);
  });
}

}  // namespace
}  // namespace qv::algo
