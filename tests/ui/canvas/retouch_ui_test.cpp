// The commands finished retouch strokes send: each tool's options and the stroke, where the Healing
// Brush and the Clone Stamp sample from, the aligned offset they keep, Quick Selection's parameters and
// hand-off, and the Alt-click that sets the clone source only when the engine takes it.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue.hpp"
#include "ui/canvas/gestures/retouch_ui.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui::retouch_ui_test {
namespace {

using nlohmann::json;

// Runs finished strokes through run_retouch_stroke and set_clone_source against an engine whose
// commands do nothing, and checks the id and parameters that come out. A Recorded builds the
// interface state and replaces its activate_menu hook, so commands land in a list and get the
// answer or refusal the test chose. Tests then read three things: the recorded commands, the
// status line, and the clone source kept in the canvas state. Several tests reuse one Recorded for
// a row of strokes, so the indexes into the list and the remembered offset depend on the order of
// the steps.
engine::CommandResult answer_empty(engine::Engine&, const json&) { return engine::CommandValue{json::object()}; }

engine::CommandSpec spec(std::string id) {
  engine::CommandSpec s;
  s.id = std::move(id);
  s.label = s.id;
  s.available = engine::always_available;
  s.run = answer_empty;
  return s;
}

// An interface whose commands are recorded and answered as the test says; the registered ids are the
// retouch commands, "select.quick" and "cloneSource.set" unless a test asks for fewer.
struct Recorded {
  // The hook installed below captures this Recorded's address, so the object must stay where it
  // was built: a copy or a move would leave the hook writing to the old one.
  std::unique_ptr<AppState> state;
  std::vector<std::pair<std::string, json>> sent;
  std::optional<std::string> refuse;
  // Returned for every accepted command until the test changes it, so an offset put here is
  // reported again by later strokes too.
  json answer = json::object();
  explicit Recorded(std::vector<std::string> ids = {"paint.spotHealing", "paint.healingBrush", "paint.cloneStamp",
                                                    "paint.historyBrush", "paint.blur", "paint.sharpen",
                                                    "paint.smudge", "paint.dodge", "paint.burn", "paint.sponge",
                                                    "select.quick", "cloneSource.set"}) {
    std::vector<engine::CommandSpec> specs;
    // ids is taken by value, so each string can be moved out of it into its spec.
    for (std::string& id : ids) specs.push_back(spec(std::move(id)));
    state = new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
    state->hooks.activate_menu = [this](AppState&, std::string_view id, json params) -> CommandAnswer {
      // The command is recorded before the refusal is looked at, so a refused command still counts
      // in sent. Tests that count commands after a refusal rely on this.
      sent.emplace_back(std::string(id), std::move(params));
      if (refuse) return base::unexpected(*refuse);
      return answer;
    };
  }
};

const std::vector<StrokePoint> kStroke = {{10, 20, 0.5}, {30, 40, 1}};
// The JSON form of kStroke, one triple for each point; Quick Selection alone sends pairs and
// compares with its own text.
const json kPoints = json::array({json::array({10.0, 20.0, 0.5}), json::array({30.0, 40.0, 1.0})});

TEST(RetouchStroke, EachToolSendsItsCommandWithItsOptionsPointsAndTarget) {
  struct Case {
    Tool tool;
    std::string id;
    json options;  // the tool's own keys, as the default options give them
  };
  const std::vector<Case> cases = {
      {Tool::SpotHealing, "paint.spotHealing", {{"type", "contentAware"}}},
      {Tool::HistoryBrush, "paint.historyBrush", json::object()},
      {Tool::Blur, "paint.blur", {{"strength", 50.0}, {"sampleAllLayers", false}}},
      {Tool::Sharpen, "paint.sharpen", {{"strength", 50.0}, {"protectDetail", true}, {"sampleAllLayers", false}}},
      {Tool::Smudge, "paint.smudge", {{"strength", 50.0}, {"fingerPainting", false}, {"sampleAllLayers", false}}},
      {Tool::Dodge, "paint.dodge", {{"range", "midtones"}, {"exposure", 50.0}, {"protectTones", true}}},
      {Tool::Burn, "paint.burn", {{"range", "midtones"}, {"exposure", 50.0}, {"protectTones", true}}},
      {Tool::Sponge, "paint.sponge", {{"mode", "desaturate"}, {"vibrance", true}}},
  };
  // Each case gets a fresh Recorded, so default options apply and the one recorded command belongs
  // to this tool.
  for (const Case& c : cases) {
    Recorded r;
    EXPECT_TRUE(run_retouch_stroke(*r.state, c.tool, kStroke, {}));
    ASSERT_EQ(r.sent.size(), 1u) << c.id;
    EXPECT_EQ(r.sent[0].first, c.id);
    // The tool's own keys and the two shared ones are joined and compared as a whole object, so a
    // key too many fails as surely as a missing one.
    json expected = c.options;
    expected["points"] = kPoints;
    expected["target"] = "pixels";
    EXPECT_EQ(r.sent[0].second, expected) << c.id << " " << r.sent[0].second.dump();
  }
}

TEST(RetouchStroke, OtherToolsAreNotTakenAndPointsThatAreNoNumberGoAsNull) {
  Recorded r;
  // A false result means the stroke is not one this function handles; for the tools it does handle
  // it returns true even when no command could be sent.
  for (Tool t : {Tool::Brush, Tool::ObjectSelection, Tool::Pen, Tool::Move})
    EXPECT_FALSE(run_retouch_stroke(*r.state, t, kStroke, {})) << static_cast<int>(t);
  EXPECT_TRUE(r.sent.empty());
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Non-finite values are tested in an option as well as in the points, since both end up in the
  // JSON parameters.
  r.state->ui.tool_options.strength = std::numeric_limits<float>::infinity();
  const std::vector<StrokePoint> odd = {{kNaN, 1, 1}, {2, std::numeric_limits<double>::infinity(), 1}};
  EXPECT_TRUE(run_retouch_stroke(*r.state, Tool::Blur, odd, {}));
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].second["points"], json::parse("[[null,1.0,1.0],[2.0,null,1.0]]"));
  // The value itself must already be null. Looking at dumped text would prove nothing, because
  // nlohmann writes a non-finite number as null when it dumps it.
  EXPECT_TRUE(r.sent[0].second["strength"].is_null());
}

