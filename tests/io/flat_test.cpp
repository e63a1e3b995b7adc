/*
 * Checks the traffic between a layered document and a single flat picture in both directions:
 * laying alpha over white, converting colours, building the picture of a document, writing it to
 * image formats and importing pictures as one-layer documents. Small helpers make one-layer
 * documents and pictures from normalised floats, and each test feeds them through the conversion,
 * export or import calls. Expected results are either worked out by hand or produced by a slower
 * general route and compared byte for byte. Where inputs are random the generator has a fixed seed
 * and is local to its test, so every run sees the same documents.
 */
#include "io/flat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <random>
#include <tuple>

#include "cms/builtin.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/export_notes.hpp"
#include "doc/layer.hpp"
#include "doc/tree.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"

namespace qv::io::flat_test {
namespace {

using codecs::DecodedImage;
using codecs::ImageColorType;
using codecs::ImageSampleType;

// A layer surface of the document's format with the given normalised pixel over the whole canvas.
raster::Surface filled(const doc::Document& d, std::vector<float> pixel) {
  // The pixel needs one value per sample of the layer format with alpha last, such as four values
  // for RGB and two for grey. The fill is checked with EXPECT because ASSERT needs a function
  // returning void, so a failed fill still hands the surface back.
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::fill_region(s, doc::canvas_rect(d), pixel));
  return s;
}

// The pixel is given in the document's channel order with alpha last and covers the whole canvas.
// An alpha of 1 throughout is what lets a test count on a picture without an alpha channel.
doc::Document one_layer(raster::ColorMode mode, std::vector<float> pixel, uint32_t w = 40, uint32_t h = 30,
                        raster::SampleType depth = raster::SampleType::U8) {
  doc::Document d = doc::new_document("d", w, h, mode, depth);
  d.layers.push_back(doc::new_layer("a", filled(d, std::move(pixel))));
  return d;
}

// Values are interleaved, so w * h * channels of them are needed, and are rounded to the sample
// type on the way in. A failed build only records the failure before the result is dereferenced,
// so callers must pass a matching count.
DecodedImage picture(uint32_t w, uint32_t h, ImageColorType c, ImageSampleType s, std::vector<float> values) {
  auto image = codecs::decoded_image_from_f32_samples(w, h, c, s, values);
  EXPECT_TRUE(image);
  return *image;
}

// The result is interleaved and normalised: channel c of pixel i sits at i * channels + c, which
// the index arithmetic in the tests relies on.
std::vector<float> floats(const DecodedImage& image) { return codecs::samples_to_f32(image); }

// ---------------------------------------------------------------- conversions

TEST(FlattenOverWhite, MixesEachColourTowardsPaper) {
  // For RGB and grey the rule is v * a + (1 - a): black at alpha 0.25 gives 0 + 0.75 = 0.75. For
  // CMYK paper is zero ink, so the rule is just v * a: 0.8 at alpha 0.5 gives 0.4. Alpha 0
  // therefore leaves pure paper whatever the colour was.
  struct Case {
    ImageColorType in;
    std::vector<float> pixel;
    std::vector<float> out;
  } cases[] = {
      {ImageColorType::Rgba, {1, 0, 0, 0.5f}, {1, 0.5f, 0.5f}},
      {ImageColorType::Rgba, {0.2f, 0.4f, 0.6f, 0}, {1, 1, 1}},
      {ImageColorType::GrayA, {0, 0.25f}, {0.75f}},
      {ImageColorType::CmykA, {0.8f, 0.4f, 0.2f, 1, 0.5f}, {0.4f, 0.2f, 0.1f, 0.5f}},
      // Alpha above 1 counts as 1; colours above 1 stay above 1.
      {ImageColorType::Rgba, {2, 0.5f, 0, 3}, {2, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.in));
    const auto flat = flatten_alpha_over_white(picture(1, 1, c.in, ImageSampleType::F32, c.pixel));
    ASSERT_TRUE(flat);
    const std::vector<float> got = floats(*flat);
    // The size shows that the alpha channel has gone, and it must be asserted before the loop
    // indexes both vectors with the same i.
    ASSERT_EQ(got.size(), c.out.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.out[i], 1e-6);
  }
}

// Complements the single-pixel cases with a picture tall enough to be split up, where a band
// written to the wrong rows would put the wrong values at the sampled pixels.
TEST(FlattenOverWhite, BandsOfALargePictureMatchThePixelRule) {
  // 700 rows: three bands of rows, the last one short.
  const uint32_t w = 33, h = 700;
  // The channels repeat with periods 7, 5 and 3, with blue constant, so red and green change from
  // row to row and alpha takes the values 0, 0.5 and 1.
  std::vector<float> values;
  for (uint32_t i = 0; i < w * h; ++i)
    values.insert(values.end(), {float(i % 7) / 6, float(i % 5) / 4, 0.5f, float(i % 3) / 2});
  const auto flat = flatten_alpha_over_white(picture(w, h, ImageColorType::Rgba, ImageSampleType::U16, values));
  ASSERT_TRUE(flat);
  // Only the alpha channel may go; the sample type of the input has to survive.
  EXPECT_EQ(flat->color_type, ImageColorType::Rgb);
  EXPECT_EQ(flat->sample_type, ImageSampleType::U16);
  const std::vector<float> got = floats(*flat);
  // A stride of 97 checks about 240 of the 23100 pixels, spread over all three bands and over
  // varying columns.
  for (uint32_t i = 0; i < w * h; i += 97) {
    // The function sees samples already rounded to 16 bits, so the expectation starts from the
    // same rounded values: 0.5 becomes 32768 / 65535. What remains is the rounding of the result,
    // hence a tolerance of one code.
    const float a = std::round(values[i * 4 + 3] * 65535) / 65535;
    for (int c = 0; c < 3; ++c) {
      const float v = std::round(values[i * 4 + c] * 65535) / 65535;
      EXPECT_NEAR(got[i * 3 + c], v * a + (1 - a), 1.0 / 65535) << i;
    }
  }
}

// The profile in the picture must have no influence here, whether it is absent, of the wrong
// colour space or unreadable; none of these may turn into an error.
TEST(CmykToSrgb, PaperAndInkThroughTheBuiltInProfileWhateverThePictureCarries) {
  // Two CMYK pixels with alpha: bare paper, opaque, and full black ink at alpha 0.25.
  const std::vector<float> pixels{0, 0, 0, 0, 1, /**/ 0, 0, 0, 1, 0.25f};
  const auto srgb = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  // No profile, an RGB profile and a truncated one all fall back to the built-in CMYK profile.
  std::vector<std::optional<std::vector<uint8_t>>> profiles{
      std::nullopt, *srgb->icc_bytes, std::vector<uint8_t>(srgb->icc_bytes->begin(), srgb->icc_bytes->begin() + 60)};
  // Keeps the result for the first profile, so that the later ones can be compared with it exactly
  // and not just within a tolerance.
  std::vector<float> first;
  for (const auto& icc : profiles) {
    DecodedImage image = picture(2, 1, ImageColorType::CmykA, ImageSampleType::U8, pixels);
    image.icc_profile = icc;
    const auto rgb = convert_cmyk_to_srgb(image);
    ASSERT_TRUE(rgb) << rgb.error().text();
    EXPECT_EQ(rgb->color_type, ImageColorType::Rgba);
    // The result carries the sRGB profile bytes, replacing whatever the picture held before.
    EXPECT_EQ(rgb->icc_profile, *srgb->icc_bytes);
    const std::vector<float> got = floats(*rgb);
    // Two RGBA pixels come back, so indices 0 to 3 are the paper and 4 to 7 the ink, with the
    // alphas at 3 and 7. Alpha 0.25 is stored in 8 bits as 64, which reads as 0.251 and so needs
    // the half-code tolerance.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], 1.0f, 1.5f / 255) << "paper white";
    EXPECT_LT(got[4] + got[5] + got[6], 0.6f) << "full black ink";
    EXPECT_FLOAT_EQ(got[3], 1.0f);
    EXPECT_NEAR(got[7], 0.25f, 0.5f / 255) << "alpha carried over";
    if (first.empty()) first = got;
    EXPECT_EQ(got, first);
  }
  // Half-float input comes out as 32-bit float, and input without alpha yields RGB without alpha.
  const auto f16 = convert_cmyk_to_srgb(picture(1, 1, ImageColorType::Cmyk, ImageSampleType::F16, {0, 0, 0, 0}));
  ASSERT_TRUE(f16);
  EXPECT_EQ(f16->sample_type, ImageSampleType::F32);
  EXPECT_EQ(f16->color_type, ImageColorType::Rgb);
}

// Rows are compared as raw bytes with no tolerance, so a pixel's result may not depend on which
// band it fell into or how many rows were converted with it.
TEST(CmykToSrgb, BandsOfATallPictureEqualRowsConvertedAlone) {
  // 600 rows go in three bands; every row must come out as it does in a picture of its own.
  const uint32_t w = 5, h = 600;
  for (ImageSampleType sample : {ImageSampleType::U8, ImageSampleType::U16}) {
    std::vector<float> values;
    for (uint32_t i = 0; i < w * h; ++i)
      values.insert(values.end(), {float(i % 11) / 10, float(i % 7) / 6, float(i % 5) / 4, float(i % 3) / 2});
    const auto whole = convert_cmyk_to_srgb(picture(w, h, ImageColorType::Cmyk, sample, values));
    ASSERT_TRUE(whole);
    // Bytes in one output row, which has three channels because the input has no alpha: 5 * 3 * 2
    // = 30 for 16-bit samples.
    const size_t row = size_t{w} * 3 * codecs::bytes_per_sample(sample);
    // The first and last row, and the rows on both sides of the band edges at 256 and 512.
    for (uint32_t y : {0u, 255u, 256u, 511u, 512u, 599u}) {
      // The input slice counts floats at four inks per pixel, unlike the output offset below,
      // which counts bytes of RGB.
      const std::vector<float> one(values.begin() + y * w * 4, values.begin() + (y + 1) * w * 4);
      const auto alone = convert_cmyk_to_srgb(picture(w, 1, ImageColorType::Cmyk, sample, one));
      ASSERT_TRUE(alone);
      EXPECT_TRUE(std::equal(alone->pixels.begin(), alone->pixels.end(), whole->pixels.begin() + y * row)) << y;
    }
  }
}

// Having nothing to convert is a success with an empty value, which callers must tell apart from
// an error. An untagged RGB picture counts as sRGB, so with sRGB as the target it is left alone
// too.
TEST(RgbToProfile, ConvertsOnlyRgbNotAlreadyInTheTarget) {
  const auto srgb = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  const auto linear = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb);
  const DecodedImage grey = picture(1, 1, ImageColorType::Gray, ImageSampleType::U8, {0.5f});
  // The result has two levels: the outer one holds an error or a value, and the value is empty
  // when no conversion was needed. value() takes off the outer level, so the check is on the inner
  // one.
  EXPECT_FALSE(convert_rgb_to_profile(grey, *srgb, 0, true, ImageSampleType::U8).value());
  DecodedImage rgb = picture(1, 1, ImageColorType::Rgb, ImageSampleType::U8, {0.5f, 0.5f, 0.5f});
  EXPECT_FALSE(convert_rgb_to_profile(rgb, *srgb, 0, true, ImageSampleType::U8).value()) << "untagged is sRGB";
  rgb.icc_profile = *srgb->icc_bytes;
  EXPECT_FALSE(convert_rgb_to_profile(rgb, *srgb, 0, true, ImageSampleType::U8).value());

