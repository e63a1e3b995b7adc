// The brush panels: the tiles' geometry, the rules the page controls store values by, the tip match of
// the tip grids, the previews' cache, the end-of-frame apply with its gesture keys, the actions of the
// Brushes tab and of the compact picker, and the Brush Settings window and the canvas's brush popup
// drawn frame by frame through the shell without a renderer.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_settings_json.hpp"
#include "paint/brush_state.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"
#include "ui/panels/brushes/brush_tiles.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"
#include "ui/panels/brushes/compact_picker.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/brush_previews.hpp"

namespace qv::ui::brush_panels_test {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> app() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

std::shared_ptr<const paint::GrayTile> tile(uint32_t w, uint32_t h, uint16_t fill) {
  return std::make_shared<const paint::GrayTile>(paint::GrayTile{w, h, std::vector<uint16_t>(size_t{w} * h, fill)});
}

size_t set_brush_entries(const AppState& s) {
  size_t n = 0;
  for (const auto& e : s.engine.command_log) n += e.id == "tools.setBrush";
  return n;
}

TEST(BrushTiles, ThumbnailsScaleWithTheSizeBetweenTheFloorAndFullAndLabelsRound) {
  struct Case {
    BrushTileLook look;
    float size, side;
  };
  for (const Case& c : {Case{kBrushesGridTile, 10, 11.4f}, Case{kBrushesGridTile, 400, 38}, Case{kBrushesGridTile, 40, 38},
                        Case{kCompactPickerTile, 20, 16}, Case{kTipGridTile, 4, 10.2f}, Case{kTipGridTile, 40, 34},
                        Case{kTipGridTile, std::numeric_limits<float>::quiet_NaN(), 10.2f}}) {
    const RectF r = brush_thumb_rect(c.look, {100, 200, 100 + c.look.width, 200 + c.look.height}, c.size);
    EXPECT_NEAR(r.x1 - r.x0, c.side, 1e-4) << c.size;
    EXPECT_NEAR(r.y1 - r.y0, c.side, 1e-4) << c.size;
    EXPECT_FLOAT_EQ((r.x0 + r.x1) / 2, 100 + c.look.width / 2);
    EXPECT_FLOAT_EQ((r.y0 + r.y1) / 2, 200 + c.look.thumb_centre);
  }
  // Grid tiles centre the thumbnail 23 points down, the small ones 20; labels sit 7 (tip grid 6) up.
  EXPECT_EQ(kBrushesGridTile.thumb_centre, 23);
  EXPECT_EQ(kCompactPickerTile.thumb_centre, 20);
  EXPECT_EQ(brush_label_centre(kBrushesGridTile, {0, 0, 52, 58})[1], 51);
  EXPECT_EQ(brush_label_centre(kTipGridTile, {0, 0, 44, 50})[1], 44);
  EXPECT_TRUE(kCompactPickerTile.plain_fill);
  EXPECT_FALSE(kBrushesGridTile.plain_fill);

  EXPECT_EQ(brush_size_label(12.5f), "13");
  EXPECT_EQ(brush_size_label(-2.5f), "-3");
  EXPECT_EQ(brush_size_label(std::numeric_limits<float>::quiet_NaN()), "0");
  EXPECT_EQ(brush_size_label(1e30f), std::to_string(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(brush_size_label(-1e30f), std::to_string(std::numeric_limits<int64_t>::min()));
}

TEST(BrushesTab, CurrentPresetFilterAndDragLabels) {
  std::vector<paint::BrushPreset> presets(3);
  presets[0].name = "Hard";
  presets[0].brush.hardness = 0.5f;
  presets[1].name = "Soft Round";
  presets[2].name = "Soft copy";  // same settings as the second
  EXPECT_EQ(current_brush_preset(presets, paint::BrushSettings{}), 1u);
  paint::BrushSettings other;
  other.flow = 0.25f;
  EXPECT_FALSE(current_brush_preset(presets, other));
  other = {};
  other.size = 99;
  EXPECT_EQ(current_brush_preset(presets, other), 1u) << "a preset stays current through a size change";
  EXPECT_TRUE(brush_matches_filter("Soft Round", "round"));
  EXPECT_TRUE(brush_matches_filter("Soft Round", ""));
  EXPECT_FALSE(brush_matches_filter("Soft Round", "hard"));
  // The user's smoothing and locks stay when a preset is chosen: they do not make the preset another.
  paint::BrushSettings mine;
  mine.smoothing.amount = 0.9f;
  mine.locks.pose = true;
  EXPECT_EQ(current_brush_preset(presets, mine), 1u);
  mine.noise = true;
  EXPECT_FALSE(current_brush_preset(presets, mine));
  EXPECT_EQ(brush_drag_label_text({1, ""}), "My Brushes");
  EXPECT_EQ(brush_drag_label_text({1, "Inks"}), "Inks");
  EXPECT_EQ(brush_drag_label_text({0, ""}), "");
}

TEST(BrushTipGrid, APresetMatchesBySizeAndTipOrHardness) {
  paint::BrushSettings preset;
  preset.size = 30;
  preset.hardness = 0.25f;
  const paint::TipShape round;
  EXPECT_TRUE(brush_tip_matches(preset, round, 30.4f, 0.255f));
  EXPECT_FALSE(brush_tip_matches(preset, round, 30.5f, 0.25f));
  EXPECT_FALSE(brush_tip_matches(preset, round, 30, 0.26f));  // hardness 0.01 apart
  preset.tip.sampled = tile(4, 4, 100);
  EXPECT_FALSE(brush_tip_matches(preset, round, 30, 0.5f));
  EXPECT_TRUE(brush_tip_matches(preset, paint::TipShape{tile(4, 4, 100)}, 30, 0.9f));  // a sampled tip ignores hardness
  EXPECT_FALSE(brush_tip_matches(preset, paint::TipShape{tile(4, 4, 101)}, 30, 0.25f));
  EXPECT_FALSE(brush_tip_matches(preset, paint::TipShape{tile(2, 8, 100)}, 30, 0.25f));

  paint::BrushSettings brush;
  brush.dual_brush.size = 7;
  take_preset_tip(brush, preset, true);
  EXPECT_EQ(brush.dual_brush.tip, preset.tip);
  EXPECT_EQ(brush.dual_brush.size, 30);
  EXPECT_FALSE(brush.tip.sampled);  // the main tip is untouched
  take_preset_tip(brush, preset, false);
  EXPECT_EQ(brush.tip, preset.tip);
  EXPECT_EQ(brush.hardness, 0.25f);
}

TEST(BrushPageControls, TextureSourcesAndTheValuesTheFieldsStore) {
  paint::Texture custom;
  custom.pattern.tile = tile(8, 8, 1);
  custom.pattern.procedural.size = 64;
  EXPECT_EQ(texture_source_value(custom), kCustomTextureSource);
  auto choices = texture_source_choices(true);
  ASSERT_EQ(choices.size(), 5u);
  EXPECT_EQ(choices.back().first, kCustomTextureSource);
  EXPECT_EQ(choices.back().second, "Custom");
  choices = texture_source_choices(false);
  EXPECT_EQ((std::vector<uint8_t>{choices[0].first, choices[1].first, choices[2].first, choices[3].first}),
            (std::vector<uint8_t>{2, 1, 0, 3}));
  EXPECT_EQ(choices.size(), 4u);
  pick_texture_source(custom, kCustomTextureSource);  // "Custom" changes nothing
  EXPECT_TRUE(custom.pattern.tile);
  pick_texture_source(custom, 1);
  EXPECT_FALSE(custom.pattern.tile);
  EXPECT_EQ(custom.pattern.procedural, (paint::ProceduralPattern{"canvas", 128, 1}));
  paint::Texture paper;
  paper.pattern.procedural = {"paper", 300, 9};
  pick_texture_source(paper, 3);
  EXPECT_EQ(paper.pattern.procedural, (paint::ProceduralPattern{"dots", 300, 1}));
  paper.pattern.procedural.style = "marble";
  EXPECT_FALSE(texture_source_value(paper));

  EXPECT_EQ(stored_brush_size(0, 20, kMainTipMaxSize), 1);
  EXPECT_EQ(stored_brush_size(9000, 20, kMainTipMaxSize), 5000);
  EXPECT_EQ(stored_brush_size(9000, 20, kDualTipMaxSize), 2500);
  EXPECT_EQ(stored_brush_size(12.5f, 20, kMainTipMaxSize), 13);
  EXPECT_EQ(stored_brush_size(std::numeric_limits<float>::quiet_NaN(), 20, kMainTipMaxSize), 20);
  EXPECT_EQ(picker_stored_size(0, 20), 1);
  EXPECT_EQ(picker_stored_size(1e9f, 20), 5000);
  EXPECT_FALSE(sampled_tip_size(paint::TipShape{}));
  EXPECT_EQ(sampled_tip_size(paint::TipShape{tile(300, 120, 1)}), 300);
  EXPECT_EQ(stored_tip_roundness(0, 1), 0.01f);
  EXPECT_EQ(stored_tip_roundness(200, 1), 1);
  EXPECT_FLOAT_EQ(stored_tip_roundness(49.6f, 1), 0.5f);
  EXPECT_EQ(stored_tip_angle(200, 0), 180);
  EXPECT_EQ(stored_tip_angle(-200.4f, 0), -180);
  EXPECT_EQ(stored_tip_angle(12.4f, 0), 12);
}

TEST(BrushSettingsWindow, SectionsResetAndSwitches) {
  EXPECT_EQ(brush_section_heading(0), "Brush Tip Shape");
  EXPECT_EQ(brush_section_heading(12), "Protect Texture");
  EXPECT_EQ(brush_section_heading(200), "Protect Texture");  // a stored index above 12 shows 12
  paint::BrushSettings b;
  EXPECT_FALSE(brush_section_switch(b, 0));
  EXPECT_FALSE(brush_section_switch(b, 11));
  EXPECT_EQ(brush_section_switch(b, 1), &b.shape_dynamics.enabled);
  EXPECT_EQ(brush_section_switch(b, 12), &b.protect_texture);
  EXPECT_FALSE(brush_section_lock(b.locks, 0));
  EXPECT_EQ(brush_section_lock(b.locks, 11), &b.locks.smoothing);

  b.size = 300;
  b.texture.enabled = true;
  b.dual_brush.spacing = 3;
  b.color = {1, 0, 0, 1};
  b.background = {0, 0, 1, 1};
  b.smoothing.amount = 0.7f;
  b.locks.texture = true;
  b.seed = 44;
  const paint::BrushSettings r = reset_brush_settings(b);
  paint::BrushSettings expected;
  expected.color = b.color;
  expected.background = b.background;
  expected.smoothing = b.smoothing;
  expected.locks = b.locks;
  EXPECT_EQ(r, expected);
  EXPECT_EQ(r.texture.pattern.procedural, (paint::ProceduralPattern{"paper", 128, 1}));
  EXPECT_EQ(r.dual_brush.spacing, 0.25f);
}

// One frame of brush edits: a copy of the current brush changed by `edit`, then applied.
template <class Edit>
void brush_frame(AppState& s, BrushPointerFrame pointer, Edit edit) {
  const paint::BrushSettings before = s.engine.tool_settings.settings;
  paint::BrushSettings after = before;
  edit(after);
  apply_brush_settings(s, before, after, pointer);
}
const nlohmann::json& last_set_brush(const AppState& s) { return s.engine.command_log.back().params; }

TEST(BrushApply, AHeldGestureIsOneKeyAClickOrATypedChangeEachItsOwn) {
  auto s = app();
  const size_t log0 = set_brush_entries(*s);
  uint64_t frame = 1;
  const auto unchanged = [](paint::BrushSettings&) {};
  brush_frame(*s, {frame++, false, false}, unchanged);
  EXPECT_EQ(set_brush_entries(*s), log0) << "nothing changed, nothing sent";
  EXPECT_EQ(s->brush_panels.gesture.n, 0u) << "no press, no new gesture";

  // The size slider dragged from 10 to 80 over 30 frames: every change carries the press's key and
  // only the key it changed, and the log keeps one entry.
  brush_frame(*s, {frame, false, false}, [](paint::BrushSettings& b) { b.size = 10; });
  const size_t log1 = set_brush_entries(*s);
  std::vector<std::string> keys;
  for (int i = 0; i < 30; ++i) {
    const BrushPointerFrame pointer{++frame, i == 0, true};
    // Two panels apply in the press's frame: the press still counts once.
    brush_frame(*s, pointer, unchanged);
    brush_frame(*s, pointer, [i](paint::BrushSettings& b) { b.size = 10 + 70.0f * (i + 1) / 30; });
    keys.push_back(last_set_brush(*s)["coalesce"].get<std::string>());
  }
  EXPECT_FLOAT_EQ(s->engine.tool_settings.settings.size, 80);
  EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return k == keys[0]; }));
  EXPECT_TRUE(keys[0].starts_with("brush-ui:"));
  EXPECT_EQ(set_brush_entries(*s), log1 + 1);
  EXPECT_EQ(last_set_brush(*s)["brush"], (nlohmann::json{{"size", 80.0}}));

