// The brush preset store over an in-memory backend that counts writes and fails on request: what a save
// writes and deletes, what a load rebuilds, and the warnings of damaged stores.
#include "presets/store_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "paint/brush_library.hpp"

namespace qv::presets::store_sync_test {
namespace {

using paint::BrushPreset;
using paint::GrayTile;

// The store's memory backend, failing on request and counting what it changes.
class FailingBackend final : public MemoryBackend {
 public:
  std::set<std::string> fail_writes, fail_removes;  // keys whose writes or deletes fail
  bool fail_list = false;
  int writes = 0, removes = 0;

  StoreResult<std::vector<StoreFile>> list() override {
    if (fail_list) return base::unexpected(std::string("/store: Permission denied"));
    return MemoryBackend::list();
  }
  StoreResult<void> write(std::string_view key, std::span<const uint8_t> bytes) override {
    if (fail_writes.contains(std::string(key))) return base::unexpected(std::string(key) + ": disk full");
    ++writes;
    return MemoryBackend::write(key, bytes);
  }
  StoreResult<void> remove(std::string_view key) override {
    if (fail_removes.contains(std::string(key))) return base::unexpected(std::string(key) + ": busy");
    ++removes;
    return MemoryBackend::remove(key);
  }
  std::string text(const std::string& key) const {
    const auto& v = files.at(key);
    return {v.begin(), v.end()};
  }
};

std::shared_ptr<const GrayTile> tile(uint16_t v, uint32_t side = 4) {
  return std::make_shared<const GrayTile>(GrayTile{side, side, std::vector<uint16_t>(size_t{side} * side, v)});
}

BrushPreset user(std::string name, std::string group, std::shared_ptr<const GrayTile> tip = nullptr) {
  BrushPreset p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.brush.tip.sampled = std::move(tip);
  return p;
}

std::vector<BrushPreset> with_builtins(std::vector<BrushPreset> users) {
  std::vector<BrushPreset> all = paint::default_brush_library();
  all.insert(all.end(), users.begin(), users.end());
  return all;
}

size_t tip_files(const FailingBackend& b) {
  size_t n = 0;
  for (const auto& f : b.files) n += f.first.starts_with("tips/");
  return n;
}

struct Fixture {
  std::shared_ptr<FailingBackend> backend = std::make_shared<FailingBackend>();
  BrushStore store;
  Fixture() { store.backend = backend; }
};

TEST(UniqueNames, EachTipNameOnceInOrderOfFirstUse) {
  const paint::TipRefs a{"t1", std::nullopt, "tex"}, b{"t2", "t1", std::nullopt}, c{std::nullopt, "tex", "T1"};
  const std::vector<const paint::TipRefs*> records{&a, &b, &c};
  EXPECT_EQ(unique_names(records), (std::vector<std::string>{"t1", "tex", "t2", "T1"}));
  EXPECT_TRUE(unique_names({}).empty());
}

TEST(BrushStore, SavesOnlyWhatChangedAndSharesTips) {
  Fixture f;
  // A fresh store holding only the built-ins in catalogue order writes nothing at all.
  save_brush_store(f.store, paint::default_brush_library());
  EXPECT_EQ(f.backend->writes, 0);

  auto shared = tile(514);
  std::vector<BrushPreset> list = with_builtins({user("A", "", shared), user("B", "Sketching", shared)});
  save_brush_store(f.store, list);
  EXPECT_TRUE(f.backend->files.contains("Ungrouped-af1349b9.qvbrushes"));
  EXPECT_TRUE(f.backend->files.contains(group_file_key("Sketching")));
  EXPECT_EQ(tip_files(*f.backend), 1u);  // one bitmap, one file
  EXPECT_TRUE(f.backend->files.contains("index.json"));
  EXPECT_TRUE(f.store.messages.empty());
  const int after_first = f.backend->writes;

  save_brush_store(f.store, list);  // nothing changed: nothing written
  EXPECT_EQ(f.backend->writes, after_first);

  // One preset changes its bitmap: its group and the new tip are written, the old tip stays (shared).
  list.back().brush.tip.sampled = tile(1000);
  save_brush_store(f.store, list);
  EXPECT_EQ(f.backend->writes, after_first + 2);
  EXPECT_EQ(tip_files(*f.backend), 2u);
  // The other user goes too: its group file and the tip nobody uses any more are deleted.
  list.erase(list.end() - 2);
  save_brush_store(f.store, list);
  EXPECT_FALSE(f.backend->files.contains("Ungrouped-af1349b9.qvbrushes"));
  EXPECT_EQ(tip_files(*f.backend), 1u);
  EXPECT_EQ(f.backend->files.count(tip_key(tip_id(*shared))), 0u);
}

TEST(BrushStore, IndexListsHiddenBuiltinsAndOrderOnlyWhenNeeded) {
  Fixture f;
  std::vector<BrushPreset> list = with_builtins({user("Mine", "")});
  save_brush_store(f.store, list);
  auto index = index_file_from_text(f.backend->text("index.json"));
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->order.empty());
  EXPECT_TRUE(index->hidden_builtins.empty());
  EXPECT_EQ(index->groups, std::vector<std::string>{"Ungrouped-af1349b9.qvbrushes"});

