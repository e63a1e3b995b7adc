// The type layer commands through the dispatcher: creating point and paragraph text with its name,
// styles and placement, restyling ranges, rasterising, the info record and the font listing, and the
// errors that leave the document as it was.
#include "commands/type/type_commands.hpp"

#include <gtest/gtest.h>

#include "base/fault.hpp"
#include "doc/tree.hpp"
#include "edit/type_edits.hpp"
#include "engine/params.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::type_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// An engine holding one blank document of 8-bit RGB. Several tests below depend on the default 400
// by 300, such as the one that doubles the image size.
Engine canvas(uint32_t w = 400, uint32_t h = 300) {
  return engine_with(doc::new_document("T", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
}

// Gives an empty string on success, so comparing it with an expected message also fails when the
// command unexpectedly goes through.
std::string error_text(const CommandResult& r) {
  return r ? std::string() : r.error().text();
}

// An unknown id trips the assertion instead of returning null. The reference points into the
// engine's document, so fetch it again after an edit or an undo.
const doc::Layer& layer_of(const Engine& e, doc::LayerId id) {
  const doc::Layer* l = doc::find_layer(doc_of(e), id);
  QV_ASSERT(l, "no such layer in the test document");
  return *l;
}

// `std::get` throws if the layer holds something other than text, for example after it was
// rasterised.
const doc::TextContent& text_of(const Engine& e, doc::LayerId id) {
  return std::get<doc::TextContent>(layer_of(e, id).content);
}

// Returns the new layer's id. On failure the error is recorded and 0 is returned, so the test
// itself runs on.
doc::LayerId create(Engine& e, json params) {
  auto r = run(e, "type.create", std::move(params));
  EXPECT_TRUE(r) << error_text(r);
  return r ? result_json(r)["layer"].get<doc::LayerId>() : 0;
}

TEST(TypeCatalogue, RowsInOrderAndTheirChecks) {
  Engine e = commands::new_full_engine();
  // These are in catalogue order, and the rows must follow one another without a gap, as they are
  // reached by offset from `type.create`.
  const char* ids[] = {"type.create",    "type.edit", "type.setStyle",
                       "type.rasterize", "type.info", "type.fonts"};
  const auto& cmds = e.catalogue->commands;
  auto first = std::find_if(cmds.begin(), cmds.end(), [&](const CommandSpec& c) { return c.id == ids[0]; });
  ASSERT_NE(first, cmds.end());
  for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(first[std::ptrdiff_t(i)].id, ids[i]);
  // The loop stops one short of the end: `type.fonts` is last and needs no open document, as the
  // check after the loop shows.
  for (size_t i = 0; i + 1 < std::size(ids); ++i)
    EXPECT_EQ(error_text(run(e, ids[i])),
              std::string("command `") + ids[i] + "` is not available right now: no document open");
  EXPECT_TRUE(run(e, "type.fonts"));
  const CommandSpec* set_style = find_command_spec(e, "type.setStyle");
  ASSERT_TRUE(set_style);
  // These sizes are exact, so changing a command's parameters means updating its number here.
  EXPECT_EQ(set_style->params.size(), 772u);
  EXPECT_EQ(find_command_spec(e, "type.create")->params.size(), 196u);
  EXPECT_EQ(find_command_spec(e, "type.info")->params.size(), 121u);
  EXPECT_EQ(find_command_spec(e, "type.edit")->params.size(), 553u);
  EXPECT_FALSE(find_command_spec(e, "type.info")->changes_document);
  EXPECT_EQ(find_command_spec(e, "type.create")->menu, (std::vector<std::string>{"Layer", "New"}));
}

// Canvas edits draw text again from its own data instead of resampling its pixels, and keep the saved
// type data in step with the new placement.
TEST(TypeAfterCanvasEdits, ImageSizeDrawsTheTextAgainAndATurnRebuildsItsTypeData) {
  // Going from 400x300 to 800x600 doubles everything: the transform gets a scale of 2, and the
  // position moves from 20, 60 to 40, 120.
  Engine e = canvas();
  const auto id = create(e, {{"text", "Sharp"}, {"x", 20}, {"y", 60}, {"size", 24}});
  ASSERT_TRUE(run(e, "image.imageSize", {{"width", 800}, {"height", 600}}));
  EXPECT_EQ(text_of(e, id).transform.m, (std::array<double, 6>{2, 0, 0, 2, 40, 120}));
  // The copy loses its pixels and is drawn from the text data alone. Equality with the layer's own
  // pixels then proves that those were drawn anew and not resampled.
  doc::TextContent redrawn = text_of(e, id);
  redrawn.cache.reset();
  ASSERT_TRUE(edit::render_text_layer(doc_of(e), redrawn));
  ASSERT_TRUE(text_of(e, id).cache && redrawn.cache);
  EXPECT_TRUE(*text_of(e, id).cache == *redrawn.cache);

  const auto before = text_of(e, id).psd_raw;
  ASSERT_TRUE(before);
  ASSERT_TRUE(run(e, "image.imageRotation.90cw"));
  const doc::TextContent& turned = text_of(e, id);
  ASSERT_TRUE(turned.psd_raw);
  // The turn must change the saved type data, for otherwise it would still describe the old
  // placement.
  EXPECT_NE(*turned.psd_raw, *before);
  // Laying out a copy again has to give the same bytes as the layer already holds, which shows
  // that the stored data matches the turned transform.
  doc::TextContent relaid = turned;
  edit::relayout_text_descriptor(relaid, doc_of(e).resolution_dpi);
  EXPECT_EQ(*relaid.psd_raw, *turned.psd_raw);
}

TEST(TypeCreate, PointTextNameAndLineBreaks) {
  Engine e = canvas();
  // The text keeps its spaces, while "\r\n" and a lone "\r" both become "\n". The name is taken
  // from the first line and trimmed.
  auto id = create(e, {{"text", "  Two words  \r\nline2\rline3"}, {"x", 20}, {"y", 60}, {"size", 24}});
  const doc::TextContent& t = text_of(e, id);
  EXPECT_EQ(layer_of(e, id).name, "Two words");
  EXPECT_EQ(t.text, "  Two words  \nline2\nline3");
  EXPECT_TRUE(std::holds_alternative<doc::TextShape::Point>(t.shape.value));
  // The position goes into the last two elements of the transform; the first four stay the
  // identity.
  EXPECT_EQ(t.transform.m, (std::array<double, 6>{1, 0, 0, 1, 20, 60}));
  EXPECT_EQ(t.antialias, doc::TextAntialias::Smooth);
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].style.font_family, "Inter");
  // The size is held twice, in the run and in the content itself, and the two must agree.
  EXPECT_EQ(t.runs[0].style.size_pt, 24.0f);
  EXPECT_EQ(t.size_pt, 24.0f);
  ASSERT_TRUE(t.cache);
  EXPECT_EQ(slot_of(e).active_layer_id, id);
  EXPECT_EQ(slot_of(e).history.current_label, "New Type Layer");

  // A name taken from the text is cut at 40 characters.
  const std::string fifty(50, 'x');
  EXPECT_EQ(layer_of(e, create(e, {{"text", fifty}})).name, std::string(40, 'x'));
  // Only the first line counts for the name. It is empty here, so the fallback is used although
  // there is text below it.
  EXPECT_EQ(layer_of(e, create(e, {{"text", "\nsecond"}})).name, "Type Layer");
  // An empty name that was given is a name, and it is kept instead of being replaced by one from
  // the text.
  EXPECT_EQ(layer_of(e, create(e, {{"text", "abc"}, {"name", ""}})).name, "");
  // Text is optional: the result is an empty type layer whose bounds are all zero.
  auto r = run(e, "type.create", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(result_json(r)["bounds"], json::array({0, 0, 0, 0}));
  EXPECT_EQ(layer_of(e, result_json(r)["layer"]).name, "Type Layer");
}

TEST(TypeCreate, DrawsTheTextInTheForegroundColour) {
  Engine e = canvas();
  // Green in the foreground competes with red in the default style below. The text must come out
  // green, so the default style's colour gives way.
  e.foreground_color = {0, 1, 0, 1};
  e.default_type_styles = Engine::TypeStyles{};
  e.default_type_styles->character.font_family = "Inter";
  e.default_type_styles->character.color = {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1};
  auto r = run(e, "type.create", {{"text", "Hello"}, {"x", 20}, {"y", 60}, {"size", 30}});
  ASSERT_TRUE(r) << error_text(r);
  const json bounds = result_json(r)["bounds"];
  // Bounds are left, top, right and bottom. The top lies above y = 60, as `y` places the baseline
  // and not the upper edge.
  EXPECT_LT(bounds[0].get<int>(), bounds[2].get<int>());
  EXPECT_LT(bounds[1].get<int>(), 60);
  EXPECT_EQ(text_of(e, result_json(r)["layer"]).runs[0].style.color.c[1], 1.0f);
  // A colour given with the command goes before the foreground colour.
  const auto id = create(e, {{"text", "x"}, {"color", "#0000ff"}});
  EXPECT_EQ(text_of(e, id).color.c[2], 1.0f);
  EXPECT_EQ(text_of(e, id).color.c[0], 0.0f);
}

TEST(TypeCreate, BoxesAndBadBoxes) {
  Engine e = canvas();
  // With a box, its corner 10, 20 becomes the position and `x` and `y` are not used. The box
  // itself is stored relative to that corner, from 0, 0.
  auto id = create(e, {{"text", "para"}, {"box", {10, 20, 300, 100}}, {"x", 5}, {"y", 6}});
  const doc::TextContent& t = text_of(e, id);
  EXPECT_EQ(t.transform.m, (std::array<double, 6>{1, 0, 0, 1, 10, 20}));
  EXPECT_EQ(std::get<doc::TextShape::Box>(t.shape.value), (doc::TextShape::Box{0, 0, 300, 100}));
  // Three numbers do not make a box, so the parameter is passed over and the result is point text.
  const auto point = create(e, {{"text", "pt"}, {"box", {10, 20, 300}}, {"x", 5}, {"y", 6}});
  EXPECT_TRUE(std::holds_alternative<doc::TextShape::Point>(text_of(e, point).shape.value));

  // Each box below ends with a width or height that is not positive: a plain zero, a number too
  // large for single precision and a string. None of the refusals may change the document.
  const auto revision = slot_of(e).revision;
  // 1e39 is no finite f32: it reads as 0, so the box is refused rather than stored as infinity.
  for (json box : {json{10, 20, 300, 0}, json{10, 20, 1e39, 50}, json{10, 20, "wide", 50}})
    EXPECT_EQ(error_text(run(e, "type.create", {{"box", box}})),
              "invalid parameters for `type.create`: box width and height must be positive")
        << box;
  EXPECT_EQ(slot_of(e).revision, revision);
  // An oversized position also reads as 0, but 0 is a valid position, so the layer is made at the
  // origin.
  const auto far = create(e, {{"text", "x"}, {"x", 1e39}, {"y", -1e39}});
  EXPECT_EQ(text_of(e, far).transform.m[4], 0.0);
  EXPECT_EQ(text_of(e, far).transform.m[5], 0.0);
}

// A held key's long word in box text breaks inside the box: the layer's pixels stay within the box
// (they ran past it and past the page before), while point text keeps the word on one line.
TEST(TypeCreate, ALongWordInBoxTextStaysInsideTheBox) {
  Engine e = canvas(800, 400);
  // Two hundred letters without a space leave no ordinary place for a line break.
  const std::string word(200, 'm');
  const auto boxed = create(e, {{"text", word}, {"font", "Inter"}, {"size", 24}, {"box", {40, 30, 300, 340}}});
  const doc::TextContent& t = text_of(e, boxed);
  ASSERT_TRUE(t.cache);
  const geom::Rect ink = raster::surface_content_bounds(*t.cache);
  // Empty bounds could pass the limits below without anything having been drawn, so ink is
  // required first.
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.x0, 40);
  EXPECT_LE(ink.x1, 40 + 300);
  EXPECT_LE(ink.y1, 30 + 340);
  // 48 pixels is twice the type size of 24, more than a single line of this letter can cover.
  EXPECT_GT(ink.y1 - ink.y0, 48) << "the word went on over several lines";
  const auto point = create(e, {{"text", word}, {"font", "Inter"}, {"size", 24}, {"x", 40}, {"y", 60}});
  ASSERT_TRUE(text_of(e, point).cache);
  // The ink reaches past the page's width of 800, so a layer's pixels are not cut off at the edge
  // of the canvas.
  EXPECT_GT(raster::surface_content_bounds(*text_of(e, point).cache).x1, 800) << "point text is one line";
}

