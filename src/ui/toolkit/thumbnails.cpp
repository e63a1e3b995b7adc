#include "ui/toolkit/thumbnails.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <span>
#include <string>

#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "vector/coverage.hpp"

namespace qv::ui {

namespace {

constexpr uint64_t kBasis = 14695981039346656037ull;
constexpr uint64_t kPrime = 1099511628211ull;
// Past this many changed tiles an edit renders the whole thumbnail: finding each tile's pixels would
// cost more than sampling all 4096.
constexpr size_t kMostPartialTiles = 64;

uint64_t fold_size(uint64_t h, uint32_t w, uint32_t ht) {
  return h ^ (uint64_t{w} << 40) ^ (uint64_t{ht} << 20);
}

// The document size, the surface's pixel format and its default pixel: what every thumbnail pixel
// depends on besides the tiles. Two masks without tiles, one revealing and one hiding everything, have
// the same (empty) tile map and must not share a key.
uint64_t surface_layout_key(const raster::Surface& s, uint32_t w, uint32_t h) {
  uint64_t key = kBasis;
  const uint64_t format = (uint64_t{static_cast<uint8_t>(s.format.mode)} << 16) |
                          (uint64_t{static_cast<uint8_t>(s.format.sample)} << 8) | (s.format.alpha ? 1u : 0u);
  key = (key ^ format) * kPrime;
  for (uint8_t b : s.default_pixel) key = (key ^ b) * kPrime;
  return fold_size(key, w, h);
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

// The document pixel under the centre of each thumbnail column and row; -1 outside the document.
// Columns and rows sample in increasing order, so the ones over one tile are a contiguous run.
struct SampleGrid {
  std::array<int32_t, kThumbSize> x, y;
};
SampleGrid sample_grid(const doc::Document& d) {
  const Fit f = fit(d, kThumbSize);
  SampleGrid g;
  for (uint32_t i = 0; i < kThumbSize; ++i) {
    const double x = (i - f.ox + 0.5) * f.scale, y = (i - f.oy + 0.5) * f.scale;
    g.x[i] = x >= 0 && x < f.w ? static_cast<int32_t>(x) : -1;
    g.y[i] = y >= 0 && y < f.h ? static_cast<int32_t>(y) : -1;
  }
  return g;
}

// The run [first, last) of grid entries whose pixel lies in tile column (row) `t`.
std::pair<uint32_t, uint32_t> tile_run(const std::array<int32_t, kThumbSize>& grid, int32_t t) {
  uint32_t first = kThumbSize, last = 0;
  for (uint32_t i = 0; i < kThumbSize; ++i)
    if (grid[i] >= 0 && (grid[i] >> raster::kTileShift) == t) {
      first = std::min(first, i);
      last = i + 1;
    }
  return {first, std::max(first, last)};
}

// One thumbnail pixel from its display colour (premultiplied here) or, for a mask, its grey.
void put_pixel(uint8_t* px, ThumbKind kind, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (kind == ThumbKind::PixelMask) {
    px[0] = px[1] = px[2] = r;
    px[3] = 255;
    return;
  }
  const uint8_t v[3] = {r, g, b};
  for (int k = 0; k < 3; ++k) px[k] = a == 255 ? v[k] : static_cast<uint8_t>((v[k] * a + 127) / 255);
  px[3] = a;
}

// 8-bit surfaces whose display colour is their stored channels (grey replicated): every mode but CMYK
// and Lab. Their bytes go through one table that is the general path's decode and unit_byte, so both
// paths give the same pixels; the table spares each pixel the float round trip.
bool direct_bytes(raster::PixelFormat f) {
  return f.sample == raster::SampleType::U8 && f.mode != raster::ColorMode::Cmyk && f.mode != raster::ColorMode::Lab;
}
const std::array<uint8_t, 256>& byte_table() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      t[b] = unit_byte(raster::decode_sample(std::span(&byte, 1), raster::SampleType::U8, 0));
    }
    return t;
  }();
  return table;
}

