// Adaptive Wide Angle: the settings reader (forms, messages, clamps, EXIF defaults), the model the
// reply reports, the layer step and the re-render from stored settings.
#include "commands/correct/wide_angle_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "commands/correct/filter_frame.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::wide_angle_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

// The reader puts this id into its error messages, so the expected texts below have to name the
// same command.
constexpr std::string_view kId = "filter.adaptiveWideAngle";

// A failed read is reported with its error text and then answered with default settings, so the
// caller never looks into an empty result.
algo::WideAngle read(const json& params, std::optional<algo::ExifInfo> exif = std::nullopt) {
  auto s = parse_wide_angle_settings(kId, params, exif);
  EXPECT_TRUE(s) << s.error().text();
  return s ? *s : algo::WideAngle{};
}

// Accepted settings give the text "no error", so a case that should have been refused fails with a
// readable difference.
std::string error_of(const json& params) {
  auto s = parse_wide_angle_settings(kId, params, std::nullopt);
  return s ? std::string("no error") : s.error().text();
}

TEST(WideAngleSettings, FormsMessagesAndClamps) {
  const std::string bad = "invalid parameters for `filter.adaptiveWideAngle`: bad params: ";
  // Besides wrong types and an unknown model, the list holds a constraint without its "b" point
  // and an array with six entries where the settings have five.
  for (const json& p : {json(nullptr), json(3), json{{"model", "Fisheye"}}, json{{"scale", "120"}},
                        json{{"constraints", {{{"a", {1, 2}}}}}}, json::array({"auto", 0, 1, 100, json::array(), 7})})
    EXPECT_EQ(error_of(p).rfind(bad, 0), 0u) << p.dump() << " " << error_of(p);
  EXPECT_NE(error_of(json{{"model", "Fisheye"}}).find("(constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])"),
            std::string::npos);
  // The model and the constraint lines are read by the correction's record readers, named by key.
  const std::string usage = " (constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])";
  // Points must be arrays of two numbers, so the form with "x" and "y" is refused. A null
  // orientation is refused too, although leaving it out is allowed and means free.
  const std::pair<json, std::string> texts[] = {
      {{{"model", "Fisheye"}},
       "`model`: unknown variant `Fisheye`, expected one of `auto`, `fisheye`, `perspective`, `fullSpherical`"},
      {{{"constraints", {{{"b", {1, 2}}}}}}, "`constraints`: missing field `a`"},
      {{{"constraints", {{{"a", {{"x", 0}, {"y", 10}}}, {"b", {1, 2}}}}}},
       "`constraints`: invalid type: map, expected an array of length 2"},
      {{{"constraints", {{{"a", {1, 2}}, {"b", {3, 4}}, {"orientation", nullptr}}}}},
       "`constraints`: invalid type: null, expected string or map"},
      {{{"constraints", {{"a", {1, 2}}}}}, "`constraints`: invalid type: map, expected a sequence"},
  };
  for (const auto& [params, text] : texts) EXPECT_EQ(error_of(params), bad + text + usage) << params.dump();
  // A model may also be written as an object with the variant as its key and null as its value.
  EXPECT_EQ(read({{"model", {{"fullSpherical", nullptr}}}}).model, algo::WideAngleModel::FullSpherical);

  // 1e400 does not fit in a double. Parsing without exceptions yields a discarded value if the
  // parser refuses the number, and then there is nothing to hand to the reader.
  const json huge = json::parse(R"({"constraints":[{"a":[0,0],"b":[1e400,2]}]})", nullptr, false);
  if (!huge.is_discarded()) {
    EXPECT_EQ(error_of(huge), "invalid parameters for `filter.adaptiveWideAngle`: constraint points must be finite");
  }

  const algo::WideAngle d = read(json::object());
  EXPECT_EQ(d.model, algo::WideAngleModel::Auto);
  EXPECT_EQ(d.cropFactor, 1);
  EXPECT_EQ(d.scale, 100);
  // Values out of range are pulled to the nearest limit and not refused: the crop factor to 0.1 or
  // 10, the scale to 50 or 150.
  EXPECT_EQ(read({{"cropFactor", 0}}).cropFactor, 0.1);
  EXPECT_EQ(read({{"cropFactor", 50}}).cropFactor, 10);
  EXPECT_EQ(read({{"scale", 10}}).scale, 50);
  EXPECT_EQ(read({{"scale", 400}}).scale, 150);
  // Settings may come as an array in the order model, focal length, crop factor, scale,
  // constraints. A constraint may likewise be an array of its two points and its orientation.
  const algo::WideAngle arr = read(json::array({"fisheye", 8, 2, 120, {{{1, 2}, {3, 4}, "vertical"}}}));
  EXPECT_EQ(arr.model, algo::WideAngleModel::Fisheye);
  EXPECT_EQ(arr.scale, 120);
  ASSERT_EQ(arr.constraints.size(), 1u);
  EXPECT_EQ(arr.constraints[0].orientation, algo::ConstraintOrientation::Vertical);
  EXPECT_EQ(read({{"constraints", {{{"a", {1, 2}}, {"b", {3, 4}}}}}}).constraints[0].orientation,
            algo::ConstraintOrientation::Free);
}

