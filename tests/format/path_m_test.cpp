/*
 * Checks the JSON forms of vector paths and of the records that wrap them. A nested text is built
 * up from a knot to a path to a named path, so that a fault at any depth shows in the outermost
 * round trip. The other tests feed in shortened or broken texts and expect either the defaults,
 * written out in full, or an exact refusal. A refusal deep inside a path surfaces with its own
 * text alone, without saying where it occurred.
 */
#include "format/path_m.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::path_m_test {
namespace {

using test::check_cases;
using test::pretty;

const std::string kKnot =
    R"({"anchor": {"x": 1.5, "y": -2.0}, "in_ctrl": {"x": 0.0, "y": 0.0}, "out_ctrl": {"x": 3.0, "y": 4.0}, "smooth": true})";
// Built from kKnot, which must be defined first, since constants like these are initialised in the
// order they appear in the file. Op, fill rule and the inverted flag all differ from their
// defaults, so a member lost in reading or writing cannot go unnoticed.
const std::string kPath = R"({"subpaths": [{"closed": true, "knots": [)" + kKnot +
                          R"(], "op": "Subtract"}], "fill_rule": "EvenOdd", "inverted": true})";

TEST(PathRecords, RecordForms) {
  test::check_record_forms<KnotCodec>(pretty(kKnot));
  test::check_record_forms<SubpathCodec>(pretty(R"({"closed": false, "knots": [], "op": "Join"})"));
  test::check_record_forms<PathCodec>(pretty(kPath));
  // In a named path psd_raw is a string, not the list of byte values that a duotone has under the
  // same key.
  test::check_record_forms<NamedPathCodec>(pretty(R"({"name": "Path 1", "path": )" + kPath + R"(, "psd_raw": "raw"})"));
  test::check_record_forms<ClippingPathCodec>(pretty(R"({"name": "Path 1", "flatness": 0.5})"));
  test::check_record_forms<VectorMaskCodec>(pretty(
      R"({"path": {"subpaths": [], "fill_rule": "NonZero", "inverted": false}, "enabled": true, "linked": false, "density": 0.75, "feather": 2.0})"));
}

TEST(PathRecords, DefaultsAndErrors) {
  // An empty path in both forms is written back whole.
  for (const char* text : {R"({"subpaths": []})", "[[]]"}) {
    // In "[[]]" the outer array is the path and the inner one its empty list of subpaths; the
    // other two elements are left to their defaults. A plain "[]" lacks that list and is refused
    // below.
    const nlohmann::json v = nlohmann::json::parse(text);
    auto p = PathCodec::read(base::tree_value(v));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(test::written<PathCodec>(*p), pretty(R"({"subpaths": [], "fill_rule": "NonZero", "inverted": false})"));
  }
  // The name of a choice is judged before its value, so {"Center": 5} reports the unknown name and
  // not the 5. In the text that repeats subpaths the later list replaces the empty one, and its
  // closed value of 1 is then refused. The unknown key between them is skipped. Points may be
  // arrays, but null is not a coordinate.
  check_cases<PathCodec>({
      {R"({"fill_rule": "NonZero"})", "missing field `subpaths`"},
      {"[]", "invalid length 0, expected struct Path with 3 elements"},
      {R"([[], "NonZero", false, 1])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"subpaths": [], "fill_rule": "evenodd"})", "unknown variant `evenodd`, expected `NonZero` or `EvenOdd`"},
      {R"({"subpaths": [], "fill_rule": {"EvenOdd": null, "NonZero": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"subpaths": [], "fill_rule": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"subpaths": [], "fill_rule": {"Center": 5}})", "unknown variant `Center`, expected `NonZero` or `EvenOdd`"},
      {R"({"subpaths": [], "fill_rule": null})", "invalid type: null, expected string or map"},
      {R"({"subpaths": [{"closed": true, "knots": [], "op": 3}]})", "invalid type: integer `3`, expected string or map"},
      {R"({"subpaths": [{"closed": true, "knots": [{"anchor": {"x": 0, "y": 0}, "in_ctrl": {"x": 0, "y": 0}}]}]})",
       "missing field `out_ctrl`"},
      {R"({"subpaths": [{"closed": true, "knots": [], "op": "Divide"}]})",
       "unknown variant `Divide`, expected one of `Combine`, `Subtract`, `Intersect`, `Exclude`, `Join`"},
      {R"({"subpaths": [], "comment": [1, 2], "subpaths": [{"closed": 1, "knots": []}]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"subpaths": [{"closed": true, "knots": [{"anchor": [0, null], "in_ctrl": [0, 0], "out_ctrl": [0, 0]}]}]})",
       "invalid type: null, expected f64"},
  });
  // Two elements are enough for a named path, since psd_raw may be missing from the end of the
  // array. The path in that case is itself in array form.
  check_cases<NamedPathCodec>({
      {R"({"name": "a", "path": {"subpaths": []}, "psd_raw": 5})", "invalid type: integer `5`, expected a string"},
      {R"(["a", [[]]])", "ok"},
  });
  check_cases<ClippingPathCodec>({{R"({"name": "a"})", "missing field `flatness`"},
                                  {R"({"name": "a", "flatness": null})", "invalid type: null, expected f32"}});
  // The missing feather is refused in both forms: by name in the object, and as a length of 4 out
  // of 5 in the array. The string "true" does not pass as a boolean.
  check_cases<VectorMaskCodec>({
      {R"({"path": {"subpaths": []}, "enabled": true, "linked": true, "density": 1})", "missing field `feather`"},
      {R"({"path": {"subpaths": []}, "enabled": "true", "linked": true, "density": 1, "feather": 0})",
       "invalid type: string \"true\", expected a boolean"},
      {R"([{"subpaths": []}, true, true, 1])", "invalid length 4, expected struct VectorMask with 5 elements"},
  });
}

// The path comes before the name here, which makes no difference in the object form because
// members are found by key. The absent raw text stays empty in the value but is written as an
// explicit null, so the key is there in the output.
TEST(PathRecords, NamedPathWithoutRawTextWritesNull) {
  const nlohmann::json v = nlohmann::json::parse(R"({"path": {"subpaths": []}, "name": "Work"})");
  auto p = NamedPathCodec::read(base::tree_value(v));
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->psd_raw.has_value());
  EXPECT_NE(test::written<NamedPathCodec>(*p).find("\"psd_raw\": null"), std::string::npos);
}

}  // namespace
}  // namespace qv::format::path_m_test