  // The release: the next change is a step of its own. A second key changed in the same held
  // gesture joins the entry without losing the first.
  brush_frame(*s, {++frame, false, false}, unchanged);
  brush_frame(*s, {++frame, true, true}, [](paint::BrushSettings& b) { b.hardness = 0.5f; });
  EXPECT_NE(last_set_brush(*s)["coalesce"], keys[0]);
  brush_frame(*s, {++frame, false, true}, [](paint::BrushSettings& b) { b.texture.enabled = true; });
  EXPECT_EQ(set_brush_entries(*s), log1 + 2);
  EXPECT_EQ(last_set_brush(*s)["brush"], (nlohmann::json{{"hardness", 0.5}, {"texture", {{"enabled", true}}}}));

  // Two clicks on one checkbox (the change arrives with the release): two keys, two entries.
  brush_frame(*s, {++frame, false, false}, unchanged);
  std::vector<std::string> clicks;
  for (bool on : {true, false}) {
    brush_frame(*s, {++frame, true, true}, unchanged);
    brush_frame(*s, {++frame, false, false}, [on](paint::BrushSettings& b) { b.flip_x = on; });
    clicks.push_back(last_set_brush(*s)["coalesce"].get<std::string>());
  }
  EXPECT_NE(clicks[0], clicks[1]);
  EXPECT_EQ(set_brush_entries(*s), log1 + 4);
  // Two arrow-key changes without a button: two steps.
  for (float size : {50.0f, 60.0f}) brush_frame(*s, {++frame, false, false}, [size](paint::BrushSettings& b) { b.size = size; });
  EXPECT_EQ(set_brush_entries(*s), log1 + 6);
  // A value typed into one field is one step however many keystrokes it takes; the next field's value
  // is another.
  for (float size : {7.0f, 70.0f}) brush_frame(*s, {++frame, false, false, 5}, [size](paint::BrushSettings& b) { b.size = size; });
  EXPECT_EQ(set_brush_entries(*s), log1 + 7);
  brush_frame(*s, {++frame, false, false, 6}, [](paint::BrushSettings& b) { b.spacing = 0.5f; });
  EXPECT_EQ(set_brush_entries(*s), log1 + 8);
  brush_frame(*s, {++frame, false, false}, unchanged);

