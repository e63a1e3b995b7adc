/*
 * Checks the JSON form of the small values a manifest is built from: geometry, guides, colours,
 * pixel formats, locks and enumerations. Well-formed samples go through the shared form checks,
 * and tables pair other input with the exact text of the outcome, "ok" meaning that it reads. Some
 * rows carry a second expected text. Separate checks cover repeated keys, the blend mode name
 * table and a number that JSON cannot hold.
 */
#include "format/values.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::values_test {
namespace {

using test::check_cases;
using test::check_record_forms;

// Shared tail of the unknown-variant message for colour modes. The list is in a fixed order and
// part of the expected text, so a new mode changes it.
const char* const kModes =
    "one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, `Multichannel`, `Duotone`";

TEST(ManifestValues, RecordForms) {
  check_record_forms<RectCodec>("{\n  \"x0\": -5,\n  \"y0\": 0,\n  \"x1\": 1920,\n  \"y1\": 1080\n}");
  // The largest u32 must survive as an integer, without turning negative or gaining a fraction.
  check_record_forms<SizeCodec>("{\n  \"width\": 4294967295,\n  \"height\": 0\n}");
  // The sign of negative zero has to be kept in the text.
  check_record_forms<PointCodec>("{\n  \"x\": 12.5,\n  \"y\": -0.0\n}");
  check_record_forms<AffineCodec>(
      "{\n  \"m\": [\n    2.0,\n    0.0,\n    0.0,\n    2.0,\n    10.0,\n    0.1\n  ]\n}");
  check_record_forms<GuidesCodec>("{\n  \"horizontal\": [],\n  \"vertical\": [\n    100.0,\n    250.5\n  ]\n}");
  check_record_forms<ColorCodec>(
      "{\n  \"mode\": \"Lab\",\n  \"c\": [\n    0.5,\n    0.5,\n    0.5,\n    0.0\n  ],\n  \"alpha\": 1.0\n}");
  check_record_forms<PixelFormatCodec>("{\n  \"mode\": \"Cmyk\",\n  \"sample\": \"F32\",\n  \"alpha\": true\n}");
  check_record_forms<LocksCodec>(
      "{\n  \"transparency\": false,\n  \"pixels\": false,\n  \"position\": true,\n  \"artboard\": false,\n  "
      "\"all\": false\n}");
}

TEST(ManifestValues, GeometryTexts) {
  // In the last row both y1 and x1 are wrong and y1 stands first in the text, yet x1 is reported:
  // text order does not choose the error. Too few elements name the struct, too many give a
  // general length message.
  check_cases<RectCodec>({
      {R"({"x0": 10, "y0": 20, "x1": 5, "y1": 20})", "ok"},  // inverted: empty, not an error
      {"[0, 0, 100, 50]", "ok"},
      {"[0, 0, 100]", "invalid length 3, expected struct Rect with 4 elements"},
      {"[1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"x0": 0, "y0": 0, "x1": 1.0, "y1": 1})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"x0": 2147483648, "y0": 0, "x1": 1, "y1": 1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"y1": true, "x1": false, "x0": 0, "y0": 0})", "invalid type: boolean `false`, expected i32"},
  });
  // A negative whole number is an "invalid value", because the type fits and only the range does
  // not; a fraction or a string would be an "invalid type".
  check_cases<SizeCodec>({
      {R"({"width": 0, "height": 0})", "ok"},
      {R"({"width": -5, "height": 10})", "invalid value: integer `-5`, expected u32"},
      {R"({"width": 10})", "missing field `height`"},
  });
  // Whole numbers are accepted where f64 is expected, and the unknown member z is ignored, but
  // null does not stand for a missing number.
  check_cases<PointCodec>({
      {R"({"x": 1, "y": -2})", "ok"},
      {R"({"x": 1})", "missing field `y`"},
      {R"({"x": 1, "y": 2, "z": 3})", "ok"},
      {R"({"x": 1, "y": null})", "invalid type: null, expected f64"},
  });
  // The positional form needs two brackets: the outer array is the record and the inner one its
  // single member m. With one bracket the reader meets the number 1 where m should be.
  check_cases<AffineCodec>({
      {"[[1, 0, 0, 1, 0, 0]]", "ok"},
      {R"({"m": [1, 0, 0, 1, 0]})", "invalid length 5, expected an array of length 6"},
      {R"({"m": [1, 0, 0, 1, 0, 0, 0]})", "invalid length 7, expected fewer elements in array",
       "invalid length 7, expected 6 elements in sequence"},
      {"[1, 0, 0, 1, 0, 0]", "invalid type: integer `1`, expected an array of length 6"},
      {R"({"m": "identity"})", "invalid type: string \"identity\", expected an array of length 6"},
  });
  check_cases<GuidesCodec>({
      {R"({"horizontal": [1], "vertical": null})", "invalid type: null, expected a sequence"},
      {R"({"horizontal": ["1"], "vertical": []})", "invalid type: string \"1\", expected f32"},
  });
  // With a repeated key the parser keeps the last value, so x is 5 and not 1.
  const nlohmann::json v = nlohmann::json::parse(R"({"x": 1, "x": 5, "y": 2})");
  EXPECT_EQ(*PointCodec::read(base::tree_value(v)), (geom::Point{5, 2}));
  const nlohmann::json m = nlohmann::json::parse(R"({"m": [2, 0, 0, 2, 10, 20]})");
  // The last two of the six numbers are the translation: 2*1 + 0*1 + 10 = 12 and 0*1 + 2*1 + 20 =
  // 22.
  EXPECT_EQ(AffineCodec::read(base::tree_value(m))->apply({1, 1}), (geom::Point{12, 22}));
}

TEST(ManifestValues, ColourFormatAndLockTexts) {
  const std::string rgb_unknown = std::string("unknown variant `RGB`, expected ") + kModes;
  const std::string gray_unknown = std::string("unknown variant `Gray`, expected ") + kModes;
  // The array c needs four numbers even for Rgb, which uses three. 1e40 is a valid JSON number but
  // lies beyond the largest f32, about 3.4e38, so it is refused as a value instead of becoming
  // infinity.
  check_cases<ColorCodec>({
      {R"({"mode": "Rgb", "c": [1, 0, 0], "alpha": 1})", "invalid length 3, expected an array of length 4"},
      {R"({"mode": "RGB", "c": [1, 0, 0, 0], "alpha": 1})", rgb_unknown},
      {R"({"c": [1, 0, 0, 0], "alpha": 1})", "missing field `mode`"},
      {R"(["Grayscale", [0.5, 0, 0, 0], 0.25])", "ok"},
      {R"(["Grayscale", [0.5, 0, 0, 0]])", "invalid length 2, expected struct Color with 3 elements"},
      {R"(["Gray", [0.5, 0, 0, 0], 0.25])", gray_unknown},
      {R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": "1"})", "invalid type: string \"1\", expected f32"},
      {R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1e40})", "invalid value: floating point `1e+40`, expected f32"},
  });
  check_cases<PixelFormatCodec>({
      {R"({"mode": "Cmyk", "sample": "F32", "alpha": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"mode": "Rgb", "sample": "u8", "alpha": true})", "unknown variant `u8`, expected one of `U8`, `U16`, `F32`"},
  });
  check_cases<LocksCodec>({
      {R"({"transparency": true, "pixels": false, "position": false, "artboard": false})", "missing field `all`"},
  });
}