TEST(TypeCreate, LandsAboveTheActiveLayerInsideItsGroup) {
  doc::Document d = doc::new_document("G", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::GroupContent group;
  // Children are listed from the bottom up, so "above" at index 1 covers "inner" at index 0.
  group.children.push_back(doc::new_layer("inner", raster::new_surface(doc::layer_pixel_format(d))));
  group.children.push_back(doc::new_layer("above", raster::new_surface(doc::layer_pixel_format(d))));
  // The ids are read while the layers are within reach, as the group is moved into the document
  // afterwards.
  const auto inner = group.children[0].id;
  d.layers.push_back(doc::new_layer("group", std::move(group)));
  const auto group_id = d.layers.back().id;
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = inner;
  const auto id = create(e, {{"text", "in"}});
  // The path reads as first top-level layer, second child: the text sits directly over "inner" and
  // pushes "above" up to index 2.
  EXPECT_EQ(doc::find_layer_path(doc_of(e), id), (doc::LayerPath{0, 1}));
  EXPECT_TRUE(layer_contains(layer_of(e, group_id), id));
  EXPECT_EQ(slot_of(e).active_layer_id, id);
  // Without an active layer the text goes on top.
  slot_of(e).active_layer_id.reset();
  const auto top = create(e, {{"text", "top"}});
  // Index 1 at the top level is the place just over the group, outside it.
  EXPECT_EQ(doc::find_layer_path(doc_of(e), top), (doc::LayerPath{1}));
}

TEST(TypeSetStyle, RestylesARangeAndAddsAStep) {
  Engine e = canvas();
  const auto id = create(e, {{"text", "Hello world"}, {"x", 10}, {"y", 50}});
  // The range cuts the single run in two, "Hello" with the style and " world" as it was.
  auto r = run(e, "type.setStyle", {{"layer", id}, {"range", {0, 5}}, {"fauxBold", true}});
  ASSERT_TRUE(r) << error_text(r);
  const json& info = result_json(r);
  ASSERT_EQ(info["runs"].size(), 2u);
  EXPECT_EQ(info["runs"][0]["end"], 5);
  EXPECT_EQ(info["runs"][0]["style"]["faux_bold"], true);
  EXPECT_EQ(info["runs"][1]["style"]["faux_bold"], false);
  EXPECT_EQ(slot_of(e).history.current_label, "Set Type Style");
  // Setting the same style again splits nothing further, yet it still counts as an edit and raises
  // the revision by one.
  const auto revision = slot_of(e).revision;
  ASSERT_TRUE(run(e, "type.setStyle", {{"layer", id}, {"range", {0, 5}}, {"fauxBold", true}}));
  EXPECT_EQ(text_of(e, id).runs.size(), 2u);
  EXPECT_EQ(slot_of(e).revision, revision + 1);

  // No layer is named, so the active one is used. The range 4..4 is empty and covers no character,
  // but alignment belongs to the paragraph that holds the position.
  ASSERT_TRUE(run(e, "type.setStyle", {{"range", {4, 4}}, {"align", "center"}}));
  EXPECT_EQ(text_of(e, id).paragraphs[0].style.align, doc::TextAlign::Center);
  // One character is cut off the front of the bold run and becomes a run of its own.
  ASSERT_TRUE(run(e, "type.setStyle", {{"range", {0, 1}}, {"kerning", "optical"}}));
  EXPECT_EQ(text_of(e, id).runs[0].style.kerning, doc::Kerning::Optical);
  EXPECT_EQ(text_of(e, id).runs[0].len, 1u);
}

// Text too large for a layer is refused with the size it would cover, at any size, and the
// document is left as it was.
TEST(TypeCreate, HugeSizesAreRefusedWithTheSizeTheyWouldCover) {
  for (double size : {1e30, 1e6}) {
    Engine e = canvas();
    // The family comes from the defaults, as the command below gives none.
    e.default_type_styles = Engine::TypeStyles{};
    e.default_type_styles->character.font_family = "Inter";
    const auto layers = doc_of(e).layers.size();
    const auto r = run(e, "type.create", {{"text", "Hello"}, {"x", 20}, {"y", 60}, {"size", size}});
    ASSERT_FALSE(r) << size;
    // Only the fixed part of the message is searched for, because the size it names differs
    // between the two cases.
    EXPECT_NE(error_text(r).find("pixels, more than the 268435456 a text layer can hold"), std::string::npos)
        << error_text(r);
    EXPECT_EQ(doc_of(e).layers.size(), layers);
  }
}

TEST(TypeSetStyle, ErrorsLeaveTheDocument) {
  Engine e = canvas();
  const auto id = create(e, {{"text", "abc"}});
  // The new pixel layer becomes the active one, so the text layer has to be named in the call
  // below.
  ASSERT_TRUE(run(e, "layer.new.layer"));
  const auto pixel = *slot_of(e).active_layer_id;
  const auto revision = slot_of(e).revision;
  EXPECT_EQ(
      error_text(run(e, "type.setStyle", {{"layer", id}, {"kerning", "sideways"}})),
      R"(invalid parameters for `type.setStyle`: kerning must be a number (1/1000 em) or "metrics", "optical" or "off")");
  // `type.setStyle` names the kind of layer it found, while `type.info` and `type.rasterize` only
  // say what it is not.
  EXPECT_EQ(error_text(run(e, "type.setStyle", {{"layer", pixel}, {"size", 3}})),
            "layer " + std::to_string(pixel) + " is a Pixel layer, not a type layer");
  EXPECT_EQ(error_text(run(e, "type.setStyle", {{"layer", 999999}})), "no such layer LayerId(999999)");
  EXPECT_EQ(error_text(run(e, "type.info", {{"layer", pixel}})),
            "layer " + std::to_string(pixel) + " is not a type layer");
  EXPECT_EQ(error_text(run(e, "type.rasterize", {{"layer", pixel}})),
            "layer " + std::to_string(pixel) + " is not a type layer");
  // One check covers all the refusals above: not one of them may have raised the revision.
  EXPECT_EQ(slot_of(e).revision, revision);
}

// A type layer is named by its text, and the name goes on following the text through each edit (the
// placeholder a click makes becomes what is typed over it, in the same step) until the user names the
// layer; a name given with the edit is that name.
TEST(TypeEdit, TheNameFollowsTheTextUntilTheLayerIsNamed) {
  Engine e = canvas();
  const auto id = create(e, {{"text", "Lorem Ipsum"}, {"x", 10}, {"y", 50}});
  EXPECT_EQ(layer_of(e, id).name, "Lorem Ipsum");
  const size_t steps = slot_of(e).history.undo.size();
  // Characters 0 to 11 are the whole of "Lorem Ipsum", so this replaces everything.
  ASSERT_TRUE(
      run(e, "type.edit", {{"layer", id}, {"replace", {{"start", 0}, {"end", 11}, {"text", "Harbour"}}}}));
  EXPECT_EQ(layer_of(e, id).name, "Harbour");
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);  // one step for the text and its name
  // Start and end are both 7, the end of "Harbour", so this inserts without deleting. Of the new
  // text only the first line goes into the name.
  ASSERT_TRUE(run(e, "type.edit",
                  {{"layer", id}, {"replace", {{"start", 7}, {"end", 7}, {"text", " at dusk\nsub"}}}}));
  EXPECT_EQ(layer_of(e, id).name, "Harbour at dusk");
  // Because text and name share a step, one undo brings back both.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(layer_of(e, id).name, "Harbour");
  // Named by the user, the layer keeps its name whatever the text becomes.
  ASSERT_TRUE(run(e, "layer.setProps", {{"layer", id}, {"name", "Title"}}));
  ASSERT_TRUE(run(e, "type.edit", {{"layer", id}, {"text", "Pier"}}));
  EXPECT_EQ(layer_of(e, id).name, "Title");
  // A name sent with the edit goes before the earlier name "Title".
  ASSERT_TRUE(run(e, "type.edit", {{"layer", id}, {"text", "Quay"}, {"name", "Heading"}}));
  EXPECT_EQ(layer_of(e, id).name, "Heading");
  // A layer created with a name of its own does not follow either.
  const auto named = create(e, {{"text", "One"}, {"name", "Caption"}});
  ASSERT_TRUE(run(e, "type.edit", {{"layer", named}, {"text", "Two"}}));
  EXPECT_EQ(layer_of(e, named).name, "Caption");
}

