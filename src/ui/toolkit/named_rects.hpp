// Names to rectangles that the interface forgets and marks again every frame (the widgets a control
// client may name). A forgotten entry keeps its map node, key storage included, for the next mark, so
// a steady frame that marks the same names again allocates nothing.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::ui {

template <typename Rect>
using NamedRectMap = std::map<std::string, Rect, std::less<>>;
template <typename Rect>
using SpareRectNodes = std::vector<typename NamedRectMap<Rect>::node_type>;

// The key storage a new entry starts with; the widgets' names are rarely longer.
inline constexpr std::size_t kNamedRectKeyRoom = 48;

template <typename Rect>
void mark_named_rect(NamedRectMap<Rect>& entries, SpareRectNodes<Rect>& spare, std::string_view id, const Rect& rect) {
  if (auto it = entries.find(id); it != entries.end()) {
    it->second = rect;
    return;
  }
  if (spare.empty()) {
    // Room for the longer names from the start: the nodes are handed to the marks in another order
    // than they were forgotten, and a short key given a long name would grow again.
    std::string key;
    key.reserve(std::max(id.size(), kNamedRectKeyRoom));
    key.assign(id);
    entries.emplace(std::move(key), rect);
    return;
  }
  // A name longer than the room keys start with takes a spare whose key already grew to it, where one
  // is there: the nodes come back in another order each frame, and a long name handed a short key would
  // grow one again every frame.
  auto pick = spare.end() - 1;
  if (pick->key().capacity() < id.size()) {
    const auto roomy = std::find_if(spare.begin(), spare.end(),
                                    [&](const auto& n) { return n.key().capacity() >= id.size(); });
    if (roomy != spare.end()) pick = roomy;
  }
  typename NamedRectMap<Rect>::node_type node = std::move(*pick);
  if (pick != spare.end() - 1) *pick = std::move(spare.back());
  spare.pop_back();
  // A node that came with a copied map (a dialog's measuring pass keeps one) has a key no longer than
  // its name: it gets the room every key starts with, once, rather than growing name by name.
  if (node.key().capacity() < kNamedRectKeyRoom) node.key().reserve(kNamedRectKeyRoom);
  node.key().assign(id);  // within the old key's capacity when that was at least as long
  node.mapped() = rect;
  entries.insert(std::move(node));
}

// An id joined from its parts in `buffer`, which the caller keeps from frame to frame (a static or a
// member), so building the same ids again reuses its storage.
inline std::string_view join_id(std::string& buffer, std::initializer_list<std::string_view> parts) {
  buffer.clear();
  for (std::string_view p : parts) buffer.append(p);
  return buffer;
}

// "{prefix}{n}" in `buffer`, kept from frame to frame as for join_id: the ids that end in a layer's or a
// row's number, however many digits it has.
inline std::string_view numbered_id(std::string& buffer, std::string_view prefix, uint64_t n) {
  char digits[20];
  buffer.assign(prefix);
  buffer.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  return buffer;
}

template <typename Rect, typename Pred>
void forget_named_rects_if(NamedRectMap<Rect>& entries, SpareRectNodes<Rect>& spare, Pred&& pred) {
  for (auto it = entries.begin(); it != entries.end();) {
    if (pred(it->first)) spare.push_back(entries.extract(it++));
    else ++it;
  }
}

}  // namespace qv::ui
