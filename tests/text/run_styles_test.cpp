// A run's style properties for the paragraph engine and their settings texts: the family list with its
// fallback chain, size, weight and spacing, the OpenType feature and variation settings, the locale, and
// where paragraphs end.
#include "text/run_styles.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::text::run_styles_test {
namespace {

const std::vector<std::string> kFallbacks{"Inter", "Noto Sans CJK JP"};

TEST(RunStyleProperties, FamiliesSizeWeightAndSpacing) {
  doc::CharStyle s;
  s.font_family = "Source Serif";
  // The last argument, 7 here, comes back unchanged as `style`. The second is the scale from
  // points to pixels, and 1 leaves sizes as they are.
  RunStyleProperties p = run_style_properties(s, 1, kFallbacks, 7);
  EXPECT_EQ(p.families, (std::vector<std::string>{"Source Serif", "Inter", "Noto Sans CJK JP", "sans-serif"}));
  EXPECT_EQ(font_stack_text(p.families), R"("Source Serif", "Inter", "Noto Sans CJK JP", sans-serif)");
  EXPECT_EQ(p.style, 7u);
  // An empty family is skipped, not passed on as a quoted empty name, so the stack starts at the
  // first fallback.
  s.font_family.clear();
  EXPECT_EQ(font_stack_text(run_style_properties(s, 1, kFallbacks, 0).families),
            R"("Inter", "Noto Sans CJK JP", sans-serif)")
      << "no family of its own: the fallbacks lead";

  struct Case {
    float scale, size_pt, tracking;
    uint16_t weight;
    float size_px, spacing;
    uint16_t weight_out;
  };
  // Size is points times scale, and spacing is tracking in thousandths of that pixel size: 12 *
  // 300 / 72 = 50 px, and 50 * 100 / 1000 = 5 px. Size has a floor of 0.01 px, which zero,
  // infinity and NaN all land on, so infinity is not treated as a large size. NaN tracking counts
  // as 0, and weight is held within 1 to 1000.
  const Case cases[] = {
      {300.0f / 72.0f, 12, 100, 400, 50, 5, 400},
      {1, 0, 0, 0, 0.01f, 0, 1},
      {1, 10, -50, 1200, 10, -0.5f, 1000},
      {1, std::numeric_limits<float>::infinity(), 10, 700, 0.01f, 0.0001f, 700},
      {1, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 100, 0.01f, 0, 100},
  };
  for (const Case& c : cases) {
    s.size_pt = c.size_pt;
    s.tracking = c.tracking;
    s.weight = c.weight;
    p = run_style_properties(s, c.scale, kFallbacks, 0);
    EXPECT_NEAR(p.size_px, c.size_px, 1e-4) << c.size_pt;
    EXPECT_NEAR(p.letter_spacing, c.spacing, 1e-4) << c.size_pt << " " << c.tracking;
    EXPECT_EQ(p.weight, c.weight_out) << c.weight;
  }
}

TEST(RunStyleProperties, QuotedFamilyNamesLoseQuotesAndBackslashes) {
  EXPECT_EQ(quote_family_name("Fo\"o\\Bar"), "\"FooBar\"");
  EXPECT_EQ(quote_family_name(""), "\"\"");
  EXPECT_EQ(quote_family_name("It's, here"), "\"It's, here\"") << "nothing else is escaped";
  // Position decides, not spelling: the same word is quoted as the first entry and bare as the
  // last.
  EXPECT_EQ(font_stack_text({"sans-serif", "Inter", "sans-serif"}), R"("sans-serif", "Inter", sans-serif)")
      << "only the last generic family is bare";
}

TEST(RunStyleProperties, FeatureSettingsFollowKerningLigaturesAndCaps) {
  struct Case {
    const char* what;
    void (*edit)(doc::CharStyle&);
    const char* text;
  };
  // Only departures from the default style produce a setting, so an untouched style gives empty
  // text. Any kerning other than the default, a manual kern value or a NaN one included, turns the
  // font's own kerning off. All caps adds no feature, whereas small caps adds "smcp".
  const Case cases[] = {
      {"defaults", [](doc::CharStyle&) {}, ""},
      {"optical", [](doc::CharStyle& s) { s.kerning = doc::Kerning::Optical; }, R"("kern" 0)"},
      {"off", [](doc::CharStyle& s) { s.kerning = doc::Kerning::Off; }, R"("kern" 0)"},
      {"manual kern", [](doc::CharStyle& s) { s.kern = 25; }, R"("kern" 0)"},
      {"kern NaN", [](doc::CharStyle& s) { s.kern = std::numeric_limits<float>::quiet_NaN(); }, R"("kern" 0)"},
      {"no ligatures, small caps",
       [](doc::CharStyle& s) {
         s.ligatures = false;
         s.caps = doc::Caps::SmallCaps;
       },
       R"("liga" 0, "clig" 0, "smcp" 1)"},
      {"all caps", [](doc::CharStyle& s) { s.caps = doc::Caps::AllCaps; }, ""},
      {"discretionary and own",
       [](doc::CharStyle& s) {
         s.discretionary_ligatures = true;
         // Tags must have four characters: "swash" has five bytes and the accented one three, so
         // both are dropped. The survivors keep their order and follow the setting derived from
         // the ligature flag.
         s.features = {{"ss01", 1}, {"swash", 1}, {"c\xc3\xa9", 1}, {"salt", 3}};
       },
       R"("dlig" 1, "ss01" 1, "salt" 3)"},
  };
  for (const Case& c : cases) {
    doc::CharStyle s;
    c.edit(s);
    EXPECT_EQ(join_settings(feature_settings(s)), c.text) << c.what;
    EXPECT_EQ(run_style_properties(s, 1, {}, 0).features.size(), feature_settings(s).size()) << c.what;
  }
}

TEST(RunStyleProperties, VariationSettingsAreShortestFixedDecimals) {
  doc::CharStyle s;
  EXPECT_EQ(join_settings(variation_settings(s)), "");
  // Values print without an exponent and with no more digits than needed: 1e-3f becomes 0.001 and
  // 0.1f stays 0.1. The overlong tag and the NaN value do not reach the text.
  s.variations = {{"wght", 650}, {"wdth", 87.5f}, {"opsz", 0.1f}, {"slnt", -12}, {"GRAD", 1e-3f},
                  {"toolong", 1}, {"XTRA", std::numeric_limits<float>::quiet_NaN()}};
  EXPECT_EQ(join_settings(variation_settings(s)),
            R"("wght" 650, "wdth" 87.5, "opsz" 0.1, "slnt" -12, "GRAD" 0.001)");
  EXPECT_EQ(run_style_properties(s, 1, {}, 0).variations.size(), 6u) << "the five-letter axis is left out";
}

TEST(RunStyleProperties, TheLocaleIsAWellFormedLanguageTag) {
  struct Case {
    std::optional<std::string> language;
    std::optional<std::string> locale;
  };
  // A malformed tag is rejected whole, not trimmed: "en-" gives no locale instead of "en". A lone
  // "x" fails because that prefix needs a subtag after it. An empty string ends up the same as no
  // language.
  const Case cases[] = {
      {"ja-JP", "ja-JP"},
      {"en", "en"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"not a tag", std::nullopt},
      {"x", std::nullopt},
      {"en-", std::nullopt},
  };
  for (const Case& c : cases) {
    doc::CharStyle s;
    s.language = c.language;
    EXPECT_EQ(run_style_properties(s, 1, {}, 0).language, c.locale) << c.language.value_or("(none)");
  }
}

TEST(ParagraphRangesTest, BreaksBelongToTheParagraphTheyEnd) {
  using R = std::vector<std::pair<uint64_t, uint64_t>>;
  // Ranges are half-open start and end offsets. Empty text still has one paragraph, so the result
  // is not an empty list.
  EXPECT_EQ(paragraph_ranges(""), (R{{0, 0}}));
  EXPECT_EQ(paragraph_ranges("a\nb"), (R{{0, 2}, {2, 3}}));
  // CR followed by LF is a single break; counted separately, they would add a paragraph between
  // "a" and "b".
  EXPECT_EQ(paragraph_ranges("a\r\nb"), (R{{0, 3}, {3, 4}}));
  // Each lone CR ends a paragraph, and a break at the very end leaves an empty one after it, here
  // {3, 3}.
  EXPECT_EQ(paragraph_ranges("a\r\r"), (R{{0, 2}, {2, 3}, {3, 3}}));
}

}  // namespace
}  // namespace qv::text::run_styles_test
