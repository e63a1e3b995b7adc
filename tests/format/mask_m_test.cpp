/*
 * Checks the JSON forms and error texts of the records a layer is built from: mask, fill cache,
 * video data and Blend If ranges. Complete records go through check_record_forms, while
 * check_cases takes small broken or unusual inputs with the outcome expected for each. Where the
 * read paths disagree, a case has a third string with the other outcome. The last test also
 * compares Blend If values directly, since their equality goes by meaning and not by list length.
 */
#include "format/mask_m.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::mask_m_test {
namespace {

using test::check_cases;
using test::check_record_forms;
using test::pretty;

const std::string kSurface =
    R"({"format":{"mode":"Grayscale","sample":"U8","alpha":false},"default":"ff","tiles":[{"tx":0,"ty":1,"hash":"ab"}]})";
// The members stand in declaration order, which is also the order of the elements in the array
// form used in MaskTexts.
const std::string kMask = R"({"surface":)" + kSurface + R"(,"enabled":true,"linked":false,"density":0.5,"feather":2.0})";

TEST(LayerPartRecords, RecordForms) {
  check_record_forms<MaskMCodec>(pretty(kMask));
  check_record_forms<FillCacheMCodec>(
      pretty(R"({"fill":{"Solid":{"mode":"Rgb","c":[1.0,0.5,0.0,0.0],"alpha":1.0}},"surface":)" + kSurface + "}"));
  // Two frames and a `File` source cover the list separator and the variant that carries data;
  // `show_altered` is true so that its value has to survive.
  check_record_forms<VideoDataMCodec>(
      pretty(R"({"frames":[)" + kSurface + "," + kSurface + R"(],"source":{"File":{"path":"clip.mp4"}},"fps":25.0,"show_altered":true})"));
  check_record_forms<BlendRangeCodec>(pretty(R"({"black":[0,10],"white":[200,255]})"));
  // The second pair is away from neutral, without which the writer could treat the list as empty.
  // Its black value of 5, 5 is not split in two but still differs from the neutral 0, 0.
  check_record_forms<BlendIfCodec>(pretty(
      R"({"ranges":[[{"black":[0,0],"white":[255,255]},{"black":[0,0],"white":[255,255]}],)"
      R"([{"black":[0,10],"white":[200,255]},{"black":[5,5],"white":[255,255]}]]})"));
}

TEST(LayerPartRecords, MaskTexts) {
  // Present values are read in the sorted key order of nlohmann::json, and missing members are
  // reported only if those values are good. Unknown keys such as `opacity` are skipped, but the
  // array form has no room for extras: four elements lack `feather`, and six are one too many.
  check_cases<MaskMCodec>({
      {R"({"surface": )" + kSurface + R"(, "enabled": true, "linked": true, "density": 1})", "missing field `feather`"},
      {R"({"surface": )" + kSurface + R"(, "linked": true, "density": 1})", "missing field `enabled`"},
      {R"({"surface": )" + kSurface + R"(, "enabled": "true", "linked": true, "density": "1", "feather": 0})",
       "invalid type: string \"1\", expected f32"},  // density sorts before enabled
      {R"({"surface": )" + kSurface + R"(, "enabled": 1, "linked": true, "density": 1, "feather": 0})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"surface": )" + kSurface + R"(, "enabled": true, "linked": true, "density": 1, "feather": 0, "opacity": 0.5})",
       "ok"},
      {"[" + kSurface + ", true, true, 1]", "invalid length 4, expected struct MaskM with 5 elements"},
      {"[" + kSurface + ", true, true, 1, 0, 0]", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {"null", "invalid type: null, expected struct MaskM"},
  });
  // With both members absent the first declared, `fill`, is named. The unknown `version` does not
  // stand in the way of the report about `surface`.
  check_cases<FillCacheMCodec>({
      {"{}", "missing field `fill`"},
      {R"({"fill": {"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}, "version": 3})", "missing field `surface`"},
      {R"([{"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}])",
       "invalid length 1, expected struct FillCacheM with 2 elements"},
  });
}

