// The warp filters' choice readers, on the shared unit-variant rule.
#include "algo/warp_filter_names.hpp"

namespace qv::algo {

base::JsonResult<LiquifyTool> liquify_tool_from_value(const nlohmann::json& value) {
  return LiquifyToolCodec::read(base::tree_value(value));
}
base::JsonResult<WideAngleModel> wide_angle_model_from_value(const nlohmann::json& value) {
  return WideAngleModelCodec::read(base::tree_value(value));
}
base::JsonResult<ConstraintOrientation> constraint_orientation_from_value(const nlohmann::json& value) {
  return ConstraintOrientationCodec::read(base::tree_value(value));
}

}  // namespace qv::algo
