// Paste, refined and aligned masks, aligned pixels and the effects-visible switch.
#include "edit/channels/mask_edits.hpp"

#include <algorithm>

#include "doc/tree.hpp"
#include "algo/coverage.hpp"
#include "edit/selection/selection.hpp"
#include "engine/commit.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using engine::CommandError;
using engine::CommandResult;
using engine::EditResult;

namespace {

using engine::EditOutcome;

// Puts finished mask and pixel surfaces into the layers of a working copy. Each install function
// edits the document it is handed and reports a missing layer as an error. The commit function
// next to it runs that same change through commit_change, which turns it into one labelled edit of
// the engine. No state is kept between calls, so the result depends only on the document and the
// input.
constexpr raster::PixelFormat kMaskFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// Runs a working-copy change as one undo step with no value.
template <typename Change>
CommandResult commit_change(engine::Engine& engine, const std::string& label, Change&& change) {
  return engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // The change's own error becomes the outcome, so the labelled edit result is built only after
    // a change that succeeded.
    if (MaskEdit done = change(d); !done) return base::unexpected(std::move(done.error()));
    return engine::edit_result(label);
  });
}

}  // namespace

MaskEdit install_paste_mask(doc::Document& document, const PasteMask& input) {
  doc::Layer* layer = doc::find_layer(document, input.layer);
  if (!layer) return base::unexpected(CommandError::no_such_layer(input.layer));
  doc::Mask mask = doc::new_white_mask();
  mask.linked = false;
  if (!input.outside) {
    mask.surface = input.selection;
  } else {
    // The mask starts white and only this clipped area is written, so an empty intersection leaves
    // the layer fully shown.
    const geom::Rect area = geom::rect_intersect(input.bounds, doc::canvas_rect(document));
    // Strip by strip: a selection as large as the canvas never needs a whole-canvas buffer.
    if (!area.empty())
      raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
        std::vector<float> v = algo::mask_region_f32(&input.selection, band);
        // Selected pixels are hidden: a selection value of 0.25 becomes 0.75 in the mask, and an
        // unselected 0 becomes 1.
        for (float& x : v) x = 1.0f - x;
        (void)raster::write_region(mask.surface, band, v);
      });
    raster::drop_default_tiles(mask.surface);
  }
  layer->mask = std::move(mask);
  return {};
}

CommandResult commit_paste_mask(engine::Engine& engine, const std::string& label, const PasteMask& input) {
  return commit_change(engine, label, [&](doc::Document& d) { return install_paste_mask(d, input); });
}

MaskEdit install_refined_mask(doc::Document& document, doc::LayerId id,
                              const std::optional<CoverageRegion>& coverage) {
  // Starting from a mask that hides everything covers the case without coverage or with an empty
  // rectangle: the block below is skipped and the layer stays hidden.
  doc::Mask mask = doc::new_hide_all_mask();
  if (coverage && !coverage->rect.empty()) {
    // The width is widened to 64 bits before multiplying; 70000 x 70000 is 4,900,000,000, which 32
    // bits cannot hold.
    if (coverage->bytes.size() != static_cast<uint64_t>(coverage->rect.width()) * coverage->rect.height())
      return base::unexpected(CommandError::failed("the refined coverage does not match its area"));
    auto surface = raster::surface_from_raw(kMaskFormat, coverage->rect, coverage->bytes);
    if (!surface) return base::unexpected(CommandError::failed(surface.error().message));
    mask.surface = std::move(*surface);
    raster::drop_default_tiles(mask.surface);
  }
  // The layer is looked up only once the mask is complete, so both kinds of failure return before
  // the layer or the selection is touched.
  doc::Layer* layer = doc::find_layer(document, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  mask.linked = true;
  layer->mask = std::move(mask);
  document.selection.reset();  // the refined edge lives in the mask now
  return {};
}

CommandResult commit_refined_mask(engine::Engine& engine, doc::LayerId layer,
                                  const std::optional<CoverageRegion>& coverage) {
  return commit_change(engine, "Select and Mask",
                       [&](doc::Document& d) { return install_refined_mask(d, layer, coverage); });
}

MaskEdit install_aligned_layers(doc::Document& document, std::span<const AlignedLayer> entries) {
  // All ids are checked before the first surface is replaced. The second loop relies on this when
  // it uses the found layer without a null test.
  for (const AlignedLayer& e : entries)
    if (!doc::find_layer(document, e.layer)) return base::unexpected(CommandError::no_such_layer(e.layer));
  for (const AlignedLayer& e : entries) {
    doc::Layer* layer = doc::find_layer(document, e.layer);
    if (auto* pixels = std::get_if<raster::Surface>(&layer->content)) *pixels = e.surface;
    // Only the surface is assigned, and only where both sides have a mask; an entry's mask never
    // creates one on a layer without it.
    if (layer->mask && e.mask) layer->mask->surface = *e.mask;
  }
  return {};
}

CommandResult commit_aligned_layers(engine::Engine& engine, std::span<const AlignedLayer> entries) {
  return commit_change(engine, "Auto-Align Layers",
                       [&](doc::Document& d) { return install_aligned_layers(d, entries); });
}

CommandResult commit_effects_visible(engine::Engine& engine, const std::string& label, bool visible) {
  return commit_change(engine, label, [&](doc::Document& d) -> MaskEdit {
    doc::set_effects_visible(d.layers, visible);
    return {};
  });
}

}  // namespace qv::edit
