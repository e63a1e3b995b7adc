// Raw Develop settings read from JSON: defaults, both forms, strict numbers and the exact refusals, and
// the written record reading back equal.
#include "algo/camera_raw_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace qv::algo::camera_raw_json_test {
namespace {

using nlohmann::json;

// Feeds JSON text through json::parse and camera_raw_from_value, then checks either the record or
// the exact error text. The helper outcome turns a result into "ok" or its message for the refusal
// table, while read returns the record for checks on its fields. CameraRawCodec::equal compares
// whole records, and the last test sends one through camera_raw_to_value and back. The error
// strings are compared in full, so a change of wording breaks the tests.
std::string outcome(std::string_view text) {
  auto r = camera_raw_from_value(json::parse(text));
  return r ? "ok" : r.error();
}

// A refusal is recorded as a failure but does not stop the test: the caller goes on with a default
// record, so later failures in the same test may just follow from the first.
CameraRaw read(std::string_view text) {
  auto r = camera_raw_from_value(json::parse(text));
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? *r : CameraRaw{};
}

TEST(CameraRawJson, EmptyObjectIsTheDefaultRecord) {
  const CameraRaw d = read("{}");
  EXPECT_TRUE(CameraRawCodec::equal(d, CameraRaw{}));
  EXPECT_EQ(d.curveSplits, (std::array<float, 3>{25, 50, 75}));
  EXPECT_EQ(d.pixelScale, 1.0f);
  EXPECT_EQ(d.sharpenRadius, 1.0f);
  EXPECT_EQ(d.grainSize, 25.0f);
  EXPECT_EQ(d.vignetteStyle, "highlightPriority");
  EXPECT_EQ(d.seed, 0u);
  EXPECT_TRUE(d.pointCurve.empty());
  // An empty array is the positional form with no elements, so all fields keep their defaults.
  EXPECT_TRUE(CameraRawCodec::equal(read("[]"), CameraRaw{}));
  // Unknown keys, the command's own "layer" and keys in another case are skipped.
  EXPECT_TRUE(CameraRawCodec::equal(read(R"({"layer": 4, "Exposure": 1, "future": [null]})"), CameraRaw{}));
}

TEST(CameraRawJson, ValuesAreTakenAsGivenWithoutClamping) {
  EXPECT_EQ(read(R"({"exposure": 1})").exposure, 1.0f);
  EXPECT_TRUE(CameraRawCodec::equal(read(R"({"exposure": 1})"), read(R"({"exposure": 1.0})")));
  EXPECT_EQ(read(R"({"contrast": 900})").contrast, 900.0f);
  EXPECT_EQ(read(R"({"seed": 4294967295})").seed, 4294967295u);
  EXPECT_EQ(read(R"({"seed": 7})").seed, 7u);
  const CameraRaw hue = read(R"({"hslHue": [0, 0, 0, 0, 0, 0, 0, 10]})");
  EXPECT_EQ(hue.hslHue, (std::array<float, 8>{0, 0, 0, 0, 0, 0, 0, 10}));
  const CameraRaw wheels =
      read(R"({"gradeShadows": {"hue": 200}, "gradeMidtones": [10, 20], "gradeGlobal": {"lum": -5, "x": "y"}})");
  EXPECT_EQ(wheels.gradeShadows.hue, 200.0f);
  EXPECT_EQ(wheels.gradeShadows.sat, 0.0f);
  EXPECT_EQ(wheels.gradeMidtones.sat, 20.0f);
  EXPECT_EQ(wheels.gradeMidtones.lum, 0.0f);
  EXPECT_EQ(wheels.gradeGlobal.lum, -5.0f);
  const CameraRaw curve = read(R"({"pointCurve": [[255, 0], [0, 255], [0, 255]], "vignetteStyle": "other"})");
  // Points stay in the order given, duplicates included; reading neither sorts nor merges them.
  EXPECT_EQ(curve.pointCurve, (std::vector<std::pair<float, float>>{{255, 0}, {0, 255}, {0, 255}}));
  // The style is kept as plain text and is not checked against known names.
  EXPECT_EQ(curve.vignetteStyle, "other");
  // The array form: the i-th element is the i-th field, the rest keep their defaults.
  const CameraRaw arr = read("[5, -3, 0.5]");
  EXPECT_EQ(arr.temperature, 5.0f);
  EXPECT_EQ(arr.tint, -3.0f);
  EXPECT_EQ(arr.exposure, 0.5f);
  EXPECT_EQ(arr.gradeBlending, 50.0f);
}

TEST(CameraRawJson, Refusals) {
  // Every field in declared order, then one element more.
  std::string long_array = "[0";
  // Together with the opening "[0" this makes 17 numbers, for fields 0 to 16.
  for (int i = 1; i < 17; ++i) long_array += ",0";
  long_array += R"(,[1,2,3],[],[],[],[],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],{},{},{},{})";
  // The line above adds 1 + 4 + 3 + 4 = 12 elements, so the numbers resume at index 29 and run to
  // 46. The last three elements bring the total to 50.
  for (int i = 29; i < 47; ++i) long_array += ",0";
  long_array += R"(,"highlightPriority",0,1)";
  EXPECT_EQ(outcome(long_array + "]"), "ok");
  long_array += ",0]";
  // A wrong kind of value is an "invalid type", and a right kind that does not fit is an "invalid
  // value": 7.0 is refused for a u32 by type, 4294967296 by range. Arrays that are too short name
  // the length wanted, while longer ones ask for fewer elements. The json object holds its keys
  // sorted, so "blacks" is met before "tint" although the text has them the other way round.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"exposure": "1"})", "invalid type: string \"1\", expected f32"},
      {R"({"exposure": null})", "invalid type: null, expected f32"},
      {R"({"exposure": 1e300})", "invalid value: floating point `1e+300`, expected f32"},
      {R"({"seed": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"seed": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"seed": 7.0})", "invalid type: floating point `7.0`, expected u32"},
      {R"({"curveSplits": [20, 50]})", "invalid length 2, expected an array of length 3"},
      {R"({"curveSplits": [20, 50, 60, 70]})", "invalid length 4, expected fewer elements in array"},
      {R"({"hslSat": 3})", "invalid type: integer `3`, expected an array of length 8"},
      {R"({"pointCurve": [[0, 0], [1]]})", "invalid length 1, expected an array of length 2"},
      {R"({"vignetteStyle": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"gradeShadows": [1, 2, 3, 4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"gradeShadows": "warm"})", "invalid type: string \"warm\", expected struct Wheel"},
      {R"({"gradeShadows": {"hue": true}})", "invalid type: boolean `true`, expected f32"},
      // The first bad member in key order ends the read.
      {R"({"tint": "a", "blacks": "b"})", "invalid type: string \"b\", expected f32"},
      {"null", "invalid type: null, expected struct CameraRaw"},
      {"5", "invalid type: integer `5`, expected struct CameraRaw"},
      {long_array, "invalid length 51, expected fewer elements in array"},
      {R"([0, "x"])", "invalid type: string \"x\", expected f32"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(outcome(text), error) << text;
}

TEST(CameraRawJson, WrittenRecordReadsBackEqual) {
  CameraRaw s;
  s.exposure = 0.1f;
  s.seed = 4294967295u;
  s.pointCurveBlue = {{0.5f, 1e-7f}, {255, 3}};
  s.gradeHighlights = {359.5f, 12, -100};
  s.vignetteStyle = "paintOverlay";
  s.hslLum[3] = -0.3f;
  const json v = camera_raw_to_value(s);
  // One member for each of the 50 elements that the positional form accepts.
  EXPECT_EQ(v.size(), 50u);
  // The float is widened to double before it is written, so the digits show the exact float
  // nearest to 0.1. That is what lets it read back equal.
  EXPECT_EQ(v.at("exposure").dump(), "0.10000000149011612");
  EXPECT_EQ(v.at("seed").dump(), "4294967295");
  // Members print in key order, with lum before sat, although the initialiser above gives hue,
  // sat, lum.
  EXPECT_EQ(v.at("gradeHighlights").dump(), R"({"hue":359.5,"lum":-100.0,"sat":12.0})");
  auto back = camera_raw_from_value(v);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(CameraRawCodec::equal(*back, s));
  s.tint = std::numeric_limits<float>::infinity();
  // JSON has no infinity, so the field becomes null. Such a record cannot make the round trip,
  // since null is refused for an f32.
  EXPECT_TRUE(camera_raw_to_value(s).at("tint").is_null());
}

}  // namespace
}  // namespace qv::algo::camera_raw_json_test
