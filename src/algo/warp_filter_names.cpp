// The warp filters' value readers, on the shared record rules.
#include "algo/warp_filter_names.hpp"

#include <nlohmann/json.hpp>

#include "algo/wide_angle.hpp"
#include "base/json_record.hpp"
#include "base/json_union.hpp"

namespace qv::algo {

namespace {

using F64List = base::ListCodec<base::F64Codec>;
using PairCodec = base::MemberArrayCodec<geom::Point, base::F64Codec, &geom::Point::x, &geom::Point::y>;

// Turns JSON values into the warp filters' typed settings and writes the wide-angle settings back.
// Each reader wraps its value with base::tree_value and hands it to a codec; codecs nest, so
// kWideAngleRecord reads its lines through kConstraint, the table constraint_list_from_value also
// uses, and a change there reaches both. The writer is built by hand, so a field added to either
// record must be added to it as well.
constexpr auto kConstraint = base::record<Constraint>(
    "Constraint", base::field<&Constraint::a, PairCodec>("a"), base::field<&Constraint::b, PairCodec>("b"),
    base::field<&Constraint::orientation, ConstraintOrientationCodec>("orientation", base::Absent::Defaulted));

// With all fields defaulted, an empty object reads as a default WideAngle.
constexpr auto kWideAngleRecord = base::record<WideAngle>(
    "WideAngle", base::field<&WideAngle::model, WideAngleModelCodec>("model", base::Absent::Defaulted),
    base::field<&WideAngle::focalLength, base::F64Codec>("focalLength", base::Absent::Defaulted),
    base::field<&WideAngle::cropFactor, base::F64Codec>("cropFactor", base::Absent::Defaulted),
    base::field<&WideAngle::scale, base::F64Codec>("scale", base::Absent::Defaulted),
    base::field<&WideAngle::constraints, base::ListCodec<base::TableCodec<kConstraint>>>(
        "constraints", base::Absent::Defaulted));

}  // namespace

base::JsonResult<LiquifyTool> liquify_tool_from_value(const nlohmann::json& value) {
  return LiquifyToolCodec::read(base::tree_value(value));
}
base::JsonResult<WideAngleModel> wide_angle_model_from_value(const nlohmann::json& value) {
  return WideAngleModelCodec::read(base::tree_value(value));
}
base::JsonResult<ConstraintOrientation> constraint_orientation_from_value(const nlohmann::json& value) {
  return ConstraintOrientationCodec::read(base::tree_value(value));
}

base::JsonResult<std::vector<double>> number_list_from_value(const nlohmann::json& value) {
  return F64List::read(base::tree_value(value));
}
base::JsonResult<std::vector<std::vector<double>>> number_lists_from_value(const nlohmann::json& value) {
  return base::ListCodec<F64List>::read(base::tree_value(value));
}
base::JsonResult<std::vector<geom::Point>> point_pair_list_from_value(const nlohmann::json& value) {
  return base::ListCodec<PairCodec>::read(base::tree_value(value));
}
base::JsonResult<std::vector<Constraint>> constraint_list_from_value(const nlohmann::json& value) {
  return base::ListCodec<base::TableCodec<kConstraint>>::read(base::tree_value(value));
}

base::JsonResult<WideAngle> wide_angle_from_value(const nlohmann::json& value) {
  // Record codecs also accept the positional array form that constraint lines use; this check
  // comes first so that the settings as a whole are taken from an object only.
  if (!value.is_object()) return base::unexpected(std::string("expected an object of settings"));
  return base::TableCodec<kWideAngleRecord>::read(base::tree_value(value));
}

nlohmann::json wide_angle_to_value(const WideAngle& s) {
  // Starts as an explicit array so that no constraints are written as [] and not as null.
  nlohmann::json constraints = nlohmann::json::array();
  for (const Constraint& c : s.constraints)
    constraints.push_back(
        {{"a", {c.a.x, c.a.y}},
         {"b", {c.b.x, c.b.y}},
         {"orientation", kConstraintOrientationNames[static_cast<size_t>(c.orientation) % 3]}});
  // The keys match those kWideAngleRecord reads, so the output can be read back. The remainder
  // keeps an out-of-range enum value inside the name table: a model stored as 5 is written as
  // "fisheye".
  return nlohmann::json{{"constraints", std::move(constraints)},
                        {"cropFactor", s.cropFactor},
                        {"focalLength", s.focalLength},
                        {"model", kWideAngleModelNames[static_cast<size_t>(s.model) % 4]},
                        {"scale", s.scale}};
}

}  // namespace qv::algo
