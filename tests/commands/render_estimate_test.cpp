// The memory estimates of the Render filters and of the commands that work on every layer of the canvas
// follow what their work holds: on a document of a middle size (and, for the turns and merges, on one of
// the largest size whose layers share their tiles) each estimate lies between the peak the same run
// reaches and twice that peak. Each command runs in a fresh child process, so the peak is its own: first
// under an address-space limit that leaves too little for it, which makes it refuse with its estimate,
// then with the limit lifted, measured as it runs.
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

TEST(RenderEstimate, EveryRenderFilterEstimatesBetweenItsPeakAndTwice) {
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

// A command's estimate, read from its refusal under an address-space limit that leaves it too little,
// and the peak of the same run with room, above what was resident before it.
struct EstimateAndPeak {
  double estimate = 0, peak = 0;
  bool fitted = false;  // ran in the little room left, so it had nothing to estimate
};

// What the process's resident size gains in any run besides the command's own memory: pages of the pool's
// stacks and the allocator's arenas touched for the first time, up to about a megabyte for each of
// sixteen workers (loaded CI runs measured Image Size 4.5 MB over its estimate of 257 MB, and at a load of
// 68 Bitmap 9.5 MB over its 312 MB). An estimate this close under the peak still fits what the command holds.
constexpr double kResidentNoise = 16.0 * 1048576;

std::optional<EstimateAndPeak> estimate_and_peak(Engine& e, const std::string& id, const json& params) {
  const DocumentPtr before = e.slots[0].document;
  const size_t slots = e.slots.size();
  start_every_worker();

  // Too little address space left for the run: it refuses before its work with its estimate.
  rlimit saved{};
  EXPECT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  const uint64_t cap = test::process_status_bytes("VmSize: %llu kB") + (uint64_t{8} << 20);
  const rlimit tight{cap, saved.rlim_max};
  EXPECT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  auto refused = run(e, id, params);
  EXPECT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  if (refused) {
    EXPECT_TRUE(e.slots[0].document != before || e.slots.size() > slots) << "ran and changed nothing";
    return EstimateAndPeak{0, 0, true};
  }
  const std::string text = refused.error().text();
  const std::optional<double> estimate = estimate_of(text);
  if (!estimate) {
    ADD_FAILURE() << "refused without an estimate: " << text;
    return std::nullopt;
  }
  EXPECT_EQ(e.slots[0].document, before) << "the refusal changed the document";

  // The same run with room: its peak above what was resident before it.
  test::reset_peak_resident();
  const uint64_t resident = test::resident_bytes();
  auto ran = run(e, id, params);
  if (!ran) {
    ADD_FAILURE() << "with room: " << ran.error().text();
    return std::nullopt;
  }
  const uint64_t high = test::peak_resident_bytes();
  return EstimateAndPeak{*estimate, static_cast<double>(high - std::min(resident, high))};
}

// The measured peak can also fall short of what the command held: memory freed earlier in the process and
// still resident (the allocator keeps freed blocks of up to 32 MB in its heap once it has returned a mapping)
// is used again without raising the resident size. A clean-clone CI run measured Image Size's canvas case
// at 37.6 MiB against its estimate of 78 MiB, where an earlier run measured 48.6 MiB.
constexpr double kReusedResident = 16.0 * 1048576;

// An estimate under the peak lets a command start that then runs out of memory; one far above it
// refuses work that fits.
void expect_between_peak_and_twice(const EstimateAndPeak& m) {
  EXPECT_GE(m.estimate + kResidentNoise, m.peak) << "estimated " << m.estimate << " bytes for a peak of " << m.peak;
  EXPECT_LE(m.estimate, 2 * (m.peak + kReusedResident))
      << "estimated " << m.estimate << " bytes for a peak of " << m.peak;
}

TEST(RenderEstimateChild, EstimateAgainstPeak) {
  const char* id_text = ::getenv(kCommandVariable);
  if (!id_text) GTEST_SKIP() << "runs as the child of EveryRenderFilterEstimatesBetweenItsPeakAndTwice";
  const std::string id = id_text;
  {
    Engine warm = commands::new_full_engine();
    ASSERT_TRUE(run(warm, "file.new", {{"width", 300}, {"height", 200}}));
    ASSERT_TRUE(run(warm, id)) << "the small run";
  }
  Engine e = mid_size_engine();
  const std::optional<EstimateAndPeak> m = estimate_and_peak(e, id, json::object());
  ASSERT_TRUE(m);
  ASSERT_FALSE(m->fitted) << "ran in 8 MB of address space";
  std::printf("%s on %d x %d: estimate %.1f MB, peak %.1f MB\n", id.c_str(), kSide, kSide,
              m->estimate / 1048576.0, m->peak / 1048576.0);
  expect_between_peak_and_twice(*m);
}

// ---------------------------------------------------------------- commands on every layer

constexpr const char* kCanvasCaseVariable = "QV_CANVAS_ESTIMATE_CHILD";

// The middle-size document: two layers of clouds that differ from each other, on sides that are not
// whole tiles, so the pixel data are the layers' own and every turn moves pixels across tiles.
constexpr int32_t kWidth = 4000, kHeight = 3000;
// The largest canvas: a white background and a copy of it, whose tiles are shared solid ones, or a
// second layer filled with a colour of its own through a selection of everything: uniform too, its
// whole tiles one shared tile, but the tiles along its right and bottom edges each its own.
constexpr int32_t kLargest = 300000;

struct CanvasCase {
  const char* id;
  json params;
  bool largest = false;      // on the largest canvas with shared tiles instead of the clouds
  const char* mode = "rgb";  // the document's mode
  const char* depth = nullptr;  // an image.mode.bits* command run first, or null
  bool filled = false;          // on the largest canvas: the second layer a filled one, not a copy
};

std::vector<CanvasCase> canvas_cases() {
  const json none = json::object();
  return {
      {"image.imageRotation.180", none},
      {"image.imageRotation.90cw", none},
      {"image.imageRotation.90ccw", none},
      {"image.imageRotation.flipCanvasHorizontal", none},
      {"image.imageRotation.flipCanvasVertical", none},
      {"image.rotation.arbitrary", {{"angle", 30}}},
      {"image.imageSize", {{"width", kWidth / 2}, {"height", kHeight / 2}}},
      {"image.imageSize", {{"width", kWidth * 3 / 2}, {"height", kHeight * 3 / 2}}},
      {"image.canvasSize", {{"width", kWidth - 3}, {"height", kHeight - 3}}},
      {"image.canvasSize", {{"width", kWidth + 301}, {"height", kHeight + 301}}},
      {"image.crop", {{"x", 1}, {"y", 1}, {"width", kWidth - 2}, {"height", kHeight - 2}}},
      {"image.trim", {{"basedOn", "topLeft"}}},
      {"image.mode.grayscale", none},
      {"image.mode.cmyk", none},
      {"image.mode.lab", none},
      {"image.mode.multichannel", none},
      {"image.mode.indexedColor", none},
      {"image.mode.rgb", none, false, "gray"},
      {"image.mode.bitmap", none, false, "gray"},
      {"image.mode.duotone", none, false, "gray"},
      {"image.mode.bits16", none},
      {"image.mode.bits32", none},
      {"image.mode.bits8", none, false, "rgb", "image.mode.bits16"},
      {"layer.flattenImage", none},
      {"layer.mergeVisible", none},
      {"layer.mergeDown", none},
      {"image.duplicate", none},
      {"image.duplicate", {{"mergedOnly", true}}},
      {"image.imageRotation.180", none, true},
      {"image.imageRotation.90cw", none, true},
      {"image.imageRotation.flipCanvasHorizontal", none, true},
      {"image.imageRotation.flipCanvasVertical", none, true},
      {"layer.flattenImage", none, true},
      {"image.imageRotation.90cw", none, true, "rgb", nullptr, true},
      {"image.imageRotation.90ccw", none, true, "rgb", nullptr, true},
      {"image.imageRotation.180", none, true, "rgb", nullptr, true},
      {"image.imageRotation.flipCanvasHorizontal", none, true, "rgb", nullptr, true},
      {"image.imageRotation.flipCanvasVertical", none, true, "rgb", nullptr, true},
  };
}

std::string case_name(const CanvasCase& c) {
  std::string out = c.id;
  if (!c.params.empty()) out += " " + c.params.dump();
  if (std::string_view(c.mode) != "rgb") out += std::string(" on ") + c.mode;
  if (c.depth) out += std::string(" after ") + c.depth;
  if (c.largest) out += " on " + std::to_string(kLargest) + " x " + std::to_string(kLargest);
  if (c.filled) out += " with a filled layer";
  return out;
}

Engine canvas_engine(const CanvasCase& c, int32_t width, int32_t height) {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", width}, {"height", height}, {"mode", c.mode}}));
  if (!c.largest) {
    EXPECT_TRUE(run(e, "filter.render.clouds", {{"seed", 7}}));
  }
  if (c.filled) {
    EXPECT_TRUE(run(e, "layer.new.layer"));
    EXPECT_TRUE(run(e, "select.all"));
    EXPECT_TRUE(run(e, "edit.fill", {{"contents", "color"}, {"color", "#3060a0"}}));
    EXPECT_TRUE(run(e, "select.deselect"));
  } else {
    EXPECT_TRUE(run(e, "layer.duplicate"));
  }
  if (!c.largest) {
    EXPECT_TRUE(run(e, "filter.render.clouds", {{"seed", 11}}));
  }
  if (c.depth) {
    EXPECT_TRUE(run(e, c.depth));
  }
  return e;
}

TEST(RenderEstimate, EveryWholeCanvasCommandEstimatesBetweenItsPeakAndTwice) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "resident sizes under the address sanitizer are not the program's own";
#endif
  const std::vector<CanvasCase> cases = canvas_cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(case_name(cases[i]));
    test::run_in_limited_child(0, kCanvasCaseVariable, "RenderEstimateChild.CanvasCase", std::to_string(i));
  }
}

