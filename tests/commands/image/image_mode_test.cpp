// The colour mode commands: profile conversions with their replies and refusals, the same-mode call
// that does nothing, and Multichannel documents whose inks become one Background layer.
#include "commands/image/image_mode.hpp"

#include <gtest/gtest.h>

#include "cms/profile.hpp"
#include "edit/documents/new_document.hpp"
#include "engine/history.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::image_mode_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using raster::ColorMode;
using raster::SampleType;

// Builds 8 x 8 and tall documents in memory, runs the mode commands by id through an engine, and
// compares the JSON reply, the resulting document and the history with what the source samples
// predict. The Multichannel test fills its channels from ink() and calls ink() again to work out
// the expected pixels, so the two uses must stay in step. Each test makes its own engines, so no
// state passes between tests, but calls within one engine build on each other. Comparing document
// pointers shows that a refusal or an undo left the very same document in the slot.
constexpr int32_t kSide = 8;
constexpr geom::Rect kCanvas{0, 0, kSide, kSide};

doc::Document rgb_document(SampleType depth = SampleType::U8) {
  doc::Document d = doc::new_document("M", kSide, kSide, ColorMode::Rgb, depth);
  raster::Surface s = raster::new_surface({ColorMode::Rgb, depth, true});
  const float orange[4] = {0.9f, 0.5f, 0.1f, 1.0f};
  EXPECT_TRUE(raster::fill_region(s, kCanvas, orange));
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  return d;
}

// Returns multiples of 1/15, which are multiples of 17/255 and so survive 8-bit storage exactly;
// that is what lets the test compare with a tolerance of 1e-6. Channel 0 at (2, 3) gives (2 + 9) %
// 16 = 11, so 11/15; channel 1 there gives 16 % 16 = 0. The channel term keeps swapped channels
// from passing unnoticed.
float ink(size_t channel, int32_t x, int32_t y) {
  return float((x + 3 * y + 5 * int(channel)) % 16) / 15.0f;
}

// A Multichannel document of `inks` spot channels (a ramp each) and `alphas` alpha channels.
doc::Document multichannel(size_t inks, size_t alphas) {
  doc::Document d = doc::new_document("MC", kSide, kSide, ColorMode::Multichannel, SampleType::U8);
  // The inks come first and the alphas after them, so the first alpha sits at index `inks`; the
  // test below looks it up there.
  for (size_t i = 0; i < inks + alphas; ++i) {
    doc::Channel c;
    c.name = "C" + std::to_string(i);
    c.surface = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
    std::vector<float> v;
    // Samples go in row by row with x fastest, one per pixel, since the format has no alpha: 64
    // values for the 8 x 8 canvas.
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) v.push_back(ink(i, x, y));
    EXPECT_TRUE(raster::write_region(c.surface, kCanvas, v));
    // The spot colour is what makes a channel an ink; without it the channel stays an alpha.
    if (i < inks) c.spot = doc::SpotColor{color::Color{ColorMode::Cmyk, {0, 0, 0, 1}, 1}, 0};
    d.channels.push_back(std::move(c));
  }
  return d;
}

// The calls run in sequence on one engine, each starting from the mode and profile the one before
// left, so moving a block changes what the later ones see.
TEST(ImageModeTest, ProfileConversionsRepliesAndRefusals) {
  Engine e = engine_with(rgb_document());
  auto same = run(e, "image.mode.rgb");
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_TRUE(result_json(same).is_null());
  EXPECT_TRUE(slot_of(e).history.undo.empty());

  // Naming a profile turns RGB to RGB into a real conversion with a reply and an undo step, unlike
  // the bare call above. Intent and black point compensation are not passed, so the reply shows
  // their defaults.
  auto p3 = run(e, "image.mode.rgb", {{"profile", "display-p3"}});
  ASSERT_TRUE(p3) << p3.error().text();
  EXPECT_EQ(result_json(p3), (json{{"profile", "Display P3"}, {"intent", "relative"}, {"bpc", true}}));
  EXPECT_EQ(doc_of(e).icc_profile->description, "Display P3");
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Mode Change");

  const DocumentPtr before = slot_of(e).document;
  // The first two rows name known profiles of the wrong colour family, the third an unknown intent
  // and the last an unknown profile. Messages are compared whole, so a new built-in profile has to
  // be added to the last one.
  const struct {
    const char* id;
    json params;
    std::string message;
  } refused[] = {
      {"image.mode.cmyk", {{"profile", "srgb"}}, "profile `sRGB IEC61966-2.1` doesn't fit the colour mode"},
      {"image.mode.grayscale", {{"profile", "lab-d50"}}, "profile `Lab D50 identity (VESKA)` doesn't fit the colour mode"},
      {"image.mode.lab", {{"intent", "hue"}}, "unknown intent `hue` (perceptual|relative|saturation|absolute)"},
      {"image.mode.cmyk", {{"profile", "nowhere"}},
       "unknown profile `nowhere` (built-ins: srgb, display-p3, oprgb-compat, prophoto-compat, linear-srgb, "
       "rec2020, gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
  };
  for (const auto& c : refused) {
    auto r = run(e, c.id, c.params);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().message, c.message);
  }
  // One check after the loop covers the four refusals, as a change by any of them would have put
  // another document in the slot.
  EXPECT_EQ(slot_of(e).document, before);

  // The working profile of the target family; "profile" of another JSON type means the same.
  auto gray = run(e, "image.mode.grayscale", {{"profile", 7}});
  ASSERT_TRUE(gray) << gray.error().text();
  EXPECT_EQ(result_json(gray)["profile"], "sGray (sRGB tone curve, VESKA)");
  EXPECT_EQ(doc_of(e).mode, ColorMode::Grayscale);
  // A mode change replaces the colour samples but keeps the depth and the layer's alpha.
  EXPECT_EQ(std::get<raster::Surface>(doc_of(e).layers[0].content).format,
            (raster::PixelFormat{ColorMode::Grayscale, SampleType::U8, true}));
  // Each conversion is a step of its own, so the single undo below goes from Lab back to CMYK and
  // not to Grayscale.
  for (const char* id : {"image.mode.cmyk", "image.mode.lab"}) ASSERT_TRUE(run(e, id)) << id;
  EXPECT_EQ(doc_of(e).mode, ColorMode::Lab);
  EXPECT_EQ(doc_of(e).icc_profile->description, "Lab D50 identity (VESKA)");
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).mode, ColorMode::Cmyk);

  Engine empty = commands::new_full_engine();
  auto none = run(empty, "image.mode.lab");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no document open");
}