  // A number that is not finite is not sent: the brush stays as it was and the line says why.
  brush_frame(*s, {++frame, false, false},
              [](paint::BrushSettings& b) { b.hardness = std::numeric_limits<float>::quiet_NaN(); });
  EXPECT_EQ(set_brush_entries(*s), log1 + 8);
  EXPECT_EQ(s->engine.tool_settings.settings.hardness, 0.5f);
  EXPECT_FALSE(s->ui.status_message.empty());
  EXPECT_TRUE(s->ui.status_error);
}

// The patch holds what changed and nothing else; merged over the old brush it gives the new one,
// also where a pattern turns from procedural into a tile.
TEST(BrushApply, ThePatchTurnsTheOldBrushIntoTheNewOne) {
  paint::BrushSettings before;
  EXPECT_EQ(paint::brush_settings_diff(before, before), nlohmann::json::object());
  paint::BrushSettings after = before;
  after.texture.pattern.tile = tile(2, 2, 1000);
  after.shape_dynamics.size.jitter = 0.25f;
  after.tip.sampled = tile(3, 1, 65535);
  const nlohmann::json patch = paint::brush_settings_diff(before, after);
  EXPECT_FALSE(patch.contains("size"));
  EXPECT_EQ(patch["shapeDynamics"].size(), 1u);
  nlohmann::json merged = paint::brush_settings_to_value(before);
  merged.merge_patch(patch);
  auto read = paint::brush_settings_from_value(merged);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, after);
  paint::BrushSettings bad = before;
  bad.size = INFINITY;
  EXPECT_TRUE(paint::brush_settings_diff(before, bad).is_null());
}

