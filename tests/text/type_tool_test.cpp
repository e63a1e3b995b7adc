// Type tool blocks: layout, building over a kept block, reading type layers back, kerning modes of the
// global text data and named styles both ways.
#include "text/type_tool.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "psd/stream.hpp"
#include "text/named_styles.hpp"
#include "text/psd_text.hpp"
#include "text/type_import.hpp"

namespace qv::text::type_tool_test {
namespace {

using V = EngineDataValue;

// Entries are appended in the order given with no check for a repeated key, so list a key once per
// dictionary.
V dict(std::initializer_list<std::pair<const char*, V>> entries) {
  V d = V::dict();
  for (const auto& [k, v] : entries) d.entries.push_back({k, v});
  return d;
}
V ints(std::initializer_list<int64_t> values) {
  V a = V::array();
  for (int64_t v : values) a.items.push_back(V::of_integer(v));
  return a;
}

const psd::Descriptor* object(const psd::Descriptor& d, std::string_view key) {
  return psd::desc_object_value(psd::descriptor_get(d, key));
}
// The key has to be present, as the lookup result is dereferenced directly. A value of another
// kind makes std::get throw, which fails the test instead of yielding a wrong number.
double unit(const psd::Descriptor& d, std::string_view key) {
  return std::get<psd::DescUnitFloat>(psd::descriptor_get(d, key)->v).value;
}
// Returns the raw UTF-16 units with the closing NUL still in place, so expected values have to
// include it. The key is four characters long and ends in a space.
std::vector<uint16_t> txt_units(const psd::Descriptor& d) {
  return std::get<psd::DescText>(psd::descriptor_get(d, "Txt ")->v).units;
}

doc::TextContent content_of(std::string text) {
  doc::TextContent c;
  c.text = std::move(text);
  return c;
}

// A block whose engine data is `engine` (and whose other items are those a fresh build writes).
std::vector<uint8_t> with_engine_data(const doc::TextContent& c, const V& engine) {
  // Starts from a freshly built block, so "Txt " still comes from `c` while the engine data may
  // say something else. Keep the two texts in step unless a test is about their difference.
  auto block = *parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt));
  psd::descriptor_set(block.text, "EngineData", {psd::DescRawData{write_engine_data(engine)}});
  return write_type_tool_block(block);
}

TEST(TypeToolBlock, TextBoundsAndTrailer) {
  doc::TextContent c = content_of("a\nb");
  // The box is left, top, width and height, whereas the descriptors store sides: the right side is
  // 10.5 + 100 = 110.5 and the bottom 20.25 + 50 = 70.25.
  c.shape = doc::TextShape::Box{10.5f, 20.25f, 100, 50};
  const auto block = parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt));
  ASSERT_TRUE(block);
  // The line feed is written as a carriage return, and one NUL ends the text.
  EXPECT_EQ(txt_units(block->text), (std::vector<uint16_t>{'a', '\r', 'b', 0}));
  for (const char* key : {"bounds", "boundingBox"}) {
    const psd::Descriptor* b = object(block->text, key);
    ASSERT_TRUE(b) << key;
    EXPECT_EQ(unit(*b, "Left"), 10.5);
    EXPECT_EQ(unit(*b, "Top "), 20.25);
    EXPECT_EQ(unit(*b, "Rght"), 110.5);
    EXPECT_EQ(unit(*b, "Btom"), 70.25);
  }
  // The integer bounds after the descriptors are rounded outwards so that they still enclose the
  // box: 10.5 goes down to 10, 110.5 up to 111 and 70.25 up to 71.
  EXPECT_EQ(block->bounds, (std::array<int32_t, 4>{10, 20, 111, 71}));

  // Point text: the laid-out bounds, else nothing; the empty text is the single NUL.
  const auto laid = parse_type_tool_block(build_type_layer_descriptor(content_of(""), 72, {{1.5f, -2.5f, 30.2f, 9}}));
  // The negative top tells rounding down from truncation: -2.5 must become -3, not -2. A whole
  // value such as 9 stays as it is.
  EXPECT_EQ(laid->bounds, (std::array<int32_t, 4>{1, -3, 31, 9}));
  EXPECT_EQ(txt_units(laid->text), std::vector<uint16_t>{0});
  const auto none = parse_type_tool_block(build_type_layer_descriptor(content_of("x"), 72, std::nullopt));
  // A point text without laid-out bounds has no extent to report, so both the integer bounds and
  // the descriptor sides are zero.
  EXPECT_EQ(none->bounds, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(unit(*object(none->text, "bounds"), "Rght"), 0.0);
}

