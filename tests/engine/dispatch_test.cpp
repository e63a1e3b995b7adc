// The dispatcher: order of checks, per-command context, completed parameters, fault guard, jobs
// started by handlers, and the catalogue.
#include "engine/dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/fault.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "fixture.hpp"

namespace qv::engine {
namespace {

using nlohmann::json;
using testing::document_with;
using testing::layer_id;

// What the last test handler saw.
struct Seen {
  json params;
  std::optional<std::string> coalesce_key;
  std::optional<uint32_t> component_target;
  bool allow_background = false;
};
Seen g_seen;

CommandResult recording_handler(Engine& e, const json& params) {
  g_seen = {params, e.coalesce_key, e.component_target, e.allow_background};
  return json("ok");
}

CommandSpec test_spec(std::string id, RunFn run = recording_handler, AvailableFn available = always_available,
                      bool changes = true) {
  return CommandSpec{std::move(id), "Test", {}, "{}", available, run, std::nullopt, changes};
}

Engine engine_with_document() {
  Engine e = new_engine();
  add_document(e, document_with({"A", "B"}));
  return e;
}

TEST(DispatchTest, OrderOfChecks) {
  Engine e = new_engine();
  EXPECT_EQ(execute_command(e, "no.such", json::array(), false).error().text(), "unknown command `no.such`");
  EXPECT_EQ(execute_command(e, "File.new", json(), false).error().kind, CommandError::Kind::UnknownCommand);
  EXPECT_EQ(execute_command(e, " file.new", json(), false).error().kind, CommandError::Kind::UnknownCommand);
  EXPECT_EQ(execute_command(e, "file.new", json::array(), false).error().text(),
            "invalid parameters for `file.new`: params must be a JSON object");
  EXPECT_EQ(execute_command(e, "edit.undo", json(), false).error().text(),
            "command `edit.undo` is not available right now: nothing to undo");
  EXPECT_EQ(execute_command(e, "document.pixel", json(), false).error().text(),
            "command `document.pixel` is not available right now: no document open");
  EXPECT_TRUE(e.command_log.empty());
}

TEST(DispatchTest, CoalesceKeyOnlyFromAStringAndResetAfterwards) {
  Engine e = engine_with_document();
  const CommandSpec spec = test_spec("test.edit");
  ASSERT_TRUE(execute_spec(e, spec, json{{"coalesce", "drag-1"}}, true));
  EXPECT_EQ(g_seen.coalesce_key, "drag-1");
  EXPECT_TRUE(g_seen.allow_background);
  EXPECT_FALSE(e.coalesce_key);
  EXPECT_FALSE(e.allow_background);
  for (json v : {json(3), json(nullptr)}) {
    ASSERT_TRUE(execute_spec(e, spec, json{{"coalesce", v}}, false));
    EXPECT_FALSE(g_seen.coalesce_key);
  }
}

TEST(DispatchTest, AdjustmentKindIsAddedToTheHandlersCopyOnly) {
  Engine e = engine_with_document();
  ASSERT_TRUE(execute_spec(e, test_spec("image.adjustments.curves"), json(), false));
  EXPECT_EQ(g_seen.params, (json{{"__kind", "curves"}}));
  ASSERT_TRUE(execute_spec(e, test_spec("image.adjustments.curves"), json{{"__kind", "levels"}}, false));
  EXPECT_EQ(g_seen.params["__kind"], "curves");
  EXPECT_EQ(e.command_log.back().params, (json{{"__kind", "levels"}}));
  ASSERT_TRUE(execute_spec(e, test_spec("layer.newAdjustmentLayer.invert"), json::object(), false));
  EXPECT_EQ(g_seen.params["__kind"], "invert");
}

TEST(DispatchTest, DefaultTargetAndComponentTarget) {
  Engine e = engine_with_document();
  DocumentSlot& s = e.slots[0];
  {
    doc::Document d = *s.document;
    d.channels.resize(3);
    s.document = std::make_shared<const doc::Document>(std::move(d));
  }
  s.channel_view.target_channel = {ChannelTarget::Kind::Alpha, 2};
  ASSERT_TRUE(execute_spec(e, test_spec("filter.blur.gaussianBlur"), json(), false));
  EXPECT_EQ(g_seen.params, (json{{"target", {{"channel", 2}}}}));
  ASSERT_TRUE(execute_spec(e, test_spec("filter.blur.gaussianBlur"), json{{"target", "mask"}}, false));
  EXPECT_EQ(g_seen.params["target"], "mask");
  EXPECT_FALSE(g_seen.component_target);

  s.channel_view.target_channel = {ChannelTarget::Kind::Component, 1};
  ASSERT_TRUE(execute_spec(e, test_spec("paint.blur"), json(), false));
  EXPECT_TRUE(g_seen.params.is_null());
  EXPECT_EQ(g_seen.component_target, 1u);
  EXPECT_FALSE(e.component_target);
  ASSERT_TRUE(execute_spec(e, test_spec("layer.new.layer"), json(), false));
  EXPECT_FALSE(g_seen.component_target);

  s.channel_view.target_channel = {};
  const auto b = layer_id(*s.document, "B");
  {
    doc::Document d = *s.document;
    doc::find_layer(d, b)->mask.emplace();
    d.quick_mask.emplace();
    s.document = std::make_shared<const doc::Document>(std::move(d));
  }
  s.channel_view.mask_target = true;
  s.channel_view.mask_target_layer = b;
  ASSERT_TRUE(execute_spec(e, test_spec("edit.fill"), json(), false));
  EXPECT_EQ(g_seen.params["target"], "quickMask");
  {
    doc::Document d = *s.document;
    d.quick_mask.reset();
    s.document = std::make_shared<const doc::Document>(std::move(d));
  }
  ASSERT_TRUE(execute_spec(e, test_spec("edit.fill"), json(), false));
  EXPECT_EQ(g_seen.params["target"], "mask");
}

TEST(DispatchTest, SmartFilterAvailabilityIsJudgedWithTheNamedLayer) {
  Engine e = engine_with_document();
  const auto a = layer_id(*e.slots[0].document, "A"), b = layer_id(*e.slots[0].document, "B");
  static doc::LayerId s_active_during_check;
  auto check = [](const Engine& en) -> Availability {
    s_active_during_check = *active_slot(en)->active_layer_id;
    return std::nullopt;
  };
  ASSERT_EQ(e.slots[0].active_layer_id, b);
  ASSERT_TRUE(execute_spec(e, test_spec("layer.smartFilter.delete", recording_handler, check),
                           json{{"layer", a}}, false));
  EXPECT_EQ(s_active_during_check, a);
  EXPECT_EQ(e.slots[0].active_layer_id, b);
  ASSERT_TRUE(execute_spec(e, test_spec("layer.smartFilter.delete", recording_handler, check),
                           json{{"layer", static_cast<double>(a)}}, false));
  EXPECT_EQ(s_active_during_check, b);  // 5.0 is not a layer id
}

TEST(DispatchTest, FaultBecomesFailedAndTheDocumentStays) {
  Engine e = engine_with_document();
  const DocumentPtr before = e.slots[0].document;
  auto faulty = [](Engine& en, const json&) -> CommandResult {
    en.coalesce_key = "leak";
    throw base::InternalFault("broken invariant");
  };
  CommandResult r = execute_spec(e, test_spec("test.faulty", faulty), json{{"coalesce", "c"}}, true);
  EXPECT_EQ(r.error().text(),
            "`test.faulty` failed with an internal error (logged); the document is unchanged");
  EXPECT_EQ(e.slots[0].document, before);
  EXPECT_FALSE(e.coalesce_key);
  EXPECT_FALSE(e.allow_background);
  EXPECT_TRUE(e.command_log.empty());
}

TEST(DispatchTest, NestedCommandsAndTheCommandLog) {
  Engine e = new_engine();
  auto outer = [](Engine& en, const json&) -> CommandResult {
    CommandResult inner = execute_command_and_wait(en, "file.new", json{{"width", 10}, {"height", 10}});
    if (!inner) return inner;
    // The nested call reset the context.
    if (en.coalesce_key) return command_error(CommandError::failed("context leaked"));
    return result_value(inner);
  };
  CommandResult r = execute_spec(e, test_spec("test.outer", outer), json{{"coalesce", "k"}}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"document", 0}}));
  ASSERT_EQ(e.command_log.size(), 2u);
  EXPECT_EQ(e.command_log[0].id, "file.new");
  EXPECT_EQ(e.command_log[1].id, "test.outer");
  ASSERT_TRUE(execute_command(e, "command.list", json(), false));
  EXPECT_EQ(e.command_log.size(), 2u);  // queries are not logged
}

