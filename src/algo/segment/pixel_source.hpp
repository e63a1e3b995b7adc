// The image a selection algorithm reads: rectangles of document pixels rendered on demand, at full
// resolution or reduced. Implementations must allow calls from several pool threads at once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "algo/segment/rgb_image.hpp"
#include "geom/geom.hpp"

namespace qv::algo {

class PixelSource {
 public:
  virtual ~PixelSource() = default;
  // Straight RGBA, four floats per pixel of `rect`, rows top to bottom.
  virtual std::vector<float> read_rgba(const geom::Rect& rect) const = 0;
  // The pixels of `rect` flattened over grey 0.5, exactly rect's size.
  virtual RgbImage read_rgb(const geom::Rect& rect) const = 0;
  // ceil(W / factor) x ceil(H / factor) block means of `rect`; by default reduced from read_rgb.
  virtual RgbImage read_rgb_downsampled(const geom::Rect& rect, uint64_t factor) const {
    return box_downsample_rgb(read_rgb(rect), factor);
  }
};

// `r` grown by `by` on every side (saturating) and clipped to `clip`: the window a tile reads with its
// margin. The zero rectangle when nothing is left.
geom::Rect grown_within(const geom::Rect& r, int64_t by, const geom::Rect& clip);

// The integer reduction that brings `rect` to at most about `budget` pixels: max(1, ceil(sqrt(W H / budget))).
uint32_t analysis_factor(const geom::Rect& rect, uint64_t budget);

// A source over one RGB image whose top-left pixel lies at `origin`; positions outside it read grey.
class ImagePixelSource final : public PixelSource {
 public:
  ImagePixelSource(RgbImage image, int32_t x0 = 0, int32_t y0 = 0) : image_(std::move(image)), x0_(x0), y0_(y0) {}
  std::vector<float> read_rgba(const geom::Rect& rect) const override;
  RgbImage read_rgb(const geom::Rect& rect) const override;
  // Block means straight from the image (rows on the pool), equal to reducing read_rgb.
  RgbImage read_rgb_downsampled(const geom::Rect& rect, uint64_t factor) const override;

 private:
  RgbImage image_;
  int32_t x0_, y0_;
};

}  // namespace qv::algo
