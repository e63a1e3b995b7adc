// Undo history through the commit: limit, coalescing, undo and redo, and the memory budget.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "compose/fx_cache.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine::history_test {
namespace {

using testing::document_with;
using testing::layer_id;
using testing::touch_tile;

// Commits one edit that replaces tile `tx` of layer "A" in the active document.
CommandResult edit(Engine& e, const std::string& label, int tx = 0) {
  return commit_edit(e, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    touch_tile(d, layer_id(d, "A"), tx);
    return EditResult{label, std::nullopt, false, nullptr};
  });
}

// A snapshot's tile list holds every tile once, in address order, with its size, whether the tiles are
// few or many (the larger lists sort by address digits), and shared between layers or not.
TEST(HistoryTest, TileListHoldsEachTileOnceInAddressOrder) {
  for (int tiles : {3, 150}) {
    doc::Document d = document_with({"A", "B", "C"}, tiles);
    doc::Layer copy = *doc::find_layer(d, layer_id(d, "B"));
    copy.name = "copy of B";
    d.layers.push_back(copy);  // the same tiles in two layers
    touch_tile(d, layer_id(d, "C"), 1);
    std::map<const raster::Tile*, uint32_t> want;
    for (const doc::Layer& l : d.layers)
      for (const auto& [key, tile] : std::get<raster::Surface>(l.content).tiles)
        want.emplace(tile.get(), static_cast<uint32_t>(tile->bytes().size()));
    const TileList list = make_tile_list(d);
    ASSERT_EQ(list.tiles.size(), want.size());
    uint64_t total = 0;
    size_t i = 0;
    for (const auto& [tile, bytes] : want) {
      ASSERT_EQ(list.tiles[i], tile) << "tiles " << tiles << " entry " << i;
      ASSERT_EQ(list.bytes[i], bytes);
      total += bytes;
      ++i;
    }
    EXPECT_EQ(list.total, total);
  }
}

TEST(HistoryTest, LimitDropsTheOldestState) {
  Engine e = new_engine();
  add_document(e, document_with({"A"}));
  e.slots[0].history.limit = 3;
  for (const char* l : {"one", "two", "three", "four"}) ASSERT_TRUE(edit(e, l));
  EXPECT_EQ(history_labels(e.slots[0].history), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(e.slots[0].revision, 5u);
}

TEST(HistoryTest, UndoRedoAndPushClearsRedo) {
  Engine e = new_engine();
  add_document(e, document_with({"A"}));
  DocumentSlot& s = e.slots[0];
  const DocumentPtr original = s.document;
  ASSERT_TRUE(edit(e, "Fill"));
  EXPECT_TRUE(s.modified());
  EXPECT_TRUE(undo(e));
  EXPECT_EQ(s.document, original);
  EXPECT_EQ(s.history.current_label, "Open");
  EXPECT_EQ(s.revision, 3u);
  EXPECT_TRUE(s.modified());  // undoing to the saved state still counts as a change
  EXPECT_FALSE(undo(e));
  EXPECT_TRUE(redo(e));
  EXPECT_EQ(s.history.current_label, "Fill");
  EXPECT_TRUE(undo(e));
  ASSERT_TRUE(edit(e, "Other"));
  EXPECT_TRUE(s.history.redo.empty());
  EXPECT_FALSE(redo(e));
}

TEST(HistoryTest, CoalescedCommandsMakeOneStep) {
  Engine e = new_engine();
  add_document(e, document_with({"A"}));
  DocumentSlot& s = e.slots[0];
  const DocumentPtr original = s.document;
  e.coalesce_key = "drag";
  ASSERT_TRUE(edit(e, "Move"));
  ASSERT_TRUE(edit(e, "Move again", 1));
  EXPECT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.current_label, "Move");  // the first command's label stays
  EXPECT_EQ(s.revision, 3u);
  EXPECT_TRUE(undo(e));
  EXPECT_EQ(s.document, original);
  EXPECT_FALSE(s.last_coalesce_key);

  // After an undo the same key starts a new step.
  ASSERT_TRUE(edit(e, "Move"));
  ASSERT_TRUE(redo(e) == false);
  EXPECT_EQ(s.history.undo.size(), 1u);
  e.coalesce_key = "other";
  ASSERT_TRUE(edit(e, "Move"));
  EXPECT_EQ(s.history.undo.size(), 2u);
  EXPECT_EQ(s.last_coalesce_key, "other");
  e.coalesce_key.reset();
  ASSERT_TRUE(edit(e, "Plain"));
  EXPECT_FALSE(s.last_coalesce_key);
}

