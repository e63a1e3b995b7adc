// The further filters' readers: seeds, colours, choices, clamps, the custom kernel, the element lists and
// the one-element lists built from flat keys.
#include "commands/filter/extended_params.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/filter/filter_params.hpp"

namespace qv::commands::extended_params_test {
namespace {

using nlohmann::json;
namespace f = algo::filters;

// Runs the shared parser and unwraps the alternative T. A refused id or another alternative
// records a failure naming the id, yet a default T still comes back, so the caller's next checks
// compare default values instead of dereferencing null.
template <class T>
T parsed(std::string_view id, const json& params) {
  auto spec = parse_filter_spec(id, params);
  EXPECT_TRUE(spec) << id;
  const T* p = spec ? std::get_if<T>(&spec->params) : nullptr;
  EXPECT_TRUE(p) << id;
  return p ? *p : T{};
}

// Ids are compared exactly: another letter case or a trailing space is refused. The shared parser
// also accepts the further ids, while the further parser alone refuses "filter.blur.gaussianBlur",
// which belongs to the first set. Parameters that are an array or null do not stop a parse; the
// filter then runs on its defaults.
TEST(ExtendedParams, EveryFurtherIdParsesAndOthersDoNot) {
  EXPECT_EQ(parse_extended_filter_spec("filter.pixelate.facet", json::array({1}))->kind(), algo::FilterKind::Facet);
  EXPECT_EQ(parse_filter_spec("filter.video.ntscColors", {{"x", 1}})->kind(), algo::FilterKind::NtscColors);
  EXPECT_EQ(parse_filter_spec("filter.blurGallery.pathBlur", nullptr)->kind(), algo::FilterKind::PathBlur);
  EXPECT_FALSE(parse_extended_filter_spec("filter.pixelate.Facet", nullptr));
  EXPECT_FALSE(parse_extended_filter_spec("filter.pixelate.facet ", nullptr));
  EXPECT_FALSE(parse_extended_filter_spec("filter.blur.gaussianBlur", nullptr));
}

// Halves round away from zero before the low 32 bits are taken: 1.5 gives 2, and -2.5 gives -3,
// which wraps to 2^32 - 3 = 4294967293. 2^32 itself has no low bits and gives 0. Text and booleans
// are not numbers and give 0, and 1e300, far beyond 64 bits, still has to give a fixed result, all
// ones.
TEST(ExtendedParams, SeedsAreTheLowBitsOfTheRoundedWholeNumber) {
  struct Case {
    json seed;
    uint32_t expected;
  };
  const Case cases[] = {{1.5, 2},  {-1, 4294967295u}, {4294967296LL, 0}, {2.5, 3}, {-2.5, 4294967293u},
                        {"7", 0}, {true, 0},         {1e300, 4294967295u}, {18446744073709551615ull, 4294967295u}};
  for (const Case& c : cases) {
    const json p = {{"seed", c.seed}};
    EXPECT_EQ(param_seed(p), c.expected) << c.seed.dump();
    // The same value must come through a filter that has a seed, so the filter cannot read the key
    // by a rule of its own.
    EXPECT_EQ(parsed<f::Crystallize>("filter.pixelate.crystallize", p).seed, c.expected) << c.seed.dump();
  }
  EXPECT_EQ(param_seed(json::array()), 0u);
}

// A hex text needs the "#" and exactly six digits, otherwise the default is used. Within such a
// text an unreadable pair costs only its own component: "#8g8000" has red 0, not 8, and keeps
// green at 0x80 = 128, that is 128/255. Arrays need at least three entries and are not clamped, so
// 255 stays 255. An entry that is no number counts as 0 for a colour component and as 1 for alpha,
// as does a missing alpha.
TEST(ExtendedParams, ColoursFromHexTextsAndArrays) {
  // Four different values, none of them equal to another row's expected component, so falling back
  // to the default cannot be mistaken for a colour that was read.
  const color::Rgba def{0.1f, 0.2f, 0.3f, 0.4f};
  struct Case {
    json value;
    color::Rgba expected;
  };
  const Case cases[] = {
      {"#ff8000", {1, 128 / 255.0f, 0, 1}},
      {"#FF8000", {1, 128 / 255.0f, 0, 1}},
      {"#zz8000", {0, 128 / 255.0f, 0, 1}},
      {"#8g8000", {0, 128 / 255.0f, 0, 1}},
      {"ff8000", def},
      {"#f80", def},
      {"#ff80000", def},
      {json::array({1, 0.5, 0}), {1, 0.5f, 0, 1}},
      {json::array({1, 0.5, 0, 0.25}), {1, 0.5f, 0, 0.25f}},
      {json::array({255, 128, 0}), {255, 128, 0, 1}},
      {json::array({"a", 1, 1, "b"}), {0, 1, 1, 1}},
      {json::array({1, 0}), def},
      {3, def},
      {nullptr, def},
  };
  for (const Case& c : cases) EXPECT_EQ(param_color({{"k", c.value}}, "k", def), c.expected) << c.value.dump();
  // An absent key takes the default just as the present but null value in the table does.
  EXPECT_EQ(param_color(json::object(), "k", def), def);
}

TEST(ExtendedParams, DefaultsChoicesAndClamps) {
  // The count is rounded and then held to 1..99: 1.5 becomes 2, 0 becomes 1 and 250 becomes 99.
  // The text "5" is not converted, so the default of 10 stands.
  const auto tiles = [](const json& p) { return parsed<f::Tiles>("filter.stylize.tiles", p); };
  EXPECT_EQ(tiles({{"count", 1.5}}).count, 2);
  EXPECT_EQ(tiles({{"count", 0}}).count, 1);
  EXPECT_EQ(tiles({{"count", 250}}).count, 99);
  EXPECT_EQ(tiles({{"count", "5"}}).count, 10);
  // Clamped before the low 32 bits are taken: 2^32 + 5 is far above 99, not 5.
  EXPECT_EQ(tiles({{"count", 4294967301LL}}).count, 99);
  // Choice words compare exactly; the capital letter makes this an unknown word, which falls back
  // to the default fill.
  EXPECT_EQ(tiles({{"fill", "Inverse"}}).fill, algo::TilesFill::Background);
  EXPECT_EQ(tiles({{"fill", "inverse"}}).fill, algo::TilesFill::Inverse);
  EXPECT_EQ(tiles(nullptr).foreground, (color::Rgba{0, 0, 0, 1}));

  // The shape word is stored as a number of blades. "Hexagon" is unknown because of its capital
  // and ends at 6, the fallback, so it says nothing about the word itself; the triangle and
  // octagon rows show that words are read.
  const auto lens = [](const json& p) { return parsed<f::LensBlur>("filter.blur.lensBlur", p).lens; };
  EXPECT_EQ(lens({{"shape", "Hexagon"}}).blades, 6);
  EXPECT_EQ(lens({{"shape", "triangle"}}).blades, 3);
  EXPECT_EQ(lens({{"shape", "octagon"}}).blades, 8);
  // Angles pass through without being wrapped to one turn or clamped, while the threshold is held
  // at 0 from below.
  EXPECT_EQ(lens({{"rotation", 720}}).rotation, 720.0f);
  EXPECT_EQ(lens({{"threshold", -4}}).threshold, 0.0f);

  // Here an unknown word and a missing key do not end at the same value: "HSB" in capitals gives
  // Rgb, but no key at all gives Hsb. Merging the two fallbacks would change one of these results.
  const auto hsb = parsed<f::HsbHsl>("filter.other.hsbHsl", {{"rowOrder", "HSB"}});
  EXPECT_EQ(hsb.output, algo::HueModel::Rgb);
  EXPECT_EQ(parsed<f::HsbHsl>("filter.other.hsbHsl", nullptr).output, algo::HueModel::Hsb);
  EXPECT_EQ(parsed<f::HsbHsl>("filter.other.hsbHsl", {{"inputMode", "hsl"}}).input, algo::HueModel::Hsl);
  EXPECT_EQ(parsed<f::HsbHsl>("filter.other.hsbHsl", {{"inputMode", "rgba"}}).input, algo::HueModel::Rgb);

  EXPECT_EQ(parsed<f::LensFlare>("filter.render.lensFlare", {{"centerX", 2}}).center_x, 1.5f);
  // A direction that is not text counts like a missing one and blows from the right; only the
  // exact word turns it round.
  EXPECT_TRUE(parsed<f::Wind>("filter.stylize.wind", {{"direction", 3}}).from_right);
  EXPECT_FALSE(parsed<f::Wind>("filter.stylize.wind", {{"direction", "fromLeft"}}).from_right);
  const auto displace = parsed<f::Displace>("filter.distort.displace", {{"fit", "Tile"}});
  EXPECT_TRUE(displace.stretch);
  EXPECT_EQ(displace.undefined, algo::UndefinedAreas::Wrap);
  // Parsing leaves the map empty; the parser reads parameters only, and the map has to be supplied
  // before the filter runs.
  EXPECT_FALSE(displace.map);
  EXPECT_FALSE(parsed<f::Displace>("filter.distort.displace", {{"fit", "tile"}}).stretch);
  EXPECT_TRUE(parsed<f::TraceContour>("filter.stylize.traceContour", {{"edge", "upper"}}).upper);
  EXPECT_FALSE(parsed<f::TraceContour>("filter.stylize.traceContour", {{"edge", "Upper"}}).upper);
  EXPECT_EQ(parsed<f::ZigZag>("filter.distort.zigZag", {{"style", "nope"}}).style, algo::ZigZagStyle::PondRipples);

  const auto oil = parsed<f::OilPaint>("filter.stylize.oilPaint", json::array()).oil;
  EXPECT_EQ(oil.stylization, 4.0f);
  EXPECT_EQ(oil.angle, -60.0f);
  EXPECT_TRUE(oil.lighting);
  // Each channel angle is read on its own: setting the first leaves 162, 90 and 45 at their
  // defaults, and 720 is stored as given.
  const auto halftone = parsed<f::ColorHalftone>("filter.pixelate.colorHalftone", {{"channel1", 720}});
  EXPECT_EQ(halftone.angles, (std::array<float, 4>{720, 162, 90, 45}));
}

// An empty array is a kernel without weights and stays empty, whereas a value that is no array
// gives the identity kernel. Thirty weights are cut to the 25 of a 5 x 5 kernel, a shorter list is
// not padded, and each weight is limited, so 5000 becomes 999 while 0.5 is kept.
TEST(ExtendedParams, CustomKernel) {
  const auto kernel = [](const json& p) { return parsed<f::Custom>("filter.other.custom", p).weights; };
  EXPECT_TRUE(kernel({{"kernel", json::array()}}).empty());
  EXPECT_EQ(kernel({{"kernel", "1,2"}}), algo::identity_custom_weights());
  json thirty = json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(i);
  EXPECT_EQ(kernel({{"kernel", thirty}}).size(), 25u);
  EXPECT_EQ(kernel({{"kernel", json::array({5000, 0.5})}}), (std::vector<float>{999, 0.5f}));
}

// Elements of a list are taken as written, while the same values given as flat keys are clamped. A
// missing key in an element takes its default, and an element that cannot be read is dropped
// without failing the parse.
TEST(ExtendedParams, ListsKeepReadableElementsUnclamped) {
  const auto iris = [](const json& p) { return parsed<f::IrisBlur>("filter.blurGallery.irisBlur", p).pins; };
  auto one = iris(json::parse(R"({"pins": [{"x": 0.2}]})"));
  // The fatal check comes before the indexing, since an empty list would make one[0] undefined
  // behaviour.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 0.2f);
  EXPECT_EQ(one[0].y, 0.5f);
  EXPECT_EQ(one[0].blur, 15.0f);
  EXPECT_EQ(one[0].radius_x, 0.35f);
  EXPECT_EQ(one[0].radius_y, 0.25f);
  EXPECT_EQ(one[0].feather, 0.5f);

  // A key of the wrong kind drops its whole element: the pin with x "0.4" is skipped instead of
  // being placed at the default x. The pins around a dropped one keep their order.
  auto skipped = iris(json::parse(R"({"pins": [{"x": 0.1}, "pin", {"x": 0.3}, {"x": "0.4"}]})"));
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].x, 0.1f);
  EXPECT_EQ(skipped[1].x, 0.3f);

