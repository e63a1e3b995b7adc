// New effect layers from the catalogue's parameter texts, and the gallery's description.
#include "ui/tools/gallery.hpp"

#include <algorithm>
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

void move_effect_layer(FilterGallerySession& s, size_t from, size_t to) {
  const size_t n = s.effects.size();
  if (from >= n || to >= n || from == to) return;
  GalleryEffectLayer moved = std::move(s.effects[from]);
  s.effects.erase(s.effects.begin() + static_cast<std::ptrdiff_t>(from));
  s.effects.insert(s.effects.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  s.selected = to;
}

void duplicate_effect_layer(FilterGallerySession& s) {
  const size_t n = s.effects.size();
  if (n == 0) {
    // A stack is never empty while the gallery is open; one made empty elsewhere gets its first layer.
    s.effects.push_back(new_gallery_layer(0));
    s.selected = 0;
    return;
  }
  const size_t at = std::min(n, std::max(s.selected, s.selected + 1));  // s + 1 without wrapping
  GalleryEffectLayer copy = s.effects[std::min(s.selected, n - 1)];
  s.effects.insert(s.effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  s.selected = at;
}

void delete_effect_layer(FilterGallerySession& s) {
  const size_t n = s.effects.size();
  if (n <= 1) return;
  s.effects.erase(s.effects.begin() + static_cast<std::ptrdiff_t>(std::min(s.selected, n - 1)));
  s.selected = s.selected == 0 ? 0 : std::min(n - 2, s.selected - 1);
}

void pick_gallery_effect(FilterGallerySession& s, uint8_t kind) {
  if (s.effects.empty() || kind >= algo::kGalleryEffectCount) return;
  GalleryEffectLayer& layer = s.effects[std::min(s.selected, s.effects.size() - 1)];
  if (layer.effect == kind) return;
  layer.effect = kind;
  layer.params = new_gallery_layer(kind).params;
}

bool gallery_effect_selected(const FilterGallerySession& s, uint8_t kind) {
  return s.selected < s.effects.size() && s.effects[s.selected].effect == kind;
}

}  // namespace qv::ui
