// Flatten All Layer Effects, Flatten All Masks, Clear Canvas Guides, Revert and Close All.
#include "edit/documents/scripts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.hpp"
#include "compose/bounds.hpp"
#include "doc/clone.hpp"
#include "doc/tree.hpp"
#include "edit/layers/composite_surface.hpp"
#include "edit/smart/convert.hpp"
#include "edit/smart/object.hpp"
#include "edit/smart/place_file.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

// The test against this is strict, so a side of exactly 300000 pixels still passes. The refusal
// message spells the number out in its text, so the two change together.
constexpr int64_t kMaxRenderSide = 300000;
// Pixels added on every side of the area when effects are drawn into it. Whatever an effect draws
// farther out than this is cut off in the flattened surface.
constexpr int32_t kEffectsReach = 256;

// The blocks that describe what flattening replaces; kept, they would bring the old look back on export.
constexpr std::array<std::string_view, 9> kEffectsStaleBlocks{"PlLd", "SoLE", "SoLd", "TySh", "vmsk",
                                                              "vogk", "vscg", "vsms", "vstk"};
// Shorter than the effects list because flatten_all_masks replaces the content of raster layers
// only and leaves their effects live.
constexpr std::array<std::string_view, 2> kMaskStaleBlocks{"vmsk", "vsms"};

template <size_t N>
void drop_blocks(doc::Layer& layer, const std::array<std::string_view, N>& keys) {
  std::erase_if(layer.psd_blocks, [&](const doc::PsdBlock& b) {
    const std::string_view key(b.key.data(), b.key.size());
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  });
}

// A layer whose effects are all switched off, one by one or by the common switch, counts as having
// none, so flattening leaves it and its effect settings alone.
bool effects_visible(const doc::Layer& layer) {
  if (!layer.effects.enabled) return false;
  return std::any_of(layer.effects.items.begin(), layer.effects.items.end(),
                     [](const doc::Effect& e) { return doc::effect_enabled(e); });
}

// Refuses a flattening area above the side limit, or one the memory cannot hold.
std::optional<CommandError> flatten_size_refusal(const doc::Document& document, const doc::Layer& layer,
                                                 const geom::Rect& r) {
  // Widened before subtracting: a rectangle clamped to the ends of the 32-bit range has a width
  // that does not fit in 32 bits.
  if (int64_t{r.x1} - r.x0 > kMaxRenderSide || int64_t{r.y1} - r.y0 > kMaxRenderSide)
    return CommandError::failed(
        fmt::format("the layer \"{}\" would be flattened over {} × {} pixels, more than 300000 on a side",
                    layer.name, int64_t{r.x1} - r.x0, int64_t{r.y1} - r.y0));
  // The side test comes first, so the area is at most 300000 × 300000 = 90 billion pixels here and
  // the byte count fits in 64 bits.
  const uint64_t bytes = r.area() * raster::bytes_per_pixel(doc::layer_pixel_format(document));
  if (auto short_of = base::memory_shortfall("Flattening the layer", bytes)) return CommandError::failed(*short_of);
  return std::nullopt;
}

// The flattening loops walk this list of ids and look each layer up again, so they hold no layer
// pointer from one step to the next.
std::vector<doc::LayerId> all_layer_ids(const doc::Document& d) {
  std::vector<doc::LayerId> ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(d)) ids.push_back(e.layer->id);
  return ids;
}

// Both ends are exclusive: with a span of 0 to 100, 50 is inside while 0 and 100 are not. An empty
// list contains nothing.
bool inside_any(float v, const std::vector<std::pair<int32_t, int32_t>>& spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first < v && v < s.second; });
}

}  // namespace

