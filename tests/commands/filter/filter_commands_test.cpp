// The filter commands: parameters, targets, the selection, history and jobs, and "filter.lastFilter".
#include "commands/filter/filter_commands.hpp"

#include <gtest/gtest.h>

#include <array>

#include "base/param_spec.hpp"
#include "commands/filter/filter_params.hpp"
#include "commands/filter/registrar.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::filter_commands_test {
namespace {

using namespace engine;

using testing::doc_of;
using testing::run;

using nlohmann::json;
using testing::rgba8;

// A 64 x 64 document: one opaque layer, white on the left half and black on the right, so blurs change
// the pixels along x = 32 and nothing far from it.
doc::Document split_document() {
  doc::Document d = doc::new_document("A", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(rgba8());
  // Rectangles are given as left, top, right and bottom, with the right and bottom edges excluded.
  // The two fills therefore meet at x = 32 without overlapping: column 31 is the last white one,
  // column 32 the first black one.
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 32, 64}, std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_TRUE(raster::fill_region(s, {32, 0, 64, 64}, std::array<float, 4>{0, 0, 0, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// Builds an engine with the whole catalogue and opens the document in it, so a test can run
// commands by id at once. The document is taken by value; ids needed later are read before it is
// moved in or from the engine afterwards.
Engine engine_with(doc::Document d) {
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// The layer must hold pixels, as std::get throws for any other content. The reference belongs to
// the current document, so tests copy the surface when they need the state before a command.
const raster::Surface& pixels(const Engine& e, size_t index = 0) {
  return std::get<raster::Surface>(doc_of(e).layers[index].content);
}

// Reads one pixel as floats from 0 to 1, for checks against a threshold.
std::array<float, 4> px(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> out{};
  raster::sample_pixel(s, x, y, out);
  return out;
}

// The stored bytes of the region. Comparing them catches a change of a single 8-bit step, which a
// threshold on floats would let through.
std::vector<uint8_t> raw(const raster::Surface& s, geom::Rect r) {
  return *raster::read_region_raw(s, r);
}

// Each row parses its parameters and writes the spec back as JSON, so one comparison covers every
// field, including those left at their defaults. Values such as double{0.1f} are needed because
// the spec stores floats: 0.1f widened to double is not equal to 0.1.
TEST(FilterParamsTest, DefaultsClampsAndChoices) {
  struct Case {
    const char* id;
    json params;
    json expected;
  };
  // The output has its own keys: `type` returns as `waveType` and `undefinedAreas` as `undefined`.
  // Fixed variants are written as the filter they use, so blurMore is a gaussianBlur of 1.4
  // whatever radius is passed. A monochromatic of 1 is no boolean and stays false. The offset
  // 2147483648 keeps its low 32 bits and becomes INT32_MIN, not the largest value. A wavelengthMin
  // of 500 above the maximum of 120 is kept without swapping the two.
  const Case cases[] = {
      {"filter.blur.gaussianBlur", nullptr, {{"filter", "gaussianBlur"}, {"radius", 1.0}}},
      {"filter.blur.gaussianBlur", {{"radius", 0}}, {{"filter", "gaussianBlur"}, {"radius", double{0.1f}}}},
      {"filter.blur.gaussianBlur", {{"radius", 5000}}, {{"filter", "gaussianBlur"}, {"radius", 1000.0}}},
      {"filter.blur.gaussianBlur", {{"radius", "3"}}, {{"filter", "gaussianBlur"}, {"radius", 1.0}}},
      {"filter.blur.gaussianBlur", json::array({1, 2}), {{"filter", "gaussianBlur"}, {"radius", 1.0}}},
      {"filter.blur.blurMore", {{"radius", 9}}, {{"filter", "gaussianBlur"}, {"radius", double{1.4f}}}},
      {"filter.sharpen.sharpenEdges",
       nullptr,
       {{"filter", "unsharpMask"}, {"amount", 100.0}, {"radius", double{0.8f}}, {"threshold", 6.0}}},
      {"filter.noise.despeckle", nullptr, {{"filter", "surfaceBlur"}, {"radius", 2.0}, {"threshold", 12.0}}},
      {"filter.blur.motionBlur",
       {{"angle", 720}, {"distance", 0}},
       {{"filter", "motionBlur"}, {"angle", 720.0}, {"distance", 1.0}}},
      {"filter.blur.radialBlur",
       {{"centerX", 2}, {"method", "zoom"}, {"amount", 500}},
       {{"filter", "radialBlur"}, {"amount", 100.0}, {"method", "zoom"}, {"centerX", 2.0}, {"centerY", 0.5}}},
      {"filter.noise.addNoise",
       {{"monochromatic", 1}, {"seed", -1}, {"distribution", "gaussian"}},
       {{"filter", "addNoise"},
        {"amount", 12.5},
        {"distribution", "gaussian"},
        {"monochromatic", false},
        {"seed", 4294967295u}}},
      {"filter.other.minimum",
       {{"preserve", "roundness"}, {"radius", 0.1}},
       {{"filter", "minimum"}, {"radius", double{0.2f}}, {"preserve", "roundness"}}},
      {"filter.other.maximum",
       {{"preserve", "Roundness"}},
       {{"filter", "maximum"}, {"radius", 1.0}, {"preserve", "squareness"}}},
      {"filter.other.offset",
       {{"horizontal", -12.4}, {"vertical", 2147483648.0}, {"undefinedAreas", "transparent"}},
       {{"filter", "offset"}, {"horizontal", -12}, {"vertical", INT32_MIN}, {"undefined", "transparent"}}},
      {"filter.distort.wave",
       {{"generators", 2.5}, {"type", "square"}, {"undefinedAreas", "repeat"}, {"wavelengthMin", 500}},
       {{"filter", "wave"},
        {"generators", 3},
        {"wavelengthMin", 500.0},
        {"wavelengthMax", 120.0},
        {"amplitudeMin", 5.0},
        {"amplitudeMax", 35.0},
        {"waveType", "square"},
        {"undefined", "repeat"},
        {"seed", 0}}},
      {"filter.distort.ripple",
       {{"size", "huge"}},
       {{"filter", "ripple"}, {"amount", 100.0}, {"size", "medium"}}},
      {"filter.distort.ripple", {{"size", 3}}, {{"filter", "ripple"}, {"amount", 100.0}, {"size", "medium"}}},
      {"filter.distort.ripple",
       {{"size", "small"}, {"amount", -2000}},
       {{"filter", "ripple"}, {"amount", -999.0}, {"size", "small"}}},
      {"filter.distort.polarCoordinates",
       {{"mode", "PolarToRectangular"}},
       {{"filter", "polarCoordinates"}, {"mode", "rectangularToPolar"}}},
      {"filter.distort.spherize",
       {{"mode", "verticalOnly"}},
       {{"filter", "spherize"}, {"amount", 100.0}, {"mode", "verticalOnly"}}},
      {"filter.stylize.emboss",
       {{"height", 0}, {"amount", 1000}},
       {{"filter", "emboss"}, {"angle", 135.0}, {"height", 1.0}, {"amount", 500.0}}},
      {"filter.stylize.solarize", {{"anything", 1}}, {{"filter", "solarize"}}},
  };
  for (const Case& c : cases) {
    auto spec = parse_filter_spec(c.id, c.params);
    ASSERT_TRUE(spec) << c.id;
    EXPECT_EQ(filter_spec_to_json(*spec), c.expected) << c.id << " " << c.params.dump();
  }
  {
    // 4294967301 is 2^32 + 5, and here the low 32 bits are taken before the limit, so 5 remains.
    // The tile count in the further filters clamps first and gives 99 for the same number. A count
    // of 0 is raised to 1.
    auto wave = parse_filter_spec("filter.distort.wave", {{"generators", 4294967301.0}});
    EXPECT_EQ(std::get<algo::filters::Wave>(wave->params).wave.generators, 5u);
    wave = parse_filter_spec("filter.distort.wave", {{"generators", 0}});
    EXPECT_EQ(std::get<algo::filters::Wave>(wave->params).wave.generators, 1u);
  }
  // The prefix alone, the empty id and a different letter case are refused. "filter.lastFilter" is
  // a command but not a filter, so it has no spec of its own.
  for (const char* id : {"filter.blur.GaussianBlur", "filter.blur.gaussianBlur ", "filter.lastFilter",
                         "filter.stylize.invert", "filter.", ""})
    EXPECT_FALSE(parse_filter_spec(id, json::object())) << id;
}

// The rows at fixed places pin the order of the list as well as its length: 31 rows, with the
// repeat command last at index 30. Each row must also be found in the full catalogue, which is
// what the dispatcher searches.
TEST(FilterCatalogueTest, RowsAndAvailabilityWithoutADocument) {
  const std::vector<CommandSpec> rows = filter_command_specs();
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(rows[0].label, "Gaussian Blur\u2026");
  EXPECT_EQ(rows[16].id, "filter.pixelate.mosaic");
  EXPECT_EQ(rows[30].id, "filter.lastFilter");
  EXPECT_EQ(rows[30].shortcut, "Cmd+Alt+F");
  Engine e = commands::new_full_engine();
  for (const CommandSpec& row : rows) {
    EXPECT_TRUE(row.changes_document);
    EXPECT_EQ(row.menu.front(), "Filter");
    ASSERT_TRUE(find_command_spec(*commands::full_catalogue(), row.id)) << row.id;
    auto r = run(e, row.id);
    ASSERT_FALSE(r) << row.id;
    // The refusal comes from the availability check, so it is worded alike for all rows, the
    // repeat command included.
    EXPECT_EQ(r.error().text(), "command `" + row.id + "` is not available right now: no document open");
  }
}

TEST(FilterCommandTest, NullParamsBlurWithRadiusOneAndAnswerTheSpecAndLayer) {
  Engine e = engine_with(split_document());
  const doc::LayerId id = doc_of(e).layers[0].id;
  const raster::Surface before = pixels(e);
  auto r = run(e, "filter.blur.gaussianBlur", nullptr);
  ASSERT_TRUE(r) << r.error().text();
  // The answer holds the spec as it was read, with the default radius filled in, and the id of the
  // layer that was filtered, though the caller gave neither.
  EXPECT_EQ(result_value(r),
            (json{{"filter", {{"filter", "gaussianBlur"}, {"radius", 1.0}}}, {"layer", id}}));
  EXPECT_EQ(e.slots[0].history.current_label, "Gaussian Blur");
  // Columns 31 and 32 lie on either side of the edge, so the white one must darken and the black
  // one lighten.
  EXPECT_LT(px(pixels(e), 31, 10)[0], 0.95f);
  EXPECT_GT(px(pixels(e), 32, 10)[0], 0.05f);
  // Columns 0 to 27 are at least four pixels from the edge, beyond the reach of a blur of radius
  // 1, and must stay the same byte for byte.
  EXPECT_EQ(raw(pixels(e), {0, 0, 28, 64}), raw(before, {0, 0, 28, 64}));
  // An opened document starts at revision 1, and one filter adds one.
  EXPECT_EQ(e.slots[0].revision, 2u);

  ASSERT_TRUE(run(e, "filter.blur.blurMore"));
  EXPECT_EQ(e.slots[0].history.current_label, "Blur More");
  EXPECT_EQ(e.slots[0].history.undo.size(), 2u);
  ASSERT_TRUE(undo(e));
  ASSERT_TRUE(undo(e));
  // Two filters made two history steps, and undoing both brings back the original bytes, not a
  // close approximation.
  EXPECT_EQ(raw(pixels(e), {0, 0, 64, 64}), raw(before, {0, 0, 64, 64}));
}

// Every refusal must leave the document pointer, the revision and the undo list as they were. That
// also allows the cases to share one engine, as none can affect the next.
TEST(FilterCommandTest, FailuresLeaveTheDocumentAlone) {
  doc::Document d = split_document();
  d.layers.push_back(doc::new_layer("Group", doc::GroupContent{}));
  d.layers.push_back(testing::pixel_layer("Locked"));
  d.layers.back().locks.pixels = true;
  const doc::LayerId group = d.layers[1].id;
  const doc::LayerId locked = d.layers[2].id;
  Engine e = engine_with(std::move(d));
  // The first layer is made active because the command would otherwise be refused for its active
  // layer, before the parameters in the table were looked at.
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  const DocumentPtr before = e.slots[0].document;
  const uint64_t revision = e.slots[0].revision;
  // The id comes last and has a default, so a row names it only when it is not about Gaussian
  // blur.
  const struct {
    json params;
    std::string message;
    std::string id = "filter.blur.gaussianBlur";
  } cases[] = {
      // A value of the wrong kind would run at the default: a number as text, a choice that is no text.
      {{{"radius", "5"}}, "invalid parameters for `filter.blur.gaussianBlur`: `radius` must be a number"},
      {{{"amount", true}}, "invalid parameters for `filter.noise.addNoise`: `amount` must be a number",
       "filter.noise.addNoise"},
      {{{"distribution", 1}},
       "invalid parameters for `filter.noise.addNoise`: `distribution` must be one of uniform|gaussian",
       "filter.noise.addNoise"},
      // A word it does not know (the words compare exactly) would run as the default.
      {{{"distribution", "Gaussian"}},
       "invalid parameters for `filter.noise.addNoise`: `distribution` must be one of uniform|gaussian",
       "filter.noise.addNoise"},
      {{{"mode", "horizontal"}},
       "invalid parameters for `filter.distort.spherize`: `mode` must be one of normal|horizontalOnly|verticalOnly",
       "filter.distort.spherize"},
      // The filter as read keeps its choice under another key ("waveType") or as a flag ("fromRight").
      {{{"type", "Square"}},
       "invalid parameters for `filter.distort.wave`: `type` must be one of sine|triangle|square",
       "filter.distort.wave"},
      {{{"direction", "fromTop"}},
       "invalid parameters for `filter.stylize.wind`: `direction` must be one of fromRight|fromLeft",
       "filter.stylize.wind"},
      {{{"layer", group}}, "not a pixel layer"},
      {{{"layer", 999}}, CommandError::no_such_layer(999).text()},
      {{{"layer", locked}}, "Could not complete your request because the layer \"Locked\" is locked"},
      {{{"target", "mask"}}, "layer has no mask"},
      {{{"target", {{"channel", 3}}}}, "no alpha channel 3 (document has 0)"},
      {{{"target", "quickMask"}}, "not in Quick Mask mode"},
  };
  for (const auto& c : cases) {
    auto r = run(e, c.id, c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_EQ(r.error().text(), c.message);
    // Compares pointers: an equal copy put in its place would already count as a change.
    EXPECT_EQ(e.slots[0].document, before);
    EXPECT_EQ(e.slots[0].revision, revision);
    EXPECT_TRUE(e.slots[0].history.undo.empty());
  }
  // A word the filter takes that its synopsis does not list still runs.
  EXPECT_TRUE(run(e, "filter.distort.wave", {{"undefinedAreas", "transparent"}, {"generators", 1}}));
  // A group as the active layer is refused before the command runs.
  ASSERT_TRUE(make_layer_active(e, group));
  auto r = run(e, "filter.stylize.solarize");
  ASSERT_FALSE(r);
  // The message names the kind of the active layer. It differs from "not a pixel layer" above,
  // which answers a layer passed as a parameter and comes from the command itself.
  EXPECT_EQ(
      r.error().text(),
      "command `filter.stylize.solarize` is not available right now: filters need a pixel layer (active "
      "layer is a Group layer)");
}

// Every choice a filter command lists refuses a word it does not know, whatever key the filter's own
// description keeps the choice under, instead of running with the first word. The wording is checked
// by the rows above.
TEST(FilterCommandTest, EveryListedChoiceRefusesAnUnknownWord) {
  Engine e = engine_with(split_document());
  // A pixel layer has to be active, otherwise the availability check would refuse each filter and
  // its choices would never be read.
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  const uint64_t revision = e.slots[0].revision;
  // Counts the choices found, so that a catalogue whose synopses no longer parse into choices
  // fails the test instead of passing with nothing checked.
  size_t checked = 0;
  for (const CommandSpec& spec : e.catalogue->commands) {
    if (!spec.id.starts_with("filter.")) continue;
    // The keys come from the row's own parameter synopsis, so a filter added later is covered
    // without a change here.
    for (const base::SpecField& field : base::parse_param_spec(spec.params)) {
      const auto* choice = std::get_if<base::SpecChoice>(&field.kind);
      if (!choice) continue;
      ++checked;
      const auto r = run(e, spec.id, {{field.key, "noSuchWord"}});
      const std::string where = spec.id + " " + field.key;
      // A command that ran has no error to read, so the failure is noted and the loop goes on,
      // which reports all such filters in one run.
      if (r) {
        ADD_FAILURE() << where << ": ran";
        continue;
      }
      // The filters with their own readers word their refusals their own way; each names the key.
      EXPECT_NE(r.error().text().find(field.key), std::string::npos) << where << ": " << r.error().text();
    }
  }
  // A lower bound and not an exact count, so new choices do not break the test.
  EXPECT_GT(checked, 40u);
  EXPECT_EQ(e.slots[0].revision, revision);
  EXPECT_TRUE(e.slots[0].history.undo.empty());
}

TEST(FilterCommandTest, OnlySelectedPixelsChange) {
  Engine e = engine_with(split_document());
  const raster::Surface before = pixels(e);
  // Columns 24 to 31 are selected. Without anti-aliasing the selection has no partly selected
  // pixels, so the columns beside it can be compared exactly.
  ASSERT_TRUE(
      run(e, "select.rect", {{"x", 24}, {"y", 0}, {"width", 8}, {"height", 64}, {"antiAlias", false}}));
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 3}}));
  // The blur reads beyond the selection: column 31 darkens only because the black pixels from x =
  // 32 on take part, though they may not change.
  EXPECT_LT(px(pixels(e), 31, 20)[0], 0.9f);
  EXPECT_EQ(raw(pixels(e), {0, 0, 24, 64}), raw(before, {0, 0, 24, 64}));
  // Column 32 would lighten in an unrestricted blur; equal bytes show that the selection holds it
  // back.
  EXPECT_EQ(raw(pixels(e), {32, 0, 64, 64}), raw(before, {32, 0, 64, 64}));
}

// Content beyond the canvas edge is filtered too, and reads past the content's own edge there repeat it
// instead of fading to transparency.
TEST(FilterCommandTest, ContentOutsideTheCanvasIsFiltered) {
  doc::Document d = doc::new_document("A", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(rgba8());
  // Black covers columns -20 to -11 and white -10 to 9, so the edge between them lies outside the
  // canvas, which begins at 0, and the layer also ends inside it.
  EXPECT_TRUE(raster::fill_region(s, {-20, 0, -10, 64}, std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_TRUE(raster::fill_region(s, {-10, 0, 10, 64}, std::array<float, 4>{1, 1, 1, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 2}}));
  // Column -10 is the first white one and -11 the last black one. Both must change although
  // neither is on the canvas.
  EXPECT_LT(px(pixels(e), -10, 30)[0], 0.9f);
  EXPECT_GT(px(pixels(e), -11, 30)[0], 0.1f);
  // At the left end, outside the canvas, the edge pixel repeats: alpha stays 1 at -20, and nothing
  // is added at -21. At column 9, inside the canvas, the blur mixes in the transparency beside it
  // and alpha drops.
  EXPECT_EQ(px(pixels(e), -20, 30)[3], 1.0f);
  EXPECT_LT(px(pixels(e), 9, 30)[3], 0.9f);
  EXPECT_EQ(px(pixels(e), -21, 30)[3], 0.0f);
}

TEST(FilterCommandTest, PixelsAtTheEdgeOfThePlaneAreLeftAsTheyAre) {
  // A paste centred far away puts its pixels at the plane's very first row or column (or near its last);
  // the kernels grow their tiles in 32-bit coordinates, so such pixels are left as they are.
  constexpr int32_t kLow = INT32_MIN, kHigh = INT32_MAX - 16;
  // Different kinds of kernel, each of which reads neighbouring pixels and so would have to reach
  // past the end of the coordinates.
  const char* ids[] = {"filter.stylize.emboss", "filter.noise.dustAndScratches", "filter.other.minimum",
                       "filter.stylize.findEdges", "filter.blur.gaussianBlur"};
  // The blocks touch the first row, the first column and the far corner. kHigh is INT32_MAX - 16,
  // so the last block ends exactly at INT32_MAX and its own edges do not overflow.
  const geom::Rect blocks[] = {
      {0, kLow, 64, kLow + 8}, {kLow, 0, kLow + 8, 64}, {kHigh, kHigh, kHigh + 16, kHigh + 16}};
  for (const char* id : ids)
    for (const geom::Rect& block : blocks) {
      doc::Document d = doc::new_document("A", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
      raster::Surface s = raster::new_surface(rgba8());
      EXPECT_TRUE(raster::fill_region(s, block, std::array<float, 4>{1, 0, 0, 1}));
      // The surface is copied into the layer, not moved, as it is compared with the result below.
      d.layers.push_back(doc::new_layer("Layer 1", s));
      Engine e = engine_with(std::move(d));
      // Leaving the pixels alone counts as success. Emboss has no radius, so the extra key must
      // not make it fail.
      ASSERT_TRUE(run(e, id, {{"radius", 3}})) << id;
      EXPECT_EQ(raw(pixels(e), block), raw(s, block)) << id;
    }
}

TEST(FilterCommandTest, EmptySelectionFiltersNothingAndFloatLayerIdsAreNotIds) {
  doc::Document d = split_document();
  d.layers.push_back(testing::pixel_layer("Top"));
  // A selection that exists but covers no pixel is not the same as having no selection, which
  // would let the filter change the whole layer.
  d.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  Engine e = engine_with(std::move(d));
  const doc::LayerId bottom = doc_of(e).layers[0].id;
  const doc::LayerId top = doc_of(e).layers[1].id;
  ASSERT_TRUE(make_layer_active(e, top));
  const raster::Surface before = pixels(e, 0);
  // A layer id must be an integer. The same number as a double is not taken as an id, so the
  // command falls back to the active layer, and the answer names the top one.
  auto r = run(e, "filter.blur.gaussianBlur", {{"layer", static_cast<double>(bottom)}, {"radius", 3}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["layer"], top);
  r = run(e, "filter.blur.gaussianBlur", {{"layer", bottom}, {"radius", 3}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["layer"], bottom);
  // The second run did address the bottom layer, yet nothing was selected, so it succeeds without
  // changing a byte.
  EXPECT_EQ(raw(pixels(e, 0), {0, 0, 64, 64}), raw(before, {0, 0, 64, 64}));
}

// Hands a finished result straight to the step that installs it. With no document open there is
// nowhere to put it, and the step must answer with an error instead of using a slot that does not
// exist.
TEST(FilterCommandTest, ApplyStepNeedsAnActiveDocument) {
  Engine e = commands::new_full_engine();
  FilterOutcome outcome{split_document(), std::nullopt, {algo::filters::Solarize{}}};
  auto r = apply_filter_result(e, "Solarize", 1, std::move(outcome));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no active document");
}

// Each target is filtered without touching the others: the layer's pixels are compared byte for
// byte after both the mask and the channel run.
TEST(FilterCommandTest, MaskAndChannelTargets) {
  doc::Document d = split_document();
  d.layers[0].mask = doc::new_white_mask();
  doc::Channel alpha;
  alpha.name = "Alpha 1";
  alpha.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  // The channel is 1 in columns 0 to 15 and 0 beyond, which puts an edge at x = 16 for the blur to
  // soften.
  EXPECT_TRUE(raster::fill_region(alpha.surface, {0, 0, 16, 64}, std::array<float, 1>{1}));
  d.channels.push_back(alpha);
  Engine e = engine_with(std::move(d));
  const raster::Surface before = pixels(e);

  // An untouched white mask has no tiles; solarizing it still turns the canvas black.
  ASSERT_TRUE(run(e, "filter.stylize.solarize", {{"target", "mask"}}));
  EXPECT_EQ(raw(pixels(e), {0, 0, 64, 64}), raw(before, {0, 0, 64, 64}));
  std::array<float, 1> m{};
  raster::sample_pixel(doc_of(e).layers[0].mask->surface, 40, 40, m);
  // Solarize turns values in the upper half round, so the mask's white 1 becomes 0.
  EXPECT_EQ(m[0], 0.0f);

  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"target", {{"channel", 0}}}, {"radius", 2}}));
  raster::sample_pixel(doc_of(e).channels[0].surface, 15, 30, m);
  // Column 15 falls and column 16 rises, which shows that channel 0 was blurred across its edge.
  EXPECT_LT(m[0], 0.95f);
  raster::sample_pixel(doc_of(e).channels[0].surface, 16, 30, m);
  EXPECT_GT(m[0], 0.05f);
  EXPECT_EQ(raw(pixels(e), {0, 0, 64, 64}), raw(before, {0, 0, 64, 64}));
}

TEST(FilterCommandTest, ComponentTargetKeepsTheOtherChannels) {
  doc::Document d = split_document();
  Engine e = engine_with(std::move(d));
  const raster::Surface before = pixels(e);
  // Sets the slot's target to component 0, red, so the command needs no target parameter of its
  // own.
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Component, 0};
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 2}}));
  const auto a = px(before, 31, 9);
  const auto b = px(pixels(e), 31, 9);
  // Before the blur this pixel is opaque white. Only red may fall; green, blue and alpha must keep
  // exactly the old values, although a blur of the whole pixel would lower green and blue as well.
  EXPECT_LT(b[0], a[0]);
  EXPECT_EQ(b[1], a[1]);
  EXPECT_EQ(b[2], a[2]);
  EXPECT_EQ(b[3], a[3]);
}