TEST(TypeEdit, TextReplaceRunsAndFrame) {
  Engine e = canvas();
  const auto id = create(e, {{"text", "Hello"}, {"x", 10}, {"y", 50}});
  // One call carries many parts, and the replacement comes before the runs: their offsets count in
  // the new text "Hello world\n!". The run from 4 to 2 is backwards and must have no effect.
  auto r = run(e, "type.edit",
               {{"layer", id},
                {"replace", {{"start", 5}, {"end", 5}, {"text", " world\r\n!"}}},
                {"runs",
                 {{{"start", 0}, {"end", 3}, {"underline", true}},
                  {{"start", 2}, {"end", 5}, {"strikethrough", true}},
                  {{"start", 4}, {"end", 2}, {"size", 99}}}},
                {"box", {10, 20, 0, -5}},
                {"move", {5, 5}},
                {"transform", {2, 0, 0, 2, nullptr, "x"}},
                {"antialias", "windows"},
                {"size", 30}});
  ASSERT_TRUE(r) << error_text(r);
  const doc::TextContent& t = text_of(e, id);
  EXPECT_EQ(t.text, "Hello world\n!");
  // Underline on 0..3 and strikethrough on 2..5 overlap at one character, which gives runs of 2,
  // 1, 2 and 8 characters.
  ASSERT_EQ(t.runs.size(), 4u);
  EXPECT_EQ(t.runs[0].len, 2u);
  EXPECT_TRUE(t.runs[1].style.underline && t.runs[1].style.strikethrough);
  EXPECT_EQ(t.runs[2].len, 2u);
  // The last run keeps the default 12 points: the `size` of 30 at the top level has no effect
  // here, where no `range` goes with it.
  EXPECT_EQ(t.runs[3].style.size_pt, 12.0f);
  // Unlike `type.create`, which refuses such a box, the edit raises a width of 0 and a height of
  // -5 to 1.
  EXPECT_EQ(std::get<doc::TextShape::Box>(t.shape.value), (doc::TextShape::Box{0, 0, 1, 1}));
  // The box sets the position to 10, 20. The null and the string in `transform` leave those two
  // elements alone, and `move` adds 5 to each, giving 15 and 25.
  EXPECT_EQ(t.transform.m, (std::array<double, 6>{2, 0, 0, 2, 15, 25}));
  // An antialias name that is not known leaves the setting as it was.
  EXPECT_EQ(t.antialias, doc::TextAntialias::Smooth);
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Type");

  // A "replace" that is no object deletes nothing; "replace": {} deletes everything.
  ASSERT_TRUE(run(e, "type.edit", {{"replace", 7}}));
  EXPECT_EQ(text_of(e, id).text, "Hello world\n!");
  ASSERT_TRUE(run(e, "type.edit", {{"replace", json::object()}, {"point", {3, 4}}}));
  EXPECT_EQ(text_of(e, id).text, "");
  // Empty text still keeps one run, with the style of the start of the deleted text, so there is a
  // style for whatever is typed next.
  EXPECT_EQ(text_of(e, id).runs.size(), 1u);
  EXPECT_TRUE(text_of(e, id).runs[0].style.underline);
  EXPECT_TRUE(std::holds_alternative<doc::TextShape::Point>(text_of(e, id).shape.value));
}

