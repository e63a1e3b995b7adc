// The prepared brush of a stroke and the coverage mask of one dab: the round tip's hardness fall-off
// and anti-aliased edge (or its aliased form), roundness, angle, flips, tilt projection, noise, wet
// edges and flow, over a rectangle of document pixels.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"
#include "paint/brush_settings.hpp"
#include "paint/procedural.hpp"
#include "paint/stroke_engine.hpp"

namespace qv::paint {

// What a stroke reads about its brush, made once per stroke: the settings, the sampled tip's pyramid and
// the texture pattern with its brightness, contrast and inversion applied (both shared, never changed).
struct PreparedBrush {
  BrushSettings settings;
  std::shared_ptr<const FloatTile> texture;     // absent when the texture is off
  std::shared_ptr<const TipMipChain> main_tip;  // absent for the round tip or an invalid tile
  std::shared_ptr<const TipMipChain> dual_tip;  // the dual brush's, only while the dual brush is on
};

PreparedBrush prepare_brush_tip(const BrushSettings& settings);

// The pattern's value at document pixel (px, py): tiled over the plane from (0, 0), scaled by `scale`
// (at least 0.01) with bilinear filtering, or read directly at scale 1.
float sample_texture(float scale, const FloatTile& pattern, int32_t px, int32_t py);

// Combines a coverage `a` with a pattern or dual-brush value `b` at depth `c` by a texture mode
// ("multiply", "subtract", "darken", "overlay", "colorDodge", "colorBurn", "linearBurn", "hardMix",
// "linearHeight", "height"; other names multiply); 0 where a <= 0, else clamped to 0..1.
float texture_blend(std::string_view mode, float a, float b, float c);

// The rectangle every user of a dab bounds it by: r = ceil(radius, times 1.4142135 for a sampled tip)
// (saturating), centre floor(x), floor(y), and {cx - r - 1, cy - r - 1, cx + r + 2, cy + r + 2}.
geom::Rect dab_rect(const Dab& dab, bool sampled = false);

// Which tip a dab is stamped with: the main one, or the dual brush's (its own hardness and none of the
// main tip's aliasing, projection, noise or wet edges).
enum class DabTip : uint8_t { Main, Dual };

// Fills `out` (resized to the rectangle's area, capacity kept) with the dab's coverage times its flow;
// pixels the dab does not reach are 0.
void render_dab_mask(const PreparedBrush& brush, const Dab& dab, const geom::Rect& rect,
                     std::vector<float>& out, DabTip tip = DabTip::Main);

}  // namespace qv::paint
