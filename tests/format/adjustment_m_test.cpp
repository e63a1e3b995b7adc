/*
 * Checks how AdjustmentCodec reads adjustment records from JSON and writes them back, down to the
 * exact text written and the exact error for malformed input. A text is parsed by nlohmann::json,
 * read along a base::ReadPath, written again and compared with a canonical text. The two paths
 * part ways on some forms: Content accepts a body given as an array of its members and an empty
 * map for Invert, while Tree refuses both. The shared fragments at the top serve as input and as
 * expected output, so changing a default value or the way numbers are written affects several
 * tests at once.
 */
#include "format/adjustment_m.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::adjustment_m_test {
namespace {

using test::check_cases;
using test::pretty;

// Members stand in the order the codec writes them and numbers carry their ".0", because this text
// is also pasted into expected output that is compared character by character.
const std::string kIdentityLevels =
    R"({"in_black": 0.0, "in_white": 1.0, "gamma": 1.0, "out_black": 0.0, "out_white": 1.0})";
// The six ranges start 60 apart and each spans 90, so neighbours overlap by 30: the first ends at
// 45 where the second began at 15. The same list is what the codec supplies when a stored
// HueSaturation has no "ranges".
const std::string kStandardRanges =
    R"([{"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [-45.0, -15.0, 15.0, 45.0]},
        {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [15.0, 45.0, 75.0, 105.0]},
        {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [75.0, 105.0, 135.0, 165.0]},
        {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [135.0, 165.0, 195.0, 225.0]},
        {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [195.0, 225.0, 255.0, 285.0]},
        {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [255.0, 285.0, 315.0, 345.0]}])";
// One row of four numbers, used three times for the ChannelMixer matrix and nine times for the
// SelectiveColor adjustments, the lengths those members require.
const std::string kRow = "[0.0, -10.0, 5.5, 100.0]";

// One written form per kind, in variant order.
std::vector<std::string> canonical_kinds() {
  // The position in this list must equal the variant index, which EveryKindRoundTrips checks, so a
  // new kind goes in at its variant place. Many values differ from the defaults, such as "Cmyk"
  // for the space, so that a member lost on the way would show. Others show that reading changes
  // nothing: the first curve has its points in falling input order, a saturation of 500 is not
  // clamped, and 4294967295 is the largest u32.
  return {
      R"({"BrightnessContrast": {"brightness": 10.0, "contrast": -20.0, "legacy": true}})",
      R"({"Levels": {"master": )" + kIdentityLevels + R"(, "per_channel": [)" + kIdentityLevels + ", " +
          kIdentityLevels +
          R"(, {"in_black": 0.25, "in_white": 0.75, "gamma": 0.0, "out_black": 0.5, "out_white": 0.5}], "space": "Cmyk", "black": )" +
          kIdentityLevels + "}}",
      R"({"Curves": {"master": [{"input": 1.0, "output": 0.0}, {"input": 0.0, "output": 1.0}], "per_channel": [[], [], [{"input": 0.5, "output": 0.5}]], "space": "Lab", "black": []}})",
      R"({"Exposure": {"exposure": 0.5, "offset": 0.0, "gamma": 1.0}})",
      R"({"Vibrance": {"vibrance": 20.0, "saturation": -10.0}})",
      R"({"HueSaturation": {"hue": 180.0, "saturation": 500.0, "lightness": 0.0, "colorize": true, "ranges": )" +
          kStandardRanges + "}}",
      R"({"ColorBalance": {"shadows": [1.0, 2.0, 3.0], "midtones": [0.0, 0.0, 0.0], "highlights": [-1.0, 0.0, 1.0], "preserve_luminosity": false}})",
      R"({"BlackWhite": {"weights": [40.0, 60.0, 40.0, 60.0, 20.0, 80.0], "tint": [0.5, 0.25, 1.0]}})",
      R"({"PhotoFilter": {"color": [1.0, 0.5, 0.0], "density": 2.5, "preserve_luminosity": true}})",
      R"({"ChannelMixer": {"matrix": [)" + kRow + ", " + kRow + ", " + kRow + R"(], "monochrome": true}})",
      R"({"ColorLookup": {"name": "Film", "lut": [0.0, 0.5, 1.0], "size": 2, "tetrahedral": true, "dither": false}})",
      R"("Invert")",
      R"({"Posterize": {"levels": 4294967295}})",
      R"({"Threshold": {"level": -1.0}})",
      R"({"GradientMap": {"stops": [[0.0, [0.0, 0.0, 0.0]], [1.0, [1.0, 0.5, 0.0]]], "reverse": true, "dither": true}})",
      R"({"SelectiveColor": {"relative": false, "adjustments": [)" + kRow + ", " + kRow + ", " + kRow + ", " + kRow +
          ", " + kRow + ", " + kRow + ", " + kRow + ", " + kRow + ", " + kRow + "]}}",
      R"({"Unsupported": {"psd_key": "blwh", "raw": [0, 255, 16]}})",
  };
}

