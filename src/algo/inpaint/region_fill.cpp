// The tiled texture fill and the proximity match: the hole filled from whole windows of known pixels,
// without the inpainter's pyramid.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "algo/inpaint.hpp"
#include "algo/inpaint/pyramid_p.hpp"
#include "algo/inpaint/state_p.hpp"
#include "algo/poisson.hpp"

namespace qv::algo {

using namespace inpaint;

// Tiles are laid in row order over the hole's box. Each takes the drawn window that best matches
// the pixels known so far, including those filled by earlier tiles, so changing the tile order
// changes the result. Sources are read from `pixels`, not `out`, so filled texture is not copied
// again.
std::vector<float> inpaint_region(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, size_t tile_size, size_t seed) {
  std::vector<float> out(pixels.begin(), pixels.end());
  const HoleBox box = width && height ? hole_box(width, height, mask) : HoleBox{};
  if (!box.any) return out;
  const int64_t s = tile_size < 5 ? 4 : int64_t(std::min<size_t>(tile_size, 1 << 20));
  // The margin is what neighbouring tiles overlap by and are matched on: a tile of 32 gets 10, the
  // smallest tile of 4 gets 1.
  const int64_t m = std::max<int64_t>(s / 3, 1);
  const std::vector<uint32_t> table = mask_integral(width, height, mask);
  auto count = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    auto c32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return mask_box_count(table, width, height, c32(x0), c32(y0), c32(x1), c32(y1));
  };
  std::vector<std::pair<uint32_t, uint32_t>> candidates;
  // A candidate is the top left of a tile whose margin is also free of holes. With s = 4, m = 1
  // and a width of 12, x runs from 1 to 6. Signed arithmetic makes the loop empty when the image
  // is too small.
  for (int64_t y = m; y < int64_t(height) - (s + m); ++y)
    for (int64_t x = m; x < int64_t(width) - (s + m); ++x)
      if (count(x - m, y - m, x + s + m, y + s + m) == 0) candidates.emplace_back(uint32_t(x), uint32_t(y));
  // The draws below take a remainder by the number of candidates, so the list must not be empty.
  if (candidates.empty())
    return poisson_blend(uint32_t(width), uint32_t(height), uint32_t(channels), pixels, mask);
  // One generator state runs through all the tiles, so each tile's draws depend on how many were
  // made before it.
  uint64_t state = uint64_t(seed) ^ kGolden;
  std::vector<uint8_t> known(mask.size());
  for (size_t i = 0; i < mask.size(); ++i) known[i] = mask[i] ^ 1;
  for (int64_t ty = int64_t(box.y0); ty < int64_t(box.y1); ty += s)
    for (int64_t tx = int64_t(box.x0); tx < int64_t(box.x1); tx += s) {
      if (count(tx, ty, tx + s, ty + s) == 0) continue;
      std::pair<uint32_t, uint32_t> best = candidates.front();
      float best_d = kInf;
      for (int k = 0; k < 48; ++k) {
        const auto c = candidates[draw(state) % candidates.size()];
        double sum = 0;
        size_t cnt = 0;
        for (int64_t wy = std::max<int64_t>(ty - m, 0); wy < std::min<int64_t>(ty + s + m, int64_t(height));
             ++wy)
          for (int64_t wx = std::max<int64_t>(tx - m, 0); wx < std::min<int64_t>(tx + s + m, int64_t(width));
               ++wx) {
            // Hole pixels still unfilled say nothing about the match and are left out. The
            // candidate's margin keeps the matching source pixel inside the image for every offset
            // from -m to s + m - 1.
            if (known[size_t(wy) * width + size_t(wx)] != 1) continue;
            const float* a = out.data() + (size_t(wy) * width + size_t(wx)) * channels;
            const float* b =
                pixels.data() +
                (size_t(int64_t(c.second) + wy - ty) * width + size_t(int64_t(c.first) + wx - tx)) * channels;
            for (size_t ch = 0; ch < channels; ++ch) sum += double(a[ch] - b[ch]) * double(a[ch] - b[ch]);
            ++cnt;
          }
        // With nothing known to compare, the distance is 0 and the first draw wins, since later
        // ones must be strictly lower.
        const float d = cnt ? float(sum / double(cnt)) : 0.0f;
        if (d < best_d) best = c, best_d = d;
      }
      for (int64_t wy = std::max<int64_t>(ty - m, 0); wy < std::min<int64_t>(ty + s + m, int64_t(height));
           ++wy)
        for (int64_t wx = std::max<int64_t>(tx - m, 0); wx < std::min<int64_t>(tx + s + m, int64_t(width));
             ++wx) {
          const size_t i = size_t(wy) * width + size_t(wx);
          if (!mask[i]) continue;
          // The first tile to reach a pixel sets it; a later one moves it halfway, so 0.2 under a
          // source of 0.6 becomes 0.4. Pixels outside the hole were skipped above and keep their
          // values.
          const float a = known[i] ? 0.5f : 1.0f;
          const float* src = pixels.data() + (size_t(int64_t(best.second) + wy - ty) * width +
                                              size_t(int64_t(best.first) + wx - tx)) *
                                                 channels;
          float* o = out.data() + i * channels;
          for (size_t ch = 0; ch < channels; ++ch) o[ch] += (src[ch] - o[ch]) * a;
          known[i] = 1;
        }
    }
  return out;
}

