// The memory estimates of the Render filters follow what their kernels hold: on a document of a middle
// size each estimate lies within a factor of two of the peak the same run reaches. Each filter runs in a
// fresh child process, so the peak is its own: first under an address-space limit that leaves too little
// for it, which makes it refuse with its estimate, then with the limit lifted, measured as it runs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "support/limited_child.hpp"
#include "support/peak_resident.hpp"

namespace qv::commands::render_estimate_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::run;

constexpr int32_t kSide = 6000;
constexpr const char* kCommandVariable = "QV_RENDER_ESTIMATE_CHILD";

std::vector<std::string> render_filters() {
  std::vector<std::string> out;
  for (const CommandSpec& c : commands::full_catalogue()->commands)
    if (c.changes_document && c.menu == std::vector<std::string>{"Filter", "Render"}) out.push_back(c.id);
  return out;
}

// "/proc/self/status" field `name` ("VmSize", "VmRSS"), in bytes.
uint64_t status_bytes(const char* name) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kb = 0;
  const std::string format = std::string(name) + ": %llu kB";
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, format.c_str(), &kb) == 1) break;
  std::fclose(f);
  return static_cast<uint64_t>(kb) * 1024u;
}

// The bytes of "needs about {N} MB" or "needs about {N.N} GB" in a refusal.
std::optional<double> estimate_of(const std::string& text) {
  const size_t at = text.find(" needs about ");
  if (at == std::string::npos) return std::nullopt;
  double n = 0;
  char unit[3] = {};
  if (std::sscanf(text.c_str() + at + 13, "%lf %2s", &n, unit) != 2) return std::nullopt;
  const std::string u(unit);
  if (u == "MB") return n * 1024 * 1024;
  if (u == "GB") return n * 1024 * 1024 * 1024;
  return std::nullopt;
}

// Starts every worker of the pool: a worker the pool starts later, under the tight limit, cannot get
// its stack, and the pool ends the process on that instead of the run refusing. Each task waits (for a
// bounded time) until all have begun, so no thread can take two of them.
void start_every_worker() {
  const int n = tbb::this_task_arena::max_concurrency();
  std::atomic<int> begun{0};
  tbb::parallel_for(
      0, n, 1,
      [&](int) {
        begun.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (begun.load() < n && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      },
      tbb::simple_partitioner{});
}

// A white canvas with a copy of its background as the active layer, as a filter finds it; small runs
// first, so the pool's threads and the catalogue's tables exist before anything is measured.
Engine mid_size_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", kSide}, {"height", kSide}}));
  EXPECT_TRUE(run(e, "layer.duplicate"));
  return e;
}

TEST(RenderEstimate, EveryRenderFilterEstimatesWithinTwiceItsPeak) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed blocks in quarantine and shadow memory beside the engine's own, so a
  // resident size says little of what a kernel holds; nor can its shadow live under an address limit.
  GTEST_SKIP() << "resident sizes under the address sanitizer are not the program's own";
#endif
  const std::vector<std::string> ids = render_filters();
  ASSERT_GE(ids.size(), 3u);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    test::run_in_limited_child(0, kCommandVariable, "RenderEstimateChild.*", id);
  }
}

TEST(RenderEstimateChild, EstimateAgainstPeak) {
  const char* id_text = ::getenv(kCommandVariable);
  if (!id_text) GTEST_SKIP() << "runs as the child of EveryRenderFilterEstimatesWithinTwiceItsPeak";
  const std::string id = id_text;
  {
    Engine warm = commands::new_full_engine();
    ASSERT_TRUE(run(warm, "file.new", {{"width", 300}, {"height", 200}}));
    ASSERT_TRUE(run(warm, id)) << "the small run";
  }
  Engine e = mid_size_engine();
  const DocumentPtr before = e.slots[0].document;
  start_every_worker();

  // Too little address space left for the run: it refuses before its work with its estimate.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  const uint64_t cap = status_bytes("VmSize") + (uint64_t{8} << 20);
  const rlimit tight{cap, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  auto refused = run(e, id);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  ASSERT_FALSE(refused) << "ran in 8 MB of address space";
  const std::string text = refused.error().text();
  const std::optional<double> estimate = estimate_of(text);
  ASSERT_TRUE(estimate) << text;
  ASSERT_EQ(e.slots[0].document, before);

  // The same run with room: its peak above what was resident before it.
  test::reset_peak_resident();
  const uint64_t resident = status_bytes("VmRSS");
  auto ran = run(e, id);
  ASSERT_TRUE(ran) << ran.error().text();
  const double peak =
      static_cast<double>(test::peak_resident_bytes() - std::min(resident, test::peak_resident_bytes()));
  std::printf("%s on %d x %d: estimate %.1f MB, peak %.1f MB\n", id.c_str(), kSide, kSide,
              *estimate / 1048576.0, peak / 1048576.0);
  EXPECT_LE(*estimate, 2 * peak) << "estimated " << *estimate << " bytes for a peak of " << peak;
  EXPECT_LE(peak, 2 * *estimate) << "estimated " << *estimate << " bytes for a peak of " << peak;
}

}  // namespace
}  // namespace qv::commands::render_estimate_test
