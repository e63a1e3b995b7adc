// Merge to HDR Pro through the dispatcher: brackets made by scaling one scene's exposure merge into a
// 32-bit linear or tone-mapped document; the exposure sources, alignment and every refusal.
#include "commands/photo/hdr_merge.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <string>

#include "cms/builtin.hpp"
#include "cms/profile.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/exif_block.hpp"
#include "support/photo_fixture.hpp"

namespace qv::commands::hdr_merge_test {
namespace {

using namespace engine;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

constexpr uint32_t kW = 160, kH = 120;

// Three brackets two stops apart, the middle one at the scene's own exposure; `dx` shifts the last.
Engine brackets(int32_t dx = 0) {
  std::vector<float> scene = test::drawn_scene(kW + 16, kH, 3);
  for (float& v : scene) v *= 0.6f;
  Engine e = new_full_engine();
  add_document(e, test::scene_document(scene, kW + 16, 8, 0, kW, kH, "dark", 0.25f));
  add_document(e, test::scene_document(scene, kW + 16, 8, 0, kW, kH, "mid", 1.0f));
  add_document(e, test::scene_document(scene, kW + 16, 8 - dx, 0, kW, kH, "bright", 4.0f));
  return e;
}

TEST(MergeToHdr, GivenExposuresMergeToLinearFloat) {
  Engine e = brackets();
  CommandResult r = run(e, "file.automate.mergeToHdrPro",
                        {{"useOpenDocuments", true}, {"exposures", {-2, 0, 2}}, {"align", false}});
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  EXPECT_EQ(out["exposureSource"], "params");
  EXPECT_EQ(out["ev"], json({0.0, 2.0, 4.0}));
  EXPECT_EQ(out["offsets"], json({{0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(out["mode"], "32");
  const doc::Document& d = *e.slots.at(out["document"].get<size_t>()).document;
  EXPECT_EQ(d.name, "Untitled_HDR4");
  EXPECT_EQ(d.depth, raster::SampleType::F32);
  EXPECT_EQ(d.mode, raster::ColorMode::Rgb);
  ASSERT_TRUE(d.icc_profile);
  EXPECT_EQ(d.icc_profile->description, cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb)->description);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
}

TEST(MergeToHdr, FlatBracketsStayInPlaceAtReducedAlignment) {
  // 1600 px wide: the alignment works at half size, so a tie drifting one pixel up and left per level
  // would move the outer brackets 62 px. Flat frames tie everywhere; they stay put.
  Engine e = new_full_engine();
  const std::vector<float> flat(size_t{1600} * 600 * 3, 0.3f);
  for (const auto& [name, gain] : {std::pair{"dark", 0.25f}, std::pair{"mid", 1.0f}, std::pair{"bright", 2.0f}})
    add_document(e, test::scene_document(flat, 1600, 0, 0, 1600, 600, name, gain));
  CommandResult r = run(e, "file.automate.mergeToHdrPro", {{"useOpenDocuments", true}, {"exposures", {-2, 0, 1}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["offsets"], json({{0, 0}, {0, 0}, {0, 0}}));
}

TEST(MergeToHdr, ShiftedBracketAlignsAndToneMapsToSixteenBits) {
  Engine e = brackets(6);
  CommandResult r = run(e, "file.automate.mergeToHdrPro",
                        {{"useOpenDocuments", true}, {"exposures", {-2, 0, 2}}, {"mode", 16}, {"method", "exposureGamma"}});
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  EXPECT_EQ(out["mode"], "16");
  EXPECT_EQ(out["offsets"][0], json({0, 0}));
  EXPECT_EQ(out["offsets"][1], json({0, 0}));  // the reference
  EXPECT_NEAR(std::abs(out["offsets"][2][0].get<int>()), 6, 1);
  EXPECT_EQ(e.slots.back().document->depth, raster::SampleType::U16);
}

TEST(MergeToHdr, AGreyFirstSourceGivesAnUntaggedRgbResult) {
  // A grey first source with a grey profile: the tone-mapped RGB result has none (it cannot describe
  // colours), and is RGB.
  auto gray = std::make_shared<cms::Profile>(*cms::build_builtin_profile(cms::BuiltinProfile::SGray));
  Engine e = brackets();
  doc::Document first = *e.slots[0].document;
  first.mode = raster::ColorMode::Grayscale;
  first.icc_profile = gray;
  first.layers.clear();
  e.slots[0].document = std::make_shared<const doc::Document>(std::move(first));
  CommandResult r = run(e, "file.automate.mergeToHdrPro",
                        {{"useOpenDocuments", true}, {"exposures", {-2, 0, 2}}, {"mode", "8"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(e.slots.back().document->icc_profile, nullptr);
  EXPECT_EQ(e.slots.back().document->mode, raster::ColorMode::Rgb);
}

// The EXIF block of a photograph exposed for 1/`denominator` s.
doc::SharedBytes exposure_exif(uint32_t denominator) {
  const test::ExifWriter w(false);
  return std::make_shared<const std::vector<uint8_t>>(w.block({}, {{0x829A, 5, 1, w.rational(1, denominator)}}));
}

float encode_linear(float v) { return v; }
float encode_gamma_18(float v) { return std::pow(v, 1 / 1.8f); }
float encode_srgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }

// Three brackets of one linear scene (x0.25, x1, x4), each encoded by `encode` and tagged `profile`,
// in `depth`, exposed 1/400, 1/100 and 1/25 s when `times`.
struct Shot {
  const char* name;
  float gain;
  uint32_t time;
};
constexpr Shot kShots[] = {{"dark", 0.25f, 400}, {"mid", 1.0f, 100}, {"bright", 4.0f, 25}};

Engine scene_brackets(const std::vector<float>& scene, float (*encode)(float), const cms::SharedProfile& profile,
                      bool times, raster::SampleType depth = raster::SampleType::U16) {
  Engine e = new_full_engine();
  for (const Shot& shot : kShots) {
    doc::Document d = test::scene_document(scene, kW, 0, 0, kW, kH, shot.name, shot.gain, depth, 0.0f, encode);
    if (times) d.metadata.exif = exposure_exif(shot.time);
    d.icc_profile = profile;
    add_document(e, std::move(d));
  }
  return e;
}

// The scene with deep shadows and near white in the middle bracket.
std::vector<float> deep_scene() {
  std::vector<float> scene = test::drawn_scene(kW, kH, 5);
  for (float& v : scene) v = 0.004f + 0.95f * v * v;
  return scene;
}

// The largest departure of the merged radiance from the scene at the reference's exposure, in its
// shadows (below 0.1) and elsewhere.
std::pair<double, double> departures_from_scene(const std::vector<float>& scene, const doc::Document& merged, float gain) {
  const raster::Surface& px = std::get<raster::Surface>(merged.layers.at(0).content);
  double worst_dark = 0, worst_light = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      std::array<float, 4> v{};
      raster::sample_pixel(px, static_cast<int32_t>(x), static_cast<int32_t>(y), v);
      for (size_t c = 0; c < 3; ++c) {
        const float s = scene[(size_t{y} * kW + x) * 3 + c];
        double& worst = s < 0.1f ? worst_dark : worst_light;
        worst = std::max(worst, std::abs(double(v[c]) / (double(s) * gain) - 1));
      }
    }
  return {worst_dark, worst_light};
}

// Three 16-bit brackets of one linear scene merge back to the scene within 2 % per channel, shadows
// and highlights alike, whether their exposures come from their times, from the values themselves or
// from the parameters, untagged or tagged linear: the response of linear light is linear, and its
// values step by one ratio between brackets. Read as sRGB, the estimate took the brackets 4.3 stops
// apart instead of 2 and merged them through a recovered curve.
TEST(MergeToHdr, LinearBracketsMergeBackToTheSceneHoweverTheirExposuresAreKnown) {
  const std::vector<float> scene = deep_scene();
  const cms::SharedProfile linear = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb);
  const struct {
    bool times;
    json exposures;
    const char* source;
  } ways[] = {{true, nullptr, "exif"}, {false, nullptr, "estimated"}, {false, {-2, 0, 2}, "params"}};
  for (const auto& way : ways)
    for (const cms::SharedProfile& profile : {cms::SharedProfile(), linear}) {
      SCOPED_TRACE(std::string(way.source) + (profile ? " tagged linear" : " untagged"));
      Engine e = scene_brackets(scene, nullptr, profile, way.times);
      json params{{"useOpenDocuments", true}};
      if (!way.exposures.is_null()) params["exposures"] = way.exposures;
      CommandResult r = run(e, "file.automate.mergeToHdrPro", params);
      ASSERT_TRUE(r) << r.error().text();
      const json& out = result_json(r);
      EXPECT_EQ(out["exposureSource"], way.source);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(out["ev"][i].get<double>(), 2.0 * double(i), 0.03) << out["ev"];
      EXPECT_EQ(out["offsets"], json({{0, 0}, {0, 0}, {0, 0}}));
      const auto [dark, light] = departures_from_scene(scene, *e.slots.at(out["document"].get<size_t>()).document,
                                                       kShots[out["ghostBase"].get<size_t>()].gain);
      EXPECT_LT(dark, 0.02);
      EXPECT_LT(light, 0.02);
    }
}

// lcms2's own reading of a profile: ours from its ICC bytes, or its own sRGB for an untagged document.
struct LcmsProfile {
  cmsHPROFILE h;
  explicit LcmsProfile(const cms::SharedProfile& p)
      : h(p ? cmsOpenProfileFromMem(p->icc_bytes->data(), cmsUInt32Number(p->icc_bytes->size()))
            : cmsCreate_sRGBProfile()) {}
  LcmsProfile(const LcmsProfile&) = delete;
  ~LcmsProfile() { cmsCloseProfile(h); }
};

// RGB colours in 0..1 through `profile` into Lab, as lcms2 converts them.
std::vector<cmsCIELab> lcms_lab(const cms::SharedProfile& profile, const std::vector<float>& rgb) {
  LcmsProfile from(profile);
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(from.h, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  std::vector<cmsCIELab> out(rgb.size() / 3);
  if (t) cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(out.size()));
  EXPECT_TRUE(t);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  return out;
}

// Brackets of one scene, linear light in their profile's primaries, stored through the profile's own
// curve (ProPhoto's gamma 1.8, linear light, sRGB's) or untagged as sRGB. Each result is tagged with the
// space its values are in, as lcms2 reads the tag: at 32 bits the sources' colorants under linear
// curves, at 16 and 8 bits the sources' own profile (none for untagged sources); and through that tag
// lcms2 finds the scene's colours where the reference bracket holds them. Before, every 32-bit result
// was tagged linear sRGB and every tone-mapped one held sRGB-encoded values under the sources' tag.
TEST(MergeToHdr, EachResultIsTaggedWithTheSpaceItsValuesAreIn) {
  std::vector<float> scene = test::drawn_scene(kW, kH, 3);
  for (float& v : scene) v *= 0.6f;
  const struct {
    const char* name;
    cms::SharedProfile profile;
    float (*encode)(float);
  } encodings[] = {
      {"ProPhoto", cms::build_builtin_profile(cms::BuiltinProfile::ProPhoto), encode_gamma_18},
      {"linear sRGB", cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb), encode_linear},
      {"sRGB", cms::build_builtin_profile(cms::BuiltinProfile::Srgb), encode_srgb},
      {"untagged", nullptr, encode_srgb},
  };
  for (const auto& enc : encodings)
    for (const char* mode : {"32", "16", "8"}) {
      SCOPED_TRACE(std::string(enc.name) + " at " + mode);
      Engine e = scene_brackets(scene, enc.encode, enc.profile, true);
      CommandResult r = run(e, "file.automate.mergeToHdrPro",
                            {{"useOpenDocuments", true}, {"align", false}, {"mode", mode}, {"method", "exposureGamma"}});
      ASSERT_TRUE(r) << r.error().text();
      const json& out = result_json(r);
      const doc::Document& merged = *e.slots.at(out["document"].get<size_t>()).document;
      const cms::SharedProfile& tag = merged.icc_profile;
      if (std::string_view(mode) == "32") {
        ASSERT_TRUE(tag);
        LcmsProfile got(tag), source(enc.profile);
        for (const auto& [trc, colorant] : {std::pair{cmsSigRedTRCTag, cmsSigRedColorantTag},
                                             std::pair{cmsSigGreenTRCTag, cmsSigGreenColorantTag},
                                             std::pair{cmsSigBlueTRCTag, cmsSigBlueColorantTag}}) {
          const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(got.h, trc));
          ASSERT_TRUE(curve);
          EXPECT_TRUE(cmsIsToneCurveLinear(curve));
          const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(got.h, colorant));
          const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(source.h, colorant));
          ASSERT_TRUE(a && b);
          EXPECT_NEAR(a->X, b->X, 2e-3);
          EXPECT_NEAR(a->Y, b->Y, 2e-3);
          EXPECT_NEAR(a->Z, b->Z, 2e-3);
        }
      } else {
        EXPECT_EQ(tag, enc.profile);
      }
      // The scene's colours at the reference's exposure, stored as the sources store them, beside the
      // result's values, both read through their tags.
      const float gain = kShots[out["ghostBase"].get<size_t>()].gain;
      const raster::Surface& px = std::get<raster::Surface>(merged.layers.at(0).content);
      std::vector<float> want, have;
      for (uint32_t y = 0; y < kH; y += 3)
        for (uint32_t x = 0; x < kW; x += 3) {
          const float* s = &scene[(size_t{y} * kW + x) * 3];
          if (!std::all_of(s, s + 3, [&](float v) { return v * gain >= 0.03f && v * gain <= 0.85f; })) continue;
          std::array<float, 4> v{};
          raster::sample_pixel(px, static_cast<int32_t>(x), static_cast<int32_t>(y), v);
          for (size_t c = 0; c < 3; ++c) {
            want.push_back(enc.encode(s[c] * gain));
            have.push_back(v[c]);
          }
        }
      ASSERT_GT(want.size(), 600u);
      const std::vector<cmsCIELab> a = lcms_lab(enc.profile, want), b = lcms_lab(tag, have);
      std::vector<double> de(a.size());
      for (size_t i = 0; i < a.size(); ++i) de[i] = cmsDeltaE(&a[i], &b[i]);
      std::sort(de.begin(), de.end());
      // The curve that a merge recovers from encoded brackets leaves about 1 ΔE; a tag that names
      // other values than the result holds leaves 10 and more.
      EXPECT_LT(de[de.size() / 2], 1.5) << "median";
      EXPECT_LT(de[de.size() * 95 / 100], 2.0) << "95th percentile";
    }
}

TEST(MergeToHdr, RefusalsAddNothing) {
  Engine e = brackets();
  const std::string prefix = "invalid parameters for `file.automate.mergeToHdrPro`: ";
  const struct {
    json params;
    std::string message;
  } cases[] = {
      {{{"exposures", {-2, 0}}}, prefix + "`exposures` needs one EV value per image"},
      {{{"mode", "8bit"}}, prefix + "`mode` must be 32|16|8, not 8bit"},
      {{{"mode", "8"}, {"method", "reinhard"}},
       prefix + "unknown method `reinhard` (localAdaptation|exposureGamma|highlightCompression|equalizeHistogram)"},
      {{{"ghostBase", 3}}, prefix + "`ghostBase` is an image index"},
  };
  for (const auto& c : cases) {
    json params = c.params;
    params["useOpenDocuments"] = true;
    if (!params.contains("exposures")) params["exposures"] = {-2, 0, 2};
    CommandResult r = run(e, "file.automate.mergeToHdrPro", params);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().text(), c.message);
  }
  // Ignored rather than refused: a negative or fractional ghost base, a method at 32 bits.
  for (json ghost : {json(-1), json(1.5)}) {
    Engine fresh = brackets();
    CommandResult r = run(fresh, "file.automate.mergeToHdrPro",
                          {{"useOpenDocuments", true}, {"exposures", {-2, 0, 2}}, {"ghostBase", ghost}, {"method", "x"}});
    ASSERT_TRUE(r) << r.error().text();
  }
  Engine sizes = new_full_engine();
  add_document(sizes, test::scene_document(test::drawn_scene(40, 30), 40, 0, 0, 40, 30, "a"));
  add_document(sizes, test::scene_document(test::drawn_scene(40, 30), 40, 0, 0, 30, 30, "b"));
  CommandResult r = run(sizes, "file.automate.mergeToHdrPro", {{"useOpenDocuments", true}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the exposures must have the same pixel dimensions");
  EXPECT_EQ(sizes.slots.size(), 2u);
}

}  // namespace
}  // namespace qv::commands::hdr_merge_test
