// Flatten All Layer Effects, Flatten All Masks, Clear Canvas Guides, Revert and Close All.
#include "edit/document_scripts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.hpp"
#include "doc/clone.hpp"
#include "doc/tree.hpp"
#include "edit/composite_surface.hpp"
#include "edit/place_file.hpp"
#include "edit/smart_convert.hpp"
#include "edit/smart_object.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

// Bakes effects or masks into layer pixels, clears guides, reloads the saved file and closes
// documents. Both flattening commands walk the layer ids inside commit_edit, size the area with
// render_rect, draw a neutral clone through render_alone, then put the pixels into the real layer
// and strip whatever they now contain. Guides are counted on the live document first, so the edit
// starts only when there is something to remove. Revert reads and parses the file before it
// commits, then marks the slot saved.
constexpr int64_t kMaxRenderSide = 300000;
// Pixels added on every side of the render area, so shadows and glows that spill past the content
// are kept; anything drawn farther out is cut off.
constexpr int32_t kEffectsReach = 256;

// The blocks that describe what flattening replaces; kept, they would bring the old look back on export.
constexpr std::array<std::string_view, 9> kEffectsStaleBlocks{"PlLd", "SoLE", "SoLd", "TySh", "vmsk",
                                                              "vogk", "vscg", "vsms", "vstk"};
// Shorter than the effects list because masks are flattened only on layers that already hold
// pixels, so no text, shape or smart object description goes stale.
constexpr std::array<std::string_view, 2> kMaskStaleBlocks{"vmsk", "vsms"};

template <size_t N>
void drop_blocks(doc::Layer& layer, const std::array<std::string_view, N>& keys) {
  std::erase_if(layer.psd_blocks, [&](const doc::PsdBlock& b) {
    const std::string_view key(b.key.data(), b.key.size());
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  });
}

// The layer's master switch overrides its items: with it off, individually enabled effects do not
// count.
bool effects_visible(const doc::Layer& layer) {
  if (!layer.effects.enabled) return false;
  return std::any_of(layer.effects.items.begin(), layer.effects.items.end(),
                     [](const doc::Effect& e) { return doc::effect_enabled(e); });
}

// The layer alone over `rect` of a scratch copy of the document, in the flattened-layer format.
raster::Surface render_alone(const doc::Document& document, doc::Layer copy, const geom::Rect& rect) {
  // The scratch copy keeps the document's own settings but none of its other layers, so neither
  // enclosing groups nor neighbours leak into the baked pixels.
  doc::Document scratch = document;
  scratch.layers = doc::LayerList{};
  scratch.layers.push_back(std::move(copy));
  return composite_rect_to_surface(scratch, rect, doc::layer_pixel_format(document));
}

// Canvas united with the layer's own pixels, grown; refused above the side limit.
base::expected<geom::Rect, CommandError> render_rect(const doc::Document& document, const doc::Layer& layer,
                                                     int32_t grow) {
  const geom::Rect canvas = doc::canvas_rect(document);
  const geom::Rect b = layer_kind_bounds(layer, canvas);
  // An empty layer falls back to the canvas edges and adds nothing. The sums are 64-bit so growth
  // cannot wrap before the limit check. For a canvas spanning 0 to 1000 and content from -50 to
  // 400, growing by 256 gives -306 to 1256, a width of 1562.
  const int64_t x0 = std::min<int64_t>(canvas.x0, b.empty() ? canvas.x0 : b.x0) - grow;
  const int64_t y0 = std::min<int64_t>(canvas.y0, b.empty() ? canvas.y0 : b.y0) - grow;
  const int64_t x1 = std::max<int64_t>(canvas.x1, b.empty() ? canvas.x1 : b.x1) + grow;
  const int64_t y1 = std::max<int64_t>(canvas.y1, b.empty() ? canvas.y1 : b.y1) + grow;
  if (x1 - x0 > kMaxRenderSide || y1 - y0 > kMaxRenderSide)
    return base::unexpected(CommandError::failed(
        fmt::format("the layer \"{}\" would be flattened over {} × {} pixels, more than 300000 on a side",
                    layer.name, x1 - x0, y1 - y0)));
  const geom::Rect r{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                     static_cast<int32_t>(y1)};
  // Estimates the finished surface at full size, so a shortage is reported before rendering
  // starts.
  const uint64_t bytes = r.area() * raster::bytes_per_pixel(doc::layer_pixel_format(document));
  if (auto short_of = base::memory_shortfall("Flattening the layer", bytes))
    return base::unexpected(CommandError::failed(*short_of));
  return r;
}

