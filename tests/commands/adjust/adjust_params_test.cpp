// The adjustment parameter reader and writer: every kind reads the keys it documents (and a non-default
// value changes the pixels), the rules shared by all kinds, Levels and Curves by channel space, the
// Color Lookup and Selective Color readers, and writing then reading back.
#include "commands/adjust/adjust_params.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "cms/lut_file.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::adjust_params_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::doc_of;
using testing::run;

// Default mode for the helpers below, so a test names a mode just where the channel space depends
// on it.
constexpr auto kRgb = raster::ColorMode::Rgb;

// Parses input that is expected to be accepted. A refusal is reported with its message and a
// default adjustment is returned, so the test carries on; a later std::get for another kind would
// then throw.
doc::Adjustment parsed(std::string_view kind, const json& params, raster::ColorMode mode = kRgb,
                       const doc::Adjustment* existing = nullptr) {
  // The parser takes the existing adjustment before the mode, the reverse of this helper's own
  // parameter order.
  auto a = parse_adjustment_params(kind, params, existing, mode);
  EXPECT_TRUE(a) << kind << " " << params.dump() << ": " << a.error().text();
  return a ? *a : doc::Adjustment{};
}

// Gives the refusal message to compare with. Accepted input yields "(accepted)", so a missing
// refusal shows up as a plain string mismatch instead of an access to an error that isn't there.
std::string error_text(std::string_view kind, const json& params, raster::ColorMode mode = kRgb) {
  auto a = parse_adjustment_params(kind, params, nullptr, mode);
  return a ? "(accepted)" : a.error().text();
}

// A 16 × 16 RGB document with one opaque layer of one colour.
Engine engine_with_colour(std::array<float, 4> rgba) {
  // The document is 8-bit, so colours passed in as floats end up on steps of 1/255: 0.502 is
  // 128.01 / 255 and lands on level 128.
  doc::Document d = doc::new_document("A", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  (void)raster::fill_region(s, {0, 0, 16, 16}, rgba);
  // The surface is moved into the layer, so it must be filled before this line.
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  Engine e = new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// Runs one adjustment command on a fresh engine and returns the resulting colour. A new engine for
// each call keeps one adjustment from stacking on another, which lets two calls with the same
// start colour be compared directly.
std::array<float, 4> pixel_after(std::string_view kind, const json& params, std::array<float, 4> rgba) {
  Engine e = engine_with_colour(rgba);
  auto r = run(e, "image.adjustments." + std::string(kind), params);
  EXPECT_TRUE(r) << kind << ": " << r.error().text();
  std::array<float, 4> out{};
  // The layer is one flat colour, so a single inner pixel stands for the whole result.
  raster::sample_pixel(std::get<raster::Surface>(doc_of(e).layers[0].content), 3, 3, out);
  return out;
}

// One non-default parameter object per kind, with values the writer carries exactly.
struct KindCase {
  // Used three ways: as the kind given to the parser, as the expected id of the parsed result, and
  // as the tail of the "image.adjustments." command name.
  const char* kind;
  json params;
};
// In these brace lists nlohmann::json makes an object when each element is a pair starting with a
// string, and an array otherwise. So {{"hue", 60}, ...} is an object, while {{0, 0}, {128, 250}}
// is an array of pairs.
const KindCase kKindCases[] = {
    {"brightnessContrast", {{"brightness", 40}, {"contrast", 20}}},
    {"levels", {{"red", {{"inBlack", 20}, {"gamma", 1.5}}}, {"blue", {{"outWhite", 200}}}}},
    {"curves", {{"points", {{0, 0}, {128, 250}, {255, 255}}}, {"green", {{0, 0}, {100, 160}, {255, 255}}}}},
    {"exposure", {{"exposure", 1}, {"offset", 0.05}, {"gamma", 1.2}}},
    {"vibrance", {{"vibrance", 50}, {"saturation", -30}}},
    {"hueSaturation", {{"reds", {{"hue", 60}, {"saturation", -40}, {"range", {330, 350, 10, 30}}}}}},
    {"colorBalance", {{"midtones", {40, -20, 10}}, {"preserveLuminosity", false}}},
    {"blackWhite", {{"reds", 120}, {"tint", true}, {"tintColor", "#336699"}}},
    {"photoFilter", {{"filter", "cooling80"}, {"density", 60}}},
    {"channelMixer", {{"red", {50, 50, 0, 0}}, {"blue", {0, 0, 100, 10}}}},
    {"colorLookup", {{"lut", "dayForNight"}, {"interpolation", "tetrahedral"}}},
    {"invert", json::object()},
    {"posterize", {{"levels", 3}}},
    {"threshold", {{"level", 60}}},
    {"gradientMap", {{"stops", {{0, "#ff0000"}, {1, "#0000ff"}}}, {"reverse", true}}},
    {"selectiveColor", {{"reds", {0, 0, -100, 0}}, {"method", "absolute"}}},
};

// Takes each kind through the whole loop: parse, check the variant index, compare pixels with the
// defaults, write, then parse the written form again. A new kind needs a row in kKindCases to be
// covered here.
TEST(AdjustParamsTest, EveryKindReadsItsParametersAndWritesThemBack) {
  // Red is clearly the largest channel, so the cases that edit "reds" have something to act on. On
  // a neutral grey the hue and saturation edits would leave the pixel alone and the comparison
  // with the defaults would fail.
  const std::array<float, 4> colour{0.8f, 0.3f, 0.2f, 1.0f};
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.kind);
    const doc::Adjustment a = parsed(c.kind, c.params);
    // The id is looked up from the variant index, so this ties the order of the alternatives in
    // doc::Adjustment to the kind names.
    EXPECT_EQ(adjustment_kind_id(a.index()), c.kind);
    // The parameters reach the pixels: the same command with its defaults gives another result.
    if (std::string_view(c.kind) != "invert") {
      // Invert has no parameters, so its two runs would give equal pixels; that is why it is
      // excluded from this check.
      EXPECT_NE(pixel_after(c.kind, c.params, colour), pixel_after(c.kind, json(), colour));
    }

    const json written = write_adjustment_params(a);
    // No existing adjustment is passed, so whatever the writer leaves out comes back as a default
    // rather than being inherited.
    const doc::Adjustment back = parsed(c.kind, written);
    if (const auto* lookup = std::get_if<doc::ColorLookup>(&a)) {
      // The table has no parameter form; only the flags come back.
      const auto& again = std::get<doc::ColorLookup>(back);
      EXPECT_EQ(again.tetrahedral, lookup->tetrahedral);
      EXPECT_EQ(again.dither, lookup->dither);
      // With neither a table key in the written form nor an existing adjustment to inherit from,
      // the lookup comes back without a table and with size 0.
      EXPECT_FALSE(again.lut);
      EXPECT_EQ(again.size, 0u);
    } else {
      // Exact equality, floats included: a percentage such as density 60 must return to the same
      // stored fraction after being written and read.
      EXPECT_EQ(back, a) << written.dump();
    }
  }
}

