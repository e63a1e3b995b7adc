// The JSON form of the preferences: every member and key, the stored forms of defaults and changed
// values, and look-ups by dotted path.
#include "prefs/prefs_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "prefs/preferences.hpp"

namespace qv::prefs::prefs_json_test {
namespace {

using nlohmann::json;

// Returns the keys in the order json iterates them. nlohmann::json keeps object keys sorted by
// default, so the result is in byte order however the object was filled, and an expected list has
// to be sorted the same way.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// Every page section with the keys it writes (in the byte order the file shows).
const std::vector<std::pair<std::string, std::vector<std::string>>>& section_keys() {
  // Whole key lists are compared, so a new member has to be added here at its sorted place, and a
  // removed or renamed one changed too. The 18 sections listed are those with a page; the other 9
  // of the 27 top-level members are checked by value in the next test.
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
  // preference_section_keys gives the names in another order than the sorted tree, so a copy is
  // sorted before the two are compared. A missing or additional top-level member then shows up as
  // a difference.
  std::vector<std::string> expected_top(top.begin(), top.end());
  std::sort(expected_top.begin(), expected_top.end());
  EXPECT_EQ(keys_of(tree), expected_top);
  for (const auto& [section, keys] : section_keys()) {
    // The tree is const, and operator[] on a const json must not be given a missing key, so
    // presence is asserted before the section is indexed.
    ASSERT_TRUE(tree.contains(section)) << section;
    EXPECT_EQ(keys_of(tree[section]), keys) << section;  // "gridUnit" before "gridlineEvery": capitals first
  }
}

TEST(PrefsJsonTest, DefaultValuesInTheirStoredForms) {
  const json tree = preferences_to_value(default_preferences());
  // json compares numbers by value across its integer and float kinds, so 300 would equal 300.0
  // here. The kind of a number needs the separate is_number checks further down.
  EXPECT_EQ(tree["rawDefaults"],
            json::parse(R"({"applyAutoTone": false, "bitDepth": "16", "colorSpace": "opRgb",
      "openAsSmartObject": false, "resolution": 300.0, "sharpenFor": "none"})"));
  EXPECT_EQ(tree["integrations"], json::parse(R"({"allowAgentControl": true, "controlPort": 0})"));
  EXPECT_EQ(tree["performance"],
            json::parse(R"({"cacheLevels": 4, "cacheTileSize": 8192, "effectCacheMb": 768,
      "gpuBackend": "auto", "historyStates": 50, "legacyCompositing": false, "memoryUsageMb": 8192,
      "useGpu": true})"));
  // The raw string has the delimiter j because the text contains a closing parenthesis followed by
  // a quote, which would end a plain raw string early.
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
  // The default of 50 would compare equal as a signed integer or a float as well, so the stored
  // kind is tested directly.
  EXPECT_TRUE(tree["performance"]["historyStates"].is_number_unsigned());
  EXPECT_TRUE(tree["fileHandling"]["recentFiles"].is_array());
  // Members without a page.
  EXPECT_EQ(tree["shortcuts"], json::object());
  // Empty containers are written as empty objects or arrays, not left out or set to null;
  // panelLayout is the member here whose default is null.
  EXPECT_EQ(tree["menus"], json::parse(R"({"colors": {}, "hidden": []})"));
  EXPECT_EQ(tree["toolbar"], json::parse(R"({"hidden": [], "order": []})"));
  EXPECT_EQ(tree["userDictionary"], json::array());
  EXPECT_EQ(tree["workspaces"], json::object());
  EXPECT_EQ(tree["workspaceLocked"], false);
  EXPECT_TRUE(tree["panelLayout"].is_null());
  EXPECT_EQ(tree["dialogs"], json::object());
  EXPECT_EQ(tree["scriptEvents"], json::parse(R"({"bindings": [], "enabled": false})"));
}

// Sets members of different shapes away from their defaults and checks the tree for each. The
// writer stores what the record holds: it applies no range, removes no duplicates and does not
// sort lists.
TEST(PrefsJsonTest, WritesChangedValues) {
  Preferences p = default_preferences();
  // A choice is written as its word, so this gives the string "8" and not the number 8.
  p.raw_defaults.bit_depth = RawBitDepth::Eight;
  p.interface.ui_scale = UiScale::Scale200;
  p.units_and_rulers.gutter = std::numeric_limits<double>::quiet_NaN();
  p.units_and_rulers.column_width = std::numeric_limits<double>::infinity();
  p.raw_defaults.resolution = 240;
  // 70000 does not fit in 16 bits; if the field or the writer narrowed it, the tree would show
  // 70000 - 65536 = 4464.
  p.integrations.control_port = 70000;
  // The repeated path has to appear twice and in this order, since recent files are a list and not
  // a set.
  p.file_handling.recent_files = {"/b.png", "/a.png", "/b.png"};
  // The dot belongs to the key. It must be written as one member named layer.new, not as an object
  // layer with a member new.
  p.shortcuts["layer.new"] = "Cmd+Shift+X";
  p.menus.colors["file.open"] = "red";
  p.menus.hidden = {"file.open", "file.open"};
  // The braces make an object with the one member dock, because the inner pair starts with a
  // string. Such free-form values are written out as they are.
  p.workspaces["Mine"] = json{{"dock", 1}};
  p.panel_layout = json{{"workspace", "Mine"}};
  p.dialogs["imageSize"] = json{{"w", 2}};
  // The fields are given by position: first enabled, then the bindings, each with its event, name,
  // script and steps.
  p.script_events = {true, {ScriptBinding{"startApplication", "Hello", "say()", json::array({1})}}};
  const json tree = preferences_to_value(p);
  EXPECT_EQ(tree["rawDefaults"]["bitDepth"], "8");
  EXPECT_EQ(tree["interface"]["uiScale"], "200");
  // A float that is not finite is written as null.
  EXPECT_TRUE(tree["unitsAndRulers"]["gutter"].is_null());
  // Infinity takes the same path as NaN, because JSON has no number for either.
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
  // The members stand in another order than the writer's, which does not matter because parsing
  // sorts them. The delimiter j is needed for the parenthesis and quote after say.
  EXPECT_EQ(tree["scriptEvents"], json::parse(R"j({"enabled": true, "bindings": [{"event": "startApplication",
      "name": "Hello", "script": "say()", "steps": [1]}]})j"));
}

