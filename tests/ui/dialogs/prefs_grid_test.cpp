// The Preferences page's rows: labels from setting keys, drop-downs from the setting rules, settings
// kept but not yet in effect drawn disabled, and values written back only when a control changed them.
#include "ui/dialogs/preferences/prefs_grid.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../editor_fixture.hpp"
#include "../headless_frames.hpp"
#include "cms/builtin.hpp"
#include "prefs/pref_rules.hpp"
#include "prefs/preferences.hpp"
#include "prefs/prefs_read.hpp"
#include "support/temp_dir.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/toolkit/labels.hpp"

namespace qv::ui::prefs_grid_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

TEST(PrettifyLabel, WordsAndLeadingAbbreviations) {
  struct Case { const char* in; const char* out; };
  // The abbreviations are whole words in any place: "useGpu" and "memoryUsageMb" too.
  for (const Case& c :
       {Case{"", ""}, Case{"a", "A"}, Case{"uiScale", "UI scale"}, Case{"ui", "UI"},
        Case{"gpuBackend", "GPU backend"}, Case{"useGpu", "Use GPU"},
        Case{"psdCompatibility", "PSD compatibility"}, Case{"exifData", "EXIF data"},
        Case{"hudColor", "HUD color"}, Case{"mb", "(MB)"}, Case{"effectCacheMb", "Effect cache (MB)"},
        Case{"memoryUsageMb", "Memory usage (MB)"}, Case{"guide", "Guide"}, Case{"umbra", "Umbra"},
        Case{"\u00dfx", "SSx"}, Case{"\u00e9lan\u00c9toile", "\u00c9lan \u00e9toile"},
        Case{"a\xff"
             "B",
             "A\xff b"}})
    EXPECT_EQ(prettify_label(c.in), c.out) << c.in;
}

TEST(PrefChoices, EntriesFromTheRulesAndTheLanguages) {
  const std::vector<TextChoice> language = pref_choice_entries("interface.language");
  ASSERT_EQ(language.size(), 8u);
  EXPECT_EQ(language[0], (TextChoice{"auto", "Automatic"}));
  EXPECT_EQ(language[1], (TextChoice{"en", "English"}));
  EXPECT_EQ(language[2].first, "ja");
  EXPECT_EQ(pref_choice_entries("interface.uiScale"),
            (std::vector<TextChoice>{{"auto", "Automatic"}, {"100", "100%"}, {"200", "200%"}}));
  EXPECT_EQ(pref_choice_entries("performance.gpuBackend").front().second,
            pref_choice_label("performance.gpuBackend", "auto"));
  EXPECT_TRUE(pref_choice_entries("general.noSuchSetting").empty());
  EXPECT_EQ(pref_choice_label("performance.gpuBackend", "gl"), "OpenGL");
  EXPECT_EQ(pref_choice_label("rawDefaults.bitDepth", "16"), "16 Bits/Channel");
  EXPECT_EQ(pref_choice_label("interface.theme", "studioLight"), "Studio Light Theme");
  // Only what has no effect here stays unavailable, each with its reason: a raw file opens in the
  // space, depth and resolution its page sets, not yet sharpened, as a smart object or auto-toned.
  for (const char* key : {"rawDefaults.colorSpace", "rawDefaults.bitDepth", "rawDefaults.resolution"})
    EXPECT_TRUE(pref_unavailable_reason(key).empty()) << key;
  for (const char* key : {"rawDefaults.sharpenFor", "rawDefaults.openAsSmartObject", "rawDefaults.applyAutoTone"})
    EXPECT_FALSE(pref_unavailable_reason(key).empty()) << key;
  EXPECT_TRUE(pref_unavailable_reason("interface.uiFontSize").empty());
  EXPECT_TRUE(pref_unavailable_reason("scratchDisks.disks").empty());
  EXPECT_TRUE(pref_unavailable_reason("interface.uiScale").empty());
  for (std::string_view key : unavailable_pref_keys())
    EXPECT_FALSE(pref_unavailable_reason(key).empty()) << key;
  EXPECT_FALSE(pref_unavailable_reason("general.colorPicker").empty());
}

