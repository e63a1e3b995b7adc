// The History panel: the icon rules, the list's rows and the step a click asks for in a bare toolkit
// context, and the panel over an editor, where a click on a row runs as many undos or redos as it takes
// and a refused one ends the run, and one in its source column or its menu's row picks the History
// Brush's state instead.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "support/ui_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/history/history.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/history_source.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace qv::ui::history_panel_test {
namespace {

using testing::BareFrames;

TEST(HistoryStateIcon, TheFirstRuleThatMatchesPicksTheIcon) {
  struct Case {
    const char* label;
    std::string_view icon;
  };
  for (const Case& c : {Case{"Brush Tool", "brush"}, Case{"Eraser", "brush"}, Case{"New Layer", "layers"},
                        Case{"Layer Fill", "layers"},  // "Layer" is tested before "Fill"
                        Case{"Fill", "paint-bucket"}, Case{"Rectangular Marquee", "square-dashed"},
                        Case{"Deselect", "square-dashed"}, Case{"Select All", "square-dashed"},
                        Case{"Lasso", "square-dashed"}, Case{"select all", "sliders-horizontal"},  // case counts
                        Case{"Open", "image"}, Case{"Open Recent", "sliders-horizontal"},
                        Case{"Levels", "sliders-horizontal"}, Case{"", "sliders-horizontal"}})
    EXPECT_EQ(history_state_icon(c.label), c.icon) << c.label;
}

TEST(HistoryRedoLabels, TheNextStateToRedoComesFirst) {
  engine::History h;
  for (const char* l : {"C", "B", "A"}) h.redo.push_back({l, nullptr, {}});  // next redo last
  EXPECT_EQ(history_redo_labels(h), (std::vector<std::string>{"A", "B", "C"}));
}

// The list alone: rows, their places and the step a click asks for.
struct ListFrames {
  BareFrames h{ImVec2(300, 400)};
  std::vector<std::string> past, redo;
  uint64_t current = 0;
  HistoryListColors colors = history_list_colors(theme_palette(), true);
  std::optional<uint64_t> source;
  HistoryListPick pick;
  void draw() { history_state_list(past, redo, current, source, colors, pick); }
  std::optional<int64_t> click_row(uint64_t row) {
    h.frame(-50, -50, false, [&] { draw(); });
    const RectF r = BareFrames::rect("qv-history-row." + std::to_string(row));
    EXPECT_GT(r.x1, r.x0) << "row " << row << " not drawn";
    std::optional<int64_t> clicked;
    h.click(BareFrames::middle(r), [&] {
      pick = {};
      draw();
      if (pick.step) clicked = pick.step;
    });
    return clicked;
  }
};

TEST(HistoryStateList, AClickAsksForTheStepsFromTheCurrentRow) {
  ListFrames f;
  f.past = {"Open", "Brush Tool", "New Layer"};
  f.redo = {"Fill", "Deselect"};
  f.current = 2;
  EXPECT_EQ(f.click_row(0), -2);
  EXPECT_EQ(f.click_row(4), 2);
  EXPECT_EQ(f.click_row(3), 1);
  EXPECT_EQ(f.click_row(2), 0);  // the current row: the panel then runs nothing
  // Rows are 24 points high, one under the other, across the window.
  const RectF a = BareFrames::rect("qv-history-row.0"), b = BareFrames::rect("qv-history-row.1");
  EXPECT_EQ(a.y1 - a.y0, kHistoryRowHeight);
  EXPECT_EQ(b.y0, a.y1);
  EXPECT_TRUE(BareFrames::rect("qv-history-row.5") == RectF{});
}

TEST(HistoryStateList, WithoutHistoryTheOneRowIsTheCurrentState) {
  ListFrames f;
  f.past = {"Open"};
  EXPECT_EQ(f.click_row(0), 0);
  EXPECT_TRUE(BareFrames::rect("qv-history-row.1") == RectF{});
}

// How many vertices of the window's draw list have the colour: a square fill takes 4, a rounded one more.
size_t vertices_of(uint32_t colour) {
  size_t n = 0;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == colour ? 1 : 0;
  return n;
}

TEST(HistoryStateList, TheCurrentRowIsSquareInFlatListsAndRoundedElsewhere) {
  for (bool flat : {true, false}) {
    ListFrames f;
    f.past = {"Open", "Brush Tool"};
    f.current = 1;
    f.colors = history_list_colors(theme_palette(), flat);
    // Colours no other item of the frame uses, so the fill is the only thing counted.
    f.colors.list_selected_fill = {1, 2, 3, 255};
    f.colors.selected_fill = {4, 5, 6, 255};
    // The frame has been rendered: its draw lists stand until the next frame begins.
    f.h.frame(-50, -50, false, [&] { f.draw(); });
    const size_t square = vertices_of(toolkit_colour(f.colors.list_selected_fill));
    const size_t rounded = vertices_of(toolkit_colour(f.colors.selected_fill));
    if (flat) {
      EXPECT_EQ(square, 4u);
      EXPECT_EQ(rounded, 0u);
    } else {
      EXPECT_EQ(square, 0u);
      EXPECT_GT(rounded, 4u);
    }
  }
}

TEST(HistoryStateList, LongAndAwkwardLabelsAreCutToTheRow) {
  ListFrames f;
  f.past = {std::string(10000, 'W'), "", std::string("\x01\x02\t\n", 4), "\u05e9\u05dc\u05d5\u05dd Layer"};
  f.current = 3;
  EXPECT_EQ(f.click_row(0), -3);
  EXPECT_EQ(f.click_row(3), 0);
}

// ---------------------------------------------------------------- the panel over an editor

std::unique_ptr<AppState> editor_with_steps(size_t steps) {
  auto s = testing::editor();
  EXPECT_TRUE(run_ui_command(*s, "file.new", {{"width", 32}, {"height", 24}})) << s->ui.status_message;
  for (size_t i = 0; i < steps; ++i) EXPECT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object())) << s->ui.status_message;
  return s;
}

