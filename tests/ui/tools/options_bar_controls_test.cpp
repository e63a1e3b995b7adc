// The tools' controls on the edge bars in a toolkit context without a window: the crop commit bar and the
// crop's parameters, the align and distribute menu over a catalogue of its own, the tool resets, the
// flyout rows and the shape appearance row.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "paint/brush_state.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/align_menu.hpp"
#include "ui/tools/crop_bar.hpp"
#include "ui/tools/shape_appearance.hpp"
#include "ui/tools/tool_flyout.hpp"
#include "ui/tools/tool_reset.hpp"

namespace qv::ui::options_bar_controls_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Corners and sizes that are not finite reach the command parameters through these two. NaN equals
// nothing, itself included, so the cases expect null in its place and not a value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Succeeds with an empty object and touches nothing, so the engine's command log is the only trace
// a run leaves.
engine::CommandResult answer_empty(engine::Engine&, const json&) { return engine::CommandValue{json::object()}; }
// An Availability that holds a string is a refusal, and the string is its reason.
engine::Availability never(const engine::Engine&) { return std::string("not now"); }

// A minimal command for a test catalogue: it is available unless the caller passes another check
// such as never.
engine::CommandSpec spec(std::string id, std::string label, engine::AvailableFn available = engine::always_available) {
  engine::CommandSpec s;
  s.id = std::move(id);
  s.label = std::move(label);
  s.available = available;
  s.run = answer_empty;
  s.changes_document = true;  // so that the engine's command log shows each run
  return s;
}

// An interface whose menu commands are recorded and answered as the test says.
struct Recorded {
  std::unique_ptr<AppState> state;
  // Id and parameters of each menu command, in the order they were sent. Refused commands are in
  // it too, because the hook records before it answers.
  std::vector<std::pair<std::string, json>> sent;
  // While this is set, every menu command fails with its text. Nothing resets it, so one
  // assignment holds for the rest of a test.
  std::optional<std::string> refuse;
  explicit Recorded(std::vector<engine::CommandSpec> specs = {})
      : state(new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{})) {
    // The hook captures this, so a Recorded has to stay where it was built: after a move the hook
    // would still write to the old object. It only records and answers and never runs a command in
    // the engine.
    state->hooks.activate_menu = [this](AppState&, std::string_view id, json params) -> CommandAnswer {
      sent.emplace_back(std::string(id), std::move(params));
      if (refuse) return base::unexpected(*refuse);
      return json::object();
    };
  }
};

// Looks up where the last drawn frame put a widget, so a frame has to run first. An unknown id
// gives a default RectF, which then fails the size checks.
RectF widget(const AppState& s, const std::string& id) {
  const auto it = s.widget_rects.find(id);
  if (it == s.widget_rects.end()) return {};
  return {it->second.left, it->second.top, it->second.right, it->second.bottom};
}

// ---------------------------------------------------------------- crop

TEST(CropCommit, SidesRoundToAtLeastOnePixelAndCornersThatAreNoNumberGoAsNull) {
  using Crop = ToolPointerState::PendingCrop;
  // The expected fields are json and not numbers, so that a case can ask for null.
  struct Case {
    Crop crop;
    json x, y, width, height;
  };
  // The size is rounded from the difference of the unrounded corners, not from the rounded ones.
  // In the second case x runs from -2.5 to 7.5, so the width is 10, while the rounded corners -3
  // and 8 would give 11. The height there is 3.4 - 2.5 = 0.9, which becomes 1.
  const Case cases[] = {
      {{10, 20, 10.3, 25}, 10, 20, 1, 5},            // a box 0.3 wide still crops one pixel
      {{-2.5, 2.5, 7.5, 3.4}, -3, 3, 10, 1},         // halves away from zero
      {{kNaN, 0, 5, 5}, nullptr, 0, 1, 5},           // a corner that is no number is refused, never 0
      {{0, -kInf, 5, 5}, 0, nullptr, 5, nullptr},    // an infinite side has no size
      {{0, 0, kInf, kNaN}, 0, 0, nullptr, 1},        // a side of no number is the one pixel
  };
  for (const Case& c : cases) {
    // The library keeps a NaN put into json as a number and writes it as null only when dumping.
    // This comparison therefore passes only if the function stores a real null itself. Whole
    // numbers and doubles of the same value compare equal, so 10 matches 10.0.
    const json p = crop_command_params(c.crop, false);
    EXPECT_EQ(p, (json{{"x", c.x}, {"y", c.y}, {"width", c.width}, {"height", c.height}, {"deleteCroppedPixels", false}}))
        << p;
  }
  EXPECT_EQ(crop_command_params({0, 0, 1, 1}, true)["deleteCroppedPixels"], true);
}

