// Parameter readers, option names, hex colours and asset folders.
#include "engine/params.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "support/engine_fixture.hpp"

namespace qv::engine::params_test {
namespace {

using nlohmann::json;

// An error's `message` is the bare complaint, while `text()` puts the command's name in front. The
// readers return a result that may hold an error, and some hold an optional inside it, hence the
// double dereference on arrays.
TEST(ParamsTest, Readers) {
  const json v = {{"amount", 250},     {"name", "x"},    {"flag", 1},           {"none", nullptr},
                  {"obj", {{"a", 1}}}, {"arr2", {1, 2}}, {"arr3", {1, "a", 3}}, {"arr", {-2e6, 0.5, 2e6}}};
  const CommandParams p{"filter.test", &v};
  EXPECT_EQ(*read_clamped_f32(p, "amount", 0, 0, 100), 100.0f);
  // The default goes through the same clamp as a given value: 150 becomes 100.
  EXPECT_EQ(*read_clamped_f32(p, "missing", 150, 0, 100), 100.0f);
  EXPECT_EQ(read_clamped_f32(p, "name", 0, 0, 1).error().text(),
            "invalid parameters for `filter.test`: `name` must be a number");
  // No conversion takes place: the number 1 is an error for a flag, while a null counts as absent
  // and gives the default.
  EXPECT_EQ(read_bool(p, "flag", false).error().message, "`flag` must be true or false");
  EXPECT_EQ(*read_bool(p, "none", true), true);
  EXPECT_EQ(read_optional_object(p, "name").error().message, "`name` must be an object");
  // The nested parameters carry the outer command's id, so an error found inside them still names
  // the command that was run.
  EXPECT_EQ((*read_optional_object(p, "obj"))->id, "filter.test");
  // A wrong length is reported for the array as a whole. With the right length, a bad element is
  // reported under the array's key, without its position.
  EXPECT_EQ(read_f32_array(p, "arr2", 3).error().message, "`arr2` must be an array of 3 numbers");
  EXPECT_EQ(read_f32_array(p, "arr3", 3).error().message, "`arr3` must be a number");
  // Elements are clamped to a million either way: -2e6 becomes -1e6, 2e6 becomes 1e6 and 0.5
  // stays.
  EXPECT_EQ(**read_f32_array(p, "arr", 3), (std::vector<float>{-1e6f, 0.5f, 1e6f}));

  // Null and non-object parameters read as empty.
  for (const json& empty : {json(), json(5), json::array({1})}) {
    const CommandParams q{"x", &empty};
    EXPECT_EQ(*read_clamped_f32(q, "amount", 3, 0, 10), 3.0f);
    EXPECT_EQ(*read_bool(q, "flag", true), true);
    // An absent array is a successful read that holds nothing, not an error: the first dereference
    // passes and the optional inside is empty.
    EXPECT_FALSE(*read_f32_array(q, "arr", 3));
  }
  const json tint = {{"tintColor", "#gg0000"}};
  EXPECT_EQ(read_tint_color({"a", &tint}, {}).error().message,
            "`tintColor` must be \"#rrggbb\" or [r, g, b] in 0..1");
}

TEST(ParamsTest, NumbersAreClampedBeforeTheyNarrow) {
  // 1e39 and -1e300 are finite as doubles but lie outside what an f32 can hold. Clamped first,
  // they land on the ends of the range, 2 and -1; the narrowing then has nothing to overflow.
  const json v = {{"huge", 1e39}, {"tiny", -1e300}, {"nan", NAN}, {"inf", INFINITY}, {"int", 7}};
  const CommandParams p{"x", &v};
  EXPECT_EQ(*read_clamped_f32(p, "huge", 0, -1, 2), 2.0f);
  EXPECT_EQ(*read_clamped_f32(p, "tiny", 0, -1, 2), -1.0f);
  EXPECT_EQ(*read_clamped_f32(p, "int", 0, -1, 20), 7.0f);
  // Not finite is not a number: a stored value must write back to something that reads again.
  EXPECT_EQ(read_clamped_f32(p, "nan", 0, -1, 2).error().message, "`nan` must be a number");
  EXPECT_EQ(read_clamped_f32(p, "inf", 0, -1, 2).error().message, "`inf` must be a number");
  EXPECT_EQ(*read_clamped_f32(p, "absent", NAN, -1, 2), -1.0f);  // a NaN default reads as the low end
}

TEST(ParamsTest, RgbFromParamValue) {
  // The hex pair 80 is 128, so the green part is 128 / 255, about 0.502.
  const Rgb orange{1, 128 / 255.0f, 0};
  // This reader is lenient: case doesn't matter, the leading # may be absent or repeated, and
  // characters after the sixth digit are ignored. read_color_arg refuses that last form.
  for (const json& good : {json("#FF8000"), json("ff8000"), json("##ff8000"), json("#ff8000zz")})
    EXPECT_EQ(*rgb_from_param_value("id", "c", good), orange) << good.dump();
  // Components are clamped to 0..1 and a fourth is ignored, so 2, -1, 0.5, 7 reads as 1, 0, 0.5.
  EXPECT_EQ(*rgb_from_param_value("id", "c", json{2, -1, 0.5, 7}), (Rgb{1, 0, 0.5f}));
  // Too few digits, letters that aren't hex, too few numbers, an element that isn't a finite
  // number and a bare number all get one and the same message.
  for (const json& bad : {json("#f80"), json("#ff800"), json("#gg8000"), json{1, 0.5}, json{1, "x", 0},
                          json(3), json{1, NAN, 0}})
    EXPECT_EQ(rgb_from_param_value("id", "c", bad).error().text(),
              "invalid parameters for `id`: `c` must be \"#rrggbb\" or [r, g, b] in 0..1")
        << bad.dump();
  EXPECT_EQ(unknown_filter_error("f", "x").text(), "invalid parameters for `f`: unknown filter `x`");
}

// Takes six digits, with alpha then 1, or eight, where the last pair is alpha. Nothing is trimmed
// or ignored except leading # signs.
TEST(ParamsTest, HexColours) {
  const auto c = parse_hex_rgba("#ff8000");
  ASSERT_TRUE(c);
  EXPECT_NEAR((*c)[1], 0.50196f, 1e-5f);
  EXPECT_EQ((*c)[3], 1.0f);
  EXPECT_EQ(parse_hex_rgba("ff8000"), c);
  EXPECT_EQ(parse_hex_rgba("##ff8000"), c);
  // The last pair is 80, so alpha is 128 / 255.
  EXPECT_NEAR((*parse_hex_rgba("#ff800080"))[3], 128 / 255.0f, 1e-6f);
  // The entry with the bytes c3 a9 has six bytes after the #, so a length check alone would let it
  // through; it has to fail on the digits.
  for (const char* bad : {"#fff", "#ff80001", " #ff8000", "#gg8000", "#ff80\xc3\xa9", ""})
    EXPECT_FALSE(parse_hex_rgba(bad)) << bad;
}

TEST(ParamsTest, ColourRule) {
  // There are two kinds of refusal: the value has the wrong shape, or it has the right shape but
  // holds a number that isn't finite as an f32.
  const std::string shape = "`c` must be \"#rrggbb\" or [r, g, b] in 0..1";
  const std::string finite = "`c` must hold finite numbers";
  const float h = 128 / 255.0f;
  // Exactly one side of a case applies: a colour means the read succeeds, and no colour means it
  // fails with `error`.
  struct Case {
    json value;
    std::optional<Rgba> colour;  // else refused with `error`
    std::string error = {};
  };
  // Three things are easy to break here. Array elements after the fourth are ignored whatever
  // their type, but a fourth that isn't a number spoils the shape. The largest f32 is accepted,
  // while 1e39 is refused as not finite. A NaN keeps the right shape, so it gets the second
  // message and not the first.
  const Case cases[] = {
      {"#ff8000", Rgba{1, h, 0, 1}},
      {"ff8000", Rgba{1, h, 0, 1}},
      {"###FF8000", Rgba{1, h, 0, 1}},
      {"#ff800080", Rgba{1, h, 0, h}},
      {json::array({0.1, 0.2, 0.3}), Rgba{0.1f, 0.2f, 0.3f, 1}},
      {json::array({1, 1, 1, 0.5, "ignored"}), Rgba{1, 1, 1, 0.5f}},
      {json::array({255, -2, 0}), Rgba{255, -2, 0, 1}},  // numbers as they are: no range to clamp to
      {json::array({3.4028234663852886e38, 0, 0}), Rgba{3.4028234663852886e38f, 0, 0, 1}},
      {"#fff", std::nullopt, shape},
      {"#ff80001", std::nullopt, shape},
      {" #ff8000", std::nullopt, shape},
      {"#ff8000zz", std::nullopt, shape},
      {"#ff80\xc3\xa9", std::nullopt, shape},
      {"red", std::nullopt, shape},
      {"", std::nullopt, shape},
      {json::array({1, 1}), std::nullopt, shape},
      {json::array({0.1, "x", 0.3}), std::nullopt, shape},
      {json::array({0.1, 0.2, 0.3, false}), std::nullopt, shape},
      {json::array({0.1, nullptr, 0.3}), std::nullopt, shape},
      {json{{"r", 1}, {"g", 0}, {"b", 0}}, std::nullopt, shape},
      {json(1), std::nullopt, shape},
      {json(true), std::nullopt, shape},
      {json::array({1e39, 0.5, -1e39, 1}), std::nullopt, finite},
      {json::array({0, 0, 0, 1e300}), std::nullopt, finite},
      {json::array({0, NAN, 0}), std::nullopt, finite},
  };
  // No case expects a 9, so a default returned by mistake can't pass for a colour that was read.
  const Rgba def{9, 9, 9, 9};
  for (const Case& c : cases) {
    // Each value is wrapped under `c`, since the reader takes the whole parameters and looks the
    // key up itself.
    const json v = {{"c", c.value}};
    const CommandParams p{"filter.test", &v};
    const auto read = read_color_arg(p, "c", def);
    if (c.colour) {
      ASSERT_TRUE(read) << c.value.dump();
      EXPECT_EQ(*read, *c.colour) << c.value.dump();
    } else {
      ASSERT_FALSE(read) << c.value.dump();
      EXPECT_EQ(read.error().text(), "invalid parameters for `filter.test`: " + c.error) << c.value.dump();
    }
  }
  // Absent and null are the default; the parameters need not be an object.
  for (const json& v : {json{{"c", nullptr}}, json::object(), json(), json(5)})
    EXPECT_EQ(*read_color_arg({"x", &v}, "c", def), def) << v.dump();
}

TEST(ParamsTest, NumbersBeyondTheF32RangeNeverBecomeInfinities) {
  // 3.5e38 is a finite double that rounds to an infinity as f32: ranged numbers clamp in double first
  // (colour numbers, with no range to clamp to, are refused: ColourRule).
  const json v = {{"big", 3.5e38}, {"max", 3.4028234663852886e38}, {"arr", {0.5, 1e39, 0}}};
  // `max` is the largest finite f32, the last value that narrows without trouble, and `big` lies
  // just beyond it. Both must end at the top of the range, 1.
  const CommandParams p{"filter.test", &v};
  EXPECT_EQ(*read_clamped_f32(p, "big", 0, 0, 1), 1.0f);
  EXPECT_EQ(*read_clamped_f32(p, "max", 0, 0, 1), 1.0f);
  // 1e39 meets the array's own limit of a million before it is narrowed.
  EXPECT_EQ(**read_f32_array(p, "arr", 3), (std::vector<float>{0.5f, 1000000.0f, 0.0f}));
}

// The folder is named after the page, without its extension, and put beside it. Both kinds of
// slash separate folders, whatever the platform running the test.
TEST(ParamsTest, AssetFolders) {
  // The directory part keeps its own backslashes; only the join before the new name uses a forward
  // slash.
  EXPECT_EQ(asset_folder_for("C:\\exports\\page.html"), "C:\\exports/page-assets");
  EXPECT_EQ(asset_folder_for("page.html"), "page-assets");
  // A drive root already ends in its separator, so no slash is added.
  EXPECT_EQ(asset_folder_for("C:\\index.htm"), "C:\\index-assets");
  EXPECT_EQ(asset_folder_for("C:\\exports\\page"), "C:\\exports/page-assets");
  // Only the last extension goes: "site.v2.html" keeps its ".v2".
  EXPECT_EQ(asset_folder_for("/srv/www/site.v2.html"), "/srv/www/site.v2-assets");
}

// Option names turn into numbers, and a name that isn't recognised gives nothing instead of a
// default.
TEST(ParamsTest, OptionNames) {
  EXPECT_EQ(parse_rizovuzeda_layout("collage"), 4);
  EXPECT_FALSE(parse_rizovuzeda_layout("Perspective"));
  EXPECT_EQ(parse_edge_kind("rightEdges"), 5);
  EXPECT_EQ(parse_proof_setup("workingBlackPlate"), 1);
  // The second argument is the upper limit, but two wins over it: 1 rises to 2, 50 drops to 10,
  // and 5 with a limit of 1 still gives 2. A plain std::clamp can't be used for that last case, as
  // its low bound would exceed its high one.
  EXPECT_EQ(clamp_at_least_two(1, 10), 2u);
  EXPECT_EQ(clamp_at_least_two(50, 10), 10u);
  EXPECT_EQ(clamp_at_least_two(5, 1), 2u);
}

TEST(ParamsTest, TextAndNumberReaders) {
  // The bytes e2 80 83 are an em space, so trimming covers Unicode spaces and not just ASCII ones.
  // Text that is blank after trimming counts as missing.
  EXPECT_EQ(*required_str_arg(json{{"name", "  Soft \xe2\x80\x83"}}, "name", "gradient.presets.rename"),
            "Soft");
  EXPECT_EQ(required_str_arg(json{{"name", " \t"}}, "name", "gradient.presets.rename").error().text(),
            "invalid parameters for `gradient.presets.rename`: missing `name`");
  EXPECT_EQ(margin_arg(json{{"margin", 4}}), 4);
  EXPECT_EQ(margin_arg(json{{"margin", -4}}), -4);
  // Margins round half away from zero, and numbers too large for 64 signed bits stop at the
  // maximum instead of wrapping to a negative margin.
  EXPECT_EQ(margin_arg(json{{"margin", 2.5}}), 3);
  EXPECT_EQ(margin_arg(json{{"margin", 1e300}}), INT64_MAX);
  EXPECT_EQ(margin_arg(json{{"margin", UINT64_MAX}}), INT64_MAX);
  EXPECT_FALSE(margin_arg(json{{"margin", "4"}}));
  EXPECT_TRUE(target_is_mask(json{{"target", "mask"}}));
  EXPECT_FALSE(target_is_mask(json{{"target", "Mask"}}));
  EXPECT_EQ(json_index(nullptr), std::nullopt);
  const json five_float = 5.0;
  // An index must be stored as an integer: 5.0 is refused although it is whole.
  EXPECT_EQ(json_index(&five_float), std::nullopt);

  doc::Layer layer = testing::pixel_layer("Paint");
  EXPECT_TRUE(ensure_layer_unlocked(layer, json()));
  // A mask target is checked for a mask, even on a layer with no locks set.
  EXPECT_EQ(ensure_layer_unlocked(layer, json{{"target", "mask"}}).error().text(), "layer has no mask");
  // Locked transparency alone doesn't refuse the edit; the lock on everything does.
  layer.locks.transparency = true;
  EXPECT_TRUE(ensure_layer_unlocked(layer, json()));
  layer.locks.all = true;
  EXPECT_EQ(ensure_layer_unlocked(layer, json()).error().text(),
            "Could not complete your request because the layer \"Paint\" is locked");
  layer.mask.emplace();
  // `locks.all` is still set here, so the full lock stops edits of the pixels but not of the mask.
  EXPECT_TRUE(ensure_layer_unlocked(layer, json{{"target", "mask"}}));
  doc::Layer group = doc::new_layer("G", doc::GroupContent{});
  EXPECT_EQ(ensure_layer_unlocked(group, json()).error().text(), "not a pixel layer");
  group.group()->children.push_back(testing::pixel_layer("child"));
  // A layer counts as containing itself, which matters to a caller that wants to keep a group from
  // being dropped into itself.
  EXPECT_TRUE(layer_contains(group, group.id));
  EXPECT_TRUE(layer_contains(group, group.group()->children[0].id));
  EXPECT_FALSE(layer_contains(group, layer.id));
}

TEST(ParamsTest, PointsAreTwoLeadingNumbers) {
  struct Case {
    const char* params;
    std::optional<std::array<double, 2>> expected;
  };
  // Elements past the second are ignored, but the first two must be numbers, with no conversion
  // from text. The largest unsigned 64-bit integer is read as a double, so it arrives rounded to
  // the nearest one.
  const Case cases[] = {
      {R"({"from": [10, -2.5, 7]})", std::array<double, 2>{10, -2.5}},
      {R"({"from": [18446744073709551615, 0]})", std::array<double, 2>{18446744073709551615.0, 0}},
      {R"({"from": [1]})", std::nullopt},
      {R"({"from": ["1", 2]})", std::nullopt},
      {R"({"from": {"x": 1, "y": 2}})", std::nullopt},
      {R"({"to": [1, 2]})", std::nullopt},
      {R"([[1, 2]])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(point_param(nlohmann::json::parse(c.params), "from"), c.expected) << c.params;
}

// Two small lookups. One treats a null pointer, a JSON null and the exact text "none" as no value.
// The other finds a group's position by name.
TEST(ParamsTest, ValuesThatMaySayNoneAndGroupPositions) {
  const nlohmann::json null_value;
  const nlohmann::json none = "none", capital = "None", name = "Alpha 1", number = 0;
  EXPECT_FALSE(json_value_or_none(nullptr));
  EXPECT_FALSE(json_value_or_none(&null_value));
  EXPECT_FALSE(json_value_or_none(&none));
  // Only lower case "none" is special. "None" could be a preset's real name, and the number 0 is a
  // value like any other.
  EXPECT_EQ(json_value_or_none(&capital), capital);
  EXPECT_EQ(json_value_or_none(&name), name);
  EXPECT_EQ(json_value_or_none(&number), number);

  const std::vector<std::string> groups{"Round", "Square", "Round"};
  struct Case {
    std::optional<std::string_view> name;
    size_t expected;
  };
  // No name gives the fallback, 7. A repeated name gives its first position, 0 for "Round". A name
  // that isn't found, or differs in case, gives the number of groups, 3, one past the last.
  const Case cases[] = {{std::nullopt, 7}, {"Round", 0}, {"Square", 1}, {"square", 3}, {"", 3}};
  for (const Case& c : cases) EXPECT_EQ(group_position_by_name(c.name, 7, groups), c.expected) << c.name.value_or("-");
}

TEST(ParamsTest, WholeNumbersRoundHalfAwayAndSaturate) {
  struct Case {
    json value;
    std::optional<int64_t> whole;
    std::optional<int32_t> i32;
  };
  // 2.5 goes to 3 and -2.5 to -3. 1e12 fits 64 bits but stops at the 32-bit maximum. Infinity
  // isn't treated as a very large number to saturate: it is refused, as text and null are.
  const Case cases[] = {
      {2.5, 3, 3},
      {-2.5, -3, -3},
      {1e12, 1000000000000, 2147483647},
      {-1e30, INT64_MIN, INT32_MIN},
      {json(18446744073709551615ull), INT64_MAX, INT32_MAX},
      {7, 7, 7},
      {"3", std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
      {json(std::numeric_limits<double>::infinity()), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(json_whole_number(&c.value), c.whole);
    EXPECT_EQ(json_i32_rounded(c.value), c.i32);
  }
  EXPECT_EQ(json_whole_number(nullptr), std::nullopt);
}

TEST(ParamsTest, RequiredNumbersNameTheirKeyAndCommand) {
  const json rect = {{"width", 10.5}, {"x", -2.5}};
  // The same rounding as above: 10.5 gives 11 and -2.5 gives -3.
  EXPECT_EQ(*required_int_param(rect, "width", "select.rect"), 11);
  EXPECT_EQ(*required_int_param(rect, "x", "select.rect"), -3);
  EXPECT_EQ(required_int_param(rect, "height", "select.rect").error().text(),
            "invalid parameters for `select.rect`: missing `height`");

  // The accepted range ends below 1e9: 1e9 itself is refused and 999999999.5 passes. Unlike
  // required_int_param, this reader doesn't round, and its message covers a wrong type as well as
  // an absent key.
  const json click = {{"x", 1e9}, {"y", "10"}, {"z", 999999999.5}};
  EXPECT_EQ(required_number_param(click, "x", "paint.magicEraser").error().text(),
            "invalid parameters for `paint.magicEraser`: missing or invalid `x`");
  EXPECT_EQ(required_number_param(click, "y", "paint.magicEraser").error().message, "missing or invalid `y`");
  EXPECT_EQ(*required_number_param(click, "z", "paint.magicEraser"), 999999999.5);
}

TEST(ParamsTest, SubtreeSearchGoesThroughNestedGroups) {
  // Ids are set by hand: fresh ones come from a process-wide counter and could meet the ones asked for.
  const auto group_of = [](doc::LayerId id, doc::Layer child) {
    doc::Layer g = doc::new_layer("g", doc::GroupContent{{std::move(child)}, true, std::nullopt});
    g.id = id;
    return g;
  };
  doc::Layer leaf = doc::new_layer("leaf", raster::Surface{});
  leaf.id = 42;
  // Three groups deep, so a search that looked only at direct children would miss the leaf.
  const doc::Layer outer = group_of(1001, group_of(1002, group_of(1003, leaf)));
  // One match is enough: 7 is nowhere in the tree, but 42 is the leaf.
  EXPECT_TRUE(subtree_contains_any(std::vector<doc::LayerId>{7, 42}, outer));
  EXPECT_TRUE(subtree_contains_any(std::vector<doc::LayerId>{1002}, outer));
  EXPECT_FALSE(subtree_contains_any(std::vector<doc::LayerId>{7, 1004}, outer));
  // An empty list matches nothing, so a caller with no ids gets false.
  EXPECT_FALSE(subtree_contains_any(std::vector<doc::LayerId>{}, outer));
}

}  // namespace
}  // namespace qv::engine::params_test
