// The engine's display colour state: which monitor profile the settings and the platform's bytes give,
// when a document's composite needs a conversion at all, and the bounded caches behind both.
#include "edit/color/display_state.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cms/builtin.hpp"
#include "cms/write.hpp"
#include "edit/color/proof_setup.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::display_state_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using raster::ColorMode;

// Makes an empty 4 by 4 eight-bit document. A null profile leaves it untagged, so the source
// colours then come from the engine's settings and not from the document.
doc::Document document(ColorMode mode = ColorMode::Rgb, cms::SharedProfile profile = nullptr) {
  doc::Document d = doc::new_document("D", 4, 4, mode, raster::SampleType::U8);
  d.icc_profile = std::move(profile);
  return d;
}

// A failed conversion is recorded without stopping the test and comes back as null, so callers
// assert on the result before they read through it.
edit::DisplayTransformRef display_of(const Engine& e, const doc::Document& d) {
  auto t = edit::monitor_display_transform(e, d);
  EXPECT_TRUE(t) << (t ? "" : t.error().message);
  return t ? *t : nullptr;
}

// Primaries and white point are fixed at sRGB's, so conversions of these profiles can differ in
// nothing but the tone curve. Each call returns a new profile object, even for the same curve;
// tests use that to separate equal content from an equal pointer.
cms::SharedProfile rgb_profile(std::string description, const cms::ToneCurve& curve) {
  const std::array<cms::Chromaticity, 3> srgb_primaries = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
  cms::Profile p = cms::build_matrix_trc_profile(std::move(description), srgb_primaries, {0.9505, 1.0, 1.089}, curve);
  return std::make_shared<const cms::Profile>(cms::finish_profile(std::move(p)));
}

// The cache is reachable and mutable through a const engine, so its size is read under the same
// lock that guards it. The guard lives until the return value has been computed.
size_t cached_conversions(const Engine& e) {
  edit::DisplayColorState& s = edit::display_color_state(e);
  std::lock_guard guard(s.display_lock);
  return s.display_transforms.size();
}

TEST(DisplayState, DefaultSettingsShowCommonDocumentsUnchanged) {
  const Engine e = new_engine();
  EXPECT_EQ(edit::monitor_profile(e)->description, cms::builtin_profile("srgb")->description);
  const struct {
    doc::Document d;
    const char* what;
  } cases[] = {{document(), "untagged RGB"},
               {document(ColorMode::Rgb, cms::builtin_profile("srgb")), "tagged sRGB"},
               {document(ColorMode::Cmyk), "CMYK"},
               {document(ColorMode::Lab), "Lab"},
               {document(ColorMode::Indexed), "Indexed"}};
  // Zero means that no fingerprint has been taken yet: the first case supplies the reference and
  // the later ones are compared with it.
  uint64_t fingerprint = 0;
  for (const auto& c : cases) {
    const auto t = display_of(e, c.d);
    ASSERT_TRUE(t) << c.what;
    EXPECT_FALSE(t->pipeline) << c.what;
    EXPECT_FALSE(t->srgb_encoded) << c.what;
    // The same conversion whichever way the document reached sRGB.
    if (fingerprint == 0) fingerprint = t->fingerprint;
    EXPECT_EQ(t->fingerprint, fingerprint) << c.what;
    // The result has two levels: the outer one says whether the call succeeded, and the pointer
    // inside is null when the document can be shown without a table.
    auto lut = edit::build_display_lut(e, c.d, 33, false);
    ASSERT_TRUE(lut) << c.what;
    EXPECT_FALSE(*lut) << c.what << " needs no table";
  }
  // A grey composite is read with sGray's curve, which on an sRGB monitor passes the grey probe.
  const auto grey = display_of(e, document(ColorMode::Grayscale));
  ASSERT_TRUE(grey);
  // The suffix shows that the source is an RGB variant derived from the grey profile, not the
  // built-in profile itself.
  EXPECT_EQ(grey->source->description, cms::builtin_profile("sgray")->description + " (as RGB)");
  EXPECT_FALSE(grey->pipeline);
  // Gamma 2.2 is not sRGB's curve: a Gray Gamma 2.2 document needs the conversion.
  const auto gamma22 = display_of(e, document(ColorMode::Grayscale, cms::builtin_profile("gray-gamma-2.2")));
  ASSERT_TRUE(gamma22);
  EXPECT_TRUE(gamma22->pipeline);
}