  // Here the picture is tagged sRGB and the target is linear, so a conversion must happen. With
  // false as the fourth argument the result carries no profile, and the last argument turns 8-bit
  // input into float output.
  const auto to_linear = convert_rgb_to_profile(rgb, *linear, 1, false, ImageSampleType::F32);
  ASSERT_TRUE(to_linear && *to_linear);
  const DecodedImage& out = **to_linear;
  EXPECT_EQ(out.sample_type, ImageSampleType::F32);
  EXPECT_FALSE(out.icc_profile);
  // The tolerance allows for 0.5 not being exact in 8 bits: code 128 is 0.502, which is about
  // 0.216 in linear light.
  EXPECT_NEAR(floats(out)[0], 0.214f, 0.002f);  // sRGB 0.5 is 21.4 % linear light
}

// ---------------------------------------------------------------- flat picture of a document

TEST(FlatImage, PlainSingleLayerGivesItsOwnSamplesOtherwiseTheCompositeWithACountedNote) {
  // The tests put the layer count in front of this text, so the wording and the leading space must
  // match the note exactly.
  const std::string flattened = " layer(s) flattened; layers, masks and blend modes are not kept";
  doc::Document plain = one_layer(raster::ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 1});
  Notes notes;
  auto image = build_flat_image(plain, notes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->color_type, ImageColorType::Rgb);
  EXPECT_TRUE(notes.empty());
  // 0.2 * 255 = 51, the sample as it stands in the layer.
  EXPECT_EQ(image->pixels[0], 51);

  doc::Document hidden_vector = plain;
  // A vector mask that is present but switched off has no effect on the pixels, so the layer still
  // counts as plain and no note is due.
  hidden_vector.layers[0].vector_mask.emplace();
  hidden_vector.layers[0].vector_mask->enabled = false;
  notes.clear();
  ASSERT_TRUE(build_flat_image(hidden_vector, notes));
  EXPECT_TRUE(notes.empty()) << "a disabled vector mask keeps the fast path";

  // Each case spoils the plain document in one way and gives the exact note and the layout
  // expected. The layout depends on whether the composite has a pixel below full opacity, not on
  // which route was taken.
  struct Case {
    const char* what;
    doc::Document document;
    std::string note;
    ImageColorType layout;
  };
  std::vector<Case> cases;
  cases.push_back({"opacity", plain, "1" + flattened, ImageColorType::Rgba});
  // Even 0.99 leaves the fast path, and it makes every pixel of the composite slightly
  // translucent, so alpha is kept.
  cases.back().document.layers[0].opacity = 0.99f;
  cases.push_back({"hidden", plain, "1" + flattened, ImageColorType::Rgba});
  // A hidden layer is still counted in the note, although it adds nothing; the composite is fully
  // transparent and therefore RGBA.
  cases.back().document.layers[0].visible = false;
  cases.push_back({"mask", plain, "1" + flattened, ImageColorType::Rgb});
  // Unlike the disabled vector mask above, a disabled layer mask does send the document to the
  // composite. The mask has no effect there, so the picture is opaque and comes out as RGB.
  cases.back().document.layers[0].mask.emplace();
  cases.back().document.layers[0].mask->enabled = false;
  // With no layers the count is 0 and the composite is transparent throughout, so alpha stays.
  cases.push_back({"empty", doc::new_document("e", 5, 5, raster::ColorMode::Rgb, raster::SampleType::U8),
                   "0" + flattened, ImageColorType::Rgba});
  // A canvas of width 0 has no pixel that could be below opaque, so alpha is dropped. It must
  // still succeed and not fail on the empty size.
  cases.push_back({"zero width", doc::new_document("z", 0, 5, raster::ColorMode::Rgb, raster::SampleType::U8),
                   "0" + flattened, ImageColorType::Rgb});
  {
    // The count takes in the group as well as its children: 1 + 2 = 3. Both children are opaque,
    // so the grey picture has no alpha.
    doc::Document grouped = doc::new_document("g", 5, 5, raster::ColorMode::Grayscale, raster::SampleType::U8);
    doc::GroupContent group;
    group.children.push_back(doc::new_layer("x", filled(grouped, {0.5f, 1})));
    group.children.push_back(doc::new_layer("y", filled(grouped, {0.5f, 1})));
    grouped.layers.push_back(doc::new_layer("g", std::move(group)));
    cases.push_back({"group", std::move(grouped), "3" + flattened, ImageColorType::Gray});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    notes.clear();
    auto out = build_flat_image(c.document, notes);
    ASSERT_TRUE(out);
    // Asserted because the next line reads notes[0].
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], c.note);
    EXPECT_EQ(out->color_type, c.layout);
  }
}

