// The Type menu's settings through the dispatcher: the availability checks, anti-aliasing and
// orientation, OpenType toggles over ranges, warps with their names and clamps, rasterising through
// "type.rasterize", and saving and loading the default type styles.
#include "commands/type/type_extra_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "support/engine_fixture.hpp"
#include "support/type_fixture.hpp"

namespace qv::commands::type_extra_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
using namespace type_testing;

// Pins the Type menu as one unbroken block of the catalogue, then walks the availability checks
// from the outermost inwards: no document, an active layer of the wrong kind, and a type layer
// without saved styles. Each later check is reached only once the earlier ones pass, so the engine
// is built up step by step.
TEST(TypeExtraCatalogue, RowsAndAvailability) {
  Engine none = commands::new_full_engine();
  const auto& cmds = none.catalogue->commands;
  // The search only fixes where the block starts; the rows after it are then read by offset from
  // this iterator, which is why it must differ from end() before the loop runs.
  auto first = std::find_if(cmds.begin(), cmds.end(),
                            [](const CommandSpec& c) { return c.id == "type.antiAlias.none"; });
  ASSERT_NE(first, cmds.end());
  const char* order[] = {"type.antiAlias.none",
                         "type.antiAlias.sharp",
                         "type.antiAlias.crisp",
                         "type.antiAlias.strong",
                         "type.antiAlias.smooth",
                         "type.antiAlias.windowsLcd",
                         "type.antiAlias.windows",
                         "type.orientation.horizontal",
                         "type.orientation.vertical",
                         "type.openType.standardLigatures",
                         "type.openType.contextualAlternates",
                         "type.openType.discretionaryLigatures",
                         "type.openType.swash",
                         "type.openType.oldstyle",
                         "type.openType.stylisticAlternates",
                         "type.openType.titlingAlternates",
                         "type.openType.ornaments",
                         "type.openType.ordinals",
                         "type.openType.fractions",
                         "type.createWorkPath",
                         "type.convertToShape",
                         "type.rasterizeTypeLayer",
                         "type.convertToParagraphText",
                         "type.convertToPointText",
                         "type.warpText",
                         "type.updateAllTextLayers",
                         "type.replaceAllMissingFonts",
                         "type.resolveMissingFonts",
                         "type.pasteLoremIpsum",
                         "type.saveDefaultTypeStyles",
                         "type.loadDefaultTypeStyles"};
  // Adding or dropping an id in the list stops the build until this count is changed too, so the
  // list can't shrink unnoticed.
  static_assert(std::size(order) == 31);
  for (size_t i = 0; i < std::size(order); ++i) {
    // The offset makes order and adjacency part of the test: a row put into the middle of the
    // block shifts the ones behind it, and the comparison fails from that point on.
    EXPECT_EQ(first[std::ptrdiff_t(i)].id, order[i]);
    EXPECT_TRUE(first[std::ptrdiff_t(i)].changes_document) << order[i];
    EXPECT_FALSE(first[std::ptrdiff_t(i)].shortcut) << order[i];
  }
  // Only the size is compared, so an edit that changes the length of `params` has to update this
  // number, while one that keeps the length passes.
  EXPECT_EQ(find_command_spec(none, "type.warpText")->params.size(), 276u);
  // The first row, one from the middle and the last row stand for the block; with no document open
  // they give the same reason.
  for (const char* id : {"type.antiAlias.none", "type.warpText", "type.loadDefaultTypeStyles"})
    EXPECT_EQ(error_text(run(none, id)),
              std::string("command `") + id + "` is not available right now: no document open");

  Engine e = canvas();
  // The new layer is the active one and holds pixels, so the document check passes and the refusal
  // comes from the kind of the active layer.
  ASSERT_TRUE(run(e, "layer.new.layer"));
  EXPECT_EQ(error_text(run(e, "type.warpText")),
            "command `type.warpText` is not available right now: the active layer is not a type layer");
  // A type layer is active now, so the kind check passes and the next condition shows: this engine
  // has never run the save command.
  add_text(e, "abc");
  EXPECT_EQ(error_text(run(e, "type.loadDefaultTypeStyles")),
            "command `type.loadDefaultTypeStyles` is not available right now: no default type styles have "
            "been saved");
}

