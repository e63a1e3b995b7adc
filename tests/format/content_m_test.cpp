/*
 * Checks how the records for layer content are read from JSON and written back: warps, text, smart
 * content, artboards, strokes and live shapes. Full samples built from shared fragments must come
 * back as the same text, while short inputs must give "ok" or one exact error message. A case's
 * third string is the result for buffered content, where it differs from a direct read. The last
 * test skips the codecs and turns warps in memory into JSON values.
 */
#include "format/content_m.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "format/record_checks.hpp"

namespace qv::format::content_m_test {
namespace {

using test::check_cases;
using test::check_record_forms;
using test::pretty;

// Floats are spelled with a decimal point because samples are compared as text, and a float member
// is written as 1.0 even when it was read as 1.
const std::string kRed = R"({"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0})";
const std::string kAffine = R"({"m":[1.0,0.0,0.0,1.0,10.0,-20.0]})";
// With no tiles listed, the samples refer to no stored pixels. The default has eight hex digits,
// which fits four channels of one byte each.
const std::string kSurface =
    R"({"format":{"mode":"Rgb","sample":"U8","alpha":true},"default":"00000000","tiles":[]})";
const std::string kMesh =
    R"({"us":[0.0,1.0],"vs":[0.0,1.0],"points":[[0.0,0.0],[1.0,0.0],[2.0,0.5],[3.0,0.0]]})";
// A warp's distortion keys are hDistort and vDistort, while the text warp inside kText spells them
// horizontal_distortion and vertical_distortion. The two records cannot stand in for each other.
const std::string kWarp = R"({"style":"custom","bend":50.0,"hDistort":-10.0,"vDistort":0.0,"vertical":true,)"
                          R"("bounds":[0.0,0.0,200.0,100.0],"mesh":)" + kMesh + "}";
// weight is an integer and keeps its plain 700, while sizes and scales are floats. Members that
// may be absent, such as leading_pt, are written as null and not dropped.
const std::string kCharStyle =
    R"({"font_family":"Serif","font_style":"Bold","postscript_name":null,"weight":700,"italic":false,)"
    R"("size_pt":18.0,"color":)" + kRed + R"(,"tracking":0.0,"leading_pt":null,"baseline_shift_pt":0.0,)"
    R"("horizontal_scale":1.0,"vertical_scale":1.0,"underline":true,"strikethrough":false,"faux_bold":false,)"
    R"("faux_italic":false,"kerning":"Optical","kern":0.0,"caps":"Normal","ligatures":true,)"
    R"("discretionary_ligatures":false,"features":[],"variations":[],"language":"en"})";
const std::string kParagraphStyle =
    R"({"align":"Center","first_line_indent_pt":0.0,"start_indent_pt":4.0,"end_indent_pt":0.0,)"
    R"("space_before_pt":0.0,"space_after_pt":6.0,"auto_leading":1.25,"direction":"Auto","hyphenate":false,)"
    R"("style_sheet":3})";
// The run and the paragraph both have length 5, the length of "Hello", so each covers the whole
// text.
const std::string kText =
    R"({"text":"Hello","font_family":"Serif","size_pt":12.0,"color":)" + kRed + R"(,"transform":)" + kAffine +
    R"(,"cache":)" + kSurface + R"(,"psd_raw":"a1b2","runs":[{"len":5,"style":)" + kCharStyle +
    R"(}],"paragraphs":[{"len":5,"style":)" + kParagraphStyle +
    R"(}],"shape":{"Box":{"x":1.0,"y":2.0,"width":300.0,"height":40.0}},"orientation":"Vertical",)"
    R"("antialias":"Crisp","warp":{"style":"arc","value":50.0,"horizontal_distortion":0.0,)"
    R"("vertical_distortion":-5.0,"horizontal":false}})";