TEST(BrushActions, TheTabsAndThePickersActionsRunTheirCommands) {
  auto s = app();
  auto& presets = s->engine.brush_presets.presets;
  ASSERT_GE(presets.size(), 2u);
  const paint::BrushPreset chosen = presets[1];
  const paint::BrushSettings before = s->engine.tool_settings.settings;
  run_preset_actions(*s, {{BrushesTabAction::Kind::Select, chosen.name, {}}});
  EXPECT_EQ(s->engine.tool_settings.settings, paint::apply_brush_preset(chosen.brush, before));
  // A command not registered yet leaves its error text in the status line, and nothing else changes.
  const size_t count = presets.size();
  s->ui.status_message.clear();
  run_preset_actions(*s, {{BrushesTabAction::Kind::Delete, chosen.name, {}}});
  if (!command_registered(*s, "brush.presets.delete")) {
    EXPECT_FALSE(s->ui.status_message.empty());
    EXPECT_EQ(presets.size(), count);
  }
  s->ui.status_message.clear();
  run_preset_actions(*s, {{BrushesTabAction::Kind::Select, "no such brush", {}}});
  EXPECT_NE(s->ui.status_message.find("no such brush"), std::string::npos) << s->ui.status_message;

  // The picker: Brush Settings turns an open window to its first tab and runs nothing...
  s->ui.panels.brush_settings = true;
  s->ui.brush_tab = 1;
  const size_t log = s->engine.command_log.size();
  run_brush_picker_action(*s, {PickerAction::Kind::OpenBrushSettings, {}});
  EXPECT_EQ(s->ui.brush_tab, 0);
  EXPECT_TRUE(s->ui.panels.brush_settings);
  EXPECT_EQ(s->engine.command_log.size(), log);
  // ...and opens a closed one through its Window row.
  s->ui.panels.brush_settings = false;
  s->ui.brush_tab = 1;
  run_brush_picker_action(*s, {PickerAction::Kind::OpenBrushSettings, {}});
  EXPECT_TRUE(s->ui.panels.brush_settings);
  EXPECT_EQ(s->ui.brush_tab, 0);
  int prompts = 0;
  s->hooks.prompt_open_files = [&](AppState&) { ++prompts; };
  run_brush_picker_action(*s, {PickerAction::Kind::ImportBrushes, {}});
  EXPECT_EQ(prompts, 1);
  const paint::BrushSettings held = s->engine.tool_settings.settings;
  run_brush_picker_action(*s, {PickerAction::Kind::SelectPreset, presets[0].name});
  EXPECT_EQ(s->engine.tool_settings.settings, paint::apply_brush_preset(presets[0].brush, held));
}

// ---------------------------------------------------------------- the window, frame by frame

CanvasRect rect_of(const AppState& s, const std::string& id) {
  auto it = s.widget_rects.find(id);
  return it == s.widget_rects.end() ? CanvasRect{} : it->second;
}
bool drawn(const AppState& s, const std::string& id) { return s.widget_rects.contains(id); }

TEST(BrushSettingsWindowFrames, TheWindowRowOpensItsTabsSwitchAndTheCloseButtonShuts) {
  testing::HeadlessFrames h(app());
  AppState& s = *h.state;
  ASSERT_TRUE(s.hooks.run_menu(s, "window.panel.brushSettings", json::object()));
  h.frame();
  h.frame();
  ASSERT_TRUE(drawn(s, "qv-brush-settings-window"));
  EXPECT_TRUE(drawn(s, "qv-brush-section-page"));
  EXPECT_TRUE(drawn(s, "qv-brush-preview-strip"));
  const CanvasRect strip = rect_of(s, "qv-brush-preview-strip");
  EXPECT_FLOAT_EQ(strip.right - strip.left, 488);
  EXPECT_FLOAT_EQ(strip.bottom - strip.top, 76);
  // Placed near the workspace's right edge, under its top.
  const CanvasRect w = rect_of(s, "qv-brush-settings-window");
  EXPECT_GT(w.left, 8);

  const size_t log = set_brush_entries(s);
  h.click(rect_of(s, "qv-brush-tab-brushes"));
  EXPECT_EQ(s.ui.brush_tab, 1);
  h.frame();
  EXPECT_FALSE(drawn(s, "qv-brush-section-page"));
  EXPECT_FALSE(drawn(s, "qv-brush-preview-strip"));
  EXPECT_TRUE(drawn(s, "qv-brushes-count"));
  EXPECT_EQ(set_brush_entries(s), log) << "the tabs send no brush by themselves";

  h.click(rect_of(s, "qv-brush-settings-close"));
  EXPECT_FALSE(s.ui.panels.brush_settings);
  h.frame();
  EXPECT_FALSE(drawn(s, "qv-brush-settings-window"));
  EXPECT_EQ(s.ui.brush_tab, 1) << "the tab outlives the closed window";
}

