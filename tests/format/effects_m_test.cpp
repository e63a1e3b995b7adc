/*
 * Checks how layer effects are read from JSON and written back, and pins the exact wording of the
 * errors for refused input. The sample records are compact JSON strings, the larger ones embedding
 * the smaller, and the tests feed them to the codecs re-indented, as they stand or with a member
 * changed. Reading is tried on two paths, which differ in a few cases, such as an array given
 * where named members are expected. Other tests cover effect_from_value and effect_to_value, which
 * work on JSON values instead of text, and the refusal to save a NaN.
 */
#include "format/effects_m.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "format/record_checks.hpp"

namespace qv::format::effects_m_test {
namespace {

using test::check_cases;
using test::check_record_forms;
using test::pretty;

// The samples are built at start-up in the order written here, so each has to stand below the ones
// it embeds: moved above kFx, kShadow would be put together from a string that does not exist yet.
// Their fractions, such as 0.75, 7.5 and 0.25, are exact in binary, so a trip through a 32-bit
// float gives back the same text.
const std::string kRed = R"({"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0})";
const std::string kFx = R"({"enabled":true,"blend":"Multiply","opacity":0.75})";
const std::string kGradient =
    R"({"stops":[],"opacity_stops":[[0.0,1.0]],"style":"Linear","angle":90.0,"scale":1.0,"reverse":false,)"
    R"("align":true,"offset":[0.0,0.0]})";
// The member order counts: one test turns this record into an array by position, with common first
// and knocks_out eleventh.
const std::string kShadow = R"({"common":)" + kFx + R"(,"color":)" + kRed +
                            R"(,"angle":120.0,"use_global_light":true,"distance":5.0,"spread":0.0,"size":7.5,)"
                            R"("contour":"Linear","anti_alias":false,"noise":0.0,"knocks_out":true})";
// Uses the variants that carry data, a Gradient paint and a Custom contour, where the shadow has
// the plain Linear contour. The second point's output of 1.5 has to come back as it is, although
// it lies above 1.
const std::string kGlow =
    R"({"common":)" + kFx + R"(,"paint":{"Gradient":)" + kGradient +
    R"(},"technique":"Precise","spread":0.25,"size":10.0,"contour":{"Custom":{"name":"Cone","points":)"
    R"([{"input":0.0,"output":0.0},{"input":1.0,"output":1.5}]}},"anti_alias":true,"range":0.5,"jitter":0.0,)"
    R"("noise":0.0,"source":"Edge"})";
// Takes the Pattern paint, where kGlow takes Gradient; the Color paint is tried on its own in
// SharedPartTexts.
const std::string kStroke = R"({"common":)" + kFx +
                            R"(,"size":3.0,"position":"Center","paint":{"Pattern":{"name":"Dots","id":"p1",)"
                            R"("scale":2.0}}})";
const std::string kBevelContour = R"({"contour":"Linear","range":0.5,"anti_alias":true})";
const std::string kBevelTexture =
    R"({"name":"Bricks","id":"t1","scale":1.0,"depth":-2.0,"invert":false,"link":true,"phase":[3.0,-4.0]})";
// All 17 members are spelled out, with texture as an explicit null, which is also how an empty
// texture is written. The order is used as well: the first 14 members, up to shadow, become a
// short array in EffectValuesRoundTrip.
const std::string kBevel = R"({"enabled":true,"style":"Emboss","technique":"ChiselHard","depth":1.0,"up":false,)"
                           R"("size":5.0,"soften":0.0,"angle":720.0,"altitude":30.0,"use_global_light":true,)"
                           R"("gloss_contour":"Linear","highlight":)" +
                           kFx + R"(,"highlight_color":)" + kRed + R"(,"shadow":)" + kFx + R"(,"shadow_color":)" +
                           kRed + R"(,"contour":)" + kBevelContour + R"(,"texture":null})";

