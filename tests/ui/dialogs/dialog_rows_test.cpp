// Pieces of the Filter Gallery, Liquify, Color Range and unsaved-changes dialogs and of a few other
// hosts: their rules over plain records, and clicks on them in a bare toolkit frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "algo/gallery_effects.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/color_range/sample_modes.hpp"
#include "ui/dialogs/filter_gallery/gallery_rows.hpp"
#include "ui/dialogs/fragments/dialog_fragments.hpp"
#include "ui/dialogs/liquify/liquify_rows.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/gallery.hpp"
#include "ui/tools/liquify.hpp"

namespace qv::ui::dialog_rows_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The list runs from the bottom layer to the top one, so index 0 is the bottom. The selection is
// stored unchecked, which lets a test start from a position outside the list.
FilterGallerySession stack_of(std::initializer_list<uint8_t> kinds, size_t selected) {
  FilterGallerySession s;
  for (uint8_t k : kinds) s.effects.push_back(new_gallery_layer(k));
  s.selected = selected;
  return s;
}

std::vector<uint8_t> kinds(const FilterGallerySession& s) {
  std::vector<uint8_t> out;
  for (const GalleryEffectLayer& l : s.effects) out.push_back(l.effect);
  return out;
}

// ---------------------------------------------------------------- Filter Gallery

TEST(GalleryPieces, TheLayerButtonsMoveCopyAndDeleteWithinTheStack) {
  BareFrames h(ImVec2(300, 80));
  FilterGallerySession s = stack_of({1, 2, 3}, 2);
  const auto body = [&] { effect_layer_buttons(s); };
  // Buttons can be looked up by name only once they have been drawn. This frame draws them with
  // the pointer outside the window and no button held, so nothing is pressed.
  h.frame(-100, -100, false, body);
  const RectF up = BareFrames::rect("qv-gallery-up"), down = BareFrames::rect("qv-gallery-down");
  const RectF del = BareFrames::rect("qv-gallery-delete"), add = BareFrames::rect("qv-gallery-new");
  EXPECT_FLOAT_EQ(up.x1 - up.x0, 24);
  // Delete stands at the far right, New left of it.
  EXPECT_FLOAT_EQ(del.x1, 300 - ImGui::GetStyle().WindowPadding.x);
  EXPECT_LT(add.x1, del.x0);
  // The top layer cannot go higher; down moves it and keeps it selected.
  h.click(BareFrames::middle(up), body);
  EXPECT_EQ(kinds(s), (std::vector<uint8_t>{1, 2, 3}));
  h.click(BareFrames::middle(down), body);
  // The selected layer 3 changes places with layer 2 below it, and the selection follows it from
  // index 2 to index 1.
  EXPECT_EQ(kinds(s), (std::vector<uint8_t>{1, 3, 2}));
  EXPECT_EQ(s.selected, 1u);
  // Deleting the bottom layer selects the new bottom.
  s.selected = 0;
  h.click(BareFrames::middle(del), body);
  // Removing index 0 from {1, 3, 2} leaves {3, 2}. The index stays 0 and now means layer 3.
  EXPECT_EQ(kinds(s), (std::vector<uint8_t>{3, 2}));
  EXPECT_EQ(s.selected, 0u);

  // One layer: Delete leaves it, New makes an identical copy above and selects it.
  FilterGallerySession one = stack_of({5}, 0);
  // The parameter and the hidden state are changed first, so that a copy can be told from a fresh
  // layer with default values.
  one.effects[0].params["glowSize"] = 9;
  one.effects[0].visible = false;
  // The last layer is never deleted, so the stack keeps at least one layer for the selection to
  // point at.
  delete_effect_layer(one);
  ASSERT_EQ(one.effects.size(), 1u);
  duplicate_effect_layer(one);
  ASSERT_EQ(one.effects.size(), 2u);
  EXPECT_EQ(one.selected, 1u);
  EXPECT_EQ(one.effects[1].params, one.effects[0].params);
  EXPECT_FALSE(one.effects[1].visible);
  // Positions outside the list never reach it.
  FilterGallerySession far = stack_of({1, 2}, std::numeric_limits<size_t>::max());
  // The selection is the largest size_t: used directly as an index it would reach outside the
  // list, and adding 1 to it would wrap to 0. After both calls one layer is left and the selection
  // is a valid 0.
  move_effect_layer(far, far.selected, 0);
  delete_effect_layer(far);
  EXPECT_EQ(kinds(far), (std::vector<uint8_t>{1}));
  EXPECT_EQ(far.selected, 0u);
}

