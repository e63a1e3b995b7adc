// Variables and data sets: definitions and their refusals, stored data sets, the summary read back and
// defined again, applying a data set (visibility, text, pixels placed by method and anchor) as one undo
// step, the file errors that change nothing, and split_delimited_line.
#include "commands/variables/data_sets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::variables_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// A w × h opaque picture written as PNG with our own encoder.
std::string write_png(const std::string& path, uint32_t w, uint32_t h) {
  doc::Document d = doc::new_document("p", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  // The fill covers the whole canvas, so the picture's content bounds equal its size and the
  // placement tests can compare exact rectangles.
  EXPECT_TRUE(raster::fill_region(s, doc::canvas_rect(d), std::array<float, 4>{1, 0, 0, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  auto saved = io::save_document(d, path);
  EXPECT_TRUE(saved);
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before a command reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()), std::streamsize(saved->bytes.size()));
  return path;
}

// A 400 × 400 document with an empty raster layer "Photo" and a visible raster layer "Badge".
struct Template {
  Engine e;
  doc::LayerId photo = 0, badge = 0;
  Template() {
    doc::Document d = doc::new_document("card.psd", 400, 400, raster::ColorMode::Rgb, raster::SampleType::U8);
    // Removing whatever layers the new document starts with puts Photo at index 0 and Badge at
    // index 1; `photo_bounds` and the visibility checks rely on those positions.
    d.layers.clear();
    d.layers.push_back(doc::new_layer("Photo", raster::new_surface(doc::layer_pixel_format(d))));
    d.layers.push_back(doc::new_layer("Badge", raster::new_surface(doc::layer_pixel_format(d))));
    // The ids are copied out before the document is moved into the engine.
    photo = d.layers[0].id;
    badge = d.layers[1].id;
    e = engine_with(std::move(d));
  }
};

// Finds the Photo layer by position, and std::get throws if a command has turned its content into
// something other than a surface.
geom::Rect photo_bounds(const Engine& e) {
  return raster::surface_content_bounds(std::get<raster::Surface>(doc_of(e).layers[0].content));
}

// Checks that the summary uses canonical names, that it can be fed back in without changing
// anything, and that a refused list leaves the stored definitions alone.
TEST(DefineVariables, ReadsAndRefuses) {
  Template t;
  auto r = run(t.e, "image.variables.define",
               {{"defs",
                 {{{"name", "show"}, {"layer", t.badge}, {"type", "visibility"}},
                  {{"name", "t"}, {"layer", t.badge}, {"type", "text"}},
                  {{"name", "p1"}, {"layer", t.photo}, {"type", "pixel"}, {"method", "asIs"}, {"align", "middle"}},
                  {{"name", "p2"}, {"layer", t.photo}, {"type", "pixelReplacement"}, {"method", "stretch"},
                   {"align", "bottomRight"}, {"clip", true}}}}});
  ASSERT_TRUE(r) << r.error().text();
  const json summary = result_json(r);
  // The short forms "text" and "pixel" are accepted on input, but the summary gives the long
  // names. Likewise "middle" comes back as "center", and an omitted `clip` as false.
  EXPECT_EQ(summary["defs"][1]["type"], "textReplacement");
  EXPECT_EQ(summary["defs"][2], json({{"name", "p1"}, {"layer", t.photo}, {"type", "pixelReplacement"},
                                      {"method", "asIs"}, {"align", "center"}, {"clip", false}}));
  // "stretch" is not refused the way a bad type is; it is stored as "fit".
  EXPECT_EQ(summary["defs"][3]["method"], "fit");
  EXPECT_EQ(summary["defs"][3]["align"], "bottomRight");
  EXPECT_EQ(summary["active"], nullptr);
  // The summary's definitions define the same variables again.
  const doc::Variables before = doc_of(t.e).variables;
  // Defining replaces the earlier list. If it appended, the four names would be there twice and
  // the comparison with `before` would fail.
  ASSERT_TRUE(run(t.e, "image.variables.define", {{"defs", summary["defs"]}}));
  EXPECT_EQ(doc_of(t.e).variables, before);

  // A layer id has to be a non-negative integer, so 3.0 and -1 count as no layer at all, while a
  // well-formed id that doesn't exist gets the no-such-layer error. Types are case-sensitive. In
  // the last case the first definition is valid, which shows that one bad entry refuses the whole
  // list, and the message gives its zero-based index.
  const std::pair<json, std::string> refused[] = {
      {json::object(), "invalid parameters for `image.variables.define`: need `defs`"},
      {{{"defs", {{{"layer", t.badge}}}}}, "invalid parameters for `image.variables.define`: a def needs `name`"},
      {{{"defs", {{{"name", "x"}, {"layer", 3.0}}}}}, "invalid parameters for `image.variables.define`: a def needs `layer`"},
      {{{"defs", {{{"name", "x"}, {"layer", -1}}}}}, "invalid parameters for `image.variables.define`: a def needs `layer`"},
      {{{"defs", {{{"name", "x"}, {"layer", 999999}, {"type", "visibility"}}}}}, CommandError::no_such_layer(999999).text()},
      {{{"defs", {{{"name", "x"}, {"layer", t.badge}, {"type", "Visibility"}}}}},
       "invalid parameters for `image.variables.define`: a def needs a valid `type`"},
      {{{"defs", {{{"name", "x"}, {"layer", t.badge}, {"type", "visibility"}},
                  {{"name", "x"}, {"layer", t.badge}, {"type", "text"}}}}},
       "invalid parameters for `image.variables.define`: duplicate variable `x`"},
      {{{"defs", {{{"name", "x"}, {"layer", t.badge}, {"type", "text"}},
                  {{"name", "y"}, {"layer", t.photo}, {"type", "pixel"}, {"clip", "yes"}}}}},
       "invalid parameters for `image.variables.define`: `defs[1].clip` must be true or false"},
  };
  // Comparing the revision as well as the variables catches a refused command that writes to the
  // document and then puts it back.
  const uint64_t revision = slot_of(t.e).revision;
  for (const auto& [p, msg] : refused) {
    auto bad = run(t.e, "image.variables.define", p);
    ASSERT_FALSE(bad) << p;
    EXPECT_EQ(bad.error().text(), msg);
  }
  EXPECT_EQ(slot_of(t.e).revision, revision);
  EXPECT_EQ(doc_of(t.e).variables, before);
}

// Data sets are checked for their form but not against the definitions: the variable "v" is
// defined nowhere, yet its value is stored and read back.
TEST(DataSets, StoredAsGivenAndRefused) {
  Template t;
  auto r = run(t.e, "image.variables.dataSets",
               {{"dataSets", {{{"name", "A"}}, {{"name", "B"}, {"values", {{{"variable", "v"}, {"kind", "text"}, {"value", "hi"}}}}}}}});
  ASSERT_TRUE(r) << r.error().text();
  // A set given without `values` comes back with an empty array, so the summary has the same shape
  // for each set.
  EXPECT_EQ(result_json(r)["dataSets"],
            json({{{"name", "A"}, {"values", json::array()}},
                  {{"name", "B"}, {"values", {{{"variable", "v"}, {"kind", "text"}, {"value", "hi"}}}}}}));
  auto appended = run(t.e, "image.variables.dataSets", {{"dataSets", {{{"name", "C"}}}}, {"append", true}});
  EXPECT_EQ(result_json(appended)["dataSets"].size(), 3u);
  // A value has to match its kind, so "x" is no visibility. The last case is a valid set with a
  // bad `append`, and it must be refused rather than stored with a guessed flag.
  const std::pair<json, std::string> refused[] = {
      {json::object(), "need `dataSets`"},
      {{{"dataSets", {{{"values", json::array()}}}}}, "a data set needs `name`"},
      {{{"dataSets", {{{"name", "A"}, {"values", {{{"kind", "text"}, {"value", "x"}}}}}}}}, "a value needs `variable`"},
      {{{"dataSets", {{{"name", "A"}, {"values", {{{"variable", "v"}, {"kind", "visibility"}, {"value", "x"}}}}}}}},
       "a value needs `kind` and `value`"},
      {{{"dataSets", {{{"name", "D"}}}}, {"append", "yes"}}, "`append` must be true or false"},
  };
  for (const auto& [p, msg] : refused) {
    auto bad = run(t.e, "image.variables.dataSets", p);
    ASSERT_FALSE(bad) << p;
    EXPECT_EQ(bad.error().text(), "invalid parameters for `image.variables.dataSets`: " + msg);
  }
  // The three sets are A, B and the appended C; the refused calls added and removed nothing.
  EXPECT_EQ(doc_of(t.e).variables.data_sets.size(), 3u);
}

// Goes through the full chain for each case: define the variable, store a set that points at the
// picture, apply it, then measure what landed on the layer.
TEST(ApplyDataSet, PlacesPixelsByMethodAndAnchor) {
  test::TempDir dir;
  const std::string png = write_png(dir / "wide.png", 200, 100);
  struct Case {
    std::string method, align;
    bool clip;
    geom::Rect want;
  };
  // The picture is 200 by 100 on a 400 by 400 canvas. Fit scales by min(400/200, 400/100) = 2 to
  // 400 by 200; centred, that leaves 100 above and below. Fill scales by 4 to 800 by 400 and
  // overhangs 200 on each side, which `clip` cuts back to the canvas. Conform stretches each axis
  // by itself, and asIs centres the unscaled picture, (400 - 200) / 2 = 100 from the left and 150
  // from the top.
  const Case cases[] = {
      {"fit", "center", false, {0, 100, 400, 300}},
      {"fit", "topLeft", false, {0, 0, 400, 200}},
      {"fill", "center", false, {-200, 0, 600, 400}},
      {"fill", "center", true, {0, 0, 400, 400}},
      {"conform", "center", false, {0, 0, 400, 400}},
      {"asIs", "center", false, {100, 150, 300, 250}},
  };
  for (const Case& c : cases) {
    // Each case needs a new document, because the Photo layer has to be empty before the
    // placement.
    Template t;
    ASSERT_TRUE(run(t.e, "image.variables.define",
                    {{"defs", {{{"name", "p"}, {"layer", t.photo}, {"type", "pixelReplacement"}, {"method", c.method},
                                {"align", c.align}, {"clip", c.clip}}}}}));
    ASSERT_TRUE(run(t.e, "image.variables.dataSets",
                    {{"dataSets", {{{"name", "A"}, {"values", {{{"variable", "p"}, {"kind", "pixels"}, {"value", png}}}}}}}}));
    auto r = run(t.e, "image.applyDataSet", {{"name", "A"}});
    ASSERT_TRUE(r) << r.error().text();
    // The rectangle may reach outside the canvas, so without `clip` the layer keeps the pixels
    // that can't be seen.
    EXPECT_EQ(photo_bounds(t.e), c.want) << c.method << " " << c.align << " " << c.clip;
  }
}

// Applies two sets in turn and checks that the visible change and the index of the active set move
// together, forwards and on undo.
TEST(ApplyDataSet, OneUndoStepWithTheIndex) {
  Template t;
  ASSERT_TRUE(run(t.e, "image.variables.define", {{"defs", {{{"name", "show"}, {"layer", t.badge}, {"type", "visibility"}}}}}));
  // Set A has a value for an undefined variable, which is ignored. In Hide the first value is text
  // for a visibility variable and is passed over, while the second one matches and takes effect.
  ASSERT_TRUE(run(t.e, "image.variables.dataSets",
                  {{"dataSets",
                    {{{"name", "A"}, {"values", {{{"variable", "nobody"}, {"kind", "text"}, {"value", "x"}}}}},
                     {{"name", "Hide"}, {"values", {{{"variable", "show"}, {"kind", "text"}, {"value", "x"}},
                                                    {{"variable", "show"}, {"kind", "visibility"}, {"value", false}}}}}}}}));
  // Counted after the setup, so the comparison covers the application alone.
  const size_t steps = slot_of(t.e).history.undo.size();
  // A `name` that is no string is treated as absent, so the index decides.
  auto a = run(t.e, "image.applyDataSet", {{"name", 5}, {"index", 0}});
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(result_json(a), json({{"applied", "A"}, {"index", 0}}));
  EXPECT_EQ(slot_of(t.e).history.current_label, "Apply Data Set \"A\"");
  // Set A changes no layer, yet it still makes one undo step, because the active index is part of
  // the document.
  EXPECT_EQ(slot_of(t.e).history.undo.size(), steps + 1);
  EXPECT_EQ(doc_of(t.e).variables.active, 0u);

  // With both given, the name wins: Hide sits at index 1 although the call says 0.
  auto h = run(t.e, "image.applyDataSet", {{"name", "Hide"}, {"index", 0}});
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_FALSE(doc_of(t.e).layers[1].visible);
  EXPECT_EQ(doc_of(t.e).variables.active, 1u);
  // One undo restores the badge and also sets the active index back to A, so the two can't drift
  // apart.
  ASSERT_TRUE(undo(t.e));
  EXPECT_TRUE(doc_of(t.e).layers[1].visible);
  EXPECT_EQ(doc_of(t.e).variables.active, 0u);

  // An unknown name isn't rescued by a valid index. With two sets stored, index 2 is the first one
  // past the end.
  const std::pair<json, std::string> refused[] = {
      {json::object(), "need `name` or `index`"},
      {{{"name", "Z"}, {"index", 0}}, "no data set `Z`"},
      {{{"index", 2}}, "no data set at index 2"},
  };
  for (const auto& [p, msg] : refused) {
    auto bad = run(t.e, "image.applyDataSet", p);
    ASSERT_FALSE(bad) << p;
    EXPECT_EQ(bad.error().text(), "invalid parameters for `image.applyDataSet`: " + msg);
  }
}

// Tries a file that isn't there and one that is no picture; both must fail before the document is
// touched.
TEST(ApplyDataSet, MissingAndBrokenFilesChangeNothing) {
  test::TempDir dir;
  std::ofstream(dir / "bad.png") << "not a picture";
  for (const std::string& path : {dir / "missing.png", dir / "bad.png"}) {
    Template t;
    // A pixels value still reads its file when the layer is gone: a bad path fails the application.
    ASSERT_TRUE(run(t.e, "image.variables.define", {{"defs", {{{"name", "p"}, {"layer", t.photo}, {"type", "pixel"}}}}}));
    ASSERT_TRUE(run(t.e, "image.variables.dataSets",
                    {{"dataSets", {{{"name", "A"}, {"values", {{{"variable", "p"}, {"kind", "pixels"}, {"value", path}}}}}}}}));
    // Taken after the definitions and sets are stored, so only a step left by the failed
    // application can change it.
    const size_t steps = slot_of(t.e).history.undo.size();
    auto r = run(t.e, "image.applyDataSet", {{"index", 0}});
    ASSERT_FALSE(r);
    // The messages differ by the stage that failed: "read" stands in front when the file couldn't
    // be read, while a file that was read but couldn't be decoded starts with its path.
    const std::string want = path.ends_with("missing.png") ? "read `" + path + "`: " : "`" + path + "`: ";
    EXPECT_TRUE(r.error().text().starts_with(want)) << r.error().text();
    EXPECT_EQ(slot_of(t.e).history.undo.size(), steps);
    // The active index must stay unset too; otherwise the document would claim a set that was
    // never applied.
    EXPECT_FALSE(doc_of(t.e).variables.active);
  }
}

// Calls `apply_data_set` directly, without an engine, on a canvas so large that the placement must
// be turned down by an estimate and not by a failed allocation.
TEST(ApplyDataSet, PlacementTooLargeForMemoryFailsFirst) {
  test::TempDir dir;
  const std::string png = write_png(dir / "wide.png", 200, 100);
  // Filling 300000 by 300000 with a 200 by 100 picture means a scale of 3000, which gives 600000
  // by 300000, or 180 billion pixels.
  doc::Document d = doc::new_document("board", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.clear();
  d.layers.push_back(doc::new_layer("Photo", raster::new_surface(doc::layer_pixel_format(d))));
  const doc::VariableDef defs[] = {{"p", d.layers[0].id, {doc::VarKind::PixelReplacement{doc::ReplaceMethod::Fill}}}};
  const doc::DataValue values[] = {{"p", {doc::VarValue::Pixels{png}}}};
  auto r = apply_data_set(d, defs, values);
  ASSERT_FALSE(r);
  // Matching this text proves that the size was worked out beforehand; the amount itself isn't
  // pinned.
  EXPECT_NE(r.error().text().find("Apply Data Set needs about"), std::string::npos) << r.error().text();
}

// Binds a text value to a type layer and another to a pixel layer, and checks that only the first
// one takes it.
TEST(ApplyDataSet, TextValueEmptiesTheStyleRuns) {
  doc::Document d = doc::new_document("t", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::TextContent text;
  text.text = "Old";
  // The layer starts with a run, a paragraph and a cached picture, so that clearing each of them
  // can be seen.
  text.runs.resize(1);
  text.paragraphs.resize(1);
  text.cache = raster::new_surface(doc::layer_pixel_format(d));
  d.layers.push_back(doc::new_layer("Title", std::move(text)));
  d.layers.push_back(doc::new_layer("Pixels", raster::new_surface(doc::layer_pixel_format(d))));
  const doc::VariableDef defs[] = {{"title", d.layers[0].id, {doc::VarKind::TextReplacement{}}},
                                   {"other", d.layers[1].id, {doc::VarKind::TextReplacement{}}}};
  const doc::DataValue values[] = {{"title", {doc::VarValue::Text{"Spring"}}}, {"other", {doc::VarValue::Text{"x"}}}};
  // A full copy taken before the call, for comparing what must stay the same.
  const doc::Document before = d;
  ASSERT_TRUE(apply_data_set(d, defs, values));
  const auto& t = std::get<doc::TextContent>(d.layers[0].content);
  EXPECT_EQ(t.text, "Spring");
  // The runs and paragraphs belonged to "Old". They are dropped rather than stretched over the
  // longer "Spring", and the cache goes with them because it would still show the old word.
  EXPECT_TRUE(t.runs.empty());
  EXPECT_TRUE(t.paragraphs.empty());
  EXPECT_FALSE(t.cache);
  // A text value bound to a pixel layer leaves it a pixel layer.
  ASSERT_TRUE(std::holds_alternative<raster::Surface>(d.layers[1].content));
  // The text isn't drawn into the pixel layer either: its surface stays empty.
  EXPECT_TRUE(raster::surface_content_bounds(std::get<raster::Surface>(d.layers[1].content)).empty());
  EXPECT_EQ(d.layers[1].name, before.layers[1].name);
}

TEST(SplitDelimitedLine, QuotesAndDelimiters) {
  // Quotes may open in the middle of a field and are removed, a doubled quote inside them gives
  // one, and an unclosed quote runs to the end of the line, delimiters included. An empty line is
  // one empty field and a trailing delimiter adds another. Spaces are kept, and the delimiter may
  // be a character of several bytes, such as the section sign.
  const std::tuple<std::string, std::string, std::vector<std::string>> cases[] = {
      {"a,\"b,c\",d", ",", {"a", "b,c", "d"}},
      {"\"say \"\"hi\"\"\"", ",", {"say \"hi\""}},
      {"", ",", {""}},
      {"a,", ",", {"a", ""}},
      {"x\"y\"z", ",", {"xyz"}},
      {" a , b ", ",", {" a ", " b "}},
      {"é,ü", ",", {"é", "ü"}},
      {"\"open,rest", ",", {"open,rest"}},
      {"a\tb;c", "\t", {"a", "b;c"}},
      {"a§b§", "§", {"a", "b", ""}},
  };
  for (const auto& [line, delim, want] : cases) EXPECT_EQ(split_delimited_line(line, delim), want) << line;
}

}  // namespace
}  // namespace qv::commands::variables_test
