// The settings windows' list bodies (the toolbar and menu grids, the Preset Manager's list) and the
// Preset Manager that "Preset Manager…" opens, in a toolkit context without a window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/preferences/preference_lists.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::preference_lists_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The tests take a widget that was not drawn to have a rectangle without width, so the width alone
// tells drawn from absent.
bool drawn(const RectF& r) { return r.x1 > r.x0; }

TEST(PresetManagerList, AnEmptyListShowsOnlyItsHint) {
  BareFrames h;
  uint64_t selected = 0;
  json fields = json::object();
  // The pointer sits outside the window with its button up, so the frame only lays out the list
  // and notes the rectangles.
  h.frame(-100, -100, false, [&] { preset_manager_list({}, selected, fields, rgb(0x606068)); });
  EXPECT_TRUE(drawn(BareFrames::rect("qv-preset-manager-empty")));
  // Counting every noted rectangle also catches a stray row or button whose id the test does not
  // know.
  EXPECT_EQ(noted_widget_rects().size(), 1u);
  EXPECT_EQ(fields, json::object());
}

TEST(PresetManagerList, AClickSelectsItsIndexAndReplacesTheNewName) {
  BareFrames h;
  // ImGui cuts a visible label at "##" and keeps the rest for the widget's id, so this name shows
  // whether the stored text comes from the list rather than from the drawn label.
  const std::vector<std::string> names{"Soft", "Hard", "Chalk ##2", "Spray"};
  uint64_t selected = 9;  // beyond the list: nothing selected, and nothing changes it by itself
  json fields = {{"newName", "typed before"}};
  const auto body = [&] { preset_manager_list(names, selected, fields, rgb(0x606068)); };
  h.frame(-100, -100, false, body);
  EXPECT_EQ(selected, 9u);
  EXPECT_FALSE(drawn(BareFrames::rect("qv-preset-manager-empty")));
  // Row ids end in the zero-based index, so "row.2" is the third name. The click needs the place
  // noted by the frame before it.
  const RectF third = BareFrames::rect("qv-preset-manager-row.2");
  ASSERT_TRUE(drawn(third));
  h.click(BareFrames::middle(third), body);
  EXPECT_EQ(selected, 2u);
  EXPECT_EQ(fields["newName"], "Chalk ##2") << "the name whole, \"##\" included";
}

TEST(PreferenceGrids, EachGridSetsItsColumnsSpacingAndStripes) {
  BareFrames h;
  int columns = 0;
  ImVec2 spacing;
  bool striped = false;
  // Starts non-empty so that the later check for "" passes only if the grid's callback ran and
  // assigned it.
  std::string scratch = "x";
  h.frame(-100, -100, false, [&] {
    // The current table and the pushed spacing exist only while the grid is running its callback,
    // so they are copied out here and compared after the frame.
    toolbar_tools_grid([&] {
      columns = ImGui::TableGetColumnCount();
      spacing = ImGui::GetStyle().ItemSpacing;
      striped = (ImGui::GetCurrentTable()->Flags & ImGuiTableFlags_RowBg) != 0;
    });
  });
  EXPECT_EQ(columns, 2);
  EXPECT_EQ((std::pair{spacing.x, spacing.y}), (std::pair{16.0f, 4.0f}));
  EXPECT_FALSE(striped);
  h.frame(-100, -100, false, [&] {
    menu_items_grid([&](std::string& buffer) {
      scratch = buffer;
      columns = ImGui::TableGetColumnCount();
      spacing = ImGui::GetStyle().ItemSpacing;
      striped = (ImGui::GetCurrentTable()->Flags & ImGuiTableFlags_RowBg) != 0;
    });
  });
  EXPECT_EQ(columns, 3);
  EXPECT_EQ((std::pair{spacing.x, spacing.y}), (std::pair{12.0f, 3.0f}));
  EXPECT_TRUE(striped);
  EXPECT_EQ(scratch, "") << "the rows are handed an empty buffer";
  EXPECT_NE(ImGui::GetStyle().ItemSpacing.x, 12.0f) << "the spacing is put back";
}

