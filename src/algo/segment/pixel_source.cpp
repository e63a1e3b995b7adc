// The in-memory pixel source.
#include "algo/segment/pixel_source.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace qv::algo {

// Serves rectangles of an image held in memory, with two helpers that size the windows and
// reductions callers ask for. The read methods turn document positions into image positions by
// subtracting x0_ and y0_, and positions outside the image give grey 0.5. read_rgba widens the
// result of read_rgb, while the reduced read averages the image directly. The methods only read
// the members, so parallel calls do not disturb each other.
geom::Rect grown_within(const geom::Rect& r, int64_t by, const geom::Rect& clip) {
  const geom::Rect g = geom::rect_intersect(geom::Rect{base::saturating_add_i32(r.x0, -by), base::saturating_add_i32(r.y0, -by),
                                                       base::saturating_add_i32(r.x1, by), base::saturating_add_i32(r.y1, by)},
                                            clip);
  return g.empty() ? geom::Rect{} : g;
}

uint32_t analysis_factor(const geom::Rect& rect, uint64_t budget) {
  // Computed in double, so large sides do not overflow. 4000 x 3000 with a budget of 1,000,000
  // gives sqrt(12) = 3.46, hence 4, and an image of 1000 x 750. A budget of 0 counts as 1.
  const double area = double(rect.width()) * double(rect.height());
  return uint32_t(std::max(1.0, std::ceil(std::sqrt(area / double(std::max<uint64_t>(budget, 1))))));
}

RgbImage ImagePixelSource::read_rgb(const geom::Rect& rect) const {
  RgbImage out;
  out.width = uint64_t(rect.width());
  out.height = uint64_t(rect.height());
  // Everything starts grey, so the loops below can simply skip positions outside the image.
  out.pixels.assign(size_t(out.width * out.height), Rgb{0.5f, 0.5f, 0.5f});
  for (int64_t y = 0; y < rect.height(); ++y) {
    const int64_t sy = rect.y0 + y - int64_t(y0_);
    if (sy < 0 || sy >= int64_t(image_.height)) continue;
    for (int64_t x = 0; x < rect.width(); ++x) {
      const int64_t sx = rect.x0 + x - int64_t(x0_);
      if (sx < 0 || sx >= int64_t(image_.width)) continue;
      out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = image_.pixels[size_t(sy) * size_t(image_.width) + size_t(sx)];
    }
  }
  return out;
}

RgbImage ImagePixelSource::read_rgb_downsampled(const geom::Rect& rect, uint64_t factor) const {
  // Also catches a factor of 0, which would divide by zero below.
  if (factor < 2) return read_rgb(rect);
  const uint64_t w = uint64_t(rect.width()), h = uint64_t(rect.height());
  RgbImage out;
  // Rounded up so that a partial block keeps its own pixel: width 10 with factor 4 gives 3
  // columns, the last averaging 2.
  out.width = (w + factor - 1) / factor;
  out.height = (h + factor - 1) / factor;
  out.pixels.resize(size_t(out.width * out.height));
  auto at = [&](int64_t x, int64_t y) -> Rgb {
    const int64_t sx = x - x0_, sy = y - y0_;
    if (sx < 0 || sy < 0 || sx >= int64_t(image_.width) || sy >= int64_t(image_.height)) return {0.5f, 0.5f, 0.5f};
    return image_.pixels[size_t(sy) * size_t(image_.width) + size_t(sx)];
  };
  // Each task writes only output row j, so the rows need no locking.
  tbb::parallel_for(uint64_t(0), out.height, [&](uint64_t j) {
    for (uint64_t i = 0; i < out.width; ++i) {
      float s[3] = {0, 0, 0}, count = 0;
      // Blocks are clipped to the rectangle and divided by the pixels actually summed, so edge
      // means are not darkened. Rounding up leaves at least one pixel in every block, which keeps
      // count above zero.
      const uint64_t xe = std::min(w, (i + 1) * factor), ye = std::min(h, (j + 1) * factor);
      for (uint64_t y = j * factor; y < ye; ++y)
        for (uint64_t x = i * factor; x < xe; ++x) {
          const Rgb p = at(rect.x0 + int64_t(x), rect.y0 + int64_t(y));
          s[0] += p[0], s[1] += p[1], s[2] += p[2], count += 1.0f;
        }
      out.pixels[size_t(j * out.width + i)] = {s[0] / count, s[1] / count, s[2] / count};
    }
  });
  return out;
}

std::vector<float> ImagePixelSource::read_rgba(const geom::Rect& rect) const {
  const RgbImage rgb = read_rgb(rect);
  std::vector<float> out(rgb.pixels.size() * 4);
  for (size_t i = 0; i < rgb.pixels.size(); ++i) {
    out[i * 4] = rgb.pixels[i][0], out[i * 4 + 1] = rgb.pixels[i][1], out[i * 4 + 2] = rgb.pixels[i][2];
    // Alpha is 1 everywhere, including the grey positions outside the image.
    out[i * 4 + 3] = 1.0f;
  }
  return out;
}

}  // namespace qv::algo
