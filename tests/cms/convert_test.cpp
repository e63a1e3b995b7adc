/*
 * Checks how pixel buffers are run through a transform in 8-bit, 16-bit and float form. Most tests
 * compute the expected samples a second way, pixel by pixel through the single steps or through a
 * sequential run, and compare bit for bit with the vector kernels, the parallel calls and the tile
 * interface. Strides are counted in samples, and a stride wider than the colour channels leaves
 * room for extra samples, which are either copied or left untouched. The remaining tests pin down
 * rounding, bad strides, and inputs that are NaN or out of range.
 */
#include "cms/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "base/fault.hpp"
#include "cms/builtin.hpp"

namespace qv::cms::convert_test {
namespace {

using K = Stage::Kind;

// The options word matters to the float tests: with 0x10101 float conversion evaluates the full
// pipeline, with 0x10001 it takes the fast path.
TransformRef make(BuiltinProfile a, BuiltinProfile b, uint32_t word = 0x10101) {
  auto t = create_transform(*build_builtin_profile(a), *build_builtin_profile(b),
                            TransformOptions::from_word(word));
  EXPECT_TRUE(t) << t.error().display();
  return *t;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  // The output of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
  // platform and a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Constant outputs from a matrix of zeros with the values as offsets.
Transform constant(std::vector<double> values) {
  const uint64_t n = values.size();
  // The matrix has one row for each value and three columns of zeros. Whatever the input pixel is,
  // each output equals its offset, which lets a test place exact values in front of the rounding
  // step.
  return build_fast_path({{Stage::make_matrix(n, 3, std::vector<double>(n * 3, 0.0), values)}, 3, n}, {});
}

TEST(Convert, EightBitOutputsRoundHalfUpAndSaturate) {
  // Rounding adds a half and cuts off: 0.5 * 255 + 0.5 is 128, and 0.498 * 255 + 0.5 is 127.49, so
  // 127. In 16 bits, 0.999 * 65535 + 0.5 is 65469.965 and gives 65469. Values below 0 and above 1
  // saturate, and NaN becomes 0.
  const Transform t = constant({0.5, 0.498, 0.999, -0.2, 1.7, NAN});
  ASSERT_TRUE(std::holds_alternative<ShaperMatrix>(t.fast_path));
  const uint8_t src[3] = {1, 2, 3};
  uint8_t dst[6] = {};
  convert_u8(t, src, 3, dst, 6, false);
  EXPECT_EQ((std::vector<uint8_t>(dst, dst + 6)), (std::vector<uint8_t>{128, 127, 255, 0, 255, 0}));
  uint16_t src16[3] = {}, dst16[6] = {};
  convert_run_u16(t, src16, 3, dst16, 6, 0);
  EXPECT_EQ((std::vector<uint16_t>(dst16, dst16 + 6)),
            (std::vector<uint16_t>{32768, 32636, 65469, 0, 65535, 0}));
}

TEST(Convert, ExtraChannelsAreCopiedOnlyWhenAsked) {
  const auto rgb = make(BuiltinProfile::Srgb, BuiltinProfile::DisplayP3);
  const uint8_t src[8] = {10, 20, 30, 77, 200, 100, 50, 99};
  uint8_t dst[8];
  // The fill value 5 marks the bytes the conversion has not touched, so a skipped fourth sample
  // can be told from one written as 0.
  std::fill_n(dst, 8, 5);
  convert_u8(*rgb, src, 4, dst, 4, true);
  EXPECT_EQ(dst[3], 77);
  EXPECT_EQ(dst[7], 99);
  std::fill_n(dst, 8, 5);
  convert_u8(*rgb, src, 4, dst, 4, false);
  EXPECT_EQ(dst[3], 5);
  EXPECT_EQ(dst[7], 5);
  // CMYK + alpha (stride 5) to RGB + alpha: one extra; CMYK (stride 4) to RGBA: none.
  const auto to_rgb = make(BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb);
  const uint8_t cmyka[5] = {0, 0, 0, 0, 42};
  uint8_t out[4] = {1, 1, 1, 1};
  // The extras copied are the smaller of the two surpluses: 5 - 4 on the source side and 4 - 3 on
  // the destination side, so one.
  convert_u8(*to_rgb, cmyka, 5, out, 4, true);
  EXPECT_EQ(out[3], 42);
  EXPECT_EQ(out[0], 255);
  out[3] = 7;
  // With only four bytes for each source pixel there is nothing to copy, so the 7 stays although
  // copying was asked for.
  convert_u8(*to_rgb, std::span<const uint8_t>(cmyka, 4), 4, out, 4, true);
  EXPECT_EQ(out[3], 7);
  // Trailing partial pixels are left alone.
  uint8_t partial[5] = {0, 0, 0, 0, 123};
  // The source holds two pixels but five destination bytes hold just one whole pixel of four, so
  // one is converted and the fifth byte keeps its 123.
  convert_u8(*rgb, std::span<const uint8_t>(src, 8), 4, std::span<uint8_t>(partial, 5), 4, false);
  EXPECT_EQ(partial[4], 123);
}

TEST(Convert, StrideFaults) {
  const auto rgb = make(BuiltinProfile::Srgb, BuiltinProfile::DisplayP3);
  std::vector<uint8_t> a(12), b(12);
  std::vector<float> f(12);
  // Both strides must cover the colour channels, here three on each side; a smaller one, zero
  // included, throws instead of letting neighbouring pixels overlap.
  EXPECT_THROW(convert_u8(*rgb, a, 2, b, 3, false), base::InternalFault);
  EXPECT_THROW(convert_u8(*rgb, a, 3, b, 2, false), base::InternalFault);
  EXPECT_THROW(convert_run_u8(*rgb, a, 0, b, 3, 0), base::InternalFault);
  EXPECT_THROW(convert_f32_in_place(*rgb, f, 2), base::InternalFault);
  float one[2] = {};
  // The single-pixel call checks the length of its input as well: two samples are too few for
  // three channels.
  EXPECT_THROW(transform_pixel(*rgb, one, f), base::InternalFault);
}

// The vector levels the processor has, the baseline first.
std::vector<SimdLevel> simd_levels() {
  std::vector<SimdLevel> out{SimdLevel::Sse2};
  // Only levels the processor supports may be listed, because running a kernel above them would
  // stop the test with an illegal instruction. The comparisons rely on the enum values rising with
  // the vector width.
  if (best_simd_level() >= SimdLevel::Avx2) out.push_back(SimdLevel::Avx2);
  if (best_simd_level() >= SimdLevel::Avx512) out.push_back(SimdLevel::Avx512);
  return out;
}

// The 8-bit kernels at every vector level against a per-pixel reference made of the documented steps:
// bit for bit.
TEST(Convert, EightBitKernelsMatchTheReferenceSteps) {
  for (auto [a, b] : {std::pair{BuiltinProfile::Srgb, BuiltinProfile::ProPhoto},
                      std::pair{BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk},
                      std::pair{BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb}}) {
    const auto t = make(a, b);
    // Packed and padded layouts on both sides with the extra channel copied or kept, and a length that
    // leaves a tail after the four-pixel steps.
    for (size_t ss : {t->inputs, t->inputs + 1})
      for (size_t ds : {t->outputs, t->outputs + 1})
        for (bool copy : {true, false}) {
          for (SimdLevel level : simd_levels()) {
            // 5003 is 4 * 1250 + 3, so three pixels are left over after the steps of four.
            const size_t n = 5003;
            const auto src = random_bytes(n * ss, uint32_t(ss));
            std::vector<uint8_t> dst(n * ds, 0xAB);
            // This low-level call takes a count of extra samples instead of a flag. The count is 0
            // as soon as either side is packed, even when copying is on.
            convert_run_u8_at(*t, src, ss, dst, ds, copy ? std::min(ss - t->inputs, ds - t->outputs) : 0,
                              level);
            for (size_t p = 0; p < n; ++p) {
              float in[16] = {}, mid[16] = {}, out[16] = {};
              if (const auto* sm = std::get_if<ShaperMatrix>(&t->fast_path)) {
                // The byte tables lie one after another with 256 entries for each channel, so byte
                // 10 of channel 2 is entry 522. They already include the input curve, which is why
                // the matrix step follows directly.
                for (size_t k = 0; k < t->inputs; ++k) in[k] = sm->byte_tables[k * 256 + src[p * ss + k]];
                apply_shaper_matrix(*sm, in, mid, t->inputs);
              } else {
                // On the table path, whole bytes sit exactly where the table lookup puts them.
                for (size_t k = 0; k < t->inputs; ++k) in[k] = src[p * ss + k] / 255.0f;
                clut_eval(std::get<ClutTable>(t->fast_path), std::span<const float>(in, t->inputs), mid);
              }
              // Both paths meet here: the output tables turn the intermediate values into device
              // values, which are then clamped and rounded as the kernel must do it.
              apply_output_tables(*t, mid, out, t->outputs);
              for (size_t j = 0; j < t->outputs; ++j) {
                const float v = std::clamp(out[j], 0.0f, 1.0f) * 255.0f + 0.5f;
                ASSERT_EQ(dst[p * ds + j], int(v))
                    << "pixel " << p << " channel " << j << " level " << int(level);
              }
              // An extra is expected only if it was asked for and the source has one; otherwise
              // the filler 0xAB must still be there.
              const uint8_t extra = copy && ss > t->inputs ? src[p * ss + t->inputs] : 0xAB;
              if (ds > t->outputs) {
                ASSERT_EQ(dst[p * ds + t->outputs], extra) << "pixel " << p;
              }
            }
          }
        }
  }
}

TEST(Convert, ParallelChunksGiveTheSequentialResult) {
  const auto t = make(BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk);
  // The lengths lie just below, at and well above 16384, so that work split into chunks meets both
  // a short run and one that does not divide evenly.
  for (size_t n : {size_t(16383), size_t(16384), size_t(40000)}) {
    const auto src = random_bytes(n * 4, uint32_t(n));
    std::vector<uint8_t> par(n * 4), seq(n * 4);
    convert_u8(*t, src, 4, par, 4, false);
    convert_run_u8(*t, src, 4, seq, 4, 0);
    EXPECT_EQ(par, seq) << n;
    // The floats reuse the first n * 3 random bytes and are scaled to the range 0 to 1 just below.
    std::vector<float> fsrc(src.begin(), src.begin() + n * 3), fpar(n * 4), fseq(n * 4);
    for (auto& v : fsrc) v /= 255.0f;
    convert_f32(*t, fsrc, 3, fpar, 4, false);
    convert_run_f32(*t, fsrc, 3, fseq, 4, 0);
    EXPECT_EQ(fpar, fseq) << n;
    std::vector<float> inplace(n * 4);
    // In place, three inputs and four outputs share one stride of 4. The fourth sample starts as 0
    // and receives the last ink, so each pixel has to be read completely before it is written.
    for (size_t p = 0; p < n; ++p) std::copy_n(&fsrc[p * 3], 3, &inplace[p * 4]);
    convert_f32_in_place(*t, inplace, 4);
    EXPECT_EQ(inplace, fseq) << n;
  }
}

TEST(Convert, FloatPrecisionChoosesThePipelineOrTheFastPath) {
  const auto precise = make(BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk, 0x10101);
  const auto fast = make(BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk, 0x10001);
  const float in[3] = {0.3f, 0.6f, 0.2f};
  float a[4], b[4], exact[4], table[4];
  convert_f32(*precise, in, 3, a, 4, false);
  convert_f32(*fast, in, 3, b, 4, false);
  // The two references differ on purpose: eval_pipeline walks the stages exactly, while
  // transform_pixel uses the fast path whatever precision was chosen.
  eval_pipeline(precise->pipeline, in, exact);
  transform_pixel(*fast, in, table);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(a[j], exact[j]);
    EXPECT_EQ(b[j], table[j]);
  }
  // 16-bit always takes the fast path.
  uint16_t s16[3] = {uint16_t(0.3f * 65535), uint16_t(0.6f * 65535), uint16_t(0.2f * 65535)}, d16[4];
  convert_run_u16(*precise, s16, 3, d16, 4, 0);
  // The inputs were cut to whole 16-bit steps, so the reference must start from those integers and
  // not from 0.3, 0.6 and 0.2, or the exact comparison would fail.
  float scaled[3] = {s16[0] / 65535.0f, s16[1] / 65535.0f, s16[2] / 65535.0f}, want[4];
  transform_pixel(*precise, scaled, want);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(d16[j], uint16_t(std::clamp(want[j], 0.0f, 1.0f) * 65535.0f + 0.5f));
}

TEST(Convert, OutOfRangeAndNanInputs) {
  // Matrix/shaper continues its end segments; a table clamps to its cube; NaN reads as 0.
  const auto half = ToneCurve::table({0.0f, 0.5f});
  const Transform sm = build_fast_path({{Stage::make_curves({half, half, half})}, 3, 3}, {});
  ASSERT_TRUE(std::holds_alternative<ShaperMatrix>(sm.fast_path));
  const auto clut = make(BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk, 0x10001);
  // The second pixel is the first one clamped to the range 0 to 1, and the fourth is the third
  // with NaN replaced by 0. The table path must give equal results within each pair.
  float over[3] = {1.25f, -0.5f, 0.5f}, one[3] = {1.0f, 0.0f, 0.5f}, nan[3] = {NAN, 0.5f, 0.5f},
        zero[3] = {0.0f, 0.5f, 0.5f};
  float a[4], b[4];
  transform_pixel(sm, over, a);
  // The curve rises by 0.5 for each unit of input, and its end segments go on beyond the table:
  // 1.25 gives 0.625 and -0.5 gives -0.25.
  EXPECT_NEAR(a[0], 0.625f, 1e-6);
  EXPECT_NEAR(a[1], -0.25f, 1e-6);
  transform_pixel(sm, nan, a);
  EXPECT_EQ(a[0], 0.0f);
  transform_pixel(*clut, over, a);
  transform_pixel(*clut, one, b);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(a[j], b[j]);
  transform_pixel(*clut, nan, a);
  transform_pixel(*clut, zero, b);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(a[j], b[j]);
  // Output tables clamp what reaches them, NaN included.
  const auto rgb = make(BuiltinProfile::Srgb, BuiltinProfile::DisplayP3, 0x10001);
  transform_pixel(*rgb, nan, a);
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(a[j]));
}

// The 16-bit matrix/shaper kernel at every vector level the processor has against transform_pixel per
// pixel: bit for bit, over curves with and without a matrix, a matrix alone, a matrix to four channels, and
// strides with extra samples, including every input at both ends and a block tail.
TEST(Convert, SixteenBitShaperKernelMatchesThePerPixelSteps) {
  const ToneCurve half = ToneCurve::gamma(0.5);
  std::vector<std::pair<const char*, Transform>> cases;
  cases.emplace_back("srgb to p3", *make(BuiltinProfile::Srgb, BuiltinProfile::DisplayP3, 0x10001));
  cases.emplace_back("srgb to prophoto", *make(BuiltinProfile::Srgb, BuiltinProfile::ProPhoto));
  cases.emplace_back("linear to bt2020", *make(BuiltinProfile::LinearSrgb, BuiltinProfile::Bt2020));
  cases.emplace_back("curves only", build_fast_path({{Stage::make_curves({half, half, half})}, 3, 3}, {}));
  // The last row can reach 1.5 + 0.2 + 0.1 = 1.8 and fall to -0.5 + 0.1 = -0.4, so the kernel has
  // to clamp in both directions. Four outputs from three inputs also test a layout that is not
  // square.
  cases.emplace_back(
      "matrix to four",
      build_fast_path({{Stage::make_matrix(4, 3, {0.5, 0.25, 0.25, 0, 1, 0, 0, 0, 1, 1.5, -0.5, 0.2},
                                           {0.0, 0.01, -0.02, 0.1})},
                       3,
                       4},
                      {}));
  for (const auto& [name, t] : cases) {
    const auto* sm = std::get_if<ShaperMatrix>(&t.fast_path);
    ASSERT_TRUE(sm) << name;
    // One sample more than the channels on each side leaves room for an extra, which the reference
    // below copies over unchanged.
    const size_t ss = t.inputs + 1, ds = t.outputs + 1, n = 70000 / ss;
    std::vector<uint16_t> src(n * ss);
    std::mt19937 rng(7);
    for (size_t i = 0; i < src.size(); ++i) src[i] = i < 65536 * ss ? uint16_t(i / ss) : uint16_t(rng());
    // The first six pixels alternate between 0 and 65535 from sample to sample, so both ends of
    // the range meet within one pixel.
    for (size_t i = 0; i < 6 * ss; ++i) src[i] = i % 2 ? 65535 : 0;
    std::vector<uint16_t> ref(n * ds);
    for (size_t p = 0; p < n; ++p) {
      float in[16] = {}, out[16] = {};
      for (size_t k = 0; k < t.inputs; ++k) in[k] = src[p * ss + k] / 65535.0f;
      transform_pixel(t, in, out);
      for (size_t j = 0; j < t.outputs; ++j)
        ref[p * ds + j] = uint16_t(std::clamp(finite_sample(out[j]), 0.0f, 1.0f) * 65535.0f + 0.5f);
      ref[p * ds + t.outputs] = src[p * ss + t.inputs];
    }
    for (SimdLevel level : simd_levels()) {
      // The filler makes a sample the kernel failed to write show up as a mismatch.
      std::vector<uint16_t> got(n * ds, 0xABCD);
      run_u16_shaper(t, *sm, src.data(), ss, got.data(), ds, n, 1, level);
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], ref[i]) << name << " level " << int(level) << " sample " << i;
    }
  }
}

