// The assembled catalogue: the rows of the core table and of the generated adjustment entries (menus,
// shortcuts, labels, synopses, whether they change the document), the fixed order of every entry, and
// engines made with a catalogue of their own.
#include "commands/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <thread>

#include "base/param_spec.hpp"
#include "commands/adjust/adjust_commands.hpp"
#include "commands/adjust/registrar.hpp"
#include "commands/edit/registrar.hpp"
#include "commands/file/registrar.hpp"
#include "commands/image/registrar.hpp"
#include "commands/layer/registrar.hpp"
#include "commands/paint/registrar.hpp"
#include "commands/select/registrar.hpp"
#include "commands/session/registrar.hpp"
#include "commands/tools/registrar.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace qv::commands::catalogue_test {
namespace {

using namespace engine;

// Looks a row up in the full catalogue and returns a reference to the entry itself, not a copy. An
// id that is not there throws with its name in the message, so a test fails at the lookup instead
// of reading through a null pointer.
const CommandSpec& row(std::string_view id) {
  const CommandSpec* s = find_command_spec(*commands::full_catalogue(), id);
  if (!s) throw std::runtime_error("missing " + std::string(id));
  return *s;
}

TEST(CoreTableTest, ShortcutsAndMenus) {
  const std::pair<const char*, const char*> shortcuts[] = {{"tools.swapColors", "X"},
                                                           {"tools.defaultColors", "D"},
                                                           {"edit.clear", "Delete"},
                                                           {"select.all", "Cmd+A"},
                                                           {"layer.new.layer", "Cmd+Shift+N"},
                                                           {"layer.arrange.sendToBack", "Cmd+Shift+["},
                                                           {"layer.createClippingMask", "Cmd+Alt+G"},
                                                           {"image.adjustments.desaturate", "Cmd+Shift+U"}};
  // The whole optional is compared, so a row with no shortcut at all fails here as well as one
  // with another key.
  for (const auto& [id, key] : shortcuts) EXPECT_EQ(row(id).shortcut, std::optional<std::string>(key)) << id;
  for (const char* id : {"select.rect", "layer.setProps", "layer.setAdjustment", "layer.moveTo",
                         "tools.setColors", "tools.swapColors", "tools.defaultColors"})
    EXPECT_TRUE(row(id).menu.empty()) << id;
  EXPECT_EQ(row("layer.delete").menu, (std::vector<std::string>{"Layer", "Delete"}));
  EXPECT_EQ(row("layer.duplicate").menu, (std::vector<std::string>{"Layer"}));
  EXPECT_EQ(row("image.imageRotation.90ccw").menu, (std::vector<std::string>{"Image", "Image Rotation"}));
  EXPECT_EQ(row("image.imageRotation.180").label, "180°");
  // The checks are compared by address, so the row must hold this very function; a lambda that
  // wraps it would fail even if it gave the same answers.
  EXPECT_EQ(row("layer.layerMask.revealSelection").available, &require_selection);
  EXPECT_EQ(row("edit.clear").available, &require_active_pixel_layer);
  EXPECT_TRUE(row("tools.swapColors").changes_document);
  EXPECT_FALSE(row("file.import.wiaSupport").changes_document);
  EXPECT_EQ(row("file.import.wiaSupport").menu, (std::vector<std::string>{"File", "Import"}));
}

TEST(CoreTableTest, GeneratedAdjustmentEntries) {
  const auto kinds = adjustment_command_kinds();
  // OrderAndUniqueness below lists the same 16 kinds by hand. A new kind means changing both
  // places, and it moves every later row of the catalogue by two.
  ASSERT_EQ(kinds.size(), 16u);
  std::vector<std::string> with_shortcut;
  for (const auto& k : kinds) {
    // Each kind gives two rows, one under layer.newAdjustmentLayer and one under
    // image.adjustments. They share the label and the parameters, but differ in menu, in shortcut
    // and in what has to be present before they can run.
    const CommandSpec& layer = row(std::string("layer.newAdjustmentLayer.") + k.kind);
    const CommandSpec& image = row(std::string("image.adjustments.") + k.kind);
    EXPECT_EQ(layer.label, image.label);
    EXPECT_EQ(layer.params, image.params);
    EXPECT_FALSE(layer.shortcut);
    EXPECT_EQ(layer.menu, (std::vector<std::string>{"Layer", "New Adjustment Layer"}));
    EXPECT_EQ(image.menu, (std::vector<std::string>{"Image", "Adjustments"}));
    EXPECT_EQ(layer.available, &require_document);
    EXPECT_EQ(image.available, &require_fill_target);
    // Kept in the order of kinds, so the comparison below checks the sequence of the kinds as well
    // as which of them have a key.
    if (image.shortcut) with_shortcut.push_back(k.kind);
    // Comparing two booleans covers both directions: each label must end in an ellipsis except
    // that of invert, which must not. Invert's parameters are the empty object checked below, so
    // it has nothing to ask for.
    EXPECT_EQ(std::string(k.label).ends_with("…"), std::string(k.kind) != "invert") << k.kind;
  }
  EXPECT_EQ(with_shortcut, (std::vector<std::string>{"levels", "curves", "hueSaturation", "colorBalance",
                                                     "blackWhite", "invert"}));
  EXPECT_EQ(row("image.adjustments.invert").params, "{}");
  EXPECT_EQ(row("image.adjustments.levels").shortcut, std::optional<std::string>("Cmd+L"));
  // Right after the 49 core entries, kind by kind.
  const auto& all = commands::full_catalogue()->commands;
  // Turns an id into its index: the lookup returns a pointer into the commands vector, so
  // subtracting the vector's start gives the position. It holds only for ids that are in the
  // catalogue.
  const auto at = [&](std::string_view id) {
    return find_command_spec(*commands::full_catalogue(), id) - all.data();
  };
  // The kinds interleave: layer row, then image row, then the next kind's layer row. With 49 core
  // entries before them, brightnessContrast takes 49 and 50, and levels starts at 51.
  EXPECT_EQ(at("image.adjustments.brightnessContrast"),
            at("layer.newAdjustmentLayer.brightnessContrast") + 1);
  EXPECT_EQ(at("layer.newAdjustmentLayer.levels"), at("image.adjustments.brightnessContrast") + 1);
  EXPECT_LT(at("document.pixel"), at("layer.newAdjustmentLayer.brightnessContrast"));
}

TEST(CatalogueTest, OrderAndUniqueness) {
  // Every catalogue id in its fixed position among those built so far; the list grows with the
  // catalogue and, complete, holds 778 unique ids.
  const std::vector<std::string> core = {"file.new",
                                         "file.close",
                                         "edit.undo",
                                         "edit.redo",
                                         "edit.fill",
                                         "edit.clear",
                                         "select.all",
                                         "select.deselect",
                                         "select.inverse",
                                         "select.rect",
                                         "layer.new.layer",
                                         "layer.new.group",
                                         "layer.groupLayers",
                                         "layer.duplicate",
                                         "layer.delete",
                                         "layer.select",
                                         "layer.setProps",
                                         "layer.arrange.bringForward",
                                         "layer.arrange.sendBackward",
                                         "layer.arrange.bringToFront",
                                         "layer.arrange.sendToBack",
                                         "layer.createClippingMask",
                                         "layer.releaseClippingMask",
                                         "layer.layerMask.revealAll",
                                         "layer.layerMask.hideAll",
                                         "layer.layerMask.revealSelection",
                                         "layer.layerMask.delete",
                                         "layer.mergeDown",
                                         "layer.flattenImage",
                                         "layer.newFillLayer.solidColor",
                                         "layer.newFillLayer.gradient",
                                         "layer.setAdjustment",
                                         "layer.moveTo",
                                         "layer.translate",
                                         "image.imageRotation.flipCanvasHorizontal",
                                         "image.imageRotation.flipCanvasVertical",
                                         "image.imageRotation.180",
                                         "image.imageRotation.90cw",
                                         "image.imageRotation.90ccw",
                                         "image.adjustments.desaturate",
                                         "paint.stroke",
                                         "tools.setColors",
                                         "tools.swapColors",
                                         "tools.defaultColors",
                                         "session.inspect",
                                         "document.inspect",
                                         "document.activate",
                                         "command.list",
                                         "document.pixel"};
  ASSERT_EQ(core.size(), 49u);
  std::vector<std::string> expected = core;
  for (const char* kind : {"brightnessContrast", "levels", "curves", "exposure", "vibrance", "hueSaturation",
                           "colorBalance", "blackWhite", "photoFilter", "channelMixer", "invert", "posterize",
                           "threshold", "gradientMap", "selectiveColor", "colorLookup"}) {
    // The layer row goes in before the image row of the same kind. Kind k, counted from 0, lands
    // at 49 + 2k and 50 + 2k, so curves, with k = 2, takes 53 and 54, and expected ends up with 81
    // ids.
    expected.push_back(std::string("layer.newAdjustmentLayer.") + kind);
    expected.push_back(std::string("image.adjustments.") + kind);
  }

  // Registrar groups in their fixed order: how many entries each adds once built, and the ids each is
  // known to hold. A built group's ids must sit inside its own stretch of the catalogue.
  const std::vector<size_t> group_sizes = {11, 31, 31, 48, 4,  6,  1,  31, 5,  20, 8,  9,  5, 2, 2,  10, 12,
                                           11, 3,  2,  31, 21, 31, 18, 2,  22, 24, 24, 13, 4, 2, 2,  3,  4,
                                           1,  26, 5,  28, 5,  1,  8,  6,  14, 7,  5,  18, 5, 9, 31, 3,  10,
                                           4,  6,  4,  1,  6,  1,  1,  1,  7,  15, 2,  1,  6, 5, 1,  1,  1};
  ASSERT_EQ(group_sizes.size(), 68u);
  // Group numbers count from 1, while group_sizes is indexed from 0, so group 10 has its size at
  // index 9. A group may be left out of this table; its rows then get no group check, just the
  // checks that hold for all rows.
  const std::vector<std::pair<int, std::vector<std::string>>> known = {
      {1, {"layer.layerStyle.dropShadow", "layer.layerStyle.satin", "layer.layerStyle.clear"}},
      {2, {"filter.pixelate.mosaic", "filter.lastFilter"}},
      {3, {"filter.noise.reduceNoise"}},
      {4, {"filter.filterGallery"}},
      {6, {"type.create", "type.edit", "type.setStyle", "type.rasterize", "type.info", "type.fonts"}},
      {7, {"edit.transform"}},
      {8, {"select.toWorkPath", "select.convertToShape"}},
      {9, {"select.quick", "select.object", "select.subject", "select.refineEdge", "select.focusArea"}},
      {10,
       {"edit.cut", "edit.copy", "edit.copyMerged", "edit.paste", "file.newFromClipboard",
        "edit.pasteSpecial.pasteInPlace", "layer.new.layerViaCopy", "layer.new.layerViaCut", "layer.mergeVisible",
        "image.autoTone", "image.autoContrast", "image.autoColor", "edit.toggleLastState", "edit.deleteState", "edit.transform.again", "edit.transform.againCopy", "view.newGuide",
        "view.moveGuide", "view.deleteGuide", "view.clearGuides"}},
      {11,
       {"edit.assignProfile", "edit.convertToProfile", "edit.colorSettings", "color.profileMismatch",
        "edit.profileInfo", "view.proofSetup", "view.proofColors", "view.gamutWarning"}},
      {12,
       {"paint.pencil", "paint.mixerBrush", "paint.colorReplacement", "brush.defineFromSelection",
        "brush.get", "tools.setBrush"}},
      {14, {"paint.magicEraser", "paint.backgroundEraser"}},
      {15, {"brush.presets.importAbr", "gradient.presets.importGrd"}},
      {16, {"paint.cloneStamp", "paint.historyBrush"}},
      {17,
       {"image.imageSize", "image.canvasSize", "image.crop", "image.trim", "image.mode.bits8", "image.mode.bits16",
        "image.mode.bits32", "image.duplicate"}},
      {18,
       {"select.magicWand", "select.colorRange", "select.grow", "select.similar", "select.lasso",
        "select.magneticLasso"}},
      {19, {"select.sky", "select.isolateLayers", "select.transformSelection"}},
      {20, {"paint.bucket", "paint.gradient"}},
      {21,
       {"edit.stroke", "edit.transform.rotate180", "edit.pasteSpecial.pasteInto", "layer.layerMask.enabled", "layer.rasterize.layer",
        "layer.ungroupLayers", "layer.showLayers", "filter.render.differenceClouds"}},
      {22, {"file.closeAll", "file.revert", "file.placeEmbedded", "file.placeLinked", "file.scripts.flattenAllMasks", "view.clearCanvasGuides"}},
      {25, {"edit.checkSpelling", "type.insertText"}},
      {26, {"filter.convertForSmartFilters", "layer.smartFilter.blendingOptions", "layer.smartFilter.move"}},
      {28, {"prefs.get", "prefs.set", "prefs.reset", "edit.keyboardShortcuts", "edit.menus", "edit.toolbar"}},
      {29,
       {"edit.fade", "edit.purge.undo", "edit.purge.clipboard", "edit.purge.histories", "edit.purge.videoCache",
        "edit.purge.all", "edit.contentAwareFill", "edit.contentAwareScale", "edit.defineBrushPreset",
        "edit.defineCustomShape", "edit.presets.presetManager", "edit.presets.exportImportPresets"}},
      {30,
       {"edit.fillForeground", "edit.fillBackground", "edit.fillForegroundPreserve",
        "edit.fillBackgroundPreserve"}},
      {31, {"layer.stampVisible", "layer.stampDown"}},
      {32, {"edit.autoAlignLayers", "edit.autoBlendLayers"}},
      {33,
       {"file.automate.rizovuzeda", "file.automate.mergeToHdrPro", "file.automate.cropAndStraightenPhotos"}},
      {34,
       {"filter.lensCorrection", "filter.adaptiveWideAngle", "filter.cameraRaw",
        "file.automate.lensCorrection"}},
      {35, {"filter.vanishingPoint"}},
      {36, {"image.applyImage", "image.calculations"}},
      {38, {"layer.maskAllObjects", "layer.smartObjects.stackMode.entropy", "layer.smartObjects.stackMode.none", "layer.smartObjects.revealInFinder", "layer.layerContentOptions", "layer.quickExportAsPng", "layer.exportAs"}},
      {39,
       {"image.rotation.arbitrary", "image.mode.indexedColor", "image.mode.colorTable", "image.mode.bitmap",
        "image.mode.duotone"}},
      {40, {"image.mode.multichannel"}},
      {41, {"edit.definePattern", "layer.newFillLayer.pattern", "brush.texturePattern"}},
      {42, {"layer.smartObjects.warp"}},
      {43, {"layerComp.new", "layerComp.apply", "layerComp.list", "file.export.layerCompsToFiles"}},
      {44, {"layer.artboard.set", "view.clearSelectedArtboardGuides"}},
      {45, {"filter.liquify", "edit.puppetWarp", "edit.perspectiveWarp"}},
      {47, {"notes.add", "notes.set", "notes.delete", "notes.list", "file.import.notes"}},
      {48,
       {"view.proofSetup.workingCyanPlate", "view.proofSetup.workingMagentaPlate",
        "view.proofSetup.workingYellowPlate", "view.proofSetup.workingBlackPlate", "view.proofSetup.workingCmyPlate",
        "view.proofSetup.legacyMacintoshRgb", "view.proofSetup.colorBlindnessProtanopia",
        "view.proofSetup.colorBlindnessDeuteranopia", "view.thirtyTwoBitPreviewOptions"}},
      {50, {"filter.render.flame", "filter.render.pictureFrame", "filter.render.tree"}},
      {51, {"layer.newLayerBasedSlice", "view.lockSlices", "view.clearSlices"}},
      {52, {"file.generate.imageAssets"}},
      {54, {"file.print", "file.printOneCopy", "file.package", "file.export.pathsToEps"}},
      {55, {"layer.pickAt"}},
      {56,
       {"layer.selectAbove", "layer.selectBelow", "layer.selectTop", "layer.selectBottom",
        "layer.addAboveToSelection", "layer.addBelowToSelection"}},
      {57, {"layer.new.frameFromLayers"}},
      {58, {"edit.presets.migratePresets"}},
      {59, {"image.trap"}},
      {61, {"layer.rasterize.video", "file.import.videoFramesToLayers", "file.export.renderVideo"}},
      {62, {"jobs.list", "jobs.cancel"}},
      {63, {"file.import.wiaSupport"}},
      {64,
       {"image.applyDataSet", "file.import.variableDataSets", "file.export.dataSetsAsFiles",
        "variables.list"}},
      {65, {"plugin.list", "plugin.install", "plugin.remove", "plugin.reload", "plugin.run"}},
      {66, {"layer.setExpanded"}},
      {67, {"layer.setEffectsExpanded"}},
      {68, {"view.layerMask"}},
  };
  std::map<std::string, int> group_of;
  for (const auto& [group, group_ids] : known)
    for (const auto& id : group_ids) group_of[id] = group;

  const auto& catalogue = commands::full_catalogue()->commands;
  std::set<std::string> ids;
  // pos is the highest listed position reached so far among the core and adjustment ids. Once it
  // equals expected.size(), that part is over and the remaining rows are judged by group.
  size_t pos = 0;
  int last_group = 0;
  for (const CommandSpec& s : catalogue) {
    EXPECT_TRUE(ids.insert(s.id).second) << "twice: " << s.id;
    EXPECT_TRUE(s.available && s.run) << s.id;
    if (pos < expected.size()) {
      // Core and adjustment entries: in their listed order, before every registrar group.
      const size_t at =
          static_cast<size_t>(std::find(expected.begin(), expected.end(), s.id) - expected.begin());
      if (at < expected.size()) {
        // Greater or equal, not the next position, so entries not built yet may leave gaps. After
        // edit.undo at 2, edit.fill at 4 passes with edit.redo absent, but a later edit.redo at 3
        // is below pos and fails.
        EXPECT_GE(at, pos) << s.id << " is out of order";
        pos = at;
        continue;
      }
      // The first id outside the list closes the core part for good. A listed id that turns up
      // after this no longer enters the branch above and fails the next check.
      pos = expected.size();
    }
    EXPECT_EQ(std::find(expected.begin(), expected.end(), s.id), expected.end())
        << s.id << " is out of order";
    if (auto g = group_of.find(s.id); g != group_of.end()) {
      EXPECT_GE(g->second, last_group) << s.id << " is out of its group's place";
      // max keeps the bar where the furthest group put it. If a row of group 12 comes after one of
      // group 14, it fails, and the rows after it are still measured against 14.
      last_group = std::max(last_group, g->second);
    }
  }
  // Exact positions can be checked only at the full count, because with fewer rows every index
  // after a gap would be shifted. At any other size the order checks above do the work.
  if (catalogue.size() == 778) {
    EXPECT_EQ(ids.size(), 778u);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(catalogue[i].id, expected[i]);
    EXPECT_EQ(catalogue[49].id, "layer.newAdjustmentLayer.brightnessContrast");
    EXPECT_EQ(catalogue[50].id, "image.adjustments.brightnessContrast");
    EXPECT_EQ(catalogue.back().id, "view.layerMask");
    size_t start = expected.size();
    std::map<int, std::pair<size_t, size_t>> stretch;
    for (size_t g = 0; g < group_sizes.size(); ++g) {
      // Each group gets a half-open range of indexes, one directly after another, keyed by its
      // number from 1. Group 1 starts at 81 and has 11 rows, so it covers 81 to 91; group 2 has 31
      // and covers 92 to 122.
      stretch[static_cast<int>(g) + 1] = {start, start + group_sizes[g]};
      start += group_sizes[g];
    }
    EXPECT_EQ(start, 778u);
    for (size_t i = expected.size(); i < catalogue.size(); ++i) {
      auto g = group_of.find(catalogue[i].id);
      if (g == group_of.end()) continue;
      // An id in the right order can still sit in a neighbour's range when a group has a row too
      // many or too few. The order check above cannot see that, but the range does.
      EXPECT_GE(i, stretch[g->second].first) << catalogue[i].id;
      EXPECT_LT(i, stretch[g->second].second) << catalogue[i].id;
    }
  }
  // The lookup must match whole ids. file.new is the beginning of file.newFromClipboard, so a
  // search by prefix could return the wrong row, and file.ne begins both yet must find nothing.
  // Comparing addresses shows that the entry itself comes back.
  EXPECT_EQ(find_command_spec(*commands::full_catalogue(), "file.new"), &catalogue[0]);
  const CommandSpec* from_clipboard = find_command_spec(*commands::full_catalogue(), "file.newFromClipboard");
  ASSERT_NE(from_clipboard, nullptr);
  EXPECT_NE(from_clipboard, &catalogue[0]);
  EXPECT_EQ(from_clipboard->id, "file.newFromClipboard");
  EXPECT_EQ(find_command_spec(*commands::full_catalogue(), "file.ne"), nullptr);
}

// The rows of the groups holding the edit and arrange commands, each group one unbroken stretch of the catalogue in its registrar's order. The
// rows whose handlers are not built yet are listed apart: they must not be in the catalogue at all, and
// join their group's stretch at their listed place when they land.
TEST(CatalogueTest, EditAndArrangeGroupsHoldTheirRowsInOrder) {
  struct Group {
    std::vector<std::string> ids;  // every row, in order
    // Ids that must still be absent. A name here has to appear in ids as well, because only ids is
    // walked and a name found nowhere else would go unchecked.
    std::set<std::string> waiting;
  };
  const Group groups[] = {
      {{"edit.cut", "edit.copy", "edit.copyMerged", "edit.paste", "file.newFromClipboard",
        "edit.pasteSpecial.pasteInPlace", "layer.new.layerViaCopy", "layer.new.layerViaCut", "layer.mergeVisible",
        "image.autoTone", "image.autoContrast", "image.autoColor", "edit.toggleLastState", "edit.deleteState", "edit.transform.again",
        "edit.transform.againCopy", "view.newGuide", "view.moveGuide", "view.deleteGuide", "view.clearGuides"},
       {}},
      {{"prefs.get",
        "prefs.set",
        "prefs.reset",
        "edit.preferences.general",
        "edit.preferences.interface",
        "edit.preferences.workspace",
        "edit.preferences.tools",
        "edit.preferences.historyLog",
        "edit.preferences.fileHandling",
        "edit.preferences.export",
        "edit.preferences.performance",
        "edit.preferences.scratchDisks",
        "edit.preferences.cursors",
        "edit.preferences.transparencyAndGamut",
        "edit.preferences.unitsAndRulers",
        "edit.preferences.guidesGridAndSlices",
        "edit.preferences.plugIns",
        "edit.preferences.type",
        "edit.preferences.enhancedControls",
        "edit.preferences.rawDefaults",
        "edit.preferences.integrations",
        "edit.keyboardShortcuts",
        "edit.menus",
        "edit.toolbar"},
       {}},
      {{"edit.fade", "edit.purge.undo", "edit.purge.clipboard", "edit.purge.histories", "edit.purge.videoCache",
        "edit.purge.all", "edit.contentAwareFill", "edit.contentAwareScale", "edit.defineBrushPreset",
        "edit.defineCustomShape", "edit.findAndReplaceText", "edit.presets.presetManager",
        "edit.presets.exportImportPresets"},
       {}},
      // The File and multi-layer groups, which hold the arrange, place, revert and flatten handlers.
      {{"file.closeAll", "file.closeOthers", "file.revert", "file.saveAs", "file.saveACopy", "file.openAs", "file.placeEmbedded",
        "file.placeLinked", "file.fileInfo", "file.automate.fitImage", "file.automate.conditionalModeChange",
        "file.automate.batch", "file.scripts.imageProcessor", "file.scripts.loadFilesIntoStack",
        "file.scripts.flattenAllLayerEffects", "file.scripts.flattenAllMasks", "file.export.layersToFiles",
        "file.export.colorLookupTables", "view.newGuideLayout", "view.newGuidesFromShape", "view.clearCanvasGuides"},
       {}},
      {{"select.allLayers", "select.deselectLayers", "select.findLayers", "layer.selectLinkedLayers",
        "layer.align.topEdges", "layer.align.verticalCenters", "layer.align.bottomEdges", "layer.align.leftEdges",
        "layer.align.horizontalCenters", "layer.align.rightEdges", "layer.distribute.topEdges",
        "layer.distribute.verticalCenters", "layer.distribute.bottomEdges", "layer.distribute.leftEdges",
        "layer.distribute.horizontalCenters", "layer.distribute.rightEdges", "layer.distribute.horizontally",
        "layer.distribute.vertically", "layer.linkLayers", "layer.mergeLayers", "layer.new.groupFromLayers",
        "layer.arrange.reverse", "layer.lockLayers", "layer.renameLayer"},
       {}},
  };
  const auto& catalogue = full_catalogue()->commands;
  for (const Group& g : groups) {
    // The rows that are expected to exist, with the waiting ones taken out. The others close up:
    // with b waiting, a, b, c must show as a directly followed by c.
    std::vector<std::string> built;
    for (const std::string& id : g.ids)
      if (g.waiting.contains(id))
        EXPECT_EQ(find_command_spec(*full_catalogue(), id), nullptr) << id << " has landed: move it out of waiting";
      else
        built.push_back(id);
    // Only the first built row is looked up; the rest are read from the positions after it, which
    // is what shows that no foreign row sits between them. A group needs at least one built row,
    // since front() on an empty vector is undefined.
    const CommandSpec* first = find_command_spec(*full_catalogue(), built.front());
    ASSERT_NE(first, nullptr) << built.front();
    const size_t at = static_cast<size_t>(first - catalogue.data());
    // Stops before the loop can index past the end when the first row sits too near the end of the
    // catalogue for the whole group to follow.
    ASSERT_LE(at + built.size(), catalogue.size());
    for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(catalogue[at + i].id, built[i]) << "row " << i;
  }
}

// The keys an object synopsis declares: the names before a colon at its top level, quoted or not (an
// unquoted one may end in "?"), up to the brace that closes it. Text before a colon that is no name is
// the synopsis's prose.
std::set<std::string> declared_keys(std::string_view text) {
  std::set<std::string> keys;
  // Anything before the first brace is passed over, and a text with no brace declares no keys,
  // which gives an empty set.
  size_t i = text.find('{');
  if (i == std::string_view::npos) return keys;
  // Braces and brackets share one counter, and a key is taken only at depth 1. In {a: {b: 1}, c:
  // [2, 3]} the keys are a and c: b lies at depth 2, and so does the comma between 2 and 3.
  int depth = 0;
  bool quoted = false;
  std::string segment;  // since the last comma or opening brace at the top level
  // Returns the bare key, or an empty string when the text is no name. The order matters: quotes
  // go first, then outer spaces, then one closing question mark, so "size"? becomes size. A phrase
  // with a space inside is refused.
  const auto name = [](std::string s) {
    std::erase(s, '"');
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!s.empty() && s.back() == '?') s.pop_back();
    // An empty text is ruled out first, because all_of is true for an empty range. The cast is
    // needed since isalnum is undefined for negative values other than EOF, which bytes outside
    // ASCII can be as plain char.
    const bool ok = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
    return ok ? s : std::string();
  };
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    // Inside quotes, braces, colons and commas are plain text. The quote mark itself is caught by
    // the second condition, because the closing one has already turned quoted off. At depth 1 the
    // characters are still kept, as a key may be quoted.
    if (quoted || c == '"') {
      if (depth == 1) segment.push_back(c);
      continue;
    }
    if (c == '{' || c == '[') {
      if (++depth == 1) segment.clear();
    } else if (c == '}' || c == ']') {
      if (--depth == 0) break;
    } else if (depth == 1 && c == ',') {
      segment.clear();
    } else if (depth == 1 && c == ':') {
      if (std::string key = name(segment); !key.empty()) keys.insert(key);
      // The marker fails the character test in name, so a second colon in the same value gives no
      // key. In {a: b: c, d: 1} the first colon yields a, the second sees the marker followed by "
      // b" and yields nothing, and the comma clears it so that d is read.
      segment = "\x01";  // a value follows: no key until the next comma
    } else if (depth == 1) {
      segment.push_back(c);
    }
  }
  return keys;
}

