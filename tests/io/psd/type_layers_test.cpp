// Text layers through PSD files: type data written, read back as editable text with its named styles.
#include "io/psd/type_layers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "io/psd/export.hpp"
#include "io/psd/import.hpp"
#include "psd/blocks.hpp"
#include "psd/records.hpp"
#include "text/engine_data.hpp"
#include "text/type_tool.hpp"

namespace qv::io::type_layers_test {
namespace {

using raster::ColorMode;
using raster::SampleType;

// Goes through real file bytes, not just the in-memory export. EXPECT is used because ASSERT can't
// return from a function with a result; a failed import gives an empty document, which text_of
// turns into null.
doc::Document saved_and_opened(const doc::Document& d) {
  auto bytes = psd::write_psd(export_psd(d, false, 0).file);
  EXPECT_TRUE(bytes);
  auto read = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)));
  EXPECT_TRUE(read);
  auto imported = import_psd(*read, {});
  EXPECT_TRUE(imported);
  return imported ? std::move(imported->document) : doc::Document{};
}

// Null for a missing layer as well as for one that isn't text, so a single ASSERT_TRUE in the
// caller covers both.
const doc::TextContent* text_of(const doc::Document& d, size_t i) {
  return i < d.layers.size() ? std::get_if<doc::TextContent>(&d.layers[i].content) : nullptr;
}

// Most settings are given distinctive values, so that a field lost on the way shows up as a
// difference and can't pass by matching a default.
TEST(PsdTypeLayers, ExportThenImportKeepsTheText) {
  auto d = doc::new_document("t", 64, 64, ColorMode::Rgb, SampleType::U8);
  // Sizes are converted by this resolution: 24 pt is 24*150/72 = 50 pixels exactly, while 10 pt is
  // 20.8333 and comes back with rounding. That is why only the second size is compared with a
  // tolerance.
  d.resolution_dpi = 150;
  d.text_styles.character.push_back({5, "Heading", {{"weight", base::JsonValue(nlohmann::json(700))}}});
  d.text_styles.paragraph.push_back({3, "Body", {{"align", base::JsonValue(nlohmann::json("center"))}}, {}});
  doc::TextContent text;
  text.text = "Title\nbody text";
  doc::CharStyle heading;
  heading.weight = 700;
  heading.size_pt = 24;
  heading.style_sheet = 5;
  doc::CharStyle body;
  body.size_pt = 10;
  body.color = {ColorMode::Rgb, {0, 0, 1, 0}, 1};
  // Lengths count the line break: "Title" and its newline make 6, "body text" makes 9. The
  // paragraphs below divide the text at the same point.
  text.runs = {{6, heading}, {9, body}};
  doc::ParagraphStyle centred;
  centred.align = doc::TextAlign::Center;
  centred.style_sheet = 3;
  text.paragraphs = {{6, doc::ParagraphStyle{}}, {9, centred}};
  text.shape = doc::TextShape::Box{2.5f, 3, 50, 40};
  text.orientation = doc::TextOrientation::Vertical;
  text.antialias = doc::TextAntialias::Strong;
  text.warp = doc::TextWarp{"warpBulge", 40, -10, 0, false};
  text.transform = geom::Affine{{1, 0, 0, 1, 4, 6}};
  d.layers.push_back(doc::new_layer("T", text));

  const doc::Document back = saved_and_opened(d);
  const doc::TextContent* t = text_of(back, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text, text.text);
  ASSERT_EQ(t->runs.size(), 2u);
  EXPECT_EQ(t->runs[0].len, 6u);
  // Weight and size are set on the run itself and also come with a named style; the run must hold
  // the resolved value after reading.
  EXPECT_EQ(t->runs[0].style.weight, 700);
  EXPECT_EQ(t->runs[0].style.size_pt, 24.0f);
  EXPECT_FLOAT_EQ(t->runs[1].style.size_pt, 10.0f);  // the file holds pixels at 150 ppi
  EXPECT_EQ(t->runs[1].style.color, body.color);
  ASSERT_EQ(t->paragraphs.size(), 2u);
  EXPECT_EQ(t->paragraphs[1].style.align, doc::TextAlign::Center);
  EXPECT_EQ(t->shape, text.shape);
  EXPECT_EQ(t->orientation, text.orientation);
  EXPECT_EQ(t->antialias, text.antialias);
  EXPECT_EQ(t->warp, text.warp);
  EXPECT_EQ(t->transform, text.transform);
  // The imported layer keeps the block it was read from. The engine data check below parses it,
  // and the second save starts from it.
  ASSERT_TRUE(t->psd_raw);

  // The named styles come back under their names, and the runs follow them.
  ASSERT_EQ(back.text_styles.character.size(), 1u);
  EXPECT_EQ(back.text_styles.character[0].name, "Heading");
  // Compared with the id in the reopened document, not with 5: ids belong to one document, and
  // what ties a style to its file is the name.
  EXPECT_EQ(t->runs[0].style.style_sheet, back.text_styles.character[0].id);
  // The unstyled run must stay without a link and not pick up the only style there is.
  EXPECT_FALSE(t->runs[1].style.style_sheet);
  ASSERT_EQ(back.text_styles.paragraph.size(), 1u);
  EXPECT_EQ(back.text_styles.paragraph[0].name, "Body");
  EXPECT_EQ(t->paragraphs[1].style.style_sheet, back.text_styles.paragraph[0].id);
  EXPECT_FALSE(t->paragraphs[0].style.style_sheet);
  // Looks into the written data itself, so a link that import merely guessed from matching
  // formatting would not pass.
  const auto engine = text::type_tool_engine_data(text::parse_type_tool_block(*t->psd_raw)->text);
  const std::string_view parent[] = {"EngineDict", "StyleRun", "RunArray"};
  const std::string_view link[] = {"StyleSheet", "Parent"};
  // The file links by its own number, here 1, whatever id the style has in the document it came
  // from.
  EXPECT_EQ(*text::engine_data_get_path(text::engine_data_get_path(*engine, parent)->items[0], link),
            text::EngineDataValue::of_integer(1));

  // Saved again: the same styles, still linked.
  const doc::Document again = saved_and_opened(back);
  const doc::TextContent* t2 = text_of(again, 0);
  ASSERT_TRUE(t2);
  EXPECT_EQ(t2->text, text.text);
  ASSERT_EQ(again.text_styles.character.size(), 1u);
  EXPECT_EQ(again.text_styles.character[0].name, "Heading");
  EXPECT_EQ(t2->runs[0].style.style_sheet, again.text_styles.character[0].id);
}

