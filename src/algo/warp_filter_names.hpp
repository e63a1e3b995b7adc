// The values the warp filters take from their parameters and the one reader each: the liquify tool of
// a stroke and its samples, the projection model of a wide-angle correction and its constraint lines
// with their orientation. A choice is a name, or a one-key object naming it whose value is null. A
// present value that does not read is an error for the record reader to pass on, never its default;
// the first error ends a read and nothing partly read is returned.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "algo/liquify_mesh.hpp"
#include "base/json_codec.hpp"
#include "geom/geom.hpp"

namespace qv::algo {

// The stored value is the index.
enum class WideAngleModel : uint8_t { Auto, Fisheye, Perspective, FullSpherical };
enum class ConstraintOrientation : uint8_t { Free, Horizontal, Vertical };

inline constexpr std::array<std::string_view, 4> kWideAngleModelNames{"auto", "fisheye", "perspective",
                                                                      "fullSpherical"};
inline constexpr std::array<std::string_view, 3> kConstraintOrientationNames{"free", "horizontal", "vertical"};

using LiquifyToolCodec = base::EnumCodec<LiquifyTool, kLiquifyToolNames>;
using WideAngleModelCodec = base::EnumCodec<WideAngleModel, kWideAngleModelNames>;
using ConstraintOrientationCodec = base::EnumCodec<ConstraintOrientation, kConstraintOrientationNames>;

base::JsonResult<LiquifyTool> liquify_tool_from_value(const nlohmann::json& value);
base::JsonResult<WideAngleModel> wide_angle_model_from_value(const nlohmann::json& value);
base::JsonResult<ConstraintOrientation> constraint_orientation_from_value(const nlohmann::json& value);

// A JSON array of numbers, each to the nearest 64-bit float; any other element is the "f64" refusal.
base::JsonResult<std::vector<double>> number_list_from_value(const nlohmann::json& value);
// A JSON array of number arrays of any length, the empty one included: a liquify stroke's samples.
base::JsonResult<std::vector<std::vector<double>>> number_lists_from_value(const nlohmann::json& value);
// A JSON array of pairs, each exactly [x, y]; a pair has no object form.
base::JsonResult<std::vector<geom::Point>> point_pair_list_from_value(const nlohmann::json& value);

struct Constraint;
// A JSON array of constraint lines, each {"a": [x, y], "b": [x, y], "orientation"?} or
// [a, b, orientation?]; the orientation defaults to free.
base::JsonResult<std::vector<Constraint>> constraint_list_from_value(const nlohmann::json& value);

struct WideAngle;
// The settings of a wide-angle correction as an object {"model", "focalLength", "cropFactor", "scale",
// "constraints"}; an absent key keeps its default, an unknown one is ignored. No range is applied.
base::JsonResult<WideAngle> wide_angle_from_value(const nlohmann::json& value);
// The settings as the correction's command reports, stores and takes them.
nlohmann::json wide_angle_to_value(const WideAngle& settings);

}  // namespace qv::algo
