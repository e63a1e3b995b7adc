// The effect readers outside a manifest: the manifest's forms and messages under the readers' own names
// (the codecs' own cases live with the manifest tests).
#include "format/preset_values.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace qv::format::preset_values_test {
namespace {

using nlohmann::json;

// Gives an empty string for a successful read, so a comparison with an expected message also fails
// when a reader accepts what it should refuse.
template <class R>
std::string error_of(const R& r) {
  return r ? std::string() : r.error();
}

TEST(PresetValues, BevelRecordsReadWithTheirRules) {
  auto c = bevel_contour_from_value(json::parse(R"({"contour": "Linear", "range": 0.5, "anti_alias": true})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->range, 0.5f);
  EXPECT_TRUE(c->anti_alias);
  EXPECT_TRUE(std::holds_alternative<doc::LinearContour>(c->contour));
  EXPECT_EQ(error_of(bevel_contour_from_value(json::parse(R"({"range": 0.5})"))), "missing field `contour`");
  // The array form lists contour, range and anti_alias in that order, so the extra fourth element
  // is what gets counted and refused.
  EXPECT_EQ(error_of(bevel_contour_from_value(json::parse(R"(["Linear", 0.5, true, 0])"))),
            "invalid length 4, expected fewer elements in array");
  const char* texture = R"({"name": "Bricks", "id": "", "scale": 1, "depth": 2, "invert": false, "link": true,
                           "phase": [0, 0], "offset": [1, 2]})";
  auto t = bevel_texture_from_value(json::parse(texture));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->name, "Bricks");
  // Each bad record starts from a fresh parse of the valid text, so it holds a single fault and
  // the message can come from nothing else.
  auto bad = json::parse(texture);
  bad["id"] = nullptr;
  EXPECT_EQ(error_of(bevel_texture_from_value(bad)), "invalid type: null, expected a string");
  bad = json::parse(texture);
  // The braces build the array [0], not the number 0, so the two-element tuple reader reports
  // length 1.
  bad["phase"] = {0};
  EXPECT_EQ(error_of(bevel_texture_from_value(bad)), "invalid length 1, expected a tuple of size 2");
}

TEST(PresetValues, BuildingBlocksAndPayloads) {
  EXPECT_EQ(error_of(stroke_position_from_value(json::parse(R"({"Outside": null, "Inside": null})"))),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of(stroke_position_from_value(3)), "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(error_of(stroke_position_from_value("outside")),
            "unknown variant `outside`, expected one of `Outside`, `Inside`, `Center`");
  auto tech = bevel_technique_from_value("ChiselSoft");
  ASSERT_TRUE(tech);
  EXPECT_EQ(*tech, doc::BevelTechnique::ChiselSoft);
  // A bare null counts as a variant name without its payload, which is why the message speaks of a
  // unit variant.
  EXPECT_EQ(error_of(shadow_from_value(nullptr)), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(error_of(glow_from_value(nullptr)), "invalid type: unit variant, expected newtype variant");
  // Compares just the 13 characters of "missing field", so the case doesn't depend on which absent
  // field is reported first.
  EXPECT_EQ(error_of(fx_common_from_value(json::parse("{}"))).substr(0, 13), "missing field");
}

TEST(PresetValues, ValueFormsOfBevelSections) {
  EXPECT_EQ(bevel_contour_to_value(std::nullopt), nullptr);
  EXPECT_EQ(bevel_texture_to_value(std::nullopt), nullptr);
  const doc::BevelContour linear{doc::LinearContour{}, 0.1f, true};
  const json c = bevel_contour_to_value(linear);
  // The float 0.1f is widened to double before printing, hence the long digits, and this json type
  // sorts object keys, so anti_alias comes before contour.
  EXPECT_EQ(c.dump(), R"({"anti_alias":true,"contour":"Linear","range":0.10000000149011612})");
  EXPECT_EQ(bevel_contour_from_value(c).value(), linear);
  // JSON has no NaN, so a NaN coordinate appears as null in the dumped text.
  const doc::Contour custom = doc::CustomContour{"Cone", {{0, 0}, {std::numeric_limits<float>::quiet_NaN(), 1}}};
  EXPECT_EQ(contour_to_value(custom).dump(),
            R"({"Custom":{"name":"Cone","points":[{"input":0.0,"output":0.0},{"input":null,"output":1.0}]}})");
  EXPECT_EQ(contour_to_value(doc::CustomContour{"Empty", {}}).dump(), R"({"Custom":{"name":"Empty","points":[]}})");
  doc::BevelTexture t{"Bricks", "p1", 2, 0.5f, false, true, {std::numeric_limits<float>::quiet_NaN(), 3}};
  EXPECT_EQ(bevel_texture_to_value(t).dump(),
            R"({"depth":0.5,"id":"p1","invert":false,"link":true,"name":"Bricks","phase":[null,3.0],"scale":2.0})");
  // NaN never equals itself, so the phase needs an ordinary number before the round trip can be
  // compared.
  t.phase[0] = 1;
  EXPECT_EQ(bevel_texture_from_value(bevel_texture_to_value(t)).value(), t);
}

}  // namespace
}  // namespace qv::format::preset_values_test
