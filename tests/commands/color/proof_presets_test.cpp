// The View > Proof Setup presets: what each stores in the document's proof and answers, that the proof
// is engine state outside the document and its history, and the refusals that leave it as it was.
#include <gtest/gtest.h>

#include "cms/builtin.hpp"
#include "commands/color/registrar.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/color/proof_setup.hpp"
#include "edit/documents/new_document.hpp"
#include "engine/history.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::proof_presets_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using prefs::ProofKind;

// Drives the preset commands against a fresh engine and compares two views of the result: the JSON
// a command answers and the proof record read back by document id. Tests plant or alter state
// through proof_setup_entry, which gives a writable record, and look at it through
// proof_setup_for_document. Some calls go straight to set_proof_preset, to pass arguments the
// commands here do not pass or to reach its own refusal. The last test reads only the command
// catalogue.
doc::Document rgb_document(const char* name = "P") {
  doc::Document d = doc::new_document(name, 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 4, 4}, grey));
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  return d;
}

// Resolves the id the plate presets store, "working-cmyk", through this engine's own colour
// settings, so the expected name follows whatever profile those settings point to.
std::string working_cmyk_name(const Engine& e) {
  auto p = edit::resolve_profile_arg(e.color_settings, "working-cmyk", nullptr, raster::ColorMode::Cmyk);
  return p ? (*p)->description : "";
}

TEST(ProofPresets, EachStoresItsKindAndPlateAndTurnsProofColorsOn) {
  // Plate bytes 0 to 3 count cyan, magenta, yellow, black. Legacy Macintosh RGB expects 2 although
  // it is not a plate kind, so its row checks that a byte passed by the preset is stored there
  // too.
  const struct {
    const char* id;
    ProofKind kind;
    int plate;  // -1: the preset passes none, the byte before stays
    const char* word;
  } presets[] = {
      {"view.proofSetup.workingCyanPlate", ProofKind::WorkingPlate, 0, "workingCyanPlate"},
      {"view.proofSetup.workingMagentaPlate", ProofKind::WorkingPlate, 1, "workingMagentaPlate"},
      {"view.proofSetup.workingYellowPlate", ProofKind::WorkingPlate, 2, "workingYellowPlate"},
      {"view.proofSetup.workingBlackPlate", ProofKind::WorkingPlate, 3, "workingBlackPlate"},
      {"view.proofSetup.workingCmyPlate", ProofKind::WorkingCmyPlate, -1, "workingCmyPlate"},
      {"view.proofSetup.legacyMacintoshRgb", ProofKind::LegacyMacintoshRgb, 2, "legacyMacintoshRgb"},
      {"view.proofSetup.colorBlindnessProtanopia", ProofKind::ColorBlindnessProtanopia, -1, "colorBlindnessProtanopia"},
      {"view.proofSetup.colorBlindnessDeuteranopia", ProofKind::ColorBlindnessDeuteranopia, -1,
       "colorBlindnessDeuteranopia"},
  };
  // Presets that are not plates leave the profile alone, so on a fresh engine they must answer the
  // default setup's profile.
  const std::string coated = prefs::default_proof_setup().profile->description;
  for (const auto& p : presets) {
    Engine e = engine_with(rgb_document());
    const DocumentPtr before = slot_of(e).document;
    const uint64_t revision = slot_of(e).revision;
    edit::proof_setup_entry(e, doc_of(e).id).plate = 7;  // what a preset passing no plate leaves alone
    auto r = run(e, p.id);
    ASSERT_TRUE(r) << p.id << ": " << r.error().text();
    // Only these two kinds switch the record to the working CMYK profile; the other rows expect
    // the default "coated-cmyk".
    const bool plates = p.kind == ProofKind::WorkingPlate || p.kind == ProofKind::WorkingCmyPlate;
    EXPECT_EQ(result_json(r),
              (json{{"proof", p.word}, {"profile", plates ? working_cmyk_name(e) : coated}, {"proofColors", true}}))
        << p.id;
    const prefs::ProofSetup setup = edit::proof_setup_for_document(e, doc_of(e).id);
    EXPECT_EQ(setup.kind, p.kind) << p.id;
    // With 7 planted above, the CMY row (-1) must still read 7, while the magenta row must read 1.
    EXPECT_EQ(setup.plate, p.plate < 0 ? 7 : p.plate) << p.id;
    EXPECT_TRUE(setup.proof_colors) << p.id;
    EXPECT_EQ(setup.profile_id, plates ? "working-cmyk" : "coated-cmyk") << p.id;
    EXPECT_FALSE(setup.gamut_warning) << p.id;
    // Engine state only: the same document, revision and (empty) history.
    EXPECT_EQ(slot_of(e).document, before) << p.id;
    EXPECT_EQ(slot_of(e).revision, revision) << p.id;
    EXPECT_TRUE(slot_of(e).history.undo.empty()) << p.id;
  }
}

