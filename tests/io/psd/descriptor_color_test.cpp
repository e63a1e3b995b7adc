/*
 * Checks the conversion between colour descriptors and colours in both directions, then the small
 * readers for numbers, enumeration ids and the effects master switch. Descriptors are built in
 * memory by the helpers below and handed straight to the functions under test; only the master
 * switch cases go through bytes, because that reader takes a whole effects block. The colour tests
 * are tables, where each row pairs an input with its result and an empty optional means that the
 * descriptor must be refused.
 */
#include "io/psd/descriptor_color.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::io::psd_descriptor_color_test {
namespace {

using psd::DescValue;
using Items = std::initializer_list<std::pair<std::string_view, DescValue>>;

// Adds the items one by one in the order given. The same key may be listed twice, which the
// enumeration test below uses to check which one is found.
psd::Descriptor object(std::string_view cls, Items items) {
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes(cls);
  for (const auto& [key, value] : items) d = psd::descriptor_with(std::move(d), key, value);
  return d;
}

DescValue dbl(double v) {
  return {v};
}
DescValue lng(int32_t v) {
  return {v};
}
// Reads exactly four characters of u and leaves out the terminator, so u must be at least four
// characters long.
DescValue unit(double v, const char* u) {
  return {psd::DescUnitFloat{{u[0], u[1], u[2], u[3]}, v}};
}

// The rows fix the scale of each class. RGB items run to 255, so 51 gives 0.2; float items are
// taken as they are, so 2 stays 2 without clamping. Grey counts ink, so 0 is white and 100 is
// black. Lab maps lightness 50 to 0.5 and a or b from -128..127 to 0..1. CMYK is in percent, so 40
// gives 0.4.
TEST(PsdDescriptorColor, ReadsEachColourClass) {
  struct Case {
    const char* what;
    psd::Descriptor d;
    // Empty when the descriptor must give no colour at all, for instance when one component is
    // absent or is a text.
    std::optional<color::Color> want;
  };
  using M = raster::ColorMode;
  const Case cases[] = {
      {"rgb doubles", object("RGBC", {{"Rd  ", dbl(255)}, {"Grn ", dbl(0)}, {"Bl  ", dbl(0)}}),
       color::Color{M::Rgb, {1, 0, 0, 0}, 1}},
      {"rgb integers", object("RGBC", {{"Rd  ", lng(255)}, {"Grn ", lng(0)}, {"Bl  ", lng(0)}}),
       color::Color{M::Rgb, {1, 0, 0, 0}, 1}},
      {"rgb floats",
       object("RGBC", {{"redFloat", dbl(0.25)}, {"greenFloat", dbl(0.5)}, {"blueFloat", dbl(2)}}),
       color::Color{M::Rgb, {0.25f, 0.5f, 2, 0}, 1}},
      {"rgb floats incomplete: no fallback",
       object("RGBC", {{"redFloat", dbl(0.25)}, {"Rd  ", dbl(1)}, {"Grn ", dbl(1)}, {"Bl  ", dbl(1)}}),
       std::nullopt},
      {"rgb unit float of any unit",
       object("RGBC", {{"Rd  ", unit(51, "#Prc")}, {"Grn ", unit(102, "#Pxl")}, {"Bl  ", dbl(0)}}),
       color::Color{M::Rgb, {0.2f, 0.4f, 0, 0}, 1}},
      {"rgb text component",
       object("RGBC", {{"Rd  ", {psd::DescText{}}}, {"Grn ", dbl(0)}, {"Bl  ", dbl(0)}}), std::nullopt},
      {"grey white", object("Grsc", {{"Gry ", dbl(0)}}), color::Color{M::Grayscale, {1, 0, 0, 0}, 1}},
      {"grey black", object("Grsc", {{"Gry ", dbl(100)}}), color::Color{M::Grayscale, {0, 0, 0, 0}, 1}},
      {"lab", object("LbCl", {{"Lmnc", dbl(50)}, {"A   ", dbl(-128)}, {"B   ", dbl(127)}}),
       color::Color{M::Lab, {0.5f, 0, 1, 0}, 1}},
      {"cmyk", object("CMYC", {{"Cyn ", dbl(10)}, {"Mgnt", dbl(20)}, {"Ylw ", dbl(30)}, {"Blck", dbl(40)}}),
       color::Color{M::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}},
      {"cmyk without black", object("CMYC", {{"Cyn ", dbl(10)}, {"Mgnt", dbl(20)}, {"Ylw ", dbl(30)}}),
       std::nullopt},
      {"hsb with rgb items",
       object("HSBC", {{"H   ", unit(10, "#Ang")}, {"Rd  ", dbl(0)}, {"Grn ", dbl(255)}, {"Bl  ", dbl(0)}}),
       color::Color{M::Rgb, {0, 1, 0, 0}, 1}},
      {"hsb alone", object("HSBC", {{"H   ", unit(10, "#Ang")}, {"Strt", dbl(5)}, {"Brgh", dbl(5)}}),
       std::nullopt},
      // A class id of another length is not a colour class, but its RGB items still read.
      {"long class id", object("colorClass", {{"Rd  ", dbl(0)}, {"Grn ", dbl(0)}, {"Bl  ", dbl(255)}}),
       color::Color{M::Rgb, {0, 0, 1, 0}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = color_from_descriptor(c.d);
    // Has to be an ASSERT: the lines below dereference both optionals, and after the next line
    // they rely on the two agreeing.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->mode, c.want->mode);
    EXPECT_EQ(got->alpha, 1.0f);
    // All four channels are compared, so those a mode does not use must come back as 0. The
    // tolerance absorbs rounding in divisions such as 51 / 255.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got->c[i], c.want->c[i], 1e-6f);
  }
}

TEST(PsdDescriptorColor, WritesEachModeInSinglePrecision) {
  using M = raster::ColorMode;
  struct Case {
    color::Color colour;
    const char* cls;
    std::vector<std::pair<std::string_view, double>> items;
  };
  // The channel value at which a and b are zero: 128 / 255 * 255 - 128 = 0. A plain 0.5 would give
  // -0.5 instead.
  const float half_ab = 128.0f / 255.0f;
  const Case cases[] = {
      {{M::Rgb, {1, 0.5f, 0, 0}, 1}, "RGBC", {{"Rd  ", 255}, {"Grn ", 127.5}, {"Bl  ", 0}}},
      {{M::Rgb, {1, 0.5f, 0, 0}, 0}, "RGBC", {{"Rd  ", 255}, {"Grn ", 127.5}, {"Bl  ", 0}}},
      {{M::Grayscale, {1, 0, 0, 0}, 1}, "Grsc", {{"Gry ", 0}}},
      {{M::Grayscale, {0, 0, 0, 0}, 1}, "Grsc", {{"Gry ", 100}}},
      {{M::Lab, {0.5f, half_ab, half_ab, 0}, 1}, "LbCl", {{"Lmnc", 50}, {"A   ", 0}, {"B   ", 0}}},
      {{M::Cmyk, {0.25f, 0.5f, 0.75f, 1}, 1}, "CMYC", {{"Cyn ", 25}, {"Mgnt", 50}, {"Ylw ", 75}, {"Blck", 100}}},
      {{M::Bitmap, {0.5f, 0, 0, 0}, 1}, "RGBC", {{"Rd  ", 127.5}, {"Grn ", 127.5}, {"Bl  ", 127.5}}},
      {{M::Indexed, {0, 1, 0.5f, 0}, 1}, "RGBC", {{"Rd  ", 0}, {"Grn ", 255}, {"Bl  ", 127.5}}},
  };
  for (const Case& k : cases) {
    const psd::Descriptor d = color_to_descriptor(k.colour);
    EXPECT_EQ(d.class_id.bytes, k.cls);
    ASSERT_EQ(d.items.size(), k.items.size());
    for (size_t i = 0; i < k.items.size(); ++i) {
      EXPECT_EQ(d.items[i].key.bytes, k.items[i].first);
      // std::get throws unless the item is a plain double, so an integer or a unit float fails
      // here too. The comparison is exact, with no tolerance for the scaling.
      EXPECT_EQ(std::get<double>(d.items[i].value.v), k.items[i].second) << k.cls << " " << k.items[i].first;
    }
  }
}

// A number may come from a double, a 32-bit integer or a unit float, whose unit is dropped. A
// 64-bit integer, a flag and a null pointer give nothing.
TEST(PsdDescriptorValues, NumbersAndEnumIds) {
  EXPECT_EQ(desc_value_number(nullptr), std::nullopt);
  const DescValue i64{int64_t(5)};
  EXPECT_EQ(desc_value_number(&i64), std::nullopt);
  const DescValue flag{true};
  EXPECT_EQ(desc_value_number(&flag), std::nullopt);
  const DescValue u = unit(12.5, "#Pxl");
  EXPECT_EQ(desc_value_number(&u), 12.5);

  const psd::Descriptor d =
      object("null", {{"Md  ", {psd::DescEnum{psd::DescKey::char_id("BlnM"), psd::DescKey::char_id("Mltp")}}},
                      {"Md  ", {psd::DescEnum{psd::DescKey::char_id("BlnM"), psd::DescKey::char_id("Scrn")}}},
                      {"Nm  ", dbl(1)}});
  EXPECT_EQ(psd::descriptor_enum_id(d.items, "Md  "), "Mltp");  // the first item wins
  // An item of another type is treated like a missing one.
  EXPECT_EQ(psd::descriptor_enum_id(d.items, "Nm  "), std::nullopt);
  EXPECT_EQ(psd::descriptor_enum_id(d.items, "none"), std::nullopt);
}

// An effects block is four zero bytes followed by a descriptor with its version, here 16.
std::vector<uint8_t> effects_block(const psd::Descriptor& d) {
  std::vector<uint8_t> block{0, 0, 0, 0};
  const auto body = psd::write_versioned_descriptor({16, d});
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// Only a readable flag holding false turns the effects off. An integer 0, a missing item, a block
// shorter than its four leading bytes and a truncated block all leave them on.
TEST(PsdDescriptorValues, EffectsMasterSwitchDefaultsToOn) {
  EXPECT_FALSE(effects_master_switch(effects_block(object("null", {{"masterFXSwitch", {false}}}))));
  EXPECT_TRUE(effects_master_switch(effects_block(object("null", {{"masterFXSwitch", {true}}}))));
  EXPECT_TRUE(effects_master_switch(effects_block(object("null", {{"masterFXSwitch", lng(0)}}))));
  EXPECT_TRUE(effects_master_switch(effects_block(object("null", {{"Scl ", dbl(100)}}))));
  EXPECT_TRUE(effects_master_switch(std::vector<uint8_t>{0, 0, 0}));
  auto broken = effects_block(object("null", {{"masterFXSwitch", {false}}}));
  // This same block gives false when whole, so the result below comes from the cut alone.
  broken.resize(broken.size() - 3);
  EXPECT_TRUE(effects_master_switch(broken));
}

}  // namespace
}  // namespace qv::io::psd_descriptor_color_test
