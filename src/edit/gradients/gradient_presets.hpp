// Gradient presets read from command parameters ("stops", "transparency") and realised against the
// current foreground and background colours into the render stops that painters draw.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/gradient_preset.hpp"
#include "engine/command_error.hpp"

namespace qv::edit {

// Location 0..1 and straight RGBA.
struct RenderStop {
  float location = 0;
  std::array<float, 4> rgba{0, 0, 0, 1};
  friend bool operator==(const RenderStop&, const RenderStop&) = default;
};

// "transparency" as [[location, opacity %], …], at most 1024, each value clamped into 0..1 and sorted
// by location (stable); nothing when the key is absent.
base::expected<std::optional<std::vector<vector::OpacityStop>>, engine::CommandError> opacity_stops_from_params(
    const nlohmann::json& params, std::string_view id);
base::expected<doc::GradientPreset, engine::CommandError> apply_transparency_param(doc::GradientPreset preset,
                                                                                   const nlohmann::json& params,
                                                                                   std::string_view id);
// "stops" as colour texts or [location, colour text] pairs, then "transparency".
base::expected<doc::GradientPreset, engine::CommandError> gradient_from_params(std::string name,
                                                                               const nlohmann::json& params,
                                                                               std::string_view id);

// The colour stops with the opacity stops folded into their alpha, sorted by location.
std::vector<RenderStop> gradient_from_stops(std::vector<RenderStop> colors, std::vector<vector::OpacityStop> opacity);
// A preset as the stops of a live gradient fill: colour stops of the preset's or the given colours
// (alpha 1, locations clamped and sorted stably; foreground to background for a preset without stops),
// and its opacity stops clamped and sorted, none when every one is opaque.
struct FillStops {
  std::vector<vector::ColorStop> stops;
  std::vector<vector::OpacityStop> opacity_stops;
};
FillStops gradient_from_preset(const doc::GradientPreset& preset, const std::array<float, 4>& foreground,
                               const std::array<float, 4>& background);

// Midpoint values: each a number finite as f32, clamped to 0.05..0.95; nothing when one is not.
std::optional<std::vector<float>> midpoints_from_json(const nlohmann::json& values);

std::vector<RenderStop> realize_gradient(const doc::GradientPreset& preset, const std::array<float, 4>& foreground,
                                         const std::array<float, 4>& background);

}  // namespace qv::edit
