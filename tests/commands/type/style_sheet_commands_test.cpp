// The style sheet commands through the dispatcher: the eighteen rows and their checks, new styles with
// their ids, names and attribute forms, applying, changing and deleting a style as the text follows,
// the Basic Paragraph, the list, and the id and attribute errors.
#include "commands/type/style_sheet_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "support/engine_fixture.hpp"
#include "support/type_fixture.hpp"

namespace qv::commands::style_sheet_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
using namespace type_testing;

// The rows must stand together in the catalogue, the nine character rows first and the nine
// paragraph rows after them, because the test reaches each one by its offset from the first.
TEST(StyleSheetCatalogue, EighteenRowsAndTheirChecks) {
  Engine none = commands::new_full_engine();
  const auto& cmds = none.catalogue->commands;
  auto first = std::find_if(cmds.begin(), cmds.end(),
                            [](const CommandSpec& c) { return c.id == "type.characterStyle.new"; });
  // This must stop the test, since `first` is indexed below.
  ASSERT_NE(first, cmds.end());
  const char* ops[] = {"new",   "duplicate", "delete",        "rename", "set",
                       "apply", "redefine",  "clearOverride", "list"};
  // One expected `params` size per operation, shared by both kinds. Changing the parameters of an
  // operation means changing both kinds alike and the number here.
  const size_t lengths[] = {462, 10, 51, 21, 385, 214, 239, 125, 288};
  for (size_t k = 0; k < 2; ++k)
    for (size_t i = 0; i < 9; ++i) {
      // With k = 1 and i = 0 the offset is 9, which is `type.paragraphStyle.new`.
      const CommandSpec& c = first[std::ptrdiff_t(k * 9 + i)];
      EXPECT_EQ(c.id, std::string(k ? "type.paragraphStyle." : "type.characterStyle.") + ops[i]);
      EXPECT_EQ(c.params.size(), lengths[i]) << c.id;
      // Index 8 is "list", the one operation that only reads.
      EXPECT_EQ(c.changes_document, i != 8) << c.id;
      // No parameters are passed, yet the message is about the document: availability is checked
      // before the parameters.
      EXPECT_EQ(error_text(run(none, c.id)),
                "command `" + c.id + "` is not available right now: no document open");
    }
  Engine e = canvas();
  // A pixel layer becomes the active one, so there is a document but no type layer to work on.
  ASSERT_TRUE(run(e, "layer.new.layer"));
  EXPECT_EQ(error_text(run(e, "type.characterStyle.apply", {{"id", 0}})),
            "command `type.characterStyle.apply` is not available right now: select a type layer");
  // `new` is available without a type layer; only its `apply` option needs one. The check below
  // shows that the refused call leaves no style behind.
  EXPECT_EQ(error_text(run(e, "type.characterStyle.new", {{"apply", true}})),
            "no type layer to apply the style to");
  EXPECT_TRUE(doc_of(e).text_styles.character.empty());
}

TEST(StyleSheets, NewStylesIdsNamesAndAttributes) {
  Engine e = canvas();
  // Ids start at 1 because 0 stands for "None".
  EXPECT_EQ(ok(e, "type.characterStyle.new"), json({{"id", 1}, {"name", "Character Style 1"}}));
  // `new` keeps a given name with its spaces, unlike `rename`, which trims it.
  EXPECT_EQ(ok(e, "type.characterStyle.new", {{"name", " Head "}}), json({{"id", 2}, {"name", " Head "}}));
  EXPECT_EQ(slot_of(e).history.current_label, "New Character Style");
  // All unknown keys are gathered into one message instead of stopping at the first.
  EXPECT_EQ(error_text(run(e, "type.characterStyle.new", {{"attrs", {{"bogus", 1}, {"other", 2}}}})),
            "invalid parameters for `type.characterStyle.new`: unknown style attributes: bogus, other");
  EXPECT_EQ(error_text(run(e, "type.characterStyle.new", {{"attrs", 3}})),
            "invalid parameters for `type.characterStyle.new`: `attrs` must be an object");
  // Panel keys become model fields; the lists a key gives are kept, those it does not give are not.
  const json made =
      ok(e, "type.characterStyle.new",
         {{"attrs", {{"size", 36}, {"font", "Inter"}, {"features", {{"liga", 0}}}, {"align", "center"}}}});
  const doc::CharacterStyleDef& def = doc_of(e).text_styles.character.back();
  EXPECT_EQ(def.id, made["id"]);
  // The short keys `size` and `font` are stored under `size_pt` and `font_family`, and the
  // `features` object turns into a list of tag and value pairs.
  EXPECT_EQ(def.attrs.at("size_pt").get(), 36.0);
  EXPECT_EQ(def.attrs.at("font_family").get(), "Inter");
  EXPECT_EQ(def.attrs.at("features").get(), json::array({{{"tag", "liga"}, {"value", 0}}}));
  EXPECT_FALSE(def.attrs.contains("variations"));
  EXPECT_FALSE(def.attrs.contains("align"));  // a paragraph key, dropped for a character style
  // Paragraph styles count their ids apart from character styles, so this one is 1 although a
  // character style 1 exists. The model's own key `size_pt` is accepted just as `size` is.
  EXPECT_EQ(ok(e, "type.paragraphStyle.new", {{"attrs", {{"size_pt", 20}, {"align", "Center"}}}})["id"], 1);
  EXPECT_EQ(doc_of(e).text_styles.paragraph.back().para_attrs.at("align").get(), "Center");
}

