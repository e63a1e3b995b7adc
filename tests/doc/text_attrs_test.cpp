// Style attribute overrides and checks of attribute maps.
#include "doc/text_attrs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::doc::text_attrs_test {
namespace {

// Parses through the same conversion the library offers for JSON objects, so values keep their
// JSON types.
doc::StyleAttrs attrs(const char* json_text) {
  return doc::style_attrs_from_object(nlohmann::json::parse(json_text));
}

TEST(TextAttrs, MapsAndOverrides) {
  doc::CharStyle c;
  c.style_sheet = 4;
  EXPECT_FALSE(char_style_attrs(c).contains("style_sheet"));
  EXPECT_TRUE(char_style_attrs(c).contains("postscript_name"));
  EXPECT_TRUE(char_attr_overrides(c, doc::CharStyle{}).empty());  // only the sheet reference differs

  doc::CharStyle d = c;
  // The next float above the current size is the smallest possible change, so the comparison must
  // be exact, without a tolerance.
  d.size_pt = std::nextafter(c.size_pt, 100.0f);
  d.underline = true;
  const auto o = char_attr_overrides(d, c);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_TRUE(o.contains("size_pt"));
  EXPECT_TRUE(o.contains("underline"));

  doc::ParagraphStyle p;
  p.space_before_pt = 6;
  const auto po = paragraph_attr_overrides(p, doc::ParagraphStyle{});
  ASSERT_EQ(po.size(), 1u);
  EXPECT_EQ(po.begin()->first, "space_before_pt");
}

// The checks return a message on failure and nothing on success, so EXPECT_FALSE means the
// attributes were accepted.
TEST(TextAttrs, ChecksReportTheFirstProblem) {
  EXPECT_FALSE(check_char_attrs({}));
  // A style_sheet member passes whatever its type, as its value is not checked.
  EXPECT_FALSE(check_char_attrs(attrs(R"({"style_sheet": "anything"})")));
  // Null is a valid value for these three because the style holds them as optional.
  EXPECT_FALSE(check_char_attrs(attrs(R"({"postscript_name": null, "leading_pt": null, "language": null})")));
  EXPECT_FALSE(check_paragraph_attrs(attrs(R"({"space_after_pt": 3})")));

  const auto capital = check_char_attrs(attrs(R"({"Weight": 700})"));
  ASSERT_TRUE(capital);
  EXPECT_NE(capital->find("unknown style attribute"), std::string::npos);
  EXPECT_NE(capital->find("Weight"), std::string::npos);
  // "aaa" is reported although "zzz" is written first: problems are found in key order, not in the
  // order of the text.
  const auto two = check_char_attrs(attrs(R"({"zzz": 1, "aaa": 2})"));
  ASSERT_TRUE(two);
  EXPECT_NE(two->find("aaa"), std::string::npos);
  // A known name with a bad value must give a different message from an unknown name.
  const auto wrong_kind = check_char_attrs(attrs(R"({"weight": "bold"})"));
  ASSERT_TRUE(wrong_kind);
  EXPECT_EQ(wrong_kind->find("unknown style attribute"), std::string::npos);
  // Attributes of the other kind of style are unknown.
  EXPECT_TRUE(check_char_attrs(attrs(R"({"space_after_pt": 3})")));
  EXPECT_TRUE(check_paragraph_attrs(attrs(R"({"weight": 700})")));
}

}  // namespace
}  // namespace qv::doc::text_attrs_test
