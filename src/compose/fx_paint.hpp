// Colouring effect mattes: a solid colour, a gradient or a pattern blended through a coverage matte onto
// RGBA f32 pixels (straight alpha, display RGB) covering a rectangle, and the plain pattern rendering of
// a rectangle.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "color/blend.hpp"
#include "compose/placement.hpp"
#include "geom/geom.hpp"
#include "vector/fill.hpp"

namespace qv::compose {

class PatternCache;
struct PatternTile;

// Every pixel i of `target` (row-major over `R`) with a = matte[i] × opacity above 0 becomes
// composite(mode, pixel, (paint colour, a × the paint's own alpha there), 1). Gradients are laid out in
// `box`; patterns start at `origin` (no rotation, their own scale). A solid colour's own alpha is not
// used. Only pixels the matte reaches are touched.
void paint_matte(std::span<float> target, std::span<const float> matte, const vector::FxPaint& paint,
                 const geom::Rect& box, geom::Point origin, const geom::Rect& R, color::BlendMode mode, float opacity,
                 const PatternCache* patterns);

// The same with a pattern looked up by id, then name; a missing pattern paints nothing.
void paint_pattern_matte(std::span<float> target, std::span<const float> matte, const PatternCache* patterns,
                         std::string_view id, std::string_view name, const Placement& placement, const geom::Rect& R,
                         color::BlendMode mode, float opacity);

// How an effect paint's pattern lies over the document: from the effect origin, unrotated, at the
// paint's own scale.
Placement fx_pattern_placement(const vector::FxPaint::Pattern& pattern, geom::Point origin);

// The colour `paint` gives every pixel of R (row-major straight RGBA), laid out as paint_matte lays it
// (a solid colour opaque); none when it paints nothing, as a pattern that is not found.
std::optional<std::vector<float>> render_paint_region(const vector::FxPaint& paint, const geom::Rect& box,
                                                      geom::Point origin, const geom::Rect& R,
                                                      const PatternCache* patterns);

// The same for a pattern looked up by id, then name, laid through `placement`.
std::optional<std::vector<float>> render_pattern_paint_region(const PatternCache* patterns, std::string_view id,
                                                              std::string_view name, const Placement& placement,
                                                              const geom::Rect& R);

// The tile sampled at every pixel centre of `rect` through `placement`, row-major RGBA.
std::vector<float> render_pattern_region(const PatternTile& tile, const Placement& placement, const geom::Rect& rect);

}  // namespace qv::compose
