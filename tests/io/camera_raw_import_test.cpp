// Camera raw files through document opening: developed documents with their notes, the preview
// fallback of undecoded variants, and errors of damaged files.
#include "io/camera_raw_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cms/builtin.hpp"
#include "cms/convert.hpp"
#include "cms/transform.hpp"
#include "codecs/image/codec.hpp"
#include "doc/tree.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "raw/raw_fixtures.hpp"

namespace qv::io::camera_raw_import_test {
namespace {

using raw::test::TiffBuilder;

// `source` goes straight after "DNG", so a caller brings its own leading space: " from Leica"
// gives "DNG from Leica developed with…", and an empty one gives "DNG developed with…". The tests
// compare the whole string, so any change of wording in the importer's note has to be made here
// too.
std::string development_note(const std::string& source) {
  return "DNG" + source +
         " developed with default settings (ahd demosaic, as-shot white balance) into 16-bit ProPhoto RGB (ROMM "
         "primaries, D50, gamma 1.8)";
}

TEST(CameraRawOpen, DevelopsADngAtItsDefaultCropIntoSixteenBitProPhoto) {
  raw::test::DngSpec spec;
  // The samples cover the full `spec.width` by `spec.height`, so a document of 12x8 shows that the
  // crop was applied during opening.
  spec.crop_origin = {2, 2};
  spec.crop_size = {12, 8};
  const auto samples = raw::test::gradient_samples(spec.width, spec.height);
  const auto file = raw::test::make_dng(spec, samples);
  const auto opened = open_document("shot.dng", std::span<const uint8_t>(file));
  ASSERT_TRUE(opened) << opened.error().text();
  const doc::Document& d = opened->document;
  EXPECT_EQ(d.width, 12u);
  EXPECT_EQ(d.height, 8u);
  EXPECT_EQ(d.depth, raster::SampleType::U16);
  EXPECT_EQ(d.mode, raster::ColorMode::Rgb);
  ASSERT_TRUE(d.icc_profile);
  EXPECT_EQ(d.icc_profile, cms::build_builtin_profile(cms::BuiltinProfile::ProPhoto));
  // The order counts as well as the texts: the development note comes first, then the remarks on
  // what the file lacks. This spec does not ask for a colour matrix, hence the second note.
  EXPECT_EQ(opened->notes, (std::vector<std::string>{
                               development_note(""), "the DNG has no colour matrix; colours are approximate",
                               "no as-shot white balance in the file; estimated automatically (grey world)"}));
}

TEST(CameraRawOpen, NamesTheCameraOnceWhenTheModelRepeatsTheMake) {
  struct Case {
    std::string make, model, source;
  };
  // The make is dropped only when the model begins with all of it, whatever the case: "canon EOS
  // 5D" begins with "Canon". "Pentax K-3" shares just the first word of "Pentax Ricoh", so both
  // are named. With one of the two empty, the other stands alone without a doubled space.
  for (const Case& c : std::vector<Case>{{"Canon", "canon EOS 5D", " from canon EOS 5D"},
                                         {"Pentax Ricoh", "Pentax K-3", " from Pentax Ricoh Pentax K-3"},
                                         {"", "Q2", " from Q2"},
                                         {"Leica", "", " from Leica"}}) {
    raw::test::DngSpec spec;
    spec.colour_matrix = true;
    spec.make = c.make;
    spec.model = c.model;
    spec.orientation = 6;
    const auto file = raw::test::make_dng(spec, raw::test::gradient_samples(spec.width, spec.height));
    const auto opened = import_camera_raw("shot.dng", file, default_raw_open_options());
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_FALSE(opened->notes.empty());
    // Only the first note is compared, as other remarks may follow it.
    EXPECT_EQ(opened->notes[0], development_note(c.source));
    EXPECT_EQ(opened->document.width, spec.height);  // orientation 6 stands the picture up
    EXPECT_EQ(opened->document.height, spec.width);
  }
}

// A plain grey RGB picture: the tests that use it look at its size and at the notes, not at its
// pixels. The cast to `size_t` makes the buffer size a wide product from the first factor on.
std::vector<uint8_t> small_jpeg(uint32_t w, uint32_t h) {
  codecs::DecodedImage img;
  img.width = w;
  img.height = h;
  img.color_type = codecs::ImageColorType::Rgb;
  img.sample_type = codecs::ImageSampleType::U8;
  img.pixels.assign(size_t(w) * h * 3, 128);
  return *codecs::encode_image(img, codecs::ImageFormat::Jpeg, {});
}

TEST(CameraRawOpen, OpensTheLargestEmbeddedJpegOfAnUndecodedVariant) {
  // The file is built from the inside out: a directory stores the offsets of what it points to, so
  // the blobs come first, then the two child directories, and the root that lists them last.
  TiffBuilder t(true);
  // Two previews of different sizes, so that opening whichever is found first could go unnoticed
  // only if it were the big one.
  const auto big = small_jpeg(64, 48), thumb = small_jpeg(16, 12);
  const uint32_t big_at = t.blob(big), thumb_at = t.blob(thumb), raw_at = t.blob(std::vector<uint8_t>(400, 0x55));
  // The raw picture is 16x12 and its 400 bytes are filler. Its compression, 34713, is what the
  // importer refuses, and that refusal leads to the preview.
  const uint32_t raw = t.ifd({t.longs(256, {16}), t.longs(257, {12}), t.shorts(258, {12}), t.shorts(259, {34713}),
                              t.shorts(262, {32803}), t.longs(273, {raw_at}), t.longs(279, {400}),
                              t.shorts(33421, {2, 2}), t.bytes(33422, {0, 1, 1, 2})});
  // The big JPEG is reached through a child directory's strip, the thumbnail through tags 513 and
  // 514 of the root, so the search has to cover both places before it can pick the largest.
  const uint32_t preview = t.ifd({t.shorts(259, {6}), t.longs(273, {big_at}), t.longs(279, {uint32_t(big.size())})});
  const auto file = t.finish(t.ifd({t.ascii(271, "NIKON CORPORATION"), t.longs(330, {raw, preview}),
                                    t.longs(513, {thumb_at}), t.longs(514, {uint32_t(thumb.size())})}));
  const auto opened = open_document("shot.nef", std::span<const uint8_t>(file));
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->document.width, 64u);
  EXPECT_EQ(opened->document.height, 48u);
  EXPECT_EQ(opened->document.depth, raster::SampleType::U8);
  ASSERT_FALSE(opened->notes.empty());
  // The preview note is expected last, after any others.
  EXPECT_EQ(opened->notes.back(),
            "NEF: Nikon compressed NEF is not supported yet; opened the camera's embedded 64x48 JPEG preview instead "
            "(8-bit, not the raw sensor data)");
}

// A reason that already says it is not decoded is not followed by a second "is not supported yet".
TEST(CameraRawOpen, PreviewNoteOfAFileRefusedWithASentenceSaysItOnce) {
  const auto jpeg = small_jpeg(32, 24);
  std::vector<uint8_t> raf(100, 0);
  // Exactly the 20 characters are copied, without the terminating zero.
  std::memcpy(raf.data(), "FUJIFILMCCD-RAW 0201", 20);
  // Writes big-endian, highest byte first: 100 becomes 00 00 00 64 in hexadecimal.
  auto be32 = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) raf[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  // This must run before the JPEG is appended: the size is still 100 here, which is the offset
  // where the JPEG will start.
  be32(84, uint32_t(raf.size()));
  be32(88, uint32_t(jpeg.size()));
  raf.insert(raf.end(), jpeg.begin(), jpeg.end());
  const auto opened = open_document("shot.raf", std::span<const uint8_t>(raf));
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_FALSE(opened->notes.empty());
  EXPECT_EQ(
      opened->notes.back(),
      "RAF: Fujifilm RAF is not decoded yet; opened the camera's embedded 32x24 JPEG preview instead (8-bit, "
      "not the raw sensor data)");
}

// LinearRaw data holds every colour at every pixel: its note says it was not demosaiced.
TEST(CameraRawOpen, LinearRawNoteSaysItWasNotDemosaiced) {
  raw::test::DngSpec spec;
  spec.linear = true;
  spec.colour_matrix = true;
  const auto grey = raw::test::gradient_samples(spec.width, spec.height);
  std::vector<uint16_t> samples;
  // Three samples for each pixel, all different, from one grey value: 300 gives 300, 150 and 100.
  for (uint16_t v : grey) samples.insert(samples.end(), {v, uint16_t(v / 2), uint16_t(v / 3)});
  const auto opened =
      import_camera_raw("shot.dng", raw::test::make_dng(spec, samples), default_raw_open_options());
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_FALSE(opened->notes.empty());
  // `development_note` cannot serve here, since its text names the demosaic method.
  EXPECT_EQ(opened->notes[0],
            "DNG developed with default settings (full-colour sensor data, not demosaiced, as-shot white "
            "balance) into "
            "16-bit ProPhoto RGB (ROMM primaries, D50, gamma 1.8)");
}

// Reads the first layer, which must have pixels. Channels come back as fractions of full scale,
// which is why the 8-bit comparison below multiplies by 255.
std::array<float, 4> pixel_of(const doc::Document& d, int32_t x, int32_t y) {
  std::array<float, 4> px{};
  raster::sample_pixel(*doc::layer_pixels(d.layers.at(0)), x, y, px);
  return px;
}

// The raw defaults' space is the space the development is encoded in: the same colours as the ProPhoto
// open converted by the colour engine, tagged with that space's profile; 8 bits are the 16 rounded; the
// resolution is the document's.
TEST(CameraRawOpen, DevelopsIntoTheSpaceDepthAndResolutionItIsGiven) {
  raw::test::DngSpec spec;
  spec.width = 32;
  spec.height = 24;
  spec.colour_matrix = true;
  const auto file = raw::test::make_dng(spec, raw::test::gradient_samples(spec.width, spec.height));
  // Opened without raw settings, this is the 16-bit ProPhoto reference for all the comparisons
  // below.
  const auto prophoto = open_document("shot.dng", std::span<const uint8_t>(file));
  ASSERT_TRUE(prophoto) << prophoto.error().text();
  const doc::Document& base = prophoto->document;
  struct Case {
    raw::RawOutputSpace space;
    cms::BuiltinProfile profile;
    const char* words;
  } cases[] = {{raw::RawOutputSpace::Srgb, cms::BuiltinProfile::Srgb, "16-bit sRGB"},
               {raw::RawOutputSpace::OpRgb, cms::BuiltinProfile::OpRgb, "16-bit opRGB"},
               {raw::RawOutputSpace::DisplayP3, cms::BuiltinProfile::DisplayP3, "16-bit Display P3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // The `false` keeps 16 bits; the last case passes `true` for 8.
    const auto opened = open_document("shot.dng", std::span<const uint8_t>(file), {}, RawOpenSettings{c.space, false, 240.0f});
    ASSERT_TRUE(opened) << opened.error().text();
    const doc::Document& d = opened->document;
    EXPECT_EQ(d.icc_profile, cms::build_builtin_profile(c.profile));
    EXPECT_EQ(d.depth, raster::SampleType::U16);
    EXPECT_FLOAT_EQ(d.resolution_dpi, 240.0f);
    ASSERT_FALSE(opened->notes.empty());
    EXPECT_NE(opened->notes[0].find(c.words), std::string::npos) << opened->notes[0];
    // The expected colours come from the colour engine, converting the reference, and not from a
    // second development, so a wrong matrix or curve in the raw path shows up as a difference.
    const auto to = cms::create_transform(*cms::build_builtin_profile(cms::BuiltinProfile::ProPhoto),
                                          *cms::build_builtin_profile(c.profile), cms::TransformOptions{});
    ASSERT_TRUE(to);
    int compared = 0;
    // Every third pixel each way is enough: 32x24 gives 11 by 8, or 88 points, before the clipped
    // ones are left out.
    for (int32_t y = 0; y < static_cast<int32_t>(d.height); y += 3)
      for (int32_t x = 0; x < static_cast<int32_t>(d.width); x += 3) {
        const auto from = pixel_of(base, x, y);
        std::array<float, 3> want{};
        cms::transform_pixel(**to, std::span<const float>(from.data(), 3), want);
        // Colours the space cannot hold are clipped either way; the test compares those it holds.
        if (std::ranges::any_of(want, [](float v) { return v < 0.02f || v > 0.98f; })) continue;
        const auto got = pixel_of(d, x, y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 0.004f) << x << "," << y << " channel " << k;
        ++compared;
      }
    // Without this, a picture whose colours were all skipped would pass with nothing compared.
    EXPECT_GT(compared, 20);
  }
  // Eight bits: the sixteen-bit samples rounded, in the same space.
  const auto eight = open_document("shot.dng", std::span<const uint8_t>(file), {}, RawOpenSettings{raw::RawOutputSpace::ProPhoto, true, {}});
  ASSERT_TRUE(eight) << eight.error().text();
  EXPECT_EQ(eight->document.depth, raster::SampleType::U8);
  EXPECT_EQ(eight->document.icc_profile, cms::build_builtin_profile(cms::BuiltinProfile::ProPhoto));
  // No resolution was given this time, so it must match the one the reference got.
  EXPECT_FLOAT_EQ(eight->document.resolution_dpi, base.resolution_dpi);
  for (int32_t y = 0; y < static_cast<int32_t>(base.height); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(base.width); ++x) {
      const auto wide = pixel_of(base, x, y), narrow = pixel_of(eight->document, x, y);
      // Rounding moves a value by at most half an 8-bit step, as 100.4 goes to 100; the extra
      // 0.001 allows for float error. Truncation would fail, turning 100.9 into 100.
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(narrow[k] * 255, wide[k] * 255, 0.501) << x << "," << y;
    }
}

TEST(CameraRawOpen, ReportsDamagedAndUnpreviewableFilesWithTheirTexts) {
  TiffBuilder t(true);
  // A version tag marks the file as a DNG, but the directory points to no picture data, so the
  // error is "malformed" and not "unsupported".
  const auto dng = t.finish(t.ifd({t.bytes(50706, {1, 4, 0, 0}), t.shorts(262, {2})}));
  const auto opened = open_document("shot.dng", std::span<const uint8_t>(dng));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "malformed camera raw: DNG has no raw image");
  // The literal is split because `\x18` would otherwise take the "f" of "ftyp" as another hex
  // digit. The length, 16, is given because the text starts with zero bytes and would end at once
  // as a C string.
  const std::string cr3("\0\0\0\x18" "ftypcrx \0\0\0\0", 16);
  const auto refused = open_document("shot.cr3", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cr3.data()), cr3.size()));
  ASSERT_FALSE(refused);
  // These 16 bytes hold no JPEG to fall back on, so the reason for the refusal comes back as the
  // error itself instead of as a note.
  EXPECT_EQ(refused.error().text(), "unsupported camera raw: Canon CR3 (ISO BMFF / CRX) is not decoded yet");
}

}  // namespace
}  // namespace qv::io::camera_raw_import_test
