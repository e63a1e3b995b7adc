// Messages that carry names, as the window shows them: an engine error kept in English for the control
// port is drawn in the interface language with the layer's name as typed, and the reasons the menus and
// the palette give for a command that cannot run read translated too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/messages.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/frame/dialog_frame.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/command_palette.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/status_readouts.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::drawn_messages_test {
namespace {

using testing::HeadlessFrames;

TEST(DrawnMessages, AnEngineErrorWithANameReadsInTheInterfaceLanguage) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1280, 800);
  AppState& s = *h.state;
  // A typed name with a placeholder's braces, letters of two scripts and the message's own words.
  const std::string name = "\u00c9bauche {size} is locked \u80cc\u666f";
  ASSERT_TRUE(run_ui_command(s, "layer.setProps", {{"name", name}, {"locks", {{"pixels", true}}}}));
  run_chosen_menu_row(s, "image.adjustments.invert", false);
  const std::string english = "Could not complete your request because the layer \"" + name + "\" is locked";
  ASSERT_EQ(s.ui.status_message, english);
  ASSERT_TRUE(s.ui.status_error);

  record_drawn_texts(true);
  const std::pair<const char*, std::string> shown[] = {
      {"en", english},
      {"ja",
       "\u30ec\u30a4\u30e4\u30fc\u300c" + name +
           "\u300d\u304c\u30ed\u30c3\u30af\u3055\u308c\u3066\u3044\u308b\u305f\u3081\u3001\u8981\u6c42\u3092"
           "\u5b8c\u4e86\u3067\u304d\u307e\u305b\u3093\u3067\u3057\u305f"},
      {"ru",
       "\u041d\u0435 \u0443\u0434\u0430\u043b\u043e\u0441\u044c \u0432\u044b\u043f\u043e\u043b\u043d\u0438"
       "\u0442\u044c \u0437\u0430\u043f\u0440\u043e\u0441: \u0441\u043b\u043e\u0439 \u00ab" +
           name + "\u00bb \u0437\u0430\u0431\u043b\u043e\u043a\u0438\u0440\u043e\u0432\u0430\u043d"},
  };
  for (const auto& [code, text] : shown) {
    s.engine.preferences.interface.language = code;
    h.frame();
    h.frame();
    const std::vector<std::string>& drawn = last_frame_texts();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), text), drawn.end()) << code << ": the bar draws " << text;
    EXPECT_EQ(status_bar_texts(s).back(), text) << code;
    EXPECT_EQ(s.ui.status_message, english) << code << ": the port reads the message in English";
  }
  record_drawn_texts(false);

  // A notice's title and lines made below the interface, and an error box's message, read the same way.
  const std::string unknown_format = base::compose(base::msg::kUnknownFileFormat, {{"name", "scan.xyz"}});
  add_notice(s.ui, english, {unknown_format}, true);
  s.engine.preferences.interface.language = "ru";
  record_drawn_texts(true);
  h.frame();
  h.frame();
  const std::vector<std::string>& carded = last_frame_texts();
  const std::string russian = shown[2].second;
  EXPECT_NE(std::find(carded.begin(), carded.end(), russian), carded.end()) << "the notice's title";
  const std::string line =
      "\u2022 \u043d\u0435\u0438\u0437\u0432\u0435\u0441\u0442\u043d\u044b\u0439 "
      "\u0444\u043e\u0440\u043c\u0430\u0442 \u0444\u0430\u0439\u043b\u0430: scan.xyz";
  EXPECT_NE(std::find(carded.begin(), carded.end(), line), carded.end()) << "the notice's line";
  record_drawn_texts(false);
  EXPECT_EQ(error_box_text({{"message", english}}), russian);
  EXPECT_EQ(s.ui.notices.back().title, english) << "the port reads the notice in English";

  // A message no template or entry knows is drawn as it is.
  s.ui.status_message = "the scanner said E42 to \u00c9bauche";
  s.engine.preferences.interface.language = "ja";
  h.frame();
  EXPECT_EQ(status_bar_texts(s).back(), s.ui.status_message);
  s.engine.preferences.interface.language = "en";
  h.frame();
  i18n::set_language(i18n::english());
}

// The reason a menu row, the palette and a refused shortcut give for a command that cannot run reads in
// the interface language when the engine's command words it itself.
TEST(DrawnMessages, AvailabilityReasonsReadInTheInterfaceLanguage) {
  auto s = testing::painted_editor(16, 16, {0, 0, 4, 4});
  i18n::set_language(*i18n::language_from_code("ru"));
  EXPECT_EQ(unavailable_reason(s->engine, "edit.undo"),
            "\u043d\u0435\u0447\u0435\u0433\u043e \u043e\u0442\u043c\u0435\u043d\u044f\u0442\u044c");
  PaletteEntry undo{"edit.undo", "Undo", "", 0, false, "", "Undo"};
  EXPECT_EQ(palette_entry_note(*s, undo), unavailable_reason(s->engine, "edit.undo"));
  i18n::set_language(*i18n::language_from_code("ja"));
  run_shortcut_command(*s, "edit.redo");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_TRUE(s->ui.status_message.ends_with(
      ": \u3084\u308a\u76f4\u3059\u64cd\u4f5c\u304c\u3042\u308a\u307e\u305b\u3093"))
      << s->ui.status_message;
  i18n::set_language(i18n::english());
  EXPECT_EQ(unavailable_reason(s->engine, "edit.undo"), "nothing to undo");
}

// A form whose OK the engine refuses stays open with the refusal on its error line, and the line follows a
// change of the interface language as the status line does (it kept the English it came in).
TEST(DrawnMessages, AFormsRefusalFollowsTheInterfaceLanguage) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1280, 800);
  AppState& s = *h.state;
  ASSERT_TRUE(run_ui_command(s, "layer.setProps", {{"locks", {{"pixels", true}}}}));
  const auto [opened, id] = open_command_dialog(s, "filter.blur.gaussianBlur");
  ASSERT_TRUE(opened);
  h.frame();
  ASSERT_FALSE(submit_dialog(s, id));
  const auto error_line = [&]() -> std::string {
    for (const OpenDialog& d : s.dialogs)
      if (d.id == id) return d.fields.value("__error", "");
    return "the form closed";
  };
  const std::string english = error_line();
  ASSERT_NE(english.find("is locked"), std::string::npos) << english;
  for (const char* code : {"ru", "ja", "en"}) {
    s.engine.preferences.interface.language = code;
    h.frame();
    h.frame();
    const std::string expected = i18n::shown(i18n::message_phrase(english));
    if (std::string_view(code) != "en") {
      EXPECT_NE(expected, english) << code << ": the message has a translation";
    }
    EXPECT_EQ(error_line(), expected) << code;
  }
}

}  // namespace
}  // namespace qv::ui::drawn_messages_test