TEST(ImageModeTest, TallMultichannelDocumentsConvertBandByBand) {
  // Taller than one band: every band's rows land where they belong.
  constexpr int32_t w = 3, h = 600;
  doc::Document d = doc::new_document("MC", w, h, ColorMode::Multichannel, SampleType::U8);
  for (size_t i = 0; i < 3; ++i) {
    doc::Channel c;
    c.name = "C" + std::to_string(i);
    c.surface = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
    std::vector<float> v;
    // Each channel is a vertical ramp shifted by 50 levels from the one before: row 300 of channel
    // 2 holds (300 + 100) % 256 = 144, stored as 144/255, an exact 8-bit level.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) v.push_back(float((y + int32_t(i) * 50) % 256) / 255.0f);
    ASSERT_TRUE(raster::write_region(c.surface, {0, 0, w, h}, v));
    // With a spot colour on each of the three channels they count as three inks, one for each RGB
    // component.
    c.spot = doc::SpotColor{color::Color{ColorMode::Cmyk, {0, 0, 0, 1}, 1}, 0};
    d.channels.push_back(std::move(c));
  }
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "image.mode.rgb"));
  const raster::Surface* s = doc::layer_pixels(doc_of(e).layers[0]);
  ASSERT_TRUE(s);
  // The first and last rows, and the rows on both sides of 256 and 512, where a tile row ends and
  // the next begins.
  for (int32_t y : {0, 255, 256, 511, 512, 599}) {
    auto px = raster::read_region(*s, {1, y, 2, y + 1});
    ASSERT_TRUE(px);
    // Full ink means no light, so each component is one minus its ink. Row 255 of channel 1 holds
    // 305 % 256 = 49 and must read 1 - 49/255, about 0.808.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*px)[i], 1.0f - float((y + int32_t(i) * 50) % 256) / 255.0f, 1e-6f) << y;
  }
}

