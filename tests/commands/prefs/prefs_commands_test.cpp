// The preferences writer, the path lookup over its tree, and the preference page commands.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/cmd_prefs.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "engine/prefs_json.hpp"
#include "fixture.hpp"

namespace qv::engine {
namespace {

using testing::run;
using testing::start_waiting_job;

using nlohmann::json;

std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// Every page section with the keys it writes (in the byte order the file shows).
const std::vector<std::pair<std::string, std::vector<std::string>>>& section_keys() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kSections = {
      {"general",
       {"alwaysCreateSmartObjectsWhenPlacing", "animatedZoom", "autoShowHomeScreen", "beepWhenDone",
        "colorPicker", "exportClipboard", "imageInterpolation", "resizeImageDuringPlace",
        "useLegacyFreeTransform", "zoomResizesWindows", "zoomWithScrollWheel"}},
      {"interface",
       {"canvasBorder", "canvasColor", "canvasCustomColor", "dynamicColorSliders", "language",
        "showChannelsInColor", "showMenuColors", "showTooltips", "theme", "uiFontSize", "uiScale"}},
      {"workspace",
       {"autoCollapseIconPanels", "autoShowHiddenPanels", "enableFloatingDocumentWindowDocking",
        "enableNarrowOptionsBar", "largeTabs", "openDocumentsAsTabs", "rememberWorkspaceChanges"}},
      {"tools",
       {"doubleClickLayerMaskLaunchesSelectAndMask", "enableFlickPanning", "overscroll",
        "rightClickWithPaintingTools", "showTooltips", "showTransformationValues",
        "snapVectorToolsAndTransformsToPixelGrid", "useShiftKeyForToolSwitch", "useTabletPressure",
        "varyRoundBrushHardnessOnHud", "zoomClickedPointToCenter"}},
      {"historyLog", {"destination", "detail", "enabled", "filePath"}},
      {"fileHandling",
       {"askBeforeSavingLayeredTiff", "autosave", "autosaveMinutes", "ignoreExifProfileTag", "imagePreviews",
        "lowercaseExtension", "maximizePsdCompatibility", "recentFileCount", "recentFiles", "recoverOnLaunch",
        "saveInBackground"}},
      {"export", {"convertToSrgb", "jpegQuality", "metadata", "quickExportFormat", "quickExportLocation"}},
      {"performance",
       {"cacheLevels", "cacheTileSize", "effectCacheMb", "gpuBackend", "historyStates", "legacyCompositing",
        "memoryUsageMb", "useGpu"}},
      {"scratchDisks", {"disks"}},
      {"cursors",
       {"brushPreviewColor", "other", "painting", "showCrosshairInBrushTip",
        "showOnlyCrosshairWhilePainting"}},
      {"transparencyAndGamut",
       {"customDark", "customLight", "gamutWarningColor", "gamutWarningOpacity", "gridColors", "gridSize"}},
      {"unitsAndRulers",
       {"columnWidth", "gutter", "pointSize", "printResolution", "rulers", "screenResolution", "typeUnits"}},
      {"guidesGridAndSlices",
       {"gridColor", "gridStyle", "gridUnit", "gridlineEvery", "guideColor", "guideStyle", "showSliceNumbers",
        "sliceColor", "smartGuideColor", "subdivisions"}},
      {"plugIns",
       {"additionalPluginsFolder", "allowScriptsToConnect", "generatorEnabled", "showExtensionPanels",
        "useAdditionalPluginsFolder"}},
      {"type",
       {"fillNewTypeLayersWithPlaceholder", "fontPreview", "missingGlyphProtection", "recentFonts",
        "showFontNamesInEnglish", "smartQuotes", "textEngine", "useEscToCommit"}},
      {"enhancedControls",
       {"rotateViewWithTrackpad", "scrubbySliderAcceleration", "touchGestures", "zoomWithTrackpadPinch"}},
      {"rawDefaults",
       {"applyAutoTone", "bitDepth", "colorSpace", "openAsSmartObject", "resolution", "sharpenFor"}},
      {"integrations", {"allowAgentControl", "controlPort"}},
  };
  return kSections;
}

TEST(PrefsJsonTest, WritesEveryMemberAndEveryKeyInByteOrder) {
  const json tree = preferences_to_value(default_preferences());
  const auto top = preference_section_keys();
  std::vector<std::string> expected_top(top.begin(), top.end());
  std::sort(expected_top.begin(), expected_top.end());
  EXPECT_EQ(keys_of(tree), expected_top);
  for (const auto& [section, keys] : section_keys()) {
    ASSERT_TRUE(tree.contains(section)) << section;
    EXPECT_EQ(keys_of(tree[section]), keys) << section;  // "gridUnit" before "gridlineEvery": capitals first
  }
}

TEST(PrefsJsonTest, DefaultValuesInTheirStoredForms) {
  const json tree = preferences_to_value(default_preferences());
  EXPECT_EQ(tree["rawDefaults"],
            json::parse(R"({"applyAutoTone": false, "bitDepth": "16", "colorSpace": "opRgb",
      "openAsSmartObject": false, "resolution": 300.0, "sharpenFor": "none"})"));
  EXPECT_EQ(tree["integrations"], json::parse(R"({"allowAgentControl": true, "controlPort": 0})"));
  EXPECT_EQ(tree["performance"],
            json::parse(R"({"cacheLevels": 4, "cacheTileSize": 8192, "effectCacheMb": 768,
      "gpuBackend": "auto", "historyStates": 50, "legacyCompositing": false, "memoryUsageMb": 8192,
      "useGpu": true})"));
  EXPECT_EQ(tree["scratchDisks"],
            json::parse(R"j({"disks": [{"enabled": true, "path": "(system temp)"}]})j"));
  EXPECT_EQ(tree["interface"]["uiScale"], "auto");
  EXPECT_EQ(tree["general"]["imageInterpolation"], "bicubicAutomatic");
  EXPECT_EQ(tree["tools"]["rightClickWithPaintingTools"], "brushPicker");
  EXPECT_EQ(tree["cursors"]["painting"], "normalTip");
  EXPECT_EQ(tree["type"]["textEngine"], "worldReady");
  EXPECT_EQ(tree["guidesGridAndSlices"]["gridUnit"], "inches");
  // Whole-valued floats stay floats and counts stay unsigned integers, so a reader holds them apart.
  EXPECT_TRUE(tree["unitsAndRulers"]["columnWidth"].is_number_float());
  EXPECT_TRUE(tree["guidesGridAndSlices"]["gridlineEvery"].is_number_float());
  EXPECT_TRUE(tree["performance"]["historyStates"].is_number_unsigned());
  EXPECT_TRUE(tree["fileHandling"]["recentFiles"].is_array());
  // Members without a page.
  EXPECT_EQ(tree["shortcuts"], json::object());
  EXPECT_EQ(tree["menus"], json::parse(R"({"colors": {}, "hidden": []})"));
  EXPECT_EQ(tree["toolbar"], json::parse(R"({"hidden": [], "order": []})"));
  EXPECT_EQ(tree["userDictionary"], json::array());
  EXPECT_EQ(tree["workspaces"], json::object());
  EXPECT_EQ(tree["workspaceLocked"], false);
  EXPECT_TRUE(tree["panelLayout"].is_null());
  EXPECT_EQ(tree["dialogs"], json::object());
  EXPECT_EQ(tree["scriptEvents"], json::parse(R"({"bindings": [], "enabled": false})"));
}

TEST(PrefsJsonTest, WritesChangedValues) {
  Preferences p = default_preferences();
  p.raw_defaults.bit_depth = RawBitDepth::Eight;
  p.interface.ui_scale = UiScale::Scale200;
  p.units_and_rulers.gutter = std::numeric_limits<double>::quiet_NaN();
  p.units_and_rulers.column_width = std::numeric_limits<double>::infinity();
  p.raw_defaults.resolution = 240;
  p.integrations.control_port = 70000;
  p.file_handling.recent_files = {"/b.png", "/a.png", "/b.png"};
  p.shortcuts["layer.new"] = "Cmd+Shift+X";
  p.menus.colors["file.open"] = "red";
  p.menus.hidden = {"file.open", "file.open"};
  p.workspaces["Mine"] = json{{"dock", 1}};
  p.panel_layout = json{{"workspace", "Mine"}};
  p.dialogs["imageSize"] = json{{"w", 2}};
  p.script_events = {true, {ScriptBinding{"startApplication", "Hello", "say()", json::array({1})}}};
  const json tree = preferences_to_value(p);
  EXPECT_EQ(tree["rawDefaults"]["bitDepth"], "8");
  EXPECT_EQ(tree["interface"]["uiScale"], "200");
  // A float that is not finite is written as null.
  EXPECT_TRUE(tree["unitsAndRulers"]["gutter"].is_null());
  EXPECT_TRUE(tree["unitsAndRulers"]["columnWidth"].is_null());
  EXPECT_EQ(tree["rawDefaults"]["resolution"], 240.0);
  EXPECT_EQ(tree["integrations"]["controlPort"], 70000u);
  EXPECT_EQ(tree["fileHandling"]["recentFiles"], json::parse(R"(["/b.png", "/a.png", "/b.png"])"));
  EXPECT_EQ(tree["shortcuts"], json::parse(R"({"layer.new": "Cmd+Shift+X"})"));
  EXPECT_EQ(tree["menus"],
            json::parse(R"({"colors": {"file.open": "red"}, "hidden": ["file.open", "file.open"]})"));
  EXPECT_EQ(tree["workspaces"], json::parse(R"({"Mine": {"dock": 1}})"));
  EXPECT_EQ(tree["panelLayout"], json::parse(R"({"workspace": "Mine"})"));
  EXPECT_EQ(tree["dialogs"], json::parse(R"({"imageSize": {"w": 2}})"));
  EXPECT_EQ(tree["scriptEvents"], json::parse(R"j({"enabled": true, "bindings": [{"event": "startApplication",
      "name": "Hello", "script": "say()", "steps": [1]}]})j"));
}