TEST(DispatchTest, FadeRecordForFadeableCommands) {
  Engine e = engine_with_document();
  const auto b = layer_id(*e.slots[0].document, "B");
  auto paint_mask = [](Engine& en, const json&) -> CommandResult {
    return commit_edit(en, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
      doc::Layer* l = doc::find_layer(d, layer_id(d, "B"));
      const float v[1] = {0.5f};
      raster::write_pixel(l->mask->surface, 1, 1, v);
      return EditResult{"Brush Tool", std::nullopt, false, nullptr};
    });
  };
  // Give B a mask first (a non-fadeable step).
  ASSERT_TRUE(commit_edit(e, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::find_layer(d, b)->mask.emplace();
    return EditResult{"Add Mask", std::nullopt, false, nullptr};
  }));
  ASSERT_TRUE(execute_spec(e, test_spec("paint.brush", paint_mask), json(), false));
  ASSERT_TRUE(e.fade_record);
  EXPECT_EQ(e.fade_record->label, "Brush Tool");
  EXPECT_TRUE(e.fade_record->mask);
  EXPECT_EQ(e.fade_record->layer, b);
  EXPECT_EQ(e.fade_record->revision, e.slots[0].revision);

  auto paint_pixels = [](Engine& en, const json&) -> CommandResult {
    return commit_edit(en, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
      testing::touch_tile(d, layer_id(d, "B"));
      doc::Layer* l = doc::find_layer(d, layer_id(d, "B"));
      const float v[1] = {0.25f};
      raster::write_pixel(l->mask->surface, 1, 1, v);
      return EditResult{"Both", std::nullopt, false, nullptr};
    });
  };
  ASSERT_TRUE(execute_spec(e, test_spec("filter.x", paint_pixels), json(), false));
  EXPECT_FALSE(e.fade_record->mask);

  Engine fresh = engine_with_document();
  ASSERT_TRUE(execute_spec(fresh, test_spec("filter.y"), json(), false));
  EXPECT_EQ(fresh.fade_record->label, "filter.y");  // empty undo ring: the id
}

