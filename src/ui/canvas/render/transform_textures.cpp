#include "ui/canvas/render/transform_textures.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "doc/tree.hpp"

namespace qv::ui {

namespace {

constexpr uint32_t kMaxLevel = 12;

std::string texture_name(const std::string& base, uint32_t level, bool nearest) {
  return base + "-" + std::to_string(level) + (nearest ? "-nearest" : "-linear");
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

// The output pixels 0 … n - 1 of a row whose 2 × 2 blocks lie wholly inside both source rows: 4 at a
// time as 16-bit lanes where SSE2 is there, the same rounded mean either way.
uint32_t halve_whole_blocks(const uint8_t* r0, const uint8_t* r1, uint8_t* dst, uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  // Two output pixels from 4 source pixels of each row (16 bytes each).
  auto pair = [&](const uint8_t* a, const uint8_t* b) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
  };
  for (; i + 4 <= n; i += 4) {
    const size_t at = size_t{i} * 8;
    const __m128i first = pair(r0 + at, r1 + at), second = pair(r0 + at + 16, r1 + at + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t{i} * 4), _mm_packus_epi16(first, second));
  }
#endif
  for (; i < n; ++i) {
    const size_t a = size_t{i} * 8;
    for (size_t c = 0; c < 4; ++c)
      dst[size_t{i} * 4 + c] = static_cast<uint8_t>((r0[a + c] + r0[a + 4 + c] + r1[a + c] + r1[a + 4 + c] + 2u) / 4u);
  }
  return n;
}

// One output row from source rows r0 and r1 of width w: the whole blocks, then the last column
// repeated for an odd width.
void halve_row(const uint8_t* r0, const uint8_t* r1, uint8_t* dst, uint32_t w) {
  halve_whole_blocks(r0, r1, dst, w / 2);
  if (w % 2 == 0) return;
  const size_t a = size_t{w - 1} * 4, i = size_t{w / 2} * 4;
  for (size_t c = 0; c < 4; ++c) dst[i + c] = static_cast<uint8_t>((2u * r0[a + c] + 2u * r1[a + c] + 2u) / 4u);
}

PremultipliedImage halve_once(const PremultipliedImage& src) {
  const uint32_t w = src.width, h = src.height;
  PremultipliedImage out;
  out.width = (w + 1) / 2;
  out.height = (h + 1) / 2;
  out.bytes.assign(size_t{out.width} * out.height * 4, 0);
  if (w == 0 || h == 0) return out;
  const size_t row_bytes = size_t{w} * 4, have = src.bytes.size();
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, out.height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t j = rows.begin(); j != rows.end(); ++j) {
      const size_t y0 = std::min<size_t>(2 * size_t{j}, h - 1), y1 = std::min<size_t>(2 * size_t{j} + 1, h - 1);
      uint8_t* dst = &out.bytes[size_t{j} * out.width * 4];
      if (have >= (y1 + 1) * row_bytes) {
        // Both source rows are whole: read them straight, the last column repeated for an odd width.
        const uint8_t* r0 = src.bytes.data() + y0 * row_bytes;
        const uint8_t* r1 = src.bytes.data() + y1 * row_bytes;
        halve_row(r0, r1, dst, w);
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

// How many halvings take a w × h image to 1 × 1; halving 1 × 1 gives the same pixel again.
uint32_t halvings_to_one(uint64_t w, uint64_t h) {
  uint32_t n = 0;
  for (; w > 1 || h > 1; w = (w + 1) / 2, h = (h + 1) / 2) ++n;
  return n;
}

}  // namespace

PremultipliedImage halve_image(const PremultipliedImage& src, uint32_t times) {
  if (times == 0) return src;
  const uint32_t w = src.width, h = src.height;
  // The halvings past 1 × 1 change nothing, so they are left out.
  times = std::min(times, std::max(halvings_to_one(w, h), 1u));
  const bool whole = src.bytes.size() >= size_t{w} * h * 4;
  if (times == 1 || !whole || w == 0 || h == 0) {
    PremultipliedImage level = halve_once(src);
    for (uint32_t k = 1; k < times; ++k) level = halve_once(level);
    return level;
  }
  // Every level at once, a band of 2^times source rows per task: the band's rows of each level in
  // between stay in the task's scratch (in cache) and only the last level is stored. Band R holds
  // rows [R << (times - k), (R + 1) << (times - k)) of level k, so the bands never share a block.
  std::vector<uint32_t> lw(times + 1), lh(times + 1);
  lw[0] = w;
  lh[0] = h;
  for (uint32_t k = 1; k <= times; ++k) {
    lw[k] = (lw[k - 1] + 1) / 2;
    lh[k] = (lh[k - 1] + 1) / 2;
  }
  PremultipliedImage out;
  out.width = lw[times];
  out.height = lh[times];
  out.bytes.resize(size_t{out.width} * out.height * 4);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, out.height), [&](const tbb::blocked_range<uint32_t>& bands) {
    std::vector<std::vector<uint8_t>> scratch(times);
    for (uint32_t k = 1; k < times; ++k)
      scratch[k].resize(std::min<size_t>(size_t{1} << (times - k), lh[k]) * lw[k] * 4);
    for (uint32_t band = bands.begin(); band != bands.end(); ++band) {
      for (uint32_t k = 1; k <= times; ++k) {
        const uint32_t shift = times - k;
        const size_t first = size_t{band} << shift, below_first = first * 2;
        const size_t rows = std::min<size_t>(size_t{1} << shift, lh[k] - first);
        const size_t below_row = size_t{lw[k - 1]} * 4, row = size_t{lw[k]} * 4;
        const uint8_t* below = k == 1 ? src.bytes.data() + below_first * below_row : scratch[k - 1].data();
        uint8_t* dst = k == times ? out.bytes.data() + first * row : scratch[k].data();
        for (size_t j = 0; j < rows; ++j) {
          const size_t y0 = 2 * (first + j), y1 = std::min<size_t>(y0 + 1, lh[k - 1] - 1);
          halve_row(below + (y0 - below_first) * below_row, below + (y1 - below_first) * below_row, dst + j * row,
                    lw[k - 1]);
        }
      }
    }
  });
  return out;
}