// Covers how document modes map to picture layouts with one layer and with two, as the
// single-layer route and the composite can differ: CMYK stays CMYK as one layer but becomes sRGB
// when composited, while one Lab layer is already converted.
TEST(FlatImage, ModesDepthsAndTheirColourNotes) {
  struct Case {
    raster::ColorMode mode;
    raster::SampleType depth;
    bool two_layers;
    ImageColorType layout;
    ImageSampleType sample;
    // Empty where no colour conversion is to be reported. Notes about flattening may still be
    // present for the two-layer rows and are not checked here.
    std::string colour_note;
  } cases[] = {
      {raster::ColorMode::Cmyk, raster::SampleType::U8, false, ImageColorType::Cmyk, ImageSampleType::U8, ""},
      {raster::ColorMode::Cmyk, raster::SampleType::U8, true, ImageColorType::Rgb, ImageSampleType::U8,
       "Cmyk: composite written as sRGB RGB (colour-managed conversion)"},
      {raster::ColorMode::Lab, raster::SampleType::U16, false, ImageColorType::Rgb, ImageSampleType::U16,
       "Lab: composite written as sRGB RGB (colour-managed conversion)"},
      {raster::ColorMode::Duotone, raster::SampleType::U8, true, ImageColorType::Gray, ImageSampleType::U8, ""},
      {raster::ColorMode::Bitmap, raster::SampleType::U8, true, ImageColorType::Gray, ImageSampleType::U8, ""},
      {raster::ColorMode::Indexed, raster::SampleType::U8, true, ImageColorType::Rgb, ImageSampleType::U8, ""},
      {raster::ColorMode::Multichannel, raster::SampleType::U8, true, ImageColorType::Rgb, ImageSampleType::U8, ""},
      {raster::ColorMode::Rgb, raster::SampleType::F32, true, ImageColorType::Rgb, ImageSampleType::F32, ""},
  };
  const auto srgb = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(raster::color_mode_name(c.mode)) + (c.two_layers ? " two layers" : " one layer"));
    doc::Document d = doc::new_document("d", 8, 8, c.mode, c.depth);
    // Sized from the layer format so that it suits any mode: every colour sample is one half and
    // the last sample, alpha, is 1.
    std::vector<float> opaque(raster::samples_per_pixel(doc::layer_pixel_format(d)), 0.5f);
    opaque.back() = 1;
    d.layers.push_back(doc::new_layer("a", filled(d, opaque)));
    if (c.two_layers) d.layers.push_back(doc::new_layer("b", filled(d, opaque)));
    Notes notes;
    auto image = build_flat_image(d, notes);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->color_type, c.layout);
    EXPECT_EQ(image->sample_type, c.sample);
    const bool noted = std::ranges::find(notes, c.colour_note) != notes.end();
    EXPECT_EQ(noted, !c.colour_note.empty());
    if (!c.colour_note.empty()) {
      // A composite written as sRGB has to carry the sRGB profile, or readers could take its
      // numbers for something else.
      EXPECT_EQ(image->icc_profile, *srgb->icc_bytes);
    }
  }
}

// Whether alpha can be dropped depends on every pixel, so the one that matters is put in the very
// last position, where a scan that stops early would miss it.
TEST(FlatImage, OneTranslucentPixelKeepsAlphaForThePicture) {
  doc::Document d = one_layer(raster::ColorMode::Rgb, {1, 1, 1, 1}, 300, 300, raster::SampleType::U16);
  // 0.999 is about 65469 of 65535 in 16 bits, clearly below opaque. In 8 bits it would round to
  // 255 and the test would show nothing, hence the U16 document.
  raster::write_pixel(std::get<raster::Surface>(d.layers[0].content), 299, 299, std::vector<float>{1, 1, 1, 0.999f});
  Notes notes;
  auto image = build_flat_image(d, notes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->color_type, ImageColorType::Rgba);
  // An empty second layer changes no pixel but ends the single-layer case, so the same picture now
  // has to come from the composite.
  d.layers.push_back(doc::new_layer("empty", raster::new_surface(doc::layer_pixel_format(d))));
  image = build_flat_image(d, notes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->color_type, ImageColorType::Rgba) << "the composite keeps it too";
}

// The size has to be checked before memory is asked for, and the same message must reach the
// caller through save_document.
TEST(FlatImage, HugeCanvasIsRefusedBeforeAnythingIsAllocated) {
  doc::Document d = doc::new_document("big", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The layer is filled through a 4 x 4 document, because filling the 300000 x 300000 canvas
  // itself would need the very memory this test must not use.
  d.layers.push_back(doc::new_layer("tiny", filled(doc::new_document("s", 4, 4, raster::ColorMode::Rgb,
                                                                     raster::SampleType::U8),
                                                   {1, 0, 0, 1})));
  // Two layers rule out the single-layer route, so it is the composite that has to refuse.
  d.layers.push_back(d.layers[0]);
  Notes notes;
  const auto image = build_flat_image(d, notes);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().text(), "unsupported: image too large");
  const auto saved = save_document(d, "big.png");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "unsupported: image too large");

  // The product of the first two arguments does not fit in 64 bits, so it must be caught and not
  // wrap to a small size. In the second call 32768 * 32768 * 4 * 4 bytes is 2^34, the 16384 MB
  // named in the message.
  EXPECT_EQ(reserve_picture(UINT64_MAX, 2, 1, 1).error().text(), "unsupported: image too large");
  EXPECT_EQ(reserve_picture(32768, 32768, 4, 4).error().text(), "unsupported: not enough memory for a 16384 MB image");
}

// ---------------------------------------------------------------- export paths

TEST(FlatExport, PalettePngFromTheColourTable) {
  doc::Document d = doc::new_document("i", 4, 1, raster::ColorMode::Indexed, raster::SampleType::U8);
  d.color_table = doc::ColorTable{};
  // Sixteen greys in steps of 16, from 0 to 240. The last one is then made the transparent entry.
  for (int i = 0; i < 16; ++i) d.color_table->colors.push_back({uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16)});
  d.color_table->transparent = 15;
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  // The four pixels probe the rules of the palette route: an exact entry, a value between entries,
  // and alphas just below and exactly at the threshold of one half.
  const std::vector<std::vector<float>> pixels{{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 0.49f}, {0, 0, 0, 0.5f}};
  for (int x = 0; x < 4; ++x) raster::write_pixel(s, x, 0, pixels[x]);
  d.layers.push_back(doc::new_layer("a", std::move(s)));
  const auto saved = save_document(d, "p.png");
  ASSERT_TRUE(saved) << saved.error().text();
  // Comparing the whole list also shows that no note about flattening or transparency is added.
  EXPECT_EQ(saved->notes, Notes{"written as an 8-bit palette PNG (16 colours)"});
  const auto decoded = codecs::decode_image_bytes(saved->bytes);
  ASSERT_TRUE(decoded);
  // Expanding to RGBA hides how the file stored its indices; pixel x then starts at byte 4 * x, so
  // bytes 3, 11 and 15 are the alphas of pixels 0, 2 and 3.
  const DecodedImage rgba = codecs::convert_image(*decoded, ImageColorType::Rgba, ImageSampleType::U8);
  EXPECT_EQ(rgba.pixels[3], 255);
  EXPECT_EQ(rgba.pixels[4], 128) << "nearest entry to 0.5 is 128";
  EXPECT_EQ(rgba.pixels[11], 0) << "alpha 0.49 takes the transparent index";
  EXPECT_EQ(rgba.pixels[15], 255) << "alpha 0.5 takes its nearest colour";

  // An empty table, 257 entries and JPEG leave the palette path.
  for (size_t entries : {size_t{0}, size_t{257}}) {
    // An 8-bit index can address 256 entries at most and an empty table has none to choose from,
    // so both sizes must fall back to full colour. The two translucent pixels then keep the alpha
    // channel in the file.
    doc::Document other = d;
    other.color_table->colors.resize(entries);
    const auto rgb = save_document(other, "p.png");
    ASSERT_TRUE(rgb);
    EXPECT_TRUE(rgb->notes.empty()) << "the single RGB layer is written as it is";
    const auto full = codecs::decode_image_bytes(rgb->bytes);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->color_type, ImageColorType::Rgba);
  }
  // JPEG has neither a palette nor alpha, so the translucent pixels are laid over white, and that
  // note comes first.
  const auto jpeg = save_document(d, "p.jpg");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->notes.front(), "transparency composited over white for Jpeg");
}

