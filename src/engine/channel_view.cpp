// Channel view accessors.
#include "engine/channel_view.hpp"

#include <algorithm>

#include "doc/tree.hpp"

namespace qv::engine {

// The presence of mask_target marks a mask as targeted; its value is only passed along as the
// second member. The mask pointer leads into the given document and must not outlive it.
std::optional<std::pair<const doc::Mask*, bool>> targeted_mask(const ChannelViewState& view,
                                                               const doc::Document& document) {
  if (!view.mask_target) return std::nullopt;
  const doc::Layer* layer = doc::find_layer(document, view.mask_target_layer);
  if (!layer || !layer->mask) return std::nullopt;
  return std::pair{&*layer->mask, *view.mask_target};
}

void set_component_visible(ChannelViewState& view, size_t component, bool shown) {
  // Components past the end of the list count as shown, so growth fills with false: hiding
  // component 2 in an empty list gives false, false, true.
  if (view.hidden_components.size() < component + 1) view.hidden_components.resize(component + 1, false);
  view.hidden_components[component] = !shown;
}

void set_alpha_visible(ChannelViewState& view, size_t alpha, bool shown) {
  // The opposite sense to the component list: alphas past the end count as not shown.
  if (view.visible_alphas.size() < alpha + 1) view.visible_alphas.resize(alpha + 1, false);
  view.visible_alphas[alpha] = shown;
}

bool shows_plain_composite(const ChannelViewState& view, const doc::Document& document) {
  // Both loops stop at the shorter of document and list, so leftover entries for removed channels
  // are ignored and absent entries take their defaults.
  const size_t components = raster::channel_count(document.mode);
  for (size_t i = 0; i < components && i < view.hidden_components.size(); ++i)
    if (view.hidden_components[i]) return false;
  for (size_t j = 0; j < document.channels.size() && j < view.visible_alphas.size(); ++j)
    if (view.visible_alphas[j]) return false;
  if (document.quick_mask && !view.quick_mask_hidden) return false;
  return !targeted_mask(view, document);
}

void normalize_channel_targets(DocumentSlot& slot) {
  ChannelViewState& view = slot.channel_view;
  const doc::Document& d = *slot.document;
  const size_t colours = raster::channel_count(d.mode);
  const size_t alphas = d.channels.size();
  if (view.visible_alphas.size() > alphas) view.visible_alphas.resize(alphas);
  if (view.hidden_components.size() > colours) view.hidden_components.resize(colours);

  ChannelTarget& t = view.target_channel;
  // A Component target is also dropped when the mode has a single component, even at index 0.
  if ((t.kind == ChannelTarget::Kind::Component && (t.index >= colours || colours == 1)) ||
      (t.kind == ChannelTarget::Kind::Alpha && t.index >= alphas))
    t = ChannelTarget{};

  // A list shorter than the component count leaves some component shown by default. This relies on
  // the trimming above, as does the alpha test.
  const bool colour_shown = view.hidden_components.size() < colours ||
                            std::find(view.hidden_components.begin(), view.hidden_components.end(), false) !=
                                view.hidden_components.end();
  const bool alpha_shown =
      std::find(view.visible_alphas.begin(), view.visible_alphas.end(), true) != view.visible_alphas.end();
  // If nothing would be visible, for instance after the only shown alpha was removed, all
  // components are shown again.
  if (!colour_shown && !alpha_shown) view.hidden_components.clear();

  // A mask stays targeted only while its layer is the active one and still has a mask; otherwise
  // target and edit state are dropped together.
  if (view.mask_target || view.mask_edit) {
    const doc::Layer* layer =
        slot.active_layer_id && view.mask_target_layer == *slot.active_layer_id
            ? doc::find_layer(d, view.mask_target_layer)
            : nullptr;
    if (!layer || !layer->mask) {
      view.mask_target.reset();
      view.mask_edit = false;
    }
  }
}

}  // namespace qv::engine
