// The real window in Japanese, driven through the control port: with each tool active, the dock's
// panels shown and each menu of the bar open (the menus also in Chinese and Russian), the texts the frames
// render (as `ui.texts` records them) hold no English words outside the names every language keeps, nor do
// the Automate, Scripts and export forms, System Info's row labels and the Pen's status line; and recording
// stops, and refuses a wrong value, as a client meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "prefs/preferences.hpp"
#include "support/control_window.hpp"
#include "support/english_words.hpp"
#include "ui/shell/control_methods.hpp"

namespace qv::app::window_languages_test {
namespace {

using nlohmann::json;
using test::call;

// Names (of the program, formats, font technologies and the sample text), key names and units every
// language shows as they are (Japanese writes "pixel" and "inch" so).
const std::set<std::string, std::less<>> kKept = {
    "VESKA", "RGB",   "CMYK",     "Lab",   "PSD",   "px",        "pt",    "sRGB", "GPU", "Ctrl",
    "Cmd",   "Shift", "Alt",      "Enter", "Esc",   "Tab",       "OK",    "ppi",  "bit", "Web",
    "PNG",   "Raw",   "OpenType", "Lorem", "Ipsum", "JPEG",      "TIFF",  "GIF",  "PDF", "HTML",
    "URL",   "Kbps",  "ICC",      "IEC",   "HDTV",  "Dorarezoz", "pixel", "inch"};

std::vector<std::string> english_words(std::string_view t) {
  return qv::test::english_words(t, kKept);
}

TEST(WindowLanguages, EveryToolPanelAndMenuReadsInTheInterfaceLanguage) {
  test::TempDir dir;
  std::map<std::string, std::string> english;  // a text still in English -> where it was drawn
  json refused, stopped, english_record;
  size_t menus = 0;
  size_t translated = 0;  // texts drawn in Japanese script, so the language did change
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    (void)call(c, "ui.texts", {{"record", true}});
    english_record = test::settled(c).is_object() ? call(c, "ui.texts")["result"] : json();
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "ja"}});
    const auto take = [&](const std::string& where) {
      (void)test::settled(c);
      (void)test::settled(c);
      const json drawn = call(c, "ui.texts")["result"]["texts"];
      for (const json& t : drawn) {
        const std::string text = t.get<std::string>();
        if (!english_words(text).empty()) english.emplace(text, where);
        if (text.find("\xe3") != std::string::npos) ++translated;  // kana and CJK punctuation
      }
    };
    for (std::string_view tool : ui::tool_names()) {
      (void)call(c, "ui.set", {{"tool", tool}});
      take("tool " + std::string(tool));
    }
    (void)call(c, "ui.set",
               {{"tool", "Brush"},
                {"panels",
                 {{"layers", true},
                  {"history", true},
                  {"properties", true},
                  {"color", true},
                  {"navigator", true},
                  {"character", true}}}});
    take("panels");
    // Each menu of the bar opened by a click, as the frames draw its rows, then closed with Escape: in
    // Japanese and in the other languages whose script has no Latin letters.
    test::WindowSession s{c, {}};
    for (const char* code : {"ja", "zh-hans", "zh-hant", "ru"}) {
      (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", code}});
      (void)test::settled(c);
      const json bar = s.inspect()["menuBar"];
      for (const json& title : bar) {
        (void)test::click_middle(c, title["rect"]);
        (void)s.inspect_until(
            [](const json& j) { return j.contains("menuLevels") && !j["menuLevels"].empty(); });
        take(std::string(code) + " menu " + title["label"].get<std::string>());
        ++menus;
        (void)call(c, "ui.key", {{"key", "Escape"}});
        (void)s.inspect_until(
            [](const json& j) { return j.contains("menuLevels") && j["menuLevels"].empty(); });
      }
    }
    refused = call(c, "ui.texts", {{"record", "yes"}});
    stopped = call(c, "ui.texts", {{"record", false}})["result"];
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "en"}});
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(english_record.is_object());
  EXPECT_EQ(english_record["recording"], true);
  EXPECT_GT(english_record["texts"].size(), 20u) << "the record holds the frame's texts";
  EXPECT_GT(translated, 200u) << "the frames were drawn in Japanese";
  EXPECT_GE(menus, 32u) << "the bar's menus were opened in each language";
  // The document's name and its layer's, and the face's family name, are the user's and the font's.
  for (const auto& [text, where] : english)
    if (text.find("Untitled") == std::string::npos && text != "Background" && text != "Inter")
      ADD_FAILURE() << "\"" << text << "\" (" << where << ") is drawn in English";
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused.dump().find("record"), std::string::npos) << refused.dump();
  EXPECT_EQ(stopped["recording"], false);
  EXPECT_TRUE(stopped["texts"].empty());
}

