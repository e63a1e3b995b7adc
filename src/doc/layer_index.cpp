#include "doc/layer_index.hpp"

#include <algorithm>

namespace qv::doc {

namespace {

using Entry = LayerIndexEntry;

// Counts the layers first so the entries are allocated once; without recursion, so a file with groups
// nested thousands deep cannot exhaust the stack.
size_t count_layers(const std::vector<Layer>& top) {
  size_t n = 0;
  std::vector<const std::vector<Layer>*> lists{&top};
  while (!lists.empty()) {
    const std::vector<Layer>* list = lists.back();
    lists.pop_back();
    n += list->size();
    for (const Layer& l : *list)
      if (const GroupContent* g = l.group(); g && !g->children.empty()) lists.push_back(&g->children);
  }
  return n;
}

}  // namespace

LayerIndex::LayerIndex(const Document& document) {
  const size_t n = count_layers(document.layers);
  // Entry numbers are 32-bit; a tree that large is beyond what any document holds.
  if (n >= Entry::kNone) return;
  entries_.reserve(n);
  by_id_.reserve(n);
  struct Open {
    const std::vector<Layer>* list;
    uint32_t parent;
    size_t next;
    uint32_t previous;  // the entry made last in this list
  };
  std::vector<Open> open{{&document.layers, Entry::kNone, 0, Entry::kNone}};
  while (!open.empty()) {
    Open& o = open.back();
    if (o.next == o.list->size()) {
      // The list is done: its top-most layer is the group's top child, and the group's subtree ends here.
      if (o.parent == Entry::kNone) top_ = o.previous;
      else {
        entries_[o.parent].top_child = o.previous;
        entries_[o.parent].subtree_end = static_cast<uint32_t>(entries_.size());
      }
      open.pop_back();
      continue;
    }
    const Layer& layer = (*o.list)[o.next];
    const auto at = static_cast<uint32_t>(entries_.size());
    Entry e;
    e.layer = &layer;
    e.parent = o.parent;
    e.depth = o.parent == Entry::kNone ? 0 : entries_[o.parent].depth + 1;
    e.place = static_cast<uint32_t>(o.next);
    e.below = o.previous;
    e.subtree_end = at + 1;
    entries_.push_back(e);
    by_id_.try_emplace(layer.id, at);
    o.previous = at;
    ++o.next;
    if (const GroupContent* g = layer.group(); g && !g->children.empty())
      open.push_back({&g->children, at, 0, Entry::kNone});  // `o` is not used past this point
  }
}

std::optional<uint32_t> LayerIndex::find(LayerId id) const {
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return std::nullopt;
  return it->second;
}

LayerPath LayerIndex::path(uint32_t entry) const {
  LayerPath out;
  for (uint32_t e = entry; e < entries_.size(); e = entries_[e].parent) out.push_back(entries_[e].place);
  std::reverse(out.begin(), out.end());
  return out;
}

bool LayerIndex::contains(uint32_t ancestor, uint32_t entry) const {
  return ancestor < entries_.size() && entry > ancestor && entry < entries_[ancestor].subtree_end;
}

}  // namespace qv::doc
