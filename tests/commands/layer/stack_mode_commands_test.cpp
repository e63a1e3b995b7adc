// The Stack Mode commands: the stored mode, the answer and the history label per row, and refusals
// that leave the document as it was.
#include "commands/layer/stack_mode_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/layer/registrar.hpp"
#include "edit/smart/object.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::stack_mode_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// "Plain" (a pixel layer) under "Smart" (converted from a half-transparent block); "Smart" is active.
Engine stack_engine() {
  doc::Document d = doc::new_document("S", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  EXPECT_TRUE(raster::write_region(s, {2, 2, 10, 10}, std::vector<float>(8 * 8 * 4, 0.5f)));
  raster::Surface plain = raster::new_surface(kRgba8);
  EXPECT_TRUE(raster::write_region(plain, {0, 0, 4, 4}, std::vector<float>(4 * 4 * 4, 1.0f)));
  d.layers.push_back(doc::new_layer("Plain", std::move(plain)));
  d.layers.push_back(doc::new_layer("Smart", std::move(s)));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers.back().id;
  EXPECT_TRUE(run(e, "layer.smartObjects.convertToSmartObject"));
  return e;
}

const doc::SmartObject& smart_of(const Engine& e) {
  return std::get<doc::SmartObject>(doc_of(e).layers.back().content);
}

TEST(StackModeCommandsTest, EachRowStoresItsModeAnswersAndLabels) {
  Engine e = stack_engine();
  const std::vector<std::tuple<std::string, std::optional<doc::StackMode>, json, std::string>> cases = {
      {"standardDeviation", doc::StackMode::StandardDeviation, "standardDeviation", "Standard Deviation"},
      {"entropy", doc::StackMode::Entropy, "entropy", "Entropy"},
      {"variance", doc::StackMode::Variance, "variance", "Variance"},
      {"none", std::nullopt, nullptr, "None"},
      {"none", std::nullopt, nullptr, "None"},  // the mode it already has: still a step
  };
  for (const auto& [suffix, mode, word, name] : cases) {
    const size_t steps = slot_of(e).history.undo.size();
    auto r = run(e, "layer.smartObjects.stackMode." + suffix);
    ASSERT_TRUE(r) << suffix << ": " << r.error().text();
    EXPECT_EQ(std::get<json>(*r), (json{{"stackMode", word}}));
    EXPECT_EQ(smart_of(e).stack_mode, mode);
    EXPECT_EQ(slot_of(e).history.current_label, "Stack Mode: " + name);
    EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1) << suffix;
  }
  // With one layer of contents every statistic of a single value but the spread ones is that value:
  // the maximum shows the block as it was.
  const raster::Surface normal = *smart_of(e).cache;
  ASSERT_TRUE(run(e, "layer.smartObjects.stackMode.maximum"));
  EXPECT_EQ(raster::surface_content_bounds(*smart_of(e).cache), raster::surface_content_bounds(normal));
}

TEST(StackModeCommandsTest, RefusalsChangeNothing) {
  test::TempDir dir;
  Engine e = stack_engine();
  const doc::LayerId plain = doc_of(e).layers.front().id;
  const doc::LayerId smart = doc_of(e).layers.back().id;
  const uint64_t revision = slot_of(e).revision;

  auto pixel = run(e, "layer.smartObjects.stackMode.mean", {{"layer", plain}});
  ASSERT_FALSE(pixel);
  EXPECT_EQ(pixel.error().text(), "the active layer is not a smart object");
  auto missing = run(e, "layer.smartObjects.stackMode.mean", {{"layer", smart + 50}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), CommandError::no_such_layer(smart + 50).text());

  // Contents that can't be read: the mode is not stored and no step is pushed.
  const std::string linked = dir / "contents.qvdoc";
  ASSERT_TRUE(run(e, "layer.smartObjects.convertToLinked", {{"path", linked}}));
  const uint64_t linked_revision = slot_of(e).revision;
  std::filesystem::remove(linked);
  auto gone = run(e, "layer.smartObjects.stackMode.median");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), edit::kContentsUnavailableText);
  EXPECT_FALSE(smart_of(e).stack_mode);
  EXPECT_EQ(slot_of(e).revision, linked_revision);
  EXPECT_GT(linked_revision, revision);

  // Availability looks at the active layer only, even when "layer" names a smart object.
  slot_of(e).active_layer_id = plain;
  auto unavailable = run(e, "layer.smartObjects.stackMode.mean", {{"layer", smart}});
  ASSERT_FALSE(unavailable);
  EXPECT_NE(unavailable.error().text().find("not a smart object"), std::string::npos);
}

TEST(StackModeCommandsTest, RowsFollowTheMattingRowsInTheirOrder) {
  const auto rows = layer_menu_command_specs();
  const auto at = std::find_if(rows.begin(), rows.end(),
                               [](const CommandSpec& s) { return s.id == "layer.matting.colorDecontaminate"; });
  ASSERT_NE(at, rows.end());
  const char* suffixes[] = {"entropy", "kurtosis", "maximum", "mean", "median", "minimum",
                            "range", "skewness", "standardDeviation", "summation", "variance", "none"};
  auto it = at + 1;
  for (const char* suffix : suffixes) {
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->id, std::string("layer.smartObjects.stackMode.") + suffix);
    EXPECT_EQ(it->menu, (std::vector<std::string>{"Layer", "Smart Objects", "Stack Mode"}));
    EXPECT_TRUE(it->changes_document);
    ++it;
  }
  EXPECT_EQ(rows[static_cast<size_t>(at - rows.begin()) + 9].label, "Standard Deviation");
}

}  // namespace
}  // namespace qv::commands::stack_mode_commands_test