// The filter parameters mix 1, 2.5 and 4 on purpose: they have no record type of their own, so
// integers must stay integers when written back.
const std::string kSmart =
    R"({"source":{"kind":"embedded","file_name":"logo.psb","blob":"00ff"},"transform":)" + kAffine +
    R"(,"smart_filters":[{"command":"filter.blur.gaussianBlur","params":{"a":[1,2.5],"radius":4},)"
    R"("blend":"Screen","opacity":0.5,"visible":false}],"cache":)" + kSurface +
    R"(,"psd_raw":"ab","filters_enabled":false,"filter_mask":{"surface":)" + kSurface +
    R"(,"enabled":true,"linked":true,"density":1.0,"feather":0.0},"warp":)" + kWarp +
    R"(,"stack_mode":"Median"})";

TEST(ContentRecords, RecordForms) {
  check_record_forms<BezierMeshCodec>(pretty(kMesh));
  check_record_forms<WarpCodec>(pretty(kWarp));
  check_record_forms<TextWarpCodec>(
      pretty(R"({"style":"","value":0.0,"horizontal_distortion":1.5,"vertical_distortion":0.0,"horizontal":true})"));
  // The custom background carries a colour and is therefore an object with one key; the plain
  // backgrounds are bare strings.
  check_record_forms<ArtboardCodec>(pretty(R"({"rect":{"x0":0,"y0":0,"x1":1080,"y1":1920},"background":{"custom":)" +
                                           kRed + R"(},"preset":"Phone"})"));
  // Null parameters are a value in their own right and must come back as null.
  check_record_forms<SmartFilterCodec>(pretty(
      R"({"command":"filter.noise.add","params":null,"blend":"Normal","opacity":1.0,"visible":true})"));
  // The miter limit of 4 differs from the default of 100, so a value lost in reading would show up
  // in the text.
  check_record_forms<ShapeStrokeCodec>(pretty(
      R"({"width":2.0,"paint":{"Solid":)" + kRed + R"(},"opacity":0.5,"align":"Inside","cap":"Round",)"
      R"("join":"Bevel","miter_limit":4.0,"dashes":[3.0,1.0],"dash_offset":0.5})"));
  check_record_forms<TextRunCodec>(pretty(R"({"len":5,"style":)" + kCharStyle + "}"));
  // A run of length zero is accepted; the codec does not compare lengths with any text.
  check_record_forms<ParagraphRunCodec>(pretty(R"({"len":0,"style":)" + kParagraphStyle + "}"));
  // This sample and the next give all 13 and all 9 members of their records, so neither leans on a
  // default for a missing one.
  check_record_forms<TextContentMCodec>(pretty(kText));
  check_record_forms<SmartContentMCodec>(pretty(kSmart));
}

// The unions tagged by `kind` and the externally tagged ones, every variant written and read back.
TEST(ContentRecords, UnionsRoundTrip) {
  // The codec argument only serves to deduce its type, as read is static. A failed ASSERT leaves
  // just this lambda, so the remaining variants are still tried.
  const auto round_trip = [](const std::string& compact, auto codec) {
    using C = decltype(codec);
    const std::string text = pretty(compact);
    // Both ways of reading must lead to the same written text.
    for (base::ReadPath path : test::kPaths) {
      const nlohmann::json v = nlohmann::json::parse(text);
      auto r = C::read({&v, path});
      ASSERT_TRUE(r) << r.error() << " " << compact;
      EXPECT_EQ(test::written<C>(*r), text);
    }
  };
  round_trip(R"({"kind":"rect","rect":[0.0,0.0,10.0,20.0],"radii":[1.0,1.0,2.0,2.0]})", LiveShapeCodec{});
  round_trip(R"({"kind":"ellipse","rect":[0.0,0.0,10.0,20.0]})", LiveShapeCodec{});
  round_trip(R"({"kind":"polygon","rect":[0.0,0.0,10.0,20.0],"sides":5,"star_ratio":0.5})", LiveShapeCodec{});
  round_trip(R"({"kind":"line","from":[0.0,0.0],"to":[10.0,20.0],"weight":2.0})", LiveShapeCodec{});
  round_trip(R"({"kind":"linked","path":"a.psb"})", SmartSourceMCodec{});
  // The quotes belong to the JSON: a variant without data is a bare string, not an object.
  round_trip(R"("Point")", TextShapeCodec{});
  // The fourth background, custom, is covered by the artboard sample in the test above.
  for (const char* bg : {R"("white")", R"("black")", R"("transparent")"}) round_trip(bg, ArtboardBackgroundCodec{});
}

