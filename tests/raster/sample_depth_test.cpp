// Sample type conversion: every stored value against the scalar decode and encode, round trips in
// every colour mode, and shared tiles staying shared.
#include "raster/sample_depth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qv::raster::sample_depth_test {
namespace {

constexpr SampleType kTypes[] = {SampleType::U8, SampleType::U16, SampleType::F32};

// Stored bytes of `values` as `t`, through the scalar encoder.
std::vector<uint8_t> stored(SampleType t, const std::vector<float>& values) {
  std::vector<uint8_t> out(values.size() * bytes_per_sample(t));
  for (size_t i = 0; i < values.size(); ++i)
    encode_samples({ColorMode::Grayscale, t, false}, {&values[i], 1},
                   {out.data() + i * bytes_per_sample(t), bytes_per_sample(t)});
  return out;
}

TEST(ConvertSampleRun, EveryValueAsTheScalarPathStoresIt) {
  // Every 8- and 16-bit level, and floats beyond the range and NaN.
  std::vector<float> values;
  for (uint32_t q = 0; q < 65536; ++q) values.push_back(decode_u16(static_cast<uint16_t>(q)));
  for (uint32_t q = 0; q < 256; ++q) values.push_back(decode_u8(static_cast<uint8_t>(q)));
  for (float v : {-1.0f, 2.0f, 0.5f, 1e-9f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()})
    values.push_back(v);
  for (SampleType from : kTypes)
    for (SampleType to : kTypes) {
      const std::vector<uint8_t> in = stored(from, values);
      std::vector<float> decoded(values.size());
      decode_run(from, in.data(), decoded.data(), values.size());
      const std::vector<uint8_t> want = stored(to, decoded);
      std::vector<uint8_t> got(want.size());
      convert_sample_run(from, to, in.data(), got.data(), values.size());
      EXPECT_EQ(got, want) << static_cast<int>(from) << " -> " << static_cast<int>(to);
    }
}

TEST(ConvertSampleType, EightToSixteenAndBackIsTheIdentityInEveryMode) {
  for (ColorMode mode : {ColorMode::Grayscale, ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab,
                         ColorMode::Multichannel, ColorMode::Duotone})
    for (bool alpha : {false, true}) {
      const PixelFormat f{mode, SampleType::U8, alpha};
      Surface s = new_surface(f);
      s.default_pixel.assign(bytes_per_pixel(f), 77);
      // Every byte value appears, and two keys share one tile.
      SharedTile t = SharedTile::uninitialised(tile_byte_size(f));
      std::span<uint8_t> b = unshare_tile(t);
      for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + i / 256);
      insert_tile(s, {0, 0}, t);
      insert_tile(s, {5, -3}, t);

      const Surface wide = convert_sample_type(s, SampleType::U16);
      EXPECT_EQ(wide.format, (PixelFormat{mode, SampleType::U16, alpha}));
      EXPECT_EQ(wide.tiles.at({0, 0}), wide.tiles.at({5, -3}));  // still one tile
      EXPECT_EQ(convert_sample_type_bytes(s, SampleType::U16), tile_byte_size(wide.format));
      float v[5];
      sample_pixel(wide, 1, 0, v);
      // The stored sample itself, not a colour conversion of the pixel.
      EXPECT_EQ(v[0], decode_u8(static_cast<uint8_t>(samples_per_pixel(f) * 31)));
      EXPECT_EQ(convert_sample_type(wide, SampleType::U8), s) << static_cast<int>(mode) << alpha;
      EXPECT_EQ(convert_sample_type(convert_sample_type(s, SampleType::F32), SampleType::U8), s);
    }
}

}  // namespace
}  // namespace qv::raster::sample_depth_test
