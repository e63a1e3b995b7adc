// Colour settings, Assign Profile, Profile Info and Proof Setup through the dispatcher: what each
// stores, what it refuses without changing anything, and what it reports.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <limits>

#include "cms/builtin.hpp"
#include "cms/write.hpp"
#include "compose/pixel.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/history.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::color_settings_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using raster::ColorMode;

// The document has no layers: the tests using it vary only the colour mode and look at the profile
// or proof settings, not at pixels.
doc::Document document(ColorMode mode) {
  return doc::new_document("D", 4, 3, mode, raster::SampleType::U8);
}

// Gives an empty string on success, so it can be streamed into any assertion without touching the
// error of a successful result. A search in it then finds nothing, which makes an unexpected
// success fail the test.
std::string error_text(const CommandResult& r) {
  return r ? std::string() : r.error().text();
}

// One engine runs through the whole test, so each step starts from the settings the previous one
// left, and the order of the calls matters.
TEST(ColorSettings, ReportsChangesAndRefusesWholeCalls) {
  Engine e = commands::new_full_engine();
  // An empty call only reports, so the revision taken here must still hold after it and after
  // every refusal below.
  const uint64_t revision = e.prefs_revision;
  auto r = run(e, "edit.colorSettings", json::object());
  ASSERT_TRUE(r) << error_text(r);
  // The value is the float 1.45f widened to double; comparing with the double literal 1.45 would
  // fail.
  EXPECT_EQ(result_json(r)["settings"]["blendTextGamma"].get<double>(), 1.4500000476837158);
  EXPECT_EQ(result_json(r)["working"]["cmyk"], cms::builtin_profile("coated-cmyk")->description);
  EXPECT_EQ(result_json(r)["monitorDetected"], false);
  EXPECT_EQ(e.prefs_revision, revision);

  // The whole struct is kept, so a refused call that stored even one field shows up in the
  // comparison.
  const prefs::ColorSettings before = e.color_settings;
  struct Refusal {
    json params;
    std::string message;
  };
  // The third row pairs a valid `bpc` with a bad policy: the call is refused as a whole, so the
  // valid half must not be stored either. 2.21 lies just above the inclusive limit of 2.2, and
  // "1.5" is in range but is a string, not a number.
  const Refusal refusals[] = {
      {{{"workingCmyk", "srgb"}}, "working space `srgb` is Rgb, not Cmyk"},
      {{{"policyGray", "Convert"}}, "`policyGray` must be preserve|convert|off"},
      {{{"bpc", false}, {"policyRgb", "x"}}, "`policyRgb` must be preserve|convert|off"},
      {{{"blendTextGamma", 2.21}}, "`blendTextGamma` must be 1.0..2.2 or a bool"},
      {{{"blendTextGamma", "1.5"}}, "`blendTextGamma` must be 1.0..2.2 or a bool"},
      {{{"monitorProfile", "sgray"}}, "monitor profile `sgray` is Gray, not RGB"},
      {{{"intent", "hue"}}, "unknown intent `hue` (perceptual|relative|saturation|absolute)"},
  };
  // The message is searched for rather than compared, because the error text also carries a prefix
  // naming the command.
  for (const Refusal& c : refusals) {
    auto refused = run(e, "edit.colorSettings", c.params);
    ASSERT_FALSE(refused) << c.params.dump();
    EXPECT_EQ(refused.error().kind, CommandError::Kind::InvalidParams);
    EXPECT_NE(refused.error().text().find(c.message), std::string::npos) << refused.error().text();
    EXPECT_EQ(e.color_settings, before);
    EXPECT_EQ(e.prefs_revision, revision);
  }

  // Alternative spellings are accepted and stored in one form: "Absolute Colorimetric" becomes
  // "absolute" and "convertToWorking" becomes Convert. Where `askOnMismatch` and
  // `askOnOpenMismatch` disagree, the first one wins. 2.2 is accepted because the upper limit is
  // inclusive.
  ASSERT_TRUE(run(e, "edit.colorSettings",
                  {{"intent", "Absolute Colorimetric"}, {"policyGray", "convertToWorking"}, {"askOnMismatch", true},
                   {"askOnOpenMismatch", false}, {"policyRgb", 1}, {"blendTextGamma", 2.2}}));
  EXPECT_EQ(e.color_settings.intent, "absolute");
  EXPECT_EQ(e.color_settings.policy_gray, prefs::ColorPolicy::Convert);
  EXPECT_TRUE(e.color_settings.ask_on_open_mismatch);
  // The text gamma is read without an engine: it is shared state in compose, and the command has
  // to update it as well as the engine's settings.
  EXPECT_EQ(compose::text_gamma(), 2.2f);
  // Six keys changed in one call count as a single revision.
  EXPECT_EQ(e.prefs_revision, revision + 1);
  // An intent may also be given as its index in a string: counting perceptual as 0, "2" is
  // saturation. A gamma of true selects 1.45.
  ASSERT_TRUE(run(e, "edit.colorSettings", {{"intent", "2"}, {"blendTextGamma", true}}));
  EXPECT_EQ(e.color_settings.intent, "saturation");
  EXPECT_EQ(compose::text_gamma(), 1.45f);
  // Taken again here because the calls above have moved the revision on.
  const uint64_t after = e.prefs_revision;
  ASSERT_TRUE(run(e, "edit.colorSettings", {{"intent", "saturation"}, {"reset", false}}));
  EXPECT_EQ(e.prefs_revision, after) << "an unchanged value leaves the revision";
  // The reset is applied before the other keys of the same call, so the `bpc` given with it
  // survives instead of being overwritten by the default.
  ASSERT_TRUE(run(e, "edit.colorSettings", {{"reset", true}, {"bpc", false}}));
  prefs::ColorSettings expected = prefs::default_color_settings();
  expected.bpc = false;
  EXPECT_EQ(e.color_settings, expected);
}

