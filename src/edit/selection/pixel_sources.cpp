// Layer and composite pixel sources. The commands check the canvas against the memory estimate
// before analysing, so a read that cannot be held here is a broken precondition.
#include "edit/selection/pixel_sources.hpp"

#include "base/fault.hpp"
#include "color/display_convert.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "edit/pixels/row_pass.hpp"

namespace qv::edit {

namespace {

// Unwraps a region read. The PixelSource methods return plain images with no room for an error, so
// a failed read leaves here as an InternalFault carrying the read's own message.
algo::RgbImage checked(base::expected<algo::RgbImage, engine::CommandError> image) {
  if (!image) throw base::InternalFault(image.error().message);
  return std::move(*image);
}

}  // namespace

std::vector<float> LayerPixelSource::read_rgba(const geom::Rect& rect) const {
  // Four floats per pixel, zeroed first, so a 10 by 5 rectangle takes 200; an empty rectangle
  // skips the read.
  std::vector<float> out(size_t(rect.area()) * 4, 0.0f);
  if (!rect.empty()) color::read_region_rgba(surface_, rect, out);
  return out;
}

algo::RgbImage LayerPixelSource::read_rgb(const geom::Rect& rect) const {
  return checked(read_layer_region_rgb(surface_, rect, 1));
}

algo::RgbImage LayerPixelSource::read_rgb_downsampled(const geom::Rect& rect, uint64_t factor) const {
  // The factor is clamped before it is narrowed: 4294967296 becomes 4294967295, where a bare cast
  // would wrap it to 0.
  return checked(read_layer_region_rgb(surface_, rect, uint32_t(std::min<uint64_t>(factor, UINT32_MAX))));
}

std::vector<float> CompositePixelSource::read_rgba(const geom::Rect& rect) const {
  const compose::RgbaBuffer c = compose::composite_region(document_, rect);
  return {c.pixels.begin(), c.pixels.end()};
}

algo::RgbImage CompositePixelSource::read_rgb(const geom::Rect& rect) const {
  return checked(read_composite_region_rgb(document_, rect, 1));
}

algo::RgbImage CompositePixelSource::read_rgb_downsampled(const geom::Rect& rect, uint64_t factor) const {
  return checked(read_composite_region_rgb(document_, rect, uint32_t(std::min<uint64_t>(factor, UINT32_MAX))));
}

// The returned source holds a reference to the layer's surface or to the document, not a copy, so
// the document must outlive it and keep that layer in place.
std::unique_ptr<algo::PixelSource> segmentation_source(const doc::Document& document,
                                                       std::optional<doc::LayerId> active_layer,
                                                       bool sample_all_layers) {
  // Each test that fails, such as an id no longer in the tree or a layer without a pixel surface,
  // falls through to the composite, so the result is never null.
  if (!sample_all_layers && active_layer)
    if (const doc::Layer* layer = doc::find_layer(document, *active_layer))
      if (const raster::Surface* s = layer_pixel_surface(*layer)) return std::make_unique<LayerPixelSource>(*s);
  return std::make_unique<CompositePixelSource>(document);
}

}  // namespace qv::edit
