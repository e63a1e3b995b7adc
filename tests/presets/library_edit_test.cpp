// The edit actions every grouped preset library shares: move positions, rename uniqueness, deletes of
// several names (what went before a missing one stays gone and counts as a change), group edits.
#include "presets/library_edit.hpp"

#include <gtest/gtest.h>

namespace qv::presets::library_edit_test {
namespace {

using nlohmann::json;
using Library = std::vector<PresetGroup<std::string>>;

// Two groups share the name "One" on purpose, to show which of them an action picks; the preset
// names are unique.
Library library() { return {{"One", {"A", "B", "C"}}, {"Two", {"D"}}, {"One", {"E"}}}; }

// Turns success into a fixed word, so an edit that should have failed shows as a text mismatch.
std::string error_of(const LibraryEdit& e) { return e.result ? std::string("(ok)") : e.result.error(); }

TEST(LibraryEdit, MovePositions) {
  // An index past the end, a negative one and one that is not an integer (0.0) all append. A
  // target name is trimmed, and an unknown one creates a group at the end; the emptied source
  // group stays. Of two groups with the target name, the first receives the preset.
  struct Case {
    json params;
    Library after;
  };
  const Case cases[] = {
      {{{"preset", "C"}, {"to", "Two"}, {"index", 0}}, {{"One", {"A", "B"}}, {"Two", {"C", "D"}}, {"One", {"E"}}}},
      {{{"preset", "A"}, {"to", "Two"}, {"index", 99}}, {{"One", {"B", "C"}}, {"Two", {"D", "A"}}, {"One", {"E"}}}},
      {{{"preset", "A"}, {"to", "Two"}, {"index", -1}}, {{"One", {"B", "C"}}, {"Two", {"D", "A"}}, {"One", {"E"}}}},
      {{{"preset", "A"}, {"to", "Two"}, {"index", 0.0}}, {{"One", {"B", "C"}}, {"Two", {"D", "A"}}, {"One", {"E"}}}},
      // Inside one group the positions count without the moved preset.
      {{{"preset", "A"}, {"to", "One"}, {"index", 2}}, {{"One", {"B", "C", "A"}}, {"Two", {"D"}}, {"One", {"E"}}}},
      {{{"preset", "D"}, {"to", " New "}}, {{"One", {"A", "B", "C"}}, {"Two", {}}, {"One", {"E"}}, {"New", {"D"}}}},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh library, so no move builds on an earlier one.
    Library l = library();
    const LibraryEdit e = edit_preset_library(l, "move", c.params);
    ASSERT_TRUE(e.result) << c.params.dump() << error_of(e);
    EXPECT_TRUE(e.changed);
    EXPECT_EQ(l, c.after) << c.params.dump();
  }
  Library l = library();
  // "group" limits where the preset is looked for: A exists, but not in "Two".
  EXPECT_EQ(error_of(edit_preset_library(l, "move", {{"preset", "A"}, {"to", "Two"}, {"group", "Two"}})),
            "no preset \"A\"");
  EXPECT_EQ(error_of(edit_preset_library(l, "move", {{"preset", "A"}})), "missing `to`");
  // Neither refused move has altered the library.
  EXPECT_EQ(l, library());
}

TEST(LibraryEdit, RenameDeleteAndTheirFailures) {
  Library l = library();
  // A preset may keep its own name; it does not count as its own duplicate.
  EXPECT_TRUE(edit_preset_library(l, "rename", {{"preset", "A"}, {"name", "A"}}).result);
  // "D" exists in a group the filter leaves out, and still blocks the name.
  EXPECT_EQ(error_of(edit_preset_library(l, "rename", {{"preset", "A"}, {"name", "D"}, {"group", "One"}})),
            "a preset named \"D\" already exists");
  // A single preset name is trimmed. The filter covers every group called "One", so E is found in
  // the second of them.
  EXPECT_EQ(edit_preset_library(l, "rename", {{"preset", " E "}, {"name", "Z"}, {"group", "One"}}).result.value(),
            (json{{"name", "Z"}}));
  EXPECT_EQ(l[2].items[0], "Z");

  // The entry that is not a string is skipped and not counted, so three entries delete two
  // presets.
  EXPECT_EQ(edit_preset_library(l, "delete", {{"preset", {"A", 7, "B"}}}).result.value(), (json{{"deleted", 2}}));
  EXPECT_EQ(edit_preset_library(l, "delete", {{"preset", json::array()}}).result.value(), (json{{"deleted", 0}}));
  // Names inside a list must match exactly, while the single name on the next line is trimmed and
  // finds C.
  EXPECT_EQ(error_of(edit_preset_library(l, "delete", {{"preset", {" C "}}})), "no preset \" C \"");
  EXPECT_TRUE(edit_preset_library(l, "delete", {{"preset", " C "}}).result);
  l = library();
  // Names are handled in order and the first missing one stops the run, so B is still there.
  const LibraryEdit late = edit_preset_library(l, "delete", {{"preset", {"A", "missing", "B"}}});
  EXPECT_EQ(error_of(late), "no preset \"missing\"");
  EXPECT_TRUE(late.changed);  // A is gone: the caller saves
  EXPECT_EQ(l[0].items, (std::vector<std::string>{"B", "C"}));
  const LibraryEdit early = edit_preset_library(l, "delete", {{"preset", {"missing", "B"}}});
  // The missing name comes first here, so nothing was deleted and there is nothing to save.
  EXPECT_FALSE(early.changed);
}

TEST(LibraryEdit, GroupActions) {
  Library l = {{"Group", {}}, {"Group 1", {}}};
  // The default name takes the first free number: "Group" and "Group 1" are in use, so this one is
  // "Group 2". A blank name on the next line counts as no name and gets "Group 3".
  EXPECT_EQ(edit_preset_library(l, "newGroup", json::object()).result.value(), (json{{"group", "Group 2"}}));
  EXPECT_EQ(edit_preset_library(l, "newGroup", {{"name", "   "}}).result.value(), (json{{"group", "Group 3"}}));
  EXPECT_EQ(edit_preset_library(l, "newGroup", {{"name", "Fresh"}}).result.value(), (json{{"group", "Fresh"}}));

  l = library();
  // Unlike preset names, group names may repeat; this leaves three groups called "One".
  EXPECT_EQ(edit_preset_library(l, "renameGroup", {{"group", "Two"}, {"name", "One"}}).result.value(),
            (json{{"group", "One"}}));
  EXPECT_EQ(l[1].name, "One");
  // Only the first group of that name goes, and "deleted" counts its presets A, B and C. The
  // renamed group holding D moves to the front.
  EXPECT_EQ(edit_preset_library(l, "deleteGroup", {{"group", "One"}}).result.value(),
            (json{{"deleted", 3}, {"group", "One"}}));
  EXPECT_EQ(l.front().items, (std::vector<std::string>{"D"}));
  EXPECT_EQ(error_of(edit_preset_library(l, "deleteGroup", {{"group", "Nope"}})), "no group \"Nope\"");
  EXPECT_EQ(error_of(edit_preset_library(l, "renameGroup", {{"group", "One"}})), "missing `name`");
  // Action names are case-sensitive.
  EXPECT_EQ(error_of(edit_preset_library(l, "Move", json::object())), "unknown action Move");

  std::vector<PresetGroup<std::string>> empty;
  // With no name given and no groups present, a group called "Presets" is created and its index
  // returned, so the caller has a group to add to.
  EXPECT_EQ(group_index_or_create(empty, std::nullopt), 0u);
  EXPECT_EQ(empty.front().name, "Presets");
}

}  // namespace
}  // namespace qv::presets::library_edit_test