TEST(ImageModeTest, MultichannelInksBecomeOneBackgroundLayer) {
  // In these rows the inks map one to one ("channels") when their number equals the target's
  // colour channels, and go through their look ("appearance") otherwise. Alphas don't count: one
  // ink and one alpha fit Grayscale, while two inks and one alpha don't match it.
  const struct {
    size_t inks, alphas;
    const char* id;
    ColorMode mode;
    const char* converted;
  } cases[] = {
      {4, 0, "image.mode.cmyk", ColorMode::Cmyk, "channels"},
      {3, 0, "image.mode.rgb", ColorMode::Rgb, "channels"},
      {1, 1, "image.mode.grayscale", ColorMode::Grayscale, "channels"},
      {4, 0, "image.mode.rgb", ColorMode::Rgb, "appearance"},
      {2, 1, "image.mode.grayscale", ColorMode::Grayscale, "appearance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " from " + std::to_string(c.inks) + " inks");
    Engine e = engine_with(multichannel(c.inks, c.alphas));
    // Kept for two later checks: the alpha's surface must equal the one held here, and undo must
    // bring this same document back.
    const DocumentPtr before = slot_of(e).document;
    // The profile plays no part here, so a bogus one is not an error.
    auto r = run(e, c.id, {{"profile", "bogus"}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r), (json{{"mode", raster::color_mode_name(c.mode)},
                                    {"from", "multichannel"},
                                    {"converted", c.converted}}));
    const doc::Document& d = doc_of(e);
    EXPECT_EQ(d.mode, c.mode);
    ASSERT_EQ(d.layers.size(), 1u);
    const doc::Layer& bg = d.layers[0];
    EXPECT_EQ(bg.name, "Background");
    // The new layer is a true Background: transparency and position locked, pixels still open to
    // painting.
    EXPECT_TRUE(bg.locks.transparency && bg.locks.position && !bg.locks.pixels);
    EXPECT_EQ(slot_of(e).active_layer_id, bg.id);
    // The inks have moved into the layer, so only the alphas are left as channels, and the first
    // of them is now at index 0.
    ASSERT_EQ(d.channels.size(), c.alphas);
    if (c.alphas) {
      EXPECT_EQ(d.channels[0].surface, before->channels[c.inks].surface);
    }
    const raster::Surface& s = std::get<raster::Surface>(bg.content);
    EXPECT_EQ(s.format, (raster::PixelFormat{c.mode, SampleType::U8, true}));
    auto values = raster::read_region(s, kCanvas);
    ASSERT_TRUE(values);
    // Alpha follows the n colour samples, at px[n]. For CMYK n is 4 and the stride 5, so pixel (2,
    // 1) starts at (1 * 8 + 2) * 5 = 50.
    const size_t n = raster::channel_count(c.mode), stride = n + 1;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const float* px = values->data() + (size_t(y) * kSide + x) * stride;
        ASSERT_EQ(px[n], 1.0f) << "opaque at " << x << "," << y;
        // Only the one-to-one rows have samples that can be computed from ink(); for "appearance"
        // the loop checks opacity alone.
        if (std::string_view(c.converted) == "channels")
          for (size_t i = 0; i < n; ++i) {
            // CMYK stores amounts of ink and keeps the value as it is; RGB and Grayscale store
            // light and invert it, so 11/15 of ink becomes 4/15.
            const float expect = c.mode == ColorMode::Cmyk ? ink(i, x, y) : 1.0f - ink(i, x, y);
            ASSERT_NEAR(px[i], expect, 1e-6) << "channel " << i << " at " << x << "," << y;
          }
      }
    ASSERT_TRUE(run(e, "edit.undo"));
    EXPECT_EQ(slot_of(e).document, before);
  }
}

// Which source modes Indexed Color, Color Table, Bitmap and Duotone start from, and the refusal that
// names the document's mode otherwise.
TEST(ImageModeTest, ModePrerequisites) {
  using Check = Availability (*)(const Engine&);
  // Each check returns an empty value when the command can run and the refusal text when it can't,
  // so a pass is tested with EXPECT_FALSE.
  const struct {
    Check check;
    std::vector<ColorMode> passes;
    std::string sentence;
  } checks[] = {
      {indexed_color_available,
       {ColorMode::Grayscale, ColorMode::Indexed, ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab, ColorMode::Duotone},
       "Indexed Color needs an RGB or Grayscale image"},
      {color_table_available, {ColorMode::Indexed}, "Color Table needs an Indexed Color image"},
      {bitmap_available, {ColorMode::Grayscale}, "Bitmap needs a Grayscale image (Image › Mode › Grayscale first)"},
      {duotone_available, {ColorMode::Grayscale, ColorMode::Duotone},
       "Duotone needs a Grayscale image (Image › Mode › Grayscale first)"},
  };
  const std::pair<ColorMode, const char*> modes[] = {
      {ColorMode::Bitmap, "Bitmap"}, {ColorMode::Grayscale, "Grayscale"},       {ColorMode::Indexed, "Indexed"},
      {ColorMode::Rgb, "Rgb"},       {ColorMode::Cmyk, "Cmyk"},                 {ColorMode::Lab, "Lab"},
      {ColorMode::Multichannel, "Multichannel"}, {ColorMode::Duotone, "Duotone"},
  };
  for (const auto& c : checks) {
    for (const auto& [mode, word] : modes) {
      doc::Document d = doc::new_document("M", kSide, kSide, ColorMode::Rgb, SampleType::U8);
      // Setting the field directly skips any conversion, so the documents differ in nothing but
      // their mode, which is then the one thing that can change the answer.
      d.mode = mode;
      Engine e = engine_with(std::move(d));
      const Availability a = c.check(e);
      if (std::find(c.passes.begin(), c.passes.end(), mode) != c.passes.end()) {
        EXPECT_FALSE(a) << c.sentence << " / " << word << ": " << a.value_or("");
      } else {
        // For Color Table on an RGB document this is "Color Table needs an Indexed Color image
        // (the document is Rgb)".
        EXPECT_EQ(a, c.sentence + " (the document is " + word + ")");
      }
    }
    // Having no document is reported ahead of the mode's own sentence.
    EXPECT_EQ(c.check(commands::new_full_engine()), "no document open");
  }
}

}  // namespace
}  // namespace qv::commands::image_mode_test