// The samples pass through pretty because the codecs write indented text, and a sample has to be
// in that layout before it can be compared with what was written.
TEST(EffectRecords, RecordForms) {
  check_record_forms<FxCommonCodec>(pretty(kFx));
  check_record_forms<ShadowCodec>(pretty(kShadow));
  check_record_forms<GlowCodec>(pretty(kGlow));
  check_record_forms<StrokeFxCodec>(pretty(kStroke));
  check_record_forms<SatinCodec>(pretty(R"({"common":)" + kFx + R"(,"color":)" + kRed +
                                        R"(,"angle":19.0,"distance":-11.0,"size":14.0,"contour":"Linear",)"
                                        R"("anti_alias":true,"invert":true})"));
  check_record_forms<BevelCodec>(pretty(kBevel));
  check_record_forms<BevelContourCodec>(pretty(kBevelContour));
  check_record_forms<BevelTextureCodec>(pretty(kBevelTexture));
  // Several items of one kind keep their order; the overlays write their members inline.
  check_record_forms<EffectsMCodec>(pretty(R"({"enabled":false,"items":[{"DropShadow":)" + kShadow +
                                           R"(},{"ColorOverlay":{"common":)" + kFx + R"(,"color":)" + kRed +
                                           R"(}},{"Stroke":)" + kStroke + R"(},{"Stroke":)" + kStroke +
                                           R"(},{"OuterGlow":)" + kGlow + R"(},{"BevelEmboss":)" + kBevel +
                                           R"(}],"psd_raw":"ab12","reference":[3.0,-4.5]})"));
}

// Every kind written and read back on both paths, the overlays with all their members.
TEST(EffectRecords, EveryKindRoundTrips) {
  // These five kinds are the ones that the list in RecordForms does not hold, so the two tests
  // together cover all ten. A new kind needs a place in one of them.
  const std::string overlays[] = {
      R"({"GradientOverlay":{"common":)" + kFx + R"(,"gradient":)" + kGradient + R"(,"dither":true}})",
      R"({"PatternOverlay":{"common":)" + kFx +
          R"(,"name":"Dots","id":"p1","scale":0.5,"angle":-30.0,"link":false,"phase":[1.0,2.0]}})",
      R"({"InnerShadow":)" + kShadow + "}",
      R"({"InnerGlow":)" + kGlow + "}",
      R"({"Satin":{"common":)" + kFx + R"(,"color":)" + kRed +
          R"(,"angle":0.0,"distance":1.0,"size":2.0,"contour":"Linear","anti_alias":false,"invert":false}})",
  };
  for (const std::string& compact : overlays) {
    const std::string text = pretty(compact);
    for (base::ReadPath path : test::kPaths) {
      const nlohmann::json v = nlohmann::json::parse(text);
      // The reader gets the address of v and not a copy, so the parsed value has to stay alive
      // during the read.
      auto fx = EffectCodec::read({&v, path});
      ASSERT_TRUE(fx) << fx.error();
      // Comparing text and not values makes member order, number format and layout part of the
      // check.
      EXPECT_EQ(test::written<EffectCodec>(*fx), text);
    }
  }
}