// A duotone document stores a single grey channel, so its colour appears only once the inks are
// applied. Export has to do that without changing the document or claiming that layers were
// flattened.
TEST(FlatExport, DuotoneIsWrittenAsRgbThroughItsInks) {
  doc::Document d = one_layer(raster::ColorMode::Duotone, {0.5f, 1});
  d.duotone = doc::Duotone{};
  d.duotone->inks.push_back({"black", {0, 0, 0}, {}});
  d.duotone->inks.push_back({"red", {1, 0, 0}, {}});
  // A grey profile describes the stored channel and would be wrong for the RGB file, which is why
  // the decoded picture must have no profile.
  d.icc_profile = cms::build_builtin_profile(cms::BuiltinProfile::SGray);
  // A copy to compare with after saving, so that a mode or layer change leaking out of the export
  // is noticed.
  const doc::Document before = d;
  const auto saved = save_document(d, "d.png");
  ASSERT_TRUE(saved) << saved.error().text();
  ASSERT_FALSE(saved->notes.empty());
  EXPECT_EQ(saved->notes.back(), "Duotone (2 inks) written as RGB");
  for (const std::string& note : saved->notes) EXPECT_EQ(note.find("flattened"), std::string::npos) << note;
  const auto decoded = codecs::decode_image_bytes(saved->bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->color_type, ImageColorType::Rgb);
  EXPECT_FALSE(decoded->icc_profile);
  EXPECT_GT(decoded->pixels[0], decoded->pixels[1]) << "the red ink tints the grey";
  EXPECT_EQ(d.mode, before.mode);
  EXPECT_EQ(d.layers.size(), before.layers.size());

  // Without inks nothing is printed, so the file must be plain white paper whatever the layer
  // holds, and the export must still succeed.
  d.duotone->inks.clear();
  const auto no_inks = save_document(d, "d.png");
  ASSERT_TRUE(no_inks);
  EXPECT_EQ(no_inks->notes.back(), "Duotone (0 inks) written as RGB");
  const auto white = codecs::decode_image_bytes(no_inks->bytes);
  ASSERT_TRUE(white);
  EXPECT_TRUE(std::ranges::all_of(white->pixels, [](uint8_t v) { return v == 255; }));
}

// TIFF, JPEG and PAM are to keep the four inks as they are; PNG has no CMYK layout, so its picture
// is converted and the loss is reported.
TEST(FlatExport, CmykStaysCmykWhereTheFormatHoldsItElseConvertedWithANote) {
  const doc::Document d = one_layer(raster::ColorMode::Cmyk, {0, 1, 1, 0, 1});
  struct Case {
    const char* target;
    ImageColorType stored;
    bool note;
  } cases[] = {
      {"c.tif", ImageColorType::Cmyk, false},
      {"c.jpg", ImageColorType::Cmyk, false},
      {"c.pam", ImageColorType::Cmyk, false},
      {"c.png", ImageColorType::Rgb, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto saved = save_document(d, c.target);
    ASSERT_TRUE(saved) << saved.error().text();
    const std::string note = std::string("CMYK converted to sRGB for ") + (c.note ? "Png" : "") +
                             " through the document's colour profile";
    EXPECT_EQ(std::ranges::find(saved->notes, note) != saved->notes.end(), c.note);
    const auto decoded = codecs::decode_image_bytes(saved->bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->color_type, c.stored);
    if (c.stored == ImageColorType::Rgb) {
      // Magenta plus yellow ink is red.
      EXPECT_GT(decoded->pixels[0], 200);
      EXPECT_LT(decoded->pixels[1], 80);
    }
  }
}

TEST(FlatExport, AnOpaqueLayerWithoutAlphaSavesAsItselfNotAsAComposite) {
  // An opened opaque picture is stored without alpha; CMYK must not turn into sRGB on the way out.
  doc::Document d = doc::new_document("d", 40, 30, raster::ColorMode::Cmyk, raster::SampleType::U8);
  // The format is built by hand with its alpha flag off, because the document's own layer format
  // has an alpha sample.
  raster::Surface s = raster::new_surface(raster::PixelFormat{raster::ColorMode::Cmyk, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(s, doc::canvas_rect(d), std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f}));
  // A corner of pure cyan makes the first and last pixels of the file differ, so both the position
  // and the order of the inks are checked.
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 10, 10}, std::vector<float>{1, 0, 0, 0}));
  d.layers.push_back(doc::new_layer("Background", std::move(s)));
  const auto saved = save_document(d, "c.tif");
  ASSERT_TRUE(saved) << saved.error().text();
  for (const std::string& note : saved->notes) EXPECT_EQ(note.find("flattened"), std::string::npos) << note;
  const auto decoded = codecs::decode_image_bytes(saved->bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->color_type, ImageColorType::Cmyk);
  ASSERT_EQ(decoded->pixels.size(), size_t{40} * 30 * 4);
  EXPECT_EQ((std::vector<uint8_t>(decoded->pixels.begin(), decoded->pixels.begin() + 4)),
            (std::vector<uint8_t>{255, 0, 0, 0}));
  // The last pixel lies outside the cyan corner and gives the fill colour: 0.2, 0.4, 0.6 and 0.8
  // times 255 are 51, 102, 153 and 204.
  const size_t last = decoded->pixels.size() - 4;
  EXPECT_EQ((std::vector<uint8_t>(decoded->pixels.begin() + last, decoded->pixels.end())),
            (std::vector<uint8_t>{51, 102, 153, 204}));
}

