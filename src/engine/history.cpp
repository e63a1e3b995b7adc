// Undo history: push, the undo and redo exchanges, and the memory budget.
#include "engine/history.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <utility>

namespace qv::engine {

namespace {

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Calls f(surface) for every surface whose tiles the budget counts.
template <typename F>
void for_each_counted_surface(const doc::Layer& layer, F& f) {
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, raster::Surface>) {
          f(c);
        } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
          for (const auto& child : c.children) for_each_counted_surface(child, f);
        } else if constexpr (std::is_same_v<T, doc::TextContent> || std::is_same_v<T, vector::ShapeContent> ||
                             std::is_same_v<T, doc::SmartObject>) {
          if (c.cache) f(*c.cache);
        }
      },
      layer.content);
  if (layer.mask) f(layer.mask->surface);
}

template <typename F>
void for_each_counted_surface(const doc::Document& document, F&& f) {
  for (const auto& layer : document.layers) for_each_counted_surface(layer, f);
  for (const auto& channel : document.channels) f(channel.surface);
  if (document.quick_mask) f(document.quick_mask->surface);
}

const TileList& tiles_of(const HistoryEntry& entry) {
  if (!entry.tiles) entry.tiles = std::make_shared<TileList>(make_tile_list(*entry.document));
  return *entry.tiles;
}

// Drops the `count` oldest undo states. What only they held (on a large document, thousands of tile
// references and tile-map nodes) is freed on the pool, so the command that pushed a state does not
// wait for the release of the state that fell off the other end. Nothing reads them any more; the
// frees are atomic reference drops and allocator calls, safe on any thread.
void drop_oldest_states(History& history, size_t count) {
  if (count == 0) return;
  auto dropped = std::make_shared<std::vector<HistoryEntry>>();
  dropped->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    dropped->push_back(std::move(history.undo.front()));
    history.undo.pop_front();
  }
  tbb::this_task_arena::enqueue([dropped] { dropped->clear(); });
}

// Makes the missing tile lists of the next states of a walk, up to a batch, side by side on the pool:
// a history measured for the first time (after the budget was lowered, say) would otherwise sort the
// tiles of fifty snapshots one after the other.
template <typename It>
void prepare_tiles(It from, It end) {
  constexpr size_t kBatch = 16;
  std::vector<const HistoryEntry*> missing;
  for (size_t n = 0; from != end && n < kBatch; ++from, ++n)
    if (!from->tiles) missing.push_back(&*from);
  if (missing.size() < 2) return;
  tbb::parallel_for(size_t{0}, missing.size(), [&](size_t i) {
    missing[i]->tiles = std::make_shared<TileList>(make_tile_list(*missing[i]->document));
  });
}

const TileList& current_tiles_of(const History& history, const DocumentPtr& current) {
  if (history.current_tiles_document != current || !history.current_tiles) {
    history.current_tiles = std::make_shared<TileList>(make_tile_list(*current));
    history.current_tiles_document = current;
  }
  return *history.current_tiles;
}

// Hands the cached list of `document` (when the history holds it as the current one) to an entry.
TileListPtr take_current_tiles(History& history, const DocumentPtr& document) {
  if (history.current_tiles_document != document) return nullptr;
  history.current_tiles_document.reset();
  return std::move(history.current_tiles);
}

void set_current_tiles(History& history, const DocumentPtr& document, TileListPtr tiles) {
  history.current_tiles_document = tiles ? document : nullptr;
  history.current_tiles = std::move(tiles);
}

// Walks the states newest to oldest, diffing each with the one before it. `retained` holds every tile
// that a newer state had and its newer neighbour lacked, so a tile is already counted exactly when it
// is in the newer neighbour's list or in `retained`.
class StateWalk {
 public:
  explicit StateWalk(const TileList& first) : prev_(&first), total_(first.total) {}
  uint64_t total() const { return total_; }

  // Bytes the state adds to the states walked so far.
  uint64_t added_by(const TileList& next) const {
    uint64_t sum = 0;
    const auto& a = prev_->tiles;
    const auto& b = next.tiles;
    size_t i = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      while (i < a.size() && a[i] < b[j]) ++i;
      if (i < a.size() && a[i] == b[j]) continue;
      if (!retained_.contains(b[j])) sum = sat_add(sum, next.bytes[j]);
    }
    return sum;
  }

  void advance(const TileList& next, uint64_t added) {
    const auto& a = prev_->tiles;
    const auto& b = next.tiles;
    size_t j = 0;
    for (const raster::Tile* t : a) {
      while (j < b.size() && b[j] < t) ++j;
      if (j < b.size() && b[j] == t) continue;
      retained_.insert(t);
    }
    prev_ = &next;
    total_ = sat_add(total_, added);
  }

 private:
  const TileList* prev_;
  uint64_t total_;
  SeenTiles retained_;
};

}  // namespace