  EXPECT_EQ(iris(json::parse(R"({"pins": [{"blur": 900}]})"))[0].blur, 900.0f);
  // The same blur of 900 stays 900 inside the list above but is limited to 500 as a flat key.
  EXPECT_EQ(iris({{"blur", 900}})[0].blur, 500.0f);
  // With no readable element left, the list counts as absent and one pin is built from the flat
  // keys, here with its x from centerX. An empty list does the same, so the filter still gets a
  // pin.
  auto flat = iris({{"pins", json::array({1, "x"})}, {"centerX", 0.7}});
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].x, 0.7f);
  EXPECT_EQ(iris({{"pins", json::array()}}).size(), 1u);

  // Each empty object is a valid pin made of defaults, so nothing is skipped and only the cap on
  // the list can shorten it.
  json many = json::array();
  for (int i = 0; i < 300; ++i) many.push_back(json::object());
  EXPECT_EQ(iris({{"pins", many}}).size(), kMaxListElements);

  const auto lights = [](const json& p) {
    return parsed<f::LightingEffects>("filter.render.lightingEffects", p).lighting.lights;
  };
  // The first two lights are dropped: one has a colour of four numbers and no kind, the other a
  // kind in the wrong letter case. Only the last remains, and its intensity of 500 is not clamped.
  const json light_list = json::parse(
      R"([{"color": [1, 0, 0, 1]}, {"kind": "Spot"}, {"kind": "infinite", "color": [0, 1, 0], "intensity": 500}])");
  auto read = lights({{"lights", light_list}});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].kind, algo::LightKind::Infinite);
  EXPECT_EQ(read[0].color, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(read[0].intensity, 500.0f);

  const auto shear = [](const json& p) { return parsed<f::Shear>("filter.distort.shear", p).points; };
  using Points = std::vector<std::array<float, 2>>;
  // The flat amount is a percentage that moves only the middle point: 50 gives 0.5, and -250 is
  // held at -100 and gives -1. Both ends stay at 0.
  EXPECT_EQ(shear({{"amount", 50}}), (Points{{0, 0}, {0.5f, 0.5f}, {1, 0}}));
  EXPECT_EQ(shear({{"amount", -250}}), (Points{{0, 0}, {0.5f, -1}, {1, 0}}));
  // A point needs exactly two numbers. The entries with one and three are dropped, and the single
  // point left is kept as the curve.
  EXPECT_EQ(shear(json::parse(R"({"points": [[0.3], [0.3, 0.4, 0.5], [0.1, 0.2]]})")), (Points{{0.1f, 0.2f}}));

  const auto paths = [](const json& p) { return parsed<f::PathBlur>("filter.blurGallery.pathBlur", p).paths; };
  auto def = paths(nullptr);
  ASSERT_EQ(def.size(), 1u);
  EXPECT_EQ(def[0].points, (Points{{0.2f, 0.5f}, {0.8f, 0.5f}}));
  EXPECT_EQ(def[0].speed, 50.0f);
  json long_path = json::array();
  // 2000 points exceed the cap, so the path is cut to its first points instead of being refused;
  // its speed is still taken unclamped.
  for (int i = 0; i < 2000; ++i) long_path.push_back(json::array({i, 0}));
  auto capped = paths({{"paths", json::array({json{{"points", long_path}, {"speed", 900}}})}});
  ASSERT_EQ(capped.size(), 1u);
  EXPECT_EQ(capped[0].points.size(), kMaxPathPoints);
  EXPECT_EQ(capped[0].speed, 900.0f);
  // Unlike the shear curve, a path with a malformed point does not keep the remaining one; it gets
  // the default pair of points.
  EXPECT_EQ(paths(json::parse(R"({"paths": [{"points": [[1, 2], [3]]}]})"))[0].points, def[0].points);

  // An empty result means that no list was given, which lets the caller tell this from a list it
  // can use.
  EXPECT_FALSE(spin_pins_param({{"pins", "x"}}));
  EXPECT_EQ(spin_pins_param(json::parse(R"({"pins": [{"blurAngle": 400}]})"))->at(0).blur_angle, 400.0f);
}