TEST(AdjustParamsTest, CurvesOnMidGreyMoveThePixel) {
  // A point at (128, 250) lifts mid grey almost to white.
  const auto p =
      pixel_after("curves", {{"points", {{0, 0}, {128, 250}, {255, 255}}}}, {0.502f, 0.502f, 0.502f, 1});
  // The curve's output at level 128 is 250, and 250 / 255 is about 0.98.
  EXPECT_GT(p[0], 0.95f);
  // "points" is the master curve in RGB, so three equal inputs must give exactly equal outputs.
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
}

// The layer command and the direct command share one reader, so the stored adjustment must equal
// what the parser gives for the same object.
TEST(AdjustParamsTest, AdjustmentLayersReadTheSameKeys) {
  Engine e = engine_with_colour({0.5f, 0.5f, 0.5f, 1});
  const json params = {{"red", {0, 100, 0, 0}}, {"monochrome", false}};
  // Asserted, because the next line assumes that the last layer holds an adjustment.
  ASSERT_TRUE(run(e, "layer.newAdjustmentLayer.channelMixer", params));
  // The new layer is expected at the end of the list, after the pixel layer the engine started
  // with.
  EXPECT_EQ(std::get<doc::Adjustment>(doc_of(e).layers.back().content), parsed("channelMixer", params));
}

TEST(AdjustParamsTest, EntryRefusals) {
  // The shape of the parameters is checked before the kind is looked at.
  for (const json& bad : {json(5), json("x"), json(true), json::array({1})}) {
    // A number, a string, a boolean and an array are each refused. Null is not among them, since
    // it stands for "no parameters".
    EXPECT_EQ(error_text("levels", bad),
              "invalid parameters for `adjustment `levels``: params must be an object");
    // The kind is unknown too, yet the message is about the shape. This pins the order of the two
    // checks.
    EXPECT_EQ(error_text("sparkle", bad),
              "invalid parameters for `adjustment `sparkle``: params must be an object");
  }
  // Kind names match exactly: another case, the empty string and the name of the list command are
  // all unknown. Null parameters pass the shape check, so the kind check is what answers here.
  for (const char* kind : {"Levels", "unsupported", "", "colorLookup.list"})
    EXPECT_EQ(error_text(kind, json()),
              fmt::format("invalid parameters for `adjustment`: unknown adjustment kind `{}`", kind));
}

TEST(AdjustParamsTest, NullParamsGiveDefaultsAndExistingValuesClamped) {
  doc::Curves curves;
  curves.black.clear();  // outside CMYK the black curve is always empty
  // Each entry supplies its own id through its variant index, so the order of this list does not
  // matter.
  const doc::Adjustment defaults[] = {doc::BrightnessContrast{}, doc::Levels{},      curves,
                                      doc::Exposure{},           doc::Vibrance{},    doc::HueSaturation{},
                                      doc::ColorBalance{},       doc::BlackWhite{},  doc::PhotoFilter{},
                                      doc::ChannelMixer{},       doc::ColorLookup{}, doc::Invert{},
                                      doc::Posterize{},          doc::Threshold{},   doc::GradientMap{},
                                      doc::SelectiveColor{}};
  for (const doc::Adjustment& d : defaults) {
    // Null and an empty object must both give the plain defaults, so the two calls are
    // interchangeable for a caller with nothing to set.
    EXPECT_EQ(parsed(adjustment_kind_id(d.index()), json()), d) << adjustment_kind_id(d.index());
    EXPECT_EQ(parsed(adjustment_kind_id(d.index()), json::object()), d) << adjustment_kind_id(d.index());
  }

  // An existing adjustment of the kind supplies the defaults, brought into the ranges.
  const doc::Adjustment loud = doc::BrightnessContrast{500, -80, false};
  EXPECT_EQ(parsed("brightnessContrast", json(), kRgb, &loud),
            (doc::Adjustment(doc::BrightnessContrast{150, -50, false})));
  // The given key replaces the brightness, while the contrast that was not mentioned is still
  // taken from the existing value and clamped.
  EXPECT_EQ(parsed("brightnessContrast", {{"brightness", 3}}, kRgb, &loud),
            (doc::Adjustment(doc::BrightnessContrast{3, -50, false})));
  // The level is stored as a fraction but counted in whole levels of 255, and an inherited
  // fraction is snapped to such a level as well.
  const doc::Adjustment fine = doc::Threshold{0.3f};
  EXPECT_EQ(std::get<doc::Threshold>(parsed("threshold", json(), kRgb, &fine)).level,
            77 / 255.0f);  // 76.5 rounds up
  // One of another kind is ignored.
  const doc::Adjustment vibrance = doc::Vibrance{50, 50};
  EXPECT_EQ(parsed("exposure", json(), kRgb, &vibrance), (doc::Adjustment(doc::Exposure{})));
  // A colorize hue taken from an existing adjustment is first turned into an angle 0..360.
  doc::HueSaturation shifted;
  // The order of steps matters: -90 + 360 gives 270, whereas clamping -90 straight into 0..360
  // would give 0.
  shifted.hue = -90;
  const doc::Adjustment hs = shifted;
  EXPECT_EQ(std::get<doc::HueSaturation>(parsed("hueSaturation", {{"colorize", true}}, kRgb, &hs)).hue,
            270.0f);
}