namespace {

// Sorts (tile, bytes) pairs by tile address, least significant 11 bits first; equal addresses keep
// their order (and a tile has one size). A document's tens of thousands of tiles sort several times
// faster so than by comparisons, and digits every address shares are skipped.
void sort_by_address(std::vector<std::pair<const raster::Tile*, uint32_t>>& v) {
  constexpr int kBits = 11;
  constexpr size_t kBins = size_t{1} << kBits;
  std::vector<std::pair<const raster::Tile*, uint32_t>> tmp(v.size());
  std::vector<size_t> count(kBins);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), size_t{0});
    for (const auto& e : v) ++count[(reinterpret_cast<uintptr_t>(e.first) >> shift) & (kBins - 1)];
    if (std::find(count.begin(), count.end(), v.size()) != count.end()) continue;
    size_t at = 0;
    for (size_t& c : count) at += std::exchange(c, at);
    for (const auto& e : v) tmp[count[(reinterpret_cast<uintptr_t>(e.first) >> shift) & (kBins - 1)]++] = e;
    v.swap(tmp);
  }
}

}  // namespace

TileList make_tile_list(const doc::Document& document) {
  std::vector<std::pair<const raster::Tile*, uint32_t>> all;
  for_each_counted_surface(document, [&](const raster::Surface& s) {
    for (const auto& [key, tile] : s.tiles)
      if (tile) all.emplace_back(tile.get(), static_cast<uint32_t>(tile->bytes().size()));
  });
  if (all.size() < 256) {
    std::sort(all.begin(), all.end());
  } else {
    sort_by_address(all);
  }
  TileList list;
  list.tiles.reserve(all.size());
  list.bytes.reserve(all.size());
  for (const auto& [t, n] : all) {
    if (!list.tiles.empty() && list.tiles.back() == t) continue;
    list.tiles.push_back(t);
    list.bytes.push_back(n);
    list.total = sat_add(list.total, n);
  }
  return list;
}

void push_history(History& history, std::string label, DocumentPtr previous, LayerSelection selection) {
  std::string old_label = std::exchange(history.current_label, std::move(label));
  LayerSelection old_selection = std::exchange(history.current_selection, std::move(selection));
  TileListPtr tiles = take_current_tiles(history, previous);
  history.undo.push_back(
      HistoryEntry{std::move(old_label), std::move(previous), std::move(old_selection), std::move(tiles)});
  history.redo.clear();
  if (history.undo.size() > history.limit) drop_oldest_states(history, history.undo.size() - history.limit);
}

namespace {

// Moves the newest state of `from` out to become the current one; the current state goes onto `to`.
template <typename From, typename To>
std::optional<std::pair<DocumentPtr, LayerSelection>> step_history(History& history, From& from, To& to,
                                                                   DocumentPtr current) {
  if (from.empty()) return std::nullopt;
  HistoryEntry entry = std::move(from.back());
  from.pop_back();
  TileListPtr current_tiles = take_current_tiles(history, current);
  std::string old_label = std::exchange(history.current_label, entry.label);
  LayerSelection old_selection = std::exchange(history.current_selection, entry.selection);
  to.push_back(HistoryEntry{std::move(old_label), std::move(current), std::move(old_selection),
                            std::move(current_tiles)});
  set_current_tiles(history, entry.document, std::move(entry.tiles));
  return std::pair{std::move(entry.document), std::move(entry.selection)};
}

}  // namespace

std::optional<std::pair<DocumentPtr, LayerSelection>> take_undo_state(History& history, DocumentPtr current) {
  return step_history(history, history.undo, history.redo, std::move(current));
}

std::optional<std::pair<DocumentPtr, LayerSelection>> take_redo_state(History& history, DocumentPtr current) {
  return step_history(history, history.redo, history.undo, std::move(current));
}

bool pop_last_history_state(History& history) {
  history.redo.clear();
  if (history.undo.empty()) return false;
  history.undo.pop_back();
  return true;
}

std::vector<std::string> history_labels(const History& history) {
  std::vector<std::string> out;
  out.reserve(history.undo.size() + 1);
  for (const auto& e : history.undo) out.push_back(e.label);
  out.push_back(history.current_label);
  return out;
}

void assign_layer_selection(LayerSelection& current, LayerSelection selection) {
  current = std::move(selection);
}

uint64_t measure_document_memory(const doc::Document& document, SeenTiles& seen) {
  uint64_t sum = 0;
  for_each_counted_surface(document, [&](const raster::Surface& s) {
    for (const auto& [key, tile] : s.tiles)
      if (tile && seen.insert(tile.get()).second) sum = sat_add(sum, tile->bytes().size());
  });
  return sum;
}