TEST(GalleryPieces, AnEffectCellGivesTheSelectedLayerItsDefaultsUnlessItHasThatEffect) {
  // The categories cover the 47 effects once, in kind order.
  size_t next = 0;
  for (const GalleryCategory& c : gallery_categories()) {
    // The last kind of a category is inclusive, so the following category has to begin at last +
    // 1. A gap or an overlap fails at the category where it occurs, and the check after the loop
    // catches kinds missing at the end.
    EXPECT_EQ(c.first, next) << c.name;
    next = size_t{c.last} + 1;
  }
  EXPECT_EQ(next, algo::kGalleryEffectCount);
  EXPECT_EQ(gallery_categories()[1].name, "Brush Strokes");

  BareFrames h(ImVec2(400, 300));
  FilterGallerySession s = stack_of({23}, 0);  // Diffuse Glow
  s.effects[0].params["graininess"] = 3;
  s.effects[0].visible = false;
  // The second number of each pair is the effect kind, and the cell's name ends in it: {1, 24} is
  // drawn as "qv-gallery-effect.24".
  const std::vector<std::pair<size_t, uint8_t>> distort = {{0, 23}, {1, 24}, {2, 25}};
  const GalleryCellColours colours{rgb(0x202020), rgb(0x404040), rgb(0xffaa00), rgb(0xcccccc), rgb(0xffffff)};
  const auto body = [&] { gallery_category_grid(s, distort, colours); };
  h.frame(-100, -100, false, body);
  const RectF glow = BareFrames::rect("qv-gallery-effect.23"), glass = BareFrames::rect("qv-gallery-effect.24");
  EXPECT_FLOAT_EQ(glow.x1 - glow.x0, 80);
  EXPECT_FLOAT_EQ(glow.y1 - glow.y0, 56);
  EXPECT_FLOAT_EQ(glass.y0, glow.y0);  // three cells share a row
  // The effect it has already: the edited parameters stay.
  h.click(BareFrames::middle(glow), body);
  // Clicking the cell of the effect in use must not load the defaults again, or the user's edits
  // to that layer would be lost.
  EXPECT_EQ(s.effects[0].params["graininess"], 3);
  // Another effect: its defaults, the visible flag kept.
  h.click(BareFrames::middle(glass), body);
  EXPECT_EQ(s.effects[0].effect, 24);
  // All parameters are compared with those of a fresh layer of kind 24, so a value left over from
  // kind 23 would fail here.
  EXPECT_EQ(s.effects[0].params, new_gallery_layer(24).params);
  EXPECT_FALSE(s.effects[0].visible);
  // A fourth cell starts the next grid row.
  const std::vector<std::pair<size_t, uint8_t>> four = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  h.frame(-100, -100, false, [&] { gallery_category_grid(s, four, colours); });
  // The fourth cell falls below the first and lines up with its left edge, although four cells of
  // 80 add up to only 320 of the window's 400 before spacing.
  EXPECT_GT(BareFrames::rect("qv-gallery-effect.3").y0, BareFrames::rect("qv-gallery-effect.0").y1);
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-gallery-effect.3").x0, BareFrames::rect("qv-gallery-effect.0").x0);
}