// Returns the written text on success and the error text on failure, so one string comparison can
// serve for either outcome. The reader receives the address of v, so v has to stay alive while it
// reads.
std::string round_trip(const std::string& text, base::ReadPath path) {
  const nlohmann::json v = nlohmann::json::parse(text);
  auto a = AdjustmentCodec::read({&v, path});
  return a ? test::written<AdjustmentCodec>(*a) : a.error();
}

TEST(AdjustmentRecords, EveryKindRoundTrips) {
  const auto kinds = canonical_kinds();
  // Without this check a kind missing from the end of the list would go unnoticed, as the loop
  // runs only over what the list holds.
  ASSERT_EQ(kinds.size(), doc::kAdjustmentKindCount);
  for (size_t i = 0; i < kinds.size(); ++i) {
    // The comparison is on exact text, so member order and the difference between 0 and 0.0 both
    // count. The canonical text is also the input of the read below.
    const std::string canonical = pretty(kinds[i]);
    for (base::ReadPath path : test::kPaths) {
      const nlohmann::json v = nlohmann::json::parse(canonical);
      auto a = AdjustmentCodec::read({&v, path});
      ASSERT_TRUE(a) << canonical << ": " << a.error();
      EXPECT_EQ(a->index(), i);
      EXPECT_EQ(test::written<AdjustmentCodec>(*a), canonical) << test::path_name(path);
      // The text check above cannot exercise equal(), so the written form is read a second time
      // and the two values, built independently, are compared with each other.
      const nlohmann::json again = nlohmann::json::parse(test::written<AdjustmentCodec>(*a));
      auto b = AdjustmentCodec::read({&again, path});
      ASSERT_TRUE(b) << b.error();
      EXPECT_TRUE(AdjustmentCodec::equal(*a, *b));
    }
    // Every body of an object also reads from an array of its members, as buffered content.
    nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(kinds[i]);
    // Invert is written as a bare string and has no body to turn into an array.
    if (!ordered.is_object()) continue;
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    // The order of the members decides which field each value lands in, which is why the text was
    // parsed as ordered_json. Plain json sorts its keys: the Exposure body 0.5, 0.0, 1.0
    // (exposure, offset, gamma) would come out as exposure, gamma, offset, and offset and gamma
    // would change places.
    for (auto it = ordered.begin().value().begin(); it != ordered.begin().value().end(); ++it) arr.push_back(*it);
    const std::string as_array = "{\"" + ordered.begin().key() + "\": " + arr.dump() + "}";
    EXPECT_EQ(round_trip(as_array, base::ReadPath::Content), canonical) << as_array;
    // The same text has to fail along the Tree path, where a struct body must be an object.
    EXPECT_EQ(round_trip(as_array, base::ReadPath::Tree), "invalid type: sequence, expected struct variant");
  }
}

