// Loading and saving the brush preset store.
#include "presets/store_sync.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>

#include "base/thread.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_settings_json.hpp"

namespace qv::presets {

namespace {

using paint::BrushPreset;
using paint::GrayTile;
using TilePtr = std::shared_ptr<const GrayTile>;

// Gives a view of the string's own memory, without a copy, so the string must outlive the call
// that takes the span.
std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The length is compared first because substr throws when its start lies past the end, and the
// unsigned subtraction would wrap for a string shorter than the suffix.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The three bitmap slots of a brush, in the order the store names them: tip, dual tip, texture.
std::array<TilePtr*, 3> tile_slots(paint::BrushSettings& b) {
  // These point into the brush itself, so they hold only while it stays alive and in place. Slot i
  // here pairs with slot i of ref_slots; saving and loading both walk the two arrays side by side,
  // so a change of order in one needs the same change in the other.
  return {&b.tip.sampled, &b.dual_brush.tip.sampled, &b.texture.pattern.tile};
}
std::array<std::optional<std::string>*, 3> ref_slots(paint::TipRefs& r) {
  return {&r.tip, &r.dual_tip, &r.texture};
}

// Used for messages only; the group file itself gets the real, possibly empty, name.
std::string group_label(std::string_view group) {
  return group.empty() ? std::string("(ungrouped)") : std::string(group);
}

// The index's "order": empty when no stored preset stands before a built-in one and the built-ins keep
// the catalogue's order (a lone built-in passes whatever its name), else every name in list order.
std::vector<std::string> index_order(std::span<const BrushPreset> presets) {
  const std::vector<std::string>& catalogue = paint::builtin_brush_names();
  bool stored_seen = false, canonical = true;
  std::vector<std::optional<size_t>> positions;
  for (const BrushPreset& p : presets) {
    if (!p.builtin) {
      stored_seen = true;
      continue;
    }
    // A built-in that follows a stored preset can only come from rearranging, so the whole order
    // has to be written down.
    if (stored_seen) canonical = false;
    const auto it = std::find(catalogue.begin(), catalogue.end(), p.name);
    positions.push_back(it == catalogue.end() ? std::nullopt
                                              : std::optional<size_t>(static_cast<size_t>(it - catalogue.begin())));
  }
  // Positions must rise strictly. With a catalogue A, B, C, the list A, C gives 0, 2 and stays
  // canonical, since a hidden B is recorded elsewhere; C, A gives 2, 0 and does not. A built-in
  // whose name is not in the catalogue has no position and also forces the full order.
  if (positions.size() > 1)
    for (size_t i = 0; i < positions.size(); ++i)
      if (!positions[i] || (i > 0 && positions[i - 1] && *positions[i] <= *positions[i - 1])) canonical = false;
  std::vector<std::string> out;
  if (canonical) return out;
  out.reserve(presets.size());
  for (const BrushPreset& p : presets) out.push_back(p.name);
  return out;
}

// Returns, in catalogue order, the catalogue names that nothing in the list matches. Names are
// compared through brush_names_match, not by equality, and stored presets count as matches as well
// as built-in ones.
std::vector<std::string> hidden_builtins(std::span<const BrushPreset> presets) {
  std::vector<std::string> out;
  for (const std::string& name : paint::builtin_brush_names())
    if (std::none_of(presets.begin(), presets.end(),
                     [&](const BrushPreset& p) { return paint::brush_names_match(p.name, name); }))
      out.push_back(name);
  return out;
}

// Why the loader would refuse this bitmap, if it would.
std::optional<std::string> tip_problem(const GrayTile& t, std::string_view name) {
  if (!t.valid()) return "preset `" + std::string(name) + "` has an invalid tip";
  // Both sides and the product are limited: 16384 x 4096 is exactly 67,108,864 samples and passes,
  // while 16384 x 4097 is refused although each side is within its limit. One factor is widened to
  // 64 bits before multiplying.
  if (t.width > kMaxTipSide || t.height > kMaxTipSide || uint64_t{t.width} * t.height > kMaxTipSamples)
    return "the tip of `" + std::string(name) + "` is too large to save";
  return std::nullopt;
}

// The pointers refer to the caller's preset list, so a Group must not outlive the save that builds
// it.
struct Group {
  std::string name;
  std::vector<const BrushPreset*> presets;
};

// Saves one group; the error is the reason the group was not saved.
std::optional<std::string> save_group(BrushStore& store, const std::string& key, const Group& group) {
  if (group.presets.size() > kMaxPresetsPerGroup)
    return std::to_string(group.presets.size()) + " presets (limit 50000)";
  // Bytes that will remain beside this group's file. The group's own old file is left out because
  // the new text replaces it: with groups A of 10 MB and B of 20 MB and 30 MB of known tips,
  // saving A starts from 50 MB.
  uint64_t others = 0;
  for (const auto& [k, record] : store.group_files)
    if (k != key) others += record.size;
  for (const auto& tip : store.known_tips) others += tip.second;
  uint64_t new_tips = 0;
  std::vector<std::string> tips;
  std::vector<paint::StoredPreset> stored;
  stored.reserve(group.presets.size());
  for (const BrushPreset* p : group.presets) {
    // A copy of the preset, so that taking the bitmaps out further down leaves the caller's brush
    // whole.
    paint::StoredPreset s{p->name, p->brush, {}};
    const auto tiles = tile_slots(s.brush);
    const auto refs = ref_slots(s.tips);
    for (size_t slot = 0; slot < 3; ++slot) {
      if (!*tiles[slot]) continue;
      const GrayTile& tile = **tiles[slot];
      if (auto problem = tip_problem(tile, p->name)) return problem;
      std::string id = tip_id(tile);
      // The id comes from the bitmap's content, so a tip already known is neither encoded nor
      // written again, whether it was met in this group, in another one or during loading.
      if (!store.known_tips.contains(id)) {
        auto bytes = encode_tip_file(tile);
        if (!bytes || bytes->empty() || bytes->size() > kMaxTipFileBytes)
          return "the tip of `" + p->name + "` is too large to save";
        new_tips += bytes->size();
        // Checked before each write, so a tip that would pass the limit never reaches the backend.
        if (new_tips + others > kMaxStoreBytes) return std::string("the preset store is full (2048 MB limit)");
        if (auto written = store.backend->write(tip_key(id), *bytes); !written) return written.error();
        // Recorded at once, even though the group may still fail. A tip written for a group that
        // then is not saved is found unreferenced by the sweep in save_brush_store and removed
        // there.
        store.known_tips[id] = bytes->size();
      }
      // The id is copied here before it is moved into the reference below. The list may hold the
      // same id several times; the sweep gathers ids in a set, so repeats do no harm.
      tips.push_back(id);
      *refs[slot] = std::move(id);
    }
    // The bitmaps live in tip files; the texture keeps the default procedural pattern in their place.
    s.brush.tip.sampled.reset();
    s.brush.dual_brush.tip.sampled.reset();
    if (s.brush.texture.pattern.tile) s.brush.texture.pattern = paint::Pattern{};
    stored.push_back(std::move(s));
  }
  auto text = group_file_to_text(group.name, stored);
  if (!text) return text.error();
  if (text->size() > kMaxGroupFileBytes) return std::string("the group is too large to save (16 MB limit)");
  if (new_tips + others + text->size() > kMaxStoreBytes)
    return std::string("the preset store is full (2048 MB limit)");
  // The group file goes out after its tips, so it does not name a tip whose write failed.
  if (auto written = store.backend->write(key, as_bytes(*text)); !written) return written.error();
  // The record is replaced only after a successful write. After a failure the old one stays, still
  // describing the file on disk and keeping its tips in use, and the next save sees a difference
  // and tries again.
  GroupFileRecord record;
  record.presets.reserve(group.presets.size());
  for (const BrushPreset* p : group.presets) record.presets.push_back(*p);
  record.tips = std::move(tips);
  record.size = text->size();
  store.group_files[key] = std::move(record);
  return std::nullopt;
}

// Compares position by position, so moving a preset within its group counts as a change and causes
// the file to be rewritten.
bool same_presets(const std::vector<BrushPreset>& saved, const std::vector<const BrushPreset*>& now) {
  if (saved.size() != now.size()) return false;
  for (size_t i = 0; i < saved.size(); ++i) {
    const BrushPreset &a = saved[i], &b = *now[i];
    if (a.name != b.name || a.group != b.group || a.builtin != b.builtin || !(a.brush == b.brush)) return false;
  }
  return true;
}

}  // namespace

// Works in a fixed order: changed groups are written, files of groups that are gone are removed,
// then tips without a user, and the index last. Each step relies on the records the previous one
// left in the store. A failure adds a message and does not stop the remaining steps; without a
// backend nothing happens.
void save_brush_store(BrushStore& store, std::span<const BrushPreset> presets) {
  if (!store.backend) return;
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> group_at;
  for (const BrushPreset& p : presets) {
    if (p.builtin) continue;
    // The map gives each group name its place in the vector, so groups keep the order in which
    // they first appear, and presets keep theirs within the group. Presets a, b, c in groups X, Y,
    // X become X with a, c and then Y with b.
    auto [it, fresh] = group_at.try_emplace(p.group, groups.size());
    if (fresh) groups.push_back({p.group, {}});
    groups[it->second].presets.push_back(&p);
  }

  std::vector<std::string> current;
  current.reserve(groups.size());
  for (const Group& g : groups) {
    std::string key = group_file_key(g.name);
    current.push_back(key);
    // A group equal to its last saved or loaded record is not written again.
    if (auto it = store.group_files.find(key); it != store.group_files.end() && same_presets(it->second.presets, g.presets))
      continue;
    if (auto failed = save_group(store, key, g))
      store.messages.push_back("Couldn't save brush presets `" + group_label(g.name) + "`: " + *failed);
  }

  const std::unordered_set<std::string> in_use(current.begin(), current.end());
  std::vector<std::string> stale;
  for (const auto& entry : store.group_files)
    if (!in_use.contains(entry.first)) stale.push_back(entry.first);
  // Sorted so that removals and their messages come in key order, whatever order the records are
  // iterated in.
  std::sort(stale.begin(), stale.end());
  for (const std::string& key : stale) {
    // When the removal fails the record stays, so the next save tries again and the tips that file
    // names still count as used.
    if (auto removed = store.backend->remove(key); !removed)
      store.messages.push_back("Couldn't delete brush presets file: " + removed.error());
    else
      store.group_files.erase(key);
  }

  // Must follow the removal of stale groups: a tip used only by a group just erased becomes unused
  // in this same save, while one shared with a remaining group is kept.
  std::unordered_set<std::string> used_tips;
  for (const auto& entry : store.group_files) used_tips.insert(entry.second.tips.begin(), entry.second.tips.end());
  std::vector<std::string> unused;
  for (const auto& tip : store.known_tips)
    if (!used_tips.contains(tip.first)) unused.push_back(tip.first);
  std::sort(unused.begin(), unused.end());
  for (const std::string& id : unused) {
    if (auto removed = store.backend->remove(tip_key(id)); !removed)
      store.messages.push_back("Couldn't delete brush tip: " + removed.error());
    else
      store.known_tips.erase(id);
  }

  IndexFile index;
  index.version = 1;
  // A new group whose save failed has no record and is left out. One whose rewrite failed still
  // has its old record and file, so it stays listed.
  for (const std::string& key : current)
    if (store.group_files.contains(key)) index.groups.push_back(key);
  index.hidden_builtins = hidden_builtins(presets);
  index.order = index_order(presets);
  // The version is not compared, so a difference in version alone does not cause a rewrite.
  const auto lists_equal = [](const IndexFile& a, const IndexFile& b) {
    return a.groups == b.groups && a.hidden_builtins == b.hidden_builtins && a.order == b.order;
  };
  if (store.index && lists_equal(*store.index, index)) return;
  // With no index loaded and nothing to record, no file is created. The empty index is remembered,
  // so later saves compare against it.
  if (!store.index && index.groups.empty() && index.hidden_builtins.empty() && index.order.empty()) {
    store.index = std::move(index);
    return;
  }
  auto text = index_file_to_text(index);
  if (!text) {
    store.messages.push_back("Couldn't save the brush preset index: " + text.error());
    return;
  }
  if (auto written = store.backend->write(kIndexKey, as_bytes(*text)); !written) {
    store.messages.push_back("Couldn't save the brush preset index: " + written.error());
    return;
  }
  // Set only once the write has succeeded; after an error the next save still finds a difference
  // and writes again.
  store.index = std::move(index);
}

// Keeps the order of first appearance and returns copies, so the result does not depend on the
// records afterwards. Slots without a reference are passed over.
std::vector<std::string> unique_names(std::span<const paint::TipRefs* const> records) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const paint::TipRefs* r : records)
    for (const std::optional<std::string>* name : {&r->tip, &r->dual_tip, &r->texture})
      if (*name && seen.insert(**name).second) out.push_back(**name);
  return out;
}