TEST(TypeToolBlock, ShortAndCutBlocks) {
  const auto bytes = build_type_layer_descriptor(content_of("hi"), 72, {{0, 0, 5, 6}});
  // The text descriptor starts at byte 52, as the sum for text_end below shows, so 51 bytes end
  // before it and the parse gives nothing.
  EXPECT_FALSE(parse_type_tool_block(std::span(bytes).first(51)));
  const auto whole = parse_type_tool_block(bytes);
  ASSERT_TRUE(whole && whole->warp);
  // Cut inside the warp descriptor: no warp, and whatever follows the text descriptor read as bounds.
  const size_t text_end = 52 + psd::write_versioned_descriptor(whole->text, 16).size();
  const auto cut = parse_type_tool_block(std::span(bytes).first(text_end + 12));
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->warp);
  // Parsing and writing an untouched block must reproduce its bytes. Other tests here parse a
  // block, change one item and write it back, and they count on nothing else moving.
  EXPECT_EQ(write_type_tool_block(*whole), bytes);
}

TEST(TypeToolBlock, RebuildKeepsKeptItemsAndOrder) {
  doc::TextContent c = content_of("hi");
  auto block = *parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt));
  psd::descriptor_set(block.text, "textGridding", {psd::DescEnum{psd::desc_key_from_bytes("textGridding"),
                                                                 psd::desc_key_from_bytes("Round")}});
  // "TextIndex" is what links the block to its object in the global text data, which the kerning
  // test below shows by setting it to -1. A rebuild that lost the 4 would cut that link.
  psd::descriptor_set(block.text, "TextIndex", {int32_t(4)});
  // An item under a made-up key, placed first, shows both that foreign items survive and that they
  // keep their place.
  block.text.items.insert(block.text.items.begin(), {psd::desc_key_from_bytes("ownK"), {int32_t(9)}});
  c.psd_raw = std::make_shared<const std::vector<uint8_t>>(write_type_tool_block(block));
  c.text = "changed";
  const auto once = build_type_layer_descriptor(c, 72, std::nullopt);
  // The first rebuild becomes the kept block of the second. Comparing the two key by key shows
  // that the order has settled and does not drift with repeated saves.
  c.psd_raw = std::make_shared<const std::vector<uint8_t>>(once);
  const auto twice = parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt));
  const auto first = parse_type_tool_block(once);
  ASSERT_TRUE(first && twice);
  // This has to be an ASSERT, because the loop below indexes both item lists with the length of
  // the first.
  ASSERT_EQ(first->text.items.size(), twice->text.items.size());
  for (size_t i = 0; i < first->text.items.size(); ++i) EXPECT_EQ(first->text.items[i].key, twice->text.items[i].key);
  EXPECT_EQ(twice->text.items.front().key.bytes, "ownK");
  EXPECT_EQ(psd::descriptor_enum_id(twice->text.items, "textGridding"), "Round");
  EXPECT_EQ(std::get<int32_t>(psd::descriptor_get(twice->text, "TextIndex")->v), 4);
  // Kept items go back as they were, but the text comes from the content: "hi" in the kept block
  // gives way to "changed".
  EXPECT_EQ(psd::descriptor_text(twice->text.items, "Txt "), "changed");
}