// Runs in a row with the same key share one history step, even when the filters differ. The step
// keeps the label of the first, while the revision still counts every run: 1 + 2 = 3.
TEST(FilterCommandTest, CoalescedRunsMakeOneStep) {
  Engine e = engine_with(split_document());
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"coalesce", "k"}}));
  ASSERT_TRUE(run(e, "filter.blur.boxBlur", {{"coalesce", "k"}}));
  EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
  EXPECT_EQ(e.slots[0].history.current_label, "Gaussian Blur");
  EXPECT_EQ(e.slots[0].revision, 3u);
  // A run without a key ends the series, so the next one with "k" cannot join the first step. That
  // makes 1 + 1 + 1 = 3 steps.
  ASSERT_TRUE(run(e, "filter.blur.boxBlur"));
  ASSERT_TRUE(run(e, "filter.blur.boxBlur", {{"coalesce", "k"}}));
  EXPECT_EQ(e.slots[0].history.undo.size(), 3u);
  // An undo ends the run: the same key afterwards makes a step of its own.
  ASSERT_TRUE(undo(e));
  ASSERT_TRUE(run(e, "filter.blur.boxBlur", {{"coalesce", "k"}}));
  // The undo left two steps and this run added a third. Had it been merged, there would still be
  // two.
  EXPECT_EQ(e.slots[0].history.undo.size(), 3u);
  EXPECT_EQ(e.slots[0].history.current_label, "Box Blur");
}

