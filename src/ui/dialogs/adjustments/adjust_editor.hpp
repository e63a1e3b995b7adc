// The adjustment property editor: the controls of one adjustment kind over its JSON parameter object,
// edited in place once per frame. The Properties panel of an adjustment layer and the adjustment
// dialogs host it; it keeps nothing but the toolkit's temporary state (selected channel, drag states)
// and leaves turning an edit into a command to its host.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "ui/state/adjust_editor_context.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

// The controls of `kind` (every adjustment kind the engine reads parameters for but "invert", which has
// none: "levels", "curves", "hueSaturation", "gradientMap", "colorLookup", "selectiveColor", ...) in
// the current window, top to bottom. `params` is made an object first, whatever the kind; an unknown
// kind (names are compared exactly) draws nothing.
AdjustEditResult adjustment_editor(std::string_view kind, nlohmann::json& params,
                                   const AdjustEditorContext& context);
// Whether `adjustment_editor` has controls for `kind` in this build.
bool adjustment_editor_draws(std::string_view kind);

// One slider row of a kind's fixed table: the value under `key`, shown clamped to the range; when the
// user changes it, written rounded to hundredths (spans of 10 or less) or to whole numbers.
struct AdjustSliderSpec {
  std::string_view key;
  std::string_view label;  // English; translated when drawn
  float minimum = 0, maximum = 1;
  float fallback = 0;  // shown when the key is missing or holds no number
  std::string_view unit;
};
AdjustEditResult adjustment_slider_rows(nlohmann::json& params, std::span<const AdjustSliderSpec> specs,
                                        const AdjustEditorContext& context);

// A channel of the Levels and Curves tables: its parameter key (empty for the composite) and label.
struct AdjustChannelEntry {
  std::string_view key;
  std::string_view label;
};
// CMYK when the parameters hold "cyan" or "black", else Lab when they hold "a", else Gray for a grey
// document, else RGB.
std::span<const AdjustChannelEntry> adjust_channel_table(const nlohmann::json& params, bool grey);

// The widget salt of the editor's control `part` (a parameter key or a control's name): the rectangle
// the frame drew it in is noted under it.
std::string adjust_widget_salt(uint64_t editor_id, std::string_view part);
// The same salt in a buffer of its own, for the controls drawn every frame: building it allocates
// nothing. A part is kept to its first 96 bytes, which every control's name fits in.
struct AdjustSalt {
  std::array<char, 128> text{};  // "##", the salt, a NUL
  size_t size = 0;               // of "##" and the salt
  std::string_view salt() const { return {text.data() + 2, size - 2}; }
  // "##" and the salt: a control's id that shows no label.
  const char* hidden_id() const { return text.data(); }
  operator std::string_view() const { return salt(); }
};
AdjustSalt adjust_salt(uint64_t editor_id, std::string_view part);

// The Levels "Auto" input levels from a channel's counts: (black, white) where the running sums from
// either end first exceed a thousandth of all samples; (253, 255) for an empty table.
std::array<float, 2> levels_auto_points(std::span<const uint32_t, 256> counts);

}  // namespace qv::ui