TEST(TypeToolBlock, KeptWarpDescriptors) {
  // Gives a text that has no warp of its own but whose kept block carries the given descriptor.
  // That separates what a rebuild takes from the block from what it takes from the content.
  const auto kept_with = [](psd::Descriptor warp) {
    doc::TextContent c = content_of("w");
    auto block = *parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt));
    block.warp = std::move(warp);
    c.psd_raw = std::make_shared<const std::vector<uint8_t>>(write_type_tool_block(block));
    return c;
  };
  // Rebuilds the block and reads the style back from the bytes, so the check covers what would
  // really be stored.
  const auto style_of = [](const doc::TextContent& c) {
    return psd::descriptor_enum_id(parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt))->warp->items,
                                   "warpStyle");
  };
  doc::TextWarp arc{"warpArc", 50, 0, 0, true};
  // A drawn style that the text no longer has is dropped.
  EXPECT_EQ(style_of(kept_with(text_warp_descriptor(&arc))), "warpNone");
  // "warpNone" with extra items, and a style this program does not draw, go back unchanged.
  psd::Descriptor none = text_warp_descriptor(nullptr);
  // The extra item makes this descriptor differ from a newly made "warpNone", so equality below
  // proves that the kept one was returned and not replaced by a fresh one.
  none.items.push_back({psd::desc_key_from_bytes("extra"), {int32_t(1)}});
  doc::TextWarp custom{"warpCustom", 0, 0, 0, true};
  for (const psd::Descriptor& kept : {none, text_warp_descriptor(&custom)}) {
    const doc::TextContent c = kept_with(kept);
    EXPECT_EQ(parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt))->warp, kept);
  }
  // The text's own warp replaces any kept one.
  doc::TextContent c = kept_with(text_warp_descriptor(&custom));
  // The last member is the horizontal flag; false has to come out as "Vrtc". The negative value
  // checks that the sign survives.
  c.warp = doc::TextWarp{"warpFlag", -20, 5, 0, false};
  const auto w = parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt))->warp;
  EXPECT_EQ(psd::descriptor_enum_id(w->items, "warpStyle"), "warpFlag");
  EXPECT_EQ(psd::descriptor_enum_id(w->items, "warpRotate"), "Vrtc");
  EXPECT_EQ(std::get<double>(psd::descriptor_get(*w, "warpValue")->v), -20.0);
}

TEST(TypeLayerImport, BuiltBlockReadsBack) {
  doc::TextContent c = content_of("Hi\nthere");
  doc::CharStyle bold;
  bold.weight = 700;
  bold.size_pt = 18;
  bold.color = {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1};
  doc::CharStyle plain;
  plain.size_pt = 18;
  // Run lengths count UTF-8 bytes and must cover the text: 2 + 6 for the 8 bytes of "Hi\nthere".
  // The paragraphs split the same 8 bytes as 3 + 5, the line feed belonging to the paragraph it
  // ends.
  c.runs = {{2, bold}, {6, plain}};
  doc::ParagraphStyle right;
  right.align = doc::TextAlign::Right;
  c.paragraphs = {{3, right}, {5, doc::ParagraphStyle{}}};
  c.shape = doc::TextShape::Box{4, 5, 60, 40};
  c.orientation = doc::TextOrientation::Vertical;
  c.antialias = doc::TextAntialias::Crisp;
  c.warp = doc::TextWarp{"warpArc", 30, 0, 0, true};
  c.transform = geom::Affine{{1, 0, 0, 1, 7, 8}};
  // Both calls get 144, so whatever scaling by resolution is done on writing has to be undone on
  // reading for 18 pt to come back as 18 pt.
  const auto back = import_type_layer(build_type_layer_descriptor(c, 144, std::nullopt), 144);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, c.text);
  ASSERT_EQ(back->runs.size(), 2u);
  EXPECT_EQ(back->runs[0].len, 2u);
  EXPECT_EQ(back->runs[0].style.weight, 700);
  // The style was built without naming a family, so this checks that the default one makes the
  // trip through the font list.
  EXPECT_EQ(back->runs[0].style.font_family, "Inter");
  EXPECT_EQ(back->runs[0].style.size_pt, 18.0f);
  EXPECT_EQ(back->runs[0].style.color, bold.color);
  EXPECT_EQ(back->runs[1].len, 6u);
  ASSERT_EQ(back->paragraphs.size(), 2u);
  EXPECT_EQ(back->paragraphs[0].len, 3u);
  EXPECT_EQ(back->paragraphs[0].style.align, doc::TextAlign::Right);
  EXPECT_EQ(back->shape, c.shape);
  EXPECT_EQ(back->orientation, doc::TextOrientation::Vertical);
  EXPECT_EQ(back->antialias, doc::TextAntialias::Crisp);
  EXPECT_EQ(back->warp, c.warp);
  EXPECT_EQ(back->transform, c.transform);
  // The content's own size was not set above; the 18 matches the size shared by both runs.
  EXPECT_EQ(back->size_pt, 18.0f);
}