TEST(CropCommit, CommitRunsTheCropAndFitsTheViewCancelDropsItAndWithoutACropNothingRuns) {
  Recorded r;
  AppState& s = *r.state;
  s.views.emplace_back();
  s.engine.active_document = 0;
  BareFrames h(ImVec2(300, 60));
  const auto body = [&] { crop_commit_bar(s); };
  // The pointer is outside the window, so this frame only lays out the bar. The rectangles read
  // next exist only once it has run.
  h.frame(-100, -100, false, body);
  const RectF commit = widget(s, "qv-crop-commit"), cancel = widget(s, "qv-crop-cancel");
  // Right to left: the commit button stands rightmost, both 26 points.
  EXPECT_FLOAT_EQ(commit.x1 - commit.x0, 26);
  EXPECT_FLOAT_EQ(cancel.x1 - cancel.x0, 26);
  EXPECT_LT(cancel.x1, commit.x0);

  h.click(BareFrames::middle(commit), body);
  EXPECT_TRUE(r.sent.empty()) << "no pending crop, no command";

  // The width 4.3 - 4 = 0.3 is raised to 1 and the height is 16 - 6 = 10. Both the box and
  // crop_delete must be set before the click, since the commit reads them then.
  s.canvas.tools.pending_crop = ToolPointerState::PendingCrop{4, 6, 4.3, 16};
  s.ui.tool_options.crop_delete = false;
  h.click(BareFrames::middle(commit), body);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].first, "image.crop");
  EXPECT_EQ(r.sent[0].second,
            (json{{"x", 4}, {"y", 6}, {"width", 1}, {"height", 10}, {"deleteCroppedPixels", false}}));
  EXPECT_FALSE(s.canvas.tools.pending_crop);
  EXPECT_TRUE(s.views[0].fit_pending);

  // A refused crop still takes the box away, leaves the view alone and says why.
  s.views[0].fit_pending = false;
  // From here on each menu command is refused. The refused crop still counts in sent, which is why
  // two entries are expected below.
  r.refuse = "the crop is outside the canvas";
  s.canvas.tools.pending_crop = ToolPointerState::PendingCrop{0, 0, 5, 5};
  h.click(BareFrames::middle(commit), body);
  EXPECT_EQ(r.sent.size(), 2u);
  EXPECT_FALSE(s.canvas.tools.pending_crop);
  EXPECT_FALSE(s.views[0].fit_pending);
  EXPECT_EQ(s.ui.status_message, "the crop is outside the canvas");
  EXPECT_TRUE(s.ui.status_error);

  // The refused commit took the earlier box away, so cancel needs a new one to drop.
  s.canvas.tools.pending_crop = ToolPointerState::PendingCrop{0, 0, 5, 5};
  h.click(BareFrames::middle(cancel), body);
  EXPECT_FALSE(s.canvas.tools.pending_crop);
  EXPECT_EQ(r.sent.size(), 2u) << "cancel runs nothing";
}

// ---------------------------------------------------------------- align and distribute

