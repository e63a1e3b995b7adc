// Layout conversions and sample helpers.
#include "codecs/image/convert.hpp"

#include <cmath>

#include "test_util.hpp"

namespace qv::codecs::convert_test {
namespace {
using C = ImageColorType;
using S = ImageSampleType;
using test::make_u8;

// Views the pixel bytes as 16-bit samples in host order. The image must hold two-byte samples,
// because the vector is sized as half the byte count while the copy uses the whole count.
std::vector<uint16_t> u16s(const DecodedImage& img) {
  std::vector<uint16_t> v(img.pixels.size() / 2);
  std::memcpy(v.data(), img.pixels.data(), img.pixels.size());
  return v;
}

// Single-pixel conversions with exact results. Pure red becomes grey 54 because 255 x 0.2126 =
// 54.2, the Rec. 709 weight; the older 0.299 weight would give 76. Black goes to CMYK as K alone,
// and alpha passes through unchanged, as the 128 in the CmykA row shows.
TEST(Convert, ColourFormulasOnU8) {
  struct Case {
    C from;
    std::vector<uint8_t> in;
    C to;
    std::vector<uint8_t> want;
  } cases[] = {
      {C::Rgb, {10, 20, 30}, C::Rgba, {10, 20, 30, 255}},
      {C::Rgb, {255, 0, 0}, C::Gray, {54}},
      {C::Cmyk, {0, 0, 0, 255}, C::Rgb, {0, 0, 0}},
      {C::Cmyk, {255, 0, 0, 0}, C::Rgb, {0, 255, 255}},
      {C::Rgb, {0, 0, 0}, C::Cmyk, {0, 0, 0, 255}},
      {C::Rgb, {255, 255, 255}, C::Cmyk, {0, 0, 0, 0}},
      {C::Gray, {77}, C::Rgb, {77, 77, 77}},
      {C::GrayA, {77, 9}, C::Rgba, {77, 77, 77, 9}},
      {C::Rgba, {1, 2, 3, 4}, C::Rgb, {1, 2, 3}},
      {C::CmykA, {0, 0, 0, 0, 128}, C::GrayA, {255, 128}},
      {C::Gray, {0}, C::Cmyk, {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    auto out = convert_image(make_u8(1, 1, c.from, c.in), c.to, S::U8);
    EXPECT_EQ(out.color_type, c.to);
    EXPECT_EQ(out.pixels, c.want) << color_type_name(c.from) << "->" << color_type_name(c.to);
  }
}

TEST(Convert, DepthChangesAndAlphaShortcut) {
  auto rgb = make_u8(1, 1, C::Rgb, {10, 20, 30});
  // Widening multiplies by 257, so 10 becomes 2570 and 255 becomes exactly 65535. The added alpha
  // is full scale in the target depth.
  EXPECT_EQ(u16s(convert_image(rgb, C::Rgba, S::U16)), (std::vector<uint16_t>{2570, 5140, 7710, 65535}));
  // Adding alpha keeps float samples bit for bit, including NaN payloads.
  const float nan_payload = std::bit_cast<float>(0x7FC01234u);
  // A NaN differs from itself and -0.0 equals 0.0 in float comparison, so the check below works on
  // bytes.
  const std::vector<float> f = {nan_payload, -0.0f, 3.5f};
  auto fimg = *decoded_image_from_f32(1, 1, C::Rgb, f);
  auto fa = convert_image(fimg, C::Rgba, S::F32);
  ASSERT_EQ(fa.pixels.size(), 16u);
  // The first 12 bytes are the three colour samples; the last four are 1.0f, stored little-endian.
  EXPECT_EQ(std::memcmp(fa.pixels.data(), fimg.pixels.data(), 12), 0);
  EXPECT_EQ(std::vector<uint8_t>(fa.pixels.begin() + 12, fa.pixels.end()),
            (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
  auto hg = *decoded_image_from_f16_bits(1, 1, C::Gray, std::vector<uint16_t>{0x3555});
  // 0x3C00 is 1.0 as a half. The grey value 0x3555, about 0.333, must come through with its bits
  // unchanged.
  EXPECT_EQ(u16s(convert_image(hg, C::GrayA, S::F16)), (std::vector<uint16_t>{0x3555, 0x3C00}));
}

TEST(Convert, WritingNormalisedValues) {
  // Integer targets clamp to 0..1 and turn NaN into 0, and 0.5 x 255 = 127.5 rounds up to 128.
  // Float targets keep out-of-range values and NaN as they are.
  const std::vector<float> v = {1.5f, -0.25f, NAN, 0.5f};
  EXPECT_EQ(samples_from_f32(v, S::U8), (std::vector<uint8_t>{255, 0, 0, 128}));
  auto u16 = samples_from_f32(v, S::U16);
  // Bytes 4 and 5 are the third sample, low byte first.
  EXPECT_EQ(u16[4] | (u16[5] << 8), 0);  // NaN
  auto h = samples_from_f32(v, S::F16);
  EXPECT_EQ(half_to_float(static_cast<uint16_t>(h[0] | (h[1] << 8))), 1.5f);
  EXPECT_EQ(half_to_float(static_cast<uint16_t>(h[2] | (h[3] << 8))), -0.25f);
  EXPECT_TRUE(std::isnan(half_to_float(static_cast<uint16_t>(h[4] | (h[5] << 8)))));
  auto f = samples_from_f32(v, S::F32);
  float back;
  std::memcpy(&back, f.data(), 4);
  EXPECT_EQ(back, 1.5f);
}

TEST(Convert, HalfConversionIsExactAndRoundsToEven) {
  // Every half value survives half -> float -> half.
  for (uint32_t b = 0; b < 0x10000; ++b) {
    const uint16_t h = static_cast<uint16_t>(b);
    const float f = half_to_float(h);
    // For NaN only being NaN must survive the trip, not the payload.
    if (std::isnan(f)) {
      EXPECT_TRUE(std::isnan(half_to_float(float_to_half(f))));
      continue;
    }
    ASSERT_EQ(float_to_half(f), h) << std::hex << b;
  }
  // The largest finite half is 65504. The next step would be 65536, so 65520 is the midpoint and
  // anything below it rounds back down.
  EXPECT_EQ(float_to_half(65504.0f), 0x7BFF);
  EXPECT_EQ(float_to_half(65520.0f), 0x7C00);       // ties to even past the top: infinity
  EXPECT_EQ(float_to_half(65519.99f), 0x7BFF);
  // Halves near 1 are 1/1024 apart, so 1/2048 is half a step and 3/2048 is one and a half.
  EXPECT_EQ(float_to_half(1.0f + 1.0f / 2048), 0x3C00);       // halfway, even stays
  EXPECT_EQ(float_to_half(1.0f + 3.0f / 2048), 0x3C02);       // halfway, odd rounds up
  EXPECT_EQ(float_to_half(std::ldexp(1.0f, -25)), 0x0000);    // half of smallest subnormal: even (0)
  // This is 0.75 of the smallest subnormal, nearer to one unit than to zero.
  EXPECT_EQ(float_to_half(std::ldexp(1.5f, -25)), 0x0001);
  EXPECT_EQ(float_to_half(std::ldexp(3.0f, -25)), 0x0002);    // 1.5 units: ties to even
  // Underflow goes to zero but keeps the sign bit.
  EXPECT_EQ(float_to_half(-1e-30f), 0x8000);
  EXPECT_EQ(float_to_half(1e10f), 0x7C00);
  EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));
}

TEST(Convert, InstructionAndScalarHalfConversionsAgree) {
  for (uint32_t b = 0; b < 0x10000; ++b) {
    const uint16_t h = static_cast<uint16_t>(b);
    // Bits are compared so that NaN payloads and the sign of zero must agree too.
    ASSERT_EQ(std::bit_cast<uint32_t>(half_to_float(h)), std::bit_cast<uint32_t>(half_to_float_scalar(h))) << b;
  }
  // Every exponent, with mantissas that hit the rounding boundaries, plus a stride over all patterns.
  std::vector<uint32_t> patterns;
  // Going to half drops 13 mantissa bits, so 0x1000 is exactly halfway, 0xFFF and 0x1001 lie on
  // either side of it, and 0x3000 is halfway above an odd value, which must round up.
  for (uint32_t e = 0; e < 256; ++e)
    for (uint32_t m : {0u, 1u, 0xFFFu, 0x1000u, 0x1001u, 0x2000u, 0x3000u, 0x7FFFFFu, 0x400000u, 0x401000u})
      for (uint32_t sign : {0u, 0x80000000u}) patterns.push_back(sign | (e << 23) | m);
  // The 64-bit counter can reach the 2^32 bound and end; the odd stride varies the low bits over
  // about a million patterns.
  for (uint64_t x = 0; x < 0x100000000ull; x += 4099) patterns.push_back(static_cast<uint32_t>(x));
  for (uint32_t bits : patterns) {
    const float f = std::bit_cast<float>(bits);
    ASSERT_EQ(float_to_half(f), float_to_half_scalar(f)) << std::hex << bits;
  }
}

// A profile describes one colour model, so grey to RGB drops it, while adding alpha or changing
// depth keeps it. Metadata and import notes do not depend on the layout and are carried over.
TEST(Convert, ProfileKeptOnlyWithinOneColourModel) {
  auto g = make_u8(1, 1, C::Gray, {5});
  g.icc_profile = std::vector<uint8_t>{1, 2, 3};
  g.metadata.text.emplace_back("k", "v");
  g.notes.push_back(ImportNote::first_frame_only(2));
  auto rgb = convert_image(g, C::Rgb, S::U8);
  EXPECT_FALSE(rgb.icc_profile);
  EXPECT_EQ(rgb.metadata, g.metadata);
  EXPECT_EQ(rgb.notes, g.notes);
  EXPECT_EQ(convert_image(g, C::GrayA, S::U8).icc_profile, g.icc_profile);
  EXPECT_EQ(convert_image(g, C::Gray, S::U16).icc_profile, g.icc_profile);

  auto none = make_u8(1, 1, C::Gray, {5});
  EXPECT_EQ(with_icc_profile(none, {9}).icc_profile, (std::vector<uint8_t>{9}));
  // A profile already present is replaced.
  EXPECT_EQ(with_icc_profile(g, {7, 7}).icc_profile, (std::vector<uint8_t>{7, 7}));
}

// Readers scale integers to 0..1, so 65535 reads as 1.0. The builder goes the other way and
// refuses two samples for an Rgb pixel that needs three.
TEST(Convert, SampleReaders) {
  auto img = *decoded_image_from_u16(2, 1, C::Gray, std::vector<uint16_t>{0, 65535});
  EXPECT_EQ(sample_at(img, 1), 1.0f);
  EXPECT_EQ(samples_to_f32(img), (std::vector<float>{0.0f, 1.0f}));
  auto built = decoded_image_from_f32_samples(1, 1, C::Rgb, S::U8, std::vector<float>{0, 1, 0.5f});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->pixels, (std::vector<uint8_t>{0, 255, 128}));
  EXPECT_FALSE(decoded_image_from_f32_samples(1, 1, C::Rgb, S::U8, std::vector<float>{0, 1}));
}

}  // namespace
}  // namespace qv::codecs::convert_test