TEST(DisplayState, MonitorSettingResolvesToAnRgbProfileOrSrgb) {
  Engine e = new_engine();
  const std::string srgb = cms::builtin_profile("srgb")->description;
  const std::string p3 = cms::builtin_profile("display-p3")->description;
  // The first pair is spelled out because it fixes the element type of the list; the braced pairs
  // after it convert to that type. "sgray" and "coated-cmyk" are real built-in profiles, refused
  // because they are not RGB.
  for (const auto& [setting, expected] : {std::pair{"Auto", srgb}, {"display-p3", p3}, {"sgray", srgb},
                                          {"coated-cmyk", srgb}, {"no-such-profile", srgb}, {"", srgb}}) {
    // The setting changes on a live engine, so the lookup has to follow the current value and not
    // an answer kept from the previous row.
    e.color_settings.monitor_profile = setting;
    EXPECT_EQ(edit::monitor_profile(e)->description, expected) << setting;
  }
  e.color_settings.monitor_profile = "display-p3";
  const auto t = display_of(e, document());
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->pipeline) << "sRGB shown on a P3 monitor";
  auto lut = edit::build_display_lut(e, document(), 33, false);
  ASSERT_TRUE(lut && *lut);
  // A grid of 33 steps per axis has 33 * 33 * 33 = 35937 entries; with four components each that
  // makes 143748 values.
  EXPECT_EQ((*lut)->rgba.size(), size_t{35937} * 4);
  bool opaque = true;
  // Alpha is the fourth component, hence the start at 3 and the step of 4. Folding it into one
  // flag gives a single failure instead of thousands.
  for (size_t i = 3; i < (*lut)->rgba.size(); i += 4) opaque = opaque && (*lut)->rgba[i] == 255;
  EXPECT_TRUE(opaque);
}

TEST(DisplayState, AutoUsesThePlatformBytesByIdentity) {
  Engine e = engine_with(document());
  const std::string srgb = cms::builtin_profile("srgb")->description;
  const std::string p3 = cms::builtin_profile("display-p3")->description;
  EXPECT_EQ(result_json(run(e, "edit.colorSettings"))["monitorDetected"], false);

  edit::set_platform_monitor_icc(e, cms::load_icc_profile(*cms::builtin_profile("display-p3")));
  EXPECT_EQ(edit::monitor_profile(e)->description, p3);
  EXPECT_EQ(result_json(run(e, "edit.colorSettings"))["monitorDetected"], true);
  EXPECT_EQ(result_json(run(e, "edit.colorSettings"))["monitor"], p3);
  // Comparing shared pointers compares addresses, so the next check asks for the very same parsed
  // object, not merely an equal one.
  const cms::SharedProfile first = edit::monitor_profile(e);
  EXPECT_EQ(edit::monitor_profile(e), first) << "the same buffer is not parsed again";
  const uint64_t on_p3 = edit::display_transform_fingerprint(e, doc_of(e));

  // A named setting wins over the platform; "auto" comes back to it.
  e.color_settings.monitor_profile = "srgb";
  EXPECT_EQ(edit::monitor_profile(e)->description, srgb);
  EXPECT_NE(edit::display_transform_fingerprint(e, doc_of(e)), on_p3);
  e.color_settings.monitor_profile = "auto";
  EXPECT_EQ(edit::display_transform_fingerprint(e, doc_of(e)), on_p3);

  // Bytes that are no profile, or a profile of another family, leave the display on sRGB.
  const std::vector<std::vector<uint8_t>> refused = {
      {1, 2, 3, 4}, *cms::load_icc_profile(*cms::builtin_profile("coated-cmyk"))};
  for (const auto& bytes : refused) {
    // A new buffer is handed over each time, because the parsed profile is tied to the identity of
    // the buffer and not to its contents.
    edit::set_platform_monitor_icc(e, std::make_shared<const std::vector<uint8_t>>(bytes));
    EXPECT_EQ(edit::monitor_profile(e)->description, srgb) << bytes.size();
  }
  edit::set_platform_monitor_icc(e, nullptr);
  EXPECT_EQ(edit::monitor_profile(e)->description, srgb);
  EXPECT_EQ(result_json(run(e, "edit.colorSettings"))["monitorDetected"], false);
}

