// Commands that work over every pixel of a document run as background jobs when the caller allows them,
// as filters do: the engine answers other requests while the work runs, the document changes only when
// the job is applied, and the outcome is the one the same command gives run at once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compose/composite.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::long_command_jobs_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::run;

// Two differing layers on a 96 x 80 canvas, so merges, flattening and conversions all change pixels.
Engine painted_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", 96}, {"height", 80}}));
  EXPECT_TRUE(run(e, "filter.render.clouds", {{"seed", 7}}));
  EXPECT_TRUE(run(e, "layer.duplicate"));
  EXPECT_TRUE(run(e, "filter.stylize.solarize"));
  EXPECT_TRUE(run(e, "layer.setProps", {{"opacity", 0.6}}));
  return e;
}

// A transparent canvas with a black rectangle on a layer of its own, selected: something to trim to and
// an outline to stroke.
Engine marked_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", 96}, {"height", 80}, {"background", "transparent"}}));
  EXPECT_TRUE(run(e, "layer.new.layer"));
  EXPECT_TRUE(run(e, "select.rect", {{"x", 10}, {"y", 8}, {"width", 40}, {"height", 30}}));
  EXPECT_TRUE(run(e, "edit.fill", {{"contents", "black"}}));
  return e;
}

// A cut-out: a half-transparent grey area on a layer of its own, which every matte removal changes.
Engine cut_out_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", 96}, {"height", 80}, {"background", "transparent"}}));
  EXPECT_TRUE(run(e, "layer.new.layer"));
  EXPECT_TRUE(run(e, "select.rect", {{"x", 10}, {"y", 8}, {"width", 60}, {"height", 50}}));
  EXPECT_TRUE(run(e, "edit.fill", {{"contents", "gray"}, {"opacity", 50}}));
  EXPECT_TRUE(run(e, "select.deselect"));
  return e;
}

// A cloudy layer cut out by a feathered ellipse over the cloudy background: partly covered pixels whose
// colours differ from those of the covered ones nearby, which decontamination changes.
Engine soft_edge_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", 96}, {"height", 80}}));
  EXPECT_TRUE(run(e, "filter.render.clouds", {{"seed", 7}}));
  EXPECT_TRUE(run(e, "layer.duplicate"));
  EXPECT_TRUE(run(e, "filter.stylize.solarize"));
  EXPECT_TRUE(run(e, "select.rect", {{"x", 14}, {"y", 10}, {"width", 60}, {"height", 50}, {"ellipse", true}, {"feather", 6}}));
  EXPECT_TRUE(run(e, "select.inverse"));
  EXPECT_TRUE(run(e, "edit.clear"));
  EXPECT_TRUE(run(e, "select.deselect"));
  return e;
}

// The painted layers with a feathered elliptical selection: an edge for Select and Mask to refine.
Engine soft_selection_engine() {
  Engine e = painted_engine();
  EXPECT_TRUE(run(e, "select.rect", {{"x", 12}, {"y", 9}, {"width", 64}, {"height", 52}, {"ellipse", true}, {"feather", 4}}));
  return e;
}

// A dark disc on a white background: a subject for Remove Background to keep.
Engine disc_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", 200}, {"height", 150}}));
  EXPECT_TRUE(run(e, "select.rect", {{"x", 60}, {"y", 35}, {"width", 80}, {"height", 80}, {"ellipse", true}}));
  EXPECT_TRUE(run(e, "edit.fill", {{"contents", "color"}, {"color", "#c02818"}}));
  EXPECT_TRUE(run(e, "select.deselect"));
  return e;
}

// Flat blue over cloudy grey ground: a sky for Select Sky to find.
Engine sky_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", 200}, {"height", 150}}));
  EXPECT_TRUE(run(e, "filter.render.clouds", {{"seed", 3}}));
  EXPECT_TRUE(run(e, "select.rect", {{"x", 0}, {"y", 0}, {"width", 200}, {"height", 75}}));
  EXPECT_TRUE(run(e, "edit.fill", {{"contents", "color"}, {"color", "#4c80e6"}}));
  EXPECT_TRUE(run(e, "select.deselect"));
  return e;
}