// Saves one document to each format and opens the result again. The document has a transparent
// corner and a profile that is not sRGB, so each format must either keep these two things or say
// in a note what it did instead.
TEST(FlatExport, EveryFormatRoundTripsWithItsNotes) {
  doc::Document d = one_layer(raster::ColorMode::Rgb, {0.8f, 0.4f, 0.2f, 1}, 40, 30);
  raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
  // The clear corner forces a decision about alpha in each format; the rest of the canvas stays
  // opaque for the colour check further down.
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 10, 10}, std::vector<float>{0.8f, 0.4f, 0.2f, 0}));
  d.icc_profile = cms::build_builtin_profile(cms::BuiltinProfile::DisplayP3);
  const std::string over_white = "transparency composited over white for ";
  const std::string to_srgb = "colours converted to sRGB; ";
  struct Case {
    const char* target;
    std::vector<std::string> must;      // notes that must be there
    std::vector<std::string> must_not;  // and must not
    // True if the reopened layer still has real transparency; the import locks the transparency of
    // pictures that came without alpha.
    bool alpha_back;
  } cases[] = {
      {"a.png", {}, {to_srgb}, true},
      {"a.jpg", {over_white + "Jpeg", "lossy compression"}, {to_srgb}, false},
      {"a.tiff", {}, {over_white, to_srgb}, true},
      {"a.webp", {}, {over_white, to_srgb}, true},
      {"a.gif", {to_srgb + "Gif can't embed the document's colour profile"}, {over_white}, true},
      {"a.bmp", {to_srgb + "Bmp can't embed the document's colour profile"}, {over_white}, true},
      {"a.tga", {to_srgb + "Tga can't embed the document's colour profile"}, {over_white}, true},
      {"a.ico", {to_srgb + "Ico can't embed the document's colour profile"}, {over_white}, true},
      {"a.pam", {to_srgb + "Pnm can't embed the document's colour profile"}, {over_white}, true},
      {"a.qoi", {to_srgb + "Qoi can't embed the document's colour profile"}, {over_white}, true},
      {"a.exr", {}, {over_white, to_srgb}, true},
      {"a.hdr", {over_white + "Hdr"}, {to_srgb}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto saved = save_document(d, c.target);
    ASSERT_TRUE(saved) << saved.error().text();
    // Required notes have to match in full, while forbidden ones are searched for as part of any
    // note, because they are only the fixed beginning of a longer text.
    for (const std::string& note : c.must) EXPECT_NE(std::ranges::find(saved->notes, note), saved->notes.end()) << note;
    for (const std::string& note : saved->notes)
      for (const std::string& bad : c.must_not) EXPECT_EQ(note.find(bad), std::string::npos) << note;
    const auto opened = open_document(c.target, saved->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    const doc::Document& back = opened->document;
    EXPECT_EQ(back.width, 40u);
    EXPECT_EQ(back.height, 30u);
    ASSERT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(back.layers[0].name, "Background");
    EXPECT_EQ(back.layers[0].locks.transparency, !c.alpha_back);
    std::vector<float> px(4);
    // Pixel 20, 20 lies outside the clear corner. Only the order red over green over blue is
    // checked, since lossy coding and colour conversion may shift the values themselves.
    raster::sample_pixel(std::get<raster::Surface>(back.layers[0].content), 20, 20, px);
    EXPECT_GT(px[0], px[1]);
    EXPECT_GT(px[1], px[2]);
  }
  const auto avif = save_document(d, "a.avif");
  ASSERT_FALSE(avif);
  EXPECT_EQ(avif.error().text(), "unsupported: AVIF cannot be written in this build");
}

// ---------------------------------------------------------------- import

TEST(FlatImport, LayoutAndSampleTypeChooseTheDocument) {
  // The layout chooses the mode, the sample type chooses the depth, and a layout without alpha
  // gives a locked layer. Half float has no document depth of its own, so it widens to F32 and is
  // the one case with a note.
  struct Case {
    ImageColorType layout;
    ImageSampleType sample;
    raster::ColorMode mode;
    raster::SampleType depth;
    bool locked;
    bool f16_note;
  } cases[] = {
      {ImageColorType::Rgb, ImageSampleType::U8, raster::ColorMode::Rgb, raster::SampleType::U8, true, false},
      {ImageColorType::Rgba, ImageSampleType::U8, raster::ColorMode::Rgb, raster::SampleType::U8, false, false},
      {ImageColorType::GrayA, ImageSampleType::U16, raster::ColorMode::Grayscale, raster::SampleType::U16, false, false},
      {ImageColorType::Cmyk, ImageSampleType::U8, raster::ColorMode::Cmyk, raster::SampleType::U8, true, false},
      {ImageColorType::CmykA, ImageSampleType::U16, raster::ColorMode::Cmyk, raster::SampleType::U16, false, false},
      {ImageColorType::Rgb, ImageSampleType::F16, raster::ColorMode::Rgb, raster::SampleType::F32, true, true},
      {ImageColorType::Gray, ImageSampleType::F32, raster::ColorMode::Grayscale, raster::SampleType::F32, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(codecs::color_type_name(c.layout)) + " " + std::string(codecs::sample_type_name(c.sample)));
    // Six pixels with 0.25 in each channel, alpha included, so that a picture's own alpha can be
    // told from the 1 that is filled in.
    std::vector<float> values(size_t{3} * 2 * codecs::channel_count(c.layout), 0.25f);
    auto imported = import_flat_image("pic", picture(3, 2, c.layout, c.sample, values));
    ASSERT_TRUE(imported);
    const doc::Document& d = imported->document;
    EXPECT_EQ(d.name, "pic");
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.depth, c.depth);
    EXPECT_EQ(d.resolution_dpi, 72.0f);
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].locks.transparency, c.locked);
    EXPECT_EQ(d.layers[0].locks.position, c.locked);
    // Compares the complete list, so cases with other sample types may not bring exactly this
    // note, and the half-float case may bring no other.
    EXPECT_EQ(imported->notes == Notes{"16-bit float samples are stored as 32-bit float"}, c.f16_note);
    const raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
    // The layer has an alpha sample even when the picture had none, so that editing needs no
    // change of format.
    EXPECT_EQ(s.format, (raster::PixelFormat{c.mode, c.depth, true}));
    // Six floats are more than the widest format here needs, which is CMYK plus alpha with five.
    // Alpha is therefore looked up through the sample count and not at the end of the vector.
    std::vector<float> px(6);
    raster::sample_pixel(s, 2, 1, px);
    EXPECT_NEAR(px[0], 0.25f, 1.0 / 255);
    EXPECT_NEAR(px[raster::samples_per_pixel(s.format) - 1], codecs::has_alpha(c.layout) ? 0.25f : 1.0f, 1.0 / 255);
  }
}

// Follows what comes along with the pixels: resolution, EXIF and XMP go into the document, while
// text entries are dropped and counted in a note placed after the decoder's own notes.
TEST(FlatImport, MetadataNotesAndSparseTiles) {
  DecodedImage image = picture(300, 2, ImageColorType::Rgba, ImageSampleType::U8, std::vector<float>(2400, 0));
  // The document has one resolution, and the first of the pair is used: 300, not 150.
  image.metadata.resolution = std::pair{300.0f, 150.0f};
  // The key a appears twice on purpose: the note counts entries, so it says 3 and not 2.
  image.metadata.text = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
  image.metadata.exif = std::vector<uint8_t>{1, 2, 3};
  image.metadata.xmp = "<x/>";
  image.notes.push_back(codecs::ImportNote::first_frame_only(4));
  auto imported = import_flat_image("n", image);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->notes.size(), 2u);
  EXPECT_EQ(imported->notes[0], codecs::fmt_import_note(image.notes[0]));
  EXPECT_EQ(imported->notes[1], "3 text metadata entries are not kept in the document");
  const doc::Document& d = imported->document;
  EXPECT_EQ(d.resolution_dpi, 300.0f);
  EXPECT_EQ(*d.metadata.exif, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(d.metadata.xmp, "<x/>");
  EXPECT_TRUE(std::get<raster::Surface>(d.layers[0].content).tiles.empty()) << "transparent black stores nothing";

  // Byte 5 is the green sample of the second pixel, whose alpha stays 0. The pixel no longer
  // equals the default, so the tile holding it, and only that one, must be stored.
  image.pixels[5] = 9;  // colour under zero alpha is kept
  imported = import_flat_image("n", image);
  ASSERT_TRUE(imported);
  EXPECT_EQ(std::get<raster::Surface>(imported->document.layers[0].content).tiles.size(), 1u);
}

// Compares the imported layer with a single conversion of the whole picture, so a chunk boundary
// may not lose, repeat or shift any bytes.
TEST(FlatImport, ChunkedConversionEqualsOnePass) {
  // 36 MB of RGB: more than one 32 MiB chunk.
  const uint32_t w = 4000, h = 3000;
  std::vector<uint8_t> bytes(size_t{w} * h * 3);
  // The multiplication scatters the values, so that data copied to a wrong offset would not happen
  // to look right.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  auto image = codecs::new_decoded_image(w, h, ImageColorType::Rgb, ImageSampleType::U8, bytes);
  ASSERT_TRUE(image);
  auto imported = import_flat_image("big", *image);
  ASSERT_TRUE(imported);
  const DecodedImage whole = codecs::convert_image(*image, ImageColorType::Rgba, ImageSampleType::U8);
  const auto back = raster::read_region_raw(std::get<raster::Surface>(imported->document.layers[0].content),
                                            {0, 0, int32_t(w), int32_t(h)});
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == whole.pixels);
}

}  // namespace
}  // namespace qv::io::flat_test