// Runs the three families of toggles on one layer and follows how a range splits its style runs.
// The order matters, because each OpenType call starts from the state the one before it left.
TEST(TypeExtra, AntiAliasOrientationAndFeatures) {
  Engine e = canvas();
  const auto id = add_text(e, "office");
  EXPECT_EQ(ok(e, "type.antiAlias.windowsLcd"), json({{"antialias", "WindowsLcd"}}));
  EXPECT_EQ(text_of(e, id).antialias, doc::TextAntialias::WindowsLcd);
  // The label is shared by the family and doesn't name the chosen mode.
  EXPECT_EQ(slot_of(e).history.current_label, "Anti-Alias");
  EXPECT_EQ(ok(e, "type.orientation.vertical"), json({{"orientation", "vertical"}}));
  EXPECT_EQ(text_of(e, id).orientation, doc::TextOrientation::Vertical);

  // Ligatures start on, so the toggle turns them off; then on again over a range only.
  EXPECT_EQ(ok(e, "type.openType.standardLigatures"), json({{"feature", "liga"}, {"on", false}}));
  EXPECT_FALSE(text_of(e, id).runs[0].style.ligatures);
  // An explicit `on` sets the state instead of flipping it. The range covers just the start of
  // "office", so the single run has to split: the first part gets ligatures back and the rest
  // stays off.
  EXPECT_EQ(ok(e, "type.openType.standardLigatures", {{"on", true}, {"range", {0, 2}}})["on"], true);
  ASSERT_EQ(text_of(e, id).runs.size(), 2u);
  EXPECT_TRUE(text_of(e, id).runs[0].style.ligatures);
  // Without a range or `on`, the toggle reaches both runs, and since neither has the feature yet
  // it turns on. The comparison on the second run is exact, so the ligature state, which has its
  // own flag, must not show up as an entry in `features`.
  EXPECT_EQ(ok(e, "type.openType.fractions")["on"], true);
  EXPECT_EQ(text_of(e, id).runs[1].style.features, (std::vector<doc::FontFeature>{{"frac", 1}}));
  // Turning the feature off removes its entry; a leftover entry with value 0 would fail the empty
  // check below.
  EXPECT_EQ(ok(e, "type.openType.fractions")["on"], false);
  EXPECT_TRUE(text_of(e, id).runs[0].style.features.empty());
  EXPECT_EQ(slot_of(e).history.current_label, "Change OpenType Feature");

  ASSERT_TRUE(run(e, "layer.new.layer"));
  // The id is read while the new pixel layer is active, because the next step selects the type
  // layer again. Without that step the command would stop at its availability check and never look
  // at the `layer` parameter.
  const auto pixel = *slot_of(e).active_layer_id;
  ASSERT_TRUE(run(e, "layer.select", {{"layer", id}}));
  // An explicit `layer` wins over the active type layer, and the refusal names the id and the kind
  // it found.
  EXPECT_EQ(error_text(run(e, "type.antiAlias.none", {{"layer", pixel}})),
            "layer " + std::to_string(pixel) + " is a Pixel layer, not a type layer");
}