// Clouds on a canvas large enough that a Magic Wand click there becomes a job.
Engine large_engine() {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", 2048}, {"height", 2048}}));
  EXPECT_TRUE(run(e, "filter.render.clouds", {{"seed", 7}}));
  return e;
}

struct Case {
  const char* id;
  json params = json::object();
  Engine (*make)() = painted_engine;
  // The fixture is one whose picture the command changes, so that "the same as at once" says something.
  bool repaints = false;
};

const Case kCases[] = {
    {"image.imageRotation.90cw"},
    {"image.imageRotation.flipCanvasHorizontal"},
    {"layer.flattenImage"},
    {"layer.mergeVisible"},
    {"layer.mergeDown"},
    {"image.mode.cmyk"},
    {"image.mode.cmyk", {{"profile", "coated-cmyk"}}},
    {"image.mode.grayscale"},
    {"image.mode.bits16"},
    {"image.mode.indexedColor", json::object(), painted_engine, true},
    {"image.mode.indexedColor", {{"palette", "web"}, {"dither", "none"}}, cut_out_engine, true},
    {"image.imageSize", {{"width", 48}, {"height", 40}}},
    {"image.trim", json::object(), marked_engine},
    {"edit.stroke", {{"width", 4}, {"color", "#ff0000"}, {"location", "outside"}}, marked_engine},
    {"layer.matting.removeWhiteMatte", json::object(), cut_out_engine},
    {"layer.matting.removeBlackMatte", json::object(), cut_out_engine},
    {"layer.matting.colorDecontaminate", {{"amount", 100}, {"radius", 4}}, soft_edge_engine, true},
    {"layer.matting.defringe", {{"width", 2}}, soft_edge_engine, true},
    {"image.mode.multichannel"},
    {"select.refineEdge", {{"radius", 3}, {"smooth", 10}}, soft_selection_engine},
    {"select.refineEdge", {{"radius", 3}, {"decontaminate", true}}, soft_selection_engine, true},
    {"select.refineEdge", {{"radius", 2}, {"output", "newLayer"}}, soft_selection_engine, true},
    {"select.convertToShape", {{"tolerance", 1}, {"fill", "#3060a0"}}, marked_engine, true},
    // The destructive adjustments, by kind and whole-area operation, on the pixels and inside a selection.
    {"image.adjustments.invert", json::object(), painted_engine, true},
    {"image.adjustments.hueSaturation", {{"lightness", 30}}, soft_selection_engine, true},
    {"image.adjustments.shadowsHighlights", json::object(), painted_engine, true},
    {"image.adjustments.replaceColor",
     {{"color", "#808080"}, {"fuzziness", 200}, {"lightness", 40}},
     painted_engine,
     true},
    {"image.adjustments.matchColor", {{"luminance", 150}}, soft_selection_engine, true},
    {"image.adjustments.hdrToning", json::object(), painted_engine, true},
    {"select.modify.border", {{"radius", 3}}, soft_selection_engine},
    {"select.modify.smooth", {{"radius", 4}}, soft_selection_engine},
    {"select.modify.expand", {{"radius", 5}}, soft_selection_engine},
    {"select.modify.contract", {{"radius", 5}}, soft_selection_engine},
    {"select.modify.feather", {{"radius", 3}}, soft_selection_engine},
    {"image.adjustments.equalize", json::object(), painted_engine, true},
    {"filter.blur.average", json::object(), soft_selection_engine, true},
    {"select.grow", {{"tolerance", 24}}, soft_selection_engine},
    {"select.colorRange", {{"color", "#808080"}, {"fuzziness", 80}}, painted_engine},
    {"select.colorRange", {{"select", "shadows"}, {"mode", "add"}}, soft_selection_engine},
    {"select.similar", {{"tolerance", 24}, {"sampleAllLayers", true}}, soft_selection_engine},
    {"edit.transform", {{"matrix", {0.8, 0.3, -0.3, 0.8, 20, 5}}}, painted_engine, true},
    {"edit.transform", {{"matrix", {1.2, 0, 0, 1.2, -8, -8}}}, soft_selection_engine, true},
    // The fixed turns and mirrors start the transform's job as their own.
    {"edit.transform.rotate180", json::object(), painted_engine, true},
    {"edit.transform.rotate90Cw", json::object(), painted_engine, true},
    {"edit.transform.rotate90Ccw", json::object(), soft_selection_engine, true},
    {"edit.transform.flipHorizontal", json::object(), painted_engine, true},
    {"edit.transform.flipVertical", json::object(), soft_selection_engine, true},
    {"image.applyImage", {{"blending", "screen"}, {"opacity", 50}}, painted_engine, true},
    {"image.applyImage",
     {{"blending", "multiply"}, {"source", {{"channel", "selection"}, {"invert", true}}}},
     soft_selection_engine,
     true},
    {"image.calculations", {{"blending", "multiply"}}, painted_engine},
    {"image.calculations", {{"blending", "screen"}, {"result", "selection"}}, soft_selection_engine},
    {"image.autoTone"},
    {"image.autoContrast", json::object(), soft_selection_engine},
    {"image.autoColor"},
    {"filter.render.clouds", {{"seed", 11}}, painted_engine, true},
    {"filter.render.differenceClouds", {{"seed", 5}}, soft_selection_engine, true},
    {"layer.smartObjects.convertToSmartObject"},
    {"filter.convertForSmartFilters", json::object(), soft_selection_engine},
    {"select.subject", json::object(), disc_engine},
    {"select.focusArea", {{"range", 0.6}}, painted_engine},
    {"select.toWorkPath", {{"tolerance", 1}}, soft_selection_engine},
    {"filter.lensCorrection", {{"distortion", 20}}, painted_engine, true},
    {"filter.lensCorrection", {{"distortion", -10}}, soft_selection_engine, true},
    {"filter.adaptiveWideAngle", {{"scale", 80}}, painted_engine, true},
    {"filter.cameraRaw", {{"exposure", 1}}, soft_selection_engine, true},
    {"layer.removeBackground", json::object(), disc_engine, true},
    {"select.sky", json::object(), sky_engine},
    {"select.sky", {{"mode", "add"}, {"softness", 10}}, sky_engine},
    {"select.magicWand", {{"x", 900}, {"y", 1100}, {"tolerance", 40}}, large_engine},
    {"select.magicWand", {{"x", 20}, {"y", 30}, {"contiguous", false}, {"mode", "add"}}, large_engine},
    {"filter.render.tree", {{"seed", 4}}, painted_engine, true},
    {"filter.render.tree", {{"baseTreeType", 5}, {"newLayer", true}}, soft_selection_engine, true},
    {"filter.render.flame", {{"seed", 2}}, painted_engine, true},
    {"filter.render.pictureFrame", {{"frame", "stars"}}, soft_selection_engine, true},
};