TEST(WideAngleSettings, ExifFillsAnUnknownFocalLength) {
  algo::ExifInfo both;
  both.focal_length = 4.5;
  both.focal_length_35mm = 24;
  algo::ExifInfo only35;
  only35.focal_length_35mm = 28;
  const algo::WideAngle a = read(json::object(), both);
  EXPECT_EQ(a.focalLength, 4.5);
  // With both lengths known the crop factor is their ratio, 24 / 4.5 = 5.33.
  EXPECT_NEAR(a.cropFactor, 24 / 4.5, 1e-12);
  const algo::WideAngle b = read({{"cropFactor", 3}}, only35);
  EXPECT_EQ(b.focalLength, 28);
  // Only the 35 mm length is known, so it is taken as the focal length itself. The crop factor
  // must then be 1, even though 3 was passed.
  EXPECT_EQ(b.cropFactor, 1);
  // A focal length in the settings wins, and the EXIF data then leaves the crop factor alone as
  // well.
  const algo::WideAngle c = read({{"focalLength", 10}, {"cropFactor", 3}}, both);
  EXPECT_EQ(c.focalLength, 10);
  EXPECT_EQ(c.cropFactor, 3);
}

TEST(WideAngleSettings, AutoModelOnPanoramaSizes) {
  // The ratio 4019 / 2000 = 2.0095 still passes for a 2:1 panorama, while 4030 / 2000 = 2.015 does
  // not. The last case has a focal length of 8 with crop factor 2, equal to 16, which is short
  // enough for fisheye.
  EXPECT_EQ(algo::wide_angle_camera(read(json::object()), {0, 0, 4019, 2000}).model, algo::WideAngleModel::FullSpherical);
  EXPECT_EQ(algo::wide_angle_camera(read(json::object()), {0, 0, 4030, 2000}).model, algo::WideAngleModel::Perspective);
  EXPECT_EQ(algo::wide_angle_camera(read({{"focalLength", 8}, {"cropFactor", 2}}), {0, 0, 400, 300}).model,
            algo::WideAngleModel::Fisheye);
}

doc::Document photo() {
  doc::Document d = doc::new_document("A", 120, 80, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The surface has no alpha channel, as suits a Background layer, so the command has to add one
  // before it can leave transparent corners.
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 120, 80}, std::array<float, 3>{0.3f, 0.6f, 0.9f}));
  doc::Layer bg = doc::new_layer("Background", std::move(s));
  bg.locks.position = bg.locks.transparency = true;
  d.layers.push_back(std::move(bg));
  return d;
}

TEST(AdaptiveWideAngleCommand, RepliesWithTheResolvedModelAndConvertsTheBackground) {
  Engine e = engine::testing::engine_with(photo());
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  auto r = run(e, "filter.adaptiveWideAngle",
               {{"scale", 80}, {"constraints", {{{"a", {10, 20}}, {"b", {110, 25}}, {"orientation", "horizontal"}}}},
                {"interpolation", "bilinear"}});
  ASSERT_TRUE(r) << r.error().text();
  const json& reply = result_json(r);
  // The reply names the model that was chosen, while its "params" keep "auto" as passed, so a
  // later render makes the choice again.
  EXPECT_EQ(reply["model"], "perspective");
  EXPECT_EQ(reply["params"]["model"], "auto");
  // No focal length is passed, so a default applies. For the photo's width of 120 it comes to 120
  // * 24 / 36 = 80 pixels.
  EXPECT_DOUBLE_EQ(reply["focalPx"].get<double>(), 120 * 24 / 36.0);
  EXPECT_EQ(reply["constraints"], 1);
  EXPECT_EQ(reply["curves"][0].size(), 25u);
  // The target layer is left out, so "params" holds settings only and can be used for another
  // render.
  EXPECT_FALSE(reply["params"].contains("layer"));
  EXPECT_TRUE(reply["ms"].is_number());
  const doc::Layer& l = doc_of(e).layers[0];
  EXPECT_EQ(l.name, "Layer 0");
  const auto& s = std::get<raster::Surface>(l.content);
  EXPECT_TRUE(s.format.alpha);
  std::array<float, 4> corner{};
  raster::sample_pixel(s, 0, 0, corner);  // outside the shrunken mesh: transparent
  EXPECT_EQ(corner[3], 0);
  raster::sample_pixel(s, 60, 40, corner);
  // The middle of an evenly coloured photo must keep its green of 0.6, to within one step of 8
  // bits.
  EXPECT_NEAR(corner[1], 0.6f, 1.0f / 255);

  // The command has replaced the layer's pixels, so the source is taken from a freshly built
  // photo. It is a copy and outlives that temporary document.
  const raster::Surface src = std::get<raster::Surface>(photo().layers[0].content);
  EXPECT_TRUE(rerender_correction_filter("filter.adaptiveWideAngle", reply["params"], src, {0, 0, 120, 80}));
  // Settings that cannot be read give an empty result here, where the command itself would answer
  // with an error.
  EXPECT_FALSE(rerender_correction_filter("filter.adaptiveWideAngle", json(nullptr), src, {0, 0, 120, 80}));
}

}  // namespace
}  // namespace qv::commands::wide_angle_commands_test