TEST(ProofPresets, LaterPresetsChangeTheKindAndKeepTheWorkingProfile) {
  Engine e = engine_with(rgb_document());
  // Points the working CMYK setting at a named profile, so that the id kept in the record and the
  // profile it resolves to can be told apart.
  e.color_settings.working_cmyk = "coated-cmyk";
  ASSERT_TRUE(run(e, "view.proofSetup.workingCyanPlate"));
  const prefs::ProofSetup cyan = edit::proof_setup_for_document(e, doc_of(e).id);
  auto r = run(e, "view.proofSetup.colorBlindnessProtanopia");
  ASSERT_TRUE(r) << r.error().text();
  const prefs::ProofSetup now = edit::proof_setup_for_document(e, doc_of(e).id);
  EXPECT_EQ(now.kind, ProofKind::ColorBlindnessProtanopia);
  // The record keeps the alias and not "coated-cmyk", the setting behind it. A colour-blindness
  // preset on a fresh record would show "coated-cmyk" here, so this value can only come from the
  // cyan preset before it.
  EXPECT_EQ(now.profile_id, "working-cmyk");
  EXPECT_EQ(now.profile, cyan.profile);
  // Cyan's byte survives because the colour-blindness preset passes no plate.
  EXPECT_EQ(now.plate, 0);
  EXPECT_EQ(result_json(r)["profile"], cyan.profile->description);

  // A plate byte above the four plates reads as black.
  EXPECT_EQ(result_json(set_proof_preset(e, ProofKind::WorkingPlate, uint8_t{9}))["proof"], "workingBlackPlate");
  // Called directly because no row in the preset table sets this kind; the answer must still have
  // a word for it.
  EXPECT_EQ(result_json(set_proof_preset(e, ProofKind::Profile, std::nullopt))["proof"], "profile");
}

TEST(ProofPresets, UndoAfterAPresetUndoesTheLastDocumentEdit) {
  Engine e = engine_with(rgb_document());
  // Puts one real step in the history before the preset, so the undo below has something to take
  // back.
  ASSERT_TRUE(run(e, "image.mode.bits16"));
  ASSERT_TRUE(run(e, "view.proofSetup.workingBlackPlate"));
  // The newest label is still the depth change, which shows that the preset pushed no step on top
  // of it.
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Bit Depth");
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).depth, raster::SampleType::U8);
  // The proof is not undone with it.
  const prefs::ProofSetup setup = edit::proof_setup_for_document(e, doc_of(e).id);
  EXPECT_EQ(setup.kind, ProofKind::WorkingPlate);
  EXPECT_TRUE(setup.proof_colors);
}

TEST(ProofPresets, OneRecordPerDocumentAndNoneWithoutADocument) {
  Engine e = engine_with(rgb_document("first"));
  const uint64_t first = doc_of(e).id;
  // The added document becomes the active one, so doc_of and the presets below refer to the
  // second.
  add_document(e, rgb_document("second"));
  const uint64_t second = doc_of(e).id;
  ASSERT_NE(first, second);
  ASSERT_TRUE(run(e, "view.proofSetup.legacyMacintoshRgb"));
  EXPECT_TRUE(edit::proof_setup_for_document(e, second).proof_colors);
  // The first document has no record, so this reads the default setup, where Proof Colors is off.
  EXPECT_FALSE(edit::proof_setup_for_document(e, first).proof_colors);
  EXPECT_FALSE(e.proof_setups.contains(first));  // reading never stores a record

  ASSERT_TRUE(run(e, "view.proofSetup.colorBlindnessDeuteranopia"));
  EXPECT_EQ(edit::proof_setup_for_document(e, second).kind, ProofKind::ColorBlindnessDeuteranopia);
  EXPECT_FALSE(e.proof_setups.contains(first));

  Engine none = commands::new_full_engine();
  auto refused = run(none, "view.proofSetup.workingCmyPlate");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no document open");
  // A direct call does not go through the command's availability check, so set_proof_preset has to
  // refuse by itself, and does so with a different message from the command.
  auto direct = set_proof_preset(none, ProofKind::ColorBlindnessProtanopia, std::nullopt);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().text(), "no active document");
  // Checked after both refusals: neither may leave a record behind for a document that does not
  // exist.
  EXPECT_TRUE(none.proof_setups.empty());
}

TEST(ProofPresets, CatalogueRowsInOrder) {
  const char* labels[][2] = {
      {"view.proofSetup.workingCyanPlate", "Working Cyan Plate"},
      {"view.proofSetup.workingMagentaPlate", "Working Magenta Plate"},
      {"view.proofSetup.workingYellowPlate", "Working Yellow Plate"},
      {"view.proofSetup.workingBlackPlate", "Working Black Plate"},
      {"view.proofSetup.workingCmyPlate", "Working CMY Plate"},
      {"view.proofSetup.legacyMacintoshRgb", "Legacy Macintosh RGB"},
      {"view.proofSetup.colorBlindnessProtanopia", "Color Blindness — Protanopia-type"},
      {"view.proofSetup.colorBlindnessDeuteranopia", "Color Blindness — Deuteranopia-type"},
  };
  // Null for the first row, which has no predecessor to be compared with.
  const CommandSpec* last = nullptr;
  for (const auto& [id, label] : labels) {
    const CommandSpec* s = find_command_spec(*commands::full_catalogue(), id);
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->label, label);
    EXPECT_EQ(s->menu, (std::vector<std::string>{"View", "Proof Setup"}));
    EXPECT_EQ(s->params, "{} (sets the proof and turns Proof Colors on)");
    EXPECT_EQ(s->available, &require_document);
    EXPECT_FALSE(s->changes_document) << id;
    EXPECT_FALSE(s->shortcut) << id;
    if (last) {
      // Pointer arithmetic on the catalogue's storage: each row must sit directly after the
      // previous one, so a command inserted between two presets fails here even when the relative
      // order is kept.
      EXPECT_EQ(s, last + 1) << id;
    }
    last = s;
  }
}

}  // namespace
}  // namespace qv::commands::proof_presets_test
