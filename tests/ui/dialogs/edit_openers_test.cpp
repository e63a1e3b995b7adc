// The Edit menu's window openers: which ids open which window, what the windows start from, the
// refusals, and the Export/Import Presets body over its fields.
#include "ui/dialogs/preferences/edit_openers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/photo_fixture.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/preferences/preference_lists.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::edit_openers_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The editor starts with the full command catalogue but no document, so a test that needs pixels
// or a selection has to add a document or use another fixture.
std::unique_ptr<AppState> bare_editor() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

// Finds the dialog an opener answered with by matching the "dialog" id in its result. The
// reference points into the open dialogs, so read it before another one opens or closes. A failed
// or dialog-less result gives a static null value, which holds no fields for the checks to match.
const json& fields_of(const AppState& s, const base::expected<json, std::string>& r) {
  static const json kNone;
  if (!r || !r->contains("dialog")) return kNone;
  for (const OpenDialog& d : s.dialogs)
    if (d.id == (*r)["dialog"].get<uint64_t>()) return d.fields;
  return kNone;
}

// The opener's result has two levels: the outer one is empty when the opener leaves the command
// alone, and the inner one holds either the answer or the refusal text. That is why success is
// tested as "r && *r".
TEST(EditDialogOpeners, EachIdOpensItsWindowAndExplicitValuesRunTheCommand) {
  auto s = bare_editor();
  struct Case {
    std::string_view id;
    std::string_view prefsui;  // the settings window's member, empty for a generated dialog
    std::string_view field;    // a field the window starts with
    json value;
  };
  for (const Case& c : {Case{"edit.preferences.performance", "prefs", "section", "performance"},
                        Case{"edit.keyboardShortcuts", "shortcuts", "", nullptr},
                        Case{"edit.toolbar", "shortcuts", "", nullptr},
                        Case{"edit.presets.presetManager", "presets", "kind", "brushes"},
                        Case{"edit.presets.exportImportPresets", "presetsIO", "action", "export"},
                        Case{"edit.colorSettings", "", "__command", "edit.colorSettings"}}) {
    // Null and an empty object both count as "no values given", so each id is asked twice.
    for (const json& bare : {json(), json::object()}) {
      const size_t before = s->dialogs.size();
      // The Keyboard Shortcuts editor opens once: asked again, the open one answers.
      const bool editor_open = std::any_of(s->dialogs.begin(), s->dialogs.end(), [](const OpenDialog& d) {
        // Both shortcuts ids share this one window. The first ask for edit.keyboardShortcuts adds
        // a dialog, its second ask adds none, and edit.toolbar adds none either time, while the
        // other ids add one per ask.
        return d.fields.value("__prefsui", "") == "shortcuts";
      });
      auto r = run_edit_dialog_command(*s, c.id, bare);
      ASSERT_TRUE(r && *r) << c.id << ": " << (r ? r->error() : "not handled");
      EXPECT_EQ(s->dialogs.size(), before + (c.prefsui == "shortcuts" && editor_open ? 0 : 1)) << c.id;
      const json& f = fields_of(*s, *r);
      if (!c.prefsui.empty()) {
        EXPECT_EQ(f.value("__prefsui", ""), c.prefsui) << c.id;
      }
      if (!c.field.empty()) {
        EXPECT_EQ(f.value(std::string(c.field), json()), c.value) << c.id;
      }
    }
    // One key is enough to hand the command back. The check reads the outer result, so a refusal
    // by the opener would fail it too.
    EXPECT_FALSE(run_edit_dialog_command(*s, c.id, {{"x", 1}})) << c.id << ": values given run the command";
  }
  const json io = fields_of(*s, *run_edit_dialog_command(*s, "edit.presets.exportImportPresets", json()));
  EXPECT_EQ(io["brushes"], true);
  EXPECT_EQ(io["customShapes"], true);
  EXPECT_EQ(io["__label"], "Export/Import Presets");
  // The last id only extends a real prefix, so matching by prefix alone would wrongly take it.
  for (std::string_view other : {"edit.preferences", "edit.undo", "edit.fill", "edit.preferencesX"})
    EXPECT_FALSE(run_edit_dialog_command(*s, other, json::object())) << other;
}

TEST(EditDialogOpeners, ColorSettingsStartFromTheSettingsInForce) {
  auto s = bare_editor();
  // These are set before the window opens because its fields are filled at that moment. The dialog
  // names differ from the members: ask_on_open_mismatch arrives as "askOnMismatch".
  s->engine.color_settings.working_rgb = "display-p3";
  s->engine.color_settings.policy_gray = prefs::ColorPolicy::Off;
  s->engine.color_settings.ask_on_open_mismatch = true;
  auto r = run_edit_dialog_command(*s, "edit.colorSettings", json::object());
  ASSERT_TRUE(r && *r);
  const json& f = fields_of(*s, *r);
  EXPECT_EQ(f["workingRgb"], "display-p3");
  EXPECT_EQ(f["policyGray"], "off");
  EXPECT_EQ(f["askOnMismatch"], true);
  EXPECT_FALSE(f.contains("askOnOpenMismatch")) << "a settings key the form has no field for adds none";
}