TEST(AlignMenu, ListsThePrefixesInCatalogueOrderAndOnlyAvailableEntriesRun) {
  // A command added later with the align prefix lands in the Align section at its catalogue place.
  Recorded r({spec("layer.align.topEdges", "Top Edges"), spec("layer.align.leftEdges", "Left Edges", never),
              spec("layer.distribute.horizontally", "Horizontally"), spec("edit.undo", "Undo"),
              spec("layer.align.toGuides", "To Guides")});
  AppState& s = *r.state;
  BareFrames h(ImVec2(400, 400));
  const auto body = [&] { align_distribute_menu(rgb(0x808080), s); };
  h.frame(-100, -100, false, body);
  std::vector<std::pair<float, std::string>> rows;
  // The prefix is 16 characters long, so substr(16) leaves the bare command id. Other noted
  // widgets are skipped.
  for (const auto& [salt, rect] : noted_widget_rects())
    if (salt.starts_with("qv-menu-command:")) rows.emplace_back(rect.y0, salt.substr(16));
  // Sorting by the top edge turns the noted rectangles into the order seen on screen, whatever
  // order they were noted in.
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> ids;
  for (const auto& [y, id] : rows) ids.push_back(id);
  // Left Edges is listed although it is unavailable, and edit.undo is left out because it has
  // neither prefix. To Guides comes after Horizontally in the catalogue but before it here, as the
  // Align section is drawn first.
  EXPECT_EQ(ids, (std::vector<std::string>{"layer.align.topEdges", "layer.align.leftEdges", "layer.align.toGuides",
                                           "layer.distribute.horizontally"}));
  // The menu is at least 200 points wide, with one point of tolerance.
  EXPECT_GE(BareFrames::rect("qv-menu-command:layer.align.topEdges").x1 -
                BareFrames::rect("qv-menu-command:layer.align.topEdges").x0,
            200 - 1);

  // The unavailable entry is clicked first, while the log is still empty, so a run by mistake
  // could not hide behind another entry.
  h.click(BareFrames::middle(BareFrames::rect("qv-menu-command:layer.align.leftEdges")), body);
  EXPECT_TRUE(s.engine.command_log.empty()) << "an unavailable entry cannot be chosen";
  // The run shows up in the engine's own log, so this menu does not depend on the recording hook,
  // which would have run nothing.
  h.click(BareFrames::middle(BareFrames::rect("qv-menu-command:layer.align.topEdges")), body);
  ASSERT_EQ(s.engine.command_log.size(), 1u);
  EXPECT_EQ(s.engine.command_log[0].id, "layer.align.topEdges");
  EXPECT_EQ(s.engine.command_log[0].params, json::object()) << "no \"to\": the commands align as auto";
}

// ---------------------------------------------------------------- tool resets