// Every setting of every page has a label of its own, not one made from its key, and every language
// holds that label and the labels of its choices; the raw colour spaces are the built-in profiles'
// own names, which no language translates.
TEST(PrefLabels, EverySettingIsLabelledAndEveryLanguageHoldsItsTexts) {
  // Names of formats and graphics interfaces, and numbers, read the same everywhere.
  const std::set<std::string, std::less<>> kNames = {"PNG",    "JPEG",  "GIF",    "WebP", "Vulkan",
                                                     "Metal",  "OpenGL", "DirectX 12", "100%", "200%"};
  const json sections = preference_sections_value(prefs::default_preferences());
  size_t settings = 0;
  for (const prefs::PrefsSection& page : prefs::prefs_sections()) {
    ASSERT_TRUE(sections.contains(std::string(page.key))) << page.key;
    for (const auto& [key, value] : sections[std::string(page.key)].items()) {
      const std::string full = std::string(page.key) + "." + key;
      ++settings;
      const std::string_view label = pref_label(full);
      EXPECT_FALSE(label.empty()) << full << " has no label";
      std::vector<std::string> texts{std::string(label)};
      if (full == "rawDefaults.colorSpace") {
        for (const TextChoice& c : pref_choice_entries(full))
          EXPECT_EQ(c.second, cms::builtin_profile(c.first)->description) << c.first;
      } else if (full != "interface.language") {
        for (const TextChoice& c : pref_choice_entries(full)) texts.push_back(c.second);
      }
      for (const i18n::Language& l : i18n::languages().subspan(1))
        for (const std::string& text : texts)
          EXPECT_TRUE(i18n::catalog(l).plain.contains(text) || kNames.contains(text))
              << l.code << ": \"" << text << "\" (" << full << ")";
    }
  }
  EXPECT_GT(settings, 120u);
  // A word that means another thing for one setting reads as that setting's.
  EXPECT_EQ(pref_choice_label("export.quickExportLocation", "ask"), "Ask each time");
  EXPECT_EQ(pref_choice_label("fileHandling.imagePreviews", "ask"), "Ask when saving");
  EXPECT_EQ(pref_choice_label("unitsAndRulers.pointSize", "postScript"), "PostScript (72 points/inch)");
}

// Drawing a page changes nothing: a colour that does not read stays as typed until its button is used,
// and an unknown choice stays until one is picked. Picking from the list stores the entry's key.
TEST(PrefsGridRows, WritesBackOnlyWhatTheUserChanged) {
  BareFrames f(ImVec2(760, 560), ImVec2(800, 600));
  json values = {{"language", "auto"}, {"uiScale", "300"}, {"uiFontSize", "small"}, {"showTooltips", true},
                 {"skip", nullptr}, {"nested", json::object()}, {"recent", json::array({"a", "b"})}};
  json colours = {{"customLight", "red"}};
  const json before = values, colours_before = colours;
  const std::vector<std::string> keys{"language", "uiScale", "uiFontSize", "showTooltips", "skip", "nested", "recent"};
  const std::vector<std::string> colour_keys{"customLight"};
  bool changed = false;
  const auto body = [&] {
    if (ImGui::BeginTable("grid", 2)) {
      changed |= prefs_grid_rows(keys, "interface", values, i18n::english());
      changed |= prefs_grid_rows(colour_keys, "transparencyAndGamut", colours, i18n::english());
      ImGui::EndTable();
    }
  };
  for (int i = 0; i < 3; ++i) f.frame(ImVec2(-1, -1), false, body);
  EXPECT_FALSE(changed);
  EXPECT_EQ(values, before);
  EXPECT_EQ(colours, colours_before);
  const RectF box = BareFrames::rect("qv-pref.interface.language");
  ASSERT_GT(box.x1, box.x0);
  EXPECT_GT(BareFrames::rect("qv-pref.interface.uiScale").x1, 0.0f);
  EXPECT_GT(BareFrames::rect("qv-pref.interface.uiFontSize").x1, 0.0f);
  f.click(BareFrames::middle(box), body);
  f.frame(ImVec2(-1, -1), false, body);
  const RectF ja = BareFrames::rect("qv-choice.pref-interface.language.2");
  ASSERT_GT(ja.x1, ja.x0);
  f.click(BareFrames::middle(ja), body);
  EXPECT_TRUE(changed);
  EXPECT_EQ(values["language"], "ja");
  EXPECT_EQ(values["uiScale"], "300");
  EXPECT_EQ(values["uiFontSize"], "small");
}

