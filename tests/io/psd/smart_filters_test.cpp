// Smart filters through the "filterFX" descriptor: the list and entries written, what reads back into
// engine commands, and filters without an engine equivalent kept byte for byte across a round trip.
#include "io/psd/smart_filters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/hash.hpp"
#include "base/json.hpp"
#include "io/psd/desc_text.hpp"

namespace qv::io::psd_smart_filters_test {
namespace {

using color::BlendMode;
using nlohmann::json;
using psd::DescValue;
using psd::Descriptor;
using test::desc_text;

// The defaults are a visible filter with normal blending at full opacity. params is JSON text, and
// json::parse throws on a typo in it, which fails the test at that point.
doc::SmartFilter filter(std::string command, const char* params, BlendMode blend = BlendMode::Normal,
                        float opacity = 1.0f, bool visible = true) {
  return {std::move(command), json::parse(params), blend, opacity, visible};
}

Descriptor with(Descriptor d, std::string_view key, DescValue v) { return psd::descriptor_with(std::move(d), key, std::move(v)); }

Descriptor cls(std::string_view id) {
  Descriptor d;
  d.class_id = psd::desc_key_from_bytes(id);
  return d;
}

DescValue obj(Descriptor d) { return {psd::DescObject{std::move(d)}}; }
DescValue px(double v) { return {psd::DescUnitFloat{psd::os_type("#Pxl"), v}}; }
// Text is stored with a closing zero, which is why names in the expected strings below end in \0.
DescValue text(std::string_view s) { return {psd::DescText{psd::encode_utf16_nul(s)}}; }

// Gives the hex form in which an unsupported filter keeps its entry: the descriptor's bytes alone,
// without the version number that a versioned descriptor carries.
std::string hex_of(const Descriptor& d) {
  psd::PsdWriter w;
  psd::write_descriptor(d, w);
  return base::to_hex(w.bytes());
}

TEST(PsdSmartFilterWrite, ListLeavesOutWhatPsdCannotHoldWithANote) {
  // The filter without an equivalent stands between two that have one, so the test shows that it
  // is dropped without disturbing its neighbours or their order. The three switches after the
  // filters are enabled, mask enabled and mask linked.
  SmartFilterStack stack{{filter("filter.blur.gaussianBlur", R"({"radius": 2})", BlendMode::Multiply, 0.5f),
                          filter("filter.blur.radialBlur", "{}"),
                          filter("filter.noise.median", "{}", BlendMode::Normal, 1.0f, false)},
                         false, true, true};
  std::vector<std::string> notes;
  const Descriptor d = write_smart_filter_list(stack, "Photo", notes);
  // Comparing the printed form of the whole list pins item order, units and filled-in defaults at
  // once: opacity 0.5 becomes 50 percent, and the median filter, given no radius, is written with
  // 1.
  EXPECT_EQ(desc_text(d),
            "filterFXStyle{enab=false validAtPosition=true filterMaskEnable=true filterMaskLinked=true "
            "filterMaskExtendWithWhite=true filterFXList=["
            "filterFX{Nm  =\"Gaussian Blur...\\0\" blendOptions=blendOptions{Opct=50#Prc Md  =BlnM.multiply} "
            "enab=true hasoptions=true FrgC=RGBC{Rd  =0 Grn =0 Bl  =0} BckC=RGBC{Rd  =255 Grn =255 Bl  =255} "
            "Fltr=GsnB{Rds =2#Pxl} filterID=1198747202L}, "
            "filterFX{Nm  =\"Median...\\0\" blendOptions=blendOptions{Opct=100#Prc Md  =BlnM.normal} "
            "enab=false hasoptions=true FrgC=RGBC{Rd  =0 Grn =0 Bl  =0} BckC=RGBC{Rd  =255 Grn =255 Bl  =255} "
            "Fltr=Mdn {Rds =1#Pxl} filterID=1298427424L}]}");
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "layer \"Photo\": smart filter filter.blur.radialBlur was not written to PSD: Dorarezoz has no "
                       "equivalent filter"}));
  // Key kinds: four-byte keys are character ids, the longer class and keys are text ids.
  EXPECT_FALSE(d.items[0].key.is_text);
  // The printed form shows both kinds of key alike, so the kind has to be read off the keys
  // themselves.
  EXPECT_TRUE(d.class_id.is_text);
  EXPECT_TRUE(d.items[1].key.is_text);
}