TEST(ToolReset, OneToolsKeysGoBackSharedKeysWithThemAndTheBrushOnlyForBrushTools) {
  Recorded r;
  AppState& s = *r.state;
  const ToolOptions defaults = tool_options_default();
  const paint::BrushSettings default_brush = paint::default_brush_state().settings;
  // A size 40 away from the default marks the brush: it stays for as long as no reset touches the
  // brush settings.
  s.engine.tool_settings.settings.size = default_brush.size + 40;

  // Tolerance set with the Paint Bucket is the Magic Wand's too.
  s.ui.tool_options.tolerance = 80;
  s.ui.tool_options.crop_delete = !defaults.crop_delete;
  reset_tool(s, 6);
  EXPECT_EQ(s.ui.tool_options.tolerance, defaults.tolerance);
  EXPECT_NE(s.ui.tool_options.crop_delete, defaults.crop_delete) << "another tool's key stays";
  EXPECT_EQ(s.engine.tool_settings.settings.size, default_brush.size + 40) << "the wand paints with no brush";
  EXPECT_EQ(s.ui.status_message, "Reset Magic Wand Tool");

  // The Hand changes nothing and still says so; an error status gives way.
  const ToolOptions before = s.ui.tool_options;
  s.ui.status_error = true;
  reset_tool(s, 20);
  EXPECT_EQ(s.ui.tool_options, before);
  EXPECT_EQ(s.ui.status_message, "Reset Hand Tool");
  EXPECT_FALSE(s.ui.status_error);

  // Tool 13 does paint with the brush, so besides its own option the reset also takes back the 40
  // added to the size at the start.
  s.ui.tool_options.pencil_auto_erase = true;
  reset_tool(s, 13);
  EXPECT_FALSE(s.ui.tool_options.pencil_auto_erase);
  EXPECT_EQ(s.engine.tool_settings.settings.size, default_brush.size);

  s.engine.tool_settings.settings.size = 99;
  reset_tool(s, 17);
  EXPECT_EQ(s.engine.tool_settings.settings.size, 99) << "the Gradient tool has no brush";
  reset_tool(s, 19);
  EXPECT_EQ(s.ui.status_message, "Reset Horizontal Type Tool");

  // Neither tool 17 nor tool 19 uses the brush, so its size is still 99 here and only the full
  // reset brings it back.
  reset_all_tools(s);
  EXPECT_EQ(s.ui.tool_options, defaults);
  EXPECT_EQ(s.engine.tool_settings.settings.size, default_brush.size);
  EXPECT_EQ(s.ui.status_message, "Reset all tools");
  EXPECT_TRUE(s.engine.command_log.empty()) << "resets send no command";
  // The status line still holding the previous message shows that an index past the table returns
  // before any message is set.
  reset_tool(s, 200);  // past the table: nothing
  EXPECT_EQ(s.ui.status_message, "Reset all tools");
}

TEST(ToolReset, EveryKeyOfTheTableIsAnOptionsKey) {
  // The serialized defaults serve as the list of valid names: a table key that is missing from
  // them fails with its tool number and text.
  const json keys = serialize_tool_options(tool_options_default());
  for (uint8_t t = 0; t < kToolCount; ++t)
    for (std::string_view k : tool_option_keys(t)) EXPECT_TRUE(keys.contains(std::string(k))) << int(t) << " " << k;
}

TEST(ToolReset, TheBrushDrivenToolsAreTheBrushesTheRetouchToolsAndQuickSelection) {
  // Every tool is checked, so one outside the two ranges that claims the brush fails as well. The
  // cast to int prints the tool as a number and not as a character.
  for (uint8_t t = 0; t < kToolCount; ++t)
    EXPECT_EQ(tool_uses_brush(t), (t >= 12 && t <= 15) || (t >= 22 && t <= 32)) << int(t);
  EXPECT_FALSE(tool_uses_brush(200));
  EXPECT_TRUE(tool_option_keys(200).empty());
  // The marquees share one row, the six shapes another.
  EXPECT_EQ(tool_option_keys(1).data(), tool_option_keys(2).data());
  for (uint8_t t = 37; t <= 41; ++t) EXPECT_EQ(tool_option_keys(t).data(), tool_option_keys(36).data());
}

// ---------------------------------------------------------------- flyout rows

TEST(ToolFlyout, WidthIsAtLeast180AndFitsTheWidestName) {
  BareFrames h;
  // The checks run inside the frame body because measuring text needs the toolkit's fonts in a
  // running frame.
  h.frame(-100, -100, false, [&] {
    const uint8_t hand[] = {20};
    EXPECT_FLOAT_EQ(tool_flyout_width(hand), 180);
    const uint8_t marquees[] = {1, 2};
    const float widest = std::max(sized_text_width(InterfaceFont::Proportional, 12.5f, "Rectangular Marquee Tool"),
                                  sized_text_width(InterfaceFont::Proportional, 12.5f, "Elliptical Marquee Tool"));
    // 42 points lie before the name and 40 after it. A widest name of 98 points gives exactly the
    // minimum of 180, and one of 150 gives 232.
    EXPECT_FLOAT_EQ(tool_flyout_width(marquees), std::max(180.0f, 42 + widest + 40));
  });
}