TEST(TypeLayerImport, DescriptorFallbacks) {
  // No engine data: the plain text with CRs as line feeds and the default style.
  doc::TextContent c = content_of("");
  auto block = *parse_type_tool_block(build_type_layer_descriptor(c, 72, std::nullopt));
  // "EngineData" is removed to force the reader onto "Txt ", and "AntA" to reach the default
  // antialiasing checked below. The block stays without both for the cases that follow, apart from
  // the "AntA" set there.
  std::erase_if(block.text.items, [](const psd::DescItem& i) { return i.key.bytes == "EngineData" || i.key.bytes == "AntA"; });
  // The trailing NUL mirrors what a real block holds; the reader has to strip it, so the result is
  // three characters long.
  psd::descriptor_set(block.text, "Txt ", {psd::DescText{{'a', '\r', 'b', 0}}});
  const auto plain = import_type_layer(write_type_tool_block(block), 72);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text, "a\nb");
  EXPECT_TRUE(plain->runs.empty());
  EXPECT_EQ(plain->antialias, doc::TextAntialias::Smooth);
  EXPECT_EQ(plain->orientation, doc::TextOrientation::Horizontal);
  EXPECT_EQ(plain->size_pt, 12.0f);

  // Short codes and long names are both accepted, and an unknown value falls back to Smooth
  // instead of rejecting the layer.
  const struct {
    const char* value;
    doc::TextAntialias expected;
  } aa[] = {{"AnSm", doc::TextAntialias::Smooth},
            {"antiAliasCrisp", doc::TextAntialias::Crisp},
            {"Anno", doc::TextAntialias::None},
            {"antiAliasPlatformLCD", doc::TextAntialias::WindowsLcd},
            {"whatever", doc::TextAntialias::Smooth}};
  for (const auto& k : aa) {
    psd::descriptor_set(block.text, "AntA", {psd::DescEnum{psd::desc_key_from_bytes("Annt"), psd::desc_key_from_bytes(k.value)}});
    EXPECT_EQ(import_type_layer(write_type_tool_block(block), 72)->antialias, k.expected) << k.value;
  }

  // Warps: a drawn style without "warpRotate" is horizontal; a style that is not drawn makes no warp,
  // so that the kept descriptor carries it instead of a flat text warp.
  psd::Descriptor arc = psd::descriptor_of_class("warp");
  arc.items.push_back({psd::desc_key_from_bytes("warpStyle"),
                       {psd::DescEnum{psd::desc_key_from_bytes("warpStyle"), psd::desc_key_from_bytes("warpArc")}}});
  // The value is a percent unit here, while the blocks built by this program hold a plain double,
  // as the "warpFlag" check above reads it. The reader has to take both.
  arc.items.push_back({psd::desc_key_from_bytes("warpValue"), {psd::DescUnitFloat{psd::os_type("#Prc"), 25}}});
  block.warp = arc;
  const auto warped = import_type_layer(write_type_tool_block(block), 72);
  ASSERT_TRUE(warped && warped->warp);
  EXPECT_TRUE(warped->warp->horizontal);
  EXPECT_EQ(warped->warp->value, 25.0f);
  // Index 0 is "warpStyle" because it was the first item pushed onto `arc`. Putting another item
  // before it would make this std::get fail.
  std::get<psd::DescEnum>(block.warp->items[0].value.v).value = psd::desc_key_from_bytes("warpCustom");
  EXPECT_FALSE(import_type_layer(write_type_tool_block(block), 72)->warp);
}