namespace qv::io::flat_test {
namespace {

// 8-bit pictures without alpha take an opaque alpha byte on the way in and lose it again on the way out
// (the fixed-width copy loops); a single alpha code below the top, 8- or 16-bit, keeps the alpha in the
// written file. The picture spans two tile columns, and every sample differs from its neighbours.
// An 8-bit single layer's picture is read straight from its tiles when it is opaque; it must hold what
// the layer's region reads (alpha dropped, the default pixel where no tile is stored), and any pixel
// below opaque, wherever it lies, keeps the alpha. Random bytes, canvases not a whole number of tiles,
// tiles missing under an opaque or a clear default pixel, grey and RGB.
// A one-layer 8-bit document for the opaque paths: grey in odd rounds, else RGB, of random size and
// bytes, opaque but for the pixel `clear_at(w, h)` picks in rounds 2, 6, …, over a clear default pixel
// in rounds 3, 7, …, and with up to two tiles other than the first missing (a clear first tile sends
// the picture to the general path).
template <class ClearAt>
doc::Document random_opaque_layer(std::mt19937& rng, int round, ClearAt clear_at) {
  const raster::ColorMode mode = round % 2 ? raster::ColorMode::Grayscale : raster::ColorMode::Rgb;
  // Sizes run from a single pixel to three tiles across and two down, mostly with partial tiles at
  // the edges, and give between one and six tiles.
  const uint32_t w = 1 + rng() % (3 * raster::kTileSize), h = 1 + rng() % (2 * raster::kTileSize);
  // Remainder 2 occurs only in even rounds and remainder 3 only in odd ones, so the clear pixel is
  // always in an RGB document, the clear default always in a grey one, and never both at once.
  const bool clear_pixel = round % 4 == 2, clear_default = round % 4 == 3;
  doc::Document d = doc::new_document("p", w, h, mode, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  const size_t spp = raster::samples_per_pixel(s.format);
  std::vector<uint8_t> bytes(size_t{w} * h * spp);
  // The last sample of each pixel is alpha and is set to opaque; only the colour samples are
  // random.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % spp == spp - 1 ? 0xFF : uint8_t(rng());
  // The remainder of a division by 255 is at most 254, so this alpha is always below opaque.
  if (clear_pixel) bytes[clear_at(w, h) * spp + spp - 1] = uint8_t(rng() % 255);
  EXPECT_TRUE(raster::write_region_raw(s, doc::canvas_rect(d), bytes));
  // The offset runs from 1 to size - 1, so the first tile is never removed, and with a single tile
  // left the loop ends before the remainder would divide by zero.
  for (int k = 0; k < 2 && s.tiles.size() > 1; ++k)
    s.tiles.erase(std::next(s.tiles.begin(), 1 + rng() % (s.tiles.size() - 1)));
  // Set after the pixels are written, so it shows only where a tile has been removed. Its colour
  // is random, so that reading a missing tile as black or white would be noticed.
  for (size_t c = 0; c < spp; ++c) s.default_pixel[c] = clear_default && c == spp - 1 ? 0 : uint8_t(rng());
  if (!clear_default) s.default_pixel[spp - 1] = 0xFF;
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// The expected picture is rebuilt from the region read, which resolves missing tiles by itself,
// and must match in its layout as well as in every byte.
TEST(FlatExport, OpaqueEightBitPicturesFromTheTilesEqualTheRegion) {
  std::mt19937 rng(7);
  for (int round = 0; round < 16; ++round) {
    const doc::Document d =
        random_opaque_layer(rng, round, [&](uint32_t w, uint32_t h) { return rng() % (size_t{w} * h); });
    const uint32_t w = d.width, h = d.height;
    const size_t spp = raster::samples_per_pixel(doc::layer_pixel_format(d));
    const raster::Surface& layer = std::get<raster::Surface>(d.layers[0].content);
    auto region = raster::read_region_raw(layer, doc::canvas_rect(d));
    ASSERT_TRUE(region);
    bool opaque = true;
    // Opacity is measured and not taken from the round number: the tile with the clear pixel may
    // have been removed, and a clear default matters only where a tile is missing.
    for (size_t p = 0; p < size_t{w} * h; ++p) opaque = opaque && (*region)[p * spp + spp - 1] == 0xFF;
    std::vector<uint8_t> expected;
    // Copies each pixel whole, or without its last byte if the picture is opaque.
    for (size_t p = 0; p < size_t{w} * h; ++p)
      expected.insert(expected.end(), region->begin() + p * spp, region->begin() + p * spp + spp - (opaque ? 1 : 0));
    Notes notes;
    auto picture = build_flat_image(d, notes);
    ASSERT_TRUE(picture);
    SCOPED_TRACE(fmt::format("round {}: {}x{}", round, w, h));
    EXPECT_EQ(codecs::has_alpha(picture->color_type), !opaque);
    EXPECT_EQ(picture->pixels, expected);
  }
}

// Opaque 8-bit single layers go into JPEG with their rows taken from the tiles while the encoder runs.
// The file and the notes must be those of the whole picture through the general steps (transparency
// over white, the notes the plan gives), for pictures that turn out to have transparency anywhere,
// missing tiles under an opaque or a clear default pixel, grey and RGB, with and without the
// document's profile and metadata; a layer the fast path does not take goes the general way.
TEST(FlatExport, OpaqueEightBitJpegsFromTheTilesEqualTheWholePictureFile) {
  // Builds the reference file step by step: flat picture, white under any transparency, planned
  // notes, encoding. The order of the notes matters, because the two lists are compared as a
  // whole.
  const auto general = [](const doc::Document& d, const codecs::EncodeOptions& o) {
    FlatExportOutput out;
    auto picture = build_flat_image(d, out.notes);
    EXPECT_TRUE(picture);
    if (codecs::has_alpha(picture->color_type)) {
      picture = flatten_alpha_over_white(*picture);
      out.notes.push_back(fmt::format("transparency composited over white for {}",
                                      codecs::short_name(codecs::ImageFormat::Jpeg)));
    }
    for (const codecs::ExportNote& n : codecs::plan_export_notes(*picture, codecs::ImageFormat::Jpeg, o))
      out.notes.push_back(codecs::fmt_export_note(n));
    auto bytes = codecs::encode_image(*picture, codecs::ImageFormat::Jpeg, o);
    EXPECT_TRUE(bytes);
    out.bytes = std::move(*bytes);
    return out;
  };
  std::mt19937 rng(19);
  for (int round = 0; round < 12; ++round) {
    // Below opaque in the last row, where the encoder has taken rows already.
    doc::Document d = random_opaque_layer(
        rng, round, [&](uint32_t w, uint32_t h) { return size_t{w} * h - 1 - rng() % w; });
    const raster::ColorMode mode = d.mode;
    SCOPED_TRACE(fmt::format("round {}: {}x{}", round, d.width, d.height));
    // Rounds 0, 3, 6 and 9 carry a profile and metadata, which gives two RGB and two grey
    // documents; the profile has to suit the mode.
    if (round % 3 == 0) {
      d.icc_profile = cms::build_builtin_profile(
          mode == raster::ColorMode::Rgb ? cms::BuiltinProfile::Srgb : cms::BuiltinProfile::GrayGamma22);
      d.metadata.exif =
          std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0});
      d.metadata.xmp = "<x:xmpmeta/>";
      d.resolution_dpi = 240;
    }
    codecs::EncodeOptions o;
    // Each round uses another quality, 60 to 71, so an export that ignored the option would not
    // match the reference.
    o.quality = uint8_t(60 + round);
    auto written = export_flat(d, codecs::ImageFormat::Jpeg, o);
    ASSERT_TRUE(written);
    const FlatExportOutput expected = general(d, o);
    EXPECT_EQ(written->notes, expected.notes);
    EXPECT_TRUE(written->bytes == expected.bytes);
    // Half opacity makes the composite translucent, so the export must leave the tile route and
    // still give the same bytes as the general steps.
    if (round == 0) {  // a layer below full opacity is composited
      d.layers[0].opacity = 0.5f;
      auto half = export_flat(d, codecs::ImageFormat::Jpeg, o);
      ASSERT_TRUE(half);
      EXPECT_TRUE(half->bytes == general(d, o).bytes);
    }
  }
}

// Opaque 8- and 16-bit pictures are imported tile by tile straight from their rows: the layer must be
// the surface the region write of the same pixels (alpha added) makes, tile for tile, over several
// tile rows and columns and partial edge tiles.
TEST(FlatImport, OpaquePicturesMakeTheTilesTheRegionWriteMakes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    // The two conditions together run through RGB and grey in 8 and 16 bits every four rounds, so
    // each pairing comes up three times.
    const ImageColorType layout = round % 2 ? ImageColorType::Gray : ImageColorType::Rgb;
    const ImageSampleType sample = round % 4 < 2 ? ImageSampleType::U8 : ImageSampleType::U16;
    const uint32_t w = 1 + rng() % (3 * raster::kTileSize), h = 1 + rng() % (3 * raster::kTileSize);
    SCOPED_TRACE(fmt::format("round {}: {}x{}", round, w, h));
    const size_t channels = codecs::channel_count(layout), bps = codecs::bytes_per_sample(sample);
    std::vector<uint8_t> bytes(size_t{w} * h * channels * bps), with_alpha;
    // Fills the picture and the expected layer bytes in one pass: each random byte goes into both,
    // and after each pixel the second gets an opaque alpha of one or two 0xFF bytes.
    for (size_t p = 0; p < size_t{w} * h; ++p) {
      for (size_t b = 0; b < channels * bps; ++b)
        with_alpha.push_back(bytes[p * channels * bps + b] = uint8_t(rng()));
      with_alpha.insert(with_alpha.end(), bps, 0xFF);
    }
    auto image = codecs::new_decoded_image(w, h, layout, sample, bytes);
    ASSERT_TRUE(image);
    auto imported = import_flat_image("pic", *image);
    ASSERT_TRUE(imported);
    const raster::Surface& s = std::get<raster::Surface>(imported->document.layers[0].content);
    auto expected = raster::surface_from_raw(s.format, doc::canvas_rect(imported->document), with_alpha);
    ASSERT_TRUE(expected);
    // The comparison is tile for tile, so tiles holding nothing but the default pixel are dropped
    // first; otherwise equal pixels could still compare as different.
    raster::drop_default_tiles(*expected);
    EXPECT_TRUE(s == *expected);
  }
}

// JPEGs are imported with their rows going from the decoder into the tiles a strip at a time: the
// document, its notes and its errors must be those of the decoded picture through import_flat_image.
// Grey and RGB over several tile rows and columns with partial edge tiles, with the profile, EXIF, XMP
// and density, a file cut short, and a corrupt one; files the streamed decode does not take (turned
// by their orientation, four channels) are left to the general path.
TEST(FlatImport, JpegRowsIntoTheTilesEqualTheDecodedPictureImported) {
  // Makes a JPEG in memory. The generator is seeded from the size, so the same arguments give the
  // same file, and the ramp with some noise gives the encoder both smooth and busy areas.
  const auto jpeg = [](ImageColorType layout, uint32_t w, uint32_t h, bool metadata) {
    std::mt19937 rng(w * 31 + h);
    std::vector<uint8_t> px(size_t{w} * h * codecs::channel_count(layout));
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i / 7) * 3 + rng() % 16);
    auto image = codecs::new_decoded_image(w, h, layout, ImageSampleType::U8, std::move(px));
    EXPECT_TRUE(image);
    if (metadata) {
      image->icc_profile =
          *cms::build_builtin_profile(layout == ImageColorType::Gray ? cms::BuiltinProfile::GrayGamma22
                                                                     : cms::BuiltinProfile::Srgb)
               ->icc_bytes;
      image->metadata.exif = std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      image->metadata.xmp = "<x:xmpmeta/>";
      image->metadata.resolution = std::pair{200.0f, 200.0f};
    }
    auto bytes = codecs::encode_image(*image, codecs::ImageFormat::Jpeg, {});
    EXPECT_TRUE(bytes);
    return *bytes;
  };
  // The reference route: decode the complete picture, then import it. It uses the same document
  // name as the streamed calls, because the names are compared.
  const auto general = [](std::span<const uint8_t> bytes) -> base::expected<ImportedDocument, OpenSaveError> {
    auto decoded = codecs::decode_image_bytes(bytes);
    if (!decoded) return base::unexpected(OpenSaveError::from_codec(std::move(decoded.error())));
    return import_flat_image("photo", *decoded);
  };
  struct Case {
    ImageColorType layout;
    uint32_t w, h;
    bool metadata;
    size_t cut;  // bytes dropped from the end
  } cases[] = {
      {ImageColorType::Rgb, 2 * raster::kTileSize + 37, raster::kTileSize + 3, true, 0},
      {ImageColorType::Gray, raster::kTileSize + 1, 2 * raster::kTileSize + 40, false, 0},
      {ImageColorType::Rgb, 17, 9, false, 0},
      {ImageColorType::Rgb, 300, 300, false, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}x{} cut {}", codecs::color_type_name(c.layout), c.w, c.h, c.cut));
    std::vector<uint8_t> bytes = jpeg(c.layout, c.w, c.h, c.metadata);
    // The size is unsigned, so the cut has to stay below the length of the encoded file. The case
    // that drops 5000 bytes uses 300 x 300 pixels to be long enough.
    bytes.resize(bytes.size() - c.cut);
    // Again two levels: an empty outer value means the streamed import does not take this kind of
    // file, while the inner one holds the document or the error.
    auto streamed = import_jpeg("photo", bytes);
    ASSERT_TRUE(streamed);
    ASSERT_TRUE(*streamed);
    auto expected = general(bytes);
    ASSERT_TRUE(expected);
    EXPECT_EQ((*streamed)->notes, expected->notes);
    const doc::Document &a = (*streamed)->document, &b = expected->document;
    EXPECT_EQ(std::tie(a.name, a.width, a.height, a.mode, a.depth, a.resolution_dpi, a.metadata.xmp),
              std::tie(b.name, b.width, b.height, b.mode, b.depth, b.resolution_dpi, b.metadata.xmp));
    // The EXIF data is held through a pointer, so its presence is compared first and then the
    // bytes, not the pointers.
    EXPECT_EQ(bool(a.metadata.exif), bool(b.metadata.exif));
    if (a.metadata.exif && b.metadata.exif) {
      EXPECT_EQ(*a.metadata.exif, *b.metadata.exif);
    }
    // Asserted, because both profiles are dereferenced below once the first is known to exist.
    ASSERT_EQ(bool(a.icc_profile), bool(b.icc_profile));
    if (a.icc_profile) {
      EXPECT_EQ(cms::profile_fingerprint(*a.icc_profile), cms::profile_fingerprint(*b.icc_profile));
    }
    ASSERT_EQ(a.layers.size(), 1u);
    ASSERT_EQ(b.layers.size(), 1u);
    EXPECT_EQ(a.layers[0].name, b.layers[0].name);
    EXPECT_EQ(a.layers[0].locks.transparency, b.layers[0].locks.transparency);
    EXPECT_EQ(a.layers[0].locks.position, b.layers[0].locks.position);
    EXPECT_TRUE(std::get<raster::Surface>(a.layers[0].content) ==
                std::get<raster::Surface>(b.layers[0].content));
  }

  // The first component names a quantisation table the file does not define: refused once decoding
  // starts, after the document has been begun.
  std::vector<uint8_t> corrupt = jpeg(ImageColorType::Rgb, 64, 64, false);
  // The iterator form: clang 14 cannot take the ranges form's result with this standard library.
  const std::array<uint8_t, 2> start_of_frame{0xFF, 0xC0};
  const auto sof = std::search(corrupt.begin(), corrupt.end(), start_of_frame.begin(), start_of_frame.end());
  ASSERT_NE(sof, corrupt.end());
  // Counted from the marker, byte 12 of the frame header is the table number of the first
  // component: two marker bytes, two of length, one of precision, four of size, one component
  // count, then the component's id and sampling factors.
  corrupt[static_cast<size_t>(sof - corrupt.begin()) + 12] = 3;
  // The outer value must be there: the streamed import accepted the file and then failed, which
  // differs from leaving it to the general path. Its error text has to be the one the general path
  // gives.
  auto failed = import_jpeg("photo", corrupt);
  ASSERT_TRUE(failed);
  auto failed_too = general(corrupt);
  ASSERT_FALSE(failed_too) << "the corrupt file decodes";
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error().text(), failed_too.error().text());

  // Orientation 6 (turned a quarter) in a little-endian EXIF segment after SOI (our writer resets the
  // orientation, so the segment goes in by hand); four channels.
  auto turned = jpeg(ImageColorType::Rgb, 8, 4, false);
  const std::vector<uint8_t> app1{0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0,    'I', 'I',
                                  42,   0,    8, 0,  0,   0,   1,   0,   0x12, 0x01, 3,   0,
                                  1,    0,    0, 0,  6,   0,   0,   0,   0,    0,    0,   0};
  // Offset 2 is just behind the two bytes of the SOI marker, ahead of the segments the encoder
  // wrote.
  turned.insert(turned.begin() + 2, app1.begin(), app1.end());
  // 8 * 4 pixels of four inks make the 128 bytes.
  auto cmyk = codecs::new_decoded_image(8, 4, ImageColorType::Cmyk, ImageSampleType::U8,
                                        std::vector<uint8_t>(128, 50));
  ASSERT_TRUE(cmyk);
  auto cmyk_bytes = codecs::encode_image(*cmyk, codecs::ImageFormat::Jpeg, {});
  ASSERT_TRUE(cmyk_bytes);
  // The quarter turn swaps the sides of the 8 x 4 picture, so it opens 4 wide, while the CMYK file
  // keeps its width of 8.
  for (const auto& [bytes, width] : {std::pair{turned, 4u}, std::pair{*cmyk_bytes, 8u}}) {
    // The outer value is empty, meaning not taken rather than failed, and open_document must then
    // open the file by the general path.
    EXPECT_FALSE(import_jpeg("photo", bytes));
    auto opened = open_document("photo.jpg", bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->document.width, width);
  }
}

