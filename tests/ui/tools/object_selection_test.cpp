// The Object Selection release: the rectangle and mode of a drag, a thin drag counted as a click, and an
// unregistered "select.object" shown as unavailable.
#include <gtest/gtest.h>

#include "engine/catalogue.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/object_selection.hpp"

namespace qv::ui::object_selection_test {
namespace {

TEST(ObjectSelectionRelease, RectangleRoundedAndModes) {
  const nlohmann::json p = object_selection_params({10.4, 20.6}, {5.2, 60.0}, {}, false);
  EXPECT_EQ(p["rect"], nlohmann::json::array({5.0, 21.0, 5.0, 39.0}));
  EXPECT_EQ(p["mode"], "replace");
  EXPECT_EQ(p["sampleAllLayers"], false);
  EXPECT_EQ(object_selection_params({0, 0}, {9, 9}, {.alt = true, .shift = true}, true)["mode"], "subtract");
  EXPECT_EQ(object_selection_mode({.shift = true}), (std::pair<uint8_t, std::string_view>{1, "add"}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(object_selection_params({nan, 0}, {9, 9}, {}, true)["rect"][0].is_null());
}

TEST(ObjectSelectionRelease, AThinDragIsAClickAndAMissingCommandIsNamed) {
  auto s = testing::painted_editor(100, 100, {0, 0, 8, 8});
  const size_t logged = s->engine.command_log.size();
  object_selection_release(*s, {10, 10}, {11, 310}, {});
  EXPECT_EQ(s->engine.command_log.size(), logged) << "1 × 300 counts as a click: Object Finder or nothing";
  EXPECT_FALSE(s->ui.status_error);
  EXPECT_EQ(s->ui.status_message, "Drag a rectangle around the object")
      << "with no segmenter to ask, the click says what selects";
  object_selection_release(*s, {10.4, 20.6}, {5.2, 60.0}, {});
  if (!engine::find_command_spec(s->engine, kSelectObject)) {
    EXPECT_TRUE(s->ui.status_error);
    EXPECT_EQ(s->ui.status_message, "needs `select.object`");
  } else {
    ASSERT_GT(s->engine.command_log.size(), logged);
    EXPECT_EQ(s->engine.command_log.back().id, kSelectObject);
  }
}

// A drag over a smooth ramp finds no object: no history step, no selection, and the line says so
// instead of leaving an "Object Selection" step that did nothing.
TEST(ObjectSelectionRelease, ADragThatFindsNothingSaysSoAndRecordsNoStep) {
  auto s = testing::painted_editor(160, 120, {0, 0, 0, 0});
  if (!engine::find_command_spec(s->engine, kSelectObject)) GTEST_SKIP() << "no select.object";
  doc::Document d = *s->engine.slots[0].document;
  raster::Surface& px = std::get<raster::Surface>(d.layers[0].content);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      const float v = 0.2f + 0.6f * float(x) / 159.0f;
      const std::array<float, 4> grey{v, v, v, 1};
      raster::write_pixel(px, x, y, grey);
    }
  s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  const size_t steps = s->engine.slots[0].history.undo.size();
  object_selection_release(*s, {20, 20}, {140, 100}, {});
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps);
  EXPECT_FALSE(s->engine.slots[0].document->selection);
  EXPECT_EQ(s->ui.status_message, "No object was found in the rectangle");
  EXPECT_FALSE(s->ui.status_error);
}

}  // namespace
}  // namespace qv::ui::object_selection_test