TEST(TypeLayerImport, StyleSheetValues) {
  const std::vector<std::string> fonts{"Inter-Regular", "TimesNewRomanPS-BoldItalicMT"};
  // "Font" is an index into `fonts`, counted from 0, so 1 selects the Times face.
  const V normal = dict({{"FontSize", V::of_real(50)}, {"Font", V::of_integer(1)}});
  // Sizes are stored in pixels at the document resolution: 50 at 300 per inch is 50 * 72 / 300 =
  // 12 pt.
  const doc::CharStyle s = char_style_from_style_sheet(nullptr, &normal, fonts, engine_data_scale(300));
  EXPECT_EQ(s.size_pt, 12.0f);
  // One PostScript name supplies three fields: the family in its spaced form, weight 700 from
  // "Bold" and the italic flag. The full name is kept beside them.
  EXPECT_EQ(s.font_family, "Times New Roman");
  EXPECT_EQ(s.weight, 700);
  EXPECT_TRUE(s.italic);
  EXPECT_EQ(s.postscript_name, "TimesNewRomanPS-BoldItalicMT");
  // A resolution of 0 must not divide by zero or wipe out the size; the value passes through
  // unscaled, so 50 stays 50.
  EXPECT_EQ(char_style_from_style_sheet(nullptr, &normal, fonts, engine_data_scale(0)).size_pt, 50.0f);

  // The run's dictionary decides a key it holds, even with a value of the wrong kind.
  const V run = dict({{"FontSize", V::string("big")}, {"AutoLeading", V::of_bool(false)}, {"Leading", V::of_integer(20)}});
  const doc::CharStyle r = char_style_from_style_sheet(&run, &normal, fonts, 1);
  // 12 is the default size: "big" cannot be read as a number, and the 50 of the normal sheet is
  // not consulted because the run has the key.
  EXPECT_EQ(r.size_pt, 12.0f);
  EXPECT_EQ(r.leading_pt, 20.0f);

  // The leading value is not a colour component. The number of values after it picks the mode: one
  // is grayscale, three are RGB and four are CMYK. Two after it fit no mode, so `{1, 1, 1}` gives
  // opaque black.
  const struct {
    V values;
    color::Color expected;
  } colors[] = {{V::array({V::of_integer(1), V::of_real(0.5)}), {raster::ColorMode::Grayscale, {0.5f, 0, 0, 0}, 1}},
                {ints({1, 1, 0, 0}), {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}},
                {ints({1, 0, 0, 0, 1}), {raster::ColorMode::Cmyk, {0, 0, 0, 1}, 1}},
                {ints({1, 1, 1}), doc::kOpaqueBlack}};
  for (const auto& k : colors) {
    const V sheet = dict({{"FillColor", dict({{"Type", V::of_integer(1)}, {"Values", k.values}})}});
    EXPECT_EQ(char_style_from_style_sheet(&sheet, nullptr, fonts, 1).color, k.expected);
  }

  // 7 lies outside the handled codes and reads as left-aligned. The properties are passed in the
  // second place, as the normal sheet, with no run dictionary, so the fallback path is covered
  // too.
  const struct {
    int64_t justification;
    doc::TextAlign align;
  } aligns[] = {{1, doc::TextAlign::Right}, {2, doc::TextAlign::Center}, {6, doc::TextAlign::JustifyAll}, {7, doc::TextAlign::Left}};
  for (const auto& k : aligns) {
    const V props = dict({{"Justification", V::of_integer(k.justification)}});
    EXPECT_EQ(paragraph_style_from_properties(nullptr, &props, 1).align, k.align) << k.justification;
  }
}

TEST(TypeLayerImport, Utf16RunsToBytes) {
  // Runs consume characters one after another. A run that ends inside a surrogate pair takes the
  // whole character, so `{1, 1}` over the emoji and "x" gives 4 and 1 bytes. A negative length
  // takes nothing, and one past the end takes what is left: for "abc", 9 units after the first
  // letter yield 2 bytes and the next run 0. The result has one entry per input run.
  const struct {
    const char* text;
    std::vector<double> units;
    std::vector<uint64_t> bytes;
  } cases[] = {{"\xF0\x9F\x98\x80x", {1, 1}, {4, 1}},
               {"ab\r", {2, 5}, {2, 1}},
               {"abc", {-1, 1, 0, 9, 4}, {0, 1, 0, 2, 0}},
               {"a\xC3\xA9z", {2, 1}, {3, 1}}};
  for (const auto& k : cases) EXPECT_EQ(utf16_runs_to_byte_lengths(k.text, k.units), k.bytes) << k.text;
}

