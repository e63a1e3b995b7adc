// The readers of the Filter menu's further filters (pixelate, stylize, distort, render, noise, blur, blur
// gallery, other and video): the shared seed and colour readers, the list readers of the filters whose
// parameters are lists of lights, pins, paths or curve points, the one-element lists built from a
// command's flat keys, and the displacement map Displace reads from a map document. None of them fails:
// a missing or mistyped key takes its default, numbers with a range are clamped into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter_kinds.hpp"
#include "base/expected.hpp"
#include "color/color.hpp"
#include "doc/document.hpp"

namespace qv::commands {

// The filter of one of the 31 further ids, or none for any other id. Parameters that are not an object
// read like an empty object; Displace's map is left empty for the runner to fill.
std::optional<algo::FilterSpec> parse_extended_filter_spec(std::string_view id, const nlohmann::json& params);

// "seed" as a whole number (floats rounded half away from zero, saturated to 64 bits), its low 32 bits;
// 0 when absent or not a number.
uint32_t param_seed(const nlohmann::json& params);
// A colour from "#RRGGBB" (a pair that is no hexadecimal byte reads 0; alpha 1) or an array of at least
// three numbers, taken as 0..1 values unscaled (non-numbers 0; a fourth number is alpha, else 1); `def`
// for anything else.
// The colour a value spells by those rules; none for anything else.
std::optional<color::Rgba> filter_color(const nlohmann::json& value);
color::Rgba param_color(const nlohmann::json& params, std::string_view key, const color::Rgba& def);
// An HSB/HSL colour model: "hsb" 1, "hsl" 2, any other text 0 (rgb); absent or not a text reads `def`
// by the same rule.
algo::HueModel read_color_mode_choice(const nlohmann::json& params, std::string_view key, std::string_view def);

// One element of a list, or none when it is not readable: an object whose present keys have values of
// the right type (absent ones take the record's defaults); a curve point is an array of exactly two
// numbers. Values inside list elements are not clamped.
std::optional<std::array<float, 2>> next_shear_point(const nlohmann::json& element);
std::optional<algo::Light> next_light(const nlohmann::json& element);
std::optional<algo::IrisPin> next_iris_pin(const nlohmann::json& element);
std::optional<algo::FieldPin> next_field_pin(const nlohmann::json& element);
std::optional<algo::SpinPin> next_spin_pin(const nlohmann::json& element);
std::optional<algo::BlurPath> next_blur_path(const nlohmann::json& element);
// The readable elements of "pins" / "paths", in order; none when the key is absent, not an array or
// yields nothing.
std::optional<std::vector<algo::SpinPin>> spin_pins_param(const nlohmann::json& params);
std::optional<std::vector<algo::BlurPath>> blur_paths_param(const nlohmann::json& params);

// The one-element lists built from a command's flat keys, clamped.
std::vector<algo::Light> read_light_element(const nlohmann::json& params);
std::vector<algo::IrisPin> read_iris_element(const nlohmann::json& params);
std::vector<algo::FieldPin> read_field_pin_element(const nlohmann::json& params);
std::vector<algo::SpinPin> read_spin_element(const nlohmann::json& params);
std::vector<algo::BlurPath> read_path_element(const nlohmann::json& params);
// (0, 0), (0.5, amount / 100), (1, 0) with "amount" clamped to -100..100.
std::vector<std::array<float, 2>> shear_curve_from_amount(const nlohmann::json& params);

// Most elements one list keeps: the rest of a longer array is not read.
inline constexpr size_t kMaxListElements = 256;
// Most points one blur path keeps.
inline constexpr size_t kMaxPathPoints = 1024;

// The map Displace shifts pixels by: layer `layer` of `map` alone (its content bounds, or the canvas for
// a layer without pixels of its own), else the whole composite; display RGB, straight alpha, four floats
// per pixel. None when the map has no pixels. A map that cannot fit in memory is refused with the
// user's message.
base::expected<std::shared_ptr<const algo::SourceRegion>, std::string> render_displacement_map(
    const doc::Document& map, std::optional<doc::LayerId> layer);

}  // namespace qv::commands