// The canvas joined with the layer's own pixels, so content hanging over the edge survives. With a
// canvas 1000 wide and content from x = -50 to 200, x runs from -50 to 1000, and with effects from
// -306 to 1256. An empty canvas gives the content alone, and empty content the canvas alone.
geom::Rect flattened_layer_rect(const doc::Layer& layer, const geom::Rect& rect, bool keep_effects) {
  geom::Rect r = rect;
  if (const raster::Surface* pixels = compose::layer_surface(layer)) {
    const geom::Rect content = raster::surface_content_bounds(*pixels);
    r = content.empty() ? rect : rect.empty() ? content : geom::rect_union(rect, content);
  }
  if (!keep_effects) return r;
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clamp(int64_t{r.x0} - kEffectsReach), clamp(int64_t{r.y0} - kEffectsReach),
          clamp(int64_t{r.x1} + kEffectsReach), clamp(int64_t{r.y1} + kEffectsReach)};
}

raster::Surface render_layer_flattened(const doc::Document& document, const doc::Layer& layer,
                                       const geom::Rect& rect, raster::PixelFormat format, bool keep_effects) {
  doc::Layer alone = doc::clone_layer(layer);
  // The real layer keeps these four settings and they apply again when it is composited, so they
  // must not be baked in: 50% opacity drawn into the pixels and then applied again would show as
  // 25%. The masks stay on the clone and do end up in the pixels.
  alone.opacity = 1.0f;
  alone.visible = true;
  alone.blend = color::BlendMode::Normal;
  alone.clipped = false;
  if (!keep_effects) {
    alone.effects = doc::Effects{};
    // Without effects the fill opacity also stays live on the real layer. With effects it is baked
    // in, and the caller must set the layer's own back to 1.
    alone.fill_opacity = 1.0f;
  }
  const geom::Rect r = flattened_layer_rect(layer, rect, keep_effects);
  // The copy supplies the document's mode and other settings to the compositor, while its layer
  // list is swapped for the single clone.
  doc::Document scratch = document;
  scratch.layers = doc::LayerList{};
  scratch.layers.push_back(std::move(alone));
  raster::Surface out = composite_rect_to_surface(scratch, r, format);
  raster::drop_default_tiles(out);
  return out;
}

CommandResult flatten_all_layer_effects(Engine& engine, const json&) {
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    int64_t flattened = 0;
    for (doc::LayerId id : all_layer_ids(copy)) {
      doc::Layer* layer = doc::find_layer(copy, id);
      if (!layer) return base::unexpected(CommandError::no_such_layer(id));
      const doc::LayerKind kind = doc::layer_kind(layer->content);
      // Groups and adjustment layers are passed over without being counted, even with visible
      // effects, since their content must not be replaced by a surface.
      if (kind == doc::LayerKind::Group || kind == doc::LayerKind::Adjustment || !effects_visible(*layer)) continue;
      const geom::Rect canvas = doc::canvas_rect(copy);
      if (auto refused = flatten_size_refusal(copy, *layer, flattened_layer_rect(*layer, canvas, true)))
        return base::unexpected(std::move(*refused));
      // The render finishes before the assignment, so it still reads the old content. Text, shape
      // and smart-object layers become raster layers here.
      layer->content = render_layer_flattened(copy, *layer, canvas, doc::layer_pixel_format(copy), true);
      // All of this is now in the pixels; anything left would be applied a second time.
      layer->effects = doc::Effects{};
      layer->mask.reset();
      layer->vector_mask.reset();
      layer->fill_opacity = 1.0f;
      layer->fill_cache.reset();
      drop_blocks(*layer, kEffectsStaleBlocks);
      ++flattened;
    }
    return edit_result("Flatten All Layer Effects", std::nullopt, json{{"flattened", flattened}});
  });
}