// Runs the command with jobs allowed and gives its job's id; nothing, with a failure naming the row, when it
// was refused or ran in the foreground (every such row is named, not only the first).
std::optional<uint64_t> start_as_job(Engine& e, std::string_view id, const json& params) {
  CommandResult started = run(e, id, params, true);
  if (!started) {
    ADD_FAILURE() << started.error().text();
    return std::nullopt;
  }
  const StartedJob* job = started_job(started);
  if (!job) {
    ADD_FAILURE() << "ran in the foreground";
    return std::nullopt;
  }
  return job->id;
}

TEST(LongCommandJobs, WholeDocumentCommandsRunAsJobsAndEndAsRunAtOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    Engine at_once = c.make();
    ASSERT_TRUE(run(at_once, c.id, c.params));

    Engine e = c.make();
    const DocumentPtr before = e.slots[0].document;
    const size_t before_steps = e.slots[0].history.undo.size();
    const std::optional<uint64_t> job = start_as_job(e, c.id, c.params);
    if (!job) continue;
    // Meanwhile the engine answers: a query reads the document as it was, and another document opens.
    CommandResult inspected = run(e, "document.inspect");
    ASSERT_TRUE(inspected) << inspected.error().text();
    EXPECT_EQ(testing::result_json(inspected)["width"], before->width);
    EXPECT_EQ(e.slots[0].document, before);
    ASSERT_TRUE(run(e, "file.new", {{"width", 8}, {"height", 8}}));

    CommandResult done = wait_for_command_job(e, *job);
    ASSERT_TRUE(done) << done.error().text();
    const doc::Document& got = *e.slots[0].document;
    const doc::Document& want = *at_once.slots[0].document;
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.layers.size(), want.layers.size());
    EXPECT_EQ(compose::composite_document(got).pixels, compose::composite_document(want).pixels);
    EXPECT_EQ(got.selection.has_value(), want.selection.has_value());
    if (got.selection && want.selection) {
      EXPECT_EQ(raster::read_region(*got.selection, doc::canvas_rect(got)).value_or(std::vector<float>{}),
                raster::read_region(*want.selection, doc::canvas_rect(want)).value_or(std::vector<float>{1.0f}));
    }
    EXPECT_EQ(e.slots[0].history.undo.size(), at_once.slots[0].history.undo.size());
    EXPECT_EQ(e.slots[0].history.undo.size(), before_steps + 1) << "not one undo step";
    EXPECT_NE(e.slots[0].document, before);
    if (c.repaints) {
      EXPECT_NE(compose::composite_document(got).pixels, compose::composite_document(*before).pixels);
    }
    // The new document was left alone.
    ASSERT_EQ(e.slots.size(), 2u);
    EXPECT_EQ(e.slots[1].document->width, 8u);
  }
}

