#include "ui/toolkit/thumbnails.hpp"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "vector/coverage.hpp"

namespace qv::ui {

namespace {

constexpr uint64_t kBasis = 14695981039346656037ull;
constexpr uint64_t kPrime = 1099511628211ull;

uint64_t fold_size(uint64_t h, uint32_t w, uint32_t ht) {
  return h ^ (uint64_t{w} << 40) ^ (uint64_t{ht} << 20);
}

uint8_t unit_byte(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// Where thumbnail pixels fall in the document: image pixels per thumbnail pixel and the margins.
struct Fit {
  double w, h, scale, ox, oy;
};
Fit fit(const doc::Document& d, uint32_t size) {
  const double w = d.width ? d.width : 1, h = d.height ? d.height : 1;
  const double scale = std::max(w, h) / size;
  return {w, h, scale, (size - w / scale) / 2, (size - h / scale) / 2};
}

}  // namespace

uint64_t surface_content_key(const raster::Surface* s, uint32_t w, uint32_t h) {
  if (!s) return fold_size(0, w, h);
  uint64_t key = kBasis ^ static_cast<uint64_t>(s->tiles.size());
  for (const auto& [k, tile] : s->tiles) {
    const uint64_t place = (uint64_t{static_cast<uint32_t>(k.tx)} << 32) | static_cast<uint32_t>(k.ty);
    key = (key ^ raster::tile_id(tile) ^ place) * kPrime;
  }
  return fold_size(key, w, h);
}

uint64_t vector_mask_content_key(const vector::VectorMask& m, uint32_t w, uint32_t h) {
  const vector::Path& p = m.path;
  uint64_t key = ((2 * static_cast<uint64_t>(p.fill_rule) + (p.inverted ? 1 : 0)) ^ kBasis) * kPrime;
  key = (key ^ std::bit_cast<uint32_t>(m.density)) * kPrime;
  for (const vector::Subpath& sp : p.subpaths) {
    const uint64_t head = (static_cast<uint64_t>(sp.knots.size()) << 8) |
                          ((sp.closed ? 1u : 0u) + 2u * static_cast<uint64_t>(sp.op));
    key = (key ^ head) * kPrime;
    for (const vector::Knot& k : sp.knots)
      for (double v : {k.anchor.x, k.anchor.y, k.in_ctrl.x, k.in_ctrl.y, k.out_ctrl.x, k.out_ctrl.y})
        key = (key ^ std::bit_cast<uint64_t>(v)) * kPrime;
  }
  return fold_size(key, w, h);
}

geom::Rect cached_layer_bounds(LayerBoundsCache& cache, uint64_t layer_id, const raster::Surface& surface) {
  const uint64_t key = surface_content_key(&surface, 0, 0);
  if (const auto it = cache.entries.find(layer_id); it != cache.entries.end() && it->second.first == key)
    return it->second.second;
  if (cache.entries.size() >= kLayerBoundsCacheLimit) cache.entries.clear();
  const geom::Rect bounds = raster::surface_content_bounds(surface);
  cache.entries.insert_or_assign(layer_id, std::make_pair(key, bounds));
  return bounds;
}

const raster::Surface* thumbnail_surface(const doc::Layer& layer) {
  return layer.video ? nullptr : doc::layer_pixels(layer);
}

PreviewImage render_surface_thumbnail(const doc::Document& d, const raster::Surface* s, ThumbKind kind) {
  PreviewImage img{kThumbSize, kThumbSize, std::vector<uint8_t>(size_t{kThumbSize} * kThumbSize * 4, 0)};
  if (!s) return img;
  const Fit f = fit(d, kThumbSize);
  std::vector<float> samples(raster::samples_per_pixel(s->format));
  for (uint32_t r = 0; r < kThumbSize; ++r)
    for (uint32_t c = 0; c < kThumbSize; ++c) {
      const double x = (c - f.ox + 0.5) * f.scale, y = (r - f.oy + 0.5) * f.scale;
      if (!(x >= 0 && x < f.w && y >= 0 && y < f.h)) continue;
      raster::sample_pixel(*s, static_cast<int32_t>(x), static_cast<int32_t>(y), samples);
      uint8_t* px = &img.rgba[(size_t{r} * kThumbSize + c) * 4];
      if (kind == ThumbKind::PixelMask) {
        px[0] = px[1] = px[2] = unit_byte(samples.empty() ? 0.0f : samples[0]);
        px[3] = 255;
        continue;
      }
      const color::Rgba rgba = color::pixel_to_rgba(s->format, samples);
      const uint8_t a = unit_byte(rgba[3]);
      if (a == 0) continue;
      for (int k = 0; k < 3; ++k) {
        const uint8_t v = unit_byte(rgba[k]);
        px[k] = a == 255 ? v : static_cast<uint8_t>((v * a + 127) / 255);
      }
      px[3] = a;
    }
  return img;
}

PreviewImage render_vector_mask_thumbnail(const doc::Document& d, const vector::VectorMask& mask, uint32_t size) {
  PreviewImage img{size, size, std::vector<uint8_t>(size_t{size} * size * 4, 0)};
  if (size == 0) return img;
  const Fit f = fit(d, size);
  // The mask's path in thumbnail pixels, so its coverage costs size × size values, not the document's.
  vector::VectorMask scaled = mask;
  scaled.path = vector::transform_path(
      mask.path, geom::Affine{{1 / f.scale, 0, 0, 1 / f.scale, f.ox, f.oy}});
  const auto side = static_cast<int32_t>(size);
  const vector::CoverageBuffer cov = vector::vector_mask_coverage(scaled, geom::Rect{0, 0, side, side});
  for (uint32_t r = 0; r < size; ++r)
    for (uint32_t c = 0; c < size; ++c) {
      const double x = (c - f.ox + 0.5) * f.scale, y = (r - f.oy + 0.5) * f.scale;
      if (!(x >= 0 && x < f.w && y >= 0 && y < f.h)) continue;
      const float v = std::clamp(cov[size_t{r} * size + c], 0.0f, 1.0f);
      uint8_t* px = &img.rgba[(size_t{r} * size + c) * 4];
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::lround(128.0f + 127.0f * v));
      px[3] = 255;
    }
  return img;
}

gpu::gl::TextureHandle store_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures, uint64_t id,
                                       ThumbKind kind, uint64_t key, const PreviewImage& image) {
  auto it = cache.entries.find({id, kind});
  if (it != cache.entries.end() && it->second.texture) {
    if (textures.replace) textures.replace(it->second.texture, image);
    it->second.key = key;
    return it->second.texture;
  }
  const std::string name = "thumb-" + std::to_string(id) + "-" + std::to_string(static_cast<int>(kind));
  gpu::gl::TextureHandle texture = textures.create ? textures.create(name, image) : nullptr;
  cache.entries[{id, kind}] = ThumbnailEntry{key, texture};
  return texture;
}