TEST(TypeLayerImport, ManualKerningMovesToThePreviousCharacter) {
  // Runs (a b c) (d) (e CR): the run holding only d says kerning 100 and no automatic kerning.
  const V sheet = dict({{"StyleSheetData", dict({})}});
  const V kerned = dict({{"StyleSheetData", dict({{"Kerning", V::of_integer(100)}, {"AutoKerning", V::of_bool(false)}})}});
  // The lengths 3, 1 and 2 count the closing CR, which the imported text drops, so the last run
  // shrinks to just "e".
  const V engine = dict({{"EngineDict", dict({{"Editor", dict({{"Text", V::string("abcde\r")}})},
                                              {"StyleRun", dict({{"RunArray", V::array({dict({{"StyleSheet", sheet}}),
                                                                                        dict({{"StyleSheet", kerned}}),
                                                                                        dict({{"StyleSheet", sheet}})})},
                                                                 {"RunLengthArray", ints({3, 1, 2})}})}})}});
  const auto back = import_type_layer(with_engine_data(content_of("abcde"), engine), 72);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, "abcde");
  std::vector<std::tuple<uint64_t, doc::Kerning, float>> runs;
  for (const auto& r : back->runs) runs.emplace_back(r.len, r.style.kerning, r.style.kern);
  // The 100 stored on "d" lands on "c", which becomes Off, and "b" before it turns Off with 0. "d"
  // itself returns to Metrics and joins "e" in one run of 2, although they came from different
  // source runs.
  EXPECT_EQ(runs, (std::vector<std::tuple<uint64_t, doc::Kerning, float>>{
                      {1, doc::Kerning::Metrics, 0}, {1, doc::Kerning::Off, 0}, {1, doc::Kerning::Off, 100},
                      {2, doc::Kerning::Metrics, 0}}));

  // An editor text without style runs: one default run over the whole text.
  const V bare = dict({{"EngineDict", dict({{"Editor", dict({{"Text", V::string("xy\r")}})}})}});
  const auto plain = import_type_layer(with_engine_data(content_of("xy"), bare), 72);
  ASSERT_EQ(plain->runs.size(), 1u);
  EXPECT_EQ(plain->runs[0].len, 2u);
  EXPECT_EQ(plain->runs[0].style.kerning, doc::Kerning::Metrics);
}

// Builds global text data with a single text object. The text is under "0" and the run list under
// "6", then "0"; a run has its length under "1" and its kerning mode under the nested "11". A run
// given no mode gets an empty dictionary, which is different from a mode of 0.
V txt2_for(std::string text, std::vector<std::pair<int64_t, std::optional<int64_t>>> runs) {
  V list = V::array();
  for (const auto& [len, mode] : runs) {
    V props = dict({});
    if (mode) props = dict({{"11", V::of_integer(*mode)}});
    list.items.push_back(dict({{"0", dict({{"0", dict({{"6", props}})}})}, {"1", V::of_integer(len)}}));
  }
  const V object = dict({{"0", V::string(std::move(text))}, {"6", dict({{"0", list}})}});
  return dict({{"1", dict({{"1", V::array({dict({{"0", object}})})}})}});
}

TEST(Txt2Kerning, ModesByRange) {
  doc::TextContent c = content_of("abcdef");
  const auto tysh = build_type_layer_descriptor(c, 72, std::nullopt);
  const auto kernings = [](const doc::TextContent& t) {
    std::vector<std::pair<uint64_t, doc::Kerning>> out;
    for (const auto& r : t.runs) out.emplace_back(r.len, r.style.kerning);
    return out;
  };
  using K = doc::Kerning;
  // Mode 0 turns kerning off and 2 makes it optical, while 3 leaves what was there. The content
  // starts without runs, so an empty expected list means it was not touched at all. Run lengths
  // may include the final CR: in the mode 3 case 3 + 4 covers 7 units, yet the second run comes
  // out as 3.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::pair<int64_t, std::optional<int64_t>>> runs;
    std::vector<std::pair<uint64_t, K>> expected;
  } cases[] = {
      {"two ranges", "abcdef\r", {{3, 2}, {3, 0}}, {{3, K::Optical}, {3, K::Off}}},
      {"shorter than the text", "abcdef\r", {{2, 0}}, {{2, K::Off}, {4, K::Metrics}}},
      {"mode 3 keeps the kerning", "abcdef\r", {{3, 3}, {4, 2}}, {{3, K::Metrics}, {3, K::Optical}}},
      {"equal neighbours merge", "abcdef\r", {{2, 2}, {4, 2}}, {{6, K::Optical}}},
      {"another text: the runs stay as they were", "abcdef \r", {{3, 2}, {3, 0}}, {}},
  };
  for (const auto& k : cases) {
    // A fresh copy per case, since the call edits the content in place and merged runs from one
    // case would leak into the next.
    doc::TextContent t = c;
    apply_txt2_kerning(t, tysh, txt2_for(k.text, k.runs));
    EXPECT_EQ(kernings(t), k.expected) << k.what;
  }
  // A negative text index finds no object.
  auto block = *parse_type_tool_block(tysh);
  psd::descriptor_set(block.text, "TextIndex", {int32_t(-1)});
  doc::TextContent t = c;
  apply_txt2_kerning(t, write_type_tool_block(block), txt2_for("abcdef\r", {{6, 2}}));
  // Compares the whole content, not just the kernings, so a partial edit before the failed lookup
  // would show.
  EXPECT_EQ(t, c);
}

