// The shared text-layer edits: the character and paragraph keys key by key, the kerning check, line
// breaks, character offsets and ranges, and restyling byte ranges of the runs into their normal form.
#include "edit/type_edits.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace qv::edit::type_edits_test {
namespace {

using nlohmann::json;

// Feeds small JSON objects, texts and byte ranges to the type edits and checks the styles, run
// lists and ranges that come back. styled() applies the keys to a copy and drops the returned
// bool, so a test that cares whether a key was accepted calls the reader directly. content_of()
// and three_runs() build texts whose run lengths add up to the byte size, the state from which the
// restyle and replace tests start. Each test makes its own styles and contents, so the tests can
// run in any order.
doc::CharStyle styled(const json& params, doc::CharStyle style = {}) {
  char_style_from_args(style, params);
  return style;
}

TEST(CharStyleArgs, FontFamilyAndPostscriptName) {
  doc::CharStyle s = styled({{"postscriptName", "Old-Bold"}});
  // "font" wins over "family". Naming a new family without a "postscriptName" also clears the
  // stored "Old-Bold", which would otherwise go on naming a face of the former family.
  EXPECT_TRUE(char_style_from_args(s, json{{"font", "Inter"}, {"family", "Other"}}));
  EXPECT_EQ(s.font_family, "Inter");
  EXPECT_FALSE(s.postscript_name);
  // A "font" of another form hides "family".
  doc::CharStyle t;
  EXPECT_FALSE(char_style_from_args(t, json{{"font", 3}, {"family", "Other"}}));
  EXPECT_EQ(t, doc::CharStyle{});
  EXPECT_EQ(styled({{"family", "Other"}}).font_family, "Other");
  // When both keys come in one call, the new PostScript name survives the clearing that "font"
  // causes.
  const auto both = styled({{"font", "Inter"}, {"postscriptName", "Inter-Bold"}});
  EXPECT_EQ(both.postscript_name, "Inter-Bold");
}

// The style words set weight and slant first, then the explicit keys override them: "Bold Italic"
// with weight 300 and italic false ends as 300 upright. Weights are held to 1..1000 and lose their
// fraction, so 0 gives 1, 1500 gives 1000 and 650.9 gives 650.
TEST(CharStyleArgs, FontStyleWordsThenWeightAndItalic) {
  struct Case {
    json params;
    uint16_t weight;
    bool italic;
  } cases[] = {
      {{{"fontStyle", "Bold Italic"}}, 700, true},
      {{{"fontStyle", "Bold Italic"}, {"weight", 300}, {"italic", false}}, 300, false},
      {{{"fontStyle", "Semi Bold"}}, 600, false},
      {{{"fontStyle", "Light Oblique"}}, 300, true},
      {{{"weight", 0}}, 1, false},
      {{{"weight", 1500}}, 1000, false},
      {{{"weight", 650.9}}, 650, false},
  };
  for (const auto& c : cases) {
    const auto s = styled(c.params);
    EXPECT_EQ(s.weight, c.weight) << c.params;
    EXPECT_EQ(s.italic, c.italic) << c.params;
  }
  doc::CharStyle bold;
  bold.weight = 800;
  bold.italic = true;
  // Words that name neither a weight nor a slant reset both instead of keeping the old ones: 800
  // italic becomes 400 upright, while the words themselves are kept in font_style.
  const auto condensed = styled({{"fontStyle", "Condensed"}}, bold);
  EXPECT_EQ(condensed.weight, 400);
  EXPECT_FALSE(condensed.italic);
  EXPECT_EQ(condensed.font_style, "Condensed");
}

TEST(CharStyleArgs, SizesScalesAndNumbersThatDoNotFitAFloat) {
  // Zero and negative sizes are accepted but raised to 0.01, so the style never ends up with a
  // size of nothing.
  EXPECT_FLOAT_EQ(styled({{"size", 0}}).size_pt, 0.01f);
  EXPECT_FLOAT_EQ(styled({{"size", -4}}).size_pt, 0.01f);
  EXPECT_FLOAT_EQ(styled({{"horizontalScale", 0}}).horizontal_scale, 0.01f);
  // Scales arrive as percentages and are stored as factors: 150 becomes 1.5. The floor of 0.01
  // applies to the stored factor.
  EXPECT_FLOAT_EQ(styled({{"horizontalScale", 150}}).horizontal_scale, 1.5f);
  EXPECT_FLOAT_EQ(styled({{"verticalScale", 50}}).vertical_scale, 0.5f);
  // 1e39 narrows to infinity: such values are not accepted, so nothing unsaveable enters the style.
  for (const char* k : {"size", "tracking", "baselineShift", "horizontalScale", "leading"}) {
    doc::CharStyle s;
    // The largest float is about 3.4e38. Both the false result and the unchanged style matter
    // here, since a refused number must not leave a half-applied key behind.
    EXPECT_FALSE(char_style_from_args(s, json{{k, 1e39}})) << k;
    EXPECT_EQ(s, doc::CharStyle{}) << k;
  }
  doc::CharStyle c;
  EXPECT_FALSE(char_style_from_args(c, json{{"color", {1e39, 0, 0}}}));
  doc::ParagraphStyle p;
  // One number overflows upwards and the other downwards, so neither key counts and the whole call
  // reports that it accepted nothing.
  EXPECT_FALSE(para_style_from_args(p, json{{"autoLeading", 1e39}, {"spaceBefore", -1e40}}));
  EXPECT_EQ(p, doc::ParagraphStyle{});
}

TEST(CharStyleArgs, Colours) {
  // Hex 80 is 128, hence 128/255 for green. The fourth component stays 0 because RGB uses only
  // three; alpha is the separate last field.
  const color::Color orange{raster::ColorMode::Rgb, {1.0f, 128.0f / 255.0f, 0.0f, 0.0f}, 1.0f};
  for (const char* text : {"ff8000", "#ff8000", "##FF8000"})
    EXPECT_EQ(styled({{"color", text}}).color, orange) << text;
  // Eight digits carry alpha in the last pair: 80 is 128, which gives 128/255.
  EXPECT_FLOAT_EQ(styled({{"color", "ff800080"}}).color.alpha, 128.0f / 255.0f);
  // An entry that is no number makes the whole array no colour (it was once read as 0).
  for (json bad : {json("f80"), json("ff80zz"), json::array({1, 0}), json(5), json::array({1, "x", 0, 0.25})}) {
    doc::CharStyle s;
    EXPECT_FALSE(char_style_from_args(s, json{{"color", bad}})) << bad;
  }
  // Array entries are already fractions of 1, not bytes. Three entries leave alpha at 1, and a
  // fourth one sets it.
  EXPECT_EQ(styled({{"color", {1, 0.5, 0}}}).color,
            (color::Color{raster::ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}, 1.0f}));
  EXPECT_FLOAT_EQ(styled({{"color", {1, 0, 0, 0.25}}}).color.alpha, 0.25f);
}