// An enumeration value is a plain string or a map with one key whose value is null. Names are
// matched with their case.
TEST(ManifestValues, EnumerationTexts) {
  check_cases<ColorModeCodec>({
      {R"("rgb")", "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
                   "`Multichannel`, `Duotone`"},
      {R"({"Rgb": null})", "ok"},
      {R"({"Rgb": {}})", "invalid type: map, expected unit", "ok"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
  });
  check_cases<LabelColorCodec>({
      {R"("None")", "ok"},
      {R"({"Blue": null})", "ok"},
      {R"("Purple")", "unknown variant `Purple`, expected one of `None`, `Red`, `Orange`, `Yellow`, `Green`, `Blue`, "
                      "`Violet`, `Gray`"},
  });
  // With just two variants the message joins them by "or" and drops the "one of" used for longer
  // lists.
  check_cases<ChannelIndicatesCodec>({
      {R"("selectedAreas")", "ok"},
      {R"("SelectedAreas")", "unknown variant `SelectedAreas`, expected `maskedAreas` or `selectedAreas`"},
  });
  const char* const blend_names =
      "one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, `ColorBurn`, `LinearBurn`, `DarkerColor`, "
      "`Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, `LighterColor`, `Overlay`, `SoftLight`, `HardLight`, "
      "`VividLight`, `LinearLight`, `PinLight`, `HardMix`, `Difference`, `Exclusion`, `Subtract`, `Divide`, `Hue`, "
      "`Saturation`, `Color`, `Luminosity`";
  const std::string multiply_unknown = std::string("unknown variant `multiply`, expected ") + blend_names;
  check_cases<BlendModeCodec>({
      {R"("Multiply")", "ok"},
      {R"("multiply")", multiply_unknown},
      {R"({"Screen": null})", "ok"},
      {R"({"Screen": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"Screen": {}})", "invalid type: map, expected unit", "ok"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Screen": null, "Hue": null})", "invalid value: map, expected map with a single key"},
      {"4", "invalid type: integer `4`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
  });
  // Every mode writes its own name and reads back to itself.
  for (size_t i = 0; i < color::kBlendModeNames.size(); ++i) {
    // Relies on the enumerators being numbered from 0 without gaps, in the order of the name
    // table.
    const auto mode = static_cast<color::BlendMode>(i);
    const std::string text = test::written<BlendModeCodec>(mode);
    EXPECT_EQ(text, "\"" + std::string(color::kBlendModeNames[i]) + "\"");
    const nlohmann::json v = nlohmann::json::parse(text);
    EXPECT_EQ(*BlendModeCodec::read(base::tree_value(v)), mode);
  }
  // The loop could still pass if table and enumeration were ordered differently, as it goes by
  // position alone. These two lines tie names to enumerators.
  EXPECT_EQ(color::kBlendModeNames[static_cast<size_t>(color::BlendMode::Multiply)], "Multiply");
  EXPECT_EQ(color::kBlendModeNames[static_cast<size_t>(color::BlendMode::Luminosity)], "Luminosity");
}

// JSON has no infinity. The write call itself reports nothing here; the writer keeps the failure
// and hands it out from finish, naming the member, so a caller must look at that result before
// using the text.
TEST(ManifestValues, NonFiniteColourIsRefusedBeforeSaving) {
  color::Color c;
  c.alpha = std::numeric_limits<float>::infinity();
  base::PrettyJsonWriter w;
  ColorCodec::write(w, c);
  EXPECT_EQ(std::move(w).finish().error(), "cannot save: `alpha` is not a finite number");
}

}  // namespace
}  // namespace qv::format::values_test