// Used for character and paragraph sets alike; the tests read names and positions from them, so
// the style data can stay empty.
V sheet_set(std::initializer_list<const char*> names) {
  V a = V::array();
  for (const char* n : names) a.items.push_back(dict({{"Name", V::string(n)}, {"StyleSheetData", dict({})}}));
  return a;
}

TEST(NamedTextStyles, DetectionAndReferences) {
  const doc::TextContent c = content_of("x");
  // `where` picks the dictionary that holds the sets, which lets the checks below tell apart what
  // detection and import look at.
  const auto with_resources = [&](const char* where, V styles, V paras) {
    return with_engine_data(c, dict({{"EngineDict", dict({})},
                                     {where, dict({{"StyleSheetSet", styles}, {"ParagraphSheetSet", paras}})}}));
  };
  // A set with one sheet holds just the normal one, so a second sheet in either set is what makes
  // a named style. Here the paragraph set has it.
  EXPECT_TRUE(has_named_text_styles(with_resources("ResourceDict", sheet_set({"a"}), sheet_set({"a", "b"}))));
  EXPECT_FALSE(has_named_text_styles(with_resources("ResourceDict", sheet_set({"a"}), sheet_set({"b"}))));
  const auto only_doc = with_resources("DocumentResources", sheet_set({"a", "b"}), sheet_set({"a"}));
  // Sets found under "DocumentResources" alone do not count for detection, although the import
  // below still reads "b" from them.
  EXPECT_FALSE(has_named_text_styles(only_doc));
  const auto read = import_text_styles(only_doc, 72);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->char_sheets.size(), 1u);
  EXPECT_EQ(read->char_sheets[0].name, "b");

  const std::vector<std::string> names{"n", "h", "t"};
  // The expected value is a position in `names`, and `normal` is the position of the normal sheet;
  // a reference to that sheet means no named style. A numeric "Parent" is truncated, so 2.7 gives
  // 2, and one past the three names gives nothing. With a "Parent" that is text, the lookup goes
  // by "Name" instead.
  const struct {
    const char* what;
    V sheet;
    int64_t normal;
    std::optional<size_t> expected;
  } refs[] = {{"parent is the normal sheet", dict({{"Parent", V::of_integer(0)}}), 0, std::nullopt},
              {"parent past the set", dict({{"Parent", V::of_integer(5)}}), 0, std::nullopt},
              {"parent", dict({{"Parent", V::of_real(2.7)}}), 0, 2},
              {"name", dict({{"Name", V::string("h")}}), 0, 1},
              {"text parent: the name decides", dict({{"Parent", V::string("2")}, {"Name", V::string("t")}}), 0, 2},
              {"name of the normal sheet", dict({{"Name", V::string("h")}}), 1, std::nullopt},
              {"not a dictionary", V::of_integer(1), 0, std::nullopt}};
  for (const auto& k : refs) EXPECT_EQ(sheet_reference(&k.sheet, names, k.normal), k.expected) << k.what;

  // The normal sheet at position 1 of three: the sheets at 0 and 2 are the named ones.
  const auto three = with_engine_data(
      c, dict({{"ResourceDict", dict({{"StyleSheetSet", sheet_set({"a", "n", "c"})}, {"TheNormalStyleSheet", V::of_integer(1)}})}}));
  const auto sheets = import_text_styles(three, 72);
  ASSERT_EQ(sheets->char_sheets.size(), 2u);
  EXPECT_EQ(sheets->char_sheets[0].position, 0u);
  // Positions count the whole set including the normal sheet, so "c" stays at 2 and is not
  // renumbered to 1. "Parent" values in runs refer to these same positions.
  EXPECT_EQ(sheets->char_sheets[1].position, 2u);
}

