// Check Spelling's window side: what opens it and what the engine keeps for itself, the walk through
// the words (ignore, ignore all, change, change all, add), the refresh that follows the document, and
// the body's buttons in a toolkit context without a window.
#include "ui/dialogs/check_spelling/check_spelling.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <map>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/router.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::check_spelling_test {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> state_with_text(const char* text) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  engine::add_document(s->engine,
                       doc::new_document("t", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8));
  if (text) {
    const engine::CommandResult made = engine::execute_command_and_wait(
        s->engine, "type.create", json{{"text", text}, {"x", 10}, {"y", 40}});
    EXPECT_TRUE(made) << made.error().text();
  }
  sync_document_views(*s);
  return s;
}

std::string layer_text(const AppState& s) {
  const doc::Document& d = *engine::active_slot(s.engine)->document;
  for (const auto& entry : doc::collect_layer_paths(d))
    if (const auto* t = std::get_if<doc::TextContent>(&entry.layer->content)) return t->text;
  return {};
}

std::vector<std::string> words(const AppState& s) {
  std::vector<std::string> out;
  for (const json& m : s.spell_check->misspellings) out.push_back(m.value("word", ""));
  return out;
}

TEST(CheckSpelling, WhatOpensTheWindowAndWhatStaysWithTheEngine) {
  auto s = state_with_text("Teh cat");
  EXPECT_FALSE(check_spelling_command(*s, "edit.undo", json::object()));
  for (const json& params : {json{{"action", "list"}}, json{{"ui", false}}}) {
    EXPECT_FALSE(check_spelling_command(*s, "edit.checkSpelling", params)) << params;
    EXPECT_FALSE(s->spell_check);
  }
  // A non-boolean "allLayers" checks every layer, and parameters that are not an object count as none.
  for (const json& params : {json{{"allLayers", "no"}}, json(), json{{"ui", true}}}) {
    s->spell_check.reset();
    const auto opened = check_spelling_command(*s, "edit.checkSpelling", params);
    ASSERT_TRUE(opened && *opened) << params;
    EXPECT_EQ((**opened)["dialog"], "checkSpelling");
    ASSERT_EQ((**opened)["misspellings"].size(), 1u);
    ASSERT_TRUE(s->spell_check);
    EXPECT_TRUE(s->spell_check->all_layers);
  }
  const auto one_layer = check_spelling_command(*s, "edit.checkSpelling", json{{"allLayers", false}});
  ASSERT_TRUE(one_layer && *one_layer);
  EXPECT_FALSE(s->spell_check->all_layers);
  // The menu row goes the same way.
  s->spell_check.reset();
  const MenuAnswer menu = run_menu_command(*s, "edit.checkSpelling", json());
  ASSERT_TRUE(menu) << menu.error();
  EXPECT_TRUE(s->spell_check);

  // A document without text: the engine's refusal is the answer and no window opens; an open check stays.
  auto bare = state_with_text(nullptr);
  const auto refused = check_spelling_command(*bare, "edit.checkSpelling", json::object());
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_NE(refused->error().find("no type layers"), std::string::npos) << refused->error();
  EXPECT_FALSE(bare->spell_check);
  bare->spell_check = SpellCheckState{{json{{"word", "kept"}}}, {"x"}, "y", 0, true};
  EXPECT_FALSE(open_check_spelling(*bare, true));
  EXPECT_EQ(bare->spell_check->ignored, std::vector<std::string>{"x"});
}

TEST(CheckSpelling, IgnoreMovesOnAndIgnoreAllDropsEveryOccurrence) {
  auto s = state_with_text("Teh cat teh dgo TEH");
  ASSERT_TRUE(open_check_spelling(*s, true));
  SpellCheckState& c = *s->spell_check;
  EXPECT_EQ(words(*s), (std::vector<std::string>{"Teh", "teh", "dgo", "TEH"}));
  EXPECT_EQ(c.change_to, first_suggestion(current_misspelling(c)).value_or("?"));
  EXPECT_FALSE(c.change_to.empty());
  // The list asks for more suggestions than the engine gives unasked.
  EXPECT_GT(c.misspellings[0]["suggestions"].size(), 5u);
  run_spelling_action(*s, "ignore");
  EXPECT_EQ(c.current, 1u);
  run_spelling_action(*s, "ignoreAll");  // "teh" in every case, all three in one refresh
  EXPECT_EQ(words(*s), (std::vector<std::string>{"dgo"}));
  EXPECT_EQ(c.ignored, std::vector<std::string>{"teh"});
  EXPECT_EQ(c.current, 1u);
  EXPECT_EQ(current_misspelling(c), nullptr);  // past the end: the check is complete
  EXPECT_EQ(c.change_to, "");
  // Unknown names and word actions without a word do nothing.
  const std::string before = layer_text(*s);
  for (const char* action : {"change", "changeAll", "bogus"}) run_spelling_action(*s, action);
  EXPECT_EQ(layer_text(*s), before);
  run_spelling_action(*s, "relist");  // the checkbox turned: from the first word again
  EXPECT_EQ(c.current, 0u);
  EXPECT_EQ(words(*s), (std::vector<std::string>{"dgo"}));
  run_spelling_action(*s, "done");
  EXPECT_FALSE(s->spell_check);
}

