// Cross-checks against an independent ICC implementation: it reads what our writer produces, and it
// writes v2 and v4 profiles that our parser must read to the same values.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "cms/builtin.hpp"
#include "cms/write.hpp"

namespace qv::cms::lcms_oracle_test {
namespace {

// Compares Little CMS with this project's own code on white points, tone curves, colorants and
// lookup tables. Built-in profiles go from our writer to the library's reader, profiles made by
// the library are saved to memory and parsed by ours, and installed system profiles are read by
// both. LcmsProfile owns one handle and closes it at scope end, so it cannot be copied. What
// cmsReadTag returns belongs to that handle: it must not be freed, nor used once the wrapper is
// gone.
struct LcmsProfile {
  cmsHPROFILE h = nullptr;
  explicit LcmsProfile(cmsHPROFILE p) : h(p) {}
  LcmsProfile(const LcmsProfile&) = delete;
  ~LcmsProfile() {
    if (h) cmsCloseProfile(h);
  }
};

std::vector<uint8_t> save(cmsHPROFILE h) {
  cmsUInt32Number n = 0;
  // With a null buffer the call only reports the size needed, and the second call fills a vector
  // of that size. EXPECT is used because ASSERT cannot return from a function that yields a value.
  EXPECT_TRUE(cmsSaveProfileToMem(h, nullptr, &n));
  std::vector<uint8_t> v(n);
  EXPECT_TRUE(cmsSaveProfileToMem(h, v.data(), &n));
  return v;
}

// Runs just the stages stored in the tag, with no conversion around them, so the result compares
// directly with the library's pipeline for the same tag. The output is sized from the tag's
// channel count before evaluation.
std::vector<float> eval_stages(const LutPipeline& l, std::vector<float> in) {
  Pipeline p{l.stages, l.inputs, l.outputs};
  std::vector<float> out(l.outputs);
  eval_pipeline(p, in, out);
  return out;
}

TEST(LcmsOracle, ReadsOurMatrixTrcAndGrayBuiltins) {
  for (auto id :
       {BuiltinProfile::Srgb, BuiltinProfile::ProPhoto, BuiltinProfile::Bt2020, BuiltinProfile::SGray}) {
    const auto ours = build_builtin_profile(id);
    LcmsProfile lp(cmsOpenProfileFromMem(ours->icc_bytes->data(), cmsUInt32Number(ours->icc_bytes->size())));
    ASSERT_NE(lp.h, nullptr) << int(id);
    char desc[256] = {};
    cmsGetProfileInfoASCII(lp.h, cmsInfoDescription, "en", "US", desc, sizeof desc);
    EXPECT_EQ(ours->description, desc);
    const auto* wp = static_cast<const cmsCIEXYZ*>(cmsReadTag(lp.h, cmsSigMediaWhitePointTag));
    ASSERT_NE(wp, nullptr);
    EXPECT_NEAR(wp->X, ours->white_point.x, 1e-9);
    // A gray profile has a single curve. For RGB the red one is compared, matching the tag picked
    // below.
    const ToneCurve& curve = ours->gray_trc ? *ours->gray_trc : (*ours->rgb_trc)[0];
    const auto* tc = static_cast<const cmsToneCurve*>(
        cmsReadTag(lp.h, ours->gray_trc ? cmsSigGrayTRCTag : cmsSigRedTRCTag));
    ASSERT_NE(tc, nullptr);
    for (float x : {0.0f, 0.01f, 0.2f, 0.5f, 0.9f, 1.0f})
      EXPECT_NEAR(cmsEvalToneCurveFloat(tc, x), eval_tone_curve_f32(curve, x), 2e-5)
          << int(id) << " at " << x;
    if (ours->colorant_matrix) {
      const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
      for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(lp.h, tags[c]));
        ASSERT_NE(xyz, nullptr);
        // The matrix is row-major with one colorant per column, so green (c = 1) is read from
        // indices 1, 4 and 7. The near-exact comparison needs the matrix in memory to hold values
        // already rounded to the tag's 1/65536 steps.
        EXPECT_DOUBLE_EQ(xyz->X, (*ours->colorant_matrix)[c]);
        EXPECT_DOUBLE_EQ(xyz->Y, (*ours->colorant_matrix)[3 + c]);
        EXPECT_DOUBLE_EQ(xyz->Z, (*ours->colorant_matrix)[6 + c]);
      }
    }
  }
}