// In Japanese, the Automate, Scripts and export-to-files forms opened from their menu rows draw no English
// word outside the names every language keeps and the document's name; System Info's rows are labelled in
// Japanese around the values the system gives; and the Pen's status line reads in Japanese.
TEST(WindowLanguages, TheAutomateFormsSystemInfoAndThePensStatusReadInJapanese) {
  test::TempDir dir;
  std::map<std::string, std::string> english;  // a form's text still in English -> its menu row
  std::map<std::string, json> opened;
  std::vector<std::string> system_info, pen_status, faults;
  std::set<std::string> form_texts;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    // The record starts once the window takes the request: while a command holds the state it refuses.
    bool recording = false;
    for (int tries = 0; tries < 100 && !recording; ++tries) {
      (void)test::settled(c);
      recording = call(c, "ui.texts", {{"record", true}})["result"].value("recording", false);
    }
    if (!s.expect(recording, "the window records its texts")) return false;
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "ja"}});
    const auto drawn = [&] {
      (void)test::settled(c);
      (void)test::settled(c);
      std::vector<std::string> texts;
      const json reply = call(c, "ui.texts");
      for (const json& t : reply["result"]["texts"]) texts.push_back(t.get<std::string>());
      return texts;
    };
    for (const char* row : {"file.automate.lensCorrection", "file.automate.contactSheetII",
                            "file.scripts.imageProcessor", "file.export.layersToFiles", "help.systemInfo"}) {
      opened[row] = call(c, "ui.menu.invoke", {{"command", row}});
      const json id = opened[row]["result"]["dialog"];
      if (!s.expect(id.is_number_unsigned(), std::string(row) + ": " + opened[row].dump())) continue;
      const std::string ok = "dialog." + id.dump() + ".ok";
      (void)s.inspect_until(
          [&](const json& j) { return j.contains("widgets") && j["widgets"].contains(ok); });
      // The folders a client's form starts with, named as the client names them beneath its roots
      // ("processed").
      std::set<std::string> folders;
      const json shown = s.inspect();
      for (const json& d : shown["dialogs"])
        if (d["id"] == id && d["fields"].contains("__pathKinds"))
          for (const auto& [key, kind] : d["fields"]["__pathKinds"].items())
            if (d["fields"].value(key, json()).is_string())
              folders.insert(d["fields"][key].get<std::string>());
      for (const std::string& text : drawn()) {
        if (std::string(row) == "help.systemInfo") {
          system_info.push_back(text);
          continue;
        }
        form_texts.insert(text);
        // The folders the forms start with are paths; the prefix and the layer are the document's names,
        // and Contact Sheet's font is a family's name.
        if (!english_words(text).empty() && text.find("Untitled") == std::string::npos &&
            text != "Background" && text != "Inter" && !folders.contains(text) && !text.starts_with("/") &&
            !text.starts_with("./"))
          english.emplace(text, row);
      }
      // A form is cancelled, so its command never runs; System Info has only its OK.
      s.click_widget(std::string(row) == "help.systemInfo" ? ok : "dialog." + id.dump() + ".cancel");
      (void)s.inspect_until([](const json& j) { return j.contains("dialogs") && j["dialogs"].empty(); });
    }
    // Backspace with the Pen and no anchor placed: the line says there is none to remove.
    (void)call(c, "ui.set", {{"tool", "Pen"}});
    (void)call(c, "ui.key", {{"key", "Backspace"}});
    pen_status = drawn();
    (void)call(c, "ui.texts", {{"record", false}});
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "en"}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(opened.size(), 5u);
  for (const auto& [text, row] : english)
    ADD_FAILURE() << "\"" << text << "\" (" << row << ") is drawn in English";
  // The forms drew their rows: the folders' labels in Japanese.
  EXPECT_TRUE(form_texts.contains("\u4fdd\u5b58\u5148") && form_texts.contains("\u30bd\u30fc\u30b9"))
      << "the forms' Source and Destination rows";
  const auto has = [](const std::vector<std::string>& texts, std::string_view part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has(system_info, "\u30d7\u30e9\u30c3\u30c8\u30d5\u30a9\u30fc\u30e0: "))
      << "System Info's platform row is labelled in Japanese: " << json(system_info).dump();
  EXPECT_GT(system_info.size(), 10u) << "the window's texts were recorded";
  for (const char* label : {"Platform: ", "GPU backend: ", "Adapter: ", "Driver: ", "Canvas: "})
    EXPECT_FALSE(has(system_info, label)) << label;
  EXPECT_TRUE(has(pen_status, "\u524a\u9664\u3059\u308b\u30da\u30f3\u306e\u30a2\u30f3\u30ab\u30fc"))
      << "the Pen's status line reads in Japanese: " << json(pen_status).dump();
}