TEST(PsdSmartFilterWrite, DefaultShadowsHighlightsHasNoOptions) {
  // The "layer" parameter does not count as a setting, so the filter is still at its defaults. It
  // is then written without a "Fltr" item, and the filter ID is what tells the reader which filter
  // it is.
  const auto e = write_smart_filter_entry(filter("image.adjustments.shadowsHighlights", R"({"layer": 2})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(desc_text(*psd::descriptor_get(*e, "hasoptions")), "false");
  EXPECT_EQ(psd::descriptor_get(*e, "Fltr"), nullptr);
  EXPECT_EQ(desc_text(*psd::descriptor_get(*e, "filterID")), "781L");
}

TEST(PsdSmartFilterWrite, BlendOptions) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Finite opacities are clamped to 0..1 before becoming percent: 1.7 gives 100 and -0.2 gives 0.
  // Values that are not finite give 100, even minus infinity, so they must be caught before the
  // clamp, which would turn that one into 0. The long number for 0.3f is the float's rounding
  // error made visible when widened to double and multiplied by 100.
  const std::tuple<float, BlendMode, std::string> cases[] = {
      {0.5f, BlendMode::Multiply, "blendOptions{Opct=50#Prc Md  =BlnM.multiply}"},
      {1.7f, BlendMode::Subtract, "blendOptions{Opct=100#Prc Md  =BlnM.blendSubtraction}"},
      {-0.2f, BlendMode::PassThrough, "blendOptions{Opct=0#Prc Md  =BlnM.passThrough}"},
      {nan, BlendMode::Divide, "blendOptions{Opct=100#Prc Md  =BlnM.blendDivide}"},
      {-inf, BlendMode::Luminosity, "blendOptions{Opct=100#Prc Md  =BlnM.luminosity}"},
      {0.3f, BlendMode::Hue, "blendOptions{Opct=30.000001192092896#Prc Md  =BlnM.hue}"},
  };
  for (const auto& [opacity, mode, expected] : cases) EXPECT_EQ(desc_text(write_blend_options(opacity, mode)), expected);
}

TEST(PsdSmartFilterRead, EveryBlendModeAndOpacityComesBack) {
  for (int m = 0; m < color::kBlendModeCount; ++m) {
    // Opacity 0.25 is exact in binary and so is its 25 percent, which allows an exact comparison
    // below. Visibility alternates with the mode number so that both states are covered.
    const auto written = write_smart_filter_entry(filter("filter.noise.median", "{}", BlendMode(m), 0.25f, m % 2 == 0));
    ASSERT_TRUE(written);
    const doc::SmartFilter read = read_smart_filter(*written);
    EXPECT_EQ(read.blend, BlendMode(m)) << m;
    EXPECT_EQ(read.opacity, 0.25f);
    EXPECT_EQ(read.visible, m % 2 == 0);
  }
}

// What the importer gives for what the writer made: numbers from "long" items come back as integers,
// the others as floats, and writing the result again gives the same descriptor.
TEST(PsdSmartFilterRead, TableFiltersRoundTrip) {
  // Parameters missing from the original come back with the writer's defaults, so the expected
  // JSON is often larger than the input. An angle of 44.5 comes back as 45 because it is stored as
  // an integer. Levels and shadows/highlights at their defaults come back as an empty object
  // instead.
  const std::pair<doc::SmartFilter, const char*> cases[] = {
      {filter("filter.blur.gaussianBlur", R"({"radius": 12})"), R"({"radius": 12.0})"},
      {filter("filter.blur.boxBlur", "{}"), R"({"radius": 1.0})"},
      {filter("filter.blur.motionBlur", R"({"angle": 44.5, "distance": 7})"), R"({"angle": 45, "distance": 7.0})"},
      {filter("filter.sharpen.unsharpMask", R"({"amount": 80, "threshold": 2})"),
       R"({"amount": 80.0, "radius": 1.0, "threshold": 2})"},
      {filter("filter.noise.addNoise", R"({"distribution": "gaussian", "monochromatic": true, "seed": 7})"),
       R"({"distribution": "gaussian", "monochromatic": true, "amount": 12.5, "seed": 7})"},
      {filter("filter.noise.addNoise", "{}"),
       R"({"distribution": "uniform", "monochromatic": false, "amount": 12.5, "seed": 0})"},
      {filter("filter.other.minimum", R"({"radius": 0.5})"), R"({"radius": 0.5})"},
      {filter("filter.pixelate.mosaic", "{}"), R"({"cellSize": 10.0})"},
      {filter("filter.stylize.emboss", R"({"height": 9})"), R"({"angle": 135, "height": 9, "amount": 100})"},
      {filter("image.adjustments.levels", R"({"inBlack": 3, "gamma": 1.5, "red": {"outWhite": 200}})"),
       R"({"inBlack": 3, "inWhite": 255, "gamma": 1.5, "red": {"inBlack": 0, "inWhite": 255, "gamma": 1.0,
           "outBlack": 0, "outWhite": 200}})"},
      {filter("image.adjustments.curves", R"({"points": [[0, 0], [128, 150]], "blue": [[0, 20]]})"),
       R"({"points": [[0.0, 0.0], [128.0, 150.0]], "blue": [[0.0, 20.0]]})"},
      {filter("image.adjustments.levels", "{}"), "{}"},
      {filter("image.adjustments.shadowsHighlights", "{}"), "{}"},
  };
  for (const auto& [original, expected] : cases) {
    const auto written = write_smart_filter_entry(original);
    ASSERT_TRUE(written) << original.command;
    const doc::SmartFilter read = read_smart_filter(*written);
    EXPECT_EQ(read.command, original.command);
    // Plain json equality holds 12 and 12.0 equal and would not notice an integer that came back
    // as a float, so the strict comparison is used.
    EXPECT_TRUE(base::json_strict_equal(read.params.get(), json::parse(expected)))
        << original.command << ": " << read.params.get().dump();
    const auto again = write_smart_filter_entry(read);
    ASSERT_TRUE(again);
    // Equality here means that the defaults filled in by reading are the ones the writer had used;
    // otherwise a document would change with each round trip.
    EXPECT_EQ(*again, *written) << original.command;
  }
}

