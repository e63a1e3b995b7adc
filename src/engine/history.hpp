// A document slot's undo history of whole-document snapshots: the records, the push every edit ends
// with, the undo and redo exchanges, and the memory budget that counts every shared tile once.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "doc/document.hpp"

namespace qv::engine {

using DocumentPtr = std::shared_ptr<const doc::Document>;

struct LayerSelection {
  std::optional<doc::LayerId> active;
  std::vector<doc::LayerId> selected;
  friend bool operator==(const LayerSelection&, const LayerSelection&) = default;
};

// The distinct tiles of one snapshot, sorted by tile address, with their byte sizes.
struct TileList {
  std::vector<const raster::Tile*> tiles;
  std::vector<uint32_t> bytes;  // parallel to tiles
  uint64_t total = 0;
};

// Where each tile of a snapshot sits: per counted surface in walk order, its (key, tile) pairs in key
// order. Flat, so comparing the next snapshot with it walks only the next one's maps.
struct TileSpots {
  std::vector<std::vector<std::pair<raster::TileKey, const raster::Tile*>>> surfaces;
};

// The (key, tile) pairs of one tile map, in key order, without empty entries.
using MapSpots = std::vector<std::pair<raster::TileKey, const raster::Tile*>>;

// The pairs of the tile maps of the states the last budget trim kept, by map address, so the next
// trim reads only the maps edits made since. Each entry holds its map: while it does, the address
// names that map alone, and the map cannot change in place (any change copies a shared map first).
// The states hold the same maps, so this keeps nothing alive of its own: dropping states lets go of
// the lists of the maps no remaining state holds.
struct MapSpotsCache {
  struct Entry {
    raster::TileMap map;
    std::shared_ptr<const MapSpots> spots;
  };
  std::unordered_map<const void*, Entry> maps;
};

struct HistoryEntry {
  std::string label;
  DocumentPtr document;
  LayerSelection selection;
};

struct History {
  std::deque<HistoryEntry> undo;   // oldest first
  std::vector<HistoryEntry> redo;  // next redo last
  std::string current_label = "Open";
  LayerSelection current_selection;
  uint32_t limit = 50;
  uint64_t budget = 0;  // bytes; 0 means no budget
  // An upper bound of the bytes of every state as of the last trim, and the document that was current
  // then. While every push fits under the budget, the next trim adds only the tiles its new current
  // document has beyond that one, instead of walking all states.
  // Held weakly: the bound never keeps a dropped snapshot's tiles alive.
  uint64_t fit_bound = 0;
  std::weak_ptr<const doc::Document> fit_bound_document;
  TileSpots fit_bound_spots;  // of fit_bound_document
  MapSpotsCache map_spots;
};

// Records that the current state was just replaced: the old label and selection go with `previous`
// into a new undo entry; `label` and `selection` become current; redo is cleared; the oldest entries
// beyond the limit are dropped.
void push_history(History& history, std::string label, DocumentPtr previous, LayerSelection selection);

// The undo exchange: the newest undo entry's label and selection become current, the current state
// (with `current`) goes onto the redo list, and the entry's document and selection are returned.
// Nothing when the undo ring is empty.
std::optional<std::pair<DocumentPtr, LayerSelection>> take_undo_state(History& history, DocumentPtr current);
// The mirror image; the limit and the budget are not applied.
std::optional<std::pair<DocumentPtr, LayerSelection>> take_redo_state(History& history, DocumentPtr current);
// Clears redo, then drops the newest undo entry; false when there was none.
bool pop_last_history_state(History& history);
// Drops every redo entry (the states after the current one); false when there was none.
bool drop_redo_states(History& history);
// Drops every undo and redo entry; the current label, selection, limit and budget stay.
void drop_history_states(History& history);
// Undo labels oldest first, then the current label.
std::vector<std::string> history_labels(const History& history);
void assign_layer_selection(LayerSelection& current, LayerSelection selection);

// Memory of pixel tiles, each shared tile counted once per measurement (by tile identity): layer
// content surfaces (pixels and the cached rasters of text, shape and smart-object layers), layer
// masks, alpha channels and the quick mask. Tiles already in `seen` add nothing.
using SeenTiles = std::unordered_set<const raster::Tile*>;
uint64_t measure_document_memory(const doc::Document& document, SeenTiles& seen);

// Drops the oldest undo entries that do not fit the budget, counting the current document and the
// redo states first; the newest undo entry always stays. Returns how many entries were dropped.
// Neighbouring states share the tile maps of the surfaces an edit left alone, so each shared map is
// walked once, and a changed map only where it differs from the newer state's map at the same place:
// an edit that changed a few tiles costs the history a few hash look-ups, not a walk of every tile of
// every state.
size_t trim_history_to_budget(History& history, const DocumentPtr& current);
// The same result by counting every tile of every state into one set; kept as the plain statement
// of the rule that the fast trim is checked against.
size_t trim_history_to_budget_reference(History& history, const doc::Document& current);

// All states: the current document, the undo and the redo entries, each tile once.
uint64_t history_memory_total(const History& history, const doc::Document& current);
// Tiles held by undo and redo entries and not by the current document.
uint64_t history_only_memory(const History& history, const doc::Document& current);

// The tile list of a snapshot.
TileList make_tile_list(const doc::Document& document);

}  // namespace qv::engine