// Out-of-range numbers are corrected quietly, while values of the wrong JSON type are errors. The
// two tables below hold one side each.
TEST(AdjustParamsTest, NumbersAreClampedAndWrongTypesRefused) {
  struct Case {
    const char* kind;
    json params;
    doc::Adjustment expected;
  };
  doc::HueSaturation colorized;
  colorized.colorize = true;
  // With colorize on, hue runs 0..360, so 300 is kept. The plain case below gets the same 300 and
  // stops at 180, the top of its -180..180 range.
  colorized.hue = 300;
  colorized.saturation = 0;  // colorize saturation is 0..100
  doc::HueSaturation plain;
  plain.hue = 180;
  // Null counts as an absent key. Contrast -80 becomes -50, but stays -80 with legacy on, so the
  // range depends on another key. Posterize rounds before use (3.5 gives 4) and stays in 2..255.
  // 1e39 does not fit a float, yet must still end at the upper limit of 150.
  const Case cases[] = {
      {"brightnessContrast", {{"brightness", 500}}, doc::BrightnessContrast{150, 0, false}},
      {"brightnessContrast", {{"brightness", nullptr}}, doc::BrightnessContrast{}},
      {"brightnessContrast", {{"contrast", -80}}, doc::BrightnessContrast{0, -50, false}},
      {"brightnessContrast", {{"contrast", -80}, {"legacy", true}}, doc::BrightnessContrast{0, -80, true}},
      {"brightnessContrast", {{"brightness", 1e39}}, doc::BrightnessContrast{150, 0, false}},  // beyond f32
      {"exposure", {{"gamma", 0}, {"offset", -3}}, doc::Exposure{0, -0.5f, 0.01f}},
      {"posterize", {{"levels", 3.5}}, doc::Posterize{4}},
      {"posterize", {{"levels", 1}}, doc::Posterize{2}},
      {"posterize", {{"levels", 1000}}, doc::Posterize{255}},
      {"threshold", {{"level", 0}}, doc::Threshold{1 / 255.0f}},
      {"hueSaturation", {{"colorize", true}, {"hue", 300}, {"saturation", -50}}, colorized},
      {"hueSaturation", {{"hue", 300}}, plain},
      {"colorBalance", {{"shadows", {150, 0, -150}}}, doc::ColorBalance{{100, 0, -100}, {}, {}, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parsed(c.kind, c.params), c.expected) << c.kind << " " << c.params.dump();

  // The expected text is built from these fields: the id, then the message that follows it.
  struct Refusal {
    const char* kind;
    json params;
    const char* message;
    // Color Lookup reports under its own plain id, so its rows set this; null selects the wrapped
    // "adjustment `kind`" form.
    const char* id = nullptr;  // the error's id when not "adjustment `kind`"
  };
  // Types are not converted: "5" is no number, 1 is no boolean, and names are case-sensitive. An
  // array of the wrong length gets the array message, while one bad element in an array of the
  // right length gets the number message under the array's key. A nested key such as "range" is
  // reported without its parent.
  const Refusal refusals[] = {
      {"brightnessContrast", {{"brightness", "5"}}, "`brightness` must be a number"},
      {"brightnessContrast", {{"legacy", 1}}, "`legacy` must be true or false"},
      {"hueSaturation", {{"reds", 5}}, "`reds` must be an object"},
      {"hueSaturation", {{"greens", {{"range", {1, 2, 3}}}}}, "`range` must be an array of 4 numbers"},
      {"colorBalance", {{"shadows", {10, 20}}}, "`shadows` must be an array of 3 numbers"},
      {"colorBalance", {{"shadows", {10, "x", 20}}}, "`shadows` must be a number"},
      {"blackWhite", {{"tintColor", "#f80"}}, "`tintColor` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {"photoFilter", {{"filter", 5}}, "`filter` must be a preset id"},
      {"photoFilter", {{"filter", "Sepia"}}, "unknown filter `Sepia`"},
      {"photoFilter", {{"color", {1, 0.5}}}, "`color` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {"channelMixer", {{"red", {100, 0, 0}}}, "`red` must be an array of 4 numbers"},
      {"gradientMap",
       {{"stops", {{0, "#000000"}}}},
       "`stops` must be an array of 2..=64 [location 0..1, colour] pairs"},
      {"gradientMap",
       {{"stops", {{{"location", 0.5}}, {0, "#000000"}}}},
       "`stops` must be an array of 2..=64 [location 0..1, colour] pairs"},
      {"gradientMap",
       {{"stops", {{"0", "#000000"}, {1, "#ffffff"}}}},
       "`stops` must be an array of 2..=64 [location 0..1, colour] pairs"},
      {"gradientMap",
       {{"stops", {{0, "#00000"}, {1, "#ffffff"}}}},
       "`stops` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {"selectiveColor", {{"relative", "false"}}, "`relative` must be true or false"},
      {"selectiveColor", {{"method", "Absolute"}}, "`method` must be one of relative|absolute"},
      {"selectiveColor",
       {{"colors", "Whites"}, {"black", -150}},
       "`colors` must be one of reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"},
      {"colorLookup",
       {{"interpolation", "Tetrahedral"}},
       "`interpolation` must be one of trilinear|tetrahedral",
       "colorLookup"},
      {"colorLookup", {{"tetrahedral", 1}}, "`tetrahedral` must be true or false", "colorLookup"},
      {"colorLookup", {{"lut", "warm"}, {"dither", "on"}}, "`dither` must be true or false", "colorLookup"},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(error_text(r.kind, r.params),
              fmt::format("invalid parameters for `{}`: {}",
                          r.id ? std::string(r.id) : fmt::format("adjustment `{}`", r.kind), r.message))
        << r.params.dump();
  // 65 stops, one above the limit. Dividing by 64 keeps the locations within 0..1, so the count is
  // the one thing wrong with this input.
  json many = json::array();
  for (int i = 0; i < 65; ++i) many.push_back({i / 64.0, "#000000"});
  EXPECT_EQ(
      error_text("gradientMap", {{"stops", many}}),
      "invalid parameters for `adjustment `gradientMap``: `stops` must be an array of 2..=64 [location 0..1, "
      "colour] pairs");
}

TEST(AdjustParamsTest, KindSpecificRules) {
  // Photo Filter: a preset gives its colour, "color" overrides it, density is a percentage.
  const auto sepia =
      std::get<doc::PhotoFilter>(parsed("photoFilter", {{"filter", "sepia"}, {"density", 40}}));
  // The expected values use the same division by 255 as the stored colour, which is why exact
  // comparison works here.
  EXPECT_EQ(sepia.color, (doc::Rgb3{172 / 255.0f, 122 / 255.0f, 51 / 255.0f}));
  EXPECT_FLOAT_EQ(sepia.density, 0.4f);
  // #ff8000 is 255, 128, 0, which becomes 1, 128 / 255, 0; nothing of the sepia preset may remain.
  EXPECT_EQ(
      std::get<doc::PhotoFilter>(parsed("photoFilter", {{"filter", "sepia"}, {"color", "#ff8000"}})).color,
      (doc::Rgb3{1, 128 / 255.0f, 0}));
  // Pins the size of the preset table, so adding or removing a preset means changing this number.
  EXPECT_EQ(photo_filter_presets().size(), 20u);

  // Black & White: a tint without a colour takes the usual sepia tone; tint off drops the colour.
  EXPECT_EQ(std::get<doc::BlackWhite>(parsed("blackWhite", {{"tint", true}})).tint,
            doc::kDefaultBlackWhiteTint);
  // The tint is present or absent as a whole, and a colour alone does not switch it on.
  EXPECT_FALSE(std::get<doc::BlackWhite>(parsed("blackWhite", {{"tintColor", "#ffffff"}})).tint);

  // Channel mixer: switching to monochrome starts from a grey mix unless a "gray" key is given.
  const auto row0 = [](const json& params, const doc::Adjustment* existing = nullptr) {
    // Row 0 has two uses: it is the red output row normally and the grey mix when monochrome is
    // on.
    return std::get<doc::ChannelMixer>(parsed("channelMixer", params, kRgb, existing)).matrix[0];
  };
  EXPECT_EQ(row0({{"monochrome", true}}), doc::kDefaultMonochromeRow);
  // The presence of "gray" decides, not its value. Null suppresses the default grey mix but
  // supplies no numbers, so the row keeps the red channel's default of 100% red.
  EXPECT_EQ(row0({{"monochrome", true}, {"gray", nullptr}}), (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(row0({{"monochrome", true}, {"gray", {10, 20, 30, 40}}}),
            (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  // Percentages become fractions limited to -2..2, so 250% is stored as 2.
  EXPECT_EQ(row0({{"red", {250, 0, 0, 0}}}), (std::array<float, 4>{2, 0, 0, 0}));
  doc::ChannelMixer mono;
  mono.monochrome = true;
  // Differs from the default grey mix, so a reset on re-reading "monochrome" would be noticed
  // below.
  mono.matrix[0] = {0.2f, 0.3f, 0.5f, 0};
  const doc::Adjustment was_mono = mono;
  EXPECT_EQ(row0({{"monochrome", true}}, &was_mono), mono.matrix[0]);  // already monochrome: kept
  // A short row is filled up with zeros, and -300% is limited to -2.
  EXPECT_EQ(gray_mixer_row(std::vector<float>{50, -300}), (std::array<float, 4>{0.5f, -2, 0, 0}));

  // Hue ranges are stored normalised; ranges not named keep their bounds.
  const auto hs =
      std::get<doc::HueSaturation>(parsed("hueSaturation", {{"reds", {{"range", {330, 350, 10, 30}}}}}));
  // Bounds that cross 0 degrees are shifted by a full turn so that they ascend: 330 - 360 = -30
  // and 350 - 360 = -10, followed by 10 and 30.
  EXPECT_EQ(hs.ranges[0].bounds, (std::array<float, 4>{-30, -10, 10, 30}));
  // Editing "reds" must leave the neighbouring range at its default.
  EXPECT_EQ(hs.ranges[1], doc::default_hue_ranges()[1]);

  // Gradient map stops in either form, sorted by location with ties in their given order.
  const auto gm = std::get<doc::GradientMap>(parsed(
      "gradientMap",
      {{"stops",
        {{1, "#ffffff"}, {{"location", 0.5}, {"color", "#ff0000"}}, {0.5, "#00ff00"}, {-3, {0, 0, 0}}}}}));
  // Asserted, because the lines below index up to the fourth stop.
  ASSERT_EQ(gm.stops.size(), 4u);
  // Given last with location -3, this stop is clamped to 0 and sorted to the front. Its colour
  // uses the [r, g, b] form.
  EXPECT_EQ(gm.stops[0], (doc::GradientMapStop{0, {0, 0, 0}}));
  // Red and green both sit at 0.5 and red was given first, so the sort has to be stable for these
  // two lines to hold.
  EXPECT_EQ(gm.stops[1].color, (doc::Rgb3{1, 0, 0}));
  EXPECT_EQ(gm.stops[2].color, (doc::Rgb3{0, 1, 0}));
  EXPECT_EQ(gm.stops[3], (doc::GradientMapStop{1, {1, 1, 1}}));
}

// ---------------------------------------------------------------- Levels and Curves

TEST(LevelsCurvesParamsTest, ChannelSpace) {
  struct Case {
    json params;
    // The space of the adjustment being edited, or nothing when there is none.
    std::optional<doc::ChannelSpace> existing;
    raster::ColorMode mode;
    doc::ChannelSpace expected;
  };
  using S = doc::ChannelSpace;
  using M = raster::ColorMode;
  // The order of precedence is keys, then the existing space, then the document mode. Among the
  // keys, CMYK names beat RGB names, which beat Lab names: "black" with "red" gives Cmyk, and
  // "lightness" with "red" gives Rgb even in a Lab document. A null key does not count, and
  // parameters that are not an object fall through to the existing space.
  const Case cases[] = {
      {json(), std::nullopt, M::Rgb, S::Rgb},
      {json(), std::nullopt, M::Cmyk, S::Cmyk},
      {json(), std::nullopt, M::Lab, S::Lab},
      {json(), std::nullopt, M::Grayscale, S::Rgb},
      {json(), S::Lab, M::Cmyk, S::Lab},
      {{{"cyan", {{"gamma", 2}}}}, std::nullopt, M::Rgb, S::Cmyk},
      {{{"black", 0}, {"red", json::object()}},
       std::nullopt,
       M::Rgb,
       S::Cmyk},  // the value itself is not examined
      {{{"cyan", nullptr}}, S::Lab, M::Rgb, S::Lab},
      {{{"b", json::object()}}, std::nullopt, M::Rgb, S::Lab},
      {{{"lightness", json::object()}}, std::nullopt, M::Rgb, S::Lab},
      {{{"lightness", json::object()}, {"red", json::object()}}, std::nullopt, M::Lab, S::Rgb},
      {json(7), S::Cmyk, M::Rgb, S::Cmyk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detect_channel_space(c.params, c.existing, c.mode), c.expected) << c.params.dump();
}

TEST(LevelsCurvesParamsTest, Levels) {
  // Parses Levels and unwraps the variant; a refusal is reported inside parsed().
  const auto levels = [](const json& params, raster::ColorMode mode = kRgb,
                         const doc::Adjustment* existing = nullptr) {
    return std::get<doc::Levels>(parsed("levels", params, mode, existing));
  };
  const doc::LevelsChannel identity;
  // The input white stays two levels above the black.
  const auto narrow = levels({{"inBlack", 10}, {"inWhite", 5}});
  // Black is kept and white gives way: with black at 10, the requested 5 is raised to 12.
  EXPECT_EQ(narrow.master.in_black, 10 / 255.0f);
  EXPECT_EQ(narrow.master.in_white, 12 / 255.0f);
  const auto high = levels({{"inBlack", 300}});
  // Black stops at 253 rather than 255, which leaves room for the two-level gap below a white of
  // 255.
  EXPECT_EQ(high.master.in_black, 253 / 255.0f);
  EXPECT_EQ(high.master.in_white, 1.0f);
  // "gray" is the master again, and wins over the top-level keys.
  EXPECT_EQ(levels({{"gamma", 2}, {"gray", {{"gamma", 3}}}}).master.gamma, 3.0f);

  // One CMYK key is enough to switch the space, even in an RGB document. Cyan goes to the first
  // per-channel slot, while black has a field of its own because there are just three slots.
  const auto cmyk = levels({{"cyan", {{"gamma", 2}}}, {"black", {{"outWhite", 128}}}});
  EXPECT_EQ(cmyk.space, doc::ChannelSpace::Cmyk);
  EXPECT_EQ(cmyk.per_channel[0].gamma, 2.0f);
  EXPECT_EQ(cmyk.per_channel[1], identity);
  EXPECT_EQ(cmyk.black.out_white, 128 / 255.0f);
  EXPECT_EQ(cmyk.master, identity);

  const auto rgb = levels({{"lightness", {{"gamma", 1.5}}}, {"red", json::object()}});
  // "red" decides the space, so the "lightness" settings apply to no channel and all three stay at
  // the identity.
  EXPECT_EQ(rgb.space, doc::ChannelSpace::Rgb);
  EXPECT_EQ(rgb.per_channel, (std::array<doc::LevelsChannel, 3>{}));

  // In Lab the top-level keys are the lightness channel's; there is no master.
  const auto lab = levels({{"inBlack", 20}, {"a", {{"gamma", 0.5}}}}, raster::ColorMode::Lab);
  // The top-level "inBlack" goes to slot 0, the lightness channel, and "a" goes to slot 1.
  EXPECT_EQ(lab.per_channel[0].in_black, 20 / 255.0f);
  EXPECT_EQ(lab.per_channel[1].gamma, 0.5f);
  EXPECT_EQ(lab.master, identity);

  // Switching space resets the channels and keeps the master.
  doc::Levels before;
  // The space is left at its default, which is RGB, so "cyan" below is a switch and "green" is
  // not.
  before.master.gamma = 2;
  before.per_channel[0].gamma = 3;
  const doc::Adjustment existing = before;
  // An empty object changes no value but still selects CMYK. The per-channel gamma of 3 belonged
  // to red and must not carry over to cyan.
  const auto switched = levels({{"cyan", json::object()}}, kRgb, &existing);
  EXPECT_EQ(switched.space, doc::ChannelSpace::Cmyk);
  EXPECT_EQ(switched.master.gamma, 2.0f);
  EXPECT_EQ(switched.per_channel[0], identity);
  // Same space: only the keys given change.
  const auto edited = levels({{"green", {{"outBlack", 10}}}}, kRgb, &existing);
  // Red's gamma survives an edit that names just green.
  EXPECT_EQ(edited.per_channel[0].gamma, 3.0f);
  EXPECT_EQ(edited.per_channel[1].out_black, 10 / 255.0f);

  EXPECT_EQ(error_text("levels", {{"red", 5}}),
            "invalid parameters for `adjustment `levels``: `red` must be an object");
  // The message names the inner key and does not say which channel it was in.
  EXPECT_EQ(error_text("levels", {{"blue", {{"gamma", true}}}}),
            "invalid parameters for `adjustment `levels``: `gamma` must be a number");
}

TEST(LevelsCurvesParamsTest, Curves) {
  const auto curves = [](const json& params, raster::ColorMode mode = kRgb) {
    return std::get<doc::Curves>(parsed("curves", params, mode));
  };
  // Points are given in 0..255 and stored in 0..1, so the two corners are exactly the identity.
  EXPECT_EQ(curves({{"points", {{0, 0}, {255, 255}}}}).master, doc::identity_curve());
  // Out-of-range points are clamped, then sorted; a point within half a level of the last is merged.
  EXPECT_EQ(curves({{"points", {{300, -5}, {0, 0}}}}).master, (doc::Curve{{0, 0}, {1, 0}}));
  // The input 0.3 is less than half a level after 0, so the second point is dropped along with its
  // output of 10, and the earlier point stands.
  EXPECT_EQ(curves({{"points", {{0, 0}, {0.3, 10}, {255, 255}}}}).master, doc::identity_curve());
  // A null "points" counts as absent; "gray" is another key for the master curve.
  EXPECT_EQ(curves({{"points", nullptr}, {"gray", {{0, 20}, {255, 255}}}}).master,
            (doc::Curve{{0, 20 / 255.0f}, {1, 1}}));
  // The black curve is kept only in CMYK, and only when it is not the identity.
  const auto cmyk_identity = curves({{"black", {{0, 0}, {255, 255}}}});
  // The key selects the space even though its identity curve is then dropped, so the space can be
  // CMYK with an empty black curve.
  EXPECT_EQ(cmyk_identity.space, doc::ChannelSpace::Cmyk);
  EXPECT_TRUE(cmyk_identity.black.empty());
  EXPECT_EQ(curves({{"black", {{0, 10}, {255, 255}}}}).black, (doc::Curve{{0, 10 / 255.0f}, {1, 1}}));
  EXPECT_TRUE(curves(json()).black.empty());
  // In Lab "points" is the lightness curve; "lightness" overrides it.
  const auto lab = curves({{"points", {{0, 0}, {128, 100}, {255, 255}}}}, raster::ColorMode::Lab);
  // The points went to the lightness channel, so the master must remain untouched.
  EXPECT_EQ(lab.master, doc::identity_curve());
  EXPECT_EQ(lab.per_channel[0][1], (doc::CurvePoint{128 / 255.0f, 100 / 255.0f}));
  const auto lab2 =
      curves({{"points", {{0, 0}, {128, 100}, {255, 255}}}, {"lightness", {{0, 50}, {255, 255}}}},
             raster::ColorMode::Lab);
  // The two curves differ in length, so two points show that "lightness" replaced the three from
  // "points".
  EXPECT_EQ(lab2.per_channel[0].size(), 2u);

  const std::string shape = "must be an array of 2..=19 [input, output] pairs in 0..255";
  // Thirty points spaced eight levels apart do not merge, so their number is what gets refused.
  // The 65 identical points would shrink to one if merged, so they must be refused whichever check
  // comes first.
  json thirty = json::array(), sixty_five = json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back({i * 8, i * 8});
  for (int i = 0; i < 65; ++i) sixty_five.push_back({0, 0});
  // Each row pairs the parameters with the key the message names. A bad "gray" is reported as
  // "points", because both feed the master curve.
  const std::pair<json, std::string> bad[] = {
      {{{"points", {{0, 0}}}}, "points"},
      {{{"points", thirty}}, "points"},
      {{{"points", sixty_five}}, "points"},
      {{{"points", {{0, 0}, {0.1, 5}, {0.2, 9}}}}, "points"},  // one point left after merging
      {{{"points", {{0, 0}, {255, "x"}}}}, "points"},
      {{{"points", {{0, 0}, {255, 255, 3}}}}, "points"},
      {{{"gray", "x"}}, "points"},
      {{{"green", {{0, 0}}}}, "green"},
  };
  for (const auto& [params, key] : bad)
    EXPECT_EQ(error_text("curves", params),
              fmt::format("invalid parameters for `adjustment `curves``: `{}` {}", key, shape))
        << params.dump();
}

// ---------------------------------------------------------------- Color Lookup and Selective Color

const char* const kCube = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

TEST(LookupParamsTest, ColorLookup) {
  // Calls the lookup reader directly, without the kind dispatch, and like parsed() turns a refusal
  // into a test failure plus a default value.
  const auto lookup = [](const json& params, const doc::ColorLookup* existing = nullptr) {
    auto r = parse_color_lookup_params(params, existing);
    EXPECT_TRUE(r) << params.dump() << ": " << r.error().text();
    return r ? *r : doc::ColorLookup{};
  };
  const auto warm = lookup({{"lut", "warm"}, {"dither", true}});
  EXPECT_EQ(warm.size, 33u);
  ASSERT_TRUE(warm.lut);
  // Three floats for each node of a 33-sided cube: 35937 nodes, 107811 values.
  EXPECT_EQ(warm.lut->size(), 33u * 33u * 33u * 3u);
  // The name is the look's display label, not the id it was requested by.
  EXPECT_EQ(warm.name, "Warm Filter");
  EXPECT_TRUE(warm.dither);

  // "none" removes the table and keeps the flags.
  doc::ColorLookup flagged = warm;
  // Both flags are now on, so the next read shows whether removing the table disturbs either of
  // them.
  flagged.tetrahedral = true;
  const auto none = lookup({{"lut", "none"}}, &flagged);
  EXPECT_FALSE(none.lut);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.name, "");
  EXPECT_TRUE(none.tetrahedral);
  EXPECT_TRUE(none.dither);
  // Not an object: nothing changes.
  EXPECT_EQ(lookup(json("warm"), &flagged), flagged);

  // "data" is read after "lut", and named by "fileName" after its last separator.
  const auto data = lookup({{"lut", "warm"}, {"data", kCube}});
  // Size 2 instead of 33 shows that the supplied data replaced the built-in look; without a
  // "fileName" it gets the default name checked below.
  EXPECT_EQ(data.size, 2u);
  EXPECT_EQ(data.name, "lut.cube");
  // The name picks the format: integer 3DL codes (with their shaper line) scale by 1023.
  const char* const three_dl =
      "0 1023\n0 0 0\n0 0 1023\n0 1023 0\n0 1023 1023\n1023 0 0\n1023 0 1023\n1023 1023 0\n1023 1023 1023\n";
  const auto named = lookup({{"data", three_dl}, {"fileName", "C:\\looks\\x.3DL"}});
  // The backslash counts as a separator, and the upper-case extension still selects the 3DL
  // reader.
  EXPECT_EQ(named.name, "x.3DL");
  ASSERT_TRUE(named.lut);
  // The last code, 1023, divided by 1023 is exactly 1.
  EXPECT_EQ(named.lut->back(), 1.0f);

  // "tetrahedral" is read after "interpolation".
  EXPECT_TRUE(lookup({{"interpolation", "trilinear"}, {"tetrahedral", true}}).tetrahedral);
  // Either key can set the flag. When both are given, as above, the boolean has the last word over
  // the name.
  EXPECT_TRUE(lookup({{"interpolation", "tetrahedral"}}).tetrahedral);
  EXPECT_FALSE(lookup({{"interpolation", "trilinear"}}, &flagged).tetrahedral);

  EXPECT_EQ(parse_color_lookup_params({{"lut", "Warm"}}, nullptr).error().text(),
            "invalid parameters for `colorLookup`: unknown look `Warm` (built-ins: warm, cool, tealOrange, "
            "bleachBypass, fadedFilm, dayForNight, monoContrast, crossProcess)");
  // rfind with position 0 tests for a prefix, so the detail that follows the id is left open here.
  EXPECT_EQ(parse_color_lookup_params({{"data", "LUT_3D_SIZE 1\n0 0 0\n"}}, nullptr)
                .error()
                .text()
                .rfind("invalid parameters for `colorLookup`: ", 0),
            0u);
  // A failed read leaves the adjustment being edited as it was (the caller keeps it).
  EXPECT_FALSE(parse_color_lookup_params({{"lut", "nope"}, {"dither", true}}, &flagged));

  // "file" is a path that is read; "data" wins when both are given.
  const test::TempDir dir;  // removed with what the test wrote into it
  const std::string path = dir / "adjust_lookup_test.cube";
  // The temporary stream is closed at the end of this statement, so the contents are on disk
  // before the reader opens the path.
  std::ofstream(path) << kCube;
  const auto file = lookup({{"file", path}});
  EXPECT_EQ(file.size, 2u);
  // As with "fileName", the directory part is removed.
  EXPECT_EQ(file.name, "adjust_lookup_test.cube");
  // The missing file causes no error here, because "data" makes it irrelevant; the next check
  // shows the same path failing on its own.
  EXPECT_EQ(lookup({{"file", "/nonexistent/x.cube"}, {"data", kCube}}).name, "lut.cube");
  EXPECT_EQ(parse_color_lookup_params({{"file", "/nonexistent/x.cube"}}, nullptr).error().text(),
            "invalid parameters for `colorLookup`: can't read /nonexistent/x.cube");
  const std::string broken = dir / "adjust_lookup_broken.cube";
  // A size of 2 calls for eight rows and just one is written, so the file can be read but not
  // parsed.
  std::ofstream(broken) << "LUT_3D_SIZE 2\n0 0 0\n";
  const auto failed = parse_color_lookup_params({{"file", broken}}, nullptr);
  ASSERT_FALSE(failed);
  // A parse failure carries the path ahead of its detail, which tells the user which file was at
  // fault.
  EXPECT_EQ(failed.error().text().rfind("invalid parameters for `colorLookup`: " + broken + ": ", 0), 0u);
  // Through the command, the error keeps its own id.
  Engine e = engine_with_colour({0.5f, 0.5f, 0.5f, 1});
  EXPECT_EQ(run(e, "image.adjustments.colorLookup", {{"lut", "Warm"}}).error().id, "colorLookup");
}

TEST(LookupParamsTest, SelectiveColor) {
  // Unwraps without checking first, so this helper suits accepted input; the refusals are covered
  // by the table in NumbersAreClampedAndWrongTypesRefused.
  const auto read = [](const json& params, const doc::SelectiveColor* existing = nullptr) {
    return parse_selective_color_params(params, existing).value();
  };
  doc::SelectiveColor start;
  // Slot 0 is "reds" and slot 6 is "whites", following the order reds, yellows, greens, cyans,
  // blues, magentas, whites, neutrals, blacks.
  start.adjustments[0] = {1, 2, 3, 4};
  // Non-zero start values make it visible which entries a read leaves alone. Below, a bad "cyan"
  // key keeps the 5, whereas a bad entry inside an array reads as 0.
  start.adjustments[6] = {5, 6, 7, 8};
  // A short array changes only what it holds; anything but a number reads as 0.
  EXPECT_EQ(read({{"reds", {10, "x"}}}, &start).adjustments[0], (std::array<float, 4>{10, 0, 3, 4}));
  // Values are limited to -100..100, and the fifth element is ignored rather than refused.
  EXPECT_EQ(read({{"reds", {500, -500, 1, 2, 99}}}).adjustments[0], (std::array<float, 4>{100, -100, 1, 2}));
  // "colors" picks one range for "cyan" ... "black".
  EXPECT_EQ(read({{"colors", "whites"}, {"black", -150}, {"cyan", "x"}}, &start).adjustments[6],
            (std::array<float, 4>{5, 6, 7, -100}));
  EXPECT_FALSE(read({{"method", "absolute"}}).relative);
  // "relative" is read after "method", so the boolean wins when the two disagree.
  EXPECT_FALSE(read({{"method", "relative"}, {"relative", false}}).relative);
  // Called directly, this reader returns the existing value for a non-object, whereas
  // parse_adjustment_params refuses one before it gets this far.
  EXPECT_EQ(read(json::array({1}), &start), start);
}

TEST(LookupParamsTest, LooksList) {
  Engine e = new_full_engine();
  auto r = run(e, "image.adjustments.colorLookup.list");
  ASSERT_TRUE(r) << r.error().text();
  // A reference taken from the result, so r has to stay alive while the list is examined.
  const json& looks = result_value(r);
  ASSERT_EQ(looks.size(), 8u);
  // Checking the first and last entries along with the count pins the order in which the looks are
  // offered.
  EXPECT_EQ(looks[0], (json{{"id", "warm"}, {"label", "Warm Filter"}}));
  EXPECT_EQ(looks[7], (json{{"id", "crossProcess"}, {"label", "Cross Process"}}));
}

// ---------------------------------------------------------------- writing

TEST(AdjustParamsWriterTest, WrittenForms) {
  EXPECT_EQ(write_adjustment_params(doc::BrightnessContrast{}),
            (json{{"brightness", 0}, {"contrast", 0}, {"legacy", false}}));
  // The dumped text is compared because nlohmann::json treats 128 and 128.0 as equal; the text
  // shows that a whole number is written.
  EXPECT_EQ(write_adjustment_params(doc::Threshold{128 / 255.0f}).dump(), R"({"level":128})");
  EXPECT_EQ(write_adjustment_params(doc::Posterize{4}).dump(), R"({"levels":4})");
  EXPECT_EQ(write_adjustment_params(doc::Invert{}), json::object());
  // An unsupported adjustment has no keys to write, so it gives an empty object rather than an
  // error.
  EXPECT_EQ(write_adjustment_params(doc::Unsupported{}), json::object());

  doc::LevelsChannel ch;
  ch.in_black = 0.1f;
  ch.gamma = 1.23456f;
  const json written = write_levels_channel(ch);
  // 0.1 × 255 is 25.5: levels may be written with a fraction, so they are not forced to whole
  // numbers.
  EXPECT_EQ(written["inBlack"], 25.5);
  // Gamma is rounded to three decimals, 1.23456 to 1.235. The rounding happens in float, so the
  // expected value is a float widened to double.
  EXPECT_EQ(written["gamma"].get<double>(), static_cast<double>(1.235f));
  EXPECT_EQ(written["inWhite"], 255);

  const json photo = write_adjustment_params(doc::PhotoFilter{{1, 0.5f, 0}, 0.25f, true});
  // 0.5 × 255 is 127.5, which rounds to 128, or hex 80. The colour itself is written and no preset
  // id, so reading it back does not depend on the preset table.
  EXPECT_EQ(photo, (json{{"color", "#ff8000"}, {"density", 25}, {"preserveLuminosity", true}}));

  doc::ChannelMixer mixer;
  mixer.matrix[0] = doc::kDefaultMonochromeRow;
  // Row 0 holds a grey mix here, but with monochrome off it is just the red row, and "gray" is
  // left out.
  EXPECT_FALSE(write_adjustment_params(mixer).contains("gray"));
  mixer.monochrome = true;
  const json mono = write_adjustment_params(mixer);
  EXPECT_EQ(mono["red"], (json{40, 40, 20, 0}));
  // The extra key matters on reading: without "gray", switching to monochrome starts from the
  // default mix and a custom row could be lost.
  EXPECT_EQ(mono["gray"], mono["red"]);

  const json bw = write_adjustment_params(doc::BlackWhite{});
  EXPECT_EQ(bw["tint"], false);
  // A colour is written even with the tint off; on reading it stays unused because "tint" is
  // false.
  EXPECT_EQ(bw["tintColor"], "#e1d3b3");

  doc::Curves cmyk;
  cmyk.space = doc::ChannelSpace::Cmyk;
  cmyk.black.clear();
  // An empty black curve is written as the identity, so the "black" key is present and the reader
  // can recognise the space as CMYK.
  EXPECT_EQ(write_adjustment_params(cmyk)["black"], (json{{0, 0}, {255, 255}}));
  EXPECT_EQ(write_curve_points({}), (json{{0, 0}, {255, 255}}));

  // A value that is not finite is written as null, which reads as absent.
  const json nan = write_adjustment_params(doc::Exposure{NAN, 0.1f, 2});
  EXPECT_TRUE(nan["exposure"].is_null());
  // The null exposure falls back to its default of 0, while the offset and gamma next to it are
  // kept.
  EXPECT_EQ(parsed("exposure", nan), (doc::Adjustment(doc::Exposure{0, 0.1f, 2})));
}

// The first parse uses the mode, the second leaves it at RGB, so the written keys alone must carry
// the space.
TEST(AdjustParamsWriterTest, LevelsAndCurvesRoundTripInEverySpace) {
  for (const raster::ColorMode mode :
       {raster::ColorMode::Rgb, raster::ColorMode::Cmyk, raster::ColorMode::Lab}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The same top-level keys set the master in RGB and CMYK but the lightness channel in Lab, so
    // both routes are exercised.
    const json params = {{"inBlack", 12}, {"gamma", 0.8}, {"outWhite", 240}};
    const doc::Adjustment levels = parsed("levels", params, mode);
    EXPECT_EQ(parsed("levels", write_adjustment_params(levels)), levels);  // the space comes from the keys

    const doc::Adjustment curves = parsed("curves", {{"points", {{0, 10}, {64, 90}, {255, 240}}}}, mode);
    // Three points with ends off the corners, so a fallback to the identity curve would not pass
    // as a round trip.
    EXPECT_EQ(parsed("curves", write_adjustment_params(curves)), curves);
  }
  // In Lab the master is not written and comes back as the identity.
  doc::Levels lab;
  lab.space = doc::ChannelSpace::Lab;
  // A master gamma set directly on a Lab adjustment has no key to be written under, since
  // top-level keys mean lightness there.
  lab.master.gamma = 2;
  lab.per_channel[2].gamma = 3;
  const auto back = std::get<doc::Levels>(parsed("levels", write_adjustment_params(lab)));
  EXPECT_EQ(back.master, doc::LevelsChannel{});
  // The channel settings survive even though the master does not.
  EXPECT_EQ(back.per_channel[2].gamma, 3.0f);
}

}  // namespace
}  // namespace qv::commands::adjust_params_test