namespace {

template <class Render>
gpu::gl::TextureHandle cached(ThumbnailCache& cache, const ThumbnailTextures& textures, uint64_t id, ThumbKind kind,
                              uint64_t key, Render render) {
  auto it = cache.entries.find({id, kind});
  if (it != cache.entries.end() && it->second.key == key) return it->second.texture;
  return store_thumbnail(cache, textures, id, kind, key, render());
}

}  // namespace

gpu::gl::TextureHandle layer_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures,
                                       const doc::Document& d, const doc::Layer& layer) {
  const raster::Surface* s = thumbnail_surface(layer);
  return cached(cache, textures, layer.id, ThumbKind::Content, surface_content_key(s, d.width, d.height),
                [&] { return render_surface_thumbnail(d, s, ThumbKind::Content); });
}

gpu::gl::TextureHandle mask_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures, const doc::Document& d,
                                      uint64_t id, const raster::Surface& surface) {
  return cached(cache, textures, id, ThumbKind::PixelMask, surface_content_key(&surface, d.width, d.height),
                [&] { return render_surface_thumbnail(d, &surface, ThumbKind::PixelMask); });
}

gpu::gl::TextureHandle vector_mask_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures,
                                             const doc::Document& d, uint64_t id, const vector::VectorMask& mask) {
  return cached(cache, textures, id, ThumbKind::VectorMask, vector_mask_content_key(mask, d.width, d.height),
                [&] { return render_vector_mask_thumbnail(d, mask, kThumbSize); });
}

ThumbnailTextures window_thumbnail_textures() {
  ThumbnailTextures t;
  t.create = [](std::string_view name, const PreviewImage& image) -> gpu::gl::TextureHandle {
    if (!SDL_GL_GetCurrentContext()) return nullptr;
    return gpu::gl::upload_rgba8(image.width, image.height, image.rgba, name);
  };
  t.replace = [](const gpu::gl::TextureHandle& texture, const PreviewImage& image) {
    if (texture && SDL_GL_GetCurrentContext()) (void)gpu::gl::update_rgba8(*texture, 0, 0, image.width, image.height, image.rgba);
  };
  return t;
}

gpu::gl::TextureHandle layer_thumbnail_texture(ThumbnailCache& cache, const doc::Document& document,
                                               const doc::Layer& layer) {
  static const ThumbnailTextures textures = window_thumbnail_textures();
  return layer_thumbnail(cache, textures, document, layer);
}

}  // namespace qv::ui