TEST(BrushSettingsWindowFrames, ASwitchGreysItsPageAtOnceAndResetKeepsTheColours) {
  testing::HeadlessFrames h(app());
  AppState& s = *h.state;
  s.ui.panels.brush_settings = true;
  s.ui.brush_section = 1;
  s.engine.tool_settings.settings.shape_dynamics.enabled = true;
  s.engine.tool_settings.settings.shape_dynamics.size.jitter = 0.4f;
  h.frame();
  h.frame();
  const size_t log = set_brush_entries(s);
  h.click(rect_of(s, "qv-brush-section-switch:1"));
  EXPECT_FALSE(s.engine.tool_settings.settings.shape_dynamics.enabled);
  EXPECT_EQ(s.engine.tool_settings.settings.shape_dynamics.size.jitter, 0.4f) << "the page's values stay";
  EXPECT_EQ(set_brush_entries(s), log + 1);

  // Choosing a section shows its page; a stored index above 12 shows the last one.
  h.click(rect_of(s, "qv-brush-section:3"));
  EXPECT_EQ(s.ui.brush_section, 3);

  s.engine.tool_settings.settings.size = 333;
  s.engine.tool_settings.settings.color = {0.2f, 0.4f, 0.6f, 1};
  s.engine.tool_settings.settings.locks.pose = true;
  h.frame();
  h.click(rect_of(s, "qv-brush-reset"));
  const paint::BrushSettings& b = s.engine.tool_settings.settings;
  EXPECT_EQ(b.size, 20);
  EXPECT_EQ(b.color, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1}));
  EXPECT_TRUE(b.locks.pose);
  // Saving is not registered yet: its button is there, unavailable.
  EXPECT_TRUE(drawn(s, "qv-brush-create"));
}

TEST(BrushSettingsWindowFrames, ATipGridTileTakesThePresetsTipIntoTheBrushOrTheDualBrush) {
  testing::HeadlessFrames h(app());
  AppState& s = *h.state;
  s.ui.panels.brush_settings = true;
  s.ui.brush_section = 0;
  h.frame();
  h.frame();
  // "Soft Round" is 45 px at hardness 0; the brush starts at 20 px, hardness 1.
  const std::string main_tile = "qv-brush-tip-grid:Soft Round";
  ASSERT_TRUE(drawn(s, main_tile));
  const CanvasRect t = rect_of(s, main_tile);
  EXPECT_FLOAT_EQ(t.right - t.left, 44);
  EXPECT_FLOAT_EQ(t.bottom - t.top, 50);
  const size_t log = set_brush_entries(s);
  h.click(t);
  EXPECT_EQ(s.engine.tool_settings.settings.size, 45);
  EXPECT_EQ(s.engine.tool_settings.settings.hardness, 0);
  EXPECT_EQ(set_brush_entries(s), log + 1);
  // The dual brush page has its own grid; a pick there leaves the main tip alone.
  s.ui.brush_section = 4;
  s.engine.tool_settings.settings.dual_brush.enabled = true;
  h.frame();
  h.frame();
  ASSERT_FALSE(drawn(s, main_tile));
  const std::string dual_tile = "qv-brush-dual-grid:Hard Round Fine";
  ASSERT_TRUE(drawn(s, dual_tile));
  h.click(rect_of(s, dual_tile));
  EXPECT_EQ(s.engine.tool_settings.settings.dual_brush.size, 5);
  EXPECT_EQ(s.engine.tool_settings.settings.size, 45);
}

TEST(BrushesTabFrames, GridToggleTilesSelectAndTheFooter) {
  testing::HeadlessFrames h(app());
  AppState& s = *h.state;
  s.ui.panels.brush_settings = true;
  s.ui.brush_tab = 1;
  s.ui.brushes_view = BrushesView::List;
  h.frame();
  h.frame();
  const auto& presets = s.engine.brush_presets.presets;
  ASSERT_FALSE(presets.empty());
  EXPECT_FALSE(drawn(s, "qv-brushes-tile:" + presets[0].name));
  // "Grid view" shows the tiles in the frame of its click.
  const CanvasRect grid = rect_of(s, "qv-brushes-grid-view");
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((grid.left + grid.right) / 2, (grid.top + grid.bottom) / 2);
  io.MouseDown[0] = false;
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  EXPECT_EQ(s.ui.brushes_view, BrushesView::Grid);
  EXPECT_TRUE(drawn(s, "qv-brushes-tile:" + presets[0].name));
  const CanvasRect t = rect_of(s, "qv-brushes-tile:" + presets[0].name);
  EXPECT_FLOAT_EQ(t.right - t.left, 52);
  EXPECT_FLOAT_EQ(t.bottom - t.top, 58);

  // A click on a tile picks its preset.
  const paint::BrushPreset& pick = presets[std::min<size_t>(2, presets.size() - 1)];
  ASSERT_TRUE(drawn(s, "qv-brushes-tile:" + pick.name));
  const paint::BrushSettings before = s.engine.tool_settings.settings;
  h.click(rect_of(s, "qv-brushes-tile:" + pick.name));
  EXPECT_EQ(s.engine.tool_settings.settings, paint::apply_brush_preset(pick.brush, before));
  EXPECT_EQ(current_brush_preset(presets, s.engine.tool_settings.settings),
            current_brush_preset(presets, pick.brush)) << "the picked preset counts as the current brush";

  // Delete and New are there but unavailable until their commands are registered: a click runs nothing.
  const size_t count = presets.size(), log = s.engine.command_log.size();
  if (!command_registered(s, "brush.presets.delete")) {
    h.click(rect_of(s, "qv-brushes-delete"));
    h.click(rect_of(s, "qv-brushes-new"));
    EXPECT_EQ(presets.size(), count);
    EXPECT_EQ(s.engine.command_log.size(), log);
  }
  // Import opens the Open dialog.
  int prompts = 0;
  s.hooks.prompt_open_files = [&](AppState&) { ++prompts; };
  const CanvasRect imp = rect_of(s, "qv-brushes-import");
  h.click(imp);
  EXPECT_GT(imp.right, imp.left);
  EXPECT_LE(imp.bottom, rect_of(s, "qv-brush-settings-window").bottom) << "the footer is inside the window";
  EXPECT_EQ(prompts, 1);
  // A steady frame renders no tip.
  h.frame();
  const uint64_t tips = brush_preview_stats(s.widget_memory).tip_renders;
  h.frame();
  h.frame();
  EXPECT_EQ(brush_preview_stats(s.widget_memory).tip_renders, tips);
}