TEST(ToolFlyout, RowsShowTheTableAndOnlyTheCurrentToolsMarker) {
  BareFrames h;
  h.frame(-100, -100, false, [&] {
    for (uint8_t t : {26, 27, 28}) EXPECT_TRUE(tool_flyout_row_paint(t, 0, 0, 200, false, false).letter.empty()) << int(t);
    const ToolFlyoutRowPaint spot = tool_flyout_row_paint(22, 0, 0, 200, false, false);
    const ToolFlyoutRowPaint heal = tool_flyout_row_paint(23, 0, 0, 200, false, false);
    EXPECT_EQ(spot.icon_name, "bandage");
    EXPECT_EQ(heal.icon_name, "bandage");
    EXPECT_EQ(spot.letter, "J");
    EXPECT_EQ(heal.letter, "J");
    EXPECT_EQ(spot.name, "Spot Healing Brush Tool");

    // The arguments are tool, left, top, width, current and hovered. With left 10, top 100 and
    // width 200 the row runs to 210, and its height of 26 ends it at 126.
    const ToolFlyoutRowPaint hovered = tool_flyout_row_paint(1, 10, 100, 200, false, true);
    EXPECT_FALSE(hovered.marker) << "hover is no marker";
    EXPECT_EQ(hovered.hover_fill, (RectF{10, 100, 210, 126}));
    const ToolFlyoutRowPaint current = tool_flyout_row_paint(1, 10, 100, 200, true, false);
    ASSERT_TRUE(current.marker);
    // Marker and icon are both centred on the row's middle, 100 + 13 = 113: the marker is 4 points
    // high from 111 to 115, the icon 14 points from 106 to 120.
    EXPECT_EQ(*current.marker, (RectF{16, 111, 20, 115}));
    EXPECT_EQ(current.icon, (RectF{29, 106, 43, 120}));
    EXPECT_FLOAT_EQ(current.name_at[0], 52);
    EXPECT_EQ(current.letter, "M");
    const float letter_w = sized_text_width(InterfaceFont::Proportional, 12, "M");
    // The letter is aligned right: its start depends on its measured width, so that it ends 8
    // points before the row's right edge at 210.
    EXPECT_FLOAT_EQ(current.letter_at[0] + letter_w, 210 - 8);
  });
}

TEST(ToolFlyout, AClickedRowIsTheChosenTool) {
  BareFrames h;
  const uint8_t group[] = {22, 23, 24};
  std::optional<uint8_t> chosen;
  // Tool 23 is the current one, yet chosen stays empty until a row is clicked: the current tool is
  // not reported as a choice.
  const auto body = [&] { tool_flyout_rows(group, 23, chosen, "tool-flyout", {}); };
  h.frame(-100, -100, false, body);
  const RectF spot = BareFrames::rect("qv-tool-flyout:SpotHealing");
  EXPECT_FLOAT_EQ(spot.y1 - spot.y0, 26);
  EXPECT_FALSE(chosen);
  h.click(BareFrames::middle(spot), body);
  EXPECT_EQ(chosen, uint8_t{22});
}

// ---------------------------------------------------------------- shape appearance

TEST(ShapeAppearance, ColourTextsAndPickedColours) {
  EXPECT_EQ(hex_rgb_text({1.0f, 128 / 255.0f, 0.0f}), "#ff8000");
  // Channels are clamped before they are written: 2 becomes ff, -1 becomes 00, and NaN counts as
  // 00 too.
  EXPECT_EQ(hex_rgb_text({2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}), "#ff0000");
  struct Case {
    const char* text;
    std::array<uint8_t, 3> shown;
  };
  // Leading # signs are dropped, and exactly six hex digits in either case must remain. Anything
  // else, such as eight digits with an alpha or the short four, shows the fallback {1, 2, 3}.
  const Case cases[] = {{"#FF8000", {255, 128, 0}}, {"##0a0b0c", {10, 11, 12}}, {"0a0b0c", {10, 11, 12}},
                        {"#ff800080", {1, 2, 3}},   {"#ff80", {1, 2, 3}},     {"#gg0000", {1, 2, 3}},
                        {"", {1, 2, 3}}};
  for (const Case& c : cases) EXPECT_EQ(swatch_rgb(c.text, {1, 2, 3}), c.shown) << c.text;
}