TEST(DisplayState, LinearMatrixProfilesAreShownSrgbEncoded) {
  const Engine e = new_engine();
  const auto plain = display_of(e, document());
  const auto linear = display_of(e, document(ColorMode::Rgb, cms::builtin_profile("linear-srgb")));
  ASSERT_TRUE(plain && linear);
  EXPECT_TRUE(linear->srgb_encoded);
  EXPECT_EQ(linear->source->description, cms::builtin_profile("linear-srgb")->description + " (sRGB-encoded)");
  EXPECT_FALSE(linear->pipeline) << "the variant matches the sRGB monitor on the probe grid";
  EXPECT_NE(linear->fingerprint, plain->fingerprint) << "the encoding is part of the conversion's identity";

  // A two-entry table is linear only when its ends are 0 and 1 within 1/65535.
  const struct {
    // 0.99998 misses 1 by 0.00002, just more than 1/65535 (about 0.0000153), so that table is not
    // linear. The single-entry table counts as linear although its value is 0.5: the rule about
    // the ends is for two entries.
    std::vector<float> table;
    bool linear;
  } tables[] = {{{0.0f, 1.0f}, true}, {{0.0f, 0.99998f}, false}, {{0.0f, 0.5f, 1.0f}, true}, {{0.5f}, true}};
  for (const auto& c : tables) {
    const auto t = display_of(e, document(ColorMode::Rgb, rgb_profile("T", cms::ToneCurve::table(c.table))));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->srgb_encoded, c.linear) << c.table.size() << " " << c.table.back();
  }
}

TEST(DisplayState, ConversionsAreSharedAndTheCacheIsEmptiedWhenFull) {
  const Engine e = new_engine();
  // Two documents with one embedded profile share one entry.
  const cms::SharedProfile shared = rgb_profile("Shared", cms::ToneCurve::gamma(1.7));
  const auto a = display_of(e, document(ColorMode::Rgb, shared));
  const auto b = display_of(e, document(ColorMode::Rgb, shared));
  EXPECT_EQ(a, b);
  EXPECT_EQ(cached_conversions(e), 1u);

  std::vector<edit::DisplayTransformRef> kept = {a};
  // Gammas 1.71 to 2.02 add 32 keys to the shared one, which makes 33. All 32 profiles have the
  // same description, so the curve alone must keep their keys apart.
  for (int i = 1; i < 33; ++i)
    kept.push_back(display_of(e, document(ColorMode::Rgb, rgb_profile("G", cms::ToneCurve::gamma(1.7 + 0.01 * i)))));
  EXPECT_EQ(cached_conversions(e), 33u);
  // The 34th key empties the cache first; what was handed out stays usable.
  kept.push_back(display_of(e, document(ColorMode::Rgb, rgb_profile("G34", cms::ToneCurve::gamma(2.9)))));
  EXPECT_EQ(cached_conversions(e), 1u);
  std::set<uint64_t> fingerprints;
  for (const auto& t : kept) {
    ASSERT_TRUE(t && t->pipeline);
    fingerprints.insert(t->fingerprint);
    // Two steps per axis give 2 * 2 * 2 = 8 entries. Running the pipeline here proves that a
    // handed-out conversion owns what it needs after the cache has dropped it.
    EXPECT_EQ(cms::build_display_lut(*t->pipeline, 2).entries.size(), 8u);
  }
  // 1 + 32 + 1 = 34 conversions are held, and no two may share a fingerprint.
  EXPECT_EQ(fingerprints.size(), kept.size());
  // An evicted key is built again, to an equal conversion.
  const auto again = display_of(e, document(ColorMode::Rgb, shared));
  ASSERT_TRUE(again);
  // The old conversion is still held by `a`, so its address cannot have been reused and a
  // different pointer really means a rebuild.
  EXPECT_NE(again, a);
  EXPECT_EQ(again->fingerprint, a->fingerprint);
}