// View steps (a timeline's frame moving at playback speed) push no undo step, merge into none, leave a
// saved document saved and an unsaved one unsaved, and still raise the revision so views redraw.
TEST(HistoryTest, ViewStepsNeitherFillTheHistoryNorMarkTheDocumentChanged) {
  Engine e = new_engine();
  add_document(e, document_with({"A"}));
  DocumentSlot& s = e.slots[0];
  const uint64_t revision = s.revision;
  e.coalesce_key = "drag";
  for (uint64_t frame = 0; frame < 90; ++frame) {
    ASSERT_TRUE(commit_view_edit(e, [&](doc::Document& d) -> EditOutcome {
      d.timeline = doc::Timeline{};
      d.timeline->duration = 100;
      d.timeline->current = frame;
      return edit_result("Frame");
    }));
  }
  e.coalesce_key.reset();
  EXPECT_TRUE(s.history.undo.empty());
  EXPECT_FALSE(s.modified());
  EXPECT_EQ(s.revision, revision + 90);
  EXPECT_EQ(s.document->timeline->current, 89u);
  EXPECT_FALSE(s.last_coalesce_key);
  ASSERT_TRUE(s.dirty_region);  // no pixels to redraw
  EXPECT_TRUE(s.dirty_region->empty());

  ASSERT_TRUE(edit(e, "Fill"));
  ASSERT_TRUE(commit_view_edit(e, [](doc::Document& d) -> EditOutcome {
    d.timeline->current = 3;
    return edit_result("Frame");
  }));
  EXPECT_TRUE(s.modified());  // an edit's change stays a change
  EXPECT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.current_label, "Fill");

  // A failed view edit installs nothing.
  const DocumentPtr before = s.document;
  const uint64_t at = s.revision;
  EXPECT_FALSE(commit_view_edit(e, [](doc::Document&) -> EditOutcome {
    return edit_failure(CommandError::no_active_document());
  }));
  EXPECT_EQ(s.document, before);
  EXPECT_EQ(s.revision, at);
}

