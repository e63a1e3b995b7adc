// The colour policy on open and the answer to its question: every policy against every kind of
// embedded profile and every colour family, what adoption gives the new slot, the open paths of the
// engine that go through it, and "color.profileMismatch" with its undo steps.
#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "cms/builtin.hpp"
#include "commands/color/registrar.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/documents/open.hpp"
#include "engine/history.hpp"
#include "io/open_save.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::open_policy_test {
namespace {

using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using prefs::ColorPolicy;
using raster::ColorMode;
using raster::SampleType;

constexpr const char* kSrgb = "sRGB IEC61966-2.1";

cms::SharedProfile builtin(const char* id) {
  cms::SharedProfile p = cms::builtin_profile(id);
  EXPECT_TRUE(p) << id;
  return p;
}

// A small document with one raster layer of varied colours, tagged with `profile` (none for null).
doc::Document tagged(ColorMode mode, const char* profile, SampleType depth = SampleType::U8) {
  doc::Document d = doc::new_document("P", 8, 8, mode, depth);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  const size_t n = raster::samples_per_pixel(s.format);
  std::vector<float> v;
  for (int i = 0; i < 64; ++i)
    for (size_t c = 0; c < n; ++c) v.push_back(c + 1 == n ? 1.0f : float((i * 5 + c * 3) % 16) / 15.0f);
  EXPECT_TRUE(raster::write_region(s, {0, 0, 8, 8}, v));
  d.layers.push_back(doc::new_layer("L", std::move(s)));
  if (profile) d.icc_profile = builtin(profile);
  return d;
}

std::vector<float> pixels(const doc::Document& d) {
  auto r = raster::read_region(std::get<raster::Surface>(d.layers.at(0).content), {0, 0, 8, 8});
  EXPECT_TRUE(r);
  return r ? *r : std::vector<float>{};
}

prefs::ColorSettings with_policy(ColorPolicy p, bool ask_mismatch = false, bool ask_missing = false) {
  prefs::ColorSettings s = prefs::default_color_settings();
  s.policy_rgb = s.policy_cmyk = s.policy_gray = p;
  s.ask_on_open_mismatch = ask_mismatch;
  s.ask_on_missing = ask_missing;
  return s;
}

const char* word(ColorPolicy p) { return prefs::color_policy_word(p); }

TEST(OpenProfilePolicy, EveryPolicyAgainstEveryKindOfProfile) {
  struct Case {
    const char* what;
    const char* profile;  // embedded, none for null
    const char* working_rgb;
    const char* action[3];  // Preserve, Convert, Off
    const char* after[3];   // the profile the document holds afterwards (null: none)
  } cases[] = {
      {"the working space", "srgb", "srgb", {"kept", "kept", "kept"}, {"srgb", "srgb", "srgb"}},
      {"another space", "display-p3", "srgb", {"kept", "converted", "discarded"}, {"display-p3", "srgb", nullptr}},
      {"untagged, default working", nullptr, "srgb", {"untagged", "untagged", "untagged"}, {nullptr, nullptr, nullptr}},
      {"untagged, other working", nullptr, "oprgb-compat", {"assigned", "assigned", "untagged"},
       {"oprgb-compat", "oprgb-compat", nullptr}},
  };
  for (const Case& c : cases) {
    for (int p = 0; p < 3; ++p) {
      for (bool ask : {false, true}) {
        const ColorPolicy policy = static_cast<ColorPolicy>(p);
        SCOPED_TRACE(std::string(c.what) + ", " + word(policy) + (ask ? ", asking" : ""));
        prefs::ColorSettings s = with_policy(policy, ask, ask);
        s.working_rgb = c.working_rgb;
        doc::Document d = tagged(ColorMode::Rgb, c.profile);
        const std::vector<float> before = pixels(d);
        const json report = edit::apply_open_profile_policy(s, d);
        const cms::SharedProfile working = builtin(c.working_rgb);
        json expected = {{"action", c.action[p]}, {"policy", word(policy)}, {"working", working->description}};
        if (c.profile) {
          const bool mismatch = std::string(c.profile) != c.working_rgb;
          expected["embedded"] = builtin(c.profile)->description;
          expected["mismatch"] = mismatch;
          if (mismatch) expected["ask"] = ask;
        } else {
          expected["missing"] = true;
          expected["ask"] = ask;
        }
        EXPECT_EQ(report, expected);
        if (c.after[p]) {
          EXPECT_EQ(d.icc_profile.get(), builtin(c.after[p]).get());
        } else {
          EXPECT_FALSE(d.icc_profile);
        }
        // Only a conversion touches the pixels.
        if (std::string(c.action[p]) == "converted") {
          EXPECT_NE(pixels(d), before);
        } else {
          EXPECT_EQ(pixels(d), before);
        }
      }
    }
  }
}

TEST(OpenProfilePolicy, TheFamilyOfTheModeChoosesThePolicy) {
  struct Case {
    ColorMode mode;
    ColorPolicy prefs::ColorSettings::*policy;
    const char* profile;  // a profile that is not the family's working space
  } cases[] = {
      {ColorMode::Rgb, &prefs::ColorSettings::policy_rgb, "display-p3"},
      {ColorMode::Indexed, &prefs::ColorSettings::policy_rgb, "display-p3"},
      {ColorMode::Multichannel, &prefs::ColorSettings::policy_rgb, "display-p3"},
      {ColorMode::Grayscale, &prefs::ColorSettings::policy_gray, "gray-gamma-2.2"},
      {ColorMode::Bitmap, &prefs::ColorSettings::policy_gray, "gray-gamma-2.2"},
      {ColorMode::Duotone, &prefs::ColorSettings::policy_gray, "gray-gamma-2.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(raster::color_mode_name(c.mode));
    // Only the family's own policy discards; the two others would keep.
    prefs::ColorSettings s = with_policy(ColorPolicy::Preserve);
    s.*c.policy = ColorPolicy::Off;
    doc::Document d = tagged(c.mode, c.profile);
    EXPECT_EQ(edit::apply_open_profile_policy(s, d)["action"], "discarded");
    EXPECT_FALSE(d.icc_profile);
  }
  // CMYK follows policyCmyk (an untagged document here, whose report names the policy applied).
  prefs::ColorSettings s = with_policy(ColorPolicy::Preserve);
  s.policy_cmyk = ColorPolicy::Off;
  doc::Document cmyk = tagged(ColorMode::Cmyk, nullptr);
  const json untagged = edit::apply_open_profile_policy(s, cmyk);
  EXPECT_EQ(untagged["policy"], "off");
  EXPECT_EQ(untagged["action"], "untagged");

  // Lab is never touched, whatever the policies say.
  doc::Document lab = tagged(ColorMode::Lab, "lab-d50");
  EXPECT_EQ(edit::apply_open_profile_policy(with_policy(ColorPolicy::Off, true, true), lab), (json{{"action", "kept"}}));
  EXPECT_TRUE(lab.icc_profile);
}

TEST(OpenProfilePolicy, ProfilesOfAnotherFamilyAndLinearFloatDocuments) {
  // A Grayscale document tagged with an RGB profile counts as untagged; Off leaves its bytes alone.
  prefs::ColorSettings s = with_policy(ColorPolicy::Off);
  s.working_gray = "gray-gamma-2.2";
  doc::Document gray = tagged(ColorMode::Grayscale, "display-p3");
  const json report = edit::apply_open_profile_policy(s, gray);
  EXPECT_EQ(report["action"], "untagged");
  EXPECT_EQ(report["missing"], true);
  EXPECT_FALSE(report.contains("embedded"));
  EXPECT_EQ(gray.icc_profile.get(), builtin("display-p3").get());
  // With a policy that assigns, the working gray space replaces the foreign profile.
  s.policy_gray = ColorPolicy::Preserve;
  EXPECT_EQ(edit::apply_open_profile_policy(s, gray)["action"], "assigned");
  EXPECT_EQ(gray.icc_profile.get(), builtin("gray-gamma-2.2").get());

  // A float document in linear sRGB is a mismatch that no policy acts on, and nobody is asked.
  for (ColorPolicy p : {ColorPolicy::Preserve, ColorPolicy::Convert, ColorPolicy::Off}) {
    SCOPED_TRACE(word(p));
    doc::Document linear = tagged(ColorMode::Rgb, "linear-srgb", SampleType::F32);
    const json r = edit::apply_open_profile_policy(with_policy(p, true, true), linear);
    EXPECT_EQ(r["mismatch"], true);
    EXPECT_EQ(r["action"], "kept");
    EXPECT_FALSE(r.contains("ask"));
    EXPECT_EQ(linear.icc_profile.get(), builtin("linear-srgb").get());
  }
  // The same profile on an 8-bit document is converted as any other mismatch.
  doc::Document eight = tagged(ColorMode::Rgb, "linear-srgb");
  EXPECT_EQ(edit::apply_open_profile_policy(with_policy(ColorPolicy::Convert), eight)["action"], "converted");
}

TEST(OpenProfilePolicy, AnSrgbPhotoWithTheDefaultSettings) {
  doc::Document d = tagged(ColorMode::Rgb, "srgb");
  EXPECT_EQ(edit::apply_open_profile_policy(prefs::default_color_settings(), d),
            (json{{"action", "kept"}, {"embedded", kSrgb}, {"mismatch", false}, {"policy", "preserve"}, {"working", kSrgb}}));
}

TEST(OpenProfilePolicy, AFailedConversionSaysSoAndKeepsTheDocument) {
  // An RGB profile without curves, matrix or tables: it parses as a value but no transform can use it.
  cms::Profile hollow = *builtin("display-p3");
  hollow.description = "Hollow RGB";
  hollow.rgb_trc.reset();
  hollow.colorant_matrix.reset();
  hollow.a2b = {};
  hollow.b2a = {};
  doc::Document d = tagged(ColorMode::Rgb, nullptr);
  d.icc_profile = std::make_shared<const cms::Profile>(std::move(hollow));
  const doc::Document before = d;
  const json r = edit::apply_open_profile_policy(with_policy(ColorPolicy::Convert), d);
  EXPECT_EQ(r["action"], "convertFailed");
  ASSERT_TRUE(r.contains("error"));
  EXPECT_EQ(r["error"].get<std::string>().rfind("colour management: ", 0), 0u) << r["error"];
  EXPECT_EQ(r["mismatch"], true);
  EXPECT_EQ(d.icc_profile, before.icc_profile);
  EXPECT_EQ(raster::read_region(*doc::layer_pixels(d.layers[0]), {0, 0, 8, 8}),
            raster::read_region(*doc::layer_pixels(before.layers[0]), {0, 0, 8, 8}));
}

TEST(MergeJsonObjects, EntriesOfTheSecondWinAndNonObjectsChangeNothing) {
  json a = {{"x", 1}, {"y", 2}};
  EXPECT_EQ(edit::merge_json_objects(a, json{{"y", 3}, {"z", 4}}), (json{{"x", 1}, {"y", 3}, {"z", 4}}));
  json b = {{"x", 1}};
  EXPECT_EQ(edit::merge_json_objects(b, json::array({1})), (json{{"x", 1}}));
  json c = 5;
  EXPECT_EQ(edit::merge_json_objects(c, json{{"x", 1}}), json(5));
}

TEST(AdoptOpenedDocument, PolicyFirstThenAFreshIdAndTheSlotsLimits) {
  engine::Engine e = commands::new_full_engine();
  e.color_settings = with_policy(ColorPolicy::Convert);
  e.preferences.performance.history_states = 0;
  e.preferences.performance.memory_usage_mb = 3;
  doc::Document first = tagged(ColorMode::Rgb, "display-p3");
  const uint64_t id = first.id;
  doc::Document second = first;
  const edit::AdoptedDocument a = edit::adopt_opened_document(e, std::move(first), "/pics/one.psd");
  const edit::AdoptedDocument b = edit::adopt_opened_document(e, std::move(second));
  EXPECT_EQ(a.index, 0u);
  EXPECT_EQ(b.index, 1u);
  EXPECT_EQ(a.report["action"], "converted");
  ASSERT_EQ(e.slots.size(), 2u);
  EXPECT_EQ(e.active_document, 1u);
  EXPECT_EQ(e.slots[0].document->id, id);
  EXPECT_NE(e.slots[1].document->id, id) << "the same file opened twice gets a fresh id";
  EXPECT_EQ(e.slots[0].path, std::optional<std::string>("/pics/one.psd"));
  EXPECT_FALSE(e.slots[1].path);
  for (const engine::DocumentSlot& slot : e.slots) {
    // The policy ran before the slot existed: the first state is already converted, with no undo step.
    EXPECT_EQ(slot.document->icc_profile.get(), builtin("srgb").get());
    EXPECT_TRUE(slot.history.undo.empty());
    EXPECT_EQ(slot.history.current_label, "Open");
    EXPECT_EQ(slot.history.limit, 1u);
    EXPECT_EQ(slot.history.budget, 3u * 1048576u);
  }
}

TEST(AdoptOpenedDocument, TheOpenCommandAndTheOpenJobApplyThePolicy) {
  test::TempDir dir;
  const std::string path = dir / "p3.psd";
  auto saved = io::save_document(tagged(ColorMode::Rgb, "display-p3"), path);
  ASSERT_TRUE(saved) << saved.error().text();
  ASSERT_TRUE(base::write_file_atomically(path, saved->bytes));

  engine::Engine e = commands::new_full_engine();
  e.color_settings = with_policy(ColorPolicy::Off, true);
  auto opened = run(e, "file.openAs", json{{"path", path}});
  ASSERT_TRUE(opened) << opened.error().text();
  const json& r = result_json(opened);
  EXPECT_EQ(r["color"]["action"], "discarded");
  EXPECT_EQ(r["color"]["ask"], true);
  EXPECT_EQ(r["color"]["embedded"], "Display P3");
  EXPECT_FALSE(doc_of(e).icc_profile);
  EXPECT_EQ(slot_of(e).path, std::optional<std::string>(path));

  engine::DocumentOpener opener = [](std::string_view name, std::span<const uint8_t> bytes,
                                     const engine::OpenCallbacks&) -> base::expected<engine::OpenedFile, engine::OpenFailure> {
    auto o = io::open_document(name, bytes);
    if (!o) return base::unexpected(engine::OpenFailure{false, o.error().text()});
    return engine::OpenedFile{std::move(o->document), std::move(o->notes)};
  };
  auto started = edit::start_open_job(e, "p3.psd", path, opener);
  ASSERT_TRUE(started);
  auto done = engine::wait_for_command_job(e, std::get<engine::StartedJob>(*started).id);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(std::get<json>(*done)["color"]["action"], "discarded");
  EXPECT_EQ(e.slots.size(), 2u);
  EXPECT_FALSE(doc_of(e).icc_profile);
}

// ------------------------------------------------------------------ the answer to the question

struct MismatchCase {
  json params;
  const char* result_action;  // error text instead when `error`
  const char* label;          // undo label; null: no step
  const char* after;          // profile afterwards (null: none)
  bool error = false;
};

TEST(ProfileMismatchCommand, EachActionWordItsStepAndItsResult) {
  const MismatchCase cases[] = {
      {json::object(), "kept", nullptr, "display-p3"},
      {json{{"action", nullptr}}, "kept", nullptr, "display-p3"},
      {json{{"action", "useEmbedded"}}, "kept", nullptr, "display-p3"},
      {json{{"action", "discard"}}, "discarded", "Discard Profile", nullptr},
      {json{{"action", "off"}}, "discarded", "Discard Profile", nullptr},
      {json{{"action", "assignWorking"}}, "assigned", "Assign Profile", "srgb"},
      {json{{"action", "convert"}}, "converted", "Convert to Working RGB", "srgb"},
      {json{{"action", "convertToWorking"}}, "converted", "Convert to Working RGB", "srgb"},
      {json{{"action", "Preserve"}},
       "invalid parameters for `color.profileMismatch`: unknown action `Preserve` (preserve|convert|discard|assignWorking)",
       nullptr, "display-p3", true},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.params.dump());
    engine::Engine e = engine_with(tagged(ColorMode::Rgb, "display-p3"));
    const std::vector<float> before = pixels(doc_of(e));
    const uint64_t revision = slot_of(e).revision;
    auto r = run(e, "color.profileMismatch", c.params);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.result_action);
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(result_json(r)["action"], c.result_action);
      if (c.after && std::string(c.result_action) != "kept") {
        EXPECT_EQ(result_json(r)["profile"], kSrgb);
      }
    }
    if (c.after) {
      EXPECT_EQ(doc_of(e).icc_profile.get(), builtin(c.after).get());
    } else {
      EXPECT_FALSE(doc_of(e).icc_profile);
    }
    EXPECT_EQ(pixels(doc_of(e)) != before, std::string(c.result_action) == "converted");
    if (!c.label) {
      EXPECT_TRUE(slot_of(e).history.undo.empty());
      EXPECT_EQ(slot_of(e).revision, revision);
      continue;
    }
    EXPECT_EQ(slot_of(e).history.current_label, c.label);
    ASSERT_TRUE(run(e, "edit.undo"));
    EXPECT_EQ(doc_of(e).icc_profile.get(), builtin("display-p3").get()) << "undo brings the profile back";
    EXPECT_EQ(pixels(doc_of(e)), before);
  }
}