TEST(LayerPartRecords, VideoTexts) {
  // `show_altered` is the one member that may be left out, in the object as well as at the end of
  // the array, so three elements pass and two do not. A null `fps` is a type error, not an absent
  // value.
  check_cases<VideoDataMCodec>({
      {R"({"frames": [], "source": "Blank", "fps": 30})", "ok"},
      {R"({"frames": [], "source": "Blank"})", "missing field `fps`"},
      {R"([[], "Blank"])", "invalid length 2, expected struct VideoDataM with 4 elements"},
      {R"([[], "Blank", 24])", "ok"},
      {R"([[], "Blank", 24, false, 1])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"frames": {}, "source": "Blank", "fps": 30})", "invalid type: map, expected a sequence"},
      {R"({"frames": [], "source": "Blank", "fps": null})", "invalid type: null, expected f32"},
  });
  // A variant without data may be a bare string or a key with null; `File` needs its data, so the
  // bare name is refused. The third strings show the more lenient path, which also takes an empty
  // map for `Blank` and an array for the members of `File`.
  check_cases<VideoSourceCodec>({
      {R"("Blank")", "ok"},
      {R"({"Blank": null})", "ok"},
      {R"({"Blank": {}})", "invalid type: map, expected unit", "ok"},
      {R"("blank")", "unknown variant `blank`, expected `Blank` or `File`"},
      {R"("File")", "invalid type: unit variant, expected struct variant"},
      {R"({"File": {"path": "clip.mp4", "x": 1}})", "ok"},
      {R"({"File": {}})", "missing field `path`"},
      {R"({"File": ["clip.mp4"]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"File": []})", "invalid type: sequence, expected struct variant",
       "invalid length 0, expected struct variant VideoSource::File with 1 element"},
      {R"({"File": ["a", "b"]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"File": "clip.mp4"})", "invalid type: string \"clip.mp4\", expected struct variant"},
      {R"({"Blank": null, "File": {"path": "x"}})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
  });
}

TEST(LayerPartRecords, BlendIfTexts) {
  const std::string neutral = R"({"black": [0, 0], "white": [255, 255]})";
  // In the array form the outer brackets are the record and the inner ones its `ranges`, so [[]]
  // is an empty list while [] lacks its only element. An entry is a pair of exactly two ranges,
  // each of which may itself be an object or an array. The bounds are whole numbers from 0 to 255:
  // 256 and -1 are out of range, and 12.5 has the wrong type.
  check_cases<BlendIfCodec>({
      {"{}", "missing field `ranges`"},
      {"null", "invalid type: null, expected struct BlendIf"},
      {R"({"ranges": []})", "ok"},
      {"[[]]", "ok"},
      {"[]", "invalid length 0, expected struct BlendIf with 1 element"},
      {"[[], 1]", "invalid length 2, expected fewer elements in array", "invalid length 2, expected 1 element in sequence"},
      {R"({"ranges": [[)" + neutral + "]]}", "invalid length 1, expected an array of length 2"},
      {R"({"ranges": [[]]})", "invalid length 0, expected an array of length 2"},
      {R"({"ranges": [[)" + neutral + "," + neutral + "," + neutral + "]]}",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
      {R"({"ranges": [{}]})", "invalid type: map, expected an array of length 2"},
      {R"({"ranges": [[{"white": [255, 255], "black": [0, 0]}, [[0, 0], [255, 255]]]]})", "ok"},
      {R"({"ranges": [[{"black": [0, 256], "white": [255, 255]}, )" + neutral + "]]}",
       "invalid value: integer `256`, expected u8"},
      {R"({"ranges": [[{"black": [0, 12.5], "white": [255, 255]}, )" + neutral + "]]}",
       "invalid type: floating point `12.5`, expected u8"},
      {R"({"ranges": [[{"black": [-1, 0], "white": [255, 255]}, )" + neutral + "]]}",
       "invalid value: integer `-1`, expected u8"},
      {R"({"ranges": [[{"black": [0, 0]}, )" + neutral + "]]}", "missing field `white`"},
      {R"({"ranges": [[[[0, 0]], )" + neutral + "]]}", "invalid length 1, expected struct BlendRange with 2 elements"},
  });
  // Neutral entries mean what no entries mean.
  doc::BlendIf none, neutral_two{{doc::BlendIfChannel{}, doc::BlendIfChannel{}}}, split = neutral_two;
  // Changes one range in the second entry only, so `split` has the same length as `neutral_two`
  // and differs from it by value alone.
  split.ranges[1].underlying.black = {10, 20};
  // An empty list and two neutral entries must compare equal because the layer writer leaves
  // neutral entries out: such a layer is read back with no entries and still has to match the one
  // that was written.
  EXPECT_TRUE(BlendIfCodec::equal(none, neutral_two));
  EXPECT_FALSE(BlendIfCodec::equal(none, split));
  EXPECT_FALSE(BlendIfCodec::equal(neutral_two, split));
}

}  // namespace
}  // namespace qv::format::mask_m_test
