/*
 * Keeps an image as a chain of successively halved copies and hands out a texture whose level
 * suits the scale it is drawn at. new_transform_textures stores and uploads the full image as
 * level 0; transform_texture_for_scale then picks a level and filter, extends the chain with
 * halve_image when it is too short, and keeps each texture it creates for later calls. Where both
 * locks are taken, the texture list's comes before the level list's.
 */
#include "ui/canvas/transform_textures.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace qv::ui {

namespace {

constexpr uint32_t kMaxLevel = 12;

// Level and filter are both part of the name, so the two filters of one level never share a name:
// base "a" at level 2 gives "a-2-linear" and "a-2-nearest".
std::string texture_name(const std::string& base, uint32_t level, bool nearest) {
  return base + "-" + std::to_string(level) + (nearest ? "-nearest" : "-linear");
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Averages 2 × 2 blocks, sizes rounded up: a width of 5 becomes 3, the last column averaged with
// itself. A 1 × 1 image stays 1 × 1, so callers must stop there themselves.
PremultipliedImage halve_image(const PremultipliedImage& src) {
  const uint32_t w = src.width, h = src.height;
  PremultipliedImage out;
  out.width = (w + 1) / 2;
  out.height = (h + 1) / 2;
  out.bytes.assign(size_t{out.width} * out.height * 4, 0);
  if (w == 0 || h == 0) return out;
  const size_t row_bytes = size_t{w} * 4, have = src.bytes.size();
  // Each output row is written by one task and the source is only read, so the rows need no lock.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, out.height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t j = rows.begin(); j != rows.end(); ++j) {
      const size_t y0 = std::min<size_t>(2 * size_t{j}, h - 1), y1 = std::min<size_t>(2 * size_t{j} + 1, h - 1);
      uint8_t* dst = &out.bytes[size_t{j} * out.width * 4];
      if (have >= (y1 + 1) * row_bytes) {
        // Both source rows are whole: read them straight, the last column repeated for an odd width.
        const uint8_t* r0 = src.bytes.data() + y0 * row_bytes;
        const uint8_t* r1 = src.bytes.data() + y1 * row_bytes;
        for (uint32_t i = 0; i < out.width; ++i) {
          const size_t a = size_t{std::min(2 * i, w - 1)} * 4, b = size_t{std::min(2 * i + 1, w - 1)} * 4;
          // Adding 2 rounds to nearest: 1 + 1 + 0 + 0 gives 4 / 4 = 1 instead of 0, and four times
          // 255 still gives 255.
          for (size_t c = 0; c < 4; ++c)
            dst[size_t{i} * 4 + c] = static_cast<uint8_t>((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2u) / 4u);
        }
        continue;
      }
      // A buffer shorter than its size: what lies past its end reads as 0.
      auto at = [&](size_t x, size_t y, size_t c) -> uint32_t {
        const size_t i = y * row_bytes + x * 4 + c;
        return i < have ? src.bytes[i] : 0;
      };
      for (uint32_t i = 0; i < out.width; ++i) {
        const size_t x0 = std::min<size_t>(2 * size_t{i}, w - 1), x1 = std::min<size_t>(2 * size_t{i} + 1, w - 1);
        for (size_t c = 0; c < 4; ++c)
          dst[size_t{i} * 4 + c] = static_cast<uint8_t>((at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c) + 2) / 4);
      }
    }
  });
  return out;
}

std::unique_ptr<TransformTextures> new_transform_textures(CanvasTextureStore& store, std::string name,
                                                          PremultipliedImage image, std::array<float, 2> uv0) {
  auto t = std::make_unique<TransformTextures>();
  t->name = std::move(name);
  // NaN is replaced first because std::clamp would hand it back unchanged.
  for (float& u : uv0) u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
  t->uv0 = uv0;
  auto level0 = std::make_shared<const PremultipliedImage>(std::move(image));
  CanvasTextureRef texture =
      store.create(texture_name(t->name, 0, false), level0->width, level0->height, level0->bytes, {.nearest = false});
  // Moved only now, since the upload above still reads the image through this pointer.
  t->levels.push_back(std::move(level0));
  t->textures.push_back({std::move(texture), uv0, 0, false});
  return t;
}

TransformTexture transform_texture_for_scale(TransformTextures& t, CanvasTextureStore& store, float x, float a,
                                             bool nearest_requested) {
  if (!std::isfinite(a)) a = 1;
  const double g = static_cast<double>(x) * a;
  uint32_t want = 0;
  bool nearest = false;
  if (!positive_finite(g)) {
    nearest = false;
  } else if (g < 0.5) {
    // Rounding down keeps the texture at least as fine as the drawing needs: g = 0.2 gives log2(5)
    // = 2.32, so level 2, drawn at 0.8 of its size. The clamp also catches an infinite 1 / g.
    want = static_cast<uint32_t>(std::clamp(std::floor(std::log2(1.0 / g)), 0.0, double{kMaxLevel}));
    nearest = nearest_requested;
  } else {
    // Without a request, x = 4 with a = 1 turns nearest on, while x = 4 with a = 1.5 stays linear.
    nearest = nearest_requested || (x >= 2.0f && a <= 1.05f);
  }

  // Held until the return, through the creation, so two callers wanting the same entry cannot both
  // create it.
  std::lock_guard list(t.textures_lock);
  for (const TransformTextures::Entry& e : t.textures)
    if (e.level == want && e.nearest == nearest) return {e.texture, e.uv};

  std::shared_ptr<const PremultipliedImage> level, first;
  uint32_t n = 0;
  {
    std::lock_guard levels(t.levels_lock);
    if (t.levels.empty()) {
      if (!t.textures.empty()) return {t.textures.front().texture, t.textures.front().uv};
      return {};
    }
    while (want >= t.levels.size()) {
      const PremultipliedImage& last = *t.levels.back();
      if (last.width < 2 && last.height < 2) break;
      t.levels.push_back(std::make_shared<const PremultipliedImage>(halve_image(last)));
    }
    // The chain may end at 1 × 1 before the wanted level. The entry is still filed under `want`,
    // so the same request finds it next time.
    n = std::min<uint32_t>(want, static_cast<uint32_t>(t.levels.size() - 1));
    level = t.levels[n];
    first = t.levels.front();
  }
  CanvasTextureRef texture =
      store.create(texture_name(t.name, want, nearest), level->width, level->height, level->bytes, {.nearest = nearest});
  // A coarser level rounds its size up and so covers a little more than the image: leave that out.
  auto cover = [&](float uv, uint32_t size0, uint32_t size_n) {
    // A width of 5 is 2 at level 2, spanning 8 image pixels, so a uv of 1 becomes 5 / 8 = 0.625.
    const double scaled = std::ldexp(static_cast<double>(size_n), static_cast<int>(n));
    return static_cast<float>(std::min(1.0, uv * static_cast<double>(size0) / std::max(scaled, 1.0)));
  };
  const std::array<float, 2> uv{cover(t.uv0[0], first->width, level->width), cover(t.uv0[1], first->height, level->height)};
  t.textures.push_back({texture, uv, want, nearest});
  return {std::move(texture), uv};
}

}  // namespace qv::ui
