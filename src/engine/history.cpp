// Undo history: push, the undo and redo exchanges, and the memory budget.
#include "engine/history.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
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

// Addresses of tiles or maps, each with a number: open addressing with linear probing over a
// power-of-two table kept at most half full. The trim enters tens of thousands of addresses per call;
// a node-based table would allocate once for each.
class AddressTable {
 public:
  // The number of `p`, entering it with `number` first when it is new; second: whether it was new.
  std::pair<uint32_t, bool> insert(const void* p, uint32_t number) {
    if (2 * (count_ + 1) > slots_.size()) grow(std::max<size_t>(64, 2 * slots_.size()));
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(p, mask);; i = (i + 1) & mask) {
      if (slots_[i].first == p) return {slots_[i].second, false};
      if (slots_[i].first == nullptr) {
        slots_[i] = {p, number};
        ++count_;
        return {number, true};
      }
    }
  }
  // Room for `n` addresses without growing.
  void reserve(size_t n) {
    if (2 * n > slots_.size()) grow(std::bit_ceil(2 * n));
  }

 private:
  using Slot = std::pair<const void*, uint32_t>;
  static size_t slot_of(const void* p, size_t mask) {
    // Fibonacci hashing: the multiply spreads the aligned low bits over the high ones taken here.
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask;
  }
  void grow(size_t slots) {
    std::vector<Slot> old(slots, Slot{nullptr, 0});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& e : old) {
      if (!e.first) continue;
      size_t i = slot_of(e.first, mask);
      while (slots_[i].first) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Counts the tiles of states in the order given (newest first), each distinct tile once. Unchanged
// layers share their tile maps between states, so each distinct map is read once into a flat (key,
// tile) list, or taken from the lists the last trim kept; the new ones side by side on the pool. Every tile
// of the states counted so far is in `tiles_`: a map already counted adds nothing, and neither does a tile
// that the previous state holds under the same key of the surface in the same place, so only what an edit
// changed reaches the table.
class StateWalk {
 public:
  StateWalk(std::vector<const doc::Document*> states, const MapSpotsCache& cache) {
    AddressTable maps;
    std::vector<const raster::TileMap*> distinct;
    surface_maps_.resize(states.size());
    for (size_t k = 0; k < states.size(); ++k) {
      for_each_counted_surface(*states[k], [&](const raster::Surface& s) {
        const void* id = s.tiles.identity();
        if (!id) {
          surface_maps_[k].push_back(kNoMap);
          return;
        }
        const auto [index, fresh] = maps.insert(id, static_cast<uint32_t>(distinct.size()));
        if (fresh) distinct.push_back(&s.tiles);
        surface_maps_[k].push_back(index);
      });
    }
    spots_.resize(distinct.size());
    counted_.assign(distinct.size(), false);
    for (size_t m = 0; m < distinct.size(); ++m) {
      const auto it = cache.maps.find(distinct[m]->identity());
      if (it != cache.maps.end()) spots_[m] = it->second.spots;
    }
    distinct_ = std::move(distinct);
    // The newest state holds most of the distinct tiles; older ones add what their edits changed.
    read_states(1);
    size_t newest = 0;
    if (!surface_maps_.empty())
      for (uint32_t m : surface_maps_[0]) newest += m == kNoMap ? 0 : spots_[m]->size();
    tiles_.reserve(newest + newest / 4);
  }

  uint64_t total() const { return total_; }

  // The lists of the maps of the first `states` states, for the next trim.
  MapSpotsCache lists_of_first(size_t states) const {
    MapSpotsCache cache;
    std::vector<bool> taken(distinct_.size(), false);
    for (size_t k = 0; k < states && k < surface_maps_.size(); ++k)
      for (uint32_t m : surface_maps_[k]) {
        if (m == kNoMap || taken[m]) continue;
        taken[m] = true;
        cache.maps.emplace(distinct_[m]->identity(), MapSpotsCache::Entry{*distinct_[m], spots_[m]});
      }
    return cache;
  }

  // Bytes the next state adds to the states counted so far; its tiles count from now on.
  uint64_t add_next() {
    // Maps are read a batch of states ahead, each batch twice the one before: a trim that stops at
    // the budget never reads the maps that only the states it drops hold (on a first trim, every map
    // of them is unread, and the reads are tree walks that miss the cache at every node).
    if (next_ >= read_) read_states(std::max<size_t>(2 * read_, 4));
    const std::vector<uint32_t>& maps = surface_maps_[next_];
    // The previous state's surfaces line up with these when the layer structure is unchanged; any
    // other pairing would only cost look-ups, never a wrong count.
    const std::vector<uint32_t>* before =
        next_ > 0 && surface_maps_[next_ - 1].size() == maps.size() ? &surface_maps_[next_ - 1] : nullptr;
    static const MapSpots kNone;
    uint64_t sum = 0;
    for (size_t i = 0; i < maps.size(); ++i) {
      const uint32_t m = maps[i];
      if (m == kNoMap || counted_[m]) continue;
      counted_[m] = true;
      const MapSpots& old = before && (*before)[i] != kNoMap ? *spots_[(*before)[i]] : kNone;
      size_t j = 0;
      for (const auto& [key, tile] : *spots_[m]) {
        while (j < old.size() && old[j].first < key) ++j;
        if (j < old.size() && old[j].first == key && old[j].second == tile) continue;
        if (tiles_.insert(tile, 0).second) sum = sat_add(sum, tile->bytes().size());
      }
    }
    ++next_;
    total_ = sat_add(total_, sum);
    return sum;
  }

 private:
  // Reads the lists of the maps of states up to `end` (exclusive) that no list is known for, side
  // by side on the pool.
  void read_states(size_t end) {
    end = std::min(end, surface_maps_.size());
    std::vector<uint32_t> unread;
    for (size_t k = read_; k < end; ++k)
      for (uint32_t m : surface_maps_[k])
        if (m != kNoMap && !spots_[m]) unread.push_back(m);
    std::sort(unread.begin(), unread.end());  // a map several states share is read once
    unread.erase(std::unique(unread.begin(), unread.end()), unread.end());
    read_ = std::max(read_, end);
    tbb::parallel_for(size_t{0}, unread.size(), [&](size_t i) {
      const raster::TileMap& map = *distinct_[unread[i]];
      auto spots = std::make_shared<MapSpots>();
      spots->reserve(map.size());
      for (const auto& [key, tile] : map)
        if (tile) spots->emplace_back(key, tile.get());
      spots_[unread[i]] = std::move(spots);
    });
  }

  static constexpr uint32_t kNoMap = UINT32_MAX;
  std::vector<std::vector<uint32_t>> surface_maps_;  // per state, per counted surface: its map's index
  std::vector<const raster::TileMap*> distinct_;
  std::vector<std::shared_ptr<const MapSpots>> spots_;  // per distinct map
  std::vector<bool> counted_;                           // per distinct map
  AddressTable tiles_;
  size_t next_ = 0;
  size_t read_ = 0;  // states whose maps all have their lists
  uint64_t total_ = 0;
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

namespace {

// Lets go of the kept map lists that no state names any more, after states were dropped outside a
// trim: the lists hold their maps, and a dropped state's pixels must not outlive it until some later
// trim (one that fits the running bound never walks the states). Freed on the pool, like the states.
void release_unheld_map_lists(History& history) {
  if (history.map_spots.maps.empty()) return;
  std::unordered_set<const void*> held;
  const auto note = [&](const HistoryEntry& e) {
    if (e.document)
      for_each_counted_surface(*e.document,
                               [&](const raster::Surface& s) { held.insert(s.tiles.identity()); });
  };
  for (const HistoryEntry& e : history.undo) note(e);
  for (const HistoryEntry& e : history.redo) note(e);
  auto gone = std::make_shared<std::vector<MapSpotsCache::Entry>>();
  auto& maps = history.map_spots.maps;
  for (auto it = maps.begin(); it != maps.end();) {
    if (held.contains(it->first)) {
      ++it;
      continue;
    }
    gone->push_back(std::move(it->second));
    it = maps.erase(it);
  }
  if (!gone->empty()) tbb::this_task_arena::enqueue([gone] { gone->clear(); });
}

}  // namespace

void push_history(History& history, std::string label, DocumentPtr previous, LayerSelection selection) {
  std::string old_label = std::exchange(history.current_label, std::move(label));
  LayerSelection old_selection = std::exchange(history.current_selection, std::move(selection));
  history.undo.push_back(HistoryEntry{std::move(old_label), std::move(previous), std::move(old_selection)});
  const bool drops = !history.redo.empty() || history.undo.size() > history.limit;
  history.redo.clear();
  if (history.undo.size() > history.limit) drop_oldest_states(history, history.undo.size() - history.limit);
  if (drops) release_unheld_map_lists(history);
}

namespace {

// Moves the newest state of `from` out to become the current one; the current state goes onto `to`.
template <typename From, typename To>
std::optional<std::pair<DocumentPtr, LayerSelection>> step_history(History& history, From& from, To& to,
                                                                   DocumentPtr current) {
  if (from.empty()) return std::nullopt;
  HistoryEntry entry = std::move(from.back());
  from.pop_back();
  std::string old_label = std::exchange(history.current_label, entry.label);
  LayerSelection old_selection = std::exchange(history.current_selection, entry.selection);
  to.push_back(HistoryEntry{std::move(old_label), std::move(current), std::move(old_selection)});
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
  const bool popped = !history.undo.empty();
  if (popped) history.undo.pop_back();
  release_unheld_map_lists(history);
  return popped;
}

bool drop_redo_states(History& history) {
  if (history.redo.empty()) return false;
  history.redo.clear();
  release_unheld_map_lists(history);
  return true;
}

void drop_history_states(History& history) {
  history.undo.clear();
  history.redo.clear();
  history.fit_bound = 0;
  history.fit_bound_document.reset();
  history.fit_bound_spots = {};
  release_unheld_map_lists(history);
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
    static const MapSpots kNone;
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
  std::vector<const doc::Document*> states{current.get()};
  for (auto it = history.redo.rbegin(); it != history.redo.rend(); ++it) states.push_back(it->document.get());
  for (auto it = history.undo.rbegin(); it != history.undo.rend(); ++it) states.push_back(it->document.get());
  StateWalk walk(std::move(states), history.map_spots);
  for (size_t i = 0; i <= history.redo.size(); ++i) walk.add_next();
  size_t kept = 0;
  uint64_t kept_total = walk.total();
  for (; kept < history.undo.size(); ++kept) {
    // A state that does not fit ends the walk, so counting its tiles first does no harm.
    if (sat_add(kept_total, walk.add_next()) > history.budget && kept > 0) break;
    kept_total = walk.total();
  }
  // The lists of states dropped outside a trim go now; like the states themselves, the maps only they
  // held are freed on the pool.
  auto old_lists = std::make_shared<MapSpotsCache>(
      std::exchange(history.map_spots, walk.lists_of_first(1 + history.redo.size() + kept)));
  if (!old_lists->maps.empty()) tbb::this_task_arena::enqueue([old_lists] { old_lists->maps.clear(); });
  const size_t dropped = history.undo.size() - kept;
  drop_oldest_states(history, dropped);
  // Exactly what the kept states hold.
  history.fit_bound = kept_total;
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