// Each accepted call builds a whole warp from the defaults and its own parameters, clamps it and
// stores it. The test goes from the bare default through clamping, removal and undo to refusals
// that must leave the stored warp as it was.
TEST(TypeExtra, WarpStylesAndClamps) {
  Engine e = canvas();
  const auto id = add_text(e, "warp");
  // With no parameters the command still applies a warp: an arc with a bend of 50 and no
  // distortion.
  EXPECT_EQ(ok(e, "type.warpText"), json({{"warp",
                                           {{"horizontal", true},
                                            {"horizontal_distortion", 0.0},
                                            {"style", "warpArc"},
                                            {"value", 50.0},
                                            {"vertical_distortion", 0.0}}}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Warp Text");
  // The style name matches in any letter case and is stored in its canonical spelling. The numbers
  // are out of range on purpose: 250 comes down to 100 and -100.5 up to -100.
  ok(e, "type.warpText",
     {{"style", "WARPflag"}, {"bend", 250}, {"verticalDistortion", -100.5}, {"orientation", "vertical"}});
  const doc::TextWarp w = *text_of(e, id).warp;
  EXPECT_EQ(w.style, "warpFlag");
  EXPECT_EQ(w.value, 100.0f);
  EXPECT_EQ(w.vertical_distortion, -100.0f);
  EXPECT_FALSE(w.horizontal);
  // 1e39 is a finite double but lies above the largest float, about 3.4e38, so this shows that an
  // oversized number still ends at the limit of 100. The bend is back at 50, not the 100 of the
  // previous call, because omitted parameters take their defaults and not the current warp's
  // values.
  ok(e, "type.warpText", {{"horizontalDistortion", 1e39}});
  EXPECT_EQ(text_of(e, id).warp->value, 50.0f);
  EXPECT_EQ(text_of(e, id).warp->horizontal_distortion, 100.0f);
  // "NONE" clears the optional warp instead of storing a style of that name, and the reply says so
  // with null.
  EXPECT_EQ(ok(e, "type.warpText", {{"style", "NONE"}}), json({{"warp", nullptr}}));
  EXPECT_FALSE(text_of(e, id).warp);
  // Removing the warp was a step of its own, so one undo brings it back. The refusals below rely
  // on that, as they dereference the stored warp.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_TRUE(text_of(e, id).warp);
  // The "warp" prefix alone doesn't make a name valid: "warpCustom" is refused like any unknown
  // word, and the message quotes the name as it was given.
  for (const char* bad : {"circle", "warpCustom"})
    EXPECT_EQ(error_text(run(e, "type.warpText", {{"style", bad}})),
              std::string("invalid parameters for `type.warpText`: unknown warp style \"") + bad + "\"");
  // A value of the wrong kind is refused, not read as the default arc, bend or orientation.
  const std::pair<json, const char*> refusals[] = {
      {{{"style", 3}}, "`style` must be a warp style name"},
      {{{"bend", "20"}}, "`bend` must be a number"},
      {{{"orientation", "Vertical"}}, "`orientation` must be one of horizontal|vertical"},
  };
  // A copy, not a reference, so that a refused call which still wrote to the layer would show up
  // in the comparison. The table also shows that `orientation`, unlike `style`, is case-sensitive:
  // "Vertical" is refused.
  const doc::TextWarp kept = *text_of(e, id).warp;
  for (const auto& [params, message] : refusals) {
    EXPECT_EQ(error_text(run(e, "type.warpText", params)),
              std::string("invalid parameters for `type.warpText`: ") + message);
    EXPECT_EQ(*text_of(e, id).warp, kept);
  }
}

// Saves the styles of one type layer, loads them into another, then rasterises the first through
// its id while the second was the last one used.
TEST(TypeExtra, RasterizeRowAndDefaultStyles) {
  Engine e = canvas();
  const auto first = add_text(e, "big", {{"size", 40}, {"font", "Inter"}, {"align", "center"}});
  EXPECT_EQ(ok(e, "type.saveDefaultTypeStyles"), json({{"font", "Inter"}, {"size", 40.0}}));
  // The saved styles sit on the engine and not in the document; the check must stop the test here,
  // since the next line dereferences the optional.
  ASSERT_TRUE(e.default_type_styles);
  EXPECT_EQ(e.default_type_styles->paragraph.align, doc::TextAlign::Center);
  // The 10 pt size is the baseline: it has to differ from the saved 40 for the load to prove
  // anything.
  const auto second = add_text(e, "plain", {{"size", 10}});
  EXPECT_EQ(text_of(e, second).runs[0].style.size_pt, 10.0f);
  EXPECT_EQ(ok(e, "type.loadDefaultTypeStyles"), json({{"font", "Inter"}, {"size", 40.0}}));
  EXPECT_EQ(text_of(e, second).runs[0].style.size_pt, 40.0f);
  // Paragraph settings travel with the character settings, so the centring of the first layer
  // arrives here too.
  EXPECT_EQ(text_of(e, second).paragraphs[0].style.align, doc::TextAlign::Center);
  EXPECT_EQ(slot_of(e).history.current_label, "Load Default Type Styles");
  EXPECT_EQ(ok(e, "type.rasterizeTypeLayer", {{"layer", first}}), json({{"layer", first}}));
  // The layer keeps its id and changes its content from text to a pixel surface.
  EXPECT_TRUE(std::holds_alternative<raster::Surface>(doc::find_layer(doc_of(e), first)->content));
}

// Converts centred text to a box and back, then does the same for a box whose lines wrap. The two
// commands are mutually exclusive: the one that would change nothing is unavailable.
TEST(TypeExtra, PointAndParagraphConversions) {
  Engine e = canvas();
  const auto id = add_text(e, "Centred words", {{"align", "center"}, {"size", 20}});
  EXPECT_EQ(
      error_text(run(e, "type.convertToPointText")),
      "command `type.convertToPointText` is not available right now: the type layer is already point text");
  const json box = ok(e, "type.convertToParagraphText")["box"];
  ASSERT_EQ(box.size(), 4u);
  const double width = box[2].get<double>();
  EXPECT_GE(width, 10.0 + 1.0);  // at least the margin of half the size
  // The box is centred on the text's own origin, since its left edge is minus half its width; that
  // keeps centred lines around the same anchor.
  EXPECT_DOUBLE_EQ(box[0].get<double>(), -width / 2);
  EXPECT_EQ(slot_of(e).history.current_label, "Convert to Paragraph Text");
  EXPECT_TRUE(std::holds_alternative<doc::TextShape::Box>(text_of(e, id).shape.value));
  // The text fits on one line in the new box, so there is no soft wrap to turn into a line break
  // and the count is 0.
  EXPECT_EQ(ok(e, "type.convertToPointText"), json({{"inserted", 0}}));
  EXPECT_DOUBLE_EQ(text_of(e, id).transform.m[4], 10.0);

  // Three soft-wrapped lines in a narrow box become three paragraphs.
  const auto wrapped = add_text(e, "one two six", {{"box", {10, 10, 40, 200}}, {"size", 12}});
  EXPECT_EQ(ok(e, "type.convertToPointText"), json({{"inserted", 2}}));
  // The breaks go in after the spaces at which the lines wrapped, so no character is lost: 11
  // characters become 13.
  EXPECT_EQ(text_of(e, wrapped).text, "one \ntwo \nsix");
  EXPECT_TRUE(std::holds_alternative<doc::TextShape::Point>(text_of(e, wrapped).shape.value));
  EXPECT_EQ(
      error_text(run(e, "type.convertToPointText", {{"layer", wrapped}})),
      "command `type.convertToPointText` is not available right now: the type layer is already point text");
}

// Uses the letter O because its outline has two closed contours, the outer edge and the hole, so a
// lost contour shows in the count.
TEST(TypeExtra, OutlinesAsShapeAndWorkPath) {
  Engine e = canvas();
  const auto id = add_text(e, "O", {{"size", 60}, {"color", "#ff0000"}});
  EXPECT_EQ(ok(e, "type.createWorkPath"), json({{"subpaths", 2}}));
  ASSERT_TRUE(doc_of(e).work_path);
  EXPECT_EQ(doc_of(e).work_path->subpaths.size(), 2u);
  // The work path above was made without using up the text layer, so the same id can still be
  // converted; it also stays the id of the shape.
  EXPECT_EQ(ok(e, "type.convertToShape"), json({{"layer", id}, {"subpaths", 2}}));
  const auto* shape = std::get_if<vector::ShapeContent>(&doc::find_layer(doc_of(e), id)->content);
  ASSERT_TRUE(shape);
  ASSERT_TRUE(shape->fill);
  // The fill comes from the text colour: ff in the red channel becomes 1.0.
  EXPECT_EQ(std::get<vector::Fill::Solid>(shape->fill->value).color.c[0], 1.0f);
  // The shape needs its drawn picture straight away, so the cache must exist and also contain
  // pixels.
  ASSERT_TRUE(shape->cache);
  EXPECT_FALSE(raster::surface_content_bounds(*shape->cache).empty());
  EXPECT_EQ(slot_of(e).history.current_label, "Convert to Shape");
  // Spaces have no outlines. The conversion still succeeds and reports 0 subpaths instead of an
  // error.
  const auto blank = add_text(e, "   ");
  EXPECT_EQ(ok(e, "type.convertToShape", {{"layer", blank}})["subpaths"], 0);
}

// Follows one list of missing fonts as it shrinks from two names to none, first by an explicit map
// and then by replacing the rest.
TEST(TypeExtra, UpdateAllAndMissingFonts) {
  Engine e = canvas();
  ASSERT_TRUE(run(e, "layer.new.layer"));
  EXPECT_EQ(error_text(run(e, "type.updateAllTextLayers")),
            "command `type.updateAllTextLayers` is not available right now: the document has no type layers");
  const auto a = add_text(e, "one", {{"font", "Nowhere Sans"}});
  // The lower-case spelling still counts as the installed font, so "inter" must never appear in
  // the missing list.
  const auto b = add_text(e, "two", {{"font", "inter"}});
  add_text(e, "three", {{"font", "Gone Serif"}, {"postscriptName", "GoneSerif-Bold"}});
  EXPECT_EQ(ok(e, "type.updateAllTextLayers"), json({{"updated", 3}}));
  // A `map` that is no object counts as no map: the command just lists the missing families, in
  // layer order, and the reply has no `replaced`.
  EXPECT_EQ(ok(e, "type.resolveMissingFonts", {{"map", 5}}),
            json({{"missing", {"Nowhere Sans", "Gone Serif"}}}));
  // The entry whose value is no string is skipped without failing the other, hence one
  // replacement. `missing` describes the state before the change and so still names both families.
  EXPECT_EQ(
      ok(e, "type.resolveMissingFonts", {{"map", {{"Nowhere Sans", "JetBrains Mono"}, {"Gone Serif", 3}}}}),
      json({{"missing", {"Nowhere Sans", "Gone Serif"}}, {"replaced", 1}}));
  EXPECT_EQ(text_of(e, a).runs[0].style.font_family, "JetBrains Mono");
  EXPECT_EQ(slot_of(e).history.current_label, "Replace Missing Fonts");
  EXPECT_EQ(ok(e, "type.replaceAllMissingFonts"), json({{"missing", {"Gone Serif"}}, {"replaced", 1}}));
  EXPECT_EQ(text_of(e, b).runs[0].style.font_family, "inter");
  // With nothing left to replace, the command succeeds but must not push an undo step that would
  // undo nothing.
  const auto steps = slot_of(e).history.undo.size();
  EXPECT_EQ(ok(e, "type.replaceAllMissingFonts"), json({{"missing", json::array()}, {"replaced", 0}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

// Covers both places the filler text can go: a new layer when no type layer is active, and the
// active type layer otherwise.
TEST(TypeExtra, LoremIpsumNewLayerAndInsert) {
  // The canvas size gives the expected placement: a tenth of 1000 by 800 is the offset of 100 and
  // 80, and the remaining eight tenths are the box of 800 by 640.
  Engine e = engine_with(doc::new_document("L", 1000, 800, raster::ColorMode::Rgb, raster::SampleType::U8));
  const json made = ok(e, "type.pasteLoremIpsum");
  const auto id = made["layer"].get<doc::LayerId>();
  // This reference points into the document, so it is read to the end before the next command adds
  // a layer and may move it.
  const doc::TextContent& t = text_of(e, id);
  EXPECT_EQ(t.text.size(), 445u);
  EXPECT_EQ(t.runs[0].style.size_pt, 40.0f);
  EXPECT_EQ(t.transform.m[4], 100.0);
  EXPECT_EQ(t.transform.m[5], 80.0);
  EXPECT_EQ(std::get<doc::TextShape::Box>(t.shape.value), (doc::TextShape::Box{0, 0, 800, 640}));
  EXPECT_EQ(doc::find_layer(doc_of(e), id)->name, "Lorem ipsum");
  const auto hello = add_text(e, "Hello");
  // Without `at` the text goes in at the end: 5 characters of "Hello" plus 445 put the caret at
  // 450.
  EXPECT_EQ(ok(e, "type.pasteLoremIpsum"), json({{"caret", 450}}));
  EXPECT_EQ(text_of(e, hello).text.substr(0, 10), "HelloLorem");
  EXPECT_EQ(slot_of(e).history.current_label, "Paste Lorem Ipsum");
  // At position 0 the caret lands right behind the inserted text, at 445, and not at the end of
  // the whole string.
  EXPECT_EQ(ok(e, "type.pasteLoremIpsum", {{"at", 0}})["caret"], 445);
  EXPECT_EQ(ok(e, "type.pasteLoremIpsum", {{"new", true}, {"size", 9}}).size(), 1u);
}

}  // namespace
}  // namespace qv::commands::type_extra_commands_test