TEST(AdjustmentRecords, DefaultsOfAbsentMembers) {
  // Both "space" and "black" are left out here; they come back as "Rgb" and the identity levels.
  EXPECT_EQ(round_trip(R"({"Levels": {"master": )" + kIdentityLevels + R"(, "per_channel": [)" + kIdentityLevels +
                           ", " + kIdentityLevels + ", " + kIdentityLevels + "]}}",
                       base::ReadPath::Content),
            pretty(R"({"Levels": {"master": )" + kIdentityLevels + R"(, "per_channel": [)" + kIdentityLevels + ", " +
                   kIdentityLevels + ", " + kIdentityLevels + R"(], "space": "Rgb", "black": )" + kIdentityLevels +
                   "}}"));
  // A stored Curves adjustment without `black` has an empty black curve, not the identity one.
  EXPECT_EQ(round_trip(R"({"Curves": {"master": [], "per_channel": [[], [], []]}})", base::ReadPath::Content),
            pretty(R"({"Curves": {"master": [], "per_channel": [[], [], []], "space": "Rgb", "black": []}})"));
  // The integers in the input are accepted for float members and written back as 0.0.
  EXPECT_EQ(round_trip(R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": false}})",
                       base::ReadPath::Content),
            pretty(R"({"HueSaturation": {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "colorize": false, "ranges": )" +
                   kStandardRanges + "}}"));
  // An absent tint is written as an explicit null, not left out.
  EXPECT_EQ(round_trip(R"({"BlackWhite": {"weights": [1, 2, 3, 4, 5, 6]}})", base::ReadPath::Content),
            pretty(R"({"BlackWhite": {"weights": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "tint": null}})"));
  // An array may stop early only where the rest have defaults. Three of the five members are
  // given, and "tetrahedral" and "dither" become false; with two, "size" is missing and the read
  // fails, as ErrorTexts shows.
  EXPECT_EQ(round_trip(R"({"ColorLookup": ["L", null, 17]})", base::ReadPath::Content),
            pretty(R"({"ColorLookup": {"name": "L", "lut": null, "size": 17, "tetrahedral": false, "dither": false}})"));
  // The unknown member "extra" is skipped without an error and does not appear in the output,
  // while the absent "dither" becomes false.
  EXPECT_EQ(round_trip(R"({"GradientMap": {"stops": [], "reverse": false, "extra": 1}})", base::ReadPath::Content),
            pretty(R"({"GradientMap": {"stops": [], "reverse": false, "dither": false}})"));
  // Both spellings of a kind without a body are read, but only the bare string is ever written.
  for (const char* invert : {R"("Invert")", R"({"Invert": null})"})
    EXPECT_EQ(round_trip(invert, base::ReadPath::Tree), "\"Invert\"");
  EXPECT_EQ(round_trip(R"({"Invert": {}})", base::ReadPath::Content), "\"Invert\"");
}

