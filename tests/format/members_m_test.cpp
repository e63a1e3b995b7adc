/*
 * Pins down how the document's smaller records are read from JSON and written back: which members
 * may be left out, what they then become, and the exact text of a refusal. Complete texts go
 * through check_record_forms, shortened ones through read_ok, which hands back the value for
 * comparison, and broken ones through check_cases, which pairs an input with its expected outcome.
 * A colour text and a surface text are shared and spliced into larger records, so that a case
 * varies just the member it is about. The tests share nothing but these constants and can run in
 * any order.
 */
#include "format/members_m.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::members_m_test {
namespace {

using test::check_cases;
using test::pretty;

// The numbers keep their decimal point because nlohmann::json stores 1 as an integer and 1.0 as a
// floating point value and prints them differently. Written colours carry the fraction, so a text
// that stands for written output needs it too.
const std::string kRed = R"({"mode": "Rgb", "c": [1.0, 0.0, 0.0, 0.0], "alpha": 1.0})";
const std::string kSurface =
    R"({"format": {"mode": "Grayscale", "sample": "U8", "alpha": false}, "default": "00", "tiles": []})";

// Parses the text, reads it through the tree form and returns the value for the caller to compare.
// A refusal is recorded with its text but does not stop the test, and the parsed tree is a named
// local so that it lives through the read. Text that is not JSON at all makes parse throw, which
// also fails the test.
template <class C>
typename C::type read_ok(const std::string& text) {
  const nlohmann::json v = nlohmann::json::parse(text);
  auto r = C::read(base::tree_value(v));
  EXPECT_TRUE(r) << r.error();
  // After a refusal there is no value to dereference, so a default-constructed one stands in and
  // the caller's comparisons can still run. This needs a default constructor on the record type.
  return r ? *r : typename C::type{};
}

TEST(DocumentMembers, RecordForms) {
  // A spot value is a two-element array, a colour followed by a number, and not an object with
  // named members.
  const std::string spot = "[" + kRed + ", 0.25]";
  test::check_record_forms<ChannelMCodec>(pretty(R"({"name": "Spot 1", "surface": )" + kSurface + R"(, "spot": )" +
                                                 spot + R"(, "color": )" + kRed +
                                                 R"(, "opacity": 1.5, "indicates": "selectedAreas"})"));
  test::check_record_forms<PatternMCodec>(
      pretty(R"({"id": "p1", "name": "Dots", "width": 64, "height": 32, "surface": )" + kSurface + "}"));
  // The two lists hold different triples: a resource starts with a number, while a global block is
  // three strings. A null exif beside a filled xmp covers both states of the optional texts in one
  // record.
  test::check_record_forms<MetadataMCodec>(pretty(
      R"({"xmp": "<x/>", "exif": null, "psd_resources": [[1005, "", "k1"]], "psd_global_blocks": [["3842494d", "4c617972", "k2"]]})"));
  test::check_record_forms<GlobalLightCodec>(pretty(R"({"angle": 120.0, "altitude": 30.0})"));
  test::check_record_forms<ColorTableCodec>(pretty(R"({"colors": [[0, 128, 255]], "transparent": 3})"));
  // Here psd_raw is a list of numbers, one per byte, with 255 as the largest a byte can hold.
  test::check_record_forms<DuotoneCodec>(pretty(
      R"({"inks": [{"name": "Black", "color": [0.0, 0.0, 0.0], "curve": [{"input": 0.0, "output": 0.5}]}], "psd_raw": [1, 2, 255]})"));
  // A work_start of 2 differs from the 0 that an absent one gets, so losing the member on the way
  // would show.
  test::check_record_forms<TimelineCodec>(
      pretty(R"({"fps": 24.0, "duration": 30, "current": 3, "work_start": 2, "work_end": 29})"));
  // The ruler carries its optional protractor point here, and the active group is 7 although the
  // list holds one group, since the number is carried as given.
  test::check_record_forms<MeasurementCodec>(pretty(
      R"({"scale": {"pixel_length": 2.0, "logical_length": 0.5, "units": "mm"}, "count_groups": [{"name": "G", "color": )" +
      kRed + R"(, "marker_size": 3, "label_size": 9, "visible": false, "points": [[1.0, 2.5]]}], "active_count_group": 7, "ruler": {"start": [0.0, 0.0], "end": [10.0, 0.0], "protractor": [0.0, 5.0]}})"));
  test::check_record_forms<NoteCodec>(pretty(R"({"author": "A", "color": )" + kRed +
                                             R"(, "text": "t", "position": [1.0, 2.0], "popup": [0.0, 0.0, 100.0, 50.0], "open": true, "modified": "now"})"));
  // The keys of a slice are camel case, unlike the snake case of the records above. The negative
  // outset shows that these four numbers are signed, while the four background numbers are bytes.
  test::check_record_forms<SlicesCodec>(pretty(
      R"({"groupName": "G", "list": [{"id": 1, "groupId": 2, "origin": "layer", "layer": 17, "name": "s", "rect": {"x0": 0, "y0": 0, "x1": 10, "y1": 10}, "kind": "noImage", "url": "u", "target": "t", "message": "m", "alt": "a", "cellTextIsHtml": true, "cellText": "c", "horizontalAlign": 4, "verticalAlign": 1, "background": [255, 16, 32, 48], "outsets": [-2, 0, 0, 0]}]})"));
}

TEST(DocumentMembers, DefaultsOfAbsentMembers) {
  // Just the two required members are given, so the remaining four show their defaults: no spot,
  // opaque red, an opacity of one half and masked areas.
  const ChannelM alpha = read_ok<ChannelMCodec>(R"({"name": "Alpha 1", "surface": )" + kSurface + "}");
  EXPECT_FALSE(alpha.spot);
  EXPECT_EQ(alpha.color, (color::Color{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}));
  // One half has an exact float representation, so plain equality is enough.
  EXPECT_EQ(alpha.opacity, 0.5f);
  EXPECT_EQ(alpha.indicates, doc::ChannelIndicates::MaskedAreas);
  // In the array form members are matched by position, here name, surface and spot, and the last
  // three fall back to the same defaults as in the object. The null cannot be dropped: an object
  // may omit spot, but an array of two elements is refused, as the error cases for this record
  // show.
  const ChannelM from_array = read_ok<ChannelMCodec>(R"(["Alpha 1", )" + kSurface + ", null]");
  EXPECT_TRUE(ChannelMCodec::equal(alpha, from_array));

  // The absent work_start becomes 0, the fourth value of the expected timeline. The other four
  // members are required.
  EXPECT_EQ(read_ok<TimelineCodec>(R"({"fps": 30, "duration": 30, "current": 0, "work_end": 29})"),
            (doc::Timeline{30, 30, 0, 0, 29}));
  // All members of a measurement have defaults, so an empty object and an empty array both read as
  // the default value.
  EXPECT_EQ(read_ok<MeasurementCodec>("{}"), doc::Measurement{});
  EXPECT_EQ(read_ok<MeasurementCodec>("[]"), doc::Measurement{});
  // An empty object inside the list still counts as an element: the result is one default group,
  // not an empty list.
  EXPECT_EQ(read_ok<MeasurementCodec>(R"({"count_groups": [{}]})").count_groups, std::vector<doc::CountGroup>(1));
  // Defaults apply member by member inside a nested record too: the given length of 2 stays, and
  // the other two members become 1.0 and "pixels".
  EXPECT_EQ(read_ok<MeasurementCodec>(R"({"scale": {"pixel_length": 2}})").scale,
            (doc::MeasurementScale{2.0, 1.0, "pixels"}));
  EXPECT_EQ(read_ok<NoteCodec>("{}"), doc::Note{});
  // The array stops after two of seven elements, and the rest take their defaults. Grayscale is
  // used because it is not the mode of the default channel colour above, so a mode that was read
  // stands out.
  const doc::Note short_note = read_ok<NoteCodec>(R"(["A", {"mode": "Grayscale", "c": [0.5, 0, 0, 0], "alpha": 1}])");
  EXPECT_EQ(short_note.author, "A");
  EXPECT_EQ(short_note.color.mode, raster::ColorMode::Grayscale);
  EXPECT_EQ(short_note.popup, (std::array<double, 4>{}));
  const doc::Slice slice = read_ok<SliceCodec>(R"({"id": 5})");
  EXPECT_EQ(slice.id, 5u);
  EXPECT_EQ(slice.origin, doc::SliceOrigin::User);
  EXPECT_EQ(slice.kind, doc::SliceKind::Image);
  EXPECT_FALSE(slice.layer || slice.background);
  // The outermost array is the record, the next one its list of colours and the innermost a single
  // colour of three bytes. Unlike the spot of a channel, transparent may be missing from the end
  // of the array form.
  const doc::ColorTable table = read_ok<ColorTableCodec>("[[[1, 2, 3]]]");
  EXPECT_EQ(table.colors.size(), 1u);
  EXPECT_FALSE(table.transparent);
  const doc::Duotone duotone = read_ok<DuotoneCodec>(R"({"inks": []})");
  // The raw bytes sit behind a pointer, and null means that the record had none. Writing such a
  // value still produces the key, with null as its value.
  EXPECT_EQ(duotone.psd_raw, nullptr);
  EXPECT_NE(test::written<DuotoneCodec>(duotone).find("\"psd_raw\": null"), std::string::npos);
  // An empty byte list is kept apart from none.
  EXPECT_NE(read_ok<DuotoneCodec>(R"({"inks": [], "psd_raw": []})").psd_raw, nullptr);
}

TEST(DocumentMembers, ChannelAndPatternErrors) {
  const std::string red = kRed;
  // Absent and null are different things: opacity and color have defaults when absent but refuse
  // null, while spot accepts it. Some cases carry a third string, a second expected outcome for
  // the same input, as with arrays that are too long. An array that is too short names the record
  // or tuple it was meant to fill.
  check_cases<ChannelMCodec>({
      {R"({"surface": )" + kSurface + "}", "missing field `name`"},
      {R"(["a", )" + kSurface + "]", "invalid length 2, expected struct ChannelM with 6 elements"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "spot": [)" + red + "]}",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "spot": [)" + red + ", 1, 2]}",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "spot": {}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "opacity": "1"})", "invalid type: string \"1\", expected f32"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "opacity": null})", "invalid type: null, expected f32"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "indicates": "spot"})",
       "unknown variant `spot`, expected `maskedAreas` or `selectedAreas`"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "indicates": {}})",
       "invalid value: map, expected map with a single key"},
      {R"({"name": "a", "surface": )" + kSurface + R"(, "color": null})", "invalid type: null, expected struct Color"},
  });
  // A width of 64.0 is refused as a wrong type although it is a whole number, because a number
  // written with a fraction is never turned into an integer here. A width of -1 is an integer, but
  // outside the range of u32, so it is reported as a wrong value instead.
  check_cases<PatternMCodec>({
      {R"({"id": "p", "name": "n", "width": 1, "surface": )" + kSurface + "}", "missing field `height`"},
      {R"({"id": "p", "name": "n", "width": 64.0, "height": 1, "surface": )" + kSurface + "}",
       "invalid type: floating point `64.0`, expected u32"},
      {R"({"id": "p", "name": "n", "width": -1, "height": 1, "surface": )" + kSurface + "}",
       "invalid value: integer `-1`, expected u32"},
      {R"(["p", "n", 1, 1])", "invalid length 4, expected struct PatternM with 5 elements"},
      {"7", "invalid type: integer `7`, expected struct PatternM"},
  });
}

