// Smart filters in their PSD form: the "filterFX" descriptor of a placed layer, with the stack's
// switches and one entry per filter, written from and read into the layer's smart-filter stack. Filters
// the engine cannot run travel as "psd.unsupportedFilter" holding their entry as hexadecimal bytes, so
// they write back as they came. Neither direction fails: what cannot be written is left out with a note,
// what cannot be mapped is kept.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_value.hpp"
#include "color/blend.hpp"
#include "doc/layer.hpp"
#include "psd/descriptor.hpp"
#include "psd/error.hpp"

namespace qv::io {

inline constexpr std::string_view kUnsupportedFilterCommand = "psd.unsupportedFilter";

// The filters bottom first, the stack's switch and the filter mask's switches.
struct SmartFilterStack {
  std::vector<doc::SmartFilter> filters;
  bool enabled = true;
  bool mask_enabled = true;
  bool mask_linked = false;
  uint8_t cache_attempt = 255;  // "validAtPosition": true is 255, false 0 (doc::SmartObject::filter_cache_attempt)
  friend bool operator==(const SmartFilterStack&, const SmartFilterStack&) = default;
};

// ---------------------------------------------------------------- writing

// The "filterFXStyle" descriptor. A filter that cannot be written is left out and adds the note
// `layer "{name}": smart filter {command} was not written to PSD: {reason}`.
psd::Descriptor write_smart_filter_list(const SmartFilterStack& stack, std::string_view layer_name,
                                        std::vector<std::string>& notes);

// One "filterFX" entry, or why the filter cannot be written.
base::expected<psd::Descriptor, std::string> write_smart_filter_entry(const doc::SmartFilter& filter);

// The "blendOptions" object: the opacity clamped to 0..1 as a percentage (100 when not finite) and the
// mode as a long-name text id.
psd::DescValue write_blend_options(float opacity, color::BlendMode blend);

std::string unreadable_data_message(const psd::PsdError& error);

// ---------------------------------------------------------------- reading

// Missing or mistyped switches read as enabled, mask enabled and mask unlinked; list elements that are
// not objects are skipped.
SmartFilterStack read_smart_filter_list(const psd::Descriptor& filter_fx);

// A filter of the table with mapped parameters, else "psd.unsupportedFilter" with "name", "filterID" and
// "psd": the entry with neutral blending and switch, whose own values live in the filter.
doc::SmartFilter read_smart_filter(const psd::Descriptor& entry);

// The parameters of a Levels or Curves filter descriptor's items; nothing when they do not map.
std::optional<base::JsonValue> read_levels_filter_params(std::span<const psd::DescItem> items);
std::optional<base::JsonValue> read_curves_filter_params(std::span<const psd::DescItem> items);

}  // namespace qv::io
