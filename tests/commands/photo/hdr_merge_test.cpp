// Merge to HDR Pro through the dispatcher: brackets made by scaling one scene's exposure merge into a
// 32-bit linear or tone-mapped document; the exposure sources, alignment and every refusal.
#include "commands/photo/hdr_merge.hpp"

#include <gtest/gtest.h>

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

TEST(MergeToHdr, ARgbResultKeepsOnlyAnRgbProfile) {
  const auto rgb = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb);
  EXPECT_EQ(hdr_result_profile(rgb), rgb);
  EXPECT_EQ(hdr_result_profile(nullptr), nullptr);
  auto gray = std::make_shared<cms::Profile>(*rgb);
  gray->color_space.kind = cms::IccColorSpace::Kind::Gray;
  EXPECT_EQ(hdr_result_profile(gray), nullptr);

  // A grey first source with a grey profile: the tone-mapped RGB result has none.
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

// Three 16-bit brackets of one linear scene (x0.25, x1, x4, exposed 1/400, 1/100 and 1/25 s) merge back to
// the scene within 2 % per channel, shadows and highlights alike: the response of linear light is linear.
TEST(MergeToHdr, LinearBracketsWithTheirTimesMergeBackToTheScene) {
  std::vector<float> scene = test::drawn_scene(kW, kH, 5);
  // Deep shadows to near white in the middle bracket.
  for (size_t i = 0; i < scene.size(); ++i) scene[i] = 0.004f + 0.95f * scene[i] * scene[i];
  Engine e = new_full_engine();
  const struct {
    const char* name;
    float gain;
    uint32_t time;
  } shots[] = {{"dark", 0.25f, 400}, {"mid", 1.0f, 100}, {"bright", 4.0f, 25}};
  for (const auto& shot : shots) {
    doc::Document d = test::scene_document(scene, kW, 0, 0, kW, kH, shot.name, shot.gain, raster::SampleType::U16);
    d.metadata.exif = exposure_exif(shot.time);
    add_document(e, std::move(d));
  }
  CommandResult r = run(e, "file.automate.mergeToHdrPro", {{"useOpenDocuments", true}});
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  EXPECT_EQ(out["exposureSource"], "exif");
  EXPECT_EQ(out["offsets"], json({{0, 0}, {0, 0}, {0, 0}}));
  const float gain = shots[out["ghostBase"].get<size_t>()].gain;
  const doc::Document& merged = *e.slots.at(out["document"].get<size_t>()).document;
  const raster::Surface& px = std::get<raster::Surface>(merged.layers.at(0).content);
  double worst_dark = 0, worst_light = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      std::array<float, 4> v{};
      raster::sample_pixel(px, static_cast<int32_t>(x), static_cast<int32_t>(y), v);
      for (size_t c = 0; c < 3; ++c) {
        const float s = scene[(size_t{y} * kW + x) * 3 + c];
        const double departure = std::abs(v[c] / (s * gain) - 1);
        (s < 0.1f ? worst_dark : worst_light) = std::max(s < 0.1f ? worst_dark : worst_light, departure);
      }
    }
  EXPECT_LT(worst_dark, 0.02);
  EXPECT_LT(worst_light, 0.02);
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