// A bare string names a kind without its data. The message tells two sorts apart: DropShadow wraps
// a whole record and is a newtype variant, while ColorOverlay has its members inline and is a
// struct variant.
TEST(EffectRecords, EffectItemTexts) {
  // An unknown kind is answered with the full list in this order, so adding, renaming or moving a
  // kind changes the expected text. Names are matched by case, which is why dropShadow is unknown.
  const std::string kinds =
      "one of `DropShadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `Stroke`, `ColorOverlay`, "
      "`GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`";
  // A record may also come as an array of its members in order. Building that array from kShadow
  // keeps it in step with the sample. The ordered type is needed because plain json sorts its
  // keys, which would put angle in the first place instead of common.
  nlohmann::ordered_json shadow_array = nlohmann::ordered_json::array();
  const nlohmann::ordered_json shadow_object = nlohmann::ordered_json::parse(kShadow);
  for (const auto& item : shadow_object.items()) shadow_array.push_back(item.value());
  const std::string shadow11 = shadow_array.dump();
  // Dropping the last of the 11 members, knocks_out, leaves an array that is one element short.
  shadow_array.erase(shadow_array.size() - 1);
  const std::string shadow10 = shadow_array.dump();
  // Each row holds an input and the expected error, or ok. A third string gives the result on the
  // other read path where the two disagree.
  check_cases<EffectCodec>({
      {R"("DropShadow")", "invalid type: unit variant, expected newtype variant"},
      {R"("ColorOverlay")", "invalid type: unit variant, expected struct variant"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Stroke": )" + kStroke + R"(, "Satin": {}})", "invalid value: map, expected map with a single key"},
      {R"({"dropShadow": )" + kShadow + "}", "unknown variant `dropShadow`, expected " + kinds},
      {"5", "invalid type: integer `5`, expected string or map"},
      {R"({"DropShadow": "x"})", "invalid type: string \"x\", expected struct Shadow"},
      {R"({"DropShadow": )" + shadow11 + "}", "ok"},
      {R"({"DropShadow": )" + shadow10 + "}", "invalid length 10, expected struct Shadow with 11 elements"},
      // The overlays carry their members inline: an array only for layers read in place inside a group.
      {R"({"ColorOverlay": [)" + kFx + "," + kRed + "]}", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"ColorOverlay": [)" + kFx + "]}", "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Effect::ColorOverlay with 2 elements"},
      {R"({"PatternOverlay": {"common": )" + kFx + R"(, "name": "x", "id": "y", "scale": 2, "note": {}}})", "ok"},
      {R"({"PatternOverlay": {"common": )" + kFx + R"(, "name": "x", "id": "y"}})", "missing field `scale`"},
      {R"({"GradientOverlay": {"common": )" + kFx + R"(, "gradient": )" + kGradient + "}}",
       "missing field `dither`"},
  });
  // A pattern overlay without angle, link and phase takes 0, linked and [0, 0].
  const nlohmann::json v = nlohmann::json::parse(R"({"PatternOverlay": {"common": )" + kFx +
                                                 R"(, "name": "x", "id": "y", "scale": 2}})");
  // Read along the tree path. The integer 2 is accepted for scale although the member is a float.
  auto po = EffectCodec::read(base::tree_value(v));
  ASSERT_TRUE(po) << po.error();
  const auto& p = std::get<doc::PatternOverlay>(*po);
  EXPECT_EQ(p.scale, 2.0f);
  EXPECT_EQ(p.angle, 0.0f);
  // A missing link has to come out true, so clearing all three absent members to zero would be
  // wrong.
  EXPECT_TRUE(p.link);
  EXPECT_EQ(p.phase, (std::array<float, 2>{0, 0}));
}

