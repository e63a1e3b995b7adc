// The photo merge helpers: a job's document opening with a unique id and the history preferences, the
// inverse panorama mapping, block luminance, the number reader and the largest input side.
#include "commands/photo/photo_cmds.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"

namespace qv::commands::photo_cmds_test {
namespace {

TEST(OpenJobDocument, FreshIdHistoryLimitAndIndex) {
  engine::Engine engine = engine::new_engine();
  engine.preferences.performance.history_states = 0;
  doc::Document first = doc::new_document("a", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Document copy = first;
  engine::add_document(engine, std::move(first));
  const nlohmann::json out =
      open_job_document(engine, {std::move(copy), nlohmann::json{{"document", nullptr}, {"images", 2}}});
  EXPECT_EQ(out["document"], 1u);
  EXPECT_EQ(out["images"], 2);
  ASSERT_EQ(engine.slots.size(), 2u);
  EXPECT_EQ(engine.active_document, 1u);
  EXPECT_NE(engine.slots[0].document->id, engine.slots[1].document->id);
  EXPECT_EQ(engine.slots[1].history.limit, 1u);
}

TEST(PhotoHelpers, GridNumbersSidesAndMapping) {
  std::vector<float> px(5 * 3 * 4, 0.0f);
  for (size_t i = 0; i < 4; ++i) px[i] = 1.0f;  // pixel 0 white
  const LuminanceGrid g = block_luminance_grid(5, 3, 2, px);
  EXPECT_EQ(std::pair(g.width, g.height), std::pair(3u, 2u));
  EXPECT_FLOAT_EQ(g.values[0], 0.25f);  // one white pixel of four
  EXPECT_EQ(g.values[5], 0.0f);         // the corner block holds a single pixel
  const nlohmann::json p{{"radius", 12}, {"name", "x"}, {"amount", 0.5}};
  EXPECT_EQ(json_number_or(p, "radius", 7), 12.0f);
  EXPECT_EQ(json_number_or(p, "amount", 7), 0.5f);
  EXPECT_EQ(json_number_or(p, "name", 7), 7.0f);
  EXPECT_EQ(json_number_or(nlohmann::json::array(), "radius", 3), 3.0f);
  EXPECT_FALSE(largest_input_side({}));
  std::vector<InputSize> sizes{{6000, 4000}};
  EXPECT_EQ(largest_input_side(sizes), 6000u);
  sizes.push_back({3000, 6500});
  EXPECT_EQ(largest_input_side(sizes), 6500u);
  algo::PanoramaTransform t;
  t.centre_x = 50;
  t.centre_y = 40;
  t.matrix = {1, 0, 10, 0, 1, 20, 0, 0, 1};
  const auto map = panorama_source_position(t, -100, -50);
  const auto q = map(-100 + 10, -50 + 20);  // the panorama point of the centre pixel
  ASSERT_TRUE(q);
  EXPECT_NEAR((*q)[0], 50, 1e-9);
  EXPECT_NEAR((*q)[1], 40, 1e-9);
  t.projection = algo::kNotPlaced;
  EXPECT_FALSE(panorama_source_position(t, 0, 0)(1, 1));
}

}  // namespace
}  // namespace qv::commands::photo_cmds_test