CommandResult flatten_all_masks(Engine& engine, const json&) {
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    int64_t flattened = 0, skipped = 0;
    for (doc::LayerId id : all_layer_ids(copy)) {
      doc::Layer* layer = doc::find_layer(copy, id);
      if (!layer) return base::unexpected(CommandError::no_such_layer(id));
      if (!((layer->mask && layer->mask->enabled) || layer->vector_mask)) continue;
      // Other kinds would lose their editable content, so they keep their masks and are only
      // counted for the answer.
      if (doc::layer_kind(layer->content) != doc::LayerKind::Raster) {
        ++skipped;
        continue;
      }
      const geom::Rect canvas = doc::canvas_rect(copy);
      if (auto refused = flatten_size_refusal(copy, *layer, flattened_layer_rect(*layer, canvas, false)))
        return base::unexpected(std::move(*refused));
      layer->content = render_layer_flattened(copy, *layer, canvas, doc::layer_pixel_format(copy), false);
      // Effects and fill opacity are left alone, because the render with keep_effects false did
      // not bake them in.
      layer->mask.reset();
      layer->vector_mask.reset();
      drop_blocks(*layer, kMaskStaleBlocks);
      ++flattened;
    }
    return edit_result("Flatten All Masks", std::nullopt, json{{"flattened", flattened}, {"skipped", skipped}});
  });
}

CommandResult clear_canvas_guides(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  std::vector<std::pair<int32_t, int32_t>> xs, ys;
  for (const doc::ArtboardEntry& a : doc::artboard_list(*slot->document)) {
    xs.emplace_back(a.artboard->rect.x0, a.artboard->rect.x1);
    ys.emplace_back(a.artboard->rect.y0, a.artboard->rect.y1);
  }
  // Counted before any edit, so that with nothing to clear no edit is committed. Vertical guides
  // are tested against the artboards' x spans only and horizontal ones against the y spans;
  // without artboards every guide goes.
  const doc::Guides& g = slot->document->guides;
  const auto canvas_count = [](const std::vector<float>& list, const auto& spans) {
    return std::count_if(list.begin(), list.end(), [&](float v) { return !inside_any(v, spans); });
  };
  const int64_t cleared = canvas_count(g.vertical, xs) + canvas_count(g.horizontal, ys);
  if (cleared == 0) return json{{"cleared", 0}};
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    std::erase_if(copy.guides.vertical, [&](float v) { return !inside_any(v, xs); });
    std::erase_if(copy.guides.horizontal, [&](float v) { return !inside_any(v, ys); });
    return edit_result("Clear Canvas Guides", std::nullopt, json{{"cleared", cleared}});
  });
}

CommandResult revert_document(Engine& engine, const json&) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->path) return command_error(CommandError::failed("the document has never been saved"));
  const std::string path = *slot->path;
  // Reading and decoding come before the edit, so a file that fails either leaves the open
  // document as it is.
  auto bytes = read_document_file(path);
  if (!bytes) return command_error(std::move(bytes.error()));
  auto opened = io::open_document(file_name_of_path(path), std::span<const uint8_t>(*bytes));
  if (!opened) return command_error(CommandError::failed(fmt::format("{}: {}", path, opened.error().text())));
  doc::Document reverted = std::move(opened->document);
  reverted.name = slot->document->name;
  reverted.id = slot->document->id;
  // Taken now because the edit moves the document's content away.
  const size_t layers = reverted.layers.size();
  std::optional<doc::LayerId> top;
  if (!reverted.layers.empty()) top = reverted.layers.back().id;
  auto result = commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    copy = std::move(reverted);
    EditResult r = edit_result("Revert", top, json{{"layers", layers}, {"path", path}});
    r.clear_active_layer = !top;
    return r;
  });
  if (result) {
    DocumentSlot* after = active_slot(engine);
    // The commit gave the document a new revision whose content is the file's, so that revision is
    // marked as the saved one.
    after->saved_revision = after->revision;
  }
  return result;
}

CommandResult close_all_documents(Engine& engine, const json&) {
  const size_t open = engine.slots.size();
  // Last to first, so closing a slot does not shift the indexes still to come. An error stops the
  // loop, with the later documents already closed and the earlier ones still open.
  for (size_t i = open; i-- > 0;) {
    CloseOutcome outcome = close_document(engine, i);
    if (outcome.error) return command_error(CommandError::failed(*outcome.error));
  }
  // The dispatcher gives back what drawing them kept once no document is left open.
  return json{{"closed", open}};
}

}  // namespace qv::edit