uint64_t render_block_direct(const SampleGrid& g, const raster::Surface& s, ThumbKind kind, PreviewImage& img,
                             uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1) {
  const std::array<uint8_t, 256>& t = byte_table();
  const size_t bpp = raster::bytes_per_pixel(s.format);
  const size_t ch = raster::channel_count(s.format.mode);
  const bool alpha = s.format.alpha;
  uint64_t rendered = 0;
  for (uint32_t r = r0; r < r1; ++r) {
    if (g.y[r] < 0) continue;
    // Columns run left to right, so the tile of the last pixel is usually the next one's.
    raster::TileKey last{INT32_MIN, INT32_MIN};
    const uint8_t* tile = nullptr;
    for (uint32_t c = c0; c < c1; ++c) {
      if (g.x[c] < 0) continue;
      ++rendered;
      const raster::TileKey key = raster::tile_key_of(g.x[c], g.y[r]);
      if (!(key == last)) {
        last = key;
        const auto it = s.tiles.find(key);
        tile = it == s.tiles.end() || !it->second ? nullptr : it->second->data();
      }
      const size_t offset = (size_t(g.y[r] & (raster::kTileSize - 1)) * raster::kTileSize + size_t(g.x[c] & (raster::kTileSize - 1))) * bpp;
      const uint8_t* p = tile ? tile + offset : s.default_pixel.data();
      const uint8_t a = alpha ? t[p[ch]] : 255;
      uint8_t* px = &img.rgba[(size_t{r} * kThumbSize + c) * 4];
      if (ch == 1) put_pixel(px, kind, t[p[0]], t[p[0]], t[p[0]], a);
      else put_pixel(px, kind, t[p[0]], t[p[1]], t[p[2]], a);
    }
  }
  return rendered;
}

// Renders the pixels of columns [c0, c1) and rows [r0, r1) that lie over the document; each is written
// whole, so a pixel rendered before is replaced. Returns how many were rendered.
uint64_t render_block(const SampleGrid& g, const raster::Surface& s, ThumbKind kind, PreviewImage& img, uint32_t c0,
                      uint32_t c1, uint32_t r0, uint32_t r1, bool general = false) {
  if (!general && direct_bytes(s.format)) return render_block_direct(g, s, kind, img, c0, c1, r0, r1);
  std::vector<float> samples(raster::samples_per_pixel(s.format));
  uint64_t rendered = 0;
  for (uint32_t r = r0; r < r1; ++r) {
    if (g.y[r] < 0) continue;
    for (uint32_t c = c0; c < c1; ++c) {
      if (g.x[c] < 0) continue;
      ++rendered;
      raster::sample_pixel(s, g.x[c], g.y[r], samples);
      uint8_t* px = &img.rgba[(size_t{r} * kThumbSize + c) * 4];
      if (kind == ThumbKind::PixelMask) {
        const uint8_t v = unit_byte(samples.empty() ? 0.0f : samples[0]);
        put_pixel(px, kind, v, v, v, 255);
        continue;
      }
      const color::Rgba rgba = color::pixel_to_rgba(s.format, samples);
      put_pixel(px, kind, unit_byte(rgba[0]), unit_byte(rgba[1]), unit_byte(rgba[2]), unit_byte(rgba[3]));
    }
  }
  return rendered;
}

std::vector<ThumbnailTile> tile_list(const raster::Surface& s) {
  std::vector<ThumbnailTile> out;
  out.reserve(s.tiles.size());
  for (const auto& [k, tile] : s.tiles) out.push_back({k, raster::tile_id(tile)});
  return out;
}

// The keys under which the two lists (both in tile-map order) differ: added, removed or replaced.
std::vector<raster::TileKey> changed_tiles(const std::vector<ThumbnailTile>& before,
                                           const std::vector<ThumbnailTile>& now) {
  std::vector<raster::TileKey> out;
  size_t i = 0, j = 0;
  while (i < before.size() || j < now.size()) {
    if (j == now.size() || (i < before.size() && before[i].key < now[j].key)) {
      out.push_back(before[i++].key);
    } else if (i == before.size() || now[j].key < before[i].key) {
      out.push_back(now[j++].key);
    } else {
      if (before[i].id != now[j].id) out.push_back(now[j].key);
      ++i;
      ++j;
    }
  }
  return out;
}