// The shortcut editors and the file dialogs opened from their menu rows in Japanese, each closed again
// with Escape: every text they draw (commands and menus listed in the editor, captions, lists, buttons)
// reads in Japanese, apart from the document's own name, file paths and names every language keeps.
TEST(WindowLanguages, TheShortcutEditorsAndFileDialogsReadInTheInterfaceLanguage) {
  test::TempDir dir;
  std::map<std::string, std::string> english;  // a text still in English -> the dialog that drew it
  std::map<std::string, size_t> japanese;      // texts in Japanese script each dialog drew
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "ja"}});
    (void)call(c, "ui.texts", {{"record", true}});
    test::WindowSession s{c, {}};
    const auto open = [](const json& j) { return !j["dialogs"].empty() || !j["fileDialog"].is_null(); };
    for (const char* id :
         {"edit.keyboardShortcuts", "edit.menus", "file.new", "file.print", "file.export.saveForWebLegacy",
          "file.fileInfo", "file.saveACopy", "file.placeEmbedded"}) {
      const json opened = call(c, "ui.menu.invoke", {{"command", id}});
      if (!s.expect(opened["ok"] == true && open(s.inspect_until(open, std::chrono::seconds(20))),
                    std::string(id) + " opened nothing: " + opened.dump()))
        continue;
      (void)test::settled(c);
      (void)test::settled(c);
      const json drawn = call(c, "ui.texts")["result"]["texts"];
      for (const json& t : drawn) {
        const std::string text = t.get<std::string>();
        if (text.find("\xe3") != std::string::npos) ++japanese[id];  // kana and CJK punctuation
        // A path and a colour's hex code are no words.
        if (!english_words(text).empty() && !text.starts_with("/") && !text.starts_with("#"))
          english.emplace(text, id);
      }
      (void)call(c, "ui.key", {{"key", "Escape"}});
      s.expect(!open(s.inspect_until([&](const json& j) { return !open(j); }, std::chrono::seconds(20))),
               std::string(id) + " stayed open after Escape");
    }
    (void)call(c, "ui.texts", {{"record", false}});
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "en"}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(japanese.size(), 8u) << "each dialog drew in Japanese";
  // The document's name, the name offered for its copy and the files the dialogs list (they open in the
  // folder of the file opened last) are the user's.
  for (const auto& [text, where] : english)
    if (text.find("Untitled") == std::string::npos && text != "Background" && text != "Inter" &&
        !text.ends_with(".png"))
      ADD_FAILURE() << "\"" << text << "\" (" << where << ") is drawn in English";
}

// Names of file formats and standards the settings mention, and the units the Japanese catalogue keeps in
// Latin letters as the country's editors write them.
const std::set<std::string, std::less<>> kPrefsKept = {"EXIF", "HUD",   "JPEG", "PostScript",
                                                       "TIFF", "pixel", "inch", "pica"};

