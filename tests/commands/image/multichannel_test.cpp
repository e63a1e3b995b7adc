// Image > Mode > Multichannel: the channels each mode gives, the direct and composite readings, what
// stays of the document.
#include "commands/image/multichannel.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::multichannel_test {
namespace {

using namespace engine;
using nlohmann::json;
using raster::ColorMode;
using raster::SampleType;
using testing::doc_of;
using testing::engine_with;
using testing::run;

// A document of `mode` with one layer of `value` (its own samples, alpha last) over the left half;
// the right half transparent.
doc::Document half_filled(ColorMode mode, std::vector<float> value, SampleType depth = SampleType::U8) {
  // The canvas is 16 by 8 and the fill covers x 0 to 7, so x = 2 reads the painted half and x = 12
  // the transparent one.
  doc::Document d = doc::new_document("M", 16, 8, mode, depth);
  // The layer format carries alpha after the colour samples, so `value` needs one more entry than
  // the mode has channels, five for CMYK.
  raster::Surface s = raster::new_surface(doc::layer_format_for(mode, depth));
  (void)raster::fill_region(s, {0, 0, 8, 8}, value);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// Reads one sample, which is enough because a channel surface is grayscale without alpha. The
// start value -1 lies outside the sample range, so a read that wrote nothing would fail the
// comparisons, and `at()` throws when the channel does not exist.
float at(const doc::Document& d, size_t channel, int32_t x, int32_t y) {
  float v = -1;
  raster::sample_pixel(d.channels.at(channel).surface, x, y, std::span<float>(&v, 1));
  return v;
}

// Runs the command once per mode on a half-filled float document and compares names, values and
// format of the resulting channels, then checks that no layer, and so no active layer, is left.
TEST(Multichannel, ChannelsByModeAndTransparentPixelsAsWhite) {
  struct Case {
    ColorMode mode;
    std::vector<float> value;
    std::vector<std::string> names;
    std::vector<float> inside, outside;
  };
  // RGB, Grayscale and Lab samples come out inverted as ink, red 0.2 giving cyan 0.8, while CMYK
  // samples are already ink and stay. Transparent pixels count as white: no ink in the first three
  // modes, but in Lab white has lightness 1 and a and b at 128/255, which invert to 0 and 127/255.
  const Case cases[] = {
      {ColorMode::Rgb, {0.2f, 0.4f, 1.0f, 1}, {"Cyan", "Magenta", "Yellow"}, {0.8f, 0.6f, 0.0f}, {0, 0, 0}},
      {ColorMode::Cmyk, {0.2f, 0.4f, 0.6f, 0.8f, 1}, {"Cyan", "Magenta", "Yellow", "Black"},
       {0.2f, 0.4f, 0.6f, 0.8f}, {0, 0, 0, 0}},
      {ColorMode::Grayscale, {0.2f, 1}, {"Black"}, {0.8f}, {0}},
      {ColorMode::Lab, {0.6f, 0.2f, 0.8f, 1}, {"Alpha 1", "Alpha 2", "Alpha 3"}, {0.4f, 0.8f, 0.2f},
       {0, 127.0f / 255, 127.0f / 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(raster::color_mode_name(c.mode));
    // Float samples avoid 8-bit rounding, which is what allows the 1e-6 tolerance inside the fill.
    Engine e = engine_with(half_filled(c.mode, c.value, SampleType::F32));
    const auto r = run(e, "image.mode.multichannel");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r), (json{{"mode", "multichannel"}, {"channels", c.names}}));
    const doc::Document& d = doc_of(e);
    EXPECT_EQ(d.mode, ColorMode::Multichannel);
    EXPECT_TRUE(d.layers.empty());
    ASSERT_EQ(d.channels.size(), c.names.size());
    for (size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(d.channels[k].name, c.names[k]);
      EXPECT_NEAR(at(d, k, 2, 2), c.inside[k], 1e-6) << k;
      EXPECT_NEAR(at(d, k, 12, 2), c.outside[k], 0.003) << k;  // Lab's a and b of white are 128/255
      // The channel takes the depth of the document, F32 here, and has no alpha of its own.
      EXPECT_EQ(d.channels[k].surface.format, (raster::PixelFormat{ColorMode::Grayscale, SampleType::F32, false}));
      ASSERT_TRUE(d.channels[k].spot);
      EXPECT_EQ(d.channels[k].spot->solidity, 0.0f);
      EXPECT_EQ(d.channels[k].opacity, 0.5f);
    }
    EXPECT_FALSE(e.slots[0].active_layer_id);
    EXPECT_EQ(e.slots[0].history.current_label, "Multichannel");
  }
}

// The layer holds zero ink throughout, so this looks at the display colours given to the four
// channels, which do not depend on the pixels. The fourth component stays 0 because the colours
// are RGB triples.
TEST(Multichannel, SpotColoursOfTheInks) {
  Engine e = engine_with(half_filled(ColorMode::Cmyk, {0, 0, 0, 0, 1}));
  ASSERT_TRUE(run(e, "image.mode.multichannel"));
  const auto spot = [&](size_t k) { return doc_of(e).channels[k].spot->color.c; };
  EXPECT_EQ(spot(0), (std::array<float, 4>{0, 0.682f, 0.937f, 0}));
  EXPECT_EQ(spot(1), (std::array<float, 4>{0.925f, 0, 0.549f, 0}));
  EXPECT_EQ(spot(2), (std::array<float, 4>{1, 0.949f, 0, 0}));
  EXPECT_EQ(spot(3), (std::array<float, 4>{0.137f, 0.122f, 0.125f, 0}));
  EXPECT_TRUE(doc_of(e).channels[0].surface.tiles.empty());  // no ink anywhere: no tiles kept
}

TEST(Multichannel, OnlyAPlainSingleLayerIsReadDirectly) {
  // Direct, CMYK keeps its values; any of these makes the composite regenerate them from RGB.
  const std::vector<float> cmyk{0.3f, 0.2f, 0.1f, 0.6f, 1};
  // Applies `change` before the engine takes the document, converts it, and returns the cyan at a
  // painted pixel. The check inside is an EXPECT because gtest's ASSERT macros return void and
  // cannot be used in a lambda that returns a value.
  const auto cyan_after = [&](auto change) {
    doc::Document d = half_filled(ColorMode::Cmyk, cmyk, SampleType::F32);
    change(d);
    Engine e = engine_with(std::move(d));
    EXPECT_TRUE(run(e, "image.mode.multichannel"));
    return at(doc_of(e), 0, 2, 2);
  };
  // Exact equality works only because the document is F32: in 8 bits 0.3 would fall on 76.5 and
  // could not be stored unchanged.
  EXPECT_EQ(cyan_after([](doc::Document&) {}), 0.3f);
  const std::function<void(doc::Document&)> composited[] = {
      [](doc::Document& d) { d.layers[0].opacity = 0.99f; },
      [](doc::Document& d) { d.layers.push_back(doc::new_layer("Empty", raster::new_surface(doc::layer_format_for(d.mode, d.depth)))); },
      [](doc::Document& d) {
        // A white mask that is also disabled hides nothing, yet its mere presence is enough to
        // leave the direct path.
        d.layers[0].mask = doc::new_white_mask();
        d.layers[0].mask->enabled = false;
      },
      [](doc::Document& d) { d.layers[0].visible = false; },
  };
  // Only the departure from 0.3 is fixed here, not the value that the composite gives.
  for (const auto& change : composited) EXPECT_NE(cyan_after(change), 0.3f);
}

// Each duotone ink becomes a channel holding its curve applied to the darkness of the grey, and
// channels the document already had follow after them.
TEST(Multichannel, DuotoneInksAndKeptChannels) {
  doc::Document d = half_filled(ColorMode::Duotone, {0.25f, 1});
  // A curve with a single point is constant, so this ink is 0.7 under the transparent half too,
  // where the other modes give no ink.
  doc::DuotoneInk flat{"Flat", {0.9f, 0.1f, 0.1f}, {{0.5f, 0.7f}}};
  doc::DuotoneInk ramp{"Ramp", {0.1f, 0.1f, 0.9f}, {{0, 0}, {1, 0.5f}}};
  d.duotone = doc::Duotone{{flat, ramp}, nullptr};
  doc::Channel old;
  old.name = "Alpha 1";
  // This channel is F32 in a U8 document, which lets the format check below show that kept
  // channels are brought to the depth of the document.
  old.surface = raster::new_surface({ColorMode::Grayscale, SampleType::F32, false});
  const float v[1] = {0.5f};
  (void)raster::fill_region(old.surface, {0, 0, 4, 4}, v);
  d.channels.push_back(old);
  Engine e = engine_with(std::move(d));
  const auto r = run(e, "image.mode.multichannel");
  ASSERT_TRUE(r);
  // The answer names only the channels made from inks, although the document now has three. Two
  // plain strings in braces make a JSON array, not an object.
  EXPECT_EQ(result_value(r)["channels"], (json{"Flat", "Ramp"}));
  const doc::Document& out = doc_of(e);
  ASSERT_EQ(out.channels.size(), 3u);
  // The tolerance 0.003 covers 8-bit rounding, at most half a step or about 0.002.
  EXPECT_NEAR(at(out, 0, 12, 7), 0.7f, 0.003);  // one point: its output everywhere
  EXPECT_NEAR(at(out, 0, 1, 1), 0.7f, 0.003);
  EXPECT_NEAR(at(out, 1, 1, 1), 0.375f, 0.003);  // 1 - 0.25 grey, halved by the ramp
  EXPECT_EQ(out.channels[1].spot->color.c, (std::array<float, 4>{0.1f, 0.1f, 0.9f, 0}));
  EXPECT_EQ(out.channels[2].name, "Alpha 1");
  EXPECT_EQ(out.channels[2].surface.format, (raster::PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_NEAR(at(out, 2, 1, 1), 0.5f, 0.003);
  EXPECT_FALSE(out.duotone);

  // Without inks a duotone gives one Black channel.
  doc::Document plain = half_filled(ColorMode::Duotone, {0.25f, 1});
  // `duotone` was never set on this document, so there are no curves to apply.
  Engine p = engine_with(std::move(plain));
  ASSERT_TRUE(run(p, "image.mode.multichannel"));
  ASSERT_EQ(doc_of(p).channels.size(), 1u);
  EXPECT_EQ(doc_of(p).channels[0].name, "Black");
}

// Covers the modes and states in which the command is refused, that undo restores the document,
// and that a conversion too large for memory fails without changing anything.
TEST(Multichannel, RefusedModesUndoAndMemory) {
  const std::pair<ColorMode, std::string> refused[] = {
      {ColorMode::Bitmap, "Bitmap"}, {ColorMode::Indexed, "Indexed"}, {ColorMode::Multichannel, "Multichannel"}};
  for (const auto& [mode, name] : refused) {
    Engine e = engine_with(doc::new_document("M", 8, 8, mode, SampleType::U8));
    EXPECT_EQ(run(e, "image.mode.multichannel").error().text(),
              "command `image.mode.multichannel` is not available right now: Multichannel needs an RGB, CMYK, "
              "Lab, Grayscale or Duotone image (the document is " + name + ")");
  }
  Engine none = commands::new_full_engine();
  EXPECT_EQ(run(none, "image.mode.multichannel").error().text(),
            "command `image.mode.multichannel` is not available right now: no document open");

  Engine e = engine_with(half_filled(ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 1}));
  // Holding this pointer lets the check after undo compare identity: undo must bring back the very
  // same document object, not an equal copy.
  const DocumentPtr before = e.slots[0].document;
  ASSERT_TRUE(run(e, "image.mode.multichannel"));
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(e.slots[0].document, before);

  // The canvas has 90 billion pixels, so three 8-bit channels stored in full would take 270 GB.
  Engine big = engine_with(doc::new_document("B", 300000, 300000, ColorMode::Rgb, SampleType::U8));
  const auto r = run(big, "image.mode.multichannel");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("Multichannel needs about")) << r.error().text();
  EXPECT_EQ(doc_of(big).mode, ColorMode::Rgb);
}

// An 8-bit layer is converted from its bytes: every stored value under every alpha gives the byte that
// the same pixels held as floats give once stored in 8 bits, over a canvas that ends inside a tile and
// a layer that reaches past it.
TEST(Multichannel, EightBitLayersGiveTheFloatResultInEightBits) {
  constexpr int32_t kW = 300, kH = 260;
  const geom::Rect reach{-20, -20, kW + 20, kH + 20};
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Grayscale}) {
    SCOPED_TRACE(raster::color_mode_name(mode));
    // One more than the colour channels, for the alpha that comes last in each pixel.
    const size_t spp = raster::channel_count(mode) + 1;
    std::vector<float> values(size_t(reach.area()) * spp);
    for (size_t i = 0; i < size_t(reach.area()); ++i) {
      // The step of 91 keeps the components of a pixel apart: pixel 300 gets bytes 44, 135 and 226
      // with alpha byte 1. As the alpha moves on once every 256 pixels, the first 65536 pixels
      // pair each value with each alpha.
      for (size_t c = 0; c + 1 < spp; ++c) values[i * spp + c] = raster::decode_u8(uint8_t((i + c * 91) % 256));
      values[i * spp + spp - 1] = raster::decode_u8(uint8_t(i / 256 % 256));
    }
    // Writes the same samples at the given depth and converts them. They were decoded from bytes,
    // so the 8-bit layer holds them without loss and both runs start from equal pixels. The
    // channels are returned by value because the engine ends with the lambda.
    const auto converted = [&](SampleType depth) {
      doc::Document d = doc::new_document("M", kW, kH, mode, depth);
      raster::Surface s = raster::new_surface(doc::layer_format_for(mode, depth));
      EXPECT_TRUE(raster::write_region(s, reach, values));
      d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
      Engine e = engine_with(std::move(d));
      EXPECT_TRUE(run(e, "image.mode.multichannel"));
      return doc_of(e).channels;
    };
    const std::vector<doc::Channel> bytes = converted(SampleType::U8), floats = converted(SampleType::F32);
    ASSERT_EQ(bytes.size(), floats.size());
    for (size_t k = 0; k < bytes.size(); ++k) {
      // Reads the whole area of the layer, so pixels beyond the canvas edge are compared as well.
      const auto b = raster::read_region(bytes[k].surface, reach);
      const auto f = raster::read_region(floats[k].surface, reach);
      ASSERT_TRUE(b && f);
      ASSERT_EQ(b->size(), f->size());
      // Counting the mismatches gives one failure per channel instead of one for each pixel.
      size_t differ = 0;
      for (size_t i = 0; i < b->size(); ++i) differ += raster::encode_u8((*b)[i]) != raster::encode_u8((*f)[i]);
      EXPECT_EQ(differ, 0u) << bytes[k].name;
    }
  }
}

}  // namespace
}  // namespace qv::commands::multichannel_test