TEST(GalleryPieces, OkNeedsTheGalleryCommandAndCancelAlwaysEnds) {
  for (bool registered : {true, false}) {
    BareFrames h;
    // Stays empty until a button is clicked, which is how the host can tell an undecided frame
    // from an answer.
    std::optional<std::string> outcome;
    const auto body = [&] { gallery_ok_cancel_row(outcome, registered); };
    h.frame(-100, -100, false, body);
    const RectF ok = BareFrames::rect("qv-gallery-ok"), cancel = BareFrames::rect("qv-gallery-cancel");
    EXPECT_GE(ok.x1 - ok.x0, 120);
    EXPECT_GE(cancel.x1 - cancel.x0, 120);
    EXPECT_GT(cancel.x0, ok.x1);
    h.click(BareFrames::middle(ok), body);
    // Without the command a click on OK leaves the outcome empty, so the dialog is not ended by an
    // OK that could do nothing.
    EXPECT_EQ(outcome, registered ? std::optional<std::string>("ok") : std::nullopt) << registered;
    h.click(BareFrames::middle(cancel), body);
    // In the registered round the outcome already holds "ok" here, so the click on Cancel also
    // replaces an earlier answer.
    EXPECT_EQ(outcome, "cancel");
  }
}

// ---------------------------------------------------------------- Liquify

LiquifySession liquify_session() {
  // Two mesh nodes side by side: the first is free (weight 0), the second half frozen (0.5). The
  // proxy measures 30 by 20, so a change to the whole image marks {0, 0, 30, 20} as dirty.
  LiquifySession s;
  s.mesh.cols = 2;
  s.mesh.rows = 1;
  s.mesh.displacement = {{4, -2}, {1, 1}};
  s.mesh.weight = {0, 0.5f};
  s.proxy.width = 30;
  s.proxy.height = 20;
  return s;
}

TEST(LiquifyRows, EachButtonRecordsOneWholeImageStepAndRestoreAllDropsThemAll) {
  BareFrames h(ImVec2(400, 120));
  LiquifySession s = liquify_session();
  // An amount of 0 moves no node, which separates recording the step from its effect on the mesh.
  s.settings.reconstruct_amount = 0;
  algo::LiquifyStroke held;
  held.points = {{1, 2}};
  s.stroke = held;
  const auto body = [&] {
    liquify_reconstruct_row(s);
    liquify_mask_row(s);
  };
  h.frame(-100, -100, false, body);
  const RectF reconstruct = BareFrames::rect("qv-liquify-reconstruct");
  EXPECT_GE(reconstruct.x1 - reconstruct.x0, 110);
  EXPECT_GE(BareFrames::rect("qv-liquify-thaw-all").x1 - BareFrames::rect("qv-liquify-thaw-all").x0, 70);
  // Reconstruct at 0 still records a step, after closing the held stroke; the mesh stays.
  h.click(BareFrames::middle(reconstruct), body);
  // The held stroke is closed into the list first and the reconstruct step follows it at index 1,
  // so the list keeps the order in which the work was done.
  ASSERT_EQ(s.strokes.size(), 2u);
  EXPECT_FALSE(s.stroke);
  const algo::LiquifyStroke& step = s.strokes[1];
  EXPECT_EQ(step.tool, algo::LiquifyTool::ReconstructAll);
  EXPECT_EQ(step.amount, 0.0);
  EXPECT_TRUE(step.points.empty());
  // The step has no points but still carries brush values: size 1, density 50, pressure 100 and
  // rate 80.
  EXPECT_EQ((std::array<double, 4>{step.size, step.density, step.pressure, step.rate}), (std::array<double, 4>{1, 50, 100, 80}));
  EXPECT_EQ(s.mesh.displacement[0], (std::array<float, 2>{4, -2}));
  // The whole proxy is marked for redrawing even though the mesh did not change.
  EXPECT_EQ(s.dirty, (ProxyRect{0, 0, 30, 20}));
  // Mask All then Invert All: two more steps, nothing frozen.
  h.click(BareFrames::middle(BareFrames::rect("qv-liquify-freeze-all")), body);
  h.click(BareFrames::middle(BareFrames::rect("qv-liquify-invert")), body);
  ASSERT_EQ(s.strokes.size(), 4u);
  EXPECT_EQ(s.strokes[2].tool, algo::LiquifyTool::FreezeAll);
  EXPECT_EQ(s.strokes[3].tool, algo::LiquifyTool::InvertFreeze);
  EXPECT_FALSE(s.strokes[3].amount);
  // Mask All brings both weights to 1 and Invert All turns each into 1 - 1 = 0, so the half-frozen
  // node ends up free as well.
  EXPECT_EQ(s.mesh.weight, (std::vector<float>{0, 0}));
  // A full reconstruct brings the free nodes to rest; a half-frozen node keeps half.
  s.mesh.weight = {0, 0.5f};
  liquify_apply_stroke_ui(s, algo::LiquifyTool::ReconstructAll, 100.0f);
  EXPECT_EQ(s.mesh.displacement[0], (std::array<float, 2>{0, 0}));
  // At 100 a node keeps its displacement times its weight: {4, -2} with weight 0 becomes {0, 0},
  // and {1, 1} with weight 0.5 becomes {0.5, 0.5}.
  EXPECT_EQ(s.mesh.displacement[1], (std::array<float, 2>{0.5f, 0.5f}));
  // Restore All drops the held stroke too.
  s.stroke = held;
  // Cleared so that the dirty area checked below can only come from Restore All and not from an
  // earlier step.
  s.dirty.reset();
  h.click(BareFrames::middle(BareFrames::rect("qv-liquify-restore")), body);
  EXPECT_TRUE(s.strokes.empty());
  EXPECT_FALSE(s.stroke);
  // Restore All takes no notice of the mask: the half-frozen node goes from 0.5 to 0, where the
  // full reconstruct left it halfway.
  EXPECT_EQ(s.mesh.displacement[1], (std::array<float, 2>{0, 0}));
  EXPECT_EQ(s.dirty, (ProxyRect{0, 0, 30, 20}));
  // A brush tool is no whole-image step.
  liquify_apply_stroke_ui(s, algo::LiquifyTool::Bloat);
  // The list was empty after Restore All and stays so, because a brush tool is turned away before
  // a step is recorded.
  EXPECT_TRUE(s.strokes.empty());
}