// A typing session of coalesced edits on box text: at every step the layer's pixels are the text drawn
// whole, bit for bit, a letter marks only the tiles it changed for compositing, and one undo gives back
// the pixels from before the session exactly.
TEST(TypeEdit, ASessionsPixelsAreTheWholeDrawingAndUndoRestoresThem) {
  Engine e = canvas(1200, 900);
  std::string text;
  for (int p = 0; p < 5; ++p) {
    if (p) text += "\n";
    for (int w = 0; w < 50; ++w) text += w ? (w % 3 ? " type" : " layer") : "caret";
  }
  const auto id = create(e, {{"text", text}, {"font", "Inter"}, {"size", 18}, {"box", {20, 20, 1100, 850}}});
  // The copy keeps the first drawing for comparison with the result of the undo at the end.
  const doc::TextContent made = text_of(e, id);
  ASSERT_TRUE(made.cache);
  // Skips two line breaks, so this is the offset of the third paragraph's first character.
  const size_t third = text.find('\n', text.find('\n') + 1) + 1;
  // One edit of the session: the characters from `start` to `end` are replaced by `with`, and
  // `name` labels the step in failure messages.
  struct Key {
    const char* name;
    uint64_t start, end;
    std::string with;
  };
  const Key keys[] = {
      {"a letter", 10, 10, "x"},
      {"Backspace joining the third paragraph to the second", third - 1, third, ""},
      {"Enter in the first paragraph", 40, 40, "\n"},
      {"a selection across paragraphs", third - 30, third + 30, ""},
      {"a word at the end", text.size() - 20, text.size() - 20, " appended"},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    // Measured before the edit, so that the region marked for the letter is compared with the
    // whole area the text covered.
    const geom::Rect tiles = raster::layer_tiles_bounds(*text_of(e, id).cache);
    ASSERT_TRUE(run(e, "type.edit",
                    {{"layer", id},
                     {"replace", {{"start", k.start}, {"end", k.end}, {"text", k.with}}},
                     {"coalesce", "session"}}));
    // The edit may have redrawn only a part. This copy has no pixels to start from and is drawn
    // whole, so any stale or missing piece shows up as a difference.
    doc::TextContent whole = text_of(e, id);
    whole.cache.reset();
    ASSERT_TRUE(edit::render_text_layer(doc_of(e), whole));
    EXPECT_TRUE(*whole.cache == *text_of(e, id).cache);
    // Only the single letter has this limit; the other edits may move many lines and mark more.
    if (k.with == "x") {
      ASSERT_TRUE(slot_of(e).dirty_region);
      EXPECT_LE(slot_of(e).dirty_region->area(), tiles.area() / 2);  // the first row of tiles
    }
  }
  // All the edits share the coalesce key "session" and so form one step, which is why a single
  // undo is enough.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(text_of(e, id).text, made.text);
  ASSERT_TRUE(text_of(e, id).cache);
  EXPECT_TRUE(*text_of(e, id).cache == *made.cache);
}

