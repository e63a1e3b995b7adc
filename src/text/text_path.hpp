// Text as vector outlines: each glyph's outline recorded with its curves (mapped through the glyph's
// placement, an optional warp and the layer's transform), assembled into closed subpaths, the outer
// contours combined and the counters subtracted.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "geom/warp.hpp"
#include "text/layout.hpp"
#include "vector/path.hpp"

namespace qv::text {

struct PathElement {
  enum class Kind : uint8_t { Move, Line, Quadratic, Cubic, Close };
  Kind kind = Kind::Move;
  std::array<geom::Point, 3> points{};  // control points first, the end point last
};

// One outline per glyph that gave at least one element, in layout order.
std::vector<std::vector<PathElement>> collect_glyph_outlines(const TextLayout& layout, const geom::Affine& transform,
                                                             const std::optional<geom::WarpParams>& warp);
// The closed subpaths of one glyph's outline: Combine for the contours wound like the largest one,
// Subtract for the others, Combine first.
std::vector<vector::Subpath> glyph_subpaths(const std::vector<PathElement>& outline);

// The text of a layer as a path in document pixels (NonZero, not inverted). The caller holds
// `global_fonts` (or owns both) for the call.
vector::Path text_to_path(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                          float resolution);

}  // namespace qv::text
