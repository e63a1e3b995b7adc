// The lifted pixels of a free transform as the canvas draws them while the handles move: the image and
// successively halved copies, each made on first need, and one texture per (level, filter) pair, so a
// transform shown small reads a halved copy and one shown enlarged on a zoomed-in canvas shows hard
// pixels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compose/preview.hpp"
#include "ui/state/canvas_textures.hpp"

namespace qv::ui {

// An image of 8-bit premultiplied RGBA (the container's bytes, row-major).
using PremultipliedImage = compose::Rgba8Image;

// Half the size, rounded up: each pixel the rounded mean ((sum + 2) / 4) of its 2 × 2 source block,
// the last column and row repeated where the block runs past the edge; bytes missing from a short
// buffer read as 0. `times` halvings give what as many calls in a row give, in one pass over the
// image; none gives a copy.
PremultipliedImage halve_image(const PremultipliedImage& image, uint32_t times = 1);

// Straight RGBA values (0..1) of a strip of some bounds, row-major, four per pixel.
using StripReader = std::function<std::vector<float>(const geom::Rect& strip)>;

// The picture of `bounds` reduced by a whole step s to fit `max_side`: the mean of each s × s block in
// premultiplied 8-bit RGBA, read strip by strip so no full-size buffer of a large layer is ever held,
// and the share of the picture the bounds cover. Empty bounds give one transparent pixel.
std::pair<PremultipliedImage, std::array<float, 2>> reduced_image(const geom::Rect& bounds, uint32_t max_side,
                                                                  const StripReader& read);

// The document with the layer alone in it (its content replaced by `lifted` when given), visible at
// full strength in normal mode and unclipped, its unlinked masks dropped: what the layer's own pixels
// look like, for a picture the canvas fades and places itself. None when the layer is not there.
std::optional<doc::Document> isolated_layer_document(const doc::Document& document, doc::LayerId layer,
                                                     const raster::Surface* lifted);

struct TransformTextures {
  struct Entry {
    CanvasTextureRef texture;
    std::array<float, 2> uv{1, 1};  // the content's far corner
    uint32_t level = 0;             // the level asked for
    bool nearest = false;
  };
  std::string name;  // the textures are named "<name>-<level>-linear" or "-nearest"
  mutable std::mutex levels_lock;
  std::vector<std::shared_ptr<const PremultipliedImage>> levels;  // level 0 first, null where not made yet
  std::array<float, 2> uv0{1, 1};  // the share of level 0 that holds content
  mutable std::mutex textures_lock;
  std::vector<Entry> textures;
};

// The record of a session that begins: level 0 and its linear texture; uv0 held within 0…1.
std::unique_ptr<TransformTextures> new_transform_textures(CanvasTextureStore& store, std::string name,
                                                          PremultipliedImage image, std::array<float, 2> uv0);

struct TransformTexture {
  CanvasTextureRef texture;  // null when there is none to show
  std::array<float, 2> uv{1, 1};
};
// The texture for the current scale: `screen_scale` device pixels per document pixel, `transform_scale`
// how much the transform stretches the image (1 when it is no number), `nearest` the session's
// resampling. Below half size a level of floor(log2(1 / g)) (at most 12) is used; nearest filtering
// also when the canvas shows at least 2 device pixels per pixel and the transform enlarges by 5 % or
// less.
TransformTexture transform_texture_for_scale(TransformTextures& textures, CanvasTextureStore& store,
                                             float screen_scale, float transform_scale, bool nearest);

}  // namespace qv::ui