TEST(ContentRecords, WarpTexts) {
  const std::string styles =
      "one of `none`, `custom`, `arc`, `arcLower`, `arcUpper`, `arch`, `bulge`, `shellLower`, `shellUpper`, "
      "`flag`, `wave`, `fish`, `rise`, `fisheye`, `inflate`, `squeeze`, `twist`";
  // A variant without data may also be a map of its name to null; an empty map in place of null
  // passes only as buffered content. Unknown keys are skipped, so {"note": "x"} fails for its
  // missing style. In ["arc", 10] the elements at indexes 2 to 4 take defaults, and bounds at
  // index 5 has none, hence length 5. With bounds given, six elements are enough because the mesh
  // is optional. A repeated bend is accepted.
  check_cases<WarpCodec>({
      {R"({"style": {"twist": null}, "bounds": [0, 0, 1, 1]})", "ok"},
      {R"({"style": {"twist": {}}, "bounds": [0, 0, 1, 1]})", "invalid type: map, expected unit", "ok"},
      {R"({"style": {"twist": 1}, "bounds": [0, 0, 1, 1]})", "invalid type: integer `1`, expected unit"},
      {R"({"style": {"arc": null, "flag": null}, "bounds": [0, 0, 1, 1]})",
       "invalid value: map, expected map with a single key"},
      {R"({"style": "Arc", "bounds": [0, 0, 1, 1]})", "unknown variant `Arc`, expected " + styles},
      {R"({"note": "x"})", "missing field `style`"},
      {R"({"style": "arc", "bounds": [0, 0, 1]})", "invalid length 3, expected an array of length 4"},
      {R"({"style": "arc", "bounds": [0, 0, 1, 1, 1]})", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"style": "arc", "bounds": [0, 0, 1, 1], "bend": null})", "invalid type: null, expected f64"},
      {R"({"style": "arc", "bounds": [0, 0, 1, 1], "bend": 1, "bend": 2})", "ok"},
      {"[]", "invalid length 0, expected struct Warp with 7 elements"},
      {R"(["arc", 10])", "invalid length 5, expected struct Warp with 7 elements"},
      {R"(["arc", 10, 0, 0, false, [0, 0, 1, 1]])", "ok"},
      {R"(["arc", 10, 0, 0, false, [0, 0, 1, 1], null, 1])", "invalid length 8, expected fewer elements in array",
       "invalid length 8, expected 7 elements in sequence"},
  });
  // None of the three lists has a default: [[], []] stops at index 2, where points should be. Each
  // point must be a pair, and numbers in quotes are not converted.
  check_cases<BezierMeshCodec>({
      {R"({"points": []})", "missing field `us`"},
      {"[[], []]", "invalid length 2, expected struct BezierMesh with 3 elements"},
      {R"({"us": [], "vs": [], "points": [[0, 0, 0]]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"us": [], "vs": [], "points": [[0]]})", "invalid length 1, expected an array of length 2"},
      {R"({"us": ["0"], "vs": [], "points": []})", "invalid type: string \"0\", expected f64"},
  });
  // Unlike the warp above, this record has no default for its distortions, so ["arc", 50] already
  // stops at index 2.
  check_cases<TextWarpCodec>({
      {R"({"style": "arc", "value": 50, "horizontal_distortion": 0, "vertical_distortion": 0})",
       "missing field `horizontal`"},
      {R"({"style": "arc", "value": "50", "horizontal_distortion": 0, "vertical_distortion": 0, "horizontal": true})",
       "invalid type: string \"50\", expected f32"},
      {R"(["arc", 50])", "invalid length 2, expected struct TextWarp with 5 elements"},
  });
  // Written back whole: every key, the mesh as null.
  const nlohmann::json arc = nlohmann::json::parse(R"({"style": "arc", "bounds": [0, 0, 200, 100]})");
  // Only style and bounds are given, the two members without a default. The integer bounds come
  // back as floats.
  auto w = WarpCodec::read(base::BufferedContent(arc));
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(test::written<WarpCodec>(*w),
            pretty(R"({"style":"arc","bend":0.0,"hDistort":0.0,"vDistort":0.0,"vertical":false,)"
                   R"("bounds":[0.0,0.0,200.0,100.0],"mesh":null})"));
}