// ---------------------------------------------------------------- Color Range

TEST(ColorRangeSampleModes, TheFieldMapHoldsTheModeAndAnythingElseIsTheEyedropper) {
  // A missing key, a number, an unknown word and a null in place of the object must all be read
  // without an exception, since json throws when a value is taken as the wrong type.
  for (const json& fields : {json::object(), json{{"__tool", 3}}, json{{"__tool", "paint"}}, json(nullptr)})
    EXPECT_EQ(color_range_mode(fields), "sample") << fields;
  EXPECT_EQ(color_range_mode(json{{"__tool", "subtract"}}), "subtract");

  BareFrames h;
  // Starts with a mode of the wrong type and an unrelated "points" entry, to show that a click
  // replaces the first and leaves the second alone.
  json fields = {{"__tool", 3}, {"points", {{1, 2}}}};
  // The mode is read from the fields again in each frame, so the row drawn after a click already
  // shows the mode which that click stored.
  const auto body = [&] { color_range_sample_modes(color_range_mode(fields), fields); };
  h.frame(-100, -100, false, body);
  const RectF add = BareFrames::rect("qv-color-range-add");
  EXPECT_FLOAT_EQ(add.x1 - add.x0, 26);
  h.click(BareFrames::middle(add), body);
  EXPECT_EQ(fields, (json{{"__tool", "add"}, {"points", {{1, 2}}}}));
  h.click(BareFrames::middle(BareFrames::rect("qv-color-range-add")), body);
  // A click on the active mode keeps it; the buttons choose a mode and do not switch back to the
  // eyedropper.
  EXPECT_EQ(fields, (json{{"__tool", "add"}, {"points", {{1, 2}}}}));
  h.click(BareFrames::middle(BareFrames::rect("qv-color-range-subtract")), body);
  EXPECT_EQ(fields["__tool"], "subtract");
}

