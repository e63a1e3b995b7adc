// Committing an edited copy of the active document as one undo step.
#include "engine/commit.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "compose/bounds.hpp"
#include "doc/tree.hpp"
#include "engine/channel_view.hpp"

namespace qv::engine {

namespace {

// A whole tile of the surface's default pixel.
std::vector<uint8_t> default_tile_bytes(const raster::Surface& s) {
  const size_t bpp = s.default_pixel.size();
  std::vector<uint8_t> out(raster::kTilePixels * bpp);
  for (size_t i = 0; i < out.size(); i += bpp) std::memcpy(out.data() + i, s.default_pixel.data(), bpp);
  return out;
}

bool all_default(std::span<const uint8_t> bytes, std::span<const uint8_t> default_tile) {
  return std::memcmp(bytes.data(), default_tile.data(), bytes.size()) == 0;
}

}  // namespace

void restrict_surface_to_channel(const raster::Surface& before, raster::Surface& after, uint32_t channel) {
  if (before.format != after.format) return;
  // The tiles the edit replaced, created or removed; a tile still shared with the previous state was
  // not touched and is not read at all.
  std::vector<raster::TileKey> keys;
  for (const auto& [key, tile] : after.tiles) {
    auto it = before.tiles.find(key);
    if (it == before.tiles.end() || !(it->second == tile)) keys.push_back(key);
  }
  for (const auto& [key, tile] : before.tiles)
    if (!after.tiles.contains(key)) keys.push_back(key);
  if (keys.empty()) return;

  const raster::PixelFormat f = after.format;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t bps = raster::bytes_per_sample(f.sample);
  const size_t bpp = raster::bytes_per_pixel(f);
  const std::vector<uint8_t> old_default = default_tile_bytes(before);
  const std::vector<uint8_t> new_default = default_tile_bytes(after);

  // A fill over a large canvas writes one shared tile under many keys over the same previous tile: each
  // distinct (previous, edited) pair is worked out once and its result shared under all its keys.
  using Pair = std::pair<const raster::Tile*, const raster::Tile*>;
  std::map<Pair, raster::SharedTile> results;
  std::vector<Pair> pair_of_key(keys.size());
  const size_t tile_bytes = raster::tile_byte_size(f);
  for (size_t k = 0; k < keys.size(); ++k) {
    auto o = before.tiles.find(keys[k]);
    auto n = after.tiles.find(keys[k]);
    pair_of_key[k] = {o == before.tiles.end() ? nullptr : o->second.get(),
                      n == after.tiles.end() ? nullptr : n->second.get()};
    // Tiles of another length than the format's cannot be matched sample by sample; such a surface is
    // left as the edit wrote it rather than read past a tile's end.
    for (const raster::Tile* t : {pair_of_key[k].first, pair_of_key[k].second})
      if (t && t->size() != tile_bytes) return;
    results.try_emplace(pair_of_key[k]);
  }
  std::vector<std::pair<const Pair, raster::SharedTile>*> work;
  work.reserve(results.size());
  for (auto& entry : results) work.push_back(&entry);

  tbb::parallel_for(size_t{0}, work.size(), [&](size_t i) {
    const auto [old_tile, new_tile] = work[i]->first;
    // Everything from the previous state, then the one channel the edit may change from the edit.
    raster::SharedTile out =
        raster::SharedTile::from_bytes(old_tile ? old_tile->bytes() : std::span<const uint8_t>(old_default));
    std::span<uint8_t> dst = raster::unshare_tile(out);
    if (channel < spp) {
      const uint8_t* edited = new_tile ? new_tile->data() : new_default.data();
      const size_t at = channel * bps;
      if (bps == 1)
        for (size_t px = at; px < dst.size(); px += bpp) dst[px] = edited[px];
      else
        for (size_t px = at; px < dst.size(); px += bpp) std::memcpy(dst.data() + px, edited + px, bps);
    }
    // Only the tiles worked on are checked for the default pixel: the others are the previous state's
    // own tiles, already stored as that state stored them.
    if (!all_default(dst, new_default)) work[i]->second = std::move(out);
  });

  for (size_t k = 0; k < keys.size(); ++k) {
    const raster::SharedTile& r = results.at(pair_of_key[k]);
    if (r)
      raster::insert_tile(after, keys[k], r);
    else
      after.tiles.erase(keys[k]);
  }
}

void restrict_edit_to_channel(const doc::Document& previous, doc::Document& edited, doc::LayerId layer,
                              uint32_t channel) {
  const doc::Layer* before = doc::find_layer(previous, layer);
  if (!before) return;
  // Type, shapes and smart objects edited as pixels keep their rendering's other channels.
  const raster::Surface* old_s = compose::layer_surface(*before);
  if (!old_s) return;
  doc::Layer* after = doc::find_layer(edited, layer);
  auto* new_s = after ? std::get_if<raster::Surface>(&after->content) : nullptr;
  if (!new_s) return;
  restrict_surface_to_channel(*old_s, *new_s, channel);
}

namespace {

// With a single component targeted, every layer the edit wrote keeps its other channels, whichever layer
// that was: the stroke and the erasers may write a layer other than the active one. A layer the edit
// created has no previous channels and stays as written.
void restrict_written_layers(const doc::Document& previous, doc::Document& edited, uint32_t channel) {
  std::unordered_map<doc::LayerId, const raster::Surface*> before;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(previous))
    if (const raster::Surface* s = compose::layer_surface(*e.layer)) before.emplace(e.layer->id, s);
  for (const doc::LayerEntry& e : doc::collect_layer_paths(edited)) {
    auto it = before.find(e.layer->id);
    if (it == before.end()) continue;
    doc::Layer* layer = doc::layer_at_path(edited, e.path);
    auto* s = layer ? std::get_if<raster::Surface>(&layer->content) : nullptr;
    // Equal maps are recognised by shared identity first: an untouched layer costs no tile lookups.
    if (s && !(s->tiles == it->second->tiles)) restrict_surface_to_channel(*it->second, *s, channel);
  }
}

}  // namespace

