// The display lookup table of a document's proof (plates, Legacy Macintosh RGB, colour-blindness
// simulations, 32-bit exposure and gamma) and the 32-bit preview options that feed it.
#include <gtest/gtest.h>

#include "cms/builtin.hpp"
#include "cms/pipeline.hpp"
#include "cms/transform.hpp"
#include "commands/color/registrar.hpp"
#include "edit/color/proof_setup.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::proof_lut_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using prefs::ProofKind;

doc::Document document(raster::SampleType depth = raster::SampleType::U8) {
  return doc::new_document("L", 4, 4, raster::ColorMode::Rgb, depth);
}

// Entry of node (r, g, b).
const cms::Rgba32f& at(const edit::ProofDisplayLut& lut, uint32_t r, uint32_t g, uint32_t b) {
  return lut.entries[(size_t(b) * lut.size + g) * lut.size + r];
}

std::optional<edit::ProofDisplayLut> lut_of(const Engine& e, uint32_t grid = 3) {
  auto lut = edit::document_proof_lut(e, doc_of(e), grid);
  EXPECT_TRUE(lut) << (lut ? "" : lut.error().message);
  return lut ? *lut : std::nullopt;
}

TEST(ThirtyTwoBitPreview, StoresClampedFloatsPerDocument) {
  Engine e = engine_with(document(raster::SampleType::F32));
  const DocumentPtr before = slot_of(e).document;
  const struct {
    json params;
    json answer;
  } steps[] = {
      {json::object(), {{"method", "exposureGamma"}, {"exposure", 0.0}, {"gamma", 1.0}}},
      {{{"exposure", 25}}, {{"method", "exposureGamma"}, {"exposure", 20.0}, {"gamma", 1.0}}},
      {{{"gamma", 0}}, {{"method", "exposureGamma"}, {"exposure", 20.0}, {"gamma", double(0.1f)}}},
      {{{"gamma", 12}, {"exposure", -30}}, {{"method", "exposureGamma"}, {"exposure", -20.0}, {"gamma", double(9.99f)}}},
      {{{"gamma", 2.2}, {"exposure", "2"}}, {{"method", "exposureGamma"}, {"exposure", -20.0}, {"gamma", 2.200000047683716}}},
      {{{"method", "highlightCompression"}}, {{"method", "highlightCompression"}, {"exposure", -20.0}, {"gamma", 2.200000047683716}}},
      {{{"method", 3}, {"exposure", 1}}, {{"method", "highlightCompression"}, {"exposure", 1.0}, {"gamma", 2.200000047683716}}},
      {{{"method", "exposureAndGamma"}}, {{"method", "exposureGamma"}, {"exposure", 1.0}, {"gamma", 2.200000047683716}}},
  };
  for (const auto& s : steps) {
    auto r = run(e, "view.thirtyTwoBitPreviewOptions", s.params);
    ASSERT_TRUE(r) << s.params.dump() << ": " << r.error().text();
    EXPECT_EQ(result_json(r), s.answer) << s.params.dump();
  }
  auto bad = run(e, "view.thirtyTwoBitPreviewOptions", {{"method", "hdr"}, {"exposure", 5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "invalid parameters for `view.thirtyTwoBitPreviewOptions`: method `hdr` (exposureGamma|highlightCompression)");
  EXPECT_EQ(e.thirty_two_bit_previews.at(doc_of(e).id).exposure, 1.0f);
  // A view setting: the document, its history and revision stay.
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_TRUE(slot_of(e).history.undo.empty());

  Engine eight = engine_with(document());
  auto refused = run(eight, "view.thirtyTwoBitPreviewOptions");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "32-bit Preview Options apply to 32-bit documents");
  EXPECT_EQ(thirty_two_bit_preview_available(commands::new_full_engine()), "no document open");
}

TEST(ProofDisplayLut, NoneUnlessAPresetOrExposureApplies) {
  Engine e = engine_with(document(raster::SampleType::F32));
  EXPECT_FALSE(lut_of(e));
  // A custom profile proof is the display transform's job.
  edit::proof_setup_entry(e, doc_of(e).id).proof_colors = true;
  EXPECT_FALSE(lut_of(e));
  // A preset with Proof Colors off shows nothing until Proof Colors is on again.
  ASSERT_TRUE(run(e, "view.proofSetup.legacyMacintoshRgb"));
  ASSERT_TRUE(lut_of(e));
  edit::proof_setup_entry(e, doc_of(e).id).proof_colors = false;
  EXPECT_FALSE(lut_of(e));
  edit::proof_setup_entry(e, doc_of(e).id).proof_colors = true;
  EXPECT_TRUE(lut_of(e));
  edit::proof_setup_entry(e, doc_of(e).id).proof_colors = false;

  // Exposure +1 doubles linear light: display 0.5 shows as about 0.686. Highlight compression, and the
  // flag that leaves the 32-bit options out, show nothing.
  ASSERT_TRUE(run(e, "view.thirtyTwoBitPreviewOptions", {{"exposure", 1}}));
  auto lut = lut_of(e);
  ASSERT_TRUE(lut);
  EXPECT_NEAR(at(*lut, 1, 1, 1)[0], 0.686, 0.01);
  EXPECT_NEAR(at(*lut, 1, 0, 2)[2], 1.0, 0.01);
  EXPECT_EQ(at(*lut, 1, 1, 1)[3], 1.0f);
  auto without = edit::build_proof_display_lut(e, doc_of(e), 3, false);
  ASSERT_TRUE(without);
  EXPECT_FALSE(*without);
  ASSERT_TRUE(run(e, "view.thirtyTwoBitPreviewOptions", {{"method", "highlightCompression"}}));
  EXPECT_FALSE(lut_of(e));

  // Grid sizes below 2 build 2 nodes per axis.
  ASSERT_TRUE(run(e, "view.proofSetup.colorBlindnessDeuteranopia"));
  for (uint32_t grid : {0u, 1u}) {
    auto small = lut_of(e, grid);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size, 2u);
    EXPECT_EQ(small->entries.size(), 8u);
  }
}

