#include "io/open_save.hpp"

#include <gtest/gtest.h>

#include "format/zip.hpp"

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

}  // namespace
}  // namespace qv::io
