// "paint.bucket": the colour region under the seed filled as one undo step, its colour parameter, the
// opacity held to full strength, seeds off the canvas, the selection and patterns.
#include "commands/paint/bucket_command.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::bucket_command_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Layer "A": white with a black 10 x 10 square at (50, 50).
Engine bucket_engine() {
  doc::Document d = document_with({"A"}, 2);
  auto& s = std::get<raster::Surface>(d.layers.front().content);
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 512, 256}, std::vector<float>{1, 1, 1, 1}));
  EXPECT_TRUE(raster::fill_region(s, {50, 50, 60, 60}, std::vector<float>{0, 0, 0, 1}));
  // The id is copied out before the document is moved into the engine.
  const doc::LayerId id = d.layers.front().id;
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

// Rounds the first layer's float channels to 0..255, so expectations can be written as exact
// bytes.
std::array<int, 4> bytes(const Engine& e, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(std::get<raster::Surface>(doc_of(e).layers.front().content), x, y, v);
  return {int(std::lround(v[0] * 255)), int(std::lround(v[1] * 255)), int(std::lround(v[2] * 255)),
          int(std::lround(v[3] * 255))};
}

TEST(PaintBucket, FillsTheSeedsRegionAsOneStep) {
  Engine e = bucket_engine();
  // The fractional seed 10.7 falls in pixel 10. The colour's alpha 0x80 is 128/255, about 0.502,
  // so over white the green and blue become 1 - 0.502 = 0.498, which is byte 127, while red stays
  // 255.
  auto r = run(e, "paint.bucket", {{"x", 10.7}, {"y", 3}, {"color", "#ff000080"}, {"antiAlias", false}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), (json{{"filled", true}}));
  EXPECT_EQ(bytes(e, 10, 3), (std::array<int, 4>{255, 127, 127, 255}));
  EXPECT_EQ(bytes(e, 55, 55), (std::array<int, 4>{0, 0, 0, 255}));  // not connected in colour
  EXPECT_EQ(slot_of(e).history.current_label, "Paint Bucket");
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(bytes(e, 10, 3), (std::array<int, 4>{255, 255, 255, 255}));
  // Off the canvas: nothing filled, still a step.
  auto off = run(e, "paint.bucket", {{"x", -0.5}, {"y", 3}});
  // The x of -0.5 must count as outside the canvas; cutting it towards zero would give column 0
  // and fill the white field. The command still succeeds and reports the miss through "filled".
  ASSERT_TRUE(off);
  EXPECT_EQ(result_json(off), (json{{"filled", false}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Paint Bucket");
}

TEST(PaintBucket, OpacityAboveFullStrengthIsFullStrength) {
  Engine e = bucket_engine();
  ASSERT_TRUE(
      run(e, "paint.bucket",
          {{"x", 55}, {"y", 55}, {"color", {0.5, 0.5, 0.5}}, {"opacity", 400}, {"antiAlias", false}}));
  // An opacity of 400 acts as 100 %, so the black square becomes plain 0.5 grey, and 0.5 * 255 =
  // 127.5 rounds to 128.
  EXPECT_EQ(bytes(e, 55, 55), (std::array<int, 4>{128, 128, 128, 255}));
  ASSERT_TRUE(run(e, "paint.bucket", {{"x", 5}, {"y", 5}, {"color", "#000000"}, {"opacity", 0}}));
  // Zero is a valid opacity: the command succeeds and the white stays as it was.
  EXPECT_EQ(bytes(e, 5, 5), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(PaintBucket, SelectionAndPatterns) {
  Engine e = bucket_engine();
  ASSERT_TRUE(
      run(e, "select.rect", {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 20}, {"antiAlias", false}}));
  // The seed lies outside the selection but in the same white area. The region is still grown from
  // the seed, and the selection limits just where the paint lands, so (5, 5) turns blue and the
  // seed pixel stays white.
  ASSERT_TRUE(run(e, "paint.bucket", {{"x", 100}, {"y", 100}, {"color", "#0000ff"}}));
  EXPECT_EQ(bytes(e, 5, 5), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(bytes(e, 100, 100), (std::array<int, 4>{255, 255, 255, 255}));  // the seed lies outside it
  // Counted before the failing call, so the check below shows that a refused pattern adds no undo
  // step.
  const size_t steps = slot_of(e).history.undo.size();
  auto none = run(e, "paint.bucket", {{"source", "pattern"}, {"pattern", "no such"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no pattern \"no such\" (see pattern.list)");
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

}  // namespace
}  // namespace qv::commands::bucket_command_test