TEST(ContentRecords, ArtboardAndSourceTexts) {
  const std::string rect = R"({"x0": 0, "y0": 0, "x1": 10, "y1": 10})";
  // The background is required but the preset is not, so two elements make a valid array and one
  // does not. "custom" as a bare string is refused because it needs a colour with it.
  check_cases<ArtboardCodec>({
      {R"({"rect": )" + rect + R"(, "background": "white"})", "ok"},
      {R"({"rect": )" + rect + "}", "missing field `background`"},
      {"[" + rect + "]", "invalid length 1, expected struct Artboard with 3 elements"},
      {"[" + rect + R"(, "black"])", "ok"},
      {R"({"rect": )" + rect + R"(, "background": "custom"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"rect": )" + rect + R"(, "background": "grey"})",
       "unknown variant `grey`, expected one of `white`, `black`, `transparent`, `custom`"},
      {R"({"rect": )" + rect + R"(, "background": {"white": {}}})", "invalid type: map, expected unit", "ok"},
      {R"({"rect": )" + rect + R"(, "background": {"white": 0}})", "invalid type: integer `0`, expected unit"},
      {R"({"rect": )" + rect + R"(, "background": 1})", "invalid type: integer `1`, expected string or map"},
  });
  // The tag comes first: an empty array lacks its kind before any length is counted. Lengths in
  // the other messages leave the tag out, so ["embedded", "a.psb"] has length 1 and ["linked"] has
  // length 0. As buffered content a tag may also be an index, where 1 selects linked and 2 is out
  // of range.
  check_cases<SmartSourceMCodec>({
      {R"({"kind": "embedded", "file_name": "a.psb"})", "missing field `blob`"},
      {R"({"file_name": "a.psb", "blob": "x"})", "missing field `kind`"},
      {R"(["linked", "b.psb"])", "ok"},
      {"[]", "missing field `kind`"},
      {R"({"kind": "Embedded", "file_name": "a", "blob": "b"})",
       "unknown variant `Embedded`, expected `embedded` or `linked`"},
      // A tag given by index is read only as buffered content, as everything inside a content is.
      {R"({"kind": 1, "path": "a.psb"})", "invalid type: integer `1`, expected variant identifier", "ok"},
      {R"({"kind": 2, "path": "a.psb"})", "invalid type: integer `2`, expected variant identifier",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"(["embedded", "a.psb"])", "invalid length 1, expected struct variant SmartSourceM::Embedded with 2 elements"},
      {R"(["linked"])", "invalid length 0, expected struct variant SmartSourceM::Linked with 1 element"},
      {R"(["linked", "a", "b"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"kind": "linked", "path": 5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected internally tagged enum SmartSourceM"},
  });
  // No member has a default, so arrays need exactly five elements and an object missing visible
  // fails. Null parameters are fine, but null for visible is not.
  check_cases<SmartFilterCodec>({
      {R"(["filter.blur.gaussianBlur", {"radius": 2}, "Normal", 1, true])", "ok"},
      {R"(["filter.blur.gaussianBlur", {"radius": 2}, "Normal", 1])",
       "invalid length 4, expected struct SmartFilter with 5 elements"},
      {R"(["f", null, "Normal", 1, true, 0])", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {R"({"command": "f", "params": null, "blend": "Normal", "opacity": 1})", "missing field `visible`"},
      {R"({"command": "f", "params": null, "blend": "Normal", "opacity": 1, "visible": null})",
       "invalid type: null, expected a boolean"},
      {R"({"command": "f", "params": null, "blend": "Normal", "opacity": "1", "visible": true})",
       "invalid type: string \"1\", expected f32"},
      {R"("f")", "invalid type: string \"f\", expected struct SmartFilter"},
  });
  // Parameters are carried unchanged, their keys written in byte order.
  const nlohmann::json f = nlohmann::json::parse(
      R"({"command": "f", "params": {"z": 1, "a": [1.0, -2]}, "blend": "Normal", "opacity": 1, "visible": true})");
  auto filter = SmartFilterCodec::read(base::BufferedContent(f));
  ASSERT_TRUE(filter) << filter.error();
  // Inside the parameters 1.0 and -2 keep their forms, while opacity, a float member, turns from 1
  // into 1.0.
  EXPECT_EQ(test::written<SmartFilterCodec>(*filter),
            pretty(R"({"command":"f","params":{"a":[1.0,-2],"z":1},"blend":"Normal","opacity":1.0,"visible":true})"));
}

TEST(ContentRecords, StrokeAndShapePartTexts) {
  // Every member has a default, so both {} and [] are valid. Elements are checked in order: in the
  // arrays of ten, the bad paint at index 1 is reported before the excess length is noticed.
  check_cases<ShapeStrokeCodec>({
      {"{}", "ok"},
      {"[]", "ok"},
      {R"([2, {"Solid": {"mode": "Rgb", "c": [0, 0, 1, 0], "alpha": 1}}, 0.5, "Inside"])", "ok"},
      {"[1, null, 1, \"Center\", \"Butt\", \"Miter\", 100, [], 0, 1]", "invalid type: null, expected string or map",
       "invalid type: null, expected string or map"},
      {"[1, \"Solid\", 1, \"Center\", \"Butt\", \"Miter\", 100, [], 0, 1]",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"width": null})", "invalid type: null, expected f32"},
      {R"({"cap": "round"})", "unknown variant `round`, expected one of `Butt`, `Round`, `Square`"},
      {R"({"join": {"Bevel": null}})", "ok"},
      {R"({"align": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"dashes": [1, "2"]})", "invalid type: string \"2\", expected f32"},
  });
  // The defaults of an empty stroke, and a short array taking the rest from them.
  const nlohmann::json short_form = nlohmann::json::parse(R"([5])");
  // The single element sets the width to 5, and the other eight members keep their defaults.
  auto s = ShapeStrokeCodec::read(base::BufferedContent(short_form));
  ASSERT_TRUE(s) << s.error();
  vector::ShapeStroke expected;
  expected.width = 5;
  EXPECT_EQ(*s, expected);
  // This pins the default itself. The comparison above would still pass if the default changed,
  // because both sides would change with it.
  EXPECT_EQ(expected.miter_limit, 100.0f);
  const nlohmann::json too_long = nlohmann::json::parse(R"([1, {"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}},
      1, "Center", "Butt", "Miter", 100, [], 0, 1])");
  // All nine members are valid here, so the tenth element is the only thing left to report.
  auto s10 = ShapeStrokeCodec::read(base::BufferedContent(too_long));
  ASSERT_FALSE(s10);
  EXPECT_EQ(s10.error(), "invalid length 10, expected 9 elements in sequence");

  // As with the sources, the length leaves out the tag: ["ellipse"] counts 0 of 1. A rect must
  // give its radii, and the number of sides cannot be negative.
  check_cases<LiveShapeCodec>({
      {R"({"kind": "rect", "rect": [0, 0, 1, 1]})", "missing field `radii`"},
      {R"(["line", [0, 0], [1, 1], 2])", "ok"},
      {R"(["ellipse"])", "invalid length 0, expected struct variant LiveShape::Ellipse with 1 element"},
      {R"({"kind": "polygon", "rect": [0, 0, 1, 1], "sides": -1, "star_ratio": 0.5})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind": "star"})", "unknown variant `star`, expected one of `rect`, `ellipse`, `polygon`, `line`"},
  });
  // Box needs its four numbers, so the bare name is refused. A direct read rejects any array as
  // the data of Box, whatever its length; buffered content takes four elements and complains about
  // three.
  check_cases<TextShapeCodec>({
      {R"("Box")", "invalid type: unit variant, expected struct variant"},
      {R"({"Box": [1, 2, 3, 4]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"Box": [1, 2, 3]})", "invalid type: sequence, expected struct variant",
       "invalid length 3, expected struct variant TextShape::Box with 4 elements"},
      {R"("Circle")", "unknown variant `Circle`, expected `Point` or `Box`"},
      {"[]", "invalid type: sequence, expected string or map"},
  });
}

