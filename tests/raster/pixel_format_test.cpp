/*
 * Checks the conversion between float samples and their stored bytes, first a few values at a time
 * and then in long runs. The expected results of encode_samples and decode_sample are mostly
 * written out by hand; those two then serve as the reference that encode_run and decode_run must
 * match bit for bit. Several buffers are pre-filled with marker values, so that a byte left
 * unwritten, or one written past the end, shows up in the comparison. The tests share nothing but
 * constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/fault.hpp"
#include "raster/pixel_format.hpp"

namespace qv::raster::pixel_format_test {
namespace {

// One sample per pixel without alpha, so a one-element float array encodes to one stored value and
// the byte buffers below can be exactly one sample long.
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kGray16{ColorMode::Grayscale, SampleType::U16, false};
constexpr PixelFormat kGrayF{ColorMode::Grayscale, SampleType::F32, false};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(PixelFormat, DerivedSizes) {
  // Samples are the colour channels plus one for alpha, and bytes are samples times the sample
  // width: Cmyk F32 with alpha is 4 + 1 = 5 samples of 4 bytes, 20 in all.
  struct Case {
    PixelFormat f;
    size_t spp, bpp;
  } cases[] = {
      {{ColorMode::Cmyk, SampleType::U8, true}, 5, 5},      {{ColorMode::Bitmap, SampleType::U8, false}, 1, 1},
      {{ColorMode::Indexed, SampleType::U16, true}, 4, 8},  {{ColorMode::Cmyk, SampleType::F32, true}, 5, 20},
      {{ColorMode::Lab, SampleType::U16, false}, 3, 6},     {{ColorMode::Duotone, SampleType::F32, true}, 2, 8},
      {{ColorMode::Multichannel, SampleType::U8, false}, 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(samples_per_pixel(c.f), c.spp);
    EXPECT_EQ(bytes_per_pixel(c.f), c.bpp);
  }
  // Indexed by the numeric value of ColorMode, so reordering the enum or inserting a mode means
  // reordering this table too.
  const uint8_t channels[] = {1, 1, 3, 3, 4, 3, 3, 1};
  for (int m = 0; m < 8; ++m) EXPECT_EQ(channel_count(static_cast<ColorMode>(m)), channels[m]) << m;
}

TEST(PixelFormat, QuantisesIntegerSamples) {
  // Values scale by 255 or 65535 and halves round up: 1/510 is 0.5 in 8 bits, giving 1, and 128.5
  // in 16 bits, giving 129. Out-of-range input clamps, infinities included, and NaN of either sign
  // becomes 0.
  struct Case {
    float v;
    uint8_t u8;
    uint16_t u16;
  } cases[] = {
      {0.5f, 128, 32768},     {1.0f, 255, 65535},      {-0.1f, 0, 0},        {1.7f, 255, 65535},
      {kNaN, 0, 0},           {-kNaN, 0, 0},           {kInf, 255, 65535},   {-kInf, 0, 0},
      {-0.0f, 0, 0},          {1.0f / 510, 1, 129},    {0.0f, 0, 0},         {1e-30f, 0, 0},
      {127.5f / 255, 128, 32768},
  };
  for (const auto& c : cases) {
    // The 0xAA filler makes the rows that expect 0 meaningful: the encoder has to store the zero,
    // not skip it.
    uint8_t b8[1] = {0xAA};
    uint8_t b16[2] = {0xAA, 0xAA};
    const float v[] = {c.v};
    encode_samples(kGray8, v, b8);
    encode_samples(kGray16, v, b16);
    EXPECT_EQ(b8[0], c.u8) << c.v;
    EXPECT_EQ(b16[0] | (b16[1] << 8), c.u16) << c.v;
  }
  // Little-endian storage, independent of the host.
  uint8_t half[2];
  encode_samples(kGray16, std::vector<float>{0.5f}, half);
  EXPECT_EQ(half[0], 0x00);
  EXPECT_EQ(half[1], 0x80);
  const uint8_t stored[] = {0x34, 0x12};
  EXPECT_EQ(decode_sample(stored, SampleType::U16, 0), 0x1234 / 65535.0f);
}

TEST(PixelFormat, FloatSamplesKeepTheirBits) {
  // A quiet NaN with extra mantissa bits. Bits are compared instead of values because NaN differs
  // from itself and -0.0f equals 0.0f.
  const uint32_t payload_nan = 0x7FC01234u;
  for (float v : {-0.25f, 3.0f, -0.0f, kInf, std::bit_cast<float>(payload_nan), -1e30f}) {
    uint8_t b[4];
    const float in[] = {v};
    encode_samples(kGrayF, in, b);
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    // The top byte is widened to unsigned before its shift; as a promoted int, a set sign bit such
    // as that of -0.25f would land in the sign of the result.
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24, bits);
    EXPECT_EQ(std::bit_cast<uint32_t>(decode_sample(b, SampleType::F32, 0)), bits);
  }
}

TEST(PixelFormat, EncodesOnlyTheSamplesGiven) {
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  std::vector<uint8_t> buf(6, 7);
  // Two values for a four-sample pixel: the count of values limits the write, and the missing
  // samples keep the filler 7.
  encode_samples(rgba, std::vector<float>{1.0f, 0.0f}, buf);
  EXPECT_EQ(buf, (std::vector<uint8_t>{255, 0, 7, 7, 7, 7}));
  buf.assign(6, 7);
  // Six values with room for six bytes still store four, because one call encodes at most one
  // pixel of the format.
  encode_samples(rgba, std::vector<float>{1, 1, 1, 1, 1, 1}, buf);
  EXPECT_EQ(buf, (std::vector<uint8_t>{255, 255, 255, 255, 7, 7}));
}

TEST(PixelFormat, ShortBuffersAreInternalFaultsAndWriteNothing) {
  // Three 16-bit samples need 6 bytes and the buffer has 5. The unchanged 9s afterwards show that
  // the size is checked before the first sample is stored.
  const PixelFormat rgb16{ColorMode::Rgb, SampleType::U16, false};
  std::vector<uint8_t> buf(5, 9);
  EXPECT_THROW(encode_samples(rgb16, std::vector<float>{1, 1, 1}, buf), base::InternalFault);
  EXPECT_EQ(buf, std::vector<uint8_t>(5, 9));
  // Sample 2 would occupy bytes 4 and 5 of a 5-byte buffer; sample 1, tried last, ends at byte 3
  // and fits.
  EXPECT_THROW(decode_sample(buf, SampleType::U16, 2), base::InternalFault);
  EXPECT_THROW(decode_sample(std::span<const uint8_t>(buf).first(3), SampleType::F32, 0), base::InternalFault);
  EXPECT_NO_THROW(decode_sample(buf, SampleType::U16, 1));
}

TEST(PixelFormat, EveryIntegerLevelRoundTrips) {
  // Decoding divides by the maximum level and encoding multiplies and rounds, so a level survives
  // as long as the float error stays below half a step.
  for (uint32_t q = 0; q < 256; ++q) {
    const uint8_t b[] = {static_cast<uint8_t>(q)};
    const float v[] = {decode_sample(b, SampleType::U8, 0)};
    uint8_t out[1];
    encode_samples(kGray8, v, out);
    ASSERT_EQ(out[0], q);
  }
  for (uint32_t q = 0; q < 65536; ++q) {
    const uint8_t b[] = {static_cast<uint8_t>(q), static_cast<uint8_t>(q >> 8)};
    const float v[] = {decode_sample(b, SampleType::U16, 0)};
    uint8_t out[2];
    encode_samples(kGray16, v, out);
    ASSERT_EQ(out[0] | (out[1] << 8), q);
  }
}

// The run converters are the fast path of every region read and write; they must agree with the
// one-sample rules bit for bit, at every length (vector blocks and scalar tail), at every vector level
// the processor has, and for special values.
TEST(PixelFormat, RunConvertersMatchOneSampleRules) {
  std::mt19937 rng(7);
  std::vector<float> values = {0.0f, -0.0f, 1.0f, 0.5f, kNaN, -kNaN, kInf, -kInf, 1.0f / 510, 2.0f, -3.0f,
                               std::nextafter(1.0f, 2.0f), std::nextafter(0.0f, 1.0f), 65534.5f / 65535};
  std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
  while (values.size() < 1000) values.push_back(wide(rng));
  for (uint32_t q = 0; q < 256; ++q) values.push_back(q / 255.0f + 0.5f / 255.0f);  // halves round up
  for (SampleType st : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    const PixelFormat one{ColorMode::Grayscale, st, false};
    const size_t b = bytes_per_sample(st);
    for (size_t len : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{33},
                       values.size()}) {
      // One byte more than the run needs, so that a vector store reaching past the end changes the
      // 0xEE there and breaks the comparison with ref.
      std::vector<uint8_t> run(len * b + 1, 0xEE), ref(len * b + 1, 0xEE);
      for (size_t i = 0; i < len; ++i) encode_samples(one, {&values[i], 1}, {ref.data() + i * b, b});
      for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2, VectorLevel::Avx512}) {
        if (level > best_vector_level()) continue;
        // Refilled for each level; otherwise the correct bytes of the previous level could hide a
        // sample that this one fails to write.
        std::fill(run.begin(), run.end(), uint8_t{0xEE});
        encode_run(st, values.data(), run.data(), len, level);
        ASSERT_EQ(run, ref) << "encode, type " << int(st) << " length " << len << " level " << int(level);
      }
      // The extra float is a guard against decoding past len. The input is run, which by now has
      // been proven equal to ref.
      std::vector<float> dec(len + 1, 9.0f);
      decode_run(st, run.data(), dec.data(), len);
      for (size_t i = 0; i < len; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(dec[i]), std::bit_cast<uint32_t>(decode_sample(run, st, i))) << i;
      EXPECT_EQ(dec[len], 9.0f);
    }
  }
  // Every stored level through the run forms too.
  std::vector<uint8_t> levels(65536 * 2);
  for (uint32_t q = 0; q < 65536; ++q) levels[2 * q] = static_cast<uint8_t>(q), levels[2 * q + 1] = static_cast<uint8_t>(q >> 8);
  // Sized for the second pass, which reads the same 131072 bytes as 8-bit samples and needs one
  // float for each of them.
  std::vector<float> f(65536 * 2);
  std::vector<uint8_t> back(levels.size());
  decode_run(SampleType::U16, levels.data(), f.data(), 65536);
  encode_run(SampleType::U16, f.data(), back.data(), 65536);
  EXPECT_EQ(back, levels);
  decode_run(SampleType::U8, levels.data(), f.data(), levels.size());
  encode_run(SampleType::U8, f.data(), back.data(), levels.size());
  EXPECT_EQ(back, levels);
}

// Multiplying by 257 repeats the byte in both halves, so 128 (0x80) becomes 0x8080 = 32896 and 255
// reaches the full 65535.
TEST(Widen8To16, ByteTimes257) {
  EXPECT_EQ(widen_8_to_16(std::vector<uint8_t>{0, 128, 255}), (std::vector<uint16_t>{0, 32896, 65535}));
}

}  // namespace
}  // namespace qv::raster::pixel_format_test