TEST(DispatchTest, RunningJobRule) {
  Engine e = engine_with_document();
  auto start = [](Engine& en, const json& p) -> CommandResult { return testing::start_waiting_job(en, p); };
  CommandResult r = execute_spec(e, test_spec("edit.contentAwareFill", start), json{{"x", 1}}, true);
  ASSERT_TRUE(started_job(r));
  const uint64_t id = started_job(r)->id;
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(e.jobs.running_jobs.size(), 1u);
  EXPECT_EQ(e.jobs.running_jobs[0].command, "edit.contentAwareFill");
  EXPECT_EQ(e.jobs.running_jobs[0].params, (json{{"x", 1}}));
  EXPECT_TRUE(e.command_log.empty());  // logged when applied

  const std::string refusal =
      "\u201cContent-Aware Fill\u201d is still running on this document; wait for it to finish or cancel it "
      "(Esc)";
  EXPECT_EQ(execute_spec(e, test_spec("layer.new.layer"), json(), false).error().text(),
            "command `layer.new.layer` is not available right now: " + refusal);
  EXPECT_EQ(command_unavailable_reason(e, "file.new"), std::nullopt);
  EXPECT_TRUE(is_command_available(e, "file.close"));
  EXPECT_TRUE(execute_spec(e, test_spec("view.zoomIn"), json(), false));
  EXPECT_TRUE(
      execute_spec(e, test_spec("test.query", recording_handler, always_available, false), json(), false));
  EXPECT_FALSE(undo(e));

  // Another document active: no refusal.
  add_document(e, document_with({"C"}));
  EXPECT_TRUE(execute_spec(e, test_spec("layer.new.layer"), json(), false));
  cancel_all_jobs(e);
  EXPECT_EQ(wait_for_command_job(e, id).error().kind, CommandError::Kind::Cancelled);
}

TEST(DispatchTest, HandlerThatStartsAJobAndFailsLeavesNoTrace) {
  Engine e = engine_with_document();
  auto start_then_fail = [](Engine& en, const json&) -> CommandResult {
    (void)start_job(en,
                    JobStart{"Filter", true, [](JobProgress&) -> JobMessage { return JobOutput::make(1); },
                             [](Engine&, JobOutput) -> CommandResult { return json(); }, json()});
    return command_error(CommandError::failed("bad radius"));
  };
  EXPECT_EQ(execute_spec(e, test_spec("filter.z", start_then_fail), json(), true).error().text(),
            "bad radius");
  EXPECT_TRUE(e.jobs.running_jobs.empty());
  EXPECT_TRUE(e.jobs.job_records.empty());
  EXPECT_FALSE(e.jobs.pending_job);
  EXPECT_EQ(wait_for_command_job(e, 1).error().text(), "no job 1");
}

