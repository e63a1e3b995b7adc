#include "doc/patterns.hpp"

#include <gtest/gtest.h>

namespace qv::doc::patterns_test {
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

TEST(Patterns, BuiltInIdsFollowTheContent) {
  auto checkerboard = [](float dark, raster::SampleType sample = raster::SampleType::U8) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, sample, true});
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const float v = ((x / 8 + y / 8) % 2) ? dark : 1.0f;
        const float px[4] = {v, v, v, 1};
        raster::write_pixel(s, x, y, px);
      }
    return s;
  };
  const Pattern a = make_builtin_pattern("Checkerboard", checkerboard(0.8f), 16, 16);
  // Saved documents name patterns by id: the id of a built-in pattern must not change between versions.
  EXPECT_EQ(a.id, "6aee66e7-420b-4544-f547-1a9240fd6129");
  EXPECT_EQ(a.name, "Checkerboard");
  EXPECT_EQ(a.width, 16u);
  EXPECT_EQ(make_builtin_pattern("Checkerboard", checkerboard(0.8f), 16, 16).id, a.id);

  raster::Surface one_sample = checkerboard(0.8f);
  const float changed[4] = {1, 1, 0.99f, 1};
  raster::write_pixel(one_sample, 3, 3, changed);
  const std::string others[] = {
      make_builtin_pattern("Checkerboard", std::move(one_sample), 16, 16).id,
      make_builtin_pattern("Checkerboard", checkerboard(1.0f), 16, 16).id,
      make_builtin_pattern("Checkerboard ", checkerboard(0.8f), 16, 16).id,
      make_builtin_pattern("Checkerboard", checkerboard(0.8f), 16, 15).id,
      // the same values as float samples: only the format text differs
      make_builtin_pattern("Checkerboard", checkerboard(1.0f, raster::SampleType::F32), 16, 16).id,
  };
  for (const std::string& id : others) EXPECT_NE(id, a.id);
  EXPECT_NE(others[4], others[1]);  // white in float samples against white in bytes
  EXPECT_EQ(a.id.size(), 36u);
}

TEST(Patterns, BuiltInIdsHashEverySizeByte) {
  // Widths of 256 and more reach the size's higher bytes, where a shortcut for the chain goes wrong;
  // the expected id was computed independently, byte by byte.
  const Pattern wide = make_builtin_pattern("Wide", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}),
                                            300, 1);
  EXPECT_EQ(wide.id, "117d5246-fe84-9a90-3fde-84a6f6ab631d");
}

}  // namespace
}  // namespace qv::doc::patterns_test
