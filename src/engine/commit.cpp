// Committing an edited copy of the active document as one undo step.
#include "engine/commit.hpp"

#include <algorithm>
#include <cstring>

#include "doc/tree.hpp"

namespace qv::engine {

void restrict_edit_to_channel(const doc::Document& previous, doc::Document& edited, doc::LayerId layer,
                              uint32_t component) {
  const doc::Layer* before = doc::find_layer(previous, layer);
  doc::Layer* after = doc::find_layer(edited, layer);
  if (!before || !after) return;
  const auto* old_s = std::get_if<raster::Surface>(&before->content);
  auto* new_s = std::get_if<raster::Surface>(&after->content);
  if (!old_s || !new_s || old_s->format != new_s->format) return;
  const raster::PixelFormat f = new_s->format;
  const size_t colours = raster::channel_count(f.mode);
  if (component >= colours) return;
  const size_t bps = raster::bytes_per_sample(f.sample);
  const size_t bpp = raster::bytes_per_pixel(f);
  const size_t tile_bytes = raster::tile_byte_size(f);

  std::vector<raster::TileKey> keys;
  for (const auto& [key, tile] : new_s->tiles) {
    auto it = old_s->tiles.find(key);
    if (it == old_s->tiles.end() || !(it->second == tile)) keys.push_back(key);
  }
  std::vector<uint8_t> default_tile;
  for (const raster::TileKey& key : keys) {
    auto it = old_s->tiles.find(key);
    const uint8_t* src = nullptr;
    if (it != old_s->tiles.end()) {
      src = it->second->bytes().data();
    } else {
      if (default_tile.empty()) {
        default_tile.resize(tile_bytes);
        for (size_t i = 0; i < tile_bytes; i += bpp)
          std::memcpy(default_tile.data() + i, old_s->default_pixel.data(), bpp);
      }
      src = default_tile.data();
    }
    std::span<uint8_t> dst = raster::tile_mut(*new_s, key);
    for (size_t px = 0; px < dst.size(); px += bpp)
      for (size_t c = 0; c < colours; ++c)
        if (c != component) std::memcpy(dst.data() + px + c * bps, src + px + c * bps, bps);
  }
}

void commit_document(Engine& engine, DocumentSlot& slot, doc::Document edited, const std::string& label,
                     std::optional<doc::LayerId> active_layer) {
  DocumentPtr previous = slot.document;
  if (engine.component_target && active_layer)
    restrict_edit_to_channel(*previous, edited, *active_layer, *engine.component_target);
  slot.document = std::make_shared<const doc::Document>(std::move(edited));
  slot.active_layer_id = active_layer;
  prune_layer_selection(slot);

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

}  // namespace qv::engine
