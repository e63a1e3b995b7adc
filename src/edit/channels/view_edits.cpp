// Channel view changes and the channel list.
#include "edit/channels/view_edits.hpp"

#include <cmath>

#include "color/color.hpp"
#include "edit/channels/source.hpp"
#include "edit/layers/free_transform.hpp"
#include "engine/channel_view.hpp"

namespace qv::edit {

using engine::ChannelTarget;
using nlohmann::json;

namespace {

// JSON has no NaN or infinity, so a non-finite value becomes null here, and callers that inspect
// the object see the same null as readers of its text.
json finite_or_null(float v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

json rgb_json(const color::Color& c) {
  const color::Rgb rgb = color::color_to_rgb(c);
  return json::array({finite_or_null(rgb[0]), finite_or_null(rgb[1]), finite_or_null(rgb[2])});
}

// Shared by the alpha entries and the quick mask, so both report these fields alike. The quick
// mask's caller removes "name" afterwards.
json channel_json(const doc::Channel& c) {
  json out = json::object();
  out["color"] = rgb_json(c.color);
  out["indicates"] = c.indicates == doc::ChannelIndicates::SelectedAreas ? "selectedAreas" : "maskedAreas";
  out["name"] = c.name;
  out["opacity"] = finite_or_null(c.opacity);
  return out;
}

}  // namespace

// The two visibility lists have opposite senses: true in hidden_components hides a colour channel,
// true in visible_alphas shows an alpha. An entry past the end of either list counts as not set,
// so an empty hidden_components shows every colour.
void set_channel_target(engine::Engine& engine, ChannelTarget target) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return;
  const doc::Document& d = *slot->document;
  const size_t c = raster::channel_count(d.mode);
  engine::ChannelViewState& view = slot->channel_view;
  view.target_channel = target;
  switch (target.kind) {
    // Alphas already shown stay shown over the composite, as only the colour list is reset.
    case ChannelTarget::Kind::None: view.hidden_components.clear(); break;
    case ChannelTarget::Kind::Component:
      // Hide everything, then reveal the target: index 1 in an RGB document gives {true, false,
      // true}. The range check keeps an index beyond the mode's channels from writing outside the
      // list.
      view.hidden_components.assign(c, true);
      if (target.index < c) view.hidden_components[target.index] = false;
      view.visible_alphas.clear();
      break;
    case ChannelTarget::Kind::Alpha:
      view.hidden_components.assign(c, true);
      view.visible_alphas.assign(d.channels.size(), false);
      if (target.index < d.channels.size()) view.visible_alphas[target.index] = true;
      break;
  }
  // Normalising comes before the view step, so the step works on the corrected targets and not on
  // the raw request.
  engine::normalize_channel_targets(*slot);
  view_state_changed(*slot);
}

std::optional<ChannelTarget> channel_slot_target(const doc::Document& document, uint32_t n) {
  // A grey mode offers no separate colour slot, so its alphas start at slot 3. In an RGB document
  // with two alphas, slots 3 to 5 are colours 0 to 2, slots 6 and 7 are alphas 0 and 1, and slot 8
  // names nothing.
  const size_t colours = is_grey_mode(document.mode) ? 0 : raster::channel_count(document.mode);
  // Must precede the subtraction, which is unsigned and would wrap to a huge index for n below 3.
  if (n < 3) return std::nullopt;
  const size_t k = n - 3;
  if (k < colours) return ChannelTarget{ChannelTarget::Kind::Component, static_cast<uint32_t>(k)};
  if (k - colours < document.channels.size())
    return ChannelTarget{ChannelTarget::Kind::Alpha, static_cast<uint32_t>(k - colours)};
  return std::nullopt;
}

json channel_list_json(const engine::DocumentSlot& slot) {
  const doc::Document& d = *slot.document;
  const engine::ChannelViewState& view = slot.channel_view;
  json alpha = json::array();
  for (size_t i = 0; i < d.channels.size(); ++i) {
    const doc::Channel& c = d.channels[i];
    json entry = channel_json(c);
    entry["index"] = i;
    entry["spot"] = c.spot ? json{{"color", rgb_json(c.spot->color)}, {"solidity", finite_or_null(c.spot->solidity)}}
                           : json(nullptr);
    // The list may be shorter than the document's channels; an alpha without an entry reads as
    // hidden.
    entry["visible"] = i < view.visible_alphas.size() && view.visible_alphas[i];
    alpha.push_back(std::move(entry));
  }
  json colors = json::array();
  bool all_shown = true;
  const auto names = colour_channel_names(d.mode);
  for (size_t i = 0; i < names.size(); ++i) {
    // Opposite default to the alphas: a colour channel without an entry reads as visible.
    const bool shown = !(i < view.hidden_components.size() && view.hidden_components[i]);
    all_shown = all_shown && shown;
    colors.push_back(json{{"name", names[i]}, {"visible", shown}});
  }
  // Stays null when the document has no quick mask, which tells that apart from one that exists
  // but is hidden.
  json quick = nullptr;
  if (d.quick_mask) {
    quick = channel_json(*d.quick_mask);
    quick.erase("name");
    quick["visible"] = !view.quick_mask_hidden;
  }
  json target;
  switch (view.target_channel.kind) {
    case ChannelTarget::Kind::None: target = json{{"kind", "composite"}}; break;
    case ChannelTarget::Kind::Component: target = json{{"index", view.target_channel.index}, {"kind", "color"}}; break;
    case ChannelTarget::Kind::Alpha: target = json{{"index", view.target_channel.index}, {"kind", "alpha"}}; break;
  }
  return json{{"alpha", std::move(alpha)},
              {"colors", std::move(colors)},
              {"composite", composite_channel_name(d.mode)},
              {"compositeVisible", all_shown},
              {"layerMaskView", layer_mask_view_json(slot)},
              {"quickMask", std::move(quick)},
              {"target", std::move(target)}};
}

json active_channel_list(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  return slot ? channel_list_json(*slot) : json(nullptr);
}

}  // namespace qv::edit
