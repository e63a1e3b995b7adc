/*
 * Puts a filter on a smart object's stack and brings the pixels its layer shows up to date. When
 * the contents resolve, the whole stack is rendered again from them; when they don't, only the new
 * filter runs, on the pixels already cached, and is mixed back inside a rectangle and through the
 * mask. The first path edits the document before the rendering that can fail, so after an error
 * the caller must drop its copy.
 */
#include "edit/smart/filters.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "doc/tree.hpp"
#include "edit/smart/object.hpp"

namespace qv::edit {

using engine::CommandError;

// The pointer leads into the layer's own content, so it holds only while that layer stays in place
// and keeps its kind.
base::expected<doc::SmartObject*, CommandError> smart_object_in(doc::Document& document, doc::LayerId id) {
  doc::Layer* layer = doc::find_layer(document, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  auto* smart = std::get_if<doc::SmartObject>(&layer->content);
  if (!smart) return base::unexpected(CommandError::failed("the layer is not a smart object"));
  return smart;
}

base::expected<void, CommandError> rerender_smart_object_or_fail(doc::Document& document, doc::LayerId id) {
  auto done = rerender_smart_object(document, id);
  if (!done) return base::unexpected(std::move(done.error()));
  // `done` answers whether an error occurred, `*done` whether there was a new rendering.
  if (!*done) return base::unexpected(CommandError::failed(std::string(kContentsUnavailableText)));
  return {};
}

std::optional<raster::Surface> run_filter_on_surface(std::string_view command, const nlohmann::json& params,
                                                     const raster::Surface& source, const geom::Rect& rect,
                                                     const raster::Surface* mask, const geom::Rect& canvas) {
  // Blend mode and opacity are left at their defaults: they are applied by apply_smart_filters,
  // which this path doesn't go through.
  doc::SmartFilter entry;
  entry.command = std::string(command);
  entry.params = base::JsonValue(params);
  std::optional<raster::Surface> filtered = run_smart_filter(entry, source, canvas, rect);
  if (!filtered) return std::nullopt;
  // The runner may reach past the rectangle (a blur's spread); only the rectangle, through the mask, keeps
  // the filtered samples.
  return mix_through_mask(source, *filtered, mask, rect);
}

base::expected<void, CommandError> apply_filter_as_smart_filter(doc::Document& document, doc::LayerId id,
                                                                doc::SmartFilter entry, const raster::Surface* mask) {
  const geom::Rect canvas = doc::canvas_rect(document);
  auto smart = smart_object_in(document, id);
  if (!smart) return base::unexpected(std::move(smart.error()));
  doc::SmartObject& so = **smart;
  // Used only as a yes or no; the rendering below resolves the source again.
  if (resolve_smart_source(document.metadata.psd_global_blocks, so.source)) {
    // One mask serves the whole stack, so a mask that comes with a later filter doesn't replace
    // the one already there.
    if (mask && !so.filter_mask) {
      doc::Mask made;
      made.surface = *mask;
      made.density = 1.0f;
      made.feather = 0.0f;
      made.enabled = true;
      made.linked = true;
      so.filter_mask = std::move(made);
    }
    so.smart_filters.push_back(std::move(entry));
    return rerender_smart_object_or_fail(document, id);
  }
  // Contents that don't resolve can't be re-rendered: the filter goes into the pixels shown now, and the
  // entry stays as a record of what was done.
  geom::Rect region = canvas;
  // A mask without content leaves the region at the whole canvas.
  if (mask)
    if (const geom::Rect bounds = raster::surface_content_bounds(*mask); !bounds.empty()) region = bounds;
  if (!so.cache) return base::unexpected(CommandError::failed("smart object has no pixels"));
  std::optional<raster::Surface> baked =
      run_filter_on_surface(entry.command, entry.params.get(), *so.cache, region, mask, canvas);
  if (!baked) return base::unexpected(CommandError::failed(fmt::format("unknown filter {}", entry.command)));
  // Cache and stack change only after the filter has run, so a command without a runner leaves the
  // object as it was.
  so.cache = std::move(*baked);
  so.smart_filters.push_back(std::move(entry));
  return {};
}

}  // namespace qv::edit
