// The pixels a segmentation command analyses: one layer's surface or the document composite, read
// on demand by rectangle (full-resolution reads and block-averaged ones in bands on the pool).
#pragma once

#include <memory>
#include <optional>

#include "algo/segment/pixel_source.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

class LayerPixelSource final : public algo::PixelSource {
 public:
  explicit LayerPixelSource(const raster::Surface& surface) : surface_(surface) {}
  std::vector<float> read_rgba(const geom::Rect& rect) const override;
  algo::RgbImage read_rgb(const geom::Rect& rect) const override;
  algo::RgbImage read_rgb_downsampled(const geom::Rect& rect, uint64_t factor) const override;

 private:
  const raster::Surface& surface_;
};

class CompositePixelSource final : public algo::PixelSource {
 public:
  explicit CompositePixelSource(const doc::Document& document) : document_(document) {}
  std::vector<float> read_rgba(const geom::Rect& rect) const override;
  algo::RgbImage read_rgb(const geom::Rect& rect) const override;
  algo::RgbImage read_rgb_downsampled(const geom::Rect& rect, uint64_t factor) const override;

 private:
  const doc::Document& document_;
};

// The active layer's pixels when `sample_all_layers` is false and the layer has pixels (a raster
// layer, or a type, shape or smart-object layer with its cached raster); otherwise the composite.
std::unique_ptr<algo::PixelSource> segmentation_source(const doc::Document& document,
                                                       std::optional<doc::LayerId> active_layer,
                                                       bool sample_all_layers);

}  // namespace qv::edit
