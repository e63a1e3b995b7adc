/*
 * Tests the conversion of text content into an engine data tree, from single style sheets,
 * paragraph properties and font names up to whole documents. Small helpers build the content, walk
 * the resulting tree by key path, and flatten parts of it into key lists, integers or written text
 * for comparison. Key order is checked as well as values. The later tests pass an existing tree
 * back in, which shows what a rebuild keeps, what it replaces and how font indexes stay valid.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "text/psd_text.hpp"

namespace qv::text::psd_text_test {
namespace {

using V = EngineDataValue;
using Kind = EngineDataValue::Kind;

// Follows a key path and returns a reference into v, so v has to outlive the result. A path that
// leads nowhere yields a static placeholder name, which makes the comparison fail with a readable
// value instead of dereferencing null.
const V& at(const V& v, std::initializer_list<std::string_view> path) {
  const std::vector<std::string_view> keys(path);
  const V* found = engine_data_get_path(v, keys);
  static const V missing = V::name("(missing)");
  return found ? *found : missing;
}

std::vector<int64_t> integers(const V& array) {
  std::vector<int64_t> out;
  for (const V& i : array.items) out.push_back(i.integer);
  return out;
}

std::vector<std::string> keys(const V& d) {
  std::vector<std::string> out;
  for (const EngineDataEntry& e : d.entries) out.push_back(e.key);
  return out;
}

// Serialises one value as text, which pins down the number format and the indentation as well.
// With 0 as the second argument, a dictionary's entries are indented by one tab.
std::string written(const V& v) {
  std::vector<uint8_t> out;
  write_engine_data_value(v, 0, out);
  return {out.begin(), out.end()};
}

// Without runs, one default run covers the whole text. The single paragraph spans everything even
// when the text holds a newline, which matters for the paragraph run lengths expected below.
doc::TextContent content(std::string text, std::vector<doc::TextRun> runs = {}) {
  doc::TextContent c;
  c.text = std::move(text);
  c.runs = std::move(runs);
  if (c.runs.empty()) c.runs = {{c.text.size(), doc::CharStyle{}}};
  c.paragraphs = {{c.text.size(), doc::ParagraphStyle{}}};
  return c;
}

TEST(StyleSheetData, DefaultsScaleAndColours) {
  const doc::CharStyle plain;
  const V d = style_sheet_data(plain, 0, 1.0f);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Font", "FontSize", "FauxBold", "FauxItalic", "AutoLeading", "Leading",
                                               "HorizontalScale", "VerticalScale", "Tracking", "AutoKerning",
                                               "Kerning", "BaselineShift", "FontCaps", "Underline", "Strikethrough",
                                               "Ligatures", "DLigatures", "FillColor"}));
  EXPECT_EQ(at(d, {"FontSize"}), V::of_real(12));
  EXPECT_EQ(at(d, {"AutoLeading"}), V::of_bool(true));
  EXPECT_EQ(at(d, {"Leading"}), V::of_real(0));
  EXPECT_EQ(at(d, {"AutoKerning"}), V::of_bool(true));
  // Opacity comes first, then red, green and blue: this is opaque black.
  EXPECT_EQ(written(at(d, {"FillColor", "Values"})), "[ 1.0 0.0 0.0 0.0 ]");
  EXPECT_EQ(at(d, {"FillColor", "Type"}), V::of_integer(1));
  // 12 pt at 300 dpi is 12 * 300 / 72 = 50 pixels. A resolution of zero or less falls back to a
  // scale of 1.
  EXPECT_EQ(at(style_sheet_data(plain, 0, engine_data_scale(300)), {"FontSize"}), V::of_real(50));
  EXPECT_EQ(engine_data_scale(0), 1.0f);
  EXPECT_EQ(engine_data_scale(-5), 1.0f);

  // Kerning and tracking are stored as integers. 25000 is limited to 10000, halves round away from
  // zero (2.5 to 3, -12.5 to -13), and NaN becomes 0.
  struct Kern {
    float kern, tracking;
    int64_t want_kern, want_tracking;
  } kerns[] = {{25000, 2.5f, 10000, 3}, {-12.5f, -2.5f, -13, -3}, {NAN, 0, 0, 0}};
  for (const Kern& k : kerns) {
    doc::CharStyle s;
    s.kern = k.kern;
    s.tracking = k.tracking;
    const V sheet = style_sheet_data(s, 0, 1);
    EXPECT_EQ(at(sheet, {"Kerning"}), V::of_integer(k.want_kern)) << k.kern;
    EXPECT_EQ(at(sheet, {"Tracking"}), V::of_integer(k.want_tracking)) << k.tracking;
  }
  doc::CharStyle grey;
  grey.color = {raster::ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1};
  // Grey has its own type, 0, with opacity ahead of the single grey value. A fraction is written
  // without its leading zero.
  EXPECT_EQ(written(at(style_sheet_data(grey, 0, 1), {"FillColor"})), "<<\n\t/Type 0\n\t/Values [ 1.0 .25 ]\n>>");
  doc::CharStyle lab;
  lab.color = {raster::ColorMode::Lab, {0.5f, 0.5f, 0.5f, 0}, 1};
  // Lab does not get a type of its own: it is stored under type 1, like the default colour above.
  EXPECT_EQ(at(style_sheet_data(lab, 0, 1), {"FillColor", "Type"}), V::of_integer(1));
  doc::CharStyle featured;
  featured.features = {{"liga", 1}, {"frac", 1}, {"calt", 0}};
  const V f = style_sheet_data(featured, 0, 1);
  // The 18 standing entries plus one: frac appends Fractions, while liga and calt add no entry of
  // their own.
  ASSERT_EQ(f.entries.size(), 19u);
  EXPECT_EQ(f.entries.back(), (EngineDataEntry{"Fractions", V::of_bool(true)}));
}

TEST(ParagraphProperties, Entries) {
  doc::ParagraphStyle p;
  p.align = doc::TextAlign::JustifyRight;
  p.first_line_indent_pt = 6;
  const V d = paragraph_properties(p, 0.5f);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Justification", "FirstLineIndent", "StartIndent", "EndIndent",
                                               "SpaceBefore", "SpaceAfter", "AutoHyphenate", "AutoLeading",
                                               "LeadingType"}));
  EXPECT_EQ(at(d, {"Justification"}), V::of_integer(4));
  // The indent is divided by the scale: 6 / 0.5 = 12.
  EXPECT_EQ(at(d, {"FirstLineIndent"}), V::of_real(12));
  // The factor is held as a float and then widened, so it equals double(1.2f), not the double 1.2.
  EXPECT_EQ(at(d, {"AutoLeading"}), V::of_real(double(1.2f)));
  EXPECT_EQ(at(d, {"LeadingType"}), V::of_integer(0));
}

TEST(FontNameForStyle, Table) {
  // The weight picks the nearest named step, and a weight exactly halfway goes to the lighter one:
  // 150 is Thin but 151 is ExtraLight. Spaces are dropped from the family, an empty family means
  // Inter, and a regular italic is plain "Italic" rather than "RegularItalic".
  struct Case {
    const char* family;
    uint16_t weight;
    bool italic;
    const char* want;
  } cases[] = {
      {"", 400, false, "Inter-Regular"},        {"JetBrains Mono", 700, true, "JetBrainsMono-BoldItalic"},
      {"A", 400, true, "A-Italic"},             {"A", 451, false, "A-Medium"},
      {"A", 900, true, "A-BlackItalic"},        {"A", 150, false, "A-Thin"},
      {"A", 151, false, "A-ExtraLight"},        {"A", 650, false, "A-SemiBold"},
  };
  for (const Case& c : cases) {
    doc::CharStyle s;
    s.font_family = c.family;
    s.weight = c.weight;
    s.italic = c.italic;
    EXPECT_EQ(font_name_for_style(s), c.want);
  }
  // An explicit PostScript name wins over the one composed from family and weight.
  doc::CharStyle named;
  named.font_family = "Other";
  named.postscript_name = "Exact-Name";
  EXPECT_EQ(font_name_for_style(named), "Exact-Name");
  EXPECT_EQ(keys(font_set_entry("X")), (std::vector<std::string>{"Name", "Script", "FontType", "Synthetic"}));
}

TEST(BuildTextEngineData, NewTree) {
  doc::TextContent hi = content("Hi");
  hi.antialias = doc::TextAntialias::Crisp;
  const V root = build_text_engine_data(hi, std::nullopt, 72);
  EXPECT_EQ(keys(root), (std::vector<std::string>{"EngineDict", "ResourceDict", "DocumentResources"}));
  EXPECT_EQ(keys(at(root, {"EngineDict"})), (std::vector<std::string>{"Editor", "ParagraphRun", "StyleRun",
                                                                        "AntiAlias", "UseFractionalGlyphWidths",
                                                                        "Rendered"}));
  EXPECT_EQ(at(root, {"EngineDict", "Editor", "Text"}), V::string("Hi\r"));
  // The stored text ends in an added carriage return, and the runs have to cover it: 2 letters + 1
  // = 3.
  EXPECT_EQ(integers(at(root, {"EngineDict", "StyleRun", "RunLengthArray"})), (std::vector<int64_t>{3}));
  EXPECT_EQ(integers(at(root, {"EngineDict", "ParagraphRun", "RunLengthArray"})), (std::vector<int64_t>{3}));
  EXPECT_EQ(at(root, {"EngineDict", "AntiAlias"}), V::of_integer(2));
  EXPECT_EQ(at(root, {"EngineDict", "StyleRun", "IsJoinable"}), V::of_integer(2));
  const V& fonts = at(root, {"ResourceDict", "FontSet"});
  ASSERT_EQ(fonts.items.size(), 1u);
  EXPECT_EQ(at(fonts.items[0], {"Name"}), V::string("Inter-Regular"));
  EXPECT_EQ(keys(at(root, {"ResourceDict"})), (std::vector<std::string>{"FontSet", "StyleSheetSet",
                                                                          "ParagraphSheetSet", "TheNormalStyleSheet",
                                                                          "TheNormalParagraphSheet"}));
  EXPECT_EQ(at(root, {"DocumentResources"}), at(root, {"ResourceDict"}));
  // Children is reached by position here, as the second entry of Shapes, so this line also depends
  // on the entry order.
  const V& shape = at(root, {"EngineDict", "Rendered", "Shapes"}).entries[1].value.items[0];
  EXPECT_EQ(at(shape, {"ShapeType"}), V::of_integer(0));
  EXPECT_EQ(written(at(shape, {"Cookie", "Dorarezoz", "PointBase"})), "[ 0.0 0.0 ]");
  // It reads back and writes again to the same bytes (reals keep five decimals, so compare as written).
  const std::vector<uint8_t> bytes = write_engine_data(root);
  const auto back = parse_engine_data(bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(write_engine_data(*back), bytes);
}

TEST(BuildTextEngineData, UnitsLineBreaksShapes) {
  struct Case {
    std::string text;
    std::vector<int64_t> lengths;
  } cases[] = {
      {"", {1}},
      {"a\nb", {4}},
      {"\xF0\x9F\x98\x80", {3}},  // above U+FFFF: two units
  };
  // Lengths count UTF-16 units plus the closing carriage return, so even an empty text has length
  // 1. "a\nb" gives 3 + 1 = 4 in a single paragraph entry, because content() makes one paragraph.
  for (const Case& c : cases) {
    const V root = build_text_engine_data(content(c.text), std::nullopt, 72);
    EXPECT_EQ(integers(at(root, {"EngineDict", "StyleRun", "RunLengthArray"})), c.lengths) << c.text;
    EXPECT_EQ(integers(at(root, {"EngineDict", "ParagraphRun", "RunLengthArray"})), c.lengths) << c.text;
  }
  EXPECT_EQ(at(build_text_engine_data(content("a\nb"), std::nullopt, 72), {"EngineDict", "Editor", "Text"}),
            V::string("a\rb\r"));

  doc::TextContent box = content("x");
  box.shape = doc::TextShape(doc::TextShape::Box{10.5f, 20.25f, 100, 50});
  box.orientation = doc::TextOrientation::Vertical;
  const V r = build_text_engine_data(box, std::nullopt, 72);
  const V& shapes = at(r, {"EngineDict", "Rendered", "Shapes"});
  EXPECT_EQ(at(shapes, {"WritingDirection"}), V::of_integer(2));
  const V& child = at(shapes, {"Children"}).items[0];
  EXPECT_EQ(at(child, {"ShapeType"}), V::of_integer(1));
  EXPECT_EQ(at(child, {"Procession"}), V::of_integer(1));
  EXPECT_EQ(at(child, {"Lines", "WritingDirection"}), V::of_integer(2));
  // The box is given as position and size but stored as left, top, right, bottom: 10.5 + 100 =
  // 110.5 and 20.25 + 50 = 70.25.
  EXPECT_EQ(written(at(child, {"Cookie", "Dorarezoz", "BoxBounds"})), "[ 10.5 20.25 110.5 70.25 ]");
}

TEST(BuildTextEngineData, KerningEntries) {
  doc::CharStyle a, bc;
  // A manual kern belongs to the gap after its character, but the tree stores it on the character
  // that follows. The 50 set on "a" therefore appears on "b", which has to be split from "c"
  // although both share a run. The lengths become 1, 1 and 2, the last one including the carriage
  // return.
  a.kern = 50;
  const V root = build_text_engine_data(content("abc", {{1, a}, {2, bc}}), std::nullopt, 72);
  const V& runs = at(root, {"EngineDict", "StyleRun", "RunArray"});
  ASSERT_EQ(runs.items.size(), 3u);
  // The explicit return type keeps this a reference into root; a plain lambda would return a copy
  // of the sheet.
  const auto sheet = [&](size_t i) -> const V& { return at(runs.items[i], {"StyleSheet", "StyleSheetData"}); };
  EXPECT_EQ(at(sheet(0), {"AutoKerning"}), V::of_bool(true));
  EXPECT_EQ(at(sheet(0), {"Kerning"}), V::of_integer(0));
  EXPECT_EQ(at(sheet(1), {"AutoKerning"}), V::of_bool(false));
  EXPECT_EQ(at(sheet(1), {"Kerning"}), V::of_integer(50));
  EXPECT_EQ(at(sheet(2), {"AutoKerning"}), V::of_bool(true));
  EXPECT_EQ(integers(at(root, {"EngineDict", "StyleRun", "RunLengthArray"})), (std::vector<int64_t>{1, 1, 2}));

  doc::CharStyle off;
  off.kerning = doc::Kerning::Off;
  const V o = build_text_engine_data(content("xy", {{2, off}}), std::nullopt, 72);
  // With kerning off, the closing carriage return gets an entry of its own, and automatic kerning
  // is off there too.
  EXPECT_EQ(integers(at(o, {"EngineDict", "StyleRun", "RunLengthArray"})), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(at(at(o, {"EngineDict", "StyleRun", "RunArray"}).items[1], {"StyleSheet", "StyleSheetData", "AutoKerning"}),
            V::of_bool(false));
  // Two runs of one style stay two entries.
  const V two = build_text_engine_data(content("xy", {{1, {}}, {1, {}}}), std::nullopt, 72);
  // The second entry covers "y" and the closing carriage return, hence 2.
  EXPECT_EQ(integers(at(two, {"EngineDict", "StyleRun", "RunLengthArray"})), (std::vector<int64_t>{1, 2}));
}

TEST(BuildTextEngineData, MergesIntoAKeptTree) {
  V kept = new_engine_data_document();
  engine_data_set(kept, "Custom", V::of_integer(7));
  // Taken only after Custom is added, since adding an entry to kept may move the entries it
  // already holds. The calls below change nested values only.
  V& res = kept.entries[1].value;
  engine_data_set(res, "FontSet", V::array({font_set_entry("Kept-Font")}));
  engine_data_set(res, "StyleSheetSet", V::array({V::dict()}));
  engine_data_set(res, "TheNormalStyleSheet", V::of_integer(3));
  engine_data_set(kept.entries[0].value, "Editor", V::array());
  const V out = build_text_engine_data(content("Hi"), kept, 72);
  EXPECT_EQ(at(out, {"Custom"}), V::of_integer(7));
  EXPECT_EQ(at(out, {"ResourceDict", "StyleSheetSet"}), V::array({V::dict()}));
  EXPECT_EQ(at(out, {"ResourceDict", "TheNormalStyleSheet"}), V::of_integer(3));
  // Kept fonts stay in front and missing ones are appended. Style sheets refer to fonts by index,
  // so reordering would make kept sheets point at a different font.
  const V& fonts = at(out, {"ResourceDict", "FontSet"});
  ASSERT_EQ(fonts.items.size(), 2u);
  EXPECT_EQ(at(fonts.items[0], {"Name"}), V::string("Kept-Font"));
  EXPECT_EQ(at(fonts.items[1], {"Name"}), V::string("Inter-Regular"));
  EXPECT_EQ(at(out, {"EngineDict", "Editor"}), V::array());  // not a dictionary: left as it is
  // DocumentResources has to come last, even behind the foreign Custom entry, and has to match
  // ResourceDict as it is after the merge.
  EXPECT_EQ(out.entries.back().key, "DocumentResources");
  EXPECT_EQ(at(out, {"DocumentResources"}), at(out, {"ResourceDict"}));

  // Building again after the family changes keeps the old font first.
  doc::CharStyle mono;
  mono.font_family = "JetBrains Mono";
  const V first = build_text_engine_data(content("Hi"), std::nullopt, 72);
  // Passes the first result back in as the kept tree, as a second save of an edited text would.
  const V again = build_text_engine_data(content("Hi", {{2, mono}}), first, 72);
  const V& both = at(again, {"ResourceDict", "FontSet"});
  ASSERT_EQ(both.items.size(), 2u);
  EXPECT_EQ(at(both.items[0], {"Name"}), V::string("Inter-Regular"));
  // Font indexes start at 0, so 1 selects the newly appended JetBrains Mono entry.
  EXPECT_EQ(at(at(again, {"EngineDict", "StyleRun", "RunArray"}).items[0], {"StyleSheet", "StyleSheetData", "Font"}),
            V::of_integer(1));
  EXPECT_EQ(at(again, {"ResourceDict", "StyleSheetSet"}), at(first, {"ResourceDict", "StyleSheetSet"}));
}

}  // namespace
}  // namespace qv::text::psd_text_test