// ---------------------------------------------------------------- other hosts' pieces

TEST(DialogFragments, TabsNoticesAndTheSuggestionArea) {
  BareFrames h;
  uint64_t shown = 1;
  const auto tabs = [&] { camera_raw_hsl_tabs(shown); };
  h.frame(-100, -100, false, tabs);
  h.click(BareFrames::middle(BareFrames::rect("qv-raw-hsl-tab.1")), tabs);
  // Tab 1 is already shown, so clicking it changes nothing. The number at the end of a tab's name
  // is the value stored on a click.
  EXPECT_EQ(shown, 1u);
  h.click(BareFrames::middle(BareFrames::rect("qv-raw-hsl-tab.2")), tabs);
  EXPECT_EQ(shown, 2u);

  // The third value is the id, and the dismiss button's name ends in it. The ids 4, 7 and 9 differ
  // from the positions 0, 1 and 2, so mixing the two up would fail.
  std::vector<Notice> notices = {{"a", {}, 4, false}, {"b", {}, 7, true}, {"c", {}, 9, false}};
  std::optional<uint64_t> dismissed;
  const auto cards = [&] {
    // The button only reports which notice was dismissed. Removal waits until the loop is over,
    // because erasing from the vector while it is being walked would invalidate the iteration.
    for (const Notice& n : notices) notice_dismiss_button(rgb(0xff0000), n, dismissed);
  };
  h.frame(-100, -100, false, cards);
  h.click(BareFrames::middle(BareFrames::rect("qv-notice-dismiss.7")), cards);
  EXPECT_EQ(dismissed, 7u);
  remove_dismissed_notices(notices, dismissed);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].id, 4u);
  EXPECT_EQ(notices[1].id, 9u);

  // A long list scrolls inside an area that stays 110 points tall.
  RectF area;
  h.frame(-100, -100, false, [&] {
    spelling_suggestions_area([] {
      for (int i = 0; i < 40; ++i) ImGui::Selectable(("word " + std::to_string(i)).c_str());
    });
    // Read after the area has been closed, so the rectangle belongs to the area as a whole and not
    // to the last word in it.
    area = last_item_rect();
  });
  EXPECT_FLOAT_EQ(area.y1 - area.y0, 110);
  EXPECT_GE(area.x1 - area.x0, 240);

  RectF caption;
  h.frame(-100, -100, false, [&] {
    tip_angle_label();
    caption = last_item_rect();
  });
  EXPECT_EQ(caption.x1 - caption.x0, 72);
  EXPECT_EQ(caption.y1 - caption.y0, 24);
}

TEST(DialogFragments, PromptButtonsAndTheFilterParameterField) {
  EXPECT_EQ(prompt_confirm_label("deleteWorkspace"), "Delete");
  // A kind that deletes names the deed on its button, while this one gets the plain "OK".
  EXPECT_EQ(prompt_confirm_label("newWorkspace"), "OK");
  BareFrames h;
  std::optional<PromptAnswer> outcome;
  const auto body = [&] { prompt_confirm_buttons("deleteWorkspace", outcome); };
  h.frame(-100, -100, false, body);
  const RectF confirm = BareFrames::rect("qv-prompt-confirm"), cancel = BareFrames::rect("qv-prompt-cancel");
  // A BareFrames made without a size is 400 wide, so the row ends at 400 less the window padding.
  EXPECT_FLOAT_EQ(confirm.x1, 400 - ImGui::GetStyle().WindowPadding.x);  // the first button stands rightmost
  EXPECT_LT(cancel.x1, confirm.x0);
  EXPECT_GE(cancel.x1 - cancel.x0, 70);
  EXPECT_FALSE(outcome);
  h.click(BareFrames::middle(cancel), body);
  EXPECT_EQ(outcome, PromptAnswer::Cancelled);
  h.click(BareFrames::middle(confirm), body);
  // The outcome still holds Cancelled from the click before, so the later answer replaces it.
  EXPECT_EQ(outcome, PromptAnswer::Confirmed);

  float value = 5;
  RectF field;
  h.frame(-100, -100, false, [&] {
    // The cursor's screen position has a meaning only while the window is being drawn, so the row
    // is built inside the frame.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The row starts at the right edge of the free space and hands out room leftwards, so the
    // first field put into it ends exactly at that edge.
    RightToLeftRow row{at.x + ImGui::GetContentRegionAvail().x, at.y, at.y + 30};
    field = filter_param_field(row, value, 1, 10, "px", "qv-filter-radius").rect;
  });
  EXPECT_FLOAT_EQ(field.x1 - field.x0, 74);
  EXPECT_FLOAT_EQ(field.x1, 400 - ImGui::GetStyle().WindowPadding.x);
  // Drawing the field without any input must not round or otherwise change the value it edits.
  EXPECT_EQ(value, 5);
}

