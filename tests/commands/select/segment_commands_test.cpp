// The segmentation selection commands: parameters, what each analyses, and how it commits.
#include "commands/select/segment_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "doc/tree.hpp"
#include "edit/selection/segment_selection.hpp"
#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::segment_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

constexpr raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// A 200 x 150 document of one active layer of these RGBA pixels, optionally with the top-left corner
// selected.
Engine engine_over(const std::vector<float>& px, bool selected) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("S", 200, 150, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  EXPECT_TRUE(raster::write_region(s, {0, 0, 200, 150}, px));
  doc::Layer a = doc::new_layer("A", std::move(s));
  const doc::LayerId id = a.id;
  d.layers.push_back(std::move(a));
  if (selected) {
    d.selection = raster::new_surface(kGrey8);
    EXPECT_TRUE(raster::fill_region(*d.selection, {0, 0, 10, 10}, std::vector<float>{1}));
  }
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = id;
  return e;
}

// A red disc of radius 40 at (100, 75) on flat grey, or a picture whose upper half is blue sky.
Engine engine_with(bool sky, bool selected = false) {
  std::vector<float> px(200 * 150 * 4);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      float* p = &px[size_t(y * 200 + x) * 4];
      const bool in = std::hypot(x + 0.5 - 100, y + 0.5 - 75) < 40;
      if (sky) {
        const float t = float((x * 7 + y * 13) % 11) / 11.0f;
        if (y < 75) p[0] = 0.3f, p[1] = 0.5f, p[2] = 0.9f;
        else p[0] = 0.3f + 0.4f * t, p[1] = 0.25f + 0.3f * t, p[2] = 0.1f + 0.2f * t;
      } else {
        p[0] = in ? 0.85f : 0.5f, p[1] = in ? 0.2f : 0.5f, p[2] = in ? 0.15f : 0.5f;
      }
      p[3] = 1;
    }
  return engine_over(px, selected);
}

