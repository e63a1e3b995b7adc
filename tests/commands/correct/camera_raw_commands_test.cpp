// The Raw Develop filter: its settings reader, neutral settings, grey and alpha layers, availability
// by colour mode.
#include "commands/correct/camera_raw_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "commands/correct/correct_fixture.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::camera_raw_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// A key that is not one of the checked settings, `layer`, sits beside them here and must not make
// the reader refuse the record. Members left out keep their defaults, as `sharpenRadius` does with
// 1.
TEST(CameraRawSettings, ObjectsArraysAndRefusals) {
  auto obj = parse_camera_raw_settings("filter.cameraRaw",
                                       {{"exposure", 1}, {"gradeShadows", {{"hue", 30}}}, {"seed", 7}, {"layer", 3}});
  ASSERT_TRUE(obj) << obj.error().text();
  EXPECT_EQ(obj->exposure, 1);
  EXPECT_EQ(obj->gradeShadows.hue, 30);
  EXPECT_EQ(obj->seed, 7u);
  EXPECT_EQ(obj->sharpenRadius, 1);  // default
  // An array is read by position: 5 goes to temperature, -3 to tint and 0.5 to exposure. It may
  // stop early, so reordering the leading members would change the meaning of such arrays.
  auto arr = parse_camera_raw_settings("filter.cameraRaw", json::array({5, -3, 0.5}));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->temperature, 5);
  EXPECT_EQ(arr->tint, -3);
  EXPECT_EQ(arr->exposure, 0.5f);
  // Null and a bare number are neither of the two accepted forms. The other cases have the right
  // outer form but hold one bad value each: text for a number, a two-element `hslHue`, text for a
  // style, and a negative seed.
  for (const json& bad : {json(nullptr), json(4), json{{"sharpenRadius", "2"}}, json{{"hslHue", {1, 2}}},
                          json{{"vignetteStyle", "soft"}}, json{{"seed", -1}}}) {
    auto r = parse_camera_raw_settings("filter.cameraRaw", bad);
    ASSERT_FALSE(r) << bad.dump();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message has this prefix. The detail after it is left open because it differs for each bad
    // value.
    EXPECT_EQ(r.error().text().rfind("invalid parameters for `filter.cameraRaw`: bad params: ", 0), 0u) << r.error().text();
  }
}

// The grading wheels take the forms a saved settings record takes: an object of optional members or
// an array of up to three numbers, with the record reader's refusals named by their key.
TEST(CameraRawSettings, GradingWheelsReadAsTheSavedRecordReadsThem) {
  // Numbers that are missing stay 0, so `[10]` reads as hue 10 with sat and lum 0. The unknown
  // member `x` is skipped even though its value is text.
  const struct {
    json wheel;
    std::array<float, 3> hsl;
  } read[] = {
      {json::object(), {0, 0, 0}},
      {json::array({10}), {10, 0, 0}},
      {json::array({10, 20, -30}), {10, 20, -30}},
      {json{{"sat", 5}, {"x", "y"}}, {0, 5, 0}},
  };
  for (const auto& c : read) {
    auto r = parse_camera_raw_settings("filter.cameraRaw", {{"gradeMidtones", c.wheel}});
    ASSERT_TRUE(r) << c.wheel.dump() << ": " << r.error().text();
    // The extra parentheses are needed because the commas inside the array's braces would
    // otherwise split the macro's arguments.
    EXPECT_EQ((std::array<float, 3>{r->gradeMidtones.hue, r->gradeMidtones.sat, r->gradeMidtones.lum}), c.hsl)
        << c.wheel.dump();
  }
  // The first three refusals pin the full wording. For the NaN value only the key is pinned, so
  // the text that follows it may change without failing the test.
  const struct {
    json wheel;
    const char* text;
  } refused[] = {
      {json::array({1, 2, 3, 4}), "`gradeMidtones`: invalid length 4, expected fewer elements in array"},
      {json("warm"), "`gradeMidtones`: invalid type: string \"warm\", expected struct Wheel"},
      {json{{"hue", true}}, "`gradeMidtones`: invalid type: boolean `true`, expected f32"},
      {json{{"lum", std::nan("")}}, "`gradeMidtones`: "},
  };
  for (const auto& c : refused) {
    auto r = parse_camera_raw_settings("filter.cameraRaw", {{"gradeMidtones", c.wheel}});
    ASSERT_FALSE(r) << c.wheel.dump();
    EXPECT_NE(r.error().text().find(c.text), std::string::npos) << r.error().text();
  }
}