TEST(FilterCommandTest, BackgroundJobInstallsWhenItFinishes) {
  Engine e = engine_with(split_document());
  const doc::LayerId id = doc_of(e).layers[0].id;
  // The last argument asks for a background run, so the command answers with a job instead of a
  // result.
  auto r = run(e, "filter.sharpen.unsharpMask", {{"radius", 2}}, true);
  ASSERT_TRUE(r);
  const StartedJob* job = started_job(r);
  ASSERT_TRUE(job);
  // Starting the job must not touch the history; the step appears once the job has been waited
  // for.
  EXPECT_TRUE(e.slots[0].history.undo.empty());
  auto done = wait_for_command_job(e, job->id);
  ASSERT_TRUE(done) << done.error().text();
  // Waiting gives the same kind of answer as a direct run, with the spec and the layer.
  EXPECT_EQ(result_value(done)["layer"], id);
  EXPECT_EQ(result_value(done)["filter"]["filter"], "unsharpMask");
  EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
  EXPECT_EQ(e.slots[0].history.current_label, "Unsharp Mask");
  ASSERT_FALSE(e.command_log.empty());
  // The finished job must be in the command log as well, under the id of its command.
  EXPECT_EQ(e.command_log.back().id, "filter.sharpen.unsharpMask");
}