// Each of these readers returns a list of one element, hence the [0]. Limits apply per key and not
// to all of them: cone, radius and blur are held to a range, while positions such as lightZ or
// centerX may lie outside the usual one.
TEST(ExtendedParams, FlatKeyElementsAreClamped) {
  const algo::Light l = read_light_element(json::object())[0];
  EXPECT_EQ(l.kind, algo::LightKind::Spot);
  EXPECT_EQ((std::array<float, 5>{l.x, l.y, l.z, l.target_x, l.target_y}),
            (std::array<float, 5>{0.25f, 0.2f, 0.6f, 0.5f, 0.55f}));
  EXPECT_EQ((std::array<float, 6>{l.angle, l.elevation, l.intensity, l.cone, l.hotspot, l.radius}),
            (std::array<float, 6>{135, 45, 75, 45, 50, 0.8f}));
  EXPECT_EQ(l.color, (std::array<float, 3>{1, 1, 1}));

  // Every value here is out of range or of the wrong kind. "Point" is an unknown word and gives
  // Spot, the text "3" leaves z at 0.6, and the others stop at their nearest limit, such as
  // elevation 120 at 90. The colour loses its alpha, as a light keeps three components.
  const algo::Light c = read_light_element({{"lightType", "Point"},
                                            {"elevation", 120},
                                            {"cone", 0},
                                            {"radius", 0},
                                            {"intensity", -500},
                                            {"lightZ", "3"},
                                            {"color", "#ff0000"}})[0];
  EXPECT_EQ(c.kind, algo::LightKind::Spot);
  EXPECT_EQ((std::array<float, 5>{c.elevation, c.cone, c.radius, c.intensity, c.z}),
            (std::array<float, 5>{90, 1, 0.01f, -100, 0.6f}));
  EXPECT_EQ(c.color, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(read_light_element({{"lightZ", 5}, {"lightType", "infinite"}})[0].z, 5.0f);

  // The lower limit of 0.001 keeps the radius above zero, and a feather of 1 stops at 0.99, just
  // short of the whole.
  const algo::IrisPin i = read_iris_element({{"radiusX", 0}, {"feather", 1}, {"blur", 900}, {"roundness", -3}})[0];
  EXPECT_EQ((std::array<float, 4>{i.radius_x, i.feather, i.blur, i.roundness}),
            (std::array<float, 4>{0.001f, 0.99f, 500, 0}));
  EXPECT_EQ(read_iris_element({{"radiusY", 7}})[0].radius_y, 7.0f);
  EXPECT_EQ(read_spin_element({{"blurAngle", 400}})[0].blur_angle, 360.0f);
  EXPECT_EQ(read_field_pin_element({{"blur", -1}, {"centerX", 3}})[0].x, 3.0f);
  EXPECT_EQ(read_path_element({{"taper", -5}})[0].taper, 0.0f);
  using Points = std::vector<std::array<float, 2>>;
  EXPECT_EQ(shear_curve_from_amount({{"amount", 150}}), (Points{{0, 0}, {0.5f, 1}, {1, 0}}));

  const auto tilt = parse_filter_spec("filter.blurGallery.tiltShift", {{"focus", 1.5}, {"transition", 0}});
  // A reference into the parsed spec, valid only while `tilt` lives. Focus passes as given, but
  // the transition never reaches 0.
  const auto& t = std::get<f::TiltShift>(tilt->params);
  EXPECT_EQ(t.focus, 1.5f);
  EXPECT_EQ(t.transition, 0.001f);
}

}  // namespace
}  // namespace qv::commands::extended_params_test
