/*
 * Checks the JSON form of character and paragraph styles in both directions. The writer turns a
 * style into an object with fixed keys; the reader accepts an object or an array in member order,
 * fills what is absent from defaults, and otherwise returns an error text. Round trips tie the two
 * together, and tables of bad input fix the exact wording and which of several problems is
 * reported. Non-finite floats are the exception to the round trip, as they are written as null.
 */
#include "doc/text_style_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace qv::doc::text_style_json_test {
namespace {

using nlohmann::json;

// The style_sheet key is written only when set, which is why the count goes from 9 to 10. Other
// keys are present even at their default values.
TEST(StyleWriter, ParagraphKeysAndWidenedFloats) {
  ParagraphStyle p;
  json v = paragraph_style_to_value(p);
  EXPECT_EQ(v.size(), 9u);
  EXPECT_FALSE(v.contains("style_sheet"));
  // The float 1.2f is widened to double before writing, so the stored number is the float's exact
  // neighbour of 1.2 and not 1.2 itself.
  EXPECT_EQ(v["auto_leading"].get<double>(), 1.2000000476837158);
  EXPECT_EQ(v["align"], "Left");
  EXPECT_EQ(v["direction"], "Auto");
  p.style_sheet = 7;
  v = paragraph_style_to_value(p);
  EXPECT_EQ(v.size(), 10u);
  EXPECT_TRUE(v["style_sheet"].is_number_unsigned());
}

TEST(StyleWriter, CharKeysNullsAndLists) {
  CharStyle c;
  json v = char_style_to_value(c);
  // Unset optionals are written as null and still count towards the 24, whereas an unset
  // style_sheet is left out altogether.
  EXPECT_EQ(v.size(), 24u);
  for (const char* k : {"postscript_name", "leading_pt", "language"}) EXPECT_TRUE(v[k].is_null()) << k;
  EXPECT_EQ(v["features"], json::array());
  EXPECT_EQ(v["variations"], json::array());
  // The dump lists keys alphabetically because the JSON object sorts them; it does not show the
  // order in which members are declared.
  EXPECT_EQ(v["color"].dump(), R"({"alpha":1.0,"c":[0.0,0.0,0.0,0.0],"mode":"Rgb"})");
  // JSON has no infinity, so this size must come out as null. The chosen 14.0 and 650.5 are exact
  // in binary, which lets the checks below compare them without rounding.
  c.size_pt = std::numeric_limits<float>::infinity();
  c.features = {{"liga", 1}};
  c.variations = {{"wght", 650.5f}};
  c.leading_pt = 14.0f;
  v = char_style_to_value(c);
  EXPECT_TRUE(v["size_pt"].is_null());
  EXPECT_EQ(v["leading_pt"].get<double>(), 14.0);
  EXPECT_EQ(v["features"].dump(), R"([{"tag":"liga","value":1}])");
  EXPECT_EQ(v["variations"].dump(), R"([{"axis":"wght","value":650.5}])");
  // Attribute maps drop style_sheet only.
  c.style_sheet = 3;
  EXPECT_EQ(char_style_attrs(c).size(), 24u);
  EXPECT_FALSE(char_style_attrs(c).contains("style_sheet"));
}

// An empty array is as valid as an empty object, since both simply leave every member at its
// default.
TEST(StyleReader, EmptyFormsGiveDefaults) {
  for (const json& v : {json::object(), json::array()}) {
    auto c = char_style_from_value(v);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(*c, CharStyle{});
    EXPECT_EQ(c->font_family, "");
    EXPECT_EQ(c->size_pt, 12.0f);
    EXPECT_TRUE(c->ligatures);
    EXPECT_EQ(c->color, kOpaqueBlack);
  }
  auto p = paragraph_style_from_value(json::object());
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, ParagraphStyle{});
  EXPECT_EQ(p->auto_leading, 1.2f);
  auto lig = char_style_from_value(json{{"ligatures", false}});
  ASSERT_TRUE(lig);
  EXPECT_FALSE(lig->ligatures);
}