// Every row of every page has a control that edits its setting in the page's copy, driven as a hand
// does: a click on a checkbox, a pick from a drop-down, a drag on a number field, typing in a text
// field, a colour from the picker, Clear on a list. Unavailable rows draw no control and keep their value.
struct PageDriver {
  BareFrames f{ImVec2(980, 1900), ImVec2(1000, 1920)};
  std::string section;
  json values;
  std::vector<std::string> keys;

  void body() {
    if (ImGui::BeginTable("grid", 2)) {
      (void)prefs_grid_rows(keys, section, values, i18n::english());
      ImGui::EndTable();
    }
  }
  void frame(ImVec2 at = ImVec2(-1, -1), bool down = false) {
    f.frame(at, down, [&] { body(); });
  }
  void click(ImVec2 at) {
    f.click(at, [&] { body(); });
  }
  // A slow drag: a few points a frame, as a hand moves, so no single frame moves a whole unit.
  void drag(ImVec2 from, float dx) {
    frame(from, false);
    frame(from, true);
    for (int i = 1; i <= 30; ++i) frame(ImVec2(from.x + dx * static_cast<float>(i) / 30, from.y), true);
    frame(ImVec2(from.x + dx, from.y), false);
    frame();
  }
  void type(ImVec2 at, const char* text) {
    click(at);
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(at);
    frame();
  }
  // Moves the row's value away from what it holds; false when the row shows no control for it.
  bool drive(const std::string& key) {
    const std::string full = section + "." + key;
    frame();
    const RectF r = BareFrames::rect("qv-pref." + full);
    if (r.x1 <= r.x0) return false;
    const ImVec2 mid = BareFrames::middle(r);
    const json& v = values[key];
    if (v.is_boolean()) {
      click(mid);
    } else if (v.is_number()) {
      const auto range = prefs::pref_range(full);
      const bool at_min = range && v.get<double>() <= range->first;
      drag(mid, at_min ? 90.0f : -90.0f);
    } else if (v.is_string() && !pref_choice_entries(full).empty()) {
      const std::vector<TextChoice> entries = pref_choice_entries(full);
      click(mid);
      frame();
      const size_t pick = entries[0].first == v.get<std::string>() ? 1 : 0;
      const RectF row = BareFrames::rect("qv-choice.pref-" + full + "." + std::to_string(pick));
      if (row.x1 <= row.x0) return false;
      click(BareFrames::middle(row));
    } else if (v.is_string() && prefs::is_color_pref(full)) {
      // The picker opens at the pointer; its saturation square starts past the popup's padding.
      click(mid);
      frame(mid);
      click(ImVec2(mid.x + 60, mid.y + 60));
    } else if (v.is_string()) {
      type(mid, "x");
    } else if (v.is_array()) {
      click(mid);
    }
    // A click on an empty place ends the gesture: a press on the next row in the same place would
    // otherwise make a double click with this one.
    click(ImVec2(970, 1890));
    return true;
  }
};

TEST(PrefsGridRows, EveryRowOfEveryPageEditsItsSetting) {
  const json defaults = preference_sections_value(prefs::default_preferences());
  size_t rows = 0;
  for (const prefs::PrefsSection& page : prefs::prefs_sections()) {
    SCOPED_TRACE(std::string(page.key));
    PageDriver d;
    d.section = std::string(page.key);
    d.values = defaults[d.section];
    // A list starts with an entry, so that Clear has something to clear; the disks have their own rows.
    for (auto& [k, v] : d.values.items())
      if (v.is_array() && d.section != "scratchDisks") v = json::array({"a.psd"});
    for (auto& [k, _] : d.values.items()) d.keys.push_back(k);
    EXPECT_TRUE(section_has_available_settings(json{{d.section, d.values}}, d.section));
    for (const std::string& key : d.keys) {
      const std::string full = d.section + "." + key;
      if (d.section == "scratchDisks") continue;
      const json before = d.values[key];
      const bool unavailable = !pref_unavailable_reason(full).empty();
      EXPECT_EQ(d.drive(key), !unavailable) << full;
      if (unavailable)
        EXPECT_EQ(d.values[key], before) << full;
      else
        EXPECT_NE(d.values[key], before) << full;
      // The edited value is one the rules take.
      EXPECT_TRUE(prefs::check_pref_rules(full, d.values[key])) << full << " " << d.values[key];
      ++rows;
    }
  }
  EXPECT_GT(rows, 100u);
}

