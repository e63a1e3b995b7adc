/*
 * These tests pin how float RGBA pixels become the bytes a file stores, and which cells and
 * records an export has to consider. Four floats make one pixel, and the two integers before the
 * settings select a half-open pixel range of that buffer. Planar encoding gives one byte buffer
 * per channel, colours first and alpha last, with 16-bit and float samples in big-endian order.
 * Interleaved encoding packs the channels of a pixel side by side and puts the low byte first. The
 * remaining tests decide transparency cell by cell, and filter notes and linked files.
 */
#include "io/save_pixels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/display_transform.hpp"

namespace qv::io::save_pixels_test {
namespace {

// The format is built with alpha, so an encode yields colours + 1 planes: 3 colours give 4 planes,
// the last being alpha. Flatten, invert and lab16 stay at their defaults until a test sets them.
PlaneSettings plane_settings(raster::ColorMode mode, raster::SampleType sample, uint32_t colours) {
  PlaneSettings settings;
  settings.format = {mode, sample, true};
  settings.sample = sample;
  settings.colours = colours;
  return settings;
}

// Index i counts samples, not bytes, so sample 1 is read from bytes 2 and 3.
uint16_t be16(const std::vector<uint8_t>& plane, size_t i) { return uint16_t(plane[2 * i] << 8 | plane[2 * i + 1]); }

TEST(ChannelPlanes, FlattenInvertAndLabScaling) {
  color::ForceColorFormulas formulas;
  const std::vector<float> rgba{1, 1, 1, 0, /**/ 0, 0, 0, 1, /**/ 1, 1, 1, 1};

  PlaneSettings rgb = plane_settings(raster::ColorMode::Rgb, raster::SampleType::U8, 3);
  // Pixel 0 is white with alpha 0, so flattening leaves pure background: 0.2, 0.4 and 0.6 times
  // 255 are 51, 102 and 153.
  rgb.background = {0.2f, 0.4f, 0.6f};
  rgb.flatten = true;
  const ChannelPlanes flat = encode_channel_planes(0, 1, rgb, rgba);
  ASSERT_EQ(flat.planes.size(), 4u);
  EXPECT_EQ(flat.planes[0], std::vector<uint8_t>{51});
  EXPECT_EQ(flat.planes[1], std::vector<uint8_t>{102});
  EXPECT_EQ(flat.planes[2], std::vector<uint8_t>{153});
  EXPECT_EQ(flat.planes[3], std::vector<uint8_t>{0}) << "alpha is never flattened";

  PlaneSettings cmyk = plane_settings(raster::ColorMode::Cmyk, raster::SampleType::U8, 4);
  cmyk.invert = true;
  const ChannelPlanes ink = encode_channel_planes(1, 3, cmyk, rgba);
  // The range 1..3 takes the opaque black and the opaque white pixel. The result carries its
  // start, so a caller can tell where the planes belong.
  EXPECT_EQ(ink.start, 1u);
  // Black is (0, 0, 0, 1) of ink, white none; planes store 1 - ink, alpha as it is.
  const std::vector<std::vector<uint8_t>> want{{255, 255}, {255, 255}, {255, 255}, {0, 255}, {255, 255}};
  EXPECT_EQ(ink.planes, want);

  PlaneSettings lab = plane_settings(raster::ColorMode::Lab, raster::SampleType::U16, 3);
  lab.lab16 = true;
  const ChannelPlanes grey = encode_channel_planes(2, 3, lab, rgba);
  // Pixel 2 is white. Lightness and alpha reach full scale, while a is 128/255 × 65535 = 32896,
  // and 32896 × 256/257 = 32768.
  EXPECT_EQ(be16(grey.planes[0], 0), 65535);
  EXPECT_EQ(be16(grey.planes[1], 0), 32768) << "a = 0 is 128/255 scaled by 256/257";
  EXPECT_EQ(be16(grey.planes[3], 0), 65535);

  PlaneSettings f32 = plane_settings(raster::ColorMode::Grayscale, raster::SampleType::F32, 1);
  const std::vector<float> bright{1.5f, 1.5f, 1.5f, 1};
  const ChannelPlanes big = encode_channel_planes(0, 1, f32, bright);
  EXPECT_EQ(big.planes[0], (std::vector<uint8_t>{0x3f, 0xc0, 0x00, 0x00})) << "1.5, big-endian, unclamped";
}

TEST(ChannelPlanes, ContextInstallsAndRestoresTheThreadTransform) {
  const color::DisplayTransformRef before = color::current_display_transform();
  auto pair = std::make_shared<color::DisplayTransform>();
  PlaneSettings settings = plane_settings(raster::ColorMode::Rgb, raster::SampleType::U8, 3);
  settings.cmyk = pair;
  const std::vector<float> rgba{0.5f, 0.5f, 0.5f, 1};
  // 0.5 × 255 = 127.5 rounds up to 128.
  EXPECT_EQ(encode_channel_planes_in_context(0, 1, settings, rgba).planes[0], std::vector<uint8_t>{128});
  EXPECT_EQ(color::current_display_transform(), before);
}

TEST(InterleavedSamples, RoundingClampingAndNan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // U16 0.5 is 32767.5, rounded up to 0x8000 and stored low byte first. F32 keeps 1.5 unclamped
  // but still turns NaN into zero.
  struct Case {
    SampleCode code;
    float value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {SampleCode::U8, 1.5f, {255}},       {SampleCode::U8, nan, {0}},
      {SampleCode::U8, 0.5f, {128}},       {SampleCode::U8, -1, {0}},
      {SampleCode::U16, 0.5f, {0x00, 0x80}}, {SampleCode::U16, 1, {0xff, 0xff}},
      {SampleCode::F32, 1.5f, {0x00, 0x00, 0xc0, 0x3f}}, {SampleCode::F32, nan, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    push_sample(c.code, out, c.value);
    EXPECT_EQ(out, c.bytes) << int(c.code) << " " << c.value;
  }
  const std::vector<float> rgba{1, 0, 0, 0.5f, 0, 1, 0, 1};
  EXPECT_EQ(encode_interleaved_pixels(0, 2, SampleCode::U8, false, rgba),
            (std::vector<uint8_t>{255, 0, 0, 128, 0, 255, 0, 255}));
  // The flag reduces a pixel to grey and alpha. Pure green gives 0.587 × 255, rounded to 150.
  EXPECT_EQ(encode_interleaved_pixels(1, 2, SampleCode::U8, true, rgba), (std::vector<uint8_t>{150, 255}));
}

TEST(CellTransparency, StoredTilesPixelByPixelOthersByTheDefault) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U16, true});
  const geom::Rect view{0, 0, 300, 200};
  EXPECT_TRUE(cell_has_transparency(s, view, 0, 0)) << "transparent default, no tile";
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 512, 256}, std::vector<float>{1, 1, 1, 1}));
  EXPECT_FALSE(cell_has_transparency(s, view, 0, 0));
  raster::write_pixel(s, 400, 10, std::vector<float>{1, 1, 1, 0.5f});
  EXPECT_FALSE(cell_has_transparency(s, view, 0, 1)) << "outside the view";
  // (299, 199) is the last pixel inside the 300 × 200 view. In 16 bits 0.9999 is stored as 65528,
  // just below full; 8 bits would have rounded it to opaque.
  raster::write_pixel(s, 299, 199, std::vector<float>{1, 1, 1, 0.9999f});
  EXPECT_TRUE(cell_has_transparency(s, view, 0, 1));
  const raster::Surface opaque = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  EXPECT_FALSE(cell_has_transparency(opaque, view, 0, 0));
}

TEST(ExportFilters, FlattenedNotesAndLinkedFiles) {
  // The search is case-sensitive: the capital F in the second note means it does not count as
  // flattened.
  EXPECT_FALSE(note_lacks_flattened("2 layer(s) flattened; layers, masks and blend modes are not kept"));
  EXPECT_TRUE(note_lacks_flattened("Flattened"));
  // A filter that is off keeps a record whatever its list holds; one that is on keeps only the
  // listed names.
  const LinkedFileFilter off{false, {}};
  const LinkedFileFilter on{true, {"a"}};
  EXPECT_TRUE(keep_linked_file_record(off, "b"));
  EXPECT_TRUE(keep_linked_file_record(on, "a"));
  EXPECT_FALSE(keep_linked_file_record(on, "b"));
}

}  // namespace
}  // namespace qv::io::save_pixels_test
