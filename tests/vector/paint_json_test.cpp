// The colour parameter form of the shape and type commands.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vector/paint_json.hpp"

namespace qv::vector::paint_json_test {
namespace {

using nlohmann::json;

TEST(ColorFromJson, HexStrings) {
  for (const char* text : {"ff8000", "#ff8000", "##FF8000", "#Ff8000"}) {
    const auto c = color_from_json(json(text));
    ASSERT_TRUE(c.has_value()) << text;
    EXPECT_EQ(c->mode, color::ColorMode::Rgb);
    EXPECT_FLOAT_EQ(c->c[0], 1.0f);
    EXPECT_FLOAT_EQ(c->c[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c->c[2], 0.0f);
    EXPECT_EQ(c->c[3], 0.0f);
    EXPECT_FLOAT_EQ(c->alpha, 1.0f);
  }
  const auto with_alpha = color_from_json(json("ff800080"));
  ASSERT_TRUE(with_alpha.has_value());
  EXPECT_FLOAT_EQ(with_alpha->alpha, 128.0f / 255.0f);
  for (const char* text : {"f80", "ff80zz", "", "#", "ff8000f", "ff80000000"})
    EXPECT_FALSE(color_from_json(json(text)).has_value()) << text;
}

TEST(ColorFromJson, Arrays) {
  const auto three = color_from_json(json::parse("[1, 0.5, 0]"));
  ASSERT_TRUE(three.has_value());
  EXPECT_FLOAT_EQ(three->c[1], 0.5f);
  EXPECT_FLOAT_EQ(three->alpha, 1.0f);

  const auto mixed = color_from_json(json::parse(R"([1, "x", 2, 0.25, 9])"));
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->c[1], 0.0f);
  EXPECT_EQ(mixed->c[2], 2.0f);  // unclamped
  EXPECT_FLOAT_EQ(mixed->alpha, 0.25f);
  EXPECT_EQ(mixed->c[3], 0.0f);

  const auto ints = color_from_json(json::parse("[-1, 0, 1]"));
  ASSERT_TRUE(ints.has_value());
  EXPECT_EQ(ints->c[0], -1.0f);
}

TEST(ColorFromJson, OtherFormsAndOverflowGiveNothing) {
  for (const char* text : {"[1, 0]", "[]", "null", "1", "true", R"({"r":1,"g":0,"b":0})", "[1e39, 0, 0]",
                           "[0, 0, 0, -1e300]"})
    EXPECT_FALSE(color_from_json(json::parse(text)).has_value()) << text;
  // An element past the alpha is ignored, even when it would overflow.
  EXPECT_TRUE(color_from_json(json::parse("[0, 0, 0, 1, 1e39]")).has_value());
}

}  // namespace
}  // namespace qv::vector::paint_json_test