// The tree-path reader and the value writer of preset effects: every kind back equal, numbers exact.
TEST(EffectRecords, EffectValuesRoundTrip) {
  // The position matters: items[5] is used again after the loop as the pattern overlay, so a new
  // entry belongs at the end. Its scale is 0.1 because that number is not exact in binary, and it
  // leaves out angle, link and phase so that their defaults show up in the written value.
  const std::string items[] = {
      R"({"DropShadow":)" + kShadow + "}",
      R"({"OuterGlow":)" + kGlow + "}",
      R"({"Stroke":)" + kStroke + "}",
      R"({"ColorOverlay":{"common":)" + kFx + R"(,"color":)" + kRed + "}}",
      R"({"GradientOverlay":{"common":)" + kFx + R"(,"gradient":)" + kGradient + R"(,"dither":true}})",
      R"({"PatternOverlay":{"common":)" + kFx + R"(,"name":"Dots","id":"p1","scale":0.1}})",
      R"({"BevelEmboss":)" + kBevel + "}",
  };
  for (const std::string& text : items) {
    auto fx = effect_from_value(nlohmann::json::parse(text));
    ASSERT_TRUE(fx) << text << ": " << fx.error();
    // The written value is read back and compared as an effect, not against the input: it also
    // holds defaults the input left out, and 0.1 changes once it is stored as a float.
    const nlohmann::json written = effect_to_value(*fx);
    auto back = effect_from_value(written);
    ASSERT_TRUE(back) << written.dump() << ": " << back.error();
    EXPECT_TRUE(EffectCodec::equal(*fx, *back)) << written.dump();
  }
  auto po = effect_from_value(nlohmann::json::parse(items[5]));
  const nlohmann::json pattern = effect_to_value(*po).at("PatternOverlay");
  // The 32-bit float nearest to 0.1, widened to a double, prints as 0.10000000149011612. Writing
  // 0.1 here would mean the value had been rounded again on its way out.
  EXPECT_EQ(pattern.at("scale").dump(), "0.10000000149011612");
  EXPECT_EQ(pattern.at("phase").dump(), "[0.0,0.0]");
  EXPECT_EQ(pattern.at("link"), true);

  // A bevel with nothing set still writes its empty contour and texture, as null. Leaving them out
  // would give 15 members instead of 17.
  doc::Bevel bare;
  doc::Effect bevel = bare;
  const nlohmann::json b = effect_to_value(bevel).at("BevelEmboss");
  EXPECT_EQ(b.size(), 17u);
  EXPECT_TRUE(b.at("contour").is_null());
  EXPECT_TRUE(b.at("texture").is_null());
  EXPECT_EQ(b.at("gloss_contour"), "Linear");
  EXPECT_EQ(b.at("style"), "OuterBevel");
  // The variable bevel holds its own copy, so the changed bare is wrapped in a new Effect. A NaN
  // becomes null in a JSON value, whereas PrettyJsonWriter refuses to finish, as
  // NonFiniteValuesAreNotSaved shows.
  bare.depth = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(effect_to_value(doc::Effect{bare}).at("BevelEmboss").at("depth").is_null());

  // The first 14 fields in table order: the text's own order, which an ordered value keeps.
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(kBevel);
  // Fourteen members reach as far as shadow. A bevel may lack contour and texture, but this array
  // lacks shadow_color too and is refused.
  nlohmann::json fourteen = nlohmann::json::array();
  // Each member goes through text to turn the ordered value into plain json, the type of the array
  // it is added to.
  for (auto it = in_order.begin(); it != in_order.end() && fourteen.size() < 14; ++it)
    fourteen.push_back(nlohmann::json::parse(it.value().dump()));
  // The inner braces pair a name with a value, which makes the first entry an object with one
  // member. The bevel's members may come as an array, but the effect around them may not, as the
  // last entry shows.
  const std::pair<nlohmann::json, std::string> refused[] = {
      {nlohmann::json{{"BevelEmboss", fourteen}}, "invalid length 14, expected struct Bevel with 17 elements"},
      {nlohmann::json("DropShadow"), "invalid type: unit variant, expected newtype variant"},
      {nlohmann::json::array(), "invalid type: sequence, expected string or map"},
  };
  for (const auto& [value, error] : refused) {
    auto r = effect_from_value(value);
    ASSERT_FALSE(r) << value.dump();
    EXPECT_EQ(r.error(), error);
  }
}

