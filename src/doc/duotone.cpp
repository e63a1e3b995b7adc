/*
 * Samples a duotone's ink curves into a gradient map, and lays that map as an adjustment layer
 * over a copy of the document, which itself is only read.
 */
#include "doc/duotone.hpp"

#include <algorithm>

namespace qv::doc {

namespace {
// Ink coverage of the ink's transfer curve at grey coverage c, read in list order.
float ink_coverage(const std::vector<CurvePoint>& curve, float c) {
  if (curve.empty()) return c;
  // A coverage at or below the first input takes the first output, so the loop can start at 1 and
  // read curve[k - 1].
  if (curve.size() == 1 || curve[0].input >= c) return curve[0].output;
  for (size_t k = 1; k < curve.size(); ++k) {
    if (curve[k].input >= c) {
      const CurvePoint& a = curve[k - 1];
      const CurvePoint& b = curve[k];
      // Points (0, 0) and (0.5, 0.8) at c = 0.25 give 0.25 * 0.8 / 0.5 = 0.4. The floor avoids
      // dividing by zero when inputs coincide.
      return a.output + (c - a.input) * (b.output - a.output) / std::max(b.input - a.input, 0.000001f);
    }
  }
  return curve.back().output;
}
}  // namespace

Adjustment duotone_gradient_map(const Duotone& duotone) {
  GradientMap gm;
  gm.stops.clear();
  gm.stops.reserve(33);
  for (int i = 0; i <= 32; ++i) {
    const float t = static_cast<float>(i) / 32.0f;
    const float c = 1.0f - std::min(t, 1.0f);
    Rgb3 color{1, 1, 1};
    for (const DuotoneInk& ink : duotone.inks) {
      const float f = ink_coverage(ink.curve, c);
      // Half coverage of an ink channel at 0.2 multiplies by 1 - 0.5 * 0.8 = 0.6.
      for (int ch = 0; ch < 3; ++ch) color[ch] *= 1.0f - f * (1.0f - ink.color[ch]);
    }
    gm.stops.push_back({t, color});
  }
  gm.reverse = false;
  gm.dither = false;
  return gm;
}

std::optional<Document> duotone_preview_document(const Document& document) {
  if (document.mode != raster::ColorMode::Duotone || !document.duotone) return std::nullopt;
  Document preview = document;
  Layer layer = new_layer("Duotone", duotone_gradient_map(*document.duotone));
  layer.blend = color::BlendMode::Normal;
  preview.layers.push_back(std::move(layer));
  return preview;
}

}  // namespace qv::doc