TEST(RetouchStroke, CloneToolsSampleFromTheOffsetTheirPointOrTheEnginesAndSayWhenThereIsNone) {
  for (Tool tool : {Tool::CloneStamp, Tool::Healing}) {
    // One state serves all the steps below, and each step builds on the point, offset and slot
    // left by those before it.
    Recorded r;
    AppState& s = *r.state;
    // Nothing anywhere: no command, the hint as an error.
    EXPECT_TRUE(run_retouch_stroke(s, tool, kStroke, {}));
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(s.ui.status_message, "Alt-click to define a source point to clone from");
    EXPECT_TRUE(s.ui.status_error);

    // The interface's point while the engine holds none.
    s.canvas.clone_source.source = std::array<double, 2>{11, -3};
    // The answer's offset is what the interface stores as aligned_offset after a successful
    // aligned stroke. It need not match the point and the stroke, so the stored value can only
    // have come from the answer.
    r.answer = {{"offset", {5, -7}}};
    EXPECT_TRUE(run_retouch_stroke(s, tool, kStroke, {}));
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].second["source"], json::parse("[11.0,-3.0]"));
    EXPECT_FALSE(r.sent[0].second.contains("offset"));
    EXPECT_EQ(r.sent[0].second["aligned"], true);
    EXPECT_EQ(r.sent[0].second["sampleLayer"], "current");
    EXPECT_EQ(r.sent[0].second["points"], kPoints);
    EXPECT_FALSE(s.ui.status_error) << "a success clears the error";
    EXPECT_EQ(s.canvas.clone_source.aligned_offset, (std::array<double, 2>{5, -7}));

    // Aligned, the offset the engine reported wins over the point.
    EXPECT_TRUE(run_retouch_stroke(s, tool, kStroke, {}));
    ASSERT_EQ(r.sent.size(), 2u);
    // The point 11, -3 is still set here, yet only the offset is sent. Sending both would leave
    // two competing places to sample from.
    EXPECT_EQ(r.sent[1].second["offset"], json::parse("[5.0,-7.0]"));
    EXPECT_FALSE(r.sent[1].second.contains("source"));

    // A refused stroke keeps the offset and shows the error.
    r.refuse = "the layer is locked";
    EXPECT_TRUE(run_retouch_stroke(s, tool, kStroke, {}));
    EXPECT_EQ(s.ui.status_message, "the layer is locked");
    EXPECT_TRUE(s.ui.status_error);
    EXPECT_EQ(s.canvas.clone_source.aligned_offset, (std::array<double, 2>{5, -7}));
    // From here strokes succeed again and are answered with the offset 5, -7 as before.
    r.refuse.reset();

    // The engine's slot holds a source: neither key, the engine pairs it with the stroke.
    s.engine.clone_sources[4].source = engine::ClonePoint{1, 2};
    s.engine.active_clone_source = 9;  // past the last slot: the last
    EXPECT_TRUE(run_retouch_stroke(s, tool, kStroke, {}));
    // Four commands: the point, the offset, the refused stroke and this one. The very first
    // attempt sent none.
    ASSERT_EQ(r.sent.size(), 4u);
    EXPECT_FALSE(r.sent[3].second.contains("source"));
    EXPECT_FALSE(r.sent[3].second.contains("offset"));

    // Not aligned: a success clears the offset even when the answer has one.
    s.ui.tool_options.clone_aligned = false;
    EXPECT_TRUE(run_retouch_stroke(s, tool, kStroke, {}));
    EXPECT_EQ(r.sent.back().second["aligned"], false);
    // The answer still carries 5, -7, so an empty offset here shows that the option decides and
    // not the answer.
    EXPECT_FALSE(s.canvas.clone_source.aligned_offset);
  }
}