TEST(EffectRecords, SharedPartTexts) {
  // Linear carries no data, so it may be a bare string or have null as its payload; an empty map
  // instead of the null passes on one path only. Two keys are refused before the payloads are
  // looked at, so the empty Custom in that row does not lead to a missing name.
  check_cases<ContourCodec>({
      {R"("Linear")", "ok"},
      {R"({"Linear": null})", "ok"},
      {R"({"Linear": {}})", "invalid type: map, expected unit", "ok"},
      {R"({"Linear": 1})", "invalid type: integer `1`, expected unit"},
      {R"("Custom")", "invalid type: unit variant, expected struct variant"},
      {R"({"Custom": {"name": "c", "points": []}})", "ok"},
      {R"({"Custom": ["c", []]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"Custom": {"points": []}})", "missing field `name`"},
      {R"({"Linear": null, "Custom": {}})", "invalid value: map, expected map with a single key"},
      {"null", "invalid type: null, expected string or map"},
      {R"("linear")", "unknown variant `linear`, expected `Linear` or `Custom`"},
  });
  // An offset takes exactly two numbers. Both paths refuse a third, but each words it differently,
  // so that row needs two messages.
  check_cases<FxPaintCodec>({
      {R"("Color")", "invalid type: unit variant, expected newtype variant"},
      // The paint names are the effects' own: a fill's "Solid" is not one of them.
      {R"({"Solid": )" + kRed + "}", "unknown variant `Solid`, expected one of `Color`, `Gradient`, `Pattern`"},
      {R"({"Color": )" + kRed + "}", "ok"},
      {R"({"Pattern": {"name": "a", "id": "b", "scale": 2}})", "ok"},
      {R"({"Pattern": {"name": "a", "id": "b"}})", "missing field `scale`"},
      {R"({"Color": )" + kRed + R"(, "Gradient": )" + kGradient + "}",
       "invalid value: map, expected map with a single key"},
      // A fill gradient's extra keys are not the effect gradient's: skipped.
      {R"({"Gradient": {"stops": [], "opacity_stops": [], "style": "Linear", "angle": 0, "scale": 1,
          "reverse": false, "align": true, "offset": [0, 0], "midpoints": [0.5], "dither": true}})", "ok"},
      {R"({"Gradient": {"stops": [], "opacity_stops": [], "style": "Linear", "angle": 0, "scale": 1,
          "reverse": false, "align": true, "offset": [0, 0, 0]}})",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
  });
  // Missing members are reported one at a time in the record's order: with enabled and opacity
  // both absent, the message names enabled. A repeated key is not an error in itself; the second
  // opacity is the one read, so its string is what gets reported.
  check_cases<FxCommonCodec>({
      {R"([true, "Multiply", 0.75])", "ok"},
      {R"([true, "Multiply"])", "invalid length 2, expected struct FxCommon with 3 elements"},
      {R"({"enabled": 1, "blend": "Normal", "opacity": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"blend": "Normal"})", "missing field `enabled`"},
      {R"({"enabled": true, "blend": "Normal"})", "missing field `opacity`"},
      {R"({"enabled": true, "blend": "Normal", "opacity": 1, "opacity": "x"})",
       "invalid type: string \"x\", expected f32"},
  });
}