TEST(NamedTextStyles, ExportLinksRunsToTheDocumentStyles) {
  doc::TextStyles styles;
  // Runs refer to a style by its id, here 4, and not by its place in the list. On export the id
  // has to be turned into a sheet position.
  styles.character.push_back({4, "Heading", {{"weight", base::JsonValue(nlohmann::json(700))}}});
  styles.paragraph.push_back({2, "Body", {}, {}});
  doc::TextContent c = content_of("ab");
  doc::CharStyle heading;
  heading.style_sheet = 4;
  doc::CharStyle gone;
  // No style has the id 99. Such a run must be written without a "Parent" rather than with a wrong
  // one.
  gone.style_sheet = 99;
  c.runs = {{1, heading}, {1, gone}};
  doc::ParagraphStyle body;
  body.style_sheet = 2;
  c.paragraphs = {{2, body}};
  const auto out = apply_named_text_styles(build_type_layer_descriptor(c, 72, std::nullopt), c, styles, 72);
  ASSERT_TRUE(out);
  const auto engine = type_tool_engine_data(parse_type_tool_block(*out)->text);
  ASSERT_TRUE(engine);
  // Both resource dictionaries are checked because they have to agree: the normal sheet comes
  // first and "Heading" follows at position 1.
  for (const char* res : {"ResourceDict", "DocumentResources"}) {
    const std::string_view p[] = {res, "StyleSheetSet"};
    const V* set = engine_data_get_path(*engine, p);
    ASSERT_TRUE(set && set->items.size() == 2) << res;
    EXPECT_EQ(set->items[0].entries[0].value.text, "Normal RGB");
    EXPECT_EQ(set->items[1].entries[0].value.text, "Heading");
    const std::string_view fonts[] = {res, "FontSet"};
    EXPECT_EQ(engine_data_get_path(*engine, fonts)->items.size(), 2u) << "Inter-Regular, then Inter-Bold";
  }
  const std::string_view runs[] = {"EngineDict", "StyleRun", "RunArray"};
  const V* run_array = engine_data_get_path(*engine, runs);
  ASSERT_TRUE(run_array && run_array->items.size() >= 2);
  const std::string_view parent[] = {"StyleSheet", "Parent"};
  // 1 is the position of "Heading" after the normal sheet, not its id of 4.
  EXPECT_EQ(*engine_data_get_path(run_array->items[0], parent), V::of_integer(1));
  EXPECT_EQ(engine_data_get_path(run_array->items[1], parent), nullptr);
  const std::string_view paras[] = {"EngineDict", "ParagraphRun", "RunArray"};
  const std::string_view para_parent[] = {"ParagraphSheet", "Parent"};
  // "Body" has id 2 but is the first sheet after the normal paragraph sheet, hence 1 again.
  EXPECT_EQ(*engine_data_get_path(engine_data_get_path(*engine, paras)->items[0], para_parent), V::of_integer(1));

  // A kept block whose sets are empty gets the normal sheets first, so "Parent" 1 still names Heading.
  const auto empty_sets = with_engine_data(
      c, dict({{"EngineDict", dict({})}, {"ResourceDict", dict({{"StyleSheetSet", V::array()}})}}));
  const auto rewritten = type_tool_engine_data(parse_type_tool_block(*apply_named_text_styles(empty_sets, c, styles, 72))->text);
  const std::string_view set_path[] = {"ResourceDict", "StyleSheetSet"};
  const V* set = engine_data_get_path(*rewritten, set_path);
  ASSERT_EQ(set->items.size(), 2u);
  EXPECT_EQ(set->items[0].entries[0].value.text, "Normal RGB");
  // 40 bytes are fewer than the 52 that precede the text descriptor, so there is no block to
  // rewrite and the call returns nothing.
  EXPECT_FALSE(apply_named_text_styles(std::vector<uint8_t>(40, 0), c, styles, 72));
}

}  // namespace
}  // namespace qv::text::type_tool_test