// Text past the box's last line is not drawn: keys typed at its end change no pixel, and the edit marks
// no pixel for compositing, so the canvas refreshes nothing for them.
TEST(TypeEdit, KeysInTheHiddenOverflowMarkNoPixels) {
  Engine e = canvas(600, 300);
  std::string text;
  // Three hundred words at 18 points do not fit in a box of 500 by 200, so the end of the text is
  // hidden.
  for (int w = 0; w < 300; ++w) text += w ? " type" : "caret";
  const auto id = create(e, {{"text", text}, {"font", "Inter"}, {"size", 18}, {"box", {20, 20, 500, 200}}});
  // A full copy of the pixels, since the edits below work on the layer's own.
  const raster::Surface before = *text_of(e, id).cache;
  size_t end = text.size();
  for (const std::string with : {"x", "yz", ""}) {
    SCOPED_TRACE(with);
    // The empty string stands for erasing: it takes away the two characters "yz" typed in the step
    // before.
    const size_t erase = with.empty() ? 2 : 0;
    ASSERT_TRUE(run(e, "type.edit",
                    {{"layer", id},
                     {"replace", {{"start", end - erase}, {"end", end}, {"text", with}}},
                     {"coalesce", "session"}}));
    // Follows the end of the text through the session: one more after "x", three more after "yz",
    // and back to one more after the erasing.
    end = end - erase + with.size();
    // The region must be present and empty. The first check guards the access in the next one.
    ASSERT_TRUE(slot_of(e).dirty_region);
    EXPECT_TRUE(slot_of(e).dirty_region->empty()) << slot_of(e).dirty_region->area();
    EXPECT_TRUE(*text_of(e, id).cache == before);
  }
}