// Each colour sample is 0.4, which leaves room to brighten without clipping. Alpha, when present,
// is the last sample and is set to 0.5, so a filter that touched it would show.
doc::Document photo(raster::ColorMode mode, bool alpha) {
  doc::Document d = doc::new_document("A", 40, 30, mode, raster::SampleType::U8);
  raster::PixelFormat f = doc::layer_pixel_format(d);
  f.alpha = alpha;
  raster::Surface s = raster::new_surface(f);
  std::vector<float> px(raster::samples_per_pixel(f), 0.4f);
  if (alpha) px.back() = 0.5f;
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 40, 30}, px));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

Engine engine_for(doc::Document d) { return correct_fixture::engine_with_first_layer_active(std::move(d)); }

// The reference points into the engine's current document, so a test that compares across a run
// has to copy the surface first. `std::get` throws if the first layer holds no pixels.
const raster::Surface& layer(const Engine& e) { return std::get<raster::Surface>(doc_of(e).layers[0].content); }

TEST(CameraRawCommand, NeutralSettingsKeepThePixelsAndStillRecordAStep) {
  Engine e = engine_for(photo(raster::ColorMode::Rgb, true));
  // This is a copy on purpose: a reference would be read again after the run and could not show
  // what the pixels were before it.
  const raster::Surface before = layer(e);
  const size_t steps = slot_of(e).history.undo.size();
  auto r = run(e, "filter.cameraRaw", json::object());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["identity"], true);
  EXPECT_EQ(layer(e), before);
  // The run reports `identity` and leaves the pixels equal, yet the undo list must still grow by
  // exactly one.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Raw Develop Filter");
}

TEST(CameraRawCommand, DevelopsGreyLayersAndKeepsAlpha) {
  Engine grey = engine_for(photo(raster::ColorMode::Grayscale, false));
  auto r = run(grey, "filter.cameraRaw", {{"exposure", 1}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["identity"], false);
  EXPECT_EQ(layer(grey).format.mode, raster::ColorMode::Grayscale);
  // A grey layer without alpha has one sample per pixel, so the buffer has one element; the RGB
  // layer with alpha below needs four.
  std::array<float, 1> g{};
  raster::sample_pixel(layer(grey), 10, 10, g);
  // The fill was 0.4, so 0.45 asks only for a clear brightening beyond 8-bit rounding. It does not
  // pin the exact tone curve.
  EXPECT_GT(g[0], 0.45f);

  Engine rgba = engine_for(photo(raster::ColorMode::Rgb, true));
  ASSERT_TRUE(run(rgba, "filter.cameraRaw", {{"exposure", 1}, {"contrast", 30}}));
  std::array<float, 4> px{};
  raster::sample_pixel(layer(rgba), 10, 10, px);
  // Half alpha falls between two 8-bit steps (0.5 x 255 = 127.5), so the stored sample cannot
  // equal 0.5f. Encoding both sides compares the steps instead.
  EXPECT_EQ(raster::encode_u8(px[3]), raster::encode_u8(0.5f));
  EXPECT_GT(px[0], 0.45f);
}

TEST(CameraRawCommand, ALayerTooLargeToDevelopIsRefusedBeforeAnyWork) {
  doc::Document d = photo(raster::ColorMode::Rgb, true);
  raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
  // One far pixel stretches the layer's bounding box to about 1,000,001 pixels a side, roughly
  // 10^12 in area, while the test itself paints almost nothing.
  ASSERT_TRUE(raster::fill_region(s, {1000000, 1000000, 1000001, 1000001}, std::array<float, 4>{1, 1, 1, 1}));
  Engine e = engine_for(std::move(d));
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "filter.cameraRaw", {{"exposure", 1}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("Raw Develop Filter needs about"), std::string::npos) << r.error().text();
  // The document pointer is compared, so replacing the document with an equal copy would fail too.
  EXPECT_EQ(slot_of(e).document, before);
}

// The availability check returns the reason for a refusal as text, and no value when the command
// can run. The reason names the document's mode, so each refused mode gives its own message.
TEST(CameraRawCommand, OnlyRgbAndGreyDocuments) {
  Engine cmyk = engine_for(photo(raster::ColorMode::Cmyk, true));
  EXPECT_EQ(camera_raw_available(cmyk), "Raw Develop Filter needs an RGB or Grayscale document (this one is Cmyk)");
  Engine rgb = engine_for(photo(raster::ColorMode::Rgb, true));
  EXPECT_EQ(camera_raw_available(rgb), std::nullopt);
}

}  // namespace
}  // namespace qv::commands::camera_raw_commands_test