TEST(DialogFragments, TheLayerPickListIsBetween140And360Wide) {
  EXPECT_EQ(layer_pick_list_width(20, 4), 140);
  // 300 comes out as 316, within the limits, while 20 is raised to 140 and 10000 is cut to 360.
  EXPECT_EQ(layer_pick_list_width(300, 4), 316);
  EXPECT_EQ(layer_pick_list_width(10000, 4), 360);
  // Comparisons such as less-than are false for NaN, so it would slip through a plain clamp; the
  // width has to come out as the minimum instead.
  EXPECT_EQ(layer_pick_list_width(NAN, 4), 140);
  EXPECT_EQ(layer_pick_list_height(3, 900), 66);
  // 300 rows do not fit into 500, so the height stops at 476, 24 short of the room given. With
  // room for only 10 it does not go under 48, even though that is more than there is.
  EXPECT_EQ(layer_pick_list_height(300, 500), 476);
  EXPECT_EQ(layer_pick_list_height(300, 10), 48);
}

// ---------------------------------------------------------------- unsaved-changes prompt

TEST(UnsavedPromptButtons, SaveCancelDontSaveRightToLeftAndRevertWithoutSave) {
  BareFrames h(ImVec2(440, 100));
  for (bool revert : {false, true}) {
    // The flags start as true so that a false written by the drawing can be told from a flag that
    // was never touched.
    bool discard = true, cancel = true, save = true;
    std::map<std::string, RectF, std::less<>> placed;
    const auto body = [&] {
      // The callback runs right after each button is drawn, while that button is still the last
      // item, so its rectangle is stored under its own name.
      unsaved_prompt_buttons(revert, discard, cancel, save,
                             [&](std::string_view b) { placed[std::string(b)] = last_item_rect(); });
    };
    h.frame(-100, -100, false, body);
    // A frame without a click writes false into every drawn button's flag; Save is left alone in revert.
    EXPECT_FALSE(discard);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(save, revert);
    const float right = 440 - ImGui::GetStyle().WindowPadding.x;
    const RectF& c = placed.at("cancel");
    EXPECT_FLOAT_EQ(c.x1 - c.x0, 84);
    if (revert) {
      EXPECT_FALSE(placed.contains("save"));
      // Revert stands where Save would be and has no flag of its own: its click sets the discard
      // flag, as Don't Save does in the other row.
      const RectF& r = placed.at("revert");
      EXPECT_FLOAT_EQ(r.x1, right);
      EXPECT_FLOAT_EQ(r.x1 - r.x0, 84);
      EXPECT_FLOAT_EQ(r.x0 - c.x1, 10);
      h.click(BareFrames::middle(r), body);
      EXPECT_TRUE(discard);
    } else {
      // Counted leftwards from the right edge, Save covers 0 to 84, Cancel 94 to 178 and Don't
      // Save 188 to 288, with gaps of 10 between them.
      const RectF &s = placed.at("save"), &d = placed.at("dontSave");
      EXPECT_FLOAT_EQ(s.x1, right);
      EXPECT_FLOAT_EQ(s.x1 - s.x0, 84);
      EXPECT_FLOAT_EQ(d.x1 - d.x0, 100);
      EXPECT_FLOAT_EQ(s.x0 - c.x1, 10);
      EXPECT_FLOAT_EQ(c.x0 - d.x1, 10);
      h.click(BareFrames::middle(d), body);
      EXPECT_TRUE(discard);
      // The frames of the click write all three flags again, so only the clicked button's flag may
      // be true afterwards.
      EXPECT_FALSE(save);
      EXPECT_FALSE(cancel);
    }
  }
}