TEST(ContentRecords, TextContentTexts) {
  // Holds the five required members without braces, so that cases can append further ones.
  const std::string base = R"("text": "Hi", "font_family": "Sans", "size_pt": 12, "color": )" + kRed +
                           R"(, "transform": )" + kAffine;
  // The first case lacks both font_family and color, and the earlier one is named. Where size_pt
  // or text is repeated, the error concerns the appended value, so the later one counts. The lists
  // refuse null, while cache, psd_raw and warp accept it as absent.
  check_cases<TextContentMCodec>({
      {R"({"text": "Hi", "size_pt": 12, "transform": )" + kAffine + "}", "missing field `font_family`"},
      {"{" + base + R"(, "antialias": "smooth"})",
       "unknown variant `smooth`, expected one of `None`, `Sharp`, `Crisp`, `Strong`, `Smooth`, `Windows`, `WindowsLcd`"},
      {"{" + base + R"(, "orientation": "Left"})", "unknown variant `Left`, expected `Horizontal` or `Vertical`"},
      {"{" + base + R"(, "runs": null})", "invalid type: null, expected a sequence"},
      {"{" + base + R"(, "size_pt": true})", "invalid type: boolean `true`, expected f32"},
      {"{" + base + R"(, "text": 5})", "invalid type: integer `5`, expected a string"},
      {"{" + base + R"(, "cache": null, "psd_raw": null, "warp": null})", "ok"},
  });
  // Only the required members: the rest take their defaults and are written back whole.
  const nlohmann::json v = nlohmann::json::parse("{" + base + "}");
  auto text = TextContentMCodec::read(base::BufferedContent(v));
  ASSERT_TRUE(text) << text.error();
  // Checked on the value as well as in the text below, so a wrong default cannot be hidden by the
  // writer.
  EXPECT_EQ(text->antialias, doc::TextAntialias::Smooth);
  EXPECT_EQ(test::written<TextContentMCodec>(*text),
            pretty(R"({"text":"Hi","font_family":"Sans","size_pt":12.0,"color":)" + kRed + R"(,"transform":)" +
                   kAffine + R"(,"cache":null,"psd_raw":null,"runs":[],"paragraphs":[],"shape":"Point",)"
                   R"("orientation":"Horizontal","antialias":"Smooth","warp":null})"));
  // These five elements are the same required members that suffice as an object. The array form
  // fills in no defaults here, so reading stops at index 5, the cache.
  const nlohmann::json arr = nlohmann::json::parse(R"(["Hi", "Sans", 12, )" + kRed + ", " + kAffine + "]");
  auto five = TextContentMCodec::read(base::BufferedContent(arr));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error(), "invalid length 5, expected struct variant ContentM::Text with 13 elements");
}

