// The Preferences page's rows: labels from setting keys, drop-downs from the setting rules, settings
// kept but not yet in effect drawn disabled, and values written back only when a control changed them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../editor_fixture.hpp"
#include "../headless_frames.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/preferences/prefs_grid.hpp"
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
  EXPECT_EQ(language[0], (TextChoice{"auto", "Auto"}));
  EXPECT_EQ(language[1], (TextChoice{"en", "English"}));
  EXPECT_EQ(language[2].first, "ja");
  EXPECT_EQ(pref_choice_entries("interface.uiScale"),
            (std::vector<TextChoice>{{"auto", "Auto"}, {"100", "100%"}, {"200", "200%"}}));
  EXPECT_EQ(pref_choice_entries("performance.gpuBackend").front().second, pref_choice_label("auto"));
  EXPECT_TRUE(pref_choice_entries("general.noSuchSetting").empty());
  EXPECT_EQ(pref_choice_label("gl"), "OpenGL");
  EXPECT_EQ(pref_choice_label("16"), "16 Bits/Channel");
  EXPECT_EQ(pref_choice_label("studioLight"), "Studio light");
  EXPECT_FALSE(pref_unavailable_reason("interface.uiFontSize").empty());
  EXPECT_FALSE(pref_unavailable_reason("scratchDisks.disks").empty());
  EXPECT_TRUE(pref_unavailable_reason("interface.uiScale").empty());
  EXPECT_EQ(unavailable_pref_keys().size(), 61u);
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
  // The disabled setting has no drop-down.
  EXPECT_EQ(BareFrames::rect("qv-pref.interface.uiFontSize").x1, 0.0f);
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