TEST(BrushesTabFrames, DraggingTheUnnamedGroupShowsMyBrushesBesideThePointer) {
  auto st = app();
  auto& presets = st->engine.brush_presets.presets;
  presets.insert(presets.begin(), paint::BrushPreset{"Mine", "", paint::BrushSettings{}, false});
  testing::HeadlessFrames h(std::move(st));
  AppState& s = *h.state;
  s.ui.panels.brush_settings = true;
  s.ui.brush_tab = 1;
  h.frame();
  h.frame();
  const CanvasRect list = rect_of(s, "qv-brushes-count");
  ASSERT_TRUE(drawn(s, "qv-brushes-count"));
  (void)list;
  // The first group's header is the list's first row, right under the search row.
  const CanvasRect search = rect_of(s, "qv-brushes-grid-view");
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 header(search.left - 200, search.bottom + ImGui::GetStyle().ItemSpacing.y + 12);
  io.MousePos = header;
  io.MouseDown[0] = false;
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  for (float dy : {6.0f, 14.0f, 30.0f}) {
    io.MousePos = ImVec2(header.x + 40, header.y + dy);
    h.frame();
  }
  ASSERT_TRUE(drawn(s, "qv-brushes-drag-label"));
  const CanvasRect label = rect_of(s, "qv-brushes-drag-label");
  EXPECT_FLOAT_EQ(label.left, header.x + 40 + 12);
  EXPECT_FLOAT_EQ(label.top, header.y + 30 + 8);
  const auto item = dragged_brush_item();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind, 1);
  EXPECT_EQ(brush_drag_label_text(*item), "My Brushes");
  io.MouseDown[0] = false;
  h.frame();
  h.frame();
  EXPECT_FALSE(drawn(s, "qv-brushes-drag-label"));
}

TEST(CanvasBrushPopup, ATileSetsTheBrushAndStaysImportCloses) {
  testing::HeadlessFrames h(testing::painted_editor(400, 400, {0, 0, 8, 8}));
  AppState& s = *h.state;
  CanvasMenus& m = s.canvas.menus;
  s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  open_brush_popup(s, {300, 200});
  h.frame();
  h.frame();
  ASSERT_TRUE(m.brush_popup_at);
  const auto& presets = s.engine.brush_presets.presets;
  const paint::BrushPreset& pick = presets[std::min<size_t>(1, presets.size() - 1)];
  ASSERT_TRUE(drawn(s, "qv-picker-tile:" + pick.name));
  const paint::BrushSettings before = s.engine.tool_settings.settings;
  const CanvasRect t = rect_of(s, "qv-picker-tile:" + pick.name);
  EXPECT_FLOAT_EQ(t.right - t.left, 44);
  EXPECT_FLOAT_EQ(t.bottom - t.top, 50);
  h.click(t);
  EXPECT_TRUE(m.brush_popup_at) << "picking a preset leaves the popup open";
  EXPECT_EQ(s.engine.tool_settings.settings, paint::apply_brush_preset(pick.brush, before));
  // The three buttons stand right to left: New, Import, Brush Settings.
  const CanvasRect add = rect_of(s, "qv-picker-new"), imp = rect_of(s, "qv-picker-import"),
                   settings = rect_of(s, "qv-picker-settings");
  EXPECT_GT(add.left, imp.left);
  EXPECT_GT(imp.left, settings.left);
  int prompts = 0;
  s.hooks.prompt_open_files = [&](AppState&) { ++prompts; };
  h.click(imp);
  EXPECT_EQ(prompts, 1);
  EXPECT_FALSE(m.brush_popup_at);
  // Brush Settings opens the window and closes the popup.
  open_brush_popup(s, {300, 200});
  h.frame();
  h.frame();
  h.click(rect_of(s, "qv-picker-settings"));
  EXPECT_FALSE(m.brush_popup_at);
  EXPECT_TRUE(s.ui.panels.brush_settings);
  EXPECT_EQ(s.ui.brush_tab, 0);
}