TEST(ProfileMismatchCommand, OtherFamiliesAndDocumentsWithoutProfiles) {
  // Discarding nothing is still a step.
  engine::Engine untagged = engine_with(tagged(ColorMode::Rgb, nullptr));
  ASSERT_TRUE(run(untagged, "color.profileMismatch", json{{"action", "discard"}}));
  EXPECT_EQ(slot_of(untagged).history.current_label, "Discard Profile");

  // Assigning to a CMYK document stores the working CMYK space and leaves every sample as it was.
  engine::Engine cmyk = engine_with(tagged(ColorMode::Cmyk, nullptr));
  const std::vector<float> before = pixels(doc_of(cmyk));
  auto assigned = run(cmyk, "color.profileMismatch", json{{"action", "assignWorking"}});
  ASSERT_TRUE(assigned) << assigned.error().text();
  EXPECT_EQ(doc_of(cmyk).icc_profile.get(), edit::working_profile_for_mode(cmyk.color_settings, ColorMode::Cmyk).get());
  EXPECT_EQ(pixels(doc_of(cmyk)), before);

  // A Grayscale conversion goes to the working gray space, under the one label every family uses.
  engine::Engine gray = engine_with(tagged(ColorMode::Grayscale, "gray-gamma-2.2"));
  auto converted = run(gray, "color.profileMismatch", json{{"action", "convert"}});
  ASSERT_TRUE(converted) << converted.error().text();
  EXPECT_EQ(doc_of(gray).icc_profile.get(), builtin("sgray").get());
  EXPECT_EQ(doc_of(gray).mode, ColorMode::Grayscale);
  EXPECT_EQ(slot_of(gray).history.current_label, "Convert to Working RGB");

  // Without a document the availability check refuses before the handler looks at the action.
  engine::Engine empty = commands::new_full_engine();
  auto refused = run(empty, "color.profileMismatch", json{{"action", "nonsense"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, engine::CommandError::Kind::NotAvailable);
  EXPECT_EQ(run_profile_mismatch(empty, json{{"action", "nonsense"}}).error().kind,
            engine::CommandError::Kind::NoActiveDocument);
}

}  // namespace
}  // namespace qv::commands::open_policy_test

