// The canvas's live brush stroke over the paint commands' renderer: the areas it reports cover what
// it painted, and the committed stroke with the same points and seed paints the same pixels.
#include "app/live_strokes.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/limited_child.hpp"
#include "support/peak_resident.hpp"

namespace qv::app::live_strokes_test {
namespace {

TEST(LiveStrokes, ThePreviewPaintsWhatTheCommitPaints) {
  engine::Engine e = engine::new_engine(commands::full_catalogue());
  ASSERT_TRUE(engine::execute_command(e, "file.new", {{"width", 200}, {"height", 120}, {"background", "white"}}, false));
  const auto service = live_stroke_service();
  nlohmann::json params{{"points", {{20, 30, 1}}}, {"size", 12}, {"seed", 99}, {"color", "#ff0000"}};
  auto opened = service->open(e, "paint.stroke", params);
  ASSERT_TRUE(opened) << opened.error();
  const geom::Rect first = opened->second;
  EXPECT_TRUE(first.contains(20, 30));
  EXPECT_LE(first.width(), 40);
  const std::vector<ui::StrokePoint> more{{60, 30, 1}, {120, 80, 1}};
  auto changed = opened->first->add(more);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(changed->contains(119, 79));
  const engine::DocumentPtr preview = opened->first->document();

  params["points"] = {{20, 30, 1}, {60, 30, 1}, {120, 80, 1}};
  auto done = engine::execute_command(e, "paint.stroke", params, false);
  ASSERT_TRUE(done) << done.error().text();
  const doc::Document& committed = *e.slots[0].document;
  ASSERT_EQ(preview->layers.size(), committed.layers.size());
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{20, 30}, {40, 30}, {90, 55}, {120, 80}, {5, 100}}) {
    std::array<float, 4> a{}, b{};
    raster::sample_pixel(std::get<raster::Surface>(preview->layers.back().content), x, y, a);
    raster::sample_pixel(std::get<raster::Surface>(committed.layers.back().content), x, y, b);
    EXPECT_EQ(a, b) << x << ", " << y;
    if (x != 5) {
      EXPECT_LT(b[1], 0.5f) << "the stroke paints red at " << x << ", " << y;
    }
  }
  // A point the command would refuse is refused by the preview too.
  const std::vector<ui::StrokePoint> bad{{NAN, 0, 1}};
  EXPECT_FALSE(opened->first->add(bad));
}

constexpr const char* kShortMemoryVariable = "QV_TEST_LIVE_STROKE_SHORT_MEMORY";

// A large brush over a document that fills the memory: the stroke the canvas paints as the pointer
// moves fails as a value (the canvas then goes on without its preview), never as an allocation failure
// on the window's thread that ends the window.
TEST(LiveStrokes, AStrokeThatRunsOutOfMemoryFailsAsAValue) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
#endif
  test::run_in_limited_child(uint64_t{2} << 30, kShortMemoryVariable, "LiveStrokesLimitChild.*");
}

TEST(LiveStrokesLimitChild, AStrokeThatRunsOutOfMemory) {
  if (!::getenv(kShortMemoryVariable))
    GTEST_SKIP() << "runs as the child of AStrokeThatRunsOutOfMemoryFailsAsAValue";
  engine::Engine e = engine::new_engine(commands::full_catalogue());
  ASSERT_TRUE(engine::execute_command(
      e, "file.new", {{"width", 6000}, {"height", 4000}, {"depth", 16}, {"background", "white"}}, false));
  const auto service = live_stroke_service();
  nlohmann::json params{{"points", {{100, 100, 1}}}, {"size", 5000}, {"seed", 7}, {"color", "#ff0000"}};
  auto opened = service->open(e, "paint.stroke", params);
  ASSERT_TRUE(opened) << opened.error();
  // What the limit leaves, but 16 MB, is taken: the stroke's dabs across the page cannot be held.
  const uint64_t left = (uint64_t{2} << 30) - test::process_status_bytes("VmSize: %llu kB");
  ASSERT_GT(left, uint64_t{16} << 20);
  void* held = ::mmap(nullptr, left - (uint64_t{16} << 20), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(held, MAP_FAILED);
  std::vector<ui::StrokePoint> across;
  for (int i = 1; i <= 20; ++i) across.push_back({100.0 + i * 290, 100.0 + i * 190, 1});
  auto changed = opened->first->add(across);
  ::munmap(held, left - (uint64_t{16} << 20));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), kLiveStrokeOutOfMemory);
}

}  // namespace
}  // namespace qv::app::live_strokes_test
