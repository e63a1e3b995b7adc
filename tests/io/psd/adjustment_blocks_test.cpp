/*
 * Feeds hand-built payloads of PSD adjustment blocks to their readers and compares the adjustment
 * that comes back. Payloads are either big-endian fields chained through Be and gradient_map or
 * descriptors serialized by desc_bytes. read_adjustment_block picks the reader by key and returns
 * a variant whose Unsupported alternative holds the key and the raw bytes, while the readers for
 * single kinds return a result that can be empty. The tests share no state, so their order does
 * not matter.
 */
#include "io/psd/adjustment_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/descriptor_builders.hpp"
#include "psd/descriptor.hpp"

namespace qv::io::psd_adjustment_blocks_test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace td = test_desc;

// Appends big-endian fields and returns itself, so a payload can be one chain ending in .b. A
// signed value is cast by the caller: -5 is written as FF FB.
struct Be {
  Bytes b;
  Be& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Be& u16(uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
    return *this;
  }
  Be& u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    return u16(uint16_t(v));
  }
  Be& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Be& str(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

Bytes desc_bytes(const psd::Descriptor& d) {
  return psd::write_versioned_descriptor(d, 16);
}

psd::DescValue num(double v) {
  return {v};
}

// One "grdm" record: stops as (location, midpoint %, model, r, g, b), then `transparent` stops and the
// interpolation value; `cut` bytes are taken off the end.
Bytes gradient_map(uint16_t version, std::string_view method, std::vector<std::array<uint32_t, 6>> stops,
                   uint16_t interpolation, size_t cut = 0) {
  Be w;
  w.u16(version).u8(0).u8(1);
  if (version == 3) w.str(method);
  // The name length counts UTF-16 units with the terminator, hence 2 for one letter.
  w.u32(2).u16('a').u16(0);  // name
  w.u16(uint16_t(stops.size()));
  for (const auto& s : stops)
    w.u32(s[0])
        .u32(s[1])
        .u16(uint16_t(s[2]))
        .u16(uint16_t(s[3]))
        .u16(uint16_t(s[4]))
        .u16(uint16_t(s[5]))
        .zeros(4);
  w.u16(1).u32(0).u16(100).u16(50).zeros(2).u16(2);  // one transparency stop, the expansion count
  // These 8 bytes end the record, so a cut of 7 leaves just the high byte of the interpolation
  // value.
  w.u16(interpolation).zeros(6);
  // The subtraction is unsigned, so cut must not exceed the bytes written so far.
  w.b.resize(w.b.size() - cut);
  return w.b;
}

TEST(PsdAdjustmentBlocks, WhatCannotBeReadIsKeptWithItsKeyAndBytes) {
  // One curve with two points of four bytes is announced, but the second point ends after three
  // bytes.
  const Bytes curves_overrun = Be{}.u8(0).u16(1).u32(1).u16(2).u16(0).u16(0).u16(255).u8(255).b;
  Bytes mixer = Be{}.u16(1).u16(0).zeros(30).b;
  // A 4-byte header and three 16-bit values come first, so offset 11 is the low byte.
  mixer[4 + 6 + 1] = 7;  // the fourth value of row 0
  struct Case {
    const char* key;
    Bytes payload;
    ChannelLayout layout = ChannelLayout::Rgb;
  };
  // Some payloads are one byte short of a size that reads further down: blnc has 18 bytes against
  // 19, selc 83 against 84. The grdm entries fail in turn on version 2, on a single stop, on model
  // 2 in a stop and on the cut inside the interpolation value.
  const std::vector<Case> cases{
      {"blnc", Bytes(18)},
      {"expA", Bytes(13)},
      {"hue2", Bytes(15)},
      {"selc", Be{}.u16(1).zeros(81).b},
      {"phfl", Be{}.u16(3).u32(10001).u32(0).u32(0).zeros(5).b},
      {"phfl", Be{}.u16(2).u16(1).zeros(13).b},
      {"hue ", Bytes(40, 1)},
      {"curv", curves_overrun},
      {"clrL", Be{}.u16(2).str("xx").b},
      {"mixr", mixer, ChannelLayout::Other},
      {"grdm", gradient_map(2, "", {{0, 50, 0, 0, 0, 0}, {4096, 50, 0, 1, 1, 1}}, 0)},
      {"grdm", gradient_map(1, "", {{0, 50, 0, 0, 0, 0}}, 0)},
      {"grdm", gradient_map(1, "", {{0, 50, 0, 0, 0, 0}, {4096, 50, 2, 1, 1, 1}}, 0)},
      {"grdm", gradient_map(1, "", {{0, 50, 0, 0, 0, 0}, {4096, 50, 0, 1, 1, 1}}, 0, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + std::to_string(c.payload.size()));
    const auto adj = read_adjustment_block(c.key, c.payload, std::nullopt, c.layout);
    // A different alternative gives null, which the ASSERT stops on. Otherwise u points into adj
    // and is valid as long as adj lives.
    const auto* u = std::get_if<doc::Unsupported>(&adj);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->psd_key, c.key);
    ASSERT_TRUE(u->raw);
    EXPECT_EQ(*u->raw, c.payload);
  }
  // The same mixer in an RGB document reads, and an empty "nvrt" is an invert.
  EXPECT_TRUE(std::holds_alternative<doc::ChannelMixer>(
      read_adjustment_block("mixr", mixer, std::nullopt, ChannelLayout::Rgb)));
  EXPECT_TRUE(std::holds_alternative<doc::Invert>(
      read_adjustment_block("nvrt", {}, std::nullopt, ChannelLayout::Rgb)));
}

TEST(PsdAdjustmentBlocks, LevelsAndCurvesFollowTheDocumentLayout) {
  // Five 10-byte records follow the 2-byte version: master, three channels, black. The first and
  // last field change with r, so a value read back tells its record. The last is gamma times 100,
  // so record 2 holds 102 and reads as 1.02.
  Be levels;
  levels.u16(2);
  for (uint16_t r = 0; r < 5; ++r) levels.u16(10 * r).u16(250).u16(5).u16(245).u16(100 + r);
  struct Case {
    ChannelLayout layout;
    doc::ChannelSpace space;
    bool black_kept;
    bool channels_copied;
    bool channels_identity;
  };
  for (const auto& c : {Case{ChannelLayout::Rgb, doc::ChannelSpace::Rgb, false, false, false},
                        Case{ChannelLayout::Gray, doc::ChannelSpace::Rgb, false, true, false},
                        Case{ChannelLayout::Cmyk, doc::ChannelSpace::Cmyk, true, false, false},
                        Case{ChannelLayout::Lab, doc::ChannelSpace::Lab, false, false, false},
                        Case{ChannelLayout::Other, doc::ChannelSpace::Rgb, false, false, true}}) {
    SCOPED_TRACE(int(c.layout));
    const auto l = std::get<doc::Levels>(read_adjustment_block("levl", levels.b, std::nullopt, c.layout));
    EXPECT_EQ(l.space, c.space);
    EXPECT_FLOAT_EQ(l.master.gamma, 1.0f);
    EXPECT_FLOAT_EQ(l.master.in_white, 250.0f / 255.0f);
    EXPECT_FLOAT_EQ(l.master.out_black, 5.0f / 255.0f);
    EXPECT_EQ(l.black.is_identity(), !c.black_kept);
    // Channel 1 normally comes from record 2, gamma 1.02. In a gray document it repeats the one
    // gray channel, record 1 with gamma 1.01.
    if (c.channels_identity)
      EXPECT_TRUE(l.per_channel[1].is_identity());
    else
      EXPECT_FLOAT_EQ(l.per_channel[1].gamma, c.channels_copied ? 1.01f : 1.02f);
  }
  // 42 bytes: no black record even in CMYK.
  Bytes short_levels(levels.b.begin(), levels.b.begin() + 42);
  EXPECT_TRUE(
      std::get<doc::Levels>(read_adjustment_block("levl", short_levels, std::nullopt, ChannelLayout::Cmyk))
          .black.is_identity());

  // Bits 0, 1, 4 and 5: master with two points, channel 0 empty, black the identity, a dropped sixth.
  const Bytes curves = Be{}.u8(0)
                           .u16(1)
                           .u32(0b110011)
                           .u16(2)
                           .u16(0)
                           .u16(0)
                           .u16(255)
                           .u16(128)
                           .u16(0)
                           .u16(2)
                           .u16(0)
                           .u16(0)
                           .u16(255)
                           .u16(255)
                           .u16(1)
                           .u16(9)
                           .u16(9)
                           .b;
  const auto cmyk =
      std::get<doc::Curves>(read_adjustment_block("curv", curves, std::nullopt, ChannelLayout::Cmyk));
  // Points are stored output first, so the pair 255, 128 becomes input 128/255 with output 1. A
  // clear bit yields the identity curve, as in channel 1, but a set bit with no points yields an
  // empty one.
  EXPECT_EQ(cmyk.master, (doc::Curve{{0, 0}, {128 / 255.0f, 1}}));
  EXPECT_TRUE(cmyk.per_channel[0].empty());
  EXPECT_EQ(cmyk.per_channel[1], doc::identity_curve());
  EXPECT_TRUE(cmyk.black.empty());
  EXPECT_EQ(cmyk.space, doc::ChannelSpace::Cmyk);
  const auto gray =
      std::get<doc::Curves>(read_adjustment_block("curv", curves, std::nullopt, ChannelLayout::Gray));
  // Bit 3 is clear, yet channel 2 is empty and not the identity, because gray copies channel 0
  // into it.
  EXPECT_TRUE(gray.per_channel[2].empty());
}

TEST(PsdAdjustmentBlocks, FixedRecordsReadTheirFields) {
  // Hue/saturation: colourised triple at 4, red range stored wrapped, ranges 3.. cut off (58 bytes).
  Be hue;
  // The 99s at offset 10 fill the triple that colorize does not use, so reading the wrong triple
  // would fail the checks.
  hue.u16(2).u8(1).u8(0).u16(20).u16(30).u16(uint16_t(-5)).u16(99).u16(99).u16(99);
  hue.u16(315).u16(345).u16(15).u16(45).u16(1).u16(2).u16(3);
  for (int k = 1; k < 3; ++k) hue.u16(15).u16(45).u16(75).u16(105).u16(0).u16(0).u16(0);
  ASSERT_EQ(hue.b.size(), 58u);
  const auto h =
      std::get<doc::HueSaturation>(read_adjustment_block("hue2", hue.b, std::nullopt, ChannelLayout::Rgb));
  EXPECT_TRUE(h.colorize);
  EXPECT_EQ(h.hue, 20);
  EXPECT_EQ(h.lightness, -5);
  // 315 and 345 are above the 15 that follows, so 360 is subtracted to make the bounds ascend:
  // -45, -15, 15, 45.
  EXPECT_EQ(h.ranges[0].bounds, (std::array<float, 4>{-45, -15, 15, 45}));
  EXPECT_EQ(h.ranges[0].saturation, 2);
  EXPECT_EQ(h.ranges[3], doc::default_hue_ranges()[3]);

  // -150 is clamped to -100. Nine 16-bit values fill 18 bytes, which puts the luminosity flag at
  // offset 18.
  const Bytes balance = Be{}.u16(uint16_t(-150)).u16(20).zeros(14).u8(1).b;
  const auto cb =
      std::get<doc::ColorBalance>(read_adjustment_block("blnc", balance, std::nullopt, ChannelLayout::Rgb));
  EXPECT_EQ(cb.shadows, (doc::Rgb3{-100, 20, 0}));
  EXPECT_TRUE(cb.preserve_luminosity);

  // A 1 in the second field reads as not relative. The next 8 bytes are skipped as a group of four
  // values, so the first adjustment starts at offset 12.
  const Bytes selective = Be{}.u16(1).u16(1).zeros(8).u16(uint16_t(-7)).zeros(70).b;
  const auto sc = std::get<doc::SelectiveColor>(
      read_adjustment_block("selc", selective, std::nullopt, ChannelLayout::Rgb));
  EXPECT_FALSE(sc.relative);
  EXPECT_EQ(sc.adjustments[0][0], -7);

  // Brightness: a generator without "Cntr" falls back to the stored pair and marks it legacy.
  const Bytes generator = desc_bytes(td::with(td::object("null"), "Brgh", num(30)));
  const Bytes pair = Be{}.u16(uint16_t(-10)).u16(40).b;
  EXPECT_EQ(
      std::get<doc::BrightnessContrast>(read_adjustment_block("brit", pair, generator, ChannelLayout::Rgb)),
      (doc::BrightnessContrast{-10, 40, true}));
  // With both keys present the descriptor overrides the stored pair and legacy stays off.
  const Bytes full = desc_bytes(td::with(td::with(td::object("null"), "Brgh", num(30)), "Cntr", num(-20)));
  EXPECT_EQ(std::get<doc::BrightnessContrast>(read_adjustment_block("brit", pair, full, ChannelLayout::Rgb)),
            (doc::BrightnessContrast{30, -20, false}));
}

TEST(PsdAdjustmentBlocks, DescriptorKindsClampAndTakeDefaults) {
  const auto vib = read_vibrance_block(desc_bytes(td::with(td::object("null"), "vibrance", {int32_t(150)})));
  ASSERT_TRUE(vib);
  EXPECT_EQ(*vib, (doc::Vibrance{100, 0}));

  const auto plain = read_black_white_block(desc_bytes(td::object("null")));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->weights, (std::array<float, 6>{40, 60, 40, 60, 20, 80}));
  EXPECT_FALSE(plain->tint);

  // useTint without a tintColor falls back to the default tint 225, 211, 179, scaled to 0..1.
  const auto tinted = read_black_white_block(desc_bytes(td::with(td::object("null"), "useTint", {true})));
  ASSERT_TRUE(tinted && tinted->tint);
  EXPECT_EQ(*tinted->tint, (doc::Rgb3{225.0f / 255.0f, 211.0f / 255.0f, 179.0f / 255.0f}));

  // Components are clamped to 0..255: 300 reads as 1 and -5 as 0.
  auto rgbc =
      td::with(td::with(td::with(td::object("RGBC"), "Rd  ", num(300)), "Grn ", num(-5)), "Bl  ", num(128));
  const auto own = read_black_white_block(
      desc_bytes(td::with(td::with(td::object("null"), "useTint", {true}), "tintColor", td::obj(rgbc))));
  ASSERT_TRUE(own && own->tint);
  EXPECT_EQ(*own->tint, (doc::Rgb3{1, 0, 128.0f / 255.0f}));

  // A colour lookup without table data, and one with a .cube table and a padded name.
  auto lookup_block = [](const psd::Descriptor& d) {
    Bytes b = Be{}.u16(1).b;
    const auto db = desc_bytes(d);
    b.insert(b.end(), db.begin(), db.end());
    return b;
  };
  EXPECT_FALSE(read_color_lookup_block(lookup_block(td::with(td::object("null"), "profile", td::text("x")))));
  // Size 2 means 2 x 2 x 2 = 8 rows of three numbers, the 24 values checked below.
  const std::string cube = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  auto d = td::with(td::object("null"), "LUT3DFileName", td::text("warm", 2));
  d = td::with(d, "LUT3DFileData", {psd::DescRawData{Bytes(cube.begin(), cube.end())}});
  d = td::with(d, "Dthr", {true});
  const auto cl = read_color_lookup_block(lookup_block(d));
  ASSERT_TRUE(cl);
  EXPECT_EQ(cl->name, "warm");
  EXPECT_EQ(cl->size, 2u);
  EXPECT_TRUE(cl->dither);
  ASSERT_TRUE(cl->lut);
  EXPECT_EQ(cl->lut->size(), 24u);

  // Without a file name the name is the "NM  " text that our writer stores; "Nm  " is another key.
  auto named = td::with(td::object("null"), "NM  ", td::text("cool", 1));
  named = td::with(named, "LUT3DFileData", {psd::DescRawData{Bytes(cube.begin(), cube.end())}});
  EXPECT_EQ(read_color_lookup_block(lookup_block(named))->name, "cool");
  auto other = td::with(td::object("null"), "Nm  ", td::text("cool", 1));
  other = td::with(other, "LUT3DFileData", {psd::DescRawData{Bytes(cube.begin(), cube.end())}});
  EXPECT_EQ(read_color_lookup_block(lookup_block(other))->name, "");
}