TEST(TypeEdit, KerningNameAndChecks) {
  Engine e = canvas();
  const auto id = create(e, {{"text", "AVAV\nAV"}, {"x", 10}, {"y", 50}, {"size", 40}});
  // The caret at 2 stands between "V" and "A". The pair's value is stored on the character before
  // the caret, which splits that "V" off as a run of its own.
  auto r = run(e, "type.edit", {{"kernPair", {{"at", 2}, {"by", 20}}}});
  ASSERT_TRUE(r) << error_text(r);
  const doc::TextContent& t = text_of(e, id);
  EXPECT_EQ(t.runs[1].len, 1u);
  EXPECT_EQ(t.runs[1].style.kerning, doc::Kerning::Off);
  EXPECT_EQ(slot_of(e).history.current_label, "Kerning");
  // A number sets the kerning value itself. Both letters now have the same style, so their two
  // runs join into one of length 2.
  ASSERT_TRUE(run(e, "type.edit", {{"kerning", 50}, {"range", {0, 2}}}));
  EXPECT_EQ(text_of(e, id).runs[0].style.kern, 50.0f);
  EXPECT_EQ(text_of(e, id).runs[0].len, 2u);

  const auto revision = slot_of(e).revision;
  const std::string prefix = "invalid parameters for `type.edit`: ";
  // The first two cases name a layer that does not exist and still get the kernPair message, so
  // that parameter is checked before the layer is looked up. The text has 7 characters, so carets
  // 0 and 7 are its ends, and 5 comes right after the line break. In the last case each 3e38 is
  // finite, but their sum is too large for single precision.
  struct Case {
    json params;
    std::string message;
  } cases[] = {
      {{{"layer", 999999}, {"kernPair", {{"at", 1.5}, {"by", 5}}}},
       "kernPair.at must be a caret position (character index)"},
      {{{"layer", 999999}, {"kernPair", {{"at", 1}, {"by", 10001}}}},
       "kernPair.by must be a number of 1/1000 em"},
      {{{"kernPair", {{"at", 1}}}}, "kernPair.by must be a number of 1/1000 em"},
      {{{"kernPair", {{"at", 0}, {"by", 1}}}}, "kernPair needs a caret between two characters"},
      {{{"kernPair", {{"at", 7}, {"by", 1}}}}, "kernPair needs a caret between two characters"},
      {{{"kernPair", {{"at", 5}, {"by", 1}}}}, "no kerning pair at the caret (line break or line end)"},
      {{{"runs", {{{"kerning", "sideways"}}}}},
       R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")"},
      {{{"point", {3e38, 0}}, {"move", {3e38, 0}}}, "the text's transform must hold finite numbers"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_text(run(e, "type.edit", c.params)), prefix + c.message) << c.params;
  // 1e39 is no finite single-precision number: the element keeps its value.
  ASSERT_TRUE(run(e, "type.edit", {{"transform", {1e39, 0, 0, 1, 0, 0}}}));
  EXPECT_EQ(text_of(e, id).transform.m[0], 1.0);
  // The refused cases added nothing; the one step up comes from the accepted transform edit.
  EXPECT_EQ(slot_of(e).revision, revision + 1);

  const auto steps = slot_of(e).history.undo.size();
  ASSERT_TRUE(run(e, "type.edit", {{"name", "Renamed"}}));
  EXPECT_EQ(layer_of(e, id).name, "Renamed");
  // An edit with nothing but a name adds two steps, the edit and the rename after it, so the last
  // label is "Rename Layer". A name that follows the text shares the text's step instead.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 2);
  EXPECT_EQ(slot_of(e).history.current_label, "Rename Layer");
}

TEST(TypeInfo, OffsetsInCharactersShapeAndLines) {
  Engine e = canvas();
  // Four characters that take 1, 2, 3 and 4 bytes in UTF-8. The offsets below must therefore end
  // at 4; counting bytes would give 10.
  const auto id = create(e, {{"text", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}, {"box", {10, 20, 300, 100}}});
  auto r = run(e, "type.info", {{"layer", id}});
  ASSERT_TRUE(r) << error_text(r);
  const json& info = result_json(r);
  EXPECT_EQ(info["runs"][0]["start"], 0);
  EXPECT_EQ(info["runs"][0]["end"], 4);
  EXPECT_EQ(info["paragraphs"][0]["end"], 4);
  // The box is reported relative to its own corner, and the corner's place on the page is in the
  // transform.
  EXPECT_EQ(info["shape"], json({{"Box", {{"height", 100.0}, {"width", 300.0}, {"x", 0.0}, {"y", 0.0}}}}));
  EXPECT_EQ(info["transform"], json({1, 0, 0, 1, 10, 20}));
  EXPECT_EQ(info["antialias"], "Smooth");
  EXPECT_EQ(info["orientation"], "Horizontal");
  EXPECT_EQ(info["warp"], nullptr);
  EXPECT_EQ(info["pxPerPt"], 1.0);
  ASSERT_GE(info["lines"].size(), 1u);
  EXPECT_EQ(info["lines"][0]["start"], 0);
  EXPECT_GT(info["lines"][0]["ascent"].get<double>(), 0);
  EXPECT_EQ(error_text(run(e, "type.info", {{"layer", 12345678}})), "no such layer LayerId(12345678)");
}

TEST(TypeRasterize, KeepsThePixelsAndUndoGivesTheTextBack) {
  Engine e = canvas();
  ASSERT_TRUE(run(e, "layer.new.group"));
  const auto id = create(e, {{"text", "Ras"}, {"x", 10}, {"y", 50}, {"size", 30}});
  // Copied because rasterising replaces the text content this cache belongs to.
  const raster::Surface before = *text_of(e, id).cache;
  // With no layer given, the active one is rasterised, which is the text just created.
  auto r = run(e, "type.rasterize", json::object());
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r), json({{"layer", id}}));
  // The content changes its type from text to a plain surface, while the layer keeps its id.
  const auto* pixels = std::get_if<raster::Surface>(&layer_of(e, id).content);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(raster::surface_content_bounds(*pixels), raster::surface_content_bounds(before));
  EXPECT_EQ(slot_of(e).history.current_label, "Rasterize Type");
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(text_of(e, id).text, "Ras");
}