// A job cancelled as soon as it is started ends cancelled, whether or not its worker had finished, and
// the document, its history and the other documents are as they were.
TEST(LongCommandJobs, ACancelledJobLeavesTheDocumentUnchanged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    Engine e = c.make();
    const DocumentPtr before = e.slots[0].document;
    const size_t steps = e.slots[0].history.undo.size();
    const std::optional<uint64_t> job = start_as_job(e, c.id, c.params);
    if (!job) continue;
    const uint64_t job_id = *job;
    ASSERT_TRUE(finish_job(e, job_id));
    CommandResult done = wait_for_command_job(e, job_id);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, CommandError::Kind::Cancelled);
    (void)pump_jobs(e);
    EXPECT_EQ(e.slots[0].document, before);
    EXPECT_EQ(e.slots[0].history.undo.size(), steps);
    EXPECT_TRUE(running_job_snapshots(e).empty());
  }
}

// Commands that open documents instead of adding an undo step: the job leaves the original as it was
// while it runs, then opens the documents the command run at once opens (Split Channels closing the
// original unless asked to keep it), and a cancel leaves the original open and alone.
TEST(LongCommandJobs, CommandsThatOpenDocumentsRunAsJobsAndEndAsRunAtOnce) {
  const std::pair<const char*, json> cases[] = {
      {"channel.split", json::object()},
      {"channel.split", {{"closeOriginal", false}}},
      {"image.calculations", {{"blending", "difference"}, {"result", "newDocument"}, {"name", "Made"}}},
  };
  for (const auto& [id, params] : cases) {
    SCOPED_TRACE(std::string(id) + " " + params.dump());
    Engine at_once = painted_engine();
    CommandResult direct = run(at_once, id, params);
    ASSERT_TRUE(direct) << direct.error().text();

    Engine e = painted_engine();
    const DocumentPtr before = e.slots[0].document;
    CommandResult started = run(e, id, params, true);
    ASSERT_TRUE(started) << started.error().text();
    const StartedJob* job = started_job(started);
    ASSERT_NE(job, nullptr) << "ran in the foreground";
    ASSERT_TRUE(run(e, "document.inspect"));
    EXPECT_EQ(e.slots.size(), 1u);
    EXPECT_EQ(e.slots[0].document, before);
    CommandResult done = wait_for_command_job(e, job->id);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(testing::result_json(done), testing::result_json(direct));
    ASSERT_EQ(e.slots.size(), at_once.slots.size());
    for (size_t i = 0; i < e.slots.size(); ++i) {
      const doc::Document& got = *e.slots[i].document;
      const doc::Document& want = *at_once.slots[i].document;
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.mode, want.mode);
      EXPECT_EQ(compose::composite_document(got).pixels, compose::composite_document(want).pixels);
    }

    Engine c = painted_engine();
    const DocumentPtr kept = c.slots[0].document;
    CommandResult cancelled = run(c, id, params, true);
    ASSERT_TRUE(cancelled) << cancelled.error().text();
    const StartedJob* cancelled_job = started_job(cancelled);
    ASSERT_NE(cancelled_job, nullptr) << "ran in the foreground";
    const uint64_t cancelled_id = cancelled_job->id;
    ASSERT_TRUE(finish_job(c, cancelled_id));
    CommandResult ended = wait_for_command_job(c, cancelled_id);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().kind, CommandError::Kind::Cancelled);
    (void)pump_jobs(c);
    ASSERT_EQ(c.slots.size(), 1u);
    EXPECT_EQ(c.slots[0].document, kept);
  }
}