TEST(PresetManager, TheKindBoxListsEachKindAndTheButtonsRenameAndDeleteTheSelectedPreset) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  for (const char* name : {"Star", "Moon", "Heart", "Drop"}) s->engine.custom_shapes.push_back({name, {}});
  // The result is nested: the outer part says whether this function took the command on, the inner
  // part whether it succeeded. Given parameters, the same command leaves the outer part empty.
  const auto opened = run_preferences_menu_command(*s, "edit.presets.presetManager", json::object());
  ASSERT_TRUE(opened && *opened);
  ASSERT_EQ(s->dialogs.size(), 1u);
  // A reference into the open dialog, so what the page writes lands in the dialog's own state. It
  // relies on no other dialog being opened or closed while the test runs.
  json& fields = s->dialogs.back().fields;
  EXPECT_EQ(fields["__prefsui"], "presets");
  EXPECT_FALSE(run_preferences_menu_command(*s, "edit.presets.presetManager", {{"kind", "brushes"}}))
      << "with parameters it is the engine's command";

  BareFrames h(ImVec2(500, 500));
  const auto body = [&] { preset_manager_page(*s, fields, 400); };
  h.frame(-100, -100, false, body);
  // Compared with the engine's own brush list, so the check holds whether or not a new engine
  // comes with brushes.
  EXPECT_EQ(drawn(BareFrames::rect("qv-preset-manager-row.0")), !s->engine.brush_presets.presets.empty())
      << "a fresh manager lists the brushes";
  EXPECT_TRUE(drawn(BareFrames::rect("qv-preset-manager-load"))) << "brushes can be loaded";
  // Values unlike the defaults (0 and ""), so that a switch of kind that reset them would be
  // noticed.
  fields["selected"] = 1;
  fields["newName"] = "typed";
  h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-kind")), body);
  // The click opens the box; one more frame makes sure its choices are laid out and have
  // rectangles to click.
  h.frame(-100, -100, false, body);
  ASSERT_TRUE(drawn(BareFrames::rect("qv-choice.preset-kind.2"))) << "the box lists the three kinds";
  h.click(BareFrames::middle(BareFrames::rect("qv-choice.preset-kind.1")), body);
  EXPECT_EQ(fields["kind"], "customShapes");
  EXPECT_EQ(fields["selected"], 1) << "switching keeps the selection";
  EXPECT_EQ(fields["newName"], "typed") << "and the typed name";
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(drawn(BareFrames::rect("qv-preset-manager-load"))) << "only brushes load";
  EXPECT_TRUE(drawn(BareFrames::rect("qv-preset-manager-row.3")));
  EXPECT_LE(BareFrames::rect("qv-preset-manager-name").x1 - BareFrames::rect("qv-preset-manager-name").x0, 201);

  h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-row.1")), body);
  EXPECT_EQ(fields["newName"], "Moon");
  // Only spaces and a tab: nothing is left once the ends are trimmed, so the name counts as blank.
  fields["newName"] = " \t ";
  h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-rename")), body);
  EXPECT_EQ(s->engine.custom_shapes[1].name, "Moon") << "a blank name keeps Rename disabled";
  fields["newName"] = "  Sun ";
  h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-rename")), body);
  EXPECT_EQ(s->engine.custom_shapes[1].name, "Sun");
  EXPECT_EQ(fields["newName"], "  Sun ") << "the field keeps what was typed";
  // Deleting "Drop" at index 3 shrinks the list from four to three while the selection stays 3.
  // Valid indices are now 0 to 2, so nothing is selected and the second Delete must do nothing.
  h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-row.3")), body);
  h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-delete")), body);
  ASSERT_EQ(s->engine.custom_shapes.size(), 3u);
  EXPECT_EQ(fields["selected"], 3) << "past the end after the last one went";
  h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-delete")), body);
  EXPECT_EQ(s->engine.custom_shapes.size(), 3u) << "no selection inside the list: Delete is disabled";
  EXPECT_FALSE(s->ui.status_error);
}

TEST(PresetManager, DrawingItListsWithoutRunningACommand) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->engine.custom_shapes.push_back({"Star", {}});
  json fields = {{"kind", "customShapes"}};
  BareFrames h(ImVec2(400, 500));
  // Taken before the first draw; several frames follow because a listing command run by the page
  // would add to the log as it draws.
  const size_t logged = s->engine.command_log.size();
  for (int i = 0; i < 3; ++i) h.frame(-100, -100, false, [&] { preset_manager_page(*s, fields, 400); });
  EXPECT_TRUE(drawn(BareFrames::rect("qv-preset-manager-row.0")));
  EXPECT_EQ(s->engine.command_log.size(), logged) << "the list is read, not run through the command log";
}

TEST(PresetManager, FieldsOfTheWrongKindReadAsTheirDefaultsAndAnIndexPastTheListDisablesTheButtons) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->engine.custom_shapes.push_back({"Star", {}});
  BareFrames h(ImVec2(400, 500));
  // A negative number, a fraction and a string, none of them usable as an index. Each is replaced
  // by 0 in the fields themselves, and comparing the whole object also shows that drawing adds no
  // other key.
  for (const json& bad : {json(-1), json(2.5), json("3")}) {
    json odd = {{"kind", 5}, {"selected", bad}, {"newName", 7}};
    h.frame(-100, -100, false, [&] { preset_manager_page(*s, odd, 400); });
    EXPECT_EQ(odd, (json{{"kind", "brushes"}, {"selected", 0}, {"newName", ""}})) << bad;
  }
  // Both fit 64 bits but not a signed 32-bit index. Narrowed, 4,000,000,000 would become
  // -294,967,296 and pass a plain "less than size" test, while 2^40 has 32 zero low bits and would
  // become 0, the index of "Star".
  for (const json& past : {json(4'000'000'000u), json(uint64_t{1} << 40)}) {
    // The new name is not blank, so only the index can keep Rename disabled.
    json fields = {{"kind", "customShapes"}, {"selected", past}, {"newName", "X"}};
    const auto body = [&] { preset_manager_page(*s, fields, 400); };
    h.frame(-100, -100, false, body);
    h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-delete")), body);
    h.click(BareFrames::middle(BareFrames::rect("qv-preset-manager-rename")), body);
    // An index that is too large but of the right kind is kept as it is, unlike the mistyped ones
    // above, which fall back to 0.
    EXPECT_EQ(fields["selected"], past);
  }
  ASSERT_EQ(s->engine.custom_shapes.size(), 1u) << "no selection within the list: nothing deleted";
  EXPECT_EQ(s->engine.custom_shapes[0].name, "Star");
}

}  // namespace
}  // namespace qv::ui::preference_lists_test
