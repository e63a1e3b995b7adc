// The choices the warp filters take from their parameters (the liquify tool of a stroke, the projection
// model of a wide-angle correction and the orientation of its constraints) and the one reader each: a
// name, or a one-key object naming it whose value is null. A present value that does not read is an
// error for the record reader to pass on, never its default.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "algo/liquify_mesh.hpp"
#include "base/json_codec.hpp"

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

}  // namespace qv::algo
