// The analysis dialogs inside the one dialog window: the columns each data-point source offers, the
// order a box's key takes, the scale summary, and in headless frames the rows each kind draws and what
// OK changes in the document.
#include "ui/dialogs/analysis/analysis_dialog.hpp"

#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::analysis_dialog_test {
namespace {

using nlohmann::json;
using testing::HeadlessFrames;

// Column order is part of the contract. The ruler list is spelled out in full, seven shared keys
// and then length and angle, while the other sources are pinned by size and last key, so adding a
// common column changes all three expectations.
TEST(AnalysisDialog, EachSourceOffersTheCommonColumnsThenItsOwn) {
  const auto keys = [](std::string_view source) {
    std::vector<std::string_view> out;
    for (const DataPointColumn& c : data_point_columns(source)) out.push_back(c.key);
    return out;
  };
  EXPECT_EQ(keys("selection").size(), 19u);
  EXPECT_EQ(keys("selection").back(), "histogram");
  EXPECT_EQ(keys("ruler"), (std::vector<std::string_view>{"label", "dateTime", "document", "source", "scale",
                                                          "scaleUnits", "scaleFactor", "length", "angle"}));
  EXPECT_EQ(keys("count").back(), "count");
  EXPECT_EQ(keys("count").size(), 8u);

  // Unchecking and checking again moves the key to the end; duplicates go.
  std::vector<std::string> list{"area", "label", "area", "width"};
  // One uncheck removes both copies of "area", and the keys that stay keep their relative order.
  toggle_data_point(list, "area", false);
  EXPECT_EQ(list, (std::vector<std::string>{"label", "width"}));
  toggle_data_point(list, "area", true);
  EXPECT_EQ(list, (std::vector<std::string>{"label", "width", "area"}));
}

TEST(AnalysisDialog, TheSummaryReadsTheCustomFieldsOrTheDefault) {
  // The logical length is printed with four decimals, so 2.54 reads 2.5400, while the pixel length
  // appears without padding.
  EXPECT_EQ(scale_summary(json{{"preset", "custom"}, {"pixelLength", 10}, {"logicalLength", 2.54}, {"units", "mm"}}),
            "10 pixels = 2.5400 mm");
  // Missing fields fall back one by one: no logicalLength gives 1.0000 and no units gives pixels.
  EXPECT_EQ(scale_summary(json{{"preset", "custom"}, {"pixelLength", 0.125}}), "0.125 pixels = 1.0000 pixels");
  // Outside the custom preset the stored numbers are ignored, so the pixelLength of 10 does not
  // show.
  EXPECT_EQ(scale_summary(json{{"preset", "default"}, {"pixelLength", 10}}), "1 pixels = 1.0000 pixels");
  // A value that is not an object gets the default summary too.
  EXPECT_EQ(scale_summary(json("not a map")), "1 pixels = 1.0000 pixels");
}

// The document is added before any command runs, because the scale test reads its result from slot
// 0.
std::unique_ptr<AppState> app() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  engine::add_document(s->engine, doc::new_document("t", 1000, 400, raster::ColorMode::Rgb, raster::SampleType::U8));
  return s;
}

TEST(AnalysisDialog, TheScaleDialogDrawsItsRowsAndItsOkSetsTheScale) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  // Empty parameters make the menu route open the dialog instead of running the command.
  auto opened = run_menu_command(s, "image.analysis.setMeasurementScale", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(s.dialogs.size(), 1u);
  // The id is copied now because OK removes the dialog it would be read from.
  const uint64_t id = s.dialogs[0].id;
  // Widget rectangles are looked up by name after drawing, so frames must run before the rows or
  // the OK button can be found.
  for (int i = 0; i < 3; ++i) h.frame();
  for (const char* salt : {"qv-analysis.preset", "qv-analysis.pixelLength", "qv-analysis.units", "qv-analysis.summary"})
    EXPECT_TRUE(s.widget_rects.contains(salt)) << salt;
  // The user's custom scale, as the rows would write it; OK runs the engine's command with it.
  s.dialogs[0].fields.update(json{{"preset", "custom"}, {"pixelLength", 100.0}, {"logicalLength", 2.54}, {"units", "cm"}});
  h.frame();
  h.click(s.widget_rects.at("dialog." + std::to_string(id) + ".ok"));
  EXPECT_TRUE(s.dialogs.empty());
  EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;
  const doc::MeasurementScale& scale = s.engine.slots[0].document->measurement.scale;
  EXPECT_EQ(scale.pixel_length, 100.0);
  EXPECT_EQ(scale.units, "cm");

  // A refused command shows its reason in the status line.
  ASSERT_TRUE(run_menu_command(s, "image.analysis.setMeasurementScale", json::object()));
  s.dialogs[0].fields.update(json{{"preset", "custom"}, {"units", ""}});
  for (int i = 0; i < 2; ++i) h.frame();
  // This is a second dialog, so its own id builds the button's name; the earlier one belongs to
  // the closed dialog.
  h.click(s.widget_rects.at("dialog." + std::to_string(s.dialogs[0].id) + ".ok"));
  EXPECT_TRUE(s.ui.status_error);
  EXPECT_NE(s.ui.status_message.find("units"), std::string::npos) << s.ui.status_message;
}

TEST(AnalysisDialog, TheDataPointsDialogWritesTheCheckedKeysBack) {
  HeadlessFrames h(app());
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "image.analysis.selectDataPoints", json::object()));
  for (int i = 0; i < 3; ++i) h.frame();
  // A copy, not a reference: OK writes to this same engine list, and the comparison needs its
  // earlier content.
  const std::vector<std::string> before = s.engine.data_points.ruler;
  ASSERT_TRUE(s.widget_rects.contains("qv-analysis.ruler.angle"));
  h.click(s.widget_rects.at("qv-analysis.ruler.angle"));
  // This refers into the open dialog's fields, so it must not be read after the OK click below.
  const json& list = s.dialogs.at(0).fields["ruler"];
  // The click flips the box, so the expected result is the opposite of the starting state,
  // whichever default the engine has.
  const bool had = std::find(before.begin(), before.end(), "angle") != before.end();
  EXPECT_EQ(std::find(list.begin(), list.end(), json("angle")) != list.end(), !had);
  h.click(s.widget_rects.at("dialog." + std::to_string(s.dialogs[0].id) + ".ok"));
  EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;
  const auto& now = s.engine.data_points.ruler;
  EXPECT_EQ(std::find(now.begin(), now.end(), "angle") != now.end(), !had);
}

}  // namespace
}  // namespace qv::ui::analysis_dialog_test