// An entry whose filter descriptor, as another program wrote it, does not map.
Descriptor entry_of(Descriptor fltr, int32_t id = 0) {
  // The entry has no blend options and no "enab" switch, so the reader must cope without them.
  // With the default ID of 0, the class of the "Fltr" descriptor is what identifies the filter.
  Descriptor e = with(cls("filterFX"), "Nm  ", text("Test"));
  e = with(std::move(e), "Fltr", obj(std::move(fltr)));
  return with(std::move(e), "filterID", {id});
}

TEST(PsdSmartFilterRead, WhatDoesNotMapIsKept) {
  // Builds a noise filter whose distribution the caller picks. Without the seed item the filter
  // still maps, and its seed reads as 0.
  const auto noise = [](DescValue dstr, bool with_seed) {
    Descriptor f = with(cls("AdNs"), "Dstr", std::move(dstr));
    f = with(std::move(f), "Nose", px(5));
    f = with(std::move(f), "Mnch", {false});
    return with_seed ? with(std::move(f), "FlRs", {int32_t{3}}) : f;
  };
  const auto point = [](DescValue x) { return obj(with(with(cls("Pnt "), "Hrzn", std::move(x)), "Vrtc", {1.0})); };
  // Builds a curve of two points for the composite channel, which reads back under "points". The
  // first point is fixed at (0, 1) and the caller sets the horizontal value of the second, so one
  // bad coordinate is enough to test whether the whole filter is refused.
  const auto curves = [&](DescValue x) {
    psd::RefItem composite;
    composite.kind = psd::RefKind::Enumerated;
    composite.key = psd::DescKey::char_id("Chnl");
    composite.value = psd::DescKey::char_id("Cmps");
    Descriptor channel = with(cls("CrvA"), "Chnl", {psd::DescReference{{composite}}});
    channel = with(std::move(channel), "Crv ", {psd::DescList{{point({0.0}), point(std::move(x))}}});
    return with(cls("Crvs"), "Adjs", {psd::DescList{{obj(std::move(channel))}}});
  };
  const auto enum_of = [](std::string_view v) {
    return DescValue{psd::DescEnum{psd::DescKey::char_id("Dstr"), psd::DescKey::char_id(v)}};
  };
  // JSON text cannot express infinity, so a radius like this could not be kept as a parameter.
  const double inf = std::numeric_limits<double>::infinity();
  // A null second member means that the entry must be kept as an unsupported filter. A radius may
  // be a unit float or an integer, both read as a float, but a motion blur angle stored as a
  // double is refused. An entry without "Fltr" maps for ID 781, whose filter can do without
  // options, and not for the blur ID, whose radius would be unknown.
  const std::pair<Descriptor, const char*> cases[] = {
      {entry_of(with(cls("GsnB"), "Rds ", px(4.5))), R"({"radius": 4.5})"},
      {entry_of(with(cls("GsnB"), "Rds ", {int32_t{4}})), R"({"radius": 4.0})"},
      {entry_of(with(cls("GsnB"), "Rds ", px(inf))), nullptr},
      {entry_of(with(with(cls("MtnB"), "Angl", {3.0}), "Dstn", px(2))), nullptr},
      {entry_of(noise(enum_of("Gsn "), false)),
       R"({"distribution": "gaussian", "amount": 5.0, "monochromatic": false, "seed": 0})"},
      {entry_of(noise(enum_of("Blue"), true)), nullptr},
      {entry_of(curves({2.0})), R"({"points": [[0.0, 1.0], [2.0, 1.0]]})"},
      {entry_of(curves(text("2"))), nullptr},
      {entry_of(cls("adaptCorrect")), nullptr},
      {with(cls("filterFX"), "filterID", {int32_t{781}}), "{}"},
      {with(cls("filterFX"), "filterID", {int32_t{1198747202}}), nullptr},
      {entry_of(with(cls("Twrl"), "Angl", {int32_t{50}})), nullptr},
  };
  for (const auto& [entry, expected] : cases) {
    const doc::SmartFilter f = read_smart_filter(entry);
    // A null expectation checks the command alone; the parameters of a kept entry are covered by
    // the next test.
    if (expected) {
      EXPECT_NE(f.command, kUnsupportedFilterCommand) << desc_text(entry);
      EXPECT_TRUE(base::json_strict_equal(f.params.get(), json::parse(expected))) << f.params.get().dump();
    } else {
      EXPECT_EQ(f.command, kUnsupportedFilterCommand) << desc_text(entry);
    }
  }
}