PreviewImage blank_thumbnail() {
  return PreviewImage{kThumbSize, kThumbSize, std::vector<uint8_t>(size_t{kThumbSize} * kThumbSize * 4, 0)};
}

}  // namespace

uint64_t surface_content_key(const raster::Surface* s, uint32_t w, uint32_t h) {
  if (!s) return fold_size(0, w, h);
  uint64_t key = kBasis ^ static_cast<uint64_t>(s->tiles.size());
  for (const auto& [k, tile] : s->tiles) {
    const uint64_t place = (uint64_t{static_cast<uint32_t>(k.tx)} << 32) | static_cast<uint32_t>(k.ty);
    key = (key ^ raster::tile_id(tile) ^ place) * kPrime;
  }
  return (key ^ surface_layout_key(*s, w, h)) * kPrime;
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

const raster::Surface* thumbnail_surface(const doc::Layer& layer) {
  return layer.video ? nullptr : doc::layer_pixels(layer);
}

PreviewImage render_surface_thumbnail(const doc::Document& d, const raster::Surface* s, ThumbKind kind) {
  PreviewImage img = blank_thumbnail();
  if (s) (void)render_block(sample_grid(d), *s, kind, img, 0, kThumbSize, 0, kThumbSize);
  return img;
}

PreviewImage render_surface_thumbnail_reference(const doc::Document& d, const raster::Surface* s, ThumbKind kind) {
  PreviewImage img = blank_thumbnail();
  if (s) (void)render_block(sample_grid(d), *s, kind, img, 0, kThumbSize, 0, kThumbSize, true);
  return img;
}

PreviewImage render_vector_mask_thumbnail(const doc::Document& d, const vector::VectorMask& mask, uint32_t size) {
  PreviewImage img{size, size, std::vector<uint8_t>(size_t{size} * size * 4, 0)};
  if (size == 0) return img;
  const double w = d.width ? d.width : 1, h = d.height ? d.height : 1;
  const double k = size / std::max(w, h);
  const double ox = (size - w * k) / 2, oy = (size - h * k) / 2;
  // The mask's path in thumbnail pixels, so its coverage costs size × size values, not the document's.
  vector::VectorMask scaled = mask;
  scaled.enabled = true;
  scaled.path = vector::transform_path(mask.path, geom::Affine{{k, 0, 0, k, ox, oy}});
  const auto side = static_cast<int32_t>(size);
  const vector::CoverageBuffer cov = vector::vector_mask_coverage(scaled, geom::Rect{0, 0, side, side});
  // The pixels the document's area touches, at least partly.
  const auto run = [size](double from, double to) {
    const double lo = std::clamp(std::floor(from), 0.0, static_cast<double>(size));
    const double hi = std::clamp(std::ceil(to), lo, static_cast<double>(size));
    return std::pair{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
  };
  const auto [c0, c1] = run(ox, ox + w * k);
  const auto [r0, r1] = run(oy, oy + h * k);
  for (uint32_t r = r0; r < r1; ++r)
    for (uint32_t c = c0; c < c1; ++c) {
      const size_t i = size_t{r} * size + c;
      // A pixel the coverage has no value for counts as covered; a value that is no number as not.
      const float raw = i < cov.size() ? cov[i] : 1.0f;
      const float v = std::isnan(raw) ? 0.0f : std::clamp(raw, 0.0f, 1.0f);
      uint8_t* px = &img.rgba[i * 4];
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::min(v * 127.0f + 128.0f + 0.5f, 255.0f));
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
  ThumbnailEntry& entry = cache.entries[{id, kind}];
  entry.key = key;
  entry.texture = texture;
  return texture;
}

namespace {

template <class Render>
gpu::gl::TextureHandle cached(ThumbnailCache& cache, const ThumbnailTextures& textures, uint64_t id, ThumbKind kind,
                              uint64_t key, Render render) {
  auto it = cache.entries.find({id, kind});
  if (it != cache.entries.end() && it->second.key == key) return it->second.texture;
  cache.rendered_pixels += uint64_t{kThumbSize} * kThumbSize;
  return store_thumbnail(cache, textures, id, kind, key, render());
}

// Marks the entry as one whose pixels are kept, the newest; the oldest beyond the limit let theirs go.
void keep_recent(ThumbnailCache& cache, std::pair<uint64_t, ThumbKind> which) {
  std::erase(cache.kept_order, which);
  cache.kept_order.push_back(which);
  while (cache.kept_order.size() > kKeptThumbnails) {
    if (auto it = cache.entries.find(cache.kept_order.front()); it != cache.entries.end()) it->second.kept.reset();
    cache.kept_order.erase(cache.kept_order.begin());
  }
}

// A surface's thumbnail. The first rendering of an entry keeps nothing; once it is rendered again (the
// layer is being edited) it keeps its pixels, and later edits render only the pixels over the tiles
// that differ from the kept ones.
gpu::gl::TextureHandle cached_surface(ThumbnailCache& cache, const ThumbnailTextures& textures, uint64_t id,
                                      ThumbKind kind, const doc::Document& d, const raster::Surface* s) {
  const uint64_t key = surface_content_key(s, d.width, d.height);
  const std::pair which{id, kind};
  auto it = cache.entries.find(which);
  if (it != cache.entries.end() && it->second.key == key) return it->second.texture;
  if (!s || it == cache.entries.end())
    return cached(cache, textures, id, kind, key, [&] { return render_surface_thumbnail(d, s, kind); });

  const uint64_t layout = surface_layout_key(*s, d.width, d.height);
  std::vector<ThumbnailTile> tiles = tile_list(*s);
  const SampleGrid grid = sample_grid(d);
  std::optional<KeptThumbnail> kept = std::move(it->second.kept);
  std::vector<raster::TileKey> changed;
  if (kept && kept->layout == layout) changed = changed_tiles(kept->tiles, tiles);
  if (kept && kept->layout == layout && changed.size() <= kMostPartialTiles) {
    for (const raster::TileKey& t : changed) {
      const auto [c0, c1] = tile_run(grid.x, t.tx);
      const auto [r0, r1] = tile_run(grid.y, t.ty);
      cache.rendered_pixels += render_block(grid, *s, kind, kept->image, c0, c1, r0, r1);
    }
  } else {
    kept = KeptThumbnail{layout, {}, blank_thumbnail()};
    cache.rendered_pixels += render_block(grid, *s, kind, kept->image, 0, kThumbSize, 0, kThumbSize);
  }
  kept->tiles = std::move(tiles);
  gpu::gl::TextureHandle texture = store_thumbnail(cache, textures, id, kind, key, kept->image);
  cache.entries[which].kept = std::move(kept);
  keep_recent(cache, which);
  return texture;
}

}  // namespace

gpu::gl::TextureHandle layer_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures,
                                       const doc::Document& d, const doc::Layer& layer) {
  return cached_surface(cache, textures, layer.id, ThumbKind::Content, d, thumbnail_surface(layer));
}

gpu::gl::TextureHandle mask_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures, const doc::Document& d,
                                      uint64_t id, const raster::Surface& surface) {
  return cached_surface(cache, textures, id, ThumbKind::PixelMask, d, &surface);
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

namespace {

const ThumbnailTextures& window_textures() {
  static const ThumbnailTextures textures = window_thumbnail_textures();
  return textures;
}

}  // namespace

gpu::gl::TextureHandle layer_thumbnail_texture(ThumbnailCache& cache, const doc::Document& document,
                                               const doc::Layer& layer) {
  return layer_thumbnail(cache, window_textures(), document, layer);
}

gpu::gl::TextureHandle layer_mask_thumbnail_texture(ThumbnailCache& cache, const doc::Document& document,
                                                    uint64_t layer_id, const raster::Surface& mask) {
  return mask_thumbnail(cache, window_textures(), document, layer_id, mask);
}

gpu::gl::TextureHandle vector_mask_thumbnail_texture(ThumbnailCache& cache, const doc::Document& document,
                                                     uint64_t layer_id, const vector::VectorMask& mask) {
  return vector_mask_thumbnail(cache, window_textures(), document, layer_id, mask);
}

}  // namespace qv::ui