// The settings reply names the built-in working spaces without building them: what it says of each
// built-in is what the built profile says of itself.
TEST(ColorSettings, BuiltinFamiliesAndNamesAreThoseOfTheBuiltProfiles) {
  // The ids run from 0 to 9, and the ProfileInfo test expects the same ten entries, so adding a
  // built-in means changing both places.
  for (uint8_t i = 0; i < 10; ++i) {
    const auto id = cms::BuiltinProfile(i);
    // The cast makes the trace print a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(int(i));
    const cms::SharedProfile built = cms::build_builtin_profile(id);
    ASSERT_TRUE(built);
    EXPECT_EQ(cms::builtin_kind(id), built->color_space.kind);
    EXPECT_EQ(cms::builtin_description(id), built->description);
  }
  Engine e = commands::new_full_engine();
  auto r = run(e, "edit.colorSettings", {{"workingRgb", "display-p3"}, {"workingGray", "gray-gamma-2.2"}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["working"]["rgb"], cms::builtin_profile("display-p3")->description);
  EXPECT_EQ(result_json(r)["working"]["gray"], cms::builtin_profile("gray-gamma-2.2")->description);
}

// A gamma that isn't finite falls back to 1.45, while a finite one below the range is clamped to
// its lower end: 0.5 becomes 1.0.
TEST(ColorSettings, TextGammaIsMadeSafe) {
  compose::set_text_gamma(std::numeric_limits<float>::infinity());
  EXPECT_EQ(compose::text_gamma(), 1.45f);
  compose::set_text_gamma(0.5f);
  EXPECT_EQ(compose::text_gamma(), 1.0f);
  // Puts the shared value back, so tests running later in the same process don't inherit 1.0.
  compose::set_text_gamma(1.45f);
}

TEST(AssignProfile, AttachesWithinTheFamilyAndUndoes) {
  Engine e = engine_with(document(ColorMode::Rgb));
  auto wrong = run(e, "edit.assignProfile", {{"profile", "coated-cmyk"}});
  ASSERT_FALSE(wrong);
  // The error names the profile by its description, not by the id that was passed in.
  EXPECT_EQ(wrong.error().text(), "invalid parameters for `edit.assignProfile`: profile `" +
                                      cms::builtin_profile("coated-cmyk")->description +
                                      "` doesn't fit the colour mode");
  EXPECT_EQ(slot_of(e).history.undo.size(), 0u);
  // A value of the wrong type is reported just like an absent key.
  for (const json& p : {json::object(), json{{"profile", 5}}})
    EXPECT_NE(error_text(run(e, "edit.assignProfile", p)).find("missing `profile`"), std::string::npos);

  auto r = run(e, "edit.assignProfile", {{"profile", "display-p3"}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["profile"], cms::builtin_profile("display-p3")->description);
  ASSERT_TRUE(doc_of(e).icc_profile);
  EXPECT_EQ(doc_of(e).icc_profile->description, cms::builtin_profile("display-p3")->description);
  auto none = run(e, "edit.assignProfile", {{"profile", "none"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(result_json(none)["profile"], "none");
  EXPECT_FALSE(doc_of(e).icc_profile);
  EXPECT_FALSE(run(e, "edit.assignProfile", {{"profile", "None"}})) << "only the exact word removes";
  // Removing the profile was a history step of its own and the refused "None" added none, so a
  // single undo brings display-p3 back.
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(doc_of(e).icc_profile);
  EXPECT_EQ(doc_of(e).icc_profile->description, cms::builtin_profile("display-p3")->description);

  Engine gray = engine_with(document(ColorMode::Grayscale));
  EXPECT_TRUE(run(gray, "edit.assignProfile", {{"profile", "sgray"}}));
  EXPECT_FALSE(run(gray, "edit.assignProfile", {{"profile", "lab-d50"}}));
}

TEST(ProfileInfo, DescribesBuiltinsDocumentsAndFiles) {
  // No document is open here, so `profile` is null while the built-ins are still listed.
  Engine e = commands::new_full_engine();
  auto r = run(e, "edit.profileInfo", json::object());
  ASSERT_TRUE(r) << error_text(r);
  const json& info = result_json(r);
  EXPECT_TRUE(info["profile"].is_null());
  ASSERT_EQ(info["builtins"].size(), 10u);
  // These indices pin the order of the list, not just its contents.
  EXPECT_EQ(info["builtins"][2]["id"], "oprgb-compat");
  EXPECT_EQ(info["builtins"][9]["colorSpace"], "Cmyk");
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  auto working = run(e, "edit.profileInfo", {{"profile", "Working"}});
  ASSERT_FALSE(working);
  EXPECT_EQ(working.error().text().rfind("unknown profile `Working` (built-ins: srgb, ", 0), 0u)
      << working.error().text();

  // A version 2.1 profile written to a file: the header's version bytes changed by hand.
  std::vector<uint8_t> bytes = cms::write_icc_profile(*cms::builtin_profile("srgb"));
  // In an ICC header byte 8 is the major version and the high half of byte 9 the minor one, so 2
  // and 0x10 read as 2.1.
  bytes[8] = 2;
  bytes[9] = 0x10;
  // The directory has to outlive the commands below that read from it.
  qv::test::TempDir dir;
  const std::string path = dir / "v2.icc";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto file = run(e, "edit.profileInfo", {{"profile", path}});
  ASSERT_TRUE(file) << error_text(file);
  EXPECT_EQ(result_json(file)["profile"]["version"], "2.1");
  EXPECT_EQ(result_json(file)["profile"]["intents"],
            (json{"perceptual", "relative", "saturation", "absolute"}));
  EXPECT_EQ(result_json(file)["profile"]["lut"], false);
  // The trailing slash makes this the directory itself, which gives a read failure rather than the
  // unknown-profile error a bare word gets.
  auto garbage = run(e, "edit.profileInfo", {{"profile", dir.path.string() + "/"}});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text().rfind("cannot read profile `", 0), 0u) << garbage.error().text();

  Engine d = engine_with(document(ColorMode::Rgb));
  // A `profile` that isn't a string counts as absent, so the open document is described. It has no
  // profile of its own, hence the sRGB description with `embedded` false; asking for "document" by
  // name leaves that key out.
  auto untagged = run(d, "edit.profileInfo", {{"profile", 7}});
  ASSERT_TRUE(untagged);
  EXPECT_EQ(result_json(untagged)["profile"]["description"], cms::builtin_profile("srgb")->description);
  EXPECT_EQ(result_json(untagged)["profile"]["embedded"], false);
  auto named = run(d, "edit.profileInfo", {{"profile", "document"}});
  ASSERT_TRUE(named);
  EXPECT_FALSE(result_json(named)["profile"].contains("embedded"));
}

TEST(ProofSetup, StoresTheProofWithoutSwitchingItOn) {
  Engine e = engine_with(document(ColorMode::Rgb));
  auto r = run(e, "view.proofSetup", json::object());
  ASSERT_TRUE(r) << error_text(r);
  // The whole reply is compared, so an extra key would fail too. `proofColors` stays false:
  // setting up a proof doesn't turn it on.
  EXPECT_EQ(result_json(r),
            (json{{"profile", cms::builtin_profile("coated-cmyk")->description},
                  {"intent", "relative"},
                  {"bpc", true},
                  {"simulatePaper", false},
                  {"proofColors", false}}));
  // What is stored is the symbolic id "working-cmyk", while the reply shows the description of the
  // profile it resolves to.
  prefs::ProofSetup s = edit::proof_setup_for_document(e, doc_of(e).id);
  EXPECT_EQ(s.kind, prefs::ProofKind::Profile);
  EXPECT_EQ(s.profile_id, "working-cmyk");
  // The profile is valid and only the intent is wrong, so finding the old id afterwards shows that
  // nothing is stored until every parameter has passed. The next call repeats this with a `bpc` of
  // the wrong type.
  auto bad = run(e, "view.proofSetup", {{"profile", "srgb"}, {"intent", "hue"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(edit::proof_setup_for_document(e, doc_of(e).id).profile_id, "working-cmyk");
  ASSERT_FALSE(run(e, "view.proofSetup", {{"profile", "srgb"}, {"intent", "perceptual"}, {"bpc", 3}}));
  EXPECT_EQ(edit::proof_setup_for_document(e, doc_of(e).id).profile_id, "working-cmyk");
  ASSERT_TRUE(run(e, "view.proofSetup", {{"profile", "srgb"}, {"intent", "perceptual"}}));
  s = edit::proof_setup_for_document(e, doc_of(e).id);
  // Perceptual is stored as index 0. Black point compensation is still on, since this call left it
  // out and the refused one didn't touch it.
  EXPECT_EQ(s.intent, 0);
  EXPECT_TRUE(s.black_point_compensation);
  Engine none = commands::new_full_engine();
  EXPECT_NE(error_text(run(none, "view.proofSetup", json::object())).find("no document open"), std::string::npos);
}

// One opaque layer of one colour over a document taller than one band of the gamut count.
doc::Document flat(std::array<float, 3> rgb, uint32_t w = 5, uint32_t h = 600) {
  doc::Document d = doc::new_document("G", w, h, ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  const float px[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
  // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
  // returns a value.
  EXPECT_TRUE(raster::fill_region(s, {0, 0, int32_t(w), int32_t(h)}, px));
  d.layers.push_back(doc::new_layer("L", std::move(s)));
  return d;
}

TEST(GamutWarning, CountsBandByBandAndStoresTheThreshold) {
  // Pure green can't be reached by the proof profile, so all 5 x 600 = 3000 pixels count and the
  // fraction is 1.
  Engine e = engine_with(flat({0, 1, 0}));
  auto r = run(e, "view.gamutWarning", {{"on", true}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["outOfGamut"], 5u * 600u);
  EXPECT_EQ(result_json(r)["fraction"], 1.0);
  const prefs::ProofSetup setup = edit::proof_setup_for_document(e, doc_of(e).id);
  auto mask = edit::out_of_gamut_mask(doc_of(e), setup, setup.gamut_warning_threshold);
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->count, 5u * 600u);
  // The count alone would miss a band writing over another band's rows; the full mask shows it.
  EXPECT_EQ(mask->mask, std::vector<uint8_t>(5 * 600, 255)) << "every band writes its own rows";

  // A negative threshold is clamped to 0, and a call without `on` reports false even though the
  // call before it passed true.
  auto negative = run(e, "view.gamutWarning", {{"threshold", -3}});
  ASSERT_TRUE(negative);
  EXPECT_EQ(result_json(negative)["threshold"], 0.0);
  EXPECT_EQ(result_json(negative)["on"], false);
  // 1e300 is beyond the range of a float, and the reply gives null instead of a number.
  auto huge = run(e, "view.gamutWarning", {{"threshold", 1e300}});
  ASSERT_TRUE(huge);
  EXPECT_TRUE(result_json(huge)["threshold"].is_null());

  // The opposite case to the green: a mid grey lies within the gamut, so no pixel is counted.
  Engine grey = engine_with(flat({0.5f, 0.5f, 0.5f}));
  auto g = run(grey, "view.gamutWarning", json::object());
  ASSERT_TRUE(g);
  EXPECT_EQ(result_json(g)["outOfGamut"], 0u);
}

}  // namespace
}  // namespace qv::commands::color_settings_test
