// Check Spelling through the dispatcher: listing with suggestions and ignore lists, one change with
// its check of the word, change all of whole words, the user dictionary, and the errors.
#include "commands/type/spelling_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "support/engine_fixture.hpp"
#include "support/type_fixture.hpp"

namespace qv::commands::spelling_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
using namespace type_testing;

// Runs the command and hands back its JSON. A failure is recorded with its message but does not
// end the test, which then goes on with a null json.
json spell(Engine& e, json params) {
  auto r = run(e, "edit.checkSpelling", std::move(params));
  EXPECT_TRUE(r) << error_text(r);
  return r ? result_json(r) : json();
}

TEST(CheckSpelling, ListsWithSuggestionsAndIgnores) {
  Engine e = canvas();
  // This has to run before `add_text`: the refusal depends on the document having no type layer
  // yet.
  EXPECT_EQ(error_text(run(e, "edit.checkSpelling")),
            "command `edit.checkSpelling` is not available right now: the document has no type layers");
  const auto id = add_text(e, "Teh cat");
  const json list = spell(e, json::object());
  ASSERT_EQ(list["count"], 1);
  const json& m = list["misspellings"][0];
  EXPECT_EQ(m["word"], "Teh");
  EXPECT_EQ(m["layer"], id);
  // Offsets are half open: "Teh" fills characters 0, 1 and 2 of "Teh cat", so `end` is 3.
  EXPECT_EQ(m["start"], 0);
  EXPECT_EQ(m["end"], 3);
  ASSERT_FALSE(m["suggestions"].empty());
  EXPECT_EQ(m["suggestions"][0], "The");
  // Without a `suggestions` parameter a word gets five suggestions at most.
  EXPECT_LE(m["suggestions"].size(), 5u);
  // Leaving out `action` means "check": the two results must agree in full, not just in their
  // counts.
  EXPECT_EQ(spell(e, {{"action", "check"}}), list);
  // The ignore list is matched without regard to case, so "TEH" hides "Teh", the only misspelling
  // here.
  EXPECT_EQ(spell(e, {{"ignore", {"TEH"}}})["count"], 0);
  EXPECT_TRUE(spell(e, {{"suggestions", 0}})["misspellings"][0]["suggestions"].empty());
  // A fractional count is not an error; it gives the same list as leaving the parameter out.
  EXPECT_EQ(spell(e, {{"suggestions", 2.5}})["misspellings"][0]["suggestions"], m["suggestions"]);
  // An enormous count asks for no more than the dictionary could give.
  EXPECT_FALSE(spell(e, {{"suggestions", uint64_t(1) << 62}})["misspellings"][0]["suggestions"].empty());
  // "suggest" judges the word it is given, not the document, and echoes it as typed.
  const json suggest = spell(e, {{"action", "suggest"}, {"word", "teh"}});
  EXPECT_EQ(suggest["correct"], false);
  EXPECT_EQ(suggest["word"], "teh");
  EXPECT_EQ(spell(e, {{"action", "suggest"}, {"word", "cat"}})["correct"], true);
  EXPECT_EQ(error_text(run(e, "edit.checkSpelling", {{"action", "ignore"}})),
            R"(invalid parameters for `edit.checkSpelling`: unknown action "ignore")");
}

