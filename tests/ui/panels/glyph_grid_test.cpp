// The Glyphs window's grid: its geometry, the rows a view draws, the code labels, and picking a glyph
// by a click and asking for its insertion by a double click, in a toolkit context without a window.
#include "ui/panels/glyphs/glyph_grid.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <numeric>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "text/glyph_preview.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::glyph_grid_test {
namespace {

using testing::BareFrames;

TEST(GlyphGrid, GeometryKeepsOneColumnAndRoundsRowsUp) {
  const std::vector<char32_t> glyphs(10, U'a');
  struct Case {
    float cell, width, ppp;
    size_t columns, rows;
    float used_cell;
    uint32_t px;
  };
  for (const Case c : {Case{0, 12 + 32 * 3 + 5, 1, 3, 4, 32, 26}, Case{40, 30, 2, 1, 10, 40, 68},
                       Case{-5, 100, 1, 2, 5, 32, 26}, Case{std::nanf(""), 300, 1, 9, 2, 32, 26},
                       Case{7, 100, 1, 12, 1, 7, 8}, Case{32, std::nanf(""), 1, 1, 10, 32, 26}}) {
    const GlyphGrid g = glyph_grid_layout(glyphs, c.cell, c.width, c.ppp);
    EXPECT_EQ(g.columns, c.columns) << c.cell << " " << c.width;
    EXPECT_EQ(g.rows, c.rows) << c.cell << " " << c.width;
    EXPECT_EQ(g.cell, c.used_cell);
    EXPECT_EQ(g.texture_px, c.px);
  }
}

TEST(GlyphGrid, TheViewDrawsTheRowsItTouchesAndTheLastRowsAtTheEnd) {
  struct Case {
    float top, bottom, h;
    size_t rows;
    GlyphRowSpan want;
  };
  for (const Case c :
       {Case{0, 100, 36, 100, {0, 4}}, Case{40, 100, 36, 100, {1, 4}},
        // The view passes the grid's end: as many rows, ending at the last.
        Case{3500, 3700, 36, 100, {93, 100}}, Case{0, 1000, 36, 3, {0, 3}}, Case{0, 100, 36, 0, {0, 0}},
        Case{std::nanf(""), 100, 36, 10, {0, 4}}, Case{0, 100, 0, 10, {0, 0}}})
    EXPECT_EQ(glyph_visible_rows(c.top, c.bottom, c.h, c.rows), c.want) << c.top << "-" << c.bottom;
}

TEST(GlyphGrid, CodeLabelsHaveAtLeastFourUpperCaseDigits) {
  EXPECT_EQ(glyph_code_label(65), "U+0041");
  EXPECT_EQ(glyph_code_label(0x1F600), "U+1F600");
  EXPECT_EQ(glyph_code_label(0xABCD), "U+ABCD");
}

TEST(GlyphGrid, AClickPicksAndADoubleClickAsksOnlyForTheInsertion) {
  BareFrames f(ImVec2(400, 300));
  std::vector<char32_t> glyphs(70);
  std::iota(glyphs.begin(), glyphs.end(), U'A');
  GlyphGrid grid;
  const auto body = [&] {
    grid = glyph_grid_layout(glyphs, 32, 400 - 16, 1);
    grid.selected = std::nullopt;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    glyph_rows_viewport(RectF{at.x, at.y, at.x + 400, at.y + 100}, grid);
  };
  f.frame(0, 0, false, body);
  // The cell of the second row's first glyph.
  const ImVec2 origin(8 + 16, 8 + 32 + ImGui::GetStyle().ItemSpacing.y + 16);
  const std::string second_row(1, static_cast<char>('A' + grid.columns));
  std::optional<std::string> clicked, inserted;
  const auto gather = [&] {
    body();
    if (grid.clicked) clicked = grid.clicked;
    if (grid.inserted) inserted = grid.inserted;
  };
  for (bool down : {false, true, false}) f.frame(origin, down, gather);
  EXPECT_EQ(clicked, second_row);
  EXPECT_FALSE(inserted);
  // The next press, soon after, is the double click: it asks for the insertion and picks nothing more.
  clicked.reset();
  for (bool down : {true, false}) f.frame(origin, down, gather);
  EXPECT_EQ(inserted, second_row);
  EXPECT_FALSE(clicked);
}

TEST(GlyphGrid, TheStatusLineNamesTheCellUnderThePointer) {
  struct Case {
    std::optional<char32_t> hovered;
    size_t count;
    const char* text;
  };
  for (const Case& c : {Case{U'\u00e9', 312, "U+00E9  \u00b7  312 glyphs"},
                        Case{U'\U0001F300', 7, "U+1F300  \u00b7  7 glyphs"},
                        Case{std::nullopt, 0, "0 glyphs"}, Case{std::nullopt, 1, "1 glyphs"}})
    EXPECT_EQ(glyph_status_text(c.hovered, c.count), c.text);

  // Over a cell, the grid reports that cell's code point; away from the cells, none.
  BareFrames f(ImVec2(400, 300));
  std::vector<char32_t> glyphs(70);
  std::iota(glyphs.begin(), glyphs.end(), U'A');
  GlyphGrid grid;
  const auto body = [&] {
    grid = glyph_grid_layout(glyphs, 32, 400 - 16, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    glyph_rows_viewport(RectF{at.x, at.y, at.x + 400, at.y + 100}, grid);
  };
  const ImVec2 second_row(8 + 16, 8 + 32 + ImGui::GetStyle().ItemSpacing.y + 16);
  for (int i = 0; i < 2; ++i) f.frame(second_row, false, body);
  EXPECT_EQ(grid.hovered, static_cast<char32_t>(U'A' + grid.columns));
  for (int i = 0; i < 2; ++i) f.frame(-50, -50, false, body);
  EXPECT_FALSE(grid.hovered);
}

TEST(GlyphGrid, APickIsSelectedAndAnInsertionSaysWhatItNeeds) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  GlyphGrid grid;
  grid.clicked = "\xC3\xA9";  // é
  take_glyph_pick(*s, grid);
  EXPECT_EQ(s->ui.selected_glyph, "\xC3\xA9");
  EXPECT_TRUE(s->ui.status_message.empty());
  // A double click, without the command that inserts: which command it needs, and nothing runs, with
  // or without a text being edited.
  grid = GlyphGrid{};
  grid.inserted = "A";
  take_glyph_pick(*s, grid);
  EXPECT_EQ(s->ui.selected_glyph, "A");
  EXPECT_EQ(s->ui.status_message, "needs `type.insertText`");
  EXPECT_TRUE(s->ui.status_error);
  s->ui.status_message.clear();
  s->text_edit =
      ActiveTextEdit{.layer = 3, .caret = 2, .anchor = 2, .coalesce_key = "type-1", .created = false};
  take_glyph_pick(*s, grid);
  EXPECT_EQ(s->ui.status_message, "needs `type.insertText`");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_TRUE(s->engine.command_log.empty());
}

TEST(GlyphGrid, OnlyTheRowsInViewAreLaidOut) {
  BareFrames f(ImVec2(400, 300));
  std::vector<char32_t> glyphs(65536);
  std::iota(glyphs.begin(), glyphs.end(), char32_t{0x20});
  GlyphGrid grid;
  int drawn = 0;
  f.frame(0, 0, false, [&] {
    grid = glyph_grid_layout(glyphs, 32, 400, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const int before = ImGui::GetCurrentWindow()->DrawList->VtxBuffer.Size;
    glyph_rows_viewport(RectF{at.x, at.y, at.x + 400, at.y + 260}, grid);
    drawn = ImGui::GetCurrentWindow()->DrawList->VtxBuffer.Size - before;
    // The whole grid's height is reserved.
    EXPECT_NEAR(ImGui::GetCursorScreenPos().y - at.y,
                static_cast<float>(grid.rows) * (32 + ImGui::GetStyle().ItemSpacing.y), 40.0f);
  });
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 20000);  // a few rows of cells, not 65,536 of them
}

// The face the window shows follows the text layer in focus, and its characters and pictures come from
// the text engine: the embedded Inter has Latin letters, an unknown family has none.
TEST(GlyphGrid, TheFaceInFocusAndItsCharacters) {
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  EXPECT_EQ(glyph_panel_face(*state), (GlyphFace{"Inter", "Regular"})) << "a pixel layer: the default face";
  doc::Document d = *state->engine.slots[0].document;
  doc::TextContent text;
  text.text = "Hi";
  doc::TextRun run;
  run.len = 2;
  run.style.font_family = "JetBrains Mono";
  run.style.italic = true;
  text.runs = {run};
  doc::Layer layer =
      doc::new_layer("T", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  layer.content = text;
  state->engine.slots[0].active_layer_id = layer.id;
  d.layers.push_back(std::move(layer));
  state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  EXPECT_EQ(glyph_panel_face(*state), (GlyphFace{"JetBrains Mono", "Italic"}))
      << "no style name: by its slant";

  const doc::CharStyle bold = char_style_for_face("Inter", "Bold Italic");
  EXPECT_EQ(bold.font_family, "Inter");
  EXPECT_GE(bold.weight, 700);
  EXPECT_TRUE(bold.italic);

  const std::span<const char32_t> inter = glyph_face_coverage({"Inter", "Regular"});
  ASSERT_FALSE(inter.empty());
  EXPECT_TRUE(std::is_sorted(inter.begin(), inter.end()));
  EXPECT_TRUE(std::binary_search(inter.begin(), inter.end(), U'A'));
  EXPECT_TRUE(std::binary_search(inter.begin(), inter.end(), U' ')) << "the space stays";
  EXPECT_FALSE(std::binary_search(inter.begin(), inter.end(), U'\n'));
  EXPECT_EQ(glyph_face_coverage({"Inter", "Regular"}).data(), inter.data()) << "computed once";
  EXPECT_TRUE(glyph_face_coverage({"No Such Family 7", "Regular"}).empty());
  // No texture without a window; the grid then draws with the interface font.
  EXPECT_EQ(glyph_texture(*state, {"Inter", "Regular"}, U'A', 26), nullptr);
}

TEST(GlyphGrid, RecentGlyphsKeepTheNewestTwelveOnce) {
  std::vector<std::string> recent;
  for (int i = 0; i < 13; ++i) remember_recent_glyph(recent, std::string(1, static_cast<char>('a' + i)));
  ASSERT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent.front(), "m");
  EXPECT_EQ(recent.back(), "b") << "the oldest went";
  remember_recent_glyph(recent, "f");
  EXPECT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent.front(), "f");
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "f"), 1);
  EXPECT_EQ(glyph_categories().size(), 14u);
  EXPECT_EQ(glyph_categories().front(), "Entire Font");
}