// A synopsis yields no field that its command's parameters lack: a note after the object, with its
// commas and colons, is no field of a dialog.
TEST(CatalogueTest, SynopsisFieldsAreTheParametersTheObjectDeclares) {
  // Counts the fields compared. Without it, a parser that returned nothing would pass, as the
  // inner loop would never run.
  size_t read = 0;
  for (const CommandSpec& c : commands::full_catalogue()->commands) {
    const std::set<std::string> keys = declared_keys(c.params);
    for (const base::SpecField& f : base::parse_param_spec(c.params)) {
      ++read;
      // The check goes one way: every field the parser gives must be declared, but a declared key
      // that the parser leaves out is not reported. declared_keys reads the text by itself,
      // without calling the parser.
      EXPECT_TRUE(keys.contains(f.key)) << c.id << ": field \"" << f.key << "\" from " << c.params;
    }
  }
  EXPECT_GT(read, 500u) << "the synopses were read";
}

TEST(CatalogueTest, BuiltOnceAcrossThreads) {
  const CommandSpec* seen[2] = {};
  // Each thread writes its own element, so the two writes do not clash. Equal addresses mean that
  // both threads got one and the same vector, not two equal ones.
  std::thread t([&] { seen[0] = commands::full_catalogue()->commands.data(); });
  seen[1] = commands::full_catalogue()->commands.data();
  // The join has to come before the comparison: it is what makes the other thread's write to
  // seen[0] visible here.
  t.join();
  EXPECT_EQ(seen[0], seen[1]);
}