TEST(PrefsJsonTest, PathLookup) {
  Preferences p = default_preferences();
  p.shortcuts["layer.new"] = "Cmd+J";
  p.menus.colors["file.open.recent"] = "blue";
  const json tree = preferences_to_value(p);
  EXPECT_EQ(lookup_pref_path(tree, ""), &tree);
  struct Case {
    const char* path;
    std::optional<json> want;
  };
  const Case cases[] = {
      {"performance.historyStates", json(50u)},
      {"performance", tree["performance"]},
      {"shortcuts.layer.new", json("Cmd+J")},  // the rest is one key, dots included
      {"shortcuts", json{{"layer.new", "Cmd+J"}}},
      {"menus.colors.file.open.recent", json("blue")},
      {"menus.hidden", json::array()},
      {"performance.noSuchKey", std::nullopt},
      {"performance.historyStates.x", std::nullopt},  // a segment applied to a number
      {"shortcuts.layer", std::nullopt},
      {"Performance", std::nullopt},  // keys are compared exactly
      {"performance.", std::nullopt},
      {"nothing", std::nullopt},
  };
  for (const Case& c : cases) {
    const json* found = lookup_pref_path(tree, c.path);
    const std::optional<json> single = get_pref_value(p, c.path);
    if (!c.want) {
      EXPECT_EQ(found, nullptr) << c.path;
      EXPECT_FALSE(single) << c.path;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(*found, *c.want) << c.path;
    ASSERT_TRUE(single) << c.path;
    EXPECT_EQ(*single, *c.want) << c.path;
  }
  EXPECT_EQ(get_pref_value(p, ""), tree);
}

// ---------------------------------------------------------------- page commands

const std::vector<std::pair<std::string, std::string>>& page_titles() {
  static const std::vector<std::pair<std::string, std::string>> kTitles = {
      {"general", "General"},
      {"interface", "Interface"},
      {"workspace", "Workspace"},
      {"tools", "Tools"},
      {"historyLog", "History Log"},
      {"fileHandling", "File Handling"},
      {"export", "Export"},
      {"performance", "Performance"},
      {"scratchDisks", "Scratch Disks"},
      {"cursors", "Cursors"},
      {"transparencyAndGamut", "Transparency & Gamut"},
      {"unitsAndRulers", "Units & Rulers"},
      {"guidesGridAndSlices", "Guides, Grid & Slices"},
      {"plugIns", "Plug-ins"},
      {"type", "Type"},
      {"enhancedControls", "Enhanced Controls"},
      {"rawDefaults", "Raw Develop Defaults"},
      {"integrations", "Integrations"},
  };
  return kTitles;
}

TEST(PrefsPagesTest, EveryPageShowsItsSectionTitleAndCurrentValue) {
  Engine e = new_engine();
  const json defaults = preferences_to_value(default_preferences());
  for (const auto& [section, title] : page_titles()) {
    const std::string id = "edit.preferences." + section;
    // The caller's parameters are not read: the page comes from the command's own id.
    CommandResult r = run(e, id, json{{"__section", "type"}});
    ASSERT_TRUE(r) << id << ": " << r.error().text();
    EXPECT_EQ(result_value(r), (json{{"section", section}, {"title", title}, {"value", defaults[section]}}))
        << id;
  }
  EXPECT_EQ(result_value(run(e, "edit.preferences.rawDefaults"))["title"], "Raw Develop Defaults");

  // The current values, not the defaults.
  e.preferences.performance.history_states = 20;
  e.preferences.raw_defaults.color_space = RawColorSpace::DisplayP3;
  EXPECT_EQ(result_value(run(e, "edit.preferences.performance"))["value"]["historyStates"], 20u);
  EXPECT_EQ(result_value(run(e, "edit.preferences.rawDefaults"))["value"]["colorSpace"], "displayP3");
}

TEST(PrefsPagesTest, ShowPreferencesPageReadsItsSectionParameter) {
  Engine e = new_engine();
  e.preferences.shortcuts["layer.new"] = "Cmd+J";
  const json defaults = preferences_to_value(e.preferences);
  struct Case {
    json params;
    std::string section;
    std::string title;
    json value;
  };
  const Case cases[] = {
      {json::object(), "general", "General", defaults["general"]},
      {json{{"__section", 5}}, "general", "General", defaults["general"]},
      {json(nullptr), "general", "General", defaults["general"]},
      {json{{"__section", "cursors"}}, "cursors", "Cursors", defaults["cursors"]},
      // Members without a page keep their key, take the title "General" and still show their value.
      {json{{"__section", "shortcuts"}}, "shortcuts", "General", json{{"layer.new", "Cmd+J"}}},
      {json{{"__section", "noSuchSection"}}, "noSuchSection", "General", json(nullptr)},
      {json{{"__section", "Performance"}}, "Performance", "General", json(nullptr)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show_preferences_page(e, c.params),
              (json{{"section", c.section}, {"title", c.title}, {"value", c.value}}))
        << c.params.dump();
  EXPECT_EQ(preferences_page_title("rawDefaults"), "Raw Develop Defaults");
  EXPECT_EQ(preferences_page_title(""), "General");
}

TEST(PrefsPagesTest, CatalogueEntries) {
  std::vector<std::string> ids;
  for (const CommandSpec& s : prefs_command_specs()) ids.push_back(s.id);
  ASSERT_EQ(ids.size(), 18u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "edit.preferences." + page_titles()[i].first);

  for (const std::string& id : ids) {
    const CommandSpec* s = find_command_spec(id);
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->menu, (std::vector<std::string>{"Edit", "Preferences"})) << id;
    EXPECT_EQ(s->params, "{}") << id;
    EXPECT_FALSE(s->shortcut) << id;
    EXPECT_FALSE(s->changes_document) << id;
  }
  EXPECT_EQ(find_command_spec("edit.preferences.rawDefaults")->label, "Raw Develop…");
  EXPECT_EQ(find_command_spec("edit.preferences.transparencyAndGamut")->label, "Transparency & Gamut…");
  EXPECT_EQ(find_command_spec("edit.preferences.guidesGridAndSlices")->label, "Guides, Grid & Slices…");
  EXPECT_EQ(find_command_spec("edit.preferences.plugIns")->label, "Plug-ins…");

  // "command.list" shows all 18 enabled, with and without a document.
  Engine e = new_engine();
  for (int with_document = 0; with_document < 2; ++with_document) {
    if (with_document) add_document(e, testing::document_with({"A"}));
    const json list = result_value(run(e, "command.list"));
    size_t enabled = 0;
    for (const json& entry : list)
      if (entry["id"].get<std::string>().starts_with("edit.preferences.")) {
        EXPECT_EQ(entry["enabled"], true) << entry["id"];
        EXPECT_TRUE(entry["shortcut"].is_null());
        ++enabled;
      }
    EXPECT_EQ(enabled, 18u);
  }
}

TEST(PrefsPagesTest, RunWhileAJobIsBusyAndChangeNothing) {
  Engine e = new_engine();
  add_document(e, testing::document_with({"A", "B"}));
  ASSERT_TRUE(run(e, "layer.new.layer"));
  e.command_log.clear();
  const CommandSpec job_spec{"edit.contentAwareFill", "Test",       {},  "{}", always_available,
                             start_waiting_job,       std::nullopt, true};
  ASSERT_TRUE(started_job(execute_spec(e, job_spec, json::object(), true)));
  ASSERT_EQ(e.jobs.running_jobs.size(), 1u);
  // A document-changing command is refused now; the pages are not.
  ASSERT_FALSE(run(e, "layer.new.layer"));

  const Preferences before = clone_preferences(e.preferences);
  const DocumentSlot& slot = e.slots[*e.active_document];
  const DocumentPtr document = slot.document;
  const uint64_t revision = slot.revision;
  const size_t undo_steps = slot.history.undo.size();
  for (const auto& [section, title] : page_titles()) {
    CommandResult r = run(e, "edit.preferences." + section, json{{"x", 1}});
    ASSERT_TRUE(r) << section << ": " << r.error().text();
  }
  EXPECT_EQ(e.preferences, before);
  EXPECT_EQ(slot.document, document);
  EXPECT_EQ(slot.revision, revision);
  EXPECT_EQ(slot.history.undo.size(), undo_steps);
  EXPECT_TRUE(e.command_log.empty());
  cancel_all_jobs(e);
}

}  // namespace
}  // namespace qv::engine
