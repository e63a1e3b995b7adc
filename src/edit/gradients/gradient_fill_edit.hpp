// Gradient fill layers as the commands see them: the parameter readers they share, the settings reply,
// and the two pure edits (settings and one stop action) that the commands store and the gradient tool
// previews. Nothing here touches a document.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "doc/document.hpp"
#include "doc/gradient_preset.hpp"
#include "doc/layer.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "vector/fill.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::edit {

using Rgba4 = std::array<float, 4>;

// The value under `key`, null included (these readers tell a null from an absent key); null when the
// parameters are not an object or lack the key.
const nlohmann::json* param_member(const nlohmann::json& params, std::string_view key);

// "style" lowered to ASCII and matched against the five spellings; absent or null gives nothing.
base::expected<std::optional<vector::GradientStyle>, engine::CommandError> parse_gradient_style(
    const nlohmann::json& params, std::string_view id);
// The spelling of a style in parameters and replies: "linear" … "diamond".
std::string_view gradient_style_name(vector::GradientStyle style);

// A point [x, y] under `key`, each a number finite as f32 within ±10000000; absent gives nothing.
base::expected<std::optional<vector::Vec2f>, engine::CommandError> read_point_param(const nlohmann::json& params,
                                                                                   std::string_view id,
                                                                                   std::string_view key);

// A stop colour: [r, g, b(, a)] normalised, "foreground", "background", or hex digits (6 or 8, any
// number of leading "#"); nothing for anything else. Components are clamped to 0..1, NaN to 0.
std::optional<vector::Color> parse_stop_color(const nlohmann::json& value, Rgba4 foreground, const Rgba4& background);

// The box the gradient's geometry is laid out against: the layer's visible area with `settings` as its
// content, so a changed `align` counts before it is stored.
geom::Rect gradient_fill_reference_box(const doc::Layer& layer, const vector::Fill::Gradient& settings,
                                       const geom::Rect& canvas);

// The settings reply (without "layer"): null for a fill that is not a gradient.
nlohmann::json gradient_fill_to_json(const vector::Fill& fill, const geom::Rect& box);

// The gradient "gradient.fill.set" stores for these parameters; an absent key keeps its field.
base::expected<vector::Fill::Gradient, engine::CommandError> apply_gradient_fill_params(
    const doc::Layer& layer, const vector::Fill& current, const geom::Rect& canvas, const nlohmann::json& params,
    Rgba4 foreground, const Rgba4& background);

// The gradient after one "gradient.fill.stop" action on a colour stop, opacity stop or midpoint.
base::expected<vector::Fill::Gradient, engine::CommandError> apply_gradient_stop_action(
    const vector::Fill& current, const nlohmann::json& params, Rgba4 foreground, const Rgba4& background);

// The alpha the colour stops alone give at `location` (at least 0.000001); 1 for a fill that is not a
// gradient.
float color_stop_alpha_at(const vector::Fill& fill, float location);

// The gradient a new gradient fill layer starts from: the preset named by "gradient", else "stops",
// else the engine's current one (with "transparency" applied).
base::expected<doc::GradientPreset, engine::CommandError> gradient_source_from_params(const engine::Engine& engine,
                                                                                     const nlohmann::json& params);
// The layer "gradient.fill.create" adds to `document` for these parameters (not inserted): named
// "Gradient Fill" (numbered once the name is taken), its line laid out over the document, masked by the
// selection. The gradient tool previews a pending create with it.
base::expected<doc::Layer, engine::CommandError> new_gradient_fill_layer(const engine::Engine& engine,
                                                                        const doc::Document& document,
                                                                        const nlohmann::json& params);

// The shared readers of the stop actions, all for "gradient.fill.stop".
base::expected<uint64_t, engine::CommandError> stop_index_param(const nlohmann::json& params);
base::expected<float, engine::CommandError> stop_location_param(const nlohmann::json& params);
base::expected<float, engine::CommandError> stop_opacity_param(const nlohmann::json& params);
engine::CommandError no_colour_stop_error(uint64_t index);
engine::CommandError no_opacity_stop_error(uint64_t index);

}  // namespace qv::edit