TEST(DocumentMembers, MetadataAndBlockLists) {
  // Both lists must be present even when they have nothing to say, while xmp and exif may be
  // absent. Writing restores the absent pair as explicit nulls.
  const MetadataM empty = read_ok<MetadataMCodec>(R"({"psd_resources": [], "psd_global_blocks": []})");
  EXPECT_EQ(test::written<MetadataMCodec>(empty),
            pretty(R"({"xmp": null, "exif": null, "psd_resources": [], "psd_global_blocks": []})"));
  // When several required members are missing, the first one in the record's order is named, so an
  // empty object reports psd_resources. A resource number must fit u16: 65535 is the largest
  // accepted, 70000 is out of range, and 5.0 fails by type before its range matters.
  check_cases<MetadataMCodec>({
      {"[null, null, [], []]", "ok"},
      {R"({"xmp": null, "psd_resources": []})", "missing field `psd_global_blocks`"},
      {"{}", "missing field `psd_resources`"},
      {"[null, null, []]", "invalid length 3, expected struct MetadataM with 4 elements"},
      {R"({"exif": 5, "psd_resources": [], "psd_global_blocks": []})", "invalid type: integer `5`, expected a string"},
      {R"({"psd_resources": [[65535, "", "k"]], "psd_global_blocks": []})", "ok"},
      {R"({"psd_resources": [[70000, "", "k"]], "psd_global_blocks": []})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"psd_resources": [[5.0, "", "k"]], "psd_global_blocks": []})",
       "invalid type: floating point `5.0`, expected u16"},
      {R"({"psd_resources": [[5, ""]], "psd_global_blocks": []})", "invalid length 2, expected a tuple of size 3"},
      {R"({"psd_resources": [], "psd_global_blocks": [{"a": 1}]})", "invalid type: map, expected a tuple of size 3"},
      // The hex texts are examined only when the document is built.
      {R"({"psd_resources": [], "psd_global_blocks": [["3842494", "zz", ""]]})", "ok"},
      {"null", "invalid type: null, expected struct MetadataM"},
  });
  // This block is a pair of strings, where the global blocks of the metadata are triples.
  check_cases<PsdBlockMCodec>({
      {R"(["4c756e69", "k"])", "ok"},
      {R"(["4c756e69"])", "invalid length 1, expected a tuple of size 2"},
      {R"(["a", "b", "c"])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  });
}

TEST(DocumentMembers, TableTimelineMeasurementErrors) {
  // A colour is exactly three bytes, so two or four numbers are refused, as is 256, one past the
  // largest byte. The empty array fails at position 0 because colors has no default.
  check_cases<ColorTableCodec>({
      {R"({"colors": [[1, 2]]})", "invalid length 2, expected an array of length 3"},
      {R"({"colors": [[1, 2, 3, 4]]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"colors": [[256, 0, 0]]})", "invalid value: integer `256`, expected u8"},
      {R"({"colors": [[1.5, 0, 0]]})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"colors": [], "transparent": 300})", "invalid value: integer `300`, expected u8"},
      {"[]", "invalid length 0, expected struct ColorTable with 2 elements"},
  });
  // The curve of an ink and both ends of a curve point are required. In the case with an input of
  // 128 the integer is accepted, and the read then stops at the absent output.
  check_cases<DuotoneCodec>({
      {R"({"psd_raw": null})", "missing field `inks`"},
      {R"({"inks": [{"name": "a", "color": [0, 0, 0]}]})", "missing field `curve`"},
      {R"({"inks": [{"name": "a", "color": [0, 0, 0, 0], "curve": []}]})",
       "invalid length 4, expected fewer elements in array", "invalid length 4, expected 3 elements in sequence"},
      {R"({"inks": [{"name": "a", "color": [0, 0, 0], "curve": [{"input": 128}]}]})", "missing field `output`"},
      {R"({"inks": [], "psd_raw": [0, 256]})", "invalid value: integer `256`, expected u8"},
  });
  // For an array that is too short, the length in the message is the position of the first
  // required member not found, which need not be the number of elements given. Three elements
  // leave work_start absent at position 3, its default is taken, and work_end is then missing at
  // position 4, so the message says 4. With two elements the required current is missing at
  // position 2, so it says 2.
  check_cases<TimelineCodec>({
      {R"({"fps": 30, "duration": 30, "current": 0})", "missing field `work_end`"},
      {R"({"current": 0})", "missing field `fps`"},
      {R"({"fps": "24", "duration": 1, "current": 0, "work_end": 0})", "invalid type: string \"24\", expected f32"},
      {R"({"fps": 24, "duration": 1, "current": -1, "work_end": 0})", "invalid value: integer `-1`, expected usize"},
      {R"({"fps": 24, "duration": 1, "current": 2.5, "work_end": 0})",
       "invalid type: floating point `2.5`, expected usize"},
      {"[]", "invalid length 0, expected struct Timeline with 5 elements"},
      {"[30, 30]", "invalid length 2, expected struct Timeline with 5 elements"},
      {"[30, 30, 0]", "invalid length 4, expected struct Timeline with 5 elements"},
      {"[30, 30, 0, 0]", "invalid length 4, expected struct Timeline with 5 elements"},
      {"[30, 30, 0, 0, 29]", "ok"},
      {"[30, 30, 0, 0, 29, 1]", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
  });
  // The marker size 4294967296 is one more than u32 can hold. An active group of 7 with a single
  // group is accepted, so reading does not compare the index with the list. In the ruler with a
  // null start and a short end, the message is about end, because nlohmann::json keeps object keys
  // sorted and end comes first.
  check_cases<MeasurementCodec>({
      {"null", "invalid type: null, expected struct Measurement"},
      {R"({"scale": 1})", "invalid type: integer `1`, expected struct MeasurementScale"},
      {R"({"scale": {"pixel_length": null}})", "invalid type: null, expected f64"},
      {R"({"count_groups": [{"marker_size": 4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"count_groups": [[]], "active_count_group": 7})", "ok"},
      {R"({"count_groups": ["g"]})", "invalid type: string \"g\", expected struct CountGroup"},
      {R"({"active_count_group": 1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"active_count_group": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"ruler": {"start": [0, 0]}})", "missing field `end`"},
      {R"({"ruler": [[0, 0], [1, 1]]})", "ok"},
      {R"({"ruler": [[0, 0]]})", "invalid length 1, expected struct Ruler with 3 elements"},
      {R"({"ruler": {"start": [0, 0], "end": [1, 1], "protractor": null}})", "ok"},
      {R"({"ruler": {"start": null, "end": [1]}})", "invalid length 1, expected an array of length 2"},
      {R"({"ruler": {"start": [0, 0, 0], "end": [1, 1]}})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"ruler": {"start": {"x": 0, "y": 0}, "end": [1, 1]}})", "invalid type: map, expected an array of length 2"},
      {R"({"ruler": "r"})", "invalid type: string \"r\", expected struct Ruler"},
      {"[{}, [], 0, null, 1]", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
  });
}

TEST(DocumentMembers, NoteAndSliceErrors) {
  // A note has seven elements, so the trailing 1 is the eighth. The number 1 is not taken as true,
  // and a popup must have all four numbers.
  check_cases<NoteCodec>({
      {R"(["a", {"mode": "Rgb", "c": [1, 1, 0.5, 0], "alpha": 1}, "t", [0, 0], [0, 0, 0, 0], false, "", 1])", "invalid length 8, expected fewer elements in array",
       "invalid length 8, expected 7 elements in sequence"},
      {R"({"popup": [0, 0, 0]})", "invalid length 3, expected an array of length 4"},
      {R"({"open": 1})", "invalid type: integer `1`, expected a boolean"},
  });
  // A choice may be written as its name or as an object with that name as its single key and null
  // as the value. So {"auto": null} reads, while a value of false or a second key is refused.
  // Names must match in case. The id is limited to u32, the layer to u64, and neither may be
  // negative.
  check_cases<SliceCodec>({
      {R"({"origin": "Auto"})", "unknown variant `Auto`, expected one of `auto`, `layer`, `user`"},
      {R"({"origin": 0})", "invalid type: integer `0`, expected string or map"},
      {R"({"origin": {"auto": null}})", "ok"},
      {R"({"origin": {"user": false}})", "invalid type: boolean `false`, expected unit"},
      {R"({"origin": {"auto": null, "user": null}})", "invalid value: map, expected map with a single key"},
      {R"({"kind": "NoImage"})", "unknown variant `NoImage`, expected one of `image`, `noImage`, `table`"},
      {R"({"background": [256, 0, 0, 0]})", "invalid value: integer `256`, expected u8"},
      {R"({"background": null, "outsets": [-2, 0, 0, 0]})", "ok"},
      {R"({"id": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"layer": -1})", "invalid value: integer `-1`, expected u64"},
  });
  // The optional members hold their values once they are given, in contrast to the slice with just
  // an id in the defaults test.
  const doc::Slice s = read_ok<SliceCodec>(R"({"origin": "layer", "layer": 17, "background": [255, 16, 32, 48]})");
  EXPECT_EQ(s.origin, doc::SliceOrigin::Layer);
  EXPECT_EQ(s.layer, std::optional<uint64_t>(17));
  EXPECT_EQ(s.background, (std::optional<std::array<uint8_t, 4>>{{255, 16, 32, 48}}));
}

}  // namespace
}  // namespace qv::format::members_m_test