TEST(ProofDisplayLut, ColorBlindnessSimulation) {
  const struct {
    std::array<float, 3> in;
    bool protanopia;
    std::array<float, 3> out;
  } cases[] = {
      {{1, 0, 0}, true, {0.374f, 0.374f, 0.086f}},
      {{1, 0, 0}, false, {0.579f, 0.579f, 0.0f}},
      {{0, 0, 0}, true, {0.050f, 0.050f, 0.050f}},
      {{1, 1, 1}, false, {0.998f, 0.998f, 0.998f}},
  };
  for (const auto& c : cases) {
    const auto out = edit::simulate_color_blindness(c.in, c.protanopia);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 0.003) << c.protanopia << " " << k;
  }
  // Through the table (sRGB document, sRGB monitor): red's corner node is the simulated red.
  Engine e = engine_with(document());
  ASSERT_TRUE(run(e, "view.proofSetup.colorBlindnessProtanopia"));
  auto lut = lut_of(e, 5);
  ASSERT_TRUE(lut);
  EXPECT_NEAR(at(*lut, 4, 0, 0)[0], 0.374, 0.01);
  EXPECT_NEAR(at(*lut, 4, 0, 0)[2], 0.086, 0.01);
}

TEST(ProofDisplayLut, WorkingPlatesAndLegacyMacintoshRgb) {
  Engine e = engine_with(document());
  // The black plate alone, shown as black ink: grey at every node.
  ASSERT_TRUE(run(e, "view.proofSetup.workingBlackPlate"));
  auto black = lut_of(e);
  ASSERT_TRUE(black);
  for (const cms::Rgba32f& entry : black->entries) {
    EXPECT_NEAR(entry[0], entry[1], 0.01);
    EXPECT_NEAR(entry[1], entry[2], 0.01);
  }
  // White carries no ink.
  EXPECT_NEAR(at(*black, 2, 2, 2)[0], 1.0, 0.01);

  // The CMY plates: black is shown through cyan, magenta and yellow without K.
  ASSERT_TRUE(run(e, "view.proofSetup.workingCmyPlate"));
  auto cmy = lut_of(e);
  ASSERT_TRUE(cmy);
  const auto srgb = cms::builtin_profile("srgb");
  const auto cmyk = edit::proof_setup_for_document(e, doc_of(e).id).profile;
  auto to_ink = cms::create_transform(*srgb, *cmyk, cms::TransformOptions::from_word(0x10101));
  auto to_screen = cms::create_transform(*cmyk, *srgb, cms::TransformOptions::from_word(0x10101));
  ASSERT_TRUE(to_ink && to_screen);
  std::array<float, 16> ink{};
  cms::eval_pipeline((*to_ink)->pipeline, std::array<float, 3>{0, 0, 0}, ink);
  ASSERT_GT(ink[3], 0.5f);  // the proof's black holds K, which the preview leaves out
  ink[3] = 0.0f;
  std::array<float, 16> shown{};
  cms::eval_pipeline((*to_screen)->pipeline, std::span<const float>(ink.data(), 4), shown);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(*cmy, 0, 0, 0)[k], shown[k], 1e-5) << k;

  // Legacy Macintosh RGB reads the values with gamma 1.8: mid grey shows darker, about 0.572.
  ASSERT_TRUE(run(e, "view.proofSetup.legacyMacintoshRgb"));
  auto mac = lut_of(e);
  ASSERT_TRUE(mac);
  EXPECT_NEAR(at(*mac, 1, 1, 1)[1], 0.572, 0.01);

  // A plate preview through a proof profile that is not CMYK is refused when the table is built.
  ASSERT_TRUE(run(e, "view.proofSetup.workingCyanPlate"));
  edit::proof_setup_entry(e, doc_of(e).id).profile = srgb;
  auto refused = edit::document_proof_lut(e, doc_of(e));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "plate previews need a CMYK proof profile");

  // A CMYK proof profile without any transform tables cannot be built into a stage.
  auto hollow = std::make_shared<cms::Profile>(*cmyk);
  hollow->a2b = {};
  hollow->b2a = {};
  edit::proof_setup_entry(e, doc_of(e).id).profile = hollow;
  auto broken = edit::document_proof_lut(e, doc_of(e));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CommandError::Kind::Failed);
  EXPECT_TRUE(broken.error().message.starts_with("colour management: ")) << broken.error().message;
}

}  // namespace
}  // namespace qv::commands::proof_lut_test
