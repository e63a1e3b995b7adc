// The rows of the Channels panel as the channel commands name them: the kind of row and the "channel"
// parameter value a command about that row takes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace qv::ui {

// Composite; Component(n), the mode's n-th colour channel; Alpha(n), the document's n-th alpha or spot
// channel (from 0, in the document's channel list); the quick mask; the active layer's mask.
struct ChannelRow {
  enum class Kind : uint8_t { Composite, Component, Alpha, QuickMask, LayerMask };
  Kind kind = Kind::Composite;
  uint32_t index = 0;  // Component and Alpha only
  static ChannelRow composite() { return {Kind::Composite, 0}; }
  static ChannelRow component(uint32_t n) { return {Kind::Component, n}; }
  static ChannelRow alpha(uint32_t n) { return {Kind::Alpha, n}; }
  static ChannelRow quick_mask() { return {Kind::QuickMask, 0}; }
  static ChannelRow layer_mask() { return {Kind::LayerMask, 0}; }
  friend bool operator==(const ChannelRow&, const ChannelRow&) = default;
};

// "composite", {"color": n}, the number n, "quickMask" or "mask".
nlohmann::json channel_ref_json(const ChannelRow& row);

}  // namespace qv::ui