// Sends known bytes through import, PNG export and decoding, and expects the very same bytes at
// the end. PNG is lossless, so any difference comes from the copying on the way in or out.
TEST(FlatImport, EightBitSamplesKeepTheirPlaceBothWays) {
  struct Case {
    ImageColorType layout;
    ImageSampleType sample;
    bool one_clear;
    ImageColorType written;
  } cases[] = {
      {ImageColorType::Rgb, ImageSampleType::U8, false, ImageColorType::Rgb},
      {ImageColorType::Gray, ImageSampleType::U8, false, ImageColorType::Gray},
      {ImageColorType::Rgba, ImageSampleType::U8, true, ImageColorType::Rgba},
      {ImageColorType::Rgba, ImageSampleType::U16, true, ImageColorType::Rgba},
  };
  // One full tile column and a second that is 44 pixels wide, so each row crosses a tile edge.
  const uint32_t w = raster::kTileSize + 44, h = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(codecs::color_type_name(c.layout)) + " " + std::string(codecs::sample_type_name(c.sample)));
    const size_t channels = codecs::channel_count(c.layout), bps = codecs::bytes_per_sample(c.sample);
    std::vector<uint8_t> bytes(size_t{w} * h * channels * bps);
    // Neighbouring samples differ by 7 or 8 modulo 256, so a shift by one sample cannot go
    // unnoticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 7 + i / 13) % 256);
    // The pixel is in row 2, three columns into the second tile. Its first alpha byte becomes
    // 0xFE; for 16-bit samples on a little-endian machine that is 0xFFFE, one code below the top.
    if (codecs::has_alpha(c.layout))  // opaque everywhere but one pixel in the second tile column
      for (size_t p = 0; p < size_t{w} * h; ++p)
        for (size_t b = 0; b < bps; ++b)
          bytes[(p * channels + channels - 1) * bps + b] = p == 2 * w + raster::kTileSize + 3 && b == 0 ? 0xFE : 0xFF;
    auto image = codecs::new_decoded_image(w, h, c.layout, c.sample, bytes);
    ASSERT_TRUE(image);
    auto imported = import_flat_image("pic", *image);
    ASSERT_TRUE(imported);
    // Only pictures that gain an alpha byte on import need this look into the layer. A layer pixel
    // is one byte longer than a picture pixel, hence channels + 1 on one side and channels on the
    // other.
    if (c.sample == ImageSampleType::U8 && !codecs::has_alpha(c.layout)) {
      const raster::Surface& s = std::get<raster::Surface>(imported->document.layers[0].content);
      auto raw = raster::read_region_raw(s, doc::canvas_rect(imported->document));
      ASSERT_TRUE(raw);
      for (size_t p = 0; p < size_t{w} * h; ++p) {
        for (size_t k = 0; k < channels; ++k) ASSERT_EQ((*raw)[p * (channels + 1) + k], bytes[p * channels + k]) << p;
        ASSERT_EQ((*raw)[p * (channels + 1) + channels], 0xFF) << p;
      }
    }
    auto written = export_flat(imported->document, codecs::ImageFormat::Png, codecs::EncodeOptions{});
    ASSERT_TRUE(written);
    auto decoded = codecs::decode_image_bytes(written->bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->color_type, c.written);
    EXPECT_EQ(decoded->pixels, bytes);
  }
}