// A styled run and a run of the same formatting without the style are kept apart on reopening: the
// style covers its own characters only, however the runs were merged by formatting.
TEST(PsdTypeLayers, StyleCoversOnlyItsOwnCharactersBesideTheSameFormattingUnstyled) {
  auto d = doc::new_document("t", 64, 64, ColorMode::Rgb, SampleType::U8);
  d.text_styles.character.push_back({5, "Heading", {{"weight", base::JsonValue(nlohmann::json(700))}}});
  doc::CharStyle styled;
  styled.weight = 700;
  styled.size_pt = 20;
  styled.style_sheet = 5;
  // A copy with only the link removed, so nothing but the style tells the two runs apart. Merging
  // by formatting alone would join them into one run of five characters.
  doc::CharStyle plain = styled;
  plain.style_sheet.reset();
  // The place of the styled run matters: merging could swallow a neighbour before it, after it or
  // on both sides. The lengths in each case add up to the five letters of the text.
  struct Case {
    const char* name;
    std::vector<doc::TextRun> runs;
  } cases[] = {
      {"styled first", {{2, styled}, {3, plain}}},
      {"styled last", {{3, plain}, {2, styled}}},
      {"styled between", {{1, plain}, {2, styled}, {2, plain}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc::TextContent text;
    text.text = "abcde";
    text.runs = c.runs;
    text.paragraphs = {{5, doc::ParagraphStyle{}}};
    // Each case works on its own copy, so layer 0 is the one under test and the style count stays
    // at one.
    auto one = d;
    one.layers.push_back(doc::new_layer("T", text));
    const doc::Document back = saved_and_opened(one);
    const doc::TextContent* t = text_of(back, 0);
    ASSERT_TRUE(t);
    ASSERT_EQ(back.text_styles.character.size(), 1u);
    const uint32_t id = back.text_styles.character[0].id;
    // Asserted before the loop, since the loop indexes the read runs by the number of original
    // ones.
    ASSERT_EQ(t->runs.size(), c.runs.size());
    for (size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(t->runs[i].len, c.runs[i].len) << i;
      // The link is expected exactly where the source run had one, under the id given on
      // reopening.
      EXPECT_EQ(t->runs[i].style.style_sheet,
                c.runs[i].style.style_sheet ? std::optional<uint32_t>(id) : std::nullopt)
          << i;
      // The unstyled runs are bold by their own formatting, so losing the style link must not cost
      // them the weight.
      EXPECT_EQ(t->runs[i].style.weight, 700) << i;
    }
  }
}

// Sheets found in the layers' blocks are merged into the document by name, and the runs are then
// linked to the document's ids.
TEST(PsdTypeLayers, StyleSheetsBecomeDocumentStyles) {
  // Two layers with a sheet of the same name, in a document that has styles 3 and 7 already.
  auto d = doc::new_document("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.text_styles.character = {{3, "Old", {}}, {7, "Caption", {}}};
  // Makes a layer as it stands before completion: the style is known to the raw block but not to
  // the runs. The ids in defs count within that layer only, so 1 and 2 may be used again by the
  // next one.
  const auto layer_with = [&](std::vector<doc::CharacterStyleDef> defs, uint32_t id) {
    doc::TextStyles styles;
    styles.character = std::move(defs);
    doc::TextContent text;
    text.text = "ab";
    doc::CharStyle s;
    s.style_sheet = id;
    text.runs = {{2, s}};
    // The block has to be built while the runs still carry their link; clearing it first would
    // leave nothing for complete_text_layers to find.
    text.psd_raw = std::make_shared<const std::vector<uint8_t>>(type_layer_data(text, styles, 72));
    for (auto& r : text.runs) r.style.style_sheet.reset();
    return doc::new_layer("T", text);
  };
  d.layers.push_back(layer_with({{1, "Quote", {{"weight", base::JsonValue(nlohmann::json(700))}}}, {2, "Note", {}}}, 1));
  d.layers.push_back(layer_with({{1, "Quote", {{"weight", base::JsonValue(nlohmann::json(300))}}}, {2, "Caption", {}}}, 2));
  complete_text_layers(d);

  std::vector<std::pair<uint32_t, std::string>> ids;
  for (const auto& s : d.text_styles.character) ids.emplace_back(s.id, s.name);
  // "Quote" and "Note" are new and get the ids after the highest in use, 8 and 9. The second
  // layer's "Quote" and "Caption" match names already there, so nothing is added for them.
  EXPECT_EQ(ids, (std::vector<std::pair<uint32_t, std::string>>{{3, "Old"}, {7, "Caption"}, {8, "Quote"}, {9, "Note"}}));
  // The first definition met under a name stands; postscript names never become attributes.
  EXPECT_EQ(d.text_styles.character[2].attrs.count("weight"), 1u);
  EXPECT_EQ(d.text_styles.character[2].attrs.count("postscript_name"), 0u);
  EXPECT_EQ(std::get<doc::TextContent>(d.layers[0].content).runs[0].style.style_sheet, 8u);
  // This run used its layer's sheet 2, "Caption", which is the document's style 7 by name.
  EXPECT_EQ(std::get<doc::TextContent>(d.layers[1].content).runs[0].style.style_sheet, 7u);
}

// The kept block is returned as it is while it still agrees with the text, and serves as the base
// for a new one after an edit.
TEST(PsdTypeLayers, EditedTextIsRebuiltOverItsKeptBlock) {
  doc::TextContent text;
  text.text = "old";
  auto kept = *text::parse_type_tool_block(text::build_type_layer_descriptor(text, 72, {{1, 2, 30, 12}}));
  // An item that the text model has no field for. It can reach the rebuilt block only by being
  // carried over from the kept one.
  kept.text.items.push_back({psd::desc_key_from_bytes("mine"), {int32_t(42)}});
  text.psd_raw = std::make_shared<const std::vector<uint8_t>>(text::write_type_tool_block(kept));
  // Unchanged: the kept bytes exactly.
  EXPECT_EQ(type_layer_data(text, {}, 72), *text.psd_raw);
  // Retyped and moved without a new layout: built again, keeping the item it carried and its bounds.
  text.text = "new";
  // Both the wording and the position change, so the kept bytes no longer describe the layer and
  // must not be returned.
  text.transform = geom::Affine{{1, 0, 0, 1, 9, 9}};
  const auto out = text::parse_type_tool_block(type_layer_data(text, {}, 72));
  ASSERT_TRUE(out);
  EXPECT_EQ(psd::descriptor_text(out->text.items, "Txt "), "new");
  EXPECT_EQ(out->transform[4], 9.0);
  // No new layout is passed in, so there is nothing to measure the new text by and the old bounds
  // stay.
  EXPECT_EQ(out->bounds, (std::array<int32_t, 4>{1, 2, 30, 12}));
  ASSERT_TRUE(psd::descriptor_get(out->text, "mine"));
}

}  // namespace
}  // namespace qv::io::type_layers_test