TEST(EditDialogOpeners, ContentAwareScaleStartsFromTheSelectionElseTheLayersContent) {
  EXPECT_FALSE(run_edit_dialog_command(*bare_editor(), "edit.contentAwareScale", json::object()))
      << "without a document the command says so itself";
  // The painted box is given by its edges, left 10, top 20, right 70, bottom 60, so the expected
  // start is 70 - 10 = 60 wide and 60 - 20 = 40 high.
  auto s = testing::painted_editor(400, 300, {10, 20, 70, 60});
  auto from_layer = run_edit_dialog_command(*s, "edit.contentAwareScale", json::object());
  ASSERT_TRUE(from_layer && *from_layer);
  // This reference is read in full before the second window opens below, since opening adds to the
  // list it points into.
  const json& layer_fields = fields_of(*s, *from_layer);
  EXPECT_EQ(layer_fields["width"], 60);
  EXPECT_EQ(layer_fields["height"], 40);
  EXPECT_FALSE(layer_fields.contains("scaleX"));
  EXPECT_FALSE(layer_fields.contains("scaleY"));
  EXPECT_EQ(layer_fields["__preview"], true);
  // The selection spans 100 to 300 across and 100 to 200 down, clear of the painted box, so 200 by
  // 100 can come neither from the layer nor from an overlap of the two.
  ASSERT_TRUE(run_ui_command(*s, "select.rect", {{"x", 100}, {"y", 100}, {"width", 200}, {"height", 100}}));
  const json& selected = fields_of(*s, *run_edit_dialog_command(*s, "edit.contentAwareScale", json::object()));
  EXPECT_EQ(selected["width"], 200) << "the selection, whatever the layer holds";
  EXPECT_EQ(selected["height"], 100);

  // A layer with no content still opens the window, with a size of 0 by 0.
  auto empty = testing::painted_editor(50, 50, {0, 0, 0, 0});
  const json& none = fields_of(*empty, *run_edit_dialog_command(*empty, "edit.contentAwareScale", json::object()));
  EXPECT_EQ(none["width"], 0);
  EXPECT_EQ(none["height"], 0);
}

TEST(EditDialogOpeners, UnavailableCommandsAreRefusedByNameAndOpenNothing) {
  auto s = testing::painted_editor(64, 64, {0, 0, 64, 64});
  const size_t before = s->dialogs.size();
  auto fill = run_edit_dialog_command(*s, "edit.contentAwareFill", json::object());
  // The outer result must be set here: the opener handled the command and refused it, which
  // differs from leaving it to run.
  ASSERT_TRUE(fill);
  ASSERT_FALSE(*fill) << "no selection";
  EXPECT_EQ(fill->error(), "Content-Aware Fill needs a selection on a pixel layer");
  // Without a selection there is nothing to define a brush from, and the document has no type to search.
  for (const auto& [id, text] : {std::pair{"edit.defineBrushPreset", "Define Brush Preset is not available right now"},
                                 {"edit.findAndReplaceText", "Find and Replace Text is not available right now"}}) {
    // Confirms the premise first, so the refusal checked next is known to come from a command the
    // engine reports as unavailable.
    ASSERT_FALSE(engine::is_command_available(s->engine, id)) << id;
    auto refused = run_edit_dialog_command(*s, id, json());
    ASSERT_TRUE(refused && !*refused) << id;
    EXPECT_EQ(refused->error(), text);
  }
  EXPECT_EQ(s->dialogs.size(), before);

  // The same command that was refused above now opens, with the selection as the only change.
  ASSERT_TRUE(run_ui_command(*s, "select.rect", {{"x", 8}, {"y", 8}, {"width", 16}, {"height", 16}}));
  auto opened = run_edit_dialog_command(*s, "edit.contentAwareFill", json::object());
  ASSERT_TRUE(opened && *opened) << (opened ? opened->error() : "");
  const json& f = fields_of(*s, *opened);
  EXPECT_EQ(f["__preview"], true);
  for (const char* gone : {"margin", "seed", "channel"}) EXPECT_FALSE(f.contains(gone)) << gone;
}