void commit_document(Engine& engine, DocumentSlot& slot, doc::Document edited, const std::string& label,
                     std::optional<doc::LayerId> active_layer) {
  DocumentPtr previous = slot.document;
  if (engine.component_target) restrict_written_layers(*previous, edited, *engine.component_target);
  slot.document = std::make_shared<const doc::Document>(std::move(edited));
  slot.active_layer_id = active_layer;
  prune_layer_selection(slot);
  normalize_channel_targets(slot);

  const std::optional<std::string> key = engine.coalesce_key;
  LayerSelection selection = slot.layer_selection();
  const bool merge = key && slot.last_coalesce_key && *key == *slot.last_coalesce_key && !slot.history.undo.empty();
  if (merge) {
    assign_layer_selection(slot.history.current_selection, std::move(selection));
  } else {
    push_history(slot.history, label, std::move(previous), std::move(selection));
    trim_history_to_budget(slot.history, slot.document);
  }
  slot.last_coalesce_key = key;
  ++slot.revision;
  slot.dirty_region.reset();
}

CommandResult commit_edit(Engine& engine, const EditFn& edit) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Document copy = *slot->document;
  const std::optional<doc::LayerId> remembered = slot->active_layer_id;
  auto outcome = edit(copy);
  if (!outcome) return command_error(std::move(outcome.error()));
  std::optional<doc::LayerId> active = outcome->active_layer ? outcome->active_layer : remembered;
  if (outcome->clear_active_layer) active.reset();
  commit_document(engine, *slot, std::move(copy), outcome->label, active);
  return std::move(outcome->value);
}

void view_state_changed(DocumentSlot& slot) {
  const bool was_saved = !slot.modified();
  ++slot.revision;
  if (was_saved) slot.saved_revision = slot.revision;
  slot.dirty_region.reset();
}

void commit_view_step(DocumentSlot& slot, doc::Document edited) {
  slot.document = std::make_shared<const doc::Document>(std::move(edited));
  view_state_changed(slot);
  slot.dirty_region = geom::Rect{};  // an empty rectangle: no pixels
}

CommandResult commit_view_edit(Engine& engine, const EditFn& edit) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Document copy = *slot->document;
  auto outcome = edit(copy);
  if (!outcome) return command_error(std::move(outcome.error()));
  commit_view_step(*slot, std::move(copy));
  return std::move(outcome->value);
}

void relabel_transform_again(DocumentSlot& slot) {
  slot.history.current_label = "Transform Again";
}

SlotRestorePoint slot_restore_point(const DocumentSlot& slot) {
  return {slot.document,          slot.history,   slot.selected_layers, slot.active_layer_id,
          slot.last_coalesce_key, slot.revision, slot.modified()};
}

void restore_slot(DocumentSlot& slot, SlotRestorePoint point) {
  if (slot.revision == point.revision) return;  // nothing was committed
  slot.document = std::move(point.document);
  slot.history = std::move(point.history);
  slot.selected_layers = std::move(point.selected_layers);
  slot.active_layer_id = point.active_layer_id;
  slot.last_coalesce_key = std::move(point.last_coalesce_key);
  ++slot.revision;
  slot.dirty_region.reset();
  if (!point.modified) slot.saved_revision = slot.revision;
}

}  // namespace qv::engine
