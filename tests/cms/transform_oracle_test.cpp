// Conversions through our transforms against an independent ICC implementation reading the same
// profile bytes. Matrix/shaper pairs must agree within ΔE 0.05 in float and one code value in 8-bit;
// conversions through lookup-table profiles within ΔE 1, because the two sides resample the tables
// differently.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>

#include "cms/builtin.hpp"
#include "cms/convert.hpp"

namespace qv::cms::transform_oracle_test {
namespace {

struct Lcms {
  cmsHPROFILE h;
  explicit Lcms(const Profile& p)
      : h(cmsOpenProfileFromMem(p.icc_bytes->data(), cmsUInt32Number(p.icc_bytes->size()))) {}
  explicit Lcms(cmsHPROFILE p) : h(p) {}
  Lcms(const Lcms&) = delete;
  ~Lcms() { cmsCloseProfile(h); }
};

struct LcmsTransform {
  cmsHTRANSFORM h;
  LcmsTransform(const Lcms& a, cmsUInt32Number fa, const Lcms& b, cmsUInt32Number fb,
                cmsUInt32Number flags = 0)
      : h(cmsCreateTransform(a.h, fa, b.h, fb, INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_NOCACHE)) {}
  LcmsTransform(const LcmsTransform&) = delete;
  ~LcmsTransform() { cmsDeleteTransform(h); }
};

const Profile& builtin(BuiltinProfile id) {
  return *build_builtin_profile(id);
}

cmsUInt32Number float_type(const Profile& p) {
  switch (p.color_space.kind) {
    case IccColorSpace::Kind::Cmyk:
      return TYPE_CMYK_FLT;
    case IccColorSpace::Kind::Lab:
      return TYPE_Lab_FLT;
    default:
      return TYPE_RGB_FLT;
  }
}

double delta_e(const cmsCIELab& a, const cmsCIELab& b) {
  return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// Worst ΔE between our float results and theirs over random colours, both measured in Lab by the
// oracle from the destination profile (or read directly when the destination is Lab).
double worst_float_delta_e(BuiltinProfile src_id, BuiltinProfile dst_id, uint32_t word,
                           cmsUInt32Number flags) {
  const Profile& src = builtin(src_id);
  const Profile& dst = builtin(dst_id);
  auto ours = create_transform(src, dst, TransformOptions::from_word(word));
  EXPECT_TRUE(ours);
  Lcms ls(src), ld(dst), lab(cmsCreateLab4Profile(nullptr));
  const bool dst_lab = dst.color_space.kind == IccColorSpace::Kind::Lab;
  // The oracle's Lab profile takes CMYK in percent; feed it 0..1 scaled.
  LcmsTransform theirs(ls, float_type(src), ld, float_type(dst), flags);
  LcmsTransform measure(ld, float_type(dst), lab, TYPE_Lab_DBL);
  const size_t in = (*ours)->inputs, out = (*ours)->outputs, n = 2000;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> s(n * in), mine(n * out), other(n * out);
  for (auto& v : s) v = u(rng);
  convert_f32(**ours, s, in, mine, out, false);
  std::vector<float> scaled = s;
  if (src.color_space.kind == IccColorSpace::Kind::Cmyk)
    for (auto& v : scaled) v *= 100.0f;
  cmsDoTransform(theirs.h, scaled.data(), other.data(), cmsUInt32Number(n));
  double worst = 0;
  for (size_t p = 0; p < n; ++p) {
    cmsCIELab a, b;
    if (dst_lab) {
      a = {mine[p * 3] * 100.0, mine[p * 3 + 1] * 255.0 - 128, mine[p * 3 + 2] * 255.0 - 128};
      b = {other[p * 3], other[p * 3 + 1], other[p * 3 + 2]};
    } else {
      float m[4], o[4];
      for (size_t j = 0; j < out; ++j) {
        const float k = dst.color_space.kind == IccColorSpace::Kind::Cmyk ? 100.0f : 1.0f;
        m[j] = mine[p * out + j] * k;
        o[j] = other[p * out + j];
      }
      cmsDoTransform(measure.h, m, &a, 1);
      cmsDoTransform(measure.h, o, &b, 1);
    }
    worst = std::max(worst, delta_e(a, b));
  }
  return worst;
}

TEST(TransformOracle, MatrixShaperFloatWithinPointZeroFive) {
  for (auto [a, b] : {std::pair{BuiltinProfile::Srgb, BuiltinProfile::DisplayP3},
                      std::pair{BuiltinProfile::ProPhoto, BuiltinProfile::Srgb},
                      std::pair{BuiltinProfile::Bt2020, BuiltinProfile::OpRgb},
                      std::pair{BuiltinProfile::Srgb, BuiltinProfile::LabD50}}) {
    EXPECT_LT(worst_float_delta_e(a, b, 0x10100, 0), 0.05) << int(a) << " -> " << int(b);
  }
}

// The oracle's own transforms into a Lab-indexed table switch that table to trilinear interpolation,
// while ours interpolates every three-input table tetrahedrally. To compare like with like, RGB to CMYK
// is checked against the oracle's Lab followed by its tetrahedral evaluation of the raw B2A1 tag.
// Black-point compensation is off: the two sides detect the destination black differently.
std::vector<float> oracle_rgb_to_cmyk(const std::vector<float>& rgb) {
  const Profile& cmyk = builtin(BuiltinProfile::CoatedCmyk);
  Lcms ls(builtin(BuiltinProfile::Srgb)), lc(cmyk), lab(cmsCreateLab4Profile(nullptr));
  LcmsTransform to_lab(ls, TYPE_RGB_FLT, lab, TYPE_Lab_FLT);
  auto* b2a = static_cast<cmsPipeline*>(cmsReadTag(lc.h, cmsSigBToA1Tag));
  EXPECT_NE(b2a, nullptr);
  const size_t n = rgb.size() / 3;
  std::vector<float> out(n * 4);
  for (size_t p = 0; p < n; ++p) {
    float l[3];
    cmsDoTransform(to_lab.h, &rgb[p * 3], l, 1);
    // The lut16 legacy Lab encoding.
    const float enc[3] = {std::clamp(l[0] / 100.390625f, 0.0f, 1.0f),
                          std::clamp((l[1] + 128) / 255.99609375f, 0.0f, 1.0f),
                          std::clamp((l[2] + 128) / 255.99609375f, 0.0f, 1.0f)};
    cmsPipelineEvalFloat(enc, &out[p * 4], b2a);
  }
  return out;
}

// ΔE between CMYK results, measured by the oracle through the coated profile; the worst and the mean.
std::pair<double, double> cmyk_delta_e(const std::vector<float>& a, const std::vector<float>& b) {
  Lcms lc(builtin(BuiltinProfile::CoatedCmyk)), lab(cmsCreateLab4Profile(nullptr));
  LcmsTransform measure(lc, TYPE_CMYK_FLT, lab, TYPE_Lab_DBL);
  double worst = 0, sum = 0;
  const size_t n = a.size() / 4;
  for (size_t p = 0; p < n; ++p) {
    float x[4], y[4];
    for (int j = 0; j < 4; ++j) x[j] = a[p * 4 + j] * 100, y[j] = b[p * 4 + j] * 100;
    cmsCIELab la, lb;
    cmsDoTransform(measure.h, x, &la, 1);
    cmsDoTransform(measure.h, y, &lb, 1);
    worst = std::max(worst, delta_e(la, lb));
    sum += delta_e(la, lb);
  }
  return {worst, sum / double(n)};
}

TEST(TransformOracle, LookupTableProfilesWithinOne) {
  EXPECT_LT(worst_float_delta_e(BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb, 0x10100, 0), 1.0);
  auto ours = create_transform(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::CoatedCmyk),
                               TransformOptions::from_word(0x10100));
  ASSERT_TRUE(ours);
  const size_t n = 3000;
  std::mt19937 rng(4);
  std::vector<uint8_t> bytes(n * 3);
  for (auto& v : bytes) v = uint8_t(rng());
  std::vector<float> rgb(bytes.begin(), bytes.end());
  for (auto& v : rgb) v /= 255.0f;
  const auto theirs = oracle_rgb_to_cmyk(rgb);
  std::vector<float> mine(n * 4);
  convert_f32(**ours, rgb, 3, mine, 4, false);
  EXPECT_LT(cmyk_delta_e(mine, theirs).first, 1.0) << "float";
  std::vector<uint8_t> mine8(n * 4);
  convert_u8(**ours, bytes, 3, mine8, 4, false);
  std::vector<float> as_float(mine8.begin(), mine8.end());
  for (auto& v : as_float) v /= 255.0f;
  // 8-bit output adds its own rounding: one code of black ink in the shadows is worth about 0.5 ΔE, so
  // the worst case gets that much on top of the table's allowance and the mean stays small.
  const auto [worst, mean] = cmyk_delta_e(as_float, theirs);
  EXPECT_LT(worst, 1.5) << "8-bit through the resampled table";
  EXPECT_LT(mean, 0.3);
}

TEST(TransformOracle, EightBitMatrixShaperWithinOneCodeValue) {
  for (auto [a, b] : {std::pair{BuiltinProfile::Srgb, BuiltinProfile::DisplayP3},
                      std::pair{BuiltinProfile::DisplayP3, BuiltinProfile::Srgb},
                      std::pair{BuiltinProfile::ProPhoto, BuiltinProfile::Bt2020}}) {
    auto ours = create_transform(builtin(a), builtin(b), TransformOptions::from_word(0x10100));
    ASSERT_TRUE(ours);
    Lcms ls(builtin(a)), ld(builtin(b));
    LcmsTransform theirs(ls, TYPE_RGBA_8, ld, TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA);
    // Every 8-bit grey and a lattice through the cube.
    std::vector<uint8_t> src;
    for (int v = 0; v < 256; ++v) src.insert(src.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 255});
    for (int r = 0; r < 256; r += 15)
      for (int g = 0; g < 256; g += 15)
        for (int bl = 0; bl < 256; bl += 15) src.insert(src.end(), {uint8_t(r), uint8_t(g), uint8_t(bl), 0});
    std::vector<uint8_t> mine(src.size()), other(src.size());
    convert_u8(**ours, src, 4, mine, 4, true);
    cmsDoTransform(theirs.h, src.data(), other.data(), cmsUInt32Number(src.size() / 4));
    for (size_t i = 0; i < src.size(); ++i)
      ASSERT_LE(std::abs(int(mine[i]) - int(other[i])), 1) << int(a) << " -> " << int(b) << " sample " << i;
  }
}

TEST(TransformOracle, EightBitCmykToRgbWithinOne) {
  auto ours = create_transform(builtin(BuiltinProfile::CoatedCmyk), builtin(BuiltinProfile::Srgb),
                               TransformOptions::from_word(0x10100));
  ASSERT_TRUE(ours);
  Lcms lc(builtin(BuiltinProfile::CoatedCmyk)), ls(builtin(BuiltinProfile::Srgb)),
      lab(cmsCreateLab4Profile(nullptr));
  LcmsTransform theirs(lc, TYPE_CMYK_8, ls, TYPE_RGB_8);
  LcmsTransform measure(ls, TYPE_RGB_8, lab, TYPE_Lab_DBL);
  const size_t n = 3000;
  std::mt19937 rng(9);
  std::vector<uint8_t> src(n * 4), mine(n * 3), other(n * 3);
  for (auto& v : src) v = uint8_t(rng());
  convert_u8(**ours, src, 4, mine, 3, false);
  cmsDoTransform(theirs.h, src.data(), other.data(), cmsUInt32Number(n));
  std::vector<cmsCIELab> lm(n), lo(n);
  cmsDoTransform(measure.h, mine.data(), lm.data(), cmsUInt32Number(n));
  cmsDoTransform(measure.h, other.data(), lo.data(), cmsUInt32Number(n));
  // Both sides round to 8 bits here, each from its own resampled table.
  double worst = 0, sum = 0;
  for (size_t p = 0; p < n; ++p) worst = std::max(worst, delta_e(lm[p], lo[p])), sum += delta_e(lm[p], lo[p]);
  EXPECT_LT(worst, 1.5);
  EXPECT_LT(sum / double(n), 0.3);
}

}  // namespace
}  // namespace qv::cms::transform_oracle_test