// A command run as a step of another: availability only, the outer context seen as it stands, and
// no log entry of its own.
TEST(DispatchTest, RunCommandById) {
  Engine e = new_engine();
  EXPECT_EQ(run_command_by_id(e, "no.such", json()).error().kind, CommandError::Kind::UnknownCommand);
  EXPECT_EQ(run_command_by_id(e, "edit.undo", json()).error().text(),
            "command `edit.undo` is not available right now: nothing to undo");
  e.coalesce_key = "outer";
  ASSERT_TRUE(run_command_by_id(e, "file.new", json{{"width", 2}, {"height", 2}}));
  EXPECT_EQ(e.slots.size(), 1u);
  EXPECT_EQ(e.coalesce_key, "outer");
  EXPECT_TRUE(e.command_log.empty());
  // Parameters that are not an object reach the run operation, which reads them as empty.
  ASSERT_TRUE(run_command_by_id(e, "file.new", json::array()));
  EXPECT_EQ(e.slots[1].document->width, 1920u);
}

TEST(CatalogueTest, OrderAndUniqueness) {
  // Every catalogue id in its fixed position among those built so far; the list grows with the
  // catalogue and, complete, holds 777 unique ids.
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
    expected.push_back(std::string("layer.newAdjustmentLayer.") + kind);
    expected.push_back(std::string("image.adjustments.") + kind);
  }

  // Registrar groups in their fixed order: how many entries each adds once built, and the ids each is
  // known to hold. A built group's ids must sit inside its own stretch of the catalogue.
  const std::vector<size_t> group_sizes = {11, 31, 31, 48, 4,  6,  1,  31, 5,  19, 8,  9,  5, 2, 2,  10, 12,
                                           11, 3,  2,  31, 20, 31, 18, 2,  22, 24, 24, 13, 4, 2, 2,  3,  4,
                                           1,  26, 5,  28, 5,  1,  8,  6,  14, 7,  5,  18, 5, 9, 31, 3,  10,
                                           4,  6,  4,  1,  6,  1,  1,  1,  7,  15, 2,  1,  6, 5, 1,  1,  1};
  ASSERT_EQ(group_sizes.size(), 68u);
  const std::vector<std::pair<int, std::vector<std::string>>> known = {
      {2, {"filter.pixelate.mosaic", "filter.lastFilter"}},
      {3, {"filter.noise.reduceNoise"}},
      {4, {"filter.filterGallery"}},
      {6, {"type.create", "type.edit", "type.setStyle", "type.rasterize", "type.info", "type.fonts"}},
      {7, {"edit.transform"}},
      {8, {"select.toWorkPath", "select.convertToShape"}},
      {9, {"select.quick", "select.object", "select.subject", "select.refineEdge", "select.focusArea"}},
      {10,
       {"edit.cut", "edit.copy", "edit.copyMerged", "edit.paste", "file.newFromClipboard",
        "edit.pasteSpecial.pasteInPlace", "layer.new.layerViaCopy", "layer.new.layerViaCut"}},
      {11,
       {"edit.assignProfile", "edit.convertToProfile", "edit.colorSettings", "color.profileMismatch",
        "edit.profileInfo", "view.proofSetup", "view.proofColors", "view.gamutWarning"}},
      {12,
       {"paint.pencil", "paint.mixerBrush", "paint.colorReplacement", "brush.defineFromSelection",
        "brush.get", "tools.setBrush"}},
      {14, {"paint.magicEraser", "paint.backgroundEraser"}},
      {15, {"brush.presets.importAbr", "gradient.presets.importGrd"}},
      {16, {"paint.cloneStamp", "paint.historyBrush"}},
      {17, {"image.imageSize", "image.canvasSize", "image.crop", "image.trim", "image.duplicate"}},
      {18,
       {"select.magicWand", "select.colorRange", "select.grow", "select.similar", "select.lasso",
        "select.magneticLasso"}},
      {19, {"select.sky", "select.isolateLayers", "select.transformSelection"}},
      {20, {"paint.bucket", "paint.gradient"}},
      {22, {"file.closeAll", "view.clearCanvasGuides"}},
      {25, {"edit.checkSpelling", "type.insertText"}},
      {26, {"filter.convertForSmartFilters"}},
      {28, {"prefs.get", "prefs.set", "prefs.reset", "edit.keyboardShortcuts", "edit.menus", "edit.toolbar"}},
      {29, {"edit.fade"}},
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
      {38, {"layer.maskAllObjects", "layer.layerContentOptions", "layer.quickExportAsPng", "layer.exportAs"}},
      {39, {"image.rotation.arbitrary"}},
      {40, {"image.mode.multichannel"}},
      {41, {"edit.definePattern", "layer.newFillLayer.pattern", "brush.texturePattern"}},
      {42, {"layer.smartObjects.warp"}},
      {44, {"layer.artboard.set", "view.clearSelectedArtboardGuides"}},
      {45, {"filter.liquify", "edit.puppetWarp", "edit.perspectiveWarp"}},
      {47, {"notes.add", "notes.set", "notes.delete", "notes.list", "file.import.notes"}},
      {48, {"view.thirtyTwoBitPreviewOptions"}},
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

  const auto catalogue = command_catalogue();
  std::set<std::string> ids;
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
        EXPECT_GE(at, pos) << s.id << " is out of order";
        pos = at;
        continue;
      }
      pos = expected.size();
    }
    EXPECT_EQ(std::find(expected.begin(), expected.end(), s.id), expected.end())
        << s.id << " is out of order";
    if (auto g = group_of.find(s.id); g != group_of.end()) {
      EXPECT_GE(g->second, last_group) << s.id << " is out of its group's place";
      last_group = std::max(last_group, g->second);
    }
  }
  if (catalogue.size() == 777) {
    EXPECT_EQ(ids.size(), 777u);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(catalogue[i].id, expected[i]);
    EXPECT_EQ(catalogue[49].id, "layer.newAdjustmentLayer.brightnessContrast");
    EXPECT_EQ(catalogue[50].id, "image.adjustments.brightnessContrast");
    EXPECT_EQ(catalogue.back().id, "view.layerMask");
    size_t start = expected.size();
    std::map<int, std::pair<size_t, size_t>> stretch;
    for (size_t g = 0; g < group_sizes.size(); ++g) {
      stretch[static_cast<int>(g) + 1] = {start, start + group_sizes[g]};
      start += group_sizes[g];
    }
    EXPECT_EQ(start, 777u);
    for (size_t i = expected.size(); i < catalogue.size(); ++i) {
      auto g = group_of.find(catalogue[i].id);
      if (g == group_of.end()) continue;
      EXPECT_GE(i, stretch[g->second].first) << catalogue[i].id;
      EXPECT_LT(i, stretch[g->second].second) << catalogue[i].id;
    }
  }
  EXPECT_EQ(find_command_spec("file.new"), &catalogue[0]);
  const CommandSpec* from_clipboard = find_command_spec("file.newFromClipboard");
  ASSERT_NE(from_clipboard, nullptr);
  EXPECT_NE(from_clipboard, &catalogue[0]);
  EXPECT_EQ(from_clipboard->id, "file.newFromClipboard");
  EXPECT_EQ(find_command_spec("file.ne"), nullptr);
}