namespace {

// Bytes of the tiles of `next` that `base` does not hold at the same place: an upper bound of what
// `next` adds to any set of states that holds the snapshot `base` describes. Surfaces are compared in
// walk order, in parallel; when the two differ in their number of surfaces every tile of `next`
// counts. Fills `out` with the spots of `next`.
uint64_t bytes_beyond(const TileSpots& base, const doc::Document& next, TileSpots& out) {
  std::vector<const raster::Surface*> surfaces;
  for_each_counted_surface(next, [&](const raster::Surface& s) { surfaces.push_back(&s); });
  const bool aligned = surfaces.size() == base.surfaces.size();
  out.surfaces.resize(surfaces.size());
  std::vector<uint64_t> sums(surfaces.size(), 0);
  tbb::parallel_for(size_t{0}, surfaces.size(), [&](size_t i) {
    auto& spots = out.surfaces[i];
    spots.clear();
    spots.reserve(surfaces[i]->tiles.size());
    static const std::vector<std::pair<raster::TileKey, const raster::Tile*>> kNone;
    const auto& old_spots = aligned ? base.surfaces[i] : kNone;
    size_t j = 0;
    uint64_t sum = 0;
    for (const auto& [key, tile] : surfaces[i]->tiles) {
      spots.emplace_back(key, tile.get());
      if (!tile) continue;
      while (j < old_spots.size() && old_spots[j].first < key) ++j;
      if (j < old_spots.size() && old_spots[j].first == key && old_spots[j].second == tile.get()) continue;
      sum = sat_add(sum, tile->bytes().size());
    }
    sums[i] = sum;
  });
  uint64_t total = 0;
  for (uint64_t s : sums) total = sat_add(total, s);
  return total;
}

}  // namespace

size_t trim_history_to_budget(History& history, const DocumentPtr& current) {
  if (history.budget == 0 || history.undo.size() < 2) return 0;
  // The pure push case: the document that was current at the last trim is the newest undo state, so
  // every other state was counted in the bound then. All states fit when the bound plus the new
  // current document's own tiles does, and then nothing is dropped.
  TileSpots spots;
  if (const DocumentPtr base = history.fit_bound_document.lock();
      base && history.undo.back().document == base) {
    const uint64_t bound = sat_add(history.fit_bound, bytes_beyond(history.fit_bound_spots, *current, spots));
    if (bound <= history.budget) {
      history.fit_bound = bound;
      history.fit_bound_document = current;
      history.fit_bound_spots = std::move(spots);
      return 0;
    }
  } else {
    (void)bytes_beyond(TileSpots{}, *current, spots);
  }
  StateWalk walk(current_tiles_of(history, current));
  for (auto it = history.redo.rbegin(); it != history.redo.rend(); ++it) {
    if (!it->tiles) prepare_tiles(it, history.redo.rend());
    const TileList& next = tiles_of(*it);
    walk.advance(next, walk.added_by(next));
  }
  size_t kept = 0;
  for (auto it = history.undo.rbegin(); it != history.undo.rend(); ++it) {
    if (!it->tiles) prepare_tiles(it, history.undo.rend());
    const TileList& next = tiles_of(*it);
    const uint64_t added = walk.added_by(next);
    if (sat_add(walk.total(), added) > history.budget && kept > 0) break;
    walk.advance(next, added);
    ++kept;
  }
  const size_t dropped = history.undo.size() - kept;
  drop_oldest_states(history, dropped);
  // The walk's total is exactly what the kept states hold.
  history.fit_bound = walk.total();
  history.fit_bound_document = current;
  history.fit_bound_spots = std::move(spots);
  return dropped;
}

size_t trim_history_to_budget_reference(History& history, const doc::Document& current) {
  if (history.budget == 0 || history.undo.size() < 2) return 0;
  SeenTiles seen;
  uint64_t total = measure_document_memory(current, seen);
  for (auto it = history.redo.rbegin(); it != history.redo.rend(); ++it)
    total = sat_add(total, measure_document_memory(*it->document, seen));
  size_t kept = 0;
  for (auto it = history.undo.rbegin(); it != history.undo.rend(); ++it) {
    // An entry that does not fit ends the walk, so adding its tiles to `seen` first does no harm.
    const uint64_t sum = sat_add(total, measure_document_memory(*it->document, seen));
    if (sum > history.budget && kept > 0) break;
    total = sum;
    ++kept;
  }
  const size_t dropped = history.undo.size() - kept;
  history.undo.erase(history.undo.begin(), history.undo.begin() + static_cast<ptrdiff_t>(dropped));
  return dropped;
}

uint64_t history_memory_total(const History& history, const doc::Document& current) {
  SeenTiles seen;
  uint64_t total = measure_document_memory(current, seen);
  for (const auto& e : history.undo) total = sat_add(total, measure_document_memory(*e.document, seen));
  for (const auto& e : history.redo) total = sat_add(total, measure_document_memory(*e.document, seen));
  return total;
}

uint64_t history_only_memory(const History& history, const doc::Document& current) {
  SeenTiles seen;
  measure_document_memory(current, seen);
  uint64_t total = 0;
  for (const auto& e : history.undo) total = sat_add(total, measure_document_memory(*e.document, seen));
  for (const auto& e : history.redo) total = sat_add(total, measure_document_memory(*e.document, seen));
  return total;
}

}  // namespace qv::engine
