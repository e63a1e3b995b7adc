// The options bar's row in a toolkit context without a window, over the full command catalogue: what
// each mode shows, the tools' sections editing the options record, the brush copy sent as one
// "tools.setBrush", the gradient fill layer's update, the view buttons, and the crop ratio texts.
#include "ui/tools/options_bar.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "doc/ruler.hpp"
#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/tool_flyout.hpp"
#include "ui/tools/tool_rows.hpp"
#include "ui/tools/transform_bar.hpp"

namespace qv::ui::options_bar_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Fixture that holds one app state and draws the row into frames without a window. Its helpers act
// as a user does, by pointer and keyboard over drawn frames, so an edit reaches the state through
// the row's own code. What a helper knows of a widget is the rectangle noted under the widget's
// salt when it was drawn.
struct Bar {
  std::unique_ptr<AppState> state = new_app_state(commands::new_full_engine(), PlatformServices{});
  BareFrames h{ImVec2(1600, 60), ImVec2(3200, 600)};
  // The row starts outside the Pro themes; a test sets flat_lists to enter them, and the next
  // frame draws with the changed record.
  OptionsBarColours colours{rgb(0xffffff), rgb(0x999999), rgb(0x666666), false};

  Bar() { state->background_jobs = false; }
  void body() { options_bar_content(*state, colours); }
  // The default pointer place lies outside the row with the button up, so such a frame hovers and
  // presses nothing.
  void frame(ImVec2 at = ImVec2(-100, -100), bool down = false) {
    h.frame(at, down, [&] { body(); });
  }
  void idle() { frame(); }
  // Draws a frame before looking, so the answer follows whatever the test changed just before. A
  // salt that was not drawn gives a rectangle whose x1 is 0.
  bool shows(const std::string& salt) {
    frame();
    return BareFrames::rect(salt).x1 > 0;
  }
  // Fails when the widget is not drawn. Tests that expect a greyed button to do nothing rely on
  // this: an unchanged state then means the click was refused, not that the button was missing.
  // The assertion leaves this helper, while the calling test goes on.
  void click(const std::string& salt) {
    frame();
    const RectF r = BareFrames::rect(salt);
    ASSERT_GT(r.x1, 0) << salt << " not drawn";
    h.click(BareFrames::middle(r), [&] { body(); });
  }
  // A double click makes a number field a text entry; the text is typed and Enter ends it.
  void type(const std::string& salt, const std::string& text) {
    // Far enough from an earlier click that the next two make a double click of their own.
    for (int i = 0; i < 30; ++i) frame();
    // The frames just drawn also refresh the layout, so this is the field's place in the row as it
    // stands now.
    const ImVec2 at = BareFrames::middle(BareFrames::rect(salt));
    // The first frame brings the pointer over the field with the button up. Press, release, press,
    // release follow, one frame each, because the toolkit sees a click as a change of the button
    // between frames.
    for (bool down : {false, true, false, true, false}) frame(at, down);
    ImGuiIO& io = ImGui::GetIO();
    // The entry starts with its text selected: what is typed replaces it.
    for (char ch : text) {
      io.AddInputCharacter(static_cast<unsigned>(ch));
      frame(at);
    }
    // A context without a platform backend has Enter mapped to -1, which cannot index KeysDown, so
    // a slot is chosen here. A mapping that is already there is kept.
    if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
    frame(at);
    // The key is let go in a frame of its own. Were it left down, the next typed text would find
    // Enter held rather than newly pressed and the entry would not end.
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
    frame(at);
  }
  // Opens the combo noted under `salt` and picks its row `index`.
  void pick(const std::string& salt, const std::string& combo, size_t index) {
    // The click opens the list and the frame after it gives the rows time to be drawn and noted.
    // Rows count from 0, and their salt uses the combo's own name, which can differ from the
    // button's: "qv-bucket-source" opens "bucket-src".
    click(salt);
    frame();
    const RectF row = BareFrames::rect("qv-choice." + combo + "." + std::to_string(index));
    ASSERT_GT(row.x1, 0) << combo << " row " << index << " not drawn";
    h.click(BareFrames::middle(row), [&] { body(); });
  }
  // Counts over the whole log by exact id, so a test compares the result with 0 on a fresh Bar or
  // with a count it took earlier.
  size_t logged(std::string_view id) const {
    return static_cast<size_t>(std::count_if(state->engine.command_log.begin(),
                                             state->engine.command_log.end(),
                                             [&](const engine::CommandLogEntry& e) { return e.id == id; }));
  }
  // Walks from the newest entry back and returns null when the id was not logged. The pointer
  // leads into the log entry itself, so read it before another command is run.
  const json* last(std::string_view id) const {
    for (auto it = state->engine.command_log.rbegin(); it != state->engine.command_log.rend(); ++it)
      if (it->id == id) return &it->params;
    return nullptr;
  }
  // Changes the number in the state and nothing else. Whatever the row does on a change of tool
  // happens in the next drawn frame.
  void tool(Tool t) { state->ui.active_tool = static_cast<uint8_t>(t); }
  // Gives the engine a 200 × 100 document with one pixel layer, made active. It addresses slot 0,
  // so it is meant for a Bar that has no document yet. The last call creates the canvas view the
  // zoom buttons work on.
  void document() {
    doc::Document d = doc::new_document("bar", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(doc::new_layer(
        "pixels", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
    engine::add_document(state->engine, std::move(d));
    state->engine.slots[0].active_layer_id = state->engine.slots[0].document->layers.back().id;
    sync_document_views(*state);
  }
};

// --- the tool table ----------------------------------------------------------------------------------------

TEST(ToolTable, OneRowPerToolFeedsTheNamesLabelsIconsAndLetters) {
  // The number is pinned, so adding or removing a tool fails here and leads to the checks of names
  // and icons below.
  ASSERT_EQ(kToolCount, 44u);
  std::set<std::string_view> names;
  for (size_t i = 0; i < kToolCount; ++i) {
    const Tool t = static_cast<Tool>(i);
    // The set's insert reports false for a name it already holds, which is how a duplicate shows.
    EXPECT_TRUE(names.insert(tool_name(t)).second) << tool_name(t);
    EXPECT_EQ(tool_label(t), kToolTable[i].label);
    EXPECT_EQ(tool_icon(static_cast<uint8_t>(i)), kToolTable[i].icon);
    // The tool's name must lead back to the same tool, so two names that normalize to one key
    // would fail here even though they differ as texts.
    EXPECT_EQ(normalize_search_key(tool_name(t)), t) << tool_name(t);
  }
  EXPECT_EQ(tool_name(Tool::SliceSelect), "SliceSelect");
  EXPECT_EQ(tool_icon(static_cast<uint8_t>(Tool::QuickSelection)), "circle-dashed");
  // A tool without a shortcut letter gives 0, not a blank or its initial.
  EXPECT_EQ(tool_letter(Tool::Blur), 0);
  EXPECT_EQ(tool_letter(Tool::Move), 'V');
  // An index past the 44 rows must not read beyond the table; it gets the fallback icon.
  EXPECT_EQ(tool_icon(200), "square");
}

// --- the row's modes ---------------------------------------------------------------------------------------

TEST(OptionsBar, TheHeadAlwaysShowsAndWhatFollowsIsTheTransformTheWarpOrTheTool) {
  Bar b;
  b.tool(Tool::Move);
  for (const char* head : {"qv-options-home", "qv-tool-presets", "qv-tool-presets-chevron"})
    EXPECT_TRUE(b.shows(head)) << head;
  EXPECT_TRUE(b.shows("qv-move-auto-select"));

  // A free transform shows its own options whatever the tool, and wins over a warp.
  b.state->transform_edit = new_transform_session(1, 1, {0, 0, 10, 10});
  // Both sessions are open at once from here, so the next checks show which of them takes the row.
  b.state->modal_sessions.puppet.emplace();
  EXPECT_TRUE(b.shows("qv-transform-commit"));
  EXPECT_FALSE(b.shows("qv-move-auto-select"));
  EXPECT_TRUE(b.shows("qv-tool-presets"));
  // With the transform gone the puppet session is still open, so neither the commit button nor the
  // Move tool's options may appear. The tool's row comes back once both are closed.
  b.state->transform_edit.reset();
  EXPECT_FALSE(b.shows("qv-transform-commit"));
  EXPECT_FALSE(b.shows("qv-move-auto-select")) << "the warp's options replace the tool's";
  b.state->modal_sessions.puppet.reset();
  EXPECT_TRUE(b.shows("qv-move-auto-select"));

  // The tool's button: 28 points outside the Pro themes, 26 in them.
  const auto side = [&] {
    b.frame();
    const RectF r = BareFrames::rect("qv-tool-presets");
    return r.x1 - r.x0;
  };
  EXPECT_FLOAT_EQ(side(), 28);
  b.colours.flat_lists = true;
  EXPECT_FLOAT_EQ(side(), 26);
}

// The picker and the settings toggle are listed apart, so a tool that should show one without the
// other can be added as a row. Object Selection and Magic Eraser sit beside close relatives that
// do show the brush head.
TEST(OptionsBar, TheBrushHeadShowsForTheBrushDrivenToolsOnly) {
  Bar b;
  struct Case {
    Tool tool;
    bool picker, toggle;
  };
  const Case cases[] = {
      {Tool::BackgroundEraser, true, true}, {Tool::MagicEraser, false, false},
      {Tool::QuickSelection, true, true},   {Tool::ObjectSelection, false, false},
      {Tool::Sponge, true, true},           {Tool::Brush, true, true},
      {Tool::SliceSelect, false, false},    {Tool::Move, false, false},
  };
  for (const Case& c : cases) {
    b.tool(c.tool);
    EXPECT_EQ(b.shows("qv-options-brush-picker"), c.picker) << tool_name(c.tool);
    EXPECT_EQ(b.shows("qv-brush-settings-toggle"), c.toggle) << tool_name(c.tool);
  }
  // Every tool draws its row without a command when nothing is touched.
  for (size_t t = 0; t < kToolCount; ++t) {
    b.state->ui.active_tool = static_cast<uint8_t>(t);
    // Two frames for each tool: the first is the one in which the row meets the new tool, the
    // second a steady one. Neither may send a brush command, which the count after the loop checks
    // for all tools together.
    b.idle();
    b.idle();
  }
  EXPECT_EQ(b.logged("tools.setBrush"), 0u) << "no edit, no brush change";
}

// --- Move
// ----------------------------------------------------------------------------------------------------

TEST(MoveOptions, GroupIsStoredAsItsTextAndAlignButtonsNeedAnAvailableCommand) {
  Bar b;
  b.tool(Tool::Move);
  b.pick("qv-move-target", "move-target", 1);
  EXPECT_EQ(b.state->ui.tool_options.move_target, "group");
  b.pick("qv-move-target", "move-target", 0);
  EXPECT_EQ(b.state->ui.tool_options.move_target, "layer");
  // A stored text of neither entry shows the dash until an entry is picked.
  static constexpr std::array<StaticChoice, 2> kTargets{{{"layer", "Layer"}, {"group", "Group"}}};
  // The label is asked for directly, with the same two texts the combo stores, because the drawn
  // text cannot be read back from a rectangle.
  EXPECT_EQ(choice_shown_label(std::string_view("artboard"), std::span<const StaticChoice>(kTargets)),
            kNoChoiceLabel);
  b.state->ui.tool_options.move_target = "artboard";
  b.idle();
  EXPECT_EQ(b.state->ui.tool_options.move_target, "artboard") << "drawing it changes nothing";
  b.click("qv-move-show-transform");
  EXPECT_TRUE(b.state->ui.tool_options.move_show_transform);

  // No document: the engine refuses the align commands, so the buttons send nothing.
  const size_t before = b.state->engine.command_log.size();
  b.click("qv-align.leftEdges");
  EXPECT_EQ(b.state->engine.command_log.size(), before);
  // Two layers selected: the engine takes the command, and the button follows the selection at once.
  b.document();
  engine::DocumentSlot& slot = b.state->engine.slots[0];
  doc::Document two = *slot.document;
  for (int i = 0; i < 2; ++i) {
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float red[4] = {1, 0, 0, 1};
    // The two pixels lie at x = 5 and x = 45 on the same row, so the layers have different left
    // edges and an align has something to move.
    raster::write_pixel(px, 5 + 40 * i, 5, red);
    two.layers.push_back(doc::new_layer("painted", std::move(px)));
  }
  // The slot holds its document as shared and const, so a change is made on a copy that then takes
  // the old one's place. The layer ids are read afterwards, from the document now in the slot.
  slot.document = std::make_shared<const doc::Document>(std::move(two));
  slot.selected_layers = {slot.document->layers[1].id, slot.document->layers[2].id};
  slot.active_layer_id = slot.document->layers[2].id;
  ASSERT_TRUE(engine::is_command_available(b.state->engine, "layer.align.leftEdges"));
  b.click("qv-align.leftEdges");
  EXPECT_EQ(b.logged("layer.align.leftEdges"), 1u);
  // Both the selection and the active layer go, and the assertion below makes sure the engine now
  // refuses the command. Without it, the unchanged count could have another cause.
  b.state->engine.slots[0].selected_layers.clear();
  b.state->engine.slots[0].active_layer_id.reset();
  ASSERT_FALSE(engine::is_command_available(b.state->engine, "layer.align.leftEdges"));
  b.click("qv-align.leftEdges");
  EXPECT_EQ(b.logged("layer.align.leftEdges"), 1u) << "refused again once the selection is gone";
  // The three sit with no gap; the menu button 6 points to their right.
  b.frame();
  const RectF l = BareFrames::rect("qv-align.leftEdges"), c = BareFrames::rect("qv-align.horizontalCenters"),
              r = BareFrames::rect("qv-align.rightEdges"), m = BareFrames::rect("qv-align-menu");
  EXPECT_FLOAT_EQ(c.x0, l.x1);
  EXPECT_FLOAT_EQ(r.x0, c.x1);
  EXPECT_FLOAT_EQ(m.x0, r.x1 + 6);
}

// --- selection tools
// -----------------------------------------------------------------------------------------

TEST(SelectionOptions, FixedSizeGivesSixtyFourAndNormalGreysTheSizeRow) {
  Bar b;
  b.tool(Tool::RectMarquee);
  ToolOptions& o = b.state->ui.tool_options;
  // Choosing a style also resets both numbers: fixed size gives 64 and 64, and the ratio further
  // down gives 1 and 1 whatever was there before.
  b.pick("qv-marquee-style", "marquee-style", 2);
  EXPECT_EQ(o.marquee_style, "fixedSize");
  EXPECT_EQ(o.marquee_width, 64);
  EXPECT_EQ(o.marquee_height, 64);
  // The two sides must differ for a swap to show: 30 by 64 becomes 64 by 30.
  o.marquee_width = 30;
  b.click("qv-marquee-swap");
  EXPECT_EQ(o.marquee_width, 64);
  EXPECT_EQ(o.marquee_height, 30);
  b.pick("qv-marquee-style", "marquee-style", 1);
  EXPECT_EQ(o.marquee_style, "fixedRatio");
  EXPECT_EQ(o.marquee_width, 1);
  EXPECT_EQ(o.marquee_height, 1);
  b.pick("qv-marquee-style", "marquee-style", 0);
  // The height is still 1 from the ratio style, so a swap that did run would turn the 3 into 1.
  o.marquee_width = 3;
  b.click("qv-marquee-swap");
  EXPECT_EQ(o.marquee_width, 3) << "the greyed row swaps nothing";

  // The rectangle's Anti-alias box is greyed and keeps the value the other tools share.
  const bool aa = o.anti_alias;
  b.click("qv-antialias");
  EXPECT_EQ(o.anti_alias, aa);
  b.tool(Tool::EllipseMarquee);
  b.click("qv-antialias");
  EXPECT_NE(o.anti_alias, aa);
}

TEST(BrushPresetPicker, TheDiscShowsTheHardnessAndTheButtonItsSize) {
  // Soft: the core is 7 × 0.05 points across the floor, the band fades out over the nine circles.
  const auto soft = brush_disc_circles(0);
  // The circles run from the outermost, clear at radius 7, to the opaque core. The fifth of the
  // nine is half way in radius, 0.35 + 6.65 × 0.5 = 3.675, but its alpha is 90 rather than about
  // 128: the fade is not linear.
  EXPECT_FLOAT_EQ(soft.front().radius, 7);
  EXPECT_EQ(soft.front().alpha, 0);
  EXPECT_FLOAT_EQ(soft.back().radius, 0.35f);
  EXPECT_EQ(soft.back().alpha, 255);
  EXPECT_FLOAT_EQ(soft[4].radius, 0.35f + 6.65f * 0.5f);
  EXPECT_EQ(soft[4].alpha, 90);
  // A hardness that is not a number draws as hardness 0, so it cannot spread into the radii.
  EXPECT_EQ(brush_disc_circles(std::numeric_limits<float>::quiet_NaN())[8].radius, soft[8].radius);
  // From 0.99 up, values above 1 included, all circles share the full radius and alpha and the
  // disc has a hard edge. At 0.98 the outer circle still lets something through.
  for (float hard : {0.99f, 1.0f, 3.0f})
    for (const BrushDiscCircle& c : brush_disc_circles(hard)) {
      EXPECT_FLOAT_EQ(c.radius, 7) << hard;
      EXPECT_EQ(c.alpha, 255) << hard;
    }
  EXPECT_LT(brush_disc_circles(0.98f)[0].alpha, 255);

  Bar b;
  b.tool(Tool::Brush);
  b.frame();
  const RectF r = BareFrames::rect("qv-options-brush-picker");
  EXPECT_FLOAT_EQ(r.x1 - r.x0, 44);
  EXPECT_FLOAT_EQ(r.y1 - r.y0, 30);
  // A half rounds up: 12.5 gives 13, where rounding halves to the even number would give 12.
  EXPECT_EQ(brush_size_label(12.5f), "13");
  EXPECT_EQ(brush_size_label(2.4f), "2");
}

// The stored mode is a plain number, so the row must cope with one that matches no button: it
// draws, and the next click replaces the 9 with a mode that exists.
TEST(SelectionOptions, AModeOutOfRangeSelectsNoButtonAndAClickStoresAValidOne) {
  Bar b;
  b.tool(Tool::Lasso);
  b.state->ui.selection_mode = 9;  // as the control port may write it
  b.frame();
  b.click("qv-selection-mode.1");
  EXPECT_EQ(b.state->ui.selection_mode, 1);
  b.click("qv-selection-mode.1");
  EXPECT_EQ(b.state->ui.selection_mode, 1) << "the chosen mode stays chosen";
}

TEST(SelectionOptions, ModesAreSharedAndTheLassoHintFollowsItsPoints) {
  Bar b;
  b.tool(Tool::Lasso);
  b.click("qv-selection-mode.2");
  EXPECT_EQ(b.state->ui.selection_mode, 2);
  b.tool(Tool::MagicWand);
  b.frame();
  b.click("qv-selection-mode.3");
  EXPECT_EQ(b.state->ui.selection_mode, 3);
  EXPECT_TRUE(b.shows("qv-select-subject"));

  // The hint needs both the polygon lasso and at least one placed point. The point stays in the
  // state when the magnetic lasso is chosen, so the hint goes because of the tool alone.
  b.tool(Tool::PolygonLasso);
  EXPECT_FALSE(b.shows("qv-lasso-hint"));
  b.state->canvas.tools.polygon.push_back({1, 2});
  EXPECT_TRUE(b.shows("qv-lasso-hint"));
  b.tool(Tool::MagneticLasso);
  EXPECT_FALSE(b.shows("qv-lasso-hint"));
  EXPECT_TRUE(b.shows("qv-magnetic-frequency"));
}

// --- Crop
// ----------------------------------------------------------------------------------------------------

TEST(CropRatioText, NumbersAndTextsOfTheStoredRatio) {
  struct Case {
    std::string_view text;
    float a, b;
  };
  // A text counts as a ratio when it is exactly two finite positive numbers around one colon.
  // Anything else reads as 0 and 0 together, so a good half beside a bad one, as in "1:inf", is
  // dropped too. "1e300:1" is a valid double but too large for a float.
  const Case reads[] = {
      {"", 0, 0},     {"original", 0, 0}, {"16:9", 16, 9},   {"2.5:1", 2.5f, 1}, {"0:0", 0, 0},
      {"-1:2", 0, 0}, {"a:b", 0, 0},      {"1e300:1", 0, 0}, {"nan:1", 0, 0},    {"1:inf", 0, 0},
      {"3", 0, 0},    {":", 0, 0},        {"1:2:3", 0, 0},
  };
  for (const Case& c : reads) {
    const auto [a, b] = crop_ratio_numbers(c.text);
    EXPECT_EQ(a, c.a) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
  }
  // One decimal with halves rounded up: 2.25 becomes 2.3, where plain printf rounding gives 2.2. A
  // zero decimal is left out, so 4.0 reads "4" and 0.95, rounded to 1.0, reads "1".
  EXPECT_EQ(ratio_number_text(2.25), "2.3");
  EXPECT_EQ(ratio_number_text(4.0), "4");
  EXPECT_EQ(ratio_number_text(2.5), "2.5");
  EXPECT_EQ(ratio_number_text(0.95), "1");
  EXPECT_EQ(ratio_number_text(std::numeric_limits<double>::quiet_NaN()), "0");
  EXPECT_EQ(crop_ratio_text(2.5f, 1), "2.5:1");
  EXPECT_EQ(crop_ratio_text(3, 0), std::nullopt) << "a ratio is never stored half-made";
  // The check is on the number as it would be written: 0.04 is positive, but to one decimal it is
  // 0, and the stored text would then read back as no ratio.
  EXPECT_EQ(crop_ratio_text(0.04f, 1), std::nullopt) << "it would be written as 0";
  EXPECT_EQ(crop_ratio_text(std::numeric_limits<float>::infinity(), 1), std::nullopt);
}

TEST(CropOptions, TypedNumbersMakeTheRatioAndTheComboShowsADash) {
  Bar b;
  b.tool(Tool::Crop);
  ToolOptions& o = b.state->ui.tool_options;
  b.pick("qv-crop-ratio", "crop-ratio", 2);
  EXPECT_EQ(o.crop_ratio, "1:1");
  // The typed width replaces one side of the stored "1:1" and the height keeps its 1. The result
  // is none of the combo's entries, hence the dash.
  b.type("qv-crop-width", "3");
  EXPECT_EQ(o.crop_ratio, "3:1");
  EXPECT_EQ(choice_shown_label(std::string_view(o.crop_ratio), crop_ratio_choices()), kNoChoiceLabel);
  b.type("qv-crop-width", "2.25");
  EXPECT_EQ(o.crop_ratio, "2.3:1");
  o.crop_ratio = "16:9";
  b.click("qv-crop-swap");
  EXPECT_EQ(o.crop_ratio, "9:16");
  b.click("qv-crop-clear");
  EXPECT_EQ(o.crop_ratio, "");
  b.click("qv-crop-swap");
  EXPECT_EQ(o.crop_ratio, "") << "nothing to swap";
  // After Clear both sides are 0, so a typed 5 makes 5:0, which cannot be stored. The draft holds
  // {5, 0} until the 4 arrives; then "5:4" is stored and the draft is dropped.
  b.type("qv-crop-width", "5");
  EXPECT_EQ(o.crop_ratio, "") << "one number alone is no ratio yet";
  ASSERT_TRUE(o.crop_ratio_draft) << "the field keeps the typed number";
  EXPECT_EQ(*o.crop_ratio_draft, (std::array<float, 2>{5, 0}));
  b.type("qv-crop-height", "4");
  EXPECT_EQ(o.crop_ratio, "5:4") << "the first number waited for the second";
  EXPECT_FALSE(o.crop_ratio_draft);
  b.click("qv-crop-clear");
  EXPECT_EQ(o.crop_ratio, "");
  // The overlay button has no other overlay to switch to: it takes no click.
  const ToolOptions kept = o;
  b.click("qv-crop-overlay");
  // The whole record is compared, so the click may not change any other option either.
  EXPECT_EQ(o, kept);
}

// --- Brush, Pencil, Eraser
// -------------------------------------------------------------------------------------

TEST(BrushOptions, ATypedOpacityIsOneCoalescedSetBrushAndIdleFramesSendNone) {
  Bar b;
  b.tool(Tool::Brush);
  for (int i = 0; i < 3; ++i) b.idle();
  EXPECT_EQ(b.logged("tools.setBrush"), 0u);
  // Typing takes 39 frames here: 30 to wait, 5 for the double click, 2 for the digits and 2 for
  // Enter. All of them together may send one command. The field is in percent and the brush keeps
  // a fraction, so 50 becomes 0.5.
  b.type("qv-brush-opacity", "50");
  EXPECT_EQ(b.logged("tools.setBrush"), 1u);
  EXPECT_FLOAT_EQ(b.state->engine.tool_settings.settings.opacity, 0.5f);
  for (int i = 0; i < 3; ++i) b.idle();
  EXPECT_EQ(b.logged("tools.setBrush"), 1u);
  // The flow stops at 1 %.
  b.type("qv-brush-flow", "0");
  EXPECT_FLOAT_EQ(b.state->engine.tool_settings.settings.flow, 0.01f);
  // A pressure button toggles at each click.
  const bool pressure = b.state->engine.tool_settings.settings.pressure_opacity;
  // The test compares with the value before the click, so it does not depend on the default.
  b.click("qv-brush-pressure-opacity");
  EXPECT_NE(b.state->engine.tool_settings.settings.pressure_opacity, pressure);
}

TEST(BrushOptions, TheButtonsWithNothingToOpenTakeNoClick) {
  Bar b;
  b.tool(Tool::Eraser);
  const paint::BrushSettings before = b.state->engine.tool_settings.settings;
  const size_t log = b.state->engine.command_log.size();
  // The buttons are drawn, as click() requires, yet neither the settings nor the log may change.
  // Checking both also catches a command that writes the same values back.
  for (const char* salt : {"qv-brush-airbrush", "qv-brush-smoothing-options", "qv-brush-symmetry"})
    b.click(salt);
  EXPECT_EQ(b.state->engine.tool_settings.settings, before);
  EXPECT_EQ(b.state->engine.command_log.size(), log);
}

// The engine has one smoothing amount for all tools, and the row swaps it as the tool changes. In
// the trace the brush gets 0.42, the eraser starts at 0.1 and gets 0.8, then each finds its own
// value again. The swap happens while drawing, so each change of tool is followed by an idle
// frame.
TEST(BrushOptions, EachPaintingToolKeepsItsSmoothing) {
  Bar b;
  paint::Smoothing& s = b.state->engine.tool_settings.settings.smoothing;
  b.tool(Tool::Brush);
  b.idle();
  // Written straight into the engine's settings, past the command, so the log stays at 0 and a
  // brush command sent by the recall would show.
  s.amount = 0.42f;
  b.tool(Tool::Eraser);
  b.idle();
  EXPECT_FLOAT_EQ(s.amount, 0.1f) << "a tool's first visit starts at 10 %";
  s.amount = 0.8f;
  b.tool(Tool::Brush);
  b.idle();
  EXPECT_FLOAT_EQ(s.amount, 0.42f);
  b.tool(Tool::Eraser);
  b.idle();
  EXPECT_FLOAT_EQ(s.amount, 0.8f);
  EXPECT_EQ(b.logged("tools.setBrush"), 0u) << "the recall is no brush edit";
}

TEST(BrushOptions, ThePencilsSizeFieldShowsOutsideTheProThemes) {
  Bar b;
  b.tool(Tool::Pencil);
  EXPECT_TRUE(b.shows("qv-pencil-size"));
  // Both reads use the frame that shows() has just drawn. The same field is measured again after
  // the theme changes, where it is 62 wide.
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-brush-opacity").x1 - BareFrames::rect("qv-brush-opacity").x0, 66);
  b.colours.flat_lists = true;
  EXPECT_FALSE(b.shows("qv-pencil-size"));
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-brush-opacity").x1 - BareFrames::rect("qv-brush-opacity").x0, 62);
  b.click("qv-pencil-auto-erase");
  EXPECT_TRUE(b.state->ui.tool_options.pencil_auto_erase);
}

// --- Gradient and Paint Bucket
// ----------------------------------------------------------------------------------

TEST(GradientOptions, AStyleChangeReachesTheActiveGradientFillLayerOnly) {
  Bar b;
  b.document();
  // The new fill layer becomes the active one, which the row looks at when a gradient option is
  // edited.
  ASSERT_TRUE(run_ui_command(*b.state, "layer.newFillLayer.gradient", json::object()))
      << b.state->ui.status_message;
  const auto active = b.state->engine.slots[0].active_layer_id;
  ASSERT_TRUE(active);
  b.tool(Tool::Gradient);
  b.click("qv-gradient-style.radial");
  EXPECT_EQ(b.state->ui.tool_options.gradient_style, "radial");
  const json* sent = b.last("gradient.fill.set");
  ASSERT_NE(sent, nullptr);
  // The update names the layer and the one field that changed. The reverse click below sends no
  // style along, so it cannot overwrite other settings of the layer.
  EXPECT_EQ(*sent, (json{{"layer", *active}, {"style", "radial"}}));
  b.click("qv-gradient-reverse");
  EXPECT_EQ(*b.last("gradient.fill.set"), (json{{"layer", *active}, {"reverse", true}}));

  // The opacity is the tool's alone; with the classic mode on nothing is carried over.
  const size_t sends = b.logged("gradient.fill.set");
  b.type("qv-fill-opacity", "40");
  EXPECT_EQ(b.state->ui.tool_options.fill_opacity, 40);
  b.state->ui.tool_options.gradient_classic = true;
  b.click("qv-gradient-style.diamond");
  EXPECT_EQ(b.state->ui.tool_options.gradient_style, "diamond");
  EXPECT_EQ(b.logged("gradient.fill.set"), sends);

  // A pixel layer takes nothing either.
  b.state->ui.tool_options.gradient_classic = false;
  // The front layer is the pixel layer from document(), so the active layer has no gradient to
  // update.
  b.state->engine.slots[0].active_layer_id = b.state->engine.slots[0].document->layers.front().id;
  b.click("qv-gradient-style.angle");
  EXPECT_EQ(b.logged("gradient.fill.set"), sends);

  // The bucket's opacity and "All Layers" are the gradient's and the wand's.
  b.tool(Tool::PaintBucket);
  b.frame();
  const bool all = b.state->ui.tool_options.sample_all_layers;
  b.click("qv-sample-all-layers");
  EXPECT_NE(b.state->ui.tool_options.sample_all_layers, all);
  b.pick("qv-bucket-source", "bucket-src", 1);
  EXPECT_TRUE(b.state->ui.tool_options.bucket_fill_pattern);
}

// --- Zoom
// --------------------------------------------------------------------------------------------------------

TEST(ZoomOptions, HundredPercentKeepsTheCentreAndWithoutADocumentNothingHappens) {
  Bar b;
  b.tool(Tool::Zoom);
  // Without a document both buttons are drawn and take the click, but there is no view to change
  // and none may be made.
  b.click("qv-zoom-100");
  b.click("qv-zoom-fit");
  EXPECT_TRUE(b.state->views.empty());
  b.document();
  ASSERT_EQ(b.state->views.size(), 1u);
  CanvasView& v = b.state->views[0];
  v.zoom = 0.25f;
  v.center = {37, 21};
  // Cleared so that the check after the Fit click can pass through that click alone. Fit leaves a
  // request on the view and the row does not work out the zoom itself.
  v.fit_pending = false;
  b.click("qv-zoom-100");
  EXPECT_EQ(v.zoom, 1.0f);
  EXPECT_EQ(v.center, (std::pair<float, float>{37, 21}));
  b.click("qv-zoom-fit");
  EXPECT_TRUE(v.fit_pending);
  b.click("qv-zoom-scrubby");
  EXPECT_FALSE(b.state->ui.tool_options.zoom_scrubby);
}

// --- the other tools' handlers
// ------------------------------------------------------------------------------

TEST(EraserOptions, TheTwoErasersEditTheirOwnOptionsAndNoOtherToolIsTaken) {
  Bar b;
  b.tool(Tool::BackgroundEraser);
  b.click("qv-bg-sampling.1");
  EXPECT_EQ(b.state->ui.tool_options.bg_sampling, "once");
  b.pick("qv-bg-limits", "bg-eraser-limits", 2);
  EXPECT_EQ(b.state->ui.tool_options.bg_limits, "findEdges");
  b.click("qv-bg-protect");
  EXPECT_TRUE(b.state->ui.tool_options.bg_protect_fg);
  EXPECT_FALSE(b.shows("qv-magic-opacity"));
  b.tool(Tool::MagicEraser);
  EXPECT_TRUE(b.shows("qv-magic-tolerance"));
  b.type("qv-magic-opacity", "40");
  EXPECT_FLOAT_EQ(b.state->ui.tool_options.magic_eraser_opacity, 40.0f);
  EXPECT_FALSE(b.shows("qv-bg-sampling.0"));
  // Any other tool is left to the next handler, with nothing drawn.
  b.h.frame(ImVec2(-100, -100), false, [&] {
    // The handlers are called directly, inside a frame because they draw widgets. Each returns
    // whether the tool was its own; false lets the caller try the next one.
    EXPECT_FALSE(eraser_tool_options(*b.state, static_cast<uint8_t>(Tool::Brush), b.colours));
    EXPECT_FALSE(measurement_panels(*b.state, static_cast<uint8_t>(Tool::Brush), b.colours));
    EXPECT_FALSE(slice_tool_options(*b.state, static_cast<uint8_t>(Tool::Brush), b.colours));
  });
  EXPECT_EQ(BareFrames::rect("qv-bg-sampling.0").x1, 0);
}

TEST(RulerReadout, TheCellsShowTwoDecimalsInTheScalesUnitsWhenAsked) {
  doc::Ruler line{{10, 120}, {110, 20}, std::nullopt};
  // Two pixels make 1 cm, so lengths halve. The line runs 100 right and 100 up, and y grows
  // downwards, hence h = -100 with an angle of +45. Its length is √20000 = 141.4214 pixels, or
  // 70.7107 cm.
  const doc::MeasurementScale half{2, 1, "cm"};
  const doc::RulerReadout r = doc::ruler_readout(line, half);
  EXPECT_DOUBLE_EQ(*r.w, 100);
  EXPECT_DOUBLE_EQ(*r.h, -100);
  EXPECT_DOUBLE_EQ(*r.angle, 45);
  EXPECT_DOUBLE_EQ(*r.l1, 141.4214);
  EXPECT_DOUBLE_EQ(*r.length, 70.7107);
  EXPECT_FALSE(r.l2);
  char text[32];
  const auto cell = [&](std::optional<double> v) {
    // The function returns how many characters it wrote, which sets the string's length. No value
    // and a value that is not a number both write nothing.
    return std::string(text, ruler_cell_text(v, text, sizeof text));
  };
  EXPECT_EQ(cell(12.5), "12.50");
  EXPECT_EQ(cell(-3), "-3.00");
  EXPECT_EQ(cell(*r.l1 * 0.5), "70.71");
  EXPECT_EQ(cell(std::nullopt), "");
  EXPECT_EQ(cell(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(cell(1e300).size(), 19u) << "a huge value still fits its cell";
  // A second arm: the angle between the two, never above 180.
  line.protractor = doc::PointF64{10, 220};
  const doc::RulerReadout two = doc::ruler_readout(line, half);
  // The second arm goes from (10, 120) straight down to (10, 220), 100 pixels. The first points 45
  // degrees up to the right, so the angle between them is 90 + 45 = 135.
  EXPECT_DOUBLE_EQ(*two.angle, 135);
  EXPECT_DOUBLE_EQ(*two.l2, 100);
  EXPECT_EQ(doc::ruler_readout_json(line, half)["units"], "cm");
}

TEST(RulerReadout, TheRowScalesEveryLengthButTheAngleOnlyWithAScaleThatHasPixels) {
  using Cells = std::array<std::optional<double>, 7>;
  doc::Measurement m;
  m.ruler = doc::Ruler{{10, 120}, {110, 20}, std::nullopt};
  struct Case {
    doc::MeasurementScale scale;
    bool use_scale;
    Cells want;
  };
  // The cells are in the row's order: x, y, w, h, angle, L1, L2. With 2 pixels to 1 cm each length
  // halves, 10 to 5 and 120 to 60, while the angle stays 45.
  const Cells pixels{10, 120, 100, -100, 45, 141.4214, std::nullopt};
  const Case cases[] = {
      {{2, 1, "cm"}, true, Cells{5, 60, 50, -50, 45, 70.7107, std::nullopt}},
      {{2, 1, "cm"}, false, pixels},
      // A scale without pixels to divide by reads in pixels, the box on or not.
      {{0, 1, "cm"}, true, pixels},
      {{-2, 1, "cm"}, true, pixels},
  };
  for (const Case& c : cases) {
    m.scale = c.scale;
    const Cells got = ruler_cell_values(m, c.use_scale);
    for (size_t i = 0; i < got.size(); ++i) {
      // An empty cell and a filled one are told apart before the values are read; the assertion
      // stops the test ahead of reading a missing one.
      ASSERT_EQ(got[i].has_value(), c.want[i].has_value()) << c.scale.pixel_length << " cell " << i;
      if (got[i]) {
        EXPECT_DOUBLE_EQ(*got[i], *c.want[i]) << c.scale.pixel_length << " " << c.use_scale << " cell " << i;
      }
    }
  }
  char text[32];
  m.scale = {2, 1, "cm"};
  const Cells half = ruler_cell_values(m, true);
  EXPECT_EQ(std::string(text, ruler_cell_text(half[0], text, sizeof text)), "5.00");
  EXPECT_EQ(std::string(text, ruler_cell_text(half[5], text, sizeof text)), "70.71");
  // A second arm fills L2, scaled like the others; the angle is the one between the arms.
  m.ruler->protractor = doc::PointF64{10, 220};
  const Cells arms = ruler_cell_values(m, true);
  ASSERT_TRUE(arms[6]);
  // The second arm's 100 pixels become 50 at this scale, while the angle of 135 is not divided.
  EXPECT_DOUBLE_EQ(*arms[6], 50);
  EXPECT_DOUBLE_EQ(*arms[4], 135);
  // No ruler: seven empty cells.
  m.ruler.reset();
  for (const std::optional<double>& cell : ruler_cell_values(m, true)) EXPECT_FALSE(cell);
}

TEST(MeasurementOptions, WithoutADocumentTheRowIsEmptyAndWithOneTheButtonsNeedTheirCommands) {
  Bar b;
  // The row's widgets for these tools depend on a document, so without one not even the brush
  // picker of another tool may appear.
  for (Tool t : {Tool::Ruler, Tool::Note, Tool::Count}) {
    b.tool(t);
    b.frame();
    for (const char* salt : {"qv-ruler.x", "qv-note-author", "qv-count-total", "qv-options-brush-picker"})
      EXPECT_EQ(BareFrames::rect(salt).x1, 0) << tool_name(t) << " " << salt;
  }
  b.document();
  b.tool(Tool::Ruler);
  EXPECT_TRUE(b.shows("qv-ruler.l2"));
  b.click("qv-ruler-scale");
  EXPECT_TRUE(b.state->ui.use_measurement_scale);
  // Taken after the document is made. The last check of the test uses it again, so the panel
  // toggles and the drawn Count rows in between may not reach the command log either.
  const size_t before = b.state->engine.command_log.size();
  b.click("qv-ruler-clear");  // no ruler: disabled
  EXPECT_EQ(b.state->engine.command_log.size(), before);

  b.tool(Tool::Note);
  b.click("qv-note-panel");
  EXPECT_TRUE(b.state->ui.extra.notes);
  b.click("qv-note-panel");
  EXPECT_FALSE(b.state->ui.extra.notes);

  // No groups: the count, the new-group button and Clear; no picker and no size fields.
  b.tool(Tool::Count);
  EXPECT_TRUE(b.shows("qv-count-new"));
  EXPECT_TRUE(b.shows("qv-count-clear"));
  EXPECT_FALSE(b.shows("qv-count-group"));
  // An active group past the end shows the last group in the picker, without the size fields.
  doc::Document d = *b.state->engine.slots[0].document;
  // Two groups exist and the active index is 5. The picker falls back to the last group for its
  // label, but the size fields would edit the active group, and there is none at that index.
  d.measurement.count_groups.resize(2);
  d.measurement.count_groups[0].points = {{1, 1}, {2, 2}, {3, 3}};
  d.measurement.active_count_group = 5;
  b.state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  EXPECT_TRUE(b.shows("qv-count-group"));
  EXPECT_TRUE(b.shows("qv-count-eye"));
  EXPECT_FALSE(b.shows("qv-count-marker-size"));
  // An idle row sends nothing, and a steady one makes no command log entry either.
  b.idle();
  EXPECT_EQ(b.state->engine.command_log.size(), before);
}

// The analysis rows' commands report a refusal in the status line rather than dropping it.
TEST(MeasurementOptions, ARefusedCommandIsShownNotDropped) {
  Bar b;
  b.document();
  std::vector<engine::CommandSpec> specs = b.state->engine.catalogue->commands;
  std::erase_if(specs, [](const engine::CommandSpec& c) { return c.id == "count.newGroup"; });
  engine::CommandSpec refuse;
  refuse.id = refuse.label = "count.newGroup";
  // The command has to count as available: an unavailable one would grey the button, and its
  // refusal would not be reached.
  refuse.available = engine::always_available;
  refuse.run = [](engine::Engine&, const json&) -> engine::CommandResult {
    return engine::command_error(engine::CommandError::failed("the group list is full"));
  };
  specs.push_back(std::move(refuse));
  b.state->engine.catalogue = engine::make_catalogue(std::move(specs));
  b.tool(Tool::Count);
  b.click("qv-count-new");
  EXPECT_TRUE(b.state->ui.status_error);
  // The message is searched for the engine's reason rather than compared whole, so the status line
  // may put words around it.
  EXPECT_NE(b.state->ui.status_message.find("the group list is full"), std::string::npos)
      << b.state->ui.status_message;
}

TEST(SliceOptions, TheSliceSelectButtonsFollowTheSelectionAndDivideOpensItsDialog) {
  Bar b;
  b.tool(Tool::Slice);
  EXPECT_TRUE(b.shows("qv-slice-style"));
  EXPECT_TRUE(b.shows("qv-slice-from-guides"));
  EXPECT_FALSE(b.shows("qv-slice-locked"));
  b.document();
  b.state->engine.remembered_settings.slices_locked = true;
  EXPECT_TRUE(b.shows("qv-slice-locked"));
  b.state->engine.remembered_settings.slices_locked = false;

  b.tool(Tool::SliceSelect);
  EXPECT_TRUE(b.shows("qv-slice-promote"));
  // No slice is selected at this point, and the empty dialog list shows that the click was not
  // taken.
  b.click("qv-slice-divide");  // nothing selected: disabled
  EXPECT_TRUE(b.state->dialogs.empty());
  // The document's one auto slice, number 1: Divide opens its dialog, Delete stays unavailable.
  b.state->ui.selected_slice = 1;
  EXPECT_EQ(selected_slice_id(*b.state, false), std::nullopt) << "an auto slice has no id";
  b.click("qv-slice-divide");
  ASSERT_EQ(b.state->dialogs.size(), 1u);
  // Divide runs nothing yet: the dialog carries the command's id, the selected slice's number and
  // the starting counts, 2 across the horizontal field and 1 in the vertical.
  const json& f = b.state->dialogs.back().fields;
  EXPECT_EQ(f["__command"], "slice.divide");
  EXPECT_EQ(f["number"], 1);
  EXPECT_EQ(f["horizontal"], 2);
  EXPECT_EQ(f["vertical"], 1);
  const size_t before = b.state->engine.command_log.size();
  // An auto slice can be divided by its number, but Delete has no slice id to work with. The log
  // and the selection both stay as they were.
  b.click("qv-slice-delete");
  EXPECT_EQ(b.state->engine.command_log.size(), before);
  EXPECT_EQ(b.state->ui.selected_slice, 1u);
  b.click("qv-slice-hide-auto");
  EXPECT_TRUE(b.state->ui.hide_auto_slices);
  // Locked slices grey the buttons that would change them.
  b.state->engine.remembered_settings.slices_locked = true;
  b.click("qv-slice-divide");
  // The first dialog is still open, so a count of 1 means this click opened no second one.
  EXPECT_EQ(b.state->dialogs.size(), 1u);
}

// --- the free transform ------------------------------------------------------------------------------------

TEST(TransformBar, ScaleAndTurnAboutTheReferencePointAlongTheQuadsOwnEdges) {
  // The pivot starts in the centre, (50, 25). The readout gives width and height in percent of the
  // starting size, so an untouched session reads 100 and 100 although the box is 100 by 50, and x
  // is the pivot's position.
  TransformSession s = new_transform_session(1, 1, {0, 0, 100, 50});
  TransformReadout r = transform_readout(s);
  EXPECT_DOUBLE_EQ(r.w, 100);
  EXPECT_DOUBLE_EQ(r.h, 100);
  EXPECT_DOUBLE_EQ(r.x, 50);
  // Halved about the centre: both edges, the centre kept.
  ASSERT_TRUE(scale_transform_quad(s, 0.5, 0.5));
  r = transform_readout(s);
  EXPECT_NEAR(r.w, 50, 1e-9);
  EXPECT_NEAR(r.h, 50, 1e-9);
  // Worked from the pivot: 50 + (0 - 50) × 0.5 = 25 for the left edge, and 25 + (50 - 25) × 0.5 =
  // 37.5 for the bottom one.
  EXPECT_NEAR(s.quad[0][0], 25, 1e-9);
  EXPECT_NEAR(s.quad[2][1], 37.5, 1e-9);
  // About a corner, that corner stays; a negative factor mirrors across it.
  TransformSession c = new_transform_session(1, 1, {0, 0, 100, 50});
  c.pivot = {0, 0};
  ASSERT_TRUE(scale_transform_quad(c, -1, 1));
  EXPECT_NEAR(c.quad[0][0], 0, 1e-9);
  // The pivot is the top left corner, so the top right one goes from 100 to 100 × -1 = -100. The
  // readout still says 100 percent, so a mirrored quad cannot be told from its width.
  EXPECT_NEAR(c.quad[1][0], -100, 1e-9);
  EXPECT_NEAR(transform_readout(c).w, 100, 1e-9) << "edge lengths are unsigned";
  // A quarter turn clockwise on screen about the centre.
  TransformSession t = new_transform_session(1, 1, {0, 0, 100, 50});
  rotate_transform_quad(t, 90);
  EXPECT_NEAR(transform_readout(t).angle, 90, 1e-9);
  // The top left corner lies at (-50, -25) from the centre. A quarter turn with y downwards makes
  // that (25, -50), and adding the centre gives (75, -25).
  EXPECT_NEAR(t.quad[0][0], 75, 1e-9);
  EXPECT_NEAR(t.quad[0][1], -25, 1e-9);
  // Collapsed to a line: no map, so scaling changes nothing; moving still works.
  TransformSession line = new_transform_session(1, 1, {0, 0, 100, 50});
  // A factor of 0 is accepted once, since the quad still has both edges. After it the width is
  // gone, so the next call returns false and must leave the corners untouched.
  ASSERT_TRUE(scale_transform_quad(line, 0, 1));
  const auto flat = line.quad;
  EXPECT_FALSE(scale_transform_quad(line, 2, 2));
  EXPECT_EQ(line.quad, flat);
  // The pivot goes from (50, 25) to (60, 35) and takes the corners along by the same (10, 10).
  // This needs no edge directions, so it works on the flat quad.
  move_transform_pivot(line, {60, 35});
  EXPECT_NEAR(line.quad[0][0], flat[0][0] + 10, 1e-9);
  EXPECT_NEAR(line.quad[0][1], flat[0][1] + 10, 1e-9);
}

TEST(TransformBar, TypedNumbersEditTheSessionAndCancelEndsIt) {
  Bar b;
  b.document();
  b.state->transform_edit = new_transform_session(1, 1, {0, 0, 100, 50});
  const size_t logged = b.state->engine.command_log.size();
  // The fields start linked, so one typed width scales both sides. After the link is off, typing
  // 100 doubles the width back to its start and the height stays at 50.
  b.type("qv-transform-w", "50");
  EXPECT_NEAR(transform_readout(*b.state->transform_edit).h, 50, 1e-4) << "linked: both halve";
  b.click("qv-transform-link");
  b.type("qv-transform-w", "100");
  EXPECT_NEAR(transform_readout(*b.state->transform_edit).w, 100, 1e-4);
  EXPECT_NEAR(transform_readout(*b.state->transform_edit).h, 50, 1e-4)
      << "unlinked: the height keeps its scale";
  b.type("qv-transform-x", "10");
  // The X field moves the reference point to the typed place, and the quad with it; it is not the
  // position of the left edge.
  EXPECT_NEAR(b.state->transform_edit->pivot[0], 10, 1e-4);
  b.pick("qv-transform-interp", "transform-interp", 2);
  EXPECT_EQ(b.state->transform_edit->interpolation, "nearest");
  EXPECT_EQ(b.state->engine.command_log.size(), logged) << "nothing reaches the engine before the commit";
  b.click("qv-transform-cancel");
  EXPECT_FALSE(b.state->transform_edit);
}

TEST(TransformBar, TheCommitButtonAppliesTheSessionAsOneStep) {
  Bar b;
  b.document();
  {
    // The document is copied, painted and put in the slot directly, without a command. That leaves
    // the undo history empty, so the one step found later is the commit's.
    auto d = std::make_shared<doc::Document>(*b.state->engine.slots[0].document);
    ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(d->layers.back().content), {20, 20, 120, 60},
                                    std::vector<float>{1, 0, 0, 1}));
    b.state->engine.slots[0].document = std::move(d);
  }
  ASSERT_TRUE(b.state->begin_transform) << "the transform tool installs its start";
  // The session is started through the state's own hook instead of being built by hand, so it
  // covers the painted pixels of the active layer: 100 by 40 around (70, 40).
  ASSERT_TRUE(b.state->begin_transform(*b.state));
  b.type("qv-transform-w", "50");
  b.click("qv-transform-commit");
  // The commit has to clear the preview as well as the session, or the canvas would keep showing
  // the transform over the finished layer.
  EXPECT_FALSE(b.state->transform_edit || b.state->transform_preview);
  const engine::DocumentSlot& slot = b.state->engine.slots[0];
  // The whole session, however many edits it took, must be a single undo step.
  ASSERT_EQ(slot.history.undo.size(), 1u) << b.state->ui.status_message;
  EXPECT_EQ(slot.history.current_label, "Free Transform");
  // Halved about the centre (70, 40): 50 × 20 pixels, give or take the resampling's soft edge.
  const geom::Rect now =
      raster::surface_content_bounds(std::get<raster::Surface>(slot.document->layers.back().content));
  EXPECT_NEAR(now.width(), 50, 2);
  EXPECT_NEAR(now.height(), 20, 2);
}

}  // namespace
}  // namespace qv::ui::options_bar_test
