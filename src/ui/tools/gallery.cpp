// New effect layers from the catalogue's parameter texts, and the gallery's description.
#include "ui/tools/gallery.hpp"

#include <cmath>

#include "algo/gallery_effects.hpp"
#include "base/json.hpp"
#include "ui/menus/param_synopsis.hpp"

namespace qv::ui {

namespace {

struct DefaultValue {
  nlohmann::json& params;
  const std::string& key;
  void operator()(const SpecRange& r) const { params[key] = base::json_f64(static_cast<double>(r.def)); }
  void operator()(const SpecChoice& c) const {
    if (!c.choices.empty()) params[key] = c.choices.front();
  }
  void operator()(const SpecBool& b) const { params[key] = b.def; }
  // Colours, texts, documents and the rest have no default of their own.
  void operator()(const auto&) const {}
};

}  // namespace

GalleryEffectLayer new_gallery_layer(uint8_t effect) {
  GalleryEffectLayer layer;
  layer.effect = effect;
  const auto specs = algo::gallery_effect_specs();
  if (effect >= specs.size()) return layer;
  for (const SpecField& f : parse_param_spec(specs[effect].spec)) std::visit(DefaultValue{layer.params, f.key}, f.kind);
  return layer;
}

nlohmann::json gallery_session_json(const FilterGallerySession& s) {
  const auto specs = algo::gallery_effect_specs();
  nlohmann::json effects = nlohmann::json::array();
  for (const GalleryEffectLayer& l : s.effects)
    effects.push_back({{"filter", l.effect < specs.size() ? nlohmann::json(specs[l.effect].id) : nlohmann::json()},
                       {"params", l.params},
                       {"visible", l.visible}});
  return {{"layer", s.layer},
          {"effects", std::move(effects)},
          {"selected", s.selected},
          {"zoom", s.zoom > 0 ? base::json_f32(s.zoom) : nlohmann::json("fit")},
          {"previewMs", base::json_f64(s.preview_ms)}};
}

}  // namespace qv::ui