// A Magic Wand click on an ordinary canvas selects at once, even where jobs are allowed, so that the
// tool's next click is never refused while a job of a few milliseconds ends.
TEST(LongCommandJobs, AMagicWandClickOnASmallCanvasSelectsAtOnce) {
  Engine e = painted_engine();
  const size_t steps = e.slots[0].history.undo.size();
  CommandResult r = run(e, "select.magicWand", {{"x", 40}, {"y", 30}, {"tolerance", 40}}, true);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(started_job(r), nullptr);
  EXPECT_EQ(testing::result_json(r)["selected"], true);
  EXPECT_TRUE(e.slots[0].document->selection.has_value());
  EXPECT_EQ(e.slots[0].history.undo.size(), steps + 1);
}

// On a layer of the largest size the matte removals are jobs too: another request is answered while the
// job is still listed as running, the document stays as it was until the job is applied, and a cancel
// ends the job without a change.
TEST(LongCommandJobs, MatteRemovalOfAHugeLayerLeavesTheEngineFreeAndCancels) {
  for (const char* id : {"layer.matting.removeWhiteMatte", "layer.matting.removeBlackMatte"}) {
    SCOPED_TRACE(id);
    Engine e = commands::new_full_engine();
    ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}}));
    ASSERT_TRUE(run(e, "layer.duplicate"));
    const DocumentPtr before = e.slots[0].document;
    const size_t steps = e.slots[0].history.undo.size();
    const std::optional<uint64_t> job = start_as_job(e, id, json::object());
    if (!job) continue;
    const uint64_t job_id = *job;
    CommandResult inspected = run(e, "document.inspect");
    ASSERT_TRUE(inspected) << inspected.error().text();
    const auto running = running_job_snapshots(e);
    ASSERT_EQ(running.size(), 1u) << "the reply came after the job";
    EXPECT_EQ(running[0].id, job_id);
    EXPECT_EQ(e.slots[0].document, before);
    ASSERT_TRUE(finish_job(e, job_id));
    CommandResult done = wait_for_command_job(e, job_id);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, CommandError::Kind::Cancelled);
    EXPECT_EQ(e.slots[0].document, before);
    EXPECT_EQ(e.slots[0].history.undo.size(), steps);
  }
}

}  // namespace
}  // namespace qv::commands::long_command_jobs_test