TEST(HistoryTest, OnlyTheSameKeyByteForByteMergesIntoAnExistingStep) {
  struct Case {
    const char* name;
    std::optional<std::string> slot_key;  // the slot's last key before the run, with no undo step yet
    std::vector<std::optional<std::string>> keys;
    size_t steps;
  };
  const Case cases[] = {
      {"same key", std::nullopt, {"a", "a", "a"}, 1},
      {"a plain command ends the run", std::nullopt, {"a", std::nullopt, "a"}, 3},
      {"case matters", std::nullopt, {"a", "A"}, 2},
      {"a prefix is another key", std::nullopt, {"drag#1", "drag#12"}, 2},
      {"a matching key with nothing to merge into pushes", "a", {"a", "a"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e = new_engine();
    add_document(e, document_with({"A"}));
    e.slots[0].last_coalesce_key = c.slot_key;
    for (const auto& key : c.keys) {
      e.coalesce_key = key;
      ASSERT_TRUE(edit(e, "Step"));
    }
    EXPECT_EQ(e.slots[0].history.undo.size(), c.steps);
    EXPECT_EQ(e.slots[0].revision, 1 + c.keys.size());  // merged or not, every commit is a revision
  }
}

TEST(HistoryTest, FailedEditChangesNothing) {
  Engine e = new_engine();
  add_document(e, document_with({"A"}));
  DocumentSlot& s = e.slots[0];
  const DocumentPtr before = s.document;
  e.coalesce_key = "k";
  CommandResult r = commit_edit(e, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
    d.name = "changed";
    return base::unexpected(CommandError::invalid_params("layer.setProps", "unknown blend mode `x`"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(s.document, before);
  EXPECT_EQ(s.revision, 1u);
  EXPECT_TRUE(s.history.undo.empty());
  EXPECT_FALSE(s.last_coalesce_key);

  Engine empty = new_engine();
  EXPECT_EQ(edit(empty, "x").error().kind, CommandError::Kind::NoActiveDocument);
}

TEST(HistoryTest, ComponentTargetKeepsTheOtherChannelsOfEveryLayerTheEditWrote) {
  Engine e = new_engine();
  add_document(e, document_with({"A", "B"}));
  e.slots[0].active_layer_id = layer_id(*e.slots[0].document, "A");
  e.component_target = 1;
  // The edit writes the active layer, another layer (as a stroke of a named layer does) and a new one.
  ASSERT_TRUE(commit_edit(e, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const float px[4] = {0.1f, 0.9f, 0.2f, 0.3f};
    for (const char* name : {"A", "B"})
      raster::write_pixel(std::get<raster::Surface>(doc::find_layer(d, layer_id(d, name))->content), 3, 4, px);
    d.layers.push_back(testing::pixel_layer("new", 1, 0.25f));
    return EditResult{"Paint", std::nullopt, false, nullptr};
  }));
  const doc::Document& d = *e.slots[0].document;
  float px[4];
  for (const char* name : {"A", "B"}) {
    SCOPED_TRACE(name);
    raster::sample_pixel(std::get<raster::Surface>(doc::find_layer(d, layer_id(d, name))->content), 3, 4, px);
    EXPECT_NEAR(px[0], 0.5f, 0.003f);
    EXPECT_NEAR(px[1], 0.9f, 0.003f);
    EXPECT_NEAR(px[2], 0.5f, 0.003f);
    EXPECT_NEAR(px[3], 1.0f, 0.003f);  // alpha is put back too
  }
  // A layer the edit created has nothing to restrict.
  raster::sample_pixel(std::get<raster::Surface>(doc::find_layer(d, layer_id(d, "new"))->content), 0, 0, px);
  EXPECT_NEAR(px[0], 0.25f, 0.003f);
}

TEST(HistoryTest, TransformAgainRenamesTheStepItPushedOrMergedInto) {
  Engine e = new_engine();
  add_document(e, document_with({"A"}));
  ASSERT_TRUE(edit(e, "Free Transform"));
  e.coalesce_key = "t";
  ASSERT_TRUE(edit(e, "Free Transform"));
  relabel_transform_again(e.slots[0]);
  ASSERT_TRUE(edit(e, "Free Transform"));  // merged into the step above
  relabel_transform_again(e.slots[0]);
  EXPECT_EQ(history_labels(e.slots[0].history),
            (std::vector<std::string>{"Open", "Free Transform", "Transform Again"}));
}

TEST(HistoryTest, BudgetKeepsTheNewestEntryEvenWhenCurrentAloneIsOver) {
  Engine e = new_engine();
  e.preferences.performance.memory_usage_mb = 1;
  add_document(e, document_with({"A"}, 8));  // 8 tiles of 256 KiB: 2 MiB
  ASSERT_TRUE(edit(e, "one"));
  ASSERT_TRUE(edit(e, "two"));
  EXPECT_EQ(history_labels(e.slots[0].history), (std::vector<std::string>{"one", "two"}));

  Engine unlimited = new_engine();
  unlimited.preferences.performance.memory_usage_mb = 0;
  add_document(unlimited, document_with({"A"}, 8));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(edit(unlimited, "e"));
  EXPECT_EQ(unlimited.slots[0].history.undo.size(), 5u);
}

TEST(HistoryTest, MemoryCountsSharedTilesOnce) {
  Engine e = new_engine();
  add_document(e, document_with({"A", "B"}, 4));
  DocumentSlot& s = e.slots[0];
  const uint64_t tile = raster::tile_byte_size(testing::rgba8());
  EXPECT_EQ(history_memory_total(s.history, *s.document), 8 * tile);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(edit(e, "e", i));
  EXPECT_EQ(history_memory_total(s.history, *s.document), 11 * tile);
  EXPECT_EQ(history_only_memory(s.history, *s.document), 3 * tile);

  History copy = clone_history(s.history);
  EXPECT_EQ(copy.undo.size(), 3u);
  EXPECT_EQ(copy.undo.front().document, s.history.undo.front().document);
  pop_last_history_state(s.history);
  EXPECT_EQ(s.history.undo.size(), 2u);
  EXPECT_EQ(copy.undo.size(), 3u);
}

// The trim over tile maps read once (or kept from the trim before) and diffed between neighbouring
// states drops exactly what counting every tile into one set drops, for random histories with redo
// states, tiles reused from older states, shared layers and varying budgets.
TEST(HistoryTest, FastTrimMatchesTheReference) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    doc::Document base = document_with({"A", "B"}, 3);
    std::vector<DocumentPtr> states{std::make_shared<const doc::Document>(base)};
    History h;
    h.limit = 100;
    DocumentPtr current = states[0];
    const int steps = 2 + static_cast<int>(rng() % 12);
    for (int i = 0; i < steps; ++i) {
      doc::Document next = *current;
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0) {
        touch_tile(next, layer_id(next, "A"), static_cast<int>(rng() % 5));
      } else if (kind == 1) {
        // Bring back a layer from an older state: its tiles return to the history's newer states.
        const DocumentPtr& old = states[rng() % states.size()];
        *doc::find_layer(next, layer_id(next, "B")) = *doc::find_layer(*old, layer_id(*old, "B"));
      } else if (kind == 2) {
        touch_tile(next, layer_id(next, "B"), static_cast<int>(rng() % 4));
      } else {
        doc::Layer dup = *doc::find_layer(next, layer_id(next, "A"));
        dup.name = "copy";
        next.layers.push_back(std::move(dup));
      }
      DocumentPtr n = std::make_shared<const doc::Document>(std::move(next));
      states.push_back(n);
      push_history(h, "step", current, {});
      current = n;
    }
    const int undos = static_cast<int>(rng() % 3);
    for (int i = 0; i < undos; ++i) {
      auto st = take_undo_state(h, current);
      if (st) current = st->first;
    }
    const uint64_t tile = raster::tile_byte_size(testing::rgba8());
    if (round % 2) {
      // A trim under a budget everything fits first, so the next one starts from the tile lists it kept.
      h.budget = UINT64_MAX;
      ASSERT_EQ(trim_history_to_budget(h, current), 0u);
    }
    h.budget = tile * (4 + rng() % 20);
    History reference = clone_history(h);
    const size_t fast = trim_history_to_budget(h, current);
    const size_t slow = trim_history_to_budget_reference(reference, *current);
    ASSERT_EQ(fast, slow) << "round " << round;
    ASSERT_EQ(h.undo.size(), reference.undo.size());
  }
}

// A long history trimmed first to a budget that keeps a few of its states reads the maps of only
// those, a batch of states at a time; trims to smaller and larger budgets after it, starting from the
// lists the first one kept, still drop exactly what the reference drops.
TEST(HistoryTest, TrimsThatStopEarlyMatchTheReference) {
  const uint64_t tile = raster::tile_byte_size(testing::rgba8());
  History h;
  h.limit = 100;
  DocumentPtr current = std::make_shared<const doc::Document>(document_with({"A", "B", "C"}, 3));
  for (int step = 0; step < 40; ++step) {
    doc::Document next = *current;
    touch_tile(next, layer_id(next, step % 3 == 0 ? "A" : step % 3 == 1 ? "B" : "C"), step % 5);
    DocumentPtr n = std::make_shared<const doc::Document>(std::move(next));
    push_history(h, "step", current, {});
    current = n;
  }
  for (const uint64_t tiles : {uint64_t{30}, uint64_t{22}, uint64_t{60}, uint64_t{12}, uint64_t{9}}) {
    h.budget = tile * tiles;
    History reference = clone_history(h);
    const size_t fast = trim_history_to_budget(h, current);
    ASSERT_EQ(fast, trim_history_to_budget_reference(reference, *current)) << tiles << " tiles";
    ASSERT_EQ(h.undo.size(), reference.undo.size());
    if (tiles == 30) {
      ASSERT_GT(fast, 0u);
    }
  }
}

// A live history trims after every push, mostly through the running bound of what its states hold;
// step by step it keeps exactly the states that a full re-count after each push keeps, through edits
// that bring back old tiles, undo and redo, coalesced edits that never push, and budget changes.
TEST(HistoryTest, TrimAfterEveryPushMatchesTheReference) {
  const uint64_t tile = raster::tile_byte_size(testing::rgba8());
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    History fast, slow;
    fast.limit = slow.limit = 30;
    fast.budget = slow.budget = tile * (8 + rng() % 24);
    std::vector<DocumentPtr> seen{std::make_shared<const doc::Document>(document_with({"A", "B"}, 3))};
    DocumentPtr current = seen[0];
    for (int step = 0; step < 60; ++step) {
      const int kind = static_cast<int>(rng() % 8);
      if ((kind == 0 && !fast.undo.empty()) || (kind == 1 && !fast.redo.empty())) {
        const auto take = kind == 0 ? take_undo_state : take_redo_state;
        auto a = take(fast, current);
        auto b = take(slow, current);
        ASSERT_EQ(a->first, b->first);
        current = a->first;
        continue;
      }
      doc::Document next = *current;
      if (kind == 2) {
        // Bring back layer B of an older state.
        const DocumentPtr& old = seen[rng() % seen.size()];
        *doc::find_layer(next, layer_id(next, "B")) = *doc::find_layer(*old, layer_id(*old, "B"));
      } else if (kind == 3 && next.layers.size() < 5) {
        doc::Layer dup = *doc::find_layer(next, layer_id(next, "A"));
        dup.name = "copy";
        next.layers.push_back(std::move(dup));
      } else {
        touch_tile(next, layer_id(next, rng() % 2 ? "A" : "B"), static_cast<int>(rng() % 4));
      }
      DocumentPtr n = std::make_shared<const doc::Document>(std::move(next));
      seen.push_back(n);
      if (kind == 4) {  // a coalesced edit: the current document changes without a push
        current = n;
        continue;
      }
      if (kind == 5) {
        fast.budget = slow.budget = tile * (8 + rng() % 24);
      }
      push_history(fast, "step", current, {});
      push_history(slow, "step", current, {});
      current = n;
      const size_t a = trim_history_to_budget(fast, current);
      const size_t b = trim_history_to_budget_reference(slow, *current);
      ASSERT_EQ(a, b) << "seed " << seed << " step " << step;
      ASSERT_EQ(fast.undo.size(), slow.undo.size());
      for (size_t i = 0; i < fast.undo.size(); ++i) ASSERT_EQ(fast.undo[i].document, slow.undo[i].document);
    }
  }
}

