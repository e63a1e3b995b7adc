#include "io/open_save.hpp"

#include <gtest/gtest.h>

#include "cms/builtin.hpp"
#include "codecs/image/convert.hpp"
#include "format/zip.hpp"
#include "raster/surface.hpp"
#include "../psd/psd_fixture.hpp"

namespace qv::io {
namespace {

TEST(BundleOpenSave, WholeDocumentRoundTripsWithPreviews) {
  doc::Document d = doc::new_document("layers", 600, 300, raster::ColorMode::Rgb, raster::SampleType::U16);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  std::vector<uint8_t> px(raster::tile_byte_size(pixels.format), 0x80);
  raster::insert_tile(pixels, {1, 0}, raster::SharedTile::from_bytes(px));
  d.layers.push_back(doc::new_layer("one", pixels));
  doc::GroupContent group;
  group.children.push_back(doc::new_layer("two", raster::new_surface(doc::layer_pixel_format(d))));
  d.layers.push_back(doc::new_layer("group", std::move(group)));

  for (const char* target : {"a.qvdoc", "B.QVDOC"}) {
    SCOPED_TRACE(target);
    const auto saved = save_document(d, target);
    ASSERT_TRUE(saved) << saved.error().text();
    const auto archive = format::parse_zip(saved->bytes);
    ASSERT_TRUE(archive);
    std::vector<std::string> names;
    for (const auto& e : archive->entries) names.push_back(e.name);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "manifest.json");
    EXPECT_EQ(names[1], "thumb.png");
    EXPECT_EQ(names[2], "composite/preview.png");

    const auto opened = open_document("ignored", saved->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    const doc::Document& back = opened->document;
    EXPECT_EQ(back.name, "layers");
    EXPECT_EQ(back.depth, raster::SampleType::U16);
    ASSERT_EQ(back.layers.size(), 2u);
    EXPECT_EQ(back.layers[0].id, d.layers[0].id);
    EXPECT_EQ(std::get<raster::Surface>(back.layers[0].content), pixels);
    ASSERT_TRUE(back.layers[1].group());
    EXPECT_EQ(back.layers[1].group()->children.at(0).name, "two");
  }
}

TEST(BundleOpenSave, DamagedBundleIsAnErrorNotAPicture) {
  doc::Document d = doc::new_document("d", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  raster::insert_tile(pixels, {0, 0}, raster::SharedTile::from_bytes(std::vector<uint8_t>(raster::tile_byte_size(pixels.format), 3)));
  d.layers.push_back(doc::new_layer("one", pixels));
  auto saved = save_document(d, "d.qvdoc");
  ASSERT_TRUE(saved);
  const auto archive = format::parse_zip(saved->bytes);
  ASSERT_TRUE(archive);
  const auto& tile = archive->entries.back();
  ASSERT_EQ(tile.name.rfind("tiles/", 0), 0u);

  // A damaged bundle is reported as one, never decoded as some other picture or opened with a hole.
  std::vector<uint8_t> flipped = saved->bytes;
  flipped[tile.data_offset + tile.compressed_size - 1] ^= 0x55;
  std::vector<uint8_t> cut = saved->bytes;
  cut.resize(cut.size() / 2);
  for (const auto& bytes : {flipped, cut}) {
    const auto opened = open_document("d", bytes);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().text().find(".qvdoc bundle"), std::string::npos) << opened.error().text();
  }
}


std::vector<uint8_t> encoded(codecs::ImageFormat format, codecs::ImageColorType layout, codecs::ImageSampleType sample) {
  const uint32_t n = 4 * 3 * codecs::channel_count(layout);
  auto image = codecs::decoded_image_from_f32_samples(4, 3, layout, sample, std::vector<float>(n, 0.5f));
  EXPECT_TRUE(image);
  auto bytes = codecs::encode_image(*image, format, {});
  EXPECT_TRUE(bytes);
  return *bytes;
}

TEST(OpenByContent, KindIsToldByTheBytesOnlyTheBundleAlsoByName) {
  const std::vector<uint8_t> png = encoded(codecs::ImageFormat::Png, codecs::ImageColorType::Rgb, codecs::ImageSampleType::U8);
  std::vector<uint8_t> psd{'8', 'B', 'P', 'S', 0, 1, 2, 3, 4};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;  // empty: opens
  } cases[] = {
      {"photo.psd", png, ""},
      {"dir.qvdoc/photo.png", png, ""},
      {"photo.QVDOC", png, "qvdoc: "},
      {".qvdoc", png, ""},
      {"x.png", psd, "PSD: "},
      {"x.png", {1, 2, 3}, "codec: unrecognized image format"},
      {"x.png", {}, "codec: unrecognized image format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = open_document(c.name, c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_EQ(opened->document.name, c.name);
      EXPECT_EQ(opened->document.width, 4u);
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().text().substr(0, c.error.size()), c.error);
    }
  }
}

TEST(OpenByContent, PsdAndPsbFilesOpenAsLayeredDocumentsUnderTheGivenName) {
  for (const bool psb : {false, true}) {
    const auto bytes = psd::test::written(psd::test::layered_file(psb));
    std::vector<double> reports;
    const auto opened = open_document("dir/Shot.psd", bytes, {{}, [&](double f) { reports.push_back(f); }});
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.name, "dir/Shot.psd");
    EXPECT_EQ(opened->document.width, 19u);
    EXPECT_EQ(opened->document.height, 11u);
    ASSERT_FALSE(opened->document.layers.empty());
    EXPECT_EQ(opened->document.layers[0].name, "Layer \xC3\xA9");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0.05);
    EXPECT_EQ(reports.back(), 1.0);
  }
  // A cancel asked right after reading stops the open.
  const auto bytes = psd::test::written(psd::test::layered_file(false));
  const auto cancelled = open_document("a.psd", bytes, {[] { return true; }, {}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "cancelled");
}

