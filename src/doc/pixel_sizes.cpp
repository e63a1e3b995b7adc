/*
 * Multiplies the pixel lengths of a layer in place. The layer function scales what a layer of any
 * kind may hold, then the lengths of the one content kind it has, and calls itself for the
 * children of a group. Nothing records that a layer was scaled, so a second call multiplies again.
 */
#include "doc/pixel_sizes.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/param_spec.hpp"

namespace qv::doc {

namespace {

void scale_pattern(vector::Fill& fill, float factor) {
  if (auto* p = std::get_if<vector::Fill::Pattern>(&fill.value)) p->scale *= factor;
}

// An infinite or NaN feather stays as it is.
void scale_feather(float& feather, float factor) {
  if (std::isfinite(feather)) feather *= factor;
}

}  // namespace

void scale_spatial_params(nlohmann::json& params, double factor) {
  if (!params.is_object()) return;
  for (auto it = params.begin(); it != params.end(); ++it) {
    if (!it->is_number() || !base::is_spatial_param(it.key())) continue;
    const double v = it->get<double>();
    double r = v * factor;
    // The floor holds whatever the factor: 0.5 at factor 0.1 gives 0.05 and is raised to 0.1, and
    // 0.05 at factor 1 is raised too. The result is stored as floating point, so an integer 10 at
    // 0.5 becomes 5.0.
    if (v > 0) r = std::max(r, it.key() == "cellSize" ? 1.0 : 0.1);
    *it = std::isfinite(r) ? nlohmann::json(r) : nlohmann::json(nullptr);
  }
}

void scale_layer_pixel_sizes(Layer& layer, float factor) {
  if (factor == 1.0f) return;
  scale_effects(layer.effects, factor);
  if (layer.mask) scale_feather(layer.mask->feather, factor);
  if (layer.vector_mask) scale_feather(layer.vector_mask->feather, factor);
  // The kept rendering stands for the scaled pixels only while its record names the scaled fill.
  if (layer.fill_cache) scale_pattern(layer.fill_cache->fill, factor);
  if (GroupContent* group = layer.group()) {
    for (Layer& child : group->children) scale_layer_pixel_sizes(child, factor);
  } else if (auto* fill = std::get_if<vector::Fill>(&layer.content)) {
    scale_pattern(*fill, factor);
  } else if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    if (shape->fill) scale_pattern(*shape->fill, factor);
    if (shape->stroke) {
      shape->stroke->width *= factor;
      scale_pattern(shape->stroke->paint, factor);
      // The kept file data names the old stroke.
      shape->psd_raw.reset();
    }
  } else if (auto* smart = std::get_if<SmartObject>(&layer.content)) {
    for (SmartFilter& f : smart->smart_filters) scale_spatial_params(f.params.get(), factor);
    if (smart->filter_mask) scale_feather(smart->filter_mask->feather, factor);
  }
}

}  // namespace qv::doc
