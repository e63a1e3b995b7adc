/*
 * Checks how text style sheets combine into finished styles and how local edits survive a change
 * of sheet. Most cases start from sample_sheets, resolve a character or paragraph style from it,
 * then change a field and ask for the overrides or rebase onto other sheets. Attribute sets are
 * written as JSON text and go through attrs, so expectations depend on JSON number and string
 * types as well as on values. The remaining cases cover applying attributes directly, comparing
 * two attribute sets and choosing a free sheet name.
 */
#include "doc/style_sheets.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::doc::style_sheets_test {
namespace {

using nlohmann::json;

// Malformed JSON throws from json::parse, so a typo in a test literal surfaces as an exception
// rather than as an empty attribute set.
StyleAttrs attrs(const char* text) { return style_attrs_from_object(json::parse(text)); }

// The expected style is a copy of base with one field changed, so the whole-style comparison also
// catches an attribute that disturbs a neighbouring field.
TEST(ApplyAttrs, ReplacesOnlyGivenMembers) {
  CharStyle base;
  base.font_family = "Inter";
  base.style_sheet = 2;
  auto r = apply_char_attrs(base, attrs(R"({"size_pt":24})"));
  ASSERT_TRUE(r) << r.error();
  CharStyle want = base;
  want.size_pt = 24;
  EXPECT_EQ(*r, want);
  // A style_sheet member is accepted but has no effect: base keeps its reference 2, not 5. Sheet
  // references are not set through attributes.
  r = apply_char_attrs(base, attrs(R"({"style_sheet":5})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, base);
  r = apply_char_attrs(base, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, base);
}

// Error texts are compared in full. In the second case the key itself contains a quote, and the
// message escapes it again, so the expected text holds a backslash before that quote.
TEST(ApplyAttrs, Failures) {
  struct Case {
    const char* attrs;
    const char* err;
  } cases[] = {
      {R"({"bogus":1})", "unknown style attribute \"bogus\""},
      {R"({"we\"ird":1})", "unknown style attribute \"we\\\"ird\""},
      {R"({"size_pt":"big"})", "invalid type: string \"big\", expected f32"},
      // A size beyond f32 is refused here rather than stored as infinity (written as null later).
      {R"({"size_pt":1e39})", "invalid value: floating point `1e+39`, expected f32"},
  };
  for (const auto& c : cases) {
    auto r = apply_char_attrs(CharStyle{}, attrs(c.attrs));
    ASSERT_FALSE(r) << c.attrs;
    EXPECT_EQ(r.error(), c.err);
  }
  // size_pt is valid for characters, yet a paragraph style rejects it as unknown: the two kinds
  // have separate sets of attribute names.
  auto p = apply_paragraph_attrs(ParagraphStyle{}, attrs(R"({"size_pt":3})"));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "unknown style attribute \"size_pt\"");
}

// Sizes differ at each level (basic 10, paragraph sheet 11, character sheet 14), so a resolved
// size shows which level supplied it. Changing these numbers means retracing the Resolve,
// Overrides and Rebase expectations.
TextStyles sample_sheets() {
  TextStyles s;
  s.basic.para_attrs = attrs(R"({"align":"Center"})");
  s.basic.char_attrs = attrs(R"({"size_pt":10, "font_family":"Basic Sans"})");
  s.paragraph.push_back({4, "Body", attrs(R"({"space_after_pt":6})"), attrs(R"({"size_pt":11, "italic":true})")});
  s.paragraph.push_back({4, "Shadowed duplicate", attrs(R"({"space_after_pt":99})"), {}});
  s.character.push_back({7, "Strong", attrs(R"({"weight":700, "size_pt":14})")});
  s.character.push_back({8, "Broken", attrs(R"({"weight":"heavy", "underline":true})")});
  return s;
}

// Layers apply from basic to paragraph sheet to character sheet, later ones replacing what they
// name and leaving the rest.
TEST(Resolve, PrecedenceAndReferences) {
  const TextStyles s = sample_sheets();
  ParagraphStyle p = resolve_paragraph_style(s, 4);
  EXPECT_EQ(p.align, TextAlign::Center);
  EXPECT_EQ(p.space_after_pt, 6.0f);  // first definition with id 4 wins
  EXPECT_EQ(p.style_sheet, 4u);
  // Id 0, an id with no definition and no id at all give the same result: basic attributes alone
  // and an empty reference. The unknown 99 is not carried into the resolved style.
  for (auto ref : {std::optional<uint32_t>{0}, std::optional<uint32_t>{99}, std::optional<uint32_t>{}}) {
    ParagraphStyle q = resolve_paragraph_style(s, ref);
    EXPECT_EQ(q.align, TextAlign::Center);
    EXPECT_EQ(q.space_after_pt, 0.0f);
    EXPECT_FALSE(q.style_sheet);
  }

  // The family passed in is just a starting value: the basic sheet names "Basic Sans", which
  // replaces "Inter". Italic comes from paragraph sheet 4, since sheet 7 does not mention it.
  CharStyle c = resolve_char_style(s, "Inter", 4, 7);
  EXPECT_EQ(c.font_family, "Basic Sans");
  EXPECT_EQ(c.size_pt, 14.0f);  // character over paragraph over basic
  EXPECT_TRUE(c.italic);
  EXPECT_EQ(c.weight, 700);
  EXPECT_EQ(c.style_sheet, 7u);
  // A character sheet that fails to apply is skipped whole, but still referenced.
  CharStyle b = resolve_char_style(s, "Inter", 0, 8);
  // Underline is valid in sheet 8, but the bad weight in the same sheet discards both. Size 10
  // shows that the basic attributes still apply.
  EXPECT_EQ(b.weight, 400);
  EXPECT_FALSE(b.underline);
  EXPECT_EQ(b.size_pt, 10.0f);
  EXPECT_EQ(b.style_sheet, 8u);
  // With no sheets defined, the passed family survives and the other fields keep their defaults;
  // the undefined reference 3 is dropped.
  CharStyle none = resolve_char_style(TextStyles{}, "Inter", std::nullopt, 3);
  EXPECT_EQ(none.font_family, "Inter");
  EXPECT_EQ(none.size_pt, 12.0f);
  EXPECT_EQ(none.color, kOpaqueBlack);
  EXPECT_FALSE(none.style_sheet);
}