// Told of consumed rows, the import makes a tile row at a time and never reads a row again once it
// has said so: rows scribbled over as soon as they are given up leave the same document as the plain
// import, for 16-bit RGB (a developed raw image) and 8-bit grey with an edge tile row.
TEST(FlatImport, RowsGivenUpAreNeverReadAgain) {
  for (const auto& [w, h, c, sample] : {std::tuple{700u, 600u, ImageColorType::Rgb, ImageSampleType::U16},
                                        std::tuple{300u, 513u, ImageColorType::Gray, ImageSampleType::U8}}) {
    std::vector<uint8_t> bytes(size_t{w} * h * codecs::bytes_per_pixel(c, sample));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
    auto image = codecs::new_decoded_image(w, h, c, sample, bytes);
    ASSERT_TRUE(image);
    const auto plain = import_flat_image("p", *image);
    ASSERT_TRUE(plain);
    // The import reads its pixels from this copy, while image supplies the size and layout. Its
    // own pixels are left intact, so only reads from the copy are put to the test.
    std::vector<uint8_t> scratch = bytes;
    std::vector<uint32_t> told;
    const size_t row = image->row_bytes();
    // The callback receives the number of rows finished so far, counted from the top, and not the
    // size of the latest step. The number must grow with each call and end at the full height.
    auto given = import_flat_pixels("p", *image, scratch, [&](uint32_t rows) {
      EXPECT_TRUE(told.empty() || rows > told.back());
      // Overwrites just the rows given up since the last call: after 40, a call with 100 covers
      // rows 40 to 99. The previous count is read here, so the new one may be stored only
      // afterwards.
      std::fill(scratch.begin() + std::ptrdiff_t((told.empty() ? 0 : told.back()) * row),
                scratch.begin() + std::ptrdiff_t(size_t{rows} * row), uint8_t{0x5A});
      told.push_back(rows);
    });
    ASSERT_TRUE(given);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), h);
    const geom::Rect all{0, 0, int32_t(w), int32_t(h)};
    EXPECT_EQ(
        raster::read_region_raw(std::get<raster::Surface>(given->document.layers[0].content), all).value(),
        raster::read_region_raw(std::get<raster::Surface>(plain->document.layers[0].content), all).value());
    // A buffer one byte short of the picture must be refused; here the callback is left empty.
    EXPECT_FALSE(import_flat_pixels("p", *image, std::span(bytes).first(bytes.size() - 1), {}));
  }
}

}  // namespace
}  // namespace qv::io::flat_test