TEST(ContentRecords, SmartContentTexts) {
  const std::string linked = R"("source": {"kind": "linked", "path": "a.psb"})";
  const std::string base = linked + R"(, "transform": )" + kAffine + R"(, "smart_filters": [])";
  // The first missing member is named, so {"cache": null} complains about source. filters_enabled
  // is a plain boolean and refuses null, although it may be left out; stack_mode is optional and
  // accepts it. A repeated cache is no error.
  check_cases<SmartContentMCodec>({
      {"{" + linked + "}", "missing field `transform`"},
      {R"({"cache": null})", "missing field `source`"},
      {"{" + base + R"(, "filters_enabled": null})", "invalid type: null, expected a boolean"},
      {"{" + base + R"(, "stack_mode": null})", "ok"},
      {"{" + base + R"(, "stack_mode": {"Median": null}})", "ok"},
      {"{" + base + R"(, "stack_mode": "median"})",
       "unknown variant `median`, expected one of `Entropy`, `Kurtosis`, `Maximum`, `Mean`, `Median`, `Minimum`, "
       "`Range`, `Skewness`, `StandardDeviation`, `Summation`, `Variance`"},
      {"{" + base + R"(, "cache": null, "cache": )" + kSurface + "}", "ok"},
  });
  const nlohmann::json v = nlohmann::json::parse("{" + base + "}");
  auto smart = SmartContentMCodec::read(base::BufferedContent(v));
  ASSERT_TRUE(smart) << smart.error();
  // Filters count as enabled when nothing is said; the other members left out are written as null.
  EXPECT_EQ(test::written<SmartContentMCodec>(*smart),
            pretty(R"({"source":{"kind":"linked","path":"a.psb"},"transform":)" + kAffine +
                   R"(,"smart_filters":[],"cache":null,"psd_raw":null,"filters_enabled":true,"filter_mask":null,)"
                   R"("warp":null,"stack_mode":null})"));
  // An object may leave out psd_raw, but an array may not: with four elements, reading stops at
  // index 4, where it should be.
  const nlohmann::json four = nlohmann::json::parse(R"([{"kind": "linked", "path": "a"}, )" + kAffine + ", [], null]");
  auto r = SmartContentMCodec::read(base::BufferedContent(four));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid length 4, expected struct variant ContentM::Smart with 9 elements");
}