// The Preferences window in Japanese on each of its pages, each scrolled to its end as a wheel would,
// then the colour dialogs: every text drawn reads in Japanese but for the names every language keeps and
// the built-in profiles' own names.
TEST(WindowLanguages, EveryPreferencesPageAndTheColourDialogsReadInTheInterfaceLanguage) {
  test::TempDir dir;
  std::map<std::string, std::string> english;  // a text still in English -> where it was drawn
  std::set<std::string> drawn_texts, gpu_words;
  std::vector<std::string> faults;
  size_t pages = 0, dialogs = 0;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "ja"}});
    (void)call(c, "ui.texts", {{"record", true}});
    const auto take = [&](const std::string& where) {
      (void)test::settled(c);
      // The Performance page names the graphics adapter, driver and back end, and why the compositor
      // was chosen, as the graphics system reports them.
      const json gpu = test::settled(c)["perf"]["timings"]["gpuInfo"];
      for (const auto& [key, value] : gpu.items())
        if (value.is_string())
          for (std::string& w : english_words(value.get<std::string>())) gpu_words.insert(std::move(w));
      // The record is refused while a command holds the window; the next frames give it back.
      json reply = call(c, "ui.texts");
      for (int tries = 0; reply["ok"] != true && tries < 100; ++tries) {
        (void)test::settled(c);
        reply = call(c, "ui.texts");
      }
      if (!s.expect(reply["result"]["texts"].is_array(), "no texts: " + reply.dump().substr(0, 300))) return;
      for (const json& t : reply["result"]["texts"]) {
        const std::string text = t.get<std::string>();
        drawn_texts.insert(text);
        std::vector<std::string> words = english_words(text);
        std::erase_if(words, [&](const std::string& w) { return gpu_words.contains(w) || kPrefsKept.contains(w); });
        // A colour setting's readout ("#4affff") is numbers.
        if (text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char ch) {
              return std::isxdigit(static_cast<unsigned char>(ch));
            }))
          continue;
        if (!words.empty()) english.emplace(text, where);
      }
    };
    const json opened = call(c, "ui.dialog.open", {{"kind", "preferences"}, {"section", "general"}});
    const json prefs = s.open_dialog();
    if (s.expect(opened["ok"] == true && prefs.is_object(), "no Preferences window " + opened.dump())) {
      for (const prefs::PrefsSection& page : prefs::prefs_sections()) {
        const std::string where = "page " + std::string(page.key);
        if (!s.click_widget("prefs.section." + std::string(page.key))) continue;
        (void)s.inspect_until([&](const json& j) {
          return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["section"] == page.key;
        });
        take(where);
        ++pages;
        // The page's rows below its fold, under a wheel over the settings column.
        const json row = s.inspect()["widgets"]["prefs.section." + std::string(page.key)];
        const json reset = s.inspect()["widgets"]["prefs.reset"];
        if (row.is_array() && reset.is_array()) {
          const double x = (reset[0].get<double>() + reset[2].get<double>()) / 2 + 60;
          (void)call(c, "ui.wheel", {{"x", x}, {"y", reset[3].get<double>() + 60}, {"dy", -30}});
          take(where + ", scrolled");
        }
      }
      (void)call(c, "ui.dialog.cancel", {{"dialog", prefs["id"]}});
    }
    for (const char* command : {"edit.colorSettings", "edit.assignProfile", "edit.convertToProfile", "view.proofSetup"}) {
      (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
      const json d = call(c, "ui.dialog.open", {{"kind", "command"}, {"command", command}});
      if (!s.expect(d["ok"] == true, std::string("no dialog of ") + command + " " + d.dump())) continue;
      (void)s.open_dialog();
      take(std::string("dialog of ") + command);
      ++dialogs;
      (void)call(c, "ui.dialog.cancel", {{"dialog", d["result"]["dialog"]}});
    }
    (void)call(c, "ui.texts", {{"record", false}});
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "en"}});
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(pages, prefs::prefs_sections().size());
  EXPECT_EQ(dialogs, 4u);
  // The rows' labels and the lists' choices came from the catalogue: a few of them, in Japanese.
  for (const char* seen : {"\u30e1\u30e2\u30ea\u306e\u4f7f\u7528\u72b6\u6cc1",  // Memory usage
                           "\u4eee\u60f3\u8a18\u61b6\u30c7\u30a3\u30b9\u30af",  // Scratch disks
                           "\u30de\u30c3\u30c1\u30f3\u30b0\u65b9\u6cd5"})        // Intent
    EXPECT_TRUE(drawn_texts.contains(seen)) << seen << " among " << drawn_texts.size() << " texts";
  // The document's name and its layer's, and the face's family name, are the user's and the font's.
  for (const auto& [text, where] : english)
    if (text.find("Untitled") == std::string::npos && text != "Background" && text != "Inter" &&
        !test::builtin_profile_name(text))
      ADD_FAILURE() << "\"" << text << "\" (" << where << ") is drawn in English";
}

}  // namespace
}  // namespace qv::app::window_languages_test