// The character sheet is not an argument here; it is taken from the reference 7 inside c. A style
// fresh from resolving therefore has no overrides until a field is edited.
TEST(Overrides, OnlyWhatDiffersFromResolved) {
  const TextStyles s = sample_sheets();
  CharStyle c = resolve_char_style(s, "Inter", 4, 7);
  EXPECT_TRUE(char_style_overrides(s, c, 4, "Inter").empty());
  c.size_pt = 30;
  auto o = char_style_overrides(s, c, 4, "Inter");
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o.begin()->first, "size_pt");
  ParagraphStyle p = resolve_paragraph_style(s, 4);
  p.hyphenate = true;
  auto po = paragraph_style_overrides(s, p);
  ASSERT_EQ(po.size(), 1u);
  EXPECT_TRUE(po.contains("hyphenate"));
}

// Rebasing keeps the difference from the old sheets and lays it over the style resolved from the
// new ones.
TEST(Rebase, KeepsOverridesOnNewSheets) {
  const TextStyles s = sample_sheets();
  CharStyle c = resolve_char_style(s, "Inter", 4, 7);
  c.underline = true;
  // Onto itself: unchanged.
  EXPECT_EQ(rebase_char_style(s, s, c, 4, 4, 7, "Inter"), c);
  // Onto no character sheet: the sheet's weight goes, the override stays.
  CharStyle r = rebase_char_style(s, s, c, 4, 4, std::nullopt, "Inter");
  // Without sheet 7, weight returns to the default 400 and size falls from 14 to the 11 of
  // paragraph sheet 4.
  EXPECT_EQ(r.weight, 400);
  EXPECT_EQ(r.size_pt, 11.0f);
  EXPECT_TRUE(r.underline);
  EXPECT_FALSE(r.style_sheet);

  ParagraphStyle p = resolve_paragraph_style(s, 4);
  p.start_indent_pt = 5;
  EXPECT_EQ(rebase_paragraph_style(s, s, p, 4), p);
  ParagraphStyle q = rebase_paragraph_style(s, s, p, 0);
  EXPECT_EQ(q.space_after_pt, 0.0f);
  EXPECT_EQ(q.start_indent_pt, 5.0f);
  EXPECT_FALSE(q.style_sheet);
  // Rebasing onto the same undefined id still clears the reference, because resolving 42 yields
  // none.
  ParagraphStyle dangling;
  dangling.style_sheet = 42;
  ParagraphStyle back = rebase_paragraph_style(s, s, dangling, 42);
  EXPECT_FALSE(back.style_sheet);
}

// Integer 12 and floating 12.0 count as different here, although the JSON library's own equality
// treats them as equal. Lists are compared whole, and members found only in the base are not
// reported.
TEST(Differences, StrictJsonEquality) {
  struct Case {
    const char* text;
    const char* base;
    const char* want;
  } cases[] = {
      {R"({"size_pt":12,"font_family":"A"})", R"({"size_pt":12})", R"({"font_family":"A"})"},
      {R"({"size_pt":12})", R"({"size_pt":12.0})", R"({"size_pt":12})"},
      {R"({})", R"({"size_pt":12})", R"({})"},
      {R"({"a":1})", R"({})", R"({"a":1})"},
      {R"({"features":[{"tag":"liga","value":1}]})", R"({"features":[{"tag":"liga","value":1}]})", R"({})"},
      {R"({"features":[{"tag":"liga","value":1}]})", R"({"features":[{"tag":"liga","value":2}]})",
       R"({"features":[{"tag":"liga","value":1}]})"},
      {R"({"features":[1,2]})", R"({"features":[1]})", R"({"features":[1,2]})"},
  };
  for (const auto& c : cases) {
    StyleAttrs got = style_attribute_differences(attrs(c.text), attrs(c.base));
    EXPECT_EQ(style_attrs_to_value(got).dump(), json::parse(c.want).dump()) << c.text << " vs " << c.base;
  }
}

// The flag selects the list: true for paragraph sheets, false for character sheets. A name taken
// in the other list does not block a candidate, as the last case shows.
TEST(UniqueStyleName, SkipsTakenNamesOfTheChosenList) {
  TextStyles s;
  s.character.push_back({1, "Character Style 1", {}});
  s.paragraph.push_back({1, "Paragraph Style 2", {}, {}});
  EXPECT_EQ(unique_style_name(s, false, "Character Style"), "Character Style 2");
  EXPECT_EQ(unique_style_name(s, true, "Paragraph Style"), "Paragraph Style 1");
  EXPECT_EQ(unique_style_name(s, true, "Character Style"), "Character Style 1");
}

}  // namespace
}  // namespace qv::doc::style_sheets_test
