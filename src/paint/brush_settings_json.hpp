// Reading the brush settings and their section records from JSON: from a parsed value (command
// parameters, presets held as values) and straight from JSON text (preset files). Both take an object
// keyed by the fields or an array of the fields in declaration order, fill what is absent with the
// defaults and give the whole record or the first error, never part of one. The text readers see
// repeated keys, walk members in document order and place their errors (" at line L column C").
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json_text.hpp"
#include "paint/brush_settings.hpp"

namespace qv::paint {

template <class T>
using ValueRead = base::expected<T, std::string>;
template <class T>
using TextRead = base::expected<T, base::JsonTextError>;

ValueRead<BrushSettings> brush_settings_from_value(const nlohmann::json& value);
ValueRead<Dynamic> dynamic_from_value(const nlohmann::json& value);
ValueRead<ShapeDynamics> shape_dynamics_from_value(const nlohmann::json& value);
ValueRead<Pose> pose_from_value(const nlohmann::json& value);
ValueRead<Scattering> scattering_from_value(const nlohmann::json& value);
ValueRead<ColorDynamics> color_dynamics_from_value(const nlohmann::json& value);
ValueRead<SectionLocks> section_locks_from_value(const nlohmann::json& value);
ValueRead<Texture> texture_from_value(const nlohmann::json& value);
ValueRead<Pattern> pattern_from_value(const nlohmann::json& value);
ValueRead<TipShape> tip_shape_from_value(const nlohmann::json& value);
ValueRead<Transfer> transfer_from_value(const nlohmann::json& value);
ValueRead<DualBrush> dual_brush_from_value(const nlohmann::json& value);
ValueRead<Smoothing> smoothing_from_value(const nlohmann::json& value);
ValueRead<MixerSettings> mixer_settings_from_value(const nlohmann::json& value);
ValueRead<color::BlendMode> blend_mode_from_value(const nlohmann::json& value);

// The compact text form preset files hold: every member in declaration order, no white space, floats
// in their shortest text. A non-finite number is refused ("cannot save: `size` is not a finite
// number") rather than written as a null that no reader takes back, which would lose the whole file.
base::expected<std::string, std::string> brush_settings_to_json_text(const BrushSettings& settings);

// Exactly one value, white space around it allowed; anything after it is "trailing characters".
TextRead<BrushSettings> json_parse_brush_settings(std::string_view text);
TextRead<Dynamic> json_parse_dynamic(std::string_view text);
TextRead<ShapeDynamics> json_parse_shape_dynamics(std::string_view text);
TextRead<Pose> json_parse_pose(std::string_view text);
TextRead<Scattering> json_parse_scattering(std::string_view text);
TextRead<ColorDynamics> json_parse_color_dynamics(std::string_view text);
TextRead<SectionLocks> json_parse_section_locks(std::string_view text);
TextRead<Texture> json_parse_texture(std::string_view text);
TextRead<Pattern> json_parse_pattern(std::string_view text);
TextRead<TipShape> json_parse_tip_shape(std::string_view text);
TextRead<Transfer> json_parse_transfer(std::string_view text);
TextRead<DualBrush> json_parse_dual_brush(std::string_view text);
TextRead<Smoothing> json_parse_smoothing(std::string_view text);
TextRead<MixerSettings> json_parse_mixer_settings(std::string_view text);
TextRead<GrayTile> json_parse_gray_tile(std::string_view text);
TextRead<color::BlendMode> json_parse_blend_mode(std::string_view text);

}  // namespace qv::paint
