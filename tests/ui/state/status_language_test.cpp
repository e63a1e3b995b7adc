// The status line across a change of interface language: what the window said from its catalogue reads
// in the new language (the line shown, the line another document keeps), what came from outside stays
// as it came, and the names a message carries are never translated.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "support/ui_fixture.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/file_open.hpp"

namespace qv::ui::status_language_test {
namespace {

struct English {
  ~English() { i18n::set_language(i18n::english()); }
};

void switch_to(AppState& s, const char* code) {
  s.engine.preferences.interface.language = code;
  follow_interface_preferences(s);
  ASSERT_EQ(i18n::current_language().code, code);
}

// "{command} done: {name}" as the current language says it of File › New.
std::string new_done(const AppState& s, const std::string& name) {
  return i18n::tr_format("{command} done: {name}", {{"command", shown_command_label(s.engine, "file.new")}, {"name", name}});
}

TEST(StatusLanguage, AMessageOfTheCatalogueIsShownAgainInTheNewLanguage) {
  const English reset;
  auto s = testing::editor();
  switch_to(*s, "en");
  const nlohmann::json size{{"width", 40}, {"height", 30}};
  ASSERT_TRUE(run_ui_command(*s, "file.new", size));
  const uint64_t first = s->engine.slots.at(0).document->id;
  const std::string first_name = s->engine.slots.at(0).document->name;
  ASSERT_TRUE(run_ui_command(*s, "file.new", size));
  follow_active_document_status(*s);
  const std::string second_name = s->engine.slots.at(1).document->name;
  const std::string english = s->ui.status_message;
  ASSERT_EQ(english, new_done(*s, second_name));
  ASSERT_TRUE(s->ui.document_status.contains(first)) << "the first document keeps its line";

  switch_to(*s, "ja");
  const std::string japanese = new_done(*s, second_name);
  ASSERT_NE(japanese, english) << "the catalogue has the words";
  EXPECT_EQ(s->ui.status_message, japanese);
  EXPECT_FALSE(s->ui.status_error);
  EXPECT_EQ(s->ui.document_status.at(first).message, new_done(*s, first_name));
  // Settled with the change: choosing the first document again brings its line, not a "new" one.
  s->engine.active_document = 0;
  follow_active_document_status(*s);
  EXPECT_EQ(s->ui.status_message, new_done(*s, first_name));

  switch_to(*s, "es");
  EXPECT_EQ(s->ui.status_message, new_done(*s, first_name));
  switch_to(*s, "en");
  EXPECT_EQ(s->ui.status_message, "New done: " + first_name) << "and back in English";
}

TEST(StatusLanguage, WordsFromOutsideStayAsTheyCameAndAPhrasesNamesAreKept) {
  const English reset;
  auto s = testing::editor();
  switch_to(*s, "en");
  // A plug-in's text, an engine error the catalogue does not know: written to the line as they are.
  for (const char* outside : {"Plug-in finished: 3 tiles", "no such layer 42"}) {
    say_status(s->ui, i18n::phrase("Preferences saved"));
    s->ui.status_message = outside;
    s->ui.status_error = true;
    switch_to(*s, "ja");
    EXPECT_EQ(s->ui.status_message, outside);
    EXPECT_TRUE(s->ui.status_error);
    switch_to(*s, "en");
    EXPECT_EQ(s->ui.status_message, outside);
  }
  // A phrase's values stay as they are; an engine message inside it reads as its own message.
  say_status(s->ui, i18n::phrase("Couldn't open {name}: {error}",
                                 {{"name", i18n::name_phrase("Preferences saved.png")},
                                  {"error", i18n::message_phrase("not a supported image")}}),
             true);
  switch_to(*s, "ru");
  EXPECT_EQ(s->ui.status_message,
            i18n::tr_format("Couldn't open {name}: {error}",
                            {{"name", "Preferences saved.png"}, {"error", i18n::tr_message("not a supported image")}}));
  EXPECT_TRUE(s->ui.status_message.starts_with("Не удалось открыть Preferences saved.png: ")) << s->ui.status_message;
  EXPECT_TRUE(s->ui.status_error);
}

// Messages whose words depend on a count take the form the new language's rule picks for that count, and
// a tool's hint follows the language while it stays the tool's (it still goes with its tool).
TEST(StatusLanguage, CountedMessagesAndToolHintsAreShownAgainInTheNewLanguage) {
  const English reset;
  auto s = testing::editor();
  switch_to(*s, "en");
  ASSERT_TRUE(run_ui_command(*s, "file.new", {{"width", 40}, {"height", 30}}));
  follow_active_document_status(*s);
  const std::vector<std::string> notes{"first note", "second note", "third note"};
  const auto opened_with_notes = [&] {
    return i18n::tr_format(i18n::tr_plural(i18n::current_language(), 3, "{message} with {n} warning: {first} \u2026",
                                           "{message} with {n} warnings: {first} \u2026"),
                           {{"message", i18n::tr_format("Opened {name}", {{"name", "a.png"}})},
                            {"first", i18n::tr_message("first note")}});
  };
  // A batch run that wrote two files and failed on one.
  const nlohmann::json run{{"files", {"/out/one.png", "/out/two.png"}},
                           {"errors", {{{"file", "/in/three.png"}, {"error", "bad"}}}}};
  const auto batch_report = [&] {
    return i18n::tr_format(i18n::tr_plural(i18n::current_language(), 2, "Batch wrote {n} file to {folder}",
                                           "Batch wrote {n} files to {folder}"),
                           {{"folder", "/out"}}) +
           i18n::tr_format("; {count} failed: ", {{"count", "1"}}) + "three.png (bad)";
  };
  struct Case {
    const char* what;
    std::function<void()> say;
    std::function<std::string()> expected;
    const char* russian_start;
  };
  const Case cases[] = {
      {"an open's warnings", [&] { finish_document_open(*s, "a.png", notes); }, opened_with_notes,
       "Открыт файл a.png, 3 предупреждения: "},
      {"a batch run's report", [&] { set_done_status(*s, 0, batch_run_message("file.automate.batch", run)); },
       batch_report, "Пакетная обработка записала 2 файла в /out; "},
  };
  for (const Case& c : cases) {
    switch_to(*s, "en");
    c.say();
    const std::string english = s->ui.status_message;
    ASSERT_EQ(english, c.expected()) << c.what;
    switch_to(*s, "ru");
    EXPECT_EQ(s->ui.status_message, c.expected()) << c.what;
    EXPECT_TRUE(s->ui.status_message.starts_with(c.russian_start)) << c.what << ": " << s->ui.status_message;
    switch_to(*s, "cs");
    EXPECT_EQ(s->ui.status_message, c.expected()) << c.what;
    EXPECT_NE(s->ui.status_message, english) << c.what;
    switch_to(*s, "en");
    EXPECT_EQ(s->ui.status_message, english) << c.what;
  }

  // Off the image there is no colour to take: the Eyedropper's hint says so.
  s->ui.active_tool = kToolBrush;
  pick_color_at(*s, -5, -5, {});
  ASSERT_EQ(s->ui.status_message, "No color to sample here");
  switch_to(*s, "ja");
  EXPECT_EQ(s->ui.status_message, i18n::tr("No color to sample here"));
  EXPECT_NE(s->ui.status_message, "No color to sample here") << "the catalogue has the words";
  drop_stale_tool_hint(s->ui);
  EXPECT_EQ(s->ui.status_message, i18n::tr("No color to sample here")) << "still the tool's hint";
  s->ui.active_tool = kToolType;
  drop_stale_tool_hint(s->ui);
  EXPECT_EQ(s->ui.status_message, "") << "the hint goes with its tool, in the new language too";
}

}  // namespace
}  // namespace qv::ui::status_language_test