TEST(RenderEstimateChild, CanvasCase) {
  const char* index_text = ::getenv(kCanvasCaseVariable);
  if (!index_text) GTEST_SKIP() << "runs as the child of EveryWholeCanvasCommandEstimatesBetweenItsPeakAndTwice";
  const CanvasCase c = canvas_cases().at(std::stoul(index_text));
  {
    CanvasCase small = c;
    small.largest = false;
    Engine warm = canvas_engine(small, 300, 200);
    json params = c.params;
    for (const char* side : {"width", "height"}) params.erase(side);
    params.erase("x");
    params.erase("y");
    auto r = run(warm, c.id, params);
    (void)r;  // the small run only makes the tables and the pool's threads
  }
  Engine e = c.largest ? canvas_engine(c, kLargest, kLargest) : canvas_engine(c, kWidth, kHeight);
  const std::optional<EstimateAndPeak> m = estimate_and_peak(e, c.id, c.params);
  ASSERT_TRUE(m);
  if (m->fitted) {
    // Its result shares the source's tiles (a duplicate, a duotone that keeps the grey values).
    std::printf("%-70s ran in 8 MB of address space\n", case_name(c).c_str());
    return;
  }
  std::printf("%-70s estimate %8.1f MB, peak %8.1f MB\n", case_name(c).c_str(), m->estimate / 1048576.0,
              m->peak / 1048576.0);
  expect_between_peak_and_twice(*m);
}

}  // namespace
}  // namespace qv::commands::render_estimate_test