TEST(PsdAdjustmentBlocks, GradientMapStopsSortAndBake) {
  // Stored end first; the midpoint of the only gap is the one stored with the stop at 4096.
  const auto plain =
      read_gradient_map_block(gradient_map(1, "", {{5000, 50, 0, 65535, 0, 0}, {0, 20, 0, 0, 0, 65535}}, 0));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->reverse);
  EXPECT_TRUE(plain->dither);
  ASSERT_EQ(plain->stops.size(), 2u);
  EXPECT_EQ(plain->stops[0], (doc::GradientMapStop{0, {0, 0, 1}}));
  EXPECT_EQ(plain->stops[1], (doc::GradientMapStop{1, {1, 0, 0}}));

  const auto smooth = read_gradient_map_block(
      gradient_map(1, "", {{0, 50, 0, 0, 0, 0}, {4096, 50, 0, 65535, 65535, 65535}}, 4096));
  ASSERT_TRUE(smooth);
  EXPECT_GT(smooth->stops.size(), 2u);
  const auto perceptual =
      read_gradient_map_block(gradient_map(3, "Perc", {{0, 50, 0, 0, 0, 0}, {4096, 50, 0, 65535, 0, 0}}, 0));
  ASSERT_TRUE(perceptual);
  // The interpolation value is 0, so the added stops come from the Perc method: 97 stops divide
  // the gap into 96 steps.
  EXPECT_EQ(perceptual->stops.size(), 97u);
  EXPECT_TRUE(std::is_sorted(perceptual->stops.begin(), perceptual->stops.end(),
                             [](const auto& a, const auto& b) { return a.location < b.location; }));
}

}  // namespace
}  // namespace qv::io::psd_adjustment_blocks_test