// One opaque flat grey layer, active: no subject on it.
Engine flat_grey_engine() {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("F", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface grey = raster::new_surface(testing::rgba8());
  EXPECT_TRUE(raster::fill_region(grey, {0, 0, 64, 64}, std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
  doc::Layer l = doc::new_layer("L", std::move(grey));
  const doc::LayerId id = l.id;
  d.layers.push_back(std::move(l));
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = id;
  return e;
}

double disc_iou(const raster::Surface& sel) {
  const auto v = raster::read_region_raw(sel, {0, 0, 200, 150});
  double inter = 0, uni = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool truth = std::hypot(x + 0.5 - 100, y + 0.5 - 75) < 40, got = (*v)[size_t(y * 200 + x)] >= 128;
      inter += truth && got, uni += truth || got;
    }
  return inter / uni;
}

size_t undo_depth(const Engine& e) { return active_slot(e)->history.undo.size(); }

TEST(SegmentCommands, SubjectObjectAndQuickFindTheDisc) {
  struct Case {
    const char* id;
    json params;
    double iou;
  };
  const Case cases[] = {
      {"select.subject", json::object(), 0.95},
      {"select.object", {{"rect", {50, 25, 100, 100}}}, 0.95},
      {"select.quick", {{"points", {{95, 75}, {105, 75}}}, {"size", 10}}, 0.9},
      {"select.quick", {{"points", {{95, 75}, {105, 75}}}, {"size", 10}, {"enhanceEdge", true}}, 0.9},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(false);
    CommandResult r = execute_command(e, c.id, c.params, false);
    ASSERT_TRUE(r) << c.id << ": " << r.error().text();
    EXPECT_EQ(result_value(r)["changed"], true) << c.id;
    ASSERT_TRUE(active_slot(e)->document->selection) << c.id;
    EXPECT_GE(disc_iou(*active_slot(e)->document->selection), c.iou) << c.id;
    EXPECT_EQ(undo_depth(e), 1u) << c.id;
  }
}

TEST(SegmentCommands, BadParametersLeaveTheDocument) {
  struct Case {
    const char* id;
    json params;
    const char* message;
  };
  const Case cases[] = {
      {"select.object", json::object(), "invalid parameters for `select.object`: needs \"rect\": [x, y, w, h]"},
      {"select.object", {{"rect", {1, 2, 3}}}, "invalid parameters for `select.object`: needs \"rect\": [x, y, w, h]"},
      {"select.quick", {{"points", json::parse(R"([[10], ["a", 2], 7])")}},
       "invalid parameters for `select.quick`: needs at least one point"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(false);
    const auto before = active_slot(e)->document;
    CommandResult r = execute_command(e, c.id, c.params, false);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_EQ(active_slot(e)->document, before);
    EXPECT_EQ(undo_depth(e), 0u);
  }
}

TEST(SegmentCommands, NothingFoundByMode) {
  // A flat picture has no subject.
  Engine e = commands::new_full_engine();
  add_document(e, doc::new_document("F", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8));
  for (const char* mode : {"add", "replace"}) {
    CommandResult r = execute_command(e, "select.subject", {{"mode", mode}}, false);
    ASSERT_TRUE(r) << mode;
    EXPECT_EQ(result_value(r),
              (json{{"changed", false}, {"message", "No subject was found"}, {"selected", false}}))
        << mode;
    EXPECT_EQ(undo_depth(e), 0u) << mode;
  }
}

// A smooth left-to-right grey ramp over the whole canvas, active, optionally with the top-left corner
// selected: no edge anywhere for an analysis to find an object by.
Engine gradient_engine(bool selected) {
  std::vector<float> px(200 * 150 * 4);
  for (size_t i = 0; i < 200 * 150; ++i) {
    const float t = float(i % 200) / 199.0f;
    px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 0.2f + 0.6f * t;
    px[i * 4 + 3] = 1;
  }
  return engine_over(px, selected);
}

// An Object Selection rectangle that finds nothing changes nothing and records no step, whatever the
// mode, unless it empties a selection that was there: Replace and Intersect then take it away as one
// step; Add and Subtract keep it.
TEST(SegmentCommands, ObjectFindingNothingRecordsAStepOnlyWhenItEmptiesASelection) {
  struct Row {
    const char* mode;
    bool selected_before;
    bool changed;
  };
  const Row rows[] = {
      {"replace", false, false}, {"intersect", false, false}, {"add", false, false},
      {"replace", true, true},   {"intersect", true, true},   {"subtract", true, false},
      {"add", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + (row.selected_before ? " over a selection" : ""));
    Engine e = gradient_engine(row.selected_before);
    const auto before = active_slot(e)->document;
    const CommandResult r =
        execute_command(e, "select.object", {{"rect", {20, 20, 160, 110}}, {"mode", row.mode}}, false);
    ASSERT_TRUE(r) << r.error().text();
    const json v = result_value(r);
    EXPECT_EQ(v["changed"], row.changed);
    EXPECT_EQ(v["selected"], row.selected_before && !row.changed);
    EXPECT_EQ(undo_depth(e), row.changed ? 1u : 0u);
    if (!row.changed) {
      EXPECT_EQ(active_slot(e)->document, before) << "the document is the one it was";
    }
    EXPECT_EQ(active_slot(e)->document->selection.has_value(), row.selected_before && !row.changed);
  }
}

// One flat grey over the 200 x 150 canvas, optionally with the top-left corner selected.
Engine flat_engine(bool selected) {
  std::vector<float> px(200 * 150 * 4, 0.5f);
  for (size_t i = 0; i < 200 * 150; ++i) px[i * 4 + 3] = 1;
  return engine_over(px, selected);
}

// On a featureless picture with nothing selected, each analysis that finds nothing (or finds something
// but has no selection to take it from or meet it with) leaves the document and its history as they
// were, and says why; over a selection, the same command that now empties it is one step.
TEST(SegmentCommands, FindingNothingWithNothingSelectedRecordsNoStepAndSaysWhy) {
  struct Row {
    const char* id;
    json params;
    Engine (*make)(bool selected);
    const char* message;
    bool empties_a_selection;  // the same over the corner selection: one step that takes it away
  };
  const Row rows[] = {
      {"select.subject", json::object(), flat_engine, "No subject was found", true},
      {"select.focusArea", json::object(), flat_engine, "No area in focus was found", true},
      {"select.sky", json::object(), flat_engine, "No sky was detected", false},
      {"select.sky", {{"mode", "intersect"}}, gradient_engine, "Nothing is selected to intersect with", true},
      {"select.object",
       {{"rect", {20, 20, 160, 110}}},
       gradient_engine,
       "No object was found in the rectangle",
       true},
      {"select.quick",
       {{"points", {{-40, -40}}}, {"mode", "replace"}},
       flat_engine,
       "No area was found under the stroke",
       true},
      {"select.quick", {{"points", {{-40, -40}}}}, flat_engine, "No area was found under the stroke", false},
      {"select.quick",
       {{"points", {{30, 30}}}, {"mode", "subtract"}},
       flat_engine,
       "Nothing is selected to subtract from",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.params.dump());
    Engine e = row.make(false);
    const auto before = active_slot(e)->document;
    const CommandResult r = execute_command(e, row.id, row.params, false);
    ASSERT_TRUE(r) << r.error().text();
    const json v = result_value(r);
    EXPECT_EQ(v["changed"], false);
    EXPECT_EQ(v["selected"], false);
    EXPECT_EQ(v.value("message", std::string()), row.message);
    EXPECT_EQ(undo_depth(e), 0u);
    EXPECT_EQ(active_slot(e)->document, before);

    Engine over = row.make(true);
    const CommandResult o = execute_command(over, row.id, row.params, false);
    ASSERT_TRUE(o) << o.error().text();
    EXPECT_EQ(result_value(o)["changed"], row.empties_a_selection);
    EXPECT_EQ(undo_depth(over), row.empties_a_selection ? 1u : 0u);
    EXPECT_EQ(active_slot(over)->document->selection.has_value(), !row.empties_a_selection);
  }
}

// Remove Background: the subject selected and a mask revealing it on the layer, one undo step that takes
// both back; a flat layer has no subject and a missing layer is named, each leaving the document as it was.
TEST(SegmentCommands, RemoveBackgroundMasksTheLayerToItsSubjectInOneStep) {
  Engine e = engine_with(false);
  const doc::LayerId id = *active_slot(e)->active_layer_id;
  CommandResult r = execute_command(e, "layer.removeBackground", json::object(), false);
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& after = *active_slot(e)->document;
  const doc::Layer* layer = doc::find_layer(after, id);
  ASSERT_TRUE(layer && layer->mask);
  EXPECT_GE(disc_iou(layer->mask->surface), 0.95) << "the mask reveals the disc and hides the grey around it";
  ASSERT_TRUE(after.selection);
  EXPECT_GE(disc_iou(*after.selection), 0.95);
  EXPECT_EQ(undo_depth(e), 1u);
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  EXPECT_FALSE(doc::find_layer(*active_slot(e)->document, id)->mask);
  EXPECT_FALSE(active_slot(e)->document->selection);

  Engine flat = flat_grey_engine();
  const auto flat_before = active_slot(flat)->document;
  CommandResult none = execute_command(flat, "layer.removeBackground", json::object(), false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Remove Background found no subject on the layer");
  EXPECT_EQ(active_slot(flat)->document, flat_before);

  Engine other = engine_with(false);
  const auto other_before = active_slot(other)->document;
  CommandResult missing = execute_command(other, "layer.removeBackground", {{"layer", 987654}}, false);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("987654"), std::string::npos) << missing.error().text();
  EXPECT_EQ(active_slot(other)->document, other_before);
}

// Run as background jobs, what finds nothing ends as it does at once: Remove Background's job fails
// naming why and the selections' answer what they did not find, each leaving the document and its history
// as they were.
TEST(SegmentCommands, NothingFoundAsAJobEndsAsAtOnce) {
  struct Row {
    const char* id;
    Engine (*make)();
  };
  const Row rows[] = {{"layer.removeBackground", flat_grey_engine},
                      {"select.sky", [] { return engine_with(false, true); }},
                      {"select.subject", flat_grey_engine},
                      {"select.focusArea", flat_grey_engine}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Engine at_once = row.make();
    const CommandResult direct = execute_command(at_once, row.id, json::object(), false);
    Engine e = row.make();
    const auto before = active_slot(e)->document;
    const CommandResult started = execute_command(e, row.id, json::object(), true);
    ASSERT_TRUE(started) << started.error().text();
    const StartedJob* job = started_job(started);
    ASSERT_NE(job, nullptr) << "ran in the foreground";
    const CommandResult done = wait_for_command_job(e, job->id);
    ASSERT_EQ(done.has_value(), direct.has_value());
    if (direct)
      EXPECT_EQ(result_value(done), result_value(direct));
    else
      EXPECT_EQ(done.error().text(), direct.error().text());
    EXPECT_EQ(active_slot(e)->document, before);
    EXPECT_EQ(undo_depth(e), 0u);
  }
}

TEST(SegmentCommands, ObjectRectangleWithNegativeSizeAndQuickModes) {
  // [150, 125, -100, -100] is (50, 25)..(150, 125), around the disc.
  Engine e = engine_with(false);
  CommandResult r = execute_command(e, "select.object", {{"rect", {150, 125, -100, -100}}}, false);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(result_value(r)["bounds"].is_array());
  EXPECT_GE(disc_iou(*active_slot(e)->document->selection), 0.95);
  // "intersect" adds for Quick Selection: the old corner stays selected.
  Engine q = engine_with(false, true);
  ASSERT_TRUE(execute_command(q, "select.quick", {{"points", {{100, 75}}}, {"mode", "intersect"}}, false));
  const auto v = raster::read_region_raw(*active_slot(q)->document->selection, {0, 0, 1, 1});
  EXPECT_EQ((*v)[0], 255);
}

TEST(SegmentCommands, SkyReportsCoverageOrItsAbsence) {
  Engine e = engine_with(true);
  CommandResult r = execute_command(e, "select.sky", {{"threshold", "high"}, {"mode", "add"}}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(result_value(r)["selected"], true);
  EXPECT_EQ(result_value(r)["changed"], true);
  EXPECT_NEAR(result_value(r)["coverage"].get<double>(), 0.5, 0.05);
  // Found, but with nothing selected to subtract it from: no change, and the coverage still told.
  Engine s = engine_with(true);
  CommandResult sub = execute_command(s, "select.sky", {{"threshold", "high"}, {"mode", "subtract"}}, false);
  ASSERT_TRUE(sub);
  EXPECT_EQ(result_value(sub)["changed"], false);
  EXPECT_NEAR(result_value(sub)["coverage"].get<double>(), 0.5, 0.05);
  EXPECT_EQ(undo_depth(s), 0u);
  Engine n = engine_with(false, true);
  CommandResult none = execute_command(n, "select.sky", json::object(), false);
  ASSERT_TRUE(none);
  EXPECT_EQ(result_value(none), (json{{"changed", false}, {"coverage", 0.0}, {"message", "No sky was detected"},
                                      {"selected", true}}));
  EXPECT_EQ(undo_depth(n), 0u);
}

TEST(SegmentCommands, FocusAreaAndModelInput) {
  Engine e = engine_with(false);
  ASSERT_TRUE(execute_command(e, "select.focusArea", {{"range", 3}, {"noise", -1}}, false));
  EXPECT_EQ(undo_depth(e), 1u);

  Engine big = commands::new_full_engine();
  add_document(big, doc::new_document("B", 5000, 3000, raster::ColorMode::Rgb, raster::SampleType::U8));
  const auto img = edit::model_input_image(big, true, 1024);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->step, 5u);
  EXPECT_EQ(img->width, 1000u);
  EXPECT_EQ(img->height, 600u);
  EXPECT_EQ(img->rgb.size(), 1000u * 600u * 3u);

  // A model's rough square over the disc, refined against the picture, follows the disc.
  Engine m = engine_with(false);
  algo::RegionMask rough{{62, 37, 138, 113}, std::vector<uint8_t>(76 * 76, 255)};
  const auto refined = edit::refine_ai_mask(m, true, rough, 0);
  ASSERT_TRUE(refined);
  EXPECT_LT(refined->rect.width(), 90);

  Engine c = engine_with(false, true);
  const auto kept = edit::commit_ai_selection(c, "Select Subject", nullptr, std::nullopt, algo::SelectionMode::Replace);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_EQ(undo_depth(c), 1u);
}

}  // namespace
}  // namespace qv::commands::segment_commands_test