// Every family's core rows are placed, each exactly once, in the order of the core ids.
TEST(CatalogueTest, CoreRowsPlacedOnceInTheirOrder) {
  const std::vector<CommandSpec> core = core_command_specs();
  const auto ids = core_command_ids();
  ASSERT_EQ(core.size(), ids.size());
  std::set<std::string_view> seen;
  for (size_t i = 0; i < core.size(); ++i) {
    EXPECT_EQ(core[i].id, ids[i]);
    EXPECT_TRUE(seen.insert(ids[i]).second) << "twice: " << ids[i];
  }
  size_t family_rows = 0;
  // The families come in an order of their own, so this loop checks that each row is among the
  // core ids, not where it stands.
  for (auto rows : {file_core_rows, session_core_rows, edit_core_rows, select_core_rows, layer_core_rows,
                    adjust_core_rows, image_core_rows, paint_core_rows, tools_core_rows})
    for (const CommandSpec& s : rows()) {
      ++family_rows;
      EXPECT_TRUE(seen.contains(s.id)) << "not placed: " << s.id;
    }
  // Membership alone would let a family give a row twice; that raises family_rows above the core
  // count. A core row that no family gives lowers it.
  EXPECT_EQ(family_rows, core.size());
  const auto& all = full_catalogue()->commands;
  ASSERT_GE(all.size(), core.size());
  // The full catalogue opens with the core rows, so a core row has the same index in both:
  // document.pixel, the last, is at 48 in each.
  for (size_t i = 0; i < core.size(); ++i) EXPECT_EQ(all[i].id, core[i].id);
}