// Bytes handed over in a shared buffer open as the same document as bytes lent, without a copy: the
// buffer is the one the file model reads. A missing buffer is an empty file.
TEST(OpenByContent, HandedOverBufferOpensTheSameDocument) {
  const auto bytes = psd::test::written(psd::test::layered_file(false));
  const auto lent = open_document("a.psd", bytes);
  auto buffer = std::make_shared<const std::vector<uint8_t>>(bytes);
  const auto handed = open_document("a.psd", buffer);
  ASSERT_TRUE(lent && handed) << (handed ? "" : handed.error().text());
  EXPECT_EQ(handed->document.layers.size(), lent->document.layers.size());
  EXPECT_EQ(handed->document.layers[0].name, lent->document.layers[0].name);
  EXPECT_EQ(handed->notes, lent->notes);
  const geom::Rect all{0, 0, 19, 11};
  const auto pixels = [&](const OpenedDocument& o) {
    return raster::read_region_raw(std::get<raster::Surface>(o.document.layers[0].content), all).value();
  };
  EXPECT_EQ(pixels(*handed), pixels(*lent));
  const auto none = open_document("a.psd", psd::Buffer{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), open_document("a.psd", std::span<const uint8_t>{}).error().text());
}

TEST(OpenByContent, CancelAndProgressAtTheirPoints) {
  const std::vector<uint8_t> png = encoded(codecs::ImageFormat::Png, codecs::ImageColorType::Rgb, codecs::ImageSampleType::U8);
  for (int cancel_at : {1, 2}) {
    int asked = 0;
    std::vector<float> reports;
    const OpenProgress progress{[&] { return ++asked >= cancel_at; }, [&](float f) { reports.push_back(f); }};
    const auto opened = open_document("a.png", png, progress);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, OpenSaveError::Kind::Cancelled);
    EXPECT_EQ(opened.error().text(), "cancelled");
    EXPECT_TRUE(reports.empty());
  }
  std::vector<float> reports;
  ASSERT_TRUE(open_document("a.png", png, {[] { return false; }, [&](float f) { reports.push_back(f); }}));
  EXPECT_EQ(reports, std::vector<float>{1.0f});
}

TEST(OpenByContent, UntaggedFloatFormatsAreLinearSrgb) {
  const auto linear = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb);
  struct Case {
    codecs::ImageFormat format;
    codecs::ImageSampleType sample;
    bool linear;
  } cases[] = {
      {codecs::ImageFormat::OpenExr, codecs::ImageSampleType::F32, true},
      {codecs::ImageFormat::Hdr, codecs::ImageSampleType::F32, true},
      {codecs::ImageFormat::Png, codecs::ImageSampleType::U8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const auto opened = open_document("f", encoded(c.format, codecs::ImageColorType::Rgb, c.sample));
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.icc_profile == linear, c.linear);
    EXPECT_EQ(opened->document.icc_profile != nullptr, c.linear);
  }
}

TEST(SaveByExtension, PsdAndPsbSavesReopenAsTheLayeredDocument) {
  doc::Document d = doc::new_document("d", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float red[4] = {1, 0, 0, 1};
  raster::write_pixel(surface, 3, 4, red);
  d.layers.push_back(doc::new_layer("Red dot", std::move(surface)));
  d.layers.back().opacity = 0.5f;
  struct Case {
    const char* target;
    bool large;
    bool psb;
  } cases[] = {{"a.psd", false, false}, {"A.PSB", false, true}, {"big.psd", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    FlatExportOptions options;
    options.large_document = c.large;
    const auto saved = save_document(d, c.target, options);
    ASSERT_TRUE(saved) << saved.error().text();
    ASSERT_GE(saved->bytes.size(), 6u);
    EXPECT_EQ(saved->bytes[5], c.psb ? 2 : 1);  // the header's version: 2 for the large layout
    const auto opened = open_document(c.target, saved->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_EQ(opened->document.layers.size(), 1u);
    const auto& layer = opened->document.layers[0];
    EXPECT_EQ(layer.name, "Red dot");
    EXPECT_NEAR(layer.opacity, 0.5f, 1.0f / 255);
    float px[4];
    raster::sample_pixel(std::get<raster::Surface>(layer.content), 3, 4, px);
    EXPECT_EQ(px[0], 1.0f);
    EXPECT_EQ(px[3], 1.0f);
  }
}

TEST(SaveByExtension, TargetNamesThatNameNoFormat) {
  const doc::Document d = doc::new_document("d", 2, 2, raster::ColorMode::Rgb, raster::SampleType::U8);
  struct Case {
    const char* target;
    std::string error;
  } cases[] = {
      {"picture", "unknown file format: picture"},
      {"folder.d/picture", "unknown file format: folder.d/picture"},
      {"picture.", "unknown file format: picture."},
      {"a.avif", "unsupported: AVIF cannot be written in this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto saved = save_document(d, c.target);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), c.error);
  }
  const auto upper = save_document(d, "dir.x\\PICTURE.PNG");
  ASSERT_TRUE(upper) << upper.error().text();
  EXPECT_EQ(codecs::detect_format_from_bytes(upper->bytes), codecs::ImageFormat::Png);
}

}  // namespace
}  // namespace qv::io