TEST(CharStyleArgs, LeadingKerningAndCaps) {
  doc::CharStyle fixed;
  fixed.leading_pt = 20;
  // An empty leading_pt means automatic leading, so "auto" and null both have to remove the fixed
  // 20.
  EXPECT_FALSE(styled({{"leading", "auto"}}, fixed).leading_pt);
  EXPECT_FALSE(styled({{"leading", nullptr}}, fixed).leading_pt);
  // The word is matched by case: "Auto" is not recognised, and the 20 set before stays.
  EXPECT_EQ(styled({{"leading", "Auto"}}, fixed).leading_pt, 20.0f);
  EXPECT_EQ(styled({{"leading", 14}}).leading_pt, 14.0f);

  // The valid field is the answer of validate_kerning_arg to the same value. The style reader is
  // more lenient than that check: it cuts 20000 to 10000 and turns "sideways" into Metrics, while
  // the check refuses both. Relying on the reader alone would therefore hide a bad argument.
  struct Case {
    json value;
    doc::Kerning kerning;
    float kern;
    bool valid;
  } cases[] = {
      {25, doc::Kerning::Off, 25, true},
      {20000, doc::Kerning::Off, 10000, false},
      {"OPTICAL", doc::Kerning::Optical, 0, true},
      {"none", doc::Kerning::Off, 0, true},
      {"sideways", doc::Kerning::Metrics, 0, false},
  };
  // The starting kern of 40 shows that a word also clears the number: "OPTICAL", "none" and
  // "sideways" each end with 0. A number does the reverse and switches the kerning mode to Off.
  doc::CharStyle manual;
  manual.kern = 40;
  for (const auto& c : cases) {
    const auto s = styled({{"kerning", c.value}}, manual);
    EXPECT_EQ(s.kerning, c.kerning) << c.value;
    EXPECT_EQ(s.kern, c.kern) << c.value;
    EXPECT_EQ(!validate_kerning_arg(json{{"kerning", c.value}}), c.valid) << c.value;
  }
  doc::CharStyle untouched;
  // A boolean is neither a number nor a word, so the reader ignores it; only the check below
  // reports it.
  EXPECT_FALSE(char_style_from_args(untouched, json{{"kerning", true}}));
  EXPECT_EQ(validate_kerning_arg(json{{"kerning", true}}),
            R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")");
  // Half a unit below the lower limit is enough to be refused; the limit is compared before any
  // rounding.
  EXPECT_EQ(validate_kerning_arg(json{{"kerning", -1000.5}}),
            "kerning must be between -1000 and 10000 (1/1000 em)");
  // An empty result means there is nothing to object to. That holds for an object without the key
  // and for parameters that are not an object at all.
  EXPECT_FALSE(validate_kerning_arg(json{{"size", 3}}));
  EXPECT_FALSE(validate_kerning_arg(json::array()));

  EXPECT_EQ(styled({{"caps", "smallCaps"}}).caps, doc::Caps::SmallCaps);
  // Caps words are matched by case too, and "SmallCaps" ends at Normal even on top of a style that
  // was given "all".
  EXPECT_EQ(styled({{"caps", "SmallCaps"}}, styled({{"caps", "all"}})).caps, doc::Caps::Normal);
}