TEST(RetouchStroke, QuickSelectionSendsPairsSizeAndModeOrHandsTheStrokeOver) {
  Recorded r;
  AppState& s = *r.state;
  // The size comes from the engine's tool settings, the edge option from the interface's own tool
  // options.
  s.engine.tool_settings.settings.size = 37;
  s.ui.tool_options.enhance_edge = false;
  EXPECT_TRUE(run_retouch_stroke(s, Tool::QuickSelection, kStroke, {.alt = true}));
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].first, "select.quick");
  // Points go as pairs: the third value of each stroke point is dropped. Alt turns the mode into
  // "subtract"; without it the next stroke sends "add".
  EXPECT_EQ(r.sent[0].second, json::parse(R"({"points":[[10.0,20.0],[30.0,40.0]],"size":37.0,"mode":"subtract",
                                              "enhanceEdge":false,"sampleAllLayers":false})"));
  EXPECT_TRUE(run_retouch_stroke(s, Tool::QuickSelection, kStroke, {}));
  EXPECT_EQ(r.sent.back().second["mode"], "add");

  // The segmenter takes the stroke: nothing is sent, and it got the same stroke.
  std::vector<std::array<double, 2>> got;
  bool subtract = false;
  s.quick_selection_run = [&](AppState&, std::span<const std::array<double, 2>> points, bool sub, bool, const json& p) {
    got.assign(points.begin(), points.end());
    subtract = sub;
    // The result says whether the hook took the stroke. Accepting only "subtract" lets one hook
    // cover both ways: the Alt stroke is taken, the plain one declined.
    return p["mode"] == "subtract";
  };
  EXPECT_TRUE(run_retouch_stroke(s, Tool::QuickSelection, kStroke, {.alt = true}));
  // Still the two commands from before the hook was set.
  EXPECT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(got, (std::vector<std::array<double, 2>>{{10, 20}, {30, 40}}));
  EXPECT_TRUE(subtract);
  EXPECT_TRUE(run_retouch_stroke(s, Tool::QuickSelection, kStroke, {}));
  EXPECT_EQ(r.sent.size(), 3u) << "declined: the command runs";
}

TEST(RetouchStroke, QuickSelectionWithoutItsCommandSaysWhichIsMissing) {
  // Only "paint.blur" is registered. The recording hook would answer any id, so the missing
  // command has to be noticed before the hook is called.
  Recorded r({"paint.blur"});
  EXPECT_TRUE(run_retouch_stroke(*r.state, Tool::QuickSelection, kStroke, {}));
  EXPECT_TRUE(r.sent.empty());
  EXPECT_EQ(r.state->ui.status_message, "needs `select.quick`");
  EXPECT_TRUE(r.state->ui.status_error);
}

TEST(RetouchStroke, AReleasedStrokeOfARetouchToolIsOneCommand) {
  Recorded r;
  AppState& s = *r.state;
  s.ui.active_tool = static_cast<uint8_t>(Tool::Sponge);
  handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Press, 1, 5, 5}, {});
  handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Drag, 1, 15, 5}, {});
  handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Release, 1, 25, 5}, {});
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].first, "paint.sponge");
  // Press, drag and release each add their position, and the whole stroke goes out as a single
  // command.
  EXPECT_EQ(r.sent[0].second["points"].size(), 3u);
}

// ---------------------------------------------------------------- the clone source

TEST(CloneSource, ARefusedSourceShowsItsErrorAndKeepsTheOldPoint) {
  Recorded r;
  AppState& s = *r.state;
  // An old point and offset are put in place first, so the checks after the refusal can tell
  // whether they were kept.
  s.canvas.clone_source.source = std::array<double, 2>{1, 1};
  s.canvas.clone_source.aligned_offset = std::array<double, 2>{2, 2};
  r.refuse = "no active layer";
  set_clone_source(s, 10.5, -2.5);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].first, "cloneSource.set");
  // Halves round away from zero: 10.5 becomes 11 and -2.5 becomes -3. The rounded point is the one
  // sent, shown in the message and stored.
  EXPECT_EQ(r.sent[0].second, json::parse(R"({"source":[11.0,-3.0]})"));
  EXPECT_EQ(s.ui.status_message, "no active layer") << "the failure is not reported as a success";
  EXPECT_TRUE(s.ui.status_error);
  EXPECT_EQ(s.canvas.clone_source.source, (std::array<double, 2>{1, 1}));
  EXPECT_EQ(s.canvas.clone_source.aligned_offset, (std::array<double, 2>{2, 2}));

  r.refuse.reset();
  set_clone_source(s, 10.5, -2.5);
  EXPECT_EQ(s.ui.status_message, "Clone source set at 11, -3");
  EXPECT_FALSE(s.ui.status_error);
  EXPECT_EQ(s.canvas.clone_source.source, (std::array<double, 2>{11, -3}));
  // The old offset must go with the old point, because an aligned stroke prefers the offset and
  // would otherwise ignore the new source.
  EXPECT_FALSE(s.canvas.clone_source.aligned_offset);
}

}  // namespace
}  // namespace qv::ui::retouch_ui_test
