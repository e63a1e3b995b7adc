// Data sets stored without an undo step, and items moved within a list.
#include "edit/unrecorded_edits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"

namespace qv::edit::unrecorded_edits_test {
namespace {

using namespace engine;

// Stores data sets in an engine's first document and follows what happens to its revision, its
// history and its undo and redo, then moves items in short lists. sets() builds one data set per
// name, each holding a single text value equal to that name, and names_of() reads the names back
// from the document in slot 0. The engine tests therefore need their document to be added first.
std::vector<doc::DataSet> sets(std::initializer_list<const char*> names) {
  std::vector<doc::DataSet> out;
  for (const char* n : names) out.push_back(doc::DataSet{n, {doc::DataValue{"v", {doc::VarValue::Text{n}}}}});
  return out;
}
std::vector<std::string> names_of(const Engine& e) {
  std::vector<std::string> out;
  for (const doc::DataSet& s : e.slots[0].document->variables.data_sets) out.push_back(s.name);
  return out;
}

TEST(StoreDataSetsTest, ReplacesOrAppendsOutsideTheHistory) {
  for (bool append : {false, true}) {
    Engine e = new_engine();
    doc::Document d = doc::testing::document_with({"A"});
    d.variables.data_sets = sets({"a", "b", "c"});
    // An index into the list, here "c". Appending leaves it pointing at the same set.
    d.variables.active = 2;
    add_document(e, std::move(d));
    DocumentSlot& slot = e.slots[0];
    // This key and the region below are planted so that a store which reset either of them would
    // be noticed.
    slot.last_coalesce_key = "drag#4";
    slot.dirty_region = geom::Rect{0, 0, 1, 1};
    const uint64_t revision = slot.revision;

    ASSERT_TRUE(store_data_sets(e, sets({"x", "y"}), append));
    EXPECT_EQ(names_of(e), append ? (std::vector<std::string>{"a", "b", "c", "x", "y"})
                                  : (std::vector<std::string>{"x", "y"}));
    // Replacing forgets the set applied last: index 2 would name no set now.
    EXPECT_EQ(slot.document->variables.active, append ? std::optional<uint64_t>(2) : std::nullopt);
    EXPECT_EQ(slot.revision, revision + 1);
    EXPECT_TRUE(slot.history.undo.empty());
    EXPECT_EQ(slot.last_coalesce_key, "drag#4");
    EXPECT_EQ(slot.dirty_region, (geom::Rect{0, 0, 1, 1}));
  }
}

TEST(StoreDataSetsTest, UndoGoesBackPastTheStoredSets) {
  Engine e = new_engine();
  add_document(e, doc::testing::document_with({"A"}));
  DocumentSlot& slot = e.slots[0];
  // One undoable step first, as a rename would make.
  doc::Document renamed = *slot.document;
  renamed.layers[0].name = "B";
  // Taken before the document is swapped, because the history step has to hold the state from
  // before the edit. The pointers compared below show that undo brings back this very document.
  const DocumentPtr original = slot.document;
  slot.document = std::make_shared<const doc::Document>(std::move(renamed));
  push_history(slot.history, "Rename Layer", original, slot.layer_selection());

  ASSERT_TRUE(store_data_sets(e, sets({"x"}), false));
  // The store added no step of its own, so one undo jumps over it to the state before the rename.
  // Redo must then return this document with its sets, not the renamed one without them.
  const DocumentPtr stored = slot.document;
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(slot.document, original);
  ASSERT_TRUE(redo(e));
  EXPECT_EQ(slot.document, stored);
  EXPECT_EQ(names_of(e), std::vector<std::string>{"x"});

  Engine none = new_engine();
  EXPECT_EQ(store_data_sets(none, sets({"x"}), true).error().kind, CommandError::Kind::NoActiveDocument);
}

TEST(MoveListItemTest, MovesWithinTheList) {
  struct Case {
    std::string list;
    size_t from, to;
    std::string want;
  };
  // The target index counts in the list after the item has been taken out: moving A from 0 to 2
  // leaves "BCD", and inserting at 2 gives "BCAD". A target past the end, such as 99, means the
  // last place.
  const Case cases[] = {
      {"ABCD", 0, 2, "BCAD"}, {"ABCD", 3, 0, "DABC"}, {"ABC", 1, 99, "ACB"},
      {"ABC", 1, 1, "ABC"},   {"ABC", 2, 2, "ABC"},   {"A", 0, 0, "A"},
  };
  for (const Case& c : cases) {
    std::vector<char> list(c.list.begin(), c.list.end());
    move_list_item(list, c.from, c.to);
    EXPECT_EQ(std::string(list.begin(), list.end()), c.want) << c.list << " " << c.from << "->" << c.to;
  }
}

}  // namespace
}  // namespace qv::edit::unrecorded_edits_test