// Calls the two inner steps without an engine, which gives the test hold of the progress object
// that a command keeps to itself.
TEST(FilterCommandTest, CancelledRunReportsCancelledAndProgressEndsAtOne) {
  const doc::Document d = split_document();
  FilterRequest request;
  request.label = "Gaussian Blur";
  request.command_id = "filter.blur.gaussianBlur";
  request.spec = *parse_filter_spec(request.command_id, json());
  request.layer_id = d.layers[0].id;
  {
    // The filter works on a document passed by reference, so a copy is given to it and the
    // original stays for the comparison.
    doc::Document copy = d;
    JobProgress progress;
    // Cancelled before the start: the call must report this as an error and leave the pixels of
    // the copy as they were.
    progress.cancel();
    auto r = apply_filter_to_target(request, copy, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "cancelled");
    EXPECT_TRUE(std::get<raster::Surface>(copy.layers[0].content) ==
                std::get<raster::Surface>(d.layers[0].content));
  }
  // A fresh object, as the one above stays cancelled.
  JobProgress progress;
  auto out = filter_job_worker({std::nullopt, request, std::make_shared<const doc::Document>(d)}, progress);
  ASSERT_TRUE(out);
  // The progress must end at exactly 1, and its message is the label from the request.
  EXPECT_EQ(progress.progress(), 1.0f);
  EXPECT_EQ(progress.message(), "Gaussian Blur");
}

