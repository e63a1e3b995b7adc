// The display's fingerprint of a document and the RGBA table the canvases show it through: the plain
// monitor conversion, soft proofs, and the gamut warning's marks in the alpha bytes.
#include <gtest/gtest.h>

#include "cms/builtin.hpp"
#include "cms/gamut.hpp"
#include "edit/color/proof_setup.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::display_lut_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

doc::Document document(raster::SampleType depth = raster::SampleType::U8) {
  return doc::new_document("L", 4, 4, raster::ColorMode::Rgb, depth);
}

uint64_t fingerprint(const Engine& e) { return edit::display_transform_fingerprint(e, doc_of(e)); }

std::optional<edit::DisplayLutBytes> lut_of(const Engine& e, uint32_t size = 9) {
  auto lut = edit::build_display_lut(e, doc_of(e), size, false);
  EXPECT_TRUE(lut) << (lut ? "" : lut.error().message);
  return lut ? *lut : std::nullopt;
}

// The canvas and the menus ask for the proof of every document every frame; a document nobody proofed
// must be shown without building the default's CMYK profile, which takes seconds the first time (it was
// built on the first frame of the first document, and the window froze meanwhile).
TEST(DisplayLut, ADocumentWithoutAProofRecordNeedsNoProofProfile) {
  Engine e = engine_with(document());
  const prefs::ProofSetup shown = edit::proof_setup_for_document(e, doc_of(e).id);
  EXPECT_FALSE(shown.profile);
  EXPECT_EQ(shown.profile_id, "coated-cmyk");
  EXPECT_FALSE(shown.proof_colors);
  EXPECT_FALSE(shown.gamut_warning);
  EXPECT_FALSE(lut_of(e)) << "sRGB on an sRGB monitor needs no table";
  EXPECT_TRUE(e.proof_setups.empty()) << "reading stores nothing";
  // The first proof command makes the record, profile and all.
  auto r = run(e, "view.proofColors", {{"on", true}});
  ASSERT_TRUE(r) << r.error().text();
  const prefs::ProofSetup proofed = edit::proof_setup_for_document(e, doc_of(e).id);
  ASSERT_TRUE(proofed.profile);
  EXPECT_EQ(proofed.profile->color_space.kind, cms::IccColorSpace::Kind::Cmyk);
  EXPECT_TRUE(lut_of(e));
}

TEST(DisplayFingerprint, ChangesWithWhatTheScreenShows) {
  Engine e = engine_with(document());
  const uint64_t plain = fingerprint(e);
  // A record with both views off shows what no record shows.
  prefs::ProofSetup& proof = edit::proof_setup_entry(e, doc_of(e).id);
  EXPECT_EQ(fingerprint(e), plain);
  proof.gamut_warning_threshold = 9;
  EXPECT_EQ(fingerprint(e), plain) << "the threshold counts only while a view is on";
  proof.proof_colors = true;
  const uint64_t proofed = fingerprint(e);
  EXPECT_NE(proofed, plain);
  proof.gamut_warning = true;
  const uint64_t warned = fingerprint(e);
  EXPECT_NE(warned, proofed);
  proof.gamut_warning_threshold = 4;
  EXPECT_NE(fingerprint(e), warned);
  proof.simulate_paper = true;
  EXPECT_NE(fingerprint(e), warned);
  proof = prefs::default_proof_setup();
  EXPECT_EQ(fingerprint(e), plain);
  e.color_settings.monitor_profile = "p3";
  EXPECT_NE(fingerprint(e), plain);

  // The 32-bit preview counts for 32-bit documents only.
  Engine eight = engine_with(document());
  const uint64_t eight_plain = fingerprint(eight);
  eight.thirty_two_bit_previews[doc_of(eight).id].exposure = 1.5f;
  EXPECT_EQ(fingerprint(eight), eight_plain);
  Engine hdr = engine_with(document(raster::SampleType::F32));
  const uint64_t hdr_plain = fingerprint(hdr);
  hdr.thirty_two_bit_previews[doc_of(hdr).id].exposure = 1.5f;
  EXPECT_NE(fingerprint(hdr), hdr_plain);
  hdr.thirty_two_bit_previews[doc_of(hdr).id].method = prefs::ThirtyTwoBitMethod::HighlightCompression;
  EXPECT_EQ(fingerprint(hdr), hdr_plain);
}

TEST(DisplayLut, PlainConversionOnlyWhenTheMonitorDiffers) {
  Engine e = engine_with(document());
  EXPECT_FALSE(lut_of(e));
  e.color_settings.monitor_profile = "p3";
  for (const auto& [asked, side] : {std::pair{0u, 2u}, {1u, 2u}, {2u, 2u}, {33u, 33u}}) {
    const auto lut = lut_of(e, asked);
    ASSERT_TRUE(lut) << asked;
    EXPECT_EQ(lut->size, side);
    ASSERT_EQ(lut->rgba.size(), size_t{side} * side * side * 4);
    bool all_opaque = true;
    for (size_t i = 3; i < lut->rgba.size(); i += 4) all_opaque = all_opaque && lut->rgba[i] == 255;
    EXPECT_TRUE(all_opaque);
  }
  // sRGB red is inside P3: less than full red on the wider monitor.
  const auto lut = lut_of(e, 2);
  EXPECT_LT(lut->rgba[4 * 1 + 0], 250);
  EXPECT_GT(lut->rgba[4 * 7 + 0], 250);  // white stays white
}

