// The options bar's rows of the retouch and AI selection tools, drawn in a toolkit context without a
// window: which rows each tool shows, the Spot Healing type boxes acting as one choice, the clone
// source hint, Object Finder waiting for the segmenter, and Select Subject shown unavailable with why.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui::retouch_options_test {
namespace {

using testing::BareFrames;

// The engine gets the full command catalogue because the Select Subject button depends on a
// registered command. Each call builds a new state with no document, no clone source and no AI
// service, and the tests below start from that.
std::unique_ptr<AppState> full_state() {
  return new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
}

// The map holds what the latest frame drew, so this must be asked after a frame and before the
// next one. That is what lets a test see a row disappear within the same context.
bool drawn(const std::string& salt) { return noted_widget_rects().contains(salt); }

TEST(RetouchOptionRows, EachToolShowsItsOwnRowsAndOtherToolsNone) {
  BareFrames h(ImVec2(1800, 60), ImVec2(2000, 200));
  auto s = full_state();
  struct Case {
    Tool tool;
    std::vector<std::string> shown, absent;
  };
  // The absent lists mostly name rows of closely related tools. Blur, Sharpen and Smudge all show
  // the strength row, for instance, but only Sharpen has protect-detail and only Smudge has
  // finger-painting. Object Finder is absent here because a new state has no AI service.
  const std::vector<Case> cases = {
      {Tool::SpotHealing, {"qv-spot-type.contentAware", "qv-spot-type.proximityMatch", "qv-sample-all-layers"}, {"qv-strength"}},
      {Tool::Healing, {"qv-clone-aligned", "qv-clone-sample", "qv-clone-hint"}, {"qv-sample-all-layers"}},
      {Tool::CloneStamp, {"qv-clone-aligned", "qv-clone-sample", "qv-clone-hint"}, {}},
      {Tool::HistoryBrush, {"qv-history-brush-hint"}, {"qv-strength", "qv-sample-all-layers"}},
      {Tool::Blur, {"qv-strength", "qv-sample-all-layers"}, {"qv-protect-detail", "qv-finger-painting"}},
      {Tool::Sharpen, {"qv-strength", "qv-protect-detail"}, {"qv-finger-painting"}},
      {Tool::Smudge, {"qv-strength", "qv-finger-painting"}, {"qv-protect-detail"}},
      {Tool::Dodge, {"qv-tone-range", "qv-exposure", "qv-protect-tones"}, {}},
      {Tool::Burn, {"qv-tone-range", "qv-exposure", "qv-protect-tones"}, {}},
      {Tool::Sponge, {"qv-sponge-mode", "qv-vibrance"}, {"qv-exposure"}},
      {Tool::QuickSelection, {"qv-sample-all-layers", "qv-enhance-edge", "qv-quick-hint", "qv-select-subject"}, {}},
      {Tool::ObjectSelection, {"qv-sample-all-layers", "qv-object-selection-hint", "qv-select-subject"},
       {"qv-object-finder"}},
  };
  for (const Case& c : cases) {
    bool handled = false;
    // The flag starts as false here and as true in the loop for the other tools, so in both places
    // the expected value must come from the call and cannot be left over.
    h.frame(-100, -100, false, [&] { handled = tool_option_rows(*s, static_cast<uint8_t>(c.tool), {}); });
    EXPECT_TRUE(handled) << static_cast<int>(c.tool);
    for (const std::string& salt : c.shown) EXPECT_TRUE(drawn(salt)) << static_cast<int>(c.tool) << " " << salt;
    for (const std::string& salt : c.absent) EXPECT_FALSE(drawn(salt)) << static_cast<int>(c.tool) << " " << salt;
  }
  // For tools outside this group the call must return false and also draw nothing, since a caller
  // that sees false may go on to draw other rows.
  for (Tool t : {Tool::Brush, Tool::Eraser, Tool::MagicWand, Tool::Pen}) {
    bool handled = true;
    h.frame(-100, -100, false, [&] { handled = tool_option_rows(*s, static_cast<uint8_t>(t), {}); });
    EXPECT_FALSE(handled) << static_cast<int>(t);
    EXPECT_TRUE(noted_widget_rects().empty()) << "nothing drawn for " << static_cast<int>(t);
  }
}

TEST(RetouchOptionRows, SpotHealingTypesActAsOneChoiceAndAStaleTypeChecksNone) {
  BareFrames h(ImVec2(1800, 60), ImVec2(2000, 200));
  auto s = full_state();
  const auto body = [&] { (void)tool_option_rows(*s, static_cast<uint8_t>(Tool::SpotHealing), {}); };
  // No box stands for this name. The row must still draw and take a click, which then replaces the
  // unknown value.
  s->ui.tool_options.spot_type = "fromAnOlderFile";
  h.frame(-100, -100, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-spot-type.proximityMatch")), body);
  EXPECT_EQ(s->ui.tool_options.spot_type, "proximityMatch");
  // An ordinary checkbox would switch off on a second click and leave no type chosen. Here the
  // same click must leave the value alone.
  h.click(BareFrames::middle(BareFrames::rect("qv-spot-type.proximityMatch")), body);
  EXPECT_EQ(s->ui.tool_options.spot_type, "proximityMatch") << "the checked box stays checked";
  h.click(BareFrames::middle(BareFrames::rect("qv-spot-type.createTexture")), body);
  EXPECT_EQ(s->ui.tool_options.spot_type, "createTexture");
}

TEST(RetouchOptionRows, TheCloneHintGoesOnceASourceIsSetAndObjectFinderWaitsForTheSegmenter) {
  BareFrames h(ImVec2(1800, 60), ImVec2(2000, 200));
  auto s = full_state();
  h.frame(-100, -100, false, [&] { (void)tool_option_rows(*s, static_cast<uint8_t>(Tool::CloneStamp), {}); });
  EXPECT_TRUE(drawn("qv-clone-hint"));
  // The source is set directly instead of through a canvas gesture. Its coordinates do not matter
  // to the hint, only that a source is there.
  s->canvas.clone_source.source = std::array<double, 2>{4, 5};
  h.frame(-100, -100, false, [&] { (void)tool_option_rows(*s, static_cast<uint8_t>(Tool::CloneStamp), {}); });
  EXPECT_FALSE(drawn("qv-clone-hint"));

  const auto object = [&] { (void)tool_option_rows(*s, static_cast<uint8_t>(Tool::ObjectSelection), {}); };
  // Object Finder needs the point-prompt segmenter: a service that has not failed.
  h.frame(-100, -100, false, object);
  EXPECT_FALSE(drawn("qv-object-finder"));
  // A default-made service is enough for the row to show, as it only needs one to be present with
  // no error and no request running.
  s->ai_selection.service = AiServicePort{};
  h.frame(-100, -100, false, object);
  EXPECT_TRUE(drawn("qv-object-finder"));
  s->ai_segmentation_pending = true;
  // The value is set before the row disappears, so the check after the frame shows that hiding the
  // row does not write to the option.
  s->ui.tool_options.object_finder = false;
  h.frame(-100, -100, false, object);
  EXPECT_FALSE(drawn("qv-object-finder")) << "absent while a request runs";
  EXPECT_FALSE(s->ui.tool_options.object_finder) << "its value kept";
  // The pending flag is cleared before the error is set. The row would otherwise be hidden for the
  // earlier reason and the error would prove nothing.
  s->ai_segmentation_pending = false;
  s->ai_selection.ai_error = "the AI model files are missing (models folder)";
  h.frame(-100, -100, false, object);
  EXPECT_FALSE(drawn("qv-object-finder")) << "absent once the segmenter has failed";
}

// Greyed while the command cannot run (no document): the click is not taken, so it neither runs nor
// leaves an error; with a document the same click runs it.
TEST(RetouchOptionRows, SelectSubjectTakesClicksOnlyWhileItsCommandCanRun) {
  BareFrames h(ImVec2(1800, 60), ImVec2(2000, 200));
  // Each tool starts from its own state, because the second half of the loop opens a document and
  // the first half needs there to be none.
  for (Tool tool : {Tool::QuickSelection, Tool::ObjectSelection}) {
    auto s = full_state();
    // Makes sure the command exists, so that the greyed button is explained by the missing
    // document and not by an unknown command.
    ASSERT_TRUE(engine::find_command_spec(s->engine, "select.subject"));
    const auto body = [&] { (void)tool_option_rows(*s, static_cast<uint8_t>(tool), {}); };
    h.frame(-100, -100, false, body);
    ASSERT_TRUE(drawn("qv-select-subject")) << static_cast<int>(tool);
    // The count is taken right before the click, so any command the click ran would show as a
    // longer log.
    const size_t idle = s->engine.command_log.size();
    h.click(BareFrames::middle(BareFrames::rect("qv-select-subject")), body);
    EXPECT_EQ(s->engine.command_log.size(), idle) << "a greyed button takes no click";
    EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;

    ASSERT_TRUE(engine::execute_command(s->engine, "file.new", {{"width", 64}, {"height", 48}}, false));
    // The button is redrawn with the document open before it is clicked, and the log is counted
    // only after file.new, so an entry from that command cannot be mistaken for the click's.
    h.frame(-100, -100, false, body);
    const size_t open = s->engine.command_log.size();
    h.click(BareFrames::middle(BareFrames::rect("qv-select-subject")), body);
    // Select Subject runs as a background job: it is logged when the job is applied.
    for (const engine::JobRecord& job : engine::running_job_snapshots(s->engine))
      EXPECT_TRUE(engine::wait_for_command_job(s->engine, job.id));
    // Exactly one more entry is expected, so a click that ran the command twice would fail too.
    // The jobs have to be waited for first, or the count could be read before the entry is
    // written.
    EXPECT_EQ(s->engine.command_log.size(), open + 1) << "runs once a document is open: " << static_cast<int>(tool);
  }
}

TEST(RetouchOptionRows, AStaleComboValueIsReplacedByThePick) {
  BareFrames h(ImVec2(1800, 300), ImVec2(2000, 400));
  auto s = full_state();
  // This name is not one of the range choices. The combo must still draw and open with it, and the
  // pick must overwrite it.
  s->ui.tool_options.tone_range = "quartertones";
  const auto body = [&] { (void)tool_option_rows(*s, static_cast<uint8_t>(Tool::Dodge), {}); };
  h.frame(-100, -100, false, body);
  ASSERT_TRUE(drawn("qv-tone-range"));
  h.click(BareFrames::middle(BareFrames::rect("qv-tone-range")), body);
  // The click opens the list, and one more frame draws its entries. Their rectangles must exist
  // before the next click can aim at one.
  h.frame(-100, -100, false, body);
  ASSERT_TRUE(drawn("qv-choice.tone-range.0")) << "the list opens";
  // Entry 0 is the first in the list, and picking it stores "shadows" in the options.
  h.click(BareFrames::middle(BareFrames::rect("qv-choice.tone-range.0")), body);
  EXPECT_EQ(s->ui.tool_options.tone_range, "shadows");
}

}  // namespace
}  // namespace qv::ui::retouch_options_test
