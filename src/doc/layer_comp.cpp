/*
 * Records the state of a document's layers for layer comps and reports comps that name lost
 * layers. Capturing flattens the tree through collect_layer_paths and asks comp_position_rect for
 * each layer's rectangle, of which only the top-left corner is kept. The warnings compare stored
 * comps with the current tree. Both take the document as const and hand back new values.
 */
#include "doc/layer_comp.hpp"

#include "doc/tree.hpp"

namespace qv::doc {

geom::Rect comp_position_rect(const Layer& layer) {
  struct Visitor {
    geom::Rect operator()(const raster::Surface& s) const { return raster::surface_content_bounds(s); }
    geom::Rect operator()(const GroupContent& g) const { return g.artboard ? g.artboard->rect : geom::Rect{}; }
    geom::Rect operator()(const Adjustment&) const { return {}; }
    geom::Rect operator()(const vector::Fill&) const { return {}; }
    geom::Rect operator()(const TextContent& t) const { return cached(t.cache); }
    geom::Rect operator()(const vector::ShapeContent& s) const { return cached(s.cache); }
    geom::Rect operator()(const SmartObject& s) const { return cached(s.cache); }
    static geom::Rect cached(const std::optional<raster::Surface>& c) {
      return c ? raster::surface_content_bounds(*c) : geom::Rect{};
    }
  };
  // Content held in an alternative without a matching overload does not compile here, so a new
  // kind of layer must be given a position rule.
  return std::visit(Visitor{}, layer.content);
}

std::vector<CompState> capture_layer_states(const Document& doc) {
  std::vector<CompState> out;
  for (const LayerEntry& e : collect_layer_paths(doc)) {
    const Layer& l = *e.layer;
    CompState s;
    s.layer = l.id;
    s.visible = l.visible;
    const geom::Rect r = comp_position_rect(l);
    // An empty rectangle leaves the position unset, so that a layer without content is not
    // mistaken for one placed at 0, 0.
    if (r.x0 < r.x1 && r.y0 < r.y1) s.position = std::pair{r.x0, r.y0};
    s.appearance = CompAppearance{l.blend, l.opacity, l.fill_opacity, clone_effects(l.effects)};
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<nlohmann::json> comp_layer_warnings(const Document& document) {
  std::vector<nlohmann::json> out;
  for (const LayerComp& comp : document.layer_comps) {
    const std::vector<LayerId> missing = missing_layer_ids(document, comp);
    if (missing.empty()) continue;
    out.push_back({{"comp", comp.id}, {"name", comp.name}, {"missingLayers", missing}});
  }
  return out;
}

}  // namespace qv::doc