TEST(LcmsOracle, EvaluatesOurLookupTablesAlike) {
  // The Lab identity (lutAtoB/lutBtoA) and the coated CMYK tables (lut16), read by the other side and
  // evaluated on the raw tag pipelines.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 1);
  for (auto id : {BuiltinProfile::LabD50, BuiltinProfile::CoatedCmyk}) {
    const auto ours = build_builtin_profile(id);
    LcmsProfile lp(cmsOpenProfileFromMem(ours->icc_bytes->data(), cmsUInt32Number(ours->icc_bytes->size())));
    ASSERT_NE(lp.h, nullptr);
    // These pointers reach into the profile held by `ours`, which outlives the loop over them.
    const std::pair<cmsTagSignature, const LutPipeline*> luts[] = {{cmsSigAToB0Tag, &*ours->a2b[0]},
                                                                   {cmsSigBToA0Tag, &*ours->b2a[0]}};
    for (const auto& [tag, lut] : luts) {
      auto* pipe = static_cast<cmsPipeline*>(cmsReadTag(lp.h, tag));
      ASSERT_NE(pipe, nullptr);
      // Must hold before evaluating, because the library reads as many floats from `in` as its own
      // pipeline has inputs.
      ASSERT_EQ(cmsPipelineInputChannels(pipe), lut->inputs);
      for (int n = 0; n < 200; ++n) {
        std::vector<float> in(lut->inputs);
        for (auto& x : in) x = u(rng);
        float theirs[16];
        cmsPipelineEvalFloat(in.data(), theirs, pipe);
        const auto mine = eval_stages(*lut, in);
        for (size_t j = 0; j < mine.size(); ++j)
          ASSERT_NEAR(mine[j], theirs[j], 1e-4) << int(id) << " out " << j;
      }
    }
  }
}

// A CMYK → Lab device table with curves, written by the other side as lut16 (v2) or lutAtoB (v4).
cmsInt32Number cmyk_sampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  // The samples promote to int, so the sums cannot wrap. At full ink the sum is 196605, a quarter
  // of it is 49151, and the output bottoms out at 16384.
  out[0] = cmsUInt16Number(65535 - (in[0] + in[1] + in[3]) / 4);
  // The difference may be negative. With in[0] at 65535 and in[1] at 0 it gives 32768 - 21845 =
  // 10923, still inside 16 bits.
  out[1] = cmsUInt16Number(32768 + (in[1] - in[0]) / 3);
  out[2] = cmsUInt16Number(32768 + (in[2] - in[1]) / 4);
  // A nonzero result tells the library to carry on with the next grid node.
  return 1;
}

TEST(LcmsOracle, ParsesTheirV2AndV4LookupProfiles) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0, 1);
  for (double version : {2.1, 4.3}) {
    LcmsProfile lp(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(lp.h, version);
    cmsSetDeviceClass(lp.h, cmsSigOutputClass);
    cmsSetColorSpace(lp.h, cmsSigCmykData);
    cmsSetPCS(lp.h, cmsSigLabData);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
    cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* in_curves[4] = {g, g, g, g};
    // Five grid points on each of four inputs make 625 nodes. No table is passed in, so the
    // sampler has to fill them before the stage is used.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, cmyk_sampler, nullptr, 0);
    // Inserting a stage hands it to the pipeline, which frees it later. The stage duplicates the
    // curves it is given, so `g` and `lin` stay ours to free and may go before the pipeline does.
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, in_curves));
    cmsPipelineInsertStage(pipe, cmsAT_END, clut);
    // Linear curves change no value, but they complete the order of curves, table, curves in which
    // a lutAtoB tag is stored.
    cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* out_curves[3] = {lin, lin, lin};
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, out_curves));
    cmsFreeToneCurve(lin);
    // The version set above decides the tag type: lut16 for 2.1, lutAtoB for 4.3. The profile
    // keeps its own copy, so `pipe` remains usable as the reference below and is freed by this
    // test.
    ASSERT_TRUE(cmsWriteTag(lp.h, cmsSigAToB0Tag, pipe));
    cmsFreeToneCurve(g);
    const auto bytes = save(lp.h);
    auto p = parse_icc_profile(bytes);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->version_major, version < 4 ? 2 : 4);
    EXPECT_EQ(p->color_space.kind, IccColorSpace::Kind::Cmyk);
    ASSERT_TRUE(p->a2b[0]);
    EXPECT_EQ(p->a2b[0]->kind, version < 4 ? LutPipeline::kLut16 : LutPipeline::kLutAB);
    for (int n = 0; n < 300; ++n) {
      float in[4] = {u(rng), u(rng), u(rng), u(rng)};
      float theirs[3];
      cmsPipelineEvalFloat(in, theirs, pipe);
      // Our side evaluates the parsed bytes, while theirs is the pipeline as built, so the gap
      // includes what was lost in storing it.
      const auto mine = eval_stages(*p->a2b[0], {in[0], in[1], in[2], in[3]});
      // v2 resamples the curves into tables, so allow for that.
      for (int j = 0; j < 3; ++j) ASSERT_NEAR(mine[j], theirs[j], version < 4 ? 2e-3 : 1e-4) << version;
    }
    cmsPipelineFree(pipe);
  }
}