// The Scratch Disks page lists its folders with the space left on each, or why it cannot tell: a
// folder that is gone says so. Add, enable, type a folder and remove, each an edit of the page's copy.
TEST(PrefsGridRows, ScratchDisksAreFoldersWithTheirFreeSpace) {
  test::TempDir dir;
  PageDriver d;
  d.section = "scratchDisks";
  d.values = {{"disks", json::array({{{"path", "(system temp)"}, {"enabled", true}},
                                     {{"path", (dir.path / "gone").string()}, {"enabled", false}}})}};
  d.keys = {"disks"};
  d.frame();
  ASSERT_GT(BareFrames::rect("qv-pref.scratchDisks.disks.1.path").x1, 0.0f);
  EXPECT_EQ(scratch_folder_state("(system temp)", i18n::english()).find("free"),
            scratch_folder_state("(system temp)", i18n::english()).size() - 4);
  EXPECT_EQ(scratch_folder_state((dir.path / "gone").string(), i18n::english()), "Folder not found");
  EXPECT_EQ(scratch_folder_state("", i18n::english()), "No folder chosen");
  EXPECT_NE(scratch_folder_state(dir.path.string(), i18n::english()).find(" free"), std::string::npos);

  d.click(BareFrames::middle(BareFrames::rect("qv-pref.scratchDisks.disks.add")));
  ASSERT_EQ(d.values["disks"].size(), 3u);
  EXPECT_EQ(d.values["disks"][2], (json{{"enabled", true}, {"path", ""}}));
  d.frame();
  d.click(BareFrames::middle(BareFrames::rect("qv-pref.scratchDisks.disks.1.enabled")));
  EXPECT_EQ(d.values["disks"][1]["enabled"], true);
  d.frame();
  d.type(BareFrames::middle(BareFrames::rect("qv-pref.scratchDisks.disks.2.path")), "/tmp");
  EXPECT_EQ(d.values["disks"][2]["path"], "/tmp");
  d.frame();
  d.click(BareFrames::middle(BareFrames::rect("qv-pref.scratchDisks.disks.0.remove")));
  ASSERT_EQ(d.values["disks"].size(), 2u);
  EXPECT_EQ(d.values["disks"][0]["path"], (dir.path / "gone").string());
  // What the page wrote reads back as the record's disks.
  auto set = prefs::set_pref_value(prefs::default_preferences(), "scratchDisks.disks", d.values["disks"]);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->scratch_disks.disks.size(), 2u);
  EXPECT_EQ(set->scratch_disks.disks[1].path, "/tmp");
}

