// Focus Area selection; the analysis runs on at most about a million pixels.
#include "algo/segment/focus.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/matting/guided_filter.hpp"
#include "algo/segment/mask_components.hpp"

namespace qv::algo {

std::vector<float> focus_measure_map(const RgbImage& image, float noise) {
  const int64_t w = int64_t(image.width), h = int64_t(image.height);
  const size_t n = size_t(w * h);
  if (n == 0) return {};
  std::vector<float> y(n), lap(n);
  for (size_t i = 0; i < n; ++i) {
    const Rgb& c = image.pixels[i];
    y[i] = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  }
  // Reads outside the image repeat the nearest edge pixel, so borders add no contrast of their
  // own.
  auto at = [&](int64_t x, int64_t r) { return y[size_t(std::clamp<int64_t>(r, 0, h - 1) * w + std::clamp<int64_t>(x, 0, w - 1))]; };
  for (int64_t r = 0; r < h; ++r)
    for (int64_t x = 0; x < w; ++x) {
      const float c = at(x, r);
      // The absolute value is taken per axis before adding. Curvatures of +0.2 and -0.2 then give
      // 0.4, where a plain Laplacian would cancel to 0.
      lap[size_t(r * w + x)] = std::abs(2 * c - at(x, r - 1) - at(x, r + 1)) + std::abs(2 * c - at(x - 1, r) - at(x + 1, r));
    }
  std::vector<float> m = box_mean(lap, size_t(w), size_t(h), std::max<size_t>(3, size_t(std::min(w, h) / 60)));
  std::vector<float> sorted = m;
  const size_t k = std::min(n - 1, size_t(0.99f * float(n)));
  // Works on a copy because `m` must keep its pixel order. The total order keeps the comparison
  // valid even when NaN occurs, which `<` would not.
  std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(k), sorted.end(),
                   [](float a, float b) { return std::strong_order(a, b) < 0; });
  // The floor avoids dividing by 0 when the image is completely flat.
  const float p = std::max(sorted[k], 1e-6f);
  const float e = 0.5f * std::clamp(noise, 0.0f, 1.0f), d = std::max(1.0f - e, 0.001f);
  // Caps at the percentile, removes the floor and stretches the rest back to 0..1. With noise 0.4
  // the floor is 0.2, so a ratio of 0.6 becomes 0.4 / 0.8 = 0.5.
  for (float& v : m) v = std::max(std::min(v / p, 1.0f) - e, 0.0f) / d;
  return m;
}

void render_focus_rows(std::span<uint8_t> rows, uint32_t first_row, uint32_t width, const CoarseMap& map, float scale) {
  const uint32_t cw = map.width, ch = map.height;
  const size_t count = rows.size() / std::max<uint32_t>(width, 1);
  for (size_t r = 0; r < count; ++r) {
    // Pixel centre to cell position. At scale 4, row 0 gives -0.375, clamped to 0, and row 5 gives
    // 0.875, a blend of cell rows 0 and 1. The map needs at least one cell on each axis.
    const float v = std::clamp((float(first_row + r) + 0.5f) / scale - 0.5f, 0.0f, float(ch - 1));
    const uint32_t y0 = uint32_t(v), y1 = std::min(ch - 1, y0 + 1);
    const float fy = v - float(y0);
    for (uint32_t x = 0; x < width; ++x) {
      const float u = std::clamp((float(x) + 0.5f) / scale - 0.5f, 0.0f, float(cw - 1));
      const uint32_t x0 = uint32_t(u), x1 = std::min(cw - 1, x0 + 1);
      const float fx = u - float(x0);
      const float* m = map.values.data();
      const float a = (1 - fy) * ((1 - fx) * m[size_t(y0) * cw + x0] + fx * m[size_t(y0) * cw + x1]) +
                      fy * ((1 - fx) * m[size_t(y1) * cw + x0] + fx * m[size_t(y1) * cw + x1]);
      // Values up to 1/3 become 0 and values from 2/3 become 255, while 0.5 stays at the middle
      // and rounds to 128.
      const float c = std::clamp((a - 0.5f) * 3.0f + 0.5f, 0.0f, 1.0f);
      rows[r * width + x] = uint8_t(std::clamp(std::round(255.0f * c), 0.0f, 255.0f));
    }
  }
}

std::optional<RegionMask> select_focus_area(const PixelSource& source, const geom::Rect& rect, float range,
                                            float noise) {
  const int64_t W = rect.width(), H = rect.height();
  if (W < 4 || H < 4) return std::nullopt;
  const uint32_t factor = analysis_factor(rect, 1000000);
  const RgbImage image = source.read_rgb_downsampled(rect, factor);
  const size_t w = size_t(image.width), h = size_t(image.height), n = w * h;
  const std::vector<float> score = focus_measure_map(image, noise);
  const float inv = 1.0f - std::clamp(range, 0.0f, 1.0f);
  // A wider range lowers the score needed: 0 gives 0.95, 0.5 gives 0.275 and 1 gives 0.05.
  const float tau = 0.05f + 0.9f * inv * inv;
  std::vector<float> seed(n);
  for (size_t i = 0; i < n; ++i) seed[i] = score[i] >= tau ? 1.0f : 0.0f;
  // The image guides the smoothing of the hard seed, so its boundary follows colour edges. The
  // size argument is a fiftieth of the shorter side, at least 2.
  const std::vector<float> refined = guided_filter_rgb(image, seed, std::max<size_t>(2, std::min(w, h) / 2 / 25), 0.01f);
  std::vector<uint8_t> bits(n);
  for (size_t i = 0; i < n; ++i) bits[i] = refined[i] >= 0.5f ? 1 : 0;
  const std::vector<uint8_t> cleaned = clean_mask(bits, uint32_t(w), uint32_t(h), 0.05f, 0.02f);
  if (std::none_of(cleaned.begin(), cleaned.end(), [](uint8_t v) { return v != 0; })) return std::nullopt;
  std::vector<float> soft(n);
  // The cleaned mask decides the side of 0.5 and the filter only the softness. A filled hole gets
  // at least 0.5 and a removed speck at most 0.5, so rendering cannot undo the cleaning at a
  // cell's centre.
  for (size_t i = 0; i < n; ++i) soft[i] = cleaned[i] ? std::clamp(refined[i], 0.5f, 1.0f) : std::clamp(refined[i], 0.0f, 0.5f);
  const CoarseMap map{soft, uint32_t(w), uint32_t(h)};
  RegionMask out{rect, std::vector<uint8_t>(size_t(W * H))};
  // Rows run in parallel without locks because each writes its own slice of the coverage.
  tbb::parallel_for(int64_t(0), H, [&](int64_t y) {
    render_focus_rows(std::span<uint8_t>(out.coverage).subspan(size_t(y * W), size_t(W)), uint32_t(y), uint32_t(W),
                      map, float(factor));
  });
  return trim_mask(out);
}

}  // namespace qv::algo