TEST(StyleSheets, IdsPastThirtyTwoBitsAndTheTopOfTheRange) {
  doc::Document d = doc::new_document("S", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The styles are put straight into the document to get an id at the very top. Taking the largest
  // id plus one would wrap round to 0, which is "None".
  d.text_styles.character = {{1, "One", {}}, {UINT32_MAX, "Top", {}}};
  Engine e = engine_with(std::move(d));
  // 4294967297 would name style 1 by its low bits.
  EXPECT_EQ(error_text(run(e, "type.characterStyle.rename", {{"id", 4294967297ull}, {"name", "x"}})),
            "invalid parameters for `type.characterStyle.rename`: no style with id 4294967297");
  // Id 0 is special for both kinds, but with different words: "None" for characters, the Basic
  // Paragraph for paragraphs.
  EXPECT_EQ(error_text(run(e, "type.characterStyle.delete", {{"id", 0}})),
            "invalid parameters for `type.characterStyle.delete`: \"None\" is not a style");
  EXPECT_EQ(error_text(run(e, "type.paragraphStyle.rename", {{"id", 0}, {"name", "x"}})),
            "invalid parameters for `type.paragraphStyle.rename`: Basic Paragraph can't be changed this way");
  EXPECT_EQ(error_text(run(e, "type.characterStyle.duplicate")),
            "invalid parameters for `type.characterStyle.duplicate`: missing `id`");
  // With the largest id taken, a new style takes the smallest free one.
  EXPECT_EQ(ok(e, "type.characterStyle.new")["id"], 2);
  // Ids 1, 2 and the largest are in use, so the copy gets 3.
  EXPECT_EQ(ok(e, "type.characterStyle.duplicate", {{"id", 1}}), json({{"id", 3}, {"name", "One copy"}}));
  // The order is now One, One copy, Top and then the style made above: a copy goes next to its
  // source, while a new style goes to the end.
  EXPECT_EQ(doc_of(e).text_styles.character[1].id, 3u);  // directly after its source
  // A name of spaces alone is empty once trimmed and counts as missing.
  EXPECT_EQ(error_text(run(e, "type.characterStyle.rename", {{"id", 1}, {"name", "   "}})),
            "invalid parameters for `type.characterStyle.rename`: missing `name`");
  EXPECT_EQ(ok(e, "type.characterStyle.rename", {{"id", 1}, {"name", "  Heading  "}}),
            json({{"id", 1}, {"name", "Heading"}}));
}

TEST(StyleSheets, ApplySetAndDeleteFollowTheText) {
  Engine e = canvas();
  const auto layer =
      result_json(run(e, "type.create", {{"text", "Hello world"}, {"x", 10}, {"y", 40}}))["layer"];
  ok(e, "type.characterStyle.new", {{"fromSelection", false}, {"attrs", {{"size", 30}}}});
  // Styling characters 0 to 5 splits the text into "Hello" with the style and " world" without it.
  const json applied = ok(e, "type.characterStyle.apply", {{"id", 1}, {"range", {0, 5}}});
  EXPECT_EQ(applied["layers"], 1);
  EXPECT_EQ(applied["current"]["character"], 1);
  // This reference is used only until the next edit; the checks further down fetch the content
  // again, as an edit may replace it.
  const doc::TextContent& t = text_of(e, layer);
  ASSERT_EQ(t.runs.size(), 2u);
  EXPECT_EQ(t.runs[0].style.style_sheet, 1u);
  EXPECT_EQ(t.runs[0].style.size_pt, 30.0f);
  // A local override survives a change of the style.
  ASSERT_TRUE(run(e, "type.setStyle", {{"range", {0, 1}}, {"underline", true}}));
  // The underline has split "Hello" into "H" and "ello", both still linked to style 1. Both must
  // therefore go from 30 to 40 points, and only "H" keeps its underline.
  const json set = ok(e, "type.characterStyle.set", {{"id", 1}, {"attrs", {{"size_pt", 40}}}});
  EXPECT_EQ(set["id"], 1);
  EXPECT_EQ(set["layers"], 1);
  // Index 0 of the list is "None", so style 1 is at index 1.
  EXPECT_EQ(set["styles"][1]["attrs"], json({{"size_pt", 40}}));
  EXPECT_EQ(text_of(e, layer).runs[0].style.size_pt, 40.0f);
  EXPECT_TRUE(text_of(e, layer).runs[0].style.underline);
  EXPECT_EQ(text_of(e, layer).runs[1].style.size_pt, 40.0f);
  // `set` refuses a paragraph key outright, where `new` drops it silently.
  EXPECT_EQ(
      error_text(run(e, "type.characterStyle.set", {{"id", 1}, {"attrs", {{"align", "Center"}}}})),
      "invalid parameters for `type.characterStyle.set`: character styles have no paragraph attributes");
  // Deleting a style leaves the text looking as it did: the 40 points stay as the run's own value
  // and only the link to the style goes.
  const json deleted = ok(e, "type.characterStyle.delete", {{"id", 1}});
  EXPECT_EQ(deleted, json({{"deleted", 1}, {"layers", 1}}));
  EXPECT_EQ(text_of(e, layer).runs[0].style.size_pt, 40.0f);
  for (const doc::TextRun& r : text_of(e, layer).runs) EXPECT_FALSE(r.style.style_sheet);
}

TEST(StyleSheets, BasicParagraphAndTheList) {
  Engine e = canvas();
  result_json(run(e, "type.create", {{"text", "Para"}}));
  // The Basic Paragraph, id 0, may be copied although it can't be renamed.
  EXPECT_EQ(ok(e, "type.paragraphStyle.duplicate", {{"id", 0}}),
            json({{"id", 1}, {"name", "Basic Paragraph copy"}}));
  // For id 0 the attributes are taken but the name is passed over without an error. The alignment
  // is stored in the model's spelling, "Right" for "right".
  const json set =
      ok(e, "type.paragraphStyle.set", {{"id", 0}, {"name", "Ignored"}, {"attrs", {{"align", "right"}}}});
  EXPECT_EQ(doc_of(e).text_styles.basic.name, "Basic Paragraph");
  EXPECT_EQ(doc_of(e).text_styles.basic.para_attrs.at("align").get(), "Right");
  const json list = ok(e, "type.paragraphStyle.list");
  // The Basic Paragraph comes first and its copy second.
  ASSERT_EQ(list["styles"].size(), 2u);
  EXPECT_EQ(list["styles"][0]["id"], 0);
  EXPECT_EQ(list["styles"][0]["resolved"]["paragraph"]["align"], "Right");
  EXPECT_EQ(list["current"]["paragraph"], 0);
  const json chars = ok(e, "type.characterStyle.list");
  // With no character styles made, the list still holds the "None" row with empty attributes.
  EXPECT_EQ(chars["styles"], json::array({{{"attrs", json::object()}, {"id", 0}, {"name", "None"}}}));
  EXPECT_EQ(chars["current"]["character"], 0);
  // Without a `range` the style goes to the active layer's text, and `current` reports it at once.
  EXPECT_EQ(ok(e, "type.paragraphStyle.apply", {{"id", 1}})["current"]["paragraph"], 1);
  EXPECT_EQ(ok(e, "type.paragraphStyle.clearOverride")["current"]["paragraphOverride"], false);
}

}  // namespace
}  // namespace qv::commands::style_sheet_commands_test
