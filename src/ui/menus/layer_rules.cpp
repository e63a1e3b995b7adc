#include "ui/menus/layer_rules.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "doc/tree.hpp"

namespace qv::ui {

namespace {

using doc::LayerKind;

constexpr std::array<std::string_view, 4> kWholeStackIds = {"layer.mergeLayers", "layer.mergeVisible",
                                                            "layer.flattenImage", "layer.rasterize.allLayers"};
constexpr std::string_view kDeleteHidden = "layer.delete.hiddenLayers";

// What the Background layer cannot take, whatever else holds.
constexpr std::array<std::string_view, 4> kBackgroundPrefixes = {"layer.layerMask.", "layer.vectorMask.",
                                                                 "layer.arrange.", "layer.matting."};
constexpr std::array<std::string_view, 8> kBackgroundIds = {
    "layer.mergeDown",        "edit.puppetWarp",        "layer.lockLayers",       "layer.maskAllObjects",
    "edit.perspectiveWarp",   "edit.contentAwareScale", "layer.createClippingMask", "layer.releaseClippingMask"};
constexpr std::string_view kStylePrefix = "layer.layerStyle.", kTransformPrefix = "edit.transform.";
constexpr std::string_view kCombinePrefix = "layer.combineShapes.";

bool in(std::string_view id, std::span<const std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool any_hidden(std::span<const doc::Layer> layers) {
  return std::any_of(layers.begin(), layers.end(), [](const doc::Layer& l) {
    if (!l.visible) return true;
    const doc::GroupContent* g = l.group();
    return g && any_hidden(g->children);
  });
}

// A document that is nothing but its Background layer: one top-level layer, and that one the
// Background (the one test the rows, Properties and the engine share).
bool only_background(const doc::Document& d) { return d.layers.size() == 1 && doc::is_background_layer(d); }

bool blocked_on_background(const doc::Document& d, const doc::Layer& layer, std::string_view id) {
  for (std::string_view p : kBackgroundPrefixes)
    if (id.starts_with(p)) return true;
  if (id.starts_with(kStylePrefix)) {
    if (id == "layer.layerStyle.globalLight" || id == "layer.layerStyle.hideAllEffects") return false;
    if (id == "layer.layerStyle.copyLayerStyle") return layer.effects.items.empty();
    return true;
  }
  // A selection gives the transform something else to act on than the locked layer.
  if (!d.selection && (id == "edit.freeTransform" || (id.starts_with(kTransformPrefix) && id != "edit.transform.again")))
    return true;
  return in(id, kBackgroundIds);
}

// The commands that act on a kind of content, or on effects or a vector mask, the layer may not have.
bool nothing_to_act_on(const doc::Layer& layer, std::string_view id) {
  const LayerKind kind = doc::layer_kind(layer.content);
  const bool effects = !layer.effects.items.empty();
  if (id == "layer.rasterize.type") return kind != LayerKind::Text;
  if (id == "layer.rasterize.shape") return kind != LayerKind::Shape;
  if (id == "layer.rasterize.layer")
    return (kind == LayerKind::Raster || kind == LayerKind::Group || kind == LayerKind::Adjustment) &&
           !layer.vector_mask && !effects;
  if (id == "layer.rasterize.vectorMask") return !layer.vector_mask;
  if (id == "layer.rasterize.fillContent") return kind != LayerKind::Fill;
  if (id == "layer.rasterize.smartObject") return kind != LayerKind::Smart;
  if (id == "layer.layerStyle.clear" || id == "layer.layerStyle.copyLayerStyle") return !effects;
  if (id.starts_with(kCombinePrefix)) return kind != LayerKind::Shape;
  return false;
}

// Whether the layer is the first (bottom) entry of the list holding it, the document's or a group's:
// 1 when it is, 0 when it is found elsewhere in a list, -1 when it is not under `list`. The menus ask
// this every frame while a menu is open, so it walks the tree without allocating.
int bottom_of_its_list(const std::vector<doc::Layer>& list, doc::LayerId id) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == id) return i == 0 ? 1 : 0;
    if (const auto* g = list[i].group())
      if (const int found = bottom_of_its_list(g->children, id); found >= 0) return found;
  }
  return -1;
}

}  // namespace

bool layer_state_rules_name(std::string_view id) { return id.starts_with("layer.") || id.starts_with("edit."); }

std::string_view layer_state_block(const doc::Document& d, const doc::Layer* active, std::string_view id) {
  if (!layer_state_rules_name(id)) return {};
  if (in(id, kWholeStackIds) && only_background(d)) return "the document has only its Background layer";
  if (id == kDeleteHidden && !any_hidden(d.layers)) return "no layer is hidden";
  if (!active) return {};
  if (doc::is_background_layer(d.layers, *active) && blocked_on_background(d, *active, id))
    return "not available on the Background layer";
  // The bottom layer of its list (the document's or its group's) has nothing below it to merge into.
  if (id == "layer.mergeDown" && bottom_of_its_list(d.layers, active->id) == 1) return "no layer below to merge into";
  if (nothing_to_act_on(*active, id)) return "the active layer has nothing this acts on";
  return {};
}

std::string smart_object_no_pixels() { return "the smart object has no pixels"; }

}  // namespace qv::ui
