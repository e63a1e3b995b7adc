// File Info, the guide layouts, the lookup table export and the automatic tone corrections, run through
// the dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cms/lut_file.hpp"
#include "codecs/web/xmp_info.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/doc_fixture.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"
#include "vector/shape_content.hpp"

namespace qv::commands::file_menu_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// The size matters to the guide tests, which keep these defaults: on a 600 high canvas two rows
// meet at 300, and margins of 50 leave 900 by 500 inside.
Engine rgb_engine(uint32_t w = 1000, uint32_t h = 600) {
  return engine_with(doc::new_document("holiday.psd", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
}

TEST(FileInfo, ReadEditUndo) {
  Engine e = rgb_engine();
  // A parameter that names no field of the file information leaves the call a plain read, so it
  // returns the current values and adds no undo step.
  auto read = run(e, "file.fileInfo", {{"other", 1}});
  ASSERT_TRUE(read);
  EXPECT_EQ(result_value(read)["copyrightStatus"], "unknown");
  EXPECT_EQ(slot_of(e).history.undo.size(), 0u);

  // The keyword string is split at commas and semicolons alike and the space after a comma is
  // dropped, giving three entries. The ampersand is reserved in XML, the syntax of XMP, and must
  // come back as typed.
  auto edited = run(e, "file.fileInfo", {{"title", "A & B"}, {"keywords", "red, green;blue"}});
  ASSERT_TRUE(edited);
  EXPECT_EQ(result_value(edited)["title"], "A & B");
  EXPECT_EQ(result_value(edited)["keywords"], json({"red", "green", "blue"}));
  ASSERT_EQ(slot_of(e).history.undo.size(), 1u);
  EXPECT_EQ(slot_of(e).history.current_label, "File Info");
  // The same value again still makes a step.
  ASSERT_TRUE(run(e, "file.fileInfo", {{"title", "A & B"}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), 2u);
  // Both edits made a step, so two undos are needed to get back to the start. There the metadata
  // is absent altogether, not an empty packet.
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_FALSE(doc_of(e).metadata.xmp);

  // This engine shares the command catalogue but has no document, so the command is found and then
  // refused for availability, even though its parameters are good.
  Engine none = new_engine(e.catalogue);
  auto missing = run(none, "file.fileInfo", {{"title", "x"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "command `file.fileInfo` is not available right now: no document open");
}

TEST(GuideLayoutCommand, CountsStepsAndErrors) {
  Engine e = rgb_engine();
  // On 1000 by 600 the margins leave 900 across, and two gutters take 40, so each column is 860 /
  // 3, about 286.67 wide. The vertical guides are both edges of three columns: 50, 336.67, 356.67,
  // 643.33, 663.33 and 950. With no rows, only the margins give horizontal guides, at 50 and 550.
  const json layout{{"columns", 3}, {"gutter", 20}, {"margin", 50}};
  auto first = run(e, "view.newGuideLayout", layout);
  ASSERT_TRUE(first);
  EXPECT_EQ(result_value(first), json({{"horizontal", 2}, {"vertical", 6}}));
  EXPECT_EQ(doc_of(e).guides.vertical.size(), 6u);
  // A repeat reports the guides of the layout, not the number newly added, so the result is the
  // same. Guides already in place are not doubled, yet the command still makes an undo step.
  auto again = run(e, "view.newGuideLayout", layout);
  ASSERT_TRUE(again);
  EXPECT_EQ(result_value(again), result_value(first));
  EXPECT_EQ(doc_of(e).guides.vertical.size(), 6u);
  EXPECT_EQ(slot_of(e).history.undo.size(), 2u);

  // Keeping the pointer lets the later comparison test identity: a refused command must leave the
  // very same document in the slot, not an equal copy.
  const DocumentPtr before = slot_of(e).document;
  // Clearing alone describes no layout, and a margin of three values, a fractional count or a
  // negative count is treated as not given, so all four end in the same message.
  for (const json& bad : {json{{"clearExisting", true}}, json{{"margin", {1, 2, 3}}}, json{{"columns", 2.5}},
                          json{{"columns", -1}}}) {
    auto r = run(e, "view.newGuideLayout", bad);
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_EQ(r.error().text(),
              "invalid parameters for `view.newGuideLayout`: give \"columns\", \"rows\" or a \"margin\"");
  }
  // Four billion fits an unsigned 32-bit integer but not a signed one. It has to reach the limit
  // check as a large number, and not wrap to a negative that would get the message above.
  auto huge = run(e, "view.newGuideLayout", {{"columns", 4000000000u}});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "invalid parameters for `view.newGuideLayout`: \"columns\" must be at most 100000");
  EXPECT_EQ(slot_of(e).document, before);

  // Without gutter or margin the two rows share the edge at 300, which appears once between 0 and
  // 600. Clearing removes the six vertical guides and also the horizontal ones at 50 and 550.
  ASSERT_TRUE(run(e, "view.newGuideLayout", {{"rows", 2}, {"clearExisting", true}}));
  EXPECT_TRUE(doc_of(e).guides.vertical.empty());
  EXPECT_EQ(doc_of(e).guides.horizontal, (std::vector<float>{0, 300, 600}));
}

TEST(GuidesFromShape, EdgesAndCentresOnce) {
  doc::Document d = doc::new_document("t", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  vector::ShapeContent point;
  // One knot with its three points in one place has bounds of no width or height. Left, centre and
  // right all fall on 10, and top, middle and bottom on 20, so one guide per direction must
  // remain.
  point.path.subpaths.push_back({false, {vector::Knot{{10, 20}, {10, 20}, {10, 20}}}});
  vector::ShapeContent box;
  // The point at x 40 sets the right bound, which puts the centre at (10 + 40) / 2 = 25. Bounds
  // that stopped at 30 would give 20 instead.
  box.path.subpaths.push_back({true, {vector::Knot{{10, 20}, {10, 20}, {10, 20}}, vector::Knot{{30, 60}, {30, 60}, {40, 60}}}});
  d.layers.push_back(doc::new_layer("Point", point));
  d.layers.push_back(doc::new_layer("Box", box));
  d.layers.push_back(doc::new_layer("Empty", vector::ShapeContent{}));
  d.layers.push_back(doc::testing::pixel_layer("Pixels"));
  Engine e = engine_with(std::move(d));
  const auto id = [&](const char* name) { return doc::testing::layer_id(doc_of(e), name); };
  slot_of(e).active_layer_id = id("Point");
  auto single = run(e, "view.newGuidesFromShape");
  ASSERT_TRUE(single) << single.error().text();
  EXPECT_EQ(doc_of(e).guides.vertical, (std::vector<float>{10}));
  EXPECT_EQ(doc_of(e).guides.horizontal, (std::vector<float>{20}));
  // The active layer is still "Point", so the explicit id has to win over it. The box's left edge
  // at 10 meets the guide left by the first call and is not added again.
  auto r = run(e, "view.newGuidesFromShape", {{"layer", id("Box")}});
  ASSERT_TRUE(r);
  EXPECT_EQ(result_value(r), json({{"bounds", {10.0, 20.0, 40.0, 60.0}}}));
  EXPECT_EQ(doc_of(e).guides.vertical, (std::vector<float>{10, 25, 40}));
  EXPECT_EQ(slot_of(e).history.current_label, "New Guides From Shape");

  const DocumentPtr before = slot_of(e).document;
  struct Bad {
    json params;
    std::string text;
  };
  // Each way to have no usable shape has its own message. The unknown id is compared with the text
  // the error type builds itself, so that wording is not fixed here.
  for (const Bad& b : {Bad{{{"layer", id("Empty")}}, "the shape has no path"},
                       Bad{{{"layer", id("Pixels")}}, "the layer is not a shape layer"},
                       Bad{{{"layer", 987654321}}, CommandError::no_such_layer(987654321).text()}}) {
    auto f = run(e, "view.newGuidesFromShape", b.params);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), b.text);
  }
  EXPECT_EQ(slot_of(e).document, before);
}

// The hidden second Invert is there to expose a mistake: if it were counted, the two inversions
// would cancel and the exported table would be the identity.
doc::Document document_with_invert(bool hidden_extra) {
  doc::Document d = doc::new_document("holiday.psd", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::testing::pixel_layer("Pixels"));
  d.layers.push_back(doc::new_layer("Invert", doc::Adjustment(doc::Invert{})));
  d.layers.back().mask.emplace();  // ignored: the table applies at full strength
  if (hidden_extra) {
    d.layers.push_back(doc::new_layer("Hidden", doc::Adjustment(doc::Invert{})));
    d.layers.back().visible = false;
  }
  return d;
}

// A newline at the end of the text yields no extra empty line here, so the line count can't show
// whether it is present. The export test checks the ending separately.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ColorLookupTables, InvertTableSizesAndFile) {
  Engine e = engine_with(document_with_invert(true));
  auto r = run(e, "file.export.colorLookupTables", {{"size", 2}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["size"], 2);
  const std::string cube = result_value(r)["cube"];
  const auto lines = lines_of(cube);
  // Five header lines come first, then one row for each of the 2 × 2 × 2 grid points.
  ASSERT_EQ(lines.size(), 5u + 8u);
  // The title defaults to the document name without its extension.
  EXPECT_EQ(lines[0], "TITLE \"holiday\"");
  EXPECT_EQ(lines[1], "# Created by VESKA");
  EXPECT_EQ(lines[2], "LUT_3D_SIZE 2");
  EXPECT_EQ(lines[3], "DOMAIN_MIN 0.0 0.0 0.0");
  EXPECT_EQ(lines[4], "DOMAIN_MAX 1.0 1.0 1.0");
  // The first row belongs to black input and so holds white. The next two are for pure red and
  // pure green input, which fixes the order of the axes.
  EXPECT_EQ(lines[5], "1.000000 1.000000 1.000000");
  EXPECT_EQ(lines[6], "0.000000 1.000000 1.000000");  // red rises fastest
  EXPECT_EQ(lines[7], "1.000000 0.000000 1.000000");
  EXPECT_EQ(lines.back(), "0.000000 0.000000 0.000000");
  EXPECT_TRUE(cube.ends_with("\n"));

  struct SizeCase {
    json size;
    int used;
  };
  // Whole numbers outside the range are clamped, 0 and 1 up to 2 and 1000 down to 129. A negative
  // or fractional size is not clamped but gives 33.
  for (const SizeCase& c : {SizeCase{0, 2}, SizeCase{1, 2}, SizeCase{-5, 33}, SizeCase{2.5, 33}, SizeCase{1000, 129}}) {
    // The title is written between double quotes, so a quote inside it is turned into an
    // apostrophe.
    auto s = run(e, "file.export.colorLookupTables", {{"size", c.size}, {"title", "a\"b"}});
    ASSERT_TRUE(s);
    EXPECT_EQ(result_value(s)["size"], c.used) << c.size.dump();
    EXPECT_TRUE(result_value(s)["cube"].get<std::string>().starts_with("TITLE \"a'b\"\n"));
  }

  // Written to a file, the table reads back through the .cube reader.
  const test::TempDir dir;
  const std::string path = dir / "t.cube";
  auto written = run(e, "file.export.colorLookupTables", {{"size", 5}, {"path", path}});
  ASSERT_TRUE(written);
  // With a path the result names the file and leaves out the table text.
  EXPECT_EQ(result_value(written), json({{"path", path}, {"size", 5}}));
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto lut = cms::parse_cube_lut(text);
  ASSERT_TRUE(lut) << lut.error().message;
  EXPECT_EQ(lut->size, 5u);
  // Grid points of a size 5 table lie 1/4 apart, so index 1 is 0.25 and inverts to 0.75. Indices
  // 1, 2 and 3 would give 0.75, 0.5 and 0.25, so a mixed-up axis can't pass.
  EXPECT_FLOAT_EQ(lut->data[cms::lut3d_index(5, 1, 2, 3)], 0.75f);
  EXPECT_EQ(slot_of(e).history.undo.size(), 0u);

  Engine plain = engine_with(doc::testing::document_with({"Background"}));
  auto unavailable = run(plain, "file.export.colorLookupTables");
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().text(),
            "command `file.export.colorLookupTables` is not available right now: the document has no visible "
            "adjustment layers to export");
}

// A layer whose left half is grey 64 and right half grey 192 (8-bit).
doc::Document two_greys(raster::ColorMode mode) {
  doc::Document d = doc::new_document("t", 64, 32, mode, raster::SampleType::U8);
  raster::Surface s = raster::new_surface({mode, raster::SampleType::U8, true});
  const size_t spp = raster::samples_per_pixel(s.format);
  std::vector<float> px(64 * 32 * spp, 0.0f);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      float* p = px.data() + (size_t(y) * 64 + x) * spp;
      // The loop stops one short because the last sample is alpha, which is set to opaque below.
      for (size_t c = 0; c + 1 < spp; ++c) p[c] = (x < 32 ? 64.0f : 192.0f) / 255.0f;
      // Black is the same in both halves, so only the other three inks tell them apart.
      if (mode == raster::ColorMode::Cmyk) p[3] = 0.2f;
      p[spp - 1] = 1.0f;
    }
  EXPECT_TRUE(raster::write_region(s, {0, 0, 64, 32}, px));
  d.layers.push_back(doc::new_layer("Layer", std::move(s)));
  return d;
}

// Layer 0 must hold a raster surface and the region must be readable, as neither is checked. The
// rectangle is given by its edges, so {63, 0, 64, 1} is the single pixel at x 63.
std::vector<float> layer_samples(const Engine& e, const geom::Rect& r) {
  const auto& s = std::get<raster::Surface>(doc_of(e).layers[0].content);
  return *raster::read_region(s, r);
}

TEST(AutoLevels, StretchesMeasuresInsideSelectionAndKeepsTheRest) {
  Engine e = engine_with(two_greys(raster::ColorMode::Rgb));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  // The darkest value 64 moves to 0 and the lightest 192 to 1: (64 - 64) / 128 and (192 - 64) /
  // 128. Alpha stays at 1.
  ASSERT_TRUE(run(e, "image.autoTone"));
  EXPECT_EQ(slot_of(e).history.current_label, "Auto Tone");
  EXPECT_EQ(layer_samples(e, {0, 0, 1, 1}), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(layer_samples(e, {63, 0, 64, 1}), (std::vector<float>{1, 1, 1, 1}));

  // CMYK, the left half selected: the measured region is the left half alone, so its one value becomes
  // the black point; the right half keeps its stored samples exactly.
  Engine c = engine_with(two_greys(raster::ColorMode::Cmyk));
  slot_of(c).active_layer_id = doc_of(c).layers[0].id;
  const std::vector<float> right_before = layer_samples(c, {32, 0, 64, 32});
  const std::vector<float> left_before = layer_samples(c, {0, 0, 32, 32});
  // The command takes a width and height while the sample rectangles take edges, but both describe
  // columns 0 to 31 here.
  ASSERT_TRUE(run(c, "select.rect", {{"x", 0}, {"y", 0}, {"width", 32}, {"height", 32}}));
  ASSERT_TRUE(run(c, "image.autoContrast"));
  EXPECT_EQ(layer_samples(c, {32, 0, 64, 32}), right_before);
  EXPECT_NE(layer_samples(c, {0, 0, 32, 32}), left_before);
}

TEST(AutoLevels, AvailabilityNeedsARasterLayer) {
  // A smart object with a rendering can be copied, but an edit of the rendering would be rendered away:
  // cutting and the automatic corrections are refused, as on a group.
  doc::Document d = doc::testing::document_with({"Background"});
  d.layers.push_back(doc::new_layer("G", doc::GroupContent{}));
  doc::SmartObject smart;
  // The rendering is a copy of the background's pixels, so the smart object is refused for its
  // kind and not for lack of an image.
  smart.cache = std::get<raster::Surface>(d.layers[0].content);
  d.layers.push_back(doc::new_layer("S", std::move(smart)));
  Engine e = engine_with(std::move(d));
  for (const char* layer : {"G", "S"}) {
    slot_of(e).active_layer_id = doc::testing::layer_id(doc_of(e), layer);
    for (const char* id : {"image.autoTone", "image.autoContrast", "image.autoColor", "edit.cut",
                           "layer.new.layerViaCut"}) {
      auto r = run(e, id);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(),
                "command `" + std::string(id) + "` is not available right now: the active layer has no pixels");
    }
  }
  // The loop ends with the smart object active, so this copies from it. Neither the copy nor the
  // refusals add an undo step.
  EXPECT_TRUE(run(e, "edit.copy"));
  EXPECT_EQ(slot_of(e).history.undo.size(), 0u);
}

}  // namespace
}  // namespace qv::commands::file_menu_test
