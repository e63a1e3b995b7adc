// Document slots: adding and closing, the active document, and the layer selection after edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine::slots_test {
namespace {

using testing::document_with;
using testing::layer_id;

TEST(SlotsTest, NewEngineHasNoDocumentAndRedQuickMask) {
  Engine e = new_engine();
  EXPECT_EQ(active_slot(e), nullptr);
  EXPECT_EQ(active_layer(e).error(), "no document open");
  EXPECT_EQ(e.quick_mask.color.c[0], 1.0f);
  EXPECT_EQ(e.quick_mask.color.c[1], 0.0f);
  EXPECT_EQ(e.quick_mask.opacity, 0.5f);
  EXPECT_EQ(e.quick_mask.indicates, 0);
  EXPECT_EQ(e.preferences.performance.history_states, 50u);
}

TEST(SlotsTest, NewEngineStartsWithTheBuiltInBrushes) {
  // Two engines are made so the brushes can be compared one by one: each new engine must start
  // with the same set in the same order.
  const Engine e = new_engine(), f = new_engine();
  const auto& presets = e.brush_presets.presets;
  ASSERT_EQ(presets.size(), 36u);
  EXPECT_EQ(presets.front().name, "Hard Round");
  EXPECT_EQ(presets.back().group, "Special Effects");
  EXPECT_TRUE(std::all_of(presets.begin(), presets.end(), [](const auto& p) { return p.builtin; }));
  // A new engine has no brush store set; its presets come from the built-in list alone.
  EXPECT_FALSE(e.brush_presets.store.has_value());
  for (size_t i = 0; i < presets.size(); ++i) EXPECT_EQ(presets[i].brush, f.brush_presets.presets[i].brush);
}

TEST(SlotsTest, AddDocumentGivesAFreshIdOnClashAndTakesLimitsFromPreferences) {
  Engine e = new_engine();
  e.preferences.performance.history_states = 0;
  doc::Document a = document_with({"A"});
  doc::Document b = a;  // same id
  add_document(e, std::move(a));
  // Returns the new document's slot index, which also becomes the active one.
  const size_t i = add_document(e, std::move(b));
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(*e.active_document, 1u);
  // Edits and links find documents by id, so two slots must not share one.
  EXPECT_NE(e.slots[0].document->id, e.slots[1].document->id);
  EXPECT_EQ(e.slots[1].history.limit, 1u);  // 0 states means 1
  // 8192 times 1048576 is 2 to the power 33. In 32 bits that product would wrap to 0 and leave the
  // history no room at all.
  EXPECT_EQ(e.slots[1].history.budget, uint64_t{8192} * 1048576u);  // no 32-bit wrap
  // Revisions start at 1, and a document counts as unmodified at that point.
  EXPECT_EQ(e.slots[1].revision, 1u);
  EXPECT_FALSE(e.slots[1].modified());
  EXPECT_FALSE(e.slots[1].dirty_region.has_value());
}

// No layers is a valid state: the slot has neither an active layer nor a selection, and asking for
// the active layer gives an error distinct from the one for no open document.
TEST(SlotsTest, EmptyDocumentHasNoActiveLayer) {
  Engine e = new_engine();
  add_document(e, document_with({}));
  EXPECT_FALSE(e.slots[0].active_layer_id);
  EXPECT_TRUE(e.slots[0].selected_layers.empty());
  EXPECT_EQ(active_layer(e).error(), "no active layer");
}

// Which document is active after closing slot `close` of three while `active` was active.
TEST(SlotsTest, ClosingKeepsTheSameDocumentActive) {
  struct Case {
    size_t active, close;
    std::optional<size_t> active_doc_after;  // index into the original three
  };
  // Closing shifts the later slots down by one, so the active index has to follow its document.
  // With document 2 active and slot 0 closed, the index must go from 2 to 1.
  const Case cases[] = {
      {0, 0, 1},  // the former slot 1 becomes active
      {2, 2, 1},  // closing the last makes the new last active
      {2, 0, 2},  // closing another document below keeps document 2 active
      {0, 2, 0},
      {1, 0, 1},
  };
  for (const auto& c : cases) {
    Engine e = new_engine();
    std::vector<uint64_t> ids;
    for (int i = 0; i < 3; ++i) {
      add_document(e, document_with({"L"}));
      ids.push_back(e.slots.back().document->id);
    }
    e.active_document = c.active;
    ASSERT_TRUE(close_document(e, c.close).slot);
    ASSERT_TRUE(active_slot(e));
    // Compares ids rather than indices, since an index means another document after the close.
    EXPECT_EQ(active_slot(e)->document->id, ids[*c.active_doc_after]) << c.active << " " << c.close;
  }
  Engine e = new_engine();
  add_document(e, document_with({"L"}));
  // An index past the last slot closes nothing and returns no slot.
  EXPECT_FALSE(close_document(e, 1).slot);
  EXPECT_TRUE(close_document(e, 0).slot);
  // Once the last document is closed the active index is cleared, not left at 0.
  EXPECT_FALSE(e.active_document);
}

TEST(SlotsTest, FailedSmartObjectWriteBackKeepsTheContentsDocumentOpen) {
  Engine e = new_engine();
  add_document(e, document_with({"parent"}));
  add_document(e, document_with({"contents"}));
  // The contents document comes first in the link, then its parent.
  e.smart_object_links.push_back({e.slots[1].document->id, e.slots[0].document->id, 7});
  // A new slot is at revision 1, so 2 makes it count as changed and gives the close something to
  // write back.
  e.slots[1].revision = 2;  // modified
  // The hook returns the error's text, or an empty optional on success.
  e.write_back_smart_object = [](Engine&, const SmartObjectLink&, const DocumentSlot&) {
    return std::optional<std::string>("parent.qvdoc: the layer is gone");
  };
  CloseOutcome out = close_document(e, 1);
  EXPECT_FALSE(out.slot);
  EXPECT_EQ(out.error, "parent.qvdoc: the layer is gone");
  // After a failed write-back both the slot and the link remain, so the edited contents aren't
  // lost and the close can be tried again.
  EXPECT_EQ(e.slots.size(), 2u);
  EXPECT_EQ(e.smart_object_links.size(), 1u);

  // With the write-back succeeding, the same close goes through and takes the link with it.
  e.write_back_smart_object = [](Engine&, const SmartObjectLink&, const DocumentSlot&) {
    return std::optional<std::string>();
  };
  EXPECT_TRUE(close_document(e, 1).slot);
  EXPECT_TRUE(e.smart_object_links.empty());
}

TEST(SlotsTest, MakeLayerActiveKeepsAnUnmodifiedDocumentUnmodified) {
  Engine e = new_engine();
  add_document(e, document_with({"A", "B"}));
  const auto a = layer_id(*e.slots[0].document, "A");
  ASSERT_TRUE(make_layer_active(e, a));
  DocumentSlot& s = e.slots[0];
  // The revision advances although no content changed. For the document to stay unmodified, the
  // revision it is compared with has to advance too.
  EXPECT_EQ(s.revision, 2u);
  EXPECT_FALSE(s.modified());
  // The region is set but empty, meaning nothing to repaint; a freshly added document has no
  // region at all.
  EXPECT_EQ(s.dirty_region, (geom::Rect{0, 0, 0, 0}));
  EXPECT_EQ(s.selected_layers, std::vector<doc::LayerId>{a});
  EXPECT_EQ(s.selection_anchor, a);
  // The other direction: a document with real changes must not become unmodified just because a
  // layer was picked.
  s.revision = 5;  // modified
  ASSERT_TRUE(make_layer_active(e, a));
  EXPECT_TRUE(s.modified());
  EXPECT_EQ(make_layer_active(e, 999999).error().text(), "no such layer LayerId(999999)");
}

TEST(SlotsTest, PruneLayerSelection) {
  Engine e = new_engine();
  add_document(e, document_with({"L3", "L4", "L7"}));
  DocumentSlot& s = e.slots[0];
  const auto l3 = layer_id(*s.document, "L3"), l4 = layer_id(*s.document, "L4"), l7 = layer_id(*s.document, "L7");
  const doc::LayerId gone = 123456789;

  s.active_layer_id = l7;
  // Holds a repeat and an id no layer has. Both are dropped, the rest keep their selection order,
  // and the anchor stays because its layer is still selected.
  s.selected_layers = {l3, l7, l3, gone};
  s.selection_anchor = l3;
  prune_layer_selection(s);
  EXPECT_EQ(s.selected_layers, (std::vector<doc::LayerId>{l3, l7}));
  EXPECT_EQ(s.selection_anchor, l3);

  // The active layer, L7, isn't in this selection, which breaks the rule that the active layer is
  // among the selected ones. The selection is reset to L7 alone, and the anchor, still on L3,
  // moves with it.
  s.selected_layers = {l3, l4};
  prune_layer_selection(s);
  EXPECT_EQ(s.selected_layers, std::vector<doc::LayerId>{l7});
  EXPECT_EQ(s.selection_anchor, l7);

  // Without an active layer no selection can stand, even if its ids exist.
  s.active_layer_id.reset();
  s.selected_layers = {l3};
  prune_layer_selection(s);
  EXPECT_TRUE(s.selected_layers.empty());
}

TEST(SlotsTest, SelectedLayersInTreeOrder) {
  Engine e = new_engine();
  doc::Document d = document_with({"bottom", "top"});
  doc::Layer group = doc::new_layer("G", doc::GroupContent{});
  group.group()->children.push_back(testing::pixel_layer("child"));
  d.layers.push_back(std::move(group));
  add_document(e, std::move(d));
  DocumentSlot& s = e.slots[0];
  const auto bottom = layer_id(*s.document, "bottom"), top = layer_id(*s.document, "top");
  const auto g = layer_id(*s.document, "G"), child = layer_id(*s.document, "child");
  s.active_layer_id = top;
  // Selected out of order on purpose. The result follows the tree from the bottom up, with a group
  // listed before its children.
  s.selected_layers = {child, top, bottom, g};
  EXPECT_EQ(selected_layers_in_order(s), (std::vector<doc::LayerId>{bottom, top, g, child}));
  // The active layer isn't among the selected ones, so the answer is the active layer alone, and
  // the child is ignored.
  s.selected_layers = {child};
  EXPECT_EQ(selected_layers_in_order(s), std::vector<doc::LayerId>{top});
}

// A selection of a few ids is kept inline and a larger one in a set: both give tree order, each layer
// once, skip ids no layer has, and the count without the list agrees.
TEST(SlotsTest, SelectedLayersOfEverySizeAreListedAndCountedAlike) {
  Engine e = new_engine();
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("L" + std::to_string(i));
  doc::Document d = document_with({});
  for (const std::string& n : names) d.layers.push_back(testing::pixel_layer(n));
  add_document(e, std::move(d));
  DocumentSlot& s = e.slots[0];
  std::vector<doc::LayerId> all;
  for (const doc::Layer& l : s.document->layers) all.push_back(l.id);
  struct Case {
    std::vector<size_t> picks;  // indices into the layers, in selection order
    bool with_stale;
  };
  // Sizes from 1 to 22 picks, some with repeats and a stale id, so both ways of holding the ids
  // are exercised. Picks 5, 1, 5, 1, 2 must list layers 1, 2, 5 and count 3.
  for (const Case& c : {Case{{3}, false}, Case{{5, 1, 5, 1, 2}, true}, Case{{0, 39}, true},
                        Case{{39, 20, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}, true}}) {
    s.selected_layers.clear();
    for (size_t i : c.picks) s.selected_layers.push_back(all[i]);
    if (c.with_stale) s.selected_layers.push_back(999999);
    // The active layer must be one of the picks, or the list would shrink to the active layer
    // alone.
    s.active_layer_id = all[c.picks.front()];
    // The layers were added in order, so sorting the indices and removing repeats gives tree
    // order, worked out without the functions being checked.
    std::vector<size_t> unique = c.picks;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    std::vector<doc::LayerId> expected;
    for (size_t i : unique) expected.push_back(all[i]);
    EXPECT_EQ(selected_layers_in_order(s), expected) << c.picks.size();
    EXPECT_EQ(selected_layer_count(s), expected.size()) << c.picks.size();
  }
  // The selected ids are still in the slot, but without an active layer the count is 0.
  s.active_layer_id.reset();
  EXPECT_EQ(selected_layer_count(s), 0u);
}

TEST(SlotsTest, RestoreFallsBackToCurrentThenTopLayer) {
  Engine e = new_engine();
  add_document(e, document_with({"A", "B"}));
  DocumentSlot& s = e.slots[0];
  const auto a = layer_id(*s.document, "A"), b = layer_id(*s.document, "B");
  // The saved state is an active id followed by the selected ids; here its layer exists, so it is
  // taken as it is.
  restore_layer_selection(s, {a, {a}});
  EXPECT_EQ(s.active_layer_id, a);
  restore_layer_selection(s, {999999, {999999}});
  EXPECT_EQ(s.active_layer_id, a);  // current one still exists
  // Now neither the saved layer nor the current one exists, which leaves the last fallback: the
  // top layer, the last in the list.
  s.active_layer_id = 888888;
  restore_layer_selection(s, {999999, {}});
  EXPECT_EQ(s.active_layer_id, b);  // top-most
}

}  // namespace
}  // namespace qv::engine::slots_test
