/*
 * Checks that stored character and paragraph runs are fitted to the text they style. Stored
 * lengths may be short, long or split a character; the fitted runs cover the text's bytes exactly.
 * Missing runs are filled from defaults, which for characters come from the content's own family
 * and size.
 */
#include "doc/text_content.hpp"

#include <gtest/gtest.h>

namespace qv::doc::text_content_test {
namespace {

CharStyle styled(float size) {
  CharStyle s;
  s.size_pt = size;
  return s;
}

// Lengths count UTF-8 bytes. Zero-length runs are dropped unless the text is empty, when a single
// run of length 0 carries the style. The UINT64_MAX case requires that adding up lengths does not
// overflow.
TEST(TextRuns, CutToText) {
  const CharStyle A = styled(1), B = styled(2), C = styled(3);
  TextContent base;
  base.font_family = "Content Family";
  base.size_pt = 33;
  const CharStyle def = content_default_char_style(base);
  EXPECT_EQ(def.font_family, "Content Family");
  EXPECT_EQ(def.size_pt, 33.0f);
  struct Case {
    std::string text;
    std::vector<TextRun> stored;
    std::vector<TextRun> want;
  } cases[] = {
      {"", {}, {{0, def}}},
      {"", {{4, B}, {1, C}}, {{0, B}}},
      {"abc", {{5, A}}, {{3, A}}},
      {"abc", {{1, A}, {1, B}}, {{1, A}, {2, B}}},
      {"abc", {{0, A}, {0, B}}, {{3, def}}},
      {"abc", {{1, A}, {0, B}, {2, C}}, {{1, A}, {2, C}}},
      {"a\xC3\xA9", {{2, A}, {1, B}}, {{3, A}}},  // boundary inside a character moves to its end
      {"abc", {{UINT64_MAX, A}, {1, B}}, {{3, A}}},
      {"ab", {}, {{2, def}}},
  };
  for (const auto& c : cases) {
    TextContent t = base;
    t.text = c.text;
    t.runs = c.stored;
    EXPECT_EQ(text_runs_for_text(t), c.want) << c.text << " with " << c.stored.size() << " runs";
  }
}

TEST(TextRuns, ParagraphDefaults) {
  TextContent t;
  // Empty text still yields one paragraph run, so callers have a style to read.
  auto p = paragraph_runs_for_text(t);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].len, 0u);
  EXPECT_EQ(p[0].style, ParagraphStyle{});
  t.text = "line one\nline two";
  ParagraphStyle right;
  right.align = TextAlign::Right;
  t.paragraphs = {{9, right}};
  p = paragraph_runs_for_text(t);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].len, t.text.size());  // last run lengthened to the end
  EXPECT_EQ(p[0].style.align, TextAlign::Right);
}

}  // namespace
}  // namespace qv::doc::text_content_test
