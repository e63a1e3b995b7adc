// The catalogue value, its look-up, and the shared availability checks.
#include "engine/catalogue.hpp"

#include "base/messages.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"

namespace qv::engine {

// ---------------------------------------------------------------- availability checks

Availability always_available(const Engine&) {
  return std::nullopt;
}

Availability require_document(const Engine& engine) {
  if (!active_slot(engine)) return "no document open";
  return std::nullopt;
}

Availability require_active_layer(const Engine& engine) {
  auto layer = active_layer(engine);
  // Passes on the error text of active_layer, so the caller sees the specific reason.
  if (!layer) return std::move(layer.error());
  return std::nullopt;
}

// Tests only the ids kept in the slot and does not resolve them to layers, unlike
// require_active_layer.
Availability require_layer_selection(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document";
  if (!slot->active_layer_id && slot->selected_layers.empty()) return "select a layer";
  return std::nullopt;
}

Availability require_selection(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->document->selection) return "no selection";
  return std::nullopt;
}

const char* layer_kind_display_name(const doc::Layer& layer) {
  // Indexed by the position of the alternative held in the content variant, so index 2 gives
  // "Adjustment". The order must match the variant, and a new alternative needs its name here, or
  // the read runs past the end.
  static constexpr const char* kNames[] = {"Pixel", "Group", "Adjustment",  "Fill",
                                           "Type",  "Shape", "Smart Object"};
  return kNames[layer.content.index()];
}

Availability require_active_pixel_layer(const Engine& engine) {
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  if (doc::layer_kind((*layer)->content) != doc::LayerKind::Raster)
    return base::compose(base::msg::kNotPixelLayer, {{"what", layer_kind_display_name(**layer)}});
  return std::nullopt;
}

namespace {

// The two channel cases in which fill and paint commands edit a channel instead of a layer.
bool targets_channel(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return false;
  const ChannelTarget& t = slot->channel_view.target_channel;
  // The quick mask counts only when no channel is targeted explicitly; a Component target gives
  // false even if a quick mask exists.
  if (t.kind == ChannelTarget::Kind::None) return slot->document->quick_mask.has_value();
  // The index may outlast a removed channel: with two channels, index 1 passes and index 2 does
  // not.
  return t.kind == ChannelTarget::Kind::Alpha && t.index < slot->document->channels.size();
}

}  // namespace

// A channel target is tested first, so filling a channel needs no pixel layer, nor any active
// layer.
Availability require_fill_target(const Engine& engine) {
  if (targets_channel(engine)) return std::nullopt;
  return require_active_pixel_layer(engine);
}

Availability require_paint_target(const Engine& engine) {
  if (targets_channel(engine)) return std::nullopt;
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  // Wider than require_fill_target: a Type layer that has a mask passes here but is refused there,
  // because painting can go to the mask.
  if (doc::layer_kind((*layer)->content) != doc::LayerKind::Raster && !(*layer)->mask)
    return base::compose(base::msg::kLayerWithoutMask, {{"what", layer_kind_display_name(**layer)}});
  return std::nullopt;
}

Availability require_undo_step(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || slot->history.undo.empty()) return "nothing to undo";
  return std::nullopt;
}

Availability require_redo_step(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || slot->history.redo.empty()) return "nothing to redo";
  return std::nullopt;
}

// ---------------------------------------------------------------- the catalogue

std::shared_ptr<const Catalogue> make_catalogue(std::vector<CommandSpec> commands) {
  auto c = std::make_shared<Catalogue>();
  // The list must be in place before indexing: a short id can be stored inside its string object,
  // so moving the entry later would leave its view dangling.
  c->commands = std::move(commands);
  // With ids a, b, a the index maps a to 0 and b to 1, because try_emplace keeps the first; the
  // third entry stays in the list but is not found by id.
  c->index.reserve(c->commands.size());
  // The views point into the entries' own strings, which never move once the list is stored.
  for (size_t i = 0; i < c->commands.size(); ++i) c->index.try_emplace(c->commands[i].id, i);
  return c;
}

std::shared_ptr<const Catalogue> build_catalogue(std::span<const Registrar> registrars) {
  std::vector<CommandSpec> all;
  for (Registrar r : registrars) {
    std::vector<CommandSpec> group = r();
    // Entries may still move as this list grows, since no views into them exist until
    // make_catalogue. When two groups share an id, the earlier registrar wins the look-up.
    for (auto& s : group) all.push_back(std::move(s));
  }
  return make_catalogue(std::move(all));
}

std::shared_ptr<const Catalogue> empty_catalogue() {
  // Built once on first use and shared by all callers.
  static const std::shared_ptr<const Catalogue> kEmpty = make_catalogue({});
  return kEmpty;
}

const CommandSpec* find_command_spec(const Catalogue& catalogue, std::string_view id) {
  auto it = catalogue.index.find(id);
  // The pointer leads into the catalogue's own list, so it is good only while that catalogue is
  // alive.
  return it == catalogue.index.end() ? nullptr : &catalogue.commands[it->second];
}

const CommandSpec* find_command_spec(const Engine& engine, std::string_view id) {
  // The engine must hold a catalogue, as the pointer is dereferenced unchecked; empty_catalogue
  // serves for having no commands.
  return find_command_spec(*engine.catalogue, id);
}

}  // namespace qv::engine