TEST(LcmsOracle, ParsesTheirMatrixShaperAndLabProfiles) {
  for (double version : {2.1, 4.3}) {
    LcmsProfile srgb(cmsCreate_sRGBProfile());
    // Set before saving, since the version steers how tags are encoded: the sRGB curve is written
    // as a sampled table at 2.1 and as a parametric curve at 4.3.
    cmsSetProfileVersion(srgb.h, version);
    auto p = parse_icc_profile(save(srgb.h));
    ASSERT_TRUE(p) << p.error().display();
    ASSERT_TRUE(p->colorant_matrix && p->rgb_trc);
    const auto* r = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.h, cmsSigRedColorantTag));
    EXPECT_NEAR((*p->colorant_matrix)[0], r->X, 1e-4);
    // Index 3 starts the second row of the matrix, so this is the red colorant's Y.
    EXPECT_NEAR((*p->colorant_matrix)[3], r->Y, 1e-4);
    const auto* tc = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.h, cmsSigRedTRCTag));
    for (float x : {0.02f, 0.3f, 0.8f})
      EXPECT_NEAR(eval_tone_curve_f32((*p->rgb_trc)[0], x), cmsEvalToneCurveFloat(tc, x), 1e-4);
    // Unlike `tc`, the reversed curve is a new object that the caller has to free.
    cmsToneCurve* reverse = cmsReverseToneCurve(tc);
    for (float y : {0.1f, 0.5f})
      EXPECT_NEAR(eval_tone_curve_inverse((*p->rgb_trc)[0], y), cmsEvalToneCurveFloat(reverse, y), 1e-3);
    cmsFreeToneCurve(reverse);
  }
  LcmsProfile lab2(cmsCreateLab2Profile(nullptr));
  LcmsProfile lab4(cmsCreateLab4Profile(nullptr));
  // The loop borrows raw handles, and the two named wrappers keep them open until the test ends.
  for (cmsHPROFILE h : {lab2.h, lab4.h}) {
    auto p = parse_icc_profile(save(h));
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->color_space.kind, IccColorSpace::Kind::Lab);
    EXPECT_TRUE(p->pcs_is_lab);
  }
}

TEST(LcmsOracle, SystemProfilesParseAlike) {
  const std::filesystem::path dir = "/usr/share/color/icc";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no system ICC profiles installed";
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const auto ext = entry.path().extension().string();
    if (ext != ".icc" && ext != ".ICM" && ext != ".icm") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    LcmsProfile lp(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    auto p = parse_icc_profile(bytes);
    if (!lp.h || !p) continue;  // named-colour profiles and the like carry curve types we do not read
    ++compared;
    // A missing or zero white point gives nothing to compare, so the check is left out for that
    // profile.
    if (const auto* wp = static_cast<const cmsCIEXYZ*>(cmsReadTag(lp.h, cmsSigMediaWhitePointTag));
        wp && wp->Y > 0) {
      EXPECT_NEAR(p->white_point.y, wp->Y, 1e-4) << entry.path();
    }
    if (p->colorant_matrix) {
      const auto* g = static_cast<const cmsCIEXYZ*>(cmsReadTag(lp.h, cmsSigGreenColorantTag));
      ASSERT_NE(g, nullptr);
      EXPECT_NEAR((*p->colorant_matrix)[4], g->Y, 1e-4) << entry.path();
    }
    const cmsTagSignature a2b[3] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
    for (int k = 0; k < 3; ++k) {
      auto* pipe = static_cast<cmsPipeline*>(cmsReadTag(lp.h, a2b[k]));
      // Both sides must agree on which of the three tables exist. A mismatch is reported here, and
      // the next line then avoids reading the absent one.
      EXPECT_EQ(pipe != nullptr, p->a2b[k].has_value()) << entry.path();
      if (!pipe || !p->a2b[k]) continue;
      // One probe with 0.4 in each channel. On a 33-point grid it falls at 12.8, between nodes, so
      // interpolation is compared too.
      std::vector<float> in(p->a2b[k]->inputs, 0.4f);
      float theirs[16];
      cmsPipelineEvalFloat(in.data(), theirs, pipe);
      const auto mine = eval_stages(*p->a2b[k], in);
      for (size_t j = 0; j < mine.size(); ++j) EXPECT_NEAR(mine[j], theirs[j], 1e-3) << entry.path();
    }
  }
  // Skipped files do not count, so the test fails if the folder exists but no profile in it was
  // readable by both sides.
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace qv::cms::lcms_oracle_test
