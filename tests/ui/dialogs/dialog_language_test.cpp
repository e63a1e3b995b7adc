// The texts the open dialogs compose (a browser's refusal, the shortcut editor's message, a form's error
// line, a command's refusal on the status line) across changes of the interface language made while the
// dialog stays open: each reads in the new language, with the names and paths it carries as they came.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <string>

#include "i18n/i18n.hpp"
#include "support/temp_dir.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/language_switch.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::dialog_language_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::English;
using testing::switch_to;

// The browser of File › Open on `folder`, `typed` confirmed with Return.
void confirm_in_open_browser(testing::HeadlessFrames& h, const fs::path& folder, const std::string& typed) {
  // Goes through the same command as the menu, with no arguments. An ASSERT inside a void helper
  // leaves only the helper, so after a failure here the calling case still goes on to compare
  // texts.
  ASSERT_TRUE(run_menu_command(*h.state, "file.open", json::object()));
  ASSERT_TRUE(h.state->file_dialog);
  // Folder and name are written straight into the dialog's state, so they must be in place before
  // the frames that draw it and take Return.
  h.state->file_dialog->folder = folder.string();
  h.state->file_dialog->name = typed;
  for (int i = 0; i < 3; ++i) h.frame();
  h.press_return();
  h.frame();
  // A refusal keeps the browser open. Its error text is what the case reads, so a closed browser
  // would leave nothing to compare.
  ASSERT_TRUE(h.state->file_dialog);
}

// The shortcut editor waiting for a chord for Save As, given the press `key` with `mods`.
void chord_in_shortcut_editor(AppState& s, int32_t key, uint8_t mods) {
  const uint64_t id = open_shortcuts_dialog(s, 0);
  // Taken after the dialog is opened, because opening puts it at the back of the list; the id
  // check confirms that the back one is the editor.
  json& f = s.dialogs.back().fields;
  ASSERT_EQ(s.dialogs.back().id, id);
  f["selected"] = "file.saveAs";
  f["capture"] = true;
  FrameInput input;
  // The press and its release arrive in one frame, both carrying the modifiers, with no separate
  // events for the modifier keys.
  input.events = {WindowKeyEvent{key, true, mods, false}, WindowKeyEvent{key, false, mods, false}};
  raw_input_hook(s, input);
  // The hook itself ends the capture, which shows that it took the chord rather than passing it
  // on.
  ASSERT_EQ(f["capture"], false);
}

// The presence check comes first because operator[] on a const json must not be given a missing
// key. "(none)" equals no expected text, so a lost dialog or field shows up as an ordinary
// mismatch.
std::string field_of_top_dialog(const AppState& s, const char* key) {
  if (s.dialogs.empty() || !s.dialogs.back().fields.contains(key)) return "(none)";
  return s.dialogs.back().fields[key].get<std::string>();
}

TEST(DialogLanguage, WhatAnOpenDialogSaysFollowsEachChangeOfLanguage) {
  const English reset;
  test::TempDir dir;
  // The texts are functions, not strings, because each must be worked out again after every switch
  // of language.
  struct Case {
    const char* what;
    std::function<void(testing::HeadlessFrames&)> open;
    std::function<std::string(const AppState&)> shown;
    std::function<std::string(const AppState&)> expected;  // in the current language
  };
  const Case cases[] = {
      {"the browser's missing file",
       [&](testing::HeadlessFrames& h) { confirm_in_open_browser(h, dir.path, "gone.png"); },
       [](const AppState& s) { return s.file_dialog ? s.file_dialog->error : "(no browser)"; },
       [&](const AppState&) {
         return i18n::tr_format("There is no file {path}", {{"path", (dir.path / "gone.png").string()}});
       }},
      {"the browser's missing folder",
       [&](testing::HeadlessFrames& h) { confirm_in_open_browser(h, dir.path, "nowhere/x.png"); },
       [](const AppState& s) { return s.file_dialog ? s.file_dialog->error : "(no browser)"; },
       [&](const AppState&) {
         // Only the missing folder is named, not the typed file: "nowhere/x.png" is reported as
         // the temporary folder plus "nowhere".
         return i18n::tr_format("The folder {folder} does not exist", {{"folder", (dir.path / "nowhere").string()}});
       }},
      {"the shortcut editor's conflict",
       [](testing::HeadlessFrames& h) { chord_in_shortcut_editor(*h.state, 'n', kModCtrl); },
       [](const AppState& s) { return field_of_top_dialog(s, "message"); },
       [](const AppState& s) {
         // The chord stays "Ctrl+N" in each language, while the sentence, the menu name and the
         // command label are translated separately and then joined.
         return i18n::tr_format(
             "{keys} is already in use by {commands} and will be removed from it when you click OK.",
             {{"keys", "Ctrl+N"},
              {"commands", std::string(i18n::tr("File")) + " \u203a " + shown_command_label(s.engine, "file.new")}});
       }},
      {"the shortcut editor's removal",
       [](testing::HeadlessFrames& h) { chord_in_shortcut_editor(*h.state, 0x08, 0); },
       [](const AppState& s) { return field_of_top_dialog(s, "message"); },
       [](const AppState&) { return std::string(i18n::tr("Shortcut removed.")); }},
      {"Batch's unknown action",
       [](testing::HeadlessFrames& h) {
         AppState& s = *h.state;
         s.actions = {{"One", {}}};
         ASSERT_TRUE(run_menu_item_in_ui(s, "file.automate.batch", json()).json());
         // Set after opening, to a name that is not in the list of actions, whose one entry is
         // "One". The refused submit leaves the dialog on top with its "__error" filled.
         s.dialogs.back().fields["action"] = "Gone";
         ASSERT_FALSE(submit_dialog(s, s.dialogs.back().id));
       },
       [](const AppState& s) { return field_of_top_dialog(s, "__error"); },
       [](const AppState&) {
         return i18n::tr_format("there is no action named \u201c{name}\u201d", {{"name", "Gone"}});
       }},
      {"a dialog command that cannot run now",
       [](testing::HeadlessFrames& h) { run_chosen_menu_row(*h.state, "edit.fade", false); },
       [](const AppState& s) { return s.ui.status_message; },
       [](const AppState& s) {
         return i18n::tr_format("{label} is not available right now",
                                {{"label", shown_command_label(s.engine, "edit.fade")}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own editor, so a dialog left open by one case cannot be the top dialog of
    // the next.
    testing::HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1280, 800);
    AppState& s = *h.state;
    switch_to(s, "en");
    c.open(h);
    const std::string english = c.shown(s);
    ASSERT_EQ(english, c.expected(s));
    // The steps from ja to ru to es never pass through English, so a text translated once and then
    // kept would fail, and the last step checks the way back.
    for (const char* code : {"ja", "ru", "es", "en"}) {
      switch_to(s, code);
      h.frame();
      EXPECT_EQ(c.shown(s), c.expected(s)) << code;
      // If a catalogue lacked the sentence, shown and expected could both fall back to English and
      // still agree; this comparison catches that.
      if (std::string_view(code) != "en") {
        EXPECT_NE(c.shown(s), english) << code << ": the catalogue has the words";
      }
    }
  }
}

}  // namespace
}  // namespace qv::ui::dialog_language_test