// Names are matched with their case, so "levels" is unknown although "Levels" exists. When several
// members are absent, the error names the first in declared order: a body with only "legacy"
// reports "brightness", not "contrast".
TEST(AdjustmentRecords, ErrorTexts) {
  // The message lists all seventeen kinds in variant order, the same order as canonical_kinds, so
  // adding or moving a kind changes this text too.
  const std::string kinds =
      "one of `BrightnessContrast`, `Levels`, `Curves`, `Exposure`, `Vibrance`, `HueSaturation`, `ColorBalance`, "
      "`BlackWhite`, `PhotoFilter`, `ChannelMixer`, `ColorLookup`, `Invert`, `Posterize`, `Threshold`, "
      "`GradientMap`, `SelectiveColor`, `Unsupported`";
  // This text is left open on purpose: the list is closed, but the Levels body and the outer
  // object are not. Each case that uses it adds a "space" member and the closing braces.
  const std::string levels = R"({"Levels": {"master": )" + kIdentityLevels + R"(, "per_channel": [)" +
                             kIdentityLevels + ", " + kIdentityLevels + ", " + kIdentityLevels + "]";
  // A case holds the input, the error and, where the Content path differs from Tree, a third text
  // with the Content result; "ok" means Content accepts the input. Lists that are too long are the
  // usual difference: Tree expects "fewer elements in array", Content names the count it wanted.
  // Number limits are tested just past the edge: 4294967296 is one above the largest u32 and 256
  // one above the largest u8. A whole number written as 4.0 is still refused for an integer, and
  // 1e40 is refused because f32 ends near 3.4e38.
  check_cases<AdjustmentCodec>({
      {R"("levels")", "unknown variant `levels`, expected " + kinds},
      {R"({"Brightness": {}})", "unknown variant `Brightness`, expected " + kinds},
      {R"({"Levels": {}, "Curves": {}})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {R"("Levels")", "invalid type: unit variant, expected struct variant"},
      {R"({"Levels": null})", "invalid type: null, expected struct variant"},
      {R"({"Invert": []})", "invalid type: sequence, expected unit"},
      {R"({"Invert": {"a": 1}})", "invalid type: map, expected unit"},
      {R"({"Invert": {}})", "invalid type: map, expected unit", "ok"},
      {R"({"BrightnessContrast": {"brightness": 10, "contrast": 0}})", "missing field `legacy`"},
      {R"({"BrightnessContrast": {"legacy": true}})", "missing field `brightness`"},
      {R"({"BrightnessContrast": {"brightness": 0, "contrast": 0, "legacy": 1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"BrightnessContrast": {"brightness": 1e40, "contrast": 0, "legacy": true}})",
       "invalid value: floating point `1e+40`, expected f32"},
      {levels + R"(, "space": "rgb"}})", "unknown variant `rgb`, expected one of `Rgb`, `Cmyk`, `Lab`"},
      {levels + R"(, "space": {"Lab": {}}}})", "invalid type: map, expected unit", "ok"},
      {R"({"Levels": {"master": [0, 1, 1, 0], "per_channel": []}})",
       "invalid length 4, expected struct LevelsChannel with 5 elements"},
      {R"({"Levels": {"master": )" + kIdentityLevels + R"(, "per_channel": [)" + kIdentityLevels + "]}}",
       "invalid length 1, expected an array of length 3"},
      {R"({"Exposure": [0.5, 0]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected struct variant Adjustment::Exposure with 3 elements"},
      {R"({"Exposure": [0.5, 0, 1, 2]})", "invalid type: sequence, expected struct variant",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"BlackWhite": [[1, 2, 3, 4, 5, 6]]})", "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Adjustment::BlackWhite with 2 elements"},
      {R"({"BlackWhite": {"weights": [1, 2, 3, 4, 5]}})", "invalid length 5, expected an array of length 6"},
      {R"({"ColorBalance": {"shadows": [1, 2, 3, 4], "midtones": [0, 0, 0], "highlights": [0, 0, 0], "preserve_luminosity": true}})",
       "invalid length 4, expected fewer elements in array", "invalid length 4, expected 3 elements in sequence"},
      {R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": false, "ranges": []}})",
       "invalid length 0, expected an array of length 6"},
      {R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": false, "ranges": [{"hue": 0}]}})",
       "missing field `saturation`"},
      {R"({"ColorLookup": ["L"]})", "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Adjustment::ColorLookup with 5 elements"},
      {R"({"ColorLookup": ["L", null]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected struct variant Adjustment::ColorLookup with 5 elements"},
      {R"({"Posterize": {"levels": 4.0}})", "invalid type: floating point `4.0`, expected u32"},
      {R"({"Posterize": {"levels": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"Posterize": {"levels": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"GradientMap": {"stops": [{"a": 1}], "reverse": false}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"GradientMap": {"stops": [[0.5]], "reverse": false}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"GradientMap": {"stops": [[0.5, [1, 0, 0], 1]], "reverse": false}})",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
      {R"({"GradientMap": {"stops": [[0.5, [1, 0]]], "reverse": false}})",
       "invalid length 2, expected an array of length 3"},
      {R"({"ChannelMixer": {"matrix": [[1, 0, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]], "monochrome": false}})",
       "invalid length 5, expected fewer elements in array", "invalid length 5, expected 4 elements in sequence"},
      {R"({"SelectiveColor": {"relative": true, "adjustments": [[0, 0, 0, 0]]}})",
       "invalid length 1, expected an array of length 9"},
      {R"({"Unsupported": {"psd_key": "k", "raw": [0, 256]}})", "invalid value: integer `256`, expected u8"},
      {R"({"Unsupported": {"psd_key": "k", "raw": [1.0]}})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"Unsupported": {"psd_key": "k", "raw": "AAEC"}})", "invalid type: string \"AAEC\", expected a sequence"},
      {R"({"Unsupported": {"psd_key": "k", "raw": null}})", "invalid type: null, expected a sequence"},
  });
}

}  // namespace
}  // namespace qv::format::adjustment_m_test
