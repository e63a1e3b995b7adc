// The small pictures of a layer's content, pixel mask and vector mask in the panels: a 64 × 64 image
// rendered from the document, a content key that says when it must be rendered again, and the cache
// of their textures, so an unchanged layer costs one pass over its tile map per frame and an edit renders
// again only the thumbnail pixels over the tiles it touched.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "vector/path.hpp"

namespace qv::ui {

enum class ThumbKind : uint8_t { Content = 0, PixelMask = 1, VectorMask = 2 };
inline constexpr uint32_t kThumbSize = 64;

// The toolkit's texture calls, so the cache runs without a GPU in tests: create a named texture from an
// image, and replace the image of an existing texture.
struct ThumbnailTextures {
  std::function<gpu::gl::TextureHandle(std::string_view name, const PreviewImage& image)> create;
  std::function<void(const gpu::gl::TextureHandle& texture, const PreviewImage& image)> replace;
};

// What a surface thumbnail was last rendered from and the pixels it got: the layout key (document
// size, pixel format and default pixel), the tiles by key with their ids, and the image. With it an
// edit renders again only the thumbnail pixels that sample a tile it added, changed or removed.
struct ThumbnailTile {
  raster::TileKey key;
  uint64_t id = 0;
  friend bool operator==(const ThumbnailTile&, const ThumbnailTile&) = default;
};
struct KeptThumbnail {
  uint64_t layout = 0;
  std::vector<ThumbnailTile> tiles;
  PreviewImage image;
};

struct ThumbnailEntry {
  uint64_t key = 0;
  gpu::gl::TextureHandle texture;
  std::optional<KeptThumbnail> kept;
};
// Only the thumbnails rendered again lately keep their pixels (16 KiB each), at most
// `kKeptThumbnails` of them: the layers being painted, not every layer of a long list.
inline constexpr size_t kKeptThumbnails = 8;
struct ThumbnailCache {
  std::map<std::pair<uint64_t, ThumbKind>, ThumbnailEntry> entries;
  std::vector<std::pair<uint64_t, ThumbKind>> kept_order;  // oldest first
  // Thumbnail pixels rendered so far, all entries together: what a test or a benchmark reads to see
  // how much an edit cost.
  uint64_t rendered_pixels = 0;
};

// Keys from the tiles' never-reused ids (an address could come back for other pixels once freed), or
// from a vector mask's geometry; both with the document size folded in, a surface's key also with its
// pixel format and default pixel (the colour of every place without a tile).
uint64_t surface_content_key(const raster::Surface* surface, uint32_t doc_width, uint32_t doc_height);
uint64_t vector_mask_content_key(const vector::VectorMask& mask, uint32_t doc_width, uint32_t doc_height);

// The pixels a layer's thumbnail shows: a raster layer's surface, or the rendered raster a text, shape
// or smart-object layer keeps; none for the other kinds.
const raster::Surface* thumbnail_surface(const doc::Layer& layer);

// 64 × 64 premultiplied RGBA8, the document fitted and centred, transparent outside it. 8-bit surfaces
// other than CMYK and Lab are read from their bytes; `render_surface_thumbnail_reference` samples every
// surface through the decoded colour, the plain form the fast one is tested against.
PreviewImage render_surface_thumbnail(const doc::Document& document, const raster::Surface* surface, ThumbKind kind);
PreviewImage render_surface_thumbnail_reference(const doc::Document& document, const raster::Surface* surface,
                                                ThumbKind kind);
// A vector mask over the document's area fitted into size × size pixels and centred: the mask counts as
// enabled whatever its flag says (the row crosses a disabled one out), each pixel of the document's
// columns and rows is opaque grey from 128 (outside the path) to 255 (inside), the rest transparent.
PreviewImage render_vector_mask_thumbnail(const doc::Document& document, const vector::VectorMask& mask, uint32_t size);

gpu::gl::TextureHandle store_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures, uint64_t id,
                                       ThumbKind kind, uint64_t key, const PreviewImage& image);

gpu::gl::TextureHandle layer_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures,
                                       const doc::Document& document, const doc::Layer& layer);
gpu::gl::TextureHandle mask_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures,
                                      const doc::Document& document, uint64_t id, const raster::Surface& surface);
gpu::gl::TextureHandle vector_mask_thumbnail(ThumbnailCache& cache, const ThumbnailTextures& textures,
                                             const doc::Document& document, uint64_t id,
                                             const vector::VectorMask& mask);

// The window's texture calls: made and replaced in the window's GL context. A headless frame has no
// context, so its thumbnails are rendered and keyed but get no texture (and draw nothing).
ThumbnailTextures window_thumbnail_textures();

// A layer's content thumbnail as the panels draw it (premultiplied): cached in `cache` per layer id,
// rendered again only when the layer's tiles or the document size changed; null without a texture.
gpu::gl::TextureHandle layer_thumbnail_texture(ThumbnailCache& cache, const doc::Document& document,
                                               const doc::Layer& layer);
// The same for a layer's pixel mask and its vector mask, each an entry of its own under the layer id.
gpu::gl::TextureHandle layer_mask_thumbnail_texture(ThumbnailCache& cache, const doc::Document& document,
                                                    uint64_t layer_id, const raster::Surface& mask);
gpu::gl::TextureHandle vector_mask_thumbnail_texture(ThumbnailCache& cache, const doc::Document& document,
                                                     uint64_t layer_id, const vector::VectorMask& mask);

}  // namespace qv::ui