TEST(BrushPickerFrames, ASearchOpensEveryGroupWithAMatchAndClearingItClosesThemAgain) {
  auto st = testing::painted_editor(400, 400, {0, 0, 8, 8});
  st->engine.brush_presets.presets = {{"Soft Round", "Airy", paint::BrushSettings{}, false},
                                      {"soft edge", "Inks", paint::BrushSettings{}, false},
                                      {"Hard", "Inks", paint::BrushSettings{}, false},
                                      {"Chalk", "Dry", paint::BrushSettings{}, false}};
  testing::HeadlessFrames h(std::move(st));
  AppState& s = *h.state;
  s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  s.brush_panels.picker.collapsed = {"Airy"};
  open_brush_popup(s, {300, 200});
  h.frame();
  h.frame();
  EXPECT_TRUE(drawn(s, "qv-picker-group:Airy"));
  EXPECT_FALSE(drawn(s, "qv-picker-tile:Soft Round")) << "a closed group shows its header only";
  EXPECT_TRUE(drawn(s, "qv-picker-tile:Hard"));
  const CanvasRect header = rect_of(s, "qv-picker-group:Inks");
  EXPECT_FLOAT_EQ(header.bottom - header.top, 22);

  s.brush_panels.picker.search = "  Soft ";
  h.frame();
  h.frame();
  EXPECT_TRUE(drawn(s, "qv-picker-tile:Soft Round")) << "the search opens the closed group";
  EXPECT_TRUE(drawn(s, "qv-picker-tile:soft edge"));
  EXPECT_FALSE(drawn(s, "qv-picker-tile:Hard"));
  EXPECT_FALSE(drawn(s, "qv-picker-group:Dry")) << "a group without a match is not shown";
  s.brush_panels.picker.search.clear();
  h.frame();
  h.frame();
  EXPECT_FALSE(drawn(s, "qv-picker-tile:Soft Round"));
  // A header click opens a closed group and closes an open one.
  h.click(rect_of(s, "qv-picker-group:Airy"));
  EXPECT_FALSE(s.brush_panels.picker.collapsed.contains("Airy"));
  h.frame();
  EXPECT_TRUE(drawn(s, "qv-picker-tile:Soft Round"));
  h.click(rect_of(s, "qv-picker-group:Dry"));
  EXPECT_TRUE(s.brush_panels.picker.collapsed.contains("Dry"));

  // A search that matches nothing leaves the list empty, without the no-presets line.
  s.brush_panels.picker.search = "zzz";
  h.frame();
  h.frame();
  EXPECT_FALSE(drawn(s, "qv-picker-group:Inks"));
  EXPECT_FALSE(drawn(s, "qv-picker-empty"));
  s.engine.brush_presets.presets.clear();
  s.brush_panels.picker.search.clear();
  h.frame();
  h.frame();
  EXPECT_TRUE(drawn(s, "qv-picker-empty"));
}

TEST(BrushPickerFrames, HardnessKeepsItsFractionAndBrushSettingsTurnsAnOpenWindowsTab) {
  testing::HeadlessFrames h(testing::painted_editor(400, 400, {0, 0, 8, 8}));
  AppState& s = *h.state;
  s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  open_brush_popup(s, {300, 200});
  h.frame();
  h.frame();
  const CanvasRect slider = rect_of(s, "qv-picker-hardness");
  ASSERT_GT(slider.right, slider.left);
  ImGuiIO& io = ImGui::GetIO();
  const float left = slider.left + 7, right = slider.right - 7;
  // The toolkit reads the pointer in whole points: the shown value is the track's at that point.
  const float x = std::floor(left + 0.3733f * (right - left)) + 0.25f;
  const float shown = (std::floor(x) - left) / (right - left) * 100;
  io.MousePos = ImVec2(x, (slider.top + slider.bottom) / 2);
  for (bool down : {false, true, false}) {
    io.MouseDown[0] = down;
    h.frame();
  }
  const float hardness = s.engine.tool_settings.settings.hardness;
  EXPECT_NEAR(hardness, shown / 100, 1e-6);
  EXPECT_NEAR(hardness, 0.3733f, 0.01f);

  // With the window on its Brushes tab, "Brush Settings…" turns it to the first tab and keeps it open;
  // the options bar's toggle in the same place hides it.
  s.ui.panels.brush_settings = true;
  s.ui.brush_tab = 1;
  h.click(rect_of(s, "qv-picker-settings"));
  EXPECT_TRUE(s.ui.panels.brush_settings);
  EXPECT_EQ(s.ui.brush_tab, 0);
  s.ui.brush_tab = 1;
  h.frame();
  h.frame();
  ASSERT_TRUE(drawn(s, "qv-brush-settings-toggle"));
  h.click(rect_of(s, "qv-brush-settings-toggle"));
  EXPECT_FALSE(s.ui.panels.brush_settings);
  h.click(rect_of(s, "qv-brush-settings-toggle"));
  EXPECT_TRUE(s.ui.panels.brush_settings);
  EXPECT_EQ(s.ui.brush_tab, 0) << "the toggle shows the Brush Settings tab";
}

// ---------------------------------------------------------------- with the store's commands

// Stand-ins for the preset store's save and delete, which other work registers: they record what they
// were asked and change the list as the store would.
std::vector<std::pair<std::string, json>>& store_calls() {
  static std::vector<std::pair<std::string, json>> calls;
  return calls;
}
engine::CommandResult stand_in_save(engine::Engine& e, const json& p) {
  store_calls().emplace_back("brush.presets.save", p);
  paint::BrushPreset preset{p.value("name", std::string()), "", e.tool_settings.settings, false};
  e.brush_presets.presets.push_back(std::move(preset));
  ++e.brush_presets.revision;
  return engine::CommandValue(json());
}
engine::CommandResult stand_in_delete(engine::Engine& e, const json& p) {
  store_calls().emplace_back("brush.presets.delete", p);
  auto& list = e.brush_presets.presets;
  const std::string name = p.value("name", std::string());
  if (auto it = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.name == name; }); it != list.end())
    list.erase(it);
  ++e.brush_presets.revision;
  return engine::CommandValue(json());
}