// Values such as 13.37f and 1e-7f have no exact binary form, so equality here requires that
// widening to double and narrowing back loses nothing. The repeated "ss01" feature must keep both
// its entries and their order, and 4294967295 is the largest u32 a sheet reference can hold.
TEST(StyleReader, RoundTripsWrittenStyles) {
  CharStyle c;
  c.font_family = "Serif \"Pro\"";
  c.postscript_name = "SerifPro-Bold";
  c.weight = 700;
  c.size_pt = 13.37f;
  c.color = {raster::ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f};
  c.leading_pt = 1e-7f;
  c.kerning = Kerning::Optical;
  c.caps = Caps::SmallCaps;
  c.features = {{"ss01", 1}, {"kern", 0}, {"ss01", 65535}};
  c.variations = {{"wdth", 87.25f}};
  c.language = "de";
  c.style_sheet = 4294967295u;
  auto r = char_style_from_value(char_style_to_value(c));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, c);
  ParagraphStyle p{TextAlign::JustifyAll, 1.5f, -2, 3, 4, 5, 1.1f, TextDirection::Rtl, true, 0};
  auto q = paragraph_style_from_value(paragraph_style_to_value(p));
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(*q, p);
}

// One rejected input, as JSON text, with the full error message expected for it.
struct ErrCase {
  const char* input;
  const char* message;
};

// "invalid type" is for the wrong JSON kind and "invalid value" for a number outside the range:
// 700.0 is the wrong type for u16, while 70000 and -1 are integers that do not fit. With two bad
// members the alphabetically first key wins, so "italic" is reported before "weight". A bad member
// is also reported ahead of a missing one, as with a three-element "c" and no "mode".
TEST(StyleReader, CharStyleErrorTexts) {
  const ErrCase cases[] = {
      {R"({"weight":700.0})", "invalid type: floating point `700.0`, expected u16"},
      {R"({"weight":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"weight":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"weight":"700"})", "invalid type: string \"700\", expected u16"},
      {R"({"size_pt":"14"})", "invalid type: string \"14\", expected f32"},
      {R"({"font_style":null})", "invalid type: null, expected a string"},
      {R"({"italic":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"weight":"x","italic":2})", "invalid type: integer `2`, expected a boolean"},
      {R"({"style_sheet":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"style_sheet":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"features":null})", "invalid type: null, expected a sequence"},
      {R"({"features":[{"tag":"liga"}]})", "missing field `value`"},
      {R"({"features":[["liga"]]})", "invalid length 1, expected struct FontFeature with 2 elements"},
      {R"({"features":[["liga",1,2]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"features":[5]})", "invalid type: integer `5`, expected struct FontFeature"},
      {R"({"variations":[{"axis":"wght","value":null}]})", "invalid type: null, expected f32"},
      {R"({"color":{"alpha":1}})", "missing field `mode`"},
      {R"({"color":{"c":[0,0,0]}})", "invalid length 3, expected an array of length 4"},
      {R"({"color":{"mode":"Rgb","c":[0,0,0],"alpha":1}})", "invalid length 3, expected an array of length 4"},
      {R"({"color":{"mode":"Rgb","c":[0,0,0,0,0],"alpha":1}})", "invalid length 5, expected fewer elements in array"},
      {R"({"color":{"mode":"Rgb","c":5,"alpha":1}})", "invalid type: integer `5`, expected an array of length 4"},
      {R"({"color":["Rgb",[0,0,0,0]]})", "invalid length 2, expected struct Color with 3 elements"},
      {R"({"color":"red"})", "invalid type: string \"red\", expected struct Color"},
      {R"({"color":{"mode":"rgb","c":[0,0,0,0],"alpha":1}})",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
       "`Multichannel`, `Duotone`"},
      {R"({"kerning":3})", "invalid type: integer `3`, expected string or map"},
      {R"("text\n\"q\"\u0001")", "invalid type: string \"text\\n\\\"q\\\"\\u{1}\", expected struct CharStyle"},
      {R"(true)", "invalid type: boolean `true`, expected struct CharStyle"},
      // Too large for f32: refused instead of becoming an infinity that writes as null.
      {R"({"size_pt":1e300})", "invalid value: floating point `1e+300`, expected f32"},
      {R"({"color":{"mode":"Rgb","c":[0,0,0,-4e38],"alpha":1}})",
       "invalid value: floating point `-4e+38`, expected f32"},
  };
  // Inputs are parsed first, so each must be well-formed JSON; the failure under test comes from
  // the style reader alone.
  for (const auto& c : cases) {
    auto r = char_style_from_value(json::parse(c.input));
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error(), c.message) << c.input;
  }
}

