// Channel view accessors.
#include "engine/channel_view.hpp"

#include "doc/tree.hpp"

namespace qv::engine {

std::optional<std::pair<const doc::Mask*, bool>> targeted_mask(const ChannelViewState& view,
                                                               const doc::Document& document) {
  if (!view.mask_target) return std::nullopt;
  const doc::Layer* layer = doc::find_layer(document, view.mask_target_layer);
  if (!layer || !layer->mask) return std::nullopt;
  return std::pair{&*layer->mask, *view.mask_target};
}

void set_component_visible(ChannelViewState& view, size_t component, bool shown) {
  if (view.hidden_components.size() < component + 1) view.hidden_components.resize(component + 1, false);
  view.hidden_components[component] = !shown;
}

void set_alpha_visible(ChannelViewState& view, size_t alpha, bool shown) {
  if (view.visible_alphas.size() < alpha + 1) view.visible_alphas.resize(alpha + 1, false);
  view.visible_alphas[alpha] = shown;
}

bool shows_plain_composite(const ChannelViewState& view, const doc::Document& document) {
  const size_t components = raster::channel_count(document.mode);
  for (size_t i = 0; i < components && i < view.hidden_components.size(); ++i)
    if (view.hidden_components[i]) return false;
  for (size_t j = 0; j < document.channels.size() && j < view.visible_alphas.size(); ++j)
    if (view.visible_alphas[j]) return false;
  if (document.quick_mask && !view.quick_mask_hidden) return false;
  return !targeted_mask(view, document);
}

}  // namespace qv::engine
