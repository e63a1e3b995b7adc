// Which groups of the Color Range dialog's controls apply to what is being selected: sampled colours,
// a tonal range (shadows, midtones, highlights) or a named colour family.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qv::ui {

struct ColorRangeModeFlags {
  bool sampled_or_tonal = true;  // the selection works from sampled colours or a tonal range
  bool sampled = true;           // from sampled colours
  bool localized = false;        // localized colour clusters are on
  bool tonal = false;            // a tonal range
  friend bool operator==(const ColorRangeModeFlags&, const ColorRangeModeFlags&) = default;
};

// The flags of the dialog's parameters (null: none given, which is sampled colours, not localized).
// "select" that is missing or no string counts as "sampledColors"; "localized" counts only for sampled
// colours and only when it holds a boolean; any other choice (the colour families) clears every flag.
ColorRangeModeFlags color_range_mode_flags(const nlohmann::json* params);

}  // namespace qv::ui
