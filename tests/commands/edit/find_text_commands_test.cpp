// Find and Replace Text through the dispatcher: walking the matches with the cursor and wrapping,
// change and change-and-find, change all in one step, the layer narrowing, the availability and errors.
#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "support/engine_fixture.hpp"
#include "support/type_fixture.hpp"

namespace qv::commands::find_text_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
using namespace type_testing;

// Runs the command with "hello" as the search text unless the caller gives one, so a test of a
// missing `find` must not go through here. Without an `action` the command changes all matches. A
// failed run is recorded and gives a null value.
json find(Engine& e, json params) {
  params["find"] = params.value("find", "hello");
  auto r = run(e, "edit.findAndReplaceText", std::move(params));
  EXPECT_TRUE(r) << error_text(r);
  return r ? result_json(r) : json();
}

TEST(FindAndReplaceText, FindWalksAndWrapsWithoutMarkingTheDocument) {
  Engine e = canvas();
  EXPECT_EQ(error_text(run(e, "edit.findAndReplaceText", {{"find", "x"}})),
            "command `edit.findAndReplaceText` is not available right now: the document has no type layers");
  const auto id = add_text(e, "Hello hello HELLO");
  // Treats the document with its new text as saved, so that `modified()` can only turn true
  // through the searches below.
  slot_of(e).saved_revision = slot_of(e).revision;
  std::vector<uint64_t> starts;
  // Three matches and four searches: each starts from the cursor the last one left, and the fourth
  // wraps from 12 back to 0.
  for (int i = 0; i < 4; ++i) {
    const json r = find(e, {{"action", "find"}});
    ASSERT_TRUE(r["found"].is_object());
    EXPECT_EQ(r["found"]["layer"], id);
    starts.push_back(r["found"]["start"]);
  }
  EXPECT_EQ(starts, (std::vector<uint64_t>{0, 6, 12, 0}));
  EXPECT_FALSE(slot_of(e).modified());
  // The cursor is on the match at 0. With case the only match is the lower-case word at 6; the
  // backward search then goes from there to 0.
  EXPECT_EQ(find(e, {{"action", "find"}, {"caseSensitive", true}})["found"]["start"], 6);
  EXPECT_EQ(find(e, {{"action", "find"}, {"forward", false}})["found"]["start"], 0);
}

// Offsets in the first text are 0 for "cat", 4 for "concat", 11 for "cat_" and 16 for the last
// "cat". As whole words only 0 and 16 match, since an underscore counts as part of a word.
TEST(FindAndReplaceText, ChangeChangeFindAndChangeAll) {
  Engine e = canvas();
  const auto id = add_text(e, "cat concat cat_ cat.");
  // This search has to come first: "change" replaces the match the cursor is on.
  EXPECT_EQ(find(e, {{"find", "cat"}, {"action", "find"}, {"wholeWord", true}})["found"]["start"], 0);
  const json changed =
      find(e, {{"find", "cat"}, {"replace", "dog"}, {"action", "change"}, {"wholeWord", true}});
  EXPECT_EQ(changed, json({{"changed", {{"end", 3}, {"layer", id}, {"start", 0}}}}));
  EXPECT_EQ(text_of(e, id).text, "dog concat cat_ cat.");
  EXPECT_EQ(slot_of(e).history.current_label, "Replace Text");
  // The collapsed cursor is no match: the next "change" finds instead.
  const json next = find(e, {{"find", "cat"}, {"replace", "dog"}, {"action", "change"}, {"wholeWord", true}});
  EXPECT_EQ(next["changed"], nullptr);
  EXPECT_EQ(next["found"]["start"], 16);
  // Replaces the match found at 16 and searches on at once. Nothing is left to find, so the cursor
  // is dropped as well.
  const json both =
      find(e, {{"find", "cat"}, {"replace", "cow"}, {"action", "changeFind"}, {"wholeWord", true}});
  EXPECT_EQ(both["changed"]["start"], 16);
  EXPECT_EQ(both["found"], nullptr);  // no whole word "cat" is left
  EXPECT_FALSE(e.find_cursor);
  EXPECT_EQ(text_of(e, id).text, "dog concat cat_ cow.");

  const auto other = add_text(e, "one cat");
  const auto steps = slot_of(e).history.undo.size();
  // Neither case nor whole words are asked for, so "concat" and "cat_" in the first layer and
  // "cat" in the second count: three changes in two layers, recorded as one step.
  EXPECT_EQ(find(e, {{"find", "CAT"}, {"replace", "x"}}), json({{"count", 3}, {"layers", 2}}));
  EXPECT_EQ(text_of(e, id).text, "dog conx x_ cow.");
  EXPECT_EQ(text_of(e, other).text, "one x");
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Replace All Text");
  EXPECT_EQ(find(e, {{"find", "zebra"}}), json({{"count", 0}, {"layers", 0}}));
  // A search without matches succeeds with zero counts and must not add a step.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
}

TEST(FindAndReplaceText, OneLayerLockedLayersAndErrors) {
  Engine e = canvas();
  const auto id = add_text(e, "hello");
  // The new pixel layer becomes the active one, so a search limited to the active layer has no
  // text to look at. Naming a layer by id searches that layer instead.
  ASSERT_TRUE(run(e, "layer.new.layer"));
  EXPECT_EQ(find(e, {{"action", "find"}, {"allLayers", false}})["found"], nullptr);
  EXPECT_EQ(find(e, {{"allLayers", false}}), json({{"count", 0}, {"layers", 0}}));
  EXPECT_EQ(find(e, {{"action", "find"}, {"allLayers", false}, {"layer", id}})["found"]["layer"], id);
  // An empty, a non-string and an absent `find` are the same error. `run` is used directly because
  // the helper would fill in the absent one.
  for (json bad : {json{{"find", ""}}, json{{"find", 3}}, json::object()})
    EXPECT_EQ(error_text(run(e, "edit.findAndReplaceText", bad)),
              "invalid parameters for `edit.findAndReplaceText`: missing `find`");
  EXPECT_EQ(error_text(run(e, "edit.findAndReplaceText", {{"find", "a"}, {"action", "replace"}})),
            "invalid parameters for `edit.findAndReplaceText`: unknown action `replace` "
            "(find|change|changeFind|changeAll)");
  // A fully locked layer doesn't count as a type layer here, so the command becomes unavailable
  // instead of reporting zero changes.
  ASSERT_TRUE(run(e, "layer.setProps", {{"layer", id}, {"locks", {{"all", true}}}}));
  EXPECT_EQ(error_text(run(e, "edit.findAndReplaceText", {{"find", "hello"}})),
            "command `edit.findAndReplaceText` is not available right now: the document has no type layers");
}

}  // namespace
}  // namespace qv::commands::find_text_commands_test