// An engine runs the catalogue it was made with: an engine without one knows no command, and one made
// with a single family's rows runs those and nothing else.
TEST(CatalogueTest, EnginesRunTheirOwnCatalogue) {
  // Made without a catalogue, the engine reports an unknown command in both ways, with a null
  // pointer from the lookup and false from execution, and does not fall back to the full
  // catalogue.
  Engine bare = new_engine();
  EXPECT_EQ(find_command_spec(bare, "tools.swapColors"), nullptr);
  EXPECT_FALSE(execute_command(bare, "tools.swapColors", nlohmann::json::object(), false));

  // A registrar is passed as a function that returns rows, so a catalogue can be put together from
  // one family alone.
  const Registrar tools[] = {tools_core_rows};
  Engine e = new_engine(build_catalogue(tools));
  ASSERT_EQ(e.catalogue->commands.size(), 3u);
  ASSERT_TRUE(execute_command(e, "tools.swapColors", nlohmann::json::object(), false));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{1, 1, 1, 1}));
  // The id exists in the full catalogue, as the core list above shows, yet this engine must not
  // know it: the lookup reads the engine's own catalogue.
  EXPECT_EQ(find_command_spec(e, "layer.new.layer"), nullptr);
  EXPECT_FALSE(execute_command(e, "layer.new.layer", nlohmann::json::object(), false));
}

}  // namespace
}  // namespace qv::commands::catalogue_test