std::unique_ptr<TransformTextures> new_transform_textures(CanvasTextureStore& store, std::string name,
                                                          PremultipliedImage image, std::array<float, 2> uv0) {
  auto t = std::make_unique<TransformTextures>();
  t->name = std::move(name);
  for (float& u : uv0) u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
  t->uv0 = uv0;
  auto level0 = std::make_shared<const PremultipliedImage>(std::move(image));
  CanvasTextureRef texture =
      store.create(texture_name(t->name, 0, false), level0->width, level0->height, level0->bytes, {.nearest = false});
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
    want = static_cast<uint32_t>(std::clamp(std::floor(std::log2(1.0 / g)), 0.0, double{kMaxLevel}));
    nearest = nearest_requested;
  } else {
    nearest = nearest_requested || (x >= 2.0f && a <= 1.05f);
  }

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
    // The level shown is made from the nearest finer one there is, the ones between skipped: they
    // are made only when a scale asks for them.
    n = std::min(want, halvings_to_one(t.levels.front()->width, t.levels.front()->height));
    if (n >= t.levels.size()) t.levels.resize(size_t{n} + 1);
    if (!t.levels[n]) {
      uint32_t from = n;
      while (!t.levels[from]) --from;
      t.levels[n] = std::make_shared<const PremultipliedImage>(halve_image(*t.levels[from], n - from));
    }
    level = t.levels[n];
    first = t.levels.front();
  }
  CanvasTextureRef texture =
      store.create(texture_name(t.name, want, nearest), level->width, level->height, level->bytes, {.nearest = nearest});
  // A coarser level rounds its size up and so covers a little more than the image: leave that out.
  auto cover = [&](float uv, uint32_t size0, uint32_t size_n) {
    const double scaled = std::ldexp(static_cast<double>(size_n), static_cast<int>(n));
    return static_cast<float>(std::min(1.0, uv * static_cast<double>(size0) / std::max(scaled, 1.0)));
  };
  const std::array<float, 2> uv{cover(t.uv0[0], first->width, level->width), cover(t.uv0[1], first->height, level->height)};
  t.textures.push_back({texture, uv, want, nearest});
  return {std::move(texture), uv};
}