// Scores displacements on a coarse grid, then tries each one around the winner when the grid had
// gaps. Equal scores keep the displacement tried first.
std::optional<std::pair<int32_t, int32_t>> find_proximity_offset(size_t width, size_t height, size_t channels,
                                                                 std::span<const float> pixels,
                                                                 std::span<const uint8_t> mask,
                                                                 size_t ring_radius, int32_t search_radius) {
  const HoleBox box = width && height ? hole_box(width, height, mask) : HoleBox{};
  if (!box.any) return std::nullopt;
  const int64_t r = int64_t(std::clamp<size_t>(ring_radius, 1, 1 << 20));
  const std::vector<uint32_t> table = mask_integral(width, height, mask);
  auto count = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    auto c32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return mask_box_count(table, width, height, c32(x0), c32(y0), c32(x1), c32(y1));
  };
  const int64_t x0 = int64_t(box.x0), y0 = int64_t(box.y0), x1 = int64_t(box.x1), y1 = int64_t(box.y1);
  std::vector<std::pair<int64_t, int64_t>> ring;
  // The ring holds known pixels whose surrounding square of radius r touches the hole, so it
  // follows the hole's shape and not just its box.
  for (int64_t y = std::max<int64_t>(y0 - r, 0); y < std::min<int64_t>(int64_t(height), y1 + r); ++y)
    for (int64_t x = std::max<int64_t>(x0 - r, 0); x < std::min<int64_t>(int64_t(width), x1 + r); ++x)
      if (mask[size_t(y) * width + size_t(x)] == 0 && count(x - r, y - r, x + r + 1, y + r + 1) != 0)
        ring.emplace_back(x, y);
  // Thinning bounds the cost of a score: 5000 ring pixels give a stride of 2 and 2500 kept, while
  // 3999 are all kept.
  const size_t stride = std::max<size_t>(ring.size() / 2000, 1);
  std::vector<std::pair<int64_t, int64_t>> kept;
  for (size_t i = 0; i < ring.size(); i += stride) kept.push_back(ring[i]);
  const double p = double(std::max<size_t>(kept.size(), 1));
  const int64_t M = search_radius;
  if (M < -M) return std::nullopt;
  // A radius of 100 gives a step of 4, hence 51 positions per axis. Below 48 the step is 1 and the
  // grid is already complete.
  const int64_t e = std::max<int64_t>(M / 24, 1);
  const double q = double(std::max<int64_t>(M, 1));
  std::optional<std::pair<int32_t, int32_t>> best;
  double best_score = 0;
  auto consider = [&](int64_t dx, int64_t dy) {
    // The kept ring pixels lie within the hole's box grown by r, so requiring the shifted box to
    // fit keeps their reads inside the image.
    if (x0 - r + dx < 0 || y0 - r + dy < 0 || x1 + r + dx > int64_t(width) || y1 + r + dy > int64_t(height))
      return;
    if ((dx == 0 && dy == 0) || count(x0 - r + dx, y0 - r + dy, x1 + r + dx, y1 + r + dy) != 0) return;
    double sum = 0;
    for (const auto& [x, y] : kept) {
      const float* a = pixels.data() + (size_t(y) * width + size_t(x)) * channels;
      const float* b = pixels.data() + (size_t(y + dy) * width + size_t(x + dx)) * channels;
      for (size_t c = 0; c < channels; ++c) sum += double(a[c] - b[c]) * double(a[c] - b[c]);
    }
    // Distance adds a slight penalty that decides between nearly equal matches: with a radius of
    // 100, the displacement (60, 80) is 100 long and multiplies the mean by 1.001.
    const double score = (1.0 + 0.001 * std::sqrt(double(dx * dx + dy * dy)) / q) * (sum / p);
    if (!best || score < best_score) best = std::pair{int32_t(dx), int32_t(dy)}, best_score = score;
  };
  for (int64_t dy = -M; dy <= M; dy += e)
    for (int64_t dx = -M; dx <= M; dx += e) consider(dx, dy);
  if (M >= 48 && best) {
    // The centre is copied because `consider` may replace `best` during the loops, which would
    // otherwise shift their bounds.
    const auto [bx, by] = *best;
    for (int64_t dy = by - e; dy <= by + e; ++dy)
      for (int64_t dx = bx - e; dx <= bx + e; ++dx) consider(dx, dy);
  }
  return best;
}

}  // namespace qv::algo