std::unique_ptr<AppState> app_with_store(std::vector<paint::BrushPreset> presets) {
  std::vector<engine::CommandSpec> commands = commands::full_catalogue()->commands;
  for (auto [id, run] : {std::pair{"brush.presets.save", &stand_in_save}, std::pair{"brush.presets.delete", &stand_in_delete}}) {
    // The stand-in takes the place of the catalogue's own command.
    std::erase_if(commands, [id = std::string_view(id)](const engine::CommandSpec& c) { return c.id == id; });
    engine::CommandSpec spec;
    spec.id = id;
    spec.label = id;
    spec.run = run;
    spec.available = engine::always_available;
    commands.push_back(std::move(spec));
  }
  auto s = new_app_state(engine::new_engine(engine::make_catalogue(std::move(commands))), PlatformServices{});
  s->background_jobs = false;
  s->engine.brush_presets.presets = std::move(presets);
  store_calls().clear();
  return s;
}

TEST(BrushStoreButtons, NewTakesTheFirstFreeNameDeleteTheFirstCurrentPreset) {
  {
    testing::HeadlessFrames h(app_with_store({}));
    AppState& s = *h.state;
    s.ui.panels.brush_settings = true;
    s.ui.brush_tab = 1;
    h.frame();
    h.frame();
    // No presets: the count reads 0, Delete does nothing, New saves "Brush 1" without a brush.
    h.click(rect_of(s, "qv-brushes-delete"));
    EXPECT_TRUE(store_calls().empty());
    h.click(rect_of(s, "qv-brushes-new"));
    ASSERT_EQ(store_calls().size(), 1u);
    EXPECT_EQ(store_calls()[0], (std::pair<std::string, json>{"brush.presets.save", {{"name", "Brush 1"}}}));
  }
  {
    paint::BrushSettings other;
    other.hardness = 0.25f;
    testing::HeadlessFrames h(app_with_store({{"Brush 1", "", other, false},
                                              {"Brush 3", "", paint::BrushSettings{}, false},
                                              {"brush 2", "", paint::BrushSettings{}, false}}));
    AppState& s = *h.state;
    s.ui.panels.brush_settings = true;
    s.ui.brush_tab = 1;
    h.frame();
    h.frame();
    h.click(rect_of(s, "qv-brushes-new"));
    ASSERT_EQ(store_calls().size(), 1u);
    EXPECT_EQ(store_calls()[0].second, (json{{"name", "Brush 2"}}));
    // The brush equals "Brush 3", "brush 2" and now "Brush 2": Delete takes the first in list order.
    h.frame();
    h.click(rect_of(s, "qv-brushes-delete"));
    ASSERT_EQ(store_calls().size(), 2u);
    EXPECT_EQ(store_calls()[1], (std::pair<std::string, json>{"brush.presets.delete", {{"name", "Brush 3"}}}));
    // The picker's New button saves under the next free name too.
    run_brush_picker_action(s, {PickerAction::Kind::NewBrushPreset, {}});
    ASSERT_EQ(store_calls().size(), 3u);
    EXPECT_EQ(store_calls()[2].second, (json{{"name", "Brush 3"}}));
  }
}

TEST(BrushStoreButtons, CreateFromTheseSettingsSavesTheBrushTheWindowShows) {
  testing::HeadlessFrames h(app_with_store({{"Brush 1", "", paint::BrushSettings{}, false}}));
  AppState& s = *h.state;
  s.ui.panels.brush_settings = true;
  s.engine.tool_settings.settings.size = 77;
  s.engine.tool_settings.settings.dual_brush.enabled = true;
  h.frame();
  h.frame();
  h.click(rect_of(s, "qv-brush-create"));
  ASSERT_EQ(store_calls().size(), 1u);
  const json& p = store_calls()[0].second;
  EXPECT_EQ(p["name"], "Brush 2");
  ASSERT_TRUE(p.contains("brush"));
  EXPECT_EQ(p["brush"], paint::brush_settings_to_value(s.engine.tool_settings.settings));
  EXPECT_EQ(p["brush"]["size"], 77.0);
}

TEST(OptionsBarBrushPicker, TheSizeButtonOpensThePickerWhoseTilesSetTheBrush) {
  testing::HeadlessFrames h(app());
  AppState& s = *h.state;
  s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  h.frame();
  h.frame();
  ASSERT_TRUE(drawn(s, "qv-options-brush-picker"));
  h.click(rect_of(s, "qv-options-brush-picker"));
  h.frame();
  const auto& presets = s.engine.brush_presets.presets;
  const paint::BrushPreset& pick = presets[std::min<size_t>(3, presets.size() - 1)];
  ASSERT_TRUE(drawn(s, "qv-picker-tile:" + pick.name));
  const paint::BrushSettings before = s.engine.tool_settings.settings;
  h.click(rect_of(s, "qv-picker-tile:" + pick.name));
  EXPECT_EQ(s.engine.tool_settings.settings, paint::apply_brush_preset(pick.brush, before));
  EXPECT_TRUE(drawn(s, "qv-picker-tile:" + pick.name)) << "picking leaves the drop-down open";
  // Brush Settings from the picker opens the window and closes the drop-down.
  h.click(rect_of(s, "qv-picker-settings"));
  h.frame();
  EXPECT_TRUE(s.ui.panels.brush_settings);
  EXPECT_FALSE(drawn(s, "qv-picker-settings"));
}

}  // namespace
}  // namespace qv::ui::brush_panels_test
