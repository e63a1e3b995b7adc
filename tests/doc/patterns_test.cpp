#include "doc/patterns.hpp"

#include <gtest/gtest.h>

namespace qv::doc {
namespace {

using namespace std::string_literals;

TEST(Patterns, StripZstringKey) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"$$$/Presets/Patterns/Bubbles=Bubbles\0\0"s, "Bubbles"},
      {"$$$/NoEquals"s, "$$$/NoEquals"},
      {"$$$/Key="s, ""},
      {"$$$/"s, "$$$/"},
      {"abc"s, "abc"},
      {"a\0b\0"s, "a\0b"s},
      {"$$$/a=b=c"s, "b=c"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_zstring_key(c.in), c.want) << c.in;
}

Pattern pat(std::string id, std::string name) {
  Pattern p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

TEST(Patterns, LookupOrder) {
  const std::vector<Pattern> list = {pat("p1", "Stone"), pat("p2", "stone"),
                                     pat("p3", "$$$/Presets/Bubbles=Bubbles\0\0"s), pat("p4", ""),
                                     pat("p5", "\xC3\x89t\xC3\xA9")};
  auto find = [&](std::string_view id, std::string_view name) {
    const Pattern* p = find_preset_by_id_or_name(list, id, name);
    return p ? p->id : std::string("none");
  };
  EXPECT_EQ(find("p2", "Stone"), "p2");
  EXPECT_EQ(find("missing", "Stone"), "p1");
  EXPECT_EQ(find("", "stone"), "p2");  // exact match beats the earlier loose one
  EXPECT_EQ(find("", "STONE"), "p1");
  EXPECT_EQ(find("", "bubbles"), "p3");
  EXPECT_EQ(find("missing", ""), "none");  // an empty name never matches the unnamed pattern
  EXPECT_EQ(find("", "\xC3\xA9t\xC3\xA9"), "none");  // only ASCII letters fold
  EXPECT_EQ(find_preset_by_id_or_name({}, "", "x"), nullptr);
}

TEST(PatternIds, FirstOfEachNameInOrder) {
  std::vector<Pattern> pats(3);
  pats[0].id = "p1", pats[0].name = "Dots";
  pats[1].id = "p2", pats[1].name = "Grid";
  pats[2].id = "p3", pats[2].name = "Dots";
  const std::vector<std::string> names{"Dots", "Nope", "Grid", "Dots"};
  EXPECT_EQ(pattern_ids_for_names(names, pats), (std::vector<std::string>{"p1", "p2", "p1"}));
}

}  // namespace
}  // namespace qv::doc
