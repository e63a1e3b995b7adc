// Edge rework of subject masks over a uniform backdrop. All window sums come from summed-area tables
// over one band of rows (with 8 rows of context), so only that band of pixels is held at a time.
#include <algorithm>
#include <cmath>
#include <vector>

#include "algo/segment/mask_components.hpp"
#include "algo/segment/subject.hpp"

namespace qv::algo {

namespace {

// (cols + 1) x (rows + 1) f64 prefix sums of a plane.
struct Sat {
  size_t cols = 0;
  std::vector<double> s;
  template <typename F>
  void build(size_t w, size_t m, F&& value) {
    cols = w;
    s.assign((w + 1) * (m + 1), 0.0);
    for (size_t r = 0; r < m; ++r) {
      double row = 0;
      for (size_t c = 0; c < w; ++c) {
        // The running row total plus the entry above gives each prefix sum in one addition.
        row += value(r, c);
        s[(r + 1) * (w + 1) + c + 1] = s[r * (w + 1) + c + 1] + row;
      }
    }
  }
  // Ranges are half-open. The zero first row and column of the table let r0 or c0 be 0 without a
  // special case.
  double sum(size_t r0, size_t r1, size_t c0, size_t c1) const {
    const size_t st = cols + 1;
    return s[r1 * st + c1] - s[r0 * st + c1] - s[r1 * st + c0] + s[r0 * st + c0];
  }
};

}  // namespace

// Each band sorts its pixels into surely selected, surely unselected and mixed, then places each
// mixed pixel's colour on the line between the two local mean colours. Pixels that fail a test on
// the way keep their old coverage.
RegionMask refine_subject_edges(const PixelSource& source, const geom::Rect& rect, RegionMask mask) {
  const geom::Rect work = grown_within(mask.rect, 9, rect);
  const size_t W = size_t(work.width()), H = size_t(work.height());
  std::vector<uint8_t> out(W * H, 0);
  const size_t mw = size_t(mask.rect.width());
  for (int64_t y = 0; y < mask.rect.height(); ++y) {
    const int64_t oy = mask.rect.y0 + y - work.y0;
    if (oy < 0 || oy >= int64_t(H) || mw == 0 || (size_t(y) + 1) * mw > mask.coverage.size()) continue;
    for (size_t x = 0; x < mw; ++x) {
      const int64_t ox = mask.rect.x0 + int64_t(x) - work.x0;
      if (ox >= 0 && ox < int64_t(W)) out[size_t(oy) * W + size_t(ox)] = mask.coverage[size_t(y) * mw + x];
    }
  }
  // Bands read context rows that the band before may already have rewritten in out, so classes and
  // blending use this untouched copy.
  const std::vector<uint8_t> orig = out;
  for (size_t y = 0; y < H; y += 128) {
    const size_t band_end = std::min(y + 128, H);
    // Eight rows are the 6 of the mean window plus the 2 that classifying its outermost row needs.
    // The band at y = 128 works on rows 120 to 263.
    const size_t c0 = y >= 8 ? y - 8 : 0, c1 = std::min(band_end + 8, H), m = c1 - c0;
    Sat bin;
    bin.build(W, m, [&](size_t r, size_t c) { return orig[(c0 + r) * W + c] >= 128 ? 1.0 : 0.0; });
    std::vector<uint8_t> cls(m * W);
    bool uncertain = false;
    for (size_t r = 0; r < m; ++r)
      for (size_t c = 0; c < W; ++c) {
        const size_t r0 = r >= 2 ? r - 2 : 0, r1 = std::min(r + 3, m), q0 = c >= 2 ? c - 2 : 0, q1 = std::min(c + 3, W);
        const double count = bin.sum(r0, r1, q0, q1), area = double((r1 - r0) * (q1 - q0));
        // 1 is wholly selected, 2 wholly unselected, 0 mixed. The area is that of the clipped
        // window, so a corner pixel compares with 9 rather than 25.
        const uint8_t k = count >= area - 0.5 ? 1 : count < 0.5 ? 2 : 0;
        cls[r * W + c] = k;
        uncertain = uncertain || k == 0;
      }
    // A band without mixed pixels reads no image data and keeps the copied coverage.
    if (!uncertain) continue;
    const RgbImage px = source.read_rgb({work.x0, int32_t(work.y0 + int64_t(c0)), work.x1, int32_t(work.y0 + int64_t(c1))});
    Sat n[2], ch[2][3];
    for (int k = 0; k < 2; ++k) {
      const uint8_t want = uint8_t(k + 1);
      n[k].build(W, m, [&](size_t r, size_t c) { return cls[r * W + c] == want ? 1.0 : 0.0; });
      for (size_t j = 0; j < 3; ++j)
        ch[k][j].build(W, m, [&](size_t r, size_t c) { return cls[r * W + c] == want ? double(px.pixels[r * W + c][j]) : 0.0; });
    }
    // Context rows are left out here, as they belong to the neighbouring bands.
    for (size_t r = y - c0; r < band_end - c0; ++r)
      for (size_t c = 0; c < W; ++c) {
        if (cls[r * W + c] != 0) continue;
        const size_t r0 = r >= 6 ? r - 6 : 0, r1 = std::min(r + 7, m), q0 = c >= 6 ? c - 6 : 0, q1 = std::min(c + 7, W);
        const double nf = n[0].sum(r0, r1, q0, q1), nb = n[1].sum(r0, r1, q0, q1);
        // Both means need at least one pixel; this also keeps the divisions below from dividing by
        // zero.
        if (nf < 1 || nb < 1) continue;
        double d[3], b[3], dd = 0, cb = 0;
        for (size_t j = 0; j < 3; ++j) {
          const double f = ch[0][j].sum(r0, r1, q0, q1) / nf;
          b[j] = ch[1][j].sum(r0, r1, q0, q1) / nb;
          d[j] = f - b[j];
          dd += d[j] * d[j];
        }
        // Means this close give no reliable direction to project on.
        if (dd < 0.004) continue;
        for (size_t j = 0; j < 3; ++j) cb += (double(px.pixels[r * W + c][j]) - b[j]) * d[j];
        const double alpha = std::min(std::max(cb / dd, 0.0), 1.0), conf = std::min(dd / 0.03, 1.0);
        const size_t i = (c0 + r) * W + c;
        // The weaker the contrast, the more the old coverage counts. With dd = 0.01, conf is 1/3;
        // a selected pixel with alpha 0.25 gets 2/3 + 0.25/3 = 0.75, stored as 191.
        const double v = std::round((double(orig[i]) / 255.0 * (1 - conf) + alpha * conf) * 255.0);
        out[i] = uint8_t(std::clamp(v, 0.0, 255.0));
      }
  }
  std::optional<RegionMask> trimmed = trim_mask(RegionMask{work, std::move(out)});
  // mask has only been read up to here, so it can go back unchanged.
  if (!trimmed) return mask;
  return std::move(*trimmed);
}

}  // namespace qv::algo