TEST(EffectRecords, PayloadTexts) {
  // Returns the record with one member changed. The value is itself JSON text, so a string needs
  // its own quotes, as in "\"5\"", and an empty value removes the member.
  const auto with = [](std::string record, const std::string& key, const std::string& value) {
    // The ordered type leaves the other members where they were; a key that is new, such as extra,
    // goes to the end.
    nlohmann::ordered_json v = nlohmann::ordered_json::parse(record);
    if (value.empty()) v.erase(key);
    else v[key] = nlohmann::ordered_json::parse(value);
    return v.dump();
  };
  // A distance of -3 passes: the reader checks the type and the float range, not the sign. The
  // value 1e40 is a valid double but lies far above the largest 32-bit float, about 3.4e38.
  check_cases<ShadowCodec>({
      {with(kShadow, "distance", "-3"), "ok"},
      // Beyond the f32 range: refused, never read as an infinity that cannot be written back.
      {with(kShadow, "distance", "1e40"), "invalid value: floating point `1e+40`, expected f32"},
      {with(kShadow, "distance", "\"5\""), "invalid type: string \"5\", expected f32"},
      {with(kShadow, "anti_alias", "1"), "invalid type: integer `1`, expected a boolean"},
      {with(kShadow, "color", ""), "missing field `color`"},
  });
  // Size and noise are both removed, and size is named because it comes first in the record. A
  // member the glow does not know is skipped, whatever it holds.
  check_cases<GlowCodec>({
      {with(with(kGlow, "size", ""), "noise", ""), "missing field `size`"},
      {with(kGlow, "technique", "\"precise\""), "unknown variant `precise`, expected `Softer` or `Precise`"},
      {with(kGlow, "source", R"({"Edge": {}})"), "invalid type: map, expected unit", "ok"},
      {with(kGlow, "source", R"({"Edge": null, "Center": null})"),
       "invalid value: map, expected map with a single key"},
      {with(kGlow, "extra", R"({"a": [1]})"), "ok"},
  });
  check_cases<StrokeFxCodec>({
      {with(kStroke, "position", "\"Middle\""), "unknown variant `Middle`, expected one of `Outside`, `Inside`, `Center`"},
  });
  // Contour and texture may be absent, but one that is present has to be complete: an empty
  // texture object is not read as none and fails on its name.
  check_cases<BevelCodec>({
      {with(with(kBevel, "contour", ""), "texture", ""), "ok"},
      {with(kBevel, "texture", "{}"), "missing field `name`"},
      {with(kBevel, "style", "\"emboss\""),
       "unknown variant `emboss`, expected one of `OuterBevel`, `InnerBevel`, `Emboss`, `PillowEmboss`, `StrokeEmboss`"},
      {with(kBevel, "contour", R"([{"Custom": {"name": "x", "points": []}}, 50])"),
       "invalid length 2, expected struct BevelContour with 3 elements"},
  });
  // Phase is required here, unlike in a pattern overlay, where it defaults to [0, 0]. One number
  // too few gives the same message on both paths, one too many does not.
  check_cases<BevelTextureCodec>({
      {with(kBevelTexture, "phase", ""), "missing field `phase`"},
      {with(kBevelTexture, "phase", "[3]"), "invalid length 1, expected a tuple of size 2"},
      {with(kBevelTexture, "phase", "[1, 2, 3]"), "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {with(kBevelTexture, "invert", "1"), "invalid type: integer `1`, expected a boolean"},
      {R"("Bricks")", "invalid type: string \"Bricks\", expected struct BevelTexture"},
  });
}

TEST(EffectRecords, EffectsListTexts) {
  // As an array, this record may stop before reference, the last of its four members: three
  // elements pass and two do not. The reference is read as f64, where the effects' own numbers are
  // f32. One bad item, here the second, fails the whole list.
  check_cases<EffectsMCodec>({
      {R"([true, [], null])", "ok"},
      {R"([true, []])", "invalid length 2, expected struct EffectsM with 4 elements"},
      {R"({"enabled": true, "items": [], "reference": [1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"enabled": true, "items": [], "reference": [1, 2, 3]})",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
      {R"({"enabled": true, "items": [], "reference": {}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"enabled": true, "items": [], "reference": [1, "2"]})", "invalid type: string \"2\", expected f64"},
      {R"({"enabled": true, "items": {}})", "invalid type: map, expected a sequence"},
      {R"({"enabled": true, "items": [{"Stroke": )" + kStroke + R"(}, "Satin"]})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"items": []})", "missing field `enabled`"},
  });
  // A null reference reads as none and is written back as null.
  const nlohmann::json v = nlohmann::json::parse(R"({"enabled": true, "items": [], "reference": null})");
  auto fx = EffectsMCodec::read(base::tree_value(v));
  ASSERT_TRUE(fx) << fx.error();
  EXPECT_FALSE(fx->reference);
  // The input had no psd_raw and a null reference. Both are written as null, so the text does not
  // keep that difference.
  EXPECT_EQ(test::written<EffectsMCodec>(*fx),
            "{\n  \"enabled\": true,\n  \"items\": [],\n  \"psd_raw\": null,\n  \"reference\": null\n}");
}

// The bad number does not stop the writing. The error comes out of finish, so a caller has to
// check that result before using the text.
TEST(EffectRecords, NonFiniteValuesAreNotSaved) {
  doc::DropShadow shadow;
  shadow.distance = std::nanf("");
  EffectsM fx;
  fx.items.push_back(shadow);
  base::PrettyJsonWriter w;
  EffectsMCodec::write(w, fx);
  // Finishing consumes the writer, so the second case starts with a new one.
  auto text = std::move(w).finish();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "cannot save: `distance` is not a finite number");

  // A stop's location in a gradient overlay: refused under the stop list's key.
  doc::GradientOverlay overlay;
  // Only the location is NaN and the rest of the stop is left at its default, so nothing else can
  // cause the refusal.
  overlay.gradient.stops.push_back({std::nanf(""), {}});
  EffectsM with_stop;
  with_stop.items.push_back(overlay);
  base::PrettyJsonWriter w2;
  EffectsMCodec::write(w2, with_stop);
  auto text2 = std::move(w2).finish();
  ASSERT_FALSE(text2);
  EXPECT_EQ(text2.error(), "cannot save: `stops` is not a finite number");
}

}  // namespace
}  // namespace qv::format::effects_m_test