TEST(FilterCommandTest, SmartObjectGetsAnEntryInItsStack) {
  doc::Document d = split_document();
  // No contents to re-render from: the blur goes into the pixels the object shows.
  doc::SmartObject so;
  so.cache = std::get<raster::Surface>(d.layers[0].content);
  // Copied before the object is moved into the layer, since the cache is replaced when the filter
  // renders.
  const raster::Surface shown = *so.cache;
  d.layers.push_back(doc::new_layer("Smart", std::move(so)));
  const doc::LayerId smart = d.layers[1].id;
  Engine e = engine_with(std::move(d));
  // A plain pixel layer is active, so the smart object is reached only through the layer
  // parameter.
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  auto r = run(e, "filter.blur.gaussianBlur", {{"layer", smart}, {"radius", 4}});
  ASSERT_TRUE(r) << r.error().text();
  // On a smart object the filter is recorded as an entry, visible and at full opacity, and the
  // pixels shown are rendered again with it. Both the stack and the cache must therefore change.
  const auto& stack = std::get<doc::SmartObject>(doc_of(e).layers[1].content).smart_filters;
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0].command, "filter.blur.gaussianBlur");
  EXPECT_EQ(stack[0].opacity, 1.0f);
  EXPECT_TRUE(stack[0].visible);
  EXPECT_FALSE(*std::get<doc::SmartObject>(doc_of(e).layers[1].content).cache == shown);
}