TEST(CharStyleArgs, FeaturesVariationsAndLanguage) {
  doc::CharStyle s;
  s.features = {{"liga", 0}, {"ss01", 1}};
  s.variations = {{"wght", 400}, {"wdth", 80}};
  // Each feature that is passed first loses its old entry and is then appended, while the others
  // keep their place. A JSON object iterates its keys in sorted order, so "dlig" lands before
  // "liga", although "liga" is written first here.
  const auto f = styled({{"features", {{"liga", true}, {"dlig", 1}}}}, s);
  EXPECT_EQ(f.features, (std::vector<doc::FontFeature>{{"ss01", 1}, {"dlig", 1}, {"liga", 1}}));
  EXPECT_EQ(styled({{"features", {{"kern", 65537}}}}).features, (std::vector<doc::FontFeature>{{"kern", 1}}));
  // A negative value does not wrap round to a large unsigned one; like 65537 above, it is stored
  // as plain 1.
  EXPECT_EQ(styled({{"features", {{"kern", -3}}}}).features, (std::vector<doc::FontFeature>{{"kern", 1}}));
  doc::CharStyle same = s;
  // The result tells whether the key was accepted, not whether the style differs: an empty object
  // returns true and changes nothing.
  EXPECT_TRUE(char_style_from_args(same, json{{"features", json::object()}}));
  EXPECT_EQ(same, s);
  // Axes follow the same remove-then-append rule: "wght" moves behind "wdth" with its new value.
  EXPECT_EQ(styled({{"variations", {{"wght", 650}}}}, s).variations,
            (std::vector<doc::FontVariation>{{"wdth", 80}, {"wght", 650}}));
  // Null removes the axis, which gives it back to the font's own default.
  EXPECT_EQ(styled({{"variations", {{"wght", nullptr}}}}, s).variations,
            (std::vector<doc::FontVariation>{{"wdth", 80}}));
  doc::CharStyle lang;
  lang.language = "de";
  // A value that is not a text clears the language and still counts as accepted, unlike a mistyped
  // "font", which is ignored.
  EXPECT_TRUE(char_style_from_args(lang, json{{"language", 0}}));
  EXPECT_FALSE(lang.language);
  EXPECT_EQ(styled({{"language", "fr"}}).language, "fr");
}