// Looks up each path twice, in a written tree and straight from the record, and both ways have to
// agree.
TEST(PrefsJsonTest, PathLookup) {
  Preferences p = default_preferences();
  p.shortcuts["layer.new"] = "Cmd+J";
  p.menus.colors["file.open.recent"] = "blue";
  const json tree = preferences_to_value(p);
  // The addresses are compared: an empty path gives the tree itself, not a copy. A found pointer
  // points into the tree, so the tree has to outlive it.
  EXPECT_EQ(lookup_pref_path(tree, ""), &tree);
  struct Case {
    const char* path;
    // Empty when the path must not resolve. This is kept apart from a JSON null, which would be a
    // found value.
    std::optional<json> want;
  };
  // In a section with fixed members each dot leads one level down, but in shortcuts and
  // menus.colors the rest of the path is a single key. So menus.colors.file.open.recent finds the
  // key file.open.recent, while shortcuts.layer finds nothing, because the stored key is layer.new
  // and a partial key does not match. The trailing dot in performance. asks for a member with an
  // empty name, which does not exist.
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
      // Skips the checks below, which dereference both results.
      continue;
    }
    // A null pointer has to end the test here, before the next line reads through it.
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(*found, *c.want) << c.path;
    ASSERT_TRUE(single) << c.path;
    EXPECT_EQ(*single, *c.want) << c.path;
  }
  // With an empty path the record look-up gives the whole tree, matching the pointer check above.
  EXPECT_EQ(get_pref_value(p, ""), tree);
}

}  // namespace
}  // namespace qv::prefs::prefs_json_test
