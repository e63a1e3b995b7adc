// The in-memory pixel source.
#include "algo/segment/pixel_source.hpp"

namespace qv::algo {

geom::Rect grown_within(const geom::Rect& r, int64_t by, const geom::Rect& clip) {
  const geom::Rect g = geom::rect_intersect(geom::Rect{base::saturating_add_i32(r.x0, -by), base::saturating_add_i32(r.y0, -by),
                                                       base::saturating_add_i32(r.x1, by), base::saturating_add_i32(r.y1, by)},
                                            clip);
  return g.empty() ? geom::Rect{} : g;
}

RgbImage ImagePixelSource::read_rgb(const geom::Rect& rect) const {
  RgbImage out;
  out.width = uint64_t(rect.width());
  out.height = uint64_t(rect.height());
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

std::vector<float> ImagePixelSource::read_rgba(const geom::Rect& rect) const {
  const RgbImage rgb = read_rgb(rect);
  std::vector<float> out(rgb.pixels.size() * 4);
  for (size_t i = 0; i < rgb.pixels.size(); ++i) {
    out[i * 4] = rgb.pixels[i][0], out[i * 4 + 1] = rgb.pixels[i][1], out[i * 4 + 2] = rgb.pixels[i][2];
    out[i * 4 + 3] = 1.0f;
  }
  return out;
}

}  // namespace qv::algo