TEST(ParagraphStyleArgs, WordsAndNumbers) {
  // Starts from a fresh style for every call and drops the bool, so a word that is not recognised
  // shows up as the plain Left or Auto below.
  const auto para = [](const json& params) {
    doc::ParagraphStyle p;
    para_style_from_args(p, params);
    return p;
  };
  EXPECT_EQ(para({{"align", "center"}}).align, doc::TextAlign::Center);
  EXPECT_EQ(para({{"align", "Center"}}).align, doc::TextAlign::Left);
  // The bare word "justify" means a left-aligned last line; only "justifyAll" stretches that line
  // as well.
  EXPECT_EQ(para({{"align", "justify"}}).align, doc::TextAlign::JustifyLeft);
  EXPECT_EQ(para({{"align", "justifyAll"}}).align, doc::TextAlign::JustifyAll);
  EXPECT_FLOAT_EQ(para({{"autoLeading", 150}}).auto_leading, 1.5f);
  EXPECT_EQ(para({{"direction", "rtl"}}).direction, doc::TextDirection::Rtl);
  EXPECT_EQ(para({{"direction", "RTL"}}).direction, doc::TextDirection::Auto);
  EXPECT_EQ(para({{"startIndent", 12}}).start_indent_pt, 12.0f);
  doc::ParagraphStyle p;
  // None of the three counts: "hyphenate" wants a boolean, "size_pt" is the name of a field and
  // not of a key, and "font" belongs to the character reader. The two readers can thus be given
  // the same object without taking each other's keys.
  EXPECT_FALSE(para_style_from_args(p, json{{"hyphenate", "yes"}, {"size_pt", 3}, {"font", "Inter"}}));
  doc::CharStyle c;
  EXPECT_FALSE(char_style_from_args(c, json{{"size_pt", 3}, {"align", "center"}}));
  EXPECT_FALSE(char_style_from_args(c, nullptr));
}