  // Two built-ins swapped: every name in "order"; one removed: its name is hidden.
  std::swap(list[0], list[1]);
  const std::string removed = list[2].name;
  list.erase(list.begin() + 2);
  save_brush_store(f.store, list);
  index = index_file_from_text(f.backend->text("index.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->order.size(), list.size());
  EXPECT_EQ(index->hidden_builtins, std::vector<std::string>{removed});

  // An empty list deletes every file it wrote and hides every built-in.
  save_brush_store(f.store, {});
  index = index_file_from_text(f.backend->text("index.json"));
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->groups.empty());
  EXPECT_EQ(index->hidden_builtins, paint::builtin_brush_names());
  EXPECT_EQ(f.backend->files.size(), 1u);
}

TEST(BrushStore, FailuresAreMessagesAndLeaveOldFiles) {
  Fixture f;
  std::vector<BrushPreset> list{user("A", "G"), user("B", "H")};
  const std::string g = group_file_key("G"), h = group_file_key("H");
  save_brush_store(f.store, list);
  const std::string old_g = f.backend->text(g);

  list[0].brush.size = 99;
  list[1].brush.size = 99;
  f.backend->fail_writes = {g, "index.json"};
  save_brush_store(f.store, list);
  ASSERT_EQ(f.store.messages.size(), 1u);
  EXPECT_EQ(f.store.messages[0], "Couldn't save brush presets `G`: " + g + ": disk full");
  EXPECT_EQ(f.backend->text(g), old_g);           // the failed group keeps its file
  EXPECT_NE(f.backend->text(h).find("99"), std::string::npos);  // the other group is still saved
  // The group is retried at the next save because it still differs from what was written.
  f.backend->fail_writes.clear();
  save_brush_store(f.store, list);
  EXPECT_NE(f.backend->text(g), old_g);

  // Sides the loader refuses are refused here, so nothing saved vanishes at the next start.
  f.store.messages.clear();
  const std::string before = f.backend->text(h);
  list[1].brush.tip.sampled = std::make_shared<const GrayTile>(GrayTile{16385, 1, std::vector<uint16_t>(16385, 0)});
  save_brush_store(f.store, list);
  ASSERT_EQ(f.store.messages.size(), 1u);
  EXPECT_EQ(f.store.messages[0], "Couldn't save brush presets `H`: the tip of `B` is too large to save");
  EXPECT_EQ(f.backend->text(h), before);
  list[1].brush.tip.sampled = std::make_shared<const GrayTile>(GrayTile{2, 2, {1}});
  save_brush_store(f.store, list);
  EXPECT_EQ(f.store.messages.back(), "Couldn't save brush presets `H`: preset `B` has an invalid tip");
  list[1].brush.tip.sampled.reset();

  std::vector<BrushPreset> crowd(50001, user("x", ""));
  save_brush_store(f.store, crowd);
  EXPECT_EQ(f.store.messages.back(), "Couldn't save brush presets `(ungrouped)`: 50001 presets (limit 50000)");
  EXPECT_FALSE(f.backend->files.contains("Ungrouped-af1349b9.qvbrushes"));
}

TEST(BrushStore, LoadRebuildsWhatWasSaved) {
  Fixture f;
  auto a = tile(514), b = tile(1000, 3);
  BrushPreset textured = user("T", "Tex");
  textured.brush.texture.enabled = true;
  textured.brush.texture.pattern.tile = b;
  textured.brush.dual_brush.tip.sampled = a;
  std::vector<BrushPreset> list = with_builtins({user("A", "", a), textured});
  std::swap(list[0], list[1]);
  save_brush_store(f.store, list);

  LoadedBrushStore loaded = load_brush_store(f.backend);
  EXPECT_TRUE(loaded.messages.empty()) << loaded.messages[0];
  ASSERT_TRUE(loaded.store);
  ASSERT_EQ(loaded.presets.size(), 2u);
  EXPECT_EQ(loaded.presets[0].name, "A");
  EXPECT_EQ(*loaded.presets[0].brush.tip.sampled, *a);
  EXPECT_EQ(loaded.presets[1].group, "Tex");
  EXPECT_EQ(*loaded.presets[1].brush.texture.pattern.tile, *b);
  EXPECT_EQ(*loaded.presets[1].brush.dual_brush.tip.sampled, *a);
  EXPECT_EQ(loaded.order.size(), list.size());

  // Saving the loaded store unchanged writes nothing.
  const int writes = f.backend->writes;
  save_brush_store(*loaded.store, list);
  EXPECT_EQ(f.backend->writes, writes);
}

TEST(BrushStore, DamagedStoresWarnAndKeepWhatFailed) {
  Fixture f;
  auto a = tile(514);
  std::vector<BrushPreset> list{user("A", "G", a), user("B", "G"), user("C", "Other")};
  save_brush_store(f.store, list);
  const std::string id = tip_id(*a);
  f.backend->files.erase(tip_key(id));
  f.backend->files["tips/0123456789abcdef0123456789abcdef.qvtip"] = {1, 2, 3};  // used by nobody
  LoadedBrushStore loaded = load_brush_store(f.backend);
  ASSERT_EQ(loaded.messages.size(), 2u);
  EXPECT_EQ(loaded.messages[0], "brush presets: tip " + id + " skipped: file missing");
  EXPECT_EQ(loaded.messages[1],
            "brush presets: " + group_file_key("G") + " skipped: 1 preset(s) have missing or unreadable tips");
  EXPECT_EQ(brush_store_notice(loaded.messages),
            "brush presets: tip " + id + " skipped: file missing (+1 more brush preset warnings)");
  ASSERT_EQ(loaded.presets.size(), 1u);  // all of G is left out
  EXPECT_EQ(loaded.presets[0].name, "C");
  // An incomplete load lets the saver delete neither G's file nor the tip nobody uses.
  ASSERT_TRUE(loaded.store);
  save_brush_store(*loaded.store, loaded.presets);
  EXPECT_TRUE(f.backend->files.contains(group_file_key("G")));
  EXPECT_TRUE(f.backend->files.contains("tips/0123456789abcdef0123456789abcdef.qvtip"));

  // A group file of another version is skipped with the reader's reason.
  f.backend->files[group_file_key("V")] = [] {
    const std::string t = R"({"format":"quorvane-brush-group","version":2,"group":"V","presets":[]})";
    return std::vector<uint8_t>(t.begin(), t.end());
  }();
  loaded = load_brush_store(f.backend);
  EXPECT_NE(std::find(loaded.messages.begin(), loaded.messages.end(),
                      "brush presets: " + group_file_key("V") + " skipped: unsupported version 2"),
            loaded.messages.end());
}

TEST(BrushStore, PastTheGroupCapTheLastFilesAreLeftAlone) {
  Fixture f;
  std::vector<std::string> keys;
  for (int i = 0; i < 4097; ++i) {
    const std::string group = "g" + std::to_string(10000 + i);
    auto text = group_file_to_text(group, {});
    ASSERT_TRUE(text) << text.error();
    keys.push_back(group_file_key(group));
    f.backend->files[keys.back()] = {text->begin(), text->end()};
  }
  f.backend->files["tips/0123456789abcdef0123456789abcdef.qvtip"] = {1, 2, 3};
  std::sort(keys.begin(), keys.end());
  LoadedBrushStore loaded = load_brush_store(f.backend);
  ASSERT_EQ(loaded.messages,
            std::vector<std::string>{"brush presets: only the first 4096 of 4097 groups were loaded"});
  ASSERT_TRUE(loaded.store);
  // The file past the cap was never read, so the load is incomplete: a save leaves that file and the
  // tip nobody uses where they are (the empty groups it did read go as usual).
  save_brush_store(*loaded.store, loaded.presets);
  EXPECT_TRUE(f.backend->files.contains(keys.back()));
  EXPECT_FALSE(f.backend->files.contains(keys.front()));
  EXPECT_TRUE(f.backend->files.contains("tips/0123456789abcdef0123456789abcdef.qvtip"));
}

TEST(BrushStore, UnreadableIndexIsSetAsideAndFailedListingAttachesNothing) {
  Fixture f;
  const std::string bad = R"({"hiddenBuiltins": ["Chalk"], "hiddenBuiltins": []})";
  f.backend->files["index.json"] = {bad.begin(), bad.end()};
  LoadedBrushStore loaded = load_brush_store(f.backend);
  ASSERT_EQ(loaded.messages.size(), 1u);
  EXPECT_TRUE(loaded.messages[0].starts_with(
      "brush presets: index.json skipped: duplicate field `hiddenBuiltins` at line 1 column"))
      << loaded.messages[0];
  ASSERT_TRUE(loaded.store);
  EXPECT_EQ(f.backend->text("index.json.bad"), bad);  // the user's copy outlives the next save
  save_brush_store(*loaded.store, paint::default_brush_library());
  EXPECT_EQ(f.backend->text("index.json.bad"), bad);

  f.backend->fail_list = true;
  loaded = load_brush_store(f.backend);
  EXPECT_FALSE(loaded.store);
  EXPECT_EQ(loaded.messages, std::vector<std::string>{"brush presets: /store: Permission denied"});

  // A missing or empty folder: no warning and an empty store.
  loaded = load_brush_store(std::make_shared<MemoryBackend>());
  EXPECT_TRUE(loaded.messages.empty());
  EXPECT_TRUE(loaded.store && loaded.presets.empty());
}

// A backend whose reads fault the way a failed allocation does.
struct FaultingBackend final : MemoryBackend {
  StoreResult<std::vector<uint8_t>> read(std::string_view, uint64_t) override { throw std::bad_alloc(); }
};

TEST(BrushStore, TheLoadThreadDeliversTheStoreOrNothingAfterAFault) {
  Fixture f;
  save_brush_store(f.store, with_builtins({user("A", "", tile(64))}));
  std::optional<LoadedBrushStore> loaded = start_brush_store_load(f.backend).get();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->store);
  EXPECT_EQ(loaded->presets.size(), 1u);

  auto faulting = std::make_shared<FaultingBackend>();
  faulting->files = f.backend->files;
  EXPECT_FALSE(start_brush_store_load(faulting).get());  // the process goes on
}

}  // namespace
}  // namespace qv::presets::store_sync_test