TEST(DisplayLut, GamutWarningMarksExactlyTheCellsBeyondTheThreshold) {
  Engine e = engine_with(document());
  prefs::ProofSetup& proof = edit::proof_setup_entry(e, doc_of(e).id);
  proof.gamut_warning = true;
  const uint32_t n = 9;
  const auto lut = lut_of(e, n);
  ASSERT_TRUE(lut);
  auto check = cms::build_gamut_check(*cms::builtin_profile("srgb"), *proof.profile, proof.gamut_warning_threshold);
  ASSERT_TRUE(check);
  size_t marked = 0;
  for (uint32_t b = 0; b < n; ++b)
    for (uint32_t g = 0; g < n; ++g)
      for (uint32_t r = 0; r < n; ++r) {
        const float c[3] = {float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1)};
        const size_t i = (size_t(b) * n + g) * n + r;
        const bool out = cms::gamut_delta_e(*check, c) > proof.gamut_warning_threshold;
        EXPECT_EQ(lut->rgba[i * 4 + 3], out ? 255 : 0) << r << "," << g << "," << b;
        marked += out;
        // Without Proof Colors the colours are the plain conversion, sRGB onto the sRGB monitor.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(lut->rgba[i * 4 + k], c[k] * 255, 1.0) << i;
      }
  EXPECT_GT(marked, 0u);             // saturated blues leave coated CMYK
  EXPECT_LT(marked, size_t{n} * n * n);  // greys do not
}

TEST(DisplayLut, ProofColorsShowTheSimulationWithNoMarks) {
  Engine e = engine_with(document());
  prefs::ProofSetup& proof = edit::proof_setup_entry(e, doc_of(e).id);
  proof.proof_colors = true;
  const auto lut = lut_of(e, 3);
  ASSERT_TRUE(lut);
  bool none_marked = true, moved = false;
  for (size_t i = 0; i < lut->rgba.size(); i += 4) none_marked = none_marked && lut->rgba[i + 3] == 0;
  EXPECT_TRUE(none_marked);
  // Pure blue (cell 18) cannot be printed: the simulation moves it.
  moved = lut->rgba[18 * 4 + 0] > 20 || lut->rgba[18 * 4 + 2] < 235;
  EXPECT_TRUE(moved);

  // A plate preview needs a CMYK proof profile; nothing is built.
  proof.kind = prefs::ProofKind::WorkingPlate;
  proof.profile = cms::builtin_profile("srgb");
  auto refused = edit::build_display_lut(e, doc_of(e), 33, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "plate previews need a CMYK proof profile");
}

TEST(ProofSwitches, ToggleOrSetTheDocumentsFlags) {
  Engine e = engine_with(document());
  const DocumentPtr before = slot_of(e).document;
  for (const auto& [params, on] : {std::pair{json::object(), true}, {json::object(), false}, {json{{"on", true}}, true},
                                   {json{{"on", true}}, true}, {json{{"on", "no"}}, false}}) {
    auto r = run(e, "view.proofColors", params);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r)["on"], on) << params.dump();
    EXPECT_EQ(edit::proof_setup_for_document(e, doc_of(e).id).proof_colors, on);
  }
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
}

TEST(ProofSwitches, GamutWarningCountsMarkedPixels) {
  doc::Document d = document();
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  raster::write_pixel(surface, 0, 0, std::array<float, 4>{0, 0, 1, 1});        // outside coated CMYK
  raster::write_pixel(surface, 1, 0, std::array<float, 4>{0.5f, 0.5f, 0.5f, 1});  // inside
  raster::write_pixel(surface, 2, 0, std::array<float, 4>{0, 0, 1, 0});        // transparent: never measured
  d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
  Engine e = engine_with(std::move(d));
  auto r = run(e, "view.gamutWarning");
  ASSERT_TRUE(r) << r.error().text();
  json j = result_json(r);
  EXPECT_EQ(j["on"], true);
  EXPECT_EQ(j["threshold"], 4.0);
  EXPECT_EQ(j["outOfGamut"], 1);
  EXPECT_EQ(j["fraction"], 1.0 / 16);

  j = result_json(run(e, "view.gamutWarning", {{"threshold", -3}, {"profile", "srgb"}}));
  EXPECT_EQ(j["on"], false);
  EXPECT_EQ(j["threshold"], 0.0);
  EXPECT_EQ(j["outOfGamut"], 0) << "sRGB holds every sRGB colour";
  EXPECT_NE(edit::proof_setup_for_document(e, doc_of(e).id).profile->description, j["profile"]);
  j = result_json(run(e, "view.gamutWarning", {{"threshold", 1e300}}));
  EXPECT_TRUE(j["threshold"].is_null());
  EXPECT_EQ(j["outOfGamut"], 0);
}

}  // namespace
}  // namespace qv::commands::display_lut_test