TEST(LastFilterTest, RepeatsTheNewestFilterWithItsRecordedParameters) {
  Engine e = engine_with(split_document());
  // With a document but no earlier filter, the command is refused as unavailable, with a reason
  // other than a missing document.
  auto r = run(e, "filter.lastFilter");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "command `filter.lastFilter` is not available right now: no filter applied yet");

  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 4}}));
  // The parameters passed here are ignored: the recorded radius of 4 is used again, not 9.
  r = run(e, "filter.lastFilter", {{"radius", 9}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["filter"]["radius"], 4.0);
  ASSERT_TRUE(run(e, "filter.lastFilter"));
  ASSERT_TRUE(run(e, "filter.lastFilter"));
  // One filter and three repeats make four steps. Each is labelled with the filter that ran and
  // not with the name of the repeat command.
  EXPECT_EQ(e.slots[0].history.undo.size(), 4u);
  EXPECT_EQ(e.slots[0].history.current_label, "Gaussian Blur");

  // The new layer becomes the active one. The recorded run named no layer, so the repeat goes to
  // whichever layer is active now, and the newest command not being a filter does not hinder it.
  ASSERT_TRUE(run(e, "layer.new.layer"));
  const doc::LayerId fresh = *e.slots[0].active_layer_id;
  r = run(e, "filter.lastFilter");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["layer"], fresh);
}