TEST(WarpValues, EveryMemberAlwaysPresent) {
  geom::Warp none;
  none.bounds = {0, 0, 100, 50};
  // The keys stand in alphabetical order because nlohmann::json sorts them, unlike the text that
  // WarpCodec writes.
  EXPECT_EQ(warp_to_value(none).dump(),
            R"({"bend":0.0,"bounds":[0.0,0.0,100.0,50.0],"hDistort":0.0,"mesh":null,"style":"none",)"
            R"("vDistort":0.0,"vertical":false})");
  geom::Warp custom;
  custom.style = geom::WarpStyle::Custom;
  custom.mesh = geom::BezierMesh{};
  // A mesh that is present but empty gives three empty lists, which keeps it distinct from the
  // null of a warp with no mesh.
  EXPECT_EQ(warp_to_value(custom).at("mesh").dump(), R"({"points":[],"us":[],"vs":[]})");
  custom.mesh->us = {0, 0.5, 1};
  // JSON has no NaN or infinity. Both are put in here to check that each becomes null, inside a
  // list as well as in a member.
  custom.mesh->points = {{1, std::numeric_limits<double>::quiet_NaN()}};
  custom.bend = std::numeric_limits<double>::infinity();
  const nlohmann::json c = warp_to_value(custom);
  EXPECT_EQ(c.at("style"), "custom");
  // A float value holding infinity would not count as null here, so the conversion has to happen
  // in warp_to_value and not when the text is dumped.
  EXPECT_TRUE(c.at("bend").is_null());
  EXPECT_EQ(c.at("mesh").at("points").dump(), "[[1.0,null]]");
  EXPECT_EQ(c.at("mesh").at("us").dump(), "[0.0,0.5,1.0]");

  // With no text warp the result is null itself, not an object with empty members.
  EXPECT_TRUE(text_warp_to_value(std::nullopt).is_null());
  // 0.1f has no exact binary form. Widened to a double it prints as 0.10000000149011612, while -20
  // and 5 are exact and stay short.
  doc::TextWarp arc{"arc", 0.1f, -20, 5, false};
  EXPECT_EQ(text_warp_to_value(arc).dump(),
            R"({"horizontal":false,"horizontal_distortion":-20.0,"style":"arc","value":0.10000000149011612,)"
            R"("vertical_distortion":5.0})");
}

}  // namespace
}  // namespace qv::format::content_m_test
