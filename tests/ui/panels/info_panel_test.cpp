// The Info panel: the pointer's pixel, the composite sample and its cache, the selection's bounds and
// the readouts' texts, with the panel drawn in a bare toolkit context over an editor.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/info/info.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::info_panel_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(InfoPointerPixel, FlooredInsideTheDocumentOnly) {
  struct Case {
    std::optional<std::array<double, 2>> pointer;
    std::optional<InfoPixel> pixel;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {std::array{0.9, 0.9}, InfoPixel{0, 0}},
      {std::array{-0.5, 3.2}, std::nullopt},  // floors to (-1, 3)
      {std::array{63.99, 47.0}, InfoPixel{63, 47}},
      {std::array{64.0, 3.0}, std::nullopt},  // x = width
      {std::array{3.0, 48.0}, std::nullopt},
      {std::array{kNaN, 5.5}, InfoPixel{0, 5}},  // no number counts as 0
      {std::array{1e300, -1e300}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(info_pointer_pixel(c.pointer, 64, 48), c.pixel);
  EXPECT_EQ(info_pointer_pixel(std::array{0.0, 0.0}, 0, 0), std::nullopt);
}

TEST(InfoSample, ReadOncePerPixelAndRevision) {
  std::unique_ptr<AppState> s = testing::painted_editor(16, 16, {0, 0, 4, 4}, {1, 0, 0, 1});
  const std::optional<InfoColor> red = info_sample(*s, {1, 1});
  ASSERT_TRUE(red);
  EXPECT_NEAR((*red)[0], 1.0f, 1e-3);
  EXPECT_NEAR((*red)[1], 0.0f, 1e-3);
  EXPECT_NEAR((*red)[3], 1.0f, 1e-3);
  ASSERT_TRUE(s->info_sample.valid);
  // While pixel and revision stay, the cache answers: a marked cache comes back as it is.
  s->info_sample.color = {0.25f, 0.5f, 0.75f, 1};
  EXPECT_EQ(info_sample(*s, {1, 1}), (InfoColor{0.25f, 0.5f, 0.75f, 1}));
  // Another pixel is read again, transparent outside the painted square.
  const std::optional<InfoColor> clear = info_sample(*s, {10, 10});
  ASSERT_TRUE(clear);
  EXPECT_EQ((*clear)[3], 0.0f);
  EXPECT_EQ(s->info_sample.x, 10);
  // An edit with the pointer unmoved: read again.
  ASSERT_TRUE(info_sample(*s, {1, 1}));
  s->info_sample.color = {0.25f, 0.5f, 0.75f, 1};
  ASSERT_TRUE(run_ui_command(*s, "edit.fill", {{"color", "#00ff00"}})) << s->ui.status_message;
  const std::optional<InfoColor> green = info_sample(*s, {1, 1});
  ASSERT_TRUE(green);
  EXPECT_NEAR((*green)[1], 1.0f, 1e-3);
  EXPECT_EQ(s->info_sample.revision, s->engine.slots[0].revision);
}

TEST(InfoSample, AFailedReadGivesNoSampleAndKeepsTheCache) {
  // A pixel the snapshot does not hold (as a pointer's over a page since made smaller): its read fails,
  // at once and beside the frames alike.
  for (const bool background : {false, true}) {
    auto s = new_app_state(engine::new_engine(engine::build_catalogue({})), PlatformServices{});
    s->background_jobs = background;
    engine::add_document(s->engine,
                         doc::new_document("d", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
    s->info_sample = {true, 5, 5, 0, {0.25f, 0.5f, 0.75f, 1}, std::nullopt};
    const InfoSampleCache before = s->info_sample;
    (void)info_sample(*s, {20, 2});
    s->info_read.wait();
    EXPECT_FALSE(info_sample(*s, {20, 2})) << background;
    EXPECT_FALSE(s->info_read.running()) << "a failed read is not made again for the same pixel";
    EXPECT_EQ(s->info_sample.x, before.x);
    EXPECT_EQ(s->info_sample.color, before.color);
    EXPECT_FALSE(info_readouts_json(*s)["sample"].is_array());
  }
}

// With background work the read is made beside the frames: the frame that asks draws the last sample
// (none before the first), a later frame has the new one, and only it counts as the pixel's reading.
TEST(InfoSample, TheReadIsMadeBesideTheFramesWhileTheLastSampleShows) {
  std::unique_ptr<AppState> s = testing::painted_editor(16, 16, {0, 0, 4, 4}, {1, 0, 0, 1});
  s->background_jobs = true;
  EXPECT_FALSE(info_sample(*s, {1, 1})) << "nothing read yet";
  EXPECT_TRUE(s->info_read.running());
  s->info_read.wait();
  const std::optional<InfoColor> red = info_sample(*s, {1, 1});
  ASSERT_TRUE(red);
  EXPECT_NEAR((*red)[0], 1.0f, 1e-3);
  // Another pixel: the red sample shows while the transparent one is read.
  EXPECT_EQ(info_sample(*s, {10, 10}), red);
  ASSERT_TRUE(s->info_read.running());
  s->canvas.pointer_doc = std::array{10.5, 10.5};
  EXPECT_TRUE(info_readouts_json(*s)["sample"].is_null()) << "the last sample is no reading of this pixel";
  s->info_read.wait();
  const std::optional<InfoColor> clear = info_sample(*s, {10, 10});
  ASSERT_TRUE(clear);
  EXPECT_EQ((*clear)[3], 0.0f);
  EXPECT_TRUE(info_readouts_json(*s)["sample"].is_array());
  // Edits under the unmoved pointer: the last sample shows until they pause (the test's clock), and
  // then the last revision's is read.
  double now = 1000;
  s->work_clock = [&] { return now; };
  for (const char* colour : {"#0000ff", "#00ff00"}) {
    now += 50;
    ASSERT_TRUE(run_ui_command(*s, "edit.fill", {{"color", colour}})) << s->ui.status_message;
    EXPECT_EQ(info_sample(*s, {10, 10}), clear);
    EXPECT_FALSE(s->info_read.running());
  }
  now += kPanelWorkPace.quiet_ms;
  (void)info_sample(*s, {10, 10});
  ASSERT_TRUE(s->info_read.running());
  s->info_read.wait();
  const std::optional<InfoColor> green = info_sample(*s, {10, 10});
  ASSERT_TRUE(green);
  EXPECT_NEAR((*green)[1], 1.0f, 1e-3);
  EXPECT_NEAR((*green)[2], 0.0f, 1e-3);
  EXPECT_EQ(s->info_sample.revision, s->engine.slots[0].revision);
}

TEST(VecF32FromJson, NumbersOnly) {
  EXPECT_EQ(vec_f32_from_json(json::array({1, 0.5, -2})).value(), (std::vector<float>{1, 0.5f, -2}));
  EXPECT_EQ(vec_f32_from_json(json::array()).value(), std::vector<float>{});
  EXPECT_EQ(vec_f32_from_json(json::array({1e300})).value()[0], std::numeric_limits<float>::infinity());
  for (const json& bad :
       {json(nullptr), json(3), json::array({1, nullptr}), json::array({"1"}), json::object()})
    EXPECT_EQ(vec_f32_from_json(bad).error(), "invalid type: expected an array of numbers") << bad;
}

TEST(InfoSelectionBounds, ClippedToTheCanvasAndHonouringTheDefaultPixel) {
  doc::Document d = doc::new_document("d", 20, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  EXPECT_EQ(info_selection_bounds(d), std::nullopt);
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::F32, false});
  d.selection = sel;
  EXPECT_EQ(info_selection_bounds(d), std::nullopt);  // selects nothing
  for (int32_t y = 2; y < 5; ++y)
    for (int32_t x = 3; x < 30; ++x) raster::write_pixel(*d.selection, x, y, std::array<float, 1>{1});
  EXPECT_EQ(info_selection_bounds(d), (geom::Rect{3, 2, 20, 5}));
  const float one[] = {1};
  d.selection =
      raster::new_surface_with_default({raster::ColorMode::Grayscale, raster::SampleType::F32, false}, one);
  EXPECT_EQ(info_selection_bounds(d), (geom::Rect{0, 0, 20, 10}));
}

TEST(InfoTexts, LengthsInTheRulersUnitWithItsOwnDecimalsAndNoUnitText) {
  struct Case {
    prefs::Units unit;
    double pixels, resolution;
    uint32_t extent;
    const char* text;
  };
  const Case cases[] = {
      {prefs::Units::Pixels, 150, 300, 600, "150"},
      {prefs::Units::Inches, 150, 300, 600, "0.50"},
      {prefs::Units::Inches, 1, 100, 600, "0.01"},
      {prefs::Units::Cm, 300, 300, 600, "2.54"},
      {prefs::Units::Mm, 30, 300, 600, "2.5"},
      {prefs::Units::Points, 300, 300, 600, "72.0"},
      {prefs::Units::Picas, 300, 300, 600, "6.00"},
      {prefs::Units::Percent, 150, 300, 600, "25.0"},
      {prefs::Units::Percent, 999, 72, 1000, "99.9"},  // the last column of a 1000-pixel-wide document
      // A resolution or an extent of 0 stands in as 0.000001 instead of dividing by zero.
      {prefs::Units::Inches, 1, 0, 600, "1000000.00"},
      {prefs::Units::Percent, 0, 72, 0, "0.0"},
  };
  for (const Case& c : cases) {
    InfoAxis axis{c.resolution, {}, c.extent};
    axis.units.rulers = c.unit;
    EXPECT_EQ(info_length_text(c.pixels, axis), c.text) << static_cast<int>(c.unit) << " " << c.pixels;
  }
  InfoAxis traditional{72, {}, 100};
  traditional.units.rulers = prefs::Units::Points;
  traditional.units.point_size = prefs::PointSize::Traditional;
  EXPECT_EQ(info_length_text(100, traditional), "100.4");
  EXPECT_EQ(info_document_line(1920, 1080), "Doc: 1920 \u00d7 1080 px");
}

TEST(InfoTexts, InkSplitWithoutAProfile) {
  struct Case {
    InfoColor sample;
    std::array<int, 4> cmyk;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{0, 0, 0, 1}, {0, 0, 0, 100}},
      {{1, 1, 1, 1}, {0, 0, 0, 0}},
      {{1, 0, 0, 1}, {0, 100, 100, 0}},
      {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 50}},
      {{0.2f, 0.4f, 0.8f, 1}, {75, 50, 0, 20}},
      {{nan, 0.5f, 0.25f, 1}, {0, 0, 50, 50}},  // the channel that is no number is left out of the maximum
      {{nan, nan, nan, 1}, {0, 0, 0, 100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(info_cmyk_percent(c.sample), c.cmyk) << c.sample[0] << " " << c.sample[1];
}

TEST(InfoTexts, DashesForWhatIsNotThere) {
  const auto colour = info_color_texts(std::nullopt);
  for (const InfoReadout& r : colour) EXPECT_EQ(r.value, "\u2014") << r.label;
  const auto black = info_color_texts(InfoColor{0, 0, 0, 1});
  const char* shown[] = {"0", "0", "0", "0%", "0%", "0%", "100%"};
  for (size_t i = 0; i < black.size(); ++i) EXPECT_EQ(black[i].value, shown[i]) << black[i].label;
  const InfoAxis axis{72, {}, 100};
  // Without a pointer X and Y are dashes while W and H still show the selection; and the other way round.
  const auto no_pointer = info_geometry_texts(std::nullopt, axis, axis, geom::Rect{2, 3, 12, 8});
  EXPECT_EQ(no_pointer[0].value, "\u2014");
  EXPECT_EQ(no_pointer[1].value, "\u2014");
  EXPECT_EQ(no_pointer[2].value, "10");
  EXPECT_EQ(no_pointer[3].value, "5");
  const auto no_selection = info_geometry_texts(InfoPixel{4, 7}, axis, axis, std::nullopt);
  EXPECT_EQ(no_selection[0].value, "4");
  EXPECT_EQ(no_selection[1].value, "7");
  EXPECT_EQ(no_selection[2].value, "\u2014");
  EXPECT_EQ(no_selection[3].value, "\u2014");
}

// An editor over `d`, its first layer active.
std::unique_ptr<AppState> editor_with(doc::Document d) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  const doc::LayerId id = d.layers.empty() ? 0 : d.layers[0].id;
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = id;
  sync_document_views(*s);
  return s;
}

// A 16 x 16 document of `mode` and `depth` with one layer holding `colour` (the mode's samples, then alpha)
// at every pixel.
doc::Document filled(raster::ColorMode mode, raster::SampleType depth, std::vector<float> colour) {
  doc::Document d = doc::new_document("d", 16, 16, mode, depth);
  raster::Surface px = raster::new_surface(doc::layer_format_for(mode, depth));
  EXPECT_TRUE(raster::fill_region(px, doc::canvas_rect(d), colour));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// The readouts the panel shows for pixel (3, 3) of `d`, keyed as the snapshot keys them.
json readouts_at(std::unique_ptr<AppState>& s) {
  BareFrames h(ImVec2(300, 400));
  s->canvas.pointer_doc = std::array{3.5, 3.5};
  h.frame(-50, -50, false, [&] { info_panel(*s); });
  return info_readouts_json(*s);
}

// In a CMYK, Lab, grey or high-bit document the first readout is the document's own colour as it holds it:
// the inks the file stores, L a b, grey as black ink, R G B at their depth; the composite's display R, G, B
// stand beside it.
TEST(InfoChannels, TheDocumentsOwnValuesInItsModeAndDepth) {
  using raster::ColorMode;
  using raster::SampleType;
  const struct Case {
    const char* what;
    ColorMode mode;
    SampleType depth;
    std::vector<float> colour;
    std::map<std::string, std::string> shown;
  } cases[] = {
      // Inks C30 M22 Y23 K1, stored as the nearest 8-bit levels.
      {"cmyk", ColorMode::Cmyk, SampleType::U8, {0.30f, 0.22f, 0.23f, 0.01f, 1},
       {{"c", "30%"}, {"m", "22%"}, {"ink-y", "23%"}, {"k", "1%"}}},
      {"cmyk 16", ColorMode::Cmyk, SampleType::U16, {0.305f, 0.0f, 1.0f, 0.5f, 1},
       {{"c", "30.5%"}, {"m", "0.0%"}, {"ink-y", "100.0%"}, {"k", "50.0%"}}},
      {"lab", ColorMode::Lab, SampleType::U8, {0.5f, (25 + 128) / 255.0f, (-40 + 128) / 255.0f, 1},
       {{"lab-l", "50"}, {"lab-a", "25"}, {"lab-b", "-40"}}},
      {"lab 32", ColorMode::Lab, SampleType::F32, {0.72263f, (3.26f + 128) / 255.0f, 128 / 255.0f, 1},
       {{"lab-l", "72.3"}, {"lab-a", "3.3"}, {"lab-b", "0.0"}}},
      {"grey", ColorMode::Grayscale, SampleType::U8, {0.25f, 1}, {{"gray", "75%"}}},
      {"grey 16", ColorMode::Grayscale, SampleType::U16, {0.25f, 1}, {{"gray", "75.0%"}}},
      // 16-bit levels of 32768, as the program's other 16-bit values read.
      {"rgb 16", ColorMode::Rgb, SampleType::U16, {0.5f, 0.25f, 1.0f, 1},
       {{"doc-r", "16384"}, {"doc-g", "8192"}, {"doc-b", "32768"}, {"r", "128"}, {"b", "255"}}},
      {"rgb 32", ColorMode::Rgb, SampleType::F32, {2.5f, 0.125f, 0.0f, 1},
       {{"doc-r", "2.5000"}, {"doc-g", "0.1250"}, {"doc-b", "0.0000"}, {"r", "255"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = editor_with(filled(c.mode, c.depth, c.colour));
    json info = readouts_at(s);
    for (const auto& [key, text] : c.shown) EXPECT_EQ(info["readouts"][key], text) << key;
    ASSERT_TRUE(info["channels"].is_object()) << info;
    EXPECT_EQ(info["channels"]["stored"], true);
    // Beside them the composite's display colour, the same bytes the plain readout shows.
    ASSERT_TRUE(info["sample"].is_array());
    EXPECT_EQ(info["readouts"]["r"], std::to_string(std::lround(std::clamp(info["sample"][0].get<double>(), 0.0, 1.0) * 255)));
    // No split into inks the document does not have.
    if (c.mode != ColorMode::Cmyk) {
      EXPECT_FALSE(info["readouts"].contains("c")) << info["readouts"];
    }
  }
}

// The stored read looks through layers transparent at the pixel; a layer whose pixels something changes
// (here a mask) leaves the reading to the composite, converted into the document's inks through its own
// profile: a colour the profile gives back unchanged reads as those inks, not 1 - max(R, G, B).
TEST(InfoChannels, LayersLookedThroughAndTheCompositeConvertedIntoTheInks) {
  // The inks of a muted blue the profile holds, so that its round trip through display RGB comes back to
  // them (the plain split of that blue would read C 42 M 25 Y 0 K 40).
  const doc::Document probe = filled(raster::ColorMode::Cmyk, raster::SampleType::F32, {0, 0, 0, 0, 1});
  std::array<float, 4> inks{};
  {
    const color::DisplayTransformScope scope(compose::document_display_transform(probe));
    const color::PixelSamples v = color::rgba_to_pixel({raster::ColorMode::Cmyk, raster::SampleType::F32, false},
                                                       {0.35f, 0.45f, 0.6f, 1});
    std::copy_n(v.values.begin(), 4, inks.begin());
    const color::Rgba rgb = color::pixel_to_rgba({raster::ColorMode::Cmyk, raster::SampleType::F32, false}, inks);
    const color::PixelSamples again =
        color::rgba_to_pixel({raster::ColorMode::Cmyk, raster::SampleType::F32, false}, rgb);
    std::copy_n(again.values.begin(), 4, inks.begin());
  }
  doc::Document d = filled(raster::ColorMode::Cmyk, raster::SampleType::F32, {inks[0], inks[1], inks[2], inks[3], 1});
  // Over it, a layer transparent at (3, 3) and opaque elsewhere.
  raster::Surface top = raster::new_surface(doc::layer_format_for(d.mode, d.depth));
  ASSERT_TRUE(raster::fill_region(top, {8, 8, 16, 16}, std::vector<float>{1, 1, 1, 1, 1}));
  d.layers.push_back(doc::new_layer("Top", std::move(top)));
  auto s = editor_with(d);
  json info = readouts_at(s);
  EXPECT_EQ(info["channels"]["stored"], true);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(info["channels"]["values"][i].get<double>(), inks[i], 1e-6);

  // A revealing mask on the bottom layer: the composite answers.
  doc::Layer& bottom = d.layers[0];
  bottom.mask = doc::Mask{};
  bottom.mask->surface = raster::new_surface_with_default({raster::ColorMode::Grayscale, raster::SampleType::U8, false},
                                                          std::vector<float>{1});
  auto masked = editor_with(d);
  info = readouts_at(masked);
  ASSERT_TRUE(info["channels"].is_object()) << info;
  EXPECT_EQ(info["channels"]["stored"], false);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(info["channels"]["values"][i].get<double>(), inks[i], 0.02) << i;
  // Shown as per cent with one decimal at 32 bits.
  const std::array<const char*, 4> keys{"c", "m", "ink-y", "k"};
  for (size_t i = 0; i < 4; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", std::round(info["channels"]["values"][i].get<double>() * 1000) / 10);
    EXPECT_EQ(info["readouts"][keys[i]], text) << keys[i];
  }
}

// Without a pixel every readout of the document's channels is a dash; an 8-bit RGB document keeps the
// plain R, G, B | C, M, Y, K columns; a CMYK document's inks stand left of its R, G, B.
TEST(InfoChannels, DashesAndColumns) {
  for (raster::ColorMode mode : {raster::ColorMode::Cmyk, raster::ColorMode::Lab, raster::ColorMode::Grayscale,
                                 raster::ColorMode::Rgb}) {
    // The readouts are held for the loop: `shown()` views into them.
    const auto texts = info_channel_texts(mode, raster::SampleType::U16, std::nullopt);
    for (const InfoReadout& r : texts.shown()) EXPECT_EQ(r.value, "\u2014") << r.label;
  }
  const doc::Document rgb8 = filled(raster::ColorMode::Rgb, raster::SampleType::U8, {1, 0, 0, 1});
  EXPECT_FALSE(info_reads_document_channels(rgb8));
  const InfoColorReadouts plain = info_color_readouts(rgb8, InfoColor{1, 0, 0, 1}, std::nullopt);
  EXPECT_EQ(plain.left, 3u);
  ASSERT_EQ(plain.count, 7u);
  EXPECT_EQ(plain.cells[4].value, "100%");

  auto s = editor_with(filled(raster::ColorMode::Cmyk, raster::SampleType::U8, {0.3f, 0.2f, 0.2f, 0, 1}));
  BareFrames h(ImVec2(300, 400));
  s->canvas.pointer_doc = std::array{1.0, 1.0};
  h.frame(-50, -50, false, [&] { info_panel(*s); });
  EXPECT_LT(BareFrames::rect("qv-info-c").x1, BareFrames::rect("qv-info-r").x0);
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-info-k").x0, BareFrames::rect("qv-info-c").x0);
  EXPECT_GT(BareFrames::rect("qv-info-k").y0, BareFrames::rect("qv-info-ink-y").y0);
}

TEST(InfoPanel, TheReadoutsFollowThePointer) {
  std::unique_ptr<AppState> s = testing::painted_editor(64, 48, {0, 0, 4, 4}, {1, 0, 0, 1});
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { info_panel(*s); };
  h.frame(-50, -50, false, body);
  EXPECT_FALSE(s->info_sample.valid) << "no pointer, no read";
  for (const char* id : {"qv-info-r", "qv-info-k", "qv-info-x", "qv-info-w", "qv-info-doc"})
    EXPECT_GT(BareFrames::rect(id).x1, BareFrames::rect(id).x0) << id;
  // The inks stand in a column right of the channels, their values lined up.
  EXPECT_GT(BareFrames::rect("qv-info-c").x0, BareFrames::rect("qv-info-r").x1);
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-info-k").x0, BareFrames::rect("qv-info-c").x0);
  EXPECT_GT(BareFrames::rect("qv-info-k").y0, BareFrames::rect("qv-info-c").y0);
  s->canvas.pointer_doc = std::array{0.9, 0.9};
  h.frame(-50, -50, false, body);
  ASSERT_TRUE(s->info_sample.valid);
  EXPECT_EQ(s->info_sample.x, 0);
  EXPECT_EQ(s->info_sample.y, 0);
  const json shown = info_readouts_json(*s);
  EXPECT_EQ(shown["pixel"], json::array({0, 0}));
  EXPECT_NEAR(shown["sample"][0].get<double>(), 1.0, 1e-3);
  EXPECT_EQ(shown["readouts"]["r"], "255");
  EXPECT_EQ(shown["readouts"]["m"], "100%");
  EXPECT_EQ(shown["readouts"]["k"], "0%");
  EXPECT_EQ(shown["readouts"]["x"], "0");
  EXPECT_EQ(shown["document"], "Doc: 64 \u00d7 48 px");
  // Off the image: no pixel and no sample shown; the cache stays for when the pointer comes back.
  s->canvas.pointer_doc = std::array{64.0, 3.0};
  h.frame(-50, -50, false, body);
  EXPECT_TRUE(info_readouts_json(*s)["pixel"].is_null());
  EXPECT_TRUE(info_readouts_json(*s)["sample"].is_null());
  EXPECT_EQ(info_readouts_json(*s)["readouts"]["k"], "\u2014");
  EXPECT_EQ(info_readouts_json(*s)["readouts"]["x"], "\u2014");
  EXPECT_TRUE(s->info_sample.valid);
}

}  // namespace
}  // namespace qv::ui::info_panel_test