std::pair<PremultipliedImage, std::array<float, 2>> reduced_image(const geom::Rect& b, uint32_t max_side,
                                                                  const StripReader& read) {
  PremultipliedImage img;
  if (b.empty()) {
    img.width = img.height = 1;
    img.bytes.assign(4, 0);
    return {std::move(img), {1, 1}};
  }
  const uint64_t w = uint64_t(b.width()), h = uint64_t(b.height()), side = std::max<uint64_t>(max_side, 1);
  const uint64_t s = std::max<uint64_t>(1, (std::max(w, h) + side - 1) / side);
  img.width = static_cast<uint32_t>((w + s - 1) / s);
  img.height = static_cast<uint32_t>((h + s - 1) / s);
  img.bytes.assign(size_t{img.width} * img.height * 4, 0);
  // About four million source pixels a strip, whole blocks only.
  const uint64_t rows_per_strip = std::max<uint64_t>(1, (uint64_t{1} << 22) / (w * s)) * s;
  for (uint64_t y = 0; y < h; y += rows_per_strip) {
    const auto y1 = std::min(h, y + rows_per_strip);
    const geom::Rect strip{b.x0, static_cast<int32_t>(b.y0 + int64_t(y)), b.x1,
                           static_cast<int32_t>(b.y0 + int64_t(y1))};
    const std::vector<float> px = read(strip);
    if (px.size() < w * (y1 - y) * 4) continue;
    const uint64_t first_row = y / s, last_row = (y1 + s - 1) / s;
    tbb::parallel_for(
        tbb::blocked_range<uint64_t>(first_row, last_row), [&](const tbb::blocked_range<uint64_t>& r) {
          std::vector<double> acc(size_t{img.width} * 4);
          std::vector<uint32_t> n(img.width);
          for (uint64_t j = r.begin(); j != r.end(); ++j) {
            std::fill(acc.begin(), acc.end(), 0.0);
            std::fill(n.begin(), n.end(), 0u);
            for (uint64_t sy = j * s; sy < std::min(h, (j + 1) * s); ++sy) {
              const float* row = px.data() + (sy - y) * w * 4;
              for (uint64_t x = 0; x < w; ++x) {
                const float* p = row + x * 4;
                const double a = std::clamp(double(p[3]), 0.0, 1.0);
                double* o = &acc[size_t(x / s) * 4];
                for (int c = 0; c < 3; ++c) o[c] += std::clamp(double(p[c]), 0.0, 1.0) * a;
                o[3] += a;
                ++n[size_t(x / s)];
              }
            }
            uint8_t* out = &img.bytes[size_t(j) * img.width * 4];
            for (size_t i = 0; i < img.width; ++i)
              for (int c = 0; c < 4; ++c)
                out[i * 4 + c] = n[i] ? static_cast<uint8_t>(std::lround(acc[i * 4 + c] / n[i] * 255.0)) : 0;
          }
        });
  }
  const std::array<float, 2> uv{static_cast<float>(double(w) / double(uint64_t{img.width} * s)),
                                static_cast<float>(double(h) / double(uint64_t{img.height} * s))};
  return {std::move(img), uv};
}

std::optional<doc::Document> isolated_layer_document(const doc::Document& document, doc::LayerId id,
                                                     const raster::Surface* lifted) {
  const doc::Layer* found = doc::find_layer(document, id);
  if (!found) return std::nullopt;
  // The layer alone at full strength: the canvas fades the picture by the layer's opacity itself, and
  // the layers around it stay visible in the preview's copy.
  doc::Document isolated = document;
  doc::Layer layer = *found;
  if (lifted) layer.content = *lifted;
  layer.visible = true;
  layer.opacity = layer.fill_opacity = 1.0f;
  layer.blend = color::BlendMode::Normal;
  layer.clipped = false;
  if (layer.mask && !layer.mask->linked) layer.mask.reset();
  if (layer.vector_mask && !layer.vector_mask->linked) layer.vector_mask.reset();
  isolated.layers = doc::LayerList{std::vector<doc::Layer>{std::move(layer)}};
  return isolated;
}

}  // namespace qv::ui
