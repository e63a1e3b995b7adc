// The analysis commands through the dispatcher: the measurement scale, the ruler line (no undo step),
// count markers and groups, recorded measurements into the engine's log, its listing, deletion and
// CSV, the data-point lists, the scale marker's plan and Straighten's single step.
#include "commands/analysis/analysis_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "engine/jobs.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::analysis_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// The format of a selection mask: one 8-bit channel and no alpha.
const raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// A document without layers, so its composite is fully transparent; tests that need something to
// measure add a selection, a ruler or count markers.
Engine canvas(uint32_t w, uint32_t h, std::string name = "Doc") {
  return engine_with(doc::new_document(std::move(name), w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
}

// Selects the given rectangles of the active document.
void select_rects(Engine& e, std::initializer_list<geom::Rect> rects) {
  // Documents in a slot are immutable and shared, so the helper edits a copy and swaps it in. It
  // goes round the dispatcher and thus adds no undo step. A failing ASSERT leaves this function
  // only; the calling test runs on, with the document unchanged.
  doc::Document d = doc_of(e);
  raster::Surface sel = raster::new_surface(kGrey8);
  const float on = 1.0f;
  for (const geom::Rect& r : rects) ASSERT_TRUE(raster::fill_region(sel, r, {&on, 1}));
  d.selection = std::move(sel);
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
}

// Success gives an empty text, so comparing with an expected message also fails properly when a
// command that should be refused goes through.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

// The rows must sit next to one another in this order: the first is looked up by id and the others
// are reached by their offset from it. Each is then run without a document to see which check
// stops it.
TEST(AnalysisCatalogue, EighteenRowsInOrderWithTheirChecks) {
  Engine e = commands::new_full_engine();
  const char* ids[] = {"image.analysis.setMeasurementScale", "image.analysis.selectDataPoints",
                       "image.analysis.recordMeasurements",  "image.analysis.rulerTool",
                       "image.analysis.countTool",           "image.analysis.placeScaleMarker",
                       "image.analysis.straightenLayer",     "image.analysis.info",
                       "count.add",                          "count.remove",
                       "count.move",                         "count.clear",
                       "count.newGroup",                     "count.deleteGroup",
                       "count.setGroup",                     "measurementLog.list",
                       "measurementLog.delete",              "measurementLog.export"};
  const auto& cmds = e.catalogue->commands;
  auto first = std::find_if(cmds.begin(), cmds.end(), [&](const CommandSpec& c) { return c.id == ids[0]; });
  ASSERT_NE(first, cmds.end());
  for (size_t i = 0; i < std::size(ids); ++i) {
    ASSERT_EQ(first[std::ptrdiff_t(i)].id, ids[i]);
    // Positions 1, 15 and 17 are selectDataPoints, measurementLog.list and measurementLog.export.
    // They work on the engine's own data points and log, so they need no document. Position 16,
    // measurementLog.delete, needs none either but is refused while the log is empty.
    const bool always = i == 1 || i == 15 || i == 17;
    const CommandResult r = run(e, ids[i]);
    if (always) EXPECT_TRUE(r) << ids[i] << ": " << error_text(r);
    else if (i == 16) EXPECT_NE(error_text(r).find("the Measurement Log is empty"), std::string::npos);
    else EXPECT_NE(error_text(r).find("no document open"), std::string::npos) << ids[i];
  }
  EXPECT_EQ(first[0].menu, (std::vector<std::string>{"Image", "Analysis"}));
  // Position 6 is straightenLayer, which is registered as a command but has no menu path.
  EXPECT_TRUE(first[6].menu.empty());
}

TEST(MeasurementScale, SetsReadsAndRefuses) {
  Engine e = canvas(100, 100);
  const size_t steps = slot_of(e).history.undo.size();
  auto r = run(e, "image.analysis.setMeasurementScale", {{"pixelLength", 100}, {"logicalLength", 2.5}, {"units", "mm"}});
  ASSERT_TRUE(r) << error_text(r);
  // The factor is the logical length per pixel: 2.5 / 100 = 0.025.
  EXPECT_EQ(result_json(r)["factor"], 0.025);
  EXPECT_EQ(result_json(r)["default"], false);
  EXPECT_EQ(result_json(r)["text"], "100 pixels = 2.5000 mm");
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  // Reads change nothing; the same scale again records nothing.
  for (json p : {json::object(), json{{"preset", "query"}, {"pixelLength", 5}},
                 json{{"pixelLength", 100}, {"logicalLength", 2.5}, {"units", "mm"}}})
    ASSERT_TRUE(run(e, "image.analysis.setMeasurementScale", p));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  // A "units" that is no text is ignored, and so is the unknown key "logicalUnits". Nothing
  // remains to be set, so the scale stays in mm.
  ASSERT_TRUE(run(e, "image.analysis.setMeasurementScale", {{"units", 7}, {"logicalUnits", "cm"}}));
  EXPECT_EQ(doc_of(e).measurement.scale.units, "mm");
  // Units are stored with their surrounding blanks; blanks count only in the check below, which
  // refuses a text made of nothing else.
  ASSERT_TRUE(run(e, "image.analysis.setMeasurementScale", {{"units", " cm "}}));
  EXPECT_EQ(doc_of(e).measurement.scale.units, " cm ");
  struct Bad {
    json params;
    const char* message;
  };
  // The first case is wrong twice, in its length and in its units, and fixes which message wins:
  // lengths are checked before units.
  const Bad bad[] = {{{{"pixelLength", 0}, {"units", "   "}}, "pixelLength and logicalLength must be positive"},
                     {{{"units", "   "}}, "units must not be empty"},
                     {{{"preset", "metric"}}, "unknown preset `metric` (default|custom)"}};
  for (const Bad& b : bad) {
    // An unchanged revision shows that a refused call did not touch the slot at all, which the
    // undo count alone would not prove.
    const uint64_t revision = slot_of(e).revision;
    EXPECT_EQ(error_text(run(e, "image.analysis.setMeasurementScale", b.params)),
              std::string("invalid parameters for `image.analysis.setMeasurementScale`: ") + b.message);
    EXPECT_EQ(slot_of(e).revision, revision);
  }
  r = run(e, "image.analysis.setMeasurementScale", {{"preset", "default"}});
  EXPECT_EQ(result_json(r)["text"], "1 pixels = 1.0000 pixels");
  EXPECT_EQ(slot_of(e).history.current_label, "Set Measurement Scale");
}

TEST(RulerTool, MovesWithoutAnUndoStepOrAnUnsavedChange) {
  Engine e = canvas(200, 100);
  const size_t steps = slot_of(e).history.undo.size();
  ASSERT_FALSE(slot_of(e).modified());
  auto r = run(e, "image.analysis.rulerTool", {{"start", {10, 10}}, {"end", {110, 10}}});
  ASSERT_TRUE(r) << error_text(r);
  const json& info = result_json(r)["info"];
  EXPECT_EQ(info["l1"], 100.0);
  // The angle is compared as text because -0.0 and 0.0 are equal as numbers. The sign is part of
  // the expected output for a level line.
  EXPECT_EQ(info["angle"].dump(), "-0.0");
  EXPECT_TRUE(result_json(r)["ruler"]["protractor"].is_null());
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
  EXPECT_FALSE(slot_of(e).modified());
  // The region must be present and empty: the change is announced, but no pixels need redrawing.
  // The ASSERT guards the dereference that follows.
  ASSERT_TRUE(slot_of(e).dirty_region);
  EXPECT_TRUE(slot_of(e).dirty_region->empty());
  const uint64_t revision = slot_of(e).revision;
  // Setting the same line again is no change, so even the revision stays the same.
  ASSERT_TRUE(run(e, "image.analysis.rulerTool", {{"start", {10, 10}}, {"end", {110, 10}}}));
  EXPECT_EQ(slot_of(e).revision, revision);

  // A protractor passed alone is added to the existing line, whose ends are kept.
  r = run(e, "image.analysis.rulerTool", {{"protractor", {50, 60}}});
  EXPECT_EQ(result_json(r)["ruler"]["protractor"], json({50.0, 60.0}));
  EXPECT_EQ(result_json(r)["ruler"]["start"], json({10.0, 10.0}));
  struct Bad {
    json params;
    const char* message;
  };
  // 1e308 * 10 overflows to infinity, which is how the test gets a coordinate that is a number but
  // not finite.
  const Bad bad[] = {{{{"start", {10, 10}}}, "pass both `start` and `end`"},
                     {{{"protractor", 5}}, "`protractor` must be [x, y] or null"},
                     {{{"start", {1e308 * 10, 0}}, {"end", {1, 1}}}, "coordinates must be finite"}};
  for (const Bad& b : bad)
    EXPECT_EQ(error_text(run(e, "image.analysis.rulerTool", b.params)),
              std::string("invalid parameters for `image.analysis.rulerTool`: ") + b.message);
  // Coordinates after the second are ignored, so [1, 2, 3] is read as [1, 2]. A new line without a
  // protractor also drops the one set above.
  r = run(e, "image.analysis.rulerTool", {{"start", {1, 2, 3}}, {"end", {4, 5}}});
  EXPECT_EQ(result_json(r)["ruler"]["start"], json({1.0, 2.0}));
  EXPECT_EQ(result_json(r)["ruler"]["protractor"], nullptr);
  ASSERT_TRUE(run(e, "image.analysis.rulerTool", {{"clear", true}}));
  EXPECT_FALSE(doc_of(e).measurement.ruler);
  // Without a ruler a lone protractor reads nothing and is no error.
  EXPECT_EQ(result_json(run(e, "image.analysis.rulerTool", {{"protractor", 5}})), json({{"ruler", nullptr}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(CountTool, MarkersAndGroups) {
  Engine e = canvas(100, 100);
  // The document has no count group yet, so the first marker creates "Count Group 1" in red along
  // with itself.
  auto r = run(e, "count.add", {{"x", 10}, {"y", 20}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["number"], 1);
  EXPECT_EQ(result_json(r)["total"], 1);
  EXPECT_EQ(result_json(r)["groups"][0]["name"], "Count Group 1");
  EXPECT_EQ(result_json(r)["groups"][0]["color"], json({1.0, 0.0, 0.0}));
  EXPECT_EQ(slot_of(e).history.current_label, "Count");
  EXPECT_EQ(error_text(run(e, "count.add", {{"x", 3}})), "invalid parameters for `count.add`: pass `x` and `y`");
  // "point" is another way to pass the position, in place of "x" and "y".
  ASSERT_TRUE(run(e, "count.add", {{"point", {3, 4}}}));
  EXPECT_EQ(doc_of(e).measurement.count_groups[0].points.back(), (doc::PointF64{3, 4}));

  // Two more groups take the palette in turn; the newest is active and "group": 99 means the last.
  ASSERT_TRUE(run(e, "count.newGroup"));
  r = run(e, "count.newGroup", {{"color", "#00ff00"}});
  EXPECT_EQ(result_json(r)["activeGroup"], 2);
  // The colour is held as a float and widened for the JSON, so the expected value must be
  // double(0.6f), about 0.60000002; a plain 0.6 would not compare equal.
  EXPECT_EQ(result_json(r)["groups"][1]["color"], json({0.0, double(0.6f), 1.0}));
  EXPECT_EQ(result_json(r)["groups"][2]["color"], json({0.0, 1.0, 0.0}));
  ASSERT_TRUE(run(e, "count.add", {{"x", 50}, {"y", 56}, {"group", 99}}));
  // This marker goes into the earlier group but is added after the one in group 2. The tie below
  // is therefore decided by group order and not by which marker came first.
  ASSERT_TRUE(run(e, "count.add", {{"x", 56}, {"y", 50}, {"group", 1}}));
  // The markers at (50, 56) and (56, 50) both lie 6 from (50, 50), so a radius of 5.9999 just
  // misses them. The next call passes no radius, and the default reaches that far.
  EXPECT_EQ(error_text(run(e, "count.remove", {{"x", 50}, {"y", 50}, {"radius", 5.9999}})), "no count marker there");
  // Both at distance 6: the earlier group wins the tie.
  ASSERT_TRUE(run(e, "count.remove", {{"x", 50}, {"y", 50}}));
  EXPECT_TRUE(doc_of(e).measurement.count_groups[1].points.empty());
  EXPECT_EQ(doc_of(e).measurement.count_groups[2].points.size(), 1u);
  // A negative index is treated as if no index had been passed, hence the message that asks for
  // one.
  EXPECT_EQ(error_text(run(e, "count.remove", {{"index", -1}})),
            "invalid parameters for `count.remove`: pass `index` or `x`/`y`");
  EXPECT_EQ(error_text(run(e, "count.move", json::object())), "invalid parameters for `count.move`: pass `to`: [x, y]");

  const size_t steps = slot_of(e).history.undo.size();
  ASSERT_TRUE(run(e, "count.setGroup", {{"group", 0}, {"visible", true}}));  // nothing to change
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
  // Passing just the group number selects the group. The call above also named a property, so it
  // did not activate group 0, even though the property already had that value.
  r = run(e, "count.setGroup", {{"group", 0}});  // alone it activates
  EXPECT_EQ(result_json(r)["activeGroup"], 0);
  // Without "group" the active one is changed, here group 0. Both sizes are clamped: marker size
  // 50 comes down to 10 and label size 3 goes up to 8.
  r = run(e, "count.setGroup", {{"markerSize", 50}, {"labelSize", 3}});
  EXPECT_EQ(result_json(r)["groups"][0]["markerSize"], 10);
  EXPECT_EQ(result_json(r)["groups"][0]["labelSize"], 8);

  // With B (1) active, deleting A leaves B, C with C active: the index stays where it was.
  ASSERT_TRUE(run(e, "count.setGroup", {{"group", 1}}));
  ASSERT_TRUE(run(e, "count.deleteGroup", {{"group", 0}}));
  EXPECT_EQ(doc_of(e).measurement.active_count_group, 1u);
  EXPECT_EQ(doc_of(e).measurement.count_groups[1].name, "Count Group 3");
  // Clearing removes the markers but keeps the groups, so the total falls to 0 while two groups
  // remain. An index past the end is an error here, whereas count.add took 99 as the last group.
  ASSERT_TRUE(run(e, "count.clear", {{"group", "all"}}));
  EXPECT_EQ(result_json(run(e, "image.analysis.countTool"))["total"], 0);
  EXPECT_EQ(doc_of(e).measurement.count_groups.size(), 2u);
  EXPECT_EQ(error_text(run(e, "count.clear", {{"group", 5}})), "invalid parameters for `count.clear`: no such count group");
}

TEST(RecordMeasurements, SquareSelectionRowAndCsv) {
  // The comma and the quotes in the name are there to force quoting in the CSV row below.
  Engine e = canvas(40, 30, "a,\"b\".png");
  select_rects(e, {{5, 5, 15, 15}});
  const size_t steps = slot_of(e).history.undo.size();
  // A fixed time makes the exported row predictable.
  auto r = run(e, "image.analysis.recordMeasurements", {{"dateTime", "2024-03-05T09:07:02Z"}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["source"], "selection");
  ASSERT_EQ(result_json(r)["rows"].size(), 1u);
  const json& v = result_json(r)["rows"][0]["values"];
  EXPECT_EQ(v["label"], "Measurement 1");
  // For the 10 x 10 square the figure equals four sides of 9 plus four cut corners of 0.7071: 36 +
  // 2.8284 = 38.8284.
  EXPECT_EQ(v["perimeter"], 38.8284);
  // Circularity is 4 * pi * area / perimeter squared: 1256.64 / 1507.64 = 0.8335, where a perfect
  // circle has 1.
  EXPECT_EQ(v["circularity"], 0.8335);
  EXPECT_EQ(v["area"], 100.0);
  EXPECT_EQ(v["count"], 1);
  EXPECT_EQ(v["grayMax"], 0.0);  // a transparent canvas composites black
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
  const std::string csv = result_json(run(e, "measurementLog.export"))["csv"];
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "Label,Date and Time,Document,Source,Scale,Scale Units,Scale Factor,Count,Area,Perimeter,Circularity,"
            "Height,Width,Gray Value (Minimum),Gray Value (Maximum),Gray Value (Mean),Gray Value (Median),"
            "Integrated Density,Histogram");
  // The document name is wrapped in quotes with its inner quotes doubled. Measures keep a decimal
  // (100.0) while the count is a bare integer. The expected text stops after the minimum grey
  // value, so the remaining columns are not compared here.
  EXPECT_NE(csv.find("Measurement 1,2024-03-05T09:07:02Z,\"a,\"\"b\"\".png\",Selection,1 pixels = 1.0000 pixels,"
                     "pixels,1.0,1,100.0,38.8284,0.8335,10.0,10.0,0.0,"),
            std::string::npos)
      << csv;
  EXPECT_EQ(csv.back(), '\n');
}

TEST(RecordMeasurements, ThreeBlobsGiveASummaryAndFeaturesInScanOrder) {
  Engine e = canvas(60, 60);
  // Drawn bottom first: the numbering follows the first pixel of each blob, not the drawing order.
  select_rects(e, {{40, 40, 50, 50}, {30, 2, 33, 4}, {2, 10, 5, 20}});
  auto r = run(e, "image.analysis.recordMeasurements", {{"source", "selection"}});
  ASSERT_TRUE(r) << error_text(r);
  const json& rows = result_json(r)["rows"];
  ASSERT_EQ(rows.size(), 4u);
  // With several blobs, row 0 sums them up and one row for each follows. The areas are 3 x 2 = 6,
  // 3 x 10 = 30 and 10 x 10 = 100, together 136.
  EXPECT_EQ(rows[0]["values"]["count"], 3);
  EXPECT_EQ(rows[0]["values"]["area"], 136.0);
  // In scan order the blobs start at y = 2, 10 and 40, the reverse of how they were passed in.
  const double areas[] = {6, 30, 100};
  for (size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(rows[k]["values"]["label"], "Feature " + std::to_string(k));
    EXPECT_EQ(rows[k]["values"]["area"], areas[k - 1]);
    // Ids run on from the summary's, and the features share its time, so the rows of one recording
    // can be recognised as belonging together.
    EXPECT_EQ(rows[k]["id"], rows[0]["id"].get<uint64_t>() + k);
    EXPECT_EQ(rows[k]["values"]["dateTime"], rows[0]["values"]["dateTime"]);
  }
}

// Measuring a selection composites every selected pixel: when background work is allowed it is a job
// whose rows are those of the measurement at once, logged only when the job is applied; a cancelled
// job logs nothing.
TEST(RecordMeasurements, ASelectionIsMeasuredInAJobThatLogsWhatARunAtOnceLogs) {
  // The fixed time matters here: with the current time the two runs could differ in their rows for
  // no other reason.
  const json params{{"source", "selection"}, {"dateTime", "2024-03-05T09:07:02Z"}};
  Engine at_once = canvas(60, 60);
  select_rects(at_once, {{40, 40, 50, 50}, {2, 10, 5, 20}});
  auto want = run(at_once, "image.analysis.recordMeasurements", params);
  ASSERT_TRUE(want) << error_text(want);

  Engine e = canvas(60, 60);
  select_rects(e, {{40, 40, 50, 50}, {2, 10, 5, 20}});
  const auto before = slot_of(e).document;
  // The last argument allows background work. The command then returns a started job in place of
  // rows, and those come from waiting for the job.
  CommandResult started = run(e, "image.analysis.recordMeasurements", params, true);
  ASSERT_TRUE(started) << error_text(started);
  const StartedJob* job = started_job(started);
  ASSERT_NE(job, nullptr) << "ran in the foreground";
  EXPECT_TRUE(e.measurement_log.empty()) << "logged before the job was applied";
  CommandResult done = wait_for_command_job(e, job->id);
  ASSERT_TRUE(done) << error_text(done);
  EXPECT_EQ(result_json(done), result_json(want));
  EXPECT_EQ(e.measurement_log.size(), at_once.measurement_log.size());
  // Measuring reads the document and writes to the engine's log, so the slot still holds the very
  // same document.
  EXPECT_EQ(slot_of(e).document, before);

  CommandResult stopped = run_and_cancel(e, "image.analysis.recordMeasurements", params);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, CommandError::Kind::Cancelled) << error_text(stopped);
  // Both logs still have the same number of rows: the finished job added as many as the direct
  // run, and the cancelled one added none.
  EXPECT_EQ(e.measurement_log.size(), at_once.measurement_log.size());
}

TEST(RecordMeasurements, SourcesDataPointsAndTheLog) {
  Engine e = canvas(100, 50);
  // Nothing to measure but the canvas: one whole-canvas row.
  auto r = run(e, "image.analysis.recordMeasurements");
  // With no source given and no ruler present, the command falls back to the selection; as there
  // is none, the whole canvas counts: 100 x 50 = 5000. This takes number 1.
  EXPECT_EQ(result_json(r)["source"], "selection");
  EXPECT_EQ(result_json(r)["rows"][0]["values"]["area"], 5000.0);
  // A failed ruler run still uses up a number.
  EXPECT_EQ(error_text(run(e, "image.analysis.recordMeasurements", {{"source", "ruler"}})), "no ruler line to measure");
  // A 3-4-5 triangle: the line drops 40 over a run of 30, and atan(40 / 30) is 53.1301 degrees.
  // The y axis points down, so a falling line has a negative angle.
  ASSERT_TRUE(run(e, "image.analysis.rulerTool", {{"start", {0, 0}}, {"end", {30, 40}}}));
  // The keys are passed as angle, label and come back as label, angle: the stored list follows the
  // fixed column order, not the order of the request.
  r = run(e, "image.analysis.selectDataPoints", {{"ruler", {"angle", "label"}}});
  EXPECT_EQ(result_json(r)["dataPoints"]["ruler"], json({"label", "angle"}));
  r = run(e, "image.analysis.recordMeasurements");
  // Now that a ruler line exists, the default source prefers it to the canvas.
  EXPECT_EQ(result_json(r)["source"], "ruler");
  // The row holds just the two chosen data points. Its label says 3 because the refused ruler run
  // used up number 2.
  EXPECT_EQ(result_json(r)["rows"][0]["values"], json({{"angle", -53.1301}, {"label", "Measurement 3"}}));
  r = run(e, "image.analysis.recordMeasurements", {{"source", "count"}});
  EXPECT_EQ(result_json(r)["rows"][0]["values"]["count"], 0);
  EXPECT_EQ(error_text(run(e, "image.analysis.recordMeasurements", {{"source", "x"}})),
            "invalid parameters for `image.analysis.recordMeasurements`: unknown source `x` (auto|selection|ruler|count)");

  struct Bad {
    json params;
    const char* message;
  };
  // The last case pairs a valid selection change with an invalid count list. The call must be
  // refused as a whole, with the valid half not stored either.
  const Bad bad[] = {
      {{{"count", {"area"}}}, "`area` is not a count data point (label|dateTime|document|source|scale|scaleUnits|scaleFactor|count)"},
      {{{"selection", {{"area", 1}}}}, "`selection.area` must be a bool"},
      {{{"ruler", nullptr}}, "`ruler` must be a list of keys or an object of bools"},
      {{{"selection", {{"histogram", false}}}, {"count", {1}}}, "`count` entries must be strings"},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(error_text(run(e, "image.analysis.selectDataPoints", b.params)),
              std::string("invalid parameters for `image.analysis.selectDataPoints`: ") + b.message);
  EXPECT_EQ(e.data_points.selection.back(), "histogram");  // the failed call stored nothing
  // The object form switches single keys on or off and leaves the others alone. With the histogram
  // off, integratedDensity becomes the last column.
  ASSERT_TRUE(run(e, "image.analysis.selectDataPoints", {{"selection", {{"histogram", false}, {"label", true}}}}));
  EXPECT_EQ(e.data_points.selection.front(), "label");
  EXPECT_EQ(e.data_points.selection.back(), "integratedDensity");
  ASSERT_TRUE(run(e, "image.analysis.selectDataPoints", {{"reset", true}}));
  EXPECT_EQ(e.data_points, default_measurement_data_points());

  // Ids 1, 2, 3 are in the log; deleting 2 leaves 1 and 3, and the next row takes 4.
  EXPECT_EQ(result_json(run(e, "measurementLog.delete", {{"rows", {2, 99}}})), json({{"deleted", 1}, {"remaining", 2}}));
  r = run(e, "image.analysis.recordMeasurements", {{"source", "count"}});
  // The freed id 2 is not used again, so an id that a caller has kept cannot come to mean another
  // row.
  EXPECT_EQ(result_json(r)["rows"][0]["id"], 4);
  EXPECT_EQ(result_json(run(e, "image.analysis.info"))["logRows"], 3);
  EXPECT_EQ(error_text(run(e, "measurementLog.delete", {{"all", false}})),
            "invalid parameters for `measurementLog.delete`: pass `rows`: [ids] or `all`: true");
  // Rows export in log order whatever order the ids come in.
  const std::string csv = result_json(run(e, "measurementLog.export", {{"rows", {4, 1}}}))["csv"];
  // Row 1 is "Measurement 1" and row 4 is "Measurement 5": the refused ruler run took a number but
  // added no row, so from then on labels are one ahead of ids.
  EXPECT_LT(csv.find("Measurement 1"), csv.find("Measurement 5"));
  test::TempDir dir;
  const std::string path = (dir.path / "log.csv").string();
  r = run(e, "measurementLog.export", {{"path", path}});
  ASSERT_TRUE(r) << error_text(r);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file holds the same text that the command returns when no path is given.
  EXPECT_EQ(text.str(), result_json(run(e, "measurementLog.export"))["csv"]);
  // "all": true takes precedence, so the malformed "rows" beside it causes no error.
  ASSERT_TRUE(run(e, "measurementLog.delete", {{"rows", "2"}, {"all", true}}));
  EXPECT_EQ(result_json(run(e, "measurementLog.list")), json({{"columns", json::array()}, {"rows", json::array()}}));
  // With no rows there are no columns either, and the CSV shrinks to an empty header line, which
  // is the lone newline.
  EXPECT_EQ(result_json(run(e, "measurementLog.export")), json({{"csv", "\n"}, {"rows", 0}}));
}

TEST(RecordMeasurements, AWholeCanvasPastTheMemoryBudgetIsRefusedFirst) {
  // No selection is set, so the measurement would cover all 90 billion pixels. The refusal has to
  // come before memory is claimed, and it logs nothing.
  Engine e = canvas(300000, 300000);
  const CommandResult r = run(e, "image.analysis.recordMeasurements");
  EXPECT_NE(error_text(r).find("Measuring the selection needs about"), std::string::npos) << error_text(r);
  EXPECT_TRUE(e.measurement_log.empty());
}

TEST(AnalysisInfo, GathersScaleRulerCountsNotesAndLogRows) {
  Engine e = canvas(10, 10);
  json info = result_json(run(e, "image.analysis.info"));
  EXPECT_EQ(info["ruler"], nullptr);
  EXPECT_EQ(info["notes"], 0);
  EXPECT_EQ(info["count"], json({{"activeGroup", 0}, {"groups", json::array()}, {"total", 0}}));
  EXPECT_EQ(info["logRows"], 0);
  // The line runs straight down from (0, 0) and the protractor arm goes right to (5, 0), so the
  // two arms enclose 90 degrees.
  ASSERT_TRUE(run(e, "image.analysis.rulerTool", {{"start", {0, 0}}, {"end", {0, 5}}, {"protractor", {5, 0}}}));
  info = result_json(run(e, "image.analysis.info"));
  EXPECT_EQ(info["ruler"]["protractor"], json({5.0, 0.0}));
  EXPECT_EQ(info["ruler"]["info"]["angle"], 90.0);
  // Position 1 is right behind the opening brace, so "count" must be the first key. The JSON
  // library's default object sorts its keys, and "count" comes first among those used here.
  EXPECT_EQ(info.dump().find("\"count\""), 1u);
}

TEST(ScaleMarker, NiceLengthBarAndRefusals) {
  Engine e = canvas(3000, 2000);
  // 100 pixels for 2.5 mm makes 40 pixels per mm, so the chosen 10 mm bar is 400 pixels long: from
  // x = 60 to 460. Its lower edge keeps the same distance of 60 from the bottom of the image.
  ASSERT_TRUE(run(e, "image.analysis.setMeasurementScale", {{"pixelLength", 100}, {"logicalLength", 2.5}, {"units", "mm"}}));
  const size_t steps = slot_of(e).history.undo.size();
  auto r = run(e, "image.analysis.placeScaleMarker", {{"displayText", false}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["label"], "10 mm");
  EXPECT_EQ(result_json(r)["barRect"][0], 60);
  EXPECT_EQ(result_json(r)["barRect"][2], 460);
  EXPECT_EQ(result_json(r)["barRect"][3], 2000 - 60);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Place Scale Marker");

  // This document keeps the default scale of one pixel per unit, so a length of 5000 is 5000
  // pixels, five times the image width.
  Engine w = canvas(1000, 100);
  struct Bad {
    json params;
    const char* message;
  };
  const Bad bad[] = {{{{"length", 0}}, "length must be positive"},
                     {{{"length", 5000}}, "a 5000 pixels bar is 5000.0 px; it must fit the 1000 px wide image"},
                     {{{"textPosition", "left"}}, "textPosition `left` (top|bottom)"},
                     {{{"color", "red"}}, "color `red` (black|white)"}};
  for (const Bad& b : bad)
    EXPECT_EQ(error_text(run(w, "image.analysis.placeScaleMarker", b.params)),
              std::string("invalid parameters for `image.analysis.placeScaleMarker`: ") + b.message);
  // Under 8 pixels tall the bar's thickness has no valid range: refused, nothing placed.
  Engine flat = canvas(100, 7);
  // The layer count is taken first so that the refusal can be shown to have left no half-placed
  // bar behind.
  const size_t layers = doc_of(flat).layers.size();
  EXPECT_EQ(error_text(run(flat, "image.analysis.placeScaleMarker", {{"displayText", false}})),
            "invalid parameters for `image.analysis.placeScaleMarker`: the image must be at least 8 px tall for a scale bar");
  EXPECT_EQ(doc_of(flat).layers.size(), layers);
}

TEST(Straighten, LevelsTheCanvasInOneStepAndDropsTheRuler) {
  Engine e = canvas(1000, 500);
  // A line 10 degrees above the horizontal, rising to the right.
  const double t = 10.0 / 57.29577951308232;
  // The divisor above is the number of degrees in a radian. Since y grows downwards, a line that
  // rises to the right needs its sine subtracted from the start's y.
  ASSERT_TRUE(run(e, "image.analysis.rulerTool", {{"start", {0, 400}}, {"end", {100 * std::cos(t), 400 - 100 * std::sin(t)}}}));
  const size_t steps = slot_of(e).history.undo.size();
  auto r = run(e, "image.analysis.straightenLayer", {{"crop", true}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["angle"], 10.0);
  // With crop the canvas shrinks to the largest upright rectangle inside the turned image. Width:
  // (1000 * cos 10 - 500 * sin 10) / cos 20 = 955.6. Height: (500 * cos 10 - 1000 * sin 10) / cos
  // 20 = 339.2. Both are rounded down.
  EXPECT_EQ(result_json(r)["width"], 955);
  EXPECT_EQ(result_json(r)["height"], 339);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Straighten");
  EXPECT_FALSE(doc_of(e).measurement.ruler);
  // The rotation, the crop and the removal of the ruler share one step, so a single undo restores
  // the size and the line together.
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(doc_of(e).width, 1000u);
  EXPECT_TRUE(doc_of(e).measurement.ruler);
  Engine flat = canvas(5, 5);
  // Without a line the command is refused as unavailable, before its parameters matter.
  EXPECT_EQ(error_text(run(flat, "image.analysis.straightenLayer")),
            "command `image.analysis.straightenLayer` is not available right now: no ruler line");
}

TEST(MeasurementRowJson, IdAndValuesByKey) {
  EXPECT_EQ(measurement_row_to_json(doc::MeasurementLogRow{7, {}}).dump(), R"({"id":7,"values":{}})");
  // This id is the largest 64-bit unsigned number. It must be written as an integer, since passing
  // through a double would round it.
  doc::MeasurementLogRow row{18446744073709551615u, {}};
  row.values["width"] = 12.5;
  // JSON has no notation for NaN, so the value is written as null and the key stays in place. The
  // values are set here in a mixed order, but the output lists them alphabetically.
  row.values["area"] = std::numeric_limits<double>::quiet_NaN();
  row.values["label"] = std::string("Measurement 1");
  row.values["count"] = uint64_t{3};
  row.values["histogram"] = std::vector<uint64_t>{0, 2};
  EXPECT_EQ(measurement_row_to_json(row).dump(),
            R"({"id":18446744073709551615,"values":{"area":null,"count":3,"histogram":[0,2],)"
            R"("label":"Measurement 1","width":12.5}})");
}

}  // namespace
}  // namespace qv::commands::analysis_commands_test