TEST(Convert, WideTilesAtAnyAlignment) {
  const auto t = make(BuiltinProfile::Srgb, BuiltinProfile::DisplayP3, 0x10001);
  const size_t n = 300;
  std::vector<uint16_t> src16(n * 4), ref16(n * 4);
  std::mt19937 rng(5);
  for (auto& v : src16) v = uint16_t(rng());
  // The references come from aligned buffers with one extra copied, which matches the copy flag
  // passed to convert_tiles below.
  convert_run_u16(*t, src16, 4, ref16, 4, 1);
  // Byte buffers shifted by one so the samples sit at odd addresses.
  std::vector<uint8_t> sbytes(n * 8 + 1), dbytes(n * 8 + 1);
  std::memcpy(sbytes.data() + 1, src16.data(), n * 8);
  std::vector<float> srcf(n * 4), reff(n * 4);
  for (size_t i = 0; i < srcf.size(); ++i) srcf[i] = src16[i] / 65535.0f;
  convert_run_f32(*t, srcf, 4, reff, 4, 1);
  std::vector<uint8_t> fs(n * 16 + 3), fd(n * 16 + 3);
  // Shifted by three bytes, the floats do not sit on a four-byte boundary. The test moves them
  // with memcpy because reading a float through such a pointer is undefined behaviour.
  std::memcpy(fs.data() + 3, srcf.data(), n * 16);
  std::vector<uint8_t> u8src(n * 4), u8dst(n * 4), u8ref(n * 4);
  for (size_t i = 0; i < u8src.size(); ++i) u8src[i] = uint8_t(src16[i] >> 8);
  convert_run_u8(*t, u8src, 4, u8ref, 4, 1);
  convert_tiles(*t, SampleType::U16,
                {{std::span<const uint8_t>(sbytes).subspan(1), std::span<uint8_t>(dbytes).subspan(1)}}, 4, 4,
                true);
  convert_tiles(*t, SampleType::F32,
                {{std::span<const uint8_t>(fs).subspan(3), std::span<uint8_t>(fd).subspan(3)}}, 4, 4, true);
  // The stride is 4 for all three sample types although the spans hold bytes: it counts samples,
  // so a pixel takes 4, 8 or 16 bytes.
  convert_tiles(*t, SampleType::U8, {{u8src, u8dst}}, 4, 4, true);
  std::vector<uint16_t> got16(n * 4);
  // The results are copied back into properly typed, aligned vectors before they are compared.
  std::memcpy(got16.data(), dbytes.data() + 1, n * 8);
  EXPECT_EQ(got16, ref16);
  std::vector<float> gotf(n * 4);
  std::memcpy(gotf.data(), fd.data() + 3, n * 16);
  EXPECT_EQ(gotf, reff);
  EXPECT_EQ(u8dst, u8ref);
}

}  // namespace
}  // namespace qv::cms::convert_test
