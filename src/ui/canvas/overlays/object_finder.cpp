/*
 * Turns the segmenter's latest answer into one textured square, keeping its texture in the canvas
 * state between calls. The answer's serial decides whether texels are uploaded again, while the
 * corners are mapped afresh on each call, so a pan or zoom alone needs no upload. `drawn` turns
 * true only once the shape is in `out`.
 */
#include "ui/canvas/overlays/object_finder.hpp"

#include <algorithm>
#include <cmath>

#include "algo/segment/ai_masks.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

void object_finder_overlay(AppState& state, CanvasTextureStore& store, const CanvasMapping& map,
                           OverlayShapes& out) {
  out.clear();
  ObjectFinderDrawn& d = state.canvas.object_finder;
  d.drawn = false;
  const AiSelectionState& ai = state.ai_selection;
  constexpr uint32_t n = algo::kPromptLogitSide;
  // Four bytes per texel are required; writing the test as `!(... > 0)` also rejects a NaN extent.
  if (ai.finder_image.size() != size_t(n) * n * 4 || !(ai.finder_extent > 0)) {
    d.texture.reset();
    d.tinted = 0;
    return;
  }
  if (!d.texture || d.serial != ai.finder_serial) {
    // Creating a texture is the fallback for having none or for an update that returns false.
    if (!d.texture || !store.update(*d.texture, 0, 0, n, n, ai.finder_image))
      d.texture = store.create("object-finder", n, n, ai.finder_image, gpu::gl::Sampling{});
    d.serial = ai.finder_serial;
    d.extent = ai.finder_extent;
    d.tinted = 0;
    // Starting at 3 in steps of 4 visits the alpha bytes, so this counts texels with any tint.
    for (size_t i = 3; i < ai.finder_image.size(); i += 4) d.tinted += ai.finder_image[i] != 0;
  }
  if (!d.texture) return;
  OverlayShape s;
  s.kind = OverlayShape::Kind::TexturedMesh;
  s.texture = d.texture;
  const double e = d.extent;
  const std::array<std::array<double, 2>, 4> corners{{{0, 0}, {e, 0}, {e, e}, {0, e}}};
  const std::array<std::array<float, 2>, 4> uvs{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  for (size_t i = 0; i < 4; ++i) {
    const auto at = map.doc_to_screen(corners[i][0], corners[i][1]);
    if (!std::isfinite(at[0]) || !std::isfinite(at[1])) return;
    s.points.push_back({float(at[0]), float(at[1])});
    s.uvs.push_back(uvs[i]);
  }
  s.indices = {0, 1, 2, 0, 2, 3};
  s.colours.assign(4, Rgba8{255, 255, 255, 255});  // the texels' own premultiplied tint, unfaded
  out.push_back(std::move(s));
  d.drawn = true;
}

}  // namespace qv::ui
