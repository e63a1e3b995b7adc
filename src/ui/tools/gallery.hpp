// The Filter Gallery session: a stack of effect layers applied in list order to one pixel layer, the
// pixels they apply to, and the window's browsing and preview state. Nothing here touches the
// document; the commit runs "filter.filterGallery" once with the whole stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "raster/surface.hpp"

namespace qv::ui {

// One entry of the stack: an effect of the gallery's catalogue with its parameters.
struct GalleryEffectLayer {
  nlohmann::json params = nlohmann::json::object();  // parameter key to value
  uint8_t effect = 0;                                // catalogue index, 0..46
  bool visible = true;                               // hidden layers stay but are skipped
};

// A visible layer of the effect with each number parameter at its default (null when that is not
// finite), each choice at its first option and each flag at its default; colour parameters are left
// out, so the effect takes the stack's foreground and background. An index beyond the catalogue gives
// no parameters.
GalleryEffectLayer new_gallery_layer(uint8_t effect);

inline constexpr size_t kGalleryCategoryCount = 6;  // Artistic, Brush Strokes, Distort, Sketch, Stylize, Texture

struct FilterGallerySession {
  uint64_t layer = 0;                       // the target layer
  std::vector<GalleryEffectLayer> effects;  // application order; never empty while open
  size_t selected = 0;                      // clamped to the last layer wherever it is read
  raster::Surface source;                   // the target's pixels
  bool from_smart_object = false;
  raster::Surface thumbnail_source;  // 80 × 56 pixels cut from the source's middle
  uint32_t width = 0, height = 0;    // the document's
  std::array<float, 4> foreground{0, 0, 0, 1};
  std::array<float, 4> background{1, 1, 1, 1};
  std::array<float, 2> preview_center{};
  double preview_ms = 0;  // how long the last preview render took
  float zoom = 0;         // 0 fits the preview into its area, else 0.01..32
  std::array<bool, kGalleryCategoryCount> category_open{};
};

// {"layer", "effects": [{"filter": id, "params", "visible"}, ...], "selected", "zoom": the factor or
// "fit", "previewMs": null when not finite}.
nlohmann::json gallery_session_json(const FilterGallerySession& session);

}  // namespace qv::ui
