// The brush preset store kept up to date with the engine's preset list: what the folder holds (the
// index, the group files with copies of their presets, the tip files), the loader that reads it once at
// start-up and the saver that writes only what changed. Neither ever stops at a problem: each one is a
// message and costs only the part it concerns.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "paint/brush_preset.hpp"
#include "presets/store_files.hpp"

namespace qv::presets {

inline constexpr uint64_t kMaxStoreBytes = uint64_t{2048} << 20;

// A group file as last read or written: copies of its presets (bitmaps shared, never changed), the tip
// ids they use (one per reference) and the file's size.
struct GroupFileRecord {
  std::vector<paint::BrushPreset> presets;
  std::vector<std::string> tips;
  uint64_t size = 0;
};

struct BrushStore {
  std::optional<IndexFile> index;  // as last read or written; none: never
  std::shared_ptr<StoreBackend> backend;
  std::unordered_map<std::string, GroupFileRecord> group_files;  // by key
  std::unordered_map<std::string, uint64_t> known_tips;          // tip id -> file size
  std::vector<std::string> messages;                             // the saver's, oldest first
};

struct LoadedBrushStore {
  std::optional<BrushStore> store;  // none when the folder could not be listed: nothing is saved then
  std::vector<paint::BrushPreset> presets;
  std::vector<std::string> hidden_builtins;
  std::vector<std::string> order;
  std::vector<std::string> messages;
};

// Reads every group file and the tips they use ("brush presets: tip {id} skipped: file missing", "brush
// presets: {key} skipped: {reason}", …). An index that does not read is first copied to
// "index.json.bad", so that the save that replaces it does not lose the user's hidden presets and order.
LoadedBrushStore load_brush_store(std::shared_ptr<StoreBackend> backend);

// The tip names the records refer to (tip, dual tip, texture in that order, absent ones skipped), each
// once, in order of first appearance; names compare byte for byte.
std::vector<std::string> unique_names(std::span<const paint::TipRefs* const> records);

// The load on a thread of its own, which the caller joins by taking the result: the loaded store, or
// none when the loader failed with a fault (no store is attached then, and nothing on disk is replaced in
// this run). A fault never leaves the thread, which would end the process.
std::future<std::optional<LoadedBrushStore>> start_brush_store_load(std::shared_ptr<StoreBackend> backend);

// Brings the folder up to date with `presets`: changed groups and their new tips written, files that
// nothing uses deleted, the index written when it changed. Problems go to `store.messages`. A group the
// loader would refuse (a tip side over 16384 or more than 67108864 samples, more than 50000 presets) is
// refused here and keeps its old file.
void save_brush_store(BrushStore& store, std::span<const paint::BrushPreset> presets);

// "{first}" or "{first} (+{n} more brush preset warnings)"; none without messages.
std::optional<std::string> brush_store_notice(std::span<const std::string> messages);

}  // namespace qv::presets