TEST(EditDialogOpeners, TheMenuRowsGoThroughTheOpenersAndThePortsRunsDoNot) {
  auto s = bare_editor();
  auto r = run_menu_command(*s, "edit.presets.exportImportPresets", json::object());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fields_of(*s, r).value("__prefsui", ""), "presetsIO");
  // File › Export › Export Preferences… opens the Preferences window on its export page.
  auto prefs_page = run_menu_command(*s, "file.export.exportPreferences", json::object());
  ASSERT_TRUE(prefs_page) << prefs_page.error();
  EXPECT_EQ(fields_of(*s, prefs_page).value("__prefsui", ""), "prefs");
  EXPECT_EQ(fields_of(*s, prefs_page).value("section", ""), "export");
  // Switching dialogs off makes the opener return an empty outer result, so the caller goes on to
  // run the command with no window.
  s->engine.preferences.dialogs["enabled"] = json(false);
  const size_t before = s->dialogs.size();
  EXPECT_FALSE(run_edit_dialog_command(*s, "edit.colorSettings", json::object()))
      << "with dialogs switched off the command runs as it is";
  EXPECT_EQ(s->dialogs.size(), before);
}

// Auto-Align Layers picks its reference from the selected pixel layers by name, starting at the middle
// one, and OK runs as the dialog opened. Before, it opened at "Reference 0", an id no layer has, and
// OK was refused ("reference 0 is not a selected pixel layer").
TEST(EditDialogOpeners, AutoAlignPicksItsReferenceByNameAndRunsAsItOpens) {
  // The scene is larger than the layers so that each shifted cut fits: the furthest starts at 14,
  // 6 and ends at 334, 206, inside 340 by 220. The overlapping content gives the alignment
  // something to match.
  const std::vector<float> scene = test::drawn_scene(340, 220, 11);
  auto s = bare_editor();
  doc::Document d = test::scene_document(scene, 340, 0, 0, 320, 200, "pano");
  d.layers[0].name = "Left";
  for (const auto& [name, dx, dy] : {std::tuple{"Middle", 7, 3}, std::tuple{"Right", 14, 6}}) {
    doc::Document part = test::scene_document(scene, 340, dx, dy, 320, 200, name);
    part.layers[0].name = name;
    d.layers.push_back(std::move(part.layers[0]));
  }
  // The ids are read before the document is moved into the engine, after which d must not be used.
  const doc::LayerId left = d.layers[0].id, middle = d.layers[1].id, right = d.layers[2].id;
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].selected_layers = {left, middle, right};
  // The active layer is deliberately not the middle one, so a reference taken from the active
  // layer would fail the check below.
  s->engine.slots[0].active_layer_id = right;

  const auto opened = run_menu_command(*s, "edit.autoAlignLayers", json::object());
  ASSERT_TRUE(opened) << opened.error();
  // These are the dialog's live fields, drawn by the body and then submitted. The reference must
  // not be used after the submit, which closes the dialog.
  json& f = s->dialogs.back().fields;
  EXPECT_EQ(f["reference"], middle);
  // The choices run in the reverse of the document's layer order, so the last layer added is
  // listed first.
  EXPECT_EQ(f["__layerChoices"],
            (json{{"reference", {{right, "Right"}, {middle, "Middle"}, {left, "Left"}}}}));
  // The body shows the names and leaves the pick as it is.
  BareFrames frames(ImVec2(500, 400));
  for (int i = 0; i < 3; ++i)
    frames.frame(ImVec2(0, 0), false, [&] { filter_dialog_ui(*s->engine.catalogue, f); });
  EXPECT_EQ(f["reference"], middle);
  const auto ran = submit_dialog(*s, s->dialogs.back().id);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_EQ(s->engine.slots[0].history.current_label, "Auto-Align Layers") << s->ui.status_message;
}

TEST(PresetsIoPage, FieldsOfTheWrongTypeReadAsTheirDefaultsAndAreWrittenBackWellTyped) {
  BareFrames h(ImVec2(460, 300));
  struct Case {
    json in;
    json action, brushes, shapes;
  };
  // In the last case 0 and "no" are not taken as false: a value of the wrong type is replaced by
  // its default, here true.
  for (const Case& c : {Case{json::object(), "export", true, true},
                        Case{{{"action", "import"}, {"brushes", false}}, "import", false, true},
                        Case{{{"action", 3}, {"brushes", 0}, {"customShapes", "no"}}, "export", true, true}}) {
    json fields = c.in;
    // The pointer is kept outside the window so that drawing alone, not a hover or click, accounts
    // for what is written back.
    h.frame(-100, -100, false, [&] { presets_io_page(fields); });
    EXPECT_EQ(fields["action"], c.action) << c.in;
    EXPECT_EQ(fields["brushes"], c.brushes) << c.in;
    EXPECT_EQ(fields["customShapes"], c.shapes) << c.in;
  }
  json fields = json::object();
  const auto body = [&] { presets_io_page(fields); };
  // One frame has to be drawn before the click, because the checkbox's rectangle is looked up from
  // what was drawn.
  h.frame(-100, -100, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-presets-io.customShapes")), body);
  EXPECT_EQ(fields["customShapes"], false);
  EXPECT_EQ(fields["brushes"], true);
}

}  // namespace
}  // namespace qv::ui::edit_openers_test
