// The Layer Style dialog's right column: the page of the entry the list selected, a title and one row
// per field of the page's table, and on the Blending Options page the Blend If section with its two
// split sliders. The page edits a copy of its parameter object and stores it back into the field map
// every frame, so a page once shown always has its "p:" entry.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

inline constexpr float kStylePageWidth = 330;

enum class LayerStyleFieldKind : uint8_t { NumberSlider, ColorSwatch, BlendModeCombo, OptionCombo, CheckBox, PatternCombo };

// One row of a page: the parameter it edits, its English label, and for sliders the range and unit,
// for option boxes the (stored value, English label) pairs.
struct LayerStyleField {
  std::string_view key, label;
  LayerStyleFieldKind kind = LayerStyleFieldKind::NumberSlider;
  float min = 0, max = 0;
  std::string_view unit;
  std::span<const StaticChoice> options;
};

// The rows of a page ("blendingOptions" or an effect id), in order; none for any other id.
std::span<const LayerStyleField> layer_style_page_fields(std::string_view page);

// The page's parameter object: a copy of "p:{selected}" when that is an object; otherwise (missing,
// null, or a value of another type a script stored) the defaults of the page's effect.
nlohmann::json layer_style_page_params(const nlohmann::json& fields, std::string_view selected);

// Black low, black high, white low, white high of one Blend If range.
using BlendIfValues = std::array<uint32_t, 4>;
// The four values of a stored range: an element that is no non-negative integer reads as 0, one above
// 255 as 255, a missing one (or a range that is no array) as 0, 0, 255, 255 position by position. Stored
// values out of order are put in order, so the handles' clamps always have their low bound below their
// high one.
BlendIfValues blend_if_values(const nlohmann::json& range);

// What a drag on a split slider moves: one value, or a pair together.
enum class BlendIfHandle : uint8_t { BlackLow, BlackHigh, WhiteLow, WhiteHigh, BlackPair, WhitePair };
// The handle a drag starting at `px` takes, over a bar from x0 to x1: each value of a pair whose values
// differ is a candidate of its own, an equal pair one candidate (with Alt its inner value alone, so the
// pair splits); the nearest wins, the earlier on a tie.
BlendIfHandle blend_if_pick_handle(const BlendIfValues& v, float px, float x0, float x1, bool alt);
// One step of a drag to `px`: the handle's value(s) follow the pointer, kept in order. True when any
// value changed.
bool blend_if_drag(BlendIfValues& v, BlendIfHandle handle, float px, float x0, float x1);

struct LayerStylePageColors {
  Rgba8 text_primary, text_secondary;
};

// A swatch the user clicked: the field map's key of the parameter object, the colour's key in it and
// the colour it shows, for the host to open the Color Picker on.
struct LayerStyleColorPick {
  std::string object_key, key;
  std::array<uint8_t, 3> rgb{};
};

// The column, 330 points wide, drawn into the current window. `selected` is the page key the frame
// began with. Sliders are noted for the control port under "qv-fx-{key}" (their fields
// "qv-fx-{key}-field"), check boxes under "qv-fx-check:{key}", the split sliders under
// "qv-blendif:thisLayer" and "qv-blendif:underlying".
std::optional<LayerStyleColorPick> layer_style_page(const LayerStylePageColors& colors, std::string_view selected,
                                                    nlohmann::json& fields);

}  // namespace qv::ui