// In array form a member is known by its position alone, so reordering or inserting members of the
// style changes what these arrays mean.
TEST(StyleReader, ArrayFormLengths) {
  // 25 members in declaration order, then one too many.
  json full = json::array({"F", "", nullptr, 400, false, 12, json::object({{"mode", "Rgb"}, {"c", {0, 0, 0, 0}}, {"alpha", 1}}),
                           0, nullptr, 0, 1, 1, false, false, false, false, "Metrics", 0, "Normal", true, false,
                           json::array(), json::array(), nullptr, nullptr});
  ASSERT_EQ(full.size(), 25u);
  auto r = char_style_from_value(full);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->font_family, "F");
  // One element past the last member is an error, with the whole length 26 in the message.
  full.push_back(1);
  r = char_style_from_value(full);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid length 26, expected fewer elements in array");
  // A short array is accepted: the two elements fill alignment and first-line indent, and later
  // members such as auto_leading keep their defaults.
  auto p = paragraph_style_from_value(json::array({"Center", 2}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->align, TextAlign::Center);
  EXPECT_EQ(p->first_line_indent_pt, 2.0f);
  EXPECT_EQ(p->auto_leading, 1.2f);
}

// A value may be given as its name, or as an object whose single key is the name with null beneath
// it. Names are case-sensitive, and an object with zero or two keys is refused.
TEST(StyleReader, EnumerationForms) {
  struct Case {
    json in;
    const char* err;  // nullptr: reads Center
  } cases[] = {
      {"Center", nullptr},
      {json{{"Center", nullptr}}, nullptr},
      {json{{"Center", 1}}, "invalid type: integer `1`, expected unit"},
      {"center",
       "unknown variant `center`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, `JustifyCenter`, "
       "`JustifyRight`, `JustifyAll`"},
      {json{{"Center", nullptr}, {"Left", nullptr}}, "invalid value: map, expected map with a single key"},
      {json::object(), "invalid value: map, expected map with a single key"},
      {json::array(), "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = text_align_from_value(c.in);
    if (!c.err) {
      ASSERT_TRUE(r) << c.in.dump();
      EXPECT_EQ(*r, TextAlign::Center);
    } else {
      ASSERT_FALSE(r) << c.in.dump();
      EXPECT_EQ(r.error(), c.err);
    }
  }
}

// Unknown keys are ignored with whatever they contain, in contrast to style attribute sets, where
// an unknown name is an error.
TEST(StyleReader, NumbersAndOptionals) {
  auto r = char_style_from_value(json::parse(
      R"({"size_pt":14,"leading_pt":null,"postscript_name":null,"language":null,"style_sheet":null,
          "bogus":{"anything":[1,2]},"kern":-0.0,"tracking":3.4028235e38})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size_pt, 14.0f);
  // Null reads as "not set" for the optional members, but is an error for a required one such as
  // font_style.
  EXPECT_FALSE(r->leading_pt || r->postscript_name || r->language || r->style_sheet);
  // Negative zero compares equal to zero, so its sign has to be tested separately.
  EXPECT_TRUE(std::signbit(r->kern));
  // The literal 3.4028235e38 rounds to the largest float and must not be refused by the range
  // check that rejects 1e39.
  EXPECT_EQ(r->tracking, std::numeric_limits<float>::max());
  // A non-finite variation writes as null and is refused on reading.
  CharStyle c;
  // Writing succeeds and the loss shows on reading: the variation's value is a required f32, so
  // null is not accepted there.
  c.variations = {{"wght", std::numeric_limits<float>::quiet_NaN()}};
  EXPECT_FALSE(char_style_from_value(char_style_to_value(c)));
  // The array and object forms of a feature may be mixed within one list and read to equal values.
  auto feats = font_features_from_value(json::parse(R"([["liga",1],{"tag":"liga","value":1}])"));
  ASSERT_TRUE(feats);
  ASSERT_EQ(feats->size(), 2u);
  EXPECT_EQ((*feats)[0], (*feats)[1]);
}

// Style equality follows float rules, so 0.0 equals -0.0 and a style holding NaN is not equal even
// to itself. Code that uses equality to detect changes will see such a style as changed.
TEST(CharStyleEquality, FloatsCompareNumerically) {
  CharStyle a;
  EXPECT_TRUE(a == a);
  CharStyle b = a;
  b.tracking = -0.0f;
  a.tracking = 0.0f;
  EXPECT_TRUE(a == b);
  b.font_family = "Other";
  EXPECT_FALSE(a == b);
  CharStyle n;
  n.size_pt = NAN;
  EXPECT_FALSE(n == n);
}

}  // namespace
}  // namespace qv::doc::text_style_json_test