TEST(CatalogueTest, BuiltOnceAcrossThreads) {
  const CommandSpec* seen[2] = {};
  std::thread t([&] { seen[0] = command_catalogue().data(); });
  seen[1] = command_catalogue().data();
  t.join();
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(CatalogueTest, AvailabilityMessages) {
  Engine e = new_engine();
  EXPECT_EQ(require_selection(e), "no selection");
  EXPECT_EQ(require_active_layer(e), "no document open");
  EXPECT_EQ(require_redo_step(e), "nothing to redo");
  EXPECT_FALSE(always_available(e));

  doc::Document d = document_with({"px"});
  d.layers.push_back(doc::new_layer("T", doc::TextContent{}));
  doc::Layer group = doc::new_layer("G", doc::GroupContent{});
  d.layers.push_back(std::move(group));
  add_document(e, std::move(d));
  DocumentSlot& s = e.slots[0];
  const auto t = layer_id(*s.document, "T"), g = layer_id(*s.document, "G");

  s.active_layer_id = t;
  EXPECT_EQ(require_active_pixel_layer(e), "active layer is a Type layer, not a pixel layer");
  EXPECT_EQ(require_fill_target(e), "active layer is a Type layer, not a pixel layer");
  s.active_layer_id = g;
  EXPECT_EQ(require_paint_target(e), "active layer is a Group layer without a mask");
  {
    doc::Document copy = *s.document;
    doc::find_layer(copy, g)->mask.emplace();
    copy.quick_mask.emplace();
    s.document = std::make_shared<const doc::Document>(std::move(copy));
  }
  EXPECT_FALSE(require_paint_target(e));
  s.active_layer_id = t;
  EXPECT_FALSE(require_fill_target(e));  // Quick Mask mode without a channel target
  s.active_layer_id = 4242;
  EXPECT_EQ(require_active_layer(e), "no active layer");
}

}  // namespace
}  // namespace qv::engine