TEST(TypeInsertText, PositionsRangesLabelsAndErrors) {
  Engine e = canvas();
  // Each case below is undone after its check, so each one starts from "abcdef".
  const auto id = create(e, {{"text", "abcdef"}});
  // Carets past the end are brought back to it: 99 acts as 6. A reversed range 5..2 is put in
  // order and replaces "cde". A range of one element is passed over in favour of `at`, and a range
  // whose end is no number inserts at its start.
  struct Case {
    json params;
    std::string text;
    uint64_t caret;
  } cases[] = {
      {{{"text", "XY"}}, "abcdefXY", 8},
      {{{"text", "X"}, {"at", 99}}, "abcdefX", 7},
      {{{"text", "X"}, {"range", {5, 2}}}, "abXf", 3},
      {{{"text", "X"}, {"range", {3}}, {"at", 1}}, "aXbcdef", 2},
      {{{"text", "X"}, {"range", {3, "x"}}}, "abcXdef", 4},
      {{{"text", "\r\n"}, {"at", 0}}, "\nabcdef", 2},
  };
  for (const auto& c : cases) {
    auto r = run(e, "type.insertText", c.params);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(text_of(e, id).text, c.text) << c.params;
    EXPECT_EQ(result_json(r), json({{"caret", c.caret}, {"layer", id}})) << c.params;
    ASSERT_TRUE(run(e, "edit.undo"));
  }
  // An empty label is taken as given, while one that is not a string falls back to "Insert Glyph".
  ASSERT_TRUE(run(e, "type.insertText", {{"text", "Z"}, {"label", ""}}));
  EXPECT_EQ(slot_of(e).history.current_label, "");
  ASSERT_TRUE(run(e, "type.insertText", {{"text", "Z"}, {"label", 7}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Insert Glyph");

  // Empty text is refused even with a range, so this command can't be used just to delete.
  EXPECT_EQ(error_text(run(e, "type.insertText", {{"text", ""}, {"range", {0, 3}}})),
            "invalid parameters for `type.insertText`: missing `text`");
  ASSERT_TRUE(run(e, "layer.new.layer"));
  const auto pixel = *slot_of(e).active_layer_id;
  // Availability depends on the active layer and is checked first, so naming a type layer in
  // `layer` does not help.
  EXPECT_EQ(error_text(run(e, "type.insertText", {{"text", "x"}, {"layer", id}})),
            "command `type.insertText` is not available right now: the active layer is not a type layer");
  ASSERT_TRUE(run(e, "layer.select", {{"layer", id}}));
  // Now the active layer is text and the command is available, so the fault found is in the
  // `layer` parameter.
  EXPECT_EQ(
      error_text(run(e, "type.insertText", {{"text", "x"}, {"layer", pixel}})),
      "invalid parameters for `type.insertText`: layer " + std::to_string(pixel) + " is not a type layer");
}

TEST(TypeCreate, TextTooLargeToDrawIsRefused) {
  Engine e = canvas();
  const auto revision = slot_of(e).revision;
  const size_t layers = doc_of(e).layers.size();
  // Eight wide letters at 20000 points would cover far more pixels than a layer may hold.
  auto r = run(e, "type.create", {{"text", "WWWWWWWW"}, {"size", 20000}});
  ASSERT_FALSE(r);
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_EQ(doc_of(e).layers.size(), layers);
  const auto id = create(e, {{"text", "fits"}});
  // The same limit holds for restyling. The size is not left half applied: the run stays at its
  // default of 12 points.
  EXPECT_FALSE(run(e, "type.setStyle", {{"layer", id}, {"size", 20000}}));
  EXPECT_EQ(text_of(e, id).runs[0].style.size_pt, 12.0f);
}

TEST(TypeInfo, TheSameAfterTheBundleReopens) {
  Engine e = canvas();
  const auto id =
      create(e, {{"text", "Saved \xC3\xA9 text\nline"}, {"box", {10, 20, 200, 100}}, {"size", 18}});
  // The range styles only "Saved", which gives more than one run to save, and the alignment and
  // the warp put more of the record to the test.
  ASSERT_TRUE(
      run(e, "type.setStyle", {{"layer", id}, {"range", {0, 5}}, {"fauxBold", true}, {"align", "center"}}));
  ASSERT_TRUE(run(e, "type.warpText", {{"layer", id}, {"style", "flag"}}));
  const json before = result_json(run(e, "type.info", {{"layer", id}}));
  // The document is saved to bytes in memory and opened from them again; `saved` has to stay alive
  // while the span over its bytes is read.
  auto saved = io::save_document(doc_of(e), "t.qvdoc");
  ASSERT_TRUE(saved) << saved.error().text();
  auto opened = io::open_document("t.qvdoc", std::span<const uint8_t>(saved->bytes));
  ASSERT_TRUE(opened) << opened.error().text();
  Engine back = engine_with(std::move(opened->document));
  // The layer is found under the same id, and the whole record is compared, so anything lost or
  // rounded in saving would show.
  EXPECT_EQ(result_json(run(back, "type.info", {{"layer", id}})), before);
}

TEST(TypeFonts, FamiliesAndFaces) {
  Engine e = commands::new_full_engine();
  // A `family` that is not a string is passed over, and the command lists all families as if none
  // were given.
  const json families = result_json(run(e, "type.fonts", {{"family", 3}}))["families"];
  ASSERT_TRUE(families.is_array());
  EXPECT_NE(std::find(families.begin(), families.end(), "Inter"), families.end());
  const json faces = result_json(run(e, "type.fonts", {{"family", "Inter"}}))["faces"];
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(faces[0]["family"], "Inter");
  EXPECT_TRUE(faces[0]["italic"].is_boolean());
  // An unknown family gives an empty list of faces and no error.
  EXPECT_EQ(result_json(run(e, "type.fonts", {{"family", "No Such Family"}}))["faces"], json::array());
}

}  // namespace
}  // namespace qv::commands::type_commands_test