// The prompt's keys in the order they came: Tab walks the row round its ends (Shift+Tab back), Space,
// Return and the keypad's Enter (both Enter here) press the focused button, the emphasised one until a Tab
// moves the focus; chords with Ctrl or Alt, releases and other keys are not the prompt's.
TEST(UnsavedPromptButtons, TheKeysWalkTheRowAndPressTheFocusedButton) {
  // Builds a key press. Ctrl sets the command flag as well, so a chord made here carries both.
  const auto press = [](Key k, bool shift = false, bool ctrl = false) {
    KeyEvent e{k, {}, true};
    e.mods.shift = shift;
    e.mods.ctrl = ctrl;
    e.mods.command = ctrl;
    return e;
  };
  // A release of Space, the key that would press the focused button if releases counted.
  KeyEvent release = press(Key::Space);
  release.pressed = false;
  struct Case {
    bool revert;
    std::vector<KeyEvent> keys;
    std::optional<std::string_view> pressed;
    std::string_view focus;  // the focused button afterwards
  };
  // Tab goes from Save to Don't Save to Cancel and back to Save, so three Tabs return to the start
  // and one Shift+Tab reaches Cancel. With two buttons either direction leads to the other one. A
  // press ends the handling: in Tab, Space, Tab, Space the last two keys no longer move the focus
  // or change the answer.
  const Case cases[] = {
      {false, {}, std::nullopt, "save"},
      {false, {press(Key::Enter)}, "save", "save"},
      {false, {press(Key::Space)}, "save", "save"},
      {false, {press(Key::Tab), press(Key::Space)}, "dontSave", "dontSave"},
      {false, {press(Key::Tab), press(Key::Tab), press(Key::Space)}, "cancel", "cancel"},
      {false, {press(Key::Tab, true), press(Key::Space)}, "cancel", "cancel"},
      {false, {press(Key::Tab), press(Key::Enter)}, "dontSave", "dontSave"},
      {false, {press(Key::Tab, true), press(Key::Enter)}, "cancel", "cancel"},
      {false, {press(Key::Tab), press(Key::Tab), press(Key::Tab)}, std::nullopt, "save"},
      {false, {press(Key::Tab), press(Key::Space), press(Key::Tab), press(Key::Space)}, "dontSave", "dontSave"},
      {false, {release, press(Key::Tab, false, true), press(Key::Enter, false, true), press(Key::A)}, std::nullopt,
       "save"},
      {true, {press(Key::Enter)}, "revert", "revert"},
      {true, {press(Key::Tab), press(Key::Space)}, "cancel", "cancel"},
      {true, {press(Key::Tab), press(Key::Enter)}, "cancel", "cancel"},
      {true, {press(Key::Tab, true), press(Key::Tab, true), press(Key::Space)}, "revert", "revert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "revert " << c.revert << ", " << c.keys.size() << " keys");
    // 0xff is no position in the row. The call has to replace it with the emphasised button's
    // index even when there are no keys, as the first case checks.
    uint8_t focus = 0xff;
    EXPECT_EQ(unsaved_prompt_keys(c.revert, focus, c.keys), c.pressed);
    // Must come after the call above, since the focus is used as an index here and 0xff would lie
    // outside the names.
    EXPECT_EQ(unsaved_prompt_button_names(c.revert)[focus], c.focus);
  }
}

}  // namespace
}  // namespace qv::ui::dialog_rows_test