size_t layer_count(const AppState& s) { return s.engine.slots[0].document->layers.size(); }

TEST(HistoryPanel, ClickingARowRunsThatManyUndosOrRedos) {
  std::unique_ptr<AppState> s = editor_with_steps(3);
  const size_t layers = layer_count(*s);
  const size_t current = s->engine.slots[0].history.undo.size();
  ASSERT_EQ(current, 3u);
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { history_panel(*s); };
  h.frame(-50, -50, false, body);
  // The third row above the current one: three undos.
  h.click(BareFrames::middle(BareFrames::rect("qv-history-row.0")), body);
  EXPECT_EQ(layer_count(*s), layers - 3);
  EXPECT_EQ(s->engine.slots[0].history.redo.size(), 3u);
  // The first redo row (now row 1): one redo.
  h.frame(-50, -50, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-history-row.1")), body);
  EXPECT_EQ(layer_count(*s), layers - 2);
  // The current row: nothing runs.
  const uint64_t revision = s->engine.slots[0].revision;
  h.frame(-50, -50, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-history-row.1")), body);
  EXPECT_EQ(s->engine.slots[0].revision, revision);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
}

// A step made anywhere (here as a key or menu would, outside the panel) shows its row, and so does an
// undo back to the top; between them the list stays where it was scrolled.
TEST(HistoryPanel, TheCurrentStatesRowComesIntoViewWhenTheStateMoves) {
  std::unique_ptr<AppState> s = editor_with_steps(30);
  BareFrames h(ImVec2(300, 200));
  const auto body = [&] { history_panel(*s); };
  const auto current_row = [&] {
    return BareFrames::rect("qv-history-row." + std::to_string(s->engine.slots[0].history.undo.size()));
  };
  const auto in_view = [&](const RectF& r) { return r.y1 > r.y0 && r.y0 >= 0 && r.y1 <= 200; };
  for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, body);
  EXPECT_TRUE(in_view(current_row())) << "the newest state, 31 rows down, is shown";
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object())) << s->ui.status_message;
  for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, body);
  EXPECT_TRUE(in_view(current_row())) << "the step made after it";
  // Wheeled to the top, the list stays there while the state stands.
  ImGui::GetIO().MouseWheel = 100;
  h.frame(100, 120, false, body);
  for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, body);
  EXPECT_TRUE(in_view(BareFrames::rect("qv-history-row.0"))) << "the list stays where it was wheeled";
  EXPECT_FALSE(in_view(current_row()));
  // At the history's limit a new step drops the oldest: the current row keeps its number, and still shows.
  s->engine.slots[0].history.limit = static_cast<uint32_t>(s->engine.slots[0].history.undo.size());
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object())) << s->ui.status_message;
  for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, body);
  EXPECT_TRUE(in_view(current_row())) << "a step at the history's limit";
  EXPECT_EQ(run_history_steps(*s, -31), 31u);
  for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, body);
  EXPECT_TRUE(in_view(BareFrames::rect("qv-history-row.0"))) << "undone back to the first state";
}