// The window over a chosen face and range: its rows are there, the recent block without cells while
// nothing was inserted, one cell per inserted glyph after; an insertion into the text being edited
// goes into the recent list, a failed one does not.
TEST(GlyphGrid, TheWindowsRowsAndItsRecentGlyphs) {
  auto s = testing::painted_editor(16, 16, {0, 0, 1, 1});
  s->ui.glyph_family = "Inter";
  s->ui.glyph_style = "Bold";
  EXPECT_EQ(glyph_panel_face(*s), (GlyphFace{"Inter", "Bold"})) << "a chosen face wins over the layer's";
  s->ui.glyph_category = "Basic Latin";
  BareFrames f(ImVec2(380, 600));
  const auto body = [&] { (void)glyphs_window(*s); };
  f.frame(0, 0, false, body);
  for (const char* salt :
       {"qv-glyph-category", "qv-glyph-style", "qv-glyph-recent", "qv-glyph-status", "qv-glyph-cell-size"})
    EXPECT_FALSE(BareFrames::rect(salt) == RectF{}) << salt;
  EXPECT_TRUE(BareFrames::rect("qv-glyph-recent.0") == RectF{});

  GlyphGrid grid;
  grid.inserted = "A";
  take_glyph_pick(*s, grid);  // no text being edited
  EXPECT_TRUE(s->ui.glyph_recent.empty());

  doc::Document d = *s->engine.slots[0].document;
  doc::TextContent text;
  text.text = "Hi";
  doc::Layer layer =
      doc::new_layer("T", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  layer.content = text;
  const uint64_t id = layer.id;
  d.layers.push_back(std::move(layer));
  s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  s->engine.slots[0].active_layer_id = id;
  s->text_edit = ActiveTextEdit{id, 2, 2, "type-9", false};
  take_glyph_pick(*s, grid);
  ASSERT_EQ(s->ui.glyph_recent, (std::vector<std::string>{"A"})) << s->ui.status_message;
  f.frame(0, 0, false, body);
  EXPECT_FALSE(BareFrames::rect("qv-glyph-recent.0") == RectF{});
  EXPECT_TRUE(BareFrames::rect("qv-glyph-recent.1") == RectF{});
}

TEST(GlyphGrid, AnInsertionGoesAtTheEndOfTheTypeLayerOrInPlaceOfTheEditedSelection) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  engine::add_document(s->engine,
                       doc::new_document("t", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8));
  const auto text_of_active = [&]() -> std::string {
    const engine::DocumentSlot& slot = *engine::active_slot(s->engine);
    const doc::Layer* l =
        slot.active_layer_id ? doc::find_layer(*slot.document, *slot.active_layer_id) : nullptr;
    const auto* t = l ? std::get_if<doc::TextContent>(&l->content) : nullptr;
    return t ? t->text : std::string("(not text)");
  };
  GlyphGrid grid;
  grid.inserted = "\xC3\xA9";  // é
  // No type layer: the engine refuses, the status line says where glyphs go, nothing is remembered.
  take_glyph_pick(*s, grid);
  EXPECT_EQ(s->ui.status_message, "Select a type layer or click into text to insert glyphs");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_TRUE(s->ui.glyph_recent.empty());

  const engine::CommandResult made = engine::execute_command_and_wait(
      s->engine, "type.create", nlohmann::json{{"text", "Cafe"}, {"x", 5}, {"y", 30}});
  ASSERT_TRUE(made) << made.error().text();
  const uint64_t layer = engine::result_value(made)["layer"].get<uint64_t>();
  // No text being edited: at the end of the active type layer's text.
  take_glyph_pick(*s, grid);
  EXPECT_EQ(text_of_active(), "Cafe\xC3\xA9");
  EXPECT_EQ(s->ui.glyph_recent, std::vector<std::string>{"\xC3\xA9"});
  // Editing with "af" selected (the caret before the anchor): the glyph replaces it and the caret
  // lands after it.
  s->text_edit = ActiveTextEdit{layer, 1, 3, "type-glyphs", false};
  grid.inserted = "\xE2\x80\xA0";  // †
  take_glyph_pick(*s, grid);
  EXPECT_EQ(text_of_active(),
            "C\xE2\x80\xA0"
            "e\xC3\xA9");
  EXPECT_EQ(s->text_edit->caret, 2u);
  EXPECT_EQ(s->text_edit->anchor, 2u);
  EXPECT_EQ(s->ui.glyph_recent, (std::vector<std::string>{"\xE2\x80\xA0", "\xC3\xA9"}));
}

}  // namespace
}  // namespace qv::ui::glyph_grid_test
