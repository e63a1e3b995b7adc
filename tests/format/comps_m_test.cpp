/*
 * Checks how layer comp records are read from JSON and written back: full samples, filled-in
 * defaults and exact error messages. A case pairs a JSON text with its expected result, "ok" or an
 * error. A third string gives the result for buffered content where it differs from a direct read.
 */
#include "format/comps_m.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::comps_m_test {
namespace {

using test::check_cases;
using test::pretty;

// A complete effects value with nothing in it, so that cases embedding it pass or fail because of
// their other members.
const std::string kEffects = R"({"enabled": true, "items": [], "psd_raw": null, "reference": null})";

TEST(LayerCompRecords, RecordForms) {
  const std::string appearance = R"({"blend": "Multiply", "opacity": 0.5, "fill_opacity": 1.0, "effects": )" + kEffects + "}";
  test::check_record_forms<CompAppearanceMCodec>(pretty(appearance));
  // The layer id is 2^64 - 1, which a detour through a double would round. In the comp below, the
  // id is the largest u32, and its state keeps null for each override it does not set.
  test::check_record_forms<CompStateMCodec>(
      pretty(R"({"layer": 18446744073709551615, "visible": false, "position": [10, -20], "appearance": )" + appearance + "}"));
  test::check_record_forms<LayerCompMCodec>(pretty(
      R"({"id": 4294967295, "name": "Comp 1", "comment": "c", "apply_visibility": true, "apply_position": false, "apply_appearance": true, "states": [{"layer": 3, "visible": null, "position": null, "appearance": null}]})"));
}

TEST(LayerCompRecords, DefaultsAndErrors) {
  const nlohmann::json v = nlohmann::json::parse(
      R"({"id": 1, "name": "C", "apply_visibility": true, "apply_position": true, "apply_appearance": false})");
  auto comp = LayerCompMCodec::read(base::tree_value(v));
  ASSERT_TRUE(comp) << comp.error();
  // The input leaves out comment and states; they come back as "" and [], written in full.
  EXPECT_EQ(test::written<LayerCompMCodec>(*comp),
            pretty(R"({"id": 1, "name": "C", "comment": "", "apply_visibility": true, "apply_position": true, "apply_appearance": false, "states": []})"));
  // An array gives the members by position. In [1, "C"] the comment at index 2 takes its default,
  // but apply_visibility at index 3 has none, so the error says length 3 and not 2. Six elements
  // are enough because only states is left out. A bad id is reported although name is missing too,
  // since values are checked as they are read and missing members afterwards.
  check_cases<LayerCompMCodec>({
      {R"({"id": 1, "apply_visibility": true, "apply_position": true, "apply_appearance": true})",
       "missing field `name`"},
      {R"({"id": 1, "name": "C", "apply_visibility": true, "apply_appearance": true})",
       "missing field `apply_position`"},
      {R"([1, "C", "", true, true, true])", "ok"},
      {R"([1, "C"])", "invalid length 3, expected struct LayerCompM with 7 elements"},
      {"[]", "invalid length 0, expected struct LayerCompM with 7 elements"},
      {R"([1, "C", "", true, true, true, [], 0])", "invalid length 8, expected fewer elements in array",
       "invalid length 8, expected 7 elements in sequence"},
      {R"({"id": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id": 1, "name": "C", "comment": null})", "invalid type: null, expected a string"},
      {R"({"id": 1, "name": "C", "apply_visibility": true, "apply_position": true, "apply_appearance": true, "states": {}})",
       "invalid type: map, expected a sequence"},
  });
  // Only layer is required. A position takes exactly two integers, so 1.5 is refused instead of
  // rounded, and blend names are case-sensitive. An appearance has no defaults: three elements
  // fail for want of effects.
  check_cases<CompStateMCodec>({
      {R"({"layer": 1})", "ok"},
      {R"({"layer": 1, "position": [1.5, 0]})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"layer": 1, "position": [1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"layer": 1, "position": [1, 2, 3]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"layer": 1, "position": {"x": 1, "y": 2}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"layer": 1, "visible": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"layer": 1, "appearance": {"blend": "Normal", "opacity": 1, "effects": )" + kEffects + "}}",
       "missing field `fill_opacity`"},
      {R"({"layer": 1, "appearance": ["Normal", 1, 1]})",
       "invalid length 3, expected struct CompAppearanceM with 4 elements"},
      {R"({"layer": 1, "appearance": {"blend": "multiply", "opacity": 1, "fill_opacity": 1, "effects": )" + kEffects + "}}",
       "unknown variant `multiply`, expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, "
       "`ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, "
       "`LighterColor`, `Overlay`, `SoftLight`, `HardLight`, `VividLight`, `LinearLight`, `PinLight`, `HardMix`, "
       "`Difference`, `Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`"},
  });
}

}  // namespace
}  // namespace qv::format::comps_m_test