// The Interface page in each of the seven languages: every row's label and every choice its drop-downs
// offer come from the language's catalogue, and the checkboxes show their label in that language.
TEST(PrefsGridRows, TheInterfacePageSpeaksEveryLanguage) {
  const json interface = preference_sections_value(prefs::default_preferences())["interface"];
  std::vector<std::string> texts;
  for (const auto& [key, value] : interface.items()) {
    texts.emplace_back(pref_label("interface." + key));
    if (key == "language") continue;  // the languages are named in their own tongues
    for (const TextChoice& c : pref_choice_entries("interface." + key)) texts.push_back(c.second);
  }
  const i18n::Language& before = i18n::current_language();
  std::map<std::string, float> english_width;
  for (const i18n::Language& l : i18n::languages()) {
    SCOPED_TRACE(std::string(l.code));
    if (l.index != i18n::english().index) {
      for (const std::string& text : texts)
        EXPECT_TRUE(i18n::catalog(l).plain.contains(text)) << "\"" << text << "\" is not in the catalogue";
    }
    i18n::set_language(l);
    BareFrames f(ImVec2(760, 560), ImVec2(800, 600));
    json values = interface;
    std::vector<std::string> keys;
    for (const auto& [key, _] : values.items()) keys.push_back(key);
    const auto body = [&] {
      if (ImGui::BeginTable("grid", 2)) {
        (void)prefs_grid_rows(keys, "interface", values, l);
        ImGui::EndTable();
      }
    };
    f.frame(ImVec2(-1, -1), false, body);
    // Labels whose translations differ in length from the English in every language, so the box's width
    // tells which was drawn even in a face of one width for every glyph.
    for (const char* box : {"showMenuColors", "dynamicColorSliders"}) {
      const RectF r = BareFrames::rect(std::string("qv-pref.interface.") + box);
      ASSERT_GT(r.x1, r.x0) << box;
      if (l.index == i18n::english().index)
        english_width[box] = r.x1 - r.x0;
      else
        EXPECT_NE(r.x1 - r.x0, english_width[box]) << box << " shows its English label";
    }
  }
  i18n::set_language(before);
}

// "Reset GPU Backend" puts the back end back to "auto" in the page's working copy only, and is
// unavailable while it already is "auto"; a missing or mistyped value counts as chosen.
TEST(GpuBackendResetRow, ClickStoresAutoUnlessItAlreadyIs) {
  struct Case {
    json performance;
    bool enabled;
  };
  for (const Case& c : {Case{{{"gpuBackend", "auto"}, {"useGpu", true}}, false},
                        Case{{{"gpuBackend", "dx12"}, {"useGpu", true}}, true},
                        Case{{{"gpuBackend", "cpu"}}, true}, Case{{{"useGpu", false}}, true},
                        Case{{{"gpuBackend", 3}}, true}, Case{{{"gpuBackend", "AUTO"}}, true}}) {
    BareFrames f(ImVec2(400, 200), ImVec2(800, 600));
    json performance = c.performance;
    int changes = 0;
    const auto body = [&] { changes += gpu_backend_reset_row(performance, i18n::english()) ? 1 : 0; };
    f.frame(ImVec2(-1, -1), false, body);
    EXPECT_EQ(changes, 0) << c.performance;
    EXPECT_EQ(performance, c.performance) << "drawing the row changed the copy";
    const RectF button = BareFrames::rect("qv-prefs.gpuReset");
    ASSERT_GT(button.x1, button.x0) << c.performance;
    f.click(BareFrames::middle(button), body);
    json expected = c.performance;
    if (c.enabled) expected["gpuBackend"] = "auto";
    EXPECT_EQ(performance, expected) << c.performance;
    EXPECT_EQ(changes, c.enabled ? 1 : 0) << c.performance;
    // Once "auto", the next click does nothing.
    f.click(BareFrames::middle(button), body);
    EXPECT_EQ(changes, c.enabled ? 1 : 0) << c.performance;
  }
}

// OK with a value the rules refuse keeps the window and its edits, with the reason in the status line;
// once the value is mended OK puts it into force and closes the window.
TEST(PreferencesDialog, ARefusedValueKeepsTheWindowOpen) {
  auto s = testing::painted_editor(4, 4, {0, 0, 1, 1});
  const uint64_t id = open_preferences_dialog(*s, "interface");
  ASSERT_EQ(s->dialogs.size(), 1u);
  s->dialogs.back().fields["values"]["interface"]["uiScale"] = "300";
  s->dialogs.back().fields["values"]["interface"]["showTooltips"] = false;
  settle_dialogs(*s, id, std::nullopt);
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find("uiScale"), std::string::npos) << s->ui.status_message;
  EXPECT_EQ(s->dialogs.back().fields["values"]["interface"]["showTooltips"], false);
  EXPECT_TRUE(s->engine.preferences.interface.show_tooltips);
  s->dialogs.back().fields["values"]["interface"]["uiScale"] = "200";
  const auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_EQ(s->engine.preferences.interface.ui_scale, prefs::UiScale::Scale200);
  EXPECT_FALSE(s->engine.preferences.interface.show_tooltips);
}

}  // namespace
}  // namespace qv::ui::prefs_grid_test
