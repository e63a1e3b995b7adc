// Subject selection on a reduced copy of at most about 220000 pixels.
#include "algo/segment/subject.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "algo/segment/color_gmm.hpp"
#include "algo/segment/grabcut.hpp"
#include "algo/segment/mask_components.hpp"
#include "algo/segment/saliency.hpp"
#include "algo/segment/upscale.hpp"

namespace qv::algo {

// Sorts the pixels of a reduced copy into background, undecided and likely subject, lets
// grabcut_iterate settle them, and reads the labels back from the same trimap (1 and 3 selected, 0
// and 2 not). The colour spread of the border band picks the route: a mixed border leaves the
// trimap to saliency alone, while a uniform one is modelled and flooded inwards from the frame.
// The colour models of the cut go on to the upscaling, and with a uniform backdrop the full-size
// edge is then reworked.
std::optional<RegionMask> select_subject(const PixelSource& source, const geom::Rect& rect) {
  const int64_t W = rect.width(), H = rect.height();
  if (W < 4 || H < 4) return std::nullopt;
  const uint32_t factor = analysis_factor(rect, 220000);
  const RgbImage image = source.read_rgb_downsampled(rect, factor);
  const size_t w = size_t(image.width), h = size_t(image.height), n = w * h;
  if (n == 0) return std::nullopt;
  const std::vector<float> sal = subject_saliency(image);
  const float t_otsu = otsu_threshold(sal);
  // The border band's colour statistics decide whether the backdrop is uniform.
  const size_t margin = std::max<size_t>(std::min(w, h) / 40, 2);
  // A 550 x 400 copy has a margin of 400 / 40 = 10 pixels. The band holds at least the first row,
  // so the divisions by its size are defined.
  std::vector<Rgb> band;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      if (y < margin || x < margin || y + margin >= h || x + margin >= w) band.push_back(image.pixels[y * w + x]);
  double sum[3] = {0, 0, 0};
  for (const Rgb& c : band)
    for (size_t k = 0; k < 3; ++k) sum[k] += double(c[k]);
  const Rgb mean{float(sum[0] / double(band.size())), float(sum[1] / double(band.size())),
                 float(sum[2] / double(band.size()))};
  double spread2 = 0;
  for (const Rgb& c : band) {
    const float d0 = c[0] - mean[0], d1 = c[1] - mean[1], d2 = c[2] - mean[2];
    spread2 += double(d0 * d0 + d1 * d1 + d2 * d2);
  }
  // Root mean square distance of the band from its mean colour; one differing corner raises it
  // less than a border of many colours.
  const double spread = std::sqrt(spread2 / double(band.size()));
  const bool uniform = spread < double(0.15f);
  std::vector<uint8_t> bg_like(n, 0), connected(n, 0);
  if (uniform) {
    std::vector<Rgb> samples;
    // Rounding up keeps the sample at 20000 or fewer: 50000 band pixels give stride 3 and 16667
    // samples.
    const size_t stride = band.size() > 20000 ? (band.size() + 19999) / 20000 : 1;
    for (size_t i = 0; i < band.size(); i += stride) samples.push_back(band[i]);
    const std::optional<ColorGmm> model = fit_gmm(samples, 3, 2e-5f, 3);
    if (!model) return std::nullopt;
    std::vector<float> cost(n);
    for (size_t i = 0; i < n; ++i) cost[i] = float(std::min(std::max(-gmm_log_likelihood(*model, image.pixels[i]), -50.0), 200.0));
    std::vector<float> band_cost;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        if (y < margin || x < margin || y + margin >= h || x + margin >= w) band_cost.push_back(cost[y * w + x]);
    // strong_order is a total order even over NaN, which std::sort needs from its comparator.
    std::sort(band_cost.begin(), band_cost.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
    // The 97th percentile lets a subject that touches a little of the border pass without raising
    // the limit; 1001 band costs give index 970.
    const float thr = band_cost[97 * (band_cost.size() - 1) / 100] + 4.0f;
    for (size_t i = 0; i < n; ++i) bg_like[i] = cost[i] <= thr;
    std::vector<size_t> stack;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const size_t i = y * w + x;
        // Pixels are marked when pushed, so each enters the stack at most once.
        if ((y == 0 || x == 0 || y + 1 == h || x + 1 == w) && bg_like[i]) connected[i] = 1, stack.push_back(i);
      }
    while (!stack.empty()) {
      const size_t p = stack.back();
      stack.pop_back();
      const size_t x = p % w;
      auto visit = [&](size_t q) {
        if (bg_like[q] && !connected[q]) connected[q] = 1, stack.push_back(q);
      };
      // The column tests stop the flood from wrapping into the neighbouring row.
      if (x > 0) visit(p - 1);
      if (x + 1 < w) visit(p + 1);
      if (p >= w) visit(p - w);
      if (p + w < n) visit(p + w);
    }
  }
  const float t = std::min(0.85f, std::max(0.15f, t_otsu)), lo = 0.4f * t;
  const float luma = 0.299f * mean[0] + 0.587f * mean[1] + 0.114f * mean[2];
  const float m2 = std::max(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2], 1e-4f);
  std::vector<uint8_t> trimap(n, 2);
  bool any_fg = false;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      const bool frame = y == 0 || y + 1 == h || x == 0 || x + 1 == w;
      const float s = sal[i];
      uint8_t v;
      if (!uniform) {
        // With t = 0.5, lo is 0.2: saliency 0.6 gives 3 even on the frame, 0.3 gives 2 inside and
        // 0 on the frame.
        v = s >= t ? 3 : (frame || s < lo) ? 0 : 2;
      } else if (frame) {
        v = 0;
      } else if (connected[i]) {
        // Backdrop reached from the frame stays open only where saliency is very high, so the cut
        // can still recover a subject coloured like it.
        v = s < 0.8f ? 0 : 2;
      } else if (luma <= 0.35f) {
        // On a dark backdrop the shadow test below is skipped and whatever the flood did not reach
        // counts as subject.
        v = 3;
      } else {
        const Rgb& p = image.pixels[i];
        // k is the brightness relative to the backdrop, and the remainder is the change of hue.
        // Over a mean of 0.8 grey, a 0.6 grey pixel has k = 0.75 and remainder 0, so it is left
        // open as a possible shadow; (0.6, 0.3, 0.3) has k = 0.5 and remainder 0.24, so it is
        // subject.
        const float k = (p[0] * mean[0] + p[1] * mean[1] + p[2] * mean[2]) / m2;
        if (k < 0.45f || k >= 1.03f) {
          v = 3;
        } else {
          const float d0 = p[0] - k * mean[0], d1 = p[1] - k * mean[1], d2 = p[2] - k * mean[2];
          v = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2) < 0.05f ? 2 : 3;
        }
      }
      trimap[i] = v;
      any_fg = any_fg || v == 3;
    }
  if (!any_fg) return std::nullopt;
  const std::optional<std::pair<ColorGmm, ColorGmm>> models = grabcut_iterate(image, trimap, 6);
  if (!models) return std::nullopt;
  std::vector<uint8_t> mask(n);
  for (size_t i = 0; i < n; ++i) mask[i] = trimap[i] == 1 || trimap[i] == 3;
  mask = clean_mask(mask, uint32_t(w), uint32_t(h), uniform ? 0.02f : 0.2f, 0.05f);
  if (uniform) {
    // Backdrop enclosed by the subject (between an arm and the body) is opened again.
    uint64_t area = 0;
    std::vector<uint8_t> cand(n);
    for (size_t i = 0; i < n; ++i) area += mask[i], cand[i] = mask[i] && bg_like[i] && !connected[i];
    const MaskComponents comps = label_components(cand, uint32_t(w), uint32_t(h));
    // Only openings of at least 1/400 of the selected area are cut out: 100 pixels for an area of
    // 40000. Smaller specks stay selected.
    for (size_t i = 0; i < n; ++i)
      if (comps.labels[i] && comps.sizes[comps.labels[i]] * 400 >= area) mask[i] = 0;
  }
  if (std::none_of(mask.begin(), mask.end(), [](uint8_t v) { return v != 0; })) return std::nullopt;
  std::optional<RegionMask> full = upscale_labels_refined(rect, source, factor, mask, uint32_t(w), uint32_t(h), models);
  if (!full) return std::nullopt;
  if (uniform) return refine_subject_edges(source, rect, std::move(*full));
  return full;
}

}  // namespace qv::algo