TEST(PsdSmartFilterRead, UnsupportedFilterWritesBackAsItCame) {
  // The order of the calls below matters: the checks further down reach the blend options as
  // items[0] and the switch as items[2].
  Descriptor entry = cls("filterFX");
  entry = with(std::move(entry), "blendOptions",
               obj(with(with(cls("blendOptions"), "Opct", {psd::DescUnitFloat{psd::os_type("#Prc"), 40}}), "Md  ",
                        {psd::DescEnum{psd::DescKey::char_id("BlnM"), psd::DescKey::text("screen")}})));
  // The ampersands are left out of the name shown to the user, while the kept bytes retain them.
  entry = with(std::move(entry), "Nm  ", text("&Oil P&aint..."));
  entry = with(std::move(entry), "enab", {false});
  entry = with(std::move(entry), "Fltr", obj(with(cls("oilPaint"), "lightingOn", {true})));
  entry = with(std::move(entry), "filterID", {int32_t{1131}});
  // An item under a key that the filter code has no use for must survive the round trip as well.
  entry = with(std::move(entry), "extra", {int64_t{9}});

  const doc::SmartFilter read = read_smart_filter(entry);
  EXPECT_EQ(read.command, kUnsupportedFilterCommand);
  EXPECT_EQ(read.blend, BlendMode::Screen);
  EXPECT_FLOAT_EQ(read.opacity, 0.4f);
  EXPECT_FALSE(read.visible);
  const json& params = read.params.get();
  EXPECT_EQ(params["name"], "Oil Paint...");
  EXPECT_TRUE(base::json_strict_equal(params["filterID"], json(1131)));
  // The kept bytes carry neutral blending and switch; the filter's own live in the filter.
  Descriptor neutral = entry;
  // Opacity, blend mode and visibility can be edited on the filter after import. Keeping neutral
  // values in the bytes leaves one place that holds the real ones.
  neutral.items[0].value = write_blend_options(1.0f, BlendMode::Normal);
  neutral.items[2].value = {true};
  EXPECT_EQ(params["psd"], hex_of(neutral));

  const auto written = write_smart_filter_entry(read);
  ASSERT_TRUE(written);
  Descriptor expected = entry;
  // Writing puts the filter's own blending back over the neutral values. The expected item is
  // built from 0.4f and not taken from the entry, because 0.4f widened to double and turned into
  // percent is slightly more than the 40 that came in.
  expected.items[0].value = write_blend_options(0.4f, BlendMode::Screen);
  EXPECT_EQ(*written, expected);
}