// Lists the files, reads the index, orders and parses the groups, decodes each referenced tip
// once, then assembles the presets. The backend must not be null. A bad index, group or tip costs
// a message and the load goes on; only a failed listing ends it early.
LoadedBrushStore load_brush_store(std::shared_ptr<StoreBackend> backend) {
  LoadedBrushStore out;
  std::vector<std::string>& messages = out.messages;
  auto listed = backend->list();
  if (!listed) {
    // Without a listing nothing is known of what the folder holds: a save could only replace the
    // user's index and leave their files behind, so the store is not attached.
    messages.push_back("brush presets: " + listed.error());
    return out;
  }
  BrushStore store;
  store.backend = backend;

  std::vector<std::string> group_keys;
  std::unordered_map<std::string, uint64_t> sizes, tip_sizes;
  bool has_index = false;
  for (const StoreFile& f : *listed) {
    sizes[f.name] = f.size;
    if (f.name == kIndexKey) has_index = true;
    // Group files are taken from the listing, not from the index, so a group the index does not
    // name is still loaded.
    if (f.name.find('/') == std::string::npos && ends_with(f.name, ".qvbrushes")) group_keys.push_back(f.name);
    // The id is what stands between the 5 bytes of "tips/" and the 6 of ".qvtip": "tips/ab.qvtip"
    // has 13 bytes, leaving 2, "ab".
    if (f.name.starts_with("tips/") && ends_with(f.name, ".qvtip"))
      tip_sizes[f.name.substr(5, f.name.size() - 5 - 6)] = f.size;
  }

  if (has_index) {
    auto bytes = backend->read(kIndexKey, kMaxIndexBytes);
    std::optional<std::string> reason;
    if (!bytes) {
      reason = bytes.error();
    } else {
      auto index = index_file_from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      if (index) store.index = std::move(*index);
      else reason = index.error().text();
    }
    if (reason) {
      messages.push_back("brush presets: index.json skipped: " + *reason);
      // Kept beside, so that the index the first save writes does not take the only copy of the user's
      // hidden presets and order.
      if (bytes) (void)backend->write("index.json.bad", *bytes);
    }
  }

  // Sorting by key first gives the stable sort below a fixed starting order, so files unknown to
  // the index end up last, by key. Files a, b, c with an index of c, a load as c, a, b.
  std::sort(group_keys.begin(), group_keys.end());
  if (store.index) {
    std::unordered_map<std::string, size_t> position;
    // With try_emplace a key repeated in the index keeps its first position.
    for (size_t i = 0; i < store.index->groups.size(); ++i) position.try_emplace(store.index->groups[i], i);
    const auto rank = [&](const std::string& key) {
      auto it = position.find(key);
      return it == position.end() ? SIZE_MAX : it->second;
    };
    std::stable_sort(group_keys.begin(), group_keys.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  }
  bool incomplete = false;
  // The cut comes after ranking, so the groups that the index names first are the ones kept.
  if (group_keys.size() > kMaxGroupFiles) {
    messages.push_back("brush presets: only the first 4096 of " + std::to_string(group_keys.size()) +
                       " groups were loaded");
    group_keys.resize(kMaxGroupFiles);
    incomplete = true;
  }

  struct Kept {
    std::string key;
    GroupFile file;
  };
  std::vector<Kept> kept;
  for (const std::string& key : group_keys) {
    auto bytes = backend->read(key, kMaxGroupFileBytes);
    StoreResult<GroupFile> file = bytes ? group_file_from_text(std::string_view(
                                              reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                                        : StoreResult<GroupFile>(base::unexpected(bytes.error()));
    if (!file) {
      messages.push_back("brush presets: " + key + " skipped: " + file.error());
      incomplete = true;
      continue;
    }
    kept.push_back({key, std::move(*file)});
  }

  // These pointers lead into the parsed files, which must stay unchanged until unique_names has
  // returned its copies.
  std::vector<const paint::TipRefs*> records;
  for (const Kept& k : kept)
    for (const paint::StoredPreset& p : k.file.presets) records.push_back(&p.tips);
  const std::vector<std::string> wanted = unique_names(records);

  // Read one after another; decoding, the costly part, runs on the pool in the same order.
  std::vector<StoreResult<std::vector<uint8_t>>> read(wanted.size(), base::unexpected(std::string()));
  // The reads stay on this thread because a backend is used by one thread at a time. A tip absent
  // from the listing gets its error without a read.
  for (size_t i = 0; i < wanted.size(); ++i)
    read[i] = tip_sizes.contains(wanted[i]) ? backend->read(tip_key(wanted[i]), kMaxTipFileBytes)
                                            : StoreResult<std::vector<uint8_t>>(base::unexpected(std::string("file missing")));
  // Sized in advance so that each parallel task assigns only its own element of the two vectors
  // and needs no lock.
  std::vector<StoreResult<GrayTile>> decoded(wanted.size(), base::unexpected(std::string()));
  tbb::parallel_for(size_t{0}, wanted.size(), [&](size_t i) {
    decoded[i] = read[i] ? decode_brush_tip(*read[i]) : StoreResult<GrayTile>(base::unexpected(read[i].error()));
    read[i] = base::unexpected(std::string());  // the file's bytes are no longer needed
  });
  // Presets naming the same id share one decoded bitmap through the pointer.
  std::unordered_map<std::string, TilePtr> tiles;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!decoded[i]) messages.push_back("brush presets: tip " + wanted[i] + " skipped: " + decoded[i].error());
    else tiles.emplace(wanted[i], std::make_shared<const GrayTile>(std::move(*decoded[i])));
  }

  // A group is taken whole or not at all. Saving rewrites the entire file from the presets in
  // memory, so a group loaded in part would lose its broken presets at the next change.
  for (Kept& k : kept) {
    GroupFileRecord record;
    record.size = sizes[k.key];
    size_t broken = 0;
    for (paint::StoredPreset& p : k.file.presets) {
      BrushPreset preset{std::move(p.name), k.file.group, std::move(p.brush), false};
      const auto slots = tile_slots(preset.brush);
      const auto refs = ref_slots(p.tips);
      bool whole = true;
      for (size_t slot = 0; slot < 3; ++slot) {
        // No reference means the slot keeps whatever the parsed brush holds.
        if (!*refs[slot]) continue;
        auto it = tiles.find(**refs[slot]);
        if (it == tiles.end()) {
          whole = false;
          break;
        }
        *slots[slot] = it->second;
        record.tips.push_back(**refs[slot]);
      }
      if (!whole) {
        ++broken;
        continue;
      }
      record.presets.push_back(std::move(preset));
    }
    if (broken > 0) {
      messages.push_back("brush presets: " + k.key + " skipped: " + std::to_string(broken) +
                         " preset(s) have missing or unreadable tips");
      // The skipped group gets no record, so the saver does not list its file as stale.
      incomplete = true;
      continue;
    }
    for (const std::string& id : record.tips) store.known_tips[id] = tip_sizes[id];
    // The presets are copied out before the record is moved into the store. The store's copy is
    // what same_presets later compares against.
    out.presets.insert(out.presets.end(), record.presets.begin(), record.presets.end());
    store.group_files[k.key] = std::move(record);
  }
  // Only a complete load may let the saver delete tips no loaded preset uses: a skipped group may still
  // need them once its problem is gone.
  if (!incomplete)
    for (const auto& tip : tip_sizes) store.known_tips.insert(tip);

  if (store.index) {
    out.hidden_builtins = store.index->hidden_builtins;
    out.order = store.index->order;
  }
  out.store = std::move(store);
  return out;
}

// Only the first message is shown in full; with three messages the text ends in "(+2 more brush
// preset warnings)".
std::optional<std::string> brush_store_notice(std::span<const std::string> messages) {
  if (messages.empty()) return std::nullopt;
  if (messages.size() == 1) return messages[0];
  return messages[0] + " (+" + std::to_string(messages.size() - 1) + " more brush preset warnings)";
}

// The load runs on a detached thread, and the future comes from a promise, so dropping it does not
// wait for the load. An empty optional means the load threw; a failed listing instead delivers a
// result that has messages but no store. A caller that keeps its own pointer to the backend must
// not use it until the result has arrived.
std::future<std::optional<LoadedBrushStore>> start_brush_store_load(std::shared_ptr<StoreBackend> backend) {
  std::promise<std::optional<LoadedBrushStore>> sender;
  std::future<std::optional<LoadedBrushStore>> receiver = sender.get_future();
  std::thread([sender = std::move(sender), backend = std::move(backend)]() mutable {
    base::name_this_thread("brush-presets");
    std::optional<LoadedBrushStore> loaded;
    try {
      loaded = load_brush_store(std::move(backend));
    } catch (...) {
      // Out of memory or a fault in a reader: the channel closes without a store.
      loaded.reset();
    }
    try {
      sender.set_value(std::move(loaded));
    } catch (...) {
      // The receiver is gone or the value could not be moved in: nothing to deliver to.
    }
  }).detach();
  return receiver;
}

}  // namespace qv::presets