namespace qv::commands::open_policy_test {
namespace {

// An engine that opened a Display P3 document under `policy`, asking about mismatches when `ask`.
engine::Engine opened_under(ColorPolicy policy, bool ask) {
  engine::Engine e = commands::new_full_engine();
  e.color_settings = with_policy(policy, ask);
  edit::adopt_opened_document(e, tagged(ColorMode::Rgb, "display-p3"));
  return e;
}

TEST(ProfileMismatchCommand, TheAnswerReplacesWhatThePolicyDid) {
  const doc::Document file = tagged(ColorMode::Rgb, "display-p3");
  doc::Document converted = file;
  ASSERT_EQ(edit::apply_open_profile_policy(with_policy(ColorPolicy::Convert), converted)["action"], "converted");

  struct Case {
    ColorPolicy policy;
    const char* answer;
    const char* label;
    const char* profile;  // afterwards, null for none
    bool converted;       // the pixels are the converted ones, else the file's
  } cases[] = {
      {ColorPolicy::Convert, "preserve", "Keep Profile", "display-p3", false},
      {ColorPolicy::Convert, "discard", "Discard Profile", nullptr, false},
      {ColorPolicy::Off, "preserve", "Keep Profile", "display-p3", false},
      {ColorPolicy::Off, "convert", "Convert to Working RGB", "srgb", true},
      {ColorPolicy::Off, "assignWorking", "Assign Profile", "srgb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(word(c.policy)) + " then " + c.answer);
    engine::Engine e = opened_under(c.policy, true);
    ASSERT_TRUE(slot_of(e).as_opened);
    const doc::Document after_policy = doc_of(e);
    auto r = run(e, "color.profileMismatch", json{{"action", c.answer}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(slot_of(e).as_opened) << "answered: the file's state is let go";
    EXPECT_EQ(slot_of(e).history.current_label, c.label);
    if (c.profile) {
      EXPECT_EQ(doc_of(e).icc_profile.get(), builtin(c.profile).get());
    } else {
      EXPECT_FALSE(doc_of(e).icc_profile);
    }
    EXPECT_EQ(pixels(doc_of(e)), pixels(c.converted ? converted : file));
    // One undo step back to what the policy left.
    ASSERT_TRUE(run(e, "edit.undo"));
    EXPECT_EQ(doc_of(e).icc_profile, after_policy.icc_profile);
    EXPECT_EQ(pixels(doc_of(e)), pixels(after_policy));
  }
}

TEST(ProfileMismatchCommand, TheFilesStateIsKeptOnlyWhileItCanStillBeWanted) {
  // Nobody is asked: nothing is kept, and keeping is the plain no-op.
  engine::Engine quiet = opened_under(ColorPolicy::Convert, false);
  EXPECT_FALSE(slot_of(quiet).as_opened);
  // Asked, but the policy changed nothing: nothing to go back to.
  engine::Engine kept = opened_under(ColorPolicy::Preserve, true);
  EXPECT_FALSE(slot_of(kept).as_opened);

  // After another edit the file's state would undo that edit too: the answer then starts from the
  // document as it is, as for any document.
  engine::Engine edited = opened_under(ColorPolicy::Convert, true);
  ASSERT_TRUE(run(edited, "color.profileMismatch", json{{"action", "assignWorking"}}));
  ASSERT_TRUE(run(edited, "edit.undo"));
  const std::vector<float> before = pixels(doc_of(edited));
  auto r = run(edited, "color.profileMismatch", json{{"action", "preserve"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(result_json(r), (json{{"action", "kept"}}));
  EXPECT_EQ(doc_of(edited).icc_profile.get(), builtin("srgb").get());
  EXPECT_EQ(pixels(doc_of(edited)), before);
  EXPECT_TRUE(slot_of(edited).history.undo.empty());
}

}  // namespace
}  // namespace qv::commands::open_policy_test