TEST(LastFilterTest, FollowsTheCurrentTargetWhenNoneWasRecorded) {
  Engine e = engine_with(split_document());
  ASSERT_TRUE(run(e, "filter.stylize.solarize"));
  // Taken after the first solarize, as the repeat must leave the layer in this state.
  const raster::Surface layer_before = pixels(e);
  // Quick Mask goes on: the slot now targets it, and the recorded solarize carries no target.
  doc::Document d = doc_of(e);
  // Quick Mask is filled with 1 over the whole canvas, so a solarize that reaches it shows as 0.
  doc::Channel quick;
  quick.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  EXPECT_TRUE(raster::fill_region(quick.surface, {0, 0, 64, 64}, std::array<float, 1>{1}));
  d.quick_mask = quick;
  // The slot holds its document as shared and constant, so the mask is added to a copy and a new
  // pointer put in place. This goes past the history and leaves the recorded filter as it was.
  e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));

  ASSERT_TRUE(run(e, "filter.lastFilter"));
  // The layer is unchanged and the mask is turned round, so the repeat followed the present target
  // and not the one the first run had used.
  EXPECT_EQ(raw(pixels(e), {0, 0, 64, 64}), raw(layer_before, {0, 0, 64, 64}));
  std::array<float, 1> m{};
  raster::sample_pixel(doc_of(e).quick_mask->surface, 10, 10, m);
  EXPECT_EQ(m[0], 0.0f);

  // A target that was recorded is kept.
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"target", "pixels"}, {"radius", 2}}));
  const raster::Surface mask_before = doc_of(e).quick_mask->surface;
  ASSERT_TRUE(run(e, "filter.lastFilter"));
  // Quick Mask is still on, but "pixels" was part of the recorded parameters and overrides it, so
  // the mask keeps its contents.
  EXPECT_TRUE(doc_of(e).quick_mask->surface == mask_before);
}

}  // namespace
}  // namespace qv::commands::filter_commands_test