TEST(DisplayState, ThreadsAskingTogetherGetOneAnswer) {
  Engine e = new_engine();
  // Set before the threads start; from then on they share the engine without changing its
  // settings.
  e.color_settings.monitor_profile = "display-p3";
  std::vector<doc::Document> docs;
  for (int i = 0; i < 8; ++i)
    docs.push_back(document(ColorMode::Rgb, rgb_profile("P", cms::ToneCurve::gamma(1.5 + 0.1 * (i % 4)))));
  // Sized in full beforehand: thread t writes just the eight elements from t * 8, so the writes
  // need no lock and the vector never reallocates under them.
  std::vector<uint64_t> seen(docs.size() * 4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < docs.size(); ++i) seen[t * docs.size() + i] = edit::display_transform_fingerprint(e, docs[i]);
    });
  for (auto& t : threads) t.join();
  // The remainder picks the first thread's answer for the same document: element 13 is thread 1
  // with document 5, compared with element 5.
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % docs.size()]) << i;
  // Documents 0 and 4 both use gamma 1.5 but hold separate profile objects, so the fingerprint has
  // to come from the content. Document 1 uses 1.6.
  EXPECT_EQ(seen[0], seen[4]) << "the same profile curve gives the same conversion";
  EXPECT_NE(seen[0], seen[1]);
}

TEST(DisplayState, AConversionThatCannotBeBuiltIsReportedAndNotCached) {
  const Engine e = new_engine();
  // An RGB profile with neither curves and matrix nor lookup tables cannot start a conversion.
  cms::Profile hollow;
  hollow.color_space = {cms::IccColorSpace::Kind::Rgb};
  hollow.description = "Hollow";
  const doc::Document d =
      document(ColorMode::Rgb, std::make_shared<const cms::Profile>(cms::finish_profile(std::move(hollow))));
  // Called directly, since display_of would record the expected error as a test failure.
  auto t = edit::monitor_display_transform(e, d);
  ASSERT_FALSE(t);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(t.error().message.rfind("colour management: ", 0), 0u) << t.error().message;
  EXPECT_EQ(cached_conversions(e), 0u);
  auto lut = edit::build_display_lut(e, d, 33, false);
  ASSERT_FALSE(lut);
  EXPECT_EQ(lut.error().message, t.error().message);
  // The fingerprint never fails: the canvas asks for the table and shows the error once.
  EXPECT_EQ(edit::display_transform_fingerprint(e, d), edit::display_transform_fingerprint(e, d));
}

TEST(DisplayState, ProofTransformsAreKeyedByWhatTheProofChanges) {
  Engine e = engine_with(document());
  const doc::Document& d = doc_of(e);
  auto plain = edit::proof_transform(e, d);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(*plain) << "the plain conversion is kept even where the display drops it";
  // This is a reference into the engine's own entry for the document, so the assignments below
  // take effect on the next call without any command.
  prefs::ProofSetup& proof = edit::proof_setup_entry(e, d.id);
  // The dereferenced results are pointers: equality here means the same cached conversion is
  // handed out, not a second equal one.
  EXPECT_EQ(*edit::proof_transform(e, d), *plain) << "a proof that is off is the plain conversion";
  proof.proof_colors = true;
  auto proofed = edit::proof_transform(e, d);
  ASSERT_TRUE(proofed);
  EXPECT_NE(*proofed, *plain);
  EXPECT_EQ(*edit::proof_transform(e, d), *proofed);
  proof.simulate_paper = true;
  auto paper = edit::proof_transform(e, d);
  ASSERT_TRUE(paper);
  EXPECT_NE(*paper, *proofed);
  // Paper white is darker than the screen's: white no longer reaches full white.
  const cms::DisplayLut shown = cms::build_display_lut(**paper, 2);
  // Entry 7 is the last of the eight corners, where all three inputs are at their maximum, which
  // is white.
  EXPECT_LT(shown.entries[7][0], 0.99f);
  proof.simulate_paper = false;
  // Switching paper off leads back to the earlier object, so the paper variant was stored beside
  // it and did not replace it.
  EXPECT_EQ(*edit::proof_transform(e, d), *proofed);
}

}  // namespace
}  // namespace qv::commands::display_state_test