TEST(PsdSmartFilterWrite, StoredDataThatDoesNotRead) {
  // This entry has neither blend options nor a switch, so the last case also shows that the writer
  // adds both when the stored entry lacks them.
  const Descriptor no_switch = with(cls("filterFX"), "Nm  ", text("Twirl..."));
  std::string upper = hex_of(no_switch);
  // Upper-case hex digits must read as well as lower-case ones. The cast is needed because
  // std::toupper is undefined for negative values other than EOF, which a plain char may hold.
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  // The second string is the error text or, when the entry can be written, its printed form; the
  // loop picks whichever the result holds. Odd length, digits that are not hex, a value that is
  // not a string, a missing key and parameters that are not an object share one message. Data that
  // decodes but does not parse, such as one byte too many, carries the parser's message.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"psd": "ABC"})", "its Dorarezoz data is missing"},
      {R"({"psd": "zz"})", "its Dorarezoz data is missing"},
      {R"({"psd": 12})", "its Dorarezoz data is missing"},
      {R"({"name": "x"})", "its Dorarezoz data is missing"},
      {R"("00")", "its Dorarezoz data is missing"},
      {R"({"psd": ""})", "its PSD data is unreadable (unexpected end of data at offset 0 (needed 4 more bytes))"},
      {json{{"psd", hex_of(no_switch) + "00"}}.dump(),
       "its PSD data is unreadable (invalid data: trailing bytes after descriptor)"},
      {json{{"psd", upper}}.dump(),
       "filterFX{Nm  =\"Twirl...\\0\" blendOptions=blendOptions{Opct=100#Prc Md  =BlnM.normal} enab=true}"},
  };
  for (const auto& [params, expected] : cases) {
    const auto e = write_smart_filter_entry({std::string(kUnsupportedFilterCommand), json::parse(params)});
    EXPECT_EQ(e ? desc_text(*e) : e.error(), expected) << params;
  }
}

TEST(PsdSmartFilterRead, ListSwitchesAndElements) {
  // The switch is an integer 0 where a boolean is expected, so it is ignored and the list reads as
  // enabled. The mask switches are absent and read as enabled and not linked.
  Descriptor list = with(cls("filterFXStyle"), "enab", {int32_t{0}});
  list = with(std::move(list), "filterFXList",
              {psd::DescList{{obj(entry_of(with(cls("GsnB"), "Rds ", px(2)))), {int32_t{5}},
                              obj(with(cls("filterFX"), "filterID", {int32_t{781}}))}}});
  const SmartFilterStack stack = read_smart_filter_list(list);
  EXPECT_TRUE(stack.enabled);
  EXPECT_TRUE(stack.mask_enabled);
  EXPECT_FALSE(stack.mask_linked);
  // The list has three elements, but the bare number between the two entries is skipped.
  ASSERT_EQ(stack.filters.size(), 2u);
  EXPECT_EQ(stack.filters[0].command, "filter.blur.gaussianBlur");
  EXPECT_EQ(stack.filters[1].command, "image.adjustments.shadowsHighlights");

  std::vector<std::string> notes;
  // The three switches are the opposite of what the reader assumes when they are missing, so a
  // switch lost in writing or reading would make the comparison fail.
  const SmartFilterStack written{stack.filters, false, false, true};
  EXPECT_EQ(read_smart_filter_list(write_smart_filter_list(written, "x", notes)), written);
  EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace qv::io::psd_smart_filters_test
