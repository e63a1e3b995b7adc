// The status line across a change of interface language: what the window said from its catalogue reads
// in the new language (the line shown, the line another document keeps), what came from outside stays
// as it came, and the names a message carries are never translated.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "paint/brush_settings.hpp"
#include "support/ui_fixture.hpp"
#include "ui/language_switch.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/actions/actions_list.hpp"
#include "ui/panels/measurement/measurement_log.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/status_readouts.hpp"
#include "ui/tools/ai_segment.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/tool_reset.hpp"

namespace qv::ui::status_language_test {
namespace {

using testing::English;
using testing::switch_to;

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

// The tools' and panels' own messages, an engine error and the notices, each said in one language and read
// again in the others: the status line as the bar draws it and as the control port reads it (an engine
// error there in its English words), and a notice's title, follow every change; the names and reasons they
// carry stay as they came.
TEST(StatusLanguage, EveryKindOfMessageFollowsEachChangeOfLanguage) {
  const English reset;
  auto s = testing::editor();
  switch_to(*s, "en");
  ASSERT_TRUE(run_ui_command(*s, "file.new", {{"width", 40}, {"height", 30}}));
  follow_active_document_status(*s);
  const auto words = [](std::string_view english) { return std::string(i18n::tr(english)); };
  struct Case {
    const char* what;
    std::function<void()> say;
    std::function<std::string()> expected;  // the line in the current language
    bool notice = false;                    // the newest notice's title reads the same
    bool port_english = false;              // an engine error: the line holds its English words
  };
  const Case cases[] = {
      {"a tool's reset", [&] { reset_tool(*s, kToolBrush); },
       [&] { return i18n::tr_format("Reset {tool}", {{"tool", i18n::tr("Brush Tool")}}); }},
      {"every tool's reset", [&] { reset_all_tools(*s); }, [&] { return words("Reset all tools"); }},
      {"a brush value that is no number",
       [&] {
         paint::BrushSettings after = s->engine.tool_settings.settings;
         after.size = std::numeric_limits<float>::quiet_NaN();
         apply_brush_settings(*s, s->engine.tool_settings.settings, after, BrushPointerFrame{});
       },
       [&] { return words("The brush was not changed: a value is not a finite number"); }},
      {"the AI's absence, with its reason",
       [&] {
         s->ai_selection.unavailable_reason = "libmodel.so.1: cannot open shared object file";
         s->ai_selection.unavailable_told = false;
         (void)select_subject_ai(*s, nlohmann::json::object());
       },
       [&] {
         return i18n::tr_format("VESKA AI unavailable ({reason}): using the classic Select Subject",
                                {{"reason", "libmodel.so.1: cannot open shared object file"}});
       }},
      {"an action that is not there", [&] { play_action(*s, 99); }, [&] { return words("no such action"); }},
      {"a print with no printer named",
       [&] {
         s->file_dialog.reset();
         ASSERT_TRUE(activate_menu_command(*s, "file.print", nlohmann::json::object()));
         s->dialogs.back().fields["printer"] = "";
         ASSERT_TRUE(submit_dialog(*s, s->dialogs.back().id));
       },
       [&] { return words("No printer is chosen: choose a PDF file to save the page to"); }},
      {"an engine error naming a command", [&] { (void)run_ui_command(*s, "no.such.command", {}); },
       [&] { return i18n::tr_format("unknown command `{id}`", {{"id", "no.such.command"}}); }, false, true},
      {"a file that could not be opened",
       [&] { report_open_failure(*s, "scan.qvdoc", "not a supported image"); },
       [&] {
         return i18n::tr_format("Couldn't open {name}: {error}",
                                {{"name", "scan.qvdoc"}, {"error", i18n::tr_message("not a supported image")}});
       },
       true},
  };
  const auto shown_line = [&] {
    const std::vector<std::string> bar = status_bar_texts(*s);
    return bar.empty() ? std::string() : bar.back();
  };
  for (const Case& c : cases) {
    for (const char* made_in : {"en", "ja"}) {
      switch_to(*s, made_in);
      s->ui.active_tool = kToolBrush;
      c.say();
      switch_to(*s, "en");
      const std::string english = c.expected();
      switch_to(*s, made_in);
      if (!c.port_english) {
        ASSERT_EQ(s->ui.status_message, c.expected()) << c.what << " said in " << made_in;
      }
      for (const char* code : {"ja", "es", "en", "ru"}) {
        switch_to(*s, code);
        const std::string expected = c.expected();
        if (std::string_view(code) != "en") {
          switch_to(*s, "en");
          EXPECT_NE(c.expected(), expected) << c.what << ": the " << code << " catalogue has the words";
          switch_to(*s, code);
        }
        EXPECT_EQ(s->ui.status_message, c.port_english ? english : expected)
            << c.what << ", said in " << made_in << ", read in " << code;
        EXPECT_EQ(shown_line(), expected) << c.what << ", said in " << made_in << ", drawn in " << code;
        if (c.notice) {
          ASSERT_FALSE(s->ui.notices.empty()) << c.what;
          EXPECT_EQ(s->ui.notices.back().title, expected) << c.what << ": the notice, read in " << code;
        }
      }
    }
  }
}

// The Measurement Log's headings and the words the log writes into its rows are shown in the interface
// language; its numbers, names and dates as they are.
TEST(StatusLanguage, TheMeasurementLogsHeadingsAndWordsReadInTheInterfaceLanguage) {
  const English reset;
  struct Cell {
    const char* key;
    const char* value;
    const char* english;  // the catalogue text it reads as; null: shown as it is
  };
  const Cell cells[] = {
      {"source", "Ruler Tool", "Ruler Tool"},       {"source", "Selection", "Selection"},
      {"label", "Measurement 07", nullptr},         {"label", "Measurements 2", nullptr},
      {"label", "Feature", nullptr},
      {"document", "Selection", nullptr},           {"area", "12.5", nullptr},
  };
  for (const char* code : {"ja", "ru", "en"}) {
    i18n::set_language(*i18n::language_from_code(code));
    EXPECT_EQ(measurement_column_heading("grayMean"), i18n::tr("Gray Value (Mean)")) << code;
    EXPECT_EQ(measurement_column_heading("dateTime"), i18n::tr("Date and Time")) << code;
    EXPECT_EQ(measurement_column_heading("unknownKey"), "unknownKey") << code;
    for (const Cell& c : cells)
      EXPECT_EQ(measurement_cell_text(c.key, c.value), c.english ? std::string(i18n::tr(c.english)) : c.value)
          << code << " " << c.key << " " << c.value;
    EXPECT_EQ(measurement_cell_text("label", "Measurement 12"), i18n::tr_format("Measurement {n}", {{"n", "12"}}))
        << code;
    EXPECT_EQ(measurement_cell_text("label", "Feature 3"), i18n::tr_format("Feature {n}", {{"n", "3"}})) << code;
  }
  i18n::set_language(*i18n::language_from_code("ja"));
  EXPECT_NE(measurement_column_heading("grayMean"), "Gray Value (Mean)") << "the catalogue has the words";
  EXPECT_NE(measurement_cell_text("label", "Feature 3"), "Feature 3") << "the catalogue has the words";
}

}  // namespace
}  // namespace qv::ui::status_language_test