TEST(TypeText, LineBreaks) {
  // A "\r\n" pair has to become one break, not two, and a lone "\r" is a break of its own. The
  // tail "\n\r\n" therefore gives exactly two.
  EXPECT_EQ(normalize_line_breaks("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}

doc::TextContent content_of(std::string text) {
  doc::TextContent c;
  c.text = std::move(text);
  // The length is read from c.text because the parameter has been moved from by now. An empty text
  // still gets one run of length 0, which holds its style.
  c.runs = {{c.text.size(), doc::CharStyle{}}};
  c.paragraphs = {{c.text.size(), doc::ParagraphStyle{}}};
  return c;
}

// Sets the flag instead of flipping it, so applying it twice to the same bytes gives the same
// runs.
const CharStyleEdit kBold = [](doc::CharStyle& s) { s.faux_bold = true; };

TEST(RestyleRuns, CharacterRangesSplitAndMerge) {
  doc::TextContent c = content_of("Hello world");
  // Ranges are byte offsets with the end left out: 0..5 cuts the single 11-byte run into 5 and 6.
  restyle_char_range(c, 0, 5, kBold);
  ASSERT_EQ(c.runs.size(), 2u);
  EXPECT_EQ(c.runs[0].len, 5u);
  EXPECT_TRUE(c.runs[0].style.faux_bold);
  EXPECT_EQ(c.runs[1].len, 6u);
  EXPECT_FALSE(c.runs[1].style.faux_bold);
  const auto before = c.runs;
  restyle_char_range(c, 0, 5, kBold);
  EXPECT_EQ(c.runs, before);
  // The rest made bold joins the first run.
  restyle_char_range(c, 5, 11, kBold);
  ASSERT_EQ(c.runs.size(), 1u);
  EXPECT_EQ(c.runs[0].len, 11u);
  // An empty range changes no run.
  doc::TextContent d = content_of("abc");
  // The caret lies inside "abc", and the run must not be left split at byte 2 either.
  restyle_char_range(d, 2, 2, kBold);
  EXPECT_EQ(d.runs.size(), 1u);
  EXPECT_FALSE(d.runs[0].style.faux_bold);
}

TEST(RestyleRuns, BaseFieldsFollowTheFirstRunAndEmptyTextKeepsTheTypingStyle) {
  const CharStyleEdit red = [](doc::CharStyle& s) { s.color = {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}; };
  doc::TextContent c = content_of("abcd");
  restyle_char_range(c, 2, 4, red);
  // The content's own color mirrors the first run, and bytes 0..2 are still black there.
  EXPECT_EQ(c.color, doc::kOpaqueBlack);
  restyle_char_range(c, 0, 1, red);
  // Now byte 0 belongs to a red run, so the base field has to follow it.
  EXPECT_EQ(c.color.c[0], 1.0f);
  doc::TextContent empty = content_of("");
  // In a text with bytes an empty range does nothing, but here the zero-length run is all that
  // holds the style for text typed later, so it has to be restyled and kept.
  restyle_char_range(empty, 0, 0, [](doc::CharStyle& s) { s.size_pt = 30; });
  ASSERT_EQ(empty.runs.size(), 1u);
  EXPECT_EQ(empty.runs[0].len, 0u);
  EXPECT_EQ(empty.runs[0].style.size_pt, 30.0f);
  EXPECT_EQ(empty.size_pt, 30.0f);
  restyle_paragraphs(empty, 0, 0, [](doc::ParagraphStyle& p) { p.hyphenate = true; });
  ASSERT_EQ(empty.paragraphs.size(), 1u);
  EXPECT_TRUE(empty.paragraphs[0].style.hyphenate);
}

TEST(RestyleRuns, ParagraphsRealignOnBoundaries) {
  const ParagraphStyleEdit right = [](doc::ParagraphStyle& p) { p.align = doc::TextAlign::Right; };
  doc::TextContent c = content_of("ab\ncd");
  // The break belongs to the paragraph it ends, so the paragraphs are bytes 0..3 and 3..5. The
  // range 1..4 touches both; each is restyled whole, and the two equal runs merge into one.
  restyle_paragraphs(c, 1, 4, right);
  ASSERT_EQ(c.paragraphs.size(), 1u);
  EXPECT_EQ(c.paragraphs[0].style.align, doc::TextAlign::Right);
  doc::TextContent d = content_of("ab\ncd");
  // Byte 3 is the first one after the break, so the first paragraph stays out of the range.
  restyle_paragraphs(d, 3, 5, right);
  ASSERT_EQ(d.paragraphs.size(), 2u);
  EXPECT_EQ(d.paragraphs[0].len, 3u);
  EXPECT_EQ(d.paragraphs[1].style.align, doc::TextAlign::Right);
  // A caret at the end of a text ending in a break centres the paragraph before it; the empty last
  // paragraph gets no run.
  doc::TextContent e = content_of("ab\n");
  restyle_paragraphs(e, 3, 3, [](doc::ParagraphStyle& p) { p.align = doc::TextAlign::Center; });
  ASSERT_EQ(e.paragraphs.size(), 1u);
  EXPECT_EQ(e.paragraphs[0].len, 3u);
  EXPECT_EQ(e.paragraphs[0].style.align, doc::TextAlign::Center);
  // A run boundary inside a paragraph moves to the paragraph's end, with the style of its first byte.
  doc::TextContent f = content_of("ab\ncd");
  doc::ParagraphStyle right_style;
  right_style.align = doc::TextAlign::Right;
  // The first run ends at byte 1, inside "ab". The edit below does nothing itself, yet the
  // boundary moves: the paragraph of 3 bytes takes the style of byte 0, Left, and the second
  // starts at byte 3 inside the right-aligned run.
  f.paragraphs = {{1, {}}, {4, right_style}};
  restyle_paragraphs(f, 0, 0, [](doc::ParagraphStyle&) {});
  ASSERT_EQ(f.paragraphs.size(), 2u);
  EXPECT_EQ(f.paragraphs[0].len, 3u);
  EXPECT_EQ(f.paragraphs[0].style.align, doc::TextAlign::Left);
  EXPECT_EQ(f.paragraphs[1].style.align, doc::TextAlign::Right);
}

// Runs of "ab" bold, "cd" italic, "ef" bold.
doc::TextContent three_runs() {
  doc::TextContent c = content_of("abcdef");
  doc::CharStyle bold, italic;
  bold.faux_bold = true;
  italic.italic = true;
  // The lengths must add up to the 6 bytes of the text. The outer runs are equal on purpose, so
  // they can merge once the middle one is gone.
  c.runs = {{2, bold}, {2, italic}, {2, bold}};
  return c;
}

TEST(ReplaceTextRange, InsertedTextTakesTheStyleBeforeIt) {
  doc::TextContent c = three_runs();
  replace_text_range(c, 2, 2, "X");  // at a boundary: the run that ends there
  EXPECT_EQ(c.text, "abXcdef");
  ASSERT_EQ(c.runs.size(), 3u);
  EXPECT_EQ(c.runs[0].len, 3u);
  // No run ends at byte 0, so the text takes the style of the run that starts there, which grows
  // from 3 to 4.
  replace_text_range(c, 0, 0, "Y");
  EXPECT_EQ(c.runs[0].len, 4u);
  EXPECT_TRUE(c.runs[0].style.faux_bold);
  EXPECT_EQ(c.paragraphs.at(0).len, c.text.size());
  // Deleting the whole middle run merges its equal neighbours.
  doc::TextContent d = three_runs();
  replace_text_range(d, 2, 4, "");
  ASSERT_EQ(d.runs.size(), 1u);
  EXPECT_EQ(d.runs[0].len, 4u);
  // Line breaks are normalised; a start past the end clamps; end before start deletes nothing.
  doc::TextContent e = three_runs();
  // The start 99 becomes 6, the end of the text. The inserted "\r\nz" shrinks to two bytes, so the
  // last run grows from 2 to 4.
  replace_text_range(e, 99, 0, "\r\nz");
  EXPECT_EQ(e.text, "abcdef\nz");
  EXPECT_EQ(e.runs.back().len, 4u);
}

TEST(ReplaceTextRange, EmptiedTextKeepsTheFirstStyle) {
  doc::TextContent c = three_runs();
  c.runs[0].style.size_pt = 30;
  // With every byte gone, each run would vanish and the style with it. The first run is kept at
  // length 0 instead, together with one paragraph run.
  replace_text_range(c, 0, c.text.size(), "");
  ASSERT_EQ(c.runs.size(), 1u);
  EXPECT_EQ(c.runs[0].len, 0u);
  EXPECT_TRUE(c.runs[0].style.faux_bold);
  EXPECT_EQ(c.size_pt, 30.0f);
  ASSERT_EQ(c.paragraphs.size(), 1u);
  // The new text fills the zero-length run instead of adding a second one beside it.
  replace_text_range(c, 0, 0, "new");
  EXPECT_EQ(c.runs.size(), 1u);
  EXPECT_EQ(c.runs[0].len, 3u);
  EXPECT_TRUE(c.runs[0].style.faux_bold);
}

TEST(FindTextMatches, FoldingWholeWordsAndBytes) {
  using Ranges = std::vector<doc::ByteRange>;
  // The first flag asks for matching case and the second for whole words. Ranges are byte offsets
  // with the end left out.
  EXPECT_EQ(find_text_matches("Hello hello HELLO", "hello", false, false),
            (Ranges{{0, 5}, {6, 11}, {12, 17}}));
  EXPECT_EQ(find_text_matches("Hello hello HELLO", "hello", true, false), (Ranges{{6, 11}}));
  // The underscore counts as part of a word and the full stop does not, so "cat_" is skipped and
  // the match at 16..19 is kept.
  EXPECT_EQ(find_text_matches("cat concat cat_ cat.", "cat", false, true), (Ranges{{0, 3}, {16, 19}}));
  EXPECT_EQ(find_text_matches("cat concat cat_ cat.", "cat", false, false).size(), 4u);
  // Folding never turns one character into two, so the sharp s does not match "ss". The literal is
  // split because the "e" would otherwise be read as another digit of the hex escape.
  EXPECT_TRUE(find_text_matches("stra\xC3\x9F"
                                "e",
                                "ss", false, false)
                  .empty());
  EXPECT_TRUE(find_text_matches("\xC4\xB0stanbul", "i", false, false).empty());
  // Folding reaches beyond ASCII. Each accented letter takes two bytes and the T one, which puts
  // the second match at 3..5.
  EXPECT_EQ(find_text_matches("\xC3\x89T\xC3\x89", "\xC3\xA9", false, false), (Ranges{{0, 2}, {3, 5}}));
  EXPECT_EQ(find_text_matches("na\xC3\xAFve", "ve", false, false), (Ranges{{4, 6}}));
  // The search goes on after the end of a match, so matches never overlap and a replacement can
  // use every range.
  EXPECT_EQ(find_text_matches("aaaa", "aa", false, false), (Ranges{{0, 2}, {2, 4}}));
  EXPECT_TRUE(find_text_matches("abc", "", false, false).empty());
  // Letters of other scripts are word characters too.
  EXPECT_TRUE(find_text_matches("\xC3\xA9"
                                "cat",
                                "cat", false, true)
                  .empty());
}

TEST(OpenTypeFeatures, OffRemovesOnAppendsOnceLigaturesAreSwitches) {
  doc::CharStyle s;
  s.features = {{"kern", 0}, {"smcp", 1}, {"kern", 1}};
  // Both old "kern" entries go, the one that says 0 as well, and a single one is appended at the
  // end.
  toggle_opentype_feature(s, "kern", true);
  EXPECT_EQ(s.features, (std::vector<doc::FontFeature>{{"smcp", 1}, {"kern", 1}}));
  toggle_opentype_feature(s, "kern", true);
  EXPECT_EQ(s.features.size(), 2u);
  toggle_opentype_feature(s, "smcp", false);
  EXPECT_EQ(s.features, (std::vector<doc::FontFeature>{{"kern", 1}}));

  // "liga" is the style's own switch: a ("liga", 1) pair already in the list stays as it is.
  s.features.push_back({"liga", 1});
  s.ligatures = true;
  toggle_opentype_feature(s, "liga", false);
  EXPECT_FALSE(s.ligatures);
  EXPECT_EQ(s.features.back(), (doc::FontFeature{"liga", 1}));
  // "dlig" is a switch of the style as well, so the list keeps its two entries.
  toggle_opentype_feature(s, "dlig", true);
  EXPECT_TRUE(s.discretionary_ligatures);
  EXPECT_EQ(s.features.size(), 2u);
}

TEST(PushRuns, EqualNeighboursMergeAndEmptyPushesAddNothing) {
  doc::CharStyle a, b;
  b.size_pt = a.size_pt + 1;
  std::vector<doc::TextRun> runs;
  for (uint64_t len : {3, 0, 2}) push_text_run(runs, len, a);
  EXPECT_EQ(runs, (std::vector<doc::TextRun>{{5, a}}));
  runs.clear();
  push_text_run(runs, 1, a);
  // The empty push must not leave a zero-length run, which would break up the sequence.
  push_text_run(runs, 0, b);
  push_text_run(runs, 2, b);
  // Only direct neighbours merge: this run equals the first one, but the run of b lies between
  // them.
  push_text_run(runs, 3, a);
  EXPECT_EQ(runs, (std::vector<doc::TextRun>{{1, a}, {2, b}, {3, a}}));

  // A sheet index of 0 is not the absence of one, and a NaN never equals itself.
  doc::ParagraphStyle plain, sheet, odd;
  sheet.style_sheet = 0;
  // The two pushes of this style compare unequal, so they stay apart as the third and fourth run.
  odd.space_after_pt = std::numeric_limits<float>::quiet_NaN();
  std::vector<doc::ParagraphRun> paragraphs;
  push_paragraph_run(paragraphs, 4, plain);
  push_paragraph_run(paragraphs, 4, sheet);
  push_paragraph_run(paragraphs, 1, odd);
  push_paragraph_run(paragraphs, 1, odd);
  ASSERT_EQ(paragraphs.size(), 4u);
  EXPECT_EQ(paragraphs[1].len, 4u);
  EXPECT_EQ(paragraphs[1].style.style_sheet, std::optional<uint32_t>(0));
  EXPECT_EQ(paragraphs[3].len, 1u);
}

}  // namespace
}  // namespace qv::edit::type_edits_test