// The tile lists a trim keeps hold their maps; once the states naming a map are gone (dropped by the
// limit under a budget every state fits, cleared from redo, popped), so is its list, so the lists
// never keep a dropped state's pixels: they name only maps of the current document and the states.
TEST(HistoryTest, KeptMapListsNameOnlyMapsOfRemainingStates) {
  const uint64_t tile = raster::tile_byte_size(testing::rgba8());
  History h;
  h.limit = 4;
  h.budget = tile * 1000;
  DocumentPtr current = std::make_shared<const doc::Document>(document_with({"A", "B"}, 3));
  auto held_maps = [&] {
    std::set<const void*> ids;
    auto note = [&](const doc::Document& d) {
      for (const doc::Layer& l : d.layers) ids.insert(std::get<raster::Surface>(l.content).tiles.identity());
    };
    note(*current);
    for (const HistoryEntry& e : h.undo) note(*e.document);
    for (const HistoryEntry& e : h.redo) note(*e.document);
    return ids;
  };
  auto expect_only_held = [&](const std::string& when) {
    const std::set<const void*> ids = held_maps();
    for (const auto& [id, entry] : h.map_spots.maps) EXPECT_TRUE(ids.contains(id)) << when;
  };
  for (int step = 0; step < 12; ++step) {
    doc::Document next = *current;
    touch_tile(next, layer_id(next, step % 2 ? "A" : "B"), step % 3);
    DocumentPtr n = std::make_shared<const doc::Document>(std::move(next));
    push_history(h, "step", current, {});
    current = n;
    if (step == 1) {
      // One walk of every state fills the lists; the trims after it fit the running bound and walk none.
      h.budget = tile * 999;
      (void)trim_history_to_budget(h, current);
      ASSERT_FALSE(h.map_spots.maps.empty());
    } else {
      (void)trim_history_to_budget(h, current);
    }
    expect_only_held("step " + std::to_string(step));
  }
  current = take_undo_state(h, current)->first;
  current = take_undo_state(h, current)->first;
  h.budget = tile * 998;
  (void)trim_history_to_budget(h, current);
  ASSERT_FALSE(h.redo.empty());
  push_history(h, "after undo", current, {});
  expect_only_held("redo cleared");
  pop_last_history_state(h);
  expect_only_held("popped");
}