// Ids are gathered up front and looked up again on each pass, so the loops hold no layer pointers
// while contents are being replaced.
std::vector<doc::LayerId> all_layer_ids(const doc::Document& d) {
  std::vector<doc::LayerId> ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(d)) ids.push_back(e.layer->id);
  return ids;
}

// Both ends are exclusive: with a span of 0 to 500, a guide at 499.5 is inside and one at 500 is
// not. An empty list contains nothing, so without artboards every guide counts as outside.
bool inside_any(float v, const std::vector<std::pair<int32_t, int32_t>>& spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first < v && v < s.second; });
}

}  // namespace

CommandResult flatten_all_layer_effects(Engine& engine, const json&) {
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    int64_t flattened = 0;
    for (doc::LayerId id : all_layer_ids(copy)) {
      doc::Layer* layer = doc::find_layer(copy, id);
      if (!layer) return base::unexpected(CommandError::no_such_layer(id));
      const doc::LayerKind kind = doc::layer_kind(layer->content);
      if (kind == doc::LayerKind::Group || kind == doc::LayerKind::Adjustment || !effects_visible(*layer)) continue;
      auto rect = render_rect(copy, *layer, kEffectsReach);
      if (!rect) return base::unexpected(std::move(rect.error()));
      doc::Layer alone = doc::clone_layer(*layer);
      // Opacity, blend mode, visibility and clipping stay on the real layer and apply when it is
      // composited; left on the clone they would take effect twice. Fill opacity is deliberately
      // not neutralised here, because it changes the look of the content beneath its effects.
      alone.opacity = 1.0f;
      alone.blend = color::BlendMode::Normal;
      alone.visible = true;
      alone.clipped = false;
      raster::Surface pixels = render_alone(copy, std::move(alone), *rect);
      layer->content = std::move(pixels);
      layer->effects = doc::Effects{};
      layer->mask.reset();
      layer->vector_mask.reset();
      // The fill opacity is now part of the pixels, so it returns to 1 to avoid fading them again.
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
      if (doc::layer_kind(layer->content) != doc::LayerKind::Raster) {
        ++skipped;
        continue;
      }
      auto rect = render_rect(copy, *layer, 0);
      if (!rect) return base::unexpected(std::move(rect.error()));
      doc::Layer alone = doc::clone_layer(*layer);
      alone.opacity = 1.0f;
      // Unlike effect flattening, fill opacity and effects are neutralised on the clone and remain
      // live on the layer, so only the masks are baked in.
      alone.fill_opacity = 1.0f;
      alone.blend = color::BlendMode::Normal;
      alone.visible = true;
      alone.clipped = false;
      alone.effects = doc::Effects{};
      layer->content = render_alone(copy, std::move(alone), *rect);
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
  const doc::Guides& g = slot->document->guides;
  const auto canvas_count = [](const std::vector<float>& list, const auto& spans) {
    return std::count_if(list.begin(), list.end(), [&](float v) { return !inside_any(v, spans); });
  };
  // Vertical guides are tested against the artboards' x spans and horizontal ones against their y
  // spans.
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
  auto bytes = read_document_file(path);
  if (!bytes) return command_error(std::move(bytes.error()));
  auto opened = io::open_document(file_name_of_path(path), std::span<const uint8_t>(*bytes));
  if (!opened) return command_error(CommandError::failed(fmt::format("{}: {}", path, opened.error().text())));
  doc::Document reverted = std::move(opened->document);
  // The slot's name and id carry over, so the reloaded content remains the same document to
  // whatever refers to it by id.
  reverted.name = slot->document->name;
  reverted.id = slot->document->id;
  // The count and top layer are taken now because the commit moves the document away.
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
    // The commit gives the slot a new revision, so the saved mark is set only after it succeeds.
    after->saved_revision = after->revision;
  }
  return result;
}

CommandResult close_all_documents(Engine& engine, const json&) {
  const size_t open = engine.slots.size();
  // Counting down keeps the lower indices valid as slots go. A failure stops the loop, leaving
  // documents already closed as they are.
  for (size_t i = open; i-- > 0;) {
    CloseOutcome outcome = close_document(engine, i);
    if (outcome.error) return command_error(CommandError::failed(*outcome.error));
  }
  return json{{"closed", open}};
}

}  // namespace qv::edit
