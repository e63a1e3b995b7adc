// One index of a document snapshot's layer tree: every layer in pre-order with its parent, depth and
// neighbours, and its place by id, so that lists over many layers (the Layers panel's rows) find a
// layer, its path or its ancestors without walking the tree once per layer. Built once per snapshot:
// the layers it points at are the snapshot's, valid as long as the snapshot is.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "doc/document.hpp"
#include "doc/tree.hpp"

namespace qv::doc {

struct LayerIndexEntry {
  static constexpr uint32_t kNone = UINT32_MAX;
  const Layer* layer = nullptr;
  uint32_t parent = kNone;        // the enclosing group's entry
  uint32_t depth = 0;             // groups above the layer
  uint32_t place = 0;             // index in its own list (0: bottom)
  uint32_t below = kNone;         // the next layer down in the same list
  uint32_t top_child = kNone;     // a group's top-most child
  uint32_t subtree_end = 0;       // one past the last entry of the layer's own subtree
};

class LayerIndex {
 public:
  LayerIndex() = default;
  explicit LayerIndex(const Document& document);

  // Entries in pre-order: each list from its bottom layer upward, a group right before its children.
  const std::vector<LayerIndexEntry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  // The top-most top-level layer's entry; kNone for a document without layers.
  uint32_t top() const { return top_; }
  // The entry of the first layer in pre-order with the id.
  std::optional<uint32_t> find(LayerId id) const;
  // The index path to an entry, as `find_layer_path` gives it.
  LayerPath path(uint32_t entry) const;
  // Whether `ancestor` is a group that holds `entry` at any depth.
  bool contains(uint32_t ancestor, uint32_t entry) const;

 private:
  std::vector<LayerIndexEntry> entries_;
  std::unordered_map<LayerId, uint32_t> by_id_;
  uint32_t top_ = LayerIndexEntry::kNone;
};

}  // namespace qv::doc