TEST(HistoryTest, PopAndLabels) {
  History h;
  EXPECT_EQ(history_labels(h), std::vector<std::string>{"Open"});
  h.redo.push_back(HistoryEntry{"r", nullptr, {}});
  EXPECT_FALSE(pop_last_history_state(h));
  EXPECT_TRUE(h.redo.empty());
}

TEST(HistoryTest, PerformancePreferencesSetLimitsBudgetAndEffectCache) {
  Engine e = new_engine();
  add_document(e, document_with({"A"}));
  const uint64_t before = compose::fx_cache_budget.load();
  struct Case {
    uint32_t states, memory_mb, effect_mb;
    uint32_t limit;
    uint64_t budget, fx;
  };
  for (const Case& c :
       {Case{0, 2048, 0, 1, 2147483648ull, 1u << 20}, Case{50, 8192, 2, 50, 8589934592ull, 2u << 20},
        Case{7, 0, 768, 7, 0, 805306368ull}}) {
    e.preferences.performance.history_states = c.states;
    e.preferences.performance.memory_usage_mb = c.memory_mb;
    e.preferences.performance.effect_cache_mb = c.effect_mb;
    apply_performance_prefs(e);
    EXPECT_EQ(e.slots[0].history.limit, c.limit);
    EXPECT_EQ(e.slots[0].history.budget, c.budget);
    EXPECT_EQ(compose::fx_cache_budget.load(), c.fx);
  }
  compose::fx_cache_budget.store(before);
}

}  // namespace
}  // namespace qv::engine::history_test
