// A layer's effect maps: the coverage maps of its enabled effects, where its bevels go, the distance
// maps its strokes are drawn from and the boxes gradient strokes are laid out in, all over one
// rectangle. No colour and no blending happen here; the effect compositing reads these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compose/fx_map.hpp"
#include "compose/fx_shade.hpp"
#include "doc/layer.hpp"
#include "geom/geom.hpp"

namespace qv::compose {

class PatternCache;

struct StrokeBox {
  float reach = 0.0f;  // how far the stroke reaches outside the shape
  geom::Rect box;      // document pixels
};

struct FxMaps {
  Map shape;                            // the layer's coverage over `rect`
  std::vector<std::vector<Map>> maps;   // per enabled effect, in list order: none, one or two maps
  std::vector<uint8_t> bevel_placement;  // per enabled effect: 0 interior, 1 below, 2 above the layer
  std::vector<StrokeBox> stroke_boxes;  // gradient strokes, one per distinct reach
  std::optional<std::vector<float>> inner_distance;        // chamfer, present with an enabled stroke
  std::optional<std::vector<float>> outer_distance;        // chamfer, present with an enabled stroke
  std::optional<std::vector<float>> shape_outer_distance;  // chamfer, of the locally normalised shape
  geom::Rect rect;
  bool outline = false;  // `shape` is the filled outline of a shape layer's path

  // A plane over `rect` laid onto `target`: samples of `target` outside `rect` take `fill`.
  std::vector<float> crop(std::span<const float> plane, const geom::Rect& target, float fill) const;
};

// Whether a shape layer's effects start from the filled outline of its path: filled, not inverted, a
// non-empty path and no vector stroke that reaches outside the fill.
bool shape_outline(const doc::Layer& layer);

// The boxes the layer's enabled gradient strokes are laid out in, one per distinct reach, from its
// coverage `shape` over `rect`.
std::vector<StrokeBox> gradient_stroke_boxes(const doc::Layer& layer, const Map& shape, const geom::Rect& rect);

// The effect maps of `layer` over `rect` from its coverage `shape` (width × height of `rect`). The
// master switch is not looked at. A linked bevel texture is aligned to `texture_origin`; `patterns`
// may be null, and only bevel textures read it.
FxMaps build_maps(const doc::Layer& layer, Map shape, const geom::Rect& rect, float global_angle,
                  float global_altitude, geom::Point texture_origin, const PatternCache* patterns);

}  // namespace qv::compose
