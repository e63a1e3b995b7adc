// Reading one layer effect from JSON parameters. The readers of saved data (style presets) are total: a
// missing key, a value of another type, a name that matches nothing or a number that is not finite (as
// f32) takes the field's default, so what loaded before still loads. A command reads through
// `effect_from_command_params`, which refuses such a value instead. Keys are case-sensitive; when the
// parameters are not an object every key counts as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/expected.hpp"
#include "color/blend.hpp"
#include "color/color.hpp"
#include "doc/effects.hpp"
#include "vector/fill.hpp"

namespace qv::doc {

// "enabled" (a boolean, else true), "blend" (a blend mode name, else `blend`) and "opacity" (percent,
// else `opacity` as a fraction), clamped to 0..1.
doc::FxCommon effect_common_from_params(const nlohmann::json& params, color::BlendMode blend, float opacity);

// An RGB colour with alpha 1 from `key`: "#rrggbb" (any number of leading '#', later characters ignored, a
// pair that is not hexadecimal reads 0) or an array [r, g, b] of fractions taken as they stand (a
// non-number reads 0). Anything else, a text shorter than six characters included, gives the default.
color::Color effect_color_param(const nlohmann::json& params, std::string_view key, float r, float g, float b);

// Linear unless the text names another style, ignoring ASCII case.
vector::GradientStyle gradient_style_from_name(std::string_view name);

// Two stops "from" (black) to "to" (white), with "style", "angle" (90), "scale" (percent, unclamped) and
// "reverse"; aligned, no offset, no opacity stops.
vector::Gradient effect_gradient_from_params(const nlohmann::json& params);

// A drop shadow's or an inner shadow's values (the inner one reads "choke" for its spread and never
// knocks out).
doc::Shadow shadow_from_params(const nlohmann::json& params, bool inner);
// An outer glow's or an inner glow's values (the inner one reads "choke" for its spread).
doc::Glow glow_from_params(const nlohmann::json& params, bool inner);

// The effect of the kind named by the last component of its command id ("dropShadow" ... "satin",
// "bevelEmboss"); none for any other name. A pattern overlay's pattern is only named here, not looked up.
std::optional<doc::Effect> effect_from_params(std::string_view kind, const nlohmann::json& params);

// `effect_from_params` for a command: the first value it reads that is present, not null and would
// give its field's default is refused, the text naming the key: "`KEY` must be a number", "`KEY` must
// be true or false", "`KEY` must be one of a|b|c" (the gradient's "style" ignoring ASCII case, the
// others exactly), a colour by the commands' rule (`vector::read_color`), "`blend` must be a blend
// mode name, not …", "`pattern` must be a pattern id or name" (also "texture"). A number beyond the
// f32 range still takes the default. Keys a kind does not read are not looked at.
base::expected<std::optional<doc::Effect>, std::string> effect_from_command_params(std::string_view kind,
                                                                                 const nlohmann::json& params);

// `existing` with the values `params` names taken from `fresh` (the same kind read from `params`) and
// everything else kept: its gradient, contour, texture, noise and exact colours and opacities. Colour
// keys of a glow or stroke replace its paint; "from"/"to" replace a gradient's stops, "style", "angle",
// "scale" and "reverse" set only that field. `fresh` of another kind than `existing` is returned as is.
doc::Effect keep_unnamed_effect_values(const doc::Effect& existing, const doc::Effect& fresh, const nlohmann::json& params);

// The name the user sees: "Drop Shadow" ... "Bevel & Emboss".
const char* effect_display_name(const doc::Effect& effect);

}  // namespace qv::doc