TEST(CheckSpelling, ChangeSendsTheEditedTextAndTheListFollowsTheDocument) {
  auto s = state_with_text("Teh cat teh dgo");
  ASSERT_TRUE(open_check_spelling(*s, true));
  s->spell_check->change_to = "Thee";  // edited by hand
  run_spelling_action(*s, "change");
  EXPECT_EQ(layer_text(*s), "Thee cat teh dgo");
  // "Thee" is a word: the same index now shows the next one.
  EXPECT_EQ(words(*s), (std::vector<std::string>{"teh", "dgo"}));
  s->spell_check->change_to = "the";
  run_spelling_action(*s, "changeAll");
  EXPECT_EQ(layer_text(*s), "Thee cat the dgo");
  EXPECT_EQ(words(*s), (std::vector<std::string>{"dgo"}));
  run_spelling_action(*s, "add");
  EXPECT_TRUE(s->spell_check->misspellings.empty());
  const auto& dict = s->engine.preferences.user_dictionary;
  EXPECT_NE(std::find(dict.begin(), dict.end(), "dgo"), dict.end());

  // A word whose place no longer holds it: the engine refuses, the status line says so, and the list is
  // fetched again from the document as it is.
  auto stale = state_with_text("Teh cat");
  ASSERT_TRUE(open_check_spelling(*stale, true));
  stale->spell_check->misspellings[0]["start"] = 4;
  stale->spell_check->misspellings[0]["end"] = 7;
  run_spelling_action(*stale, "change");
  EXPECT_TRUE(stale->ui.status_error);
  EXPECT_NE(stale->ui.status_message.find("not \"Teh\""), std::string::npos) << stale->ui.status_message;
  EXPECT_EQ(layer_text(*stale), "Teh cat");
  ASSERT_EQ(stale->spell_check->misspellings.size(), 1u);
  EXPECT_EQ(stale->spell_check->misspellings[0]["start"], 0);
  // A misspelling missing its place sends nulls, which the engine names.
  stale->spell_check->misspellings[0].erase("layer");
  run_spelling_action(*stale, "change");
  EXPECT_NE(stale->ui.status_message.find("needs `layer`"), std::string::npos) << stale->ui.status_message;
}

TEST(CheckSpellingBody, WordButtonsOnlyWithAWordAndSuggestionsFillTheField) {
  testing::BareFrames h(ImVec2(520, 420), ImVec2(800, 600));
  const json word{{"word", "Teh"}, {"suggestions", {"The", "Ten", 5, "Tea"}}};
  const json* shown = nullptr;
  std::string change_to = "The", action;
  bool all = true;
  std::map<std::string, RectF, std::less<>> rects;
  const auto body = [&] {
    const std::string a = check_spelling_body(shown, change_to, all);
    if (!a.empty()) action = a;
    rects = noted_widget_rects();
  };
  const auto centre = [&](const char* id) {
    const RectF r = rects.at(id);
    return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  };
  h.frame(-10, -10, false, body);
  for (const char* id : {"qv-checkSpelling.ignore", "qv-checkSpelling.ignoreAll", "qv-checkSpelling.change",
                         "qv-checkSpelling.changeAll", "qv-checkSpelling.add"}) {
    h.click(centre(id), body);
    EXPECT_EQ(action, "") << id << " answered while no word is shown";
  }
  h.click(centre("qv-checkSpelling.done"), body);
  EXPECT_EQ(action, "done");
  EXPECT_FALSE(rects.contains("qv-checkSpelling.suggestion.0"));

  shown = &word;
  action.clear();
  h.frame(-10, -10, false, body);
  EXPECT_TRUE(rects.contains("qv-checkSpelling.suggestion.3"));
  EXPECT_FALSE(rects.contains("qv-checkSpelling.suggestion.2"));  // not a string: no row
  h.click(centre("qv-checkSpelling.suggestion.1"), body);
  EXPECT_EQ(change_to, "Ten");
  EXPECT_EQ(action, "");
  h.click(centre("qv-checkSpelling.changeAll"), body);
  EXPECT_EQ(action, "changeAll");
  h.click(centre("qv-checkSpelling.allLayers"), body);
  EXPECT_FALSE(all);
  EXPECT_EQ(action, "relist");
}

// The window is as wide for a short word without suggestions as for a long one with many.
TEST(CheckSpellingWindow, KeepsItsWidthWhateverItShows) {
  auto s = state_with_text(nullptr);
  testing::BareFrames h(ImVec2(1200, 800), ImVec2(1200, 800));
  const auto width = [&](std::vector<json> misspellings) {
    s->spell_check = SpellCheckState{};
    s->spell_check->misspellings = std::move(misspellings);
    for (int i = 0; i < 3; ++i) h.frame(-10, -10, false, [&] { check_spelling_window(*s, false); });
    const RectF r = noted_widget_rects().at("qv-checkSpelling");
    return r.x1 - r.x0;
  };
  const float none = width({});
  const float long_word = width({json{{"word", std::string(120, 'w')},
                                      {"suggestions", {std::string(90, 's'), "b", "c", "d", "e", "f"}}}});
  EXPECT_NEAR(none, kCheckSpellingWidth + 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);
  EXPECT_FLOAT_EQ(long_word, none);
}

}  // namespace
}  // namespace qv::ui::check_spelling_test