TEST(CheckSpelling, ChangeOneAndChangeAll) {
  Engine e = canvas();
  // Four forms of the word matter here: "Teh" at 0, "teh" at 9 and 26, and the longer words
  // "tehran" and "teh's" that must not be touched.
  const auto id = add_text(e, "Teh cat, teh tehran teh's teh");
  const auto revision = slot_of(e).revision;
  // `word` states what the caller believes is at the range. It is compared with case, so a range
  // that no longer fits its word is refused instead of overwriting other text.
  EXPECT_EQ(error_text(run(e, "edit.checkSpelling",
                           {{"action", "change"},
                            {"layer", id},
                            {"start", 0},
                            {"end", 3},
                            {"word", "teh"},
                            {"replace", "The"}})),
            R"(invalid parameters for `edit.checkSpelling`: the text at 0..3 is "Teh", not "teh")");
  EXPECT_EQ(error_text(run(e, "edit.checkSpelling",
                           {{"action", "change"}, {"layer", id}, {"start", 0}, {"end", 3}})),
            "invalid parameters for `edit.checkSpelling`: `change` needs `replace`");
  // Neither refused change may have touched the document.
  EXPECT_EQ(slot_of(e).revision, revision);
  const json changed = spell(
      e,
      {{"action", "change"}, {"layer", id}, {"start", 0}, {"end", 3}, {"word", "Teh"}, {"replace", "The"}});
  EXPECT_EQ(changed, json({{"changed", 1}, {"end", 3}, {"layer", id}, {"start", 0}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Check Spelling");
  // Position 0 already reads "The", so the whole words left to change are those at 9 and 26: two
  // changes in one layer.
  EXPECT_EQ(spell(e, {{"action", "changeAll"}, {"word", "teh"}, {"replace", "the"}}),
            json({{"changed", 2}, {"layers", 1}}));
  EXPECT_EQ(text_of(e, id).text, "The cat, the tehran teh's the");
  // Finding nothing to change is a success with zero counts, and it must not leave an empty step
  // in the undo list.
  const auto steps = slot_of(e).history.undo.size();
  EXPECT_EQ(spell(e, {{"action", "changeAll"}, {"word", "zebra"}, {"replace", "x"}}),
            json({{"changed", 0}, {"layers", 0}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
  EXPECT_EQ(
      error_text(run(e, "edit.checkSpelling", {{"action", "changeAll"}, {"word", ""}, {"replace", "x"}})),
      "invalid parameters for `edit.checkSpelling`: `changeAll` needs `word`");
}

TEST(CheckSpelling, UserDictionary) {
  Engine e = canvas();
  add_text(e, "Teh");
  const auto prefs = e.prefs_revision;
  // The word is trimmed before it is stored, and the answer carries the trimmed form.
  EXPECT_EQ(spell(e, {{"action", "add"}, {"word", "  colour  "}}),
            json({{"added", true}, {"userDictionary", {"colour"}}, {"word", "colour"}}));
  // "addToDictionary" is accepted as well as "add". A word already present in another case is not
  // added a second time, and the call still succeeds.
  EXPECT_EQ(spell(e, {{"action", "addToDictionary"}, {"word", "Colour"}})["added"], false);
  EXPECT_EQ(e.prefs_revision, prefs + 2);
  spell(e, {{"action", "add"}, {"word", "Apple"}});
  spell(e, {{"action", "add"}, {"word", "Teh"}});
  // The list is kept sorted without regard to case; plain byte order would put "Teh" before
  // "colour".
  EXPECT_EQ(e.preferences.user_dictionary, (std::vector<std::string>{"Apple", "colour", "Teh"}));
  // The layer's only word is now in the dictionary, so the check no longer reports it.
  EXPECT_EQ(spell(e, json::object())["count"], 0);
  for (const char* bad : {"two words", "   "})
    EXPECT_EQ(error_text(run(e, "edit.checkSpelling", {{"action", "add"}, {"word", bad}})),
              "invalid parameters for `edit.checkSpelling`: `add` needs a single `word`");
  // Removal ignores case too, and the remaining words keep their order.
  EXPECT_EQ(spell(e, {{"action", "removeFromDictionary"}, {"word", "COLOUR"}}),
            json({{"removed", true}, {"userDictionary", {"Apple", "Teh"}}}));
  EXPECT_EQ(spell(e, {{"action", "removeFromDictionary"}, {"word", "none"}})["removed"], false);
}

}  // namespace
}  // namespace qv::commands::spelling_commands_test