TEST(HistoryPanel, ARefusedUndoEndsTheRunWhereItStands) {
  std::unique_ptr<AppState> s = editor_with_steps(3);
  const size_t layers = layer_count(*s);
  int asked = 0;
  // The second undo is refused, as while a job runs on the document: the third is never asked for.
  s->injected_input_frame = true;
  s->services.automation_check_method = [&](std::string_view id, const nlohmann::json&) -> std::optional<std::string> {
    if (id != "edit.undo") return std::nullopt;
    return ++asked == 2 ? std::optional<std::string>("busy") : std::nullopt;
  };
  EXPECT_EQ(run_history_steps(*s, -3), 1u);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(layer_count(*s), layers - 1);
  s->services.automation_check_method = nullptr;
  // Past the oldest state the run stops at the first undo that has nothing to undo.
  EXPECT_EQ(run_history_steps(*s, -10), 2u);
  EXPECT_EQ(run_history_steps(*s, 0), 0u);
}

TEST(HistoryPanel, TheSourceColumnAndTheRowsMenuChooseTheHistoryBrushSourceAndNoStep) {
  std::unique_ptr<AppState> s = editor_with_steps(3);
  engine::DocumentSlot& slot = s->engine.slots[0];
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { history_panel(*s); };
  h.frame(-50, -50, false, body);
  EXPECT_EQ(history_brush_source_row(*s, slot), std::nullopt);
  const uint64_t revision = slot.revision;
  h.click(BareFrames::middle(BareFrames::rect("qv-history-source.1")), body);
  EXPECT_EQ(history_brush_source_row(*s, slot), std::optional<uint64_t>(1));
  EXPECT_EQ(slot.revision, revision) << "the source column moves no state";
  // A state to redo cannot serve: the click says why and the choice stays.
  ASSERT_EQ(run_history_steps(*s, -2), 2u);
  h.frame(-50, -50, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-history-source.3")), body);
  EXPECT_EQ(history_brush_source_row(*s, slot), std::optional<uint64_t>(1));
  EXPECT_EQ(s->ui.status_message, "An undone state cannot be the History Brush source");
  // The row's menu: a secondary click opens it, its row makes the state the source.
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 row0 = BareFrames::middle(BareFrames::rect("qv-history-row.0"));
  for (bool down : {true, false}) {
    io.MouseDown[1] = down;
    h.frame(row0, false, body);
  }
  h.frame(row0, false, body);
  const RectF item = BareFrames::rect("qv-history-menu.source");
  ASSERT_GT(item.x1, item.x0) << "the menu is open";
  h.click(BareFrames::middle(item), body);
  EXPECT_EQ(history_brush_source_row(*s, slot), std::optional<uint64_t>(0));
  EXPECT_EQ(slot.history.undo.size(), 1u) << "and no step ran";
}

TEST(HistoryPanel, TheHeaderShowsTheBottomLayersOwnThumbnailAndTheFooterFollowsTheTheme) {
  std::unique_ptr<AppState> s = editor_with_steps(2);
  const doc::Document& d = *s->engine.slots[0].document;
  const uint64_t bottom = d.layers.front().id;
  BareFrames h(ImVec2(300, 400));
  h.frame(-50, -50, false, [&] { history_panel(*s); });
  // The bottom layer's own thumbnail is rendered (and only it: the layers above have none yet).
  EXPECT_TRUE(s->thumbnails.entries.contains({bottom, ThumbKind::Content}));
  EXPECT_EQ(s->thumbnails.entries.size(), 1u);
  const RectF header = BareFrames::rect("qv-history-header");
  EXPECT_EQ(header.y1 - header.y0, 38.0f);
  // The pro themes' footer: three buttons.
  for (const char* b : {"qv-history-delete", "qv-history-snapshot", "qv-history-new-document"})
    EXPECT_GT(BareFrames::rect(b).x1, BareFrames::rect(b).x0) << b;
  // The list fills the height the footer leaves: its last row ends above the footer's buttons.
  EXPECT_LT(BareFrames::rect("qv-history-row.2").y1, BareFrames::rect("qv-history-delete").y0);

  // Another theme: no footer.
  const ThemePalette saved = theme_palette();
  ThemePalette studio = saved;
  studio.index = 3;
  set_theme_palette(studio);
  h.frame(-50, -50, false, [&] { history_panel(*s); });
  set_theme_palette(saved);
  EXPECT_TRUE(BareFrames::rect("qv-history-delete") == RectF{});
  EXPECT_GT(BareFrames::rect("qv-history-row.2").x1, 0.0f);
}

// The footer's delete button deletes the current state and those after it; the document button makes a
// document of the current state named after it; both greyed where their commands cannot run, as is the
// snapshot button, which has no command yet.
TEST(HistoryPanel, TheFooterDeletesTheStateAndMakesADocumentOfIt) {
  std::unique_ptr<AppState> s = editor_with_steps(3);
  const size_t layers = layer_count(*s);
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { history_panel(*s); };
  const auto click = [&](const char* salt) {
    h.frame(-50, -50, false, body);
    h.click(BareFrames::middle(BareFrames::rect(salt)), body);
  };
  ASSERT_EQ(run_history_steps(*s, -1), 1u);  // the third layer's state to redo
  click("qv-history-delete");
  engine::DocumentSlot* slot = &s->engine.slots[0];
  EXPECT_EQ(layer_count(*s), layers - 2);
  EXPECT_EQ(slot->history.undo.size(), 1u);
  EXPECT_TRUE(slot->history.redo.empty());
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;

  // A document of the current state: its layers, under the state's name, made the active one.
  const std::string label = slot->history.current_label;
  click("qv-history-new-document");
  ASSERT_EQ(s->engine.slots.size(), 2u) << s->ui.status_message;
  EXPECT_EQ(s->engine.active_document, std::optional<size_t>(1));
  EXPECT_EQ(s->engine.slots[1].document->name, label);
  EXPECT_EQ(s->engine.slots[1].document->layers.size(), layers - 2);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), 1u) << "the document it came from keeps its history";

  // On the new document's only state there is nothing before it: the delete is greyed and takes no click;
  // so is the snapshot button, everywhere.
  const uint64_t revision = s->engine.slots[1].revision;
  for (const char* b : {"qv-history-delete", "qv-history-snapshot"}) click(b);
  EXPECT_EQ(s->engine.slots[1].revision, revision);
  EXPECT_EQ(s->engine.slots.size(), 2u);
  s->engine.active_document = 0;
  slot = &s->engine.slots[0];
  const auto history = slot->history.undo.size();
  click("qv-history-snapshot");
  EXPECT_EQ(slot->history.undo.size(), history);
  EXPECT_EQ(s->engine.slots.size(), 2u);
}

TEST(HistoryPanel, ADocumentWithoutLayersStillShowsTheHeader) {
  auto s = testing::editor();
  engine::add_document(s->engine, doc::new_document("Empty", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(s->engine.slots[0].document->layers.empty());
  BareFrames h(ImVec2(300, 400));
  h.frame(-50, -50, false, [&] { history_panel(*s); });
  EXPECT_GT(BareFrames::rect("qv-history-header").x1, 0.0f);
  EXPECT_TRUE(s->thumbnails.entries.empty());
  EXPECT_GT(BareFrames::rect("qv-history-row.0").x1, 0.0f);
}

}  // namespace
}  // namespace qv::ui::history_panel_test