TEST(ShapeAppearance, ChangesHoldOnlyWhatChanged) {
  ToolOptions o;
  o.shape_fill = false;
  o.shape_fill_color = "#123456";
  o.stroke_width = 0;
  o.shape_stroke_color = "#ff8000";
  // The two flags say whether the fill and the stroke changed. With neither set there is no value
  // at all, not an empty object.
  EXPECT_FALSE(shape_appearance_changes(o, false, false));
  // A fill that is switched off goes out as null, even though its colour text is still kept in the
  // options.
  EXPECT_EQ(*shape_appearance_changes(o, true, false), (json{{"fill", nullptr}}));
  EXPECT_EQ(*shape_appearance_changes(o, false, true), (json{{"stroke", nullptr}})) << "a stroke needs a width";
  o.shape_fill = true;
  o.stroke_width = 2.5f;
  // 2.5 is exact in both float and double, so the width compares equal after the conversion.
  EXPECT_EQ(*shape_appearance_changes(o, true, true),
            (json{{"fill", "#123456"}, {"stroke", {{"width", 2.5}, {"color", "#ff8000"}}}}));
  o.stroke_width = std::numeric_limits<float>::quiet_NaN();
  // A NaN width is not taken for a missing stroke as 0 is: the stroke keeps its colour and its
  // width goes out as null.
  EXPECT_EQ(*shape_appearance_changes(o, false, true), (json{{"stroke", {{"width", nullptr}, {"color", "#ff8000"}}}}));
}

TEST(ShapeAppearance, TheRowReportsNothingUntilTheFillBoxIsToggled) {
  BareFrames h(ImVec2(500, 60));
  ToolOptions o;
  o.shape_fill = true;
  o.shape_fill_color = "not a colour";
  std::vector<std::optional<json>> results;
  // Each frame adds one result, so the vector shows in which frames the row reported a change.
  const auto body = [&] { results.push_back(shape_appearance_row(o, rgb(0x999999), PaintSources{})); };
  h.frame(-100, -100, false, body);
  h.frame(-100, -100, false, body);
  // The message dereferences r only when the expectation fails, which is just when r holds a
  // value.
  for (const auto& r : results) EXPECT_FALSE(r) << *r;
  const RectF box = BareFrames::rect("qv-shape-fill-on");
  const RectF fill = BareFrames::rect("qv-shape-fill"), stroke = BareFrames::rect("qv-shape-stroke");
  const RectF width = BareFrames::rect("qv-shape-stroke-width");
  EXPECT_LT(box.x1, fill.x0);
  EXPECT_LT(fill.x1, stroke.x0);
  EXPECT_LT(stroke.x1, width.x0);
  EXPECT_FLOAT_EQ(width.x1 - width.x0, 58);
  // The idle frames are dropped, so the count below covers only the frames of the click.
  results.clear();
  h.click(BareFrames::middle(box), body);
  EXPECT_FALSE(o.shape_fill);
  size_t reported = 0;
  for (const auto& r : results)
    if (r) {
      ++reported;
      EXPECT_EQ(*r, (json{{"fill", nullptr}}));
    }
  // A click spans several frames, but the change may be reported in just one of them, or the
  // caller would apply it more than once.
  EXPECT_EQ(reported, 1u);
  EXPECT_EQ(o.shape_fill_color, "not a colour") << "showing a bad text as black does not rewrite it";
}

}  // namespace
}  // namespace qv::ui::options_bar_controls_test
